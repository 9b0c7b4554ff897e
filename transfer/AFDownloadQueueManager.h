#pragma once

#include "platform/error.h"
#include "platform/notification_center.h"
#include "transfer/AFDownloadOperation.h"
#include "transfer/AFTransferTask.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class AFDownloadQueueManager;
class AFNetworkStatusChecker;

namespace platform {
class DispatchQueue;
class DispatchTimer;
class OperationQueue;
struct URLResponse;
} // namespace platform

// The queue's own errors (missing file identifiers, an empty address).
enum AFDownloadQueueErrorCode : int {
    AFDownloadQueueErrorMissingIdentifiers = -1001, // "无法获取下载地址：缺少文件标识"
    AFDownloadQueueErrorNoAddress = -1002,          // "获取下载地址失败"
};

// Receiver of a download queue's task events; every callback is optional (the defaults do nothing).
// Status and speed callbacks arrive on the main thread or on the thread of the call that caused them.
class AFDownloadTaskDelegate {
public:
    virtual ~AFDownloadTaskDelegate() = default;
    // A task was accepted (its status then), waits for Wi-Fi (8), fetches its address or
    // downloads (1), was paused (3), completed (4) or failed finally (5).
    virtual void downloadTaskDidChangeToStatus(const AFTransferTaskPtr &, qint64 /*status*/) {}
    virtual void downloadTaskDidChangeToProgress(const AFTransferTaskPtr &, float /*progress*/) {}
    virtual void downloadTaskDidChangeToSpeed(const AFTransferTaskPtr &, float /*bytesPerSecond*/) {}
    // Declared for receivers; the queue never sends it.
    virtual void downloadTaskDidReceiveResponse(const AFTransferTaskPtr &, const platform::URLResponse &) {}
    // A completed download left the active list empty.
    virtual void completedAllDownloadTask() {}
};

// A named download queue beside the download manager, kept per identifier for the life of the
// process (the application uses the one named "default"). Each queue has its own active list
// (downloadTasks), history and final failures, its own operation queue, de-duplication by SHA-1,
// automatic retries, a Wi-Fi-only wait and its own task file.
//
//   add → validate, skip duplicates → waiting (0) → startNextWaitingTask (limit, Wi-Fi → 8)
//       → address (fetchDownloadURLForTask, task running meanwhile) → performDownloadTask:
//         same SHA-1 downloading → held back (0) | complete file at the path → completed (4)
//         | AFMultiThreadDownloadOperation with 1 to 4 connections → running (1)
//       → taskDidComplete (4, copies to held-back duplicates, history)
//       | taskDidFail (5: retried after 2, 4, 8 s for time-outs and lost connections, else final)
//
// Progress is cached per task and handed to the delegate every 0.5 s. Pause, cancel and removal
// release the task's SHA-1 and let the first task held back under it take over.
//
// Threads: public operations on the main thread; address replies, operation results, timer ticks
// and retries on the main thread; the task file is written on "com.halvern.download.persistence".
class AFDownloadQueueManager : public std::enable_shared_from_this<AFDownloadQueueManager> {
    struct Passkey {};
public:
    static constexpr const char *kDefaultIdentifier = "default";
    static constexpr qint64 kMaxTaskSize = 107374182400LL; // 100 GiB, included

    using DownloadURLCompletion =
        std::function<void(const QString &fileID, const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                           const QVariant &fileName, const platform::OptionalError &error)>;

    struct Options {
        // The folder of "<identifier>_tasks.plist"; empty: <application support>/<bundle
        // identifier>/DownloadTasks.
        QString tasksFolder{};
        // The folder new downloads go to; empty: the user's Downloads folder.
        QString downloadsFolder{};
        // Makes the operation of a download; empty: AFMultiThreadDownloadOperation.
        AFDownloadOperationFactory operationFactory{};
        // Asks for a file's download address; empty: AFFileOperationManager.
        std::function<void(const AFFileNodePtr &file, DownloadURLCompletion completion)> fetchDownloadURL{};
        // The network status checker asked whether to wait for Wi-Fi; empty: the shared one.
        std::shared_ptr<AFNetworkStatusChecker> networkChecker{};
        // Runs `work` on the main queue after `seconds` (automatic retries); empty: a main-queue timer.
        std::function<void(double seconds, std::function<void()> work)> runAfter{};
        // Hands accepted file tasks (and started folder tasks) to the download manager as well.
        bool handOverToTransferManager = true;
    };

    // The queue of an identifier (a missing or empty one means "default"), made on first use and
    // kept; it becomes the current queue.
    static std::shared_ptr<AFDownloadQueueManager> queueWithIdentifier(const QString &identifier);
    // The current queue, else the "default" one.
    static std::shared_ptr<AFDownloadQueueManager> currentQueue();
    // A queue outside the registry, with its own options (started, loaded and observing as a
    // registered one is).
    static std::shared_ptr<AFDownloadQueueManager> create(const QString &identifier, Options options);

    AFDownloadQueueManager(Passkey, QString identifier, Options options);
    ~AFDownloadQueueManager();
    AFDownloadQueueManager(const AFDownloadQueueManager &) = delete;
    AFDownloadQueueManager &operator=(const AFDownloadQueueManager &) = delete;

    // Stops the timer, saves the list, cancels every operation, empties the lists, stops observing
    // and leaves the registry.
    void destroy();

    // ---- lists ----------------------------------------------------------------------------------
    QList<AFTransferTaskPtr> downloadTasks() const;
    QList<AFTransferTaskPtr> historyTasks() const;
    QList<AFTransferTaskPtr> failedTasks() const;
    AFTransferTaskPtr taskForID(const QString &taskID) const;

    // ---- adding ---------------------------------------------------------------------------------
    // Asks for the address; the name in the reply names the local file, which is made unique in
    // the downloads folder (an unsafe name adds nothing).
    void addDownloadTaskWithFileID(const QString &fileID, const QString &fileName, const QString &pickCode, qint64 fileSize);
    void addFolderDownloadTask(const AFTransferTaskPtr &task);
    void addDownloadTasks(const QList<AFTransferTaskPtr> &tasks) { checkAndAddTaskArray(tasks); }
    void checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks);
    static bool validateTask(const AFTransferTaskPtr &task);
    // A fresh path for the name in the downloads folder, or std::nullopt for an unsafe name.
    std::optional<QString> downloadPathForFileName(const QString &fileName) const;

    // ---- controls -------------------------------------------------------------------------------
    void startTask(const AFTransferTaskPtr &task);
    void pauseTask(const AFTransferTaskPtr &task);
    void cancelTask(const AFTransferTaskPtr &task);
    void retryTask(const AFTransferTaskPtr &task);
    void removeTask(const AFTransferTaskPtr &task);
    void removeTasksWithArray(const QList<AFTransferTaskPtr> &tasks);
    void startAllWaitingTasks();
    void pauseAllDownloadTask();
    void cancelAllDownloadTask();
    void cleanAllTasksWithCompletion(const std::function<void()> &completion);

    // ---- scheduling and running (AFDownloadQueueManager_run.cpp) -------------------------------
    bool canStartNewDownload() const;
    qint64 gainDownloadingTaskCount() const;
    qint64 gainWaitingTaskCount() const;
    void startNextWaitingTask();
    void startDownloadTask(const AFTransferTaskPtr &task);
    void fetchDownloadURLForTask(const AFTransferTaskPtr &task);
    void performDownloadTask(const AFTransferTaskPtr &task);
    // 1 up to 20 MiB; above, size / 10 MiB raised to 2 and capped at 4.
    static qint64 connectionCountForSize(qint64 totalSize);
    void updateTask(const AFTransferTaskPtr &task, float progress);
    void updateTaskSpeed(const AFTransferTaskPtr &task, float speed);
    void taskDidComplete(const AFTransferTaskPtr &task);
    void taskDidFail(const AFTransferTaskPtr &task, const platform::Error &error);
    void batchUpdateProgress();
    void startProgressUpdateTimer();
    void stopProgressUpdateTimer();

    // ---- task file, retries, Wi-Fi (AFDownloadQueueManager_persistence.cpp) --------------------
    // Empty when the identifier cannot name a file.
    QString tasksFilePath() const;
    void saveDownloadingTasks();
    // Blocks until the saves asked for so far were written.
    void waitForPendingSaves() const;
    void loadSavedTasks();
    void loadDownloadingTasks() { loadSavedTasks(); }
    static bool shouldRetryTask(const AFTransferTaskPtr &task, const platform::Error &error);
    static double retryDelayForTask(const AFTransferTaskPtr &task);
    void autoRetryTask(const AFTransferTaskPtr &task, double delay);
    void setDownloadWiFiOnly(bool wifiOnly);
    bool shouldWaitForWiFi() const;
    void handleNetworkStateChanged(bool wifiAvailable);

    // ---- fields ---------------------------------------------------------------------------------
    QString identifier() const { return m_identifier; }
    // Held weakly.
    void setDelegate(const std::weak_ptr<AFDownloadTaskDelegate> &delegate);
    std::shared_ptr<AFDownloadTaskDelegate> delegate() const;
    qint64 maxConcurrentDownloadCount() const;
    // Does not change the operation queue's width.
    void setMaxConcurrentDownloadCount(qint64 count);
    bool wifiOnly() const;
    AFTransferTaskPtr currentTask() const;
    int operationQueueWidth() const;

private:
    void setUp();
    void registerNotifications();
    void applicationWillTerminate(const platform::Notification &notification);
    void applicationDidEnterBackground(const platform::Notification &notification);
    void runAfter(double seconds, std::function<void()> work);
    void sendStatus(const AFTransferTaskPtr &task, qint64 status, bool onMain);
    // Releases the task's SHA-1 (when it holds it) and starts the first task held back under it.
    void releaseSHA1(const AFTransferTaskPtr &task);
    // Forgets every SHA-1 and held-back list (every operation was cancelled).
    void clearSHA1State();
    bool isHeldBack(const AFTransferTaskPtr &task) const;
    void dropHeldBack(const AFTransferTaskPtr &task);
    void completeHeldBackTasks(const AFTransferTaskPtr &task);
    AFDownloadOperationPtr takeOperation(const QString &taskID);
    void cancelEveryOperation();
    // Cancels every operation and gives the tasks that were running `status`.
    void setStatusOfRunningTasks(qint64 status);
    AFDownloadOperationPtr makeOperation(const AFTransferTaskPtr &task, qint64 threadCount);
    void handleOperationFinished(const std::weak_ptr<AFTransferTask> &task,
                                 const std::weak_ptr<AFDownloadOperation> &operation);
    void writeTasksFile(const QList<AFTransferTaskPtr> &tasks) const;
    static QString defaultTasksFolder();

    const QString m_identifier;
    Options m_options;
    const QString m_tasksFolder;
    std::weak_ptr<AFDownloadTaskDelegate> m_delegate;

    mutable std::recursive_mutex m_taskArrayLock; // the three lists
    QList<AFTransferTaskPtr> m_downloadTaskArray;
    QList<AFTransferTaskPtr> m_historyTasks;
    QList<AFTransferTaskPtr> m_failedTasks;
    bool m_wifiOnly = false;
    qint64 m_maxConcurrentDownloadCount = 3;
    AFTransferTaskPtr m_currentTask;

    mutable std::mutex m_sha1Lock;
    QSet<QString> m_downloadingSHA1Set;
    QHash<QString, QString> m_sha1Owner; // SHA-1 → taskID of the task downloading it
    QHash<QString, QList<AFTransferTaskPtr>> m_pendingSHA1Tasks;

    mutable std::mutex m_operationLock;
    QHash<QString, AFDownloadOperationPtr> m_operationMap;

    // Main thread only.
    QHash<QString, double> m_taskProgressCache;
    QHash<QString, float> m_taskSpeedCache;
    std::shared_ptr<platform::DispatchTimer> m_progressUpdateTimer;

    std::unique_ptr<platform::OperationQueue> m_downloadQueue;
    std::shared_ptr<platform::DispatchQueue> m_persistenceQueue;
    platform::ObserverGuard m_powerOffObserver;
    platform::ObserverGuard m_miniaturizeObserver;
};
