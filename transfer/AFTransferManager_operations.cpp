// Operations for file tasks, their progress and completion, and the manager's events.
#include "transfer/AFTransferManager.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "transfer/AFDownloadSessionBridge.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferLogging.h"

#include <QDateTime>

namespace {

// Builds a download operation for a file task, wires its two callbacks into the manager and turns
// what they report into task status, saves and notifications. Progress goes through handleProgress
// and a throttle to postTaskUpdated. The end goes through handleOperationFinished to the task
// queue, where one outcome is picked: paused, address renewed, failed, started again or completed.
// Notifications, delegate calls and the choice of the next task then go through onMain. The
// operation map and the suspended marks share m_operationMutex; the factory, the delegate provider
// and the shared sessions share m_wiringMutex.
constexpr double kFailureSignal = -999.0;
// Seconds between two notifications of a running task. A report inside the gap still changes the
// task; only its notification is dropped.
constexpr double kProgressInterval = 0.3;
constexpr double kVerifyInterval = 0.1;
constexpr double kVerifyStep = 0.05;
constexpr auto kDelegateRetryDelay = std::chrono::milliseconds(200);

} // namespace

double AFTransferManager::secondsNow() const
{
    // Fractions of a second have to survive, as the intervals compared with this are shorter than
    // one: 1500 ms gives 1.5.
    return m_options.clock ? m_options.clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Callers have to expect null: for no task, for a task that is not a download, and when the
// factory returns nothing.
AFDownloadOperationPtr AFTransferManager::createOperationForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskType() != AFTransferTask::Download)
        return nullptr;
    return createDownloadOperationForTask(task);
}

AFDownloadOperationPtr AFTransferManager::createDownloadOperationForTask(const AFTransferTaskPtr &task)
{
    // One stream unless a file reaches the threshold. The limit itself counts, so a file of
    // exactly that size gets fileThreadCount().
    qint64 threads = 1;
    if (task->itemType() == AFTransferTask::File && task->totalSize() >= m_config->multiThreadThreshold())
        threads = m_config->fileThreadCount();
    AFDownloadOperationFactory factory;
    {
        // Copied under the lock and called after it: makeDownloadOperation may take the same
        // mutex, which is not recursive, and would block on itself.
        std::lock_guard<std::mutex> lock(m_wiringMutex);
        factory = m_operationFactory;
    }
    AFDownloadOperationPtr operation = factory ? factory(task, threads) : makeDownloadOperation(task, threads);
    if (!operation) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 无法创建下载操作: %1").arg(task->taskName());
        return nullptr;
    }
    std::weak_ptr<AFTransferManager> weakManager = weak_from_this();
    std::weak_ptr<AFTransferTask> weakTask = task;
    // The operation holds the progress block, so a strong pointer in it would be a cycle that
    // nothing breaks. The completion block can afford one because it empties its holder.
    std::weak_ptr<AFDownloadOperation> weakOperation = operation;
    operation->setProgressBlock([weakManager, weakTask, weakOperation](qint64 transferred, qint64 total, double speed) {
        auto manager = weakManager.lock();
        auto task = weakTask.lock();
        if (manager && task)
            manager->handleProgress(task, transferred, total, speed, weakOperation.lock());
    });
    // The completion block keeps the operation alive until it has run, then lets it go.
    auto strong = std::make_shared<AFDownloadOperationPtr>(operation);
    operation->setCompletionBlock([weakManager, weakTask, strong] {
        // Moving out of the holder ends the cycle between operation and block. It also leaves the
        // holder empty, so a second call would find no operation and do nothing.
        AFDownloadOperationPtr finished = std::move(*strong);
        auto manager = weakManager.lock();
        auto task = weakTask.lock();
        if (manager && task && finished)
            manager->handleOperationFinished(task, finished);
    });
    return operation;
}

AFDownloadOperationPtr AFTransferManager::makeDownloadOperation(const AFTransferTaskPtr &task, qint64 threadCount)
{
    AFMultiThreadDownloadOperation::Options options;
    options.resumeFolders = {transferResumeDataFolder(), folderResumeDataFolder()};
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    // Weak, so that an operation still running does not keep the manager alive; its save requests
    // then do nothing.
    options.saveTasks = [weak] {
        if (auto self = weak.lock())
            self->saveTasks();
    };
    // One-stream downloads take their session from one object, made for the first of them. The
    // lock covers both the creation and take(), so two threads cannot create two.
    if (threadCount < 2) {
        std::lock_guard<std::mutex> lock(m_wiringMutex);
        if (!m_sharedDownloadSessions)
            m_sharedDownloadSessions = std::make_shared<AFSharedDownloadSessions>(options.idleTimeout);
        options.sharedSession = m_sharedDownloadSessions->take();
    }
    return std::make_shared<AFMultiThreadDownloadOperation>(task, threadCount, std::move(options));
}

// The speed carries three meanings: -999 or less is a failure, any other negative value is the
// verified fraction negated (-0.25 is a quarter), and zero or more is a transfer speed. The
// failure has to be tested first, or -999 would pass for verification progress.
void AFTransferManager::handleProgress(const AFTransferTaskPtr &task, qint64 transferred, qint64 total, double speed,
                                       const AFDownloadOperationPtr &reporter)
{
    if (speed <= kFailureSignal) {
        // Told on the task queue, where the operation's end is handled: a task that has moved on
        // by then (waiting for a new address, or running again under a newer operation) is no
        // longer the failed one.
        onTaskQueue([task, transferred, total, reporter](const std::shared_ptr<AFTransferManager> &self) {
            const AFDownloadOperationPtr current = self->operationForTaskID(task->taskID());
            if ((current && current != reporter) || task->status() == AFTransferTask::Waiting)
                return;
            task->updateTransferredSize(transferred, total);
            task->setStatus(AFTransferTask::Failed);
            self->postTaskUpdated(task);
        });
        return;
    }
    // Done for each report ahead of the throttle below, so a dropped notification loses no bytes:
    // the next one shows the newest size.
    task->updateTransferredSize(transferred, total);
    const bool verifying = speed < 0;
    if (verifying) {
        task->setStatus(AFTransferTask::Verifying);
        task->setVerifyProgress(-speed);
    } else {
        task->updateTransferSpeed(speed);
    }
    const QString taskID = task->taskID();
    const double now = secondsNow();
    // A task not told about yet has 0 here, which with the wall clock lets its first report
    // through at once.
    const double last = m_lastUIUpdateTimes.value(taskID, 0);
    bool send = false;
    if (verifying) {
        const double fraction = -speed;
        // A speed of -1.0 means fully verified. It passes whatever the time, or the last step
        // could be swallowed by the throttle.
        send = now - last >= kVerifyInterval || speed <= -1.0
               || std::abs(fraction - m_lastVerifyProgress.value(taskID, 0)) >= kVerifyStep;
        if (send)
            m_lastVerifyProgress.insert(taskID, fraction);
    } else {
        send = task->status() == AFTransferTask::Completed || now - last >= kProgressInterval;
    }
    if (!send)
        return;
    m_lastUIUpdateTimes.insert(taskID, now);
    postTaskUpdated(task);
}

// Runs on the task queue, in a fixed order: the map entry and the suspended mark go first, so that
// even an outdated operation leaves neither behind, then the check for a newer operation, then the
// outcome. An error is looked at before the suspension, and the suspension before a plain cancel.
void AFTransferManager::handleOperationFinished(const AFTransferTaskPtr &task, const AFDownloadOperationPtr &operation)
{
    onTaskQueue([task, operation](const std::shared_ptr<AFTransferManager> &self) {
        // Only this operation's entry: a newer operation of the same task keeps its own.
        self->takeOperation(task->taskID(), operation);
        const bool suspended = self->takeSuspended(operation);
        // A newer operation of the same task owns its status now: an older one ending late (one
        // suspended for scheduling, say) changes nothing.
        if (const AFDownloadOperationPtr current = self->operationForTaskID(task->taskID());
            current && current != operation)
            return;
        const platform::OptionalError error = operation->error();
        // The operation on a renewed address has ended, whichever way: a later refusal may renew again.
        const bool renewedBefore = self->m_renewedAddresses.remove(task->taskID());
        if (error) {
            // A cancelled request counts as a pause: the task gets no error, no failure is posted
            // and no other task is scheduled from here.
            if (error->code == platform::URLErrorCancelled) {
                task->setStatus(AFTransferTask::Paused);
                self->postTaskUpdated(task);
            } else if (self->renewAddressOnQueue(task, *error, renewedBefore)) {
                self->onMain([](const std::shared_ptr<AFTransferManager> &main) { main->scheduleNextWaitingTask(); });
            } else {
                task->setStatus(AFTransferTask::Failed);
                task->setError(error);
                const platform::Error failure = *error;
                // The failed download's slot is free again: the next waiting one starts.
                self->onMain([task, failure](const std::shared_ptr<AFTransferManager> &main) {
                    // Observers and the delegate hear of the failure before the next task is
                    // started, so its updates come after this one.
                    main->postEvent(AFTransferManagerTaskFailedNotification, task);
                    if (auto delegate = main->delegate())
                        delegate->transferManagerDidFailTask(main.get(), task, failure);
                    main->scheduleNextWaitingTask();
                });
            }
        } else if (suspended && (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Waiting)) {
            // Suspended for scheduling (also one suspended before it ever ran, which ends as
            // cancelled): it did not finish the download. The task starts again when a slot is
            // free (the limit may have been raised meanwhile) and waits if not.
            if (task->status() == AFTransferTask::Running) {
                task->setStatus(AFTransferTask::Waiting);
                self->postTaskUpdated(task);
            }
            self->onMain([task](const std::shared_ptr<AFTransferManager> &main) { main->startTask(task); });
        } else if (operation->isCancelled()) {
            // Cancelled without an error and not for scheduling: the status stays as it is, and
            // this path also skips the save below.
            return;
        } else {
            // The operation ended without error, yet the status may have changed while it ran.
            // Waiting, paused and cancelled are kept; any other status becomes completed.
            const qint64 status = task->status();
            if (status == AFTransferTask::Waiting) {
                self->onMain([](const std::shared_ptr<AFTransferManager> &main) { main->scheduleNextWaitingTask(); });
            } else if (status != AFTransferTask::Paused && status != AFTransferTask::Cancelled) {
                task->setStatus(AFTransferTask::Completed);
                task->setFinishTime(QDateTime::currentDateTime());
                task->setError(std::nullopt);
                self->onMain([task](const std::shared_ptr<AFTransferManager> &main) {
                    main->postEvent(AFTransferManagerTaskCompletedNotification, task);
                    if (auto delegate = main->delegate())
                        delegate->transferManagerDidCompleteTask(main.get(), task);
                    main->scheduleNextWaitingTask();
                });
            }
        }
        self->saveTasks();
    });
}

// The mark is a raw pointer and does not keep the operation alive. handleOperationFinished takes
// it off; left in place, it could match a later operation at the same address.
void AFTransferManager::markSuspended(const AFDownloadOperationPtr &operation)
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    m_suspendedOperations.insert(operation.get());
}

bool AFTransferManager::isSuspended(const AFDownloadOperationPtr &operation) const
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    return m_suspendedOperations.contains(operation.get());
}

// Reads and clears the mark under one lock, so a mark is answered with true only once.
bool AFTransferManager::takeSuspended(const AFDownloadOperationPtr &operation)
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    return m_suspendedOperations.remove(operation.get());
}

// Without a second argument the entry goes whichever operation it holds. With one it goes only if
// it is that operation.
void AFTransferManager::takeOperation(const QString &taskID, const AFDownloadOperationPtr &only)
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    const auto it = m_operationMap.constFind(taskID);
    if (it != m_operationMap.cend() && (!only || it.value() == only))
        m_operationMap.remove(taskID);
}

// An entry in the map is not enough: it stays there until the end is handled on the task queue, so
// a finished or cancelled operation can still be found.
bool AFTransferManager::hasLiveOperation(const QString &taskID) const
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    const AFDownloadOperationPtr operation = m_operationMap.value(taskID);
    return operation && !operation->isFinished() && !operation->isCancelled();
}

void AFTransferManager::cleanupCompletedOperations()
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    // Walks a copy of the keys, since removing entries while iterating over the map itself would
    // invalidate the iterator.
    const QStringList keys = m_operationMap.keys();
    for (const QString &key : keys) {
        const AFDownloadOperationPtr &operation = m_operationMap.value(key);
        if (!operation || operation->isFinished() || operation->isCancelled())
            m_operationMap.remove(key);
    }
}

// ---- events ------------------------------------------------------------------------------------

void AFTransferManager::postEvent(const QString &name, const AFTransferTaskPtr &task)
{
    QVariantMap info;
    // Without a task the key is left out, so a receiver has to check that it is there.
    if (task)
        info.insert(AFTransferManagerTaskKey, QVariant::fromValue(task));
    platform::NotificationCenter::defaultCenter().post(name, this, info);
}

void AFTransferManager::postTaskUpdated(const AFTransferTaskPtr &task)
{
    onMain([task](const std::shared_ptr<AFTransferManager> &main) { main->notifyTaskUpdated(task); });
}

// Looks for a delegate in three steps: the one set, one from the provider (which is then kept),
// and one set by somebody in answer to AFTransferManagerNeedsDelegate within the retry delay. The
// update notification is posted before any of this, so its observers do not depend on a delegate.
void AFTransferManager::notifyTaskUpdated(const AFTransferTaskPtr &task)
{
    postEvent(AFTransferManagerTaskUpdatedNotification, task);
    std::shared_ptr<AFTransferManagerDelegate> current = delegate();
    if (!current) {
        std::function<std::shared_ptr<AFTransferManagerDelegate>()> provider;
        {
            // Copied so that the provider runs without the lock; it may call back into the
            // manager.
            std::lock_guard<std::mutex> lock(m_wiringMutex);
            provider = m_delegateProvider;
        }
        if (provider && (current = provider()))
            setDelegate(current);
    }
    if (!current) {
        platform::NotificationCenter::defaultCenter().post(AFTransferManagerNeedsDelegate, this);
        std::weak_ptr<AFTransferManager> weak = weak_from_this();
        platform::DispatchQueue::main()->after(kDelegateRetryDelay, [weak, task] {
            if (auto self = weak.lock())
                self->notifyTaskUpdatedAfterDelegateCheck(task);
        });
        return;
    }
    current->transferManagerDidUpdateTask(this, task);
}

// The last try: with still no delegate this update is dropped for it. The task is shared, so the
// delegate sees its state of now, not of 200 ms ago.
void AFTransferManager::notifyTaskUpdatedAfterDelegateCheck(const AFTransferTaskPtr &task)
{
    if (auto current = delegate())
        current->transferManagerDidUpdateTask(this, task);
}
