/*
 * Samples processor, memory, load and transfer figures at an interval, judges them against fixed
 * thresholds and reports the outcome to a delegate. A timer puts each pass on one serial queue,
 * where the new snapshot is made current before the bottleneck check, because that check reads the
 * current snapshot instead of taking an argument. History and custom metrics are touched on that
 * queue without a lock, while m_mutex covers the current snapshot, the timer and the delegate.
 * Timer firings and delegate calls go through weak_from_this, so they do nothing unless a
 * shared_ptr owns the profiler.
 */
#include "app/AFPerformanceProfiler.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <algorithm>
#include <chrono>
#include <cmath>

AFSharedInstance<AFPerformanceProfiler> &app_detail::performanceProfilerHolder()
{
    // Allocated once and never deleted, so the holder stays usable while other static objects are
    // destroyed at exit.
    static auto *holder = new AFSharedInstance<AFPerformanceProfiler>();
    return *holder;
}

namespace {

// The profiler's previous processor reading, one for the whole process (the resource monitor
// keeps its own).
std::shared_ptr<AFCpuUsageTracker> profilerCpuTracker()
{
    static auto tracker = std::make_shared<AFCpuUsageTracker>();
    return tracker;
}

// One threshold rule. The impact is a fixed weight, while severity is worked out from the
// snapshot; both texts are read as UTF-8.
struct Rule {
    qint64 type;
    const char *description;
    const char *suggestion;
    double impact;
};

} // namespace

std::shared_ptr<AFPerformanceProfiler> AFPerformanceProfiler::sharedProfiler()
{
    return app_detail::performanceProfilerHolder().get([] { return std::make_shared<AFPerformanceProfiler>(); });
}

AFPerformanceProfiler::AFPerformanceProfiler(AFPerformanceProfilerOptions options)
    : m_options(std::move(options)),
      m_profilingQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.performance.profiler")))
{
    // createCurrentSnapshot uses the tracker and transferFigures without a null check, so both are
    // filled in here. The other metric sources may stay empty and are tested at each use.
    if (!m_options.metrics.cpuTracker)
        m_options.metrics.cpuTracker = profilerCpuTracker();
    if (!m_options.transferFigures)
        m_options.transferFigures = [] { return AFPerformanceTransferFigures{}; };
}

// The timer is cancelled first so that it adds no further work. The empty block then returns only
// once the blocks queued before it on the serial queue have finished, while the members they use
// still exist.
AFPerformanceProfiler::~AFPerformanceProfiler()
{
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        timer = std::move(m_monitoringTimer);
    }
    if (timer)
        timer->cancel();
    m_profilingQueue->sync([] {}); // queued work refers to this profiler
}

// ---- Sampling -------------------------------------------------------------------------------------

void AFPerformanceProfiler::startProfiling()
{
    bool expected = false;
    // The atomic swap lets one caller through when several start at once.
    if (!m_isMonitoring.compare_exchange_strong(expected, true))
        return;
    // Seconds become whole milliseconds with a floor of 1 ms, so 2.5 gives 2500 and zero or a
    // negative interval gives 1.
    const auto interval = std::chrono::milliseconds(qint64(std::max(0.001, m_monitoringInterval.load()) * 1000.0));
    std::weak_ptr<AFPerformanceProfiler> weakSelf = weak_from_this();
    // The timer's own thread keeps time; each firing only queues a pass on the profiling queue.
    auto timer = platform::DispatchTimer::create(m_profilingQueue, interval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->collectOnQueue();
    });
    {
        std::lock_guard lock(m_mutex);
        m_monitoringTimer = timer;
    }
    timer->resume();
}

// Leaves the history and the current snapshot in place, so both can still be read after a stop.
void AFPerformanceProfiler::stopProfiling()
{
    bool expected = true;
    if (!m_isMonitoring.compare_exchange_strong(expected, false))
        return;
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        // Moving the pointer out empties the member under the lock and lets cancel run without
        // holding m_mutex, which a sampling pass also takes.
        timer = std::move(m_monitoringTimer);
    }
    if (timer)
        timer->cancel();
}

void AFPerformanceProfiler::collectPerformanceSnapshot()
{
    m_profilingQueue->async([this] { collectOnQueue(); });
}

void AFPerformanceProfiler::collectOnQueue()
{
    const AFPerformanceSnapshotPtr snapshot = createCurrentSnapshot();
    // Must come before detectBottlenecks, which would otherwise judge the previous snapshot, or
    // find none on the first pass.
    setCurrentSnapshot(snapshot);
    m_performanceHistory.append(snapshot);
    dropExpiredHistoryOnQueue();
    if (m_enableAutoOptimization.load()) {
        const QList<AFPerformanceBottleneck> bottlenecks = detectBottlenecks();
        if (!bottlenecks.isEmpty())
            handleDetectedBottlenecks(bottlenecks);
    }
    appendToTasksOnQueue(snapshot);
    // Levels rise as performance gets worse, so this covers those beyond Fair.
    if (snapshot->performanceLevel() > AFPerformanceLevelFair)
        notifyLowPerformance(snapshot);
}

AFPerformanceSnapshotPtr AFPerformanceProfiler::createCurrentSnapshot()
{
    auto snapshot = std::make_shared<AFPerformanceSnapshot>();
    snapshot->timestamp = QDateTime::currentDateTime();
    // A missing source or an empty reading leaves the field at its initial value. If there are
    // ticks but the tracker yields no percentage, usage is 0.0.
    if (const auto ticks = m_options.metrics.cpuTicks ? m_options.metrics.cpuTicks() : std::nullopt)
        snapshot->cpuUsage = m_options.metrics.cpuTracker->update(*ticks).value_or(0.0);
    // Bytes to mebibytes: 524288000 bytes become 500.
    if (const auto bytes = m_options.metrics.residentSizeBytes ? m_options.metrics.residentSizeBytes() : std::nullopt)
        snapshot->memoryUsage = double(*bytes) / 1048576.0;
    // Disk pressure is estimated from the load average: a load of 2.0 gives 0.5, and 4.0 or more
    // is capped at 1.0.
    if (const auto load = m_options.metrics.loadAverage ? m_options.metrics.loadAverage() : std::nullopt)
        snapshot->diskIOPressure = std::min(1.0, *load * 0.25);
    const AFPerformanceTransferFigures transfer = m_options.transferFigures();
    snapshot->uploadSpeed = transfer.uploadSpeed;
    snapshot->downloadSpeed = transfer.downloadSpeed;
    snapshot->networkThroughput = transfer.uploadSpeed + transfer.downloadSpeed;
    snapshot->activeUploads = transfer.activeUploads;
    snapshot->activeDownloads = transfer.activeDownloads;
    snapshot->queueLength = transfer.queueLength;
    snapshot->avgLatency = transfer.avgLatency;
    return snapshot;
}

AFPerformanceSnapshotPtr AFPerformanceProfiler::getCurrentSnapshot()
{
    // The stored snapshot is returned whatever its age, even after sampling has stopped.
    if (AFPerformanceSnapshotPtr current = currentSnapshot())
        return current;
    return createCurrentSnapshot();
}

QList<AFPerformanceSnapshotPtr> AFPerformanceProfiler::getPerformanceHistory(double duration) const
{
    const QDateTime from = QDateTime::currentDateTime().addMSecs(qint64(-duration * 1000.0));
    QList<AFPerformanceSnapshotPtr> result;
    // Waiting for the queue keeps the list from changing during the walk and lets the block
    // capture the local variables by reference.
    m_profilingQueue->sync([&] {
        for (const AFPerformanceSnapshotPtr &snapshot : m_performanceHistory) {
            if (snapshot->timestamp >= from)
                result.append(snapshot);
        }
    });
    return result;
}

void AFPerformanceProfiler::dropExpiredHistoryOnQueue()
{
    const QDateTime from = QDateTime::currentDateTime().addMSecs(qint64(-m_historyRetentionPeriod.load() * 1000.0));
    m_performanceHistory.removeIf([&](const AFPerformanceSnapshotPtr &s) { return s->timestamp < from; });
}

void AFPerformanceProfiler::cleanupExpiredHistory()
{
    m_profilingQueue->sync([this] { dropExpiredHistoryOnQueue(); });
}

void AFPerformanceProfiler::cleanupPerformanceCache()
{
    // Queued, so a call made from within a sampling pass is carried out after that pass ends.
    m_profilingQueue->async([this] {
        dropExpiredHistoryOnQueue();
        for (MetricEntry &metric : m_customMetrics) {
            if (metric.values.size() > 100)
                metric.values = metric.values.mid(metric.values.size() - 100);
        }
    });
}

// ---- Bottlenecks and optimisations -------------------------------------------------------------

QList<AFPerformanceBottleneck> AFPerformanceProfiler::detectBottlenecks() const
{
    QList<AFPerformanceBottleneck> found;
    const AFPerformanceSnapshotPtr s = currentSnapshot();
    if (!s)
        return found;
    const QDateTime now = QDateTime::currentDateTime();
    // Entries found in one call share the same time and snapshot, so they can be matched
    // afterwards.
    auto add = [&](const Rule &rule, double severity) {
        AFPerformanceBottleneck bottleneck;
        bottleneck.metricType = rule.type;
        bottleneck.description = QString::fromUtf8(rule.description);
        bottleneck.suggestion = QString::fromUtf8(rule.suggestion);
        bottleneck.severity = severity;
        bottleneck.impact = rule.impact;
        bottleneck.detectedAt = now;
        bottleneck.snapshot = s;
        found.append(bottleneck);
    };
    // Severity is the percentage as a fraction, 0.9 at 90%. The threshold of 80 means it is
    // already above the 0.7 that handleDetectedBottlenecks requires for acting.
    if (s->cpuUsage > 80)
        add({AFPerformanceMetricCPU, "CPU使用率过高", "考虑降低并发数或优化CPU密集型操作", 0.8}, s->cpuUsage / 100.0);
    // Severity reaches 1.0 at 2000. At 1200 it is 0.6, which is reported but not acted on; action
    // needs more than 1400.
    if (s->memoryUsage > 1000)
        add({AFPerformanceMetricMemory, "内存使用过高", "清理缓存或减少同时处理的文件数量", 0.7},
            std::min(1.0, s->memoryUsage / 2000.0));
    if (s->diskIOPressure > 0.8)
        add({AFPerformanceMetricDiskIO, "磁盘I/O压力过大", "减少并发文件操作或使用SSD存储", 0.6}, s->diskIOPressure);
    // Without the active upload condition an idle application would count as slow. A speed of 0.5
    // gives a severity of 0.9.
    if (s->uploadSpeed < 1.0 && s->activeUploads > 0)
        add({AFPerformanceMetricUploadSpeed, "上传速度过慢", "检查网络连接或减少并发上传数", 0.9},
            1.0 - s->uploadSpeed / 5.0);
    // A queue of 60 gives 0.6, and 100 or more gives 1.0.
    if (s->queueLength > 50)
        add({AFPerformanceMetricQueueLength, "任务队列过长", "增加处理并发数或清理过期任务", 0.5},
            std::min(1.0, double(s->queueLength) / 100.0));
    return found;
}

void AFPerformanceProfiler::handleDetectedBottlenecks(const QList<AFPerformanceBottleneck> &bottlenecks)
{
    for (const AFPerformanceBottleneck &bottleneck : bottlenecks) {
        callDelegate([bottleneck](AFPerformanceProfilerDelegate &delegate, AFPerformanceProfiler &profiler) {
            delegate.performanceProfilerDidDetectBottleneck(profiler, bottleneck);
        });
        // The setting is read again for each bottleneck, so turning it off midway stops the
        // remaining attempts while reports continue.
        if (m_enableAutoOptimization.load() && bottleneck.severity > 0.7)
            attemptAutoOptimization(bottleneck);
    }
}

void AFPerformanceProfiler::attemptAutoOptimization(const AFPerformanceBottleneck &bottleneck)
{
    switch (bottleneck.metricType) {
    case AFPerformanceMetricCPU: optimizeUploadConcurrency(); break;
    case AFPerformanceMetricMemory: optimizeMemoryUsage(); break;
    case AFPerformanceMetricNetworkThroughput:
    case AFPerformanceMetricUploadSpeed: optimizeNetworkStrategy(); break;
    // Disk pressure and queue length end here: they are reported to the delegate, but no action
    // follows even at high severity.
    default: break;
    }
}

void AFPerformanceProfiler::optimizeUploadConcurrency()
{
    if (currentSnapshot())
        notifyAutoOptimization(QStringLiteral("Upload concurrency adjusted"), true);
}

void AFPerformanceProfiler::optimizeMemoryUsage()
{
    cleanupPerformanceCache();
    platform::NotificationCenter::defaultCenter().post(AFMemoryOptimizationRequested, this);
    notifyAutoOptimization(QStringLiteral("Memory usage optimized"), true);
}

void AFPerformanceProfiler::optimizeNetworkStrategy()
{
    notifyAutoOptimization(QStringLiteral("Network strategy optimized"), true);
}

// Uses stricter limits than detectBottlenecks for processor (85 against 80) and memory (1500
// against 1000). The attempt is counted even when there is no snapshot, and several actions in one
// call add a single success. Optimisations started through attemptAutoOptimization change neither
// counter.
void AFPerformanceProfiler::autoOptimizeBasedOnProfile()
{
    ++m_autoOptimizationCount;
    const AFPerformanceSnapshotPtr s = currentSnapshot();
    if (!s)
        return;
    bool acted = false;
    if (s->cpuUsage > 85) {
        optimizeUploadConcurrency();
        acted = true;
    }
    if (s->memoryUsage > 1500) {
        optimizeMemoryUsage();
        acted = true;
    }
    if (s->uploadSpeed < 1.0) {
        optimizeNetworkStrategy();
        acted = true;
    }
    if (acted)
        ++m_successfulOptimizations;
}

// ---- Delegate -------------------------------------------------------------------------------------

void AFPerformanceProfiler::notifyLowPerformance(const AFPerformanceSnapshotPtr &snapshot)
{
    callDelegate([snapshot](AFPerformanceProfilerDelegate &delegate, AFPerformanceProfiler &profiler) {
        delegate.performanceProfilerDidDetectLowPerformance(profiler, snapshot);
    });
}

void AFPerformanceProfiler::notifyAutoOptimization(const QString &optimization, bool successful)
{
    callDelegate([optimization, successful](AFPerformanceProfilerDelegate &delegate, AFPerformanceProfiler &profiler) {
        delegate.performanceProfilerDidAutoOptimize(profiler, optimization, successful);
    });
}

void AFPerformanceProfiler::callDelegate(
    std::function<void(AFPerformanceProfilerDelegate &, AFPerformanceProfiler &)> call)
{
    // Skips the trip to the main queue when nobody listens. The delegate is looked up again there,
    // since it may have been replaced or destroyed in between.
    if (!delegate())
        return;
    platform::runOnMain([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The local shared_ptr keeps the delegate alive during the call. m_mutex is already
        // released, so the delegate may call back into accessors that lock it.
        if (auto delegate = self->delegate())
            call(*delegate, *self);
    });
}

std::shared_ptr<AFPerformanceProfilerDelegate> AFPerformanceProfiler::delegate() const
{
    std::lock_guard lock(m_mutex);
    // Gives null once the delegate has been destroyed, since only a weak reference is kept.
    return m_delegate.lock();
}

void AFPerformanceProfiler::setDelegate(const std::weak_ptr<AFPerformanceProfilerDelegate> &delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

AFPerformanceSnapshotPtr AFPerformanceProfiler::currentSnapshot() const
{
    std::lock_guard lock(m_mutex);
    // The returned pointer keeps its snapshot alive after a later pass replaces the current one.
    return m_currentSnapshot;
}

void AFPerformanceProfiler::setCurrentSnapshot(const AFPerformanceSnapshotPtr &snapshot)
{
    std::lock_guard lock(m_mutex);
    m_currentSnapshot = snapshot;
}

QVariantMap AFPerformanceProfiler::baselineMetrics() const
{
    // Fixed values that the threshold checks here do not consult, so changing them does not alter
    // detection.
    return {{QStringLiteral("cpu"), 30.0},
            {QStringLiteral("memory"), 500.0},
            {QStringLiteral("uploadSpeed"), 5.0},
            {QStringLiteral("downloadSpeed"), 10.0}};
}
