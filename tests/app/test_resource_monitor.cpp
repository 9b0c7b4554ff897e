/*
 * Checks the resource monitor with invented figures and the Linux readers with real ones.
 * FakeFigures supplies callbacks for memory, processor ticks and load; most monitor tests change a
 * figure, call updateMetrics for one sample and read the getters or the report. Two tests let the
 * timer run instead and wait with the main loop helpers. The last tests call AFSystemMetrics
 * directly, without a monitor.
 */
#include "app/AFResourceMonitor.h"
#include "app/AFSystemMetrics.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <QThread>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Figures for a monitor: a resident size in bytes, processor ticks and a load; each reading
// counts, so a test can wait for the timer's samples.
struct FakeFigures {
    // Guards the three figures inside the callbacks. Tests assign them without taking it, which is
    // sound only while no timer is sampling.
    std::mutex mutex;
    std::optional<quint64> resident = quint64(100) * 1048576;
    std::optional<AFCpuTicks> ticks;
    std::optional<double> load = 0.25;
    std::atomic<int> readings{0};

    // The callbacks hold a pointer to this object, so it must outlive the monitor. The tests
    // declare the figures first, which makes them the last to be destroyed.
    AFSystemMetricsSource source()
    {
        AFSystemMetricsSource s;
        s.residentSizeBytes = [this] {
            // Only memory readings are counted, so asking for ticks or load does not raise the
            // number.
            ++readings;
            std::lock_guard lock(mutex);
            return resident;
        };
        s.cpuTicks = [this] {
            std::lock_guard lock(mutex);
            return ticks;
        };
        s.loadAverage = [this] {
            std::lock_guard lock(mutex);
            return load;
        };
        // A new tracker for each source keeps ticks seen in one test from serving as the previous
        // reading in another.
        s.cpuTracker = std::make_shared<AFCpuUsageTracker>();
        return s;
    }
};

// The limit is 524288000 bytes, and one byte more must already count. The comparison therefore
// cannot work on a figure rounded to whole MiB.
TEST(ResourceMonitorTest, MemoryPressureIsAbove500MiBOnly)
{
    struct Row {
        const char *name;
        quint64 bytes;
        bool pressure;
    };
    const Row rows[] = {
        {"exactly 500 MiB", quint64(500) * 1048576, false},
        {"one byte more", quint64(500) * 1048576 + 1, true},
        {"499 MiB", quint64(499) * 1048576, false},
        {"2 GiB", quint64(2048) * 1048576, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeFigures figures;
        figures.resident = row.bytes;
        auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
        monitor->updateMetrics();
        EXPECT_DOUBLE_EQ(monitor->currentMemoryUsage(), double(row.bytes) / 1048576.0);
        EXPECT_EQ(monitor->isUnderMemoryPressure(), row.pressure);
        EXPECT_EQ(monitor->resourceUsageReport().value(QStringLiteral("isUnderMemoryPressure")).toBool(), row.pressure);
    }
}

TEST(ResourceMonitorTest, PeakKeepsTheLargestAndAFailedReadingKeepsTheFigures)
{
    FakeFigures figures;
    auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
    figures.resident = quint64(600) * 1048576;
    monitor->updateMetrics();
    figures.resident = quint64(200) * 1048576;
    monitor->updateMetrics();
    EXPECT_DOUBLE_EQ(monitor->currentMemoryUsage(), 200.0);
    EXPECT_DOUBLE_EQ(monitor->peakMemoryUsage(), 600.0);
    EXPECT_FALSE(monitor->isUnderMemoryPressure());

    figures.resident = std::nullopt;
    figures.load = std::nullopt;
    // Only a reading raises the peak: 700 set by hand leaves it at 600, yet the next sample still
    // compares 700 with the limit and turns the flag on.
    monitor->setCurrentMemoryUsage(700); // the flag follows the current value even without a reading
    monitor->updateMetrics();
    EXPECT_DOUBLE_EQ(monitor->currentMemoryUsage(), 700.0);
    EXPECT_DOUBLE_EQ(monitor->peakMemoryUsage(), 600.0);
    EXPECT_DOUBLE_EQ(monitor->systemLoad(), 0.25);
    EXPECT_TRUE(monitor->isUnderMemoryPressure());
}

TEST(ResourceMonitorTest, ProcessorUseNeedsTwoReadingsAndKeepsItsValueWhenTheCountersStand)
{
    FakeFigures figures;
    auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
    figures.ticks = AFCpuTicks{100, 0, 100, 800};
    monitor->updateMetrics();
    EXPECT_EQ(monitor->cpuUsage(), 0.0); // the first reading of the process sets nothing
    // Use is the share of new ticks that were not idle: (200 - 50) / 200 = 75 percent.
    figures.ticks = AFCpuTicks{150, 50, 150, 850}; // 200 more ticks, 50 of them idle
    monitor->updateMetrics();
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 75.0);
    // With no new ticks the total difference is 0, which cannot be divided by, so the last value
    // has to stay.
    monitor->updateMetrics(); // counters unchanged
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 75.0);
    figures.ticks = std::nullopt; // unreadable
    monitor->updateMetrics();
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 75.0);
}

TEST(ResourceMonitorTest, CpuTrackerWrapsLikeUnsigned32BitCounters)
{
    AFCpuUsageTracker tracker;
    // The first reading only sets the starting point and gives no result.
    EXPECT_FALSE(tracker.update({0xFFFFFF00u, 0, 0, 0x50}).has_value());
    // The sum passes 2^32: total wraps from 0xFFFFFF50 to 0x50 (256 ticks), idle 0x50 -> 0x60 (16).
    const std::optional<double> usage = tracker.update({0xFFFFFFF0u, 0, 0, 0x60});
    ASSERT_TRUE(usage.has_value());
    // The busy part is 0xFFFFFFF0 - 0xFFFFFF00 = 240 ticks, so the result is 93.75. In wider
    // arithmetic the total would have to be cut back to 32 bits to give the same.
    EXPECT_DOUBLE_EQ(*usage, (256.0 - 16.0) / 256.0 * 100.0);
}

// Pressure is a tenth of the connection count, capped at 1.0: 3 gives 0.3, and both 10 and 25 give
// 1.0. The count itself is reported without the cap.
TEST(ResourceMonitorTest, DiskPressureFollowsTheReportedConnections)
{
    const QList<QPair<qint64, double>> table = {{0, 0.0}, {3, 0.3}, {10, 1.0}, {25, 1.0}};
    for (const auto &[connections, pressure] : table) {
        SCOPED_TRACE(connections);
        FakeFigures figures;
        auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
        monitor->setActiveConnections(connections);
        monitor->updateMetrics();
        EXPECT_NEAR(monitor->diskIOPressure(), pressure, 1e-12);
        EXPECT_EQ(monitor->activeConnections(), connections);
    }
}

TEST(ResourceMonitorTest, ReportHoldsAllSevenKeysFromTheStart)
{
    FakeFigures figures;
    auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
    const QVariantMap report = monitor->resourceUsageReport();
    const QStringList keys = {"currentMemoryUsage", "peakMemoryUsage", "cpuUsage", "activeConnections",
                              "diskIOPressure", "systemLoad", "isUnderMemoryPressure"};
    // The equal size together with the check of each key rules out extra keys. No sample has been
    // taken yet, so the keys cannot depend on one.
    EXPECT_EQ(report.size(), keys.size());
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(report.contains(key));
    }
    EXPECT_EQ(report.value(QStringLiteral("activeConnections")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(report.value(QStringLiteral("isUnderMemoryPressure")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(report.value(QStringLiteral("cpuUsage")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(report.value(QStringLiteral("currentMemoryUsage")).toDouble(), 0.0);
}

TEST(ResourceMonitorTest, TheTimerSamplesEverySecondWhateverThreadStartedIt)
{
    FakeFigures figures;
    auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
    // Started from a thread without an event loop of its own.
    QThread *starter = QThread::create([monitor] {
        monitor->startMonitoring();
        monitor->startMonitoring(); // one timer
    });
    starter->start();
    // This thread is blocked here and runs no events, so startMonitoring must return without
    // waiting for the main loop.
    ASSERT_TRUE(starter->wait(5000));
    delete starter;
    EXPECT_TRUE(monitor->isMonitoring());
    ASSERT_TRUE(tests::spinUntil([&] { return figures.readings.load() >= 1; }, 10s));
    // A sample writes the memory figures before the load: wait for the whole sample.
    ASSERT_TRUE(tests::spinUntil([&] { return monitor->currentMemoryUsage() == 100.0 && monitor->systemLoad() == 0.25; }, 5s));

    monitor->stopMonitoring();
    EXPECT_FALSE(monitor->isMonitoring());
    monitor->stopMonitoring(); // harmless
    EXPECT_DOUBLE_EQ(monitor->peakMemoryUsage(), 100.0);
    monitor->startMonitoring(); // a new timer; the peak stays
    EXPECT_TRUE(monitor->isMonitoring());
    EXPECT_DOUBLE_EQ(monitor->peakMemoryUsage(), 100.0);
    monitor->stopMonitoring();
}

// The figures live outside the scope, so a late sample would still find them and be counted.
TEST(ResourceMonitorTest, AMonitorReleasedWhileRunningStopsItsTimer)
{
    FakeFigures figures;
    {
        auto monitor = std::make_shared<AFResourceMonitor>(figures.source());
        monitor->startMonitoring();
    }
    // Longer than the one-second interval, so a timer still running would have sampled at least
    // once.
    tests::spinFor(1500ms);
    EXPECT_EQ(figures.readings.load(), 0);
}

// Real figures differ between machines, so only lower bounds are checked; a load of 0 is valid.
TEST(SystemMetricsTest, ReadsTheLinuxFigures)
{
    const std::optional<AFCpuTicks> ticks = AFSystemMetrics::readCpuTicks();
    ASSERT_TRUE(ticks.has_value());
    EXPECT_GT(ticks->user + ticks->system + ticks->idle + ticks->nice, 0u);
    const std::optional<quint64> resident = AFSystemMetrics::residentSizeBytes();
    ASSERT_TRUE(resident.has_value());
    EXPECT_GT(*resident, quint64(1048576));
    ASSERT_TRUE(AFSystemMetrics::loadAverageOneMinute().has_value());
    EXPECT_GE(*AFSystemMetrics::loadAverageOneMinute(), 0.0);
}

// The first four numbers are user, nice, system and idle; the rest of the line and the line for
// cpu0 must not affect them. The rejected texts are empty, too short, for a single core only, or
// not numeric.
TEST(SystemMetricsTest, ParsesTheProcessorLine)
{
    const std::optional<AFCpuTicks> ticks =
        AFSystemMetrics::parseCpuTicks("cpu  10 20 30 40 50 60 70 0 0 0\ncpu0 1 2 3 4 5 6 7 0 0 0\n");
    ASSERT_TRUE(ticks.has_value());
    EXPECT_EQ(ticks->user, 10u);
    EXPECT_EQ(ticks->nice, 20u);
    EXPECT_EQ(ticks->system, 30u);
    EXPECT_EQ(ticks->idle, 40u);
    for (const char *bad : {"", "cpu 1 2\n", "cpu0 1 2 3 4\n", "cpu a b c d\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AFSystemMetrics::parseCpuTicks(bad).has_value());
    }
}

} // namespace
