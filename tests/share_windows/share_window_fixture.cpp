#include "tests/share_windows/share_window_fixture.h"

#include "net/AFNetworkManager.h"
#include "tests/support/network_idle.h"
#include "platform/test_seams.h"
#include "platform/ui/modal.h"

#include <QMutex>
#include <QTimer>
#include <QUrlQuery>

namespace sharetest {

void useSourceBundle() { platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); }

// The timer has no parent and deletes itself once the step is due. Call this before the code that
// opens the modal window, because that call may not return until the step has closed it.
void whenModal(const QString &objectName, std::function<void(QWidget *window)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, objectName, step] {
        QWidget *window = platform::ui::modalWindow();
        if (!window || !window->isVisible() || window->objectName() != objectName)
            return;
        // Stopped before the step, which may run an event loop of its own; a timer still ticking
        // there would start the step again.
        timer->stop();
        timer->deleteLater();
        step(window);
    });
    timer->start();
}

namespace {
QMutex g_mutex;
QStringList g_lines;
QString g_prefix;
QtMessageHandler g_previous = nullptr;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_mutex);
        if (context.category && QString::fromLatin1(context.category).startsWith(g_prefix))
            g_lines << message;
    }
    // Called after the lock is released, and for every message, so captured lines still reach the
    // usual output.
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

// Prefix, lines and previous handler are shared by the whole process, so keep one capture alive at
// a time: a second one clears the lines of the first and replaces its prefix.
LogCapture::LogCapture(const QString &prefix)
{
    QMutexLocker locker(&g_mutex);
    g_prefix = prefix;
    g_lines.clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previous); }

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString &fragment) const { return lines().join(QLatin1Char('\n')).contains(fragment); }

void ShareWindowTest::SetUp()
{
    useSourceBundle();
    ASSERT_TRUE(signedIn.start());
    seedLink();
}

void ShareWindowTest::TearDown()
{
    // Closed before the test's reference is dropped, while its widget can still be reached.
    if (window && window->window())
        window->window()->close();
    window.reset();
    settle();
    platform::test_seams::setMainBundlePath(QString());
}

void ShareWindowTest::seedLink(const std::function<void(standin::ShareLink &)> &edit)
{
    standin::ShareLink link;
    link.shareCode = QString::fromLatin1(kShareCode);
    link.ownerID = QStringLiteral("1001");
    link.fileIDs = {signedIn.tree->addFolder(QStringLiteral("0"), QStringLiteral("项目资料"))};
    link.title = QStringLiteral("项目资料");
    link.totalSize = 2048;
    link.sysReceiveCode = QString::fromLatin1(kSysCode);
    link.createTime = 1700000000;
    link.expireTime = 1700000000 + 15 * 86400;
    if (edit)
        edit(link);
    standin::shareStandin(signedIn.service).addLink(link);
}

QVariantMap ShareWindowTest::fetchShareInfo()
{
    QVariantMap data;
    bool done = false;
    AFNetworkManager::sharedManager()->getShareInfoWithShareCode(QString::fromLatin1(kShareCode),
                                                                 [&](const QVariant &reply, const platform::OptionalError &) {
                                                                     data = reply.toMap().value(QStringLiteral("data")).toMap();
                                                                     done = true;
                                                                 });
    EXPECT_TRUE(tests::spinUntil([&] { return done; }));
    // A failed request or a reply without a "data" map ends up here as an empty map.
    EXPECT_FALSE(data.isEmpty());
    return data;
}

std::shared_ptr<AFShareDetailWindow> ShareWindowTest::open(const QVariantMap &shareInfo, bool readOnly)
{
    if (window && window->window())
        window->window()->close();
    window = std::make_shared<AFShareDetailWindow>(shareInfo, readOnly);
    window->showWindow();
    return window;
}

std::optional<standin::ShareLink> ShareWindowTest::link()
{
    return standin::shareStandin(signedIn.service).link(QString::fromLatin1(kShareCode));
}

QMap<QString, QString> ShareWindowTest::lastForm(const QString &path) const
{
    QMap<QString, QString> form;
    const auto requests = signedIn.requests(path);
    if (requests.isEmpty())
        return form;
    // Pairs are split before decoding, so an encoded "%26" or "%3D" inside a value does not cut
    // it: "name=a%26b" gives "name" and "a&b". A repeated key keeps its last value.
    for (const QByteArray &pair : requests.last().body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        form.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return form;
}

void ShareWindowTest::settle()
{
    EXPECT_TRUE(tests::waitForIdleNetwork());
}

void ShareWindowTest::refuseNext(const QString &path, const QByteArray &body)
{
    standin::ScriptedReply reply;
    reply.body = body;
    signedIn.tree->script(path, reply);
}

} // namespace sharetest
