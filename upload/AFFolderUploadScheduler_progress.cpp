// The outcomes of a folder's files, its progress, status and completion, and the tick.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"
#include "upload/AFFolderUploadScheduler_p.h"
#include "upload/AFUploadManager.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

// ---- outcomes -------------------------------------------------------------------------------------

void AFFolderUploadScheduler::childFileDidComplete(const AFFileNodePtr &file)
{
    if (!file)
        return;
    runOnQueue([file](AFFolderUploadScheduler &self) { self.handleOutcome(file, 3, std::nullopt, nullptr); });
}

void AFFolderUploadScheduler::childFileDidFailWithErrorForTask(const AFFileNodePtr &file, const platform::Error &error,
                                                               const AFTransferTaskPtr &task)
{
    if (!file)
        return;
    runOnQueue([file, error, task](AFFolderUploadScheduler &self) { self.handleOutcome(file, 4, error, task); });
}

void AFFolderUploadScheduler::childFileDidPauseWithError(const AFFileNodePtr &file, const platform::Error &)
{
    if (!file)
        return;
    runOnQueue([file](AFFolderUploadScheduler &self) { self.handleOutcome(file, 2, std::nullopt, nullptr); });
}

void AFFolderUploadScheduler::childFileDidUpdateProgress(const AFFileNodePtr &file, double progress)
{
    if (!file)
        return;
    runOnQueue([file, progress](AFFolderUploadScheduler &self) {
        if (file->uploadStatus() == 3 || file->uploadStatus() == 4)
            return;
        file->setUploadProgress(AFUploadManager::clampedProgress(progress));
        if (const auto task = self.taskForFile(file)) {
            // As with outcomes: the folder's progress is computed at most every 100 ms.
            FolderState &folder = self.state(task);
            if (!folder.totalsDirty && countsForFolder(file))
                folder.partialFiles.insert(file.get(), file);
            const double now = self.m_options.clock();
            if (folder.lastReportProgress < 0 || now - folder.lastReportProgress >= 0.1) {
                folder.lastReportProgress = now;
                self.updateFolderProgressAndStats(task);
            }
            self.tellDelegate([file, progress, task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
                receiver.uploadSchedulerDidUpdateChildFile(me, file, progress, task);
            });
        }
    });
}

void AFFolderUploadScheduler::handleOutcome(const AFFileNodePtr &file, qint64 uploadStatus,
                                            const platform::OptionalError &error, const AFTransferTaskPtr &namedTask,
                                            bool runPass)
{
    // A success or failure is applied once.
    if (file->uploadStatus() == 3 || file->uploadStatus() == 4)
        return;
    const AFTransferTaskPtr owner = taskForFile(file);
    FolderState *const inFlight = removeFileFromActiveUploads(file);
    const AFTransferTaskPtr task = uploadStatus == 4 && namedTask ? namedTask : owner;
    if (uploadStatus == 3 || uploadStatus == 4) {
        // A file of a folder that had it in flight moves from pending to its outcome; one whose
        // folder is not known for sure has the totals counted again.
        FolderState *const counted = inFlight && task && m_folders.value(task->taskID()).get() == inFlight ? inFlight : nullptr;
        const qint64 before = file->uploadStatus();
        if (counted && !counted->totalsDirty && countsForFolder(file) && before >= 0 && before <= 2) {
            --counted->pendingFiles;
            if (uploadStatus == 3) {
                ++counted->completedFiles;
                counted->completedBytes += file->fileSize();
                counted->partialFiles.remove(file.get());
            } else {
                ++counted->failedFiles;
            }
        } else {
            for (const auto &folder : std::as_const(m_folders))
                folder->totalsDirty = true;
        }
    }
    file->setUploadStatus(uploadStatus);
    if (uploadStatus == 3)
        file->setUploadProgress(1.0);
    if (uploadStatus == 4)
        file->setUploadError(error);

    const QString fileID = file->fileID();
    // Outcomes compute the folder's progress at most every 100 ms per folder (the tick and the
    // completion always do).
    auto progressIfDue = [this](const AFTransferTaskPtr &folder) {
        FolderState &state = this->state(folder);
        const auto now = std::chrono::steady_clock::now();
        if (now - state.lastOutcomeProgress < std::chrono::milliseconds(100))
            return;
        state.lastOutcomeProgress = now;
        updateFolderProgressAndStats(folder);
    };
    if (uploadStatus == 3 && task) {
        // The record counts each child by its status: a second report changes nothing.
        task->updateChildFileStatus(AFTransferTask::Completed, fileID);
        progressIfDue(task);
        tellDelegate([file, task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidCompleteChildFile(me, file, task);
        });
        if (state(task).activeUploads.isEmpty() && isTaskCompleted(task))
            handleTaskCompletion(task);
    } else if (uploadStatus == 4 && task) {
        task->updateChildFileStatus(AFTransferTask::Failed, fileID);
        progressIfDue(task);
        const platform::Error failure = error.value_or(platform::Error(QStringLiteral("AFUploadError"), 0));
        tellDelegate([file, task, failure](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidFailChildFile(me, file, failure, task);
        });
    } else if (uploadStatus == 2 && task && !fileID.isEmpty()) {
        state(task).pendingDirty = true;
        task->updateChildFileStatus(AFTransferTask::Paused, fileID);
        requestFolderSave(task);
    }
    if (runPass)
        scheduleNextUploadsIfPossible();
}

AFTransferTaskPtr AFFolderUploadScheduler::taskForFile(const AFFileNodePtr &file) const
{
    if (!file || file->fileID().isEmpty())
        return nullptr;
    for (const auto &task : m_activeTasks) {
        const auto it = m_folders.constFind(task->taskID());
        if (it != m_folders.constEnd() && (*it)->activeUploads.contains(file->fileID()))
            return task;
        // The list is returned by value: keep it alive while walking it.
        if (const auto children = task->childFiles()) {
            for (const auto &child : *children) {
                if (child && child->fileID() == file->fileID())
                    return task;
            }
        }
    }
    return nullptr;
}

AFFolderUploadScheduler::FolderState *AFFolderUploadScheduler::removeFileFromActiveUploads(const AFFileNodePtr &file)
{
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        FolderState &folder = **it;
        if (folder.largeFileUpload == file)
            folder.largeFileUpload.reset();
        if (folder.activeUploads.remove(file->fileID()) > 0)
            return &folder;
    }
    return nullptr;
}

// ---- progress, status, completion -----------------------------------------------------------------

void AFFolderUploadScheduler::recountTotals(const AFTransferTaskPtr &task, FolderState &folder) const
{
    folder.totalBytes = folder.completedBytes = 0;
    folder.pendingFiles = folder.failedFiles = folder.completedFiles = 0;
    folder.partialFiles.clear();
    if (task->fileTree()) {
        task->fileTree()->enumerateAllNodesWithBlock([&folder](const AFFileNodePtr &node, bool *) {
            if (!countsForFolder(node))
                return;
            folder.totalBytes += node->fileSize();
            const qint64 status = node->uploadStatus();
            if (status == 3) {
                ++folder.completedFiles;
                folder.completedBytes += node->fileSize();
                return;
            }
            if (status >= 0 && status <= 2)
                ++folder.pendingFiles;
            else if (status == 4)
                ++folder.failedFiles;
            if (status == 1 || node->uploadProgress() > 0)
                folder.partialFiles.insert(node.get(), node);
        });
    }
    folder.totalsDirty = false;
}

AFFolderUploadScheduler::FolderState &AFFolderUploadScheduler::countedState(const AFTransferTaskPtr &task)
{
    FolderState &folder = state(task);
    if (folder.totalsDirty)
        recountTotals(task, folder);
    return folder;
}

void AFFolderUploadScheduler::updateFolderProgressAndStats(const AFTransferTaskPtr &task)
{
    FolderState &folder = countedState(task);
    const qint64 total = folder.totalBytes;
    qint64 transferred = folder.completedBytes;
    // The manager records the progress of the files it runs in the folder's record.
    const QVariantMap reported = task->childFileProgress();
    for (const AFFileNodePtr &node : std::as_const(folder.partialFiles)) {
        const qint64 status = node->uploadStatus();
        if (status == 3)
            continue; // counted among the completed bytes
        double fraction = node->uploadProgress();
        if (status == 1)
            fraction = std::max(fraction, AFUploadManager::clampedProgress(reported.value(node->fileID()).toDouble()));
        transferred += qint64(double(node->fileSize()) * fraction);
    }
    const double now = m_options.clock();
    const double elapsed = now - folder.lastSampleTime;
    double speed = 0;
    if (elapsed > kSpeedSampleInterval) {
        if (folder.lastSampleTime > 0 && transferred > folder.lastSampleSize)
            speed = double(transferred - folder.lastSampleSize) / elapsed;
        folder.lastSampleTime = now;
        folder.lastSampleSize = transferred;
    }
    requestFolderSave(task);
    const double progress = total > 0 ? double(transferred) / double(total) : 0.0;
    toMain([task, transferred, total, speed] {
        task->updateTransferredSize(transferred, total);
        if (speed > 0)
            task->setTransferSpeed(speed);
    });
    tellDelegate([task, progress](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidUpdateFolderProgress(me, progress, task);
    });
}

void AFFolderUploadScheduler::updateFolderOverallStatus(const AFTransferTaskPtr &task)
{
    if (isPaused(task) || !task->fileTree())
        return;
    const FolderState &folder = countedState(task);
    const bool pending = folder.pendingFiles > 0;
    const bool failed = folder.failedFiles > 0;
    const bool completed = folder.completedFiles > 0;
    std::optional<qint64> folderStatus;
    if (pending)
        folderStatus = AFTransferTask::Running;
    else if (failed)
        folderStatus = AFTransferTask::Failed;
    else if (completed)
        folderStatus = AFTransferTask::Completed;
    if (folderStatus)
        toMain([task, status = *folderStatus] { task->setStatus(status); });
}

bool AFFolderUploadScheduler::isTaskCompleted(const AFTransferTaskPtr &task) const
{
    if (isPaused(task))
        return false;
    if (const auto counted = m_folders.constFind(task->taskID()); counted != m_folders.constEnd() && !(*counted)->totalsDirty)
        return (*counted)->pendingFiles == 0;
    bool finished = true;
    if (task->fileTree()) {
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *stop) {
            if (countsForFolder(node) && node->uploadStatus() >= 0 && node->uploadStatus() <= 2) {
                finished = false;
                *stop = true;
            }
        });
    }
    return finished;
}

void AFFolderUploadScheduler::handleTaskCompletion(const AFTransferTaskPtr &task)
{
    if (!m_activeTasks.removeAll(task))
        return; // completed once
    // The folder's target dictionary stays (its record keeps it); its one target goes.
    logTargetCacheOfCompletedTask(task->taskID());
    {
        std::lock_guard lock(m_cacheMutex);
        m_folderFirstFileStarted.remove(task->taskID());
    }
    updateFolderProgressAndStats(task);
    m_folders.remove(task->taskID());
    // Completed only when every file it holds was sent (or skipped by rule): a file that failed, a
    // folder that could not be made or a local folder that could not be read fails the whole
    // folder, with the first reason.
    int failedCount = 0;
    platform::OptionalError firstError;
    if (task->fileTree()) {
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
            // A local folder that could not be listed: its files were never seen.
            if (node && node->nodeType() == 1 && node->uploadError()) {
                if (!firstError)
                    firstError = node->uploadError();
                return;
            }
            if (!countsForFolder(node) || node->uploadStatus() != 4)
                return;
            if (!firstError && node->uploadError())
                firstError = node->uploadError();
            ++failedCount;
        });
    }
    {
        std::lock_guard lock(m_cacheMutex);
        const auto directories = m_failedDirectories.constFind(task->taskID());
        if (directories != m_failedDirectories.constEnd() && !directories->isEmpty() && !firstError)
            firstError = directories->cbegin().value();
    }
    if (failedCount > 0 || firstError) {
        const QString reason = firstError && !firstError->localizedDescription.isEmpty()
                                   ? firstError->localizedDescription
                                   : QStringLiteral("上传失败");
        const platform::Error failure(QStringLiteral("AFUploadError"), firstError ? firstError->code : -1,
                                      failedCount > 0 ? QStringLiteral("%1 个文件上传失败：%2").arg(failedCount).arg(reason)
                                                      : reason);
        qInfo().noquote() << QStringLiteral("[文件夹上传] 任务失败，任务ID: %1，原因: %2")
                                 .arg(task->taskID(), failure.localizedDescription);
        toMain([task, failure] {
            task->setStatus(AFTransferTask::Failed);
            task->setError(failure);
        });
        tellDelegate([task, failure](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidFailFolderUpload(me, task, failure);
        });
        checkAndStopSchedulerIfNeeded();
        return;
    }
    toMain([task] {
        task->setStatus(AFTransferTask::Completed);
        task->setFinishTime(QDateTime::currentDateTimeUtc());
    });
    tellDelegate([task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidCompleteFolderUpload(me, task);
    });
    checkAndStopSchedulerIfNeeded();
}

void AFFolderUploadScheduler::checkAndStopSchedulerIfNeeded()
{
    if (m_activeTasks.isEmpty() && m_isRunning) {
        m_isRunning = false;
        stopSchedulerTimer();
    }
}

// ---- tick -----------------------------------------------------------------------------------------

void AFFolderUploadScheduler::startSchedulerTimer()
{
    stopSchedulerTimer();
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    m_timer = platform::DispatchTimer::create(m_queue, m_options.tickInterval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->tick();
    });
    m_timer->resume();
}

void AFFolderUploadScheduler::stopSchedulerTimer()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

void AFFolderUploadScheduler::tick()
{
    if (!m_queue->isCurrent()) {
        m_queue->sync([this] { tick(); });
        return;
    }
    // The manager that owned this scheduler has gone: let the folders (which hold the scheduler)
    // go too, and stop ticking.
    if (m_hadDelegate && m_delegate.expired()) {
        stopSchedulerTimer();
        m_activeTasks.clear();
        m_folders.clear();
        m_isRunning = false;
        return;
    }
    scheduleNextUploadsIfPossible();
    const QList<AFTransferTaskPtr> tasks = m_activeTasks;
    for (const auto &task : tasks) {
        updateFolderProgressAndStats(task);
        updateFolderOverallStatus(task);
    }
    for (const auto &task : tasks) {
        if (isTaskCompleted(task))
            handleTaskCompletion(task);
    }
}
