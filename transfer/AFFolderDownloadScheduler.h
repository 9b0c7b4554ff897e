#pragma once

#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/main_queue_batch.h"
#include "transfer/AFFolderChildIndex.h"
#include "transfer/AFFolderSchedulerRules.h"
#include "transfer/AFTransferTask.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class AFFolderDownloadScheduler;
namespace folder_resume {
class EntryCache;
}

// Receiver of the folder scheduler's callbacks (the download manager). Every callback is optional
// (the defaults do nothing) and arrives on the main queue, in the order the scheduler issued them.
class AFFolderDownloadSchedulerDelegate {
public:
    virtual ~AFFolderDownloadSchedulerDelegate() = default;
    virtual void folderSchedulerDidStartFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidPauseFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidCancelFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &) {}
    // The delegate starts the child's transfer.
    virtual void folderSchedulerDidStartChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                  const AFTransferTaskPtr &) {}
    // The pending children likely admitted next (a few rounds' worth), smallest first (sent after each
    // admission), for work the delegate may do ahead of their start, such as asking their download
    // addresses.
    virtual void folderSchedulerWillStartChildFiles(AFFolderDownloadScheduler *, const AFFileNodeList &,
                                                    const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidUpdateChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                   double /*progress*/, const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidCompleteChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                     const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidFailChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &,
                                                 const platform::Error &, const AFTransferTaskPtr &) {}
    virtual void folderSchedulerDidCompleteFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &) {}
    // Part of the interface; the scheduler never sends it (a folder's failure travels as its status).
    virtual void folderSchedulerDidFailFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &,
                                                      const platform::Error &) {}
    virtual void folderSchedulerDidUpdateFolderProgress(AFFolderDownloadScheduler *, double /*progress*/,
                                                        const AFTransferTaskPtr &) {}
};

// Decides which children of folder download tasks are in flight: at most five per running
// folder, smallest first. It moves no bytes: the delegate starts each admitted child and reports
// its progress and end back (childFile... events); the scheduler keeps the children's states in
// the folder task, ends the folder as completed (4), failed (5) or partially completed (7), keeps
// its resume file (main.plist) and creates its local folders.
//
//   scheduleFolderDownload → running ─ scheduling pass (on start, retry, pause, cancel, child end,
//        │                     │        SHA-1 delay, the 2 s tick) admits pending children
//        │                     ├─ every child ended → 4 (handled as complete: leaves the list,
//        │                     │                        resume file deleted) | 5 | 7
//   pauseDownloadForTask → 3 (children in flight → 3, resume file written at once)
//   cancelDownloadForTask → 6 (leaves the list, resume file deleted)
//   retryDownloadForTask → 1 (failed children, or the chosen ones, back to waiting)
//
// All work runs on the serial queue "com.halvern.folderDownloadScheduler"; the public operations
// may be called from any thread and only enqueue it. Locks: the list lock, the in-flight map
// lock and the paused-set lock are never held together except map lock → task lock.
// Create it with std::make_shared: queued work reaches it through a weak reference.
class AFFolderDownloadScheduler : public std::enable_shared_from_this<AFFolderDownloadScheduler> {
public:
    using TaskListSource = std::function<QList<AFTransferTaskPtr>()>;
    // Makes a timer whose handler runs the given work (repeating or once); the scheduler holds it
    // and cancels it from any thread.
    using TimerFactory = std::function<std::shared_ptr<platform::DispatchTimer>(
        std::chrono::milliseconds interval, std::function<void()> handler, bool repeats)>;

    struct Options {
        // Empty: FolderDownloadResumeData in the application-support folder.
        QString resumeDataDirectory;
        // Seconds since 1970; empty: the system clock.
        std::function<double()> clock;
        // Empty: platform::DispatchTimer on the scheduler queue.
        TimerFactory makeTimer;
        // Lets tests fail a step of the resume file's atomic write.
        std::function<bool(platform::AtomicWriteStep step)> failResumeWriteStep;
    };

    AFFolderDownloadScheduler();
    explicit AFFolderDownloadScheduler(Options options);
    ~AFFolderDownloadScheduler();
    AFFolderDownloadScheduler(const AFFolderDownloadScheduler &) = delete;
    AFFolderDownloadScheduler &operator=(const AFFolderDownloadScheduler &) = delete;

    static std::shared_ptr<AFFolderDownloadScheduler> sharedScheduler();

    void setDelegate(const std::weak_ptr<AFFolderDownloadSchedulerDelegate> &delegate);
    // The ordered lane through which the callbacks reach the main queue. A delegate that hands its
    // own work to the main queue through it keeps that work in order with the callbacks, and a
    // child's end costs one main-queue turn for the scheduler's callbacks and the delegate's
    // update together.
    const std::shared_ptr<platform::MainQueueBatch> &mainQueueLane() const { return m_mainLane; }
    std::shared_ptr<AFFolderDownloadSchedulerDelegate> delegate() const;
    void setTaskListSource(TaskListSource source);
    // The download list as the installed source gives it (empty without a source).
    QList<AFTransferTaskPtr> tasks() const;

    // ---- control (asynchronous on the scheduler queue) ----------------------------------------
    struct StartOptions {
        // The failed children go back to waiting, after the saved state is restored (a start by
        // the user, as the retry of the row does).
        bool retryFailedChildren = false;
    };
    // Puts the folder under scheduling. One with nothing left to fetch is decided at once.
    void scheduleFolderDownload(const AFTransferTaskPtr &task);
    void scheduleFolderDownload(const AFTransferTaskPtr &task, StartOptions options);
    void pauseDownloadForTask(const AFTransferTaskPtr &task);
    void cancelDownloadForTask(const AFTransferTaskPtr &task);
    // Puts the task back under scheduling; the failed children, or only those of `fileIDs` when
    // given (any that is not in flight or completed), go back to waiting with their errors cleared.
    void retryDownloadForTask(const AFTransferTaskPtr &task, const std::optional<QSet<QString>> &fileIDs = std::nullopt);
    // Forgets everything it holds about the task (a removed task).
    void resetTask(const AFTransferTaskPtr &task);
    void reset();

    bool isRunning() const { return m_isRunning.load(); }
    QList<AFTransferTaskPtr> activeTasks() const;
    qint64 activeChildDownloads() const;
    qint64 maxConcurrentSmallFiles() const { return m_limits.maxConcurrentSmallFiles; }
    qint64 smallFileSizeThreshold() const { return m_limits.smallFileSizeThreshold; }
    AFTransferTaskPtr currentFolderTask() const;

    // ---- admission queries (over the children in flight) --------------------------------------
    bool isSmallFile(const AFFileNodePtr &file) const;
    qint64 availableSmallFileConcurrency() const;
    qint64 activeSmallFileCount() const;
    qint64 countSmallFilesInActive() const { return activeSmallFileCount(); }
    qint64 currentSmallFilesSize() const;
    bool canStartNewSmallFileDownload(const AFFileNodePtr &file) const;
    bool canStartNewDownload(const AFFileNodePtr &file) const;
    QString getDownloadBlockReasonForFile(const AFFileNodePtr &file) const;

    // ---- child events (any thread; AFFolderDownloadScheduler_events.cpp) ----------------------
    // Each event belongs to the folder task given with it; without one, to the first listed folder
    // holding a child of that identifier. Two folders may hold children of the same identifier (the
    // same cloud folder downloaded twice, or a folder and one of its sub-folders): the manager
    // always names the folder.
    void childFileDidUpdateProgress(const AFFileNodePtr &child, double progress, const AFTransferTaskPtr &task = nullptr);
    void childFileDidComplete(const AFFileNodePtr &child, const AFTransferTaskPtr &task = nullptr);
    void childFileDidFailWithError(const AFFileNodePtr &child, const platform::Error &error, const AFTransferTaskPtr &task);
    void childFileDidPauseWithError(const AFFileNodePtr &child, const platform::OptionalError &error = std::nullopt,
                                    const AFTransferTaskPtr &task = nullptr);
    // The manager has already set the child back to waiting.
    void childFileDidDelayForSHA1Conflict(const AFFileNodePtr &child, bool conflict = true,
                                          const AFTransferTaskPtr &task = nullptr);
    // The manager moved a child to the identifier its address reply named (the task's maps already
    // follow): the lookups of the child's events and its place in flight move with it at once.
    void childFileDidChangeIdentifier(const QString &oldFileID, const QString &newFileID, const AFTransferTaskPtr &task);
    // The first folder task of the list holding a child with the child's fileID.
    AFTransferTaskPtr taskForFile(const AFFileNodePtr &child) const;
    // The key of a folder's child among those listed and in flight: (folder task, file identifier).
    static QString childKey(const AFTransferTaskPtr &task, const QString &fileID);

    // ---- status queries on the current folder task --------------------------------------------
    bool isFolderDownloadFullySuccessful() const;
    bool isFolderDownloadPartiallySuccessful() const;
    bool isFolderDownloadCompletelyFailed() const;
    qint64 currentFolderStatus() const;
    double currentFolderProgress() const;
    qint64 totalTransferredBytes() const;
    double currentTransferSpeed() const;
    AFFileNodeList pendingChildFiles() const;
    AFFileNodeList activeChildFiles() const;
    AFFileNodeList completedChildFiles() const;
    AFFileNodeList failedChildFiles() const;
    QString folderDownloadStatusDescription() const;
    QVariantMap failureStatistics() const;
    // The current folder task's final status, decided as for any folder after dropping the
    // in-flight entries of its children that are no longer running or verifying (other folders'
    // entries stay). Nothing calls it: the
    // events decide each folder through its own task.
    void updateFolderOverallStatus();
    void cleanupInvalidActiveDownloads();
    // A report of the current folder task's children (numbers and sizes per state); empty without
    // a current folder. Nothing calls it.
    QString logProgressDetailedStats() const;
    static QString statusStringForStatus(qint64 status) { return folder_rules::statusStringForStatus(status); }
    static QString statusToString(qint64 status) { return folder_rules::statusToString(status); }

    // ---- resume data and local tree (AFFolderDownloadScheduler_resume.cpp) --------------------
    QString resumeDataDirectory() const { return m_resumeDataDirectory; }
    // Requests a save of every folder task within the save delay (many requests, one save).
    void scheduleSaveResumeDataForTask(const AFTransferTaskPtr &task);
    // Cancels a pending delayed save and saves every folder task now.
    void saveResumeDataImmediately();
    void saveResumeData();
    void saveResumeDataForTask(const AFTransferTaskPtr &task);
    bool loadResumeDataForTask(const AFTransferTaskPtr &task);
    void clearResumeDataForTask(const AFTransferTaskPtr &task);
    QString resumeDataFilePathForTask(const AFTransferTaskPtr &task) const;
    void createLocalDirectoryStructureForTask(const AFTransferTaskPtr &task);
    std::optional<QString> relativePathForDirectory(const AFFileNodePtr &directory, const AFTransferTaskPtr &task) const;
    bool isFileInFolder(const AFFileNodePtr &child, const AFTransferTaskPtr &task) const;
    bool isFileWithIDInFolder(const QString &fileID, const AFTransferTaskPtr &task) const;
    bool hasPendingResumeDataSave() const;
    // Resume files written so far (successful writes).
    qint64 resumeDataWriteCount() const { return m_resumeWrites->load(); }

    // Waits until the work queued so far on the scheduler queue has run (tests, shutdown).
    void waitUntilIdle();

private:
    void runOnQueue(std::function<void(AFFolderDownloadScheduler &)> work);
    void notify(std::function<void(AFFolderDownloadSchedulerDelegate &, AFFolderDownloadScheduler *)> call);
    double now() const;

    // ---- on the queue -------------------------------------------------------------------------
    void scheduleNextDownloads();
    void scheduleDownloadsForTask(const AFTransferTaskPtr &task);
    void startChildFileDownload(const AFFileNodePtr &child, const AFTransferTaskPtr &task);
    void handleFolderDownloadCompletedForTask(const AFTransferTaskPtr &task);
    // Drops the in-flight entries of `task` (none: of no task) and stops running when no folder
    // task is waiting or running any more.
    void stopCurrentFolderDownload(const AFTransferTaskPtr &task = nullptr);
    bool anyFolderStillGoing() const;
    void startSchedulerTimer();
    void stopSchedulerTimer();
    void removeFromActiveDownloads(const AFTransferTaskPtr &task);
    void addToList(const AFTransferTaskPtr &task);
    void removeFromList(const AFTransferTaskPtr &task);
    // Reads the task's children afresh into its index and the fileID lookup.
    void reindex(const AFTransferTaskPtr &task);
    AFFolderChildIndex &indexFor(const AFTransferTaskPtr &task);
    bool ownsChild(const AFTransferTaskPtr &task, const QString &fileID) const;
    bool hasChildrenInFlight(const AFTransferTaskPtr &task) const;
    // The chosen children (none given: the failed ones) go back to waiting with their errors
    // cleared; one in flight or completed keeps its state. Under the task's lock.
    static void requeueChildren(AFTransferTask &task, const std::optional<QSet<QString>> &fileIDs);
    struct ChildEventOptions {
        bool leavesFlight = false; // the child's entry among those in flight goes
    };
    // Finds the child's folder on the calling thread, then runs `work` on the queue while the
    // folder still holds the child.
    void onChildEvent(const AFFileNodePtr &child, const AFTransferTaskPtr &given, ChildEventOptions options,
                      std::function<void(AFFolderDownloadScheduler &, const AFTransferTaskPtr &)> work);
    bool nothingInFlight() const;
    void failChild(const AFFileNodePtr &child, const platform::Error &error, const AFTransferTaskPtr &task);
    void updateFolderProgressAndStatsForTask(const AFTransferTaskPtr &task);
    void updateFolderOverallStatusForTask(const AFTransferTaskPtr &task);
    void scheduleRecheck();
    // Writes the task's resume file now, after the writes already queued.
    void writeResumeData(const AFTransferTaskPtr &task);
    QVariantMap resumeState(const AFTransferTaskPtr &task) const;
    static bool writeResumeBytes(const QString &path, const QByteArray &data, const QString &taskID,
                                 const std::function<bool(platform::AtomicWriteStep)> &failStep);
    // Waits until the resume files queued on the writer queue are written.
    void waitForResumeWrites() const;
    void performDelayedSaveResumeData();
    folder_rules::FolderCounts countsOf(const AFTransferTask &task) const;

    Options m_options;
    folder_rules::SmallFileLimits m_limits;
    QString m_resumeDataDirectory;
    platform::DispatchQueuePtr m_queue;
    // Writes the debounced resume files in the order they were taken.
    platform::DispatchQueuePtr m_resumeWriter;
    std::atomic<bool> m_isRunning{false};
    // Shared with the writes queued on the writer queue.
    std::shared_ptr<std::atomic<qint64>> m_resumeWrites = std::make_shared<std::atomic<qint64>>(0);

    mutable std::mutex m_stateMutex; // delegate, source, current task
    std::weak_ptr<AFFolderDownloadSchedulerDelegate> m_delegate;
    // Callbacks issued and not yet delivered on the main queue, in order: one main-queue turn
    // delivers all that gathered meanwhile, with the delegate's own main-queue work handed to the
    // same lane.
    const std::shared_ptr<platform::MainQueueBatch> m_mainLane;
    TaskListSource m_taskListSource;
    AFTransferTaskPtr m_currentFolderTask;

    mutable std::mutex m_listMutex;
    QList<AFTransferTaskPtr> m_activeTasks;
    QSet<QString> m_listedChildren; // childKey of every child of the listed folders

    mutable std::mutex m_activeMutex;
    QHash<QString, AFFileNodePtr> m_activeDownloads; // childKey → child, all folders

    mutable std::mutex m_pausedMutex;
    QSet<QString> m_pausedTaskIDs;

    mutable std::mutex m_timerMutex;
    std::shared_ptr<platform::DispatchTimer> m_schedulerTimer;
    std::shared_ptr<platform::DispatchTimer> m_recheckTimer;
    std::shared_ptr<platform::DispatchTimer> m_saveResumeDataTimer;
    bool m_hasPendingResumeDataSave = false;

    // On the queue only.
    folder_rules::SpeedMemory m_speedMemory;
    std::unordered_map<AFTransferTaskPtr, AFFolderChildIndex> m_childIndexes;
    // The child list entries of each listed folder's resume file as last saved.
    mutable std::unordered_map<AFTransferTaskPtr, std::shared_ptr<folder_resume::EntryCache>> m_resumeEntries;
};
