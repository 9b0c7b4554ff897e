// Adding tasks, the start rule, the user's controls and the statuses that operations report.
#include "upload/AFUploadManager.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager_p.h"
#include "upload/AFUploadResumeManager.h"

#include <QFileInfo>

namespace {

// Waiting, Running, Verifying and Paused all count as live, so even a paused upload makes
// addUploadTask refuse a second one of the same path.
bool isFinished(qint64 status)
{
    return status == AFTransferTask::Completed || status == AFTransferTask::Failed || status == AFTransferTask::Cancelled;
}

} // namespace

// ---- adding ------------------------------------------------------------------------------------

void AFUploadManager::addUploadTask(const QString &name, const QString &localPath, const QString &remotePath,
                                    qint64 itemType)
{
    if (name.isEmpty() || localPath.isEmpty())
        return;
    // The first upload of the same path decides: a live one refuses the new task, a finished one
    // makes way for it.
    for (const AFTransferTaskPtr &task : std::as_const(m_tasks)) {
        if (task->taskType() != AFTransferTask::Upload || task->localPath() != localPath)
            continue;
        if (!isFinished(task->status()))
            return;
        removeTask(task);
        break;
    }
    const QFileInfo item(localPath);
    if (!item.exists())
        return;
    const AFTransferTaskPtr task = AFTransferTask::uploadTaskWithName(name, localPath, remotePath, itemType);
    if (!task)
        return;
    task->setTotalSize(item.size());
    task->setStatus(AFTransferTask::Waiting);
    m_tasks.append(task);
    if (auto receiver = delegate())
        receiver->uploadManagerDidAddTask(this, task);
    announce(AFUploadManagerTaskAddedNotification, task);
    // With no free slot the task simply keeps the Waiting status set above, and
    // startWaitingTasksIfPossible picks it up later. Calling startTask regardless would end in the
    // same status but send the delegate an extra update.
    if (occupiedSlots() < m_maxConcurrentUploads)
        startTask(task);
    saveTasks();
}

// Flattens the tree into the nodes of type 0, which the folder code counts as files. Only a node's
// own name is tested, and the match is case-sensitive: "Thumbs.db" is left out, "thumbs.db" is
// kept. A null tree gives an empty list.
AFFileNodeList AFUploadManager::collectChildFiles(const AFFileNodePtr &tree)
{
    AFFileNodeList files;
    if (!tree)
        return files;
    tree->enumerateAllNodesWithBlock([&files](const AFFileNodePtr &node, bool *) {
        if (node->nodeType() != 0)
            return;
        const QString name = node->fileName();
        if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("desktop.ini") || name == QLatin1String("Thumbs.db"))
            return;
        files.append(node);
    });
    return files;
}

void AFUploadManager::addFolderUploadTask(const QString &name, const QString &localPath, const QString &remotePath,
                                          const AFFileNodePtr &fileTree)
{
    if (name.isEmpty() || localPath.isEmpty() || !fileTree || !QFileInfo::exists(localPath))
        return;
    // A large folder is collected off the main thread; the count stops past 100 files.
    int fileCount = 0;
    // The count includes files that collectChildFiles drops later, and it ends at 101 once the
    // walk obeys the stop. kLargeFolderFileCount must therefore not exceed 100, or the test below
    // could not succeed.
    fileTree->enumerateAllNodesWithBlock([&fileCount](const AFFileNodePtr &node, bool *stop) {
        if (node->nodeType() == 0 && ++fileCount > 100)
            *stop = true;
    });
    if (platform::isMainThread() && fileCount > kLargeFolderFileCount) {
        // The strong pointer keeps the manager alive until the job has run. The repeated call is
        // off the main thread, so it passes this branch and goes on to collect the files.
        auto self = shared_from_this();
        platform::DispatchQueue::global()->async([self, name, localPath, remotePath, fileTree] {
            self->addFolderUploadTask(name, localPath, remotePath, fileTree);
        });
        return;
    }
    const AFFileNodeList childFiles = collectChildFiles(fileTree);
    // Sums only the collected files, so the total matches what childFiles holds and skipped system
    // files add nothing to it.
    qint64 totalSize = 0;
    for (const AFFileNodePtr &file : childFiles)
        totalSize += file->fileSize();
    if (platform::isMainThread()) {
        addFolderTaskOnMain(name, localPath, remotePath, fileTree, childFiles, totalSize);
        return;
    }
    // Collecting and summing are done by now; only the change to the task list and its notices go
    // back to the main thread.
    auto self = shared_from_this();
    platform::runOnMain([self, name, localPath, remotePath, fileTree, childFiles, totalSize] {
        self->addFolderTaskOnMain(name, localPath, remotePath, fileTree, childFiles, totalSize);
    });
}

// Last step of adding a folder. The tree, the checkpoint's progress and the child files are set
// before the task joins the list, so the delegate and observers meet a filled-in task. No search
// for an equal path is made, unlike in addUploadTask.
void AFUploadManager::addFolderTaskOnMain(const QString &name, const QString &localPath, const QString &remotePath,
                                          const AFFileNodePtr &fileTree, const AFFileNodeList &childFiles,
                                          qint64 totalSize)
{
    const AFTransferTaskPtr task = AFTransferTask::uploadTaskWithName(name, localPath, remotePath, AFTransferTask::Folder);
    if (!task)
        return;
    task->setTotalSize(totalSize);
    task->setStatus(AFTransferTask::Waiting);
    task->setFileTree(fileTree);
    restoreFolderUploadCheckpointForTask(task);
    task->setChildFiles(childFiles);
    m_tasks.append(task);
    if (auto receiver = delegate())
        receiver->uploadManagerDidAddTask(this, task);
    announce(AFUploadManagerTaskAddedNotification, task);
    // Must precede startTask: startNewTask hands a folder to its scheduler and starts nothing when
    // there is none. No slot test is needed here, since startTask makes its own and leaves the
    // task waiting when all slots are taken.
    task->setScheduler(makeScheduler());
    startTask(task);
    saveTasks();
}

// ---- the start rule ------------------------------------------------------------------------------

qint64 AFUploadManager::occupiedSlots() const
{
    // A folder handed to its scheduler stays Waiting until a start is reported, yet its slot is
    // already spoken for. With two running tasks and one such folder the result is 3, so a limit
    // of 3 is full. Testing for Waiting keeps a folder that has moved on to Running from being
    // counted twice.
    qint64 count = runningTasksCount();
    for (const AFTransferTaskPtr &task : m_tasks) {
        if (task->status() == AFTransferTask::Waiting && m_startingFolderTasks.contains(task.get()))
            ++count;
    }
    return count;
}

void AFUploadManager::startTask(const AFTransferTaskPtr &task)
{
    // Paused, Failed, Cancelled and Waiting tasks may all pass from here on, which lets the same
    // method serve first starts, resumes and restarts.
    if (!task || task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Completed)
        return;
    // A failed folder that is started again sends its failed files again, as a retry does; scheduled
    // as it stands it would count the same failures and fail at once. The mark outlives a wait.
    if (task->itemType() == AFTransferTask::Folder && task->status() == AFTransferTask::Failed)
        m_foldersToRetry.insert(task->taskID());
    if (occupiedSlots() >= m_maxConcurrentUploads) {
        task->setStatus(AFTransferTask::Waiting);
        if (auto receiver = delegate())
            receiver->uploadManagerDidUpdateTask(this, task);
        return;
    }
    if (task->status() == AFTransferTask::Paused) {
        if (task->itemType() == AFTransferTask::Folder && task->scheduler()) {
            // A folder restored paused: its children need the remote paths the walk gives them.
            waitForRemotePathWalk(task->taskID());
            task->scheduler()->resumeUploadForTask(task);
            task->setStatus(AFTransferTask::Running);
            if (auto receiver = delegate())
                receiver->uploadManagerDidUpdateTask(this, task);
            return;
        }
        if (task->itemType() == AFTransferTask::File) {
            // pauseTask leaves the operation registered, so an upload paused in this session goes
            // on with the same operation instead of a new one.
            if (const OperationPtr operation = activeOperation(task->taskID())) {
                operation->resumeOperation();
                task->setStatus(AFTransferTask::Running);
                return;
            }
        }
        // Reached by a paused task with nothing to resume: a file without a registered operation
        // or a folder without a scheduler. It is started like a new one.
        task->setStatus(AFTransferTask::Waiting);
    }
    startNewTask(task);
}

void AFUploadManager::startNewTask(const AFTransferTaskPtr &task)
{
    if (task->itemType() == AFTransferTask::File && QFileInfo(task->localPath()).isDir()) {
        // The path became a folder since the task was added: it goes on as a folder task.
        const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(task->localPath());
        if (!tree)
            return;
        // Takes the file task out directly, without the cancel and the removal notice of
        // removeTask. addFolderUploadTask then creates and announces a separate folder task.
        m_tasks.removeAll(task);
        // The children go into a folder of the task's name, as for a dropped folder.
        setupRemotePathForFileTree(tree, task->taskName());
        addFolderUploadTask(task->taskName(), task->localPath(), task->remoteURL(), tree);
        return;
    }
    if (task->itemType() == AFTransferTask::Folder) {
        waitForRemotePathWalk(task->taskID());
        if (const auto scheduler = task->scheduler()) {
            // Marked before the scheduler is called, so that occupiedSlots already counts the
            // folder if slots are counted during that call.
            m_startingFolderTasks.insert(task.get());
            // Removing the mark also tests for it, so one failure leads to one retry and a later
            // start is scheduled normally.
            if (m_foldersToRetry.remove(task->taskID()))
                scheduler->retryUploadForTask(task);
            else
                scheduler->scheduleFolderUpload(task);
        }
        saveTasks();
        return;
    }
    startFileOperation(task);
}

void AFUploadManager::startFileOperation(const AFTransferTaskPtr &task)
{
    const OperationPtr operation = makeOperation(task);
    if (operation) {
        operation->setSegmentSize(m_segmentSize);
        operation->setMaxSegments(m_maxSegments);
        operation->setTopUploadFlag(1);
        // The operation keeps these blocks, so a strong pointer to itself inside them would form a
        // cycle and it would not be freed. The task is captured strongly and stays valid for late
        // reports.
        std::weak_ptr<AFUploadManager> weakSelf = weak_from_this();
        std::weak_ptr<AFSingleThreadUploadOperation> weakOperation = operation;
        operation->setProgressBlock([weakSelf, task](qint64 transferred, qint64, double) {
            platform::runOnMain([weakSelf, task, transferred] {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // The reported figure replaces the old one and is not added to it. Each report
                // also asks for a save, which the debounce merges with others.
                task->setTransferredSize(transferred);
                self->notifyUpdated(task);
                self->scheduleSaveResumeData();
            });
        });
        operation->setStatusBlock([weakSelf, weakOperation, task](qint64 status, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, weakOperation, task, status, error] {
                auto self = weakSelf.lock();
                auto reporter = weakOperation.lock();
                // An operation the manager no longer holds for the task (cancelled, or replaced by
                // a retry) ends late: its report must not overwrite the newer one's status.
                if (!self || !reporter || self->activeOperation(task->taskID()) != reporter)
                    return;
                self->handleTaskStatusChange(task, status, error);
            });
        });
    }
    if (operation && !task->taskID().isEmpty()) {
        // The operation must be registered before the queue can run it: the status block drops any
        // report from an operation that activeOperation does not return for this task.
        storeActiveOperation(task->taskID(), operation);
        m_uploadQueue->addOperation(operation);
        // Set here without waiting for the operation's own report, because occupiedSlots goes by
        // status and startAllWaitingTasks counts again right after each start.
        task->setStatus(AFTransferTask::Running);
        task->setStartTime(QDateTime::currentDateTimeUtc());
    } else {
        task->setStatus(AFTransferTask::Failed);
        task->setError(platform::Error(AFUploadErrorDomain, AFUploadErrorCannotCreateOperation,
                                       QStringLiteral("无法创建上传操作")));
    }
    saveTasks();
}

// ---- reported statuses ---------------------------------------------------------------------------

void AFUploadManager::handleTaskStatusChange(const AFTransferTaskPtr &task, qint64 status,
                                             const platform::OptionalError &error)
{
    if (!task)
        return;
    // The new status comes before the switch, so a task that has just paused, completed or failed
    // no longer holds its slot when startWaitingTasksIfPossible counts.
    task->setStatus(status);
    switch (status) {
    case AFTransferTask::Waiting:
    case AFTransferTask::Verifying:
        notifyUpdated(task);
        break;
    case AFTransferTask::Running:
        notifyUpdated(task);
        platform::runOnMain([] {
            platform::NotificationCenter::defaultCenter().post(TestUploadNotification, nullptr,
                                                               {{QStringLiteral("test"), QStringLiteral("value")}});
        });
        break;
    case AFTransferTask::Paused:
        notifyUpdated(task);
        saveResumeDataImmediately();
        startWaitingTasksIfPossible();
        break;
    case AFTransferTask::Completed:
        task->setFinishTime(QDateTime::currentDateTimeUtc());
        // Once the operation is unregistered, the status block ignores anything it still reports,
        // so a late status cannot undo Completed.
        takeActiveOperation(task->taskID());
        if (auto receiver = delegate())
            receiver->uploadManagerDidCompleteTask(this, task);
        announce(AFUploadManagerTaskCompletedNotification, task);
        saveResumeDataImmediately();
        startWaitingTasksIfPossible();
        break;
    case AFTransferTask::Failed:
        // Stored before the delegate and observers are told, so they can read the reason from the
        // task itself.
        task->setError(error);
        takeActiveOperation(task->taskID());
        if (auto receiver = delegate())
            receiver->uploadManagerDidFailTask(this, task, error);
        announce(AFUploadManagerTaskFailedNotification, task);
        startWaitingTasksIfPossible();
        break;
    // Cancelled ends up here and is only recorded and saved; cancelTask does the clearing and
    // promotion itself.
    default:
        break;
    }
    // Paused and Completed have already saved the list once through saveResumeDataImmediately.
    // This save also takes in the statuses changed since then by promoted tasks.
    saveTasks();
}

// ---- controls ----------------------------------------------------------------------------------

void AFUploadManager::pauseTask(const AFTransferTaskPtr &task)
{
    if (!task || task->status() != AFTransferTask::Running)
        return;
    // The slot is free from here on, but no waiting task is started in this method. For a file
    // that happens when the operation's Paused report reaches handleTaskStatusChange.
    task->setStatus(AFTransferTask::Paused);
    if (task->itemType() == AFTransferTask::Folder) {
        if (const auto scheduler = task->scheduler())
            scheduler->pauseUploadForTask(task);
    } else if (const OperationPtr operation = activeOperation(task->taskID())) {
        operation->pauseOperation(); // stays registered for a later resume
    }
    saveTasks();
    std::weak_ptr<AFUploadManager> weakSelf = weak_from_this();
    platform::runOnMain([weakSelf, task] {
        if (auto self = weakSelf.lock()) {
            if (auto receiver = self->delegate())
                receiver->uploadManagerDidUpdateTask(self.get(), task);
        }
    });
}

void AFUploadManager::cancelFileOperation(const QString &key)
{
    // Unregistering comes before cancel, so the status reports that the cancel sets off find no
    // matching operation and are dropped.
    if (const OperationPtr operation = takeActiveOperation(key))
        operation->cancel();
}

void AFUploadManager::cancelTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // Both marks go first: a leftover start mark would hold a slot if the task waits again, and a
    // leftover retry mark would turn a later start into a retry.
    m_startingFolderTasks.remove(task.get());
    m_foldersToRetry.remove(task->taskID());
    if (task->itemType() == AFTransferTask::Folder) {
        if (const auto scheduler = task->scheduler())
            scheduler->cancelUploadForTask(task);
    } else {
        cancelFileOperation(task->taskID());
    }
    // Must be set before waiting tasks are promoted. A task still Running would keep its slot, and
    // one still Waiting could be started again at once.
    task->setStatus(AFTransferTask::Cancelled);
    AFUploadResumeManager::sharedManager()->removeResumeDataForTask(task->taskID());
    startWaitingTasksIfPossible();
    saveTasks();
}

void AFUploadManager::retryTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (task->itemType() == AFTransferTask::Folder) {
        // The retry happens right here, so a mark left by an earlier failed start must not cause a
        // second one.
        m_foldersToRetry.remove(task->taskID());
        waitForRemotePathWalk(task->taskID());
        if (const auto scheduler = task->scheduler())
            scheduler->retryUploadForTask(task); // its start is saved when the scheduler reports it
        return;
    }
    // Cancelling drops the old operation and its resume data, which is why the transferred size
    // goes back to 0 below. It also promotes waiting tasks: with a limit of 1, retrying the
    // running task while another waits gives the slot to the other, and the retried one waits.
    cancelTask(task);
    task->setStatus(AFTransferTask::Waiting);
    task->setError(std::nullopt);
    task->setTransferredSize(0);
    task->setRetryCount(task->retryCount() + 1);
    startTask(task);
    saveTasks(); // the cancel saved it cancelled; a start that has to wait saves nothing
}

void AFUploadManager::removeTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // cancelTask does not look at the status, so even a Completed or Failed task is Cancelled by
    // the time its removal is announced.
    cancelTask(task);
    AFUploadResumeManager::sharedManager()->removeResumeDataForTask(task->taskID());
    removeInitUploadQueueForTask(task);
    removeOSSUploadQueueForTask(task);
    m_tasks.removeAll(task);
    if (auto receiver = delegate())
        receiver->uploadManagerDidRemoveTask(this, task);
    announce(AFUploadManagerTaskRemovedNotification, task);
    startWaitingTasksIfPossible();
    saveTasks();
}

void AFUploadManager::removeAllTasks()
{
    cancelAllTasks();
    m_tasks.clear();
    // The set holds raw pointers. An address left behind could match a task created later at the
    // same place and take up a slot for it.
    m_startingFolderTasks.clear();
    {
        // The inner block releases the mutex before saveTasks, so the lock is not held during the
        // save.
        std::lock_guard lock(m_operationsMutex);
        m_activeOperations.clear();
    }
    saveTasks();
}

void AFUploadManager::pauseAllRunningTasks()
{
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->status() == AFTransferTask::Running)
            pauseTask(task);
    }
}

void AFUploadManager::cancelAllTasks()
{
    // Each cancel can promote a task further down the list, so the status is read afresh at every
    // step. With a limit of 1, cancelling running A starts waiting B, which is then cancelled as
    // Running in its turn.
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Waiting)
            cancelTask(task);
    }
}

// ---- promotion -----------------------------------------------------------------------------------

void AFUploadManager::startWaitingTasksIfPossible()
{
    // startAllWaitingTasks tests the limit only after a start, so the case of no free slot has to
    // be caught here. Otherwise the first waiting task would go through startTask just to be set
    // to Waiting again.
    if (occupiedSlots() >= m_maxConcurrentUploads)
        return;
    startAllWaitingTasks();
}

void AFUploadManager::startAllWaitingTasks()
{
    for (const AFTransferTaskPtr &task : allTasks()) {
        // Starting one task can change the others, through delegate calls or when startNewTask
        // swaps a file task for a folder task, so membership and status are checked again before
        // each start.
        if (!listContains(task) || task->status() != AFTransferTask::Waiting)
            continue;
        startTask(task);
        if (occupiedSlots() >= m_maxConcurrentUploads)
            break;
    }
}

void AFUploadManager::scheduleNextWaitingTask()
{
    // Counts Running tasks only, without folders that are still starting. startTask applies the
    // stricter occupiedSlots test, so the chosen task may still be left waiting. At most one task
    // is tried per call.
    qint64 running = 0;
    for (const AFTransferTaskPtr &task : std::as_const(m_tasks)) {
        if (task->status() == AFTransferTask::Running)
            ++running;
    }
    if (running >= m_maxConcurrentUploads)
        return;
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->status() == AFTransferTask::Waiting) {
            startTask(task);
            return;
        }
    }
}

// Tasks keep their slots in list order. startTask goes by m_maxConcurrentUploads and not by this
// argument, so when the limit is raised the member must already hold the new value for the starts
// to succeed.
void AFUploadManager::rescheduleTasksWithMaxConcurrent(qint64 limit)
{
    qint64 running = 0;
    QList<AFTransferTaskPtr> waiting;
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->status() == AFTransferTask::Running) {
            if (++running <= limit)
                continue;
            // Beyond the limit: waiting now; a file task's paused operation then reports it paused.
            task->setStatus(AFTransferTask::Waiting);
            waiting.append(task);
            if (const OperationPtr operation = activeOperation(task->taskID()))
                operation->pauseOperation();
        } else if (task->status() == AFTransferTask::Waiting) {
            waiting.append(task);
        }
    }
    // The running count includes the tasks just put back. With a limit of 2 and three running, the
    // bound is 2 - 3 = -1 and nothing starts; with a limit of 4 and three running, one waiting
    // task is tried.
    for (qint64 i = 0; i < limit - running && i < waiting.size(); ++i)
        startTask(waiting.at(int(i)));
}
