// Drag-and-drop upload without widgets: the skip rules, the folder-task rule, the tree builder and
// what a drop hands to the upload manager.
#include "tests/upload/upload_manager_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "tests/support/main_loop.h"
#include "net/AFSHAUtility.h"
#include "upload/AFDragUploadHandler.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace uploadmanagertest;

namespace {

// Drives the shared drag handler and the shared upload manager together. Files are made in the
// test folder, dropped as URLs, and the tasks that reach the manager are compared with what was
// expected.
class DragUploadRulesTest : public UploadManagerTest {
protected:
    void SetUp() override
    {
        UploadManagerTest::SetUp();
        // The options go in before the shared manager is fetched, so that the one used here runs
        // with them.
        AFUploadManager::installSharedOptions(quietOptions());
        manager = AFUploadManager::sharedManager();
        manager->setDelegate(delegate);
        handler = AFDragUploadHandler::sharedHandler();
    }
    QList<QUrl> urls(const QStringList &paths) const
    {
        QList<QUrl> list;
        for (const QString &path : paths)
            list.append(QUrl::fromLocalFile(path));
        return list;
    }
    // Drops the files (relative to the test folder) and waits until the expected number of tasks
    // reached the manager; returns the drop's count.
    qint64 drop(const QStringList &relative, int expectedTasks)
    {
        QStringList paths;
        for (const QString &name : relative)
            paths.append(folderPath(name));
        // The count is returned at once, while the tasks may reach the manager later; hence the
        // wait below.
        const qint64 count = handler->uploadFiles(urls(paths), QStringLiteral("777"));
        EXPECT_TRUE(tests::spinUntil([&] { return manager->allTasks().size() >= expectedTasks; }));
        tests::spinFor(std::chrono::milliseconds(30)); // nothing more arrives
        // The wait ends as soon as enough tasks are there; this catches any beyond the expected
        // number.
        EXPECT_EQ(manager->allTasks().size(), expectedTasks);
        return count;
    }
    // Gives texts such as "folder:d2" in sorted order, so that a comparison does not depend on the
    // order in which the tasks arrived. Expected lists have to be sorted too, with "file:" before
    // "folder:".
    QStringList taskSummary() const
    {
        QStringList list;
        for (const AFTransferTaskPtr &task : manager->allTasks())
            list.append(QStringLiteral("%1:%2").arg(task->itemType() == 1 ? QStringLiteral("folder") : QStringLiteral("file"),
                                                    task->taskName()));
        list.sort();
        return list;
    }
    void fill(const QString &directory, int files)
    {
        for (int i = 0; i < files; ++i)
            writeFile(QStringLiteral("%1/f%2.txt").arg(directory).arg(i));
    }
    // Has to build the same names as fill(), so that numbered("d2", 3) picks f0 to f2 out of the
    // files that fill("d2", 4) made.
    static QStringList numbered(const QString &directory, int files)
    {
        QStringList names;
        for (int i = 0; i < files; ++i)
            names.append(QStringLiteral("%1/f%2.txt").arg(directory).arg(i));
        return names;
    }

    std::shared_ptr<AFDragUploadHandler> handler;
};

} // namespace

TEST_F(DragUploadRulesTest, SkipRules)
{
    struct Row {
        const char *name;
        bool skipped;
    };
    // Matching is by exact case: "Desktop.ini" and "a.TMP" are kept, and Thumbs.db is skipped in
    // both spellings listed. An ending counts only with its dot, so a file called "tmp" is kept.
    // An empty name is skipped, and a long name with groups of hex digits is not taken for a
    // temporary file.
    const Row rows[] = {
        {"", true},
        {".hidden", true},
        {".DS_Store", true},
        {"desktop.ini", true},
        {"Thumbs.db", true},
        {"thumbs.db", true},
        {"$RECYCLE.BIN", true},
        {"System Volume Information", true},
        {"movie.mkv.downloading", true},
        {"report.docx.part", true},
        {"a.tmp", true},
        {"a.temp", true},
        {"a.bak", true},
        {"a.cache", true},
        {"a.crdownload", true},
        {"a.download", true},
        {"a.partial", true},
        {"notes~", true},
        {"~$report.docx", true},
        {"a.TMP", false},
        {"Desktop.ini", false},
        {"photo-1A2B-3C4D-5E6F-0123456789AB_17.jpg", false},
        {"report.docx", false},
        {"tmp", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AFDragUploadHandler::shouldSkipFile(QString::fromUtf8(row.name)), row.skipped);
    }
}

TEST_F(DragUploadRulesTest, FolderTaskRule)
{
    struct Row {
        int counted;
        int dropped;
        bool folderTask;
    };
    // Neither the share nor the number of dropped files decides alone: 5 of 20 makes a folder task
    // at 25 percent, while 2 of 3 makes none at 67 percent. Dropping every file is enough even for
    // a small folder, as in 2 of 2.
    const Row rows[] = {{4, 3, true}, {10, 2, false}, {20, 5, true}, {10, 7, true}, {10, 6, true}, {10, 4, false},
                        {3, 2, false}, {3, 3, true},  {2, 2, true},  {20, 4, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(row.dropped).arg(row.counted).toStdString());
        // Each pair of numbers gets its own directory, so files of one row never add to the count
        // of another.
        const QString directory = QStringLiteral("rule%1_%2").arg(row.counted).arg(row.dropped);
        fill(directory, row.counted);
        writeFile(directory + QStringLiteral("/.DS_Store")); // not counted
        // If the two skipped files were counted, the row 2 of 2 would become 2 of 4 and no longer
        // be a complete folder.
        writeFile(directory + QStringLiteral("/Thumbs.db"));
        QStringList dropped;
        for (const QString &name : numbered(directory, row.dropped))
            dropped.append(folderPath(name));
        EXPECT_EQ(AFDragUploadHandler::shouldCreateFolderTaskForDirectory(folderPath(directory), urls(dropped)),
                  row.folderTask);
    }
    // For a folder that does not exist, zero dropped files out of zero must not pass as a complete
    // drop.
    EXPECT_FALSE(AFDragUploadHandler::shouldCreateFolderTaskForDirectory(folderPath(QStringLiteral("none")), {}));
}

TEST_F(DragUploadRulesTest, GroupingKeepsDropOrderPerDirectory)
{
    const QList<QUrl> dropped = urls({QStringLiteral("/a/x"), QStringLiteral("/b/y"), QStringLiteral("/a/.DS_Store"),
                                      QStringLiteral("/a/sub")});
    // Works on the path text alone; none of these paths has to exist. Skipped names stay in their
    // group at this stage, as .DS_Store shows, and a sub-folder is grouped under its parent like a
    // file.
    const auto groups = AFDragUploadHandler::intelligentGroupFilesByParentDirectory(dropped);
    EXPECT_EQ(groups.keys(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(groups.value(QStringLiteral("/a")), (QList<QUrl>{dropped.at(0), dropped.at(2), dropped.at(3)}));
}

TEST_F(DragUploadRulesTest, DropCases)
{
    struct Row {
        const char *label;
        // Run within the loop, just before its drop, so each row makes its own files; every row
        // uses its own directory.
        std::function<QStringList()> prepare; // the dropped paths
        QStringList tasks;
        qint64 count;
    };
    const Row rows[] = {
        {"only .DS_Store", [&] { writeFile(QStringLiteral("d1/.DS_Store")); return QStringList{QStringLiteral("d1/.DS_Store")}; },
         {}, 0},
        {"3 of 4: one folder task, 2 counted",
         [&] { fill(QStringLiteral("d2"), 4); return numbered(QStringLiteral("d2"), 3); },
         {QStringLiteral("folder:d2")}, 2},
        {"2 of 10: two file tasks",
         [&] { fill(QStringLiteral("d3"), 10); return numbered(QStringLiteral("d3"), 2); },
         {QStringLiteral("file:f0.txt"), QStringLiteral("file:f1.txt")}, 2},
        {"5 of 20: one folder task",
         [&] { fill(QStringLiteral("d4"), 20); return numbered(QStringLiteral("d4"), 5); },
         {QStringLiteral("folder:d4")}, 4},
        {"an empty folder",
         [&] { QDir().mkpath(folderPath(QStringLiteral("d5/empty"))); return QStringList{QStringLiteral("d5/empty")}; },
         {QStringLiteral("folder:empty")}, 1},
        {"a.txt with .DS_Store of a directory of these two",
         [&] {
             // Two paths of one directory are dropped and a.txt is its only counted file, so the
             // directory is complete and becomes a folder task although just one file is usable.
             writeFile(QStringLiteral("d6/a.txt"));
             writeFile(QStringLiteral("d6/.DS_Store"));
             return QStringList{QStringLiteral("d6/a.txt"), QStringLiteral("d6/.DS_Store")};
         },
         {QStringLiteral("folder:d6")}, 0},
        {"a missing path", [&] { return QStringList{QStringLiteral("d7/missing.txt")}; }, {}, 0},
        {"a task list outside Documents",
         [&] { writeFile(QStringLiteral("d8/upload_tasks.plist")); return QStringList{QStringLiteral("d8/upload_tasks.plist")}; },
         {QStringLiteral("file:upload_tasks.plist")}, 1},
        // A sibling whose name starts with the folder task's name is not inside it.
        {"a/b made a folder task, a/bc/x.txt is still uploaded",
         [&] {
             // The folder task for b adds 2 and x.txt adds 1, which makes 3. x.txt is the only
             // file in its directory but was dropped alone from there, so it stays a file task,
             // like the single task list in the row before.
             fill(QStringLiteral("d9/b"), 4);
             writeFile(QStringLiteral("d9/bc/x.txt"));
             return numbered(QStringLiteral("d9/b"), 3) << QStringLiteral("d9/bc/x.txt");
         },
         {QStringLiteral("file:x.txt"), QStringLiteral("folder:b")}, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // drop() compares the manager's whole list with the expected number, so tasks of the
        // previous row have to go first.
        manager->removeAllTasks();
        const QStringList dropped = row.prepare();
        EXPECT_EQ(drop(dropped, int(row.tasks.size())), row.count);
        EXPECT_EQ(taskSummary(), row.tasks);
        for (const AFTransferTaskPtr &task : manager->allTasks())
            EXPECT_EQ(task->remoteURL(), QStringLiteral("777"));
    }
}

// The names alone do not decide this: the same upload_tasks.plist is uploaded from another folder
// in DropCases. Here the files lie in the manager's own documents folder.
TEST_F(DragUploadRulesTest, TheApplicationsOwnTaskListsAreNotUploaded)
{
    const QString documents = manager->documentsFolder();
    QDir().mkpath(documents);
    QStringList dropped;
    for (const QString &name : {QStringLiteral("upload_tasks.plist"), QStringLiteral("upload_tasks.plist.archive"),
                                QStringLiteral("download_tasks.plist"), QStringLiteral("download_tasks.plist.archive")}) {
        const QString path = QDir(documents).filePath(name);
        QFile file(path);
        // Append creates a missing file but leaves the content of an existing one as it is.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.close();
        dropped.append(path);
    }
    manager->removeAllTasks();
    EXPECT_EQ(handler->uploadFiles(urls(dropped), QStringLiteral("0")), 0);
    // Tasks can arrive after the call has returned, so an empty list means something only after
    // this pause.
    tests::spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(manager->allTasks().isEmpty());
}

TEST_F(DragUploadRulesTest, DroppedFolderGetsItsTreeWithRemotePaths)
{
    writeFile(QStringLiteral("Trip/day1/A.JPG"), 5);
    writeFile(QStringLiteral("Trip/notes.txt"), 7);
    writeFile(QStringLiteral("Trip/.secret"), 100);
    QDir().mkpath(folderPath(QStringLiteral("Trip/empty")));
    EXPECT_EQ(drop({QStringLiteral("Trip")}, 1), 1);
    const AFTransferTaskPtr task = manager->allTasks().first();
    EXPECT_EQ(task->itemType(), AFTransferTask::Folder);
    // 5 and 7 bytes; the 100 bytes of the hidden file would show at once if it were counted.
    EXPECT_EQ(task->totalSize(), 12);
    const AFFileNodePtr tree = task->fileTree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->nodeType(), 1);
    EXPECT_EQ(tree->fileSize(), 12);
    EXPECT_EQ(tree->remotePath(), QStringLiteral("Trip"));
    QStringList seen;
    tree->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        // The enumeration visits the root as well, which has no parent to compare with and was
        // checked above.
        if (node == tree)
            return;
        seen.append(QStringLiteral("%1 %2 %3 %4").arg(node->remotePath()).arg(node->nodeType()).arg(node->fileSize())
                        .arg(node->fileExtension()));
        // The link to the parent is kept twice, as a pointer and as an ID, and the two have to
        // agree.
        EXPECT_EQ(node->parent()->fileID(), node->parentID());
        EXPECT_FALSE(node->fileID().isEmpty());
        EXPECT_TRUE(node->modifyTime().isValid());
    });
    seen.sort();
    // Each text is remote path, type (1 for a folder), size and extension. A folder's size is the
    // sum of its content, so day1 has 5, and its extension is empty, which leaves the blank at the
    // end. The extension is in small letters although the file is A.JPG, and the empty folder
    // keeps its node.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Trip/day1 1 5 "), QStringLiteral("Trip/day1/A.JPG 0 5 jpg"),
                                 QStringLiteral("Trip/empty 1 0 "), QStringLiteral("Trip/notes.txt 0 7 txt")}));
    EXPECT_FALSE(AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("nothing"))));
}

TEST_F(DragUploadRulesTest, TheTreeBuilderDoesNotFollowLinksIntoFolders)
{
    writeFile(QStringLiteral("Loop/real.txt"), 4);
    writeFile(QStringLiteral("outside.txt"), 9);
    // A link back to the folder itself: following it would go round without end. The next one
    // leads to the parent, which would bring in files from outside the dropped folder.
    ASSERT_TRUE(QFile::link(folderPath(QStringLiteral("Loop")), folderPath(QStringLiteral("Loop/back"))));
    ASSERT_TRUE(QFile::link(folderPath(), folderPath(QStringLiteral("Loop/up"))));
    // A link to a plain file is kept and counts with the size of its target, 9 bytes; the dangling
    // one below has no target and is left out.
    ASSERT_TRUE(QFile::link(folderPath(QStringLiteral("outside.txt")), folderPath(QStringLiteral("Loop/file-link.txt"))));
    ASSERT_TRUE(QFile::link(folderPath(QStringLiteral("gone")), folderPath(QStringLiteral("Loop/dangling"))));
    const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Loop")));
    ASSERT_TRUE(tree);
    QStringList names;
    for (const AFFileNodePtr &child : tree->children().value_or(AFFileNodeList()))
        names.append(QStringLiteral("%1 %2").arg(child->fileName()).arg(child->fileSize()));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("file-link.txt 9"), QStringLiteral("real.txt 4")}));
    // 4 bytes of the real file and 9 behind the link.
    EXPECT_EQ(tree->fileSize(), 13);
}

// Only folders and plain files are uploaded: a FIFO would block its reader for ever, a device
// gives endless or no content, a socket none. Each is left out; a plain file behind a link stays.
TEST_F(DragUploadRulesTest, TheTreeBuilderLeavesOutFIFOsDevicesAndSockets)
{
    writeFile(QStringLiteral("Odd/plain.txt"), 6);
    writeFile(QStringLiteral("Odd/sub/inner.txt"), 3);
    const struct {
        const char *what;
        QString name;
        // Creates the entry at the path and tells whether that worked, so a failed setup stops the
        // test instead of passing unnoticed.
        std::function<bool(const QString &path)> make;
    } odd[] = {
        {"a FIFO", QStringLiteral("pipe"), [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"a FIFO in a sub-folder", QStringLiteral("sub/pipe"),
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"a link to /dev/zero", QStringLiteral("zero"), [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
        {"a link to /dev/null", QStringLiteral("null.txt"), [](const QString &p) { return QFile::link(QStringLiteral("/dev/null"), p); }},
        {"a socket", QStringLiteral("socket"),
         [](const QString &p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray native = QFile::encodeName(p);
             // The path has to be shorter than sun_path, because one byte must remain for the
             // closing zero, which the zeroed address already holds.
             if (fd < 0 || native.size() >= qsizetype(sizeof(address.sun_path)))
                 return false;
             std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
             // bind() creates the entry in the file system, and it stays there after the
             // descriptor is closed, so the tree builder meets a socket file.
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
             ::close(fd);
             return bound;
         }},
    };
    for (const auto &o : odd) {
        SCOPED_TRACE(o.what);
        ASSERT_TRUE(o.make(folderPath(QStringLiteral("Odd/") + o.name)));
    }
    const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Odd")));
    ASSERT_TRUE(tree);
    QStringList seen;
    tree->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (node != tree)
            seen.append(QStringLiteral("%1 %2").arg(node->fileName()).arg(node->fileSize()));
    });
    seen.sort();
    // The folder sub stays with its plain file; only the pipe inside it is missing.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("inner.txt 3"), QStringLiteral("plain.txt 6"), QStringLiteral("sub 3")}));
    EXPECT_EQ(tree->fileSize(), 9);
    // Dropped alone, such an entry makes no tree at all.
    EXPECT_FALSE(AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Odd/pipe"))));
    // The link is judged by its target, so a device behind it is refused like the FIFO itself.
    EXPECT_FALSE(AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Odd/zero"))));

    // Hashing one never waits for a writer, and refuses it.
    auto hashed = std::async(std::launch::async, [path = folderPath(QStringLiteral("Odd/pipe"))] {
        // Runs on a thread of its own, since opening a FIFO for reading normally blocks until a
        // writer comes and would stop the whole test.
        platform::OptionalError error;
        // Refused means both: no hash came back and an error was set.
        const bool refused = !AFSHAUtility::calculateSHA1ForFileAtPath(path, {}, &error) && error.has_value();
        return refused;
    });
    if (hashed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        const int writer = ::open(QFile::encodeName(folderPath(QStringLiteral("Odd/pipe"))).constData(), O_WRONLY);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "opening a FIFO to hash it blocked";
    }
    EXPECT_TRUE(hashed.get());
}

TEST_F(DragUploadRulesTest, DropsNeedASignedInUserFileURLsAndAFolder)
{
    QString directory = QStringLiteral("42");
    // The callback reads the local variable by reference, so later changes to it act as the user
    // moving to another folder, or to none when it is empty.
    handler->setCallbacks([&directory] { return directory; }, nullptr);
    const QList<QUrl> files = urls({writeFile(QStringLiteral("s.txt"))});
    EXPECT_FALSE(handler->canAcceptDrop(files)); // signed out
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    EXPECT_TRUE(handler->canAcceptDrop(files));
    // A signed-in user is not enough: a web address is refused because there is no local file
    // behind it.
    EXPECT_FALSE(handler->canAcceptDrop({QUrl(QStringLiteral("https://example.com/a.txt"))}));
    directory.clear();
    EXPECT_FALSE(handler->canAcceptDrop(files));
    // performDrop applies the folder rule itself and returns 0, so it does not depend on
    // canAcceptDrop having been asked first.
    EXPECT_FALSE(handler->performDrop(files));
    directory = QStringLiteral("42");
    EXPECT_EQ(handler->performDrop(files), 1);
    ASSERT_EQ(manager->allTasks().size(), 1);
    // The target is the folder the callback names at the time of the drop.
    EXPECT_EQ(manager->allTasks().first()->remoteURL(), QStringLiteral("42"));
}
