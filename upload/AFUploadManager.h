#pragma once

#include "platform/error.h"
#include "platform/file_util.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadScheduler.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

class AFSingleThreadUploadOperation;
class AFUploadManager;
namespace platform {
class DispatchQueue;
class DispatchTimer;
class OperationQueue;
struct Notification;
} // namespace platform

// The manager's events, posted with the manager as sender; the task travels under
// AFUploadManagerTaskKey (a QVariant holding an AFTransferTaskPtr). The names themselves are in
// AFUploadConstants.h.
inline const QString AFUploadManagerTaskKey = QStringLiteral("AFUploadManagerTaskKey");
// Posted (no sender, user information {"test": "value"}) on every reported change to running.
inline const QString TestUploadNotification = QStringLiteral("TestUploadNotification");
// The error domain of a paused child upload, reported to the folder's scheduler.
inline const QString AFUploadPausedErrorDomain = QStringLiteral("AFUploadPaused");
// The second child-upload form's refusal of missing arguments.
inline const QString AFUploadManagerErrorDomain = QStringLiteral("AFUploadManagerError");
enum AFUploadManagerErrorCode : int {
    AFUploadManagerErrorInvalidArguments = -4001,
};
// AFUploadErrorDomain: no upload operation could be made.
inline constexpr int AFUploadErrorCannotCreateOperation = -1;
// AFUploadErrorDomain: a folder task read back without its tree whose folder is gone.
inline constexpr int AFUploadErrorFolderMissing = -3001;

// Receiver of the five task events, on the main queue. Every callback is optional.
class AFUploadManagerDelegate {
public:
    virtual ~AFUploadManagerDelegate() = default;
    virtual void uploadManagerDidAddTask(AFUploadManager *, const AFTransferTaskPtr &) {}
    virtual void uploadManagerDidUpdateTask(AFUploadManager *, const AFTransferTaskPtr &) {}
    virtual void uploadManagerDidCompleteTask(AFUploadManager *, const AFTransferTaskPtr &) {}
    virtual void uploadManagerDidFailTask(AFUploadManager *, const AFTransferTaskPtr &, const platform::OptionalError &) {}
    virtual void uploadManagerDidRemoveTask(AFUploadManager *, const AFTransferTaskPtr &) {}
};

// The process-wide owner of upload tasks: the ordered task list, the start limit, one upload
// operation per started file task, the folder tasks' schedulers (the manager is their delegate
// and runs their files as child uploads), the task-list files and the debounced resume saves.
//
// A file task:  add (0) -> startTask: under the limit an AFSingleThreadUploadOperation on the
//   upload queue (1), else waiting (0) -> the operation reports 2, 3, 4 or 5 through its status
//   block -> handleTaskStatusChange (delegate, notification, save; promotion after 3, 4, 5).
// A folder task: add (0, tree, child files, scheduler) -> startTask: scheduleFolderUpload (a
//   failed folder: retryUploadForTask, its failed files back to waiting) -> the scheduler calls
//   uploadChildFile for each file and reports the folder through the AFUploadSchedulerDelegate
//   callbacks (1, 3, 6, 4, 5, progress).
//
// Threads: everything but the large-folder count and the remote-path walks of loaded trees runs
// on the main thread; the operation blocks hop to the main queue before touching the manager.
// activeOperations, the per-task queues and the in-flight byte counts each have their lock.
class AFUploadManager : public AFUploadSchedulerDelegate, public std::enable_shared_from_this<AFUploadManager> {
    struct Passkey {};

public:
    using OperationPtr = std::shared_ptr<AFSingleThreadUploadOperation>;
    using OperationFactory = std::function<OperationPtr(const AFTransferTaskPtr &task)>;
    using ChildCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using TargetBlock = std::function<void(const QVariantMap &targets)>;
    using ChildProgressBlock = std::function<void(const AFFileNodePtr &file, double fraction)>;

    struct Options {
        // Where "upload_tasks.plist", its archive, the folder checkpoints and the legacy folder
        // records are; empty: the user's Documents folder.
        QString documentsFolder;
        // Makes each folder task's scheduler; without one a folder task has none and waits (the
        // shared manager then uses AFFolderUploadScheduler).
        AFUploadSchedulerFactory schedulerFactory;
        // Makes each file and child operation; empty: AFSingleThreadUploadOperation::initWithTask.
        OperationFactory operationFactory;
        // Consulted before each step of every write of the two list files.
        std::function<bool(platform::AtomicWriteStep)> failWriteStep;
        bool loadTasksOnCreation = true;
        // Where the remote paths of a loaded folder task's tree are worked out; empty: the global
        // queue.
        std::shared_ptr<platform::DispatchQueue> remotePathWalkQueue;
    };

    static constexpr qint64 kDefaultMaxConcurrentUploads = 3;
    static constexpr qint64 kDefaultSegmentSize = 16 * 1024 * 1024;
    static constexpr qint64 kDefaultMaxSegments = 5000;
    static constexpr int kLargeFolderFileCount = 50;       // counted off the main thread above this
    static constexpr int kMaxSavedCompletedTasks = 50;
    static constexpr qint64 kOSSWideLimitBytes = 20 * 1024 * 1024;
    static constexpr double kResumeSaveDelay = 1.0;        // seconds of the debounced save
    // The debounced save waits at least this many times the last list save's cost: the list of a
    // folder of many thousand files takes long to write, and its progress is in the folder's own
    // record as well.
    static constexpr int kResumeSaveSpacingFactor = 40;
    static constexpr double kFileProgressSaveInterval = 5.0; // seconds between folder checkpoints

    // The shared manager, made on first use with the options installed last (the defaults when
    // none were); a fresh one after AFUploadTestSeams.
    static std::shared_ptr<AFUploadManager> sharedManager();
    // The options of the shared manager made afterwards (the composition root's wiring).
    static void installSharedOptions(const Options &options);
    static std::shared_ptr<AFUploadManager> create(Options options);
    // 1 to 5 from the preference AFMaxUploadTasks, otherwise 3.
    static qint64 maxUploadTasksPreference();

    AFUploadManager(Passkey, Options options);
    ~AFUploadManager() override;
    AFUploadManager(const AFUploadManager &) = delete;
    AFUploadManager &operator=(const AFUploadManager &) = delete;

    // ---- properties ----------------------------------------------------------------------------
    std::shared_ptr<AFUploadManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<AFUploadManagerDelegate> &delegate) { m_delegate = delegate; }
    qint64 maxConcurrentUploads() const { return m_maxConcurrentUploads; }
    void setMaxConcurrentUploads(qint64 limit) { m_maxConcurrentUploads = limit; }
    qint64 segmentSize() const { return m_segmentSize; }
    void setSegmentSize(qint64 size) { m_segmentSize = size; }
    qint64 maxSegments() const { return m_maxSegments; }
    void setMaxSegments(qint64 count) { m_maxSegments = count; }
    platform::OperationQueue *uploadQueue() const { return m_uploadQueue.get(); }
    QString tasksFilePath() const { return m_tasksFilePath; }
    QString archiveFilePath() const { return m_tasksFilePath + QStringLiteral(".archive"); }
    QString documentsFolder() const { return m_documentsFolder; }
    bool hasPendingResumeDataSave() const { return m_hasPendingResumeDataSave; }
    void setHasPendingResumeDataSave(bool pending) { m_hasPendingResumeDataSave = pending; }
    bool hasSaveResumeDataTimer() const { return m_saveResumeDataTimer != nullptr; }

    // ---- the list (main thread) -----------------------------------------------------------------
    QList<AFTransferTaskPtr> allTasks() const { return m_tasks; }
    QList<AFTransferTaskPtr> getUploadTasks() const;
    AFTransferTaskPtr taskWithID(const QString &taskID) const;
    qint64 runningTasksCount() const; // status 1 or 2
    qint64 waitingTasksCount() const; // status 0
    // The operation under a task or child key, if any.
    OperationPtr activeOperation(const QString &key) const;
    QStringList activeOperationKeys() const;

    // ---- adding and control (AFUploadManager_tasks.cpp) ------------------------------------------
    void addUploadTask(const QString &name, const QString &localPath, const QString &remotePath, qint64 itemType);
    void addFolderUploadTask(const QString &name, const QString &localPath, const QString &remotePath,
                             const AFFileNodePtr &fileTree);
    void startTask(const AFTransferTaskPtr &task);
    void pauseTask(const AFTransferTaskPtr &task);
    void cancelTask(const AFTransferTaskPtr &task);
    void retryTask(const AFTransferTaskPtr &task);
    void removeTask(const AFTransferTaskPtr &task);
    void removeAllTasks();
    void startAllWaitingTasks();
    void pauseAllRunningTasks();
    void cancelAllTasks();
    void scheduleNextWaitingTask();
    void startWaitingTasksIfPossible();
    void handleTaskStatusChange(const AFTransferTaskPtr &task, qint64 status, const platform::OptionalError &error);
    void rescheduleTasksWithMaxConcurrent(qint64 limit);
    void settingsDidChange(const platform::Notification &notification);

    // ---- per-task queues of folder uploads (AFUploadManager.cpp) ---------------------------------
    std::shared_ptr<platform::OperationQueue> getInitUploadQueueForTask(const AFTransferTaskPtr &task);
    std::shared_ptr<platform::OperationQueue> ossUploadQueueForTask(const AFTransferTaskPtr &task);
    void removeInitUploadQueueForTask(const AFTransferTaskPtr &task);
    void removeOSSUploadQueueForTask(const AFTransferTaskPtr &task);
    void adjustOSSConcurrencyForTask(const AFTransferTaskPtr &task, qint64 fileSize, bool adding);
    // The bytes of the task's children in flight, if the task has an object-store queue.
    std::optional<qint64> ossUploadingSize(const QString &taskID) const;

    // ---- folder side (AFUploadManager_folder.cpp) ------------------------------------------------
    static QString childTaskIdentifier(const QString &folderTaskID, const QString &fileID);
    // "<remoteURL>/<remotePath>" when both are non-empty, otherwise the node's remote path.
    static QString childRemoteAddress(const QString &folderRemoteURL, const QString &remotePath);
    // 0 for not-a-number and below 0, 1 above 1.
    static double clampedProgress(double fraction);
    void uploadChildFile(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, bool isFirstFile,
                         TargetBlock targetBlock, ChildCompletion completion);
    void uploadChildFile(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, const QString &childTaskID,
                         const QVariantMap &ossParams, const QVariantMap &targetInfo, ChildProgressBlock progressBlock,
                         ChildCompletion completion);
    void pauseChildFileUpload(const QString &childTaskID);
    void cancelChildFileUpload(const QString &childTaskID);
    void updateFileUploadProgressForTask(const AFTransferTaskPtr &task, const QString &fileName, double progress,
                                         qint64 transferredSize);
    // Remote paths of a tree: the root gets the base name, every child its parent's path with its
    // own name appended; folder nodes are descended into (a node seen twice is not).
    static void setupRemotePathForFileTree(const AFFileNodePtr &root, const QString &baseFolderName);
    static void setupRemotePathForNode(const AFFileNodePtr &node, const QString &parentRemotePath);
    // The files of a tree to upload: file nodes except hidden names, "desktop.ini", "Thumbs.db".
    static AFFileNodeList collectChildFiles(const AFFileNodePtr &tree);

    // AFUploadSchedulerDelegate
    void uploadSchedulerDidStartFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task) override;
    void uploadSchedulerDidPauseFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task) override;
    void uploadSchedulerDidCancelFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task) override;
    void uploadSchedulerDidCompleteFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task) override;
    void uploadSchedulerDidFailFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &task,
                                            const platform::Error &error) override;
    void uploadSchedulerDidUpdateFolderProgress(AFUploadScheduler *, double progress,
                                                const AFTransferTaskPtr &task) override;

    // ---- resume saving and checkpoints (AFUploadManager_resume.cpp) -----------------------------
    void scheduleSaveResumeData();
    std::chrono::milliseconds resumeSaveDelay() const;
    void performDelayedSaveResumeData();
    void saveResumeDataImmediately();
    void saveResumeDataForActiveTasks();
    void cleanupSaveResumeDataTimer();
    QString folderCheckpointPath(const QString &taskID) const; // empty for an unsafe identifier
    void saveFolderUploadCheckpointForTask(const AFTransferTaskPtr &task);
    void restoreFolderUploadCheckpointForTask(const AFTransferTaskPtr &task);
    void clearFolderUploadCheckpointForTask(const AFTransferTaskPtr &task);

    // ---- the list files (AFUploadManager_persistence.cpp) ----------------------------------------
    // The tasks written: live ones in list order, then the 50 latest completed.
    QList<AFTransferTaskPtr> tasksToSave() const;
    static QVariantMap propertyListEntry(const AFTransferTaskPtr &task);
    void saveTasks();
    void loadTasks();
    // Waits for the remote-path walk of a loaded folder task, if one is under way.
    void waitForRemotePathWalk(const QString &taskID);

private:
    // The child's operation on `localPath`; a child without one fails through failChildUpload.
    void startChildUpload(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, const QString &key,
                          const QString &localPath, bool isFirstFile, TargetBlock targetBlock, ChildCompletion completion);
    void failChildUpload(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, const platform::Error &error,
                         const ChildCompletion &completion);
    void setUp();
    void announce(const QString &notification, const AFTransferTaskPtr &task);
    void notifyUpdated(const AFTransferTaskPtr &task); // delegate update and the notification
    OperationPtr makeOperation(const AFTransferTaskPtr &task) const;
    std::shared_ptr<AFUploadScheduler> makeScheduler();
    void addFolderTaskOnMain(const QString &name, const QString &localPath, const QString &remotePath,
                             const AFFileNodePtr &fileTree, const AFFileNodeList &childFiles, qint64 totalSize);
    // Tasks in status 1 or 2, and folder tasks handed to their scheduler whose start is not yet
    // reported: a folder that is starting holds its slot.
    qint64 occupiedSlots() const;
    void startNewTask(const AFTransferTaskPtr &task);
    void startFileOperation(const AFTransferTaskPtr &task);
    void cancelFileOperation(const QString &key);
    OperationPtr takeActiveOperation(const QString &key);
    void storeActiveOperation(const QString &key, const OperationPtr &operation);
    bool listContains(const AFTransferTaskPtr &task) const;
    void writeListFiles(const QList<AFTransferTaskPtr> &tasks);
    bool loadArchive();
    void loadPropertyList();
    void repairLoadedFolderTask(const AFTransferTaskPtr &task);
    void restoreLegacyFolderRecord(const AFTransferTaskPtr &task);
    bool rebuildFolderTaskFromDisk(const AFTransferTaskPtr &task);
    void startRemotePathWalk(const AFTransferTaskPtr &task);

    Options m_options;
    std::weak_ptr<AFUploadManagerDelegate> m_delegate;
    qint64 m_maxConcurrentUploads = kDefaultMaxConcurrentUploads;
    qint64 m_segmentSize = kDefaultSegmentSize;
    qint64 m_maxSegments = kDefaultMaxSegments;
    std::unique_ptr<platform::OperationQueue> m_uploadQueue;
    QList<AFTransferTaskPtr> m_tasks; // main thread only
    QSet<const AFTransferTask *> m_startingFolderTasks; // main thread only
    QSet<QString> m_foldersToRetry; // failed folders whose next start is a retry; main thread only
    QString m_documentsFolder;
    QString m_tasksFilePath;

    mutable std::mutex m_operationsMutex;
    QHash<QString, OperationPtr> m_activeOperations;
    mutable std::mutex m_initQueuesMutex;
    QHash<QString, std::shared_ptr<platform::OperationQueue>> m_taskInitUploadQueues;
    mutable std::mutex m_ossQueuesMutex; // also guards m_taskOSSUploadingSizes
    QHash<QString, std::shared_ptr<platform::OperationQueue>> m_taskOSSUploadQueues;
    QHash<QString, qint64> m_taskOSSUploadingSizes;

    std::shared_ptr<platform::DispatchTimer> m_saveResumeDataTimer; // main thread only
    bool m_hasPendingResumeDataSave = false;
    std::chrono::nanoseconds m_lastListSaveCost{0}; // main thread only

    // When a folder checkpoint was last written for a per-file progress, over all folder tasks.
    std::optional<QDateTime> m_lastFileProgressSave;
    // Remote-path walks of loaded folder trees, by task identifier (main thread only).
    QHash<QString, std::shared_future<void>> m_remotePathWalks;
};

using AFUploadManagerPtr = std::shared_ptr<AFUploadManager>;
