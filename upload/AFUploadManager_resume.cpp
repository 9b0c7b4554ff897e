// The debounced resume-data save of file tasks and the checkpoint file of folder tasks.
//
//   idle --scheduleSaveResumeData--> waiting (one-shot timer on the main queue: 1.0 s, or 40 times
//                                    the last list save's cost when that is longer)
//   waiting --timer fires / saveResumeDataImmediately--> save, idle
//   waiting --cleanupSaveResumeDataTimer--> idle, no save
#include "upload/AFUploadManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadManager_p.h"

#include <QDir>

#include <algorithm>

// ---- debounced saving ----------------------------------------------------------------------------

void AFUploadManager::scheduleSaveResumeData()
{
    // Requests made while a timer runs only set this flag and do not push the timer back. Steady
    // progress reports therefore still end in a save after each delay, where restarting the timer
    // on every request could put the save off for as long as reports keep coming.
    m_hasPendingResumeDataSave = true;
    if (m_saveResumeDataTimer)
        return;
    // Both blocks below hold the manager weakly: it owns the timer, so a strong pointer in the
    // timer's block would keep the manager alive until the timer is released.
    std::weak_ptr<AFUploadManager> weakSelf = weak_from_this();
    platform::runOnMain([weakSelf] {
        auto self = weakSelf.lock();
        // A request made while this one was on its way to the main queue is already served.
        if (!self || self->m_saveResumeDataTimer || !self->m_hasPendingResumeDataSave)
            return;
        self->m_saveResumeDataTimer = platform::DispatchTimer::create(
            platform::DispatchQueue::main(), self->resumeSaveDelay(),
            [weakSelf] {
                if (auto manager = weakSelf.lock())
                    manager->performDelayedSaveResumeData();
            },
            false);
        self->m_saveResumeDataTimer->resume();
    });
}

// With the 1.0 s minimum and the factor 40, the two sides meet at a list save of 25 ms: a 10 ms
// save gives max(1000, 400) = 1000 ms, a 50 ms save gives max(1000, 2000) = 2000 ms. The cast
// drops fractions of a millisecond, so 0.9 ms counts as 0.
std::chrono::milliseconds AFUploadManager::resumeSaveDelay() const
{
    const auto listCost = std::chrono::duration_cast<std::chrono::milliseconds>(m_lastListSaveCost);
    return std::max(std::chrono::milliseconds(qint64(kResumeSaveDelay * 1000)), listCost * kResumeSaveSpacingFactor);
}

void AFUploadManager::performDelayedSaveResumeData()
{
    // Timer and flag are both reset before the save, so a request raised while it runs finds no
    // timer and can arrange the next save instead of being merged into the one under way.
    m_saveResumeDataTimer.reset();
    if (!m_hasPendingResumeDataSave)
        return;
    m_hasPendingResumeDataSave = false;
    saveResumeDataForActiveTasks();
}

void AFUploadManager::saveResumeDataImmediately()
{
    // Comes first so that a waiting timer does not repeat the save made here, which runs at once
    // in the caller's thread.
    cleanupSaveResumeDataTimer();
    saveResumeDataForActiveTasks();
}

void AFUploadManager::cleanupSaveResumeDataTimer()
{
    if (m_saveResumeDataTimer) {
        m_saveResumeDataTimer->cancel();
        m_saveResumeDataTimer.reset();
    }
    // Also calls off a request whose block has not yet reached the main queue: that block creates
    // a timer only while the flag is set.
    m_hasPendingResumeDataSave = false;
}

void AFUploadManager::saveResumeDataForActiveTasks()
{
    // Child uploads are keyed by child keys, which name no task of the list: they save their own.
    for (const QString &key : activeOperationKeys()) {
        const OperationPtr operation = activeOperation(key);
        const AFTransferTaskPtr task = taskWithID(key);
        if (!operation || !task)
            continue;
        // A paused file operation stays registered, so its resume data is written here too.
        const qint64 status = task->status();
        if (status == AFTransferTask::Running || status == AFTransferTask::Verifying || status == AFTransferTask::Paused)
            operation->saveResumeData();
    }
    // Runs once after the loop, even when no operation was saved, so changes to tasks without a
    // registered operation are saved as well.
    saveTasks();
}

// ---- folder checkpoints --------------------------------------------------------------------------

QString AFUploadManager::folderCheckpointPath(const QString &taskID) const
{
    // The task ID 7 gives folder_upload_7.checkpoint. When safePathInFolder yields no path the
    // result is an empty string, which the save, restore and clear methods take to mean that there
    // is no file to work on.
    const QString name = QStringLiteral("%1.checkpoint").arg(QStringLiteral("folder_upload_%1").arg(taskID));
    return platform::safePathInFolder(m_documentsFolder, name).value_or(QString());
}

void AFUploadManager::saveFolderUploadCheckpointForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    const QString path = folderCheckpointPath(task->taskID());
    if (path.isEmpty())
        return;
    QVariantMap checkpoint;
    const auto putText = [&checkpoint](const QString &key, const QString &value) {
        // A null string leaves its key out, while an empty but non-null one is stored.
        if (!value.isNull())
            checkpoint.insert(key, value);
    };
    putText(QStringLiteral("taskID"), task->taskID());
    putText(QStringLiteral("taskName"), task->taskName());
    putText(QStringLiteral("localPath"), task->localPath());
    putText(QStringLiteral("remoteURL"), task->remoteURL());
    if (task->createTime().isValid())
        checkpoint.insert(QStringLiteral("createTime"), task->createTime());
    if (!task->uploadedFiles().isEmpty())
        checkpoint.insert(QStringLiteral("uploadedFiles"), task->uploadedFiles());
    // Written even when it is 0, unlike the collections around it, whose keys are left out when
    // they are empty.
    checkpoint.insert(QStringLiteral("uploadedSize"), task->transferredSize());
    if (!task->fileUploadProgresses().isEmpty())
        checkpoint.insert(QStringLiteral("fileProgresses"), task->fileUploadProgresses());
    if (const AFFileNodePtr tree = task->fileTree()) {
        const QByteArray treeData = platform::archivedData(*tree);
        if (!treeData.isEmpty())
            checkpoint.insert(QStringLiteral("fileTreeData"), treeData);
    }
    // mkpath also succeeds when the folder already exists, so it can run before each write.
    QDir().mkpath(m_documentsFolder);
    if (const auto data = platform::dataFromPropertyList(checkpoint, platform::PropertyListFormat::XML))
        platform::writeFileAtomically(path, *data);
}

void AFUploadManager::restoreFolderUploadCheckpointForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    const QString path = folderCheckpointPath(task->taskID());
    if (path.isEmpty())
        return;
    const auto data = platform::readWholeFile(path, nullptr, 64 * 1024 * 1024);
    if (!data)
        return;
    const auto root = platform::propertyListFromData(*data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return;
    // Each value is taken over only if it has the expected type. A missing collection yields an
    // invalid QVariant, which fails the type test, so the task keeps what it had. The names,
    // paths, creation time and file tree of the checkpoint are not read back here.
    const QVariantMap checkpoint = root->toMap();
    const QVariant uploadedFiles = checkpoint.value(QStringLiteral("uploadedFiles"));
    if (uploadedFiles.typeId() == QMetaType::QVariantList)
        task->setUploadedFiles(uploadedFiles.toList());
    const QVariant uploadedSize = checkpoint.value(QStringLiteral("uploadedSize"));
    if (platform::isPropertyListInteger(uploadedSize))
        task->setTransferredSize(uploadedSize.toLongLong());
    const QVariant progresses = checkpoint.value(QStringLiteral("fileProgresses"));
    if (progresses.typeId() == QMetaType::QVariantMap)
        task->setFileUploadProgresses(progresses.toMap());
}

void AFUploadManager::clearFolderUploadCheckpointForTask(const AFTransferTaskPtr &task)
{
    // The item type is not checked, because QFile::remove just returns false when there is no such
    // file.
    if (!task)
        return;
    const QString path = folderCheckpointPath(task->taskID());
    if (!path.isEmpty())
        QFile::remove(path);
}
