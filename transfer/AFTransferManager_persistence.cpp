// The saved list ("TransferTasks.plist"), its rebuilding from folder resume data, and the
// clean-up of resume files and of removed tasks.
#include "transfer/AFTransferManager.h"

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/list_snapshot.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "transfer/AFDownloadResumeFile.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFPartialFileSweep.h"
#include "transfer/AFTaskListFile.h"
#include "transfer/AFTransferManagerFolder_p.h"
#include "transfer/AFTransferLogging.h"

#include <QDir>
#include <QFileInfo>

// Keeps the task list on disk in step with the one in memory, and removes what downloads leave
// behind. A save is a numbered request that goes through the task queue to the save queue, where
// one write serves the requests that have reached it; waitForPendingSaves compares these numbers.
// Loading waits for such writes, then decodes the file, with a tolerant decoder and finally
// setting the file aside as fallbacks; a missing list, or an empty one from the regular decoder,
// is rebuilt from folder resume data. Resume folders are named by task ID, and their deletion runs
// on a background queue.
Q_LOGGING_CATEGORY(lcTransferStore, "halvern.transfer.store")

namespace {

constexpr qint64 kMaxTasksFileSize = 256LL * 1024 * 1024;
constexpr qint64 kMaxResumeFileSize = 64LL * 1024 * 1024;
// Size assumed for each child of a rebuilt task, whose totals come from child counts alone. With 3
// of 4 children done it shows 3145728 of 4194304 bytes, so the share is right though the sizes are
// not real.
constexpr qint64 kRebuiltChildSize = 1048576;
// Octal: the owner may read and write the file, nobody else.
constexpr int kTasksFileMode = 0600;
// How long a reload of the list waits for the saves asked before it (a large list takes a second
// or two to write).
constexpr std::chrono::seconds kLoadWaitsForSaves{10};

// Meant for the two interrupted states only: whatever is not running is named as verifying.
QString statusName(qint64 status)
{
    return status == AFTransferTask::Running ? QStringLiteral("运行中") : QStringLiteral("校验中");
}

// Deletes <folder>/<name> when it is a safe entry inside the folder: a link itself, never what
// it points to. Errors are ignored.
void removeEntry(const QString &folder, const QString &name)
{
    // The name is often a task ID. One that does not give a path inside the folder deletes
    // nothing.
    const auto path = platform::safePathInFolder(folder, name);
    if (!path)
        return;
    const QFileInfo info(*path);
    // isDir() follows links, so the link test has to come first: a link to a folder would
    // otherwise have the contents of its target deleted.
    if (info.isSymLink() || !info.isDir())
        QFile::remove(*path);
    else
        QDir(*path).removeRecursively();
}

// Deletions go here, so the methods that ask for them return before the files are gone.
std::shared_ptr<platform::DispatchQueue> background()
{
    return platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background);
}

} // namespace

QString AFTransferManager::transferResumeDataFolder() const
{
    return m_supportFolder + QStringLiteral("/TransferResumeData");
}

QString AFTransferManager::folderResumeDataFolder() const
{
    return m_supportFolder + QStringLiteral("/FolderDownloadResumeData");
}

QString AFTransferManager::uploadResumeDataFolder() const
{
    return m_supportFolder + QStringLiteral("/UploadResumeData");
}

// ---- saving ------------------------------------------------------------------------------------

void AFTransferManager::saveTasks()
{
    quint64 generation;
    {
        // Numbered at the call and not when the task queue gets to it, so a wait begun right after
        // saveTasks() already counts this request.
        std::lock_guard<std::mutex> lock(m_saveMutex);
        generation = ++m_saveRequested;
    }
    // Through the task queue, so that the work queued before the request (a pause at quit) is in
    // the list the writer sees.
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    m_taskQueue->async([weak, generation] {
        auto self = weak.lock();
        if (!self)
            return;
        bool schedule = false;
        {
            std::lock_guard<std::mutex> lock(self->m_saveMutex);
            // Two threads can take their numbers in one order and reach the queue in the other.
            // The maximum keeps request 5, arriving after 6, from lowering the mark.
            self->m_saveQueued = std::max(self->m_saveQueued, generation);
            // One write is scheduled at a time. If requests 3, 4 and 5 arrive before it starts,
            // the last two only raise m_saveQueued and the single write serves all three.
            schedule = !self->m_writeScheduled;
            self->m_writeScheduled = true;
        }
        // The strong pointer keeps the manager alive until the write has run, so a scheduled save
        // is not lost when its other owners let go.
        if (schedule)
            self->m_saveQueue->async([self] { self->writeSnapshot(); });
    });
}

void AFTransferManager::writeSnapshot()
{
    quint64 covered;
    {
        // Every request that reached the writer until now is served by this snapshot; later ones
        // schedule another write.
        std::lock_guard<std::mutex> lock(m_saveMutex);
        covered = m_saveQueued;
        // Has to happen before the list is copied. Cleared after the write, it would still be set
        // for a request that arrives in between, and that change would not get a write of its own.
        m_writeScheduled = false;
        ++m_writeCount;
    }
    QList<AFTransferTaskPtr> snapshot;
    {
        // Held for the copy only, so the slow write to disk blocks nobody who needs the list. The
        // copy holds pointers: the tasks in it are still shared and can change meanwhile.
        std::lock_guard<std::mutex> lock(m_listMutex);
        snapshot = platform::snapshotOf(m_tasks);
    }
    QDir().mkpath(m_supportFolder);
    platform::AtomicWriteOptions options;
    options.mode = kTasksFileMode;
    options.failStep = m_options.failWriteStep;
    if (const auto error = AFTaskListFile::write(m_tasksFilePath, snapshot, options))
        qCWarning(lcTransferStore).noquote()
            << QStringLiteral("[AFTransferManager] 保存任务失败: %1").arg(error->localizedDescription);
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Moves on after a failed write too. Waiters learn that the attempt is over, not that the file
    // is on disk; the failure itself is only logged.
    m_saveWritten = std::max(m_saveWritten, covered);
    m_saveDone.notify_all();
}

// Returns false when the timeout passes first. The sync lets queued work make its save requests
// before they are counted; it is left out on the task queue itself, where it would wait for its
// own end. The timeout covers the wait for the writes, not this sync.
bool AFTransferManager::waitForPendingSaves(std::chrono::milliseconds timeout)
{
    platform::BlockingWaitScope blocking;
    // Work already queued (an addition, a pause) asks for its save when it runs.
    if (!m_taskQueue->isCurrent())
        m_taskQueue->sync([] {});
    std::unique_lock<std::mutex> lock(m_saveMutex);
    // Read once, so requests made during the wait do not prolong it.
    const quint64 target = m_saveRequested;
    // With target 7 and 5 written it waits, and a write that covers 8 ends it. If nothing is
    // outstanding the condition holds at the start and there is no wait.
    return m_saveDone.wait_for(lock, timeout, [&] { return m_saveWritten >= target; });
}

qint64 AFTransferManager::writeCount() const
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Counts the writes begun, failed ones included. Requests served by one write count once.
    return m_writeCount;
}

// ---- loading -----------------------------------------------------------------------------------

QSet<QString> AFTransferManager::resetInterruptedTasks(const QList<AFTransferTaskPtr> &tasks) const
{
    QSet<QString> interrupted;
    for (const AFTransferTaskPtr &task : tasks) {
        const qint64 status = task->status();
        if (status == AFTransferTask::Running || status == AFTransferTask::Verifying) {
            qCInfo(lcTransferStore).noquote()
                << QStringLiteral("[AFTransferManager] 重置任务状态: %1 从 %2 到 等待").arg(task->taskName(), statusName(status));
            // From here on the task looks like one that was merely queued. The returned IDs are
            // what still tells the two apart, and tasksToStartAfterReload needs that.
            task->setStatus(AFTransferTask::Waiting);
            interrupted.insert(task->taskID());
        }
        // A child that was running when the list was written is not running any more.
        if (task->itemType() == AFTransferTask::Folder)
            task->resetInterruptedChildFiles();
    }
    return interrupted;
}

QList<AFTransferTaskPtr> AFTransferManager::tasksToStartAfterReload() const
{
    QList<AFTransferTaskPtr> starting;
    // The task queue is entered first and the list lock taken inside it, the same order as in
    // loadSavedList; the reverse could deadlock against it.
    syncOnTaskQueue([&] {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (const AFTransferTaskPtr &task : m_tasks) {
            // Waiting alone does not start a task. One interrupted at 0 bytes starts again, one
            // with some bytes starts too, but one that was only queued with 0 bytes stays where it
            // is.
            if (task && task->status() == AFTransferTask::Waiting
                && (task->transferredSize() > 0 || m_interruptedTaskIDs.contains(task->taskID())))
                starting.append(task);
        }
    });
    return starting;
}

void AFTransferManager::postReloadIfDelegate()
{
    // The delegate is looked up when the block runs, so one set shortly after the load still leads
    // to the notification. With none, nothing is posted.
    onMain([](const std::shared_ptr<AFTransferManager> &main) {
        if (main->delegate())
            platform::NotificationCenter::defaultCenter().post(AFTransferManagerDidReloadTasks, main.get());
    });
}

bool AFTransferManager::loadSavedList(const QList<AFTransferTaskPtr> &tasks, bool recoverWhenEmpty)
{
    // Done before the tasks enter the list, so that work on the task queue does not meet a running
    // task with no operation behind it.
    const QSet<QString> interrupted = resetInterruptedTasks(tasks);
    // List and interrupted IDs change within one block on the task queue. tasksToStartAfterReload
    // runs there as well and so does not pair the new list with the old IDs.
    syncOnTaskQueue([&] {
        replaceList(tasks);
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_interruptedTaskIDs = interrupted;
    });
    // An empty list from the regular decoder is treated like a missing file: folder tasks may
    // still be found by their resume data.
    if (recoverWhenEmpty && tasks.isEmpty())
        tryRecoverTasksFromResumeData();
    postReloadIfDelegate();
    return true;
}

void AFTransferManager::loadTasks()
{
    // A save still under way holds the list as it stands: the file read before it lands would
    // bring back the tasks removed since and lose the ones added.
    if (!waitForPendingSaves(kLoadWaitsForSaves))
        qCWarning(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 等待任务保存超时，读取的任务文件可能不是最新的");
    const QFileInfo info(m_tasksFilePath);
    // exists() follows links and is false for a dangling one. The second test sends such a link on
    // to the read, where it is reported, instead of taking it for a first start.
    if (!info.exists() && !info.isSymLink()) {
        tryRecoverTasksFromResumeData();
        return;
    }
    platform::OptionalError readError;
    const auto data = platform::readWholeFile(m_tasksFilePath, &readError, kMaxTasksFileSize);
    if (!data) {
        qCWarning(lcTransferStore).noquote()
            << QStringLiteral("[AFTransferManager] 读取任务文件失败: %1").arg(readError ? readError->localizedDescription : QString());
        // The list in memory and the file both stay as they are: a failed read does not show that
        // the content is damaged.
        return;
    }
    const AFTaskListFile::ReadResult result = AFTaskListFile::decode(*data);
    if (result.tasks) {
        loadSavedList(*result.tasks, true);
        return;
    }
    qCWarning(lcTransferStore).noquote()
        << QStringLiteral("[AFTransferManager] 反序列化失败: %1").arg(result.error ? result.error->localizedDescription : QString());
    // Only a file reported as corrupt gets the tolerant decoder. Any other decoding error leads
    // straight to setting the file aside.
    if (result.error && result.error->is(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError)) {
        const AFTaskListFile::ReadResult compatible = AFTaskListFile::decodeCompatible(*data);
        if (compatible.tasks) {
            // With false, an empty result of the tolerant decoder is accepted as it is and no
            // rebuild from resume data follows.
            loadSavedList(*compatible.tasks, false);
            saveTasks(); // rewrites the file in its sound form
            return;
        }
        qCWarning(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 兼容模式也失败");
    }
    // Kept aside rather than deleted: the next start begins with an empty list and the file stays
    // for a look (and for recovery by hand).
    if (const auto aside = platform::moveCorruptFileAside(m_tasksFilePath))
        qCWarning(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 损坏的任务文件已移至: %1").arg(*aside);
    else
        qCWarning(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 无法移走损坏的任务文件");
}

void AFTransferManager::sweepLeftoverPartialFiles()
{
    const QList<AFTransferTaskPtr> tasks = allTasks();
    const QStringList roots{transferResumeDataFolder(), folderResumeDataFolder()};
    // The block gets copies of the task pointers and folder names but not the manager, so it does
    // not prolong the manager's life.
    platform::DispatchQueue::global()->async([tasks, roots] {
        QStringList folders;
        for (const AFTransferTaskPtr &task : tasks) {
            // A completed task's folder too: a download killed half-way and finished after a
            // restart leaves the partial files of its first run there, too young to go at that start.
            if (!task || task->taskType() != AFTransferTask::Download)
                continue;
            const std::optional<AFFileNodeList> children = task->childFiles();
            // Without a child list the task counts as one file, and the folder of its own path is
            // swept. With one, each child adds the folder it is written to, as subfolders can hold
            // partial files of their own.
            if (!children) {
                if (!task->localPath().isEmpty())
                    folders << QFileInfo(task->localPath()).absolutePath();
                continue;
            }
            for (const AFFileNodePtr &child : *children) {
                if (const auto path = task->localPathForChildFile(child))
                    folders << QFileInfo(*path).absolutePath();
            }
        }
        // Children of one folder each add the same path; three files side by side would have it
        // swept three times.
        folders.removeDuplicates();
        AFPartialFileSweep::sweep(folders, roots, QDateTime::currentDateTime());
    });
}

// ---- rebuilding from folder resume data --------------------------------------------------------

void AFTransferManager::tryRecoverTasksFromResumeData()
{
    // Each subfolder with a readable main.plist becomes one task. A damaged or unsuitable entry is
    // skipped on its own and does not stop the others. Downloads kept in the other resume folder
    // are not looked at.
    const QString folder = folderResumeDataFolder();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isReadable()) {
        qCInfo(lcTransferStore).noquote()
            << QStringLiteral("[AFTransferManager] 无法访问恢复数据目录: %1").arg(QStringLiteral("%1 不存在或无法读取").arg(folder));
        return;
    }
    QList<AFTransferTaskPtr> recovered;
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries) {
        // The entry becomes part of a path here and a task ID further down, which the clean-up
        // uses as a folder name again.
        if (!platform::isSafeFileName(entry))
            continue;
        const auto data = platform::readWholeFile(folder + QLatin1Char('/') + entry + QStringLiteral("/main.plist"),
                                                  nullptr, kMaxResumeFileSize);
        const auto plist = data ? platform::propertyListFromData(*data) : std::nullopt;
        // The root has to be a dictionary; a valid property list with an array or a string at its
        // root is skipped.
        if (!plist || plist->typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap saved = plist->toMap();
        // A missing value and one of another type both give a null string, which is what the
        // fallbacks below test for. They do not react to a string that is empty but not null.
        auto text = [&](const QString &key) {
            const QVariant value = saved.value(key);
            return value.typeId() == QMetaType::QString ? value.toString() : QString();
        };
        auto number = [&](const QString &key) -> qint64 {
            const QVariant value = saved.value(key);
            bool ok = false;
            // QVariant would turn the text "3" into 3. Text is refused and gives 0 here, as do a
            // missing key and a value that cannot be converted.
            const qint64 n = value.typeId() == QMetaType::QString ? 0 : value.toLongLong(&ok);
            return ok ? n : 0;
        };
        QString name = text(QStringLiteral("folderName"));
        if (name.isNull())
            name = text(QStringLiteral("taskName"));
        if (name.isNull())
            name = QStringLiteral("恢复的下载任务");
        QString localPath = text(QStringLiteral("localPath"));
        if (localPath.isNull())
            localPath = QStringLiteral("");
        QString pickCode = text(QStringLiteral("pickCode"));
        if (pickCode.isNull())
            pickCode = QStringLiteral("");
        const QVariantList children = saved.value(QStringLiteral("childFiles")).toList();
        const bool hasItemType = saved.contains(QStringLiteral("itemType"));
        // A saved item type decides. Without one the number of children does: two or more make a
        // folder, one or none a single file.
        const bool folderTask = hasItemType ? number(QStringLiteral("itemType")) == 1 : children.size() >= 2;
        AFTransferTaskPtr task;
        if (folderTask) {
            task = AFTransferTask::folderDownloadTaskWithName(name, pickCode, localPath);
        } else {
            const QString fileName = text(QStringLiteral("originalFileName"));
            task = AFTransferTask::downloadTaskWithName(fileName.isNull() ? name : fileName, QStringLiteral(""), localPath,
                                                        AFTransferTask::File);
            // A file task keeps the saved pick code as its folder pick code. A folderPickCode in
            // the same data, read near the end of the loop, replaces it.
            if (task && !pickCode.isEmpty())
                task->setFolderPickCode(pickCode);
        }
        if (!task) {
            qCWarning(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 无法创建恢复任务: %1").arg(name);
            continue;
        }
        // The folder's name has to become the ID: it ties the task to the resume data it came
        // from. Under a new ID the clean-up would not find this folder.
        task->setTaskID(entry);
        const qint64 childCount = children.size();
        const qint64 completed = number(QStringLiteral("completedChildCount"));
        const qint64 failed = number(QStringLiteral("failedChildCount"));
        const qint64 savedStatus = number(QStringLiteral("status"));
        // Needs a case of its own: with no children and nothing completed the comparison of counts
        // below reads 0 == 0 and could call the task completed.
        if (childCount == 0) {
            task->setStatus(AFTransferTask::Paused);
        } else {
            task->setTotalSize(childCount * kRebuiltChildSize);
            task->setTransferredSize(completed * kRebuiltChildSize);
            // The range test relies on the order of the status values. A status that is neither in
            // the range nor an interrupted one is replaced by what the counts say. Of 5 children,
            // 5 completed give Completed, 2 give PartiallyCompleted, and 0 give Failed if at least
            // one failed, otherwise Paused.
            if (savedStatus >= AFTransferTask::Paused && savedStatus <= AFTransferTask::PartiallyCompleted)
                task->setStatus(savedStatus); // a state the user can act on: kept
            else if (savedStatus == AFTransferTask::Running || savedStatus == AFTransferTask::Verifying)
                task->setStatus(AFTransferTask::Waiting); // nothing runs after a restart
            else if (completed == childCount)
                task->setStatus(AFTransferTask::Completed);
            else if (completed <= 0)
                task->setStatus(failed <= 0 ? AFTransferTask::Paused : AFTransferTask::Failed);
            else
                task->setStatus(AFTransferTask::PartiallyCompleted);
        }
        const QVariant progress = saved.value(QStringLiteral("childFileProgress"));
        if (progress.typeId() == QMetaType::QVariantMap) {
            // Merged into what the new task already has: a saved entry wins over one with the same
            // key, and the others stay.
            QVariantMap map = task->childFileProgress();
            map.insert(progress.toMap());
            task->setChildFileProgress(map);
        }
        const QVariant statuses = saved.value(QStringLiteral("childFileStatus"));
        if (statuses.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = task->childFileStatus();
            map.insert(statuses.toMap());
            task->setChildFileStatus(map);
            // Has to follow the merge, which can bring in children saved as running although
            // nothing downloads them now.
            task->resetInterruptedChildFiles();
        }
        // Both counts are the saved numbers; they are not counted again from the status map.
        task->setCompletedChildCount(completed);
        task->setFailedChildCount(failed);
        const QString folderPickCode = text(QStringLiteral("folderPickCode"));
        if (!folderPickCode.isNull())
            task->setFolderPickCode(folderPickCode);
        recovered.append(task);
    }
    if (recovered.isEmpty()) {
        qCInfo(lcTransferStore).noquote() << QStringLiteral("[AFTransferManager] 没有找到可恢复的任务数据");
        return;
    }
    syncOnTaskQueue([&] {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Appended, so tasks already in the list stay. The lock is taken inside the task queue, as
        // elsewhere.
        m_tasks.append(recovered);
    });
    // Puts the rebuilt tasks into the list file, so the next start can read them there.
    saveTasks();
    // Needed here as well: when the list file is missing, loadTasks comes straight to this method
    // and not through loadSavedList.
    postReloadIfDelegate();
}

// ---- clean-up ----------------------------------------------------------------------------------

void AFTransferManager::removeResumeFolder(const QString &folder, const QString &taskID) const
{
    // Captures two strings and not the manager, so the deletion runs even if the manager is gone
    // by then.
    background()->async([folder, taskID] { removeEntry(folder, taskID); });
}

void AFTransferManager::clearResumeDataForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // Uploads have their own store: a remover that was set takes over completely, and the folder
    // on disk is deleted only without one. The remover is called after the lock is released, as it
    // may call back into the manager.
    if (task->taskType() == AFTransferTask::Upload) {
        std::function<void(const QString &)> remover;
        {
            std::lock_guard<std::mutex> lock(m_wiringMutex);
            remover = m_uploadResumeDataRemover;
        }
        const QString taskID = task->taskID();
        if (remover)
            remover(taskID);
        else if (!taskID.isEmpty())
            removeResumeFolder(uploadResumeDataFolder(), taskID);
        return;
    }
    clearDownloadResumeDataForTask(task);
}

void AFTransferManager::removePartialFileOfTask(const AFTransferTaskPtr &task, const AFDownloadOperationPtr &operation)
{
    if (!task || task->taskType() == AFTransferTask::Upload)
        return;
    // A live operation deals with its own temporary file. Without one, after a restart for
    // example, the path comes from the resume plan on disk, so this has to run before the task's
    // resume data is cleared.
    if (const auto live = std::dynamic_pointer_cast<AFMultiThreadDownloadOperation>(operation)) {
        live->discardTemporaryFile();
        return;
    }
    const QString taskID = task->taskID();
    const auto folder = AFDownloadResumeFile::directoryForTask({transferResumeDataFolder(), folderResumeDataFolder()}, taskID);
    const auto name = AFDownloadResumeFile::segmentFileName(taskID);
    if (!folder || !name)
        return;
    const auto plan = AFDownloadResumeFile::read(QDir(*folder).filePath(*name));
    // The path was read from a file and is about to be deleted. It has to be a temporary file of
    // this very destination, or a damaged plan could name some other file.
    if (!plan || !AFDownloadResumeFile::isTemporaryFileOf(plan->temporaryFilePath, task->localPath()))
        return;
    // isFile() is also true for a link to a file, hence the second test: a link found in this
    // place is left alone.
    const QFileInfo partial(plan->temporaryFilePath);
    if (partial.isFile() && !partial.isSymLink())
        QFile::remove(plan->temporaryFilePath);
}

void AFTransferManager::clearDownloadResumeDataForTask(const AFTransferTaskPtr &task)
{
    // No task and a task without ID end the same way: an empty name would not point to a folder of
    // its own.
    const QString taskID = task ? task->taskID() : QString();
    if (taskID.isEmpty())
        return;
    const QString files = transferResumeDataFolder();
    const QString folders = folderResumeDataFolder();
    // Both places are tried without asking which kind of download it was; an entry that is not
    // there is ignored.
    background()->async([files, folders, taskID] {
        removeEntry(files, taskID);
        removeEntry(folders, taskID);
    });
}

// Touches the folder store only. Data under the same ID in the store for single files stays,
// unlike in clearDownloadResumeDataForTask.
void AFTransferManager::clearFolderDownloadResumeData(const AFTransferTaskPtr &task)
{
    const QString taskID = task ? task->taskID() : QString();
    if (!taskID.isEmpty())
        removeResumeFolder(folderResumeDataFolder(), taskID);
}

// Only collects paths; removeLeftoverFiles deletes them. It reads the child list, the child
// statuses and the resume data, so it has to be called before clearTaskDataForRemovedTask and
// before the resume folders are cleared. A completed task has no leftovers by definition here.
QStringList AFTransferManager::leftoverFilesOf(const AFTransferTaskPtr &task) const
{
    if (!task || task->taskType() == AFTransferTask::Upload || task->status() == AFTransferTask::Completed)
        return {};
    // Each unfinished destination, with the resume folder of the download that writes it.
    std::vector<std::pair<QString, std::optional<QString>>> destinations;
    const AFDownloadResumeFolders resumeFolders{transferResumeDataFolder(), folderResumeDataFolder()};
    if (task->itemType() == AFTransferTask::Folder) {
        const QVariantMap statuses = task->childFileStatus();
        for (const AFFileNodePtr &child : task->childFiles().value_or(AFFileNodeList())) {
            // A child without a saved status gets -1 and so counts as unfinished, which includes
            // it.
            if (!child || statuses.value(child->fileID(), -1).toLongLong() == AFTransferTask::Completed)
                continue;
            const std::optional<QString> path = task->localPathForChildFile(child);
            if (!path)
                continue;
            // A child keeps its resume data in a folder of its own inside its folder task's.
            const auto shared = AFDownloadResumeFile::directoryForTask(resumeFolders, childKey(task->taskID(), child->fileID()));
            // A child ID that cannot serve as a folder name leaves the resume folder empty. The
            // destination is still listed and its plain temporary file considered.
            destinations.emplace_back(*path, shared ? platform::safePathInFolder(*shared, child->fileID()) : std::nullopt);
        }
    } else if (!task->localPath().isEmpty()) {
        destinations.emplace_back(task->localPath(), AFDownloadResumeFile::directoryForTask(resumeFolders, task->taskID()));
    }
    QStringList leftovers;
    for (const auto &[destination, resumeFolder] : destinations) {
        // One destination can add two paths, this one and the one named in the resume record, as
        // the partial data may lie under either.
        if (const auto partial = AFMultiThreadDownloadOperation::plainTemporaryFilePath(destination))
            leftovers.append(*partial);
        if (!resumeFolder)
            continue;
        // The partial file a one-stream download's resume data names, if it is one of ours where
        // the download keeps it.
        const QString record = AFDownloadResumeFile::nativeResumePath(*resumeFolder);
        if (const auto info = AFDownloadResumeFile::readNative(record, QFileInfo(destination).absolutePath()))
            leftovers.append(info->partialFilePath);
    }
    return leftovers;
}

void AFTransferManager::removeLeftoverFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Missing files, folders and links are passed over, and a deletion that fails is not
        // reported; the log names only files that are really gone.
        if (info.isFile() && !info.isSymLink() && QFile::remove(path))
            qCInfo(lcTransfer).noquote() << QStringLiteral("[传输管理器] 已删除任务留下的临时文件: %1").arg(path);
    }
}

void AFTransferManager::clearTaskDataForRemovedTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The task's own lock is the innermost one: the scheduler and the operation map go first.
    if (task->itemType() == AFTransferTask::Folder)
        m_folderScheduler->resetTask(task);
    // Drops the map's entry whichever operation it holds. The operation is not cancelled here.
    takeOperation(task->taskID());
    {
        // Keeps the changes together for others that take this lock. It is recursive, so a call in
        // here that takes it again on the same thread does not block.
        std::lock_guard<std::recursive_mutex> lock(task->monitor());
        if (task->itemType() == AFTransferTask::Folder)
            task->clearChildData();
        task->setError(std::nullopt);
        task->setResumeDataPath(QString());
    }
    // Only the ID travels to the main queue, so the announcement does not keep the removed task in
    // memory.
    const QString taskID = task->taskID().isNull() ? QStringLiteral("") : task->taskID();
    onMain([taskID](const std::shared_ptr<AFTransferManager> &main) {
        platform::NotificationCenter::defaultCenter().post(AFTransferTaskMemoryCleanupNotification, main.get(),
                                                           {{QStringLiteral("taskID"), taskID}});
    });
}

void AFTransferManager::cleanupAllResumeData()
{
    // Covers the store for single files only; the folder and upload stores are left as they are.
    const QString folder = transferResumeDataFolder();
    background()->async([folder] {
        QDir dir(folder);
        if (!dir.exists())
            return;
        // Without Hidden and System the listing would leave out some entries, dangling links among
        // them, and the folder could look empty when it is not.
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (!name.startsWith(QLatin1Char('.')))
                removeEntry(folder, name);
        }
        // Listed again after the deletions: a dot entry, which the loop skips, or one that could
        // not be deleted keeps the folder in place.
        if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
            dir.rmdir(folder);
    });
}
