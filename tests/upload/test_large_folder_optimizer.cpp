// The large-folder optimiser against a resource monitor whose figures the test sets: the large
// test, analysis, risk, batches and their chained starts, progressive loading, concurrency,
// file order, the retry decision, release, throttle and restore, statistics, the report and the
// event log, with every delegate call on the main queue.
#include "upload/AFLargeFolderOptimizer.h"

#include "app/AFResourceMonitor.h"
#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadEngine.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
constexpr qint64 MiB = 1048576;
constexpr qint64 GiB = 1073741824;

AFFileNodePtr fileNode(const QString &name, qint64 size)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileName(name);
    node->setFileSize(size);
    node->setFileID(name);
    return node;
}

AFTransferTaskPtr folderWith(int count, qint64 sizeEach = 1024, qint64 itemType = AFTransferTask::Folder)
{
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("big"), QStringLiteral("/tmp/big"), QString(), itemType);
    AFFileNodeList files;
    for (int i = 0; i < count; ++i)
        files.append(fileNode(QStringLiteral("f%1.bin").arg(i), sizeEach));
    task->setChildFiles(files);
    return task;
}

struct Recorder : AFLargeFolderOptimizerDelegate {
    struct Call {
        QString kind;
        qint64 value = 0;
        std::optional<QString> text;
        bool onMain = false;
    };
    std::mutex mutex;
    QList<Call> calls;
    void add(Call call)
    {
        call.onMain = platform::isMainThread();
        std::lock_guard lock(mutex);
        calls.append(call);
    }
    void optimizerDidStartBatch(AFLargeFolderOptimizer &, const AFBatchTaskPtr &batch, const AFTransferTaskPtr &) override
    {
        add({QStringLiteral("start"), batch->batchIndex(), std::nullopt});
    }
    void optimizerDidAdjustConcurrency(AFLargeFolderOptimizer &, qint64 concurrency, const std::optional<QString> &reason) override
    {
        add({QStringLiteral("concurrency"), concurrency, reason});
    }
    void optimizerDidDetectResourceWarning(AFLargeFolderOptimizer &, const QString &warning) override
    {
        add({QStringLiteral("warning"), 0, warning});
    }
    QList<Call> taken()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

class LargeFolderOptimizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AFLargeFolderConfig config = AFLargeFolderConfig::defaultConfig();
        config.enableResourceMonitoring = false;
        optimizer = std::make_shared<AFLargeFolderOptimizer>(config);
        monitor = std::make_shared<AFResourceMonitor>();
        optimizer->setResourceMonitor(monitor);
        recorder = std::make_shared<Recorder>();
        optimizer->setDelegate(recorder);
    }
    void setBatchInterval(double seconds)
    {
        AFLargeFolderConfig config = optimizer->config();
        config.batchInterval = seconds;
        optimizer->setConfig(config);
    }
    void settle()
    {
        optimizer->optimizerQueue()->sync([] {});
        tests::spinFor(5ms);
    }
    void figures(double memory, double cpu, double load, bool pressure = false, double disk = 0)
    {
        monitor->setCurrentMemoryUsage(memory);
        monitor->setCpuUsage(cpu);
        monitor->setSystemLoad(load);
        monitor->setIsUnderMemoryPressure(pressure);
        monitor->setDiskIOPressure(disk);
    }
    int events(const QString &name) const
    {
        int count = 0;
        for (const QVariant &event : optimizer->optimizationEvents())
            count += event.toMap().value(QStringLiteral("event")).toString() == name;
        return count;
    }
    std::shared_ptr<AFLargeFolderOptimizer> optimizer;
    std::shared_ptr<AFResourceMonitor> monitor;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(LargeFolderOptimizerTest, TheSharedOptimizerStartsWithTheDefaults)
{
    AFUploadEngineStartFresh();
    const auto shared = AFLargeFolderOptimizer::sharedOptimizer();
    EXPECT_EQ(shared, AFLargeFolderOptimizer::sharedOptimizer());
    const AFLargeFolderConfig config = shared->config();
    EXPECT_EQ(config.largeFolderFilesThreshold, 1000);
    EXPECT_EQ(config.batchSize, 50);
    EXPECT_DOUBLE_EQ(config.batchInterval, 0.5);
    EXPECT_EQ(config.maxConcurrentBatches, 3);
    EXPECT_EQ(config.resumeDataMergeThreshold, 100);
    EXPECT_EQ(config.memoryWarningThreshold, 500);
    EXPECT_TRUE(config.enableProgressiveLoading && config.enableSmartScheduling && config.enableResourceMonitoring);
    EXPECT_EQ(shared->currentConcurrency(), 3);
    EXPECT_TRUE(shared->resourceMonitor()->isMonitoring());
    EXPECT_EQ(shared->optimizerQueue()->label(), QStringLiteral("com.halvern.largefolder.optimizer"));
    AFUploadEngineStartFresh();
}

TEST_F(LargeFolderOptimizerTest, LargeFolders)
{
    struct Case {
        const char *name;
        int files;
        qint64 itemType;
        bool large;
    };
    const Case cases[] = {
        {"1000 files", 1000, AFTransferTask::Folder, true},
        {"999 files", 999, AFTransferTask::Folder, false},
        {"a file task with 5000 children", 5000, AFTransferTask::File, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(optimizer->isLargeFolder(folderWith(c.files, 1, c.itemType)), c.large);
    }
    EXPECT_FALSE(optimizer->isLargeFolder(nullptr));
}

TEST_F(LargeFolderOptimizerTest, AnalysisOfSizesExtensionsAndComplexity)
{
    auto analyse = [&](const AFTransferTaskPtr &folder) {
        std::optional<QVariantMap> result;
        bool onMain = false;
        optimizer->analyzeFolderStructure(folder, [&](const QVariantMap &analysis) {
            result = analysis;
            onMain = platform::isMainThread();
        });
        EXPECT_TRUE(tests::spinUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(onMain);
        return result.value_or(QVariantMap());
    };
    const QVariantMap empty = analyse(folderWith(0));
    EXPECT_EQ(empty.value(QStringLiteral("totalFiles")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("totalSize")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("averageSize")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("complexity")).toLongLong(), 0);
    EXPECT_EQ(empty.value(QStringLiteral("recommendedBatchSize")).toLongLong(), 50);

    auto folder = folderWith(0);
    folder->setChildFiles(AFFileNodeList{fileNode(QStringLiteral("a.TXT"), MiB - 1), fileNode(QStringLiteral("b.txt"), MiB),
                                         fileNode(QStringLiteral("c.mov"), 100 * MiB - 1), fileNode(QStringLiteral("d"), 100 * MiB),
                                         fileNode(QStringLiteral("e."), 3)});
    const QVariantMap mixed = analyse(folder);
    EXPECT_EQ(mixed.value(QStringLiteral("smallFiles")).toLongLong(), 2);
    EXPECT_EQ(mixed.value(QStringLiteral("mediumFiles")).toLongLong(), 2);
    EXPECT_EQ(mixed.value(QStringLiteral("largeFiles")).toLongLong(), 1);
    const qint64 total = (MiB - 1) + MiB + (100 * MiB - 1) + 100 * MiB + 3;
    EXPECT_EQ(mixed.value(QStringLiteral("totalSize")).toLongLong(), total);
    EXPECT_EQ(mixed.value(QStringLiteral("averageSize")).toLongLong(), total / 5);
    EXPECT_EQ(mixed.value(QStringLiteral("fileTypes")).toMap(),
              (QVariantMap{{QStringLiteral("txt"), 2}, {QStringLiteral("mov"), 1}}));
    EXPECT_EQ(mixed.value(QStringLiteral("complexity")).toLongLong(), 0);

    struct Case {
        int files;
        qint64 size;
        int extensions;
        qint64 complexity;
    };
    const Case cases[] = {
        {100, MiB, 1, 0}, {101, MiB, 1, 1}, {1000, MiB, 1, 1}, {1001, MiB, 1, 2}, {5001, MiB, 1, 3},
        {101, 10, 1, 3},  // more than 80% small: +2
        {101, MiB, 21, 2}, // more than 20 extensions: +1
        {6000, 10, 25, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 files of %2 bytes, %3 extensions").arg(c.files).arg(c.size).arg(c.extensions).toStdString());
        auto task = folderWith(0);
        AFFileNodeList files;
        for (int i = 0; i < c.files; ++i)
            files.append(fileNode(QStringLiteral("f%1.e%2").arg(i).arg(i % c.extensions), c.size));
        task->setChildFiles(files);
        EXPECT_EQ(analyse(task).value(QStringLiteral("complexity")).toLongLong(), c.complexity);
    }
}

TEST_F(LargeFolderOptimizerTest, RiskScoresAndTheBatchSizeTheyLeave)
{
    struct Case {
        const char *name;
        int files;
        qint64 total;
        double cpu;
        bool pressure;
        double disk;
        qint64 score;
        qint64 batchSize; // of a configured 50
    };
    const Case cases[] = {
        {"12,000 files, 11 GiB, CPU 85%", 12000, 11 * GiB, 85, false, 0, 10, 25},
        {"1000 files, nothing else", 1000, 1000, 0, false, 0, 0, 50},
        {"1001 files, 1 GiB + 1", 1001, GiB + 1001, 0, false, 0, 3, 50},
        {"5001 files, 5 GiB + 1", 5001, 5 * GiB + 5001, 0, false, 0, 6, 50},
        {"1001 files under pressure, disk busy", 1001, 1001, 0, true, 0.8, 7, 50},
        {"5001 files, pressure", 5001, 5001, 0, true, 0, 7, 50},
        {"5001 files, pressure, busy CPU", 5001, 5001, 81, true, 0, 9, 25},
        {"everything", 10001, 10 * GiB + 10001, 95, true, 0.9, 15, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        figures(0, c.cpu, 0, c.pressure, c.disk);
        auto folder = folderWith(c.files, c.total / c.files);
        // Put the remainder on the first file so that the total is exact.
        folder->childFiles()->first()->setFileSize(c.total / c.files + c.total % c.files);
        EXPECT_EQ(optimizer->evaluateTransferRisk(folder), c.score);
        EXPECT_EQ(optimizer->folderRiskScores().value(folder->taskID()), c.score);
        const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
        ASSERT_FALSE(batches.isEmpty());
        EXPECT_EQ(batches.first()->files().size(), std::min<qint64>(c.batchSize, c.files));
    }
}

TEST_F(LargeFolderOptimizerTest, HalvingKeepsAtLeastTenFiles)
{
    figures(0, 95, 0, true, 0.9); // with 1001 files a score of 9
    for (const auto &[configured, expected] : {std::pair{50, 25}, {22, 11}, {21, 10}, {12, 10}}) {
        SCOPED_TRACE(configured);
        AFLargeFolderConfig config = optimizer->config();
        config.batchSize = configured;
        optimizer->setConfig(config);
        EXPECT_EQ(optimizer->createBatchTasks(folderWith(1001)).first()->files().size(), expected);
    }
}

TEST_F(LargeFolderOptimizerTest, BatchesCutInOrder)
{
    const auto folder = folderWith(1001);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    ASSERT_EQ(batches.size(), 21);
    for (int i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i]->batchIndex(), i);
        EXPECT_EQ(batches[i]->status(), AFBatchTask::Pending);
        EXPECT_EQ(batches[i]->files().first()->fileName(), QStringLiteral("f%1.bin").arg(i * 50));
        EXPECT_FALSE(batches[i]->batchID().isEmpty());
    }
    EXPECT_EQ(batches.last()->files().size(), 1);
    EXPECT_EQ(optimizer->folderBatches().value(folder->taskID()), batches);
    ASSERT_EQ(events(QStringLiteral("BatchesCreated")), 1);
    const QVariantMap details = optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("folderID")).toString(), folder->taskID());
    EXPECT_EQ(details.value(QStringLiteral("totalFiles")).toLongLong(), 1001);
    EXPECT_EQ(details.value(QStringLiteral("batchCount")).toLongLong(), 21);
    EXPECT_EQ(details.value(QStringLiteral("batchSize")).toLongLong(), 50);

    // A small folder: one batch of everything, nothing recorded.
    const auto small = folderWith(7);
    const AFBatchTaskList one = optimizer->createBatchTasks(small);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first()->files().size(), 7);
    EXPECT_FALSE(optimizer->folderBatches().contains(small->taskID()));
    EXPECT_EQ(events(QStringLiteral("BatchesCreated")), 1);

    // A batch size below 1 is taken as 1 rather than looping for ever.
    AFLargeFolderConfig config = optimizer->config();
    config.batchSize = 0;
    optimizer->setConfig(config);
    EXPECT_EQ(optimizer->createBatchTasks(folderWith(1000)).size(), 1000);
}

TEST_F(LargeFolderOptimizerTest, BatchesStartAsAChainAndAStoppedBatchEndsIt)
{
    figures(300, 60, 1.5); // steady: automatic adjustment keeps the figure
    setBatchInterval(0.05);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    ASSERT_EQ(batches.size(), 20);
    batches[5]->setStatus(AFBatchTask::Paused);
    optimizer->scheduleBatch(batches[0], folder);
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
    EXPECT_EQ(batches[6]->status(), AFBatchTask::Pending);
}

TEST_F(LargeFolderOptimizerTest, WithoutAnIntervalOnlyTheGivenBatchStarts)
{
    figures(300, 60, 1.5);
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
    EXPECT_EQ(batches[0]->status(), AFBatchTask::Pending);
    EXPECT_EQ(recorder->count(), 0);
    monitor->setIsUnderMemoryPressure(false);
    ASSERT_TRUE(tests::spinUntil([&] { return recorder->count() == 1; }));
    EXPECT_EQ(batches[0]->status(), AFBatchTask::Running);
}

TEST_F(LargeFolderOptimizerTest, PauseResumeAndCancel)
{
    auto batch = std::make_shared<AFBatchTask>();
    optimizer->resumeBatch(batch);
    EXPECT_EQ(batch->status(), AFBatchTask::Pending) << "resume only from paused";
    optimizer->pauseBatch(batch);
    EXPECT_EQ(batch->status(), AFBatchTask::Paused);
    optimizer->resumeBatch(batch);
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
    EXPECT_EQ(third.first.size(), 20);
    EXPECT_FALSE(third.second);
    EXPECT_FALSE(optimizer->progressiveLoadingState().contains(folder->taskID()));
    EXPECT_EQ(load(50).first.first()->fileName(), QStringLiteral("f0.bin")) << "the cursor starts again";
    // preloadNextBatch moves the cursor one configured slice on.
    optimizer->preloadNextBatch(folder);
    settle();
    EXPECT_EQ(optimizer->progressiveLoadingState().value(folder->taskID()).value(QStringLiteral("currentIndex")).toLongLong(), 100);
    EXPECT_EQ(load(0).first.first()->fileName(), QStringLiteral("f100.bin")) << "a slice of 0 still moves";
}

TEST_F(LargeFolderOptimizerTest, ManualAdjustmentClampsAndReportsChangesOnly)
{
    struct Case {
        qint64 requested;
        qint64 stored;
        bool reported;
    };
    const Case cases[] = {{0, 1, true}, {15, 10, true}, {10, 10, false}, {4, 4, true}, {-7, 1, true}};
    qint64 previous = optimizer->currentConcurrency();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        const int before = events(QStringLiteral("ConcurrencyAdjusted"));
        optimizer->adjustConcurrency(c.requested);
        EXPECT_EQ(optimizer->currentConcurrency(), c.stored);
        settle();
        const auto calls = recorder->taken();
        EXPECT_EQ(calls.size(), c.reported ? 1 : 0);
        EXPECT_EQ(events(QStringLiteral("ConcurrencyAdjusted")), before + (c.reported ? 1 : 0));
        if (c.reported && !calls.isEmpty()) {
            EXPECT_EQ(calls.first().value, c.stored);
            EXPECT_EQ(calls.first().text, QStringLiteral("Manual adjustment from %1 to %2").arg(previous).arg(c.stored));
            EXPECT_TRUE(calls.first().onMain);
        }
        previous = c.stored;
    }
}

TEST_F(LargeFolderOptimizerTest, AutomaticAdjustmentRows)
{
    struct Step {
        double memory, cpu, load;
        qint64 figure;
        std::optional<QString> reason; // nullopt: no delegate call; "" marks the reasonless return
    };
    struct Case {
        const char *name;
        qint64 start;
        QList<Step> steps;
    };
    const QString more = QStringLiteral("Resources available, increasing concurrency");
    const Case cases[] = {
        {"high memory drops to one", 3, {{600, 10, 0.1, 1, QStringLiteral("High memory usage: 600MB")}}},
        {"idle rises by one up to the ceiling", 1,
         {{150, 30, 0.5, 2, more}, {150, 30, 0.5, 3, more}, {150, 30, 0.5, 3, std::nullopt}}},
        {"steady returns to the ceiling at once", 1, {{300, 60, 1.5, 3, QString()}}},
        {"busy CPU lowers by one", 3, {{300, 95, 0.5, 2, QStringLiteral("High CPU usage: 95%")}}},
        {"high load lowers by one, not below one", 1, {{300, 50, 3.5, 1, std::nullopt}}},
        {"high load lowers by one", 2, {{300, 50, 3.25, 1, QStringLiteral("High system load: 3.25")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        optimizer->setCurrentConcurrency(c.start);
        for (const Step &step : c.steps) {
            figures(step.memory, step.cpu, step.load);
            const int before = events(QStringLiteral("AutoAdjustedConcurrency"));
            optimizer->autoAdjustBasedOnResources();
            EXPECT_EQ(optimizer->currentConcurrency(), step.figure);
            settle();
            const auto calls = recorder->taken();
            ASSERT_EQ(calls.size(), step.reason ? 1 : 0);
            EXPECT_EQ(events(QStringLiteral("AutoAdjustedConcurrency")), before + (step.reason ? 1 : 0));
            if (!step.reason)
                continue;
            EXPECT_EQ(calls.first().value, step.figure);
            EXPECT_EQ(calls.first().text, step.reason->isEmpty() ? std::nullopt : step.reason);
            const QVariantMap details = optimizer->optimizationEvents().last().toMap().value(QStringLiteral("details")).toMap();
            EXPECT_EQ(details.value(QStringLiteral("reason")).toString(), step.reason->isEmpty() ? QString() : *step.reason);
            EXPECT_DOUBLE_EQ(details.value(QStringLiteral("memoryUsage")).toDouble(), step.memory);
        }
    }
    // Switched off: nothing moves.
    AFLargeFolderConfig config = optimizer->config();
    config.enableSmartScheduling = false;
    optimizer->setConfig(config);
    optimizer->setCurrentConcurrency(2);
    figures(900, 99, 9);
    optimizer->autoAdjustBasedOnResources();
    EXPECT_EQ(optimizer->currentConcurrency(), 2);
}

TEST_F(LargeFolderOptimizerTest, SmallFilesFirstThenByExtensionAndName)
{
    const AFFileNodeList files{fileNode(QStringLiteral("b.txt"), 2 * MiB), fileNode(QStringLiteral("a.zip"), 10),
                               fileNode(QStringLiteral("Z.txt"), 10),      fileNode(QStringLiteral("a.txt"), 10),
                               fileNode(QStringLiteral("c.TXT"), MiB - 1), fileNode(QStringLiteral("a.mov"), MiB)};
    QStringList names;
    for (const AFFileNodePtr &file : AFLargeFolderOptimizer::prioritizeFiles(files))
        names.append(file->fileName());
    EXPECT_EQ(names, (QStringList{"c.TXT", "Z.txt", "a.txt", "a.zip", "a.mov", "b.txt"}));
}

TEST_F(LargeFolderOptimizerTest, RetryDecisions)
{
    struct Case {
        int code;
        qint64 retries;
        bool pressure;
        bool retry;
    };
    const Case cases[] = {
        {-1001, 0, false, true},  {-1001, 1, false, true}, {-1001, 2, false, true}, {-1001, 3, false, false},
        {-1009, 0, false, true},  {-1005, 2, false, true}, {500, 0, false, true},   {599, 1, false, true},
        {600, 0, false, false},   {404, 0, false, false},  {404, 0, true, true},    {404, 1, true, true},
        {404, 2, true, false},    {404, 3, true, false},   {-1001, 5, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 after %2, pressure %3").arg(c.code).arg(c.retries).arg(c.pressure).toStdString());
        monitor->setIsUnderMemoryPressure(c.pressure);
        EXPECT_EQ(optimizer->shouldRetryFile(fileNode(QStringLiteral("x"), 1), platform::Error(QStringLiteral("any"), c.code),
                                             c.retries),
                  c.retry);
    }
}

TEST_F(LargeFolderOptimizerTest, ThrottleSequenceAndRestore)
{
    struct Expected {
        qint64 batchSize;
        double interval;
        qint64 maxConcurrent;
    };
    const Expected steps[] = {{25, 1.0, 1}, {12, 2.0, 1}, {6, 4.0, 1}, {5, 8.0, 1}, {5, 16.0, 1}};
    for (const Expected &e : steps) {
        optimizer->throttleResourceUsage();
        settle();
        const AFLargeFolderConfig config = optimizer->config();
        EXPECT_EQ(config.batchSize, e.batchSize);
        EXPECT_DOUBLE_EQ(config.batchInterval, e.interval);
        EXPECT_EQ(config.maxConcurrentBatches, e.maxConcurrent);
    }
    EXPECT_EQ(events(QStringLiteral("ThrottledResourceUsage")), 5);
    optimizer->setCurrentConcurrency(1);
    optimizer->restoreNormalResourceUsage();
    settle();
    const AFLargeFolderConfig config = optimizer->config();
    EXPECT_EQ(config.batchSize, 50);
    EXPECT_DOUBLE_EQ(config.batchInterval, 0.5);
    EXPECT_EQ(config.maxConcurrentBatches, 3);
    EXPECT_EQ(optimizer->currentConcurrency(), 1) << "the figure keeps its value";
    EXPECT_EQ(events(QStringLiteral("RestoredNormalResourceUsage")), 1);
}

TEST_F(LargeFolderOptimizerTest, MemoryPressureDropsTheFigureReleasesAndThrottles)
{
    figures(612, 10, 0.1, true);
    const auto folder = folderWith(1000);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    for (const AFBatchTaskPtr &batch : batches)
        batch->setStatus(AFBatchTask::Completed);
    optimizer->handleMemoryPressure();
    settle();
    EXPECT_EQ(optimizer->currentConcurrency(), 1);
    EXPECT_EQ(optimizer->config().batchSize, 25);
    EXPECT_TRUE(optimizer->folderBatches().isEmpty()) << "a folder whose batches all completed is released";
    const auto calls = recorder->taken();
    QStringList kinds;
    for (const auto &call : calls)
        kinds.append(call.kind);
    EXPECT_TRUE(kinds.contains(QStringLiteral("warning")));
    for (const auto &call : calls) {
        if (call.kind == QStringLiteral("warning")) {
            EXPECT_EQ(call.text, QStringLiteral("Memory pressure detected: 612MB in use"));
        }
    }
    EXPECT_EQ(events(QStringLiteral("MemoryPressureDetected")), 1);
    EXPECT_EQ(events(QStringLiteral("ReleasedUnusedResources")), 1);
}

TEST_F(LargeFolderOptimizerTest, ReleaseKeepsUnfinishedFoldersAndTrimsLongLists)
{
    const auto done = folderWith(1000);
    const auto busy = folderWith(1000);
    for (const AFBatchTaskPtr &batch : optimizer->createBatchTasks(done))
        batch->setStatus(AFBatchTask::Cancelled);
    const AFBatchTaskList busyBatches = optimizer->createBatchTasks(busy);
    busyBatches[0]->setStatus(AFBatchTask::Completed);
    QMap<QString, AFBatchTaskList> batches = optimizer->folderBatches();
    batches.insert(QStringLiteral("empty"), {});
    optimizer->setFolderBatches(batches);
    QMap<QString, qint64> scores;
    for (int i = 0; i < 101; ++i)
        scores.insert(QString::number(i), i);
    optimizer->setFolderRiskScores(scores);
    QVariantList events;
    for (int i = 0; i < 1001; ++i)
        events.append(QVariantMap{{QStringLiteral("event"), QStringLiteral("E%1").arg(i)}});
    optimizer->setOptimizationEvents(events);

    optimizer->releaseUnusedResources();
    settle();
    EXPECT_EQ(optimizer->folderBatches().keys(), QStringList{busy->taskID()});
    EXPECT_TRUE(optimizer->folderRiskScores().isEmpty());
    const QVariantList left = optimizer->optimizationEvents();
    ASSERT_EQ(left.size(), 501) << "the newest 500, then the release's own event";
    EXPECT_EQ(left.first().toMap().value(QStringLiteral("event")).toString(), QStringLiteral("E501"));
    const QVariantMap details = left.last().toMap().value(QStringLiteral("details")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("remainingBatches")).toLongLong(), 1);
    EXPECT_EQ(details.value(QStringLiteral("remainingRiskScores")).toLongLong(), 0);
}

TEST_F(LargeFolderOptimizerTest, TheEventLogTrimsToItsNewestHalf)
{
    for (int i = 0; i < 10000; ++i)
        optimizer->logOptimizationEvent(QStringLiteral("E"), QVariantMap{{QStringLiteral("i"), i}});
    EXPECT_EQ(optimizer->optimizationEvents().size(), 10000);
    optimizer->logOptimizationEvent(QStringLiteral("Last"), std::nullopt);
    const QVariantList events = optimizer->optimizationEvents();
    ASSERT_EQ(events.size(), 5001);
    EXPECT_EQ(events.first().toMap().value(QStringLiteral("details")).toMap().value(QStringLiteral("i")).toInt(), 5000);
    const QVariantMap last = events.last().toMap();
    EXPECT_EQ(last.value(QStringLiteral("event")).toString(), QStringLiteral("Last"));
    EXPECT_FALSE(last.contains(QStringLiteral("details")));
    EXPECT_TRUE(last.value(QStringLiteral("timestamp")).toDateTime().isValid());
}

TEST_F(LargeFolderOptimizerTest, StatisticsAndReport)
{
    figures(123.4, 45.67, 0.876);
    monitor->setPeakMemoryUsage(456.7);
    const QString empty = optimizer->generatePerformanceReport();
    EXPECT_FALSE(empty.contains(QStringLiteral("Optimization Events:")));
    const auto folder = folderWith(1001);
    const AFBatchTaskList batches = optimizer->createBatchTasks(folder);
    batches[0]->setStatus(AFBatchTask::Completed);
    batches[1]->setStatus(AFBatchTask::Running);
    batches[2]->setStatus(AFBatchTask::Running);
    optimizer->adjustConcurrency(7);
    const QVariantMap statistics = optimizer->optimizationStatistics();
    EXPECT_EQ(statistics.value(QStringLiteral("totalBatches")).toLongLong(), 21);
    EXPECT_EQ(statistics.value(QStringLiteral("completedBatches")).toLongLong(), 1);
    EXPECT_EQ(statistics.value(QStringLiteral("runningBatches")).toLongLong(), 2);
    EXPECT_EQ(statistics.value(QStringLiteral("currentConcurrency")).toLongLong(), 7);
    EXPECT_EQ(statistics.value(QStringLiteral("activeFolders")).toLongLong(), 1);
    EXPECT_EQ(statistics.value(QStringLiteral("eventCounts")).toMap(),
              (QVariantMap{{QStringLiteral("BatchesCreated"), 1}, {QStringLiteral("ConcurrencyAdjusted"), 1}}));
    EXPECT_DOUBLE_EQ(statistics.value(QStringLiteral("resourceUsage")).toMap().value(QStringLiteral("cpuUsage")).toDouble(), 45.67);
    const QString expected = QStringLiteral(
        "=== Large Folder Optimizer Performance Report ===\n\n"
        "Batch Processing:\n"
        "  Total Batches: 21\n"
        "  Completed: 1\n"
        "  Running: 2\n"
        "  Current Concurrency: 7\n\n"
        "Resource Usage:\n"
        "  Memory: 123MB (Peak: 457MB)\n"
        "  CPU: 45.7%\n"
        "  System Load: 0.88\n"
        "  Active Connections: 0\n\n"
        "Optimization Events:\n"
        "  BatchesCreated: 1\n"
        "  ConcurrencyAdjusted: 1\n");
    EXPECT_EQ(optimizer->generatePerformanceReport(), expected);
}

} // namespace
