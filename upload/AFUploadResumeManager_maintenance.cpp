// Building records from tasks, and removing the records of tasks, old folders and older flat files.
#include "upload/AFUploadResumeManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/spare_files.h"
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// ".folder.upload.resumedata" also ends with this suffix, so a name that matches here may still
// belong to a folder record.
const QString kMaintainedRecordSuffix = QStringLiteral(".upload.resumedata");
const QString kFolderRecordSuffix = QStringLiteral(".folder.upload.resumedata");

// The flat names a task's records can have directly in the root. Task "T1" gives
// "T1.upload.resumedata", "T1.folder.upload.resumedata" and "orphan_T1.upload.resumedata". The
// task ID goes in unchecked, so callers must check each name before using it as a path.
QStringList legacyFileNames(const QString &taskID)
{
    return {taskID + kMaintainedRecordSuffix, taskID + kFolderRecordSuffix,
            QStringLiteral("orphan_") + taskID + kMaintainedRecordSuffix};
}

} // namespace

QVariantList AFUploadResumeManager::serializeFileNodes(const AFFileNodeList &nodes)
{
    QVariantList dictionaries;
    dictionaries.reserve(nodes.size());
    for (const AFFileNodePtr &node : nodes) {
        // Null nodes are left out, so the result can be shorter than `nodes` and positions need
        // not match.
        if (node)
            dictionaries << serializeFileNode(*node);
    }
    return dictionaries;
}

QVariantMap AFUploadResumeManager::serializeFileNode(const AFFileNode &node)
{
    // Going through FileListEntry gives a node and an entry captured earlier the same dictionary
    // keys.
    return serializeFileListEntry(fileListEntry(node));
}

AFUploadResumeManager::FileListEntry AFUploadResumeManager::fileListEntry(const AFFileNode &node)
{
    // The values are matched by position to the members of FileListEntry. The first six are all
    // strings, so a changed order here or in the struct would still compile and put values under
    // the wrong keys.
    return {node.fileID(), node.fileName(), node.pickCode(), node.sha1(), node.parentID(), node.remotePath(),
            node.fileSize(), node.isDirectory()};
}

QVariantMap AFUploadResumeManager::serializeFileListEntry(const FileListEntry &entry)
{
    // A null string becomes an empty, non-null one, so each text key is present and holds a
    // string.
    auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    return {{QStringLiteral("fileID"), text(entry.fileID)},
            {QStringLiteral("fileName"), text(entry.fileName)},
            {QStringLiteral("fileSize"), entry.fileSize},
            {QStringLiteral("pickCode"), text(entry.pickCode)},
            {QStringLiteral("sha1"), text(entry.sha1)},
            {QStringLiteral("isDirectory"), entry.isDirectory},
            {QStringLiteral("parentID"), text(entry.parentID)},
            {QStringLiteral("remotePath"), text(entry.remotePath)}};
}

AFFolderUploadResumeDataPtr AFUploadResumeManager::buildFolderResumeDataFromTask(
    const std::shared_ptr<AFTransferTask> &task, const AFFileNodeList &childFiles,
    const AFFileNodeList &childDirectories, const std::optional<QVariantMap> &targetCache)
{
    if (!task)
        return nullptr;
    auto record = std::make_shared<AFFolderUploadResumeData>();
    {
        // One consistent state of the task: the folder scheduler may change it meanwhile.
        std::lock_guard lock(task->monitor());
        record->taskID = task->taskID();
        record->taskName = task->taskName();
        record->localPath = task->localPath();
        record->status = task->status();
        record->createTime = task->createTime();
        record->completedChildCount = task->completedChildCount();
        record->failedChildCount = task->failedChildCount();
        record->activeChildCount = task->activeChildCount();
        record->setChildFileStatus(task->childFileStatus());
        record->setChildFileProgress(task->childFileProgress());
    }
    // The node lists are arguments, not state of the task, so they are serialized after the lock
    // is released; a large folder does not hold up others waiting for the task's monitor.
    record->childFiles = serializeFileNodes(childFiles);
    record->childDirectories = serializeFileNodes(childDirectories);
    // An empty map that is passed still replaces the record's cache; only nullopt leaves the cache
    // as the record was constructed.
    if (targetCache)
        record->setTargetCache(*targetCache);
    return record;
}

AFUploadResumeDataPtr AFUploadResumeManager::buildSingleFileResumeDataFromTask(
    const std::shared_ptr<AFTransferTask> &task, const QString &uploadId, const QStringList &uploadedETags,
    qint64 currentSegment, const QVariantMap &ossParams, const AFUploadTargetPtr &uploadTarget, const QString &fileSHA1,
    qint64 segmentSize, qint64 totalSegments, qint64 transferredBytes)
{
    if (!task)
        return nullptr;
    auto record = std::make_shared<AFUploadResumeData>();
    record->taskID = task->taskID();
    record->fileName = task->taskName();
    record->localPath = task->localPath();
    record->totalSize = task->totalSize();
    record->uploadId = uploadId;
    record->uploadedETags = uploadedETags;
    record->currentSegment = currentSegment;
    record->segmentSize = segmentSize;
    record->totalSegments = totalSegments;
    record->transferredBytes = transferredBytes;
    // The record is meant for the disk, so the parameters go in only as withoutCredentials()
    // returns them.
    record->ossParams = AFUploadResumeData::withoutCredentials(ossParams);
    record->uploadTarget = uploadTarget;
    if (!fileSHA1.isEmpty())
        record->fileSHA1 = fileSHA1;
    const QFileInfo info(task->localPath());
    // Kept in UTC, so the value does not depend on the time zone. When the local file is gone the
    // field stays as constructed and the record is still returned.
    if (info.exists())
        record->fileModificationTime = info.lastModified().toUTC();
    return record;
}

bool AFUploadResumeManager::validateResumeDataIntegrity(const std::shared_ptr<platform::Codable> &record)
{
    // The concrete type decides which check runs. A null pointer fails both casts and so counts as
    // invalid, as does any other Codable type.
    if (auto file = std::dynamic_pointer_cast<AFUploadResumeData>(record))
        return file->isValidResumeData();
    if (auto folder = std::dynamic_pointer_cast<AFFolderUploadResumeData>(record))
        return folder->isValidResumeData();
    return false;
}

// ---- removal ----------------------------------------------------------------------------------------

void AFUploadResumeManager::removeTaskOnQueue(const QString &taskID)
{
    // Only a task folder inside the root: an unsafe identifier (empty, "..", with "/") never
    // reaches a removal, so the root and what lies beside it stay.
    const std::optional<QString> folder = platform::safePathInFolder(m_resumeDataDirectory, taskID);
    if (!folder)
        return;
    const QFileInfo info(*folder);
    dropSpares(*folder);
    // isDir() follows links, hence the second test: a link in the folder's place is not emptied
    // through to its target. Flat files are looked for only when there is no real task folder.
    if (info.isDir() && !info.isSymLink())
        QDir(*folder).removeRecursively();
    else
        cleanupLegacyResumeFiles(taskID);
}

void AFUploadResumeManager::dropSpares(const QString &folderPath)
{
    // Made absolute and encoded here, so a path built from the root and one taken from a directory
    // listing name the folder in the same form.
    m_spares->dropFolder(QFile::encodeName(QFileInfo(folderPath).absoluteFilePath()));
}

void AFUploadResumeManager::removeResumeDataForTask(const QString &taskID)
{
    if (taskID.isEmpty())
        return;
    // The job holds a reference, so the manager outlives the queued work. This needs a manager
    // owned by a shared_ptr; otherwise shared_from_this() throws.
    auto self = shared_from_this();
    m_serialQueue->async([self, taskID] { self->removeTaskOnQueue(taskID); });
}

void AFUploadResumeManager::removeAllResumeDataForTasks(const QStringList &taskIDs)
{
    for (const QString &taskID : taskIDs)
        removeResumeDataForTask(taskID);
}

// True means at least one file was removed, not that all were. It works directly on the calling
// thread because removeTaskOnQueue() already calls it from the queue.
bool AFUploadResumeManager::cleanupLegacyResumeFiles(const QString &taskID)
{
    bool removed = false;
    for (const QString &name : legacyFileNames(taskID)) {
        const std::optional<QString> path = platform::safePathInFolder(m_resumeDataDirectory, name);
        if (path && QFileInfo::exists(*path) && QFile::remove(*path))
            removed = true;
    }
    return removed;
}

void AFUploadResumeManager::cleanupExpiredResumeData(qint64 days)
{
    // Zero would set the limit to the present and a negative number to the future, which would
    // make every existing record count as expired.
    if (days < 1)
        return;
    auto self = shared_from_this();
    m_serialQueue->async([self, days] {
        // Taken when the job runs, not when it was queued. With 30 days the limit lies 2,592,000
        // seconds back; an entry dated exactly at the limit is kept.
        const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-days * 86400);
        // Without NoDotAndDotDot the listing would include the root itself and its parent, and the
        // loop below would remove them.
        const QFileInfoList entries =
            QDir(self->m_resumeDataDirectory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            // For a task folder this is the folder's own modification time; the dates of the
            // records inside are not looked at.
            if (entry.lastModified() >= limit)
                continue;
            self->dropSpares(entry.absoluteFilePath());
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    });
}

void AFUploadResumeManager::cleanupAllResumeData()
{
    auto self = shared_from_this();
    // The root folder itself stays. Saves queued earlier are written first and then removed here,
    // while saves queued later create their records anew.
    m_serialQueue->async([self] {
        const QFileInfoList entries =
            QDir(self->m_resumeDataDirectory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            self->dropSpares(entry.absoluteFilePath());
            // A link is removed as a link, since a recursive removal through it would delete the
            // contents of its target.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    });
}

QStringList AFUploadResumeManager::getAllPendingUploadTaskIDs()
{
    QStringList identifiers;
    // Waits for the work queued before it, so calling this from the queue's own work would
    // deadlock. The wait is also what lets the lambda fill the local list by reference.
    m_serialQueue->sync([&] {
        for (const QString &name : QDir(m_resumeDataDirectory).entryList(QDir::Files | QDir::Hidden)) {
            QString stem;
            if (name.endsWith(kFolderRecordSuffix) || name.endsWith(kMaintainedRecordSuffix)) {
                // Two extensions off: "<id>.folder.upload.resumedata" keeps "<id>.folder".
                stem = name.section(QLatin1Char('.'), 0, -3);
            }
            // A file named just ".upload.resumedata" has nothing before its extensions and gives
            // no identifier.
            if (!stem.isEmpty())
                identifiers << stem;
        }
    });
    return identifiers;
}
