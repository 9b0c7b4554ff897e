// The user's requests and the admission of downloads against the limit.
//
//   startTask ──(running downloads < limit)──→ live operation? resumeOperation : new operation
//       │                                       (failed / partially completed: reset first)
//       ├──(limit reached)──→ waiting; scheduleNextWaitingTask starts it when a slot frees up
//       └──(file without address, with pick code)──→ requestAddressOnQueue, then startTask again
//
// Verifying downloads hold no slot in the count (their operations still occupy the queue).
#include "transfer/AFTransferManager.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferLogging.h"

#include <QFileInfo>

#include <thread>

namespace {

bool isFolder(const AFTransferTaskPtr &task) { return task->itemType() == AFTransferTask::Folder; }
bool isDownload(const AFTransferTaskPtr &task) { return task->taskType() == AFTransferTask::Download; }

// Waits (on the calling queue) for `done` for at most `limit`, looking every 10 ms.
void pollUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    platform::BlockingWaitScope blocking;
    // A steady clock keeps the limit true when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

// Filters by status on the caller's thread, then leaves the real decision to startTaskOnQueue. A
// running, verifying, completed or cancelled task is ignored; a cancelled one has to pass through
// retryTask before it can start again. The status may still change before the queued part runs.
void AFTransferManager::startTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    const qint64 status = task->status();
    if (status != AFTransferTask::Waiting && status != AFTransferTask::Paused && status != AFTransferTask::Failed
        && status != AFTransferTask::PartiallyCompleted)
        return;
    onTaskQueue([task](const std::shared_ptr<AFTransferManager> &self) { self->startTaskOnQueue(task); });
}

void AFTransferManager::startTaskOnQueue(const AFTransferTaskPtr &task)
{
    // A download with nothing to fetch (a file without address, a folder without pick code) stays
    // failed, keeping the reason it was given, rather than running only to fail without one; it
    // takes no slot and never goes back to waiting for one. Starting it again reports nothing new.
    // A file without address that knows its pick code (its address request failed) asks for the
    // address again instead, once its failure has been cleared (a retry, or a reload of the list).
    if (isDownload(task)
        && (isFolder(task) ? task->folderPickCode().isEmpty() : task->remoteURL().isEmpty())) {
        // A failed task that carries no error falls through, so it is given a reason below.
        if (task->status() == AFTransferTask::Failed && task->error())
            return; // failed already, and reported then
        if (!isFolder(task) && !task->pickCode().isEmpty()) {
            requestAddressOnQueue(task);
            return;
        }
        failTaskOnQueue(task, platform::Error(AFTransferErrorDomain, kErrorNoAddress, QStringLiteral("缺少下载地址")));
        return;
    }
    // A task whose operation is still at work holds its own slot: a second start of it (two
    // starts can be queued for one task) must not count it against itself and send it waiting.
    const AFDownloadOperationPtr live = operationForTaskID(task->taskID());
    // A suspended operation doesn't count as live: it is ending, so its task has to compete for a
    // slot again like one without an operation.
    const bool hasLiveOperation = live && !live->isFinished() && !live->isCancelled() && !isSuspended(live);
    // With a limit of 3 and three downloads running, a fourth is set to waiting and saved here.
    // Folder downloads go through this check as well, before they reach their handler; uploads
    // pass it by.
    if (isDownload(task) && !hasLiveOperation && runningDownloadCount() >= m_config->maxConcurrentTasks()) {
        task->setStatus(AFTransferTask::Waiting);
        postTaskUpdated(task);
        saveTasks();
        return;
    }
    if (isFolder(task)) {
        onMain([task](const std::shared_ptr<AFTransferManager> &self) {
            std::function<void(const AFTransferTaskPtr &)> start;
            {
                // The handler is copied under the lock and called after its release, so a handler
                // that leads back into code taking m_wiringMutex doesn't deadlock.
                std::lock_guard<std::mutex> lock(self->m_wiringMutex);
                start = self->m_folderHandler.start;
            }
            if (start)
                start(task);
        });
        return;
    }
    const QString taskID = task->taskID();
    // An operation may be left from an earlier start. A finished or cancelled one can't run again,
    // so control falls through to build a new one; a live one is resumed instead of being doubled.
    if (auto existing = operationForTaskID(taskID)) {
        if (existing->isFinished() || existing->isCancelled()) {
            takeOperation(taskID, existing);
        } else if (isSuspended(existing)) {
            // Ending: the task waits, and the operation's end starts the next waiting task.
            task->setStatus(AFTransferTask::Waiting);
            postTaskUpdated(task);
            return;
        } else {
            task->setStatus(AFTransferTask::Running);
            existing->resumeOperation();
            postTaskUpdated(task);
            return;
        }
    }
    // Only these two states are reset. A paused or waiting task goes on to its new operation with
    // the state it has.
    const qint64 status = task->status();
    if (status == AFTransferTask::Failed || status == AFTransferTask::PartiallyCompleted)
        task->reset();
    AFDownloadOperationPtr operation = createOperationForTask(task);
    // Without an operation nothing has been registered or started yet, so returning here leaves no
    // map entry behind.
    if (!operation)
        return;
    {
        // The map entry and the task's start come before addOperation, because the operation may
        // begin on another thread as soon as it is queued, and a lookup by task ID must find it by
        // then.
        std::lock_guard<std::mutex> lock(m_operationMutex);
        m_operationMap.insert(taskID, operation);
    }
    task->start();
    m_operationQueue->addOperation(operation);
    postTaskUpdated(task);
}

// Starts at most one task per call, the first suitable one in list order, so each freed slot needs
// its own call. With a limit of 3 and two running, one waiting download is picked; with three
// running, nothing happens. The start goes through startTask, which checks the limit again on the
// task queue, so a slot taken in the meantime just sends the task back to waiting.
void AFTransferManager::scheduleNextWaitingTask()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        if (self->runningDownloadCount() >= self->m_config->maxConcurrentTasks())
            return;
        AFTransferTaskPtr next;
        {
            // The lock covers the search alone; the chosen task is kept in `next` and started
            // after the release.
            std::lock_guard<std::mutex> lock(self->m_listMutex);
            for (const AFTransferTaskPtr &task : self->m_tasks) {
                // A task whose address is being asked starts when the address comes.
                if (isDownload(task) && task->status() == AFTransferTask::Waiting
                    && !self->m_addressRequests.contains(task->taskID())) {
                    next = task;
                    break;
                }
            }
        }
        if (next)
            self->onMain([next](const std::shared_ptr<AFTransferManager> &main) { main->startTask(next); });
    });
}

// Accepts running and verifying tasks; a waiting one is left as it is. Folders are handled at once
// on the caller's thread, files on the task queue.
void AFTransferManager::pauseTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    const qint64 status = task->status();
    if (status != AFTransferTask::Running && status != AFTransferTask::Verifying)
        return;
    if (isFolder(task)) {
        std::function<void(const AFTransferTaskPtr &)> pause;
        {
            std::lock_guard<std::mutex> lock(m_wiringMutex);
            pause = m_folderHandler.pause;
        }
        // With a handler installed, the status change, the notice and the saving are left to it.
        // Without one, the folder task is marked paused here.
        if (pause) {
            pause(task);
        } else {
            task->setStatus(AFTransferTask::Paused);
            postTaskUpdated(task);
            saveTasks();
        }
        scheduleNextWaitingTask();
        return;
    }
    onTaskQueue([task](const std::shared_ptr<AFTransferManager> &self) { self->pauseFileTaskOnQueue(task); });
}

// The operation is stopped before the task is marked, and a task without an operation is marked
// all the same. The operation stays in m_operationMap, which lets a later startTaskOnQueue find
// and resume it. Pausing may free a slot, so the next waiting download is looked for last.
void AFTransferManager::pauseFileTaskOnQueue(const AFTransferTaskPtr &task)
{
    if (auto operation = operationForTaskID(task->taskID()))
        operation->pauseOperation();
    task->pause();
    postTaskUpdated(task);
    saveTasks();
    scheduleNextWaitingTask();
}

// Has no status filter, so callers that want to spare certain states must check them first, as
// cancelAllTasks does. A folder is cancelled at once on the caller's thread, a file on the task
// queue.
void AFTransferManager::cancelTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (isFolder(task)) {
        std::function<void(const AFTransferTaskPtr &)> cancel;
        {
            std::lock_guard<std::mutex> lock(m_wiringMutex);
            cancel = m_folderHandler.cancel;
        }
        if (cancel) {
            cancel(task);
        } else {
            task->cancel();
            postTaskUpdated(task);
            saveTasks();
        }
        // Runs with or without a handler, so a handler needn't clear the folder's resume data
        // itself.
        clearResumeDataForTask(task);
        return;
    }
    // The operation is looked up now: a removal clears the task's map entry before the queued
    // cancellation runs, and the download must stop all the same.
    AFDownloadOperationPtr live = operationForTaskID(task->taskID());
    onTaskQueue([task, live](const std::shared_ptr<AFTransferManager> &self) { self->cancelFileTaskOnQueue(task, live); });
}

void AFTransferManager::cancelFileTaskOnQueue(const AFTransferTaskPtr &task, AFDownloadOperationPtr operation)
{
    {
        // An operation still in the map wins over the one passed in, since a queued start may have
        // created a newer one after the cancellation was requested. Taking it out also keeps a
        // later start from finding it.
        std::lock_guard<std::mutex> lock(m_operationMutex);
        if (auto current = m_operationMap.take(task->taskID()))
            operation = current;
    }
    // Gives the operation up to 500 ms to end before its partial file is removed, since it could
    // otherwise still be writing to it. After that the cancellation goes on regardless.
    if (operation && !operation->isFinished() && !operation->isCancelled()) {
        operation->cancel();
        pollUntil([&] { return operation->isFinished(); }, std::chrono::milliseconds(500));
    }
    task->cancel();
    // The status is read after cancel(), so a task that still counts as completed keeps its file
    // and resume data.
    if (task->status() != AFTransferTask::Completed) {
        removePartialFileOfTask(task, operation);
        clearResumeDataForTask(task);
    }
    postTaskUpdated(task);
    saveTasks();
    scheduleNextWaitingTask();
}

// For a file this resets the task, announces it and saves, but doesn't start it. A folder goes to
// its handler; without one it takes the same reset path as a file.
void AFTransferManager::retryTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (isFolder(task)) {
        std::function<void(const AFTransferTaskPtr &)> retry;
        {
            std::lock_guard<std::mutex> lock(m_wiringMutex);
            retry = m_folderHandler.retry;
        }
        if (retry) {
            retry(task);
            return;
        }
    }
    onTaskQueue([task](const std::shared_ptr<AFTransferManager> &self) {
        // Read on the task queue, so a cancellation or failure queued earlier has already taken
        // effect.
        const qint64 status = task->status();
        if (status != AFTransferTask::Failed && status != AFTransferTask::Cancelled
            && status != AFTransferTask::PartiallyCompleted)
            return;
        task->reset();
        self->postTaskUpdated(task);
        self->saveTasks();
    });
}

// Works through the removal in a fixed order: note the leftover files, cancel, delete, then drop
// the task from the list and announce it. The captured pointer keeps the task alive for the
// observers after the list has let go of it.
void AFTransferManager::removeTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    onTaskQueue([task](const std::shared_ptr<AFTransferManager> &self) {
        // A second removal of the same task ends here, so its removal isn't announced twice.
        if (!self->listContains(task))
            return;
        // Collected before cancelTask, while the task is still in the state that the request found
        // it in.
        const QStringList leftovers = self->leftoverFilesOf(task);
        self->cancelTask(task);
        removeLeftoverFiles(leftovers);
        self->clearResumeDataForTask(task);
        self->clearTaskDataForRemovedTask(task);
        {
            std::lock_guard<std::mutex> lock(self->m_listMutex);
            self->m_tasks.removeOne(task);
        }
        self->onMain([task](const std::shared_ptr<AFTransferManager> &main) {
            main->postEvent(AFTransferManagerTaskRemovedNotification, task);
            if (auto delegate = main->delegate())
                delegate->transferManagerDidRemoveTask(main.get(), task);
        });
        self->saveTasks();
    });
}

// Stops the operations first and deletes files afterwards, so that a running transfer doesn't
// write to a file being removed. The wait ends after two seconds even if operations remain. No
// removal notice is posted here for the single tasks.
void AFTransferManager::removeAllTasks()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        self->m_operationQueue->cancelAllOperations();
        pollUntil([&] { return self->m_operationQueue->operationCount() == 0; }, std::chrono::seconds(2));
        QList<AFTransferTaskPtr> tasks;
        {
            std::lock_guard<std::mutex> lock(self->m_listMutex);
            // Works on a copy, so the file deletions below don't hold the list lock.
            tasks = self->m_tasks;
        }
        for (const AFTransferTaskPtr &task : tasks) {
            removeLeftoverFiles(self->leftoverFilesOf(task));
            // Others may still hold the task after it has left the list; they then see it as
            // cancelled.
            task->setStatus(AFTransferTask::Cancelled);
            self->clearResumeDataForTask(task);
            self->clearTaskDataForRemovedTask(task);
        }
        {
            std::lock_guard<std::mutex> lock(self->m_operationMutex);
            self->m_operationMap.clear();
        }
        self->replaceList({});
        self->cleanupAllResumeData();
        self->saveTasks();
    });
}

// Sends each waiting task through startTask without counting slots itself. Downloads beyond the
// limit are put back to waiting by startTaskOnQueue.
void AFTransferManager::startAllWaitingTasks()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        for (const AFTransferTaskPtr &task : self->allTasks()) {
            if (task->status() == AFTransferTask::Waiting)
                self->startTask(task);
        }
    });
}

void AFTransferManager::pauseAllRunningTasks()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        for (const AFTransferTaskPtr &task : self->allTasks()) {
            // The same two states that pauseTask accepts, so other tasks aren't handed to it.
            const qint64 status = task->status();
            if (status == AFTransferTask::Running || status == AFTransferTask::Verifying)
                self->pauseTask(task);
        }
    });
}

void AFTransferManager::cancelAllTasks()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        for (const AFTransferTaskPtr &task : self->allTasks()) {
            // Paused, failed and partially completed tasks are left alone. The check is needed
            // here because cancelTask takes any status.
            const qint64 status = task->status();
            if (status == AFTransferTask::Waiting || status == AFTransferTask::Running
                || status == AFTransferTask::Verifying)
                self->cancelTask(task);
        }
    });
}

// Empties the list without waiting for the cancelled operations. Unlike removeAllTasks, it makes
// no call to delete leftover files or resume data.
void AFTransferManager::clearAllTasks()
{
    onTaskQueue([](const std::shared_ptr<AFTransferManager> &self) {
        self->m_operationQueue->cancelAllOperations();
        {
            std::lock_guard<std::mutex> lock(self->m_operationMutex);
            self->m_operationMap.clear();
        }
        self->replaceList({});
        self->saveTasks();
        self->onMain([](const std::shared_ptr<AFTransferManager> &main) {
            if (auto delegate = main->delegate())
                delegate->transferManagerDidUpdateTask(main.get(), nullptr);
        });
    });
}

// Fits the running downloads to a new limit. Lowered to 3 with five running, it suspends indexes 4
// and 3, so the tasks earliest in the list go on. Raised to 5 with two running and four waiting,
// it starts min(3, 4) = 3. The starts are checked against m_config, not against `limit`, so the
// configuration must hold the new value by then or the tasks return to waiting.
void AFTransferManager::rescheduleTasksWithMaxConcurrent(qint64 limit)
{
    onTaskQueue([limit](const std::shared_ptr<AFTransferManager> &self) {
        QList<AFTransferTaskPtr> running, waiting;
        for (const AFTransferTaskPtr &task : self->allTasks()) {
            if (!isDownload(task))
                continue;
            if (task->status() == AFTransferTask::Running)
                running.append(task);
            else if (task->status() == AFTransferTask::Waiting)
                waiting.append(task);
        }
        const qint64 runningCount = running.size();
        if (runningCount > limit) {
            for (qint64 i = runningCount - 1; i >= limit; --i) {
                const AFTransferTaskPtr &task = running.at(i);
                if (auto operation = self->operationForTaskID(task->taskID())) {
                    // Marked before it is told to stop, so code that meets the operation while it
                    // ends already sees it as suspended.
                    self->markSuspended(operation);
                    operation->suspendForScheduling();
                    self->postTaskUpdated(task);
                } else {
                    // With no operation to stop, changing the status is enough to give up the
                    // slot.
                    task->setStatus(AFTransferTask::Waiting);
                }
            }
        } else if (runningCount < limit && !waiting.isEmpty()) {
            const qint64 count = std::min<qint64>(limit - runningCount, waiting.size());
            for (qint64 i = 0; i < count; ++i) {
                const AFTransferTaskPtr &task = waiting.at(i);
                auto operation = self->operationForTaskID(task->taskID());
                // A suspended operation is ending, whatever isFinished says yet: its end starts
                // the next waiting task (handleOperationFinished).
                if (operation && self->isSuspended(operation))
                    continue;
                // An unfinished operation is resumed directly, without the limit check in
                // startTaskOnQueue; `count` has already kept it within the limit.
                if (operation && !operation->isFinished()) {
                    task->setStatus(AFTransferTask::Running);
                    operation->resumeOperation();
                    self->postTaskUpdated(task);
                } else {
                    self->onMain([task](const std::shared_ptr<AFTransferManager> &main) { main->startTask(task); });
                }
            }
        }
        self->saveTasks();
    });
}

// Judges by name alone and is case-sensitive: "a.tmp" matches, "a.TMP" doesn't. An empty name is
// not temporary.
bool AFTransferManager::shouldSkipTempFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    if (fileName.endsWith(QStringLiteral(".downloading")))
        return true;
    // Each ending needs its own entry because the dot is part of the match: "x.crdownload" doesn't
    // end with ".download".
    static const QStringList suffixes = {QStringLiteral(".tmp"),        QStringLiteral(".temp"),
                                         QStringLiteral(".bak"),        QStringLiteral(".cache"),
                                         QStringLiteral(".crdownload"), QStringLiteral(".part"),
                                         QStringLiteral(".download"),   QStringLiteral(".partial")};
    for (const QString &suffix : suffixes) {
        if (fileName.endsWith(suffix))
            return true;
    }
    // These prefixes are used by office programs for the lock files they keep beside an open
    // document.
    return fileName.startsWith(QStringLiteral("~$")) || fileName.startsWith(QStringLiteral(".~"));
}

// Runs synchronously on the task queue, which is why the lambda can capture `removed` by reference
// and the count is ready on return.
qint64 AFTransferManager::cleanupTempFileUploadTasks()
{
    qint64 removed = 0;
    syncOnTaskQueue([&] {
        QList<AFTransferTaskPtr> temporary;
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            for (const AFTransferTaskPtr &task : m_tasks) {
                // Only the last path component is tested, so "/data/old.tmp/a.txt" is kept.
                if (task->taskType() == AFTransferTask::Upload
                    && shouldSkipTempFile(QFileInfo(task->localPath()).fileName()))
                    temporary.append(task);
            }
        }
        // The tasks were collected first so that cancelTask runs without m_listMutex held; the
        // lock is taken again for each removal.
        for (const AFTransferTaskPtr &task : temporary) {
            const qint64 status = task->status();
            // Tasks in other states are dropped from the list without being cancelled.
            if (status == AFTransferTask::Running || status == AFTransferTask::Waiting)
                cancelTask(task);
            std::lock_guard<std::mutex> lock(m_listMutex);
            m_tasks.removeOne(task);
            ++removed;
        }
        if (removed > 0)
            saveTasks();
    });
    if (removed > 0) {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] ✅ 已清理 %1 个临时文件上传任务").arg(removed);
        onMain([](const std::shared_ptr<AFTransferManager> &main) {
            // One notice stands for the whole batch and names no task, so observers have to look
            // at the list again.
            platform::NotificationCenter::defaultCenter().post(AFTransferManagerTaskRemovedNotification, main.get());
        });
    } else {
        qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 未发现需要清理的临时文件");
    }
    return removed;
}

void AFTransferManager::failTask(const AFTransferTaskPtr &task, const platform::Error &error)
{
    if (!task)
        return;
    onTaskQueue([task, error](const std::shared_ptr<AFTransferManager> &self) { self->failTaskOnQueue(task, error); });
}

// Records the failure on the task queue and reports it on the main one. It doesn't look for the
// next waiting task; a caller whose failure frees a slot has to do that.
void AFTransferManager::failTaskOnQueue(const AFTransferTaskPtr &task, const platform::Error &error)
{
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // A failure that arrives after its task was removed is dropped, so observers don't hear of
        // a task they no longer know.
        if (!m_tasks.contains(task))
            return;
    }
    task->setStatus(AFTransferTask::Failed);
    task->setError(error);
    onMain([task, error](const std::shared_ptr<AFTransferManager> &main) {
        main->postEvent(AFTransferManagerTaskFailedNotification, task);
        if (auto delegate = main->delegate())
            delegate->transferManagerDidFailTask(main.get(), task, error);
    });
    saveTasks();
}
