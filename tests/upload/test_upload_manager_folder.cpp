// The folder side of the upload manager: the scheduler's callbacks, child uploads, per-file
// progress and checkpoints, remote paths, and the debounced resume-data save.
#include "tests/upload/upload_manager_fixture.h"

#include "platform/file_util.h"
#include "platform/property_list.h"
#include "tests/support/main_loop.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFUploadConstants.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace uploadmanagertest;

namespace {

// Adds two helpers to the shared fixture. One writes a real folder to disk and queues it through
// the manager; the other builds bare tree nodes in memory, for tests that need only the shape of a
// tree.
class UploadManagerFolderTest : public UploadManagerTest {
protected:
    // Takes the last entry of the manager's list as the new task, so it relies on new tasks being
    // appended. The result is null only when the list is empty. With older tasks in the list, a
    // non-null result does not prove that a new one was added; compare it with them where that
    // matters, as the checkpoint test does.
    AFTransferTaskPtr addFolder(const QString &name, const QStringList &files)
    {
        // The files must be on disk before the tree is built from the folder. Each gets size 10,
        // and later size checks count on that: one child is 10, two children are 20.
        for (const QString &file : files)
            writeFile(name + QLatin1Char('/') + file, 10);
        const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(name));
        // Gives each node its path below the folder's name, so a.txt in F becomes F/a.txt. The
        // child upload test later sees it joined to the remote URL as 12345/F/a.txt.
        AFDragUploadHandler::setupRemotePathForFileTree(tree, name);
        manager->addFolderUploadTask(name, folderPath(name), QStringLiteral("12345"), tree);
        return manager->allTasks().isEmpty() ? nullptr : manager->allTasks().last();
    }
    // The identifier is derived from the name, so A gets A-id; nodes that must be told apart need
    // different names. A given parent has the new node added to its children.
    static AFFileNodePtr node(const QString &name, bool folder, const AFFileNodePtr &parent = nullptr)
    {
        auto n = AFFileNode::create(name + QStringLiteral("-id"), QString(), name, folder);
        n->setNodeType(folder ? 1 : 0);
        if (parent) {
            // value_or returns a copy, and an empty list when the parent has no children yet. The
            // appended node therefore reaches the parent only through setChildren.
            AFFileNodeList children = parent->children().value_or(AFFileNodeList());
            children.append(n);
            parent->setChildren(children);
        }
        return n;
    }
};

} // namespace

// Calls the manager's callbacks directly, as a scheduler would. The rows share one task and run in
// order, so each starts from the status the row before it left; reordering them changes what the
// checks after the loop see.
TEST_F(UploadManagerFolderTest, SchedulerCallbacksSetTheStatusAndAnnounceIt)
{
    makeManager();
    const AFTransferTaskPtr task = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt")});
    ASSERT_TRUE(task);
    ASSERT_EQ(schedulers.size(), 1);
    AFUploadScheduler *scheduler = schedulers.first().get();
    // An odd total makes half of it fractional, 500.5, so the progress row can tell truncation
    // from rounding up.
    task->setTotalSize(1001);
    // The events are compared whole and in order, with the delegate ahead of the notification. The
    // saved flag asks only whether the list was written during the call, not how many times.
    struct Row {
        const char *label;
        std::function<void()> call;
        qint64 status;
        QStringList events;
        bool saved;
    };
    const platform::Error failure(AFUploadErrorDomain, 77, QStringLiteral("no"));
    // Progress and cancel are the two rows that expect no list write during the call, and cancel
    // also expects no notification. The second pause finds the status already at 3 and must still
    // announce and save, so a repeated callback is not filtered out.
    const Row rows[] = {
        {"start", [&] { manager->uploadSchedulerDidStartFolderUpload(scheduler, task); }, 1,
         {QStringLiteral("delegate.update F"), QStringLiteral("note.updated F")}, true},
        {"progress", [&] { manager->uploadSchedulerDidUpdateFolderProgress(scheduler, 0.5, task); }, 1,
         {QStringLiteral("delegate.update F"), QStringLiteral("note.updated F")}, false},
        {"pause", [&] { manager->uploadSchedulerDidPauseFolderUpload(scheduler, task); }, 3,
         {QStringLiteral("delegate.update F"), QStringLiteral("note.updated F")}, true},
        {"pause again", [&] { manager->uploadSchedulerDidPauseFolderUpload(scheduler, task); }, 3,
         {QStringLiteral("delegate.update F"), QStringLiteral("note.updated F")}, true},
        {"cancel", [&] { manager->uploadSchedulerDidCancelFolderUpload(scheduler, task); }, 6,
         {QStringLiteral("delegate.update F")}, false},
        {"fail", [&] { manager->uploadSchedulerDidFailFolderUpload(scheduler, task, failure); }, 5,
         {QStringLiteral("delegate.fail F"), QStringLiteral("note.failed F")}, true},
        {"complete", [&] { manager->uploadSchedulerDidCompleteFolderUpload(scheduler, task); }, 4,
         {QStringLiteral("delegate.complete F"), QStringLiteral("note.completed F")}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // The log is emptied and the write count taken just before the call, so that only this
        // row's effects are compared.
        log->events.clear();
        const int writes = listWrites;
        row.call();
        EXPECT_EQ(task->status(), row.status);
        EXPECT_EQ(log->events, row.events);
        EXPECT_EQ(listWrites > writes, row.saved);
    }
    // These values are read after the last row, so they also show that completing the folder
    // neither raises the transferred size to the total nor clears the error set by the fail row.
    EXPECT_EQ(task->transferredSize(), 500); // 0.5 of 1001, truncated
    EXPECT_EQ(task->error().value_or(platform::Error()).code, 77);
    EXPECT_TRUE(task->finishTime().isValid());
}

// The scripted scheduler records the name of each call it receives. The test can thus check both
// that a control was passed on and which status the task has afterwards.
TEST_F(UploadManagerFolderTest, ControlsOfAFolderTaskGoToItsScheduler)
{
    makeManager();
    const AFTransferTaskPtr task = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt")});
    ScriptedScheduler &scheduler = *schedulers.first();
    // Reports the start by hand, so that the pause below acts on a running folder.
    manager->uploadSchedulerDidStartFolderUpload(&scheduler, task);
    manager->pauseTask(task);
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    manager->startTask(task);
    EXPECT_EQ(task->status(), AFTransferTask::Running);
    // The folder is running at this point, not failed, and the retry must reach the scheduler all
    // the same.
    manager->retryTask(task);
    manager->cancelTask(task);
    EXPECT_EQ(task->status(), AFTransferTask::Cancelled);
    // The leading schedule comes from adding the folder, before any control is used. Starting the
    // paused folder must give resume, not a second schedule.
    EXPECT_EQ(scheduler.calls, (QStringList{QStringLiteral("schedule"), QStringLiteral("pause"), QStringLiteral("resume"),
                                            QStringLiteral("retry"), QStringLiteral("cancel")}));
}

// Starting a failed folder again must send its failed files again (the scheduler's retry); a plain
// schedule would count the same failures and fail the folder at once. A failed folder that has to
// wait for a slot is still retried when its turn comes.
TEST_F(UploadManagerFolderTest, StartingAFailedFolderRetriesItsFailedFiles)
{
    const platform::Error failure(AFUploadErrorDomain, 77, QStringLiteral("no"));
    // An empty list means the scheduler must not be called at that stage. In the second row the
    // start gives no call and leaves the folder waiting; the retry comes only once the other
    // folder completes and frees the slot.
    const struct {
        const char *label;
        bool failedFirst;
        bool slotTaken;
        QStringList callsOnStart, callsWhenSlotFrees;
    } cases[] = {
        {"failed, slot free", true, false, {QStringLiteral("retry")}, {}},
        {"failed, waits for a slot", true, true, {}, {QStringLiteral("retry")}},
        {"paused", false, false, {QStringLiteral("resume")}, {}},
        {"waiting, waits for a slot", false, true, {}, {QStringLiteral("schedule")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Drops the previous case's schedulers, so that first and last below mean those of Other
        // and F.
        schedulers.clear();
        makeManager();
        // With a limit of one, Other alone decides whether F can start: reported as started it
        // takes the only slot, and paused it gives the slot back.
        manager->setMaxConcurrentUploads(1);
        const AFTransferTaskPtr other = addFolder(QStringLiteral("Other"), {QStringLiteral("o.txt")});
        const AFTransferTaskPtr task = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt")});
        ASSERT_TRUE(other && task);
        ASSERT_EQ(schedulers.size(), 2);
        ScriptedScheduler &scheduler = *schedulers.last();
        manager->uploadSchedulerDidStartFolderUpload(schedulers.first().get(), other);
        if (c.failedFirst) {
            manager->uploadSchedulerDidFailFolderUpload(&scheduler, task, failure);
        } else {
            // Sets the status on the task directly, without a scheduler callback, to put the
            // folder in the state the case begins with.
            task->setStatus(c.slotTaken ? AFTransferTask::Waiting : AFTransferTask::Paused);
        }
        if (!c.slotTaken)
            manager->pauseTask(other);
        // Adding the folder and preparing the case may already have recorded calls; only those
        // made by startTask count here.
        scheduler.calls.clear();
        manager->startTask(task);
        EXPECT_EQ(scheduler.calls, c.callsOnStart);
        if (c.slotTaken) {
            EXPECT_EQ(task->status(), AFTransferTask::Waiting);
        }
        scheduler.calls.clear();
        // When the slot was free, Other is already paused and F has been started, so this
        // completion must not make a second call on F's scheduler.
        manager->uploadSchedulerDidCompleteFolderUpload(schedulers.first().get(), other);
        EXPECT_EQ(scheduler.calls, c.callsWhenSlotFrees);
        manager->removeAllTasks(); // the next case's manager loads an empty list
        manager.reset();
    }
}

// A failed folder sent again and killed while it runs comes back paused, to be resumed, rather
// than failed as the list said before the retry.
TEST_F(UploadManagerFolderTest, AFolderSentAgainIsSavedRunningAndComesBackPaused)
{
    const platform::Error failure(AFUploadErrorDomain, 77, QStringLiteral("no"));
    // Each callable takes the task as an argument and reads the manager through this when it runs,
    // because every case creates its own manager and task.
    const struct {
        const char *label;
        std::function<void(const AFTransferTaskPtr &)> sendAgain;
    } cases[] = {
        {"retry", [this](const AFTransferTaskPtr &task) { manager->retryTask(task); }},
        {"start", [this](const AFTransferTaskPtr &task) { manager->startTask(task); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        schedulers.clear();
        makeManager();
        const AFTransferTaskPtr task = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt")});
        ASSERT_TRUE(task);
        ScriptedScheduler &scheduler = *schedulers.first();
        manager->uploadSchedulerDidFailFolderUpload(&scheduler, task, failure);
        // The scheduler reports the folder started once its failed files are waiting again.
        scheduler.onRestart = [this, &scheduler](const QString &, const AFTransferTaskPtr &folder) {
            // The folder has to be running by the time retryTask or startTask returns, as the
            // assertion after the call does not wait. The lambda keeps a reference to the
            // scheduler, so it must not be called once the schedulers are cleared.
            manager->uploadSchedulerDidStartFolderUpload(&scheduler, folder);
        };
        c.sendAgain(task);
        ASSERT_EQ(task->status(), AFTransferTask::Running);
        // Kept to identify the same folder in the list that the next manager loads.
        const QString taskID = task->taskID();

        manager.reset(); // killed: nothing more is written
        schedulers.clear();
        // The second manager starts from what the first had already written. If the restart had
        // not been saved, the folder would still load as failed.
        makeManager();
        const QList<AFTransferTaskPtr> loaded = manager->allTasks();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded.first()->taskID(), taskID);
        EXPECT_EQ(loaded.first()->status(), AFTransferTask::Paused);
        manager->removeAllTasks();
        manager.reset();
    }
}

// The three functions are static and depend only on their arguments, so no manager is made.
TEST_F(UploadManagerFolderTest, ChildAddressesKeysAndProgressClamp)
{
    struct Address {
        QString remoteURL, remotePath, address;
    };
    // An empty path gives an empty address rather than the bare 12345, and an empty URL gives the
    // path alone, without a leading slash.
    const Address addresses[] = {{QStringLiteral("12345"), QStringLiteral("Photos/a.jpg"), QStringLiteral("12345/Photos/a.jpg")},
                                 {QStringLiteral("12345"), QString(), QString()},
                                 {QString(), QStringLiteral("Photos/a.jpg"), QStringLiteral("Photos/a.jpg")}};
    for (const Address &row : addresses) {
        SCOPED_TRACE(row.address.toStdString());
        EXPECT_EQ(AFUploadManager::childRemoteAddress(row.remoteURL, row.remotePath), row.address);
    }
    // The key joins the folder task's identifier and the file's, so the same file identifier under
    // two folder tasks yields two different keys.
    EXPECT_EQ(AFUploadManager::childTaskIdentifier(QStringLiteral("T"), QStringLiteral("F")), QStringLiteral("T_upload_child_F"));
    struct Clamp {
        double in, out;
    };
    // NaN compares false with every bound, so a clamp built on comparisons alone could let it
    // through; it has to come out as 0. Values within the range, including the bound 1, must come
    // back unchanged.
    const Clamp clamps[] = {{1.5, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.25, 0.25}, {1, 1}};
    for (const Clamp &row : clamps) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(AFUploadManager::clampedProgress(row.in), row.out);
    }
}

TEST_F(UploadManagerFolderTest, AChildUploadIsRegisteredUnderItsKeyWithTheFoldersInputs)
{
    makeManager();
    const AFTransferTaskPtr folder = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    AFFileNodeList children = folder->childFiles().value_or(AFFileNodeList());
    ASSERT_EQ(children.size(), 2);
    // Sorting by name avoids relying on the order in which the tree lists the folder: index 0 is
    // then a.txt and index 1 is b.txt.
    std::sort(children.begin(), children.end(),
              [](const AFFileNodePtr &x, const AFFileNodePtr &y) { return x->fileName() < y->fileName(); });
    // Both cached values must be on the node before its upload begins, since the operation is
    // expected to carry them from there.
    children.at(1)->setCachedTarget(QStringLiteral("U_1_77"));
    children.at(1)->setCachedNewPath(QStringLiteral("F/b"));
    int completions = 0;
    // The third argument ends up as the top upload flag: true gives 1 and false gives 2. The flag
    // is written to the node as well as to the operation.
    manager->uploadChildFile(children.at(0), folder, true, nullptr, [&](bool, const platform::OptionalError &) { ++completions; });
    manager->uploadChildFile(children.at(1), folder, false, nullptr, [&](bool, const platform::OptionalError &) { ++completions; });
    const QString firstKey = AFUploadManager::childTaskIdentifier(folder->taskID(), children.at(0)->fileID());
    const QString secondKey = AFUploadManager::childTaskIdentifier(folder->taskID(), children.at(1)->fileID());
    const auto first = manager->activeOperation(firstKey);
    const auto second = manager->activeOperation(secondKey);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->childTaskID(), firstKey);
    // The child has a task of its own, addressed by the folder's remote URL 12345 followed by the
    // node's path F/a.txt.
    EXPECT_EQ(first->task()->remoteURL(), QStringLiteral("12345/F/a.txt"));
    EXPECT_EQ(first->task()->totalSize(), 10);
    EXPECT_EQ(children.at(0)->topUploadFlag(), 1);
    EXPECT_EQ(first->topUploadFlag(), 1);
    EXPECT_EQ(children.at(1)->topUploadFlag(), 2);
    EXPECT_EQ(second->cachedTargetForUpload(), QStringLiteral("U_1_77"));
    EXPECT_EQ(second->cachedNewPathForUpload(), QStringLiteral("F/b"));
    EXPECT_EQ(first->segmentSize(), AFSingleThreadUploadOperation::kDefaultSegmentSize);
    EXPECT_EQ(first->maxSegments(), AFSingleThreadUploadOperation::kDefaultMaxSegments);
    // Asked with the folder's identifier, not a child key, this counts both registered children:
    // 10 + 10.
    EXPECT_EQ(manager->ossUploadingSize(folder->taskID()), 20);
    // The resume save skips child keys; pausing an unknown key does nothing.
    manager->pauseChildFileUpload(QStringLiteral("nobody"));
    manager->cancelChildFileUpload(secondKey);
    EXPECT_FALSE(manager->activeOperation(secondKey));
    // Cancelling removes the operation without calling its completion, and the first child is
    // still registered, so neither has reported an end.
    EXPECT_EQ(completions, 0);
}

TEST_F(UploadManagerFolderTest, AChildWithoutIdentifierCannotBeUploaded)
{
    makeManager();
    const AFTransferTaskPtr folder = addFolder(QStringLiteral("F"), {QStringLiteral("a.txt")});
    const AFFileNodePtr child = folder->childFiles()->first();
    // Cleared only after the folder has been queued, so the failure belongs to the child upload
    // and not to adding the folder.
    child->setFileID(QString());
    std::optional<platform::Error> failure;
    // Starts as true, so that a completion that is never called fails the check below.
    bool succeeded = true;
    manager->uploadChildFile(child, folder, true, nullptr, [&](bool success, const platform::OptionalError &error) {
        succeeded = success;
        failure = error;
    });
    EXPECT_FALSE(succeeded);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->is(AFUploadErrorDomain, -1));
    EXPECT_EQ(failure->localizedDescription, QStringLiteral("无法创建上传操作"));
    // The refused child must leave no entry behind among the active operations.
    EXPECT_TRUE(manager->activeOperationKeys().isEmpty());
    // The second form refuses missing arguments.
    failure.reset();
    // The two empty braces after the key are the missing arguments.
    manager->uploadChildFile(child, folder, QStringLiteral("k"), {}, {}, nullptr,
                             [&](bool, const platform::OptionalError &error) { failure = error; });
    ASSERT_TRUE(failure);
    // This domain and code differ from those of the first form, so a caller can tell refused
    // arguments from an operation that could not be created.
    EXPECT_TRUE(failure->is(AFUploadManagerErrorDomain, -4001));
    EXPECT_EQ(failure->localizedDescription, QStringLiteral("参数无效"));
}

TEST_F(UploadManagerFolderTest, RemotePathsFollowTheTree)
{
    // A holds the folder B and the file d.txt, and B holds c.txt, so the paths are checked at
    // three depths.
    const AFFileNodePtr a = node(QStringLiteral("A"), true);
    const AFFileNodePtr b = node(QStringLiteral("B"), true, a);
    const AFFileNodePtr c = node(QStringLiteral("c.txt"), false, b);
    const AFFileNodePtr d = node(QStringLiteral("d.txt"), false, a);
    // The path passed in is the root's own, not its parent's: A stays A and does not become A/A.
    AFUploadManager::setupRemotePathForFileTree(a, QStringLiteral("A"));
    EXPECT_EQ(a->remotePath(), QStringLiteral("A"));
    EXPECT_EQ(b->remotePath(), QStringLiteral("A/B"));
    EXPECT_EQ(c->remotePath(), QStringLiteral("A/B/c.txt"));
    EXPECT_EQ(d->remotePath(), QStringLiteral("A/d.txt"));
    // Missing parts change nothing.
    AFUploadManager::setupRemotePathForFileTree(a, QString());
    AFUploadManager::setupRemotePathForFileTree(nullptr, QStringLiteral("X"));
    // c.txt is the deepest node, so its unchanged path shows that the empty root path was not
    // carried down the tree.
    EXPECT_EQ(c->remotePath(), QStringLiteral("A/B/c.txt"));
}

// The five-second limit belongs to the manager, not to each task. The first folder's report uses
// it up, so the second folder gets no checkpoint file, yet its progress is still recorded in
// memory. The two reports have to come within the interval for this to hold.
TEST_F(UploadManagerFolderTest, PerFileProgressWritesOneCheckpointInFiveSecondsAcrossTasks)
{
    makeManager();
    const AFTransferTaskPtr one = addFolder(QStringLiteral("One"), {QStringLiteral("a.txt")});
    const AFTransferTaskPtr two = addFolder(QStringLiteral("Two"), {QStringLiteral("b.txt")});
    manager->updateFileUploadProgressForTask(one, QStringLiteral("a.txt"), 0.5, 5);
    manager->updateFileUploadProgressForTask(two, QStringLiteral("b.txt"), 0.25, 2);
    EXPECT_TRUE(QFile::exists(manager->folderCheckpointPath(one->taskID())));
    EXPECT_FALSE(QFile::exists(manager->folderCheckpointPath(two->taskID())));
    // Progress is kept in a map under the file's name, and each entry is itself a map with the
    // fraction, the transferred size and the time of the update.
    const QVariantMap entry = two->fileUploadProgresses().value(QStringLiteral("b.txt")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_EQ(entry.value(QStringLiteral("transferredSize")).toLongLong(), 2);
    EXPECT_TRUE(entry.value(QStringLiteral("updateTime")).toDateTime().isValid());
}

TEST_F(UploadManagerFolderTest, CheckpointRestoresThreeValuesWithOrWithoutTheTree)
{
    makeManager();
    const AFTransferTaskPtr source = addFolder(QStringLiteral("S"), {QStringLiteral("a.txt")});
    source->setUploadedFiles({QStringLiteral("a.txt")});
    source->setTransferredSize(10);
    source->setFileUploadProgresses({{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("progress"), 1.0}}}});
    manager->saveFolderUploadCheckpointForTask(source);
    const QString path = manager->folderCheckpointPath(source->taskID());
    // Both results are dereferenced without a check, so this line relies on the save above having
    // written a readable property list.
    const QVariantMap written = platform::propertyListFromData(*platform::readWholeFile(path))->toMap();
    EXPECT_TRUE(written.contains(QStringLiteral("fileTreeData")));
    EXPECT_EQ(written.value(QStringLiteral("taskName")).toString(), QStringLiteral("S"));
    for (const bool withTree : {true, false}) {
        SCOPED_TRACE(withTree);
        QVariantMap checkpoint = written;
        if (!withTree)
            checkpoint.remove(QStringLiteral("fileTreeData"));
        // The write returns an error when it fails, so a false result means success.
        ASSERT_FALSE(platform::writeFileAtomically(
            path, *platform::dataFromPropertyList(checkpoint, platform::PropertyListFormat::XML)));
        // The name, folder and remote URL differ from the source's on purpose. Only the identifier
        // set on the next line is shared, which shows that the checkpoint is found by identifier
        // alone.
        auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("T"), folderPath(), QString(), 1);
        task->setTaskID(source->taskID());
        manager->restoreFolderUploadCheckpointForTask(task);
        EXPECT_EQ(task->uploadedFiles(), QVariantList{QStringLiteral("a.txt")});
        EXPECT_EQ(task->transferredSize(), 10);
        EXPECT_EQ(task->fileUploadProgresses(), source->fileUploadProgresses());
        // The tree is not put back on the task, even when the checkpoint contains it.
        EXPECT_FALSE(task->fileTree());
    }
    // A task of another identifier, over the same folder and name, takes nothing from it; nor
    // does a folder task added afterwards.
    auto other = AFTransferTask::uploadTaskWithName(QStringLiteral("S"), folderPath(QStringLiteral("S")), QString(), 1);
    manager->restoreFolderUploadCheckpointForTask(other);
    EXPECT_TRUE(other->uploadedFiles().isEmpty());
    EXPECT_EQ(other->transferredSize(), 0);
    const AFTransferTaskPtr added = addFolder(QStringLiteral("N"), {QStringLiteral("a.txt")});
    // Makes sure addFolder returned a new task and not the older one from the list.
    ASSERT_NE(added, source);
    EXPECT_TRUE(added->uploadedFiles().isEmpty());
    EXPECT_EQ(added->transferredSize(), 0);
    EXPECT_TRUE(added->fileUploadProgresses().isEmpty());
    // Values of the wrong kind, a file task and a damaged file change nothing.
    QVariantMap wrong = written;
    // The number is stored as text. QVariant would readily convert "10" to 10, so the restore has
    // to check the stored type and not just convert; the transferred size must stay 0.
    wrong.insert(QStringLiteral("uploadedSize"), QStringLiteral("10"));
    wrong.insert(QStringLiteral("uploadedFiles"), QStringLiteral("a.txt"));
    ASSERT_FALSE(platform::writeFileAtomically(path, *platform::dataFromPropertyList(wrong)));
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("T"), folderPath(), QString(), 1);
    task->setTaskID(source->taskID());
    manager->restoreFolderUploadCheckpointForTask(task);
    EXPECT_TRUE(task->uploadedFiles().isEmpty());
    EXPECT_EQ(task->transferredSize(), 0);
    // A value other than zero tells a task left alone from one that was reset to 0.
    task->setTransferredSize(3);
    ASSERT_FALSE(platform::writeFileAtomically(path, QByteArray(64, '\0')));
    manager->restoreFolderUploadCheckpointForTask(task);
    EXPECT_EQ(task->transferredSize(), 3);
}

// The request is marked pending at once, while the timer is waited for with the event loop
// running. Ten requests must end in one save, so two writes and not twenty.
TEST_F(UploadManagerFolderTest, ProgressReportsWithinASecondMakeOneSave)
{
    makeManager();
    addFile(QStringLiteral("a"));
    // Counted after adding the file, so that writes made by the add are left out.
    const int writes = listWrites;
    for (int i = 0; i < 10; ++i)
        manager->scheduleSaveResumeData();
    EXPECT_TRUE(manager->hasPendingResumeDataSave());
    ASSERT_TRUE(tests::spinUntil([&] { return manager->hasSaveResumeDataTimer(); }));
    // Nothing may be written while the timer is still waiting.
    EXPECT_EQ(listWrites, writes);
    // Five seconds is only an upper limit for slow machines; the wait ends as soon as the timer is
    // gone.
    ASSERT_TRUE(tests::spinUntil([&] { return !manager->hasSaveResumeDataTimer(); }, std::chrono::seconds(5)));
    EXPECT_EQ(listWrites, writes + 2); // one save: the archive and the property list
    EXPECT_FALSE(manager->hasPendingResumeDataSave());
}

TEST_F(UploadManagerFolderTest, AnImmediateSaveCancelsTheWaitingTimer)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("a"));
    manager->scheduleSaveResumeData();
    ASSERT_TRUE(tests::spinUntil([&] { return manager->hasSaveResumeDataTimer(); }));
    const int writes = listWrites;
    manager->handleTaskStatusChange(task, AFTransferTask::Paused, std::nullopt); // a pause saves at once
    // Checked without running the event loop again, so the timer must already be gone when the
    // status change returns.
    EXPECT_FALSE(manager->hasSaveResumeDataTimer());
    EXPECT_FALSE(manager->hasPendingResumeDataSave());
    // The new baseline: from here on, any further write would come from a timer that should no
    // longer exist.
    const int afterPause = listWrites;
    EXPECT_GT(afterPause, writes);
    // Longer than the one-second delay, so a timer left running would have fired and raised the
    // count.
    tests::spinFor(std::chrono::milliseconds(1300));
    EXPECT_EQ(listWrites, afterPause); // the cancelled timer never fires
    // Cleaning up drops a pending request without saving.
    manager->scheduleSaveResumeData();
    // Called before the event loop runs again, so the pending request itself must be dropped,
    // whether or not its timer is already up.
    manager->cleanupSaveResumeDataTimer();
    tests::spinFor(std::chrono::milliseconds(1300));
    EXPECT_EQ(listWrites, afterPause);
}
