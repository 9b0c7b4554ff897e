/*
 * Keeps named upload queues in a process-wide registry and moves each queue's tasks between
 * waiting, running, paused and removed. Tasks enter through checkAndAddTaskArray, pass the network
 * rule, are saved and are then launched by startUploadTaskIfNecessary. That method looks only at
 * task statuses, so a control works by changing a status and, where a launch should follow,
 * calling it. The pending, history and damaged lists have a mutex each, and m_stateMutex covers
 * the current task, delegate and checker. The manager holds none of these mutexes while it calls
 * the delegate or a block passed in by a caller.
 */
#include "upload/AFUploadQueueManager.h"

#include "net/AFNetworkStatusChecker.h"
#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "upload/AFUploadExtrasLogging.h"

#include <QMap>

Q_LOGGING_CATEGORY(lcUploadQueue, "halvern.upload.queue")

// ---- the registry -------------------------------------------------------------------------------

namespace {
// The mutex guards both the map and the current pointer. The references are strong, so a
// registered manager lives until its destroy() removes it, even when no caller holds one.
struct Registry {
    std::mutex mutex;
    QMap<QString, std::shared_ptr<AFUploadQueueManager>> managers;
    std::shared_ptr<AFUploadQueueManager> current;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}
} // namespace

std::shared_ptr<AFUploadQueueManager> AFUploadQueueManager::queueWithIdentifier(const QString &identifier)
{
    const QString name = identifier.isEmpty() ? QStringLiteral("default") : identifier;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<AFUploadQueueManager> manager = r.managers.value(name);
    if (!manager) {
        // Built under the registry lock, so two threads asking for the same new name cannot make
        // two managers. Nothing the constructor calls may use the registry, whose mutex is not
        // recursive.
        manager = std::make_shared<AFUploadQueueManager>(PrivateTag{}, name);
        r.managers.insert(name, manager);
    }
    r.current = manager;
    return manager;
}

std::shared_ptr<AFUploadQueueManager> AFUploadQueueManager::currentQueue()
{
    {
        // The lock has to end with this scope: queueWithIdentifier takes the same non-recursive
        // mutex.
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        if (r.current)
            return r.current;
    }
    return queueWithIdentifier(QStringLiteral("default"));
}

// Works on a copy of the list because destroy() takes the registry lock itself. The copied
// pointers also keep each manager alive until its last snapshot has gone through the save queue.
void AFUploadQueueManager::destroyAll()
{
    QList<std::shared_ptr<AFUploadQueueManager>> managers;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        managers = r.managers.values();
    }
    for (const auto &manager : managers) {
        manager->destroy();
        manager->waitUntilSaved();
    }
}

// ---- creation -----------------------------------------------------------------------------------

AFUploadQueueManager::AFUploadQueueManager(PrivateTag, const QString &identifier)
    : m_identifier(identifier),
      m_uploadQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("com.halvern.upload.%1").arg(identifier),
                                                               kMaxOperations)),
      m_saveQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.upload.%1.save").arg(identifier)))
{
    // No shared_ptr owns the object yet, so loading must not save: saveUploadingTasks calls
    // shared_from_this, which would throw here.
    loadSavedTasks();
}

AFUploadQueueManager::~AFUploadQueueManager()
{
    m_uploadQueue->cancelAllOperations();
}

void AFUploadQueueManager::destroy()
{
    // The snapshot is taken from m_uploadTasks during this call, so it must come before the clear
    // below, or an empty list would replace the pending tasks in the file. The write itself is
    // asynchronous; a caller that needs it finished follows with waitUntilSaved.
    saveUploadingTasks();
    m_uploadQueue->cancelAllOperations();
    {
        std::lock_guard lock(m_uploadTasksMutex);
        m_uploadTasks.clear();
        m_uploadPathKeys.clear();
    }
    {
        std::lock_guard lock(m_historyTasksMutex);
        m_historyTasks.clear();
    }
    {
        std::lock_guard lock(m_fileDamagedTasksMutex);
        m_fileDamagedTasks.clear();
    }
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Compared by pointer, so that destroying an old manager leaves alone a newer one registered
    // under the same identifier.
    if (r.managers.value(m_identifier).get() == this)
        r.managers.remove(m_identifier);
    if (r.current.get() == this)
        r.current.reset();
}

// ---- properties ---------------------------------------------------------------------------------

QList<AFTransferTaskPtr> AFUploadQueueManager::uploadTasks() const
{
    std::lock_guard lock(m_uploadTasksMutex);
    return m_uploadTasks;
}

QList<AFTransferTaskPtr> AFUploadQueueManager::historyTasks() const
{
    std::lock_guard lock(m_historyTasksMutex);
    return m_historyTasks;
}

QList<AFTransferTaskPtr> AFUploadQueueManager::fileDamagedTasks() const
{
    std::lock_guard lock(m_fileDamagedTasksMutex);
    return m_fileDamagedTasks;
}

// The task launched last. Finishing or pausing it does not reset this, so it may no longer be
// running.
AFTransferTaskPtr AFUploadQueueManager::currentTask() const
{
    std::lock_guard lock(m_stateMutex);
    return m_currentTask;
}

std::shared_ptr<AFUploadTaskDelegate> AFUploadQueueManager::delegate() const
{
    std::lock_guard lock(m_stateMutex);
    return m_delegate.lock();
}

void AFUploadQueueManager::setDelegate(const std::shared_ptr<AFUploadTaskDelegate> &delegate)
{
    std::lock_guard lock(m_stateMutex);
    // Held weakly: the caller must keep the delegate alive, and once it is gone notifications are
    // dropped.
    m_delegate = delegate;
}

void AFUploadQueueManager::setNetworkStatusChecker(std::shared_ptr<AFNetworkStatusChecker> checker)
{
    std::lock_guard lock(m_stateMutex);
    m_networkStatusChecker = std::move(checker);
}

qint64 AFUploadQueueManager::waitingTasksOfCount() const
{
    std::lock_guard lock(m_uploadTasksMutex);
    return std::count_if(m_uploadTasks.cbegin(), m_uploadTasks.cend(),
                         [](const AFTransferTaskPtr &task) { return task->status() == AFTransferTask::Waiting; });
}

AFTransferTaskPtr AFUploadQueueManager::gainUploadingTask() const
{
    std::lock_guard lock(m_uploadTasksMutex);
    for (const AFTransferTaskPtr &task : m_uploadTasks) {
        if (task->status() == AFTransferTask::Running)
            return task;
    }
    return nullptr;
}

// Gives a number, not a task. With one Running, one Waiting and one Paused task it returns 1,
// while gainUploadingTaskCount returns 3.
qint64 AFUploadQueueManager::gainCurrentLoadingTask() const
{
    std::lock_guard lock(m_uploadTasksMutex);
    return std::count_if(m_uploadTasks.cbegin(), m_uploadTasks.cend(),
                         [](const AFTransferTaskPtr &task) { return task->status() == AFTransferTask::Running; });
}

qint64 AFUploadQueueManager::gainUploadingTaskCount() const
{
    std::lock_guard lock(m_uploadTasksMutex);
    return m_uploadTasks.size();
}

// ---- admission ----------------------------------------------------------------------------------

void AFUploadQueueManager::checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks)
{
    checkAndAddTaskArray(tasks, [] {}, [] {});
}

void AFUploadQueueManager::checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks,
                                                std::function<void()> directBlock,
                                                std::function<void()> onlyWifiBlock)
{
    if (tasks.isEmpty())
        return;
    QList<AFTransferTaskPtr> added;
    {
        std::lock_guard lock(m_uploadTasksMutex);
        for (const AFTransferTaskPtr &candidate : tasks) {
            // Null entries stop here, so the loops over m_uploadTasks can dereference without a
            // check.
            if (!candidate)
                continue;
            const QString path = candidate->localPath();
            // Each accepted candidate is appended before the next is compared, so a repeat inside
            // the batch is caught too: paths a, b, a add two tasks. History is not consulted, so a
            // completed file can be queued again.
            const bool duplicate = std::any_of(m_uploadTasks.cbegin(), m_uploadTasks.cend(),
                                               [&](const AFTransferTaskPtr &task) { return task->localPath() == path; });
            if (duplicate) {
                qCInfo(lcUploadQueue).noquote() << "[上传队列] 跳过重复任务:" << path;
                continue;
            }
            m_uploadTasks.append(candidate);
            added.append(candidate);
        }
    }
    if (!added.isEmpty())
        checkNetStateWithSetGlobal(false, added, std::move(directBlock), std::move(onlyWifiBlock));
    // Comes after the network rule, so that the snapshot is taken with the statuses that rule has
    // set.
    saveUploadingTasks();
    startUploadTaskIfNecessary();
}

void AFUploadQueueManager::checkNetStateWithSetGlobal(bool, const QList<AFTransferTaskPtr> &tasks,
                                                      std::function<void()> directBlock,
                                                      std::function<void()> onlyWifiBlock)
{
    std::shared_ptr<AFNetworkStatusChecker> checker;
    {
        std::lock_guard lock(m_stateMutex);
        checker = m_networkStatusChecker;
    }
    if (!checker)
        checker = AFNetworkStatusChecker::sharedChecker();
    const qint64 type = checker->getNetworkStatusInfo().connectionType;
    const bool homeNetwork = type == AFNetworkConnectionTypeWiFi || type == AFNetworkConnectionTypeEthernet;
    // On a connection that is neither Wi-Fi nor Ethernet, state 0 puts the new tasks at status 8
    // and calls onlyWifiBlock; state 2 leaves their status alone and calls directBlock. The start
    // rule passes over held tasks until something such as startTask sets them to Waiting.
    if (!homeNetwork && m_handleNetWorkState != kHandleNetworkStateLift) {
        for (const AFTransferTaskPtr &task : tasks)
            task->setStatus(kStatusHeldByNetwork);
        if (onlyWifiBlock)
            onlyWifiBlock();
        return;
    }
    if (directBlock)
        directBlock();
}

// ---- controls -----------------------------------------------------------------------------------

void AFUploadQueueManager::tellDelegate(const AFTransferTaskPtr &task, qint64 status)
{
    // The strong pointer keeps the target alive for the call, and m_stateMutex is already
    // released, so the delegate may call back into the manager.
    if (const auto target = delegate())
        target->uploadTaskDidChangeToStatus(task, status);
}

void AFUploadQueueManager::setStatus(const AFTransferTaskPtr &task, qint64 status, bool notify)
{
    task->setStatus(status);
    if (notify)
        tellDelegate(task, status);
}

// Puts the task in line rather than launching it directly. The start rule takes the first Waiting
// task in list order, so with A waiting ahead of B, startTask(B) can launch A.
void AFUploadQueueManager::startTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    task->setStatus(AFTransferTask::Waiting);
    startUploadTaskIfNecessary();
}

void AFUploadQueueManager::pauseTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The status change frees the slot, since the start rule counts statuses, not operations. The
    // rule is not applied here, so a waiting task moves up at the next call that applies it.
    task->setStatus(AFTransferTask::Paused);
    cancelOperationOfTask(task);
    tellDelegate(task, AFTransferTask::Paused);
}

void AFUploadQueueManager::retryTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    {
        std::lock_guard lock(task->monitor());
        task->setStatus(AFTransferTask::Waiting);
        task->setError(std::nullopt);
        task->setRetryCount(task->retryCount() + 1);
    }
    startUploadTaskIfNecessary();
}

void AFUploadQueueManager::removeTask(const AFTransferTaskPtr &task)
{
    if (task)
        removeTasksWithArray({task});
}

void AFUploadQueueManager::removeTasksWithArray(const QList<AFTransferTaskPtr> &tasks)
{
    {
        // Taken out of the list before the cancel, so that a start rule running meanwhile no
        // longer finds them.
        std::lock_guard lock(m_uploadTasksMutex);
        for (const AFTransferTaskPtr &task : tasks)
            m_uploadTasks.removeAll(task);
    }
    for (const AFTransferTaskPtr &task : tasks) {
        if (task)
            cancelOperationOfTask(task);
    }
    saveUploadingTasks();
}

void AFUploadQueueManager::cancelOperationOfTask(const AFTransferTaskPtr &task)
{
    // Operations are found by the name startUploadTask gave them, and only the first match is
    // cancelled. Callers must rule out a null task.
    const QString taskID = task->taskID();
    for (const platform::OperationPtr &operation : m_uploadQueue->operations()) {
        if (operation->name() == taskID) {
            operation->cancel();
            return;
        }
    }
}

// Launches at most one task per call. The launch happens after the list lock is released, because
// it calls the delegate.
void AFUploadQueueManager::startUploadTaskIfNecessary()
{
    AFTransferTaskPtr next;
    {
        std::lock_guard lock(m_uploadTasksMutex);
        qint64 running = 0;
        for (const AFTransferTaskPtr &task : m_uploadTasks) {
            const qint64 status = task->status();
            if (status == AFTransferTask::Running)
                ++running;
            else if (status == AFTransferTask::Waiting && !next)
                next = task;
        }
        // Checked after the whole loop, since running tasks may stand behind the first waiting
        // one. For Waiting A, Running B, Running C, a limit of 3 launches A and a limit of 2
        // launches nothing.
        if (running >= m_maxConcurrentOperationCount)
            next.reset();
    }
    if (next)
        startUploadTask(next);
}

void AFUploadQueueManager::startUploadTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // Set before the operation is queued, so that the next pass of the start rule already counts
    // this task.
    task->setStatus(AFTransferTask::Running);
    {
        std::lock_guard lock(m_stateMutex);
        m_currentTask = task;
    }
    // The manager owns the operation queue, so a strong reference here would form a cycle while
    // the operation is pending. If the manager is gone, the block does nothing.
    auto operation = platform::Operation::block([weakSelf = weak_from_this(), task] {
        if (auto self = weakSelf.lock())
            self->runTaskWork(task);
    });
    operation->setName(task->taskID());
    m_uploadQueue->addOperation(operation);
    tellDelegate(task, AFTransferTask::Running);
}

void AFUploadQueueManager::cancelAllUploadTask()
{
    m_uploadQueue->cancelAllOperations();
    {
        std::lock_guard lock(m_uploadTasksMutex);
        for (const AFTransferTaskPtr &task : m_uploadTasks) {
            // Waiting tasks are left as they are and can still be launched by the next start rule.
            if (task->status() == AFTransferTask::Running)
                task->setStatus(AFTransferTask::Paused);
        }
    }
    saveUploadingTasks();
}

void AFUploadQueueManager::startAllUploadTaskWithCompletion(std::function<void()> completion)
{
    {
        std::lock_guard lock(m_uploadTasksMutex);
        for (const AFTransferTaskPtr &task : m_uploadTasks) {
            const qint64 status = task->status();
            // Tasks held at status 8 are not released here.
            if (status == AFTransferTask::Paused || status == AFTransferTask::Failed)
                task->setStatus(AFTransferTask::Waiting);
        }
    }
    // One task at most starts now; the others follow as earlier ones end. The completion is called
    // straight after this, not when the uploads are done.
    startUploadTaskIfNecessary();
    if (completion)
        completion();
}

void AFUploadQueueManager::cleanAllTasksWithCompletion(std::function<void()> completion)
{
    m_uploadQueue->cancelAllOperations();
    {
        std::lock_guard lock(m_uploadTasksMutex);
        m_uploadTasks.clear();
    }
    {
        std::lock_guard lock(m_historyTasksMutex);
        m_historyTasks.clear();
    }
    {
        std::lock_guard lock(m_fileDamagedTasksMutex);
        m_fileDamagedTasks.clear();
    }
    // With the lists cleared, this replaces the saved tasks with an empty list, so they do not
    // return on the next load. The completion does not wait for that write.
    saveUploadingTasks();
    if (completion)
        completion();
}
