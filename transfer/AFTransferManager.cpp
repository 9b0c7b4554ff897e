/*
 * Sets up the download manager, keeps its ordered list of transfer tasks and passes changes of the
 * download limit on to the operation queue. A new task travels from the caller to the serial task
 * queue, where it joins the list; from there it is announced through the main lane and a save is
 * asked for. Readers go through the same task queue, so they see the changes queued before them. A
 * settings change goes first to the configuration, whose own notification then leads to the new
 * queue width and a rescheduling.
 */
#include "transfer/AFTransferManager.h"

#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/list_snapshot.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferLogging.h"
#include "transfer/AFTransferShared.h"

#include <QDir>

Q_LOGGING_CATEGORY(lcTransfer, "halvern.transfer")

// The holders live until the process ends and are never destroyed: the shared instances use the
// notification centre and the dispatch queues, which static destruction may already have taken.
namespace transfer_detail {

// The static pointer is initialised on the first call, once even when several threads arrive
// together, and only the pointer goes away at exit, not the holder behind it.
AFSharedInstance<AFTransferConfig> &sharedConfigHolder()
{
    static auto *holder = new AFSharedInstance<AFTransferConfig>();
    return *holder;
}

AFSharedInstance<AFTransferManager> &sharedManagerHolder()
{
    static auto *holder = new AFSharedInstance<AFTransferManager>();
    return *holder;
}

AFSharedInstance<AFFolderDownloadScheduler> &sharedSchedulerHolder()
{
    static auto *holder = new AFSharedInstance<AFFolderDownloadScheduler>();
    return *holder;
}

} // namespace transfer_detail

std::shared_ptr<AFTransferManager> AFTransferManager::sharedManager()
{
    return transfer_detail::sharedManagerHolder().get([] { return create(Options()); });
}

// Creation takes two steps because weak_from_this() and shared_from_this() work only once a
// shared_ptr owns the object. In the constructor the first would give an empty pointer and the
// second would throw, so the numbered steps 2, 5 and 6 wait for setUp().
std::shared_ptr<AFTransferManager> AFTransferManager::create(Options options)
{
    auto manager = std::make_shared<AFTransferManager>(Passkey(), std::move(options));
    manager->setUp();
    return manager;
}

AFTransferManager::AFTransferManager(Passkey, Options options)
    : m_options(std::move(options))
{
    AFTransferTask::registerCodableClass();
    // 1. The configuration (its first use reads the preference) and the operation queue.
    m_config = m_options.config ? m_options.config : AFTransferConfig::sharedConfig();
    m_operationQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("com.halvern.transfer.queue"),
                                                                  int(m_config->maxConcurrentTasks()));
    // 3. The task queue; the writer of the list has its own serial queue.
    m_taskQueue = platform::DispatchQueue::create(QStringLiteral("com.halvern.transfer.taskqueue"));
    m_saveQueue = platform::DispatchQueue::create(QStringLiteral("com.halvern.transfer.save"));
    // 4. The folder of the list.
    m_supportFolder = m_options.supportFolder.isEmpty() ? AFTransferConfig::supportFolder() : m_options.supportFolder;
    QDir().mkpath(m_supportFolder);
    m_tasksFilePath = QDir(m_supportFolder).filePath(QStringLiteral("TransferTasks.plist"));
}

void AFTransferManager::setUp()
{
    // 2. Settings changes.
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observers capture a weak pointer, so that being registered does not keep the manager
    // alive. The last argument marks them as this manager's, which is how the destructor removes
    // them.
    center.addObserver(AFSettingsDidChangeNotification, nullptr, nullptr,
                       [weak](const platform::Notification &n) {
                           if (auto self = weak.lock())
                               self->settingsDidChange(n);
                       },
                       this);
    center.addObserver(AFTransferConfigDidChangeNotification, m_config.get(), nullptr,
                       [weak](const platform::Notification &) {
                           if (auto self = weak.lock())
                               self->transferConfigDidChange();
                       },
                       this);
    // 5. The folder scheduler reaches the list through the source installed here.
    m_folderScheduler = m_options.folderScheduler ? m_options.folderScheduler
                                                  : AFFolderDownloadScheduler::sharedScheduler();
    m_folderScheduler->setDelegate(std::static_pointer_cast<AFFolderDownloadSchedulerDelegate>(shared_from_this()));
    // Must be set before anything calls onMain(), which uses the lane without a null check;
    // loading the list therefore comes later.
    m_mainLane = m_folderScheduler->mainQueueLane();
    // Once the manager is gone the source answers with an empty list. While it lives, a call from
    // outside the task queue waits for that queue.
    m_folderScheduler->setTaskListSource([weak] {
        auto self = weak.lock();
        return self ? self->allTasks() : QList<AFTransferTaskPtr>();
    });
    setUpFolderDownloads();
    // 6. The saved list.
    if (m_options.loadTasksOnCreation) {
        // The order matters: the sweep looks in the folders of the listed tasks, so the list has
        // to be there first.
        loadTasks();
        sweepLeftoverPartialFiles();
    }
}

// When this runs, weak.lock() already fails, so work from onTaskQueue() or onMain() that has not
// begun is dropped. Pending saves get at most ten seconds, after which destruction goes on
// regardless.
AFTransferManager::~AFTransferManager()
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    waitForPendingSaves(std::chrono::seconds(10));
    m_operationQueue->cancelAllOperations();
}

// ---- wiring ------------------------------------------------------------------------------------

void AFTransferManager::setDelegate(const std::weak_ptr<AFTransferManagerDelegate> &delegate)
{
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    m_delegate = delegate;
}

std::shared_ptr<AFTransferManagerDelegate> AFTransferManager::delegate() const
{
    // The strong pointer returned keeps the receiver alive during the caller's use of it. It is
    // null when no delegate was set or the delegate has been destroyed, so callers test it.
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    return m_delegate.lock();
}

void AFTransferManager::setDelegateProvider(std::function<std::shared_ptr<AFTransferManagerDelegate>()> provider)
{
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    m_delegateProvider = std::move(provider);
}

void AFTransferManager::setDownloadOperationFactory(AFDownloadOperationFactory factory)
{
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    m_operationFactory = std::move(factory);
}

void AFTransferManager::setFolderDownloadHandler(FolderDownloadHandler handler)
{
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    m_folderHandler = std::move(handler);
}

void AFTransferManager::setUploadResumeDataRemover(std::function<void(const QString &)> remover)
{
    std::lock_guard<std::mutex> lock(m_wiringMutex);
    m_uploadResumeDataRemover = std::move(remover);
}

int AFTransferManager::operationQueueWidth() const
{
    return m_operationQueue->maxConcurrentOperationCount();
}

// ---- queues ------------------------------------------------------------------------------------

void AFTransferManager::onTaskQueue(std::function<void(const std::shared_ptr<AFTransferManager> &)> work)
{
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    // Always queued, even when the caller is already on the task queue, so the work runs after
    // what is waiting there. It gets the manager as an argument; capturing a strong pointer in the
    // work instead would let a queued block prolong the manager's life.
    m_taskQueue->async([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(self);
    });
}

void AFTransferManager::onMain(std::function<void(const std::shared_ptr<AFTransferManager> &)> work)
{
    // Through the folder scheduler's lane: in order with its callbacks, and in one main-queue turn
    // with those that gather meanwhile (a child's end and the update that follows it).
    std::weak_ptr<AFTransferManager> weak = weak_from_this();
    m_mainLane->add([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(self);
    });
}

// Waiting on a serial queue from one of its own blocks would deadlock, hence the direct call
// there. Callers must not hold m_listMutex: the work may lock it, and so may the blocks waited
// for.
void AFTransferManager::syncOnTaskQueue(const std::function<void()> &work) const
{
    if (m_taskQueue->isCurrent())
        work();
    else
        m_taskQueue->sync(work);
}

// ---- the list ----------------------------------------------------------------------------------

QList<AFTransferTaskPtr> AFTransferManager::allTasks() const
{
    QList<AFTransferTaskPtr> copy;
    // After addTask(t) on an ordinary thread, allTasks() on that thread includes t, since the
    // append was queued first. Called on the task queue itself, the read happens at once and
    // misses an append still waiting. The list is a snapshot, but its elements are the live task
    // objects.
    syncOnTaskQueue([&] {
        std::lock_guard<std::mutex> lock(m_listMutex);
        copy = platform::snapshotOf(m_tasks);
    });
    return copy;
}

QList<AFTransferTaskPtr> AFTransferManager::getDownloadTasks() const
{
    QList<AFTransferTaskPtr> downloads;
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->taskType() == AFTransferTask::Download)
            downloads.append(task);
    }
    return downloads;
}

AFTransferTaskPtr AFTransferManager::taskWithID(const QString &taskID) const
{
    for (const AFTransferTaskPtr &task : allTasks()) {
        if (task->taskID() == taskID)
            return task;
    }
    return nullptr;
}

qint64 AFTransferManager::runningTasksCount() const
{
    qint64 count = 0;
    for (const AFTransferTaskPtr &task : allTasks()) {
        // Read once, so that both comparisons judge the same value even if the status changes
        // meanwhile.
        const qint64 status = task->status();
        count += status == AFTransferTask::Running || status == AFTransferTask::Verifying ? 1 : 0;
    }
    return count;
}

// Takes its own snapshot, so this count and runningTasksCount() need not describe the same moment.
qint64 AFTransferManager::waitingTasksCount() const
{
    qint64 count = 0;
    for (const AFTransferTaskPtr &task : allTasks())
        count += task->status() == AFTransferTask::Waiting ? 1 : 0;
    return count;
}

// Compares pointers, not identifiers: another object with the same taskID is not found. It takes
// only the mutex, so off the task queue it can miss an add still queued.
bool AFTransferManager::listContains(const AFTransferTaskPtr &task) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_tasks.contains(task);
}

// Narrower than runningTasksCount(): with one running download, one verifying download and one
// running task of another type, this gives 1 and the other gives 3.
qint64 AFTransferManager::runningDownloadCount() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    qint64 count = 0;
    for (const AFTransferTaskPtr &task : m_tasks)
        count += task->taskType() == AFTransferTask::Download && task->status() == AFTransferTask::Running ? 1 : 0;
    return count;
}

// Call it on the task queue. The mutex covers just the assignment, so a list computed elsewhere
// could overwrite a task appended in the meantime.
void AFTransferManager::replaceList(const QList<AFTransferTaskPtr> &tasks)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_tasks = tasks;
}

AFDownloadOperationPtr AFTransferManager::operationForTaskID(const QString &taskID) const
{
    std::lock_guard<std::mutex> lock(m_operationMutex);
    // Null when the map has no entry. The returned pointer keeps the operation alive even if it
    // leaves the map afterwards.
    return m_operationMap.value(taskID);
}

AFTransferTaskPtr AFTransferManager::addDownloadTask(const QString &name, const QString &remoteURL,
                                                     const QString &localPath, qint64 itemType,
                                                     const DownloadDetails &details)
{
    auto task = AFTransferTask::downloadTaskWithName(name, remoteURL, localPath, itemType);
    if (!task)
        return nullptr;
    // An unknown size is stored as 0: -1 becomes 0, while 4096 stays 4096.
    task->setTotalSize(details.totalSize < 1 ? 0 : details.totalSize);
    task->setTransferredSize(0);
    // From here on, a detail is set only when it was supplied; otherwise the task keeps the value
    // it was made with.
    if (!details.downloadCookies.isEmpty())
        task->setDownloadCookies(details.downloadCookies);
    if (!details.expectedSHA1.isEmpty())
        task->setExpectedSHA1(details.expectedSHA1);
    if (!details.fileCategory.isEmpty())
        task->setFileCategory(details.fileCategory);
    if (details.videoType > 0)
        task->setVideoType(details.videoType);
    if (!details.thumbnailURL.isEmpty())
        task->setThumbnailURL(details.thumbnailURL);
    if (!details.fileSHA1.isEmpty())
        task->setFileSHA1(details.fileSHA1);
    if (!details.pickCode.isEmpty())
        task->setPickCode(details.pickCode);
    // Comes last, so that observers and the saved list meet a fully described task. The append is
    // queued, so the task may be returned before it is in the list.
    addTask(task);
    return task;
}

// A null task is ignored. There is no check for duplicates: a task passed twice is listed twice.
void AFTransferManager::addTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    onTaskQueue([task](const std::shared_ptr<AFTransferManager> &self) {
        {
            // The inner block releases the mutex before the announcement and the save are asked
            // for.
            std::lock_guard<std::mutex> lock(self->m_listMutex);
            self->m_tasks.append(task);
        }
        // Observers of the notification hear of the task before the delegate does.
        self->onMain([task](const std::shared_ptr<AFTransferManager> &main) {
            main->postEvent(AFTransferManagerTaskAddedNotification, task);
            if (auto delegate = main->delegate())
                delegate->transferManagerDidAddTask(main.get(), task);
        });
        self->saveTasks();
    });
}

// ---- the limit ---------------------------------------------------------------------------------

void AFTransferManager::settingsDidChange(const platform::Notification &notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("maxDownloadTasks"));
    bool ok = false;
    const qint64 limit = value.toLongLong(&ok);
    // A missing or non-numeric value leaves ok false. With numbers, 1 and 5 pass, while 0 and 6
    // are ignored.
    if (!ok || limit < 1 || limit > 5)
        return;
    // The number in the notification serves only as a check; the configuration reads the
    // preference itself. The queue width is left to transferConfigDidChange().
    m_config->updateMaxConcurrentTasksFromUserDefaults();
}

void AFTransferManager::transferConfigDidChange()
{
    const qint64 limit = m_config->maxConcurrentTasks();
    // With a width of 3, a limit of 3 ends here and a limit of 5 goes on.
    if (limit == m_operationQueue->maxConcurrentOperationCount())
        return;
    // The width changes before the rescheduling, so that operations queued by it already meet the
    // new limit.
    m_operationQueue->setMaxConcurrentOperationCount(int(limit));
    rescheduleTasksWithMaxConcurrent(limit);
}
