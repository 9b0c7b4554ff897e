#pragma once

#include "transfer/AFTransferTask.h"

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
}

// Posted by the application on quit (no sender, no payload); download operations observe it
// synchronously and persist their progress and segment resume data.
inline const QString AFForceStateAllDownloadTasks = QStringLiteral("AFForceStateAllDownloadTasks");
// Posted on the main queue (the manager as sender) after tasks left the list.
inline const QString AFTransferManagerTaskRemovedNotification = QStringLiteral("AFTransferManagerTaskRemovedNotification");

// The process-wide download manager: the one ordered list of transfer tasks, kept across
// restarts in "TransferTasks.plist" in the application-support folder.
//
// The list is changed only on the serial task queue "com.halvern.transfer.taskqueue". Saving
// writes a snapshot of the list on its own serial queue, so that writes never overtake one
// another; waitForPendingSaves() lets the quit sequence hold the process until the list is on
// disk.
class AFTransferManager : public std::enable_shared_from_this<AFTransferManager> {
public:
    static std::shared_ptr<AFTransferManager> sharedManager();
    // Waits for pending saves, then drops the shared instance. For tests.
    static void resetForTesting();

    AFTransferManager(); // loads the saved list
    ~AFTransferManager();
    AFTransferManager(const AFTransferManager &) = delete;
    AFTransferManager &operator=(const AFTransferManager &) = delete;

    QString tasksFilePath() const { return m_tasksFilePath; }

    QList<AFTransferTaskPtr> allTasks() const;
    AFTransferTaskPtr taskWithID(const QString &taskID) const;
    // Appends a task to the list (synchronously on the task queue) and saves the list.
    void addTask(const AFTransferTaskPtr &task);

    // Tasks of any type running or verifying (status 1, 2), and waiting (status 0).
    qint64 runningTasksCount() const;
    qint64 waitingTasksCount() const;
    // Queues the pausing of every running or verifying task and returns at once.
    void pauseAllRunningTasks();
    // Removes upload tasks of temporary files; the number removed.
    qint64 cleanupTempFileUploadTasks();
    static bool shouldSkipTempFile(const QString &fileName);

    // Queues the writing of the list (taken after the work already queued on the task queue).
    void saveTasks();
    // Blocks until every save queued so far has been written; false when `timeout` passed first.
    bool waitForPendingSaves(std::chrono::milliseconds timeout);
    // Reads the saved list; tasks that were running or verifying come back waiting.
    void loadTasks();

private:
    void writeTasks();

    QString m_tasksFilePath;
    std::shared_ptr<platform::DispatchQueue> m_taskQueue;
    std::shared_ptr<platform::DispatchQueue> m_saveQueue;
    QList<AFTransferTaskPtr> m_tasks; // guarded by m_taskQueue

    std::mutex m_saveMutex;
    std::condition_variable m_saveDone;
    int m_pendingSaves = 0;
};
