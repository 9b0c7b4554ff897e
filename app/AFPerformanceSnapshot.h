#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>

// The kinds of figure that bottlenecks name and trends follow; any other number reads as 0.
enum AFPerformanceMetricType : qint64 {
    AFPerformanceMetricCPU = 0,
    AFPerformanceMetricMemory = 1,
    AFPerformanceMetricDiskIO = 2,
    AFPerformanceMetricNetworkThroughput = 3,
    AFPerformanceMetricUploadSpeed = 4,
    AFPerformanceMetricDownloadSpeed = 5,
    AFPerformanceMetricLatency = 6,
    AFPerformanceMetricQueueLength = 7,
};

// Score bands, best first.
enum AFPerformanceLevel : qint64 {
    AFPerformanceLevelExcellent = 0, // score >= 90
    AFPerformanceLevelGood = 1,      // >= 70
    AFPerformanceLevelFair = 2,      // >= 50
    AFPerformanceLevelPoor = 3,      // >= 30
    AFPerformanceLevelBad = 4,
};

// One sample of the application's performance.
struct AFPerformanceSnapshot {
    QDateTime timestamp;
    double cpuUsage = 0;          // percent, machine-wide
    double memoryUsage = 0;       // MiB, resident size of this process
    double diskIOPressure = 0;    // 0 to 1
    double networkThroughput = 0; // MB/s, upload plus download
    double uploadSpeed = 0;       // MB/s
    double downloadSpeed = 0;     // MB/s
    qint64 activeUploads = 0;
    qint64 activeDownloads = 0;
    qint64 queueLength = 0;
    double avgLatency = 0;

    // Weighted part scores (processor 0.25, memory 0.25, disk 0.2, network 0.15, speed 0.15),
    // clamped to 0..100.
    double overallPerformanceScore() const;
    qint64 performanceLevel() const;
    // The band of a score: 0 from 90, 1 from 70, 2 from 50, 3 from 30, else 4.
    static qint64 performanceLevelForScore(double score);
    // The snapshot's value of a metric type; 0 for a type without one.
    double valueForMetric(qint64 metricType) const;
    // "<AFPerformanceSnapshot: CPU:12.0% Memory:80.5MB Score:90.1 Level:0>"
    QString description() const;
};
using AFPerformanceSnapshotPtr = std::shared_ptr<const AFPerformanceSnapshot>;

// "Excellent", "Good", "Fair", "Poor", "Bad"; "Unknown" for any other value.
QString AFPerformanceLevelString(qint64 level);

// One detected problem.
struct AFPerformanceBottleneck {
    qint64 metricType = 0;
    QString description;
    QString suggestion;
    double severity = 0; // 0 to 1
    double impact = 0;   // 0 to 1
    QDateTime detectedAt;
    AFPerformanceSnapshotPtr snapshot; // the current snapshot at detection, or null

    // "<AFPerformanceBottleneck: CPU使用率过高 Severity:0.85 Impact:0.80>"
    QString debugDescription() const;
};
