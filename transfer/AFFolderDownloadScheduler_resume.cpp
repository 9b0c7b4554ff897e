// The folder scheduler's resume files (main.plist per folder task, saved debounced and at once on
// pause), the local folder tree and the membership tests of a child in a folder task.
#include "transfer/AFFolderDownloadScheduler.h"

#include "platform/list_snapshot.h"
#include "platform/property_list.h"
#include "transfer/AFFolderResumeData.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFolderScheduler)

namespace {
// The first request starts this delay and later ones join it without pushing it back: requests at
// 0, 300 and 900 ms lead to one save at about 1000 ms.
constexpr std::chrono::milliseconds kSaveDelay{1000};
// A resume file holds one folder's children; anything larger is not one of ours.
constexpr qint64 kMaxResumeFileSize = 512LL * 1024 * 1024;
const QString kResumeFileName = QStringLiteral("main.plist");
} // namespace

// ---- saving ------------------------------------------------------------------------------------

void AFFolderDownloadScheduler::scheduleSaveResumeDataForTask(const AFTransferTaskPtr &)
{
    // One mutex guards the flag and the timer together, so a request either joins a timer that has
    // not yet been taken down or starts a new one.
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_hasPendingResumeDataSave = true;
    // A running timer serves this request too, because the delayed save reads the state of the
    // active tasks when it runs, not when it was asked for. That is also why the task parameter
    // stays unnamed.
    if (m_saveResumeDataTimer)
        return;
    // The scheduler owns the timer, so a strong pointer in the callback would keep the scheduler
    // alive through its own member. With a weak one, a timer that fires after the scheduler is
    // gone does nothing.
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    m_saveResumeDataTimer = m_options.makeTimer(kSaveDelay, [weak] {
        if (auto self = weak.lock())
            self->runOnQueue([](AFFolderDownloadScheduler &s) { s.performDelayedSaveResumeData(); });
    }, false);
}

// False does not mean that the state is on disk: the flag is cleared before the write starts.
// waitForResumeWrites waits for the writes already queued.
bool AFFolderDownloadScheduler::hasPendingResumeDataSave() const
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    return m_hasPendingResumeDataSave;
}

void AFFolderDownloadScheduler::performDelayedSaveResumeData()
{
    {
        // Timer and flag are cleared before any state is read. A change reported while the save is
        // under way then starts a new timer and reaches the next save instead of being lost.
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_saveResumeDataTimer.reset();
        // saveResumeDataImmediately clears the flag, so a delayed save that was already on its way
        // to the queue ends here without writing the same state again.
        if (!m_hasPendingResumeDataSave)
            return;
        m_hasPendingResumeDataSave = false;
    }
    // The state is taken here, on the queue; the file is written on the writer queue, so that
    // children ending meanwhile are not held up by the write and its sync to disk.
    QList<AFTransferTaskPtr> tasks;
    {
        // Only the copying of the list happens under m_listMutex; encoding a large folder below
        // does not block other users of the list.
        std::lock_guard<std::mutex> lock(m_listMutex);
        tasks = platform::snapshotOf(m_activeTasks);
    }
    for (const AFTransferTaskPtr &task : std::as_const(tasks)) {
        const QString path = resumeDataFilePathForTask(task);
        if (path.isEmpty())
            continue;
        // A copy of the state (its values are not shared with the task): turned into bytes there.
        m_resumeWriter->async([writes = m_resumeWrites, path, root = resumeState(task), taskID = task->taskID(),
                               failStep = m_options.failResumeWriteStep] {
            // The block works on captured values and not on the scheduler object, so the
            // conversion and the write need none of its locks.
            const auto data = platform::dataFromPropertyList(root, platform::PropertyListFormat::Binary);
            if (data && writeResumeBytes(path, *data, taskID, failStep))
                writes->fetch_add(1);
        });
    }
}

void AFFolderDownloadScheduler::waitForResumeWrites() const
{
    // The empty block returns once the writes queued ahead of it are done. From the writer queue
    // itself, sync would wait for the block that is calling it, hence the test.
    if (!m_resumeWriter->isCurrent())
        m_resumeWriter->sync([] {});
}

void AFFolderDownloadScheduler::saveResumeDataImmediately()
{
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        // The timer is swapped out under the lock and cancelled after it is released, so
        // m_timerMutex is not held during cancel().
        std::lock_guard<std::mutex> lock(m_timerMutex);
        timer.swap(m_saveResumeDataTimer);
        m_hasPendingResumeDataSave = false;
    }
    if (timer)
        timer->cancel();
    saveResumeData();
}

void AFFolderDownloadScheduler::saveResumeData()
{
    QList<AFTransferTaskPtr> tasks;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        tasks = platform::snapshotOf(m_activeTasks);
    }
    for (const AFTransferTaskPtr &task : std::as_const(tasks))
        saveResumeDataForTask(task);
}

void AFFolderDownloadScheduler::saveResumeDataForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // resumeState changes m_resumeEntries without a lock, so the write has to run on the
    // scheduler's queue. A caller already there has the write attempted before this returns; any
    // other caller only hands it over.
    if (m_queue->isCurrent())
        writeResumeData(task);
    else
        runOnQueue([task](AFFolderDownloadScheduler &self) { self.writeResumeData(task); });
}

QVariantMap AFFolderDownloadScheduler::resumeState(const AFTransferTaskPtr &task) const
{
    folder_resume::SchedulerState state;
    state.isRunning = m_isRunning.load();
    state.maxConcurrentSmallFiles = m_limits.maxConcurrentSmallFiles;
    state.smallFileSizeThreshold = m_limits.smallFileSizeThreshold;
    state.saveTime = now();
    // Saves run on the queue, as does the removal of a task from the list.
    std::shared_ptr<folder_resume::EntryCache> &entries = m_resumeEntries[task];
    // The lookup leaves a null pointer at a task's first save. The cache made here is kept under
    // the task, and later saves rebuild only the child entries that differ from it.
    if (!entries)
        entries = std::make_shared<folder_resume::EntryCache>();
    return folder_resume::encode(*task, state, entries.get());
}

bool AFFolderDownloadScheduler::writeResumeBytes(const QString &path, const QByteArray &data, const QString &taskID,
                                                 const std::function<bool(platform::AtomicWriteStep)> &failStep)
{
    platform::AtomicWriteOptions options;
    // Read and write for the owner alone.
    options.mode = 0600;
    options.failStep = failStep;
    if (const auto error = platform::writeFileAtomically(path, data, options)) {
        qCWarning(lcFolderScheduler).noquote()
            << QStringLiteral("[文件夹调度] 保存续传数据失败: %1 (%2)").arg(taskID, error->localizedDescription);
        return false;
    }
    return true;
}

// Unlike the delayed save, this converts and writes on the calling thread, so the attempt is over
// when it returns.
void AFFolderDownloadScheduler::writeResumeData(const AFTransferTaskPtr &task)
{
    const QString path = resumeDataFilePathForTask(task);
    if (path.isEmpty())
        return;
    const std::optional<QByteArray> data =
        platform::dataFromPropertyList(resumeState(task), platform::PropertyListFormat::Binary);
    // A state that cannot be turned into a property list is not written, and the file last saved
    // stays as it is.
    if (!data)
        return;
    // After the writes queued before it: an older state never lands over this one.
    waitForResumeWrites();
    if (writeResumeBytes(path, *data, task->taskID(), m_options.failResumeWriteStep))
        m_resumeWrites->fetch_add(1);
}

// ---- loading, deleting, paths ------------------------------------------------------------------

bool AFFolderDownloadScheduler::loadResumeDataForTask(const AFTransferTaskPtr &task)
{
    // A false return leaves the task as it was, whether there is no file, it cannot be read or
    // decode refuses it. The task's children are replaced only in the last step, after the whole
    // file has been checked.
    if (!task || task->itemType() != AFTransferTask::Folder)
        return false;
    const QString path = resumeDataFilePathForTask(task);
    waitForResumeWrites(); // the file as last saved
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const auto data = platform::readWholeFile(path, nullptr, kMaxResumeFileSize);
    if (!data)
        return false;
    const auto root = platform::propertyListFromData(*data);
    QString why;
    const auto restored = root ? folder_resume::decode(*root, task->taskID(), &why) : std::nullopt;
    if (!restored) {
        qCWarning(lcFolderScheduler).noquote()
            << QStringLiteral("[文件夹调度] 续传数据无效，按获取的目录结构下载: %1 (%2)")
                   .arg(task->taskID(), root ? why : QStringLiteral("not a property list"));
        return false;
    }
    folder_resume::apply(*task, *restored);
    return true;
}

void AFFolderDownloadScheduler::clearResumeDataForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // A recursive removal follows, so the path must be one folder inside the resume directory; a
    // taskID that does not give such a path removes nothing.
    const auto folder = platform::safePathInFolder(m_resumeDataDirectory, task->taskID());
    if (!folder)
        return;
    waitForResumeWrites(); // a queued write does not bring the file back
    // QFileInfo::isDir() follows links and is also true for a link to a directory, so the link
    // test has to come first.
    const QFileInfo info(*folder);
    if (info.isSymLink())
        QFile::remove(*folder); // the link itself, never what it points at
    else if (info.isDir())
        QDir(*folder).removeRecursively();
}

QString AFFolderDownloadScheduler::resumeDataFilePathForTask(const AFTransferTaskPtr &task) const
{
    if (!task)
        return {};
    // The taskID names a folder: only a single safe component inside the resume folder.
    const auto folder = platform::safePathInFolder(m_resumeDataDirectory, task->taskID());
    if (!folder)
        return {};
    // The folder is made even when the caller only wants to read or load, so a returned path does
    // not mean that a file exists there.
    if (!QFileInfo(*folder).isDir())
        QDir().mkpath(*folder);
    return *folder + QLatin1Char('/') + kResumeFileName;
}

// ---- local tree and membership -----------------------------------------------------------------

std::optional<QString> AFFolderDownloadScheduler::relativePathForDirectory(const AFFileNodePtr &directory,
                                                                           const AFTransferTaskPtr &task) const
{
    if (!task)
        return std::nullopt;
    return task->relativePathForDirectory(directory);
}

void AFFolderDownloadScheduler::createLocalDirectoryStructureForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // With no list, or an empty one, nothing is created, not even the task's own local folder.
    const std::optional<AFFileNodeList> directories = task->childDirectories();
    if (!directories || directories->isEmpty())
        return;
    const QString localPath = task->localPath();
    if (localPath.isEmpty() || (!QFileInfo(localPath).isDir() && !QDir().mkpath(localPath)))
        return;
    // mkpath also makes missing parents, so the directories may come in any order: "a/b" listed
    // before "a" creates both, and "a" is then found in place.
    for (const AFFileNodePtr &directory : *directories) {
        if (!directory || !directory->isDirectory())
            continue;
        const auto relative = relativePathForDirectory(directory, task);
        const auto path = relative ? platform::safeRelativePathInFolder(localPath, *relative) : std::nullopt;
        // The relative path is built from the task's records and has to stay below localPath. A
        // directory that fails this is left out and logged by its ID, and the loop goes on with
        // the others.
        if (!path) {
            qCWarning(lcFolderScheduler).noquote()
                << QStringLiteral("[文件夹调度] 目录路径不安全，已跳过: %1").arg(directory->fileID());
            continue;
        }
        if (!QFileInfo(*path).isDir())
            QDir().mkpath(*path);
    }
}

// Membership goes by file ID, so a different record object with the same ID counts as the same
// child.
bool AFFolderDownloadScheduler::isFileInFolder(const AFFileNodePtr &child, const AFTransferTaskPtr &task) const
{
    return child && isFileWithIDInFolder(child->fileID(), task);
}

bool AFFolderDownloadScheduler::isFileWithIDInFolder(const QString &fileID, const AFTransferTaskPtr &task) const
{
    if (!task || fileID.isNull())
        return false;
    const std::optional<AFFileNodeList> children = task->childFiles();
    if (!children)
        return false;
    // A linear search through the children: testing every child of a folder this way costs the
    // square of their number.
    for (const AFFileNodePtr &child : *children) {
        if (child && child->fileID() == fileID)
            return true;
    }
    return false;
}
