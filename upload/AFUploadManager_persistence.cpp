// The task list across launches: "upload_tasks.plist" (12 keys per task) and its twin
// "upload_tasks.plist.archive" (the task records), both replaced atomically after every change.
// Loading prefers the archive, falls back to the property list, and never lets a damaged file stop
// the start-up: whatever cannot be read is left out.
#include "upload/AFUploadManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "transfer/AFTaskListFile.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager_p.h"
#include "upload/AFUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <future>

namespace {

// Larger list files are not read (a folder task of a few hundred thousand files stays far below).
constexpr qint64 kMaxListFileSize = 1024LL * 1024 * 1024;

// Used for the task archive and for the older folder records alike. A class newly stored inside a
// task or such a record has to be listed here too, or reading it back is not permitted.
const QStringList &allowedArchiveClasses()
{
    static const QStringList classes = {
        QStringLiteral("NSArray"),         QStringLiteral("AFTransferTask"), QStringLiteral("NSString"),
        QStringLiteral("NSDate"),          QStringLiteral("NSNumber"),       QStringLiteral("NSDictionary"),
        QStringLiteral("NSMutableDictionary"), QStringLiteral("AFFileNode"), QStringLiteral("NSError"),
        QStringLiteral("AFUploadResumeData"), QStringLiteral("AFFolderUploadResumeData"),
        QStringLiteral("AFUploadTarget"),
    };
    return classes;
}

// A property list has no null value, so a null QString is written as an empty one. The distinction
// between null and empty is lost in this file.
QString textOrEmpty(const QString &value) { return value.isNull() ? QStringLiteral("") : value; }

} // namespace

// ---- saving --------------------------------------------------------------------------------------

QList<AFTransferTaskPtr> AFUploadManager::tasksToSave() const
{
    QList<AFTransferTaskPtr> selected;
    QList<AFTransferTaskPtr> completed;
    // Unfinished tasks keep their list order and cancelled ones are left out. A list of completed
    // A, paused B, cancelled C and completed D, where D finished after A, is saved as B, D, A.
    for (const AFTransferTaskPtr &task : m_tasks) {
        const qint64 status = task->status();
        if (status == AFTransferTask::Completed)
            completed.append(task);
        else if (status != AFTransferTask::Cancelled)
            selected.append(task);
    }
    // Latest finished first; tasks without a finish time after all others, in list order.
    std::stable_sort(completed.begin(), completed.end(), [](const AFTransferTaskPtr &a, const AFTransferTaskPtr &b) {
        const QDateTime fa = a->finishTime();
        const QDateTime fb = b->finishTime();
        // When just one of the two has a finish time, that one goes first. Two tasks without a
        // time compare as equal, which lets the stable sort keep their list order.
        if (fa.isValid() != fb.isValid())
            return fa.isValid();
        return fa.isValid() && fa > fb;
    });
    // The cut comes after the sort, so the completed tasks that finished longest ago are the ones
    // dropped. With fewer than the limit, mid returns them all.
    selected.append(completed.mid(0, kMaxSavedCompletedTasks));
    return selected;
}

// Holds plain values only. A folder's tree is not among them, which is why loadPropertyList has to
// build it again from disk.
QVariantMap AFUploadManager::propertyListEntry(const AFTransferTaskPtr &task)
{
    // A task without a valid creation time is written with the current time, so the entry holds a
    // real date.
    const QDateTime created = task->createTime();
    return {
        {QStringLiteral("taskID"), textOrEmpty(task->taskID())},
        {QStringLiteral("taskName"), textOrEmpty(task->taskName())},
        {QStringLiteral("localPath"), textOrEmpty(task->localPath())},
        {QStringLiteral("remoteURL"), textOrEmpty(task->remoteURL())},
        {QStringLiteral("totalSize"), task->totalSize()},
        {QStringLiteral("transferredSize"), task->transferredSize()},
        {QStringLiteral("status"), task->status()},
        {QStringLiteral("itemType"), task->itemType()},
        {QStringLiteral("taskType"), task->taskType()},
        {QStringLiteral("progress"), task->progress()},
        {QStringLiteral("createTime"), created.isValid() ? created : QDateTime::currentDateTimeUtc()},
        {QStringLiteral("retryCount"), task->retryCount()},
    };
}

// Blocks the calling thread until the remote-path walks have ended and both files have been
// written.
void AFUploadManager::saveTasks()
{
    // The archive reads every node of the trees: the remote-path walks of loaded trees end first.
    for (auto walk = m_remotePathWalks.begin(); walk != m_remotePathWalks.end(); walk = m_remotePathWalks.erase(walk))
        walk->wait();
    // Started after the waiting, so the stored cost covers choosing and writing the tasks but not
    // the walks.
    QElapsedTimer clock;
    clock.start();
    writeListFiles(tasksToSave());
    m_lastListSaveCost = std::chrono::nanoseconds(clock.nsecsElapsed());
}

// Writes the archive first and the property list second, both from the same selection. The two
// writes are separate, so one file can be new while the other still has its previous content.
void AFUploadManager::writeListFiles(const QList<AFTransferTaskPtr> &tasks)
{
    QDir().mkpath(m_documentsFolder);
    platform::AtomicWriteOptions options;
    options.failStep = m_options.failWriteStep;
    // The list names the user's files and folders: readable by the user alone, as the other state
    // files are.
    options.mode = 0600;
    // A failed write leaves the previous file in place; the next change writes both again.
    AFTaskListFile::write(archiveFilePath(), tasks, options);
    QVariantList entries;
    entries.reserve(tasks.size());
    for (const AFTransferTaskPtr &task : tasks)
        entries.append(propertyListEntry(task));
    // If the entries cannot be turned into XML, the property list is not touched and its previous
    // content stays.
    if (const auto data = platform::dataFromPropertyList(entries, platform::PropertyListFormat::XML))
        platform::writeFileAtomically(m_tasksFilePath, *data, options);
}

// ---- loading -------------------------------------------------------------------------------------

void AFUploadManager::loadTasks()
{
    // The property list is read only when the archive is missing, empty or damaged. An archive
    // that holds a valid but empty list counts as loaded, so older entries in the property list do
    // not come back.
    if (!loadArchive())
        loadPropertyList();
}

// All or nothing: the items are gathered in a local list, and m_tasks changes only once every item
// has proved to be a task. Returning false therefore leaves nothing behind that loadPropertyList
// would add a second time.
bool AFUploadManager::loadArchive()
{
    const auto data = platform::readWholeFile(archiveFilePath(), nullptr, kMaxListFileSize);
    if (!data || data->isEmpty())
        return false;
    // Comes before the unarchiving, which needs the class to be registered to create its objects.
    AFTransferTask::registerCodableClass();
    platform::OptionalError error;
    const QVariant root = platform::unarchivedValue(*data, allowedArchiveClasses(), &error);
    if (error || root.typeId() != QMetaType::QVariantList)
        return false;
    QList<AFTransferTaskPtr> loaded;
    for (const QVariant &item : root.toList()) {
        auto task = item.metaType() == QMetaType::fromType<platform::CodablePtr>()
                        ? std::dynamic_pointer_cast<AFTransferTask>(item.value<platform::CodablePtr>())
                        : nullptr;
        if (!task)
            return false; // not a list of tasks: a damaged file
        loaded.append(task);
    }
    m_tasks.append(loaded);
    // The whole list is in m_tasks before the first announcement, so a listener that looks there
    // finds all loaded tasks, though later ones may not be repaired yet.
    for (const AFTransferTaskPtr &task : std::as_const(loaded)) {
        if (task->status() == AFTransferTask::Cancelled)
            continue;
        // No operation outlives the process, so a task saved while active would look busy with
        // nothing uploading. As Paused it can be resumed.
        if (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Verifying)
            task->setStatus(AFTransferTask::Paused);
        if (task->itemType() == AFTransferTask::Folder)
            repairLoadedFolderTask(task);
        announce(AFUploadManagerTaskAddedNotification, task);
    }
    return true;
}

// Brings a folder task from the archive back to a usable state. Without a tree it is rebuilt from
// disk, which also sets the remote paths. With a tree, the scheduler and the list of files are
// filled in where needed, an older record is applied, and the paths are set by a walk in the
// background.
void AFUploadManager::repairLoadedFolderTask(const AFTransferTaskPtr &task)
{
    const AFFileNodePtr tree = task->fileTree();
    if (!tree) {
        rebuildFolderTaskFromDisk(task);
        return;
    }
    if (!task->scheduler())
        task->setScheduler(makeScheduler());
    const std::optional<AFFileNodeList> childFiles = task->childFiles();
    // The file list must match the tree. If the tree counts 120 files and the list has 118, it is
    // collected again.
    if (!childFiles || childFiles->isEmpty() || childFiles->size() != tree->totalFileCount())
        task->setChildFiles(collectChildFiles(tree));
    restoreLegacyFolderRecord(task);
    // Last: from here until the walk is over, only the walk touches the tree's nodes.
    startRemotePathWalk(task);
}

// Applies the child statuses of a separate per-folder record, if one can be read, over those from
// the archive. Without a record, or with one that has no statuses, the task stays as loaded. It
// writes to the tree's nodes and so must run before the remote-path walk starts.
void AFUploadManager::restoreLegacyFolderRecord(const AFTransferTaskPtr &task)
{
    if (task->taskID().isEmpty())
        return;
    const QString folder = QDir(m_documentsFolder).filePath(QStringLiteral("AFUploadResumeData"));
    // The identifier comes from a loaded file, so the record's path is made by safePathInFolder
    // and not by simply joining strings.
    const auto path = platform::safePathInFolder(folder, QStringLiteral("%1.folder.upload.resumedata").arg(task->taskID()));
    if (!path)
        return;
    const auto data = platform::readWholeFile(*path, nullptr, AFUploadResumeManager::kMaximumRecordSize);
    if (!data)
        return;
    AFFolderUploadResumeData::registerCodableClass();
    AFUploadResumeData::registerCodableClass();
    const auto record = platform::unarchivedObjectOfClass<AFFolderUploadResumeData>(*data, allowedArchiveClasses());
    if (!record || record->childFileStatus().isEmpty())
        return;
    const QVariantMap statuses = record->childFileStatus();
    task->setChildFileStatus(statuses);
    task->setCompletedChildCount(record->completedChildCount);
    task->setFailedChildCount(record->failedChildCount);
    qint64 completed = 0;
    qint64 failed = 0;
    qint64 transferred = 0;
    for (const AFFileNodePtr &child : task->childFiles().value_or(AFFileNodeList())) {
        if (!child || child->fileID().isEmpty())
            continue;
        // The record and the nodes number their states differently: 0, 1 and 3 become 0 on the
        // node, 4 becomes 3 and 5 becomes 4. A file missing from the record counts as 0. Any other
        // value leaves the node's own status as it was.
        const QVariant stored = statuses.value(child->fileID());
        const qint64 status = stored.isValid() ? stored.toLongLong() : 0;
        if (status == 0 || status == 1 || status == 3) {
            child->setUploadStatus(0);
        } else if (status == 4) {
            child->setUploadStatus(3);
            ++completed;
        } else if (status == 5) {
            child->setUploadStatus(4);
            ++failed;
        }
        // Only whole files count. Files of 100, 200 and 300 bytes with stored values 4, 5 and none
        // give one completed, one failed and 100 bytes transferred.
        if (child->uploadStatus() == 3)
            transferred += child->fileSize();
    }
    task->setTransferredSize(transferred);
    // The counts taken from the file list replace those from the record, so they agree with the
    // statuses just set on the nodes.
    task->setCompletedChildCount(completed);
    task->setFailedChildCount(failed);
}

bool AFUploadManager::rebuildFolderTaskFromDisk(const AFTransferTaskPtr &task)
{
    // A folder task without its tree (read from the property list): the tree is built again from
    // the folder on disk; without the folder the task cannot go on.
    const AFFileNodePtr tree = QFileInfo(task->localPath()).isDir()
                                   ? AFDragUploadHandler::buildFileTreeFromLocalPath(task->localPath())
                                   : nullptr;
    // Also reached when the folder exists but no tree could be built from it. The task stays in
    // the list as Failed, with the missing path in its error.
    if (!tree) {
        task->setStatus(AFTransferTask::Failed);
        task->setError(platform::Error(AFUploadErrorDomain, AFUploadErrorFolderMissing,
                                       QStringLiteral("找不到要上传的文件夹：%1").arg(task->localPath())));
        return false;
    }
    // The paths are set here at once, before the task gets the tree. Nothing else can reach the
    // new nodes yet, so no walk in the background is needed.
    setupRemotePathForFileTree(tree, task->taskName());
    task->setFileTree(tree);
    task->setChildFiles(collectChildFiles(tree));
    if (!task->scheduler())
        task->setScheduler(makeScheduler());
    return true;
}

// Sets the remote paths of a loaded tree on another queue, so that a large tree does not hold up
// loading. Until the walk ends, other code must not touch the nodes; saveTasks and
// waitForRemotePathWalk wait for that through the stored future.
void AFUploadManager::startRemotePathWalk(const AFTransferTaskPtr &task)
{
    const AFFileNodePtr tree = task->fileTree();
    const QString name = task->taskName();
    if (!tree || name.isEmpty())
        return;
    auto done = std::make_shared<std::promise<void>>();
    // Entered before the work is queued, so a save that follows finds the walk even if it has not
    // begun.
    m_remotePathWalks.insert(task->taskID(), done->get_future().share());
    const platform::DispatchQueuePtr queue =
        m_options.remotePathWalkQueue ? m_options.remotePathWalkQueue : platform::DispatchQueue::global();
    // The block holds the tree itself and not the manager, so the walk can finish after the task
    // or the manager is gone. The promise is fulfilled only after the last path is set; whoever
    // waits on it then sees all of them.
    queue->async([tree, name, done] {
        setupRemotePathForFileTree(tree, name);
        done->set_value();
    });
}

// Returns at once if no walk is known for the task; otherwise it blocks until the walk ends and
// then forgets it, so a later call does not wait.
void AFUploadManager::waitForRemotePathWalk(const QString &taskID)
{
    const auto walk = m_remotePathWalks.find(taskID);
    if (walk == m_remotePathWalks.end())
        return;
    walk->wait();
    m_remotePathWalks.erase(walk);
}

// Reads entry by entry, unlike the archive: an unusable one is skipped and the rest still load.
// Each task is built from its plain values, and a folder gets its tree from disk.
void AFUploadManager::loadPropertyList()
{
    const auto data = platform::readWholeFile(m_tasksFilePath, nullptr, kMaxListFileSize);
    if (!data || data->isEmpty())
        return;
    const auto root = platform::propertyListFromData(*data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return;
    QSet<QString> identifiers;
    for (const QVariant &item : root->toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QVariant name = entry.value(QStringLiteral("taskName"));
        const QVariant localPath = entry.value(QStringLiteral("localPath"));
        const QVariant remoteURL = entry.value(QStringLiteral("remoteURL"));
        if (name.typeId() != QMetaType::QString || localPath.typeId() != QMetaType::QString
            || remoteURL.typeId() != QMetaType::QString)
            continue;
        // A missing, non-integer or unknown item type is read as a single file.
        const QVariant itemType = entry.value(QStringLiteral("itemType"));
        const AFTransferTaskPtr task = AFTransferTask::uploadTaskWithName(
            name.toString(), localPath.toString(), remoteURL.toString(),
            platform::isPropertyListInteger(itemType) && itemType.toLongLong() == AFTransferTask::Folder ? AFTransferTask::Folder
                                                                                       : AFTransferTask::File);
        if (!task)
            continue;
        // The saved identifier comes back, so that the resume data kept under it is found again.
        const QVariant taskID = entry.value(QStringLiteral("taskID"));
        // An identifier already taken is not given out twice: if two entries carry "T1", the
        // second task keeps the one it was created with. Walks are stored under the identifier, so
        // two folders sharing one would overwrite each other's entry.
        if (taskID.typeId() == QMetaType::QString && !taskID.toString().isEmpty()
            && !identifiers.contains(taskID.toString()))
            task->setTaskID(taskID.toString());
        identifiers.insert(task->taskID());
        // A missing value or one that is not an integer is read as 0, so a damaged number does not
        // cost the whole entry.
        const auto number = [&entry](const char *key) {
            const QVariant value = entry.value(QLatin1String(key));
            return platform::isPropertyListInteger(value) ? value.toLongLong() : 0;
        };
        task->setTotalSize(number("totalSize"));
        task->setTransferredSize(number("transferredSize"));
        task->setStatus(number("status"));
        task->setRetryCount(number("retryCount"));
        if (task->status() == AFTransferTask::Cancelled)
            continue;
        if (task->status() == AFTransferTask::Running || task->status() == AFTransferTask::Verifying)
            task->setStatus(AFTransferTask::Paused);
        if (task->itemType() == AFTransferTask::Folder)
            rebuildFolderTaskFromDisk(task);
        // Added after the status and the tree have been put right, so the receiver and the
        // listeners meet the task in its final loaded state.
        m_tasks.append(task);
        if (auto receiver = delegate())
            receiver->uploadManagerDidAddTask(this, task);
        announce(AFUploadManagerTaskAddedNotification, task);
    }
}
