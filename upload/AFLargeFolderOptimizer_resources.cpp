// The concurrency figure, the retry decision, the file order, resource pressure, statistics, the
// report and the event log of the large-folder optimiser.
#include "upload/AFLargeFolderOptimizer.h"

#include "app/AFResourceMonitor.h"
#include "platform/dispatch.h"
#include "upload/AFLargeFolderOptimizer_p.h"
#include "upload/AFUploadExtrasLogging.h"

#include <QMap>

#include <algorithm>

namespace {
using aflargefolder::extensionOf;
// These bounds hold for adjustConcurrency only; automatic adjustment is limited by the configured
// maxConcurrentBatches instead.
constexpr qint64 kMinConcurrency = 1;
constexpr qint64 kMaxConcurrency = 10;


QString numberText(const QVariant &value) { return value.toString(); }
} // namespace

// ---- concurrency --------------------------------------------------------------------------------

void AFLargeFolderOptimizer::adjustConcurrency(qint64 requested)
{
    // Out-of-range requests are clamped rather than refused: 0 becomes 1 and 25 becomes 10.
    const qint64 value = std::clamp(requested, kMinConcurrency, kMaxConcurrency);
    qint64 old = 0;
    {
        // The old value is read and the new one written under one lock, so the pair reported below
        // belongs to a single change.
        std::lock_guard lock(m_mutex);
        old = m_currentConcurrency;
        m_currentConcurrency = value;
    }
    // The comparison uses the clamped value, so a request for 50 while the figure stands at 10
    // logs nothing and tells no one.
    if (old == value)
        return;
    logOptimizationEvent(QStringLiteral("ConcurrencyAdjusted"),
                         QVariantMap{{QStringLiteral("oldValue"), old}, {QStringLiteral("newValue"), value}});
    const QString reason = QStringLiteral("Manual adjustment from %1 to %2").arg(old).arg(value);
    // The figure handed over is read when the lambda runs, while the reason text keeps the two
    // values of this change.
    tellDelegate([reason](AFLargeFolderOptimizer &self, AFLargeFolderOptimizerDelegate &target) {
        target.optimizerDidAdjustConcurrency(self, self.currentConcurrency(), reason);
    });
}

// Picks a new figure from the monitor's readings, testing the cases from most to least severe; the
// first match wins. High memory drops straight to 1, high CPU or load steps down by one, idle
// readings step up by one, and anything in between sets the ceiling without a reason. With smart
// scheduling switched off it does nothing.
void AFLargeFolderOptimizer::autoAdjustBasedOnResources()
{
    const AFLargeFolderConfig settings = config();
    if (!settings.enableSmartScheduling)
        return;
    // Without a monitor all three readings are 0, which counts as idle under the default
    // threshold, so repeated calls climb to the ceiling.
    const auto monitor = resourceMonitor();
    const double memory = monitor ? monitor->currentMemoryUsage() : 0;
    const double cpu = monitor ? monitor->cpuUsage() : 0;
    const double load = monitor ? monitor->systemLoad() : 0;
    const qint64 ceiling = settings.maxConcurrentBatches;
    qint64 old = 0, value = 0;
    std::optional<QString> reason;
    {
        // The decision depends on the old figure, so reading, choosing and storing share one lock;
        // otherwise a manual adjustment in between would be overwritten from a stale value.
        std::lock_guard lock(m_mutex);
        old = m_currentConcurrency;
        if (memory > double(settings.memoryWarningThreshold)) {
            value = 1;
            reason = QStringLiteral("High memory usage: %1MB").arg(memory, 0, 'f', 0);
        } else if (cpu > 90.0) {
            // The step down stops at 1. At 1 already, value equals old and the method returns
            // below without a report.
            value = std::max<qint64>(old - 1, 1);
            reason = QStringLiteral("High CPU usage: %1%").arg(cpu, 0, 'f', 0);
        } else if (load > 3.0) {
            value = std::max<qint64>(old - 1, 1);
            reason = QStringLiteral("High system load: %1").arg(load, 0, 'f', 2);
        } else if (memory < 200.0 && cpu < 50.0 && load < 1.0) {
            // One step per call: with a ceiling of 3, a figure of 1 becomes 2 on the first idle
            // call and 3 on the next.
            value = std::min(old + 1, ceiling);
            reason = QStringLiteral("Resources available, increasing concurrency");
        } else {
            value = ceiling;
        }
        if (value == old)
            return;
        m_currentConcurrency = value;
    }
    // Both calls below come after m_mutex is released, and value and reason are captured by copy,
    // so the delegate is told of this very decision even if the figure changes again meanwhile.
    tellDelegate([value, reason](AFLargeFolderOptimizer &self, AFLargeFolderOptimizerDelegate &target) {
        target.optimizerDidAdjustConcurrency(self, value, reason);
    });
    // A change without a reason reaches the delegate as an empty optional but is stored here as an
    // empty string.
    logOptimizationEvent(QStringLiteral("AutoAdjustedConcurrency"),
                         QVariantMap{{QStringLiteral("oldValue"), old},
                                     {QStringLiteral("newValue"), value},
                                     {QStringLiteral("reason"), reason.value_or(QStringLiteral(""))},
                                     {QStringLiteral("memoryUsage"), memory},
                                     {QStringLiteral("cpuUsage"), cpu},
                                     {QStringLiteral("systemLoad"), load}});
}

// ---- files --------------------------------------------------------------------------------------

AFFileNodeList AFLargeFolderOptimizer::prioritizeFiles(const AFFileNodeList &files)
{
    // Sorting works on a copy of the list, so the caller's order is untouched. The entries are
    // dereferenced without a check and must not be null.
    AFFileNodeList sorted = files;
    // Files below kSmallFileLimit come first, then the order goes by extension, then by name. Both
    // comparisons are case-sensitive, so "B.txt" precedes "a.txt", and names without an extension
    // lead their size group because theirs is empty. Being stable, the sort keeps the given order
    // of files that tie on all three, such as equal names from different folders.
    std::stable_sort(sorted.begin(), sorted.end(), [](const AFFileNodePtr &a, const AFFileNodePtr &b) {
        const bool smallA = a->fileSize() < kSmallFileLimit;
        const bool smallB = b->fileSize() < kSmallFileLimit;
        if (smallA != smallB)
            return smallA;
        const int byExtension = QString::compare(extensionOf(a->fileName()), extensionOf(b->fileName()), Qt::CaseSensitive);
        if (byExtension != 0)
            return byExtension < 0;
        return QString::compare(a->fileName(), b->fileName(), Qt::CaseSensitive) < 0;
    });
    return sorted;
}

// Decides from the error code, the number of retries so far and the memory state; the file itself
// plays no part.
bool AFLargeFolderOptimizer::shouldRetryFile(const AFFileNodePtr &, const platform::OptionalError &error,
                                             qint64 retryCount) const
{
    // Counts 0, 1 and 2 can still lead to a retry; from 3 on the answer is no, whatever the error.
    if (retryCount >= 3)
        return false;
    // A missing error is treated as code 0, which lies outside the 500 to 599 range tested below.
    // The code is compared without its domain, so transport errors and HTTP statuses share this
    // one test.
    const int code = error ? error->code : 0;
    if (code == platform::URLErrorNotConnectedToInternet || code == platform::URLErrorNetworkConnectionLost
        || code == platform::URLErrorTimedOut || (code >= 500 && code <= 599))
        return true;
    const auto monitor = resourceMonitor();
    // Other failures are retried only under memory pressure, and one time fewer: counts 0 and 1
    // pass, 2 does not.
    return monitor && monitor->isUnderMemoryPressure() && retryCount != 2;
}

// ---- resources ----------------------------------------------------------------------------------

void AFLargeFolderOptimizer::releaseUnusedResources()
{
    // The queued job holds the optimiser weakly, so pending work does not prolong its life; if it
    // is gone by then, nothing happens. The throttle and restore requests below work the same way.
    m_optimizerQueue->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock())
            self->releaseNow();
    });
}

// Drops the batch lists of finished folders, the risk scores once they are many, and the older
// half or more of a long event log.
void AFLargeFolderOptimizer::releaseNow()
{
    qint64 remainingBatches = 0, remainingScores = 0;
    {
        std::lock_guard lock(m_mutex);
        // A folder goes only when each of its batches is completed or cancelled, so one pending,
        // running or paused batch keeps the whole list. An empty list counts as finished, since
        // all_of is true for no elements.
        for (auto it = m_folderBatches.begin(); it != m_folderBatches.end();) {
            const bool finished = std::all_of(it->cbegin(), it->cend(), [](const AFBatchTaskPtr &batch) {
                // This takes the batch's own mutex while m_mutex is held. Code that holds a batch
                // mutex must therefore not go on to take m_mutex, or the two could deadlock.
                const qint64 status = batch->status();
                return status == AFBatchTask::Completed || status == AFBatchTask::Cancelled;
            });
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = finished ? m_folderBatches.erase(it) : std::next(it);
        }
        // The scores are cleared as a whole rather than trimmed: 100 stay as they are, 101 become
        // none.
        if (m_folderRiskScores.size() > 100)
            m_folderRiskScores.clear();
        remainingBatches = m_folderBatches.size();
        remainingScores = m_folderRiskScores.size();
    }
    {
        std::lock_guard lock(m_eventsMutex);
        // At 1001 records the newest 500 are kept, as new ones are appended at the end.
        if (m_optimizationEvents.size() > 1000)
            m_optimizationEvents = m_optimizationEvents.mid(m_optimizationEvents.size() - 500);
    }
    // Must stay outside the block above: logOptimizationEvent locks m_eventsMutex itself, and a
    // std::mutex cannot be locked twice by one thread.
    logOptimizationEvent(QStringLiteral("ReleasedUnusedResources"),
                         QVariantMap{{QStringLiteral("remainingBatches"), remainingBatches},
                                     {QStringLiteral("remainingRiskScores"), remainingScores}});
}

// Concurrency falls to 1 at once, while the release and the throttling are only queued, so the
// delegate may hear the warning before either has run.
void AFLargeFolderOptimizer::handleMemoryPressure()
{
    const auto monitor = resourceMonitor();
    const double memory = monitor ? monitor->currentMemoryUsage() : 0;
    logOptimizationEvent(QStringLiteral("MemoryPressureDetected"), QVariantMap{{QStringLiteral("currentMemory"), memory}});
    adjustConcurrency(1);
    releaseUnusedResources();
    throttleResourceUsage();
    const QString warning = QStringLiteral("Memory pressure detected: %1MB in use").arg(memory, 0, 'f', 0);
    tellDelegate([warning](AFLargeFolderOptimizer &self, AFLargeFolderOptimizerDelegate &target) {
        target.optimizerDidDetectResourceWarning(self, warning);
    });
}

void AFLargeFolderOptimizer::throttleResourceUsage()
{
    m_optimizerQueue->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock())
            self->throttleNow();
    });
}

void AFLargeFolderOptimizer::throttleNow()
{
    AFLargeFolderConfig settings;
    {
        std::lock_guard lock(m_mutex);
        // Each call compounds the last. From the defaults, the batch size goes 50, 25, 12, 6, 5
        // and the interval 0.5, 1, 2, 4 seconds, without an upper limit; 3 concurrent batches
        // become 1. The floors also lift smaller settings: an interval of 0 becomes 1 second.
        m_config.batchSize = std::max<qint64>(m_config.batchSize / 2, 5);
        m_config.batchInterval = std::max(m_config.batchInterval * 2, 1.0);
        m_config.maxConcurrentBatches = std::max<qint64>(m_config.maxConcurrentBatches / 2, 1);
        // The copy lets the event below report exactly the figures set here, without holding the
        // lock.
        settings = m_config;
    }
    logOptimizationEvent(QStringLiteral("ThrottledResourceUsage"),
                         QVariantMap{{QStringLiteral("newBatchSize"), settings.batchSize},
                                     {QStringLiteral("newBatchInterval"), settings.batchInterval},
                                     {QStringLiteral("newMaxConcurrent"), settings.maxConcurrentBatches}});
}

void AFLargeFolderOptimizer::restoreNormalResourceUsage()
{
    m_optimizerQueue->async([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock())
            self->restoreNow();
    });
}

void AFLargeFolderOptimizer::restoreNow()
{
    // The three throttled settings return to the built-in defaults, not to the values they had
    // before throttling. Other settings stay, and so does m_currentConcurrency, which rises again
    // only through an adjustment.
    const AFLargeFolderConfig defaults = AFLargeFolderConfig::defaultConfig();
    {
        std::lock_guard lock(m_mutex);
        m_config.batchSize = defaults.batchSize;
        m_config.batchInterval = defaults.batchInterval;
        m_config.maxConcurrentBatches = defaults.maxConcurrentBatches;
    }
    logOptimizationEvent(QStringLiteral("RestoredNormalResourceUsage"),
                         QVariantMap{{QStringLiteral("batchSize"), defaults.batchSize},
                                     {QStringLiteral("batchInterval"), defaults.batchInterval},
                                     {QStringLiteral("maxConcurrent"), defaults.maxConcurrentBatches}});
}

// ---- statistics, report, events -----------------------------------------------------------------

QVariantMap AFLargeFolderOptimizer::optimizationStatistics() const
{
    // Batch figures and event counts are gathered under separate locks, so the two groups may
    // reflect slightly different moments.
    qint64 total = 0, completed = 0, running = 0, concurrency = 0, folders = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const AFBatchTaskList &batches : m_folderBatches) {
            for (const AFBatchTaskPtr &batch : batches) {
                // The total includes pending, paused and cancelled batches, so it can exceed
                // completed plus running. Folders already dropped by releaseNow no longer count.
                ++total;
                const qint64 status = batch->status();
                completed += status == AFBatchTask::Completed;
                running += status == AFBatchTask::Running;
            }
        }
        concurrency = m_currentConcurrency;
        folders = m_folderBatches.size();
    }
    QVariantMap counts;
    {
        std::lock_guard lock(m_eventsMutex);
        for (const QVariant &event : m_optimizationEvents) {
            const QString name = event.toMap().value(QStringLiteral("event")).toString();
            // A name not seen yet yields an invalid value, which converts to 0, so its first event
            // gives 1. Only events still in the trimmed log are counted.
            counts.insert(name, counts.value(name).toLongLong() + 1);
        }
    }
    const auto monitor = resourceMonitor();
    return {
        {QStringLiteral("totalBatches"), total},
        {QStringLiteral("completedBatches"), completed},
        {QStringLiteral("runningBatches"), running},
        {QStringLiteral("currentConcurrency"), concurrency},
        {QStringLiteral("activeFolders"), folders},
        {QStringLiteral("resourceUsage"), monitor ? monitor->resourceUsageReport() : QVariantMap()},
        {QStringLiteral("eventCounts"), counts},
    };
}

QString AFLargeFolderOptimizer::generatePerformanceReport() const
{
    const QVariantMap statistics = optimizationStatistics();
    // Without a monitor this map is empty: the numeric readings then print as 0 and the connection
    // count as empty text.
    const QVariantMap usage = statistics.value(QStringLiteral("resourceUsage")).toMap();
    QString report = QStringLiteral("=== Large Folder Optimizer Performance Report ===\n\n");
    report += QStringLiteral("Batch Processing:\n");
    report += QStringLiteral("  Total Batches: %1\n").arg(numberText(statistics.value(QStringLiteral("totalBatches"))));
    report += QStringLiteral("  Completed: %1\n").arg(numberText(statistics.value(QStringLiteral("completedBatches"))));
    report += QStringLiteral("  Running: %1\n").arg(numberText(statistics.value(QStringLiteral("runningBatches"))));
    report += QStringLiteral("  Current Concurrency: %1\n\n").arg(numberText(statistics.value(QStringLiteral("currentConcurrency"))));
    report += QStringLiteral("Resource Usage:\n");
    report += QStringLiteral("  Memory: %1MB (Peak: %2MB)\n")
                  .arg(usage.value(QStringLiteral("currentMemoryUsage")).toDouble(), 0, 'f', 0)
                  .arg(usage.value(QStringLiteral("peakMemoryUsage")).toDouble(), 0, 'f', 0);
    report += QStringLiteral("  CPU: %1%\n").arg(usage.value(QStringLiteral("cpuUsage")).toDouble(), 0, 'f', 1);
    report += QStringLiteral("  System Load: %1\n").arg(usage.value(QStringLiteral("systemLoad")).toDouble(), 0, 'f', 2);
    report += QStringLiteral("  Active Connections: %1\n\n").arg(numberText(usage.value(QStringLiteral("activeConnections"))));
    const QVariantMap counts = statistics.value(QStringLiteral("eventCounts")).toMap();
    if (!counts.isEmpty()) {
        report += QStringLiteral("Optimization Events:\n");
        // The map iterates in key order, so events are listed by name, not by time or frequency.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            report += QStringLiteral("  %1: %2\n").arg(it.key(), numberText(it.value()));
    }
    return report;
}

// Appends one record with its UTC time; the "details" key is present only when details were given.
// Callers must not hold m_eventsMutex.
void AFLargeFolderOptimizer::logOptimizationEvent(const QString &event, const std::optional<QVariantMap> &details)
{
    QVariantMap record{{QStringLiteral("event"), event}, {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc()}};
    if (details)
        record.insert(QStringLiteral("details"), *details);
    // Only the event's name goes to the debug log; the details stay in the in-memory record.
    qCDebug(lcLargeFolder).noquote() << event;
    std::lock_guard lock(m_eventsMutex);
    m_optimizationEvents.append(record);
    if (m_optimizationEvents.size() > kMaxEvents)
        m_optimizationEvents.remove(0, kEventsKeptAfterTrim);
}
