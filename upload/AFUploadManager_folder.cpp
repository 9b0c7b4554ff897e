// The folder side: the scheduler's callbacks, the child uploads of folder tasks and the remote
// paths of a local tree.
#include "upload/AFUploadManager.h"

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager_p.h"
#include "upload/AFUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QSet>

#include <cmath>

namespace {

// Builds the error for an operation that could not be made. failChildUpload receives it for
// unusable input or when makeOperation gives nothing, and the overload that takes ready OSS
// parameters passes it straight to its completion.
platform::Error cannotCreateOperation()
{
    return platform::Error(AFUploadErrorDomain, AFUploadErrorCannotCreateOperation, QStringLiteral("无法创建上传操作"));
}

} // namespace

// ---- scheduler callbacks -------------------------------------------------------------------------

void AFUploadManager::uploadSchedulerDidStartFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The set holds raw pointers, so the start, pause, cancel, completion and failure callbacks
    // each remove the task from it. An entry left behind after the task was freed could match a
    // new task at the same address.
    m_startingFolderTasks.remove(task.get());
    task->setStatus(AFTransferTask::Running);
    // Saved at once: a folder that was failed or waiting and is killed while it runs comes back
    // paused, not as it was before it started.
    saveTasks();
    notifyUpdated(task);
}

void AFUploadManager::uploadSchedulerDidPauseFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    m_startingFolderTasks.remove(task.get());
    if (task->status() != AFTransferTask::Paused)
        task->setStatus(AFTransferTask::Paused);
    // Comes after the status change and before notifyUpdated, so the list being written already
    // has the pause when others hear of it.
    saveTasks();
    notifyUpdated(task);
}

void AFUploadManager::uploadSchedulerDidCancelFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    m_startingFolderTasks.remove(task.get());
    task->setStatus(AFTransferTask::Cancelled);
    if (auto receiver = delegate())
        receiver->uploadManagerDidUpdateTask(this, task);
}

// Tells the receiver first and the notification's listeners next. The list is saved after both, so
// a change they make to a task goes into the same write. Waiting tasks are started last, when this
// folder already counts as Completed and no longer as Running.
void AFUploadManager::uploadSchedulerDidCompleteFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    m_startingFolderTasks.remove(task.get());
    task->setStatus(AFTransferTask::Completed);
    // tasksToSave sorts completed tasks by this time and keeps only the newest. Without it the
    // folder would go behind those that have a time and be among the first cut off.
    task->setFinishTime(QDateTime::currentDateTimeUtc());
    if (auto receiver = delegate())
        receiver->uploadManagerDidCompleteTask(this, task);
    announce(AFUploadManagerTaskCompletedNotification, task);
    saveTasks();
    startWaitingTasksIfPossible();
}

// Status and error are both set before the receiver, the listeners and the save, so each of them
// finds the failed folder together with its reason.
void AFUploadManager::uploadSchedulerDidFailFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task,
                                                         const platform::Error &error)
{
    if (!task)
        return;
    m_startingFolderTasks.remove(task.get());
    task->setStatus(AFTransferTask::Failed);
    task->setError(error);
    if (auto receiver = delegate())
        receiver->uploadManagerDidFailTask(this, task, error);
    announce(AFUploadManagerTaskFailedNotification, task);
    saveTasks();
    startWaitingTasksIfPossible();
}

void AFUploadManager::uploadSchedulerDidUpdateFolderProgress(AFUploadScheduler *, double progress,
                                                             const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The scheduler reports a fraction, and the bytes are derived from it: 0.25 of 2000 bytes
    // gives 500. The cast drops any part of a byte. Unlike the state callbacks, this one does not
    // write the task list.
    task->setTransferredSize(qint64(double(task->totalSize()) * progress));
    notifyUpdated(task);
}

// ---- child uploads -------------------------------------------------------------------------------

QString AFUploadManager::childTaskIdentifier(const QString &folderTaskID, const QString &fileID)
{
    // Folder "T1" and file "F7" give "T1_upload_child_F7". The same string is the key of the
    // active operation and of the file's stored resume record, so with another format, records
    // kept earlier would no longer be found. Passing both values in one arg call keeps a "%2"
    // inside the folder's identifier from being replaced.
    return QStringLiteral("%1_upload_child_%2").arg(folderTaskID, fileID);
}

// Joins the folder's address and the file's path below it: "docs" and "a/b.txt" give
// "docs/a/b.txt". With no folder address the path stands alone; with no path the result is empty,
// not the folder's own address.
QString AFUploadManager::childRemoteAddress(const QString &folderRemoteURL, const QString &remotePath)
{
    if (!folderRemoteURL.isEmpty() && !remotePath.isEmpty())
        return QStringLiteral("%1/%2").arg(folderRemoteURL, remotePath);
    return remotePath;
}

double AFUploadManager::clampedProgress(double fraction)
{
    // NaN needs its own test: it is neither below 0 nor above 1, so both comparisons would let it
    // through to the folder's progress. Thus NaN and -0.1 become 0, and 1.02 becomes 1.
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    return fraction > 1 ? 1 : fraction;
}

// Finds the local path to upload from and leaves the rest to startChildUpload. A node that has a
// path goes there directly; for one without, the upload goes on in the callback that delivers its
// resume record. Input that cannot be used ends in failChildUpload, which reports through the
// scheduler and the completion.
void AFUploadManager::uploadChildFile(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, bool isFirstFile,
                                      TargetBlock targetBlock, ChildCompletion completion)
{
    // Both identifiers are needed because the key is made of them; an empty one would let
    // different files share a key. failChildUpload copes with a null node or folder by calling the
    // completion alone.
    if (!file || !folder || folder->taskID().isEmpty() || file->fileID().isEmpty()) {
        failChildUpload(file, folder, cannotCreateOperation(), completion);
        return;
    }
    const QString key = childTaskIdentifier(folder->taskID(), file->fileID());
    if (!file->localPath().isEmpty()) {
        startChildUpload(file, folder, key, file->localPath(), isFirstFile, std::move(targetBlock), std::move(completion));
        return;
    }
    // A node without a local path takes the one its stored record kept, if any.
    std::weak_ptr<AFUploadManager> weakSelf = weak_from_this();
    AFUploadResumeManager::sharedManager()->loadSingleFileResumeData(
        key, [weakSelf, file, folder, key, isFirstFile, targetBlock = std::move(targetBlock),
              completion = std::move(completion)](const AFUploadResumeDataPtr &record, const platform::OptionalError &) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // No record and a record without a path are treated alike. The path goes on as an
            // argument and is not written back to the node.
            const QString localPath = record ? record->localPath : QString();
            if (localPath.isEmpty()) {
                qCWarning(lcUploadManager).noquote()
                    << QStringLiteral("[上传错误] 文件路径为空，无法创建上传任务: fileName=%1").arg(file->fileName());
                self->failChildUpload(file, folder,
                                      platform::Error(AFUploadErrorDomain, AFUploadErrorCannotCreateOperation,
                                                      QStringLiteral("文件路径为空")),
                                      completion);
                return;
            }
            self->startChildUpload(file, folder, key, localPath, isFirstFile, targetBlock, completion);
        });
}

// A child that never gets an operation still reports its failure, or its folder would wait for it.
void AFUploadManager::failChildUpload(const AFFileNodePtr &file, const AFTransferTaskPtr &folder,
                                      const platform::Error &error, const ChildCompletion &completion)
{
    if (file && folder) {
        // The folder holds the child's status and error before the scheduler is called, so a
        // scheduler that reads the folder in response finds the failure there.
        folder->updateChildFileStatus(AFTransferTask::Failed, file->fileID());
        folder->setErrorForChildFile(error, file->fileID());
        scheduleSaveResumeData();
        if (const auto scheduler = folder->scheduler())
            scheduler->childFileDidFailWithErrorForTask(file, error, folder);
    }
    if (completion)
        completion(false, error);
}

// Wraps the file in a task of its own, makes an operation for it and hands over the queues, cached
// values and blocks. The operation is queued only at the end, because it may run as soon as it is
// in the queue. Results travel back through the status block to the folder task, the scheduler and
// the completion.
void AFUploadManager::startChildUpload(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, const QString &key,
                                       const QString &localPath, bool isFirstFile, TargetBlock targetBlock,
                                       ChildCompletion completion)
{
    const AFTransferTaskPtr child = AFTransferTask::uploadTaskWithName(
        file->fileName(), localPath, childRemoteAddress(folder->remoteURL(), file->remotePath()), AFTransferTask::File);
    if (child)
        child->setTotalSize(file->fileSize());
    const OperationPtr operation = child ? makeOperation(child) : nullptr;
    if (!operation) {
        failChildUpload(file, folder, cannotCreateOperation(), completion);
        return;
    }
    operation->setChildTaskID(key);
    operation->setInitializationQueue(getInitUploadQueueForTask(folder));
    operation->setOssUploadQueue(ossUploadQueueForTask(folder));
    // The operation gets a weak pointer, so it does not keep the folder's scheduler alive.
    operation->setScheduler(std::weak_ptr<AFUploadTargetLookup>(folder->scheduler()));
    // Must come before the operation is queued: the status block drops a report unless its
    // operation is the one stored under the key.
    storeActiveOperation(key, operation);

    // The first file of the folder gets 1 and the others 2. The node keeps the flag as well, since
    // the overload with ready OSS parameters reads it from there.
    const qint64 flag = isFirstFile ? 1 : 2;
    file->setTopUploadFlag(flag);
    operation->setTopUploadFlag(flag);
    if (!file->cachedTarget().isEmpty())
        operation->setCachedTargetForUpload(file->cachedTarget());
    if (!file->cachedNewPath().isEmpty())
        operation->setCachedNewPathForUpload(file->cachedNewPath());

    std::weak_ptr<AFUploadManager> weakSelf = weak_from_this();
    // The operation stores these blocks. A strong pointer to the operation inside its own block
    // would be a cycle that never frees it, and strong pointers to the manager, node or folder
    // would keep those alive as long as the block.
    std::weak_ptr<AFFileNode> weakFile = file;
    std::weak_ptr<AFTransferTask> weakFolder = folder;
    std::weak_ptr<AFSingleThreadUploadOperation> weakOperation = operation;
    operation->setProgressBlock([weakSelf, weakFile, weakFolder](qint64, qint64, double fraction) {
        auto self = weakSelf.lock();
        auto node = weakFile.lock();
        auto task = weakFolder.lock();
        if (!self || !node || !task || node->fileID().isEmpty())
            return;
        task->updateChildFileProgress(clampedProgress(fraction), node->fileID());
    });
    // Turns the operation's final states into changes of the folder task. Pause, failure and
    // completion each update the child's status and take its bytes out of the in-flight count
    // before the scheduler and then the completion are called. Other states change nothing.
    operation->setStatusBlock([weakSelf, weakFile, weakFolder, weakOperation, key,
                               completion](qint64 status, const platform::OptionalError &error) {
        auto self = weakSelf.lock();
        auto node = weakFile.lock();
        auto task = weakFolder.lock();
        // With the manager, node or folder gone there is no state left to update, but the caller
        // is still told that the upload did not finish.
        if (!self || !node || !task) {
            if (completion)
                completion(false, error);
            return;
        }
        // A report of an operation that another one has replaced under the key is stale.
        if (self->activeOperation(key) != weakOperation.lock())
            return;
        const auto scheduler = task->scheduler();
        switch (status) {
        case AFTransferTask::Paused:
            task->updateChildFileStatus(AFTransferTask::Paused, node->fileID());
            // Its bytes leave the folder's in-flight count: the resume counts them again.
            self->adjustOSSConcurrencyForTask(task, node->fileSize(), false);
            if (scheduler)
                scheduler->childFileDidPauseWithError(node, platform::Error(AFUploadPausedErrorDomain, 0));
            if (completion)
                completion(false, std::nullopt);
            break;
        case AFTransferTask::Failed: {
            // The scheduler takes a plain error, so a failure reported without one gets code 0 in
            // the upload domain. The folder and the completion receive the optional error as it
            // came.
            const platform::Error failure = error.value_or(platform::Error(AFUploadErrorDomain, 0));
            task->updateChildFileStatus(AFTransferTask::Failed, node->fileID());
            task->setErrorForChildFile(error, node->fileID());
            self->scheduleSaveResumeData();
            // Failure and completion remove the entry, so a further report from this operation no
            // longer matches the key and is dropped. A paused operation keeps its entry.
            self->takeActiveOperation(key);
            self->adjustOSSConcurrencyForTask(task, node->fileSize(), false);
            if (scheduler)
                scheduler->childFileDidFailWithErrorForTask(node, failure, task);
            if (completion)
                completion(false, error);
            break;
        }
        case AFTransferTask::Completed:
            // Noted before anything else hears of it: a process killed now still knows it.
            AFUploadResumeManager::sharedManager()->noteFinishedChild(task->taskID(), node->fileID());
            task->updateChildFileStatus(AFTransferTask::Completed, node->fileID());
            // The list follows the folder's counts and bytes within a second: a quit or a crash
            // brings the folder back as it stood, not as it was when it started.
            self->scheduleSaveResumeData();
            self->takeActiveOperation(key);
            self->adjustOSSConcurrencyForTask(task, node->fileSize(), false);
            if (scheduler)
                scheduler->childFileDidComplete(node);
            if (completion)
                completion(true, std::nullopt);
            break;
        default:
            break;
        }
    });
    operation->setTargetBlock(std::move(targetBlock));
    // Adds the same file size that the status block takes out again on pause, failure or
    // completion. It has to happen before queueing, or a quick failure could subtract bytes that
    // were not yet added.
    adjustOSSConcurrencyForTask(folder, file->fileSize(), true);
    m_uploadQueue->addOperation(operation);
}

// Uploads a child whose OSS parameters and target are already known, so they are set on the
// operation directly and no target block is needed. This path leaves the folder's child status and
// its in-flight bytes alone: it reports to the scheduler, the progress block and the completion,
// and does so on the main thread.
void AFUploadManager::uploadChildFile(const AFFileNodePtr &file, const AFTransferTaskPtr &folder,
                                      const QString &childTaskID, const QVariantMap &ossParams,
                                      const QVariantMap &targetInfo, ChildProgressBlock progressBlock,
                                      ChildCompletion completion)
{
    if (!file || !folder || childTaskID.isEmpty() || ossParams.isEmpty()) {
        if (completion)
            completion(false, platform::Error(AFUploadManagerErrorDomain, AFUploadManagerErrorInvalidArguments,
                                              QStringLiteral("参数无效")));
        return;
    }
    const AFTransferTaskPtr child = AFTransferTask::uploadTaskWithName(
        file->fileName(), file->localPath(), childRemoteAddress(folder->remoteURL(), file->remotePath()),
        AFTransferTask::File);
    const OperationPtr operation = child ? makeOperation(child) : nullptr;
    if (!operation) {
        if (completion)
            completion(false, cannotCreateOperation());
        return;
    }
    child->setTotalSize(file->fileSize());
    child->setStatus(AFTransferTask::Running);
    operation->setOssParams(ossParams);
    // The upload identifier travels inside the parameter map. A key missing from either map reads
    // as an empty string, not as an error.
    operation->setUploadId(ossParams.value(QStringLiteral("OSSUploadId")).toString());
    operation->setSha1(file->sha1());
    operation->setCachedTargetForUpload(targetInfo.value(QStringLiteral("target")).toString());
    operation->setCachedNewPathForUpload(targetInfo.value(QStringLiteral("newPath")).toString());
    operation->setTopUploadFlag(file->topUploadFlag());
    if (progressBlock) {
        operation->setProgressBlock([file, progressBlock](qint64, qint64, double fraction) {
            // Both the node's progress and the caller's block are touched on the main thread,
            // whichever thread the operation reports from. The fraction is passed on without
            // clamping.
            platform::runOnMain([file, progressBlock, fraction] {
                file->setUploadProgress(fraction);
                progressBlock(file, fraction);
            });
        });
    }
    std::weak_ptr<AFTransferTask> weakFolder = folder;
    // The block holds the child task and the node strongly, so they last until the report arrives.
    // The folder is held weakly: if it is gone, the scheduler and the finished-child note are
    // skipped and the completion still runs.
    operation->setStatusBlock([child, file, weakFolder, completion](qint64 status, const platform::OptionalError &error) {
        platform::runOnMain([child, file, weakFolder, completion, status, error] {
            child->setStatus(status);
            const auto task = weakFolder.lock();
            const auto scheduler = task ? task->scheduler() : nullptr;
            if (status == AFTransferTask::Paused) {
                if (completion)
                    completion(false, std::nullopt);
            } else if (status == AFTransferTask::Failed) {
                if (scheduler)
                    scheduler->childFileDidFailWithErrorForTask(file, error.value_or(platform::Error()), task);
                if (completion)
                    completion(false, error);
            } else if (status == AFTransferTask::Completed) {
                // Noted before the scheduler and the completion hear of it, so the record exists
                // even if the process ends during those calls.
                if (task)
                    AFUploadResumeManager::sharedManager()->noteFinishedChild(task->taskID(), file->fileID());
                if (scheduler)
                    scheduler->childFileDidComplete(file);
                if (completion)
                    completion(true, std::nullopt);
            }
        });
    });
    // Stored before queueing, so pauseChildFileUpload and cancelChildFileUpload can find the
    // operation from its first moment.
    storeActiveOperation(childTaskID, operation);
    m_uploadQueue->addOperation(operation);
}

void AFUploadManager::pauseChildFileUpload(const QString &childTaskID)
{
    if (childTaskID.isEmpty())
        return;
    // Because the entry stays, the pause report still matches the key in the block set by
    // startChildUpload and reaches the folder and the scheduler.
    if (const OperationPtr operation = activeOperation(childTaskID))
        operation->pauseOperation(); // outside the lock; the entry stays
}

void AFUploadManager::cancelChildFileUpload(const QString &childTaskID)
{
    if (childTaskID.isEmpty())
        return;
    // Removed from the active operations before it is cancelled. A report that startChildUpload's
    // block receives afterwards no longer matches the key, so it changes neither the folder nor
    // the in-flight bytes and calls no completion.
    if (const OperationPtr operation = takeActiveOperation(childTaskID))
        operation->cancel();
}

// ---- per-file progress ----------------------------------------------------------------------------

void AFUploadManager::updateFileUploadProgressForTask(const AFTransferTaskPtr &task, const QString &fileName,
                                                      double progress, qint64 transferredSize)
{
    if (!task || fileName.isEmpty())
        return;
    // Works on a copy of the map and puts it back whole. An entry under the same file name is
    // replaced, so each name holds its latest progress.
    QVariantMap progresses = task->fileUploadProgresses();
    progresses.insert(fileName, QVariantMap{{QStringLiteral("progress"), progress},
                                            {QStringLiteral("transferredSize"), transferredSize},
                                            {QStringLiteral("updateTime"), QDateTime::currentDateTimeUtc()}});
    task->setFileUploadProgresses(progresses);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The task is updated on every call, but the checkpoint is written only when more than the
    // interval has passed since the last one; the first call writes at once. The time mark belongs
    // to the manager, so all folder tasks share one interval.
    if (m_lastFileProgressSave && m_lastFileProgressSave->msecsTo(now) <= qint64(kFileProgressSaveInterval * 1000))
        return;
    saveFolderUploadCheckpointForTask(task);
    m_lastFileProgressSave = now;
}

// ---- remote paths --------------------------------------------------------------------------------

namespace {

// Gives each child the parent's path plus its own name and goes down into nodes of type 1. From
// "Trip", the folder "day1" gets "Trip/day1" and its file "a.jpg" gets "Trip/day1/a.jpg". The path
// of the starting node itself is left to the caller.
void assignRemotePaths(const AFFileNodePtr &node, const QString &parentRemotePath, QSet<const AFFileNode *> &seen)
{
    // A node already visited is not entered again, so a tree that links back to one of its own
    // ancestors cannot make the recursion endless.
    if (!node || seen.contains(node.get()))
        return;
    seen.insert(node.get());
    const auto &children = node->children();
    if (!children)
        return;
    for (const AFFileNodePtr &child : *children) {
        if (!child)
            continue;
        const QString path = parentRemotePath.isEmpty() ? child->fileName()
                                                         : parentRemotePath + QLatin1Char('/') + child->fileName();
        child->setRemotePath(path);
        if (child->nodeType() == 1)
            assignRemotePaths(child, path, seen);
    }
}

} // namespace

// The root's path becomes the base name itself, and everything below starts with it. With an empty
// name the tree keeps the paths it had. It uses no manager state, so startRemotePathWalk can run
// it on another queue.
void AFUploadManager::setupRemotePathForFileTree(const AFFileNodePtr &root, const QString &baseFolderName)
{
    if (!root || baseFolderName.isEmpty())
        return;
    root->setRemotePath(baseFolderName);
    setupRemotePathForNode(root, baseFolderName);
}

void AFUploadManager::setupRemotePathForNode(const AFFileNodePtr &node, const QString &parentRemotePath)
{
    // Each walk begins with an empty set, so a second walk over the same tree assigns the paths
    // again.
    QSet<const AFFileNode *> seen;
    assignRemotePaths(node, parentRemotePath, seen);
}
