// A folder's resume record: restored every time the folder is scheduled, saved (coalesced, off
// the main thread and outside the scheduler's queue) after its progress changes.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"
#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QDebug>
#include <QDir>

#include <atomic>

namespace {

std::shared_ptr<AFUploadResumeManager> resumeStore()
{
    return AFUploadResumeManager::sharedManager();
}

// A file's upload status from the task status saved for it; none keeps the file's own.
std::optional<qint64> restoredUploadStatus(qint64 saved, bool userRestart)
{
    switch (saved) {
    case AFTransferTask::Running: return 0;
    case AFTransferTask::Paused: return 2;
    case AFTransferTask::Completed: return 3;
    // A user's retry or resume puts failed files back to waiting.
    case AFTransferTask::Failed: return userRestart ? 0 : 4;
    default: return std::nullopt;
    }
}

// The task status saved for a file's upload status.
std::optional<qint64> savedStatusOf(qint64 uploadStatus)
{
    switch (uploadStatus) {
    case 1: return qint64(AFTransferTask::Running);
    case 2: return qint64(AFTransferTask::Paused);
    case 3: return qint64(AFTransferTask::Completed);
    case 4: return qint64(AFTransferTask::Failed);
    default: return std::nullopt;
    }
}

QString localPathOf(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    return file->localPath().isEmpty() ? QDir(task->localPath()).filePath(file->fileName()) : file->localPath();
}

} // namespace

void AFFolderUploadScheduler::restoreFolderRecord(const AFTransferTaskPtr &task, bool userRestart,
                                                  std::function<void()> then)
{
    const auto store = resumeStore();
    if (!store->hasValidFolderResumeData(task->taskID(), task->localPath())) {
        then();
        return;
    }
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    store->loadFolderResumeData(task->taskID(), [weakSelf, task, userRestart, then](
                                                    const AFFolderUploadResumeDataPtr &record,
                                                    const platform::OptionalError &error) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->runOnQueue([task, userRestart, then, record, error](AFFolderUploadScheduler &me) {
            // A damaged or unreadable record leaves the tree's own statuses.
            if (!error && record && record->isValidResumeData())
                me.applyFolderRecord(task, record, userRestart);
            then();
        });
    });
}

void AFFolderUploadScheduler::applyFolderRecord(const AFTransferTaskPtr &task, const AFFolderUploadResumeDataPtr &record,
                                                bool userRestart)
{
    const QVariantMap statuses = record->childFileStatus();
    if (task->fileTree() && !statuses.isEmpty()) {
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
            if (node->nodeType() != 0 || node->fileID().isEmpty() || !statuses.contains(node->fileID()))
                return;
            const qint64 saved = statuses.value(node->fileID()).toLongLong();
            // A file finished in this process keeps its outcome.
            if (node->uploadStatus() == 3)
                return;
            const auto restored = restoredUploadStatus(saved, userRestart);
            if (!restored)
                return;
            node->setUploadStatus(*restored);
            if (*restored == 3 || *restored == 4 || *restored == 2)
                task->updateChildFileStatus(saved, node->fileID());
        });
    }
    QHash<QString, QString> targets;
    const QVariantMap savedTargets = record->targetCache();
    for (auto it = savedTargets.cbegin(); it != savedTargets.cend(); ++it)
        targets.insert(it.key(), it.value().toString());
    restoreTargetCacheForTask(task->taskID(), targets);
    // A child record the store no longer holds comes back from the folder's; a newer one is kept.
    const auto store = resumeStore();
    const auto children = record->singleFileResumeData();
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const AFUploadResumeDataPtr &child = it.value();
        if (!child || !child->isValidResumeData())
            continue;
        if (!store->hasValidSingleFileResumeData(child->taskID, child->localPath, child->totalSize))
            store->saveSingleFileResumeDataImmediately(child);
    }
}

void AFFolderUploadScheduler::requestFolderSave(const AFTransferTaskPtr &task)
{
    if (task->taskType() != AFTransferTask::Upload)
        return;
    {
        std::lock_guard lock(m_saveMutex);
        if (m_pendingSaves.contains(task->taskID()))
            return; // the save already waiting will see this change
        m_pendingSaves.insert(task->taskID());
    }
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    std::weak_ptr<AFTransferTask> weakTask = task;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)
        ->after(m_options.folderSaveDelay, [weakSelf, weakTask] {
            auto self = weakSelf.lock();
            auto folder = weakTask.lock();
            if (self && folder)
                self->saveFolderUploadResumeData(folder);
        });
}

void AFFolderUploadScheduler::saveFolderUploadResumeData(const AFTransferTaskPtr &task)
{
    // The child records' loads answer on the main queue, and the snapshot is taken on the
    // scheduler's: neither may wait here.
    if (platform::isMainThread() || m_queue->isCurrent()) {
        std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
        platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([weakSelf, task] {
            if (auto self = weakSelf.lock())
                self->saveFolderUploadResumeData(task);
        });
        return;
    }
    {
        std::lock_guard lock(m_saveMutex);
        m_pendingSaves.remove(task->taskID());
    }
    if (m_hadDelegate && m_delegate.expired())
        return; // the manager has gone (the application is quitting)
    // A snapshot of the files, taken on the scheduler's queue (their upload fields live there).
    struct Child {
        QString fileID;
        QString childTaskID;
        QString localPath;
        qint64 size = 0;
    };
    AFFileNodeList files;
    QVariantMap statuses = task->childFileStatus();
    QList<Child> mayHaveRecords;
    m_queue->sync([&] {
        if (!task->fileTree())
            return;
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
            if (node->nodeType() != 0)
                return;
            files.append(node->copy());
            if (node->fileID().isEmpty())
                return;
            if (const auto saved = savedStatusOf(node->uploadStatus()))
                statuses.insert(node->fileID(), *saved);
            if (node->uploadStatus() <= 2)
                mayHaveRecords.append({node->fileID(), childTaskIDForFile(node, task), localPathOf(node, task),
                                       node->fileSize()});
        });
    });
    QVariantMap targets;
    const auto cache = targetCacheForTask(task->taskID());
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        targets.insert(it.key(), it.value());

    const auto store = resumeStore();
    const AFFolderUploadResumeDataPtr record = store->buildFolderResumeDataFromTask(task, files, {}, targets);
    if (!record)
        return;
    record->setChildFileStatus(statuses);
    // The child records, read here (never on the main thread), each wait bounded.
    AFFolderUploadResumeData::ChildRecords children = record->singleFileResumeData();
    for (const Child &child : std::as_const(mayHaveRecords)) {
        if (!store->hasValidSingleFileResumeData(child.childTaskID, child.localPath, child.size))
            continue;
        auto found = std::make_shared<AFUploadResumeDataPtr>();
        auto answered = std::make_shared<platform::Semaphore>();
        store->loadSingleFileResumeData(child.childTaskID,
                                        [found, answered](const AFUploadResumeDataPtr &loaded, const platform::OptionalError &error) {
                                            if (!error && loaded && loaded->isValidResumeData())
                                                *found = loaded;
                                            answered->signal();
                                        });
        platform::BlockingWaitScope waiting;
        if (answered->wait(std::chrono::seconds(5)) && *found)
            children.insert(child.fileID, *found);
    }
    record->setSingleFileResumeData(children);
    store->saveFolderResumeData(record, [](bool, const platform::OptionalError &) {});
}
