/*
 * Drives AFPerformanceProfiler with scripted machine figures and checks the scores, bottlenecks,
 * trends, task statistics, delegate calls and reports it derives from them. FakeMachine supplies
 * memory, processor ticks and load through an AFSystemMetricsSource, and PerformanceProfilerTest
 * hands that source to a new profiler in makeProfiler. Tests either let the profiler sample those
 * figures or bypass sampling by storing a hand-built snapshot with setCurrentSnapshot. Delegate
 * calls arrive through the main loop, so RecordingDelegate gathers them under a mutex while the
 * test spins the loop. Shared profiler state is reset before and after each test.
 */
#include "app/AFPerformanceProfiler.h"
#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "app/AFAppTestSeams.h"

#include <QRegularExpression>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Figures fed to a profiler: each reading takes the next value of its list (the last repeats).
struct FakeMachine {
    std::mutex mutex;
    // Must hold at least one element, because a reading calls first() on it. With {1, 2, 3} the
    // readings are 1, 2, 3, 3 and so on.
    QList<quint64> residentMegabytes{100};
    QList<AFCpuTicks> ticks;
    double load = 0.0;

    // The returned functions capture this, so the FakeMachine has to outlive the profilers built
    // from the source.
    AFSystemMetricsSource source()
    {
        AFSystemMetricsSource s;
        s.residentSizeBytes = [this]() -> std::optional<quint64> {
            std::lock_guard lock(mutex);
            const quint64 value = residentMegabytes.size() > 1 ? residentMegabytes.takeFirst() : residentMegabytes.first();
            return value * 1048576;
        };
        s.cpuTicks = [this]() -> std::optional<AFCpuTicks> {
            std::lock_guard lock(mutex);
            // Without scripted ticks there is no reading at all; first() below needs an element.
            if (ticks.isEmpty())
                return std::nullopt;
            return ticks.size() > 1 ? ticks.takeFirst() : ticks.first();
        };
        s.loadAverage = [this]() -> std::optional<double> {
            std::lock_guard lock(mutex);
            return load;
        };
        // A new tracker per source keeps ticks from carrying over between profilers, so the first
        // processor reading has nothing to subtract from and yields 0 %.
        s.cpuTracker = std::make_shared<AFCpuUsageTracker>();
        return s;
    }
};

// Builds a snapshot by hand for tests that skip sampling. The defaults lie on the quiet side of
// the bottleneck rules tested below: disk 0, queue 10 and an upload speed of 2.5. A table row
// therefore triggers only the rules whose arguments it sets.
AFPerformanceSnapshotPtr snapshot(double cpu, double memory, double disk = 0, qint64 queue = 10, double upload = 2.5,
                                  qint64 uploads = 3)
{
    auto s = std::make_shared<AFPerformanceSnapshot>();
    s->timestamp = QDateTime::currentDateTime();
    s->cpuUsage = cpu;
    s->memoryUsage = memory;
    s->diskIOPressure = disk;
    s->uploadSpeed = upload;
    s->downloadSpeed = 5.0;
    s->networkThroughput = upload + 5.0;
    s->activeUploads = uploads;
    s->activeDownloads = 2;
    s->queueLength = queue;
    s->avgLatency = 0.5;
    return s;
}

// Stores what the profiler reports, in arrival order, for a test to poll while it spins the main
// loop. Each callback notes its thread first and then appends under the mutex. The mutex is not
// recursive, so a test that holds it must not call optimizationCount, and must release it before
// the loop delivers more calls.
struct RecordingDelegate : AFPerformanceProfilerDelegate {
    std::mutex mutex;
    QList<AFPerformanceBottleneck> bottlenecks;
    QList<AFPerformanceSnapshotPtr> lowPerformance;
    QStringList optimizations;
    // Starts true and can only turn false, so a single call from another thread stays visible to
    // the end of the test. It is atomic because note() runs outside the lock.
    std::atomic<bool> onMainThread{true};

    void performanceProfilerDidDetectBottleneck(AFPerformanceProfiler &, const AFPerformanceBottleneck &b) override
    {
        note();
        std::lock_guard lock(mutex);
        bottlenecks << b;
    }
    void performanceProfilerDidDetectLowPerformance(AFPerformanceProfiler &, const AFPerformanceSnapshotPtr &s) override
    {
        note();
        std::lock_guard lock(mutex);
        lowPerformance << s;
    }
    void performanceProfilerDidAutoOptimize(AFPerformanceProfiler &, const QString &o, bool result) override
    {
        note();
        std::lock_guard lock(mutex);
        optimizations << o + (result ? QStringLiteral(":ok") : QStringLiteral(":failed"));
    }
    void note()
    {
        if (!platform::isMainThread())
            onMainThread = false;
    }
    qsizetype optimizationCount()
    {
        std::lock_guard lock(mutex);
        return optimizations.size();
    }
};

// GoogleTest builds a new fixture for each test, so scripted figures do not leak from one test to
// the next. The tests hold their profilers in locals of the test body, which are released before
// m_machine, the object the metric functions point to.
class PerformanceProfilerTest : public ::testing::Test {
protected:
    void SetUp() override { AFAppTestSeams::resetSharedState(); }
    void TearDown() override
    {
        tests::spinFor(1ms); // delegate calls queued for the main loop
        // The reset follows the spin so that calls still queued run before the shared state goes,
        // instead of reaching the next test.
        AFAppTestSeams::resetSharedState();
    }

    std::shared_ptr<AFPerformanceProfiler> makeProfiler()
    {
        AFPerformanceProfilerOptions options;
        options.metrics = m_machine.source();
        return std::make_shared<AFPerformanceProfiler>(options);
    }

    FakeMachine m_machine;
};

TEST_F(PerformanceProfilerTest, ScoresAndLevels)
{
    struct Row {
        const char *name;
        AFPerformanceSnapshotPtr snapshot;
        double score;
        qint64 level;
    };
    // With the fixed transfer figures an idle machine scores 92.5. The rows show a fully busy
    // processor costing 25 points, 1000 MiB also 25 and full disk pressure 20, so the second row
    // is 92.5 - 25 - 25 = 42.5. Beyond those limits nothing more is lost: 5000 MiB and 150 % still
    // give 67.5 each.
    const Row rows[] = {
        {"idle machine, fixed transfer figures", snapshot(0, 0), 92.5, 0},
        {"busy processor, 1000 MiB", snapshot(100, 1000), 42.5, 3},
        {"memory beyond the scale clamps to 0", snapshot(0, 5000), 67.5, 2},
        {"full disk pressure", snapshot(0, 0, 1.0), 72.5, 1},
        {"processor above 100 clamps to 0", snapshot(150, 0), 67.5, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(row.snapshot->overallPerformanceScore(), row.score, 1e-9);
        EXPECT_EQ(row.snapshot->performanceLevel(), row.level);
    }
    // The network and speed part scores are 75 each with the fixed figures.
    EXPECT_NEAR(snapshot(100, 1000, 1.0)->overallPerformanceScore(), 22.5, 1e-9);

    // Each lower bound belongs to the better level: 90, 70, 50 and 30 are included, and the value
    // just under each falls one level.
    const QList<QPair<double, qint64>> bands = {{100, 0}, {90, 0}, {89.9, 1}, {70, 1}, {69.99, 2}, {50, 2},
                                                {49.9, 3}, {30, 3}, {29.9, 4}, {0, 4}};
    for (const auto &[score, level] : bands) {
        SCOPED_TRACE(score);
        EXPECT_EQ(AFPerformanceSnapshot::performanceLevelForScore(score), level);
    }
    const QList<QPair<qint64, QString>> names = {{0, "Excellent"}, {1, "Good"}, {2, "Fair"}, {3, "Poor"},
                                                 {4, "Bad"},       {5, "Unknown"}, {-1, "Unknown"}};
    for (const auto &[level, name] : names) {
        SCOPED_TRACE(level);
        EXPECT_EQ(AFPerformanceProfiler::performanceLevelString(level), name);
    }
    // The score is 92.5 minus 3 for 12 % processor use and 2.0125 for 80.5 MiB, which makes
    // 87.4875 and prints as 87.5. That is under 90, hence level 1.
    EXPECT_EQ(snapshot(12, 80.5)->description(), QStringLiteral("<AFPerformanceSnapshot: CPU:12.0% Memory:80.5MB Score:87.5 Level:1>"));
}

TEST_F(PerformanceProfilerTest, BottleneckRulesAtTheirThresholds)
{
    struct Row {
        const char *name;
        AFPerformanceSnapshotPtr snapshot;
        QList<qint64> types;
        QList<double> severities;
    };
    // The limits are strict: exactly 80 %, 1000 MiB, 0.8 pressure, 50 queued or an upload speed of
    // 1.0 reports nothing. Expected severities follow processor / 100, memory / 2000 and queue /
    // 100, the last two capped at 1, so 1500 MiB gives 0.75. Disk severity is the pressure itself.
    // Upload severity rises as speed falls, 0.9 at 0.5 and 1.0 at 0, and needs active uploads.
    const QList<Row> rows = {
        {"processor at 80", snapshot(80, 0), {}, {}},
        {"processor at 80.1", snapshot(80.1, 0), {0}, {0.801}},
        {"memory at 1000", snapshot(0, 1000), {}, {}},
        {"memory at 1500", snapshot(0, 1500), {1}, {0.75}},
        {"memory at 4000 caps", snapshot(0, 4000), {1}, {1.0}},
        {"disk at 0.8", snapshot(0, 0, 0.8), {}, {}},
        {"disk at 0.9", snapshot(0, 0, 0.9), {2}, {0.9}},
        {"queue of 50", snapshot(0, 0, 0, 50), {}, {}},
        {"queue of 51", snapshot(0, 0, 0, 51), {7}, {0.51}},
        {"queue of 500 caps", snapshot(0, 0, 0, 500), {7}, {1.0}},
        {"slow upload with uploads", snapshot(0, 0, 0, 10, 0.5, 1), {4}, {0.9}},
        {"slow upload without uploads", snapshot(0, 0, 0, 10, 0.5, 0), {}, {}},
        {"upload at 1.0", snapshot(0, 0, 0, 10, 1.0, 3), {}, {}},
        {"all at once, in rule order", snapshot(90, 1200, 0.95, 60, 0.0, 2), {0, 1, 2, 4, 7}, {0.9, 0.6, 0.95, 1.0, 0.6}},
    };
    const auto profiler = makeProfiler();
    EXPECT_TRUE(profiler->detectBottlenecks().isEmpty()); // no current snapshot
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        profiler->setCurrentSnapshot(row.snapshot);
        const QList<AFPerformanceBottleneck> found = profiler->detectBottlenecks();
        // Has to be fatal: the loop below indexes row.types and row.severities by the position in
        // found, so differing sizes could read past the end.
        ASSERT_EQ(found.size(), row.types.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found.at(i).metricType, row.types.at(i));
            EXPECT_NEAR(found.at(i).severity, row.severities.at(i), 1e-9);
            EXPECT_EQ(found.at(i).snapshot, row.snapshot);
        }
    }
    profiler->setCurrentSnapshot(snapshot(80.1, 0));
    const AFPerformanceBottleneck cpu = profiler->detectBottlenecks().first();
    EXPECT_EQ(cpu.description, QStringLiteral("CPU使用率过高"));
    EXPECT_EQ(cpu.suggestion, QStringLiteral("考虑降低并发数或优化CPU密集型操作"));
    EXPECT_DOUBLE_EQ(cpu.impact, 0.8);
    EXPECT_EQ(cpu.debugDescription(), QStringLiteral("<AFPerformanceBottleneck: CPU使用率过高 Severity:0.80 Impact:0.80>"));
}

TEST_F(PerformanceProfilerTest, SnapshotsTakeTheMachineFiguresAndTheFixedTransferFigures)
{
    // First reading: no previous ticks, so 0 %. Second: (200 - 50) / 200 busy.
    m_machine.ticks = {{100, 0, 100, 800}, {200, 0, 150, 850}};
    m_machine.residentMegabytes = {256};
    m_machine.load = 2.0;
    const auto profiler = makeProfiler();
    const AFPerformanceSnapshotPtr first = profiler->createCurrentSnapshot();
    EXPECT_EQ(first->cpuUsage, 0.0);
    // Uses the second tick entry. The four counters grow by 100, 0, 50 and 50, and the last of
    // them is the idle time, so 150 of 200 ticks were busy.
    const AFPerformanceSnapshotPtr second = profiler->createCurrentSnapshot();
    EXPECT_DOUBLE_EQ(second->cpuUsage, 75.0);
    EXPECT_DOUBLE_EQ(second->memoryUsage, 256.0);
    EXPECT_DOUBLE_EQ(second->diskIOPressure, 0.5);
    EXPECT_DOUBLE_EQ(second->uploadSpeed, 2.5);
    EXPECT_DOUBLE_EQ(second->downloadSpeed, 5.0);
    EXPECT_DOUBLE_EQ(second->networkThroughput, 7.5);
    EXPECT_EQ(second->activeUploads, 3);
    EXPECT_EQ(second->activeDownloads, 2);
    EXPECT_EQ(second->queueLength, 10);
    EXPECT_DOUBLE_EQ(second->avgLatency, 0.5);

    m_machine.load = 9.0; // pressure caps at 1
    EXPECT_DOUBLE_EQ(profiler->createCurrentSnapshot()->diskIOPressure, 1.0);
    // Without a current snapshot a new one is made but not stored.
    EXPECT_NE(profiler->getCurrentSnapshot(), nullptr);
    // None of the four snapshots made above became current; collectPerformanceSnapshot and
    // setCurrentSnapshot do the storing.
    EXPECT_EQ(profiler->currentSnapshot(), nullptr);
}

TEST_F(PerformanceProfilerTest, TrendsOverOneTwoAndThreeSnapshots)
{
    m_machine.residentMegabytes = {1, 2, 3};
    const auto profiler = makeProfiler();
    EXPECT_TRUE(profiler->analyzeTrend(AFPerformanceMetricMemory, 3600).isEmpty());
    EXPECT_EQ(profiler->predictMetricValue(AFPerformanceMetricMemory, 10), 0.0);

    profiler->collectPerformanceSnapshot();
    EXPECT_EQ(profiler->getPerformanceHistory(3600).size(), 1);
    EXPECT_TRUE(profiler->analyzeTrend(AFPerformanceMetricMemory, 3600).isEmpty());

    profiler->collectPerformanceSnapshot();
    QVariantMap trend = profiler->analyzeTrend(AFPerformanceMetricMemory, 3600);
    // The fit runs over the sample index, not the clock: points (0, 1) and (1, 2) give slope 1 and
    // intercept 1, however quickly the two samples were taken.
    EXPECT_DOUBLE_EQ(trend.value(QStringLiteral("slope")).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(trend.value(QStringLiteral("intercept")).toDouble(), 1.0);
    EXPECT_EQ(trend.value(QStringLiteral("dataPoints")).toLongLong(), 2);

    profiler->collectPerformanceSnapshot();
    trend = profiler->analyzeTrend(AFPerformanceMetricMemory, 3600);
    EXPECT_DOUBLE_EQ(trend.value(QStringLiteral("slope")).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(trend.value(QStringLiteral("intercept")).toDouble(), 1.0);
    EXPECT_EQ(trend.value(QStringLiteral("trend")).toString(), QStringLiteral("increasing"));
    EXPECT_EQ(trend.value(QStringLiteral("dataPoints")).toLongLong(), 3);
    // Echoes the window that was asked for; the three samples span far less time.
    EXPECT_DOUBLE_EQ(trend.value(QStringLiteral("duration")).toDouble(), 3600.0);
    // (10 s / 5 s + 3 points) × 1 + 1
    EXPECT_DOUBLE_EQ(profiler->predictMetricValue(AFPerformanceMetricMemory, 10), 6.0);

    // Equal values are stable; a falling metric decreases; an unknown type reads 0.
    EXPECT_EQ(profiler->analyzeTrend(AFPerformanceMetricQueueLength, 3600).value(QStringLiteral("trend")).toString(),
              QStringLiteral("stable"));
    EXPECT_EQ(profiler->analyzeTrend(99, 3600).value(QStringLiteral("trend")).toString(), QStringLiteral("stable"));
    // A fourth value of 0 after 1, 2 and 3 tips the line: a least-squares fit through them has
    // slope -1 / 5 = -0.2, so the trend must turn although three of the four values were rising.
    m_machine.residentMegabytes = {0};
    profiler->collectPerformanceSnapshot();
    EXPECT_EQ(profiler->analyzeTrend(AFPerformanceMetricMemory, 3600).value(QStringLiteral("trend")).toString(),
              QStringLiteral("decreasing"));
    // A window that holds no snapshot.
    EXPECT_TRUE(profiler->analyzeTrend(AFPerformanceMetricMemory, -60).isEmpty());
}

TEST_F(PerformanceProfilerTest, MetricValuesByType)
{
    const AFPerformanceSnapshotPtr s = snapshot(11, 22, 0.33, 44, 1.5, 6);
    // The expected values of types 0 to 7 all differ, so a mix-up between two fields shows. Type 3
    // is the sum 1.5 + 5.0; 8 and -1 lie outside the known types and read 0.
    const QList<QPair<qint64, double>> table = {{0, 11}, {1, 22}, {2, 0.33}, {3, 6.5}, {4, 1.5},
                                                {5, 5.0}, {6, 0.5}, {7, 44}, {8, 0}, {-1, 0}};
    for (const auto &[type, value] : table) {
        SCOPED_TRACE(type);
        EXPECT_DOUBLE_EQ(AFPerformanceProfiler::extractMetricValue(type, *s), value);
    }
}

TEST_F(PerformanceProfilerTest, HistoryKeepsTheRetentionPeriod)
{
    const auto profiler = makeProfiler();
    profiler->collectPerformanceSnapshot();
    profiler->collectPerformanceSnapshot();
    EXPECT_EQ(profiler->getPerformanceHistory(3600).size(), 2);
    profiler->setHistoryRetentionPeriod(-1); // everything is older than that
    profiler->cleanupExpiredHistory();
    EXPECT_TRUE(profiler->getPerformanceHistory(3600).isEmpty());
    // The cleanup empties the history only; the current snapshot is held separately and survives.
    EXPECT_NE(profiler->currentSnapshot(), nullptr);
}

TEST_F(PerformanceProfilerTest, CustomMetricsKeepTheNewest1000AndTheCacheCleanupTheNewest100)
{
    const auto profiler = makeProfiler();
    // Records 0 to 1000, one more than is kept, so the oldest value 0 must drop out and 1 becomes
    // the first. Only the last call passes an empty unit, which shows that the unit belongs to the
    // metric and is replaced by the latest recording. The later cleanup to 100 leaves 901 to 1000.
    for (int i = 0; i < 1001; ++i)
        profiler->recordCustomMetric(QStringLiteral("m"), i, i == 1000 ? QString() : QStringLiteral("u"));
    QVariantMap metric = profiler->customMetric(QStringLiteral("m"));
    QVariantList values = metric.value(QStringLiteral("values")).toList();
    ASSERT_EQ(values.size(), 1000);
    EXPECT_EQ(values.first().toMap().value(QStringLiteral("value")).toDouble(), 1.0);
    EXPECT_EQ(values.last().toMap().value(QStringLiteral("value")).toDouble(), 1000.0);
    EXPECT_EQ(metric.value(QStringLiteral("unit")).toString(), QString());

    profiler->cleanupPerformanceCache();
    values = profiler->customMetric(QStringLiteral("m")).value(QStringLiteral("values")).toList();
    ASSERT_EQ(values.size(), 100);
    EXPECT_EQ(values.first().toMap().value(QStringLiteral("value")).toDouble(), 901.0);

    // Durations go in as seconds and are stored as milliseconds under the name with an operation_
    // prefix: 0.25 becomes 250.
    profiler->recordOperationDuration(0.25, QStringLiteral("hash"));
    metric = profiler->customMetric(QStringLiteral("operation_hash"));
    EXPECT_EQ(metric.value(QStringLiteral("unit")).toString(), QStringLiteral("ms"));
    EXPECT_DOUBLE_EQ(metric.value(QStringLiteral("values")).toList().first().toMap().value(QStringLiteral("value")).toDouble(), 250.0);
    EXPECT_TRUE(profiler->customMetric(QStringLiteral("missing")).isEmpty());
}

TEST_F(PerformanceProfilerTest, TaskStatistics)
{
    // Task a is running for both readings and averages (100 + 300) / 2 = 200; b starts between
    // them and sees only 300. The comparison further down is first minus second, hence -100.
    m_machine.residentMegabytes = {100, 300};
    const auto profiler = makeProfiler();
    profiler->stopProfilingForTask(QStringLiteral("never-started"));
    EXPECT_TRUE(profiler->getTaskPerformanceStats(QStringLiteral("never-started")).isEmpty());

    profiler->startProfilingForTask(QStringLiteral("quick"));
    profiler->stopProfilingForTask(QStringLiteral("quick")); // before any sample
    EXPECT_TRUE(profiler->getTaskPerformanceStats(QStringLiteral("quick")).isEmpty());

    profiler->startProfilingForTask(QStringLiteral("a"));
    profiler->collectPerformanceSnapshot();
    profiler->startProfilingForTask(QStringLiteral("b"));
    profiler->collectPerformanceSnapshot();
    profiler->stopProfilingForTask(QStringLiteral("a"));
    profiler->stopProfilingForTask(QStringLiteral("b"));
    const QVariantMap a = profiler->getTaskPerformanceStats(QStringLiteral("a"));
    const QVariantMap b = profiler->getTaskPerformanceStats(QStringLiteral("b"));
    EXPECT_EQ(a.value(QStringLiteral("snapshotCount")).toLongLong(), 2);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("averageMemory")).toDouble(), 200.0);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("averageUploadSpeed")).toDouble(), 2.5);
    EXPECT_GE(a.value(QStringLiteral("duration")).toDouble(), 0.0);
    EXPECT_EQ(b.value(QStringLiteral("snapshotCount")).toLongLong(), 1);
    EXPECT_DOUBLE_EQ(b.value(QStringLiteral("averageMemory")).toDouble(), 300.0);
    // The stopped "quick" task still collects snapshots, but its statistics were taken at its stop.
    EXPECT_TRUE(profiler->getTaskPerformanceStats(QStringLiteral("quick")).isEmpty());

    const QVariantMap comparison = profiler->compareTaskPerformance(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(comparison.value(QStringLiteral("memoryDifference")).toDouble(), -100.0);
    EXPECT_DOUBLE_EQ(comparison.value(QStringLiteral("speedDifference")).toDouble(), 0.0);
    EXPECT_TRUE(comparison.contains(QStringLiteral("cpuDifference")));
    EXPECT_TRUE(comparison.contains(QStringLiteral("durationDifference")));
    // One task without statistics is enough to make the whole comparison empty.
    EXPECT_TRUE(profiler->compareTaskPerformance(QStringLiteral("a"), QStringLiteral("quick")).isEmpty());
}

TEST_F(PerformanceProfilerTest, AutoOptimisationCountsOncePerPass)
{
    const auto profiler = makeProfiler();
    auto delegate = std::make_shared<RecordingDelegate>();
    profiler->setDelegate(delegate);
    int memoryRequests = 0;
    // The callback writes memoryRequests through a reference, so the guard is declared after the
    // counter and destroyed before it.
    platform::ObserverGuard guard(platform::NotificationCenter::defaultCenter(),
                                  platform::NotificationCenter::defaultCenter().addObserver(
                                      AFMemoryOptimizationRequested, profiler.get(), nullptr,
                                      [&](const platform::Notification &) { ++memoryRequests; }));

    profiler->autoOptimizeBasedOnProfile(); // no snapshot: counted, nothing run
    EXPECT_EQ(profiler->autoOptimizationCount(), 1);
    EXPECT_EQ(profiler->successfulOptimizations(), 0);

    // Both steps run, processor above 85 and memory above 1500, yet the success counter rises by
    // one because it counts passes, not steps. The notification is delivered before the call
    // returns, while the delegate calls have to be waited for.
    profiler->setCurrentSnapshot(snapshot(90, 2000));
    profiler->autoOptimizeBasedOnProfile();
    EXPECT_EQ(profiler->autoOptimizationCount(), 2);
    EXPECT_EQ(profiler->successfulOptimizations(), 1);
    EXPECT_EQ(memoryRequests, 1);
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->optimizationCount() == 2; }));
    EXPECT_EQ(delegate->optimizations,
              (QStringList{QStringLiteral("Upload concurrency adjusted:ok"), QStringLiteral("Memory usage optimized:ok")}));

    profiler->setCurrentSnapshot(snapshot(10, 100));
    profiler->autoOptimizeBasedOnProfile();
    EXPECT_EQ(profiler->successfulOptimizations(), 1);
    EXPECT_TRUE(delegate->onMainThread);
}

TEST_F(PerformanceProfilerTest, ASamplingPassTellsTheDelegateAndOptimisesSevereBottlenecks)
{
    // 95 % busy (from the second reading on), 1900 MiB: Poor, with a processor and a memory
    // bottleneck.
    m_machine.ticks = {{0, 0, 0, 100}, {95, 0, 0, 105}, {190, 0, 0, 110}};
    m_machine.residentMegabytes = {1900};
    const auto profiler = makeProfiler();
    auto delegate = std::make_shared<RecordingDelegate>();
    profiler->setDelegate(delegate);
    profiler->createCurrentSnapshot(); // the first reading of the ticks
    // The tick differences 95, 0, 0 and 5 give 95 %. The score is 92.5 - 23.75 - 25 = 43.75,
    // inside the Poor band from 30 up to 50. Since 95 and 1900 also exceed the optimisation limits
    // of 85 and 1500, both steps run in the same pass.
    profiler->collectPerformanceSnapshot();
    // Waits on all three lists together because the calls arrive one by one. The lock is released
    // when the predicate returns, which lets the next callback append.
    ASSERT_TRUE(tests::spinUntil([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->bottlenecks.size() == 2 && delegate->lowPerformance.size() == 1 && delegate->optimizations.size() == 2;
    }));
    EXPECT_EQ(delegate->bottlenecks.at(0).metricType, AFPerformanceMetricCPU);
    EXPECT_EQ(delegate->bottlenecks.at(1).metricType, AFPerformanceMetricMemory);
    EXPECT_EQ(delegate->lowPerformance.first()->performanceLevel(), AFPerformanceLevelPoor);
    EXPECT_TRUE(delegate->onMainThread);

    // With auto-optimisation off the pass detects nothing.
    auto quiet = std::make_shared<RecordingDelegate>();
    profiler->setDelegate(quiet);
    profiler->setEnableAutoOptimization(false);
    // Uses the third tick entry, again 95 more busy and 5 more idle, so the snapshot is Poor a
    // second time. Low performance is reported even with auto-optimisation off.
    profiler->collectPerformanceSnapshot();
    ASSERT_TRUE(tests::spinUntil([&] {
        std::lock_guard lock(quiet->mutex);
        return quiet->lowPerformance.size() == 1;
    }));
    // Gives late calls time to arrive; checking at once that the lists are empty could miss them.
    tests::spinFor(20ms);
    std::lock_guard lock(quiet->mutex);
    EXPECT_TRUE(quiet->bottlenecks.isEmpty());
    EXPECT_TRUE(quiet->optimizations.isEmpty());
}

TEST_F(PerformanceProfilerTest, ProfilingTimerSamplesUntilStopped)
{
    const auto profiler = makeProfiler();
    profiler->setMonitoringInterval(0.02);
    profiler->startProfiling();
    profiler->startProfiling(); // one timer only
    EXPECT_TRUE(profiler->isMonitoring());
    ASSERT_TRUE(tests::spinUntil([&] { return profiler->getPerformanceHistory(3600).size() >= 3; }));
    profiler->stopProfiling();
    EXPECT_FALSE(profiler->isMonitoring());
    const qsizetype stoppedAt = profiler->getPerformanceHistory(3600).size();
    // Five intervals of 20 ms, so a timer left running, for instance by the second startProfiling
    // call, would add more than the one pass allowed for.
    tests::spinFor(100ms);
    EXPECT_LE(profiler->getPerformanceHistory(3600).size(), stoppedAt + 1); // at most a pass already queued
}

TEST_F(PerformanceProfilerTest, Reports)
{
    const auto profiler = makeProfiler();
    EXPECT_EQ(profiler->generateBottleneckReport(),
              QStringLiteral("=== Bottleneck Analysis Report ===\n\nNo significant bottlenecks detected.\n"));
    EXPECT_EQ(profiler->generatePerformanceReport(), QStringLiteral("=== Performance Analysis Report ===\n\n"));

    profiler->setCurrentSnapshot(snapshot(85, 1200, 0.0, 60));
    profiler->autoOptimizeBasedOnProfile(); // 85 is not above 85, 1200 not above 1500: nothing runs
    profiler->setCurrentSnapshot(snapshot(90, 1200, 0.0, 60));
    // 90 is above 85, so this pass succeeds: two passes counted and one successful make the 50 %
    // in the report.
    profiler->autoOptimizeBasedOnProfile();
    // The score is 92.5 - 22.5 - 25 = 45.0; the queue of 60 raises a bottleneck but costs no
    // points. Severities are 90 / 100, 1200 / 2000 and 60 / 100, listed in rule order.
    EXPECT_EQ(profiler->generatePerformanceReport(),
              QStringLiteral("=== Performance Analysis Report ===\n\n"
                             "Current Performance Status:\n"
                             "Overall Score: 45.0/100 (Poor)\n"
                             "CPU Usage: 90.0%\n"
                             "Memory Usage: 1200.0 MB\n"
                             "Upload Speed: 2.5 MB/s\n"
                             "Download Speed: 5.0 MB/s\n"
                             "Active Uploads: 3\n"
                             "Queue Length: 60\n\n"
                             "Detected Bottlenecks:\n"
                             "- CPU使用率过高 (Severity: 0.9)\n"
                             "  Suggestion: 考虑降低并发数或优化CPU密集型操作\n"
                             "- 内存使用过高 (Severity: 0.6)\n"
                             "  Suggestion: 清理缓存或减少同时处理的文件数量\n"
                             "- 任务队列过长 (Severity: 0.6)\n"
                             "  Suggestion: 增加处理并发数或清理过期任务\n\n"
                             "Optimization Statistics:\n"
                             "Total Optimizations: 2\n"
                             "Successful: 1 (50.0%)\n\n"));
    // The processor's impact is 0.8 here as it was at 80.1 %, so it does not follow the severity.
    EXPECT_EQ(profiler->generateBottleneckReport(),
              QStringLiteral("=== Bottleneck Analysis Report ===\n\n"
                             "Bottleneck: CPU使用率过高\nSeverity: 0.9/1.0\nImpact: 0.8/1.0\n"
                             "Suggestion: 考虑降低并发数或优化CPU密集型操作\n\n"
                             "Bottleneck: 内存使用过高\nSeverity: 0.6/1.0\nImpact: 0.7/1.0\n"
                             "Suggestion: 清理缓存或减少同时处理的文件数量\n\n"
                             "Bottleneck: 任务队列过长\nSeverity: 0.6/1.0\nImpact: 0.5/1.0\n"
                             "Suggestion: 增加处理并发数或清理过期任务\n\n"));
}

TEST_F(PerformanceProfilerTest, SharedProfilerIsOneInstanceWithTheDefaults)
{
    // SetUp has reset the shared state, so this instance shows the defaults and not the settings
    // of an earlier test.
    const auto shared = AFPerformanceProfiler::sharedProfiler();
    EXPECT_EQ(shared, AFPerformanceProfiler::sharedProfiler());
    EXPECT_DOUBLE_EQ(shared->monitoringInterval(), 5.0);
    EXPECT_DOUBLE_EQ(shared->historyRetentionPeriod(), 3600.0);
    EXPECT_TRUE(shared->enableAutoOptimization());
    EXPECT_FALSE(shared->isMonitoring());
    EXPECT_EQ(shared->baselineMetrics().value(QStringLiteral("memory")).toDouble(), 500.0);
    // The machine's own figures are readable on Linux.
    const AFPerformanceSnapshotPtr s = shared->createCurrentSnapshot();
    // The shared profiler reads the real machine, whose figures vary from run to run, so only
    // bounds are checked. The processor bound includes 0 because a first reading has no earlier
    // ticks to compare with.
    EXPECT_GT(s->memoryUsage, 1.0);
    EXPECT_GE(s->cpuUsage, 0.0);
    EXPECT_LE(s->diskIOPressure, 1.0);
}

} // namespace
