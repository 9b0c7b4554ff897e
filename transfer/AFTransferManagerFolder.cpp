// Folder download tasks in the download manager: adding one, starting it (the folder structure,
// then the scheduler), pausing, cancelling and retrying it, and the folder scheduler's callbacks.
//
//   add → waiting ── startTask ──→ startFolderDownloadTask: per-folder queue, structure request
//                                    └─ reply (entry still pending, task listed, not cancelled)
//                                        ├─ error → failed (5)
//                                        └─ children recorded → scheduler (running, 1)
//   pause → scheduler pause (3), child operations paused, SHA-1s of active children freed
//   cancel → scheduler cancel (6), operations and queue dropped, resume data removed
//   scheduler: folder complete → 4 (queue dropped) | folder failed → 5
#include "transfer/AFTransferManagerFolder_p.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "transfer/AFTransferLogging.h"

#include <QDateTime>
#include <QDir>

using namespace transfer_folder;

namespace {

constexpr int kFolderQueueWidth = 5;

bool isFolderTask(const AFTransferTaskPtr &task) { return task && task->itemType() == AFTransferTask::Folder; }

} // namespace


void AFTransferManager::setUpFolderDownloads()
{
    m_folders = std::make_shared<FolderDownloads>();
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    auto with = [weak](void (AFTransferManager::*call)(const AFTransferTaskPtr &)) {
        return [weak, call](const AFTransferTaskPtr &task) {
            if (auto self = weak.lock())
                (self.get()->*call)(task);
        };
    };
    FolderDownloadHandler handler;
    handler.start = with(&AFTransferManager::startFolderDownloadTask);
    handler.pause = with(&AFTransferManager::pauseFolderDownloadTask);
    handler.cancel = with(&AFTransferManager::cancelFolderDownloadTask);
    handler.retry = [weak](const AFTransferTaskPtr &task) {
        if (auto self = weak.lock())
            self->retryFolderDownloadTask(task);
    };
    setFolderDownloadHandler(std::move(handler));
}

// ---- adding and starting -----------------------------------------------------------------------

AFTransferTaskPtr AFTransferManager::addFolderDownloadTaskWithName(const QString &name, const QString &pickCode,
                                                                   const QString &localPath)
{
    if (localPath.isEmpty() || !QDir().mkpath(localPath)) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 无法创建本地文件夹: %1").arg(localPath);
        return nullptr;
    }
    AFTransferTaskPtr task = AFTransferTask::folderDownloadTaskWithName(name, pickCode, localPath);
    if (!task)
        return nullptr;
    addTask(task);
    return task;
}

void AFTransferManager::startFolderDownloadTask(const AFTransferTaskPtr &task)
{
    // A cancel that came between the request to start and this call ends the start.
    if (!isFolderTask(task) || task->status() == AFTransferTask::Cancelled)
        return;
    const QString taskID = task->taskID();
    // Two starts can be queued for one folder (the add's own and the user's, say): the later one
    // finds the run of the first on its way, its listing asked for or its children at work, and is
    // that same start. Starting again would list the folder twice and run its children twice, and
    // the second run could fetch a child after the first had already ended the task.
    // The reply of a run settles its status under the same lock before it leaves the pending
    // entries, so one of the two is always seen, and the entry goes in under the same hold.
    {
        std::lock_guard<std::mutex> lock(m_folders->pendingMutex);
        if (task->status() == AFTransferTask::Running || m_folders->pendingNetworkTasks.contains(taskID))
            return;
        m_folders->pendingNetworkTasks.insert(taskID, task);
    }
    m_folders->nextRun(taskID);
    // What an earlier run of this folder left in the SHA-1 bookkeeping goes; other folders' holds stay.
    forgetChildSHA1s(task);
    {
        auto queue = std::make_shared<platform::OperationQueue>(QStringLiteral("com.halvern.folder.%1").arg(taskID),
                                                                kFolderQueueWidth);
        queue->setQualityOfService(platform::OperationQueue::QualityOfService::UserInitiated);
        std::lock_guard<std::mutex> lock(m_folders->queuesMutex);
        // The replaced queue's operations run on: it is retired, not cancelled.
        m_folders->retire(m_folders->folderQueues.take(taskID));
        m_folders->folderQueues.insert(taskID, std::move(queue));
    }
    // The operations a pause left behind.
    takeChildOperations(taskID, [](const AFDownloadOperationPtr &operation) {
        return operation->isFinished() || operation->isCancelled();
    });
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    AFFileOperationManager::sharedManager()->getFolderCompleteStructure(
        task->folderPickCode(),
        [weak, task](const AFFileNodeList &files, const AFFileNodeList &directories, qint64 totalSize,
                     const QString &rootFolderID, const platform::OptionalError &error) {
            if (auto self = weak.lock())
                self->applyFolderStructure(task, files, directories, totalSize, rootFolderID, error);
        });
}

void AFTransferManager::applyFolderStructure(const AFTransferTaskPtr &task, const AFFileNodeList &files,
                                             const AFFileNodeList &directories, qint64 totalSize,
                                             const QString &rootFolderID, const platform::OptionalError &error)
{
    const bool listed = allTasks().contains(task); // asks the task queue: not under the lock below
    {
        // A pause or cancel dropped the entry: the reply belongs to a run that has ended.
        std::lock_guard<std::mutex> lock(m_folders->pendingMutex);
        const auto it = m_folders->pendingNetworkTasks.constFind(task->taskID());
        if (it == m_folders->pendingNetworkTasks.cend() || it.value() != task)
            return;
        // The run's status is settled before its entry goes: a start that comes in between (a
        // second queued start of the same folder) finds it running, not a folder to start again,
        // while the scheduler has yet to take it.
        if (listed && task->status() != AFTransferTask::Cancelled) {
            if (error) {
                task->setStatus(AFTransferTask::Failed);
                task->setError(error);
            } else {
                task->setStatus(AFTransferTask::Running);
            }
        }
        m_folders->pendingNetworkTasks.erase(it);
    }
    if (!listed || task->status() == AFTransferTask::Cancelled)
        return;
    if (error) {
        qCWarning(lcTransfer).noquote() << QStringLiteral("[传输管理器] 获取文件夹结构失败: %1").arg(error->localizedDescription);
        saveTasks();
        postTaskUpdated(task);
        const platform::Error failure = *error;
        onMain([task, failure](const std::shared_ptr<AFTransferManager> &main) {
            if (auto delegate = main->delegate())
                delegate->transferManagerDidFailTask(main.get(), task, failure);
        });
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(task->monitor());
        const bool ranBefore = !task->childFiles().value_or(AFFileNodeList()).isEmpty() && !task->rootFolderID().isEmpty();
        if (ranBefore) {
            // The states of the children that remain are kept; children new in the cloud wait.
            task->setChildFiles(files);
            task->setChildDirectories(directories);
            task->setRootFolderID(rootFolderID);
            task->invalidateFileListCache();
        } else {
            task->setFolderStructureWithFiles(files, directories, rootFolderID);
        }
        task->setTotalSize(totalSize);
    }
    saveTasks();
    // A start is the user's: children that failed in an earlier run are tried again, as the row's
    // retry does; a folder with nothing left to fetch is decided at once.
    m_folderScheduler->scheduleFolderDownload(task, {.retryFailedChildren = true});
    postTaskUpdated(task);
}

// ---- pause, cancel, retry ----------------------------------------------------------------------

void AFTransferManager::pauseFolderDownloadTask(const AFTransferTaskPtr &task)
{
    if (!isFolderTask(task))
        return;
    m_folders->dropPendingStructure(task->taskID());
    m_folders->nextRun(task->taskID());
    m_folders->addresses.forgetFolder(task->taskID());
    // Paused at once, so that a child whose address arrives meanwhile is not queued.
    task->setStatus(AFTransferTask::Paused);
    m_folderScheduler->pauseDownloadForTask(task);
    // Each reports its pause through its completion.
    for (const auto &entry : liveChildOperations(task->taskID()))
        entry.second->pauseOperation();
    // The children at work now: the scheduler's pause, which runs on its own queue, parks them.
    forgetChildSHA1s(task);
    postTaskUpdated(task);
    saveTasks();
}

void AFTransferManager::cancelFolderDownloadTask(const AFTransferTaskPtr &task)
{
    if (!isFolderTask(task))
        return;
    const QString taskID = task->taskID();
    m_folders->dropPendingStructure(taskID);
    m_folders->nextRun(taskID);
    m_folders->addresses.forgetFolder(taskID);
    task->setStatus(AFTransferTask::Cancelled);
    m_folderScheduler->cancelDownloadForTask(task);
    forgetChildSHA1s(task);
    for (const AFDownloadOperationPtr &operation : takeChildOperations(taskID, nullptr))
        operation->cancel();
    dropFolderQueue(taskID);
    clearFolderDownloadResumeData(task);
    postTaskUpdated(task);
    saveTasks();
}

void AFTransferManager::retryFolderDownloadTask(const AFTransferTaskPtr &task, const std::optional<QSet<QString>> &fileIDs)
{
    if (!isFolderTask(task))
        return;
    m_folderScheduler->retryDownloadForTask(task, fileIDs);
    postTaskUpdated(task);
    saveTasks();
}

// ---- operations and queues ---------------------------------------------------------------------

QList<AFDownloadOperationPtr> AFTransferManager::takeChildOperations(
    const QString &folderTaskID, const std::function<bool(const AFDownloadOperationPtr &)> &which)
{
    QList<AFDownloadOperationPtr> taken;
    const QString prefix = childKeyPrefix(folderTaskID);
    std::lock_guard<std::mutex> lock(m_operationMutex);
    for (auto it = m_operationMap.begin(); it != m_operationMap.end();) {
        if (it.key().startsWith(prefix) && (!which || !it.value() || which(it.value()))) {
            if (it.value())
                taken.append(it.value());
            it = m_operationMap.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

QList<QPair<QString, AFDownloadOperationPtr>> AFTransferManager::liveChildOperations(const QString &folderTaskID) const
{
    QList<QPair<QString, AFDownloadOperationPtr>> live;
    const QString prefix = childKeyPrefix(folderTaskID);
    std::lock_guard<std::mutex> lock(m_operationMutex);
    for (auto it = m_operationMap.cbegin(); it != m_operationMap.cend(); ++it) {
        if (it.key().startsWith(prefix) && it.value() && !it.value()->isCancelled() && !it.value()->isFinished())
            live.append({it.key(), it.value()});
    }
    return live;
}

void AFTransferManager::dropFolderQueue(const QString &folderTaskID)
{
    std::lock_guard<std::mutex> lock(m_folders->queuesMutex);
    std::shared_ptr<platform::OperationQueue> queue = m_folders->folderQueues.take(folderTaskID);
    if (queue)
        queue->cancelAllOperations();
    m_folders->retire(std::move(queue));
}

// ---- the folder scheduler's callbacks ----------------------------------------------------------

void AFTransferManager::folderSchedulerDidStartFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task)
{
    notifyTaskUpdated(task);
}

void AFTransferManager::folderSchedulerDidStartChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &child,
                                                         const AFTransferTaskPtr &folder)
{
    startActualChildFileDownload(child, folder);
}

void AFTransferManager::folderSchedulerDidCompleteChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                            const AFTransferTaskPtr &folder)
{
    notifyTaskUpdated(folder);
    startNextTaskWhenFolderEnded(folder);
}

void AFTransferManager::folderSchedulerDidFailChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                        const platform::Error &, const AFTransferTaskPtr &folder)
{
    notifyTaskUpdated(folder);
    startNextTaskWhenFolderEnded(folder);
}

void AFTransferManager::startNextTaskWhenFolderEnded(const AFTransferTaskPtr &folder)
{
    // A folder that the scheduler ended failed or partially completed no longer holds its slot.
    const qint64 status = folder ? folder->status() : AFTransferTask::Waiting;
    if (status == AFTransferTask::Failed || status == AFTransferTask::PartiallyCompleted) {
        saveTasks();
        scheduleNextWaitingTask();
    }
}

void AFTransferManager::folderSchedulerDidCompleteFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The child operations have ended (they are not cancelled); the folder's queue goes.
    takeChildOperations(task->taskID(), nullptr);
    dropFolderQueue(task->taskID());
    m_folders->addresses.forgetFolder(task->taskID());
    cleanupCompletedOperations();
    task->setStatus(AFTransferTask::Completed);
    task->setFinishTime(QDateTime::currentDateTime());
    task->setError(std::nullopt);
    postEvent(AFTransferManagerTaskCompletedNotification, task);
    if (auto current = delegate())
        current->transferManagerDidCompleteTask(this, task);
    notifyTaskUpdated(task);
    saveTasks();
    scheduleNextWaitingTask();
}

void AFTransferManager::folderSchedulerDidFailFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task,
                                                             const platform::Error &error)
{
    if (!task)
        return;
    for (const AFDownloadOperationPtr &operation : takeChildOperations(task->taskID(), nullptr)) {
        if (!operation->isCancelled())
            operation->cancel();
    }
    dropFolderQueue(task->taskID());
    task->setStatus(AFTransferTask::Failed);
    task->setError(error);
    task->setFinishTime(QDateTime::currentDateTime());
    postEvent(AFTransferManagerTaskFailedNotification, task);
    if (auto current = delegate())
        current->transferManagerDidFailTask(this, task, error);
    notifyTaskUpdated(task);
    saveTasks();
    scheduleNextWaitingTask();
}

void AFTransferManager::folderSchedulerDidUpdateFolderProgress(AFFolderDownloadScheduler *, double,
                                                               const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return;
    if (m_folders->updateDue(m_folders->lastProgressUpdateTimes, task->taskID(), FolderDownloads::kFolderProgressInterval,
                             secondsNow()))
        notifyTaskUpdated(task);
}
