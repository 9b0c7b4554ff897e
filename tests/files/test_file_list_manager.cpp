#include "tests/files/files_test_support.h"

#include "files/AFFileListManager.h"
#include "model/AFConstants.h"
#include "model/AFErrors.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <QUrlQuery>

using filestest::FilesServiceTest;
using filestest::names;

namespace {

// Delegate calls and the manager's notifications, in one list in the order they came.
class Events : public AFFileListManagerDelegate {
public:
    // Each observer is registered for this manager as the sender. The log lines are plain text so
    // that a test can compare a whole sequence with one string list; a bool becomes 1 or 0, as in
    // "loading=1".
    explicit Events(AFFileListManager &manager)
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        m_tokens << center.addObserver(AFFileListLoadingStateChangedNotification, &manager, nullptr,
                                       [this](const platform::Notification &n) {
                                           log << QStringLiteral("loading=%1").arg(n.userInfo.value("isLoading").toBool());
                                       });
        m_tokens << center.addObserver(AFFileListDidUpdateNotification, &manager, nullptr, [this](const platform::Notification &n) {
            const auto files = n.userInfo.value("files").value<AFFileNodeList>();
            log << QStringLiteral("updated:") + names(files).join(QLatin1Char(','));
        });
        m_tokens << center.addObserver(AFFileListDidFailNotification, &manager, nullptr, [this](const platform::Notification &n) {
            log << QStringLiteral("failed:%1").arg(n.userInfo.value("error").value<platform::Error>().code);
        });
    }
    // The observer blocks capture this, so they must be removed before the object goes away; a
    // later notification would otherwise write to a destroyed log.
    ~Events() override
    {
        for (const auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    void fileListManagerDidStartLoading(AFFileListManager &) override { log << QStringLiteral("didStart"); }
    void fileListManagerDidLoadFiles(AFFileListManager &, const AFFileNodeList &files) override
    {
        log << QStringLiteral("didLoad:%1").arg(files.size());
    }
    void fileListManagerDidFailWithError(AFFileListManager &, const platform::Error &error) override
    {
        log << QStringLiteral("didFail:%1").arg(error.code);
    }
    void fileListManagerDidEndLoading(AFFileListManager &) override { log << QStringLiteral("didEnd"); }

    QStringList log;

private:
    QList<platform::NotificationCenter::Token> m_tokens;
};

class FileListManagerTest : public FilesServiceTest {
protected:
    void SetUp() override
    {
        FilesServiceTest::SetUp();
        AFFileListManager::resetForTesting();
        events = std::make_shared<Events>(*model());
        model()->setDelegate(events);
    }
    void TearDown() override
    {
        events.reset();
        AFFileListManager::resetForTesting();
        FilesServiceTest::TearDown();
    }
    // Asks for the shared manager on each call instead of keeping a pointer, so that a reset can't
    // leave the tests with an old one.
    std::shared_ptr<AFFileListManager> model() { return AFFileListManager::sharedManager(); }
    // A timeout fails the test, but ASSERT_TRUE only returns from this helper: the calling test
    // goes on with its next line. When nothing is loading it returns at once.
    void settle() { ASSERT_TRUE(tests::spinUntil([&] { return !model()->isLoading(); })); }
    // Makes a folder under the root with numbered files, the number also being passed as the
    // file's third argument. Three padded digits make plain name order equal creation order:
    // prefix "f" gives f000.txt, f001.txt and so on in "f-folder". Tests that make several folders
    // pass different prefixes to tell them apart.
    QString folderWith(int files, const QString &prefix = QStringLiteral("f"))
    {
        const QString folder = tree().addFolder("0", prefix + QStringLiteral("-folder"));
        for (int i = 0; i < files; ++i)
            tree().addFile(folder, QStringLiteral("%1%2.txt").arg(prefix).arg(i, 3, 10, QLatin1Char('0')), i);
        return folder;
    }
    // (cid, offset, limit) of each listing request.
    QStringList listings() const
    {
        // Written as "cid@offset/limit", so the second page of folder 7 would read "7@100/100".
        QStringList out;
        for (const auto &r : requests("webapi", "/files"))
            out << QStringLiteral("%1@%2/%3").arg(r.query.queryItemValue("cid"), r.query.queryItemValue("offset"),
                                                  r.query.queryItemValue("limit"));
        return out;
    }
    std::shared_ptr<Events> events;
};

TEST_F(FileListManagerTest, PagesOfAHundredUntilAShortPage)
{
    // Only the length of a page tells whether more may follow. With exactly 100 files the first
    // page is full, so a second request goes out and comes back empty; with 99 the first page
    // already ends the list.
    const struct {
        int files;
        bool moreAfterFirst;
    } cases[] = {{100, true}, {99, false}, {150, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        // Forgets the requests of the previous case, so that listings() below holds this folder's
        // requests alone.
        service.clearRequests();
        const QString folder = folderWith(c.files, QStringLiteral("n%1").arg(c.files));
        model()->loadFilesInDirectory(folder);
        EXPECT_TRUE(model()->isLoading());
        settle();
        EXPECT_EQ(model()->originalFiles().size(), std::min(c.files, 100));
        EXPECT_EQ(model()->hasMorePages(), c.moreAfterFirst);
        EXPECT_EQ(model()->currentPage(), 0);

        // For 99 and 0 files this call does nothing and settle() returns at once; for 100 and 150
        // it fetches offset 100.
        model()->loadMoreFiles();
        settle();
        EXPECT_EQ(model()->originalFiles().size(), c.files);
        EXPECT_FALSE(model()->hasMorePages());
        QStringList expected{folder + "@0/100"};
        if (c.moreAfterFirst)
            expected << folder + "@100/100";
        EXPECT_EQ(listings(), expected);

        model()->loadMoreFiles(); // nothing more: no request
        EXPECT_FALSE(model()->isLoading());
        EXPECT_EQ(listings(), expected);
        // The page number moves only when a page is really requested: it is 1 after the empty
        // second page of the 100-file folder, and stays 0 where no second request was made.
        EXPECT_EQ(model()->currentPage(), c.moreAfterFirst ? 1 : 0);
    }
    // The query of the file API's listing: by name, ascending.
    const auto sent = requests("webapi", "/files").first();
    EXPECT_EQ(sent.query.queryItemValue("o"), QStringLiteral("file_name"));
    EXPECT_EQ(sent.query.queryItemValue("asc"), QStringLiteral("1"));
}

TEST_F(FileListManagerTest, EventsComeInOrderAndOneRequestAtATime)
{
    const QString folder = folderWith(120);
    model()->loadFilesInDirectory(folder);
    // The ignored call must not advance the page either, or the files from 100 on would be skipped
    // by the next real request.
    model()->loadMoreFiles();     // in flight: ignored
    model()->performFileLoading(); // in flight: ignored
    EXPECT_EQ(model()->currentPage(), 0);
    settle();
    EXPECT_EQ(events->log.size(), 6);
    EXPECT_EQ(events->log.mid(0, 2), (QStringList{"loading=1", "didStart"}));
    // The loading state is switched off before the records are announced, so a listener that
    // reacts to "updated" already sees an idle manager. The delegate hears of the records after
    // the notification, and didEnd closes the sequence.
    EXPECT_EQ(events->log.at(2), QStringLiteral("loading=0"));
    EXPECT_TRUE(events->log.at(3).startsWith(QLatin1String("updated:f000.txt,f001.txt")));
    EXPECT_EQ(events->log.mid(4), (QStringList{"didLoad:100", "didEnd"}));
    EXPECT_EQ(listings(), QStringList{folder + "@0/100"});

    // A failure: the loaded records stay, the same order of events with the failure in place.
    events->log.clear();
    // The HTTP status is 200 but the body says state false, so the refusal has to be read from the
    // body. It reaches listeners as code 1002, not as the service's own 20001.
    tree().script("/files", standin::ScriptedReply{200, R"({"state":false,"errno":20001,"error":"目录不存在"})", {}, 1});
    model()->loadMoreFiles();
    settle();
    EXPECT_EQ(events->log, (QStringList{"loading=1", "didStart", "loading=0", "failed:1002", "didFail:1002", "didEnd"}));
    EXPECT_EQ(model()->originalFiles().size(), 100);
}

// 250 files make pages of 100, 100 and 50. The second page fails once, and the retry must ask for
// the same offset instead of moving on to 200.
TEST_F(FileListManagerTest, AFailedPageIsAskedForAgain)
{
    const QString folder = folderWith(250);
    model()->loadFilesInDirectory(folder);
    settle();
    tree().script("/files", standin::ScriptedReply{500, "busy", {}, 1});
    model()->loadMoreFiles();
    settle();
    // The failed page counts as the current one, although its records never arrived. The next
    // loadMoreFiles() therefore asks for page 1 again.
    EXPECT_EQ(model()->currentPage(), 1);
    EXPECT_TRUE(model()->hasMorePages());
    EXPECT_EQ(model()->originalFiles().size(), 100);

    model()->loadMoreFiles();
    settle();
    model()->loadMoreFiles();
    settle();
    // Offset 100 appears twice, once for the failed request and once for the retry, and only then
    // comes 200.
    EXPECT_EQ(listings(), (QStringList{folder + "@0/100", folder + "@100/100", folder + "@100/100", folder + "@200/100"}));
    EXPECT_EQ(model()->originalFiles().size(), 250);
    QStringList expected;
    for (int i = 0; i < 250; ++i)
        expected << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(names(model()->originalFiles()), expected); // no page twice, none missing
}

TEST_F(FileListManagerTest, AFolderChangeDuringALoadShowsOnlyTheNewFolder)
{
    // Both loads are started without settling in between, so the first answer is already out of
    // date when it arrives. The manager must drop it, whether the second load is for another
    // folder or for the same one.
    const QString first = folderWith(3, QStringLiteral("old"));
    const QString second = folderWith(2, QStringLiteral("new"));
    const struct {
        const char *name;
        bool refresh;
    } cases[] = {{"another folder", false}, {"a refresh", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        events->log.clear();
        model()->loadFilesInDirectory(first);
        model()->searchWithKeyword(QStringLiteral("o")); // kept by a refresh, reset by a folder change
        if (c.refresh) {
            tree().addFile(first, "old-late.txt");
            model()->refreshCurrentDirectory();
        } else {
            model()->loadFilesInDirectory(second);
        }
        EXPECT_EQ(model()->currentDirectoryID(), c.refresh ? first : second);
        EXPECT_EQ(model()->searchKeyword(), c.refresh ? QStringLiteral("o") : QString());
        settle();
        // The refresh's own answer holds the file added after the first request went out.
        QStringList loaded = names(model()->originalFiles());
        // Sorting makes the comparison independent of the order the service answered in.
        // "old-late.txt" comes first because "-" sorts before "0".
        loaded.sort();
        EXPECT_EQ(loaded, c.refresh ? (QStringList{"old-late.txt", "old000.txt", "old001.txt", "old002.txt"})
                                    : (QStringList{"new000.txt", "new001.txt"}));
        EXPECT_EQ(listings(), (QStringList{first + "@0/100", (c.refresh ? first : second) + "@0/100"}));
        // One load seen from outside; the stale answer was never shown.
        const QString rows = names(model()->currentFiles()).join(QLatin1Char(','));
        EXPECT_EQ(events->log.filter(QStringLiteral("updated:")).last(), QStringLiteral("updated:") + rows);
        // Two requests went out, but listeners get a single start and a single end. The second
        // load takes over the running one instead of ending it and starting anew.
        EXPECT_EQ(events->log.count(QStringLiteral("didStart")), 1);
        EXPECT_EQ(events->log.count(QStringLiteral("didEnd")), 1);
        EXPECT_EQ(events->log.filter(QStringLiteral("didLoad:")).size(), 1);
        if (!c.refresh) {
            for (const QString &line : events->log)
                EXPECT_FALSE(line.contains(QLatin1String("old0"))) << line.toStdString();
        }
    }
}

TEST_F(FileListManagerTest, RootByDefaultAndRefusalsReported)
{
    tree().addFile("0", "root.txt");
    // A null folder identifier means the root, which is stored and requested as "0".
    model()->loadFilesInDirectory(QString());
    settle();
    EXPECT_EQ(model()->currentDirectoryID(), QStringLiteral("0"));
    EXPECT_EQ(listings(), QStringList{"0@0/100"});
    EXPECT_EQ(names(model()->currentFiles()), QStringList{"root.txt"});

    signOut();
    events->log.clear();
    model()->refreshCurrentDirectory();
    settle();
    // Being signed out is reported through the same six events as a service failure, with code
    // 1003, and the records shown before stay on screen.
    EXPECT_EQ(events->log, (QStringList{"loading=1", "didStart", "loading=0", "failed:1003", "didFail:1003", "didEnd"}));
    EXPECT_EQ(names(model()->currentFiles()), QStringList{"root.txt"});
}

TEST_F(FileListManagerTest, FiltersSortingAndQueriesOnTheShownRecords)
{
    const QString folder = tree().addFolder("0", "mix");
    tree().addFolder(folder, "Pictures10");
    tree().addFolder(folder, "pictures2");
    tree().addFile(folder, "photo.jpg", 5);
    tree().addFile(folder, "Notes.txt", 50);
    tree().addFile(folder, "clip.mp4", 500);
    model()->loadFilesInDirectory(folder);
    settle();
    const auto loaded = model()->originalFiles();
    ASSERT_EQ(loaded.size(), 5);
    // The order before any sort call: folders first, then names without regard to case and with
    // numbers compared by value, so "pictures2" precedes "Pictures10".
    EXPECT_EQ(names(model()->currentFiles()), (QStringList{"pictures2", "Pictures10", "clip.mp4", "Notes.txt", "photo.jpg"}));

    // The steps build on each other, as sort order, keyword and kind filter are separate settings
    // that last until changed. After the keyword is emptied the folder filter still applies, and
    // once the kind list is empty too, all five records return in the size order chosen at the
    // start. clearFilters() likewise keeps the name order.
    const struct {
        const char *name;
        std::function<void(AFFileListManager &)> act;
        QStringList shown;
    } steps[] = {
        {"size descending", [](AFFileListManager &m) { m.sortFilesBy(AFFileListSortSize, AFFileListSortDescending); },
         {"clip.mp4", "Notes.txt", "photo.jpg", "Pictures10", "pictures2"}},
        {"keyword of another case", [](AFFileListManager &m) { m.searchWithKeyword("PIC"); }, {"Pictures10", "pictures2"}},
        {"folders only, with the keyword", [](AFFileListManager &m) { m.filterByFileTypes(QList<qint64>{AFFileNode::KindFolder}); },
         {"Pictures10", "pictures2"}},
        {"empty keyword", [](AFFileListManager &m) { m.searchWithKeyword(""); }, {"Pictures10", "pictures2"}},
        {"empty kind list", [](AFFileListManager &m) { m.filterByFileTypes(QList<qint64>{}); },
         {"clip.mp4", "Notes.txt", "photo.jpg", "Pictures10", "pictures2"}},
        {"name ascending", [](AFFileListManager &m) { m.sortFilesBy(AFFileListSortName, AFFileListSortAscending); },
         {"clip.mp4", "Notes.txt", "photo.jpg", "pictures2", "Pictures10"}},
        {"keyword, then cleared", [](AFFileListManager &m) { m.searchWithKeyword("o"); m.clearFilters(); },
         {"clip.mp4", "Notes.txt", "photo.jpg", "pictures2", "Pictures10"}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        events->log.clear();
        s.act(*model());
        EXPECT_EQ(names(model()->currentFiles()), s.shown);
        ASSERT_FALSE(events->log.isEmpty());
        EXPECT_EQ(events->log.last(), QStringLiteral("updated:") + s.shown.join(QLatin1Char(',')));
        // Filtering and sorting rearrange what is already loaded. No line may contain "did", which
        // all the delegate entries start with.
        EXPECT_EQ(events->log.filter(QStringLiteral("did")).size(), 0); // no load events
    }
    // The lists hold shared pointers, so equality here means the very same records in the same
    // order.
    EXPECT_EQ(model()->originalFiles(), loaded); // filtering never drops loaded records

    model()->searchWithKeyword("Notes");
    const auto notes = model()->fileAtIndex(0);
    // Loaded but filtered out by the keyword "Notes". Lookups work on the shown list, so this
    // record has no index.
    const auto hidden = loaded.first();
    ASSERT_TRUE(notes);
    // Besides the hidden record, a null pointer is not found, and neither is a new record with the
    // identifier of the shown one: the match is by object, not by identifier.
    const struct {
        AFFileNodePtr file;
        qint64 index;
    } queries[] = {{notes, 0}, {hidden, AFFileListManager::kNotFound}, {nullptr, AFFileListManager::kNotFound},
                   {AFFileNode::create(notes->fileID(), folder, "Notes.txt"), AFFileListManager::kNotFound}};
    for (const auto &q : queries) {
        SCOPED_TRACE(q.index);
        EXPECT_EQ(model()->indexOfFile(q.file), q.index);
        EXPECT_EQ(model()->containsFile(q.file), q.index != AFFileListManager::kNotFound);
    }
    EXPECT_EQ(model()->fileAtIndex(1), nullptr); // the count itself
    // The largest unsigned value would turn into -1 if it were cast to a signed index, so the
    // bounds check has to hold for it as well.
    EXPECT_EQ(model()->fileAtIndex(std::numeric_limits<quint64>::max()), nullptr);
}

TEST_F(FileListManagerTest, RecordChangesByIdentity)
{
    const auto a = AFFileNode::create("a", "0", "a"), b = AFFileNode::create("b", "0", "b");
    const auto twin = AFFileNode::create("a", "0", "z-twin"); // same identifier, another record
    // The steps run in order on one list, which starts empty as nothing was loaded. The list may
    // hold a record twice, and both entries are the same object, so renaming it changes both
    // names. A twin with the same identifier neither replaces nor removes anything, yet the call
    // still notifies; an empty argument list does not.
    const struct {
        const char *name;
        std::function<void(AFFileListManager &)> act;
        QStringList loaded;
        bool notified;
    } steps[] = {
        {"add", [&](AFFileListManager &m) { m.addFiles({a, b, a}); }, {"a", "b", "a"}, true},
        {"add nothing", [](AFFileListManager &m) { m.addFiles({}); }, {"a", "b", "a"}, false},
        {"update a twin", [&](AFFileListManager &m) { m.updateFiles({twin}); }, {"a", "b", "a"}, true},
        {"rename in place and update", [&](AFFileListManager &m) { a->setFileName("c"); m.updateFiles({a}); }, {"c", "b", "c"}, true},
        {"remove a twin", [&](AFFileListManager &m) { m.removeFiles({twin}); }, {"c", "b", "c"}, true},
        {"remove every occurrence", [&](AFFileListManager &m) { m.removeFiles({a}); }, {"b"}, true},
        {"remove nothing", [](AFFileListManager &m) { m.removeFiles({}); }, {"b"}, false},
        {"update nothing", [](AFFileListManager &m) { m.updateFiles({}); }, {"b"}, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        events->log.clear();
        s.act(*model());
        EXPECT_EQ(names(model()->originalFiles()), s.loaded);
        EXPECT_EQ(!events->log.isEmpty(), s.notified);
    }
    EXPECT_EQ(requests("webapi", "/files").size(), 0); // record changes never load
}

} // namespace
