// The large-folder optimiser's batches once cut: their chained starts, the wait under memory
// pressure, pause, resume and cancel, and progressive loading, with every delegate call on the
// main queue.
#include "tests/upload/large_folder_optimizer_fixture.h"

using namespace largefoldertest;

namespace {

TEST_F(LargeFolderOptimizerTest, BatchesStartAsAChainAndAStoppedBatchEndsIt)
{
    figures(300, 60, 1.5); // steady: automatic adjustment keeps the figure
    setBatchInterval(0.05);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    ASSERT_EQ(batches.size(), 20);
    // Set before the chain begins, so the chain meets a batch that is no longer pending when it
    // reaches index 5.
    batches[5]->setStatus(AFBatchTask::Paused);
    optimizer->scheduleBatch(batches[0], folder);
    // Batches 0 to 4 are expected to start. The further 300 ms are six intervals of 0.05 s, enough
    // for a wrong sixth start to show.
    ASSERT_TRUE(tests::spinUntil([&] { return recorder->count() >= 5; }));
    tests::spinFor(300ms); // a later start would have come by now
    settle();
    const auto calls = recorder->taken();
    ASSERT_EQ(calls.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].kind, QStringLiteral("start"));
        EXPECT_EQ(calls[i].value, i);
        EXPECT_TRUE(calls[i].onMain);
        EXPECT_EQ(batches[i]->status(), AFBatchTask::Running);
        EXPECT_TRUE(batches[i]->startTime().isValid());
    }
    EXPECT_EQ(batches[5]->status(), AFBatchTask::Paused);
    // Batch 6 is still pending because a batch that does not start does not pass the chain on;
    // nothing skips over the paused one.
    EXPECT_EQ(batches[6]->status(), AFBatchTask::Pending);
}

TEST_F(LargeFolderOptimizerTest, WithoutAnIntervalOnlyTheGivenBatchStarts)
{
    figures(300, 60, 1.5);
    // An interval of 0 switches the chaining off, so a caller must schedule each batch itself.
    setBatchInterval(0);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    optimizer->scheduleBatch(batches[3], folder);
    ASSERT_TRUE(tests::spinUntil([&] { return recorder->count() == 1; }));
    tests::spinFor(100ms);
    settle();
    EXPECT_EQ(recorder->count(), 1);
    EXPECT_EQ(batches[3]->status(), AFBatchTask::Running);
    EXPECT_EQ(batches[4]->status(), AFBatchTask::Pending);
}

TEST_F(LargeFolderOptimizerTest, UnderMemoryPressureABatchWaitsUntilThePressureEnds)
{
    figures(300, 60, 1.5, true);
    setBatchInterval(0);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    optimizer->scheduleBatch(batches[0], folder);
    tests::spinFor(2500ms); // at least one retry has come and gone
    settle();
    // The waiting batch keeps its Pending status, which is what allows the later retry to start
    // it.
    EXPECT_EQ(batches[0]->status(), AFBatchTask::Pending);
    EXPECT_EQ(recorder->count(), 0);
    // Clearing the flag is all the test does; it does not schedule the batch again. The start that
    // follows comes from the optimiser's own repeated attempt, so it may take one retry period.
    monitor->setIsUnderMemoryPressure(false);
    ASSERT_TRUE(tests::spinUntil([&] { return recorder->count() == 1; }));
    EXPECT_EQ(batches[0]->status(), AFBatchTask::Running);
}

TEST_F(LargeFolderOptimizerTest, PauseResumeAndCancel)
{
    // A batch that belongs to no folder will do, as these three calls work on the batch alone.
    auto batch = std::make_shared<AFBatchTask>();
    optimizer->resumeBatch(batch);
    EXPECT_EQ(batch->status(), AFBatchTask::Pending) << "resume only from paused";
    optimizer->pauseBatch(batch);
    EXPECT_EQ(batch->status(), AFBatchTask::Paused);
    optimizer->resumeBatch(batch);
    // Resuming goes straight to Running and not back to Pending, and the checks at the end show
    // that it makes no delegate call and logs no event.
    EXPECT_EQ(batch->status(), AFBatchTask::Running);
    optimizer->cancelBatch(batch);
    EXPECT_EQ(batch->status(), AFBatchTask::Cancelled);
    EXPECT_TRUE(batch->endTime().isValid());
    settle();
    EXPECT_EQ(recorder->count(), 0);
    EXPECT_TRUE(optimizer->optimizationEvents().isEmpty());
}

TEST_F(LargeFolderOptimizerTest, ProgressiveLoadingHandsOutSlicesAndStartsAgain)
{
    const auto folder = folderWith(120);
    QList<std::pair<int, bool>> slices;
    // Waits for one slice and returns it with the flag that says whether more files follow. The
    // position is kept by the optimiser per folder, so repeated calls walk through the files.
    auto load = [&](qint64 size) {
        std::optional<std::pair<AFFileNodeList, bool>> result;
        optimizer->progressiveLoadFiles(folder, size, [&](const AFFileNodeList &files, bool more) {
            EXPECT_TRUE(platform::isMainThread());
            result = std::pair{files, more};
        });
        EXPECT_TRUE(tests::spinUntil([&] { return result.has_value(); }));
        return result.value_or(std::pair{AFFileNodeList(), false});
    };
    const auto first = load(50);
    EXPECT_EQ(first.first.size(), 50);
    EXPECT_TRUE(first.second);
    EXPECT_EQ(first.first.first()->fileName(), QStringLiteral("f0.bin"));
    const auto second = load(50);
    EXPECT_EQ(second.first.first()->fileName(), QStringLiteral("f50.bin"));
    EXPECT_TRUE(second.second);
    const auto third = load(50);
    // Of 120 files two slices of 50 leave 20, so the third is short and reports that nothing
    // follows.
    EXPECT_EQ(third.first.size(), 20);
    EXPECT_FALSE(third.second);
    // Handing out the last slice removes the folder's entry, which is why the next load begins at
    // f0.bin again.
    EXPECT_FALSE(optimizer->progressiveLoadingState().contains(folder->taskID()));
    EXPECT_EQ(load(50).first.first()->fileName(), QStringLiteral("f0.bin")) << "the cursor starts again";
    // preloadNextBatch moves the cursor one configured slice on.
    optimizer->preloadNextBatch(folder);
    settle();
    // The load just before left the cursor at 50, and the configured batch size of 50 takes it to
    // 100.
    EXPECT_EQ(optimizer->progressiveLoadingState().value(folder->taskID()).value(QStringLiteral("currentIndex")).toLongLong(), 100);
    EXPECT_EQ(load(0).first.first()->fileName(), QStringLiteral("f100.bin")) << "a slice of 0 still moves";
}

} // namespace
