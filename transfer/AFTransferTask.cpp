/*
 * Creates transfer records, moves them through their simple status changes and generates the
 * accessors for their fields. The named factories go through one initialiser, which fills a bare
 * record before its shared pointer is handed out. From then on each lifecycle call, size or speed
 * update and accessor locks the record's own recursive monitor for its own duration. A caller
 * feeds sizes first and speed second, because the remaining time is worked out from the sizes
 * stored at that moment. Nothing here moves bytes or starts work: a status change only alters the
 * record, and an engine has to act on it.
 */
#include "transfer/AFTransferTask.h"

#include "transfer/AFTransferLogging.h"

#include <QUuid>

Q_LOGGING_CATEGORY(lcTransferTask, "halvern.transfer.task")

using Lock = std::lock_guard<std::recursive_mutex>;

// Leaves each field at its in-class initialiser, so the status is waiting and resume support is
// off. It has to stay public because make_shared below constructs through it.
AFTransferTask::AFTransferTask() = default;

// Shared path of the factories. It tests for null rather than empty, so "" passes as a name or
// path while a default-constructed QString is refused. The type numbers are stored unchecked, and
// the status stays at its initial waiting value.
std::shared_ptr<AFTransferTask> AFTransferTask::initWithTaskType(qint64 taskType, const QString &name,
                                                                 const QString &remoteURL, const QString &localPath,
                                                                 qint64 itemType)
{
    if (name.isNull() || localPath.isNull()) {
        qCWarning(lcTransferTask).noquote() << QStringLiteral("错误：初始化AFTransferTask失败 - name或localPath为空");
        // A null string would print as nothing, just like an empty one, so it is spelled out to
        // show which argument caused the refusal.
        qCWarning(lcTransferTask).noquote() << QStringLiteral("  name: %1").arg(name.isNull() ? QStringLiteral("(null)") : name);
        qCWarning(lcTransferTask).noquote()
            << QStringLiteral("  localPath: %1").arg(localPath.isNull() ? QStringLiteral("(null)") : localPath);
        qCWarning(lcTransferTask).noquote() << QStringLiteral("  itemType: %1").arg(itemType);
        return nullptr;
    }
    auto task = std::make_shared<AFTransferTask>();
    // A random UUID without braces, in upper case. Each call gives a new identity, so two tasks
    // for the same file stay distinct; code that compares this ID as text has to keep the case.
    task->m_taskID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    task->m_taskType = taskType;
    task->m_taskName = name;
    // Keeps the stored address non-null, so later code can tell it apart from a bare record's null
    // address.
    task->m_remoteURL = remoteURL.isNull() ? QStringLiteral("") : remoteURL;
    task->m_localPath = localPath;
    task->m_itemType = itemType;
    task->m_createTime = QDateTime::currentDateTime();
    // Tasks made here start as resumable, whereas a bare record starts with false.
    task->m_supportsResume = true;
    // The child maps of a folder start empty (QVariantMap is never "none"), the counts at 0.
    return task;
}

std::shared_ptr<AFTransferTask> AFTransferTask::downloadTaskWithName(const QString &name, const QString &remoteURL,
                                                                     const QString &localPath, qint64 itemType)
{
    return initWithTaskType(Download, name, remoteURL, localPath, itemType);
}

// The local path comes before the remote address here, the reverse of the download factory. Both
// are QString, so the compiler accepts swapped arguments silently.
std::shared_ptr<AFTransferTask> AFTransferTask::uploadTaskWithName(const QString &name, const QString &localPath,
                                                                   const QString &remoteURL, qint64 itemType)
{
    return initWithTaskType(Upload, name, remoteURL, localPath, itemType);
}

// Stricter than the general factory: isEmpty() is true for null and for "", so both are refused.
// The task starts with no remote address and no children; the pick code is kept for the folder,
// and the file records have to be set afterwards.
std::shared_ptr<AFTransferTask> AFTransferTask::folderDownloadTaskWithName(const QString &name, const QString &pickCode,
                                                                           const QString &localPath)
{
    if (name.isEmpty()) {
        qCWarning(lcTransferTask).noquote() << QStringLiteral("错误：文件夹名称不能为空");
        return nullptr;
    }
    if (localPath.isEmpty()) {
        qCWarning(lcTransferTask).noquote() << QStringLiteral("错误：本地路径不能为空");
        return nullptr;
    }
    auto task = initWithTaskType(Download, name, QStringLiteral(""), localPath, Folder);
    if (!task) {
        qCWarning(lcTransferTask).noquote() << QStringLiteral("错误：无法初始化文件夹下载任务");
        return nullptr;
    }
    // Goes into the folder's own field; the pickCode property of the task stays null.
    task->m_folderPickCode = pickCode;
    // The three-argument arg() replaces all markers in one pass, so a folder name that itself
    // contains "%2" is logged as it is. Chained arg() calls would substitute into it.
    qCInfo(lcTransferTask).noquote()
        << QStringLiteral("成功创建文件夹任务对象 - 名称: %1, pickCode: %2, 路径: %3").arg(name, pickCode, localPath);
    return task;
}

// Picks the largest unit that gives at least 1. For example, 1572864 gives "1.5 MB/s", 1536 gives
// "1 KB/s" and 512 gives "512 B/s".
QString AFTransferTask::formatTransferSpeed(double speed)
{
    if (speed / 1048576.0 >= 1.0)
        return QString::asprintf("%.1f MB/s", speed / 1048576.0);
    // The cast truncates instead of rounding, so 1048575 shows as "1023 KB/s" and never as "1024
    // KB/s".
    if (speed / 1024.0 >= 1.0)
        return QString::asprintf("%d KB/s", int(speed / 1024.0));
    return QString::asprintf("%d B/s", int(speed));
}

// ---- lifecycle ---------------------------------------------------------------------------------

void AFTransferTask::start()
{
    Lock lock(m_monitor);
    // A repeated start must not move the start time. From any other status, including paused, the
    // time is overwritten, so it marks the latest start rather than the first.
    if (m_status == Running)
        return;
    m_status = Running;
    m_startTime = QDateTime::currentDateTime();
}

void AFTransferTask::pause()
{
    Lock lock(m_monitor);
    // Other statuses are left alone, so a late pause cannot turn a completed or cancelled task
    // back into a paused one. The byte counts stay, and start() can continue from them.
    if (m_status == Running)
        m_status = Paused;
}

void AFTransferTask::cancel()
{
    Lock lock(m_monitor);
    // Unconditional, even for a completed task. Sizes, error and times keep their values until
    // reset() clears them.
    m_status = Cancelled;
}

// Prepares the record for another run from zero. Total size, retry count, identity and paths
// survive. For a folder only the child errors are emptied here; the child status and progress maps
// are not touched.
void AFTransferTask::reset()
{
    Lock lock(m_monitor);
    m_status = Waiting;
    m_transferredSize = 0;
    m_transferSpeed = 0;
    m_remainingTime = 0;
    m_error.reset();
    // A default QDateTime is null, which marks the time as not set.
    m_startTime = QDateTime();
    m_finishTime = QDateTime();
    if (m_itemType == Folder)
        m_childFileErrors.clear();
}

double AFTransferTask::progress() const
{
    Lock lock(m_monitor);
    // A folder's fraction comes from its children, not from the two size fields. The monitor is
    // already held here, which is fine for a callee that locks it again because it is recursive.
    if (m_itemType == Folder)
        return folderDownloadProgress();
    // The total is 0 until a size is known; this avoids a division by zero and reports no
    // progress.
    if (m_totalSize == 0)
        return 0;
    // Both sides are converted first, since integer division would give 0 until the end. The
    // result is not clamped: 150 of 100 bytes gives 1.5.
    return double(m_transferredSize) / double(m_totalSize);
}

// Each argument is applied on its own, so a caller can pass a value that is ignored for the part
// it does not know: (-1, 500) sets only the total, (300, 0) only the transferred bytes. A
// transferred value of 0 counts as real and may lower the figure. The remaining time is not
// recomputed.
void AFTransferTask::updateTransferredSize(qint64 transferred, qint64 total)
{
    Lock lock(m_monitor);
    if (transferred >= 0)
        m_transferredSize = transferred;
    if (total > 0)
        m_totalSize = total;
}

// Stores the speed and derives the remaining seconds from it. With 400 of 1000 bytes done at 200
// bytes per second, the result is 3.
void AFTransferTask::updateTransferSpeed(double speed)
{
    Lock lock(m_monitor);
    // Updates for a folder are dropped here, so its speed and remaining time change only through
    // their setters or reset().
    if (m_itemType == Folder)
        return;
    m_transferSpeed = speed;
    // Requires a positive speed and bytes still to go, which rules out dividing by zero and
    // negative times. The 0 stored otherwise therefore means either finished or unknown, for
    // instance while the total is still 0.
    if (speed > 0 && m_totalSize > m_transferredSize)
        m_remainingTime = double(m_totalSize - m_transferredSize) / speed;
    else
        m_remainingTime = 0;
}

// Takes no lock itself: transferSpeed() returns a copy under the monitor and the formatting runs
// after it is released.
QString AFTransferTask::formattedTransferSpeed() const
{
    return formatTransferSpeed(transferSpeed());
}

// ---- properties --------------------------------------------------------------------------------

// Getter and setter of one field; `after` runs in the setter once the field holds the value.
#define AF_TASK_ACCESSORS_THEN(Type, name, Setter, member, after)                                                      \
    Type AFTransferTask::name() const                                                                                  \
    {                                                                                                                  \
        Lock lock(m_monitor);                                                                                          \
        return member;                                                                                                 \
    }                                                                                                                  \
    void AFTransferTask::Setter(const Type &value)                                                                     \
    {                                                                                                                  \
        Lock lock(m_monitor);                                                                                          \
        member = value;                                                                                                \
        after;                                                                                                         \
    }
// The (void)0 gives the "after" slot a statement that does nothing. A field that needs two actions
// passes them as one parenthesised comma expression, as childFiles does below, because a bare
// comma would split the macro argument.
#define AF_TASK_ACCESSORS(Type, name, Setter, member) AF_TASK_ACCESSORS_THEN(Type, name, Setter, member, (void)0)
// Setting the status map or a count directly leaves the counts to be recomputed in full on the
// next status change (see updateChildFileStatus).
#define AF_TASK_COUNT_ACCESSORS(Type, name, Setter, member) \
    AF_TASK_ACCESSORS_THEN(Type, name, Setter, member, m_childCountsExact = false)

// Getters return copies, so changing a list or map takes a get, an edit and a set; hold monitor()
// across the three or another thread's change in between is lost. Setters do no validation:
// setStatus accepts any number and stamps no time. A field that feeds a derived value must use a
// variant that drops it: child files drop the byte count and local names, directories the local
// names, child progress the byte count, and the status map and counts the exact-count flag.
AF_TASK_ACCESSORS(QString, taskID, setTaskID, m_taskID)
AF_TASK_ACCESSORS(qint64, taskType, setTaskType, m_taskType)
AF_TASK_ACCESSORS(qint64, itemType, setItemType, m_itemType)
AF_TASK_ACCESSORS(QString, taskName, setTaskName, m_taskName)
AF_TASK_ACCESSORS(QString, remoteURL, setRemoteURL, m_remoteURL)
AF_TASK_ACCESSORS(QString, localPath, setLocalPath, m_localPath)
AF_TASK_ACCESSORS(QDateTime, createTime, setCreateTime, m_createTime)
AF_TASK_ACCESSORS(QList<platform::HTTPCookie>, downloadCookies, setDownloadCookies, m_downloadCookies)
AF_TASK_ACCESSORS(QString, expectedSHA1, setExpectedSHA1, m_expectedSHA1)
AF_TASK_ACCESSORS(qint64, status, setStatus, m_status)
AF_TASK_ACCESSORS(qint64, totalSize, setTotalSize, m_totalSize)
AF_TASK_ACCESSORS(qint64, transferredSize, setTransferredSize, m_transferredSize)
AF_TASK_ACCESSORS(double, transferSpeed, setTransferSpeed, m_transferSpeed)
AF_TASK_ACCESSORS(double, remainingTime, setRemainingTime, m_remainingTime)
AF_TASK_ACCESSORS(double, verifyProgress, setVerifyProgress, m_verifyProgress)
AF_TASK_ACCESSORS(QDateTime, startTime, setStartTime, m_startTime)
AF_TASK_ACCESSORS(QDateTime, finishTime, setFinishTime, m_finishTime)
AF_TASK_ACCESSORS(platform::OptionalError, error, setError, m_error)
AF_TASK_ACCESSORS(qint64, retryCount, setRetryCount, m_retryCount)
AF_TASK_ACCESSORS(bool, supportsResume, setSupportsResume, m_supportsResume)
AF_TASK_ACCESSORS(QString, resumeDataPath, setResumeDataPath, m_resumeDataPath)
AF_TASK_ACCESSORS(QString, fileCategory, setFileCategory, m_fileCategory)
AF_TASK_ACCESSORS(qint64, videoType, setVideoType, m_videoType)
AF_TASK_ACCESSORS(QString, thumbnailURL, setThumbnailURL, m_thumbnailURL)
AF_TASK_ACCESSORS(QString, fileSHA1, setFileSHA1, m_fileSHA1)
AF_TASK_ACCESSORS(QString, targetID, setTargetID, m_targetID)
AF_TASK_ACCESSORS(QString, uploadPath, setUploadPath, m_uploadPath)
AF_TASK_ACCESSORS(QString, fileID, setFileID, m_fileID)
AF_TASK_ACCESSORS(QString, pickCode, setPickCode, m_pickCode)
AF_TASK_ACCESSORS(bool, supportInstantUpload, setSupportInstantUpload, m_supportInstantUpload)
AF_TASK_ACCESSORS(bool, isInstantUploaded, setIsInstantUploaded, m_isInstantUploaded)
AF_TASK_ACCESSORS(QString, signCheck, setSignCheck, m_signCheck)
AF_TASK_ACCESSORS(QString, signKey, setSignKey, m_signKey)
AF_TASK_ACCESSORS(QString, signVal, setSignVal, m_signVal)
AF_TASK_ACCESSORS(QString, uploadID, setUploadID, m_uploadID)
AF_TASK_ACCESSORS(QVariantList, uploadedPartETags, setUploadedPartETags, m_uploadedPartETags)
AF_TASK_ACCESSORS(qint64, currentPartNumber, setCurrentPartNumber, m_currentPartNumber)
AF_TASK_ACCESSORS(bool, isVideo, setIsVideo, m_isVideo)
AF_TASK_ACCESSORS(bool, isMusic, setIsMusic, m_isMusic)
AF_TASK_ACCESSORS(bool, isImage, setIsImage, m_isImage)
AF_TASK_ACCESSORS(quint64, videoDefinition, setVideoDefinition, m_videoDefinition)
AF_TASK_ACCESSORS(QString, durationString, setDurationString, m_durationString)
AF_TASK_ACCESSORS(bool, wifiOnly, setWifiOnly, m_wifiOnly)
AF_TASK_ACCESSORS(bool, waitingForNetwork, setWaitingForNetwork, m_waitingForNetwork)
AF_TASK_ACCESSORS_THEN(std::optional<AFFileNodeList>, childFiles, setChildFiles, m_childFiles,
                       (m_byteCountValid = false, m_childLocalNames.reset()))
AF_TASK_ACCESSORS_THEN(std::optional<AFFileNodeList>, childDirectories, setChildDirectories, m_childDirectories,
                       m_childLocalNames.reset())
AF_TASK_COUNT_ACCESSORS(QVariantMap, childFileStatus, setChildFileStatus, m_childFileStatus)
AF_TASK_ACCESSORS_THEN(QVariantMap, childFileProgress, setChildFileProgress, m_childFileProgress, m_byteCountValid = false)
AF_TASK_ACCESSORS(AFChildErrorMap, childFileErrors, setChildFileErrors, m_childFileErrors)
AF_TASK_COUNT_ACCESSORS(qint64, completedChildCount, setCompletedChildCount, m_completedChildCount)
AF_TASK_COUNT_ACCESSORS(qint64, failedChildCount, setFailedChildCount, m_failedChildCount)
AF_TASK_COUNT_ACCESSORS(qint64, activeChildCount, setActiveChildCount, m_activeChildCount)
AF_TASK_ACCESSORS(QString, folderPickCode, setFolderPickCode, m_folderPickCode)
AF_TASK_ACCESSORS(QString, rootFolderID, setRootFolderID, m_rootFolderID)
AF_TASK_ACCESSORS(AFFileNodeList, cachedCompletedFiles, setCachedCompletedFiles, m_cachedCompletedFiles)
AF_TASK_ACCESSORS(AFFileNodeList, cachedActiveFiles, setCachedActiveFiles, m_cachedActiveFiles)
AF_TASK_ACCESSORS(AFFileNodeList, cachedPendingFiles, setCachedPendingFiles, m_cachedPendingFiles)
AF_TASK_ACCESSORS(AFFileNodeList, cachedFailedFiles, setCachedFailedFiles, m_cachedFailedFiles)
AF_TASK_ACCESSORS(bool, fileListCacheValid, setFileListCacheValid, m_fileListCacheValid)
AF_TASK_ACCESSORS(AFFileNodePtr, fileTree, setFileTree, m_fileTree)
AF_TASK_ACCESSORS(std::shared_ptr<AFUploadScheduler>, scheduler, setScheduler, m_scheduler)
AF_TASK_ACCESSORS(QVariantList, uploadedFiles, setUploadedFiles, m_uploadedFiles)
AF_TASK_ACCESSORS(QVariantMap, fileUploadProgresses, setFileUploadProgresses, m_fileUploadProgresses)

#undef AF_TASK_ACCESSORS
