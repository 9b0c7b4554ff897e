#include "tests/offline/offline_fixture.h"

#include "app/AFDataCenter.h"
#include "tests/support/network_idle.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QUrlQuery>

namespace offlinetest {

// ---- the clock --------------------------------------------------------------------------------

std::shared_ptr<void> ManualRefreshClock::scheduleRepeating(double seconds, std::function<void()> tick)
{
    // The clock keeps only a weak reference, so the returned handle owns the timer and dropping it
    // stops the ticks. A later call replaces the timer that advance() follows.
    auto timer = std::make_shared<Timer>();
    timer->interval = seconds;
    timer->due = m_now + seconds;
    timer->tick = std::move(tick);
    m_timer = timer;
    return timer;
}

// With an interval of 5, advance(12) from 0 ticks at 5 and 10 and leaves the next tick due at 15.
// The interval must be positive, or the loop would not end.
void ManualRefreshClock::advance(double seconds)
{
    const double end = m_now + seconds;
    // Locked anew each round, since a tick may drop the timer or start another; the strong
    // reference keeps the running one alive. The 1e-9 absorbs rounding when small steps add up to
    // just under the due time.
    for (auto timer = m_timer.lock(); timer && timer->due <= end + 1e-9; timer = m_timer.lock()) {
        // Time and next due date move before the tick, so a timer scheduled inside it counts from
        // the tick's own time.
        m_now = timer->due;
        timer->due += timer->interval;
        timer->tick();
    }
    m_now = end;
}

bool ManualRefreshClock::isRunning() const { return !m_timer.expired(); }

// ---- the log ----------------------------------------------------------------------------------

namespace {
QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

void captureLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends before the line is passed on, so the previous handler runs without it.
        QMutexLocker locker(&g_logMutex);
        if (context.category && QByteArray(context.category).startsWith("halvern"))
            g_logLines << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}
} // namespace

// Only one capture may live at a time: a second would save captureLine as its own predecessor.
LogCapture::LogCapture()
{
    // Held across the install, so a line logged on another thread waits in captureLine until
    // g_previousHandler is set.
    QMutexLocker locker(&g_logMutex);
    g_logLines.clear();
    g_previousHandler = qInstallMessageHandler(captureLine);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previousHandler); }

QString LogCapture::text() const
{
    QMutexLocker locker(&g_logMutex);
    return g_logLines.join(QLatin1Char('\n'));
}

// ---- the fixture ------------------------------------------------------------------------------

void OfflineTest::SetUp()
{
    // On failure gtest skips the test body but still runs TearDown, which works with a null
    // manager.
    ASSERT_TRUE(signedIn.start(QString::fromLatin1(kUser)));
    clock = std::make_shared<ManualRefreshClock>();
    manager = std::make_shared<AFOfflineManager>(clock);
}

void OfflineTest::TearDown()
{
    settle();
    manager.reset();
}

QList<standin::RecordedRequest> OfflineTest::requestsFor(const QString &action) const
{
    QList<standin::RecordedRequest> out;
    for (const auto &r : signedIn.service.requests())
        if (r.queryValue(QStringLiteral("ac")) == action)
            out << r;
    return out;
}

// Body fields are inserted after the query's, so a POST body wins where both carry a name; of
// repeated names the last stays. Decoding turns %20 into a space but leaves + as it is.
QMap<QString, QString> OfflineTest::fieldsOf(const standin::RecordedRequest &request)
{
    QMap<QString, QString> fields;
    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
        fields.insert(item.first, item.second);
    if (request.method == QLatin1String("POST")) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        for (const auto &item : form.queryItems(QUrl::FullyDecoded))
            fields.insert(item.first, item.second);
    }
    return fields;
}

Answer<std::optional<AFOfflineTaskList>> OfflineTest::addLinks(const QStringList &links, const QString &folder)
{
    // Shared with the callback, so an answer that comes after the timeout still has somewhere to
    // land. In that case the returned copy has done == false.
    auto answer = std::make_shared<Answer<std::optional<AFOfflineTaskList>>>();
    manager->addOfflineTasksWithURLs(links, folder, [answer](const std::optional<AFOfflineTaskList> &tasks,
                                                             const platform::OptionalError &error) {
        *answer = {true, tasks, error};
    });
    EXPECT_TRUE(tests::spinUntil([&] { return answer->done; }));
    return *answer;
}

Answer<AFOfflineTaskPtr> OfflineTest::addTorrent(const QByteArray &torrent, const QString &folder)
{
    auto answer = std::make_shared<Answer<AFOfflineTaskPtr>>();
    manager->addTorrentTaskWithData(torrent, folder, [answer](const AFOfflineTaskPtr &task, const platform::OptionalError &error) {
        *answer = {true, task, error};
    });
    EXPECT_TRUE(tests::spinUntil([&] { return answer->done; }));
    return *answer;
}

Answer<std::optional<AFOfflineTaskList>> OfflineTest::fetchTasks()
{
    auto answer = std::make_shared<Answer<std::optional<AFOfflineTaskList>>>();
    manager->fetchOfflineTasksWithCompletion(
        [answer](const std::optional<AFOfflineTaskList> &tasks, const platform::OptionalError &error) {
            *answer = {true, tasks, error};
        });
    EXPECT_TRUE(tests::spinUntil([&] { return answer->done; }));
    return *answer;
}

// `call` must hand the completion it receives to the manager. An answer with done true and value
// false is a reported failure, not a timeout.
Answer<bool> OfflineTest::waitForBool(const std::function<void(AFOfflineManager::BoolCompletion)> &call)
{
    auto answer = std::make_shared<Answer<bool>>();
    call([answer](bool success, const platform::OptionalError &error) { *answer = {true, success, error}; });
    EXPECT_TRUE(tests::spinUntil([&] { return answer->done; }));
    return *answer;
}

void OfflineTest::settle()
{
    // Every add and delete ends in a list fetch, started once the add's answer is in.
    EXPECT_TRUE(tests::waitForIdleNetwork());
}

// ---- torrents ---------------------------------------------------------------------------------

namespace {
// The prefix counts bytes, not characters, so text is converted to UTF-8 first: "name" becomes
// 4:name.
QByteArray bstring(const QByteArray &text) { return QByteArray::number(text.size()) + ':' + text; }
} // namespace

// Without `files` the info dictionary describes a single file; otherwise each listed file gets
// `length` bytes. Bencoded keys must be in sorted order, so keep the order of the appends.
TorrentFixture makeTorrent(const QString &name, qint64 length, const QStringList &files)
{
    QByteArray info = "d";
    if (files.isEmpty()) {
        info += bstring("length") + 'i' + QByteArray::number(length) + 'e';
    } else {
        info += bstring("files") + 'l';
        // Each path is a list with one element; the closing "ee" ends that list and then the
        // file's dictionary.
        for (const QString &file : files)
            info += 'd' + bstring("length") + 'i' + QByteArray::number(length) + 'e' + bstring("path") + 'l'
                  + bstring(file.toUtf8()) + "ee";
        info += 'e';
    }
    info += bstring("name") + bstring(name.toUtf8()) + bstring("piece length") + "i16384e" + bstring("pieces")
          + bstring(QByteArray(20, 'x')) + 'e';
    TorrentFixture torrent;
    torrent.bytes = 'd' + bstring("announce") + bstring("http://tracker.invalid/announce") + bstring("info") + info + 'e';
    // Hashes exactly the bytes embedded above, from the info dictionary's opening d to its closing
    // e, so the tracker address has no effect on the result.
    torrent.infoHash = QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex());
    return torrent;
}

} // namespace offlinetest
