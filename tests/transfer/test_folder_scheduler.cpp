// The folder download scheduler: admission, control operations, child events and the folder's
// final status, driven through a recording delegate with fake timers and clock.
#include "tests/transfer/folder_scheduler_fixture.h"

#include "model/AFErrors.h"

#include <QFileInfo>

#include <algorithm>
#include <random>
#include <thread>

using namespace tests;

namespace {

QList<qint64> kilobytes(std::initializer_list<int> sizes)
{
    QList<qint64> list;
    for (int size : sizes)
        list.append(qint64(size) * 1000);
    return list;
}

} // namespace

// Twelve files of 1 to 12 KB in shuffled order: five smallest first, then each child that ends
// (completing or failing) lets the next smallest in.
TEST_F(FolderSchedulerTest, AdmitsFiveSmallestFirstAndOneMorePerEndedChild)
{
    // sizes by child index: index i has (order[i]) KB
    const QList<int> order{7, 3, 12, 1, 9, 5, 11, 2, 8, 4, 10, 6};
    QList<qint64> sizes;
    for (int kb : order)
        sizes.append(qint64(kb) * 1000);
    auto task = makeFolder(QStringLiteral("twelve"), sizes);
    auto idOfSize = [&](int kb) { return childID(QStringLiteral("twelve"), int(order.indexOf(kb))); };

    start(task);
    EXPECT_EQ(delegate->count("startFolder", task), 1);
    EXPECT_EQ(delegate->children("startChild"),
              (QStringList{idOfSize(1), idOfSize(2), idOfSize(3), idOfSize(4), idOfSize(5)}));
    EXPECT_EQ(task->activeChildCount(), 5);
    EXPECT_EQ(scheduler->activeChildDownloads(), 5);
    EXPECT_TRUE(scheduler->isRunning());

    // End children in the order they were admitted: alternately complete and fail.
    for (int kb = 1; kb <= 12; ++kb) {
        SCOPED_TRACE(kb);
        const auto file = child(task, idOfSize(kb));
        if (kb % 4 == 0)
            scheduler->childFileDidFailWithError(file, platform::Error(QStringLiteral("X"), 7, QStringLiteral("x")), task);
        else
            scheduler->childFileDidComplete(file);
        drain();
        const QStringList started = delegate->children("startChild");
        EXPECT_EQ(started.size(), std::min(12, kb + 5));
        if (kb + 5 <= 12) {
            EXPECT_EQ(started.last(), idOfSize(kb + 5));
        }
        EXPECT_LE(task->activeChildCount(), 5);
    }
    EXPECT_EQ(task->status(), AFTransferTask::PartiallyCompleted);
    EXPECT_EQ(task->completedChildCount(), 9);
    EXPECT_EQ(task->failedChildCount(), 3);
}

// Every folder has five places of its own, whatever the other folders hold.
TEST_F(FolderSchedulerTest, EachFolderHasItsOwnFivePlaces)
{
    auto first = makeFolder(QStringLiteral("a"), kilobytes({1, 2, 3, 4, 5, 6, 7}));
    auto second = makeFolder(QStringLiteral("b"), kilobytes({1, 2, 3, 4, 5}));
    start(first);
    start(second);
    EXPECT_EQ(delegate->children("startChild", first).size(), 5);
    EXPECT_EQ(delegate->children("startChild", second).size(), 5);
    EXPECT_EQ(scheduler->activeChildDownloads(), 10);
    EXPECT_EQ(scheduler->activeTasks(), (QList<AFTransferTaskPtr>{first, second}));
    EXPECT_EQ(scheduler->currentFolderTask(), second);
}

TEST_F(FolderSchedulerTest, ChildWithoutPickCodeFailsAtOnceAndTheNextIsAdmitted)
{
    auto task = makeFolder(QStringLiteral("p"), kilobytes({1, 2, 3, 4, 5, 6}));
    child(task, childID(QStringLiteral("p"), 0))->setPickCode(QString());
    start(task);
    ASSERT_EQ(delegate->count("failChild"), 1);
    const auto &failure = *std::find_if(delegate->m_events.begin(), delegate->m_events.end(),
                                        [](const auto &e) { return e.kind == "failChild"; });
    EXPECT_EQ(failure.fileID, childID(QStringLiteral("p"), 0));
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->domain, AFTransferErrorDomain);
    EXPECT_EQ(failure.error->code, -1);
    EXPECT_EQ(failure.error->localizedDescription, QStringLiteral("文件pickCode为空"));
    EXPECT_EQ(statusOf(task, childID(QStringLiteral("p"), 0)), AFTransferTask::Failed);
    // The five others are in flight: the sixth took the failed one's place.
    EXPECT_EQ(delegate->children("startChild").size(), 5);
    EXPECT_EQ(delegate->children("startChild").last(), childID(QStringLiteral("p"), 5));
    EXPECT_EQ(task->activeChildCount(), 5);
}

// Several children without a pick code fail one after another, without nesting passes.
TEST_F(FolderSchedulerTest, FolderOfChildrenWithoutPickCodesEndsFailed)
{
    QList<qint64> sizes(300, 10);
    auto task = makeFolder(QStringLiteral("nopick"), sizes, false);
    start(task);
    ASSERT_TRUE(spinUntil([&] {
        scheduler->waitUntilIdle();
        return task->status() == AFTransferTask::Failed;
    }));
    drain();
    EXPECT_EQ(task->failedChildCount(), 300);
    EXPECT_EQ(delegate->count("failChild"), 300);
    EXPECT_EQ(delegate->count("completeFolder"), 0);
    EXPECT_FALSE(scheduler->isRunning());
}

TEST_F(FolderSchedulerTest, FolderWithoutChildrenCompletesAtOnce)
{
    auto task = makeFolder(QStringLiteral("empty"), {});
    start(task);
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_TRUE(task->finishTime().isValid());
    EXPECT_EQ(delegate->kinds(), (std::vector<std::string>{"startFolder", "completeFolder"}));
    EXPECT_FALSE(QFileInfo::exists(resumeFolder() + QStringLiteral("/id-empty")));
    EXPECT_TRUE(scheduler->activeTasks().isEmpty());
    EXPECT_FALSE(scheduler->isRunning());
}

// The final status of a folder of three children, with and without another folder busy.
TEST_F(FolderSchedulerTest, FinalStatusComesFromTheFoldersOwnChildren)
{
    struct Row {
        const char *name;
        int completing;
        qint64 expected;
    };
    const Row rows[] = {{"allComplete", 3, AFTransferTask::Completed},
                        {"twoOfThree", 2, AFTransferTask::PartiallyCompleted},
                        {"noneComplete", 0, AFTransferTask::Failed}};
    for (const bool otherBusy : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (otherBusy ? " with another folder busy" : ""));
            restart();
            AFTransferTaskPtr other;
            if (otherBusy) {
                other = makeFolder(QStringLiteral("other"), kilobytes({1, 2}));
                start(other);
            }
            auto task = makeFolder(QStringLiteral("three"), kilobytes({1, 2, 3}));
            start(task);
            for (int i = 0; i < 3; ++i) {
                const auto file = child(task, childID(QStringLiteral("three"), i));
                if (i < row.completing)
                    scheduler->childFileDidComplete(file);
                else
                    scheduler->childFileDidFailWithError(file, platform::Error(QStringLiteral("D"), 2), task);
            }
            drain();
            EXPECT_EQ(task->status(), row.expected);
            EXPECT_TRUE(task->finishTime().isValid());
            EXPECT_EQ(delegate->count("completeFolder", task), row.expected == AFTransferTask::Completed ? 1 : 0);
            if (row.expected == AFTransferTask::PartiallyCompleted) {
                ASSERT_TRUE(task->error());
                EXPECT_EQ(task->error()->domain, AFErrorDomain);
                EXPECT_EQ(task->error()->code, 1007);
                EXPECT_EQ(task->error()->localizedDescription, QStringLiteral("文件夹下载部分失败：2个成功，1个失败"));
            }
            // A completed folder leaves the list; a failed or partial one stays for a retry.
            EXPECT_EQ(scheduler->activeTasks().contains(task), row.expected != AFTransferTask::Completed);
            // The other folder keeps its children and the scheduler keeps running for it.
            EXPECT_EQ(scheduler->isRunning(), otherBusy);
            if (otherBusy) {
                EXPECT_EQ(scheduler->activeChildDownloads(), 2);
                EXPECT_EQ(other->status(), AFTransferTask::Running);
            }
        }
    }
}

// A completion counts only for a child in flight.
TEST_F(FolderSchedulerTest, CompletionOfAChildNotInFlightIsIgnored)
{
    for (const qint64 status : {AFTransferTask::Waiting, AFTransferTask::Paused, AFTransferTask::Completed,
                                AFTransferTask::Failed}) {
        SCOPED_TRACE(status);
        restart();
        auto task = makeFolder(QStringLiteral("c"), kilobytes({1, 2}));
        start(task);
        const QString id = childID(QStringLiteral("c"), 0);
        task->updateChildFileStatus(status, id);
        const auto before = delegate->m_events.size();
        const QVariantMap progress = task->childFileProgress();
        scheduler->childFileDidComplete(child(task, id));
        drain();
        EXPECT_EQ(delegate->m_events.size(), before);
        EXPECT_EQ(statusOf(task, id), status);
        EXPECT_EQ(task->childFileProgress(), progress);
        EXPECT_TRUE(timers.liveWithInterval(kSaveDelay).empty());
    }
}

// Within one event the folder's progress goes out before the child's callback.
TEST_F(FolderSchedulerTest, FolderProgressPrecedesEachChildCallback)
{
    auto task = makeFolder(QStringLiteral("o"), kilobytes({1, 2, 3, 4}));
    start(task);
    delegate->m_events.clear();
    scheduler->childFileDidUpdateProgress(child(task, childID(QStringLiteral("o"), 0)), 0.5);
    scheduler->childFileDidComplete(child(task, childID(QStringLiteral("o"), 1)));
    scheduler->childFileDidFailWithError(child(task, childID(QStringLiteral("o"), 2)), platform::Error(QStringLiteral("E"), 1), task);
    drain();
    EXPECT_EQ(delegate->kinds(), (std::vector<std::string>{"folderProgress", "progressChild", "folderProgress",
                                                           "completeChild", "folderProgress", "failChild"}));
}

// Progress beyond 0...1 is clamped; bytes never exceed the total; speed from the injected clock.
TEST_F(FolderSchedulerTest, FolderBytesAndSpeed)
{
    auto task = makeFolder(QStringLiteral("s"), {2'000'000, 1000, 1000});
    start(task);
    scheduler->childFileDidUpdateProgress(child(task, childID(QStringLiteral("s"), 1)), 1.5);
    scheduler->childFileDidUpdateProgress(child(task, childID(QStringLiteral("s"), 2)), -0.2);
    drain();
    EXPECT_EQ(task->transferredSize(), 1000);

    const auto big = child(task, childID(QStringLiteral("s"), 0));
    scheduler->childFileDidUpdateProgress(big, 0.25); // 500,000 bytes more
    drain();
    clockSeconds = clockSeconds + 0.5;
    scheduler->childFileDidUpdateProgress(big, 0.75); // 1,000,000 bytes more, half a second later
    drain();
    EXPECT_EQ(task->transferredSize(), 1'501'000);
    EXPECT_DOUBLE_EQ(task->transferSpeed(), 2'000'000.0);
    // No new bytes: the speed stays.
    clockSeconds = clockSeconds + 0.5;
    scheduler->childFileDidUpdateProgress(big, 0.75);
    drain();
    EXPECT_DOUBLE_EQ(task->transferSpeed(), 2'000'000.0);
    EXPECT_DOUBLE_EQ(delegate->m_events.back().value, 0.75);
}

TEST_F(FolderSchedulerTest, ChildEventsOfUnknownChildrenAreDropped)
{
    auto task = makeFolder(QStringLiteral("u"), kilobytes({1}));
    start(task);
    delegate->m_events.clear();
    auto stranger = AFFileNode::create(QStringLiteral("stranger"), QStringLiteral("x"), QStringLiteral("x"));
    scheduler->childFileDidUpdateProgress(stranger, 0.5);
    scheduler->childFileDidComplete(stranger);
    scheduler->childFileDidPauseWithError(stranger);
    scheduler->childFileDidDelayForSHA1Conflict(stranger);
    scheduler->childFileDidFailWithError(stranger, platform::Error(QStringLiteral("E"), 1), task);
    drain();
    EXPECT_TRUE(delegate->m_events.empty());
    EXPECT_FALSE(task->childFileStatus().contains(QStringLiteral("stranger")));
}

// The SHA-1 gate's delay frees exactly one place: the folder never holds more than five.
TEST_F(FolderSchedulerTest, Sha1DelayFreesOnePlaceOnly)
{
    auto task = makeFolder(QStringLiteral("h"), kilobytes({1, 2, 3, 4, 5, 6, 7}));
    start(task);
    ASSERT_EQ(task->activeChildCount(), 5);
    const QString delayed = childID(QStringLiteral("h"), 0);
    task->updateChildFileStatus(AFTransferTask::Waiting, delayed); // the manager's part
    scheduler->childFileDidDelayForSHA1Conflict(child(task, delayed));
    drain();
    EXPECT_EQ(task->activeChildCount(), 5);
    EXPECT_EQ(scheduler->activeChildDownloads(), 5);
    EXPECT_EQ(delegate->children("startChild").size(), 6);
}

TEST_F(FolderSchedulerTest, TickRunsAPassAndStopsWithTheScheduler)
{
    auto task = makeFolder(QStringLiteral("t"), kilobytes({1, 2, 3, 4, 5, 6}));
    start(task);
    auto ticks = timers.liveWithInterval(kTick);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(ticks.front()->repeats());
    ASSERT_EQ(delegate->children("startChild").size(), 5);
    // The manager marks a child done on its own, without an event: only the tick finds the place.
    task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("t"), 0));
    drain();
    EXPECT_EQ(delegate->children("startChild").size(), 5);
    ticks.front()->fire();
    drain();
    EXPECT_EQ(delegate->children("startChild").size(), 6);
    EXPECT_EQ(delegate->children("startChild").last(), childID(QStringLiteral("t"), 5));
    // Pausing the only folder stops the scheduler and its tick.
    scheduler->pauseDownloadForTask(task);
    drain();
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_TRUE(ticks.front()->isCancelled());
    EXPECT_TRUE(timers.liveWithInterval(kTick).empty());
}

// ---- control -----------------------------------------------------------------------------------

TEST_F(FolderSchedulerTest, PauseParksChildrenInFlightAndSchedulesNothingMore)
{
    auto task = makeFolder(QStringLiteral("pz"), kilobytes({1, 2, 3, 4, 5, 6}));
    start(task);
    scheduler->pauseDownloadForTask(task);
    drain();
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_EQ(scheduler->activeChildDownloads(), 0);
    EXPECT_EQ(task->activeChildCount(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(statusOf(task, childID(QStringLiteral("pz"), i)), AFTransferTask::Paused) << i;
    EXPECT_EQ(delegate->count("pauseFolder", task), 1);
    EXPECT_EQ(delegate->children("startChild").size(), 5);
    EXPECT_FALSE(scheduler->isRunning());
    // The manager reports the stopped transfers as paused: nothing is admitted.
    scheduler->childFileDidPauseWithError(child(task, childID(QStringLiteral("pz"), 0)));
    drain();
    EXPECT_EQ(delegate->children("startChild").size(), 5);

    // Starting it again admits the five smallest pending children again.
    start(task);
    EXPECT_EQ(delegate->children("startChild").size(), 10);
    EXPECT_EQ(task->activeChildCount(), 5);
}

TEST_F(FolderSchedulerTest, CancelEndsEveryChildAndForgetsTheFolder)
{
    auto task = makeFolder(QStringLiteral("cx"), kilobytes({1, 2, 3, 4, 5, 6}));
    start(task);
    scheduler->childFileDidComplete(child(task, childID(QStringLiteral("cx"), 0)));
    drain();
    fireSaveTimer();
    ASSERT_TRUE(QFileInfo::exists(scheduler->resumeDataFilePathForTask(task)));
    scheduler->cancelDownloadForTask(task);
    drain();
    EXPECT_EQ(task->status(), AFTransferTask::Cancelled);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statusOf(task, childID(QStringLiteral("cx"), i)), AFTransferTask::Cancelled) << i;
    EXPECT_EQ(scheduler->activeChildDownloads(), 0);
    EXPECT_TRUE(scheduler->activeTasks().isEmpty());
    EXPECT_EQ(delegate->count("cancelFolder", task), 1);
    EXPECT_FALSE(QFileInfo::exists(resumeFolder() + QStringLiteral("/id-cx")));
    // A failure reported for a child of the cancelled folder changes nothing.
    scheduler->childFileDidFailWithError(child(task, childID(QStringLiteral("cx"), 1)), platform::Error(QStringLiteral("E"), 1), task);
    drain();
    EXPECT_EQ(statusOf(task, childID(QStringLiteral("cx"), 1)), AFTransferTask::Cancelled);
}

// Retry puts the folder back under scheduling: all failed children, or only the chosen ones.
TEST_F(FolderSchedulerTest, RetryOfAllFailedChildrenAndOfAChosenSet)
{
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "chosen set" : "all failed");
        restart();
        auto task = makeFolder(QStringLiteral("rt"), kilobytes({1, 2, 3, 4}));
        start(task);
        for (int i = 0; i < 4; ++i) {
            const auto file = child(task, childID(QStringLiteral("rt"), i));
            if (i == 0)
                scheduler->childFileDidComplete(file);
            else
                scheduler->childFileDidFailWithError(file, platform::Error(QStringLiteral("E"), i), task);
        }
        drain();
        ASSERT_EQ(task->status(), AFTransferTask::PartiallyCompleted);
        ASSERT_FALSE(scheduler->isRunning());
        // A cancelled folder that left the list comes back as well.
        scheduler->cancelDownloadForTask(task);
        drain();
        for (int i = 1; i < 4; ++i) {
            task->updateChildFileStatus(AFTransferTask::Failed, childID(QStringLiteral("rt"), i));
            task->setErrorForChildFile(platform::Error(QStringLiteral("E"), i), childID(QStringLiteral("rt"), i));
        }
        task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("rt"), 0));
        delegate->m_events.clear();

        const QString picked = childID(QStringLiteral("rt"), 2);
        if (chosen)
            scheduler->retryDownloadForTask(task, QSet<QString>{picked, childID(QStringLiteral("rt"), 0)});
        else
            scheduler->retryDownloadForTask(task);
        drain();
        EXPECT_TRUE(scheduler->isRunning());
        EXPECT_EQ(task->status(), AFTransferTask::Running);
        EXPECT_FALSE(task->error());
        EXPECT_TRUE(scheduler->activeTasks().contains(task));
        const QStringList expected = chosen ? QStringList{picked}
                                            : QStringList{childID(QStringLiteral("rt"), 1), picked,
                                                          childID(QStringLiteral("rt"), 3)};
        EXPECT_EQ(delegate->children("startChild"), expected);
        EXPECT_FALSE(task->errorForChildFile(picked));
        if (chosen) {
            EXPECT_EQ(statusOf(task, childID(QStringLiteral("rt"), 1)), AFTransferTask::Failed);
            EXPECT_TRUE(task->errorForChildFile(childID(QStringLiteral("rt"), 1)));
        }
        EXPECT_EQ(statusOf(task, childID(QStringLiteral("rt"), 0)), AFTransferTask::Completed);
    }
}

TEST_F(FolderSchedulerTest, ResetTaskForgetsOnlyThatFolder)
{
    auto first = makeFolder(QStringLiteral("f1"), kilobytes({1, 2}));
    auto second = makeFolder(QStringLiteral("f2"), kilobytes({1, 2}));
    start(first);
    start(second);
    {
        std::lock_guard<std::mutex> lock(listMutex);
        managerList.removeAll(second);
    }
    scheduler->resetTask(second);
    second->clearChildData(); // what the manager does with a removed task, at once
    drain();
    EXPECT_EQ(scheduler->activeTasks(), QList<AFTransferTaskPtr>{first});
    EXPECT_EQ(scheduler->activeChildDownloads(), 2);
    EXPECT_FALSE(scheduler->currentFolderTask());
    EXPECT_TRUE(scheduler->isRunning());
    EXPECT_EQ(scheduler->folderDownloadStatusDescription(), QStringLiteral("无任务"));

    scheduler->reset();
    drain();
    EXPECT_EQ(scheduler->activeChildDownloads(), 0);
    EXPECT_EQ(scheduler->activeTasks(), QList<AFTransferTaskPtr>{first});
}

// A completed folder is handled once: it leaves the list, a later pass does not announce it
// again and no save writes its resume file back.
TEST_F(FolderSchedulerTest, CompletedFolderIsHandledOnce)
{
    auto first = makeFolder(QStringLiteral("once"), kilobytes({1, 2}));
    start(first);
    scheduler->childFileDidComplete(child(first, childID(QStringLiteral("once"), 0)));
    scheduler->childFileDidComplete(child(first, childID(QStringLiteral("once"), 1)));
    drain();
    EXPECT_EQ(first->status(), AFTransferTask::Completed);
    EXPECT_EQ(delegate->count("completeFolder", first), 1);
    auto second = makeFolder(QStringLiteral("next"), kilobytes({1}));
    start(second);
    fireSaveTimer();
    EXPECT_EQ(delegate->count("completeFolder", first), 1);
    EXPECT_FALSE(QFileInfo::exists(resumeFolder() + QStringLiteral("/id-once")));
    EXPECT_TRUE(QFileInfo::exists(scheduler->resumeDataFilePathForTask(second)));
}

// Events from several threads while saves run: every event is counted once.
TEST_F(FolderSchedulerTest, EventsFromSeveralThreadsDuringSaves)
{
    constexpr int kThreads = 4;
    auto task = makeFolder(QStringLiteral("mt"), QList<qint64>(40, 1000));
    start(task);
    // Joined when the case returns early on a failed assertion too (a joinable std::thread
    // would end the whole suite there).
    std::vector<std::jthread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
            }
            for (int round = 0; round < 200; ++round) {
                const auto file = child(task, childID(QStringLiteral("mt"), (t * 7 + round) % 40));
                scheduler->childFileDidUpdateProgress(file, double(round % 10) / 10.0);
                if (round % 25 == 0)
                    scheduler->saveResumeData();
                (void)scheduler->activeChildDownloads();
                (void)scheduler->folderDownloadStatusDescription();
            }
        });
    }
    go = true;
    // The main thread completes whatever is in flight until all forty are done.
    ASSERT_TRUE(spinUntil([&] {
        for (const AFFileNodePtr &file : task->activeChildFiles())
            scheduler->childFileDidComplete(file);
        scheduler->saveResumeDataImmediately();
        scheduler->waitUntilIdle();
        return task->completedChildCount() == 40;
    }));
    for (auto &thread : threads)
        thread.join();
    drain();
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(delegate->count("completeChild"), 40);
    EXPECT_EQ(delegate->count("completeFolder"), 1);
    EXPECT_EQ(scheduler->activeChildDownloads(), 0);
}

// A completion that leaves nothing in flight while the folder still waits for a child asks for one
// more pass a moment later; a child without an identifier is never admitted.
TEST_F(FolderSchedulerTest, CompletionWithNothingInFlightAsksForOneMorePass)
{
    auto task = makeFolder(QStringLiteral("rc"), kilobytes({1, 2, 3}));
    auto files = *task->childFiles();
    files[2]->setFileID(QString());
    task->setChildFileStatus({});
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("rc-root"));
    start(task);
    EXPECT_EQ(delegate->children("startChild"), (QStringList{childID("rc", 0), childID("rc", 1)}));
    scheduler->childFileDidComplete(files[0]);
    drain();
    EXPECT_TRUE(timers.withInterval(kRecheck).empty()); // the other child is still in flight
    scheduler->childFileDidComplete(files[1]);
    drain();
    const auto rechecks = timers.liveWithInterval(kRecheck);
    ASSERT_EQ(rechecks.size(), 1u);
    EXPECT_FALSE(rechecks.front()->repeats());
    EXPECT_EQ(task->status(), AFTransferTask::Running);
    const auto starts = delegate->m_events.size();
    rechecks.front()->fire();
    drain();
    EXPECT_EQ(delegate->m_events.size(), starts); // still nothing it may admit
}

// Starting a folder again while its children are in flight neither restores its saved state over
// them nor admits more than its five.
TEST_F(FolderSchedulerTest, StartingARunningFolderAgainKeepsItsChildrenInFlight)
{
    auto task = makeFolder(QStringLiteral("twice"), kilobytes({1, 2, 3, 4, 5, 6, 7}));
    start(task);
    scheduler->saveResumeDataImmediately(); // a file with five children running
    drain();
    start(task);
    EXPECT_EQ(delegate->children("startChild").size(), 5);
    EXPECT_EQ(task->activeChildCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(statusOf(task, childID(QStringLiteral("twice"), i)), AFTransferTask::Running) << i;
}

// Two records of one child (a damaged list) make one transfer.
TEST_F(FolderSchedulerTest, DuplicateChildRecordsAreAdmittedOnce)
{
    auto task = makeFolder(QStringLiteral("dup"), kilobytes({1, 2}));
    auto files = *task->childFiles();
    auto twin = AFFileNode::create(files[0]->fileID(), files[0]->parentID(), files[0]->fileName());
    twin->setFileSize(files[0]->fileSize());
    twin->setPickCode(QStringLiteral("p"));
    files.append(twin);
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("dup-root"));
    start(task);
    EXPECT_EQ(delegate->children("startChild"), (QStringList{childID("dup", 0), childID("dup", 1)}));
    EXPECT_EQ(task->activeChildCount(), 2);
}

// The current-folder forms nothing calls: the clean-up keeps only children still running or
// verifying (and other folders' entries), the final status is decided from the folder's own
// children, and the report counts children and sizes per state.
TEST_F(FolderSchedulerTest, CurrentFolderCleanupStatusAndReport)
{
    auto other = makeFolder(QStringLiteral("other"), {1000});
    start(other);
    auto task = makeFolder(QStringLiteral("three"), {1048576, 2097152, 3145728});
    start(task);
    ASSERT_EQ(scheduler->currentFolderTask(), task);
    ASSERT_EQ(scheduler->activeChildDownloads(), 4);

    // Statuses changed on the task alone, without the scheduler's events: one child paused, one
    // completed, one verifying.
    task->updateChildFileStatus(AFTransferTask::Paused, childID(QStringLiteral("three"), 0));
    task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("three"), 1));
    task->updateChildFileStatus(AFTransferTask::Verifying, childID(QStringLiteral("three"), 2));
    scheduler->cleanupInvalidActiveDownloads();
    EXPECT_EQ(scheduler->activeChildDownloads(), 2) << "the verifying child and the other folder's child stay";

    const QString report = scheduler->logProgressDetailedStats();
    EXPECT_TRUE(report.startsWith(QStringLiteral("[📊进度详情] 文件夹: three"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("已完成: 1 个 (2.0 MB)"))) << report.toStdString();

    // Not every child has ended: nothing is decided.
    scheduler->updateFolderOverallStatus();
    EXPECT_EQ(task->status(), AFTransferTask::Running);
    task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("three"), 0));
    task->updateChildFileStatus(AFTransferTask::Completed, childID(QStringLiteral("three"), 2));
    scheduler->updateFolderOverallStatus();
    drain();
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(other->status(), AFTransferTask::Running) << "another folder is not decided by this one";
}
