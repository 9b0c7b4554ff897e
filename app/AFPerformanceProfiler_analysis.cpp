// The profiler's custom metrics, trends, per-task statistics and reports.
#include "app/AFPerformanceProfiler.h"

#include "platform/dispatch.h"

#include <QVariantList>

#include <algorithm>

namespace {

// Both limits are applied right after an append by dropping the oldest element, so each list is a
// sliding window: the 1001st sample of a metric pushes out its first.
constexpr qsizetype kMaximumMetricSamples = 1000;
constexpr qsizetype kMaximumTaskSnapshots = 100;

} // namespace

// ---- Custom metrics -------------------------------------------------------------------------------

void AFPerformanceProfiler::recordCustomMetric(const QString &name, double value, const QString &unit)
{
    // The time is taken on the calling thread, so a wait in the queue does not shift the sample's
    // timestamp.
    const QDateTime now = QDateTime::currentDateTime();
    m_profilingQueue->async([this, name, value, unit, now] {
        // operator[] creates the entry on the first sample of a name, so a metric needs no
        // registration.
        MetricEntry &metric = m_customMetrics[name];
        metric.values.append({value, now, unit});
        if (metric.values.size() > kMaximumMetricSamples)
            metric.values.removeFirst();
        // The metric's own unit follows its latest sample; older samples keep the unit they were
        // recorded with.
        metric.unit = unit;
    });
}

void AFPerformanceProfiler::recordOperationDuration(double seconds, const QString &operation, const QVariantMap &)
{
    // Seconds become milliseconds and the name gets a prefix: 0.25 s of "scan" is stored as 250 ms
    // under "operation_scan", which is the name to pass to customMetric().
    recordCustomMetric(QStringLiteral("operation_%1").arg(operation), seconds * 1000.0, QStringLiteral("ms"));
}

QVariantMap AFPerformanceProfiler::customMetric(const QString &name) const
{
    QVariantMap result;
    // The block may capture locals by reference because sync() returns only after it has run. An
    // unknown name leaves the result empty, and constFind() looks it up without creating an entry.
    m_profilingQueue->sync([&] {
        const auto it = m_customMetrics.constFind(name);
        if (it == m_customMetrics.cend())
            return;
        QVariantList values;
        for (const MetricSample &sample : it->values) {
            values.append(QVariantMap{{QStringLiteral("value"), sample.value},
                                      {QStringLiteral("timestamp"), sample.timestamp},
                                      {QStringLiteral("unit"), sample.unit}});
        }
        result.insert(QStringLiteral("values"), values);
        result.insert(QStringLiteral("unit"), it->unit);
    });
    return result;
}

// ---- Trends ---------------------------------------------------------------------------------------

double AFPerformanceProfiler::extractMetricValue(qint64 metricType, const AFPerformanceSnapshot &snapshot)
{
    return snapshot.valueForMetric(metricType);
}

// Fits a least-squares line through the metric's values in the history. x is the position of a
// sample and not its time, so the slope is the change per sample, and its sign depends on the
// order in which getPerformanceHistory() returns the samples.
QVariantMap AFPerformanceProfiler::analyzeTrend(qint64 metricType, double duration) const
{
    const QList<AFPerformanceSnapshotPtr> history = getPerformanceHistory(duration);
    const qsizetype n = history.size();
    // A single sample would make the slope's divisor 1 * 0 - 0 * 0 = 0; from two samples on it is
    // above zero. The empty map tells predictMetricValue() that there is no trend.
    if (n < 2)
        return {};
    double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = double(i);
        const double y = extractMetricValue(metricType, *history.at(i));
        sumX += x;
        sumY += y;
        sumXY += x * y;
        sumXX += x * x;
    }
    const double count = double(n);
    // Values 10, 20, 30 give sumX 3, sumY 60, sumXY 80 and sumXX 5: the slope is (240 - 180) / (15
    // - 9) = 10 and the intercept (60 - 30) / 3 = 10.
    const double slope = (count * sumXY - sumX * sumY) / (count * sumXX - sumX * sumX);
    const double intercept = (sumY - slope * sumX) / count;
    // There is no tolerance band: even a tiny slope counts as rising or falling.
    const QString trend = slope > 0   ? QStringLiteral("increasing")
                          : slope < 0 ? QStringLiteral("decreasing")
                                      : QStringLiteral("stable");
    return {{QStringLiteral("slope"), slope},
            {QStringLiteral("intercept"), intercept},
            {QStringLiteral("trend"), trend},
            {QStringLiteral("dataPoints"), qint64(n)},
            {QStringLiteral("duration"), duration}};
}

double AFPerformanceProfiler::predictMetricValue(qint64 metricType, double timeAhead) const
{
    const QVariantMap trend = analyzeTrend(metricType, 3600.0);
    if (!trend.contains(QStringLiteral("slope")))
        return 0.0;
    const double slope = trend.value(QStringLiteral("slope")).toDouble();
    const double intercept = trend.value(QStringLiteral("intercept")).toDouble();
    const double points = trend.value(QStringLiteral("dataPoints")).toDouble();
    // Dividing by the interval turns the time ahead into a number of samples, so both must use the
    // same unit. With 3 points, slope 10, intercept 10, interval 5 and 10 ahead, position 2 + 3 =
    // 5 gives 60. The result is not clamped, so a falling trend can go below zero.
    return (timeAhead / m_monitoringInterval.load() + points) * slope + intercept;
}

// ---- Per-task statistics --------------------------------------------------------------------------

void AFPerformanceProfiler::startProfilingForTask(const QString &taskID)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_profilingQueue->async([this, taskID, now] {
        TaskEntry entry;
        entry.startTime = now;
        // Starting a task again replaces its entry, which discards its earlier snapshots and
        // statistics.
        m_taskPerformanceData.insert(taskID, entry);
    });
}

void AFPerformanceProfiler::stopProfilingForTask(const QString &taskID)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_profilingQueue->async([this, taskID, now] {
        auto it = m_taskPerformanceData.find(taskID);
        if (it == m_taskPerformanceData.end())
            return;
        // The end time must be set before the statistics are calculated, since the duration is
        // measured up to it.
        it->endTime = now;
        calculateTaskStatistics(*it);
    });
}

void AFPerformanceProfiler::updateTaskPerformanceData(const AFPerformanceSnapshotPtr &snapshot)
{
    // A null snapshot must not reach the lists, because calculateTaskStatistics() dereferences
    // each element.
    if (!snapshot)
        return;
    // The captured shared pointer keeps the snapshot alive until the block runs; the tasks then
    // share that one constant object instead of copying it.
    m_profilingQueue->async([this, snapshot] { appendToTasksOnQueue(snapshot); });
}

// Has to run on the profiling queue, where the task map is also changed by start and stop.
void AFPerformanceProfiler::appendToTasksOnQueue(const AFPerformanceSnapshotPtr &snapshot)
{
    for (TaskEntry &entry : m_taskPerformanceData) {
        entry.snapshots.append(snapshot);
        if (entry.snapshots.size() > kMaximumTaskSnapshots)
            entry.snapshots.removeFirst();
    }
}

void AFPerformanceProfiler::calculateTaskStatistics(TaskEntry &entry) const
{
    // Without snapshots the averages would divide by zero. The statistics stay as they were, which
    // is empty for a newly started task.
    if (entry.snapshots.isEmpty())
        return;
    double cpu = 0, memory = 0, upload = 0;
    for (const AFPerformanceSnapshotPtr &s : entry.snapshots) {
        cpu += s->cpuUsage;
        memory += s->memoryUsage;
        upload += s->uploadSpeed;
    }
    // The averages cover just the snapshots still held, while the duration spans the whole task:
    // after 250 snapshots the averages describe the last 100 and snapshotCount is 100.
    const double count = double(entry.snapshots.size());
    const QDateTime end = entry.endTime.isValid() ? entry.endTime : QDateTime::currentDateTime();
    entry.statistics = {{QStringLiteral("averageCPU"), cpu / count},
                        {QStringLiteral("averageMemory"), memory / count},
                        {QStringLiteral("averageUploadSpeed"), upload / count},
                        {QStringLiteral("duration"), double(entry.startTime.msecsTo(end)) / 1000.0},
                        {QStringLiteral("snapshotCount"), qint64(entry.snapshots.size())}};
}

QVariantMap AFPerformanceProfiler::getTaskPerformanceStats(const QString &taskID) const
{
    QVariantMap statistics;
    // value() yields a default entry for an unknown task, so that case also reads as an empty map.
    m_profilingQueue->sync([&] { statistics = m_taskPerformanceData.value(taskID).statistics; });
    return statistics;
}

QVariantMap AFPerformanceProfiler::compareTaskPerformance(const QString &taskA, const QString &taskB) const
{
    const QVariantMap a = getTaskPerformanceStats(taskA);
    const QVariantMap b = getTaskPerformanceStats(taskB);
    // Comparing needs statistics on both sides; a missing side would otherwise count as zeros and
    // look like a real difference.
    if (a.isEmpty() || b.isEmpty())
        return {};
    // The sign follows the argument order: an averageCPU of 40 for taskA and 25 for taskB gives
    // 15, so a positive figure means that taskA's is higher.
    auto difference = [&](const char *key) {
        const QString k = QString::fromLatin1(key);
        return a.value(k).toDouble() - b.value(k).toDouble();
    };
    return {{QStringLiteral("cpuDifference"), difference("averageCPU")},
            {QStringLiteral("memoryDifference"), difference("averageMemory")},
            {QStringLiteral("speedDifference"), difference("averageUploadSpeed")},
            {QStringLiteral("durationDifference"), difference("duration")}};
}

// ---- Reports --------------------------------------------------------------------------------------

QString AFPerformanceProfiler::generatePerformanceReport() const
{
    QString report = QStringLiteral("=== Performance Analysis Report ===\n\n");
    // The status section is left out while there is no current snapshot.
    if (const AFPerformanceSnapshotPtr s = currentSnapshot()) {
        report += QStringLiteral("Current Performance Status:\n");
        report += QString::asprintf("Overall Score: %.1f/100 (", s->overallPerformanceScore())
                  + performanceLevelString(s->performanceLevel()) + QStringLiteral(")\n");
        report += QString::asprintf("CPU Usage: %.1f%%\n", s->cpuUsage);
        report += QString::asprintf("Memory Usage: %.1f MB\n", s->memoryUsage);
        report += QString::asprintf("Upload Speed: %.1f MB/s\n", s->uploadSpeed);
        report += QString::asprintf("Download Speed: %.1f MB/s\n", s->downloadSpeed);
        report += QString::asprintf("Active Uploads: %lld\n", static_cast<long long>(s->activeUploads));
        report += QString::asprintf("Queue Length: %lld\n\n", static_cast<long long>(s->queueLength));
    }
    const QList<AFPerformanceBottleneck> bottlenecks = detectBottlenecks();
    if (!bottlenecks.isEmpty()) {
        report += QStringLiteral("Detected Bottlenecks:\n");
        for (const AFPerformanceBottleneck &b : bottlenecks) {
            report += QStringLiteral("- ") + b.description + QString::asprintf(" (Severity: %.1f)\n", b.severity);
            report += QStringLiteral("  Suggestion: ") + b.suggestion + QStringLiteral("\n");
        }
        report += QStringLiteral("\n");
    }
    // The total is read once, so the value tested against zero is also the divisor below: 3
    // successes out of 4 print as 75.0%.
    const qint64 total = m_autoOptimizationCount.load();
    if (total > 0) {
        const qint64 successful = m_successfulOptimizations.load();
        report += QStringLiteral("Optimization Statistics:\n");
        report += QString::asprintf("Total Optimizations: %lld\n", static_cast<long long>(total));
        report += QString::asprintf("Successful: %lld (%.1f%%)\n\n", static_cast<long long>(successful),
                                    double(successful) * 100.0 / double(total));
    }
    return report;
}

QString AFPerformanceProfiler::generateBottleneckReport() const
{
    QString report = QStringLiteral("=== Bottleneck Analysis Report ===\n\n");
    QList<AFPerformanceBottleneck> bottlenecks = detectBottlenecks();
    if (bottlenecks.isEmpty())
        return report + QStringLiteral("No significant bottlenecks detected.\n");
    // Worst first; the stable sort keeps bottlenecks of equal severity in the order
    // detectBottlenecks() returned them.
    std::stable_sort(bottlenecks.begin(), bottlenecks.end(),
                     [](const AFPerformanceBottleneck &a, const AFPerformanceBottleneck &b) { return a.severity > b.severity; });
    for (const AFPerformanceBottleneck &b : bottlenecks) {
        report += QStringLiteral("Bottleneck: ") + b.description + QStringLiteral("\n");
        report += QString::asprintf("Severity: %.1f/1.0\n", b.severity);
        report += QString::asprintf("Impact: %.1f/1.0\n", b.impact);
        report += QStringLiteral("Suggestion: ") + b.suggestion + QStringLiteral("\n\n");
    }
    return report;
}
