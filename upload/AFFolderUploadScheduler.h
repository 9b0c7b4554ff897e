#pragma once

#include "platform/error.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadScheduler.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class DispatchQueue;
class DispatchTimer;
class MainQueueBatch;
class OperationQueue;
} // namespace platform

// The scheduler of folder uploads: it creates a folder's directories in the cloud (parents first,
// one request at a time), then hands the folder's files to the upload manager: every pending
// small file (below 20 MiB) together, a large file only alone, at most as many at once as the
// folder's object-store queue runs. It applies each file's outcome once, keeps the folder's
// progress, speed and status, and completes the folder when every counted file has finished.
//
// Threads: every piece of scheduling state, and the upload fields of the folder's file nodes,
// belong to the queue "com.halvern.uploadScheduler"; the public operations hop onto it. The
// folder task's record and the delegate are touched on the main queue only. The directory and
// target caches have their own lock (the file operations read them from their threads).
class AFFolderUploadScheduler : public AFUploadScheduler,
                                public std::enable_shared_from_this<AFFolderUploadScheduler> {
    struct Passkey {};

public:
    using ChildCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using TargetBlock = std::function<void(const QVariantMap &targets)>;
    using FolderCompletion =
        std::function<void(const std::optional<QString> &folderID, const platform::OptionalError &error)>;

    // What the scheduler uses of the layers around it. An empty member uses the delegate when it
    // is the upload manager (otherwise the shared manager) and the shared upload service.
    struct Options {
        // Hands one file to the upload manager (called on the main queue).
        std::function<void(const AFFileNodePtr &file, const AFTransferTaskPtr &folder, bool isFirstFile,
                           TargetBlock targetBlock, ChildCompletion completion)>
            uploadChildFile;
        // Pauses or stops the manager's child upload under a child task identifier (main queue).
        std::function<void(const QString &childTaskID)> pauseChildFileUpload;
        std::function<void(const QString &childTaskID)> cancelChildFileUpload;
        // The folder's two per-task queues of the manager, or none.
        std::function<std::shared_ptr<platform::OperationQueue>(const AFTransferTaskPtr &folder)> initUploadQueue;
        std::function<std::shared_ptr<platform::OperationQueue>(const AFTransferTaskPtr &folder)> ossUploadQueue;
        // How many child uploads of the folder may be in flight; empty: the object-store queue's
        // limit (1 when the folder has no queue).
        std::function<int(const AFTransferTaskPtr &folder)> inFlightLimit;
        // Creates a cloud folder; the completion carries its identifier, or the error.
        std::function<void(const QString &name, const QString &parentID, FolderCompletion completion)> createFolder;
        // Seconds since 1970 (the speed samples).
        std::function<double()> clock;
        std::chrono::milliseconds tickInterval{1000};
        // How long a folder's record save waits to take in the changes that follow.
        std::chrono::milliseconds folderSaveDelay{1000};
    };

    static constexpr qint64 kSmallFileSizeThreshold = 20LL * 1024 * 1024;
    static constexpr double kSpeedSampleInterval = 0.5;

    static std::shared_ptr<AFFolderUploadScheduler> create(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate,
                                                           Options options);
    static std::shared_ptr<AFFolderUploadScheduler> create(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate);
    // The factory the upload manager's options take.
    static AFUploadSchedulerFactory factory(Options options);
    static AFUploadSchedulerFactory factory();

    AFFolderUploadScheduler(Passkey, std::weak_ptr<AFUploadSchedulerDelegate> delegate, Options options);
    ~AFFolderUploadScheduler() override;

    // ---- control (asynchronous, on the scheduler's queue) --------------------------------------
    void scheduleFolderUpload(const AFTransferTaskPtr &task) override;
    void pauseUploadForTask(const AFTransferTaskPtr &task) override;
    void resumeUploadForTask(const AFTransferTaskPtr &task) override;
    void cancelUploadForTask(const AFTransferTaskPtr &task) override;
    void retryUploadForTask(const AFTransferTaskPtr &task) override;
    void resetTask(const AFTransferTaskPtr &task);
    void reset();

    // ---- child outcomes (any thread) -----------------------------------------------------------
    void childFileDidPauseWithError(const AFFileNodePtr &file, const platform::Error &error) override;
    void childFileDidFailWithErrorForTask(const AFFileNodePtr &file, const platform::Error &error,
                                          const AFTransferTaskPtr &task) override;
    void childFileDidComplete(const AFFileNodePtr &file) override;
    void childFileDidUpdateProgress(const AFFileNodePtr &file, double progress);

    // ---- the tick's work, run at once (the tick runs it on the scheduler's queue) ---------------
    void tick();
    // Runs `work` on the scheduler's queue and waits for it (after what was queued before).
    void syncOnQueue(const std::function<void()> &work);

    // ---- pure rules ----------------------------------------------------------------------------
    static bool isSmallFile(const AFFileNodePtr &file);
    static bool shouldSkipHiddenFile(const AFFileNodePtr &file);
    static bool countsForFolder(const AFFileNodePtr &node);
    static QString childTaskIDForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    // Pending files of a folder: waiting or paused counted files, paused first, then small before
    // large, then by size.
    static AFFileNodeList pendingFilesOfTree(const AFFileNodePtr &tree);

    // ---- state (on the scheduler's queue, or through syncOnQueue) -------------------------------
    bool isRunning() const { return m_isRunning; }
    QList<AFTransferTaskPtr> activeTasks() const { return m_activeTasks; }
    qint64 activeChildUploads() const;
    qint64 activeChildUploadsForTask(const QString &taskID) const;

    // ---- remote tree and target caches (AFFolderUploadScheduler_tree.cpp) -----------------------
    void createRemoteDirectoryStructureForTask(const AFTransferTaskPtr &task, std::function<void(bool)> completion);
    static QStringList collectDirectoryPaths(const AFFileNodePtr &tree, const QString &basePath);
    static QStringList sortDirectoryPathsByDepth(QStringList paths);
    static bool isNumericString(const QString &text);
    // The path without a leading all-digit part (the destination identifier).
    static QString relativePath(const QString &path);
    QString getParentIdForPath(const QString &path) const;
    void cachePathToIdMapping(const QString &path, const QString &folderID, const QString &taskID);
    // {"target", "newPath", "isFirstFile"} for a file of the folder.
    QVariantMap findBestTargetForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    void intelligentCacheMultiLevelTargets(const QVariantMap &targets, const AFFileNodePtr &file,
                                           const AFTransferTaskPtr &task);
    void intelligentCacheMultiLevelTarget(const QString &target, const AFFileNodePtr &file,
                                          const AFTransferTaskPtr &task);
    std::optional<QString> getCachedTargetForPath(const QString &directoryPath) override;
    // The error of a directory on the file's path that could not be made, if any.
    platform::OptionalError directoryErrorForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task) const;
    void forgetFailedDirectories(const QString &taskID);
    QHash<QString, QString> targetCacheForTask(const QString &taskID) const;
    // A target dictionary restored from a folder's record.
    void restoreTargetCacheForTask(const QString &taskID, const QHash<QString, QString> &targets);

    // ---- operations for callers outside the passes (AFFolderUploadScheduler_extras.cpp) ----------
    // The queries read the scheduler's state: call them on its queue, or through syncOnQueue.
    static constexpr qint64 kSmallFileConcurrency = 5;
    static qint64 availableSmallFileConcurrency() { return kSmallFileConcurrency; }
    // Small files in flight, all folders together.
    qint64 currentSmallFileCount() const;
    // The file is small and no large file is in flight in any folder.
    bool canStartNewSmallFileUpload(const AFFileNodePtr &file) const;
    // The folder holding the file lets it start as a large file now; false when no folder holds it.
    bool canStartNewLargeFileUpload(const AFFileNodePtr &file) const;
    bool canStartNewLargeFileUploadInTask(const AFFileNodePtr &file, const AFTransferTaskPtr &task) const;
    // Hands the file to the manager as a pass does, without the target search: its topUploadFlag
    // (1 the first file of its directory, 2 another) says what it is, and the targets reported
    // back are cached level by level. A scheduling pass follows each report.
    void executeUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    // The same for a caller on a background thread, which it blocks until the outcome (and, for
    // a first file, its targets) came; then the outcome is reported to the scheduler. A file
    // paused when the request would be sent is reported paused. Refused on the main thread.
    void executeSerializedUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    static bool containsAnyFile(const AFFileNodePtr &node);
    static bool isEmptyDirectory(const AFFileNodePtr &node);
    // One target per folder task (folderTargetCache), dropped when the folder completes.
    void cacheTarget(const QString &target, const AFTransferTaskPtr &task);
    std::optional<QString> getCachedTargetForTask(const AFTransferTaskPtr &task) const;
    static inline const QString kCreatingPlaceholder = QStringLiteral("CREATING");
    // Marks a directory whose target is being made.
    void setCreatingPlaceholderForPath(const QString &relativePath, const QString &taskID);
    // Blocks the calling thread (not the main one) until the directory has a target other than the
    // placeholder, asking every 0.1 s; none at the time-out.
    std::optional<QString> waitForCachedTargetForPath(const QString &relativePath, std::chrono::milliseconds timeout);
    // Copies every non-empty string value under its key into the folder's targets.
    void cacheMultiLevelTargetDict(const QVariantMap &targets, const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    // Copies the values of the file's leading directory runs ("a", "a/b", ...) into the folder's
    // targets.
    void cacheMultiLevelTarget(const QVariantMap &targets, const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    static void parseAndCacheMultiLevelTargets(const QVariantMap &targets, const QString &filePath,
                                               QHash<QString, QString> &cache);

    // ---- the folder's resume record (AFFolderUploadScheduler_resume.cpp) --------------------------
    // Writes the folder's record with its child records, on a background thread (called on the
    // main thread or the scheduler's queue it moves there); requestFolderSave coalesces calls.
    void saveFolderUploadResumeData(const AFTransferTaskPtr &task);
    void requestFolderSave(const AFTransferTaskPtr &task);
    // The wait before a folder's next save: the save delay, longer after costly saves.
    std::chrono::milliseconds folderSaveSpacing(const QString &taskID);

private:
    struct FolderState;
    void runRequestedFolderSave(const AFTransferTaskPtr &task);
    void writeFolderRecord(const AFTransferTaskPtr &task);
    void restoreFolderRecord(const AFTransferTaskPtr &task, bool userRestart, std::function<void()> then);
    void applyFolderRecord(const AFTransferTaskPtr &task, const std::shared_ptr<class AFFolderUploadResumeData> &record,
                           bool userRestart);
    // Children noted finished since the record was written (on the queue).
    void applyFinishedChildren(const AFTransferTaskPtr &task, const QSet<QString> &finished);
    FolderState &state(const AFTransferTaskPtr &task);
    void scheduleOnQueue(const AFTransferTaskPtr &task, bool userRestart);
    void createTreeAndSchedule(const AFTransferTaskPtr &task);
    // Resume (the per-task queues run again) or retry: failed files wait again, the folder is
    // scheduled again.
    void restartFolder(const AFTransferTaskPtr &task, bool resumeQueues);
    void scheduleNextUploadsIfPossible();
    void scheduleNextUploadForTask(const AFTransferTaskPtr &task);
    void startUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task);
    void handleOutcome(const AFFileNodePtr &file, qint64 uploadStatus, const platform::OptionalError &error,
                       const AFTransferTaskPtr &namedTask, bool runPass = true);
    AFTransferTaskPtr taskForFile(const AFFileNodePtr &file) const;
    // The state of the folder that had the file in flight, or nullptr.
    FolderState *removeFileFromActiveUploads(const AFFileNodePtr &file);
    void recountTotals(const AFTransferTaskPtr &task, FolderState &folder) const;
    FolderState &countedState(const AFTransferTaskPtr &task);
    void resetFailedChildFiles(const AFTransferTaskPtr &task);
    void stopAllActiveUploadsForTask(const AFTransferTaskPtr &task, bool pause);
    void updateFolderProgressAndStats(const AFTransferTaskPtr &task);
    void updateFolderOverallStatus(const AFTransferTaskPtr &task);
    bool isTaskCompleted(const AFTransferTaskPtr &task) const;
    void handleTaskCompletion(const AFTransferTaskPtr &task);
    void checkAndStopSchedulerIfNeeded();
    void startSchedulerTimer();
    void stopSchedulerTimer();
    bool isPaused(const AFTransferTaskPtr &task) const;
    template <typename Call>
    void tellDelegate(Call call);
    // Every piece of work the scheduler hands to the main queue goes this way, in order: pieces
    // handed over while an earlier one still waits there join it (an outcome's report and the
    // next file's start make one trip).
    void toMain(std::function<void()> work);
    void runOnQueue(std::function<void(AFFolderUploadScheduler &)> work);
    // Caches the targets a directly executed upload reported (level by level for "/" paths).
    void cacheReportedTargets(const QVariantMap &targets, const AFTransferTaskPtr &task);
    void logTargetCacheOfCompletedTask(const QString &taskID);
    void createDirectoriesSequentially(QStringList paths, int index, QString taskID,
                                       std::function<void(bool)> completion);

    std::weak_ptr<AFUploadSchedulerDelegate> m_delegate;
    bool m_hadDelegate = false;
    Options m_options;
    std::shared_ptr<platform::DispatchQueue> m_queue;
    std::shared_ptr<platform::MainQueueBatch> m_toMain;
    std::shared_ptr<platform::DispatchTimer> m_timer;

    // On m_queue only.
    bool m_isRunning = false;
    QList<AFTransferTaskPtr> m_activeTasks;
    QHash<QString, std::shared_ptr<FolderState>> m_folders;
    QSet<QString> m_pausedTaskIDs;
    QSet<QString> m_preparingTaskIDs;

    // The record saves of each folder: one waiting or running at a time, spaced so that a large
    // folder's saves (which read and write every child) take a small share of the time.
    struct SaveSlot {
        bool scheduled = false; // a save is waiting for its delay
        bool running = false;
        bool again = false; // a change arrived while the save ran
        std::chrono::nanoseconds lastCost{0};
    };
    static constexpr int kSaveSpacingFactor = 9; // at least 9 times a save's cost between two saves
    std::mutex m_saveMutex;
    QHash<QString, SaveSlot> m_saves;
    // The folder's file list as this run wrote it: in a file of its own, where the records need
    // only its length, or (when that file could not be written) inside every record.
    struct SavedFileList {
        qint64 count = 0;
        bool keptApart = false;
        QVariantList inRecord; // empty when kept apart
    };
    QHash<QString, SavedFileList> m_savedFileLists;

    // The directory and target caches.
    mutable std::mutex m_cacheMutex;
    QHash<QString, QString> m_pathToIdCache;                          // full path -> folder identifier
    QHash<QString, QHash<QString, QString>> m_multiLevelTargetCache;  // taskID -> relative path -> target
    QHash<QString, QSet<QString>> m_folderFirstFileStarted;           // taskID -> path keys
    QHash<QString, QString> m_folderTargetCache;                      // taskID -> one target
    QHash<QString, QHash<QString, platform::Error>> m_failedDirectories; // taskID -> relative path -> error
};
