/*
 * Splits the child files of a big folder into batches, starts them one after another on a timer,
 * and hands out file lists in slices. Batch creation and risk scoring run on the caller's thread,
 * while analysis, batch starts and slicing run on the serial queue; completions and delegate calls
 * then hop to the main queue. createBatchTasks stores its result by task ID, and startBatch looks
 * there for the successor, so the chain depends on that map. Queued work that needs the optimizer
 * holds it weakly and does nothing once it is gone.
 */
#include "upload/AFLargeFolderOptimizer.h"

#include "app/AFResourceMonitor.h"
#include "platform/dispatch.h"
#include "upload/AFUploadExtrasInstances_p.h"
#include "upload/AFLargeFolderOptimizer_p.h"
#include "upload/AFUploadExtrasLogging.h"

#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLargeFolder, "halvern.upload.largefolder")

namespace {
using aflargefolder::extensionOf;
// A batch held back by memory pressure is tried again after this delay, for as long as the
// pressure lasts.
constexpr auto kPressureRetryDelay = std::chrono::seconds(2);

AFFileNodeList childFilesOf(const AFTransferTaskPtr &folder)
{
    return folder ? folder->childFiles().value_or(AFFileNodeList()) : AFFileNodeList();
}

} // namespace

std::shared_ptr<AFLargeFolderOptimizer> AFLargeFolderOptimizer::sharedOptimizer()
{
    return afupload::largeFolderOptimizerHolder().get([] { return std::make_shared<AFLargeFolderOptimizer>(); });
}

AFLargeFolderOptimizer::AFLargeFolderOptimizer(const AFLargeFolderConfig &config)
    : m_optimizerQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.largefolder.optimizer"))),
      m_config(config),
      m_resourceMonitor(std::make_shared<AFResourceMonitor>()),
      m_currentConcurrency(config.maxConcurrentBatches)
{
    if (m_config.enableResourceMonitoring)
        m_resourceMonitor->startMonitoring();
}

AFLargeFolderOptimizer::~AFLargeFolderOptimizer()
{
    // The monitor can be null here, because setResourceMonitor accepts a null pointer.
    if (m_resourceMonitor)
        m_resourceMonitor->stopMonitoring();
}

// ---- fields -------------------------------------------------------------------------------------

#define AF_OPTIMIZER_FIELD(Type, getter, setter, member) \
    Type AFLargeFolderOptimizer::getter() const            \
    {                                                      \
        std::lock_guard lock(m_mutex);                     \
        return member;                                     \
    }                                                      \
    void AFLargeFolderOptimizer::setter(const Type &value) \
    {                                                      \
        std::lock_guard lock(m_mutex);                     \
        member = value;                                    \
    }
// Getters return a copy taken under the lock, so changing the result does not change the
// optimizer. A read, an edit and a set are separate steps, and a write by another thread in
// between is overwritten.
AF_OPTIMIZER_FIELD(AFLargeFolderConfig, config, setConfig, m_config)
using AFFolderBatchMap = QMap<QString, AFBatchTaskList>;
// The alias is needed because the comma in QMap<QString, AFBatchTaskList> would split the type
// into two macro arguments.
AF_OPTIMIZER_FIELD(AFFolderBatchMap, folderBatches, setFolderBatches, m_folderBatches)
using AFRiskScoreMap = QMap<QString, qint64>;
AF_OPTIMIZER_FIELD(AFRiskScoreMap, folderRiskScores, setFolderRiskScores, m_folderRiskScores)
using AFCursorMap = QMap<QString, QVariantMap>;
AF_OPTIMIZER_FIELD(AFCursorMap, progressiveLoadingState, setProgressiveLoadingState, m_progressiveLoadingState)
#undef AF_OPTIMIZER_FIELD

std::shared_ptr<AFResourceMonitor> AFLargeFolderOptimizer::resourceMonitor() const
{
    std::lock_guard lock(m_mutex);
    return m_resourceMonitor;
}

void AFLargeFolderOptimizer::setResourceMonitor(const std::shared_ptr<AFResourceMonitor> &monitor)
{
    std::shared_ptr<AFResourceMonitor> old;
    {
        std::lock_guard lock(m_mutex);
        // The swap happens under the lock but the old monitor is stopped after it is released, so
        // stopMonitoring does not run with m_mutex held. Setting the same monitor again must not
        // stop it, hence the comparison below.
        old = std::exchange(m_resourceMonitor, monitor);
    }
    if (old && old != monitor)
        old->stopMonitoring();
}

std::shared_ptr<AFLargeFolderOptimizerDelegate> AFLargeFolderOptimizer::delegate() const
{
    std::lock_guard lock(m_mutex);
    // The optimizer does not own its delegate. Whoever sets it must keep it alive, and the result
    // is null once it has been destroyed.
    return m_delegate.lock();
}

void AFLargeFolderOptimizer::setDelegate(const std::shared_ptr<AFLargeFolderOptimizerDelegate> &delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

qint64 AFLargeFolderOptimizer::currentConcurrency() const
{
    std::lock_guard lock(m_mutex);
    return m_currentConcurrency;
}

void AFLargeFolderOptimizer::setCurrentConcurrency(qint64 value)
{
    std::lock_guard lock(m_mutex);
    m_currentConcurrency = value;
}

QVariantList AFLargeFolderOptimizer::optimizationEvents() const
{
    std::lock_guard lock(m_eventsMutex);
    return m_optimizationEvents;
}

void AFLargeFolderOptimizer::setOptimizationEvents(const QVariantList &events)
{
    std::lock_guard lock(m_eventsMutex);
    m_optimizationEvents = events;
}

void AFLargeFolderOptimizer::tellDelegate(DelegateCall call)
{
    // The delegate is looked up when the block runs, so one set or replaced after this call is the
    // one told. The weak pointer also requires the optimizer to be owned by a shared_ptr;
    // otherwise it is empty and the call is dropped.
    platform::runOnMain([weakSelf = weak_from_this(), call = std::move(call)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (auto target = self->delegate())
            call(*self, *target);
    });
}

// ---- analysis -----------------------------------------------------------------------------------

bool AFLargeFolderOptimizer::isLargeFolder(const AFTransferTaskPtr &folder) const
{
    // The null test here also protects createBatchTasks, which dereferences the folder only after
    // this method has returned true.
    if (!folder || folder->itemType() != AFTransferTask::Folder)
        return false;
    return childFilesOf(folder).size() >= config().largeFolderFilesThreshold;
}

void AFLargeFolderOptimizer::analyzeFolderStructure(const AFTransferTaskPtr &folder,
                                                    std::function<void(const QVariantMap &analysis)> completion)
{
    // The block captures the folder and the completion but not the optimizer, since it needs
    // nothing from it beyond static constants.
    m_optimizerQueue->async([folder, completion = std::move(completion)] {
        const AFFileNodeList files = childFilesOf(folder);
        const qint64 count = files.size();
        qint64 total = 0, small = 0, medium = 0, large = 0;
        QVariantMap types;
        for (const AFFileNodePtr &file : files) {
            // A null entry is left out of the size classes but stays in `count`, so the three
            // classes can add up to less than totalFiles.
            if (!file)
                continue;
            const qint64 size = file->fileSize();
            total += size;
            if (size < kSmallFileLimit)
                ++small;
            else if (size < kLargeFileLimit)
                ++medium;
            else
                ++large;
            const QString extension = extensionOf(file->fileName()).toLower();
            if (!extension.isEmpty())
                types.insert(extension, types.value(extension).toLongLong() + 1);
        }
        // The result runs from 0 to 6. For example, 1200 files give 2, 1000 of them small (more
        // than 960) add 2, and 25 extensions add 1, making 5. An empty folder scores 0, because 0
        // is not greater than 0.
        qint64 complexity = count > 5000 ? 3 : count > 1000 ? 2 : count > 100 ? 1 : 0;
        if (double(small) > 0.8 * double(count))
            complexity += 2;
        if (types.size() > 20)
            complexity += 1;
        const QVariantMap analysis{
            {QStringLiteral("totalFiles"), count},
            {QStringLiteral("smallFiles"), small},
            {QStringLiteral("mediumFiles"), medium},
            {QStringLiteral("largeFiles"), large},
            {QStringLiteral("totalSize"), total},
            {QStringLiteral("averageSize"), count ? total / count : qint64(0)},
            {QStringLiteral("fileTypes"), types},
            {QStringLiteral("complexity"), complexity},
            {QStringLiteral("recommendedBatchSize"), kRecommendedBatchSize},
        };
        if (completion)
            platform::runOnMain([completion, analysis] { completion(analysis); });
    });
}

qint64 AFLargeFolderOptimizer::evaluateTransferRisk(const AFTransferTaskPtr &folder)
{
    const AFFileNodeList files = childFilesOf(folder);
    const qint64 count = files.size();
    // The score runs from 0 to 15, and createBatchTasks cuts smaller batches from 8 upwards. For
    // example, 6000 files give 4, 12 GiB adds 3 and memory pressure adds 3, making 10. The same
    // folder without pressure scores 7 and keeps the full batch size.
    qint64 score = count > 10000 ? 5 : count > 5000 ? 4 : count > 1000 ? 2 : 0;
    qint64 total = 0;
    for (const AFFileNodePtr &file : files)
        total += file ? file->fileSize() : 0;
    constexpr qint64 GiB = 1073741824;
    if (total > 10 * GiB)
        score += 3;
    else if (total > 5 * GiB)
        score += 2;
    else if (total > GiB)
        score += 1;
    // Without a monitor the score rests on file count and total size alone.
    if (const auto monitor = resourceMonitor()) {
        if (monitor->isUnderMemoryPressure())
            score += 3;
        if (monitor->cpuUsage() > 80.0)
            score += 2;
        if (monitor->diskIOPressure() > 0.7)
            score += 2;
    }
    if (folder) {
        std::lock_guard lock(m_mutex);
        m_folderRiskScores.insert(folder->taskID(), score);
    }
    return score;
}

// ---- batches ------------------------------------------------------------------------------------

AFBatchTaskList AFLargeFolderOptimizer::createBatchTasks(const AFTransferTaskPtr &folder)
{
    const AFFileNodeList files = childFilesOf(folder);
    // A small or null folder gets one batch with whatever files there are, possibly none. This
    // batch is not stored in m_folderBatches and no event is logged.
    if (!isLargeFolder(folder)) {
        auto batch = std::make_shared<AFBatchTask>();
        batch->setFiles(files);
        batch->setBatchIndex(0);
        return {batch};
    }
    qint64 size = config().batchSize;
    if (evaluateTransferRisk(folder) >= 8) {
        // A risky folder gets half the batch size, but not less than 10: 50 becomes 25, and 16
        // becomes 10 because its half is only 8.
        const qint64 half = size / 2;
        size = half >= 11 ? half : 10;
    }
    // A batch size below 1 would cut nothing and never end.
    size = std::max<qint64>(size, 1);
    AFBatchTaskList batches;
    // With 120 files and a size of 50 this gives batches 0, 1 and 2 with 50, 50 and 20 files, as
    // mid() shortens the last one. The indexes must stay consecutive, because startBatch finds the
    // successor as index + 1.
    for (qint64 start = 0, index = 0; start < files.size(); start += size, ++index) {
        auto batch = std::make_shared<AFBatchTask>();
        batch->setFiles(files.mid(start, size));
        batch->setBatchIndex(index);
        batches.append(batch);
    }
    const QString folderID = folder->taskID();
    {
        std::lock_guard lock(m_mutex);
        // Replaces the batches of an earlier call for the same folder; a chain already running
        // picks its next batch from the new list.
        m_folderBatches.insert(folderID, batches);
    }
    logOptimizationEvent(QStringLiteral("BatchesCreated"), QVariantMap{
                                                               {QStringLiteral("folderID"), folderID},
                                                               {QStringLiteral("totalFiles"), qint64(files.size())},
                                                               {QStringLiteral("batchCount"), qint64(batches.size())},
                                                               {QStringLiteral("batchSize"), size},
                                                           });
    return batches;
}

void AFLargeFolderOptimizer::scheduleBatch(const AFBatchTaskPtr &batch, const AFTransferTaskPtr &folder)
{
    if (!batch)
        return;
    m_optimizerQueue->async([weakSelf = weak_from_this(), batch, folder] {
        if (auto self = weakSelf.lock())
            self->startBatch(batch, folder);
    });
}

void AFLargeFolderOptimizer::startBatch(const AFBatchTaskPtr &batch, const AFTransferTaskPtr &folder)
{
    // Copied before the adjustment below, so a change that makes to batchInterval does not affect
    // the delay used for this batch's successor.
    const AFLargeFolderConfig settings = config();
    if (settings.enableSmartScheduling)
        autoAdjustBasedOnResources();
    const auto monitor = resourceMonitor();
    // The batch keeps its status while it waits, and the delegate is not told. Each retry goes
    // through the whole method again, including the resource adjustment.
    if (monitor && monitor->isUnderMemoryPressure()) {
        m_optimizerQueue->after(kPressureRetryDelay, [weakSelf = weak_from_this(), batch, folder] {
            if (auto self = weakSelf.lock())
                self->startBatch(batch, folder);
        });
        return;
    }
    batch->setStatus(AFBatchTask::Running);
    batch->setStartTime(QDateTime::currentDateTimeUtc());
    tellDelegate([batch, folder](AFLargeFolderOptimizer &self, AFLargeFolderOptimizerDelegate &target) {
        target.optimizerDidStartBatch(self, batch, folder);
    });
    // With no interval the chain ends here, and each further batch has to be passed to
    // scheduleBatch. Without a folder there is no task ID to look up the successor by.
    if (settings.batchInterval <= 0 || !folder)
        return;
    // The interval is in seconds, so 0.5 becomes 500 ms. It counts from the start of this batch,
    // and the next one starts without checking whether this one has finished.
    const auto interval = std::chrono::milliseconds(qint64(settings.batchInterval * 1000.0));
    m_optimizerQueue->after(interval, [weakSelf = weak_from_this(), index = batch->batchIndex(), folder] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        AFBatchTaskPtr next;
        {
            // The lock covers just the lookup, so it is not held while the next batch is started.
            std::lock_guard lock(self->m_mutex);
            for (const AFBatchTaskPtr &candidate : self->m_folderBatches.value(folder->taskID())) {
                if (candidate->batchIndex() == index + 1) {
                    next = candidate;
                    break;
                }
            }
        }
        // A next batch that was paused, cancelled or already started ends the chain; the one after
        // it is not tried.
        if (next && next->status() == AFBatchTask::Pending)
            self->startBatch(next, folder);
    });
}

void AFLargeFolderOptimizer::pauseBatch(const AFBatchTaskPtr &batch)
{
    if (batch)
        batch->setStatus(AFBatchTask::Paused);
}

void AFLargeFolderOptimizer::resumeBatch(const AFBatchTaskPtr &batch)
{
    // Restricting this to paused batches keeps a cancelled one from being set back to running. It
    // changes the status alone and queues nothing.
    if (batch && batch->status() == AFBatchTask::Paused)
        batch->setStatus(AFBatchTask::Running);
}

void AFLargeFolderOptimizer::cancelBatch(const AFBatchTaskPtr &batch)
{
    if (!batch)
        return;
    batch->setStatus(AFBatchTask::Cancelled);
    batch->setEndTime(QDateTime::currentDateTimeUtc());
}

// ---- progressive loading ------------------------------------------------------------------------

void AFLargeFolderOptimizer::progressiveLoadFiles(const AFTransferTaskPtr &folder, qint64 batchSize,
                                                  std::function<void(const AFFileNodeList &files, bool hasMore)> completion)
{
    // For a null folder the completion is not called, so a caller must not wait for it.
    if (!folder)
        return;
    m_optimizerQueue->async([weakSelf = weak_from_this(), folder, batchSize, completion = std::move(completion)] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        const QString key = folder->taskID();
        AFFileNodeList slice;
        bool hasMore = false;
        {
            std::lock_guard lock(self->m_mutex);
            QVariantMap cursor = self->m_progressiveLoadingState.value(key);
            // The first call takes a snapshot of the child files, and later calls slice that
            // snapshot. Files added to or removed from the folder meanwhile therefore do not shift
            // the position.
            if (cursor.isEmpty()) {
                cursor = {{QStringLiteral("currentIndex"), qint64(0)},
                          {QStringLiteral("allFiles"), QVariant::fromValue(childFilesOf(folder))}};
            }
            const AFFileNodeList all = cursor.value(QStringLiteral("allFiles")).value<AFFileNodeList>();
            // The state can be replaced through setProgressiveLoadingState, so a stored index may
            // lie outside the list; clamping brings it back into range.
            const qint64 start = std::clamp<qint64>(cursor.value(QStringLiteral("currentIndex")).toLongLong(), 0, all.size());
            // A slice of less than one file would never reach the end.
            const qint64 end = std::min<qint64>(start + std::max<qint64>(batchSize, 1), all.size());
            // With 120 files and a batch size of 50, successive calls return files 0 to 49, 50 to
            // 99 and 100 to 119, the last with hasMore false. An empty folder gives an empty slice
            // with hasMore false.
            slice = all.mid(start, end - start);
            hasMore = end < all.size();
            if (hasMore) {
                cursor.insert(QStringLiteral("currentIndex"), end);
                self->m_progressiveLoadingState.insert(key, cursor);
            } else {
                // Dropping the cursor at the end releases the snapshot and makes the next call
                // start over with a fresh list.
                self->m_progressiveLoadingState.remove(key);
            }
        }
        if (completion)
            platform::runOnMain([completion, slice, hasMore] { completion(slice, hasMore); });
    });
}

void AFLargeFolderOptimizer::preloadNextBatch(const AFTransferTaskPtr &folder)
{
    progressiveLoadFiles(folder, config().batchSize, nullptr);
}
