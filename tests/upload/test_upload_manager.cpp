// The upload manager's task list: the limit, adding, the start rule and promotion, the controls,
// the statuses operations report, and rescheduling on a changed limit.
#include "tests/upload/upload_manager_fixture.h"

#include "model/AFConstants.h"
#include "platform/user_defaults.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadResumeManager.h"
#include "upload/AFDragUploadHandler.h"
#include "platform/operation_queue.h"

#include <QDir>
#include <QFile>

using namespace uploadmanagertest;

namespace {

// Checks the upload manager by adding files and folders, reporting statuses to it as an operation
// or scheduler would, and comparing the tasks' statuses with the recorded events and starts.
// Adding a file starts it if the limit leaves room; a task leaving its slot lets a waiting one
// start. Preferences, the notification center and the resume store are shared objects, so some
// tests set or clean up what they use. statusOf gives -1 for a null task, so a failed add shows as
// a wrong status.
qint64 statusOf(const AFTransferTaskPtr &task) { return task ? task->status() : -1; }

} // namespace

TEST_F(UploadManagerTest, LimitComesFromThePreferenceWithinOneToFive)
{
    struct Row {
        const char *label;
        QVariant stored;
        qint64 limit;
    };
    // A value outside 1 to 5 gives the default of 3 and is not moved to the nearest bound: 6 gives
    // 3, not 5, and -1 gives 3, not 1.
    const Row rows[] = {{"absent", QVariant(), 3}, {"0", 0, 3}, {"6", 6, 3}, {"-1", -1, 3},
                        {"1", 1, 1},            {"5", 5, 5}, {"2", 2, 2}};
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // An invalid QVariant stands for a missing key. It has to be removed, or a value stored
        // earlier would be read instead.
        if (row.stored.isValid())
            defaults.setObject(row.stored, AFMaxUploadTasks);
        else
            defaults.removeObject(AFMaxUploadTasks);
        // A new manager for each row reads the preference by itself, without a settings
        // notification.
        EXPECT_EQ(makeManager()->maxConcurrentUploads(), row.limit);
    }
}

TEST_F(UploadManagerTest, AddedFileWaitsThenRunsAndIsAnnounced)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("a.txt"), 123);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->taskType(), AFTransferTask::Upload);
    EXPECT_EQ(task->totalSize(), 123);
    EXPECT_EQ(task->remoteURL(), QStringLiteral("0"));
    EXPECT_EQ(task->status(), AFTransferTask::Running);
    EXPECT_TRUE(manager->activeOperation(task->taskID()));
    EXPECT_EQ(startedOperations, QStringList{QStringLiteral("a.txt")});
    // The delegate hears of the task before the observers do. The exact list also shows that the
    // start itself announces nothing within the call.
    EXPECT_EQ(log->events, (QStringList{QStringLiteral("delegate.add a.txt"), QStringLiteral("note.added a.txt")}));
}

TEST_F(UploadManagerTest, BadInputAddsNothing)
{
    makeManager();
    const QString file = writeFile(QStringLiteral("ok.txt"));
    // In turn: an empty name, an empty path, a file that does not exist, a folder without a tree,
    // and a tree whose folder is not on disk.
    manager->addUploadTask(QString(), file, QStringLiteral("0"), 0);
    manager->addUploadTask(QStringLiteral("ok.txt"), QString(), QStringLiteral("0"), 0);
    manager->addUploadTask(QStringLiteral("gone.txt"), folderPath(QStringLiteral("gone.txt")), QStringLiteral("0"), 0);
    manager->addFolderUploadTask(QStringLiteral("dir"), folderPath(), QStringLiteral("0"), nullptr);
    manager->addFolderUploadTask(QStringLiteral("gone"), folderPath(QStringLiteral("gone")), QStringLiteral("0"),
                                 AFFileNode::create(QStringLiteral("r"), QString(), QStringLiteral("gone"), true));
    // Leaves time for an add put off to a later turn, which an immediate check would miss.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(manager->allTasks().isEmpty());
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(UploadManagerTest, DuplicatePathDependsOnTheFirstTasksStatus)
{
    struct Row {
        qint64 status;
        bool replaced;
    };
    // A path is taken again only when its earlier task has status 4, 5 or 6; that task is then
    // removed and a new one added. For the others the second add is ignored without an event.
    const Row rows[] = {{0, false}, {1, false}, {2, false}, {3, false}, {7, false}, {4, true}, {5, true}, {6, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        makeManager();
        log->events.clear();
        const AFTransferTaskPtr first = addFile(QStringLiteral("same.txt"));
        first->setStatus(row.status);
        log->events.clear();
        manager->addUploadTask(QStringLiteral("same.txt"), first->localPath(), QStringLiteral("0"), 0);
        ASSERT_EQ(manager->allTasks().size(), 1);
        // Compares the task objects, since the list holds one entry in both cases.
        EXPECT_EQ(manager->allTasks().first() != first, row.replaced);
        if (row.replaced) {
            EXPECT_EQ(log->named(QStringLiteral("remove")),
                      (QStringList{QStringLiteral("delegate.remove same.txt"), QStringLiteral("note.removed same.txt")}));
            EXPECT_EQ(log->named(QStringLiteral("add")),
                      (QStringList{QStringLiteral("delegate.add same.txt"), QStringLiteral("note.added same.txt")}));
        } else {
            EXPECT_TRUE(log->events.isEmpty());
        }
        manager->removeAllTasks();
    }
}

TEST_F(UploadManagerTest, AWaitingTaskStartsWhenARunningOneLeaves)
{
    // Each way a running file task leaves its slot promotes the first waiting task.
    const QStringList events = {QStringLiteral("pause"),  QStringLiteral("complete"), QStringLiteral("fail"),
                                QStringLiteral("cancel"), QStringLiteral("remove")};
    for (const QString &event : events) {
        SCOPED_TRACE(event.toStdString());
        makeManager();
        // With a single slot the second task can start only when the first gives its slot up.
        manager->setMaxConcurrentUploads(1);
        startedOperations.clear();
        const AFTransferTaskPtr first = addFile(event + QStringLiteral("-1"));
        const AFTransferTaskPtr second = addFile(event + QStringLiteral("-2"));
        ASSERT_EQ(statusOf(first), AFTransferTask::Running);
        ASSERT_EQ(statusOf(second), AFTransferTask::Waiting);
        if (event == QLatin1String("pause")) {
            // Pausing takes two steps: the call, then the report the operation would send. The
            // promotion is checked after both.
            manager->pauseTask(first);
            // The paused operation's own report.
            manager->handleTaskStatusChange(first, AFTransferTask::Paused, std::nullopt);
        } else if (event == QLatin1String("complete")) {
            manager->handleTaskStatusChange(first, AFTransferTask::Completed, std::nullopt);
        } else if (event == QLatin1String("fail")) {
            manager->handleTaskStatusChange(first, AFTransferTask::Failed, platform::Error(AFUploadErrorDomain, -1008));
        } else if (event == QLatin1String("cancel")) {
            manager->cancelTask(first);
        } else {
            manager->removeTask(first);
        }
        EXPECT_EQ(statusOf(second), AFTransferTask::Running);
        // Two starts in all: the first task's own and one for the promoted task, so neither was
        // started twice.
        EXPECT_EQ(startedOperations.size(), 2);
        // A finished, failed, cancelled or removed task must have dropped its operation. The
        // paused task is exempt.
        EXPECT_FALSE(manager->activeOperation(first->taskID()) && event != QLatin1String("pause"));
        manager->removeAllTasks();
    }
}

TEST_F(UploadManagerTest, ReportedStatusesReachDelegateAndObserversInOrder)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("t"));
    struct Row {
        qint64 status;
        QStringList events;
        bool operationKept;
    };
    // The rows run one after another on the same task. Statuses 6 and 7 are stored without an
    // event and keep the operation. Status 5 drops it, so 4 comes last and shows that a completion
    // is announced even when no operation is left.
    const Row rows[] = {
        {0, {QStringLiteral("delegate.update t"), QStringLiteral("note.updated t")}, true},
        {2, {QStringLiteral("delegate.update t"), QStringLiteral("note.updated t")}, true},
        {1, {QStringLiteral("delegate.update t"), QStringLiteral("note.updated t")}, true},
        {3, {QStringLiteral("delegate.update t"), QStringLiteral("note.updated t")}, true},
        {6, {}, true},
        {7, {}, true},
        {5, {QStringLiteral("delegate.fail t"), QStringLiteral("note.failed t")}, false},
        {4, {QStringLiteral("delegate.complete t"), QStringLiteral("note.completed t")}, false},
    };
    const platform::Error failure(AFUploadErrorDomain, -1008, QStringLiteral("x"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        log->events.clear();
        const int writesBefore = listWrites;
        manager->handleTaskStatusChange(task, row.status, failure);
        EXPECT_EQ(task->status(), row.status);
        EXPECT_EQ(log->events, row.events);
        EXPECT_EQ(bool(manager->activeOperation(task->taskID())), row.operationKept);
        EXPECT_GT(listWrites, writesBefore); // the list is saved in every case
    }
    EXPECT_TRUE(task->finishTime().isValid());
    // The error is optional; value_or turns a missing one into a failed comparison instead of an
    // invalid read.
    EXPECT_EQ(task->error().value_or(platform::Error()).code, -1008);
}

TEST_F(UploadManagerTest, RunningReportPostsTheTestNotificationOnTheNextTurn)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("t"));
    QVariantMap received;
    int count = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        TestUploadNotification, nullptr, nullptr, [&](const platform::Notification &n) {
            received = n.userInfo;
            ++count;
        });
    manager->handleTaskStatusChange(task, AFTransferTask::Running, std::nullopt);
    // Nothing may arrive within the call itself; the notification is posted on a later turn of the
    // main loop.
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return count == 1; }));
    EXPECT_EQ(received, (QVariantMap{{QStringLiteral("test"), QStringLiteral("value")}}));
    // The observer refers to this test's locals, while the center outlives the test, so it must be
    // removed before they go out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(UploadManagerTest, PauseDeliversItsUpdateLaterAndKeepsTheOperation)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("p"));
    log->events.clear();
    manager->pauseTask(task);
    // The status changes within the call, but the delegate is told on a later turn, and no
    // notification goes to the observers.
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_TRUE(log->events.isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return !log->events.isEmpty(); }));
    EXPECT_EQ(log->events, QStringList{QStringLiteral("delegate.update p")});
    EXPECT_TRUE(manager->activeOperation(task->taskID()));
    // Pausing is only for running tasks.
    log->events.clear();
    // The task is already paused, so a second call must change nothing and send no second update.
    manager->pauseTask(task);
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(UploadManagerTest, StartRuleCountsVerifyingTasks)
{
    makeManager();
    manager->setMaxConcurrentUploads(1);
    const AFTransferTaskPtr first = addFile(QStringLiteral("v1"));
    // Set directly on the task, without a report to the manager. The manager must therefore take
    // the count from the tasks' present statuses, where a verifying task still holds its slot.
    first->setStatus(AFTransferTask::Verifying);
    const AFTransferTaskPtr second = addFile(QStringLiteral("v2"));
    EXPECT_EQ(second->status(), AFTransferTask::Waiting);
    EXPECT_EQ(manager->runningTasksCount(), 1);
    EXPECT_EQ(manager->waitingTasksCount(), 1);
    // A start at the limit makes the task wait with an update and nothing else.
    log->events.clear();
    // A failed task started by hand goes back to waiting when no slot is free, instead of
    // exceeding the limit or staying failed.
    second->setStatus(AFTransferTask::Failed);
    manager->startTask(second);
    EXPECT_EQ(second->status(), AFTransferTask::Waiting);
    EXPECT_EQ(log->events, QStringList{QStringLiteral("delegate.update v2")});
}

TEST_F(UploadManagerTest, LoweringTheLimitDemotesLaterTasksAndRaisingItStartsOnlyWaitingOnes)
{
    makeManager();
    const AFTransferTaskPtr a = addFile(QStringLiteral("a"));
    const AFTransferTaskPtr b = addFile(QStringLiteral("b"));
    const AFTransferTaskPtr c = addFile(QStringLiteral("c"));
    ASSERT_EQ(manager->runningTasksCount(), 3);
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    log->events.clear();
    // Storing the value is not enough for a manager that already exists; it reads the limit again
    // when the settings notification is posted.
    defaults.setObject(1, AFMaxUploadTasks);
    platform::NotificationCenter::defaultCenter().post(AFSettingsDidChangeNotification, nullptr, {});
    EXPECT_EQ(manager->maxConcurrentUploads(), 1);
    // Tasks keep their slots in list order: with the limit at 1, a goes on running while b and c
    // are set to waiting.
    EXPECT_EQ(a->status(), AFTransferTask::Running);
    EXPECT_EQ(b->status(), AFTransferTask::Waiting);
    EXPECT_EQ(c->status(), AFTransferTask::Waiting);
    EXPECT_TRUE(log->events.isEmpty()); // the reschedule itself announces nothing
    // The paused operations report.
    manager->handleTaskStatusChange(b, AFTransferTask::Paused, std::nullopt);
    // The operations stopped by the lower limit report late, and their Paused replaces the Waiting
    // set above. This is why b and c are not picked up when the limit rises again.
    manager->handleTaskStatusChange(c, AFTransferTask::Paused, std::nullopt);
    const AFTransferTaskPtr d = addFile(QStringLiteral("d"));
    EXPECT_EQ(d->status(), AFTransferTask::Waiting);
    startedOperations.clear();
    defaults.setObject(3, AFMaxUploadTasks);
    platform::NotificationCenter::defaultCenter().post(AFSettingsDidChangeNotification, nullptr, {});
    // A limit of 3 leaves two free slots beside a, yet just d starts, because b and c are paused
    // and not waiting.
    EXPECT_EQ(d->status(), AFTransferTask::Running);
    EXPECT_EQ(b->status(), AFTransferTask::Paused);
    EXPECT_EQ(c->status(), AFTransferTask::Paused);
    EXPECT_EQ(startedOperations, QStringList{QStringLiteral("d")});
    // An unchanged value does nothing.
    log->events.clear();
    platform::NotificationCenter::defaultCenter().post(AFSettingsDidChangeNotification, nullptr, {});
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(UploadManagerTest, RetryStartsAFailedFileAfreshWithoutItsResumeData)
{
    makeManager();
    const AFTransferTaskPtr task = addFile(QStringLiteral("r.bin"), 100);
    manager->handleTaskStatusChange(task, AFTransferTask::Failed, platform::Error(AFUploadErrorDomain, -1008));
    // A leftover count, set so that the reset to 0 below can be seen.
    task->setTransferredSize(40);
    const auto store = AFUploadResumeManager::sharedManager();
    const QString record = store->singleFileResumeDataPath(task->taskID()).value_or(QString());
    ASSERT_FALSE(record.isEmpty());
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is no real record; the test only needs a file at the record's path to see it
    // deleted.
    file.write("record");
    file.close();
    startedOperations.clear();
    manager->retryTask(task);
    // The store works on a queue of its own, so the deletion has to finish before the file is
    // looked for.
    store->waitUntilIdle();
    EXPECT_EQ(task->retryCount(), 1);
    EXPECT_FALSE(task->error());
    EXPECT_EQ(task->transferredSize(), 0);
    EXPECT_EQ(task->status(), AFTransferTask::Running);
    EXPECT_EQ(startedOperations, QStringList{QStringLiteral("r.bin")});
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(UploadManagerTest, NoOperationFailsTheTaskWithoutACallback)
{
    auto options = quietOptions();
    // A factory that returns an empty pointer stands for an operation that could not be created.
    options.operationFactory = [](const AFTransferTaskPtr &) { return AFUploadManager::OperationPtr(); };
    makeManager(options);
    const QString path = writeFile(QStringLiteral("x"));
    manager->addUploadTask(QStringLiteral("x"), path, QStringLiteral("0"), 0);
    const AFTransferTaskPtr task = manager->allTasks().value(0);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    const platform::Error error = task->error().value_or(platform::Error());
    EXPECT_EQ(error.domain, AFUploadErrorDomain);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("无法创建上传操作"));
    // The failure is found on the task itself, with its domain, code and text; no fail event is
    // sent for it.
    EXPECT_TRUE(log->named(QStringLiteral("fail")).isEmpty());
}

TEST_F(UploadManagerTest, AFileWhosePathBecameAFolderComesBackAsAFolderTask)
{
    makeManager();
    // A limit of 0 holds the file in the waiting state, which gives the test time to change what
    // lies at its path before the start. The setter takes 0, although the stored preference does
    // not allow it.
    manager->setMaxConcurrentUploads(0);
    const QString path = writeFile(QStringLiteral("Photos"));
    manager->addUploadTask(QStringLiteral("Photos"), path, QStringLiteral("12345"), 0);
    const AFTransferTaskPtr fileTask = manager->allTasks().value(0);
    ASSERT_TRUE(fileTask);
    ASSERT_EQ(fileTask->status(), AFTransferTask::Waiting);
    // The file has to go first, since a folder of the same name can't be created while it exists.
    ASSERT_TRUE(QFile::remove(path));
    writeFile(QStringLiteral("Photos/a.jpg"), 5);
    writeFile(QStringLiteral("Photos/sub/b.jpg"), 7);
    manager->setMaxConcurrentUploads(3);
    // The start looks at the path again, finds a folder there, and replaces the file task with a
    // folder task that has a new ID, the same target and a total of 5 + 7 = 12 bytes.
    manager->startTask(fileTask);
    ASSERT_EQ(manager->allTasks().size(), 1);
    const AFTransferTaskPtr folder = manager->allTasks().first();
    EXPECT_NE(folder->taskID(), fileTask->taskID());
    EXPECT_EQ(folder->itemType(), AFTransferTask::Folder);
    EXPECT_EQ(folder->remoteURL(), QStringLiteral("12345"));
    EXPECT_EQ(folder->totalSize(), 12);
    ASSERT_EQ(schedulers.size(), 1);
    // A folder is handed to its scheduler and gets no file operation from the manager.
    EXPECT_EQ(schedulers.first()->calls, QStringList{QStringLiteral("schedule")});
    QStringList remotePaths;
    for (const AFFileNodePtr &child : folder->childFiles().value_or(AFFileNodeList()))
        remotePaths.append(child->remotePath());
    // Sorted because the order in which the folder is read is not part of the rule.
    remotePaths.sort();
    EXPECT_EQ(remotePaths, (QStringList{QStringLiteral("Photos/a.jpg"), QStringLiteral("Photos/sub/b.jpg")}));
}

TEST_F(UploadManagerTest, AFolderOfMoreThanFiftyFilesIsAddedOnALaterTurn)
{
    makeManager();
    for (int i = 0; i < 51; ++i)
        writeFile(QStringLiteral("big/f%1.txt").arg(i), 2);
    // These two must be left out of the tree. Counted in, they would make 53 files and 302 bytes
    // instead of 51 and 51 * 2 = 102.
    writeFile(QStringLiteral("big/.hidden"), 100);
    writeFile(QStringLiteral("big/Thumbs.db"), 100);
    const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(QStringLiteral("big")));
    ASSERT_TRUE(tree);
    manager->addFolderUploadTask(QStringLiteral("big"), folderPath(QStringLiteral("big")), QStringLiteral("0"), tree);
    // Above fifty files the task is built after the call returns, so a caller can't expect to find
    // it in the list at once.
    EXPECT_TRUE(manager->allTasks().isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return !manager->allTasks().isEmpty(); }));
    const AFTransferTaskPtr task = manager->allTasks().first();
    EXPECT_EQ(task->itemType(), AFTransferTask::Folder);
    EXPECT_EQ(task->childFiles().value_or(AFFileNodeList()).size(), 51);
    EXPECT_EQ(task->totalSize(), 102);
    EXPECT_EQ(task->fileTree(), tree);
    // Looks at the first two events only, since the folder's start may add more after them.
    EXPECT_EQ(log->events.mid(0, 2),
              (QStringList{QStringLiteral("delegate.add big"), QStringLiteral("note.added big")}));
}

TEST_F(UploadManagerTest, FoldersHeldByTheirSchedulerCountAgainstTheLimit)
{
    makeManager();
    manager->setMaxConcurrentUploads(1);
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
        writeFile(name + QStringLiteral("/f.txt"));
        manager->addFolderUploadTask(name, folderPath(name), QStringLiteral("0"),
                                     AFDragUploadHandler::buildFileTreeFromLocalPath(folderPath(name)));
    }
    ASSERT_EQ(schedulers.size(), 2);
    EXPECT_EQ(schedulers.at(0)->calls, QStringList{QStringLiteral("schedule")});
    // The second folder has a scheduler already but has not been told to start, because the first
    // one takes up the only slot.
    EXPECT_TRUE(schedulers.at(1)->calls.isEmpty());
    // The first folder completes: the second is handed to its scheduler.
    const AFTransferTaskPtr first = manager->allTasks().first();
    // Reports the start and then the end, as the scheduler would; the completion frees the slot
    // and hands over the second folder.
    manager->uploadSchedulerDidStartFolderUpload(schedulers.at(0).get(), first);
    manager->uploadSchedulerDidCompleteFolderUpload(schedulers.at(0).get(), first);
    EXPECT_EQ(schedulers.at(1)->calls, QStringList{QStringLiteral("schedule")});
}

TEST_F(UploadManagerTest, PerTaskQueuesFollowTheBytesInFlight)
{
    makeManager();
    const AFTransferTaskPtr task = AFTransferTask::uploadTaskWithName(QStringLiteral("f"), folderPath(), QStringLiteral("0"), 1);
    // The queue is made on first request, named after the task's ID and one operation wide. Asking
    // again must return the same queue, or operations meant to run one by one could run side by
    // side.
    const auto init = manager->getInitUploadQueueForTask(task);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(init->name(), QStringLiteral("InitUploadQueue-%1").arg(task->taskID()));
    EXPECT_EQ(manager->getInitUploadQueueForTask(task), init);
    // Without the object-store queue nothing is counted.
    manager->adjustOSSConcurrencyForTask(task, 100, true);
    // Bytes are counted only once the task has an object-store queue, so the 100 bytes above leave
    // no entry, not even a zero.
    EXPECT_FALSE(manager->ossUploadingSize(task->taskID()));
    const auto oss = manager->ossUploadQueueForTask(task);
    EXPECT_EQ(oss->maxConcurrentOperationCount(), 2);
    struct Step {
        qint64 size;
        bool adding;
        qint64 inFlight;
        int width;
    };
    // Up to and including 20 MiB in flight the queue is five wide, and one byte more narrows it to
    // one. Taking 10 off 20 MiB + 1 gives 20 MiB - 9 and widens it again. Taking off more than is
    // in flight stops at 0 and does not go negative.
    const Step steps[] = {{20 * 1024 * 1024, true, 20 * 1024 * 1024, 5},
                          {1, true, 20 * 1024 * 1024 + 1, 1},
                          {10, false, 20 * 1024 * 1024 - 9, 5},
                          {100 * 1024 * 1024, false, 0, 5}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.inFlight);
        manager->adjustOSSConcurrencyForTask(task, step.size, step.adding);
        EXPECT_EQ(manager->ossUploadingSize(task->taskID()), step.inFlight);
        EXPECT_EQ(oss->maxConcurrentOperationCount(), step.width);
    }
    // Drops the byte count together with the queue, so the next request makes a new queue instead
    // of returning the old one.
    manager->removeOSSUploadQueueForTask(task);
    EXPECT_FALSE(manager->ossUploadingSize(task->taskID()));
    EXPECT_NE(manager->ossUploadQueueForTask(task), oss);
    EXPECT_FALSE(manager->getInitUploadQueueForTask(AFTransferTaskPtr()));
}
