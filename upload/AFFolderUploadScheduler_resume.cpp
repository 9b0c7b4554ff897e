// A folder's resume record: restored every time the folder is scheduled, saved (coalesced, off
// the main thread and outside the scheduler's queue) after its progress changes.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"
#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFFolderUploadScheduler_p.h"
#include "upload/AFUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <utility>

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
    // Children that finished after the record's last save (or before its first) were noted at once.
    const QSet<QString> finished = store->finishedChildren(task->taskID());
    if (!store->hasValidFolderResumeData(task->taskID(), task->localPath())) {
        applyFinishedChildren(task, finished);
        then();
        return;
    }
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    store->loadFolderResumeData(task->taskID(), [weakSelf, task, userRestart, then, finished](
                                                    const AFFolderUploadResumeDataPtr &record,
                                                    const platform::OptionalError &error) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->runOnQueue([task, userRestart, then, record, error, finished](AFFolderUploadScheduler &me) {
            // A damaged or unreadable record leaves the tree's own statuses.
            if (!error && record && record->isValidResumeData())
                me.applyFolderRecord(task, record, userRestart);
            me.applyFinishedChildren(task, finished);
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

void AFFolderUploadScheduler::applyFinishedChildren(const AFTransferTaskPtr &task, const QSet<QString> &finished)
{
    // Runs after every restore, with or without a record: the restored statuses are counted again.
    state(task).totalsDirty = true;
    if (finished.isEmpty() || !task->fileTree())
        return;
    task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (node->nodeType() != 0 || node->uploadStatus() == 3 || !finished.contains(node->fileID()))
            return;
        node->setUploadStatus(3);
        node->setUploadProgress(1.0);
        task->updateChildFileStatus(AFTransferTask::Completed, node->fileID());
    });
}

void AFFolderUploadScheduler::requestFolderSave(const AFTransferTaskPtr &task)
{
    if (task->taskType() != AFTransferTask::Upload)
        return;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_saveMutex);
        SaveSlot &slot = m_saves[task->taskID()];
        if (slot.scheduled)
            return; // the save already waiting will see this change
        if (slot.running) {
            slot.again = true; // the running save took its snapshot: one more follows it
            return;
        }
        slot.scheduled = true;
    }
    delay = folderSaveSpacing(task->taskID());
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    std::weak_ptr<AFTransferTask> weakTask = task;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->after(delay, [weakSelf, weakTask] {
        auto self = weakSelf.lock();
        auto folder = weakTask.lock();
        if (self && folder)
            self->runRequestedFolderSave(folder);
    });
}

std::chrono::milliseconds AFFolderUploadScheduler::folderSaveSpacing(const QString &taskID)
{
    std::lock_guard lock(m_saveMutex);
    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(m_saves.value(taskID).lastCost);
    return std::max(m_options.folderSaveDelay, cost * kSaveSpacingFactor);
}

void AFFolderUploadScheduler::runRequestedFolderSave(const AFTransferTaskPtr &task)
{
    {
        std::lock_guard lock(m_saveMutex);
        SaveSlot &slot = m_saves[task->taskID()];
        slot.scheduled = false;
        slot.running = true;
    }
    QElapsedTimer clock;
    clock.start();
    writeFolderRecord(task);
    bool again = false;
    {
        std::lock_guard lock(m_saveMutex);
        SaveSlot &slot = m_saves[task->taskID()];
        slot.running = false;
        slot.lastCost = std::chrono::nanoseconds(clock.nsecsElapsed());
        again = std::exchange(slot.again, false);
    }
    if (again)
        requestFolderSave(task);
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
    writeFolderRecord(task);
}

void AFFolderUploadScheduler::writeFolderRecord(const AFTransferTaskPtr &task)
{
    if (task->taskType() != AFTransferTask::Upload)
        return;
    if (m_hadDelegate && m_delegate.expired())
        return; // the manager has gone (the application is quitting)
    const auto store = resumeStore();
    // Only children whose record is on disk can add one: one listing instead of a look-up per
    // child (a folder of many files is saved every few seconds).
    const QSet<QString> withRecords = store->childRecordKeys(task->taskID());
    // A snapshot of the files, taken on the scheduler's queue (their upload fields live there).
    struct Child {
        QString fileID;
        QString childTaskID;
        QString localPath;
        qint64 size = 0;
    };
    std::optional<SavedFileList> saved;
    {
        std::lock_guard lock(m_saveMutex);
        if (const auto it = m_savedFileLists.constFind(task->taskID()); it != m_savedFileLists.cend())
            saved = *it;
    }
    const bool listChildFiles = !saved;
    // The list's entries as compact records (shared strings, no dictionaries): they become
    // dictionaries one at a time as the list is archived into its file.
    std::vector<AFUploadResumeManager::FileListEntry> childFiles;
    QVariantMap statuses = task->childFileStatus();
    QList<Child> mayHaveRecords;
    m_queue->sync([&] {
        if (!task->fileTree())
            return;
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
            if (node->nodeType() != 0)
                return;
            if (listChildFiles)
                childFiles.push_back(AFUploadResumeManager::fileListEntry(*node));
            if (node->fileID().isEmpty())
                return;
            if (const auto savedStatus = savedStatusOf(node->uploadStatus()))
                statuses.insert(node->fileID(), *savedStatus);
            if (node->uploadStatus() <= 2 && withRecords.contains(node->fileID()))
                mayHaveRecords.append({node->fileID(), childTaskIDForFile(node, task), localPathOf(node, task),
                                       node->fileSize()});
        });
    });
    // The file list's entries name, size and place the files, which an upload never changes: it
    // is read from the tree and written in its own file once per run of the folder (before the
    // first record that counts on it), and each record after carries only its length. Only when
    // that file could not be written is the list kept, for the records to carry it.
    if (listChildFiles) {
        SavedFileList list;
        list.count = qint64(childFiles.size());
        list.keptApart = store->saveFolderChildFilesImmediately(task->taskID(), childFiles);
        if (!list.keptApart) {
            list.inRecord.reserve(qsizetype(childFiles.size()));
            for (const AFUploadResumeManager::FileListEntry &entry : childFiles)
                list.inRecord.append(AFUploadResumeManager::serializeFileListEntry(entry));
        }
        childFiles = {};
        std::lock_guard lock(m_saveMutex);
        m_savedFileLists.insert(task->taskID(), list);
        saved = std::move(list);
    }
    QVariantMap targets;
    const auto cache = targetCacheForTask(task->taskID());
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        targets.insert(it.key(), it.value());

    const AFFolderUploadResumeDataPtr record = store->buildFolderResumeDataFromTask(task, {}, {}, targets);
    if (!record)
        return;
    record->childFiles = saved->inRecord;
    record->childFilesKeptApart = saved->keptApart;
    record->childFileCount = saved->keptApart ? saved->count : 0;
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
    // Written before this returns: the time taken spaces the folder's next save.
    store->saveFolderResumeDataImmediately(record);
}
