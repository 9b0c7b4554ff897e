/*
 * Builds the upload manager and implements its task lookups, event posting, reaction to settings
 * and per-folder operation queues. The shared manager is made on first use from a copy of the
 * installed options, so options must be installed before that. Construction has two steps: the
 * constructor fixes limits and paths, then the set-up registers the observer and may load the
 * list. Active operations and the two queue maps are reached under their own mutexes, while the
 * task list has none and relies on the main thread.
 */
#include "upload/AFUploadManager.h"

#include "model/AFConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadManager_p.h"

#include <QDir>

Q_LOGGING_CATEGORY(lcUploadManager, "halvern.upload.manager")

namespace afupload {

// Never destroyed: the manager uses the notification centre and the dispatch queues, which static
// destruction may already have taken.
AFSharedInstance<AFUploadManager> &uploadManagerHolder()
{
    static auto *holder = new AFSharedInstance<AFUploadManager>();
    return *holder;
}

namespace {
std::mutex g_optionsMutex;
AFUploadManager::Options &sharedOptions()
{
    // Allocated once and left alive like the holder above, so a late caller during exit still
    // finds valid options.
    static auto *options = new AFUploadManager::Options();
    return *options;
}
} // namespace

void resetSharedManagerOptions()
{
    // A manager that already exists keeps its own copy of the options; this affects the next one
    // made.
    std::lock_guard lock(g_optionsMutex);
    sharedOptions() = AFUploadManager::Options();
}

} // namespace afupload

std::shared_ptr<AFUploadManager> AFUploadManager::sharedManager()
{
    return afupload::uploadManagerHolder().get([] {
        Options options;
        {
            // The lock covers just the copy. Creating the manager may load tasks, which should not
            // hold up a caller installing options.
            std::lock_guard lock(afupload::g_optionsMutex);
            options = afupload::sharedOptions();
        }
        return create(options);
    });
}

void AFUploadManager::installSharedOptions(const Options &options)
{
    std::lock_guard lock(afupload::g_optionsMutex);
    afupload::sharedOptions() = options;
}

std::shared_ptr<AFUploadManager> AFUploadManager::create(Options options)
{
    auto manager = std::make_shared<AFUploadManager>(Passkey(), std::move(options));
    // Set-up takes a weak pointer to the manager, which is empty until a shared pointer owns it;
    // that is why this work is not in the constructor.
    manager->setUp();
    return manager;
}

qint64 AFUploadManager::maxUploadTasksPreference()
{
    const qint64 stored = platform::UserDefaults::standardUserDefaults().integerForKey(AFMaxUploadTasks);
    // Out-of-range values fall back to the default instead of being clamped: 5 stays 5, but 0 and
    // 9 both give 3.
    return stored >= 1 && stored <= 5 ? stored : kDefaultMaxConcurrentUploads;
}

AFUploadManager::AFUploadManager(Passkey, Options options)
    : m_options(std::move(options))
{
    // Registered in the constructor, so it is done before the set-up can load saved tasks.
    AFTransferTask::registerCodableClass();
    m_uploadQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("com.halvern.upload.queue"));
    m_maxConcurrentUploads = maxUploadTasksPreference();
    m_documentsFolder = m_options.documentsFolder.isEmpty() ? platform::documentsDirectory() : m_options.documentsFolder;
    m_tasksFilePath = QDir(m_documentsFolder).filePath(QStringLiteral("upload_tasks.plist"));
}

void AFUploadManager::setUp()
{
    // The observer holds a weak pointer, so its registration does not keep the manager alive.
    // Passing the manager as owner lets the destructor remove it.
    std::weak_ptr<AFUploadManager> weak = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        AFSettingsDidChangeNotification, nullptr, nullptr,
        [weak](const platform::Notification &notification) {
            if (auto self = weak.lock())
                self->settingsDidChange(notification);
        },
        this);
    if (m_options.loadTasksOnCreation)
        loadTasks();
}

AFUploadManager::~AFUploadManager()
{
    // Notifications are cut off first, then the save timer, so neither starts new work during
    // teardown. The waits block the destroying thread until the path walks have finished, while
    // the members still exist.
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(this);
    cleanupSaveResumeDataTimer();
    for (const std::shared_future<void> &walk : std::as_const(m_remotePathWalks))
        walk.wait();
    // A manager that goes away takes its uploads with it (a fresh start in tests).
    m_uploadQueue->cancelAllOperations();
}

// ---- the list ----------------------------------------------------------------------------------

QList<AFTransferTaskPtr> AFUploadManager::getUploadTasks() const
{
    QList<AFTransferTaskPtr> uploads;
    // List order is kept, and the result is a new list that callers may hold while the manager's
    // list changes.
    for (const AFTransferTaskPtr &task : m_tasks) {
        if (task->taskType() == AFTransferTask::Upload)
            uploads.append(task);
    }
    return uploads;
}

AFTransferTaskPtr AFUploadManager::taskWithID(const QString &taskID) const
{
    // The first match wins; an unknown identifier gives null.
    for (const AFTransferTaskPtr &task : m_tasks) {
        if (task->taskID() == taskID)
            return task;
    }
    return nullptr;
}

qint64 AFUploadManager::runningTasksCount() const
{
    qint64 count = 0;
    for (const AFTransferTaskPtr &task : m_tasks) {
        const qint64 status = task->status();
        if (status == AFTransferTask::Running || status == AFTransferTask::Verifying)
            ++count;
    }
    return count;
}

qint64 AFUploadManager::waitingTasksCount() const
{
    qint64 count = 0;
    for (const AFTransferTaskPtr &task : m_tasks) {
        if (task->status() == AFTransferTask::Waiting)
            ++count;
    }
    return count;
}

bool AFUploadManager::listContains(const AFTransferTaskPtr &task) const
{
    // Compares pointers, not identifiers: another task object with the same identifier does not
    // count as listed.
    return task && m_tasks.contains(task);
}

AFUploadManager::OperationPtr AFUploadManager::activeOperation(const QString &key) const
{
    std::lock_guard lock(m_operationsMutex);
    // Null for an unknown key. The returned pointer shares ownership, so the operation stays valid
    // even if another thread removes it from the map.
    return m_activeOperations.value(key);
}

QStringList AFUploadManager::activeOperationKeys() const
{
    std::lock_guard lock(m_operationsMutex);
    return m_activeOperations.keys();
}

void AFUploadManager::storeActiveOperation(const QString &key, const OperationPtr &operation)
{
    std::lock_guard lock(m_operationsMutex);
    // An operation already under this key is replaced without being cancelled, so a caller that
    // wants it stopped must take it out first.
    m_activeOperations.insert(key, operation);
}

AFUploadManager::OperationPtr AFUploadManager::takeActiveOperation(const QString &key)
{
    std::lock_guard lock(m_operationsMutex);
    // Lookup and removal happen under one lock, so of two threads taking the same key just one
    // gets the operation.
    return m_activeOperations.take(key);
}

// ---- events ------------------------------------------------------------------------------------

void AFUploadManager::announce(const QString &notification, const AFTransferTaskPtr &task)
{
    platform::NotificationCenter::defaultCenter().post(notification, this,
                                                       {{AFUploadManagerTaskKey, QVariant::fromValue(task)}});
}

void AFUploadManager::notifyUpdated(const AFTransferTaskPtr &task)
{
    // The delegate is held weakly; locking it keeps it alive through the call. The notification
    // goes out with or without a delegate, and after it.
    if (auto receiver = delegate())
        receiver->uploadManagerDidUpdateTask(this, task);
    announce(AFUploadManagerTaskUpdatedNotification, task);
}

// ---- operations and schedulers -----------------------------------------------------------------

AFUploadManager::OperationPtr AFUploadManager::makeOperation(const AFTransferTaskPtr &task) const
{
    if (m_options.operationFactory)
        return m_options.operationFactory(task);
    return AFSingleThreadUploadOperation::initWithTask(task);
}

std::shared_ptr<AFUploadScheduler> AFUploadManager::makeScheduler()
{
    if (!m_options.schedulerFactory)
        return nullptr;
    // Needs a manager owned by a shared pointer, which creation guarantees. The scheduler gets it
    // as its delegate interface.
    return m_options.schedulerFactory(std::static_pointer_cast<AFUploadSchedulerDelegate>(shared_from_this()));
}

// ---- settings ----------------------------------------------------------------------------------

void AFUploadManager::settingsDidChange(const platform::Notification &)
{
    // The notification does not tell which setting changed, so the limit is read again and an
    // unchanged value ends here, without disturbing running tasks.
    const qint64 limit = maxUploadTasksPreference();
    if (limit == m_maxConcurrentUploads)
        return;
    m_maxConcurrentUploads = limit;
    rescheduleTasksWithMaxConcurrent(limit);
}

// ---- per-task queues of folder uploads ---------------------------------------------------------

std::shared_ptr<platform::OperationQueue> AFUploadManager::getInitUploadQueueForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return nullptr;
    const QString taskID = task->taskID();
    std::lock_guard lock(m_initQueuesMutex);
    // The lookup inserts an empty entry that is filled under the same lock, so concurrent callers
    // for one task share a single queue. Its width of 1 runs the init requests one after another.
    auto &queue = m_taskInitUploadQueues[taskID];
    if (!queue)
        queue = std::make_shared<platform::OperationQueue>(QStringLiteral("InitUploadQueue-%1").arg(taskID), 1);
    return queue;
}

std::shared_ptr<platform::OperationQueue> AFUploadManager::ossUploadQueueForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return nullptr;
    const QString taskID = task->taskID();
    std::lock_guard lock(m_ossQueuesMutex);
    auto &queue = m_taskOSSUploadQueues[taskID];
    if (!queue) {
        // Width 2 is just the start: the first size adjustment sets 5 or 1. The byte count is
        // created together with the queue, and removal drops both.
        queue = std::make_shared<platform::OperationQueue>(QStringLiteral("OSSUploadQueue-%1").arg(taskID), 2);
        m_taskOSSUploadingSizes.insert(taskID, 0);
    }
    return queue;
}

void AFUploadManager::removeInitUploadQueueForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return;
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_initQueuesMutex);
        // Taken out under the lock but cancelled after it is released, so cancellation cannot
        // block or deadlock on the map. A later request for this task makes a new queue.
        queue = m_taskInitUploadQueues.take(task->taskID());
    }
    if (queue)
        queue->cancelAllOperations();
}

void AFUploadManager::removeOSSUploadQueueForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return;
    std::shared_ptr<platform::OperationQueue> queue;
    {
        std::lock_guard lock(m_ossQueuesMutex);
        queue = m_taskOSSUploadQueues.take(task->taskID());
        // With the count gone, a late adjustment from a finishing child finds nothing and returns
        // without reviving the entry.
        m_taskOSSUploadingSizes.remove(task->taskID());
    }
    if (queue)
        queue->cancelAllOperations();
}

void AFUploadManager::adjustOSSConcurrencyForTask(const AFTransferTaskPtr &task, qint64 fileSize, bool adding)
{
    if (!task || task->taskID().isEmpty())
        return;
    const QString taskID = task->taskID();
    std::lock_guard lock(m_ossQueuesMutex);
    const auto queue = m_taskOSSUploadQueues.value(taskID);
    if (!queue || !m_taskOSSUploadingSizes.contains(taskID))
        return;
    // The reference points into the hash, so it may be used only while the lock is held and
    // nothing is inserted.
    qint64 &inFlight = m_taskOSSUploadingSizes[taskID];
    // Subtraction stops at 0, so a size removed twice cannot make the count negative.
    inFlight = adding ? inFlight + fileSize : std::max<qint64>(0, inFlight - fileSize);
    // Small loads run wide, large ones singly. With 12 MiB in flight, adding 9 MiB gives 21 MiB,
    // above the 20 MiB limit, so the width is 1; when the 12 MiB file ends, 9 MiB remain and it
    // returns to 5. Exactly 20 MiB still gives 5.
    const int width = inFlight <= kOSSWideLimitBytes ? 5 : 1;
    if (queue->maxConcurrentOperationCount() != width)
        queue->setMaxConcurrentOperationCount(width);
}

std::optional<qint64> AFUploadManager::ossUploadingSize(const QString &taskID) const
{
    std::lock_guard lock(m_ossQueuesMutex);
    // No value means the task has no queue, which differs from 0, a queue with nothing in flight.
    if (!m_taskOSSUploadingSizes.contains(taskID))
        return std::nullopt;
    return m_taskOSSUploadingSizes.value(taskID);
}
