/*
 * Owns named download queues and turns requests into tracked tasks that other parts of the class
 * schedule and run. A request for an address becomes a task in the reply, passes validation and
 * the duplicate check, joins the active list, is saved and announced, and then
 * startNextWaitingTask decides what may run. The controls follow a common pattern: they take the
 * operation out of its map and cancel it, then set the task's status, and release its SHA-1 last
 * so a duplicate can take over. The lists, the operation map and the registry have separate locks,
 * and cancellations and delegate calls are made after the function's own lock scope has ended.
 */
#include "transfer/AFDownloadQueueManager.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferShared.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDownloadQueue, "halvern.transfer.downloadqueue")

namespace {

// Holds strong references, so a registered queue stays alive without outside owners until destroy
// or resetDownloadQueues lets go of it. The mutex guards both fields; it is not recursive, so code
// holding it must not call back into queueWithIdentifier or currentQueue.
struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<AFDownloadQueueManager>> byIdentifier;
    std::shared_ptr<AFDownloadQueueManager> current;
};

// Lives until exit (never destroyed, so no queue ends after the platform's own statics are gone).
Registry &registry()
{
    // Initialisation of a function-local static is thread-safe, so first calls from several
    // threads still get one Registry.
    static auto *instance = new Registry();
    return *instance;
}

// Maps the empty identifier to the default name before any lookup, so both spellings reach the
// same registry entry and the same task file.
QString normalisedIdentifier(const QString &identifier)
{
    return identifier.isEmpty() ? QString::fromLatin1(AFDownloadQueueManager::kDefaultIdentifier) : identifier;
}

const QString kMaxConcurrentDownloadsKey = QStringLiteral("MaxConcurrentDownloads");

} // namespace

// ---- registry -----------------------------------------------------------------------------------

std::shared_ptr<AFDownloadQueueManager> AFDownloadQueueManager::queueWithIdentifier(const QString &identifier)
{
    const QString name = normalisedIdentifier(identifier);
    Registry &all = registry();
    // Held across create as well as the lookup: two threads asking for a new name at once would
    // otherwise each build a queue, both loading and saving the same task file.
    std::lock_guard lock(all.mutex);
    // operator[] inserts a null pointer for an unknown name, and the reference lets the new queue
    // be stored in that slot directly.
    auto &queue = all.byIdentifier[name];
    if (!queue)
        queue = create(name, Options{});
    all.current = queue;
    return queue;
}

std::shared_ptr<AFDownloadQueueManager> AFDownloadQueueManager::currentQueue()
{
    {
        // This inner scope ends the lock before the fallback below. queueWithIdentifier locks the
        // same non-recursive mutex, so calling it from inside the scope would deadlock.
        Registry &all = registry();
        std::lock_guard lock(all.mutex);
        if (all.current)
            return all.current;
    }
    return queueWithIdentifier(QString::fromLatin1(kDefaultIdentifier));
}

void transfer_detail::resetDownloadQueues()
{
    // The registry's contents are swapped into these locals so that stopping, waiting and any
    // destructor run without the registry lock. The references are dropped when the function
    // returns; a queue someone else still holds lives on, but is no longer found by name.
    QHash<QString, std::shared_ptr<AFDownloadQueueManager>> old;
    std::shared_ptr<AFDownloadQueueManager> current;
    {
        Registry &all = registry();
        std::lock_guard lock(all.mutex);
        old.swap(all.byIdentifier);
        current.swap(all.current);
    }
    for (const auto &queue : std::as_const(old)) {
        // The timer stops first, then the wait lets saves already asked for reach the disk before
        // the reference to the queue is given up.
        queue->stopProgressUpdateTimer();
        queue->waitForPendingSaves();
    }
}

std::shared_ptr<AFDownloadQueueManager> AFDownloadQueueManager::create(const QString &identifier, Options options)
{
    auto queue = std::make_shared<AFDownloadQueueManager>(Passkey{}, normalisedIdentifier(identifier), std::move(options));
    // Set-up cannot move into the constructor: weak_from_this gives an empty pointer until
    // make_shared has handed the object to its shared_ptr, and callbacks made before then could
    // never reach the queue.
    queue->setUp();
    return queue;
}

// The options are moved into m_options first, so the folder is chosen from the member and not from
// the emptied parameter. This relies on m_options being declared before m_tasksFolder, as members
// are initialised in declaration order.
AFDownloadQueueManager::AFDownloadQueueManager(Passkey, QString identifier, Options options)
    : m_identifier(std::move(identifier)), m_options(std::move(options)),
      m_tasksFolder(m_options.tasksFolder.isEmpty() ? defaultTasksFolder() : m_options.tasksFolder),
      m_persistenceQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.download.persistence")))
{
    // Only 0 is replaced, by 3; a stored 5 gives a width of 5. This width is fixed here for the
    // operation queue and is separate from m_maxConcurrentDownloadCount, which starts at 3
    // whatever the setting says.
    qint64 width = platform::UserDefaults::standardUserDefaults().integerForKey(kMaxConcurrentDownloadsKey);
    if (width == 0)
        width = 3;
    m_downloadQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("com.halvern.download.%1").arg(m_identifier),
                                                                 int(width));
    m_downloadQueue->setQualityOfService(platform::OperationQueue::QualityOfService::UserInitiated);
}

AFDownloadQueueManager::~AFDownloadQueueManager()
{
    // The timer and observers go before the operations and the saves, so no new tick or
    // notification is asked for while the rest is taken down. The final wait keeps a pending write
    // from outliving the queue.
    if (m_progressUpdateTimer)
        m_progressUpdateTimer->cancel();
    m_powerOffObserver.reset();
    m_miniaturizeObserver.reset();
    cancelEveryOperation();
    waitForPendingSaves();
}

void AFDownloadQueueManager::cancelEveryOperation()
{
    // Cancelled operations report nothing (handleOperationFinished).
    QHash<QString, AFDownloadOperationPtr> operations;
    {
        // Swapping empties the map under the lock and leaves the cancelling to happen outside it,
        // so a cancel that leads back to the map does not block on m_operationLock.
        std::lock_guard lock(m_operationLock);
        operations.swap(m_operationMap);
    }
    for (const auto &operation : std::as_const(operations))
        operation->cancel();
    // Reaches operations that are in the operation queue but have no entry in the map.
    m_downloadQueue->cancelAllOperations();
}

void AFDownloadQueueManager::setStatusOfRunningTasks(qint64 status)
{
    // The running tasks are noted before anything is cancelled, because cancelling may change
    // their status and they could then no longer be told apart. With two tasks running and one
    // waiting, only the two get the new status.
    QList<AFTransferTaskPtr> running;
    {
        std::lock_guard lock(m_taskArrayLock);
        for (const AFTransferTaskPtr &task : std::as_const(m_downloadTaskArray)) {
            if (task->status() == AFTransferTask::Running)
                running.append(task);
        }
    }
    // The operations end first: whatever they leave on their tasks, the new status stands.
    cancelEveryOperation();
    clearSHA1State();
    for (const AFTransferTaskPtr &task : std::as_const(running))
        task->setStatus(status);
}

void AFDownloadQueueManager::setUp()
{
    startProgressUpdateTimer();
    loadSavedTasks();
    registerNotifications();
}

void AFDownloadQueueManager::destroy()
{
    stopProgressUpdateTimer();
    // The save comes before the lists are cleared; asked for afterwards it would find no tasks,
    // and the next start would have nothing to resume.
    saveDownloadingTasks();
    cancelEveryOperation();
    clearSHA1State();
    m_taskProgressCache.clear();
    m_taskSpeedCache.clear();
    {
        std::lock_guard lock(m_taskArrayLock);
        m_downloadTaskArray.clear();
        m_historyTasks.clear();
        m_failedTasks.clear();
    }
    m_powerOffObserver.reset();
    m_miniaturizeObserver.reset();
    Registry &all = registry();
    std::lock_guard lock(all.mutex);
    // Compares the pointer and not just the name: a queue made through create may share its
    // identifier with a registered one, and destroying it must leave the registered one in place.
    const auto it = all.byIdentifier.constFind(m_identifier);
    if (it != all.byIdentifier.cend() && it->get() == this)
        all.byIdentifier.remove(m_identifier);
    if (all.current.get() == this)
        all.current.reset();
}

// ---- fields -------------------------------------------------------------------------------------

void AFDownloadQueueManager::setDelegate(const std::weak_ptr<AFDownloadTaskDelegate> &delegate)
{
    // Besides the three lists, m_taskArrayLock covers the delegate, the Wi-Fi flag, the download
    // limit and the current task.
    std::lock_guard lock(m_taskArrayLock);
    m_delegate = delegate;
}

std::shared_ptr<AFDownloadTaskDelegate> AFDownloadQueueManager::delegate() const
{
    std::lock_guard lock(m_taskArrayLock);
    // Returns a strong reference, so the receiver cannot be destroyed in the middle of a callback.
    return m_delegate.lock();
}

qint64 AFDownloadQueueManager::maxConcurrentDownloadCount() const
{
    std::lock_guard lock(m_taskArrayLock);
    return m_maxConcurrentDownloadCount;
}

void AFDownloadQueueManager::setMaxConcurrentDownloadCount(qint64 count)
{
    std::lock_guard lock(m_taskArrayLock);
    m_maxConcurrentDownloadCount = count;
}

bool AFDownloadQueueManager::wifiOnly() const
{
    std::lock_guard lock(m_taskArrayLock);
    return m_wifiOnly;
}

AFTransferTaskPtr AFDownloadQueueManager::currentTask() const
{
    std::lock_guard lock(m_taskArrayLock);
    return m_currentTask;
}

int AFDownloadQueueManager::operationQueueWidth() const
{
    return m_downloadQueue->maxConcurrentOperationCount();
}

namespace {
// The lists are read from the persistence queue as well: each reader gets an array of its own.
// A shared one would be read there while this side, seeing only a relaxed count, edits it in place.
QList<AFTransferTaskPtr> ownCopy(const QList<AFTransferTaskPtr> &tasks)
{
    // Building from iterators allocates a new array, whereas a plain QList copy would share the
    // existing one. Only the array is separate: the elements still point to the same task objects.
    return QList<AFTransferTaskPtr>(tasks.cbegin(), tasks.cend());
}
} // namespace

QList<AFTransferTaskPtr> AFDownloadQueueManager::downloadTasks() const
{
    std::lock_guard lock(m_taskArrayLock);
    return ownCopy(m_downloadTaskArray);
}

QList<AFTransferTaskPtr> AFDownloadQueueManager::historyTasks() const
{
    std::lock_guard lock(m_taskArrayLock);
    return ownCopy(m_historyTasks);
}

QList<AFTransferTaskPtr> AFDownloadQueueManager::failedTasks() const
{
    std::lock_guard lock(m_taskArrayLock);
    return ownCopy(m_failedTasks);
}

// Searches the active list only, so a task that has moved to the history or the final failures
// gives nullptr.
AFTransferTaskPtr AFDownloadQueueManager::taskForID(const QString &taskID) const
{
    std::lock_guard lock(m_taskArrayLock);
    for (const AFTransferTaskPtr &task : m_downloadTaskArray) {
        if (task->taskID() == taskID)
            return task;
    }
    return nullptr;
}

void AFDownloadQueueManager::sendStatus(const AFTransferTaskPtr &task, qint64 status, bool onMain)
{
    // The status is captured by value: a delivery queued for the main thread reports the status
    // meant at the time of the call, even if the task has changed since. The weak pointer lets
    // such a delivery lapse once the queue is gone.
    const auto send = [weak = weak_from_this(), task, status] {
        if (auto self = weak.lock()) {
            if (auto receiver = self->delegate())
                receiver->downloadTaskDidChangeToStatus(task, status);
        }
    };
    if (onMain)
        platform::runOnMain(send);
    else
        send();
}

// ---- adding -------------------------------------------------------------------------------------

std::optional<QString> AFDownloadQueueManager::downloadPathForFileName(const QString &fileName) const
{
    const QString folder = m_options.downloadsFolder.isEmpty() ? platform::downloadsDirectory() : m_options.downloadsFolder;
    return platform::uniqueSafePathInFolder(folder, fileName);
}

void AFDownloadQueueManager::addDownloadTaskWithFileID(const QString &fileID, const QString &fileName,
                                                       const QString &pickCode, qint64 fileSize)
{
    if (pickCode.isEmpty()) {
        qCWarning(lcDownloadQueue).noquote() << QStringLiteral("[下载错误] 文件 %1 缺少pickCode，无法获取下载URL").arg(fileName);
        return;
    }
    auto file = std::make_shared<AFFileNode>();
    file->setFileID(fileID);
    file->setFileName(fileName);
    file->setPickCode(pickCode);
    file->setFileSize(fileSize);
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    // Nothing is added until the address arrives, so a failed request leaves no task behind. The
    // weak capture keeps an outstanding request from prolonging the queue's life.
    auto completion = [weak, fileID, fileName, pickCode, fileSize](const QString &replyFileID, const QString &downloadURL,
                                                                    const QList<platform::HTTPCookie> &cookies,
                                                                    const QVariant &replyName, const platform::OptionalError &error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (error || downloadURL.isEmpty()) {
            qCWarning(lcDownloadQueue).noquote()
                << QStringLiteral("[下载错误] 获取下载URL失败: %1").arg(error ? error->localizedDescription : QString());
            return;
        }
        // The service's name wins; the caller's is used when the reply holds none or a value that
        // has no text form.
        const QString name = replyName.toString().isEmpty() ? fileName : replyName.toString();
        // The name came from the service: it names one file inside the downloads folder or nothing.
        const auto localPath = self->downloadPathForFileName(name);
        if (!localPath) {
            qCWarning(lcDownloadQueue).noquote() << QStringLiteral("[下载错误] 文件名不安全，跳过该任务: %1").arg(name);
            return;
        }
        auto task = AFTransferTask::downloadTaskWithName(name, downloadURL, *localPath, AFTransferTask::File);
        if (!task)
            return;
        task->setFileID(replyFileID.isEmpty() ? fileID : replyFileID);
        task->setPickCode(pickCode);
        task->setTotalSize(fileSize);
        task->setStatus(AFTransferTask::Waiting);
        task->setDownloadCookies(cookies);
        self->checkAndAddTaskArray({task});
        qCInfo(lcDownloadQueue).noquote() << QStringLiteral("[下载任务] 成功添加任务 %1").arg(name);
    };
    if (m_options.fetchDownloadURL)
        m_options.fetchDownloadURL(file, completion);
    else
        AFFileOperationManager::sharedManager()->getFileDownloadURL(file, completion);
}

void AFDownloadQueueManager::addFolderDownloadTask(const AFTransferTaskPtr &task)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    task->setStatus(AFTransferTask::Waiting);
    // Posted here because checkAndAddTaskArray passes only file tasks to the download manager; a
    // folder task is announced and started from this method instead.
    platform::NotificationCenter::defaultCenter().post(AFTransferManagerTaskAddedNotification, nullptr,
                                                       {{AFTransferManagerTaskKey, QVariant::fromValue(task)}});
    checkAndAddTaskArray({task});
    qCInfo(lcDownloadQueue).noquote() << QStringLiteral("[AFDownloadQueueManager] 启动文件夹下载任务: %1").arg(task->taskName());
    if (m_options.handOverToTransferManager)
        AFTransferManager::sharedManager()->startTask(task);
}

// A folder may lack a remote address, a file may not. Both size bounds are included: 0 and
// 107374182400 pass, -1 and 107374182401 do not.
bool AFDownloadQueueManager::validateTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty() || task->taskName().isEmpty())
        return false;
    if (task->itemType() == AFTransferTask::File && task->remoteURL().isEmpty()) {
        qCWarning(lcDownloadQueue).noquote()
            << QStringLiteral("[下载错误] 任务 %1 的下载URL为空，跳过该任务").arg(task->taskName());
        return false;
    }
    return task->totalSize() >= 0 && task->totalSize() <= kMaxTaskSize;
}

void AFDownloadQueueManager::checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks)
{
    if (tasks.isEmpty())
        return;
    QList<AFTransferTaskPtr> accepted;
    {
        std::lock_guard lock(m_taskArrayLock);
        // File identifiers and local paths share one set, and a match on either makes a duplicate.
        // Only the active list is loaded into it, so a file found in the history can be downloaded
        // again.
        QSet<QString> seen;
        const auto remember = [&seen](const AFTransferTaskPtr &task) {
            // An empty identifier or path names nothing, so it makes no duplicate.
            if (!task->fileID().isEmpty())
                seen.insert(task->fileID());
            if (!task->localPath().isEmpty())
                seen.insert(task->localPath());
        };
        for (const AFTransferTaskPtr &task : std::as_const(m_downloadTaskArray))
            remember(task);
        for (const AFTransferTaskPtr &task : tasks) {
            if (!validateTask(task)) {
                qCWarning(lcDownloadQueue).noquote()
                    << QStringLiteral("Invalid task skipped: %1").arg(task ? task->taskName() : QString());
                continue;
            }
            if ((!task->fileID().isEmpty() && seen.contains(task->fileID()))
                || (!task->localPath().isEmpty() && seen.contains(task->localPath())))
                continue;
            m_downloadTaskArray.append(task);
            accepted.append(task);
            // Remembering each accepted task also catches repeats within the batch: of two new
            // tasks with file identifier "7", the first is added and the second skipped.
            remember(task);
        }
    }
    if (accepted.isEmpty())
        return;
    if (m_options.handOverToTransferManager) {
        // The download manager keeps a record of its own for each file.
        const auto manager = AFTransferManager::sharedManager();
        for (const AFTransferTaskPtr &task : std::as_const(accepted)) {
            if (task->itemType() != AFTransferTask::File)
                continue;
            AFTransferManager::DownloadDetails details;
            details.totalSize = task->totalSize();
            details.downloadCookies = task->downloadCookies();
            details.expectedSHA1 = task->expectedSHA1();
            details.fileCategory = task->fileCategory();
            details.videoType = task->videoType();
            details.thumbnailURL = task->thumbnailURL();
            details.fileSHA1 = task->fileSHA1();
            manager->addDownloadTask(task->taskName(), task->remoteURL(), task->localPath(), task->itemType(), details);
        }
    }
    saveDownloadingTasks();
    // Sent before the start below, so the status captured for each task is the one it was accepted
    // with and not the one starting gives it.
    for (const AFTransferTaskPtr &task : std::as_const(accepted))
        sendStatus(task, task->status(), true);
    startNextWaitingTask();
}

// ---- controls -----------------------------------------------------------------------------------

void AFDownloadQueueManager::startTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (shouldWaitForWiFi()) {
        task->setStatus(AFTransferTask::WaitingForWiFi);
        sendStatus(task, AFTransferTask::WaitingForWiFi, false);
        return;
    }
    // Only marks the task as ready. Whether it starts now is up to startNextWaitingTask, which
    // applies the limit on simultaneous downloads.
    task->setStatus(AFTransferTask::Waiting);
    startNextWaitingTask();
}

void AFDownloadQueueManager::pauseTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The operation is stopped first: whatever it leaves on the task, the task ends paused.
    if (auto operation = takeOperation(task->taskID()))
        operation->cancel();
    task->setStatus(AFTransferTask::Paused);
    if (task->itemType() == AFTransferTask::Folder)
        AFFolderDownloadScheduler::sharedScheduler()->pauseDownloadForTask(task);
    // The task leaves the held-back lists before the SHA-1 is released, since the release starts
    // the first task held back and must not pick the one just paused. The operation has been
    // cancelled by then, so a successor does not start beside it.
    dropHeldBack(task);
    releaseSHA1(task);
    sendStatus(task, AFTransferTask::Paused, false);
    // Pausing may have freed a place, which another waiting task can now use.
    startNextWaitingTask();
}

void AFDownloadQueueManager::cancelTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    if (auto operation = takeOperation(task->taskID()))
        operation->cancel();
    task->setStatus(AFTransferTask::Cancelled);
    if (task->itemType() == AFTransferTask::Folder)
        AFFolderDownloadScheduler::sharedScheduler()->cancelDownloadForTask(task);
    // Does the remaining clean-up: the lists, the SHA-1 and the task file.
    removeTask(task);
}

void AFDownloadQueueManager::retryTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    task->setStatus(AFTransferTask::Waiting);
    task->setError(std::nullopt);
    task->setRetryCount(task->retryCount() + 1);
    {
        std::lock_guard lock(m_taskArrayLock);
        // The task moves from the final failures back to the active list. It may still be in the
        // active list, hence the check that keeps it from being entered twice.
        m_failedTasks.removeAll(task);
        if (!m_downloadTaskArray.contains(task))
            m_downloadTaskArray.append(task);
    }
    startNextWaitingTask();
}

void AFDownloadQueueManager::removeTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    {
        std::lock_guard lock(m_taskArrayLock);
        m_downloadTaskArray.removeAll(task);
        m_historyTasks.removeAll(task);
        m_failedTasks.removeAll(task);
    }
    // Operations are matched by name, which is the task's identifier. This finds one still in the
    // operation queue even when the caller, as cancelTask does, has already taken it out of the
    // map.
    for (const platform::OperationPtr &operation : m_downloadQueue->operations()) {
        if (operation->name() == task->taskID()) {
            if (auto download = std::dynamic_pointer_cast<AFDownloadOperation>(operation))
                download->cancel();
            else
                operation->cancel();
            break;
        }
    }
    // The returned operation is dropped on purpose; the call is made to clear the map entry.
    takeOperation(task->taskID());
    dropHeldBack(task);
    releaseSHA1(task);
    saveDownloadingTasks();
}

// removeTask edits the queue's lists during this loop, so the argument must not be one of those
// members. The arrays returned by downloadTasks and its siblings are separate and can be passed.
void AFDownloadQueueManager::removeTasksWithArray(const QList<AFTransferTaskPtr> &tasks)
{
    for (const AFTransferTaskPtr &task : tasks)
        removeTask(task);
}

void AFDownloadQueueManager::startAllWaitingTasks()
{
    {
        std::lock_guard lock(m_taskArrayLock);
        for (const AFTransferTaskPtr &task : std::as_const(m_downloadTaskArray)) {
            const qint64 status = task->status();
            // Failed tasks count only while they are in the active list; final failures kept in
            // m_failedTasks alone need retryTask. Running, completed and cancelled tasks keep
            // their status.
            if (status == AFTransferTask::Paused || status == AFTransferTask::Failed || status == AFTransferTask::WaitingForWiFi)
                task->setStatus(AFTransferTask::Waiting);
        }
    }
    startNextWaitingTask();
}

void AFDownloadQueueManager::pauseAllDownloadTask()
{
    // Waiting tasks keep their status and are not started here, so a later call to
    // startNextWaitingTask can still pick them up.
    setStatusOfRunningTasks(AFTransferTask::Paused);
    saveDownloadingTasks();
}

void AFDownloadQueueManager::cancelAllDownloadTask()
{
    cancelEveryOperation();
    // The SHA-1 records are cleared along with the operations; an entry left behind would hold
    // back a later download of the same content under an owner that no longer runs.
    clearSHA1State();
    {
        std::lock_guard lock(m_taskArrayLock);
        m_downloadTaskArray.clear();
    }
    // Saves the emptied list, so the cancelled tasks do not come back when the task file is next
    // loaded.
    saveDownloadingTasks();
}

void AFDownloadQueueManager::cleanAllTasksWithCompletion(const std::function<void()> &completion)
{
    cancelAllDownloadTask();
    {
        std::lock_guard lock(m_taskArrayLock);
        m_historyTasks.clear();
        m_failedTasks.clear();
    }
    // Called before this method returns, on the caller's thread and with the list lock released,
    // so it may use the queue freely.
    if (completion)
        completion();
}
