#pragma once

#include "platform/error.h"
#include "transfer/AFTransferTask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AFNetworkStatusChecker;
namespace platform {
class DispatchQueue;
class OperationQueue;
}

// Told about the status changes of a queue's tasks, on whichever thread the change happens.
// Every method has an empty default; the queue manager calls only the first.
class AFUploadTaskDelegate {
public:
    virtual ~AFUploadTaskDelegate() = default;
    virtual void uploadTaskDidChangeToStatus(const AFTransferTaskPtr &task, qint64 status) {}
    virtual void uploadTaskDidChangeToProgress(const AFTransferTaskPtr &task, double progress) {}
    virtual void uploadTaskDidChangeToSpeed(const AFTransferTaskPtr &task, double bytesPerSecond) {}
    virtual void completedAllTask() {}
};

// The queue manager's own error codes (AFUploadErrorDomain).
enum AFUploadQueueErrorCode : int {
    AFUploadQueueErrorNoSHA1 = -1,  // "无法计算文件SHA1"
    AFUploadQueueErrorNoFileID = -2, // "上传失败，未获取到文件ID"
};

// A named queue of upload tasks: pending tasks saved to "UploadTasks/<identifier>_tasks.plist" in
// the Documents folder, a history of the tasks completed in this run, an operation queue of at
// most three, and an admission rule that holds new tasks at status 8 unless the computer is on
// Wi-Fi or a wired network (or handleNetWorkState is 2).
//
//   checkAndAddTaskArray -> duplicate paths skipped -> network rule (8 or direct) -> save -> start rule
//   start rule: fewer than maxConcurrentOperationCount running -> first waiting task
//     -> operation named taskID: SHA-1 of the file -> performInitUploadWithFileName (topupload 1,
//        target "U_1_<targetID or 0>")
//     -> reply: instant upload or a file_id: 4 (to history); otherwise 5 -> save -> start rule
//
// Saves go through one serial writer per queue; each writes a whole snapshot atomically (0600) and
// a snapshot older than one already written is skipped, so the latest state wins.
class AFUploadQueueManager : public std::enable_shared_from_this<AFUploadQueueManager> {
    struct PrivateTag {};

public:
    static constexpr qint64 kStatusHeldByNetwork = AFTransferTask::WaitingForWiFi; // 8
    static constexpr int kMaxOperations = 3;
    static constexpr qint64 kHandleNetworkStateLift = 2;

    // The manager of an identifier ("default" when empty), made and registered on first request;
    // it becomes the current queue.
    static std::shared_ptr<AFUploadQueueManager> queueWithIdentifier(const QString &identifier);
    static std::shared_ptr<AFUploadQueueManager> currentQueue();
    // Destroys every registered manager (a fresh start of the engine).
    static void destroyAll();

    AFUploadQueueManager(PrivateTag, const QString &identifier);
    ~AFUploadQueueManager();
    AFUploadQueueManager(const AFUploadQueueManager &) = delete;
    AFUploadQueueManager &operator=(const AFUploadQueueManager &) = delete;

    QString identifier() const { return m_identifier; }
    QList<AFTransferTaskPtr> uploadTasks() const;
    QList<AFTransferTaskPtr> historyTasks() const;
    QList<AFTransferTaskPtr> fileDamagedTasks() const;
    platform::OperationQueue &uploadQueue() const { return *m_uploadQueue; }
    qint64 maxConcurrentOperationCount() const { return m_maxConcurrentOperationCount; }
    void setMaxConcurrentOperationCount(qint64 count) { m_maxConcurrentOperationCount = count; }
    qint64 handleNetWorkState() const { return m_handleNetWorkState; }
    void setHandleNetWorkState(qint64 state) { m_handleNetWorkState = state; }
    AFTransferTaskPtr currentTask() const;
    std::shared_ptr<AFUploadTaskDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<AFUploadTaskDelegate> &delegate);
    // The checker the network rule asks; the shared one unless set.
    void setNetworkStatusChecker(std::shared_ptr<AFNetworkStatusChecker> checker);
    // Flags kept for the owner; the manager does not read them.
    bool needReload() const { return m_needReload; }
    void setNeedReload(bool value) { m_needReload = value; }
    bool needRefreshHistorylist() const { return m_needRefreshHistorylist; }
    void setNeedRefreshHistorylist(bool value) { m_needRefreshHistorylist = value; }
    bool noLoadAllTask() const { return m_noLoadAllTask; }
    void setNoLoadAllTask(bool value) { m_noLoadAllTask = value; }
    bool isLoadingAllTask() const { return m_isLoadingAllTask; }
    void setIsLoadingAllTask(bool value) { m_isLoadingAllTask = value; }
    qint64 waitingTasksOfCount() const;

    // ---- admission -------------------------------------------------------------------------
    void checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks, std::function<void()> directBlock,
                              std::function<void()> onlyWifiBlock);
    void checkAndAddTaskArray(const QList<AFTransferTaskPtr> &tasks);
    void checkNetStateWithSetGlobal(bool setGlobal, const QList<AFTransferTaskPtr> &tasks,
                                    std::function<void()> directBlock, std::function<void()> onlyWifiBlock);

    // ---- controls --------------------------------------------------------------------------
    void startTask(const AFTransferTaskPtr &task);
    void pauseTask(const AFTransferTaskPtr &task);
    void retryTask(const AFTransferTaskPtr &task);
    void removeTask(const AFTransferTaskPtr &task);
    void removeTasksWithArray(const QList<AFTransferTaskPtr> &tasks);
    void startUploadTaskIfNecessary();
    void startUpload() { startUploadTaskIfNecessary(); }
    void startUploadTask(const AFTransferTaskPtr &task);
    void cancelAllUploadTask();
    void pauseAllUploadTask() { cancelAllUploadTask(); }
    void waitAllUploadTask() { cancelAllUploadTask(); }
    void startAllUploadTaskWithCompletion(std::function<void()> completion);
    void cleanAllTasksWithCompletion(std::function<void()> completion);

    // What an init-upload answer does to a task: an instant upload ("status" or "statuscode" 2)
    // or a non-empty "file_id" completes it and moves it to history; anything else fails it.
    // Then the file is saved and the start rule applied.
    void handleInitUploadReply(const AFTransferTaskPtr &task, const std::optional<QVariantMap> &reply,
                               const platform::OptionalError &error);

    // ---- the task file ---------------------------------------------------------------------
    void saveUploadingTasks();
    void updateUploadTask(const AFTransferTaskPtr &) { saveUploadingTasks(); }
    void loadSavedTasks();
    void loadDownloadingTasks() { loadSavedTasks(); }
    // Empty when the identifier cannot name a file (not a single safe path component).
    QString tasksFilePath() const;
    // Blocks until every save asked for so far has reached the file.
    void waitUntilSaved();

    AFTransferTaskPtr gainUploadingTask() const;
    qint64 gainCurrentLoadingTask() const;
    qint64 gainUploadingTaskCount() const;

    void destroy();

private:
    void setStatus(const AFTransferTaskPtr &task, qint64 status, bool tellDelegate);
    void tellDelegate(const AFTransferTaskPtr &task, qint64 status);
    void runTaskWork(const AFTransferTaskPtr &task);
    void cancelOperationOfTask(const AFTransferTaskPtr &task);
    void writeSnapshot(quint64 generation, const QByteArray &data);

    const QString m_identifier;
    std::unique_ptr<platform::OperationQueue> m_uploadQueue;
    std::shared_ptr<platform::DispatchQueue> m_saveQueue;

    mutable std::recursive_mutex m_uploadTasksMutex;
    QList<AFTransferTaskPtr> m_uploadTasks;
    mutable std::mutex m_historyTasksMutex;
    QList<AFTransferTaskPtr> m_historyTasks;
    mutable std::mutex m_fileDamagedTasksMutex;
    QList<AFTransferTaskPtr> m_fileDamagedTasks;
    QStringList m_uploadPathKeys; // only ever cleared

    std::atomic<qint64> m_maxConcurrentOperationCount{kMaxOperations};
    std::atomic<qint64> m_handleNetWorkState{0};
    mutable std::mutex m_stateMutex; // currentTask, delegate, checker
    AFTransferTaskPtr m_currentTask;
    std::weak_ptr<AFUploadTaskDelegate> m_delegate;
    std::shared_ptr<AFNetworkStatusChecker> m_networkStatusChecker;
    bool m_needReload = false;
    bool m_needRefreshHistorylist = false;
    bool m_noLoadAllTask = false;
    bool m_isLoadingAllTask = false;

    quint64 m_saveGeneration = 0;          // under m_uploadTasksMutex
    std::atomic<quint64> m_writtenGeneration{0}; // on the save queue
};
