// The download queue: registry, adding and validation, scheduling, SHA-1 hold-back, progress and
// the controls, with fake operations.
#include "tests/transfer/download_queue_fixture.h"

#include "platform/notification_center.h"
#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tests {
namespace {

// Drives the download queue through its public calls while fake operations stand in for the
// network, so a test decides when a download succeeds, fails or reports progress. The usual path
// is makeQueue, checkAndAddTaskArray, waitStarted, then completeDownload or failDownload, followed
// by checks on the task's status, the queue's lists and what the recorder saw. A concurrency limit
// of 0 keeps tasks in the list without starting them, for tests about acceptance alone. Status
// announcements reach the recorder through the event loop, so tests spin it before reading them.
// The last test swaps the fakes for the real operation.
TEST(DownloadQueueRegistry, IdentifiersNameOneQueueEachAndTheLastAskedIsCurrent)
{
    // An empty identifier falls back to the name "default", so asking for that name outright must
    // give the same object.
    const auto fallback = AFDownloadQueueManager::queueWithIdentifier(QString());
    EXPECT_EQ(fallback->identifier(), QStringLiteral("default"));
    EXPECT_EQ(AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("default")), fallback);
    const auto other = AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("photos"));
    EXPECT_NE(other, fallback);
    EXPECT_EQ(AFDownloadQueueManager::currentQueue(), other);
    EXPECT_EQ(AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("photos")), other);
    // Called only for its side effect: asking for an existing queue makes it current again, so
    // currentQueue moves back from "photos" to "default".
    AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("default"));
    EXPECT_EQ(AFDownloadQueueManager::currentQueue(), fallback);
    // A destroyed queue must not be handed out again; the next request for its name has to build a
    // new one.
    other->destroy();
    EXPECT_NE(AFDownloadQueueManager::queueWithIdentifier(QStringLiteral("photos")), other) << "destroy leaves the registry";
}

TEST_F(DownloadQueueTest, ValidationAndDuplicatesDecideWhatIsAccepted)
{
    makeQueue();
    queue->setMaxConcurrentDownloadCount(0); // nothing starts: only acceptance is looked at
    struct Case {
        const char *name;
        qint64 size;
        bool withAddress;
        bool accepted;
    };
    // The size limit is inclusive: 107374182400 bytes (100 * 1024^3) is accepted and one byte more
    // is refused. Zero is a valid size, a negative one is not. A missing address refuses the task
    // whatever its size.
    const Case cases[] = {
        {"exact-limit", 107374182400LL, true, true},
        {"above-limit", 107374182401LL, true, false},
        {"negative", -1, true, false},
        {"empty", 0, true, true},
        {"no-address", 10, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = fileTask(QString::fromLatin1(c.name), c.size);
        // fileTask fills in an address, so this row has to take it away again.
        if (!c.withAddress)
            task->setRemoteURL(QString());
        queue->checkAndAddTaskArray({task});
        EXPECT_EQ(queue->downloadTasks().contains(task), c.accepted);
    }

    // Duplicates by file identifier or by local path, against the list and within one call.
    auto sameID = fileTask(QStringLiteral("other-name"));
    // The table's "exact-limit" task is still in the list under this identifier. The name and path
    // here are new, so the identifier alone must cause the refusal.
    sameID->setFileID(QStringLiteral("id-exact-limit"));
    auto samePath = fileTask(QStringLiteral("fresh"));
    // The reverse case: a new identifier, but the path already claimed by the table's accepted
    // "empty" task.
    samePath->setLocalPath(downloads() + QStringLiteral("/empty"));
    auto first = fileTask(QStringLiteral("twin"));
    auto second = fileTask(QStringLiteral("twin-2"));
    // Neither twin is in the list yet, so refusing the second needs a check against tasks accepted
    // earlier in the same call.
    second->setFileID(first->fileID());
    queue->checkAndAddTaskArray({sameID, samePath, first, second});
    const auto tasks = queue->downloadTasks();
    EXPECT_FALSE(tasks.contains(sameID));
    EXPECT_FALSE(tasks.contains(samePath));
    EXPECT_TRUE(tasks.contains(first));
    EXPECT_FALSE(tasks.contains(second));
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(recorder->statusesOf(QStringLiteral("twin")), QList<qint64>{0}) << "accepted tasks are announced";
    // Read after the same spin that delivered the announcement for "twin", so an empty list means
    // silence and not merely an early look.
    EXPECT_TRUE(recorder->statusesOf(QStringLiteral("twin-2")).isEmpty());
}

TEST_F(DownloadQueueTest, AnIdentifierThatIsNotAFileNameKeepsNoFile)
{
    for (const QString &identifier : {QStringLiteral("../escape"), QStringLiteral("a/b")}) {
        SCOPED_TRACE(identifier.toStdString());
        // The identifier becomes part of the task file's name. One with a path separator would put
        // the file outside the folder or in a subfolder, so such a queue gets no file path and
        // lives in memory only.
        const auto other = AFDownloadQueueManager::create(identifier, {.tasksFolder = tasksFolder(), .handOverToTransferManager = false});
        EXPECT_TRUE(other->tasksFilePath().isEmpty());
        other->setMaxConcurrentDownloadCount(0);
        other->checkAndAddTaskArray({fileTask(QStringLiteral("kept-in-memory"))});
        // Saving is asynchronous; without this wait the checks for missing files could pass just
        // because a write was still pending.
        other->waitForPendingSaves();
        EXPECT_EQ(other->downloadTasks().size(), 1);
        EXPECT_TRUE(QDir(tasksFolder()).entryList(QDir::Files).isEmpty());
        // entryList sees only the folder itself, so the place where "../escape" would have landed
        // is checked on its own.
        EXPECT_FALSE(QFileInfo::exists(tasksFolder() + QStringLiteral("/../escape_tasks.plist")));
    }
}

TEST_F(DownloadQueueTest, ConnectionCountsFollowTheSize)
{
    // Up to 20971520 bytes (20 MiB) one connection is used. Above that the rows fit one connection
    // per full 10 MiB, capped at 4: 31457279 is one byte short of 30 MiB and gives 2, 31457280
    // gives 3, and 100 GiB still gives 4.
    const QList<QPair<qint64, qint64>> table{
        {0, 1}, {20971520, 1}, {20971521, 2}, {31457279, 2}, {31457280, 3}, {41943040, 4}, {107374182400LL, 4}};
    for (const auto &[size, connections] : table) {
        SCOPED_TRACE(size);
        EXPECT_EQ(AFDownloadQueueManager::connectionCountForSize(size), connections);
    }
    makeQueue();
    auto task = fileTask(QStringLiteral("big"), 41943040);
    queue->checkAndAddTaskArray({task});
    ASSERT_TRUE(waitStarted(task));
    // The table checks only the calculation; this checks that the result is passed on when the
    // operation is made.
    EXPECT_EQ(operationFor(task)->threadCount(), 4) << "the operation gets the count";
}

TEST_F(DownloadQueueTest, ACompleteFileAtThePathGoesToHistoryWithoutADownload)
{
    makeQueue();
    // The declared size of 4 equals the length of "abcd" written below; that match lets the queue
    // take the file as already complete.
    auto task = fileTask(QStringLiteral("there.bin"), 4);
    QFile file(task->localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abcd");
    file.close();
    // The check of the disk happens within this call, so the task is in the history by the time it
    // returns and no spinning is needed.
    queue->checkAndAddTaskArray({task});
    EXPECT_TRUE(queue->historyTasks().contains(task));
    EXPECT_FALSE(queue->downloadTasks().contains(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_FALSE(operationFor(task)) << "no download was made";
    // No download ran, yet the queue has nothing left to do, so the report that all is complete is
    // still due.
    EXPECT_EQ(recorder->completedAll, 1);
}

TEST_F(DownloadQueueTest, TheLimitHoldsAFourthTaskUntilOneEnds)
{
    makeQueue();
    QList<AFTransferTaskPtr> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.append(fileTask(QStringLiteral("t%1").arg(i)));
    queue->checkAndAddTaskArray(tasks);
    EXPECT_EQ(tasks[0]->status(), AFTransferTask::Running) << "one call starts one task";
    EXPECT_EQ(tasks[1]->status(), AFTransferTask::Waiting);
    // Adding starts a single task, so the other slots have to be filled by hand before the limit
    // can be seen.
    queue->startTask(tasks[1]);
    queue->startTask(tasks[2]);
    // Starting a task at the limit is not an error: it stays Waiting, gets no operation and is
    // picked up when a slot frees.
    queue->startTask(tasks[3]);
    EXPECT_EQ(queue->gainDownloadingTaskCount(), 3);
    EXPECT_EQ(tasks[3]->status(), AFTransferTask::Waiting);
    EXPECT_FALSE(operationFor(tasks[3]));

    ASSERT_TRUE(waitStarted(tasks[1]));
    // The running count drops from 3 to 2, and the completion itself picks the next waiting task,
    // so tasks[3] starts without another call.
    completeDownload(tasks[1]);
    EXPECT_EQ(tasks[3]->status(), AFTransferTask::Running) << "a completion starts the next";
    EXPECT_EQ(recorder->completedAll, 0) << "tasks remain";
}

TEST_F(DownloadQueueTest, CompletedAllComesOnlyAfterTheLastCompletion)
{
    makeQueue();
    auto a = fileTask(QStringLiteral("a"));
    auto b = fileTask(QStringLiteral("b"));
    queue->checkAndAddTaskArray({a, b});
    // The add has started only a, so b needs its own call for both to run at once.
    queue->startTask(b);
    ASSERT_TRUE(waitStarted(a));
    ASSERT_TRUE(waitStarted(b));
    // Being offline is not an error the queue retries, so b moves to the failed list at once
    // instead of staying active for another attempt.
    failDownload(b, platform::Error(platform::kURLErrorDomain, platform::URLErrorNotConnectedToInternet, QStringLiteral("offline")));
    EXPECT_TRUE(queue->failedTasks().contains(b));
    EXPECT_EQ(recorder->completedAll, 0) << "a final failure never reports completion";
    completeDownload(a);
    // The failed b no longer counts as outstanding, so the completion of a empties the active list
    // and brings exactly one report.
    EXPECT_EQ(recorder->completedAll, 1);
    spinFor(std::chrono::milliseconds(5));
    EXPECT_EQ(recorder->statusesOf(QStringLiteral("a")).last(), AFTransferTask::Completed);
    EXPECT_EQ(recorder->statusesOf(QStringLiteral("b")).last(), AFTransferTask::Failed);
}

// Two tasks of one content: the second waits for the first and takes its file, or its place.
TEST_F(DownloadQueueTest, OneSHA1DownloadsOnce)
{
    // The three ways the first task can let go of the shared content. Each round uses names and a
    // SHA-1 of its own, such as "AABBCC0" and "AABBCC1".
    enum class Outcome { Completes, FailsFinally, Paused };
    for (const Outcome outcome : {Outcome::Completes, Outcome::FailsFinally, Outcome::Paused}) {
        SCOPED_TRACE(int(outcome));
        makeQueue();
        const QString sha1 = QStringLiteral("AABBCC%1").arg(int(outcome));
        auto first = fileTask(QStringLiteral("first%1").arg(int(outcome)), 4, sha1);
        auto second = fileTask(QStringLiteral("second%1").arg(int(outcome)), 4, sha1);
        queue->checkAndAddTaskArray({first, second});
        // There are free slots, so only the shared SHA-1 can keep the second task from starting
        // here.
        queue->startTask(second);
        ASSERT_TRUE(waitStarted(first));
        EXPECT_EQ(second->status(), AFTransferTask::Waiting) << "held back";
        EXPECT_FALSE(operationFor(second));
        // With the first still running, another scheduling pass must skip the held-back task, or
        // the same content would be downloaded twice.
        queue->startNextWaitingTask();
        EXPECT_FALSE(operationFor(second)) << "a held-back task is not chosen again";

        switch (outcome) {
        case Outcome::Completes:
            // The four bytes match the declared size of 4. The queue settles the second task from
            // this file within the same call, which is why its status can be read straight after.
            completeDownload(first, QByteArray("same"));
            EXPECT_EQ(second->status(), AFTransferTask::Completed);
            {
                QFile copy(second->localPath());
                ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
                EXPECT_EQ(copy.readAll(), QByteArray("same"));
            }
            // Unlike a downloaded task, which moves to the history, one settled by copying is
            // still found in the active list.
            EXPECT_TRUE(queue->downloadTasks().contains(second)) << "a copy keeps its place";
            EXPECT_FALSE(operationFor(second));
            break;
        case Outcome::FailsFinally:
            // This code is not one that gets retried, so the failure is final and the content is
            // released at once.
            failDownload(first, platform::Error(platform::kURLErrorDomain, -1100, QStringLiteral("gone")));
            ASSERT_TRUE(waitStarted(second)) << "the second downloads in the first's place";
            break;
        case Outcome::Paused:
            queue->pauseTask(first);
            EXPECT_EQ(first->status(), AFTransferTask::Paused);
            ASSERT_TRUE(waitStarted(second)) << "a pause releases the content";
            // The roles are now swapped: the second holds the content, so resuming the first must
            // not start another download of it.
            queue->startTask(first);
            EXPECT_EQ(first->status(), AFTransferTask::Waiting) << "now the first waits behind the second";
            break;
        }
        // Ends the round's queue by hand so that the next makeQueue starts afresh. The framework
        // calls TearDown once more after the test, so it has to bear being called repeatedly.
        TearDown();
        // A new recorder keeps this round's statuses and counts out of the next one.
        recorder = std::make_shared<QueueRecorder>();
    }
}

TEST_F(DownloadQueueTest, ProgressReachesTheDelegateInBatches)
{
    makeQueue();
    auto task = fileTask(QStringLiteral("p"), 1000);
    queue->checkAndAddTaskArray({task});
    ASSERT_TRUE(waitStarted(task));
    queue->stopProgressUpdateTimer(); // the flush is driven by hand below
    const auto operation = operationFor(task);
    operation->report(100, 1000, 0);
    operation->report(250, 1000, 0);
    // Reports arrive through the event loop. The task's own size is updated as they come, while
    // the delegate hears nothing until a flush.
    ASSERT_TRUE(spinUntil([&] { return task->transferredSize() == 250; }));
    EXPECT_TRUE(recorder->progress.isEmpty()) << "reports only fill the cache";
    // The two reports collapse into one message with the latest value: 250 of 1000 bytes is 0.25,
    // and the 100 is never sent.
    queue->batchUpdateProgress();
    ASSERT_EQ(recorder->progress.size(), 1);
    EXPECT_FLOAT_EQ(recorder->progress.first().second, 0.25f);
    queue->batchUpdateProgress();
    EXPECT_EQ(recorder->progress.size(), 1) << "an empty cache sends nothing";

    // The fraction is turned back into bytes from the total size, 0.5 * 1000 = 500, and the
    // delegate is told without a flush.
    queue->updateTask(task, 0.5f);
    EXPECT_EQ(task->transferredSize(), 500);
    EXPECT_EQ(recorder->progress.size(), 2) << "a direct update goes out at once";
}

TEST_F(DownloadQueueTest, AddingByIdentifiersTakesTheReplysNameAndAFreshPath)
{
    makeQueue();
    // The empty third argument is the pick code. An address is asked for by pick code, so the call
    // ends before any request.
    queue->addDownloadTaskWithFileID(QStringLiteral("f1"), QStringLiteral("a.txt"), QString(), 5);
    EXPECT_TRUE(addressRequests.isEmpty()) << "no pick code, no request";

    // An empty file is enough to occupy the name and force the numbered path checked below.
    QFile existing(downloads() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    addresses.insert(QStringLiteral("pc1"), QStringLiteral("http://127.0.0.1:9/file/f1"));
    queue->setMaxConcurrentDownloadCount(0);
    queue->addDownloadTaskWithFileID(QStringLiteral("f1"), QStringLiteral("a.txt"), QStringLiteral("pc1"), 5);
    // The task is made only when the reply with the address comes in, so the list is still empty
    // when the call returns.
    ASSERT_TRUE(spinUntil([&] { return queue->downloadTasks().size() == 1; }));
    const auto task = queue->downloadTasks().first();
    EXPECT_EQ(task->localPath(), downloads() + QStringLiteral("/a (1).txt")) << "an existing file is not taken over";
    EXPECT_EQ(task->fileID(), QStringLiteral("f1"));
    EXPECT_EQ(task->pickCode(), QStringLiteral("pc1"));
    EXPECT_EQ(task->totalSize(), 5);

    // A name from the reply that is not one safe file name adds nothing.
    queue->cancelAllDownloadTask();
    queue->waitForPendingSaves();
    makeQueue([](AFDownloadQueueManager::Options &options) {
        options.fetchDownloadURL = [](const AFFileNodePtr &, AFDownloadQueueManager::DownloadURLCompletion completion) {
            // The completion is called before the fetch returns, so the outcome can be checked
            // right after the add without spinning.
            completion(QStringLiteral("f2"), QStringLiteral("http://127.0.0.1:9/file/f2"), {}, QStringLiteral("../escape.txt"),
                       std::nullopt);
        };
    });
    queue->addDownloadTaskWithFileID(QStringLiteral("f2"), QStringLiteral("b.txt"), QStringLiteral("pc2"), 5);
    EXPECT_TRUE(queue->downloadTasks().isEmpty());
}

TEST_F(DownloadQueueTest, AMissingAddressIsFetchedOnceWhileTheTaskRuns)
{
    makeQueue();
    addresses.insert(QStringLiteral("pc-n"), QStringLiteral("http://127.0.0.1:9/file/n"));
    auto task = fileTask(QStringLiteral("n"));
    // Validation refuses a task without an address, so the task is added with one while nothing
    // can start, and loses it before the limit is raised.
    queue->setMaxConcurrentDownloadCount(0);
    queue->checkAndAddTaskArray({task});
    task->setRemoteURL(QString()); // an address that went stale
    queue->setMaxConcurrentDownloadCount(3);
    // The first call marks the task as running before the reply arrives, so the second finds
    // nothing waiting and sends no second request.
    queue->startNextWaitingTask();
    queue->startNextWaitingTask();
    EXPECT_EQ(addressRequests.size(), 1) << "running while the address is fetched";
    // The reply replaces the task with a new object under a new identifier. The old task also
    // counts as running during the fetch, so the count alone would not show that the exchange has
    // happened.
    ASSERT_TRUE(spinUntil([&] { return queue->gainDownloadingTaskCount() == 1 && !queue->downloadTasks().contains(task); }));
    const auto fresh = queue->downloadTasks().first();
    EXPECT_EQ(fresh->remoteURL(), QStringLiteral("http://127.0.0.1:9/file/n"));
    EXPECT_EQ(fresh->localPath(), task->localPath());
    EXPECT_NE(fresh->taskID(), task->taskID());
    EXPECT_TRUE(waitStarted(fresh));
}

TEST_F(DownloadQueueTest, AcceptedFilesAreHandedToTheDownloadManager)
{
    makeQueue([](AFDownloadQueueManager::Options &options) { options.handOverToTransferManager = true; });
    queue->setMaxConcurrentDownloadCount(0);
    auto task = fileTask(QStringLiteral("shared.bin"), 77);
    queue->checkAndAddTaskArray({task});
    // The shared manager serves the whole process, so a count of one relies on no records being
    // left from earlier tests.
    const auto managed = AFTransferManager::sharedManager()->allTasks();
    ASSERT_EQ(managed.size(), 1);
    // Both records describe the same file by path and size but are separate objects, so the two
    // owners do not change each other's task.
    EXPECT_NE(managed.first(), task) << "the manager keeps a record of its own";
    EXPECT_EQ(managed.first()->localPath(), task->localPath());
    EXPECT_EQ(managed.first()->totalSize(), 77);
}

TEST_F(DownloadQueueTest, RemovingAndCancellingReleaseTheContent)
{
    makeQueue();
    auto first = fileTask(QStringLiteral("r1"), 4, QStringLiteral("SAME"));
    auto second = fileTask(QStringLiteral("r2"), 4, QStringLiteral("SAME"));
    auto third = fileTask(QStringLiteral("r3"), 4, QStringLiteral("SAME"));
    queue->checkAndAddTaskArray({first, second, third});
    // Slots are free for all three, so the second and third are held back by the content alone.
    queue->startTask(second);
    queue->startTask(third);
    ASSERT_TRUE(waitStarted(first));
    // Cancelling takes the task off the list and hands the content to the second; removing the
    // second below must do the same for the third.
    queue->cancelTask(first);
    EXPECT_EQ(first->status(), AFTransferTask::Cancelled);
    EXPECT_FALSE(queue->downloadTasks().contains(first));
    ASSERT_TRUE(waitStarted(second));
    queue->removeTask(second);
    ASSERT_TRUE(waitStarted(third)) << "each release lets the next held-back task take over";
}

TEST_F(DownloadQueueTest, PauseAllStartAllAndCleanAll)
{
    makeQueue();
    auto a = fileTask(QStringLiteral("ca"));
    auto b = fileTask(QStringLiteral("cb"));
    queue->checkAndAddTaskArray({a, b});
    queue->startTask(b);
    ASSERT_TRUE(waitStarted(a));
    ASSERT_TRUE(waitStarted(b));
    queue->pauseAllDownloadTask();
    EXPECT_EQ(a->status(), AFTransferTask::Paused);
    EXPECT_EQ(b->status(), AFTransferTask::Paused);
    // Gives the cancelled operations time to report. An error from them at this point would
    // wrongly turn paused tasks into failed ones.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(queue->failedTasks().isEmpty()) << "cancelled operations report nothing";
    EXPECT_EQ(queue->downloadTasks().size(), 2);

    // Paused tasks are included: both become eligible again, but only one starts, and b follows
    // when a completes.
    queue->startAllWaitingTasks();
    EXPECT_EQ(a->status(), AFTransferTask::Running) << "one call starts one task";
    EXPECT_EQ(b->status(), AFTransferTask::Waiting);
    ASSERT_TRUE(waitStarted(a));
    completeDownload(a);
    ASSERT_TRUE(waitStarted(b));
    failDownload(b, platform::Error(platform::kURLErrorDomain, platform::URLErrorNotConnectedToInternet));
    ASSERT_EQ(queue->historyTasks().size(), 1);
    ASSERT_EQ(queue->failedTasks().size(), 1);

    // Retrying by hand takes the task off the failed list, counts the attempt and clears the old
    // error.
    queue->retryTask(b);
    EXPECT_TRUE(queue->failedTasks().isEmpty());
    EXPECT_EQ(b->retryCount(), 1);
    EXPECT_FALSE(b->error());
    bool called = false;
    queue->cleanAllTasksWithCompletion([&called] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(queue->downloadTasks().isEmpty());
    EXPECT_TRUE(queue->historyTasks().isEmpty());
    // The save has to be on disk before another queue is created on the folder, since that queue
    // reads the file as it is made.
    queue->waitForPendingSaves();
    EXPECT_EQ(AFDownloadQueueManager::create(QStringLiteral("default"), {.tasksFolder = tasksFolder()})->downloadTasks().size(), 0)
        << "the emptied list was saved";
}

// The queue with the real download operation against the stand-in's download host: two files, one
// of them over several connections, end in the downloads folder with their content.
TEST_F(DownloadQueueTest, EndToEndAgainstTheStandIn)
{
    standin::VexoService service;
    ASSERT_TRUE(service.start());
    const auto host = standin::DownloadHost::of(service);
    // Without a factory the queue builds the real download operation.
    makeQueue([](AFDownloadQueueManager::Options &options) { options.operationFactory = nullptr; });
    struct File {
        QString name;
        qint64 size;
        quint32 seed;
    };
    // 20971521 bytes is the smallest size that gets two connections. The seeds differ, so the two
    // files cannot be mistaken for one another.
    const QList<File> files{{QStringLiteral("small.bin"), 300000, 1}, {QStringLiteral("large.bin"), 20971521, 2}};
    QList<AFTransferTaskPtr> tasks;
    for (const File &file : files) {
        const QString id = host->addFile(QStringLiteral("0"), file.name, file.size, file.seed);
        auto task = AFTransferTask::downloadTaskWithName(file.name, host->addressOf(id), downloads() + QLatin1Char('/') + file.name);
        task->setTotalSize(file.size);
        task->setFileID(id);
        task->setExpectedSHA1(standin::RemoteTree::of(service)->entry(id)->sha1.toLower());
        tasks.append(task);
    }
    queue->checkAndAddTaskArray(tasks);
    // Adding both starts only the first; this call makes them download side by side.
    queue->startTask(tasks[1]);
    ASSERT_TRUE(spinUntil([&] { return queue->historyTasks().size() == 2; }, std::chrono::seconds(60)))
        << "failed: " << queue->failedTasks().size();
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name.toStdString());
        QFile file(tasks[i]->localPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing some 20 MB of bytes.
        EXPECT_TRUE(file.readAll() == standin::DownloadHost::contentFor(files[i].size, files[i].seed));
    }
    EXPECT_EQ(recorder->completedAll, 1);
    // One entry is added for each download request, blank when it carries no Range header. At
    // least three are needed: one for the small file and two for the large one.
    QStringList ranges;
    for (const auto &request : service.requests()) {
        if (request.role == QStringLiteral("download"))
            ranges.append(request.header(QStringLiteral("Range")));
    }
    EXPECT_GE(ranges.size(), 3) << "the large file went over two connections";
}

} // namespace
} // namespace tests
