#pragma once

#include "platform/error.h"
#include "platform/file_util.h"
#include "transfer/AFDownloadOperation.h"
#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferTask.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class AFSharedDownloadSessions;
class AFTransferConfig;
class AFTransferManager;
namespace platform {
class DispatchQueue;
class MainQueueBatch;
class OperationQueue;
struct Notification;
} // namespace platform

// Posted by the application on quit (no sender, no payload); download operations observe it
// synchronously and persist their progress and segment resume data.
inline const QString AFForceStateAllDownloadTasks = QStringLiteral("AFForceStateAllDownloadTasks");
// The manager's events, posted on the main queue with the manager as sender; the task travels
// under AFTransferManagerTaskKey (a QVariant holding an AFTransferTaskPtr).
inline const QString AFTransferManagerTaskKey = QStringLiteral("AFTransferManagerTaskKey");
inline const QString AFTransferManagerTaskAddedNotification = QStringLiteral("AFTransferManagerTaskAddedNotification");
inline const QString AFTransferManagerTaskUpdatedNotification = QStringLiteral("AFTransferManagerTaskUpdatedNotification");
inline const QString AFTransferManagerTaskCompletedNotification = QStringLiteral("AFTransferManagerTaskCompletedNotification");
inline const QString AFTransferManagerTaskFailedNotification = QStringLiteral("AFTransferManagerTaskFailedNotification");
inline const QString AFTransferManagerTaskRemovedNotification = QStringLiteral("AFTransferManagerTaskRemovedNotification");
inline const QString AFTransferManagerDidReloadTasks = QStringLiteral("AFTransferManagerDidReloadTasks");
inline const QString AFTransferManagerNeedsDelegate = QStringLiteral("AFTransferManagerNeedsDelegate");
// User information "taskID": the removed task's identifier (the empty string when it has none).
inline const QString AFTransferTaskMemoryCleanupNotification = QStringLiteral("AFTransferTaskMemoryCleanupNotification");

// Receiver of per-task events, called on the main queue. A task of nullptr in didUpdateTask
// asks the receiver to reload its whole list.
class AFTransferManagerDelegate {
public:
    virtual ~AFTransferManagerDelegate() = default;
    virtual void transferManagerDidAddTask(AFTransferManager *, const AFTransferTaskPtr &) {}
    virtual void transferManagerDidUpdateTask(AFTransferManager *, const AFTransferTaskPtr &) {}
    virtual void transferManagerDidCompleteTask(AFTransferManager *, const AFTransferTaskPtr &) {}
    virtual void transferManagerDidFailTask(AFTransferManager *, const AFTransferTaskPtr &, const platform::Error &) {}
    virtual void transferManagerDidRemoveTask(AFTransferManager *, const AFTransferTaskPtr &) {}
};

// The process-wide download manager: the one ordered list of transfer tasks, the admission of
// downloads against the limit, the user's start, pause, cancel, retry and remove requests, and
// the list's file "TransferTasks.plist" in the application-support folder.
//
// Threads: the list and every admission decision belong to the serial task queue
// "com.halvern.transfer.taskqueue"; events reach the delegate and observers on the main queue;
// operations run on "com.halvern.transfer.queue". The synchronous readers (allTasks, counts,
// taskWithID, getDownloadTasks) wait for the task queue, or read directly when called on it.
//
// Saving: every change asks for a save; a serial writer takes a snapshot of the list when it
// writes, so requests that pile up while a write runs are served by one later write, and the
// file always ends holding the latest list. Each write replaces the file atomically (synced,
// the folder too) and leaves it readable by the user only: it holds download addresses.
class AFTransferManager : public AFFolderDownloadSchedulerDelegate,
                          public std::enable_shared_from_this<AFTransferManager> {
    struct Passkey {};

public:
    struct Options {
        // The folder of TransferTasks.plist, TransferResumeData, FolderDownloadResumeData and
        // UploadResumeData; empty: <application support>/Halvern.
        QString supportFolder;
        // Consulted before each step of every write of the list (see platform::AtomicWriteOptions).
        std::function<bool(platform::AtomicWriteStep)> failWriteStep;
        // Empty: the shared configuration and folder scheduler.
        std::shared_ptr<AFTransferConfig> config;
        std::shared_ptr<AFFolderDownloadScheduler> folderScheduler;
        bool loadTasksOnCreation = true;
        // Seconds since 1970, read by the throttles of progress events (any thread); empty: the
        // system clock.
        std::function<double()> clock;
    };

    // Work of folder tasks that the folder-download code supplies. Without it, pausing and
    // cancelling a folder task only set its status, retrying resets it, and starting leaves it
    // waiting for its folder structure.
    struct FolderDownloadHandler {
        std::function<void(const AFTransferTaskPtr &)> start;
        std::function<void(const AFTransferTaskPtr &)> pause;
        std::function<void(const AFTransferTaskPtr &)> cancel;
        std::function<void(const AFTransferTaskPtr &)> retry;
    };

    static std::shared_ptr<AFTransferManager> sharedManager();
    static std::shared_ptr<AFTransferManager> create(Options options);

    AFTransferManager(Passkey, Options options);
    ~AFTransferManager() override;
    AFTransferManager(const AFTransferManager &) = delete;
    AFTransferManager &operator=(const AFTransferManager &) = delete;

    // ---- wiring ---------------------------------------------------------------------------------
    void setDelegate(const std::weak_ptr<AFTransferManagerDelegate> &delegate);
    std::shared_ptr<AFTransferManagerDelegate> delegate() const;
    // Asked for a delegate when an update finds none (the main window's controller, if any).
    void setDelegateProvider(std::function<std::shared_ptr<AFTransferManagerDelegate>()> provider);
    // Replaces the operations the manager makes (default: AFMultiThreadDownloadOperation).
    void setDownloadOperationFactory(AFDownloadOperationFactory factory);
    void setFolderDownloadHandler(FolderDownloadHandler handler);
    // Removes an upload task's resume data; default: its folder under UploadResumeData.
    void setUploadResumeDataRemover(std::function<void(const QString &taskID)> remover);

    QString tasksFilePath() const { return m_tasksFilePath; }
    QString supportFolder() const { return m_supportFolder; }
    std::shared_ptr<AFTransferConfig> config() const { return m_config; }
    std::shared_ptr<AFFolderDownloadScheduler> folderScheduler() const { return m_folderScheduler; }
    int operationQueueWidth() const;

    // ---- the list -------------------------------------------------------------------------------
    QList<AFTransferTaskPtr> allTasks() const;
    QList<AFTransferTaskPtr> getDownloadTasks() const;
    // The waiting tasks the main window starts when the list reloads: those that hold bytes
    // already, and those that were running or verifying when the list was last written (a
    // single-stream or folder download saves no bytes while it runs, yet left its partial data).
    QList<AFTransferTaskPtr> tasksToStartAfterReload() const;
    AFTransferTaskPtr taskWithID(const QString &taskID) const;
    qint64 runningTasksCount() const; // status 1 or 2, any type
    qint64 waitingTasksCount() const; // status 0, any type
    // The live operation of a task, if any.
    AFDownloadOperationPtr operationForTaskID(const QString &taskID) const;

    struct DownloadDetails {
        qint64 totalSize = 0;
        QList<platform::HTTPCookie> downloadCookies;
        QString expectedSHA1;
        QString fileCategory;
        qint64 videoType = 0;
        QString thumbnailURL;
        QString fileSHA1;
        // For a file added without address (its address request failed): the file's pick code,
        // with which a start of the task asks the address again.
        QString pickCode;
    };
    // Adds a waiting download (not started) and announces it; returns the task (null when the
    // name or local path is missing).
    AFTransferTaskPtr addDownloadTask(const QString &name, const QString &remoteURL, const QString &localPath,
                                      qint64 itemType, const DownloadDetails &details);
    // Appends a task made elsewhere (a folder task, an upload), announces and saves it.
    void addTask(const AFTransferTaskPtr &task);

    // Marks a task of the list failed with `error`: on the task queue (so after every add queued
    // before it), then AFTransferManagerTaskFailedNotification and the delegate's didFailTask on the
    // main queue, and a save. A task the list does not hold is left alone.
    void failTask(const AFTransferTaskPtr &task, const platform::Error &error);
    // The code (domain AFTransferErrorDomain) of a download started with nothing to fetch.
    static constexpr int kErrorNoAddress = 1002;

    // ---- requests (AFTransferManager_schedule.cpp) ----------------------------------------------
    void startTask(const AFTransferTaskPtr &task);
    void pauseTask(const AFTransferTaskPtr &task);
    void cancelTask(const AFTransferTaskPtr &task);
    void retryTask(const AFTransferTaskPtr &task);
    void removeTask(const AFTransferTaskPtr &task);
    void removeAllTasks();
    void startAllWaitingTasks();
    void pauseAllRunningTasks();
    void cancelAllTasks();
    void clearAllTasks();
    qint64 cleanupTempFileUploadTasks();
    static bool shouldSkipTempFile(const QString &fileName);
    void rescheduleTasksWithMaxConcurrent(qint64 limit);
    void scheduleNextWaitingTask();

    // ---- operations and events (AFTransferManager_operations.cpp) -------------------------------
    AFDownloadOperationPtr createOperationForTask(const AFTransferTaskPtr &task);
    AFDownloadOperationPtr createDownloadOperationForTask(const AFTransferTaskPtr &task);
    void notifyTaskUpdated(const AFTransferTaskPtr &task);
    void cleanupCompletedOperations();

    // ---- persistence (AFTransferManager_persistence.cpp) ----------------------------------------
    // Asks for the list to be written (after the work already queued on the task queue) and
    // returns at once.
    void saveTasks();
    // Blocks until every save asked for so far has been written (or has failed); false when
    // `timeout` passed first.
    bool waitForPendingSaves(std::chrono::milliseconds timeout);
    // Number of writes of the list attempted so far.
    qint64 writeCount() const;
    void loadTasks();
    // Off the main thread: removes the partial files and cut resume temporaries that downloads
    // killed at a bad moment left in the listed tasks' folders (see AFPartialFileSweep).
    void sweepLeftoverPartialFiles();
    void tryRecoverTasksFromResumeData();
    void clearResumeDataForTask(const AFTransferTaskPtr &task);
    void clearDownloadResumeDataForTask(const AFTransferTaskPtr &task);
    // A download that is never to continue leaves no partial file: the temporary file of its
    // operation, or, without one, the file its saved segment plan names.
    void removePartialFileOfTask(const AFTransferTaskPtr &task, const AFDownloadOperationPtr &operation);
    void clearFolderDownloadResumeData(const AFTransferTaskPtr &task);
    void clearTaskDataForRemovedTask(const AFTransferTaskPtr &task);
    void cleanupAllResumeData();
    QString transferResumeDataFolder() const;
    QString folderResumeDataFolder() const;
    QString uploadResumeDataFolder() const;

    // ---- folder downloads (AFTransferManagerFolder.cpp) ------------------------------------------
    // Creates the local root folder and adds a waiting folder task (null when the folder cannot
    // be made or the name or path is empty). The task is returned before it joins the list.
    AFTransferTaskPtr addFolderDownloadTaskWithName(const QString &name, const QString &pickCode,
                                                    const QString &localPath);
    // Fetches the folder's structure and hands the folder to the scheduler (main queue).
    void startFolderDownloadTask(const AFTransferTaskPtr &task);
    void pauseFolderDownloadTask(const AFTransferTaskPtr &task);
    void cancelFolderDownloadTask(const AFTransferTaskPtr &task);
    // The failed children, or only those of `fileIDs`, go back to waiting and the folder runs.
    void retryFolderDownloadTask(const AFTransferTaskPtr &task,
                                 const std::optional<QSet<QString>> &fileIDs = std::nullopt);

    // ---- folder children (AFTransferManagerFolderChildren.cpp) -----------------------------------
    void startActualChildFileDownload(const AFFileNodePtr &child, const AFTransferTaskPtr &folder);
    void childFileDownloadCompleted(const AFFileNodePtr &child, const AFTransferTaskPtr &folder);
    void childFileDownloadFailed(const AFFileNodePtr &child, const platform::Error &error,
                                 const AFTransferTaskPtr &folder);
    void childFileDownloadProgress(const AFFileNodePtr &child, double progress, const AFTransferTaskPtr &folder);
    void cancelActiveChildFileOperationsForFolderTask(const AFTransferTaskPtr &folder);

    // ---- AFFolderDownloadSchedulerDelegate (main queue) -------------------------------------------
    void folderSchedulerDidStartFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task) override;
    void folderSchedulerDidStartChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &child,
                                          const AFTransferTaskPtr &folder) override;
    void folderSchedulerWillStartChildFiles(AFFolderDownloadScheduler *, const AFFileNodeList &children,
                                            const AFTransferTaskPtr &folder) override;
    void folderSchedulerDidCompleteChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                             const AFTransferTaskPtr &folder) override;
    void folderSchedulerDidFailChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &, const platform::Error &,
                                         const AFTransferTaskPtr &folder) override;
    void folderSchedulerDidCompleteFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task) override;
    void folderSchedulerDidFailFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &task,
                                              const platform::Error &error) override;
    void folderSchedulerDidUpdateFolderProgress(AFFolderDownloadScheduler *, double progress,
                                                const AFTransferTaskPtr &task) override;

private:
    // The files a download that has not completed keeps beside its destination, for the task or
    // for each of a folder's unfinished children: "<name>.downloading" (a file being verified or
    // pieced together) and the one-stream partial file its resume data names. Read before a
    // removal stops the task and drops its resume data: with the task gone nothing would ever take
    // them up again.
    QStringList leftoverFilesOf(const AFTransferTaskPtr &task) const;
    // Removes those that are plain files; whatever else stands under such a name stays.
    static void removeLeftoverFiles(const QStringList &paths);
    struct FolderDownloads; // AFTransferManagerFolder_p.h
    void setUpFolderDownloads();
    void applyFolderStructure(const AFTransferTaskPtr &task, const AFFileNodeList &files,
                              const AFFileNodeList &directories, qint64 totalSize, const QString &rootFolderID,
                              const platform::OptionalError &error);
    void childAddressArrived(const AFFileNodePtr &child, const AFTransferTaskPtr &folder, quint64 run, const QString &fileID,
                             const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                             const QString &fileName, const platform::OptionalError &error);
    void queueChildOperation(const AFFileNodePtr &child, const AFTransferTaskPtr &folder,
                             const AFDownloadOperationPtr &operation);
    // childFileDownloadProgress with the child's operation key and the folder's identifier known.
    void forwardChildProgress(const AFFileNodePtr &child, double progress, const AFTransferTaskPtr &folder,
                              const QString &key, const QString &folderID);
    void childOperationFinished(const AFFileNodePtr &child, const AFTransferTaskPtr &folder,
                                const AFDownloadOperationPtr &operation, const QString &key);
    // Frees the SHA-1 the child of that folder holds; the first child that waited for it in a
    // running folder starts.
    void releaseChildSHA1(const AFFileNodePtr &child, const AFTransferTaskPtr &folder);
    void keepOwnResumeData(AFTransferTask &childTask, const QString &fileID, const QString &folderTaskID, quint64 run) const;
    // Frees the SHA-1s the folder's children hold and drops its waiting children (a folder started,
    // paused or cancelled); for each SHA-1 freed, the first child that waited for it in another
    // running folder starts.
    void forgetChildSHA1s(const AFTransferTaskPtr &folder);
    // Starts a child that waited for its SHA-1, when its folder still holds it admitted.
    void startWaitingChild(const AFFileNodePtr &child, const QString &folderTaskID);
    void startNextTaskWhenFolderEnded(const AFTransferTaskPtr &folder);
    // Takes the child operations of a folder out of the map (those `which` accepts).
    QList<AFDownloadOperationPtr> takeChildOperations(const QString &folderTaskID,
                                                      const std::function<bool(const AFDownloadOperationPtr &)> &which);
    // The folder's child operations that are neither cancelled nor finished, with their keys.
    QList<QPair<QString, AFDownloadOperationPtr>> liveChildOperations(const QString &folderTaskID) const;
    // Drops the folder's queue, cancelling its operations.
    void dropFolderQueue(const QString &folderTaskID);

    void failTaskOnQueue(const AFTransferTaskPtr &task, const platform::Error &error); // on the task queue
    void setUp();
    void settingsDidChange(const platform::Notification &notification);
    void transferConfigDidChange();

    // Runs `work` on the task queue with the manager alive (dropped when it is gone).
    void onTaskQueue(std::function<void(const std::shared_ptr<AFTransferManager> &)> work);
    void onMain(std::function<void(const std::shared_ptr<AFTransferManager> &)> work);
    // Runs `work` on the task queue and waits, or at once when already there.
    void syncOnTaskQueue(const std::function<void()> &work) const;
    void postEvent(const QString &name, const AFTransferTaskPtr &task);
    void postTaskUpdated(const AFTransferTaskPtr &task); // notifyTaskUpdated on the main queue
    qint64 runningDownloadCount() const;                 // on the task queue
    bool listContains(const AFTransferTaskPtr &task) const;
    void replaceList(const QList<AFTransferTaskPtr> &tasks);
    // Returns the identifiers of the tasks it set back to waiting.
    QSet<QString> resetInterruptedTasks(const QList<AFTransferTaskPtr> &tasks) const;
    void postReloadIfDelegate();
    void startTaskOnQueue(const AFTransferTaskPtr &task);
    // A file download without address that has its pick code: asks the address (once at a time
    // per task) and, when it comes, starts the task with it (AFTransferManager_address.cpp).
    void requestAddressOnQueue(const AFTransferTaskPtr &task);
    void addressArrivedOnQueue(const AFTransferTaskPtr &task, const QString &address,
                               const QList<platform::HTTPCookie> &cookies, const platform::OptionalError &error);
    // A file download whose address the download host refused (it expired while the task was
    // paused, say) asks for a new one by its pick code, once: true when it did.
    bool renewAddressOnQueue(const AFTransferTaskPtr &task, const platform::Error &error, bool renewedBefore);
    void pauseFileTaskOnQueue(const AFTransferTaskPtr &task);
    void cancelFileTaskOnQueue(const AFTransferTaskPtr &task, AFDownloadOperationPtr operation);
    void takeOperation(const QString &taskID, const AFDownloadOperationPtr &only = nullptr);
    // True while an operation under `taskID` has neither finished nor been cancelled.
    bool hasLiveOperation(const QString &taskID) const;
    void markSuspended(const AFDownloadOperationPtr &operation);
    bool isSuspended(const AFDownloadOperationPtr &operation) const;
    // True when `operation` was suspended for scheduling; forgets it.
    bool takeSuspended(const AFDownloadOperationPtr &operation);
    // The operation made when no factory is set: AFMultiThreadDownloadOperation with the manager's
    // resume folders.
    AFDownloadOperationPtr makeDownloadOperation(const AFTransferTaskPtr &task, qint64 threadCount);
    // `reporter`: the operation the report comes from (its failure report is stale once another
    // operation, or a new address being asked, has the task).
    void handleProgress(const AFTransferTaskPtr &task, qint64 transferred, qint64 total, double speed,
                        const AFDownloadOperationPtr &reporter = nullptr);
    // The clock of the progress throttles.
    double secondsNow() const;
    void handleOperationFinished(const AFTransferTaskPtr &task, const AFDownloadOperationPtr &operation);
    void notifyTaskUpdatedAfterDelegateCheck(const AFTransferTaskPtr &task);
    void writeSnapshot();
    bool loadSavedList(const QList<AFTransferTaskPtr> &tasks, bool recoverWhenEmpty);
    void removeResumeFolder(const QString &folder, const QString &taskID) const;

    Options m_options;
    QString m_supportFolder;
    QString m_tasksFilePath;
    std::shared_ptr<AFTransferConfig> m_config;
    std::shared_ptr<AFFolderDownloadScheduler> m_folderScheduler;
    // The manager's work for the main queue, in one ordered lane with the scheduler's callbacks
    // (set once, before any use).
    std::shared_ptr<platform::MainQueueBatch> m_mainLane;
    std::shared_ptr<platform::DispatchQueue> m_taskQueue;
    std::shared_ptr<platform::DispatchQueue> m_saveQueue;
    std::unique_ptr<platform::OperationQueue> m_operationQueue;

    mutable std::mutex m_listMutex;
    QList<AFTransferTaskPtr> m_tasks; // changed on the task queue only
    QSet<QString> m_interruptedTaskIDs; // set back from running or verifying by the last load
    QSet<QString> m_addressRequests;    // tasks whose address is being asked (task queue only)
    QSet<QString> m_renewedAddresses;   // tasks running on a renewed address (task queue only)

    mutable std::mutex m_operationMutex;
    QHash<QString, AFDownloadOperationPtr> m_operationMap;
    // Operations told to suspend for scheduling: they are ending, and are never resumed or taken
    // for a completed download (guarded by m_operationMutex).
    QSet<const AFDownloadOperation *> m_suspendedOperations;

    mutable std::mutex m_wiringMutex;
    std::weak_ptr<AFTransferManagerDelegate> m_delegate;
    std::function<std::shared_ptr<AFTransferManagerDelegate>()> m_delegateProvider;
    AFDownloadOperationFactory m_operationFactory;
    // The sessions the one-stream downloads share, made with the first of them (under m_wiringMutex).
    std::shared_ptr<AFSharedDownloadSessions> m_sharedDownloadSessions;
    FolderDownloadHandler m_folderHandler;
    std::shared_ptr<FolderDownloads> m_folders;
    std::function<void(const QString &)> m_uploadResumeDataRemover;

    // Main queue only: when each task was last sent as updated, and the verification fraction sent.
    QHash<QString, double> m_lastUIUpdateTimes;
    QHash<QString, double> m_lastVerifyProgress;

    mutable std::mutex m_saveMutex;
    std::condition_variable m_saveDone;
    quint64 m_saveRequested = 0; // saves asked for
    quint64 m_saveQueued = 0;    // saves that reached the writer (through the task queue)
    quint64 m_saveWritten = 0;   // saves covered by a finished write
    bool m_writeScheduled = false;
    qint64 m_writeCount = 0;
};
