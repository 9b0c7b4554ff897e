// The upload manager with real upload operations against the stand-in service on 127.0.0.1: file
// tasks from the list into the drive, the start limit, a new process, retry, and child uploads of
// a folder task.
#include "tests/upload/single_upload_test_support.h"
#include "tests/upload/upload_manager_fixture.h"

#include "files/AFFileOperationManager.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"

#include <QFile>
#include <QFileInfo>

using namespace uploadmanagertest;

namespace {

// Needs two full parts of 16,777,216 bytes, 33,554,432 together, and a last part of 6,445,568. A
// delay on part 2 therefore catches such a file in the middle.
constexpr qint64 kFortyMillion = 40'000'000; // three parts of 16 MiB
constexpr qint64 kPartSize = 16 * 1024 * 1024;

// Each task's statuses as the delegate saw them, without repeats.
class StatusDelegate : public AFUploadManagerDelegate {
public:
    // Keyed by task name, not by ID, so tasks within one test need different names or their
    // histories run together.
    QHash<QString, QList<qint64>> statuses;
    void uploadManagerDidAddTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note(task); }
    void uploadManagerDidUpdateTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note(task); }
    void uploadManagerDidCompleteTask(AFUploadManager *, const AFTransferTaskPtr &task) override { note(task); }
    void uploadManagerDidFailTask(AFUploadManager *, const AFTransferTaskPtr &task, const platform::OptionalError &) override
    {
        note(task);
    }

private:
    // Drops a status just when it equals the one before it. Repeated progress updates while
    // running leave one entry, but a return to an earlier status is listed again.
    void note(const AFTransferTaskPtr &task)
    {
        QList<qint64> &list = statuses[task->taskName()];
        if (list.isEmpty() || list.last() != task->status())
            list.append(task->status());
    }
};

// Holds one manager at a time and the delegate that listens to it. SetUp makes no manager: each
// test calls launch() first, with its own options if it needs them, and add() relies on that.
class UploadManagerStandinTest : public uploadtest::SingleUploadTest {
protected:
    void SetUp() override
    {
        SingleUploadTest::SetUp();
        delegate = std::make_shared<StatusDelegate>();
    }
    void TearDown() override
    {
        // The fixture lets go of the manager while everything the base class set up still stands.
        // The base tear-down comes after it.
        manager.reset();
        SingleUploadTest::TearDown();
    }
    std::shared_ptr<AFUploadManager> launch(AFUploadManager::Options options = {})
    {
        // The old manager is released before the next one is created, so the fixture's two
        // managers do not overlap. The delegate is kept, so its recorded statuses carry on across
        // launches.
        manager.reset();
        manager = AFUploadManager::create(options);
        manager->setDelegate(delegate);
        return manager;
    }
    // Checks the status again and again while the main loop spins, and returns false at the
    // timeout. It suits statuses that last, such as Completed or Paused, since a short one could
    // pass between two checks.
    bool waitForStatus(const AFTransferTaskPtr &task, qint64 status, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        return tests::spinUntil([&] { return task->status() == status; }, timeout);
    }
    AFFileNodePtr listed(const QString &name)
    {
        bool done = false;
        AFFileNodeList files;
        // The answer comes through a callback that fills the two locals above, so the function
        // spins until done is set. The error is not looked at: a listing without the name gives
        // null, whatever the cause.
        AFFileOperationManager::sharedManager()->getFileListInDirectory(
            QStringLiteral("0"), 0, [&](const AFFileNodeList &list, qint64, const platform::OptionalError &) {
                files = list;
                done = true;
            });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        for (const AFFileNodePtr &node : files) {
            if (node->fileName() == name)
                return node;
        }
        return nullptr;
    }
    AFTransferTaskPtr add(const QString &name, const QByteArray &bytes)
    {
        // The bytes go to a real local file first, because the task refers to a path and not to
        // the data.
        const QString path = writeFile(name, bytes);
        manager->addUploadTask(name, path, QStringLiteral("0"), 0);
        // The new task is taken to be the last in the manager's list. If the list is empty the
        // result is null, which callers check before they use it.
        return manager->allTasks().isEmpty() ? nullptr : manager->allTasks().last();
    }

    std::shared_ptr<AFUploadManager> manager;
    std::shared_ptr<StatusDelegate> delegate;
};

} // namespace

TEST_F(UploadManagerStandinTest, AddedFilesGoFromWaitingThroughRunningToCompletedAndAppearInTheDrive)
{
    launch();
    // The two sizes cover both shapes of upload: 300,000 bytes fit into one part, while 40,000,000
    // bytes need three.
    const QByteArray one = osstest::patternedBytes(300'000, 1);
    const QByteArray two = osstest::patternedBytes(kFortyMillion, 2);
    const AFTransferTaskPtr first = add(QStringLiteral("one.bin"), one);
    const AFTransferTaskPtr second = add(QStringLiteral("two.bin"), two);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitForStatus(first, AFTransferTask::Completed)) << uploadtest::describe(first->error()).toStdString();
    ASSERT_TRUE(waitForStatus(second, AFTransferTask::Completed)) << uploadtest::describe(second->error()).toStdString();
    // Both tasks have ended by now, so their histories are complete and can be compared one after
    // the other.
    for (const auto &[task, bytes] : {std::pair{first, one}, std::pair{second, two}}) {
        SCOPED_TRACE(task->taskName().toStdString());
        const QList<qint64> seen = delegate->statuses.value(task->taskName());
        // Waiting, Running and Completed make three. More entries are allowed, as the test fixes
        // just the first, the last and the order of those named below.
        ASSERT_GE(seen.size(), 3);
        EXPECT_EQ(seen.first(), AFTransferTask::Waiting);
        // Must be checked apart from the order below: indexOf gives -1 for a missing status, and
        // -1 would count as coming before Completed.
        EXPECT_TRUE(seen.contains(AFTransferTask::Running));
        EXPECT_EQ(seen.last(), AFTransferTask::Completed);
        EXPECT_LT(seen.indexOf(AFTransferTask::Running), seen.indexOf(AFTransferTask::Completed));
        const AFFileNodePtr file = listed(task->taskName());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sha1(), sha1Of(bytes));
        EXPECT_EQ(file->fileSize(), bytes.size());
        EXPECT_FALSE(manager->activeOperation(task->taskID()));
    }
}

TEST_F(UploadManagerStandinTest, AtLimitOneTheSecondStartsWhenTheFirstEnds)
{
    launch();
    // Set before the first add, so that the second task meets the limit as soon as it is added.
    manager->setMaxConcurrentUploads(1);
    const AFTransferTaskPtr first = add(QStringLiteral("a.bin"), osstest::patternedBytes(kFortyMillion, 5));
    const AFTransferTaskPtr second = add(QStringLiteral("b.bin"), osstest::patternedBytes(200'000, 6));
    EXPECT_EQ(second->status(), AFTransferTask::Waiting);
    ASSERT_TRUE(waitForStatus(first, AFTransferTask::Completed));
    ASSERT_TRUE(waitForStatus(second, AFTransferTask::Completed));
    // The second never ran while the first did.
    EXPECT_GE(second->startTime(), first->finishTime());
    EXPECT_TRUE(listed(QStringLiteral("b.bin")));
}

TEST_F(UploadManagerStandinTest, ANewProcessRestoresTheListPausedAndTheUploadGoesOn)
{
    launch();
    const QByteArray bytes = osstest::patternedBytes(kFortyMillion, 7);
    upload().setPartReplyDelay(2, 3000); // time to stop the process in the middle
    const AFTransferTaskPtr task = add(QStringLiteral("long.bin"), bytes);
    // Kept as the link between the two launches: the restored task is recognised by this ID.
    const QString taskID = task->taskID();
    // Parts go one at a time and their bytes count as they are sent: past the first part's size,
    // the store has acknowledged the first part and the second is on its way.
    ASSERT_TRUE(tests::spinUntil([&] { return task->transferredSize() > kPartSize; }, std::chrono::seconds(60)));
    manager->saveResumeDataImmediately();
    // The save must have finished before the next manager is created, since that one builds its
    // list from what was stored.
    AFUploadResumeManager::sharedManager()->waitUntilIdle();
    launch(); // the old manager goes with its operation, as at a quit
    upload().setPartReplyDelay(2, 0);
    // Stops the test here if nothing was restored; first() on an empty list is not allowed.
    ASSERT_EQ(manager->allTasks().size(), 1);
    const AFTransferTaskPtr restored = manager->allTasks().first();
    EXPECT_EQ(restored->taskID(), taskID);
    EXPECT_EQ(restored->status(), AFTransferTask::Paused);
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(restored->status(), AFTransferTask::Paused); // nothing starts by itself
    // The explicit start is what moves the restored task on. The wait above has shown that it
    // stays paused without one.
    manager->startTask(restored);
    ASSERT_TRUE(waitForStatus(restored, AFTransferTask::Completed)) << uploadtest::describe(restored->error()).toStdString();
    EXPECT_EQ(initiations(), 1); // the multipart upload of the first process went on
    const AFFileNodePtr file = listed(QStringLiteral("long.bin"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sha1(), sha1Of(bytes));
}

TEST_F(UploadManagerStandinTest, RetryingARunningUploadEndsCompletedNotCancelled)
{
    launch();
    upload().setPartReplyDelay(2, 2000);
    const AFTransferTaskPtr task = add(QStringLiteral("retry.bin"), osstest::patternedBytes(kFortyMillion, 9));
    // A first counted byte proves that the operation is running, so the retry below meets a live
    // upload and not a waiting task.
    ASSERT_TRUE(tests::spinUntil([&] { return task->transferredSize() > 0; }, std::chrono::seconds(60)));
    upload().setPartReplyDelay(2, 0);
    manager->retryTask(task);
    EXPECT_EQ(task->retryCount(), 1);
    // The cancelled first operation reports late; the task follows the new one.
    ASSERT_TRUE(waitForStatus(task, AFTransferTask::Completed)) << uploadtest::describe(task->error()).toStdString();
    // Spins on after completion so that a late report from the cancelled operation has time to
    // arrive. If the manager listened to it, the status would change here.
    tests::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
}

TEST_F(UploadManagerStandinTest, PausingARunningUploadPromotesTheWaitingOne)
{
    launch();
    manager->setMaxConcurrentUploads(1);
    // The delay on part 2 keeps the first upload unfinished long enough for the pause to reach it
    // while it runs.
    upload().setPartReplyDelay(2, 2000);
    const AFTransferTaskPtr first = add(QStringLiteral("p1.bin"), osstest::patternedBytes(kFortyMillion, 11));
    const AFTransferTaskPtr second = add(QStringLiteral("p2.bin"), osstest::patternedBytes(100'000, 12));
    ASSERT_TRUE(tests::spinUntil([&] { return first->transferredSize() > 0; }, std::chrono::seconds(60)));
    manager->pauseTask(first);
    // With a limit of one, the second can complete here just because the paused task gave up its
    // place.
    ASSERT_TRUE(waitForStatus(second, AFTransferTask::Completed));
    EXPECT_EQ(first->status(), AFTransferTask::Paused);
    // Pausing frees the place but keeps the operation registered, which is what startTask picks up
    // again below.
    EXPECT_TRUE(manager->activeOperation(first->taskID()));
    upload().setPartReplyDelay(2, 0);
    manager->startTask(first); // resumes the same operation
    ASSERT_TRUE(waitForStatus(first, AFTransferTask::Completed)) << uploadtest::describe(first->error()).toStdString();
    EXPECT_TRUE(listed(QStringLiteral("p1.bin")));
}

TEST_F(UploadManagerStandinTest, ChildUploadsReportTheirOutcomeToTheFolderAndItsScheduler)
{
    auto scheduler = std::make_shared<ScriptedScheduler>();
    AFUploadManager::Options options;
    // The factory ignores the delegate it is given and hands out the test's own scheduler, so the
    // calls made to it can be read afterwards.
    options.schedulerFactory = [scheduler](const std::weak_ptr<AFUploadSchedulerDelegate> &) { return scheduler; };
    launch(options);
    const QString small = writeFile(QStringLiteral("small.bin"), osstest::patternedBytes(50'000, 21));
    const QString large = writeFile(QStringLiteral("large.bin"), osstest::patternedBytes(kFortyMillion, 22));
    const QString gone = writeFile(QStringLiteral("gone.bin"), osstest::patternedBytes(10, 23));
    const AFFileNodePtr tree = AFFileNode::create(QStringLiteral("root"), QString(), QStringLiteral("Box"), true);
    AFFileNodeList files;
    for (const QString &path : {small, large, gone}) {
        // The node's ID is the name without its suffix and its file name has the suffix. The
        // folder's status, progress and errors are therefore looked up by "small", but the
        // outcomes by "small.bin".
        auto node = AFFileNode::create(QFileInfo(path).baseName(), QStringLiteral("root"), QFileInfo(path).fileName());
        node->setLocalPath(path);
        node->setFileSize(QFileInfo(path).size());
        node->setNodeType(0);
        files.append(node);
    }
    tree->setChildren(files);
    const AFTransferTaskPtr folder = AFTransferTask::uploadTaskWithName(QStringLiteral("Box"), QFileInfo(small).absolutePath(),
                                                                          QString(), AFTransferTask::Folder);
    folder->setScheduler(scheduler);
    // Removed after its size of 10 went into the node. The child is accepted and counted, and then
    // fails because there is no file to read.
    QFile::remove(gone);
    struct Outcome {
        int calls = 0;
        bool success = false;
        platform::OptionalError error;
    };
    QHash<QString, Outcome> outcomes;
    // Builds one callback per file name. It counts its calls, so a child that reported twice would
    // show 2 instead of overwriting its first outcome unseen.
    const auto completion = [&outcomes](const QString &name) {
        return [&outcomes, name](bool success, const platform::OptionalError &error) {
            Outcome &o = outcomes[name];
            ++o.calls;
            o.success = success;
            o.error = error;
        };
    };
    upload().setPartReplyDelay(2, 3000);
    for (const AFFileNodePtr &file : files)
        manager->uploadChildFile(file, folder, file == files.first(), nullptr, completion(file->fileName()));
    // The sum is 40,050,010 and is there as soon as the calls return. The missing file counts too,
    // with the size its node carries.
    EXPECT_EQ(manager->ossUploadingSize(folder->taskID()), 50'000 + kFortyMillion + 10);
    ASSERT_TRUE(tests::spinUntil([&] { return outcomes.value(QStringLiteral("small.bin")).calls == 1
                                              && outcomes.value(QStringLiteral("gone.bin")).calls == 1; },
                                 std::chrono::seconds(60)));
    // Waits for real progress on the large child, so that the pause hits a running transfer.
    ASSERT_TRUE(tests::spinUntil([&] { return folder->childFileProgress().value(QStringLiteral("large")).toDouble() > 0; },
                                 std::chrono::seconds(60)));
    const QString largeKey = AFUploadManager::childTaskIdentifier(folder->taskID(), QStringLiteral("large"));
    manager->pauseChildFileUpload(largeKey);
    // A pause also calls the completion, once, with success false and no error. That is how the
    // caller tells it from a failure.
    ASSERT_TRUE(tests::spinUntil([&] { return outcomes.value(QStringLiteral("large.bin")).calls == 1; }));

    EXPECT_TRUE(outcomes.value(QStringLiteral("small.bin")).success);
    EXPECT_FALSE(outcomes.value(QStringLiteral("small.bin")).error);
    EXPECT_FALSE(outcomes.value(QStringLiteral("gone.bin")).success);
    EXPECT_TRUE(outcomes.value(QStringLiteral("gone.bin")).error);
    EXPECT_FALSE(outcomes.value(QStringLiteral("large.bin")).success);
    EXPECT_FALSE(outcomes.value(QStringLiteral("large.bin")).error); // paused
    const QVariantMap statuses = folder->childFileStatus();
    // The numbers match the outcomes above: 4 for the completed child, 5 for the failed one and 3
    // for the paused one.
    EXPECT_EQ(statuses.value(QStringLiteral("small")).toLongLong(), 4);
    EXPECT_EQ(statuses.value(QStringLiteral("gone")).toLongLong(), 5);
    EXPECT_EQ(statuses.value(QStringLiteral("large")).toLongLong(), 3);
    EXPECT_TRUE(folder->errorForChildFile(QStringLiteral("gone")));
    // The paused child stays registered; its bytes left the folder's count with the others', and
    // the folder's transfers run wide again.
    EXPECT_TRUE(manager->activeOperation(largeKey));
    EXPECT_EQ(manager->activeOperationKeys().size(), 1);
    EXPECT_EQ(manager->ossUploadingSize(folder->taskID()), 0);
    EXPECT_EQ(manager->ossUploadQueueForTask(folder)->maxConcurrentOperationCount(), 5);
    QStringList calls = scheduler->calls;
    // The children end in no fixed order, so the calls are sorted before they are compared with a
    // list in alphabetical order.
    calls.sort();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("child completed small.bin"), QStringLiteral("child failed gone.bin"),
                                  QStringLiteral("child paused large.bin AFUploadPaused 0")}));
    upload().setPartReplyDelay(2, 0);
    const AFFileNodePtr uploaded = listed(QStringLiteral("small.bin"));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->fileSize(), 50'000);

    // Resumed as the folder scheduler resumes a child (started again under its key): counted once
    // while it runs, and nothing is left in flight once it has ended.
    manager->uploadChildFile(files[1], folder, false, nullptr, completion(QStringLiteral("large.bin")));
    // Must be 40,000,000 and not twice that, although the paused operation was still registered
    // when the child was started again.
    EXPECT_EQ(manager->ossUploadingSize(folder->taskID()), kFortyMillion);
    // The queue narrows to one transfer while the large file is in flight and returns to 5 below,
    // when the folder's count is back at 0.
    EXPECT_EQ(manager->ossUploadQueueForTask(folder)->maxConcurrentOperationCount(), 1);
    ASSERT_TRUE(tests::spinUntil([&] { return outcomes.value(QStringLiteral("large.bin")).calls == 2; },
                                 std::chrono::seconds(60)));
    EXPECT_TRUE(outcomes.value(QStringLiteral("large.bin")).success);
    EXPECT_EQ(manager->ossUploadingSize(folder->taskID()), 0);
    EXPECT_EQ(manager->ossUploadQueueForTask(folder)->maxConcurrentOperationCount(), 5);
}
