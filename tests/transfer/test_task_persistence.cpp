/*
 * Drives a transfer manager through saving, loading and rebuilding its task list on disk. A
 * manager loads its list as it is created, so a support folder with special content is laid out
 * before makeManager() is called. The tests then compare the tasks in memory with the bytes on
 * disk, decoded separately through AFTaskListFile. Saves finish in the background, so
 * waitForPendingSaves() has to come between a change and a look at the file. Failures come from
 * damaged input, from a hook that fails or delays a chosen write step, and from killing a helper
 * process during its saves.
 */
#include "tests/support/file_watch.h"
#include "tests/support/temp_home.h"
#include "tests/transfer/manager_fixture.h"

#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "transfer/AFTaskListFile.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

using tests::ManagerTest;
using tests::spinUntil;

namespace {

// A file that cannot be opened and a file of zero length both give an empty array;
// FailedWriteStepsLeaveAWholeFile relies on this to notice that no list was written.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a deep path works right after the support folder was
// removed. ASSERT_TRUE needs a void function and leaves only this helper: the calling test goes on
// after a failure here.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Keeps the order of the tasks, so comparing two name lists checks their order as well as their
// content.
QStringList names(const QList<AFTransferTaskPtr> &tasks)
{
    QStringList out;
    for (const auto &t : tasks)
        out << t->taskName();
    return out;
}

// A codable object that is no transfer task. It archives without trouble, so a list holding it is
// a readable archive whose only flaw is the class inside.
class ForeignObject : public platform::Codable {
public:
    QString className() const override { return QStringLiteral("NSFoo"); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override { coder.encodeInt64(QStringLiteral("x"), 1); }
};

// Builds a task outside any manager. Paused is a status that a reload keeps and does not restart,
// so these tasks stay as they are while the file is examined.
AFTransferTaskPtr pausedTask(const QString &name)
{
    auto t = AFTransferTask::downloadTask(name, QStringLiteral("http://127.0.0.1/") + name, QStringLiteral("/d/") + name);
    t->setStatus(AFTransferTask::Paused);
    return t;
}

} // namespace

// Saves one task for each state of interest, lets a second manager load the file, and checks which
// states survive, which fall back to Waiting and which tasks are to be started again.
TEST_F(ManagerTest, SavedListComesBackWithInterruptedWorkWaiting)
{
    const auto running = addDownload(QStringLiteral("running"));
    running->setStatus(AFTransferTask::Running);
    const auto paused = addDownload(QStringLiteral("paused"));
    paused->setStatus(AFTransferTask::Paused);
    // Waiting with bytes, and waiting behind the limit with none.
    const auto held = addDownload(QStringLiteral("held"));
    held->setStatus(AFTransferTask::Waiting);
    // These 50 bytes are what tells "held" from "queued": both are saved as Waiting, yet after the
    // reload only "held" is among the tasks to start.
    held->setTransferredSize(50);
    const auto queued = addDownload(QStringLiteral("queued"));
    queued->setStatus(AFTransferTask::Waiting);
    auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("p"), QStringLiteral("/d/F"));
    AFFileNodeList files;
    for (const char *id : {"a", "b", "c", "d"})
        files << AFFileNode::create(QString::fromLatin1(id), QStringLiteral("R"), QString::fromLatin1(id));
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("R"));
    // Child "d" is given no status. After the reload "a" and "b" are Waiting again and "c" stays
    // Completed, so one child is complete, none is active and three are pending: a, b and d.
    folder->updateChildFileStatus(AFTransferTask::Running, QStringLiteral("a"));
    folder->updateChildFileStatus(AFTransferTask::Verifying, QStringLiteral("b"));
    folder->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("c"));
    folder->setStatus(AFTransferTask::Verifying);
    manager->addTask(folder);
    manager->saveTasks();
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    // Qt keeps permissions as hex digits for owner, user, group and other, so 0x0077 covers the
    // read, write and execute flags of group and other. None of them may be set.
    EXPECT_EQ(QFile::permissions(manager->tasksFilePath()) & 0x0077, QFileDevice::Permissions());

    makeManager();
    const auto tasks = manager->allTasks();
    ASSERT_EQ(names(tasks), (QStringList{"running", "paused", "held", "queued", "F"}));
    EXPECT_EQ(tasks[0]->status(), AFTransferTask::Waiting);
    EXPECT_EQ(tasks[1]->status(), AFTransferTask::Paused);
    EXPECT_EQ(tasks[3]->status(), AFTransferTask::Waiting);
    EXPECT_EQ(tasks[4]->status(), AFTransferTask::Waiting);
    EXPECT_EQ(tasks[4]->childFileStatus().value(QStringLiteral("a")).toLongLong(), AFTransferTask::Waiting);
    EXPECT_EQ(tasks[4]->childFileStatus().value(QStringLiteral("b")).toLongLong(), AFTransferTask::Waiting);
    EXPECT_EQ(tasks[4]->completedChildCount(), 1);
    EXPECT_EQ(tasks[4]->activeChildCount(), 0);
    EXPECT_EQ(tasks[4]->pendingChildFiles().size(), 3);
    EXPECT_TRUE(fakes.made().isEmpty()) << "loading starts nothing";
    // What was running or verifying goes on when the window reloads the list, though a
    // single-stream download or a folder saved no bytes; a task that was only queued waits its turn.
    EXPECT_EQ(names(manager->tasksToStartAfterReload()), (QStringList{"running", "held", "F"}));
    manager->startTask(tasks[0]);
    // Once the first task is Running again it must drop out of the tasks to start; otherwise a
    // second pass over that list would start it twice.
    ASSERT_TRUE(spinUntil([&] { return tasks[0]->status() == AFTransferTask::Running; }));
    EXPECT_EQ(names(manager->tasksToStartAfterReload()), (QStringList{"held", "F"}));
}

// Puts each kind of content in place of the list file, loads it, and checks three results: the
// tasks in memory, whether the file stays under its name, and whether a copy was set aside.
TEST_F(ManagerTest, DamagedListFiles)
{
    const QByteArray sound = AFTaskListFile::encode({pausedTask(QStringLiteral("one"))});
    // The whole file is refused because of the class of its element, unlike the mixed list below,
    // where a plain string is dropped and the real task beside it is kept.
    const QByteArray foreign = platform::archivedData(
        QVariant(QVariantList{QVariant::fromValue(platform::CodablePtr(std::make_shared<ForeignObject>()))}));
    const QByteArray dictionaryRoot = platform::archivedData(QVariant(QVariantMap{{"a", 1}}));
    const QByteArray mixed = platform::archivedData(QVariant(
        QVariantList{QVariant::fromValue(platform::CodablePtr(pausedTask(QStringLiteral("kept")))), QStringLiteral("stray")}));
    // A row without content and a row with empty content differ: the first is an ordinary first
    // start and leaves nothing aside, the second is a damaged file of zero length.
    struct Row {
        const char *name;
        std::optional<QByteArray> content; // nullopt: no file
        QStringList expected;              // the list after loading
        bool fileRemains;
    };
    // In the nesting row 300000 closing tags sit inside an XML comment, before 300000 real opening
    // ones. A depth count that took the commented tags for real would end at -300000 + 300000 = 0
    // and miss the nesting.
    const std::vector<Row> rows = {
        {"missing", std::nullopt, {}, false},
        {"empty", QByteArray(), {}, false},
        {"truncated", sound.left(sound.size() / 2), {}, false},
        {"zero-filled", QByteArray(4096, '\0'), {}, false},
        {"another root class", dictionaryRoot, {}, false},
        {"a foreign class", foreign, {}, false},
        {"a list with a stray element", mixed, {"kept"}, true},
        {"deep nesting behind a comment",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><!--") + QByteArray("</dict>").repeated(300000) + "-->"
             + QByteArray("<dict>").repeated(300000) + "</plist>",
         {}, false},
        {"sound", sound, {"one"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The previous manager has to be gone before its folder is removed and refilled, so that
        // two rows do not work on the same path.
        manager.reset();
        QDir(supportFolder()).removeRecursively();
        const QString path = supportFolder() + QStringLiteral("/TransferTasks.plist");
        if (row.content)
            writeFile(path, *row.content);
        makeManager();
        EXPECT_EQ(names(manager->allTasks()), row.expected);
        // Loading can itself ask for a save, as the repaired list shows, so the folder is examined
        // only after pending writes are through.
        ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
        EXPECT_EQ(QFileInfo::exists(path), row.fileRemains);
        // A damaged list is kept aside, whole, never deleted.
        const QStringList aside =
            QDir(supportFolder()).entryList({QStringLiteral("TransferTasks.plist.corrupt-*")}, QDir::Files);
        // Damaged means that there was content and it did not stay in place. "missing" has no
        // content and the mixed list stays, so neither may leave a copy aside.
        const bool damaged = row.content && !row.fileRemains;
        ASSERT_EQ(aside.size(), damaged ? 1 : 0);
        if (damaged) {
            EXPECT_EQ(readFile(supportFolder() + QLatin1Char('/') + aside.first()), *row.content);
        }
        if (row.fileRemains) {
            // A repaired file is written again in its sound form.
            const auto reread = AFTaskListFile::decode(readFile(path));
            // An unset result means that the bytes could not be decoded, which is different from a
            // decoded list with no tasks in it.
            ASSERT_TRUE(reread.tasks);
            EXPECT_EQ(names(*reread.tasks), row.expected);
        }
    }

    // A list that cannot be read at all (a folder in its place) is left alone, and so is the list.
    manager.reset();
    QDir(supportFolder()).removeRecursively();
    // A folder with the list's own name makes the path exist while opening it as a file fails.
    // Unlike the damaged rows, it must not be moved aside.
    ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/TransferTasks.plist")));
    makeManager();
    EXPECT_TRUE(manager->allTasks().isEmpty());
    EXPECT_TRUE(QFileInfo(supportFolder() + QStringLiteral("/TransferTasks.plist")).isDir());
}

// Starts with a symbolic link where the list belongs, saves many times, and checks that the link's
// target is untouched and that no file seen in the folder was open to group or other.
TEST_F(ManagerTest, ListIsWrittenInPlaceOfALinkAndOnlyEverReadableByTheUser)
{
    manager.reset();
    QDir(supportFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(supportFolder()));
    const QString path = supportFolder() + QStringLiteral("/TransferTasks.plist");
    const QString victim = tests::TempHome::path() + QStringLiteral("/victim.txt");
    writeFile(victim, QByteArray("precious"));
    ASSERT_TRUE(QFile::link(victim, path));

    // With a mask of 0 the system strips no permission bits, so the modes seen are the ones the
    // writing code asked for. The mask belongs to the whole process, hence the saved value that is
    // put back after the watch.
    const mode_t savedMask = ::umask(0);
    // The watch begins before the manager exists, so files made during loading and the first save
    // are seen too.
    tests::FolderModeWatch watch(supportFolder());
    ASSERT_TRUE(watch.isWatching());
    makeManager();
    // Each addTask() asks for a save, so thirty of them give the watch repeated chances to see
    // files while they are being written.
    for (int i = 0; i < 30; ++i)
        manager->addTask(pausedTask(QStringLiteral("t%1").arg(i)));
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    int sightings = 0;
    const unsigned int modes = watch.stop(&sightings);
    ::umask(savedMask);

    EXPECT_EQ(readFile(victim), QByteArray("precious")) << "the link's target was replaced";
    // A rename over a symbolic link replaces the link itself, so a regular file now stands at the
    // path while victim.txt keeps its bytes.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // Without a sighting the mode check below would have nothing to judge and would pass for no
    // reason.
    EXPECT_GT(sightings, 0);
    // Octal 0077 selects the bits of group and other: 0600 & 0077 is 0, while 0644 & 0077 would
    // give 044 and fail.
    EXPECT_EQ(modes & 0077, 0u) << "the list was seen with mode " << std::oct << modes;
    const auto reread = AFTaskListFile::decode(readFile(path));
    ASSERT_TRUE(reread.tasks);
    EXPECT_EQ(reread.tasks->size(), 30);
}

// Fails one chosen step of one chosen write and checks after every save that the file is either
// the new list or the one before it, never a part of one.
TEST_F(ManagerTest, FailedWriteStepsLeaveAWholeFile)
{
    const platform::AtomicWriteStep steps[] = {platform::AtomicWriteStep::Write, platform::AtomicWriteStep::Sync,
                                               platform::AtomicWriteStep::Rename, platform::AtomicWriteStep::SyncFolder};
    for (platform::AtomicWriteStep step : steps) {
        // The failure hits write 1, 2 or 3 while four tasks are added, so at least one good write
        // follows it and shows that saving recovers.
        for (int nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(testing::Message() << "step " << int(step) << ", write " << nth);
            manager.reset();
            QDir(supportFolder()).removeRecursively();
            // Shared ownership keeps the counter alive for as long as the manager holds the hook,
            // which is beyond this pass of the loop. It is atomic because the hook need not run on
            // the test's thread.
            auto seen = std::make_shared<std::atomic<int>>(0);
            AFTransferManager::Options options;
            options.failWriteStep = [seen, step, nth](platform::AtomicWriteStep s) {
                // The counter moves only when the step matches, and equality makes the hook fail
                // once. With nth 2 the first match counts 1 and passes, the second counts 2 and
                // fails, the third counts 3 and passes.
                return s == step && ++*seen == nth;
            };
            makeManager(options);
            const QString path = manager->tasksFilePath();
            for (int k = 1; k <= 4; ++k) {
                manager->addTask(pausedTask(QStringLiteral("t%1").arg(k)));
                // Waiting after every task keeps saves from being joined, so task k belongs to
                // write k and can be compared with nth.
                ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
                const QByteArray data = readFile(path);
                // No file can exist only when the very first write failed before its rename took
                // effect. A failing SyncFolder comes after the rename, so even then the file is
                // there.
                if (data.isEmpty()) {
                    EXPECT_EQ(k, 1) << "only a first write that failed leaves no file";
                    EXPECT_EQ(nth, 1);
                    continue;
                }
                const auto result = AFTaskListFile::decode(data);
                ASSERT_TRUE(result.tasks) << "the file is whole";
                const qsizetype count = result.tasks->size();
                // If Rename fails with nth 2, the file still holds t1 after the second task (count
                // 1, k 2), and the third save brings it to 3. SyncFolder gets no such allowance,
                // since the new file is already in place when it fails.
                EXPECT_TRUE(count == k || (count == k - 1 && k == nth && step != platform::AtomicWriteStep::SyncFolder))
                    << count << " tasks after " << k << " writes";
            }
            const QStringList leftovers =
                QDir(supportFolder()).entryList({QStringLiteral(".TransferTasks.plist.*")}, QDir::Files | QDir::Hidden);
            // Temporary files start with a dot, hence QDir::Hidden in the filter. A failed step
            // must clean up its own temporary file.
            EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(ManagerTest, AReloadWaitsForTheSavesAskedBeforeIt)
{
    // Every write is held up a while, so that the reload below comes while a save is under way.
    AFTransferManager::Options options;
    // Used only for its delay: returning false lets every step succeed.
    options.failWriteStep = [](platform::AtomicWriteStep step) {
        if (step == platform::AtomicWriteStep::Write)
            QThread::msleep(300);
        return false;
    };
    manager.reset();
    makeManager(options);
    manager->addTask(pausedTask(QStringLiteral("kept")));
    const auto removed = pausedTask(QStringLiteral("removed"));
    manager->addTask(removed);
    // After this wait the file holds "kept" and "removed". A reload that read it without waiting
    // for the later saves would bring "removed" back and lose "added".
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    manager->removeTask(removed);
    manager->addTask(pausedTask(QStringLiteral("added")));
    manager->loadTasks();
    EXPECT_EQ(names(manager->allTasks()), (QStringList{QStringLiteral("kept"), QStringLiteral("added")}))
        << "the list as it stood at the reload, not the file of an earlier save";
}

TEST_F(ManagerTest, SavesCoalesceAndEndWithTheLatestList)
{
    const auto t = addDownload(QStringLiteral("busy"));
    // Adding the task asked for a save of its own; it has to be finished before the count is
    // taken, or it would be charged to the loop below.
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    const qint64 before = manager->writeCount();
    constexpr int kChanges = 300;
    for (int i = 0; i < kChanges; ++i) {
        t->setTransferredSize(i);
        manager->saveTasks();
    }
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    // One write for each request is the upper limit; requests joined into one write bring the
    // number lower.
    EXPECT_LE(manager->writeCount() - before, kChanges);
    const auto result = AFTaskListFile::decode(readFile(manager->tasksFilePath()));
    ASSERT_TRUE(result.tasks);
    ASSERT_EQ(result.tasks->size(), 1);
    // The loop ends with i = 299, so that is the size on disk. Joining saves may drop states in
    // between, but not the last one.
    EXPECT_EQ(result.tasks->first()->transferredSize(), kChanges - 1);
}

// With no saved list, each resume folder yields a task: its ID comes from the folder's name, its
// sizes and status from main.plist.
TEST_F(ManagerTest, RebuildFromFolderResumeData)
{
    auto children = [](int n) {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list << QVariantMap{{"fileID", QStringLiteral("c%1").arg(i)}};
        return list;
    };
    constexpr qint64 MiB = 1048576;
    struct Row {
        const char *name;
        QVariantMap plist;
        qint64 itemType, status, total, transferred;
    };
    // Sizes are reckoned at 1 MiB a child, so four of ten completed gives 4 MiB of 10 MiB. A saved
    // status of 3 yields Paused even with all ten children complete, and 1 comes back as Waiting.
    // Without a status the counts decide: some completed gives PartiallyCompleted, some failed
    // gives Failed, none of either gives Paused.
    const std::vector<Row> rows = {
        {"ten, all completed", {{"itemType", 1}, {"childFiles", children(10)}, {"completedChildCount", 10}, {"status", 0}},
         1, AFTransferTask::Completed, 10 * MiB, 10 * MiB},
        {"ten, four completed", {{"itemType", 1}, {"childFiles", children(10)}, {"completedChildCount", 4}},
         1, AFTransferTask::PartiallyCompleted, 10 * MiB, 4 * MiB},
        {"ten, two failed", {{"itemType", 1}, {"childFiles", children(10)}, {"failedChildCount", 2}},
         1, AFTransferTask::Failed, 10 * MiB, 0},
        {"saved paused", {{"itemType", 1}, {"childFiles", children(10)}, {"completedChildCount", 10}, {"status", 3}},
         1, AFTransferTask::Paused, 10 * MiB, 10 * MiB},
        {"saved running", {{"itemType", 1}, {"childFiles", children(10)}, {"status", 1}},
         1, AFTransferTask::Waiting, 10 * MiB, 0},
        {"no itemType, one child", {{"childFiles", children(1)}, {"originalFileName", QStringLiteral("one.bin")}},
         0, AFTransferTask::Paused, 1 * MiB, 0},
        {"no children", {{"itemType", 1}}, 1, AFTransferTask::Paused, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        manager.reset();
        QDir(supportFolder()).removeRecursively();
        QVariantMap plist = row.plist;
        plist.insert(QStringLiteral("folderName"), QStringLiteral("Folder"));
        plist.insert(QStringLiteral("localPath"), QStringLiteral("/d/Folder"));
        // Child c0 is saved as 1 and expected as Waiting below, the same fallback that a reloaded
        // list applies to interrupted children.
        plist.insert(QStringLiteral("childFileStatus"), QVariantMap{{"c0", 1}, {"c1", 4}});
        writeFile(supportFolder() + QStringLiteral("/FolderDownloadResumeData/ID-1/main.plist"),
                  *platform::dataFromPropertyList(plist));
        makeManager();
        const auto tasks = manager->allTasks();
        ASSERT_EQ(tasks.size(), 1);
        const auto &t = tasks.first();
        EXPECT_EQ(t->taskID(), QStringLiteral("ID-1"));
        EXPECT_EQ(t->itemType(), row.itemType);
        EXPECT_EQ(t->status(), row.status);
        EXPECT_EQ(t->totalSize(), row.total);
        EXPECT_EQ(t->transferredSize(), row.transferred);
        EXPECT_EQ(t->remoteURL(), QStringLiteral(""));
        EXPECT_EQ(t->childFileStatus().value(QStringLiteral("c0")).toLongLong(), AFTransferTask::Waiting);
        // A single file takes its name from originalFileName, although folderName is present in
        // the plist too.
        if (row.itemType == 0) {
            EXPECT_EQ(t->taskName(), QStringLiteral("one.bin"));
        }
        ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
        const auto saved = AFTaskListFile::decode(readFile(manager->tasksFilePath()));
        ASSERT_TRUE(saved.tasks) << "the rebuilt list is saved at once";
        EXPECT_EQ(saved.tasks->size(), 1);
    }

    // An empty saved list with two resume folders gets both appended; a stray file is skipped.
    manager.reset();
    QDir(supportFolder()).removeRecursively();
    // An encoded empty list is sound, not damaged, so it is not set aside, and the resume folders
    // still supply their tasks.
    writeFile(supportFolder() + QStringLiteral("/TransferTasks.plist"), AFTaskListFile::encode({}));
    for (const char *id : {"A", "B"})
        writeFile(supportFolder() + QStringLiteral("/FolderDownloadResumeData/%1/main.plist").arg(QLatin1String(id)),
                  *platform::dataFromPropertyList(QVariantMap{
                      {"taskName", QString::fromLatin1(id)}, {"itemType", 1}, {"localPath", QStringLiteral("/d")}}));
    writeFile(supportFolder() + QStringLiteral("/FolderDownloadResumeData/C/main.plist"), QByteArray("not a plist"));
    makeManager();
    EXPECT_EQ(names(manager->allTasks()), (QStringList{"A", "B"}));
}

#ifdef TASKLIST_PROBE_PATH
// A helper process saving its list again and again is killed at a random moment; started again
// on the same home, it finds a whole list.
TEST(TaskListKill, HelperKilledDuringASaveLoadsAWholeList)
{
    const QString home = tests::TempHome::path() + QStringLiteral("/probe");
    QDir(home).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both processes get the same data and config folders through the XDG variables, which keeps
    // them off the user's own files and lets the loader find what the saver left.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    qint64 lastCount = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess saver;
        saver.setProcessEnvironment(env);
        saver.start(QStringLiteral(TASKLIST_PROBE_PATH), {QStringLiteral("save-loop")});
        ASSERT_TRUE(saver.waitForStarted(10000));
        // The first output marks a list already written, so the kill cannot come before there is a
        // file to load.
        ASSERT_TRUE(saver.waitForReadyRead(20000)) << "the helper never wrote its list";
        // The upper bound is exclusive: the pause is 5 to 59 ms, so that the kill falls at varying
        // points of a save.
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        ::kill(pid_t(saver.processId()), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished(10000));
        // CrashExit shows that the signal ended the helper, and that it had not already finished
        // by itself.
        EXPECT_EQ(saver.exitStatus(), QProcess::CrashExit);

        QProcess loader;
        loader.setProcessEnvironment(env);
        loader.start(QStringLiteral(TASKLIST_PROBE_PATH), {QStringLiteral("load")});
        ASSERT_TRUE(loader.waitForFinished(30000));
        const QString out = QString::fromUtf8(loader.readAllStandardOutput()).trimmed();
        ASSERT_EQ(loader.exitCode(), 0) << out.toStdString();
        // Takes the second word of the loader's output. Text that is no number turns into 0 and
        // fails the next check, which asks for at least 1.
        const qint64 count = out.section(QLatin1Char(' '), 1, 1).toLongLong();
        // The home is kept between rounds, so the count must grow by at least one each time; a
        // list lost in a kill would show as a smaller number.
        EXPECT_GE(count, lastCount + 1) << out.toStdString();
        lastCount = count;
    }
}
#endif
