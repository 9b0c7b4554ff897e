#pragma once

#include "app/AFPerformanceSnapshot.h"
#include "app/AFSystemMetrics.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
class DispatchTimer;
}

class AFPerformanceProfiler;

// Posted (object: the profiler, no user information) when the profiler asks for memory to be freed.
inline const QString AFMemoryOptimizationRequested = QStringLiteral("AFMemoryOptimizationRequested");

// Told, on the main queue, what the profiler found and did. Every method has an empty default.
class AFPerformanceProfilerDelegate {
public:
    virtual ~AFPerformanceProfilerDelegate() = default;
    virtual void performanceProfilerDidDetectBottleneck(AFPerformanceProfiler &profiler,
                                                        const AFPerformanceBottleneck &bottleneck) {}
    virtual void performanceProfilerDidDetectLowPerformance(AFPerformanceProfiler &profiler,
                                                            const AFPerformanceSnapshotPtr &snapshot) {}
    virtual void performanceProfilerDidAutoOptimize(AFPerformanceProfiler &profiler, const QString &optimization,
                                                    bool result) {}
};

// Transfer figures of a snapshot (speeds in MB/s).
struct AFPerformanceTransferFigures {
    double uploadSpeed = 2.5;
    double downloadSpeed = 5.0;
    qint64 activeUploads = 3;
    qint64 activeDownloads = 2;
    qint64 queueLength = 10;
    double avgLatency = 0.5;
};

struct AFPerformanceProfilerOptions {
    // Processor ticks, resident size and load average; the machine's by default.
    AFSystemMetricsSource metrics;
    // The transfer engines do not report their figures yet: by default every snapshot carries the
    // fixed figures of AFPerformanceTransferFigures.
    std::function<AFPerformanceTransferFigures()> transferFigures;
};

// Samples the application's performance every monitoringInterval seconds (5 by default) into
// snapshots, keeps an hour of them, detects bottlenecks against fixed thresholds, tells its
// delegate, records custom metrics and per-task statistics, fits linear trends and writes two
// text reports. Nothing in the application starts it yet.
//
// The history, the task entries and the custom metrics change only on the serial queue
// "com.halvern.performance.profiler"; the readers that return them wait for that queue (and may be
// called from it). The sampling timer only queues work there. Create with std::make_shared: the
// delegate calls hold the profiler weakly.
//
//   startProfiling -> every interval: collectPerformanceSnapshot
//       createCurrentSnapshot -> history (expired ones dropped) -> detectBottlenecks
//       -> handleDetectedBottlenecks (delegate, attemptAutoOptimization) -> task entries
//       -> low-performance call when the level is Poor or Bad
class AFPerformanceProfiler : public std::enable_shared_from_this<AFPerformanceProfiler> {
public:
    static std::shared_ptr<AFPerformanceProfiler> sharedProfiler();

    explicit AFPerformanceProfiler(AFPerformanceProfilerOptions options = {});
    ~AFPerformanceProfiler();
    AFPerformanceProfiler(const AFPerformanceProfiler &) = delete;
    AFPerformanceProfiler &operator=(const AFPerformanceProfiler &) = delete;

    // ---- Sampling ---------------------------------------------------------------------------------
    // The first sample comes one interval after the start. A second start (or stop) is ignored.
    void startProfiling();
    void stopProfiling();
    // One sampling pass, queued.
    void collectPerformanceSnapshot();
    // A new snapshot from the machine's figures, taken on the calling thread; not stored.
    AFPerformanceSnapshotPtr createCurrentSnapshot();
    // The current snapshot, or a new one (not stored) when there is none.
    AFPerformanceSnapshotPtr getCurrentSnapshot();
    // The stored snapshots taken in the last `duration` seconds, oldest first.
    QList<AFPerformanceSnapshotPtr> getPerformanceHistory(double duration) const;
    // Drops the snapshots older than historyRetentionPeriod.
    void cleanupExpiredHistory();
    // The same, and every custom metric trimmed to its newest 100 samples. Queued.
    void cleanupPerformanceCache();

    // ---- Custom metrics ---------------------------------------------------------------------------
    // Queued: a sample {value, timestamp, unit}; a metric keeps its newest 1000.
    void recordCustomMetric(const QString &name, double value, const QString &unit = {});
    // "operation_<name>" in milliseconds.
    void recordOperationDuration(double seconds, const QString &operation, const QVariantMap &context = {});
    // {"values": [{value, timestamp, unit}...], "unit"}; empty for an unknown name.
    QVariantMap customMetric(const QString &name) const;

    // ---- Bottlenecks and optimisations ------------------------------------------------------------
    // The rules over the current snapshot; empty without one.
    QList<AFPerformanceBottleneck> detectBottlenecks() const;
    void handleDetectedBottlenecks(const QList<AFPerformanceBottleneck> &bottlenecks);
    void attemptAutoOptimization(const AFPerformanceBottleneck &bottleneck);
    void autoOptimizeBasedOnProfile();
    // None of these changes another part's settings: the transfer engines take no tuning yet.
    void optimizeUploadConcurrency();
    void optimizeMemoryUsage();
    void optimizeNetworkStrategy();

    // ---- Trends -----------------------------------------------------------------------------------
    // Least-squares line over the history of the last `duration` seconds: "slope", "intercept",
    // "trend" ("increasing", "decreasing", "stable"), "dataPoints", "duration"; empty with fewer
    // than two snapshots.
    QVariantMap analyzeTrend(qint64 metricType, double duration) const;
    static double extractMetricValue(qint64 metricType, const AFPerformanceSnapshot &snapshot);
    // The hour's trend extended by `timeAhead` seconds; 0 without a trend.
    double predictMetricValue(qint64 metricType, double timeAhead) const;

    // ---- Per-task statistics ----------------------------------------------------------------------
    void startProfilingForTask(const QString &taskID);
    void stopProfilingForTask(const QString &taskID);
    // Queued: appends the snapshot to every task entry (each keeps its newest 100).
    void updateTaskPerformanceData(const AFPerformanceSnapshotPtr &snapshot);
    // {"averageCPU", "averageMemory", "averageUploadSpeed", "duration", "snapshotCount"}, or empty.
    QVariantMap getTaskPerformanceStats(const QString &taskID) const;
    // "cpuDifference", "memoryDifference", "speedDifference", "durationDifference" (a minus b),
    // or empty unless both tasks have statistics.
    QVariantMap compareTaskPerformance(const QString &taskA, const QString &taskB) const;

    // ---- Reports ----------------------------------------------------------------------------------
    QString generatePerformanceReport() const;
    QString generateBottleneckReport() const;
    static QString performanceLevelString(qint64 level) { return AFPerformanceLevelString(level); }

    void notifyLowPerformance(const AFPerformanceSnapshotPtr &snapshot);
    void notifyAutoOptimization(const QString &optimization, bool successful);

    // ---- Fields -----------------------------------------------------------------------------------
    std::shared_ptr<AFPerformanceProfilerDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<AFPerformanceProfilerDelegate> &delegate);
    bool enableAutoOptimization() const { return m_enableAutoOptimization.load(); }
    void setEnableAutoOptimization(bool enabled) { m_enableAutoOptimization.store(enabled); }
    bool isMonitoring() const { return m_isMonitoring.load(); }
    // Takes effect at the next start.
    double monitoringInterval() const { return m_monitoringInterval.load(); }
    void setMonitoringInterval(double seconds) { m_monitoringInterval.store(seconds); }
    double historyRetentionPeriod() const { return m_historyRetentionPeriod.load(); }
    void setHistoryRetentionPeriod(double seconds) { m_historyRetentionPeriod.store(seconds); }
    AFPerformanceSnapshotPtr currentSnapshot() const;
    void setCurrentSnapshot(const AFPerformanceSnapshotPtr &snapshot);
    // "cpu" 30, "memory" 500, "uploadSpeed" 5, "downloadSpeed" 10: kept for clients.
    QVariantMap baselineMetrics() const;
    qint64 autoOptimizationCount() const { return m_autoOptimizationCount.load(); }
    qint64 successfulOptimizations() const { return m_successfulOptimizations.load(); }

private:
    struct TaskEntry {
        QDateTime startTime;
        QList<AFPerformanceSnapshotPtr> snapshots;
        QVariantMap metrics;
        QDateTime endTime;
        QVariantMap statistics;
    };
    struct MetricSample {
        double value = 0;
        QDateTime timestamp;
        QString unit;
    };
    struct MetricEntry {
        QList<MetricSample> values;
        QString unit;
    };

    void collectOnQueue();
    void dropExpiredHistoryOnQueue();
    void appendToTasksOnQueue(const AFPerformanceSnapshotPtr &snapshot);
    void calculateTaskStatistics(TaskEntry &entry) const;
    void callDelegate(std::function<void(AFPerformanceProfilerDelegate &, AFPerformanceProfiler &)> call);

    AFPerformanceProfilerOptions m_options;
    std::shared_ptr<platform::DispatchQueue> m_profilingQueue;
    std::atomic<bool> m_enableAutoOptimization{true};
    std::atomic<bool> m_isMonitoring{false};
    std::atomic<double> m_monitoringInterval{5.0};
    std::atomic<double> m_historyRetentionPeriod{3600.0};
    std::atomic<qint64> m_autoOptimizationCount{0};
    std::atomic<qint64> m_successfulOptimizations{0};

    mutable std::mutex m_mutex; // the delegate, the current snapshot and the timer
    std::weak_ptr<AFPerformanceProfilerDelegate> m_delegate;
    AFPerformanceSnapshotPtr m_currentSnapshot;
    std::shared_ptr<platform::DispatchTimer> m_monitoringTimer;

    // On the profiling queue.
    QList<AFPerformanceSnapshotPtr> m_performanceHistory;
    QHash<QString, TaskEntry> m_taskPerformanceData;
    QHash<QString, MetricEntry> m_customMetrics;
};
