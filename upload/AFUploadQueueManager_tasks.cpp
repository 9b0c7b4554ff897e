// The work of one queued task (SHA-1, init upload, the reply) and the queue's task file.
#include "upload/AFUploadQueueManager.h"

#include "net/AFCryptoUtility.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "transfer/AFTaskListFile.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadExtrasLogging.h"
#include "upload/AFVexoUploadAPI.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Task files hold the user's local paths and remote folders: the user's alone.
constexpr int kTaskFileMode = 0600;
// A task file larger than this is not a task file of ours.
constexpr qint64 kMaxTaskFileSize = 64 * 1024 * 1024;

platform::Error queueError(int code, const QString &description)
{
    return platform::Error(AFUploadErrorDomain, code, description);
}

// Either key may carry the mark. A missing key converts to 0 and the text "2" to 2, so the reply's
// value types need no separate check.
bool isInstantUpload(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("statuscode")).toLongLong() == AFInitUploadStatusInstant
           || reply.value(QStringLiteral("status")).toLongLong() == AFInitUploadStatusInstant;
}
} // namespace

// ---- the task's work ----------------------------------------------------------------------------

void AFUploadQueueManager::runTaskWork(const AFTransferTaskPtr &task)
{
    const QString localPath = task->localPath();
    const QFileInfo info(localPath);
    const qint64 size = info.exists() ? info.size() : 0;
    const std::optional<QString> sha1 = localPath.isEmpty() ? std::nullopt : AFCryptoUtility::sha1HashOfFile(localPath);
    if (!sha1 || sha1->isEmpty()) {
        // Failed is set before the start rule runs, so the slot counts as free and the rule cannot
        // pick this task again. Another attempt needs an explicit call such as retryTask.
        task->setStatus(AFTransferTask::Failed);
        task->setError(queueError(AFUploadQueueErrorNoSHA1, QStringLiteral("无法计算文件SHA1")));
        tellDelegate(task, AFTransferTask::Failed);
        startUploadTaskIfNecessary();
        return;
    }
    // The service takes an upload target ("U_1_<folder>"), not a bare folder identifier.
    const QString folder = task->targetID().isEmpty() ? QStringLiteral("0") : task->targetID();
    // An empty targetID gives "U_1_0", "123" gives "U_1_123", and "U_1_123" is passed on
    // unchanged.
    const QString target = folder.startsWith(QLatin1String("U_")) ? folder : QStringLiteral("U_1_%1").arg(folder);
    const QString newPath = task->uploadPath().isNull() ? QStringLiteral("") : task->uploadPath();
    AFVexoUploadAPI::sharedAPI()->performInitUploadWithFileName(
        task->taskName(), size, *sha1, target, newPath, localPath, 1,
        [weakSelf = weak_from_this(), task](const std::optional<QVariantMap> &reply, const platform::OptionalError &error) {
            // The operation does not mark the task as done: unless it is paused or otherwise
            // changed, it stays Running and keeps its slot until this reply. A reply that outlives
            // the manager is dropped.
            if (auto self = weakSelf.lock())
                self->handleInitUploadReply(task, reply, error);
        });
}

void AFUploadQueueManager::handleInitUploadReply(const AFTransferTaskPtr &task, const std::optional<QVariantMap> &reply,
                                                 const platform::OptionalError &error)
{
    if (error || !reply) {
        task->setStatus(AFTransferTask::Failed);
        task->setError(error);
    } else {
        const QString fileID = reply->value(QStringLiteral("file_id")).toString();
        if (isInstantUpload(*reply) || !fileID.isEmpty()) {
            {
                std::lock_guard lock(task->monitor());
                task->setStatus(AFTransferTask::Completed);
                task->setError(std::nullopt);
                // An instant upload may come without a file_id; the task then gets a null text
                // rather than an empty one.
                task->setFileID(reply->contains(QStringLiteral("file_id")) ? fileID : QString());
            }
            {
                // The two list locks are taken one after the other, never together, so no lock
                // order has to be kept. For a moment the task is in neither list.
                std::lock_guard lock(m_uploadTasksMutex);
                m_uploadTasks.removeAll(task);
            }
            std::lock_guard lock(m_historyTasksMutex);
            // A repeated reply for the same task must not list it twice.
            if (!m_historyTasks.contains(task))
                m_historyTasks.append(task);
        } else {
            task->setStatus(AFTransferTask::Failed);
            task->setError(queueError(AFUploadQueueErrorNoFileID, QStringLiteral("上传失败，未获取到文件ID")));
        }
    }
    qCInfo(lcUploadQueue).noquote() << "[上传队列]" << m_identifier << task->taskID() << "状态" << task->status();
    tellDelegate(task, task->status());
    // Follows the removal above, so a completed task leaves the file, while a failed one stays in
    // the list and can still be retried.
    saveUploadingTasks();
    startUploadTaskIfNecessary();
}

// ---- the task file ------------------------------------------------------------------------------

QString AFUploadQueueManager::tasksFilePath() const
{
    // The identifier names the file: only a single safe component may (no "..", no separators).
    const QString name = QStringLiteral("%1_tasks.plist").arg(m_identifier);
    // The empty result makes saving and loading do nothing, so such a queue keeps its tasks in
    // memory only.
    if (!platform::isSafeFileName(m_identifier) || !platform::isSafeFileName(name))
        return {};
    const QString folder = platform::documentsDirectory() + QStringLiteral("/UploadTasks");
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    return platform::safePathInFolder(folder, name).value_or(QString());
}

void AFUploadQueueManager::saveUploadingTasks()
{
    QVariantList archives;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_uploadTasksMutex);
        for (const AFTransferTaskPtr &task : m_uploadTasks) {
            const QByteArray archive = platform::archivedData(*task);
            // A task that yields no archive is left out, so that the others are still saved.
            if (!archive.isEmpty())
                archives.append(archive);
        }
        // Numbered under the same lock as the walk over the list, so a higher number means a later
        // state.
        generation = ++m_saveGeneration;
    }
    const std::optional<QByteArray> data = platform::dataFromPropertyList(archives);
    if (!data)
        return;
    // The writer holds the manager, so that a save asked for by destroy() still lands.
    m_saveQueue->async([self = shared_from_this(), generation, bytes = *data] { self->writeSnapshot(generation, bytes); });
}

void AFUploadQueueManager::writeSnapshot(quint64 generation, const QByteArray &data)
{
    // Snapshots may reach the writer out of order when taken on several threads.
    if (generation <= m_writtenGeneration.load())
        return;
    const QString path = tasksFilePath();
    if (path.isEmpty())
        return;
    // The number advances only after a good write, so when a newer snapshot fails, an older one
    // still queued may be written.
    if (const platform::OptionalError error = platform::writeFileAtomically(path, data, kTaskFileMode))
        qCWarning(lcUploadQueue).noquote() << "[上传队列] 保存任务失败:" << error->localizedDescription;
    else
        m_writtenGeneration.store(generation);
}

void AFUploadQueueManager::waitUntilSaved()
{
    // The save queue is serial, so the empty block runs only after the saves queued before it.
    m_saveQueue->sync([] {});
}

// Appends without comparing paths; during construction the list is still empty. A file that cannot
// be read or parsed leaves the list as it was, and an element that cannot be decoded is skipped
// alone.
void AFUploadQueueManager::loadSavedTasks()
{
    const QString path = tasksFilePath();
    if (path.isEmpty())
        return;
    const std::optional<QByteArray> data = platform::readWholeFile(path, nullptr, kMaxTaskFileSize);
    if (!data)
        return;
    const std::optional<QVariant> root = platform::propertyListFromData(*data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return;
    AFTransferTask::registerCodableClass();
    QList<AFTransferTaskPtr> loaded;
    for (const QVariant &element : root->toList()) {
        if (element.typeId() != QMetaType::QByteArray)
            continue;
        auto task = platform::unarchivedObjectOfClass<AFTransferTask>(element.toByteArray(),
                                                                      AFTaskListFile::allowedClasses());
        if (!task)
            continue;
        // The operation behind a saved Running status does not exist after loading, so nothing
        // would end that task. Three of them would also fill the default limit of 3 and keep the
        // start rule from launching anything.
        if (task->status() == AFTransferTask::Running)
            task->setStatus(AFTransferTask::Waiting);
        loaded.append(task);
    }
    // Taken only now, so that reading and decoding the file do not hold up users of the list.
    std::lock_guard lock(m_uploadTasksMutex);
    m_uploadTasks.append(loaded);
}
