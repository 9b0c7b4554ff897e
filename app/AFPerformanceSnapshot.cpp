/*
 * Turns the raw figures of one snapshot into a score, a band and text. The score is computed from
 * the fields at each call and not stored, and the band and the description derive from it, so a
 * change to the formula shifts both.
 */
#include "app/AFPerformanceSnapshot.h"

#include <algorithm>

double AFPerformanceSnapshot::overallPerformanceScore() const
{
    const double processor = std::max(0.0, 100.0 - cpuUsage);
    // Every 10 MB costs one point: 250 MB scores 75, and from 1000 MB on the part is 0.
    const double memory = std::clamp(100.0 - memoryUsage / 10.0, 0.0, 100.0);
    const double disk = std::max(0.0, 100.0 - diskIOPressure * 100.0);
    const double network = std::min(100.0, networkThroughput * 10.0);
    const double speed = std::min(100.0, (uploadSpeed + downloadSpeed) * 10.0);
    // CPU 20, memory 200, disk pressure 0.1, throughput 5 and a combined speed of 5 give parts 80,
    // 80, 90, 50 and 50, so 20 + 20 + 18 + 7.5 + 7.5 = 73, which is "Good".
    const double score = processor * 0.25 + memory * 0.25 + disk * 0.2 + network * 0.15 + speed * 0.15;
    return std::clamp(score, 0.0, 100.0);
}

qint64 AFPerformanceSnapshot::performanceLevel() const
{
    return performanceLevelForScore(overallPerformanceScore());
}

qint64 AFPerformanceSnapshot::performanceLevelForScore(double score)
{
    // The tests must run from the highest bound down, since the first match wins.
    if (score >= 90)
        return AFPerformanceLevelExcellent;
    if (score >= 70)
        return AFPerformanceLevelGood;
    if (score >= 50)
        return AFPerformanceLevelFair;
    if (score >= 30)
        return AFPerformanceLevelPoor;
    return AFPerformanceLevelBad;
}

double AFPerformanceSnapshot::valueForMetric(qint64 metricType) const
{
    switch (metricType) {
    case AFPerformanceMetricCPU: return cpuUsage;
    case AFPerformanceMetricMemory: return memoryUsage;
    case AFPerformanceMetricDiskIO: return diskIOPressure;
    case AFPerformanceMetricNetworkThroughput: return networkThroughput;
    case AFPerformanceMetricUploadSpeed: return uploadSpeed;
    case AFPerformanceMetricDownloadSpeed: return downloadSpeed;
    case AFPerformanceMetricLatency: return avgLatency;
    case AFPerformanceMetricQueueLength: return double(queueLength);
    default: return 0.0;
    }
}

QString AFPerformanceSnapshot::description() const
{
    return QString::asprintf("<AFPerformanceSnapshot: CPU:%.1f%% Memory:%.1fMB Score:%.1f Level:%lld>", cpuUsage,
                             memoryUsage, overallPerformanceScore(), static_cast<long long>(performanceLevel()));
}

QString AFPerformanceLevelString(qint64 level)
{
    switch (level) {
    case AFPerformanceLevelExcellent: return QStringLiteral("Excellent");
    case AFPerformanceLevelGood: return QStringLiteral("Good");
    case AFPerformanceLevelFair: return QStringLiteral("Fair");
    case AFPerformanceLevelPoor: return QStringLiteral("Poor");
    case AFPerformanceLevelBad: return QStringLiteral("Bad");
    default: return QStringLiteral("Unknown");
    }
}

QString AFPerformanceBottleneck::debugDescription() const
{
    // The multi-argument arg() replaces all places in one pass, so a "%2" inside the description
    // stays as it is.
    return QStringLiteral("<AFPerformanceBottleneck: %1 Severity:%2 Impact:%3>")
        .arg(description.isEmpty() ? QStringLiteral("Unknown") : description, QString::asprintf("%.2f", severity),
             QString::asprintf("%.2f", impact));
}
