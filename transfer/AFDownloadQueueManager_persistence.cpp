// The download queue's task file, its automatic retries and its Wi-Fi-only wait.
#include "transfer/AFDownloadQueueManager.h"

#include "net/AFNetworkStatusChecker.h"
#include "platform/application_notifications.h"
#include "platform/bundle_info.h"
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"
#include "transfer/AFDownloadQueueTaskFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcDownloadQueue)

namespace {

// Task files hold a few thousand tasks at most; a larger file is not ours.
constexpr qint64 kMaxTasksFileSize = 256LL * 1024 * 1024;
constexpr qint64 kMaxAutomaticRetries = 3;

// Any code outside this list makes shouldRetryTask() answer no, and taskDidFail() then moves the
// task to the failed list at once.
bool isRetryableCode(int code)
{
    return code == -1001 || code == -1004 || code == -1005;
}

} // namespace

// ---- the task file ------------------------------------------------------------------------------

QString AFDownloadQueueManager::defaultTasksFolder()
{
    QString bundle = platform::bundleInfoString(QStringLiteral("CFBundleIdentifier"));
    if (bundle.isEmpty())
        bundle = platform::kApplicationFolderName;
    return platform::applicationSupportBaseDirectory() + QLatin1Char('/') + bundle + QStringLiteral("/DownloadTasks");
}

QString AFDownloadQueueManager::tasksFilePath() const
{
    // Permissions are set only on a folder this call has just created; an existing folder keeps
    // the ones it has.
    const QString &folder = m_tasksFolder;
    if (!QFileInfo(folder).exists()) {
        // The file holds download addresses: the folder is the user's alone.
        if (!QDir().mkpath(folder))
            qCCritical(lcDownloadQueue).noquote() << QStringLiteral("Failed to create tasks directory: %1").arg(folder);
        else
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The identifier names one file inside the folder, or none.
    return platform::safePathInFolder(folder, QStringLiteral("%1_tasks.plist").arg(m_identifier)).value_or(QString());
}

// Returns before anything is written; waitForPendingSaves() is the call that blocks. The list is
// read when the queued block runs, not when the save is requested, so a late block writes the list
// as it is by then. The weak pointer keeps a queued save from prolonging the manager's life; once
// the manager is gone, the block does nothing.
void AFDownloadQueueManager::saveDownloadingTasks()
{
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    m_persistenceQueue->async([weak] {
        if (auto self = weak.lock())
            self->writeTasksFile(self->downloadTasks());
    });
}

void AFDownloadQueueManager::writeTasksFile(const QList<AFTransferTaskPtr> &tasks) const
{
    // An empty path means the identifier gave no file inside the folder, so nothing is saved.
    const QString path = tasksFilePath();
    if (path.isEmpty())
        return;
    // Tasks that cannot be archived are already left out here. If the whole list cannot be
    // encoded, the method returns before touching the file on disk.
    const auto data = AFDownloadQueueTaskFile::encode(tasks);
    if (!data)
        return;
    // Mode 0600 lets only the owner read and write the file. An error is logged and not returned,
    // so callers cannot tell that a save failed.
    if (const auto error = platform::writeFileAtomically(path, *data, 0600))
        qCCritical(lcDownloadQueue).noquote() << QStringLiteral("Failed to save tasks: %1").arg(error->localizedDescription);
}

// The empty block returns once the queue has reached it, behind the saves queued earlier; this
// relies on the queue running its blocks in order. On the queue itself a sync would wait for its
// own caller, hence the check.
void AFDownloadQueueManager::waitForPendingSaves() const
{
    if (!m_persistenceQueue->isCurrent())
        m_persistenceQueue->sync([] {});
}

// Appends to the current list instead of replacing it, so a second call would add the saved tasks
// again. It starts no download.
void AFDownloadQueueManager::loadSavedTasks()
{
    // A missing file is normal before the first save and is not logged.
    const QString path = tasksFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    platform::OptionalError error;
    const auto data = platform::readWholeFile(path, &error, kMaxTasksFileSize);
    if (!data) {
        qCCritical(lcDownloadQueue).noquote()
            << QStringLiteral("Failed to load tasks file: %1").arg(error ? error->localizedDescription : QString());
        return;
    }
    QList<AFTransferTaskPtr> kept;
    for (const AFTransferTaskPtr &task : AFDownloadQueueTaskFile::decode(*data)) {
        // No operation exists for a task read from disk. Left as Running, it would take up a slot
        // in gainDownloadingTaskCount(), and startNextWaitingTask(), which picks only Waiting
        // tasks, would pass it over.
        if (task->status() == AFTransferTask::Running)
            task->setStatus(AFTransferTask::Waiting);
        if (validateTask(task))
            kept.append(task);
    }
    // Decoding and validation are done by now, so the lock is held for the append alone.
    std::lock_guard lock(m_taskArrayLock);
    m_downloadTaskArray.append(kept);
}

// ---- save observers -----------------------------------------------------------------------------

void AFDownloadQueueManager::registerNotifications()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // Both handlers capture the manager weakly, so being registered does not keep it alive.
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    m_powerOffObserver = platform::ObserverGuard(
        center, center.addObserver(platform::kWorkspaceWillPowerOffNotification, nullptr, nullptr,
                                   [weak](const platform::Notification &notification) {
                                       if (auto self = weak.lock())
                                           self->applicationWillTerminate(notification);
                                   }));
    m_miniaturizeObserver = platform::ObserverGuard(
        center, center.addObserver(platform::kWindowDidMiniaturizeNotification, nullptr, nullptr,
                                   [weak](const platform::Notification &notification) {
                                       if (auto self = weak.lock())
                                           self->applicationDidEnterBackground(notification);
                                   }));
}

void AFDownloadQueueManager::applicationWillTerminate(const platform::Notification &)
{
    saveDownloadingTasks();
}

// Runs when a window is miniaturized, as registered above. It only saves the list; downloads go
// on.
void AFDownloadQueueManager::applicationDidEnterBackground(const platform::Notification &)
{
    saveDownloadingTasks();
}

// ---- automatic retries --------------------------------------------------------------------------

bool AFDownloadQueueManager::shouldRetryTask(const AFTransferTaskPtr &task, const platform::Error &error)
{
    // Only the code counts, whatever the domain: the queue's own -1001 is retried as a time-out.
    return task->retryCount() < kMaxAutomaticRetries && isRetryableCode(error.code);
}

// The delay doubles with the retry count and is capped at 10 seconds: counts 0, 1 and 2 give 2, 4
// and 8 seconds, and 3 would give 16, cut to 10. shouldRetryTask() refuses a count of 3, so
// taskDidFail() does not reach the cap.
double AFDownloadQueueManager::retryDelayForTask(const AFTransferTaskPtr &task)
{
    return std::min(2.0 * std::pow(2.0, double(task->retryCount())), 10.0);
}

void AFDownloadQueueManager::runAfter(double seconds, std::function<void()> work)
{
    // A supplied runAfter option replaces the main queue's timer entirely and gets the delay in
    // seconds, unrounded.
    if (m_options.runAfter) {
        m_options.runAfter(seconds, std::move(work));
        return;
    }
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(qint64(std::llround(seconds * 1000))), std::move(work));
}

// The closure holds the task strongly but the manager weakly: the task survives the wait, while a
// destroyed manager simply drops the retry.
void AFDownloadQueueManager::autoRetryTask(const AFTransferTaskPtr &task, double delay)
{
    std::weak_ptr<AFDownloadQueueManager> weak = weak_from_this();
    runAfter(delay, [weak, task] {
        auto self = weak.lock();
        // A task paused, cancelled or restarted meanwhile is left alone.
        if (self && task->status() == AFTransferTask::Failed)
            self->retryTask(task);
    });
}

// ---- Wi-Fi --------------------------------------------------------------------------------------

bool AFDownloadQueueManager::shouldWaitForWiFi() const
{
    if (!wifiOnly())
        return false;
    const auto checker = m_options.networkChecker ? m_options.networkChecker : AFNetworkStatusChecker::sharedChecker();
    return checker->shouldWaitForWiFi();
}

void AFDownloadQueueManager::setDownloadWiFiOnly(bool wifiOnly)
{
    {
        // The lock covers only the flag and is released before the calls below, since the queue's
        // methods take it themselves.
        std::lock_guard lock(m_taskArrayLock);
        m_wifiOnly = wifiOnly;
    }
    if (!wifiOnly)
        startAllWaitingTasks();
    else if (shouldWaitForWiFi())
        pauseAllDownloadTask();
}

void AFDownloadQueueManager::handleNetworkStateChanged(bool wifiAvailable)
{
    if (!wifiAvailable) {
        if (!wifiOnly())
            return;
        // Parked tasks are not Waiting, so startNextWaitingTask() skips them until their status is
        // changed back.
        setStatusOfRunningTasks(AFTransferTask::WaitingForWiFi);
        return;
    }
    // Wi-Fi is back: tasks that waited for it continue, unless the queue still waits for Wi-Fi
    // by its own choice.
    if (wifiOnly())
        return;
    {
        std::lock_guard lock(m_taskArrayLock);
        for (const AFTransferTaskPtr &task : std::as_const(m_downloadTaskArray)) {
            if (task->status() == AFTransferTask::WaitingForWiFi)
                task->setStatus(AFTransferTask::Waiting);
        }
    }
    // Called after the lock is released, because it takes the same one. It starts at most one
    // task, however many have just become Waiting; taskDidComplete() and a final taskDidFail()
    // each call it again.
    startNextWaitingTask();
}
