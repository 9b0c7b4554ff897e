// The download queue at work: choosing the next task, fetching addresses, running operations with
// the SHA-1 hold-back, progress batching, completion and failure.
#include "transfer/AFDownloadQueueManager.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferManager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcDownloadQueue)

namespace {

constexpr qint64 kSingleConnectionLimit = 20971520; // 20 MiB
constexpr qint64 kBytesPerConnection = 10485760;    // 10 MiB
constexpr qint64 kMaxConnections = 4;

// The notification has no sender object; observers get the task from the user info under
// AFTransferManagerTaskKey.
void postTaskEvent(const QString &name, const AFTransferTaskPtr &task)
{
    platform::NotificationCenter::defaultCenter().post(name, nullptr, {{AFTransferManagerTaskKey, QVariant::fromValue(task)}});
}

double monotonicSeconds()
{
    // The clock starts at the first call, so a value means something only as a difference from
    // another one.
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Never 0, so that 0 can mean "no sample yet".
    return 1.0 + double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

// ---- scheduling ---------------------------------------------------------------------------------

qint64 AFDownloadQueueManager::gainDownloadingTaskCount() const
{
    // Counted afresh from the statuses, so no separate counter has to be kept in step. Tasks whose
    // address is still being fetched are Running too and take a slot.
    std::lock_guard lock(m_taskArrayLock);
    return std::count_if(m_downloadTaskArray.cbegin(), m_downloadTaskArray.cend(),
                         [](const AFTransferTaskPtr &task) { return task->status() == AFTransferTask::Running; });
}

qint64 AFDownloadQueueManager::gainWaitingTaskCount() const
{
    std::lock_guard lock(m_taskArrayLock);
    return std::count_if(m_downloadTaskArray.cbegin(), m_downloadTaskArray.cend(),
                         [](const AFTransferTaskPtr &task) { return task->status() == AFTransferTask::Waiting; });
}

bool AFDownloadQueueManager::canStartNewDownload() const
{
    return gainDownloadingTaskCount() < maxConcurrentDownloadCount();
}

// Starts at most one task per call, the first eligible one in list order. With a limit of 3 and 3
// tasks Running it does nothing.
void AFDownloadQueueManager::startNextWaitingTask()
{
    if (!canStartNewDownload())
        return;
    AFTransferTaskPtr next;
    {
        // isHeldBack() takes m_sha1Lock while this lock is held. Keep that order: taking
        // m_taskArrayLock while holding m_sha1Lock could deadlock.
        std::lock_guard lock(m_taskArrayLock);
        for (const AFTransferTaskPtr &task : std::as_const(m_downloadTaskArray)) {
            // A task held back behind a download of the same content waits for that download.
            if (task->status() == AFTransferTask::Waiting && !isHeldBack(task)) {
                next = task;
                break;
            }
        }
    }
    // Started outside the lock, because performDownloadTask() takes m_taskArrayLock again.
    if (next)
        startDownloadTask(next);
}

void AFDownloadQueueManager::startDownloadTask(const AFTransferTaskPtr &task)
{
    // Checked at each start through this method, so a task picked after the network changed is
    // parked instead of run.
    if (shouldWaitForWiFi()) {
        task->setStatus(AFTransferTask::WaitingForWiFi);
        sendStatus(task, AFTransferTask::WaitingForWiFi, true);
        return;
    }
    if (!task->remoteURL().isEmpty())
        performDownloadTask(task);
    else
        fetchDownloadURLForTask(task);
}

// Gets an address asynchronously, then puts a new task object carrying it in the old one's place
// and runs that. Failures go through taskDidFail(), so an error with a retryable code leads to
// another attempt.
void AFDownloadQueueManager::fetchDownloadURLForTask(const AFTransferTaskPtr &task)
{
    // Either identifier is enough; only a task with neither fails here, before any request is
    // made.
    if (task->fileID().isEmpty() && task->pickCode().isEmpty()) {
        taskDidFail(task, platform::Error(AFDownloadError, AFDownloadQueueErrorMissingIdentifiers,
                                          QStringLiteral("无法获取下载地址：缺少文件标识")));
        return;
    }
    auto file = std::make_shared<AFFileNode>();
    file->setFileID(task->fileID());
    file->setPickCode(task->pickCode());
    file->setFileName(task->taskName());
    file->setFileSize(task->totalSize());
    // Running while its address is fetched, so that the next choice does not fetch it again.
    task->setStatus(AFTransferTask::Running);
    sendStatus(task, AFTransferTask::Running, true);
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    auto completion = [weak, task](const QString &, const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                                   const QVariant &, const platform::OptionalError &error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (error) {
            qCWarning(lcDownloadQueue).noquote() << QStringLiteral("Failed to get download URL: %1").arg(error->localizedDescription);
            self->taskDidFail(task, *error);
            return;
        }
        if (downloadURL.isEmpty()) {
            self->taskDidFail(task, platform::Error(AFDownloadError, AFDownloadQueueErrorNoAddress, QStringLiteral("获取下载地址失败")));
            return;
        }
        // From here on the new object stands for the download, so each field that must survive has
        // to be copied below; a field added to the task needs a line here too.
        auto fresh = AFTransferTask::downloadTaskWithName(task->taskName(), downloadURL, task->localPath(), task->itemType());
        if (!fresh) {
            self->taskDidFail(task, platform::Error(AFDownloadError, AFDownloadQueueErrorNoAddress, QStringLiteral("获取下载地址失败")));
            return;
        }
        fresh->setFileID(task->fileID());
        fresh->setPickCode(task->pickCode());
        fresh->setTotalSize(task->totalSize());
        fresh->setTransferredSize(task->transferredSize());
        fresh->setStatus(task->status());
        // Without this the count would start over with each fetched address, and the limit of
        // three automatic retries would not hold.
        fresh->setRetryCount(task->retryCount());
        fresh->setFileCategory(task->fileCategory());
        fresh->setVideoType(task->videoType());
        fresh->setThumbnailURL(task->thumbnailURL());
        fresh->setFileSHA1(task->fileSHA1());
        if (!cookies.isEmpty())
            fresh->setDownloadCookies(cookies);
        {
            std::lock_guard lock(self->m_taskArrayLock);
            // Replacing the entry in place keeps the task's position, and with it its turn in
            // startNextWaitingTask().
            const qsizetype index = self->m_downloadTaskArray.indexOf(task);
            if (index >= 0)
                self->m_downloadTaskArray[index] = fresh;
        }
        qCInfo(lcDownloadQueue).noquote() << QStringLiteral("Got download URL for file: %1").arg(fresh->taskName());
        self->performDownloadTask(fresh);
    };
    if (m_options.fetchDownloadURL)
        m_options.fetchDownloadURL(file, completion);
    else
        AFFileOperationManager::sharedManager()->getFileDownloadURL(file, completion);
}

// Up to and including 20 MiB, or with a size of 0, one connection is used. Above that it is one
// per full 10 MiB, at most 4: 25 MiB gives 2, 35 MiB gives 3, and 100 MiB gives 10, cut to 4.
qint64 AFDownloadQueueManager::connectionCountForSize(qint64 totalSize)
{
    if (totalSize <= kSingleConnectionLimit)
        return 1;
    return std::clamp(totalSize / kBytesPerConnection, qint64(2), kMaxConnections);
}

AFDownloadOperationPtr AFDownloadQueueManager::makeOperation(const AFTransferTaskPtr &task, qint64 threadCount)
{
    if (m_options.operationFactory)
        return m_options.operationFactory(task, threadCount);
    return std::make_shared<AFMultiThreadDownloadOperation>(task, threadCount);
}

// Claims the task's SHA-1, looks for a file already on disk, then builds, registers and queues an
// operation. A task whose SHA-1 is already being downloaded is put aside here, and
// completeHeldBackTasks() or releaseSHA1() takes it up later. Tasks without a SHA-1 skip the
// claim.
void AFDownloadQueueManager::performDownloadTask(const AFTransferTaskPtr &task)
{
    const QString sha1 = task->fileSHA1();
    if (!sha1.isEmpty()) {
        std::unique_lock lock(m_sha1Lock);
        // The check and the insert below happen under one lock, so two tasks with the same content
        // cannot both claim it.
        if (m_downloadingSHA1Set.contains(sha1)) {
            m_pendingSHA1Tasks[sha1].append(task);
            lock.unlock();
            // The task may be Running from its address fetch; setting it back to Waiting frees the
            // slot it was counted in.
            task->setStatus(AFTransferTask::Waiting);
            qCInfo(lcDownloadQueue).noquote() << QStringLiteral("Task %1 waiting for same SHA1 file").arg(task->taskName());
            return;
        }
        m_downloadingSHA1Set.insert(sha1);
        // The owner's ID is kept besides the set, so that only the task that made the claim can
        // end it.
        m_sha1Owner.insert(sha1, task->taskID());
    }

    const QFileInfo existing(task->localPath());
    if (existing.exists() && existing.isFile()) {
        // Equal size counts as already downloaded: the task completes without an operation, and
        // the tasks held behind it are served as well.
        if (existing.size() == task->totalSize()) {
            taskDidComplete(task);
            return;
        }
        // A partial file sets the starting count: 30 MiB on disk of 100 MiB gives 30 MiB
        // transferred. An empty or larger file leaves the count as it was.
        if (existing.size() > 0 && existing.size() < task->totalSize())
            task->setTransferredSize(existing.size());
    }

    task->setStatus(AFTransferTask::Running);
    task->setStartTime(QDateTime::currentDateTime());
    {
        std::lock_guard lock(m_taskArrayLock);
        m_currentTask = task;
    }
    postTaskEvent(AFTransferManagerTaskUpdatedNotification, task);

    auto operation = makeOperation(task, connectionCountForSize(task->totalSize()));
    // Failing through taskDidFail() also gives up the SHA-1 claim, so tasks held behind this one
    // are not stuck.
    if (!operation) {
        taskDidFail(task, platform::Error(AFMultiThreadDownloadError, AFDownloadErrorInvalidFile, QStringLiteral("无法创建下载操作")));
        return;
    }
    {
        // Must come before addOperation(): handleOperationFinished() ignores an operation that is
        // not in this map, so a very quick finish would be lost.
        std::lock_guard lock(m_operationLock);
        m_operationMap.insert(task->taskID(), operation);
    }

    // Speed is sampled at most once a second from byte counts; the timer hands the latest
    // figures to the delegate.
    struct Sample {
        double time = 0;
        qint64 bytes = 0;
    };
    auto sample = std::make_shared<Sample>();
    // Starting from the bytes already present keeps a resumed part from being counted as speed.
    sample->bytes = task->transferredSize();
    // The manager's map holds the operation and the operation holds these blocks, so a strong
    // capture of the manager would form a cycle and neither would be freed.
    std::weak_ptr<AFDownloadQueueManager> weakSelf = weak_from_this();
    std::weak_ptr<AFTransferTask> weakTask = task;
    operation->setProgressBlock([weakSelf, weakTask, sample](qint64 downloaded, qint64 total, double) {
        auto self = weakSelf.lock();
        auto task = weakTask.lock();
        if (!self || !task)
            return;
        // Keyed by task ID, a newer figure overwrites the older one, so batchUpdateProgress()
        // passes on at most one progress value per task and tick. An unknown total counts as 0.
        self->m_taskProgressCache.insert(task->taskID(), total > 0 ? double(downloaded) / double(total) : 0.0);
        const double now = monotonicSeconds();
        // With 3,000,000 more bytes after 1.5 seconds, the stored speed is 2,000,000 bytes per
        // second. When no bytes were gained no speed is stored, but the interval still starts
        // over.
        if (sample->time > 0 && now - sample->time >= 1.0) {
            if (downloaded > sample->bytes)
                self->m_taskSpeedCache.insert(task->taskID(), float(double(downloaded - sample->bytes) / (now - sample->time)));
            sample->time = now;
            sample->bytes = downloaded;
        } else if (sample->time == 0) {
            sample->time = now;
        }
        task->setTransferredSize(downloaded);
        postTaskEvent(AFTransferManagerTaskUpdatedNotification, task);
    });
    // The operation stores this block, so holding itself strongly in it would keep it alive for
    // good.
    std::weak_ptr<AFDownloadOperation> weakOperation = operation;
    operation->setCompletionBlock([weakSelf, weakTask, weakOperation] {
        // Completion and failure handling is moved to the main thread, where the progress timer
        // and the default retry delay run too.
        platform::runOnMain([weakSelf, weakTask, weakOperation] {
            if (auto self = weakSelf.lock())
                self->handleOperationFinished(weakTask, weakOperation);
        });
    });
    operation->setName(task->taskID());
    // Queued only after both blocks are set, since the operation may start and finish right away.
    m_downloadQueue->addOperation(operation);
    sendStatus(task, AFTransferTask::Running, true);
}

void AFDownloadQueueManager::handleOperationFinished(const std::weak_ptr<AFTransferTask> &weakTask,
                                                     const std::weak_ptr<AFDownloadOperation> &weakOperation)
{
    auto task = weakTask.lock();
    auto operation = weakOperation.lock();
    if (!task || !operation || operation->isCancelled())
        return; // a paused or cancelled download reports nothing
    {
        // An operation this queue no longer follows (its task was removed meanwhile) is ignored.
        std::lock_guard lock(m_operationLock);
        // A missing entry yields a null pointer, which never equals the live operation. If another
        // operation has since been registered under the same ID, the late finish of the old one is
        // dropped here as well.
        if (m_operationMap.value(task->taskID()) != operation)
            return;
    }
    if (const auto error = operation->error())
        taskDidFail(task, *error);
    else
        taskDidComplete(task);
}

// Removes the entry and returns it, or null if there is none. The outcome methods ignore the
// result and use the call just to drop the map's reference.
AFDownloadOperationPtr AFDownloadQueueManager::takeOperation(const QString &taskID)
{
    std::lock_guard lock(m_operationLock);
    return m_operationMap.take(taskID);
}

// ---- SHA-1 hold-back ----------------------------------------------------------------------------

bool AFDownloadQueueManager::isHeldBack(const AFTransferTaskPtr &task) const
{
    // Only tasks with a SHA-1 are ever put in this map, so a task without one is not held back.
    std::lock_guard lock(m_sha1Lock);
    const auto it = m_pendingSHA1Tasks.constFind(task->fileSHA1());
    return it != m_pendingSHA1Tasks.cend() && it->contains(task);
}

void AFDownloadQueueManager::dropHeldBack(const AFTransferTaskPtr &task)
{
    std::lock_guard lock(m_sha1Lock);
    auto it = m_pendingSHA1Tasks.find(task->fileSHA1());
    if (it == m_pendingSHA1Tasks.end())
        return;
    it->removeAll(task);
    // No entry may be left with an empty list: releaseSHA1() calls takeFirst() on whatever it
    // finds, which is not allowed on an empty list.
    if (it->isEmpty())
        m_pendingSHA1Tasks.erase(it);
}

// Ends the claim after a failure and passes it to one held task. If A fails with B and C held
// behind it, B is taken out and claims the SHA-1 in performDownloadTask(), while C stays held, now
// behind B. A caller that does not own the claim changes nothing.
void AFDownloadQueueManager::releaseSHA1(const AFTransferTaskPtr &task)
{
    const QString sha1 = task->fileSHA1();
    if (sha1.isEmpty())
        return;
    AFTransferTaskPtr successor;
    {
        std::lock_guard lock(m_sha1Lock);
        if (m_sha1Owner.value(sha1) != task->taskID())
            return;
        m_downloadingSHA1Set.remove(sha1);
        m_sha1Owner.remove(sha1);
        auto it = m_pendingSHA1Tasks.find(sha1);
        if (it != m_pendingSHA1Tasks.end()) {
            successor = it->takeFirst();
            if (it->isEmpty())
                m_pendingSHA1Tasks.erase(it);
        }
    }
    // Called after the lock is released, because performDownloadTask() takes m_sha1Lock to make
    // the new claim.
    if (successor)
        performDownloadTask(successor);
}

// The three containers describe one state and are cleared under one lock, so nobody sees a claim
// without its owner. Operations already running are not touched.
void AFDownloadQueueManager::clearSHA1State()
{
    std::lock_guard lock(m_sha1Lock);
    m_downloadingSHA1Set.clear();
    m_sha1Owner.clear();
    m_pendingSHA1Tasks.clear();
}

// The counterpart of releaseSHA1() for success: the claim ends and all held tasks are taken at
// once, each to be served by a copy of the finished file instead of a download.
void AFDownloadQueueManager::completeHeldBackTasks(const AFTransferTaskPtr &task)
{
    const QString sha1 = task->fileSHA1();
    if (sha1.isEmpty())
        return;
    QList<AFTransferTaskPtr> heldBack;
    {
        std::lock_guard lock(m_sha1Lock);
        if (m_sha1Owner.value(sha1) != task->taskID())
            return;
        m_downloadingSHA1Set.remove(sha1);
        m_sha1Owner.remove(sha1);
        heldBack = m_pendingSHA1Tasks.take(sha1);
    }
    for (const AFTransferTaskPtr &copy : std::as_const(heldBack)) {
        QFile source(task->localPath());
        // QFile::copy() does not overwrite, so an existing target counts as a failure. The task
        // then stays Waiting but is no longer held back, so startNextWaitingTask() can choose it
        // for a download of its own.
        if (!source.copy(copy->localPath())) {
            qCWarning(lcDownloadQueue).noquote()
                << QStringLiteral("Failed to copy file for SHA1 duplicate: %1").arg(source.errorString());
            continue;
        }
        copy->setStatus(AFTransferTask::Completed);
        copy->setFinishTime(QDateTime::currentDateTime());
        postTaskEvent(AFTransferManagerTaskCompletedNotification, copy);
        sendStatus(copy, AFTransferTask::Completed, true);
    }
}

// ---- progress -----------------------------------------------------------------------------------

void AFDownloadQueueManager::updateTask(const AFTransferTaskPtr &task, float progress)
{
    // Progress is a fraction, not a percentage: 0.25 of 1000 bytes gives 250. The delegate is told
    // at once, without going through the caches.
    task->setTransferredSize(qint64(float(task->totalSize()) * progress));
    if (auto receiver = delegate())
        receiver->downloadTaskDidChangeToProgress(task, progress);
}

void AFDownloadQueueManager::updateTaskSpeed(const AFTransferTaskPtr &task, float speed)
{
    task->setTransferSpeed(speed);
    if (auto receiver = delegate())
        receiver->downloadTaskDidChangeToSpeed(task, speed);
}

void AFDownloadQueueManager::startProgressUpdateTimer()
{
    // A second call while the timer exists does nothing, so there is never more than one. It ticks
    // every 500 ms, twice a second.
    if (m_progressUpdateTimer)
        return;
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    m_progressUpdateTimer = platform::DispatchTimer::create(platform::DispatchQueue::main(), std::chrono::milliseconds(500), [weak] {
        if (auto self = weak.lock())
            self->batchUpdateProgress();
    });
    m_progressUpdateTimer->resume();
}

void AFDownloadQueueManager::stopProgressUpdateTimer()
{
    if (m_progressUpdateTimer)
        m_progressUpdateTimer->cancel();
    // Must be cleared as well as cancelled, since startProgressUpdateTimer() takes a non-null
    // pointer to mean that the timer is running.
    m_progressUpdateTimer.reset();
}

void AFDownloadQueueManager::batchUpdateProgress()
{
    if (m_taskProgressCache.isEmpty() && m_taskSpeedCache.isEmpty())
        return;
    // The caches are emptied before the delegate is called, so each figure is delivered once.
    // Without a delegate the figures are dropped.
    const auto progress = std::exchange(m_taskProgressCache, {});
    const auto speed = std::exchange(m_taskSpeedCache, {});
    const auto receiver = delegate();
    if (!receiver)
        return;
    for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
        // A task that can no longer be found by its ID is skipped; its last figures may outlive it
        // in the cache.
        if (auto task = taskForID(it.key()))
            receiver->downloadTaskDidChangeToProgress(task, float(it.value()));
    }
    for (auto it = speed.cbegin(); it != speed.cend(); ++it) {
        if (auto task = taskForID(it.key()))
            receiver->downloadTaskDidChangeToSpeed(task, it.value());
    }
}

// ---- outcomes -----------------------------------------------------------------------------------

void AFDownloadQueueManager::taskDidComplete(const AFTransferTaskPtr &task)
{
    // Reached both from a finished operation and from a complete file found on disk, so it must
    // not assume that an operation exists.
    task->setStatus(AFTransferTask::Completed);
    task->setFinishTime(QDateTime::currentDateTime());
    postTaskEvent(AFTransferManagerTaskCompletedNotification, task);
    // Runs before startNextWaitingTask() below, so that a held task whose copy failed is already
    // free to be chosen there.
    completeHeldBackTasks(task);
    takeOperation(task->taskID());
    bool empty = false;
    {
        std::lock_guard lock(m_taskArrayLock);
        m_downloadTaskArray.removeAll(task);
        m_historyTasks.append(task);
        // Read under the same lock as the removal, so it describes the list exactly as this task
        // left it. The delegate is called later, outside the lock, and may call back into the
        // queue.
        empty = m_downloadTaskArray.isEmpty();
    }
    sendStatus(task, AFTransferTask::Completed, false);
    if (empty) {
        if (auto receiver = delegate())
            receiver->completedAllDownloadTask();
    }
    // Saved after the removal, so that the finished task is not in the file and does not come back
    // with loadSavedTasks().
    saveDownloadingTasks();
    startNextWaitingTask();
}

// Marks the failure, gives up the SHA-1 claim and the operation, then either schedules a retry or
// makes the failure final. The failed notification is posted in both cases; sendStatus() and the
// move to the failed list belong to the final one.
void AFDownloadQueueManager::taskDidFail(const AFTransferTaskPtr &task, const platform::Error &error)
{
    task->setStatus(AFTransferTask::Failed);
    task->setError(error);
    task->setFinishTime(QDateTime::currentDateTime());
    postTaskEvent(AFTransferManagerTaskFailedNotification, task);
    // A task held back under the same SHA-1 downloads in this one's place.
    releaseSHA1(task);
    takeOperation(task->taskID());

    // During the delay the task stays in the list as Failed, the status autoRetryTask() checks for
    // before it retries. Counts 0, 1 and 2 are logged as attempts 1, 2 and 3; at 3 the failure is
    // final.
    if (shouldRetryTask(task, error)) {
        qCInfo(lcDownloadQueue).noquote()
            << QStringLiteral("Task will retry: %1 (attempt %2/3)").arg(task->taskName()).arg(task->retryCount() + 1);
        autoRetryTask(task, retryDelayForTask(task));
        return;
    }
    {
        std::lock_guard lock(m_taskArrayLock);
        m_downloadTaskArray.removeAll(task);
        // A task that fails for good again is listed only once.
        if (!m_failedTasks.contains(task))
            m_failedTasks.append(task);
    }
    qCWarning(lcDownloadQueue).noquote() << QStringLiteral("Download failed: %1 - %2").arg(task->taskName(), error.localizedDescription);
    sendStatus(task, AFTransferTask::Failed, true);
    saveDownloadingTasks();
    startNextWaitingTask();
}
