// The upload task list across launches: which tasks are written, the archive and the property
// list, recovery at load, and start-up with damaged files.
#include "tests/upload/upload_manager_fixture.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "tests/support/main_loop.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadResumeData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace uploadmanagertest;

namespace {

// Helpers shared by the tests below. relaunch() stands in for ending the process and starting it
// again: it destroys the manager, empties what the fixture recorded, and lets a fresh manager read
// the files the old one wrote. names() reduces tasks to their names, so that one comparison covers
// which tasks are there and in what order. The two path helpers ask the current manager, so they
// need a live one.
class UploadTaskListTest : public UploadManagerTest {
protected:
    // A new process: the old manager is gone, a new one loads the files.
    std::shared_ptr<AFUploadManager> relaunch()
    {
        // The old manager has to go before the new one is made, or both would work on the same
        // files. The recorders are emptied so that what a test then finds in them comes from the
        // new manager alone. Task pointers a test still holds stay valid, but belong to the old
        // process.
        manager.reset();
        log->events.clear();
        startedOperations.clear();
        schedulers.clear();
        // No options are passed on, so hooks given to an earlier makeManager(options) do not reach
        // the new manager.
        return makeManager();
    }
    QStringList names(const QList<AFTransferTaskPtr> &tasks) const
    {
        QStringList list;
        for (const AFTransferTaskPtr &task : tasks)
            list.append(task->taskName());
        return list;
    }
    QString archivePath() const { return manager->archiveFilePath(); }
    QString plistPath() const { return manager->tasksFilePath(); }
};

} // namespace

// Waiting tasks are saved first, in the order they were added, then the 50 completed ones that
// finished last, newest first. The cancelled task is left out altogether.
TEST_F(UploadTaskListTest, LiveTasksThenTheFiftyLatestCompletedAreWritten)
{
    makeManager();
    // With no upload slots nothing starts, so added files stay waiting and the saved list does not
    // depend on timing. The other tests use the same setting for the same reason.
    manager->setMaxConcurrentUploads(0);
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 60; ++i) {
        const AFTransferTaskPtr task = addFile(QStringLiteral("done%1").arg(i, 2, 10, QLatin1Char('0')));
        task->setStatus(AFTransferTask::Completed);
        // Finish times lie one second apart, so the order is unambiguous: done59 is the latest and
        // done00 the earliest.
        task->setFinishTime(base.addSecs(i));
    }
    addFile(QStringLiteral("wait1"));
    addFile(QStringLiteral("cancelled"))->setStatus(AFTransferTask::Cancelled);
    addFile(QStringLiteral("wait2"));
    QStringList expected = {QStringLiteral("wait1"), QStringLiteral("wait2")};
    // Counting down from 59 to 10 gives 50 names; done00 to done09 are the ten that fall off the
    // end.
    for (int i = 59; i >= 10; --i)
        expected.append(QStringLiteral("done%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(names(manager->tasksToSave()), expected);
    manager->saveTasks();
    const QVariantList entries = platform::propertyListFromData(*platform::readWholeFile(plistPath()))->toList();
    // Two waiting tasks and 50 completed ones. This stops the test on a mismatch, because first()
    // below needs a list that is not empty.
    ASSERT_EQ(entries.size(), 52);
    const QVariantMap first = entries.first().toMap();
    // Pins the number of keys in an entry: adding or dropping one changes the stored format and
    // has to be reflected here.
    EXPECT_EQ(first.keys().size(), 12);
    EXPECT_EQ(first.value(QStringLiteral("taskName")).toString(), QStringLiteral("wait1"));
    EXPECT_EQ(first.value(QStringLiteral("taskType")).toLongLong(), 1);
    // Both files name the user's files: they are the user's alone.
    for (const QString &path : {plistPath(), archivePath()}) {
        SCOPED_TRACE(path.toStdString());
        // Qt reports owner bits (0x7000) beside the user bits, and the mask removes them. What is
        // left must be 0x0600, read and write for the user, with every group and other bit clear.
        EXPECT_EQ(int(QFileInfo(path).permissions() & 0x0777), int(QFileDevice::ReadUser | QFileDevice::WriteUser));
    }
    // The new manager keeps the saved order as it is, so the list it shows equals the one that was
    // chosen for saving.
    relaunch();
    EXPECT_EQ(names(manager->allTasks()), expected);
}

TEST_F(UploadTaskListTest, TasksWithoutFinishTimeComeLastAndMissingTextsAreWrittenEmpty)
{
    makeManager();
    manager->setMaxConcurrentUploads(0);
    // The undated task is added first, so coming out last can only be due to its missing finish
    // time and not to the order of adding.
    const AFTransferTaskPtr undated = addFile(QStringLiteral("undated"));
    const AFTransferTaskPtr dated = addFile(QStringLiteral("dated"));
    for (const auto &task : {undated, dated})
        task->setStatus(AFTransferTask::Completed);
    dated->setFinishTime(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(names(manager->tasksToSave()), (QStringList{QStringLiteral("dated"), QStringLiteral("undated")}));
    // A task with nothing set and not known to the manager. propertyListEntry is static and works
    // from the task alone.
    auto bare = std::make_shared<AFTransferTask>();
    const QVariantMap entry = AFUploadManager::propertyListEntry(bare);
    for (const char *key : {"taskID", "taskName", "localPath", "remoteURL"}) {
        SCOPED_TRACE(key);
        // The type check is what tells an empty text from a missing key: value() gives an invalid
        // QVariant for a missing key, and its toString() is empty too.
        EXPECT_EQ(entry.value(QLatin1String(key)).typeId(), QMetaType::QString);
        EXPECT_TRUE(entry.value(QLatin1String(key)).toString().isEmpty());
    }
    // A creation time is written even though nothing here set one.
    EXPECT_TRUE(entry.value(QStringLiteral("createTime")).toDateTime().isValid());
}

TEST_F(UploadTaskListTest, ANewProcessRestoresTheListWithRunningTasksPaused)
{
    makeManager();
    manager->setMaxConcurrentUploads(0);
    // One task per stored status number. The transferred sizes derived from them (0, 10, 20, 30,
    // 50, 70) all differ and stay below the file size of 100, so values swapped between tasks
    // would show.
    const qint64 statuses[] = {0, 1, 2, 3, 5, 7};
    QStringList identifiers;
    for (const qint64 status : statuses) {
        const AFTransferTaskPtr task = addFile(QStringLiteral("s%1").arg(status), 100);
        task->setStatus(status);
        task->setTransferredSize(status * 10);
        identifiers.append(task->taskID());
    }
    manager->saveTasks();
    relaunch();
    const QList<AFTransferTaskPtr> tasks = manager->allTasks();
    ASSERT_EQ(tasks.size(), 6);
    // Statuses 1 and 2 come back as 3, since the operations behind them ended with the old
    // process; 0, 3, 5 and 7 come back as written. The transferred sizes are kept in both cases.
    const qint64 restored[] = {0, 3, 3, 3, 5, 7};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tasks.at(i)->taskID(), identifiers.at(i));
        EXPECT_EQ(tasks.at(i)->status(), restored[i]);
        EXPECT_EQ(tasks.at(i)->transferredSize(), statuses[i] * 10);
    }
    EXPECT_TRUE(startedOperations.isEmpty()); // loading starts nothing
    EXPECT_TRUE(manager->activeOperationKeys().isEmpty());
}

// A file retried while every slot is taken waits; killed then, it comes back waiting, not as the
// cancel inside the retry left it.
TEST_F(UploadTaskListTest, AFileRetriedWhileEverySlotIsTakenIsSavedWaiting)
{
    makeManager();
    manager->setMaxConcurrentUploads(0);
    const AFTransferTaskPtr task = addFile(QStringLiteral("f"), 100);
    task->setStatus(AFTransferTask::Failed);
    // Puts the failed state on disk first. There is no saveTasks() after the retry, so the waiting
    // status found after the relaunch must come from a save that retryTask() makes itself.
    manager->saveTasks();
    manager->retryTask(task);
    ASSERT_EQ(task->status(), AFTransferTask::Waiting);
    relaunch();
    const QList<AFTransferTaskPtr> tasks = manager->allTasks();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first()->status(), AFTransferTask::Waiting);
    // The retry is counted and the count is saved with the status, so a relaunch does not set it
    // back to 0.
    EXPECT_EQ(tasks.first()->retryCount(), 1);
}

// Saves a file, a folder that stays and a folder that is deleted afterwards, then ruins the
// archive so that loading has to fall back on the property list. That list holds no more than
// simple values per task, so a folder's tree has to be read from the disk again.
TEST_F(UploadTaskListTest, ThePropertyListRestoresTasksWithTheirIdentifiersWhenTheArchiveIsDamaged)
{
    makeManager();
    manager->setMaxConcurrentUploads(0);
    const AFTransferTaskPtr file = addFile(QStringLiteral("plain.txt"), 5);
    file->setStatus(AFTransferTask::Running);
    file->setRetryCount(2);
    writeFile(QStringLiteral("Album/a.jpg"), 3);
    writeFile(QStringLiteral("Album/b/c.jpg"), 4);
    manager->addFolderUploadTask(QStringLiteral("Album"), folderPath(QStringLiteral("Album")), QStringLiteral("12345"),
                                 AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Album"))));
    writeFile(QStringLiteral("Gone/x.jpg"), 3);
    manager->addFolderUploadTask(QStringLiteral("Gone"), folderPath(QStringLiteral("Gone")), QStringLiteral("0"),
                                 AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("Gone"))));
    // Taken before the save, to show that loading reuses the stored identifiers and does not make
    // new ones.
    const QStringList identifiers = {manager->allTasks().at(0)->taskID(), manager->allTasks().at(1)->taskID(),
                                     manager->allTasks().at(2)->taskID()};
    manager->saveTasks();
    // Deleted only after the save, so the list still holds the task and it is the loading manager
    // that finds the folder gone.
    ASSERT_TRUE(QDir(folderPath(QStringLiteral("Gone"))).removeRecursively());
    // The bytes begin like a binary property list but have nothing valid behind the header, so the
    // damage is found only on decoding. writeFileAtomically returns something that tests false on
    // success, hence ASSERT_FALSE.
    ASSERT_FALSE(platform::writeFileAtomically(archivePath(), QByteArray("bplist00 not really")));
    relaunch();
    const QList<AFTransferTaskPtr> tasks = manager->allTasks();
    ASSERT_EQ(tasks.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tasks.at(i)->taskID(), identifiers.at(i));
    // The running file comes back paused through the property list as well, just as it does
    // through the archive.
    EXPECT_EQ(tasks.at(0)->status(), AFTransferTask::Paused);
    EXPECT_EQ(tasks.at(0)->retryCount(), 2);
    EXPECT_EQ(tasks.at(0)->totalSize(), 5);
    // The folder that still exists gets its tree, files, remote paths and scheduler back.
    const AFTransferTaskPtr album = tasks.at(1);
    EXPECT_EQ(album->itemType(), AFTransferTask::Folder);
    ASSERT_TRUE(album->fileTree());
    EXPECT_TRUE(album->scheduler());
    QStringList remotePaths;
    // childFiles() is optional. An absent list becomes an empty one here and fails the comparison
    // below, where dereferencing it would be undefined.
    for (const AFFileNodePtr &child : album->childFiles().value_or(AFFileNodeList()))
        remotePaths.append(child->remotePath());
    // The order in which the folder was walked is not the point here, so the paths are sorted
    // before comparing.
    remotePaths.sort();
    // A remote path begins with the uploaded folder's own name and keeps the subfolders, as in
    // Album/b/c.jpg.
    EXPECT_EQ(remotePaths, (QStringList{QStringLiteral("Album/a.jpg"), QStringLiteral("Album/b/c.jpg")}));
    // The folder that is gone fails, naming it.
    const AFTransferTaskPtr gone = tasks.at(2);
    EXPECT_EQ(gone->status(), AFTransferTask::Failed);
    ASSERT_TRUE(gone->error());
    EXPECT_TRUE(gone->error()->localizedDescription.contains(folderPath(QStringLiteral("Gone"))));
    // One notice for each restored task, the failed one included. The notices from adding the
    // tasks were dropped when relaunch() emptied the log.
    EXPECT_EQ(log->named(QStringLiteral("note.added")).size(), 3);
}

// Each row saves one task, damages the archive and the property list in its own way and
// relaunches. One good file of the two is enough to get the task back under its old identifier;
// with both damaged the manager starts with an empty list.
TEST_F(UploadTaskListTest, DamagedListFilesNeverStopTheStartUp)
{
    // What each damage makes of a file that held one good list.
    enum Damage { Good, Missing, Empty, Truncated, Zeros, DisallowedClass };
    struct Row {
        const char *label;
        Damage archive;
        Damage plist;
        int restored;
        // Compared only when restored is not 0, as there is no task to look at otherwise.
        bool sameIdentifier;
    };
    const Row rows[] = {
        {"archive good, list missing", Good, Missing, 1, true},
        {"archive missing", Missing, Good, 1, true},
        {"archive empty", Empty, Good, 1, true},
        {"archive truncated", Truncated, Good, 1, true},
        {"archive zero-filled", Zeros, Good, 1, true},
        {"archive of a disallowed class", DisallowedClass, Good, 1, true},
        {"both missing", Missing, Missing, 0, false},
        {"list empty", Missing, Empty, 0, false},
        {"list truncated", Zeros, Truncated, 0, false},
        {"list zero-filled", Truncated, Zeros, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        makeManager();
        // The manager just made may have loaded what the previous row left behind. Emptying it
        // gives each row exactly one task.
        manager->removeAllTasks();
        manager->setMaxConcurrentUploads(0);
        // This pointer outlives the relaunch, which is how the old identifier can be compared with
        // the restored one at the end.
        const AFTransferTaskPtr task = addFile(QStringLiteral("keep.txt"));
        manager->saveTasks();
        // Both files are read while they are still good, because the truncated and zero-filled
        // variants are derived from their bytes and length.
        const QByteArray goodArchive = *platform::readWholeFile(archivePath());
        const QByteArray goodList = *platform::readWholeFile(plistPath());
        const auto damage = [](const QString &path, Damage kind, const QByteArray &good) {
            switch (kind) {
            case Good:
                platform::writeFileAtomically(path, good);
                break;
            case Missing:
                QFile::remove(path);
                break;
            case Empty:
                platform::writeFileAtomically(path, QByteArray());
                break;
            case Truncated:
                platform::writeFileAtomically(path, good.left(good.size() / 2));
                break;
            case Zeros:
                // Zeros of the same length, so the file size alone does not give the damage away.
                platform::writeFileAtomically(path, QByteArray(good.size(), '\0'));
                break;
            case DisallowedClass:
                // A well-formed archive whose root is a list holding a byte array. It differs from
                // the truncated case in that the bytes are sound and only the kind of content is
                // refused.
                platform::writeFileAtomically(path, platform::archivedData(QVariant(QVariantList{QByteArray("data")})));
                break;
            }
        };
        // Must come after the last save and before the relaunch, since another save by the old
        // manager would put good files back.
        damage(archivePath(), row.archive, goodArchive);
        damage(plistPath(), row.plist, goodList);
        relaunch();
        // Also guards first() below. A failure here ends the whole test, so the rows after it do
        // not run.
        ASSERT_EQ(manager->allTasks().size(), row.restored);
        if (row.restored) {
            EXPECT_EQ(manager->allTasks().first()->taskID() == task->taskID(), row.sameIdentifier);
        }
    }
}

// Adding a task saves both files at once. When that save fails at its rename step, the files on
// disk must keep their earlier bytes, and the next launch shows the earlier list.
TEST_F(UploadTaskListTest, AFailedWriteLeavesTheOldFile)
{
    bool failRename = false;
    auto options = quietOptions();
    // The hook captures the flag by reference, so failure can be switched on and off without
    // making a new manager. Failing at the rename is the case in which a half-finished write could
    // leave an extra file beside the real one.
    options.failWriteStep = [&failRename](platform::AtomicWriteStep step) {
        return failRename && step == platform::AtomicWriteStep::Rename;
    };
    makeManager(options);
    manager->setMaxConcurrentUploads(0);
    addFile(QStringLiteral("first"));
    // There is no saveTasks() before this: addFile() alone has already written both files.
    const QByteArray archive = *platform::readWholeFile(archivePath());
    const QByteArray list = *platform::readWholeFile(plistPath());
    failRename = true;
    addFile(QStringLiteral("second"));
    EXPECT_EQ(*platform::readWholeFile(archivePath()), archive);
    EXPECT_EQ(*platform::readWholeFile(plistPath()), list);
    // The two files are the archive and the property list.
    EXPECT_EQ(QDir(QFileInfo(plistPath()).absolutePath()).entryList(QDir::Files).size(), 2); // no leftovers
    // Writes work again before the old manager goes. If it saved its list on the way out, "second"
    // would turn up after the relaunch, so this also shows that ending a process does not save.
    failRename = false;
    relaunch();
    EXPECT_EQ(names(manager->allTasks()), QStringList{QStringLiteral("first")});
}

// Places a separate resume record for a folder beside the saved list and checks that loading
// carries its child statuses over to the restored children and derives the folder's totals from
// them.
TEST_F(UploadTaskListTest, ALegacyFolderRecordRestoresChildStates)
{
    makeManager();
    manager->setMaxConcurrentUploads(0);
    const qint64 sizes[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i)
        writeFile(QStringLiteral("L/f%1").arg(i), sizes[i]);
    manager->addFolderUploadTask(QStringLiteral("L"), folderPath(QStringLiteral("L")), QStringLiteral("0"),
                                 AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("L"))));
    const AFTransferTaskPtr task = manager->allTasks().first();
    manager->saveTasks();
    QVariantMap statuses;
    const auto children = task->childFiles();
    ASSERT_TRUE(children);
    // The record refers to children by fileID, so the statuses land only if the restored children
    // carry the same identifiers. Its numbers are one higher than those of uploadStatus(): the
    // 30-byte child is stored as 5 and read back as 4, the other two are stored as 4 and read back
    // as 3.
    for (const AFFileNodePtr &child : *children)
        statuses.insert(child->fileID(), child->fileSize() == 30 ? 5 : 4);
    AFFolderUploadResumeData record;
    record.taskID = task->taskID();
    record.localPath = task->localPath();
    record.setChildFileStatus(statuses);
    // Deliberately at odds with the three children. The restored count must be 2, worked out from
    // the child statuses and not taken from this field.
    record.completedChildCount = 9;
    const QString folder = QDir(manager->documentsFolder()).filePath(QStringLiteral("AFUploadResumeData"));
    QDir().mkpath(folder);
    ASSERT_FALSE(platform::writeFileAtomically(
        QDir(folder).filePath(task->taskID() + QStringLiteral(".folder.upload.resumedata")), platform::archivedData(record)));
    relaunch();
    const AFTransferTaskPtr restored = manager->allTasks().first();
    // The two completed children give 10 + 20 = 30 bytes. The failed one, also 30 bytes in size,
    // adds nothing.
    EXPECT_EQ(restored->transferredSize(), 30);
    EXPECT_EQ(restored->completedChildCount(), 2);
    EXPECT_EQ(restored->failedChildCount(), 1);
    const auto restoredChildren = restored->childFiles();
    ASSERT_TRUE(restoredChildren);
    for (const AFFileNodePtr &child : *restoredChildren) {
        SCOPED_TRACE(child->fileSize());
        EXPECT_EQ(child->uploadStatus(), child->fileSize() == 30 ? 4 : 3);
    }
    EXPECT_TRUE(restored->scheduler());
    // Starting waits for the remote-path walk: every child has its path.
    manager->setMaxConcurrentUploads(3);
    manager->startTask(restored);
    const auto startedChildren = restored->childFiles();
    ASSERT_TRUE(startedChildren);
    for (const AFFileNodePtr &child : *startedChildren)
        EXPECT_EQ(child->remotePath(), QStringLiteral("L/") + child->fileName());
    // relaunch() emptied the schedulers, so the first one belongs to the restored folder. That
    // folder was still waiting, so it is scheduled afresh and neither resumed nor retried.
    EXPECT_EQ(schedulers.first()->calls, QStringList{QStringLiteral("schedule")});
}

// The stored child list is used as it stands when it covers the files of the tree, order included.
// With only one of three files left in it, it no longer matches and is built again from the tree.
TEST_F(UploadTaskListTest, StoredChildFilesAreKeptWhenTheyMatchTheTreeAndRebuiltOtherwise)
{
    for (const bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed);
        makeManager();
        manager->removeAllTasks();
        manager->setMaxConcurrentUploads(0);
        // Each pass has its own folder name, so files from the first pass do not end up in the
        // second one's tree.
        const QString name = trimmed ? QStringLiteral("T") : QStringLiteral("K");
        for (int i = 0; i < 3; ++i)
            writeFile(QStringLiteral("%1/f%2").arg(name).arg(i));
        manager->addFolderUploadTask(name, folderPath(name), QStringLiteral("0"),
                                     AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(name)));
        const AFTransferTaskPtr task = manager->allTasks().first();
        AFFileNodeList children = *task->childFiles();
        if (trimmed)
            children = children.mid(0, 1);
        else
            std::reverse(children.begin(), children.end()); // a stored order the tree walk would not give
        task->setChildFiles(children);
        const QString firstStored = children.first()->fileName();
        manager->saveTasks();
        relaunch();
        const AFFileNodeList restored = *manager->allTasks().first()->childFiles();
        // Three in both passes, for different reasons: the reversed list was kept, the one cut to
        // a single child was rebuilt.
        EXPECT_EQ(restored.size(), 3);
        // Only the kept list has a stored order to hold on to, so the rebuilt one is not checked
        // for order.
        if (!trimmed) {
            EXPECT_EQ(restored.first()->fileName(), firstStored);
        }
    }
}

// A folder restored from the list gets the remote paths of its tree worked out off the main
// thread; resumed or retried before that walk has ended, it waits for it, so that its scheduler
// never sees a child without its remote path.
TEST_F(UploadTaskListTest, ARestoredFolderIsResumedOrRetriedOnlyAfterItsRemotePathWalk)
{
    for (const bool retried : {false, true}) {
        SCOPED_TRACE(retried ? "retried" : "resumed");
        makeManager();
        manager->removeAllTasks();
        manager->setMaxConcurrentUploads(0);
        const QString name = retried ? QStringLiteral("Retried") : QStringLiteral("Resumed");
        writeFile(name + QStringLiteral("/b.txt"));
        writeFile(name + QStringLiteral("/sub/a.txt"));
        manager->addFolderUploadTask(name, folderPath(name), QStringLiteral("0"),
                                     AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(name)));
        manager->allTasks().first()->setStatus(retried ? AFTransferTask::Failed : AFTransferTask::Paused);
        manager->saveTasks();

        // A new process whose walk waits until a helper thread lets it go.
        manager.reset();
        // Done by hand because relaunch() cannot pass options. With the list emptied, last() below
        // is a scheduler of the new manager.
        schedulers.clear();
        std::atomic<bool> released{false};
        const platform::DispatchQueuePtr walks = platform::DispatchQueue::create(QStringLiteral("walks"));
        // This job occupies the queue first, so the walk that the new manager puts on it has to
        // wait behind it. The flag is atomic because one thread sets it while another reads it.
        walks->async([&released] {
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        AFUploadManager::Options options = quietOptions();
        options.remotePathWalkQueue = walks;
        makeManager(options);
        manager->setMaxConcurrentUploads(3);
        ASSERT_EQ(manager->allTasks().size(), 1);
        const AFTransferTaskPtr restored = manager->allTasks().first();
        // The restored folder already has its scheduler while its walk is still held back, which
        // is what makes the order of the two matter.
        ASSERT_FALSE(schedulers.isEmpty());
        QStringList seenPaths;
        QString seenCall;
        // The paths have to be read inside the callback. By the time the call below has returned
        // the walk is over, and reading them then would not show what the scheduler saw.
        schedulers.last()->onRestart = [&](const QString &call, const AFTransferTaskPtr &task) {
            seenCall = call;
            for (const AFFileNodePtr &child : task->childFiles().value_or(AFFileNodeList()))
                seenPaths.append(child->remotePath());
        };
        // The release needs a thread of its own, because the start or retry below is expected to
        // block this one until the walk is done. The 300 ms leave a call that does not wait enough
        // time to reach the scheduler with paths missing.
        std::thread releaser([&released] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released.store(true);
        });
        if (retried)
            manager->retryTask(restored);
        else
            manager->startTask(restored);
        releaser.join();
        seenPaths.sort();
        EXPECT_EQ(seenCall, retried ? QStringLiteral("retry") : QStringLiteral("resume"));
        EXPECT_EQ(seenPaths, (QStringList{name + QStringLiteral("/b.txt"), name + QStringLiteral("/sub/a.txt")}));
        // An empty job run synchronously drains the queue, so the holding job has stopped using
        // the local flag before that goes out of scope.
        walks->sync([] {});
    }
}
