// The folder scheduler's child events: each child's state in its folder task, the folder's bytes
// and speed, its final status, and the status queries on the current folder task.
#include "transfer/AFFolderDownloadScheduler.h"

#include <QLoggingCategory>

#include <limits>

// Turns reports about single children into folder state. A report is matched to its folder, moved
// onto the queue and dropped if the folder no longer owns the child; then the child's status and
// index entry change, the folder's bytes, speed and outcome are recomputed, the delegate is told,
// and usually a new scheduling pass fills the freed slot. The order matters, because the folder
// figures are read from the index and the outcome from the task's child counts. A fully completed
// folder is handed to handleFolderDownloadCompletedForTask, while other endings are set by
// updateFolderOverallStatusForTask. The queries at the end read the current folder task.
Q_DECLARE_LOGGING_CATEGORY(lcFolderScheduler)

namespace {

// Verifying counts as in flight too, so a completion report is still accepted for a child that has
// moved on from Running.
bool isInFlightStatus(qint64 status)
{
    return status == AFTransferTask::Running || status == AFTransferTask::Verifying;
}

// Gives -1 for a child with no entry or a non-numeric one. Without the isNumber check the failed
// conversion would yield 0 and look like a real status value.
qint64 childStatus(const AFTransferTask &task, const QString &fileID)
{
    bool isNumber = false;
    const qint64 status = task.childFileStatus().value(fileID).toLongLong(&isNumber);
    return isNumber ? status : -1;
}

} // namespace

// Tests each listed folder for the combined folder and file key. If two folders hold the same
// file, the first in list order wins, so a caller that knows the folder should pass it along with
// the event.
AFTransferTaskPtr AFFolderDownloadScheduler::taskForFile(const AFFileNodePtr &child) const
{
    if (!child || child->fileID().isEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (const AFTransferTaskPtr &task : std::as_const(m_activeTasks)) {
        if (m_listedChildren.contains(childKey(task, child->fileID())))
            return task;
    }
    return nullptr;
}

// Moves a child's bookkeeping from its old ID to the new one: the listed set first, then the
// active map, then the index on the queue. The two mutexes are taken one after the other, never
// nested.
void AFFolderDownloadScheduler::childFileDidChangeIdentifier(const QString &oldFileID, const QString &newFileID,
                                                              const AFTransferTaskPtr &task)
{
    if (!task || oldFileID == newFileID || newFileID.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // A child that was not listed under the old ID ends the change here, so no entry is
        // created for an unknown child.
        if (!m_listedChildren.remove(childKey(task, oldFileID)))
            return;
        m_listedChildren.insert(childKey(task, newFileID));
    }
    {
        std::lock_guard<std::mutex> lock(m_activeMutex);
        const QString oldKey = childKey(task, oldFileID);
        // An in-flight child must be moved as well. Later events remove it by its new key, and an
        // entry left under the old one would keep nothingInFlight() false and its place in the map
        // occupied.
        if (m_activeDownloads.contains(oldKey))
            m_activeDownloads.insert(childKey(task, newFileID), m_activeDownloads.take(oldKey));
    }
    runOnQueue([task](AFFolderDownloadScheduler &self) { self.reindex(task); });
}

// Common route for progress, completion, pause and delay reports. The folder is resolved at once,
// on the caller's side, but ownership is tested again on the queue because the list may change
// before the work runs.
void AFFolderDownloadScheduler::onChildEvent(const AFFileNodePtr &child, const AFTransferTaskPtr &given,
                                             ChildEventOptions options,
                                             std::function<void(AFFolderDownloadScheduler &, const AFTransferTaskPtr &)> work)
{
    const AFTransferTaskPtr task = given ? given : taskForFile(child);
    if (!child || !task)
        return;
    runOnQueue([child, task, options, work = std::move(work)](AFFolderDownloadScheduler &self) {
        if (!self.ownsChild(task, child->fileID()))
            return; // the folder left the list meanwhile
        // Done before the work runs, so a pass started from it no longer skips this child as
        // active. Handlers that must first judge the report set leavesFlight to false and remove
        // the child themselves if needed.
        if (options.leavesFlight) {
            std::lock_guard<std::mutex> lock(self.m_activeMutex);
            self.m_activeDownloads.remove(childKey(task, child->fileID()));
        }
        work(self, task);
    });
}

// Covers the children of all folders, not just the one an event belongs to.
bool AFFolderDownloadScheduler::nothingInFlight() const
{
    std::lock_guard<std::mutex> lock(m_activeMutex);
    return m_activeDownloads.isEmpty();
}

void AFFolderDownloadScheduler::childFileDidUpdateProgress(const AFFileNodePtr &child, double progress,
                                                           const AFTransferTaskPtr &folder)
{
    onChildEvent(child, folder, {.leavesFlight = false}, [child, progress](AFFolderDownloadScheduler &self, const AFTransferTaskPtr &task) {
        task->recordChildFileProgress(progress, child->fileID());
        // The index must have the new progress before the next call, which takes the folder's
        // bytes from the index's running sums.
        self.indexFor(task).setProgress(child->fileID(), progress);
        self.updateFolderProgressAndStatsForTask(task);
        self.updateFolderOverallStatusForTask(task);
        self.notify([child, task, progress](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidUpdateChildFile(s, child, progress, task);
        });
    });
}

void AFFolderDownloadScheduler::childFileDidComplete(const AFFileNodePtr &child, const AFTransferTaskPtr &folder)
{
    // A late or repeated report (the child is not in flight) changes nothing.
    onChildEvent(child, folder, {.leavesFlight = false}, [child](AFFolderDownloadScheduler &self, const AFTransferTaskPtr &task) {
        // Tested before the child is removed from m_activeDownloads, which is why leavesFlight is
        // false here. A stale report therefore leaves status, bytes and map untouched.
        if (!isInFlightStatus(childStatus(*task, child->fileID())))
            return;
        {
            std::lock_guard<std::mutex> lock(self.m_activeMutex);
            self.m_activeDownloads.remove(childKey(task, child->fileID()));
        }
        task->updateChildFileStatus(AFTransferTask::Completed, child->fileID());
        task->recordChildFileProgress(1.0, child->fileID());
        self.indexFor(task).setProgress(child->fileID(), 1.0);
        self.updateFolderProgressAndStatsForTask(task);
        self.updateFolderOverallStatusForTask(task);
        self.scheduleSaveResumeDataForTask(task);
        self.notify([child, task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidCompleteChildFile(s, child, task);
        });
        // Comes before the m_isRunning test below: updateFolderOverallStatusForTask may just have
        // ended this folder and stopped the scheduler, yet the folder must still leave the list
        // and be announced as complete.
        if (task->isFolderDownloadCompleted()) {
            self.handleFolderDownloadCompletedForTask(task);
            return;
        }
        const qint64 status = task->status();
        // A range test on the enum, so it depends on the order of its values: it covers Completed,
        // PartiallyCompleted and whatever is numbered between them. A folder ended this way starts
        // no further pass from here.
        if (status >= AFTransferTask::Completed && status <= AFTransferTask::PartiallyCompleted)
            return;
        if (!self.m_isRunning.load())
            return;
        self.scheduleNextDownloads();
        // If the pass started nothing and no folder has a child in flight, no child event is due
        // to trigger another pass, so one is scheduled after a short delay.
        if (self.nothingInFlight())
            self.scheduleRecheck();
    });
}

// Unlike the other reports, this one needs its folder given; it does not fall back to taskForFile.
// startChildFileDownload calls it in the middle of a pass, and the actual work waits for the
// queue.
void AFFolderDownloadScheduler::childFileDidFailWithError(const AFFileNodePtr &child, const platform::Error &error,
                                                          const AFTransferTaskPtr &task)
{
    if (!child || !task)
        return;
    runOnQueue([child, error, task](AFFolderDownloadScheduler &self) { self.failChild(child, error, task); });
}

// Frees the child's place, records the error, and then refreshes the folder before the delegate
// hears of it, so the delegate sees figures that include this failure.
void AFFolderDownloadScheduler::failChild(const AFFileNodePtr &child, const platform::Error &error,
                                          const AFTransferTaskPtr &task)
{
    // A folder that was cancelled or removed meanwhile keeps its children as they are.
    if (!ownsChild(task, child->fileID()))
        return;
    {
        std::lock_guard<std::mutex> lock(m_activeMutex);
        m_activeDownloads.remove(childKey(task, child->fileID()));
    }
    task->setErrorForChildFile(error, child->fileID()); // also marks it failed
    updateFolderProgressAndStatsForTask(task);
    updateFolderOverallStatusForTask(task);
    scheduleSaveResumeDataForTask(task);
    notify([child, error, task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
        d.folderSchedulerDidFailChildFile(s, child, error, task);
    });
    // Called even if the folder has just ended: other folders may have room, and the pass returns
    // by itself when the scheduler has stopped.
    scheduleNextDownloads();
}

// Marks the child paused and returns it to the index's pending candidates. What follows depends on
// whether any child of any folder is still in flight.
void AFFolderDownloadScheduler::childFileDidPauseWithError(const AFFileNodePtr &child, const platform::OptionalError &,
                                                           const AFTransferTaskPtr &folder)
{
    onChildEvent(child, folder, {.leavesFlight = true}, [child](AFFolderDownloadScheduler &self, const AFTransferTaskPtr &task) {
        task->updateChildFileStatus(AFTransferTask::Paused, child->fileID());
        self.indexFor(task).markPending(child->fileID());
        self.updateFolderProgressAndStatsForTask(task);
        self.updateFolderOverallStatusForTask(task);
        if (self.m_isRunning.load())
            self.scheduleSaveResumeDataForTask(task);
        // While other transfers run, the freed place is filled. When this was the last one, no
        // pass is started, so pausing the final active child does not set another going from here.
        if (!self.nothingInFlight()) {
            if (self.m_isRunning.load())
                self.scheduleNextDownloads();
        } else if (task->pendingChildFiles().isEmpty() && task->isFolderDownloadCompleted()) {
            // Needed because no pass runs in this branch to notice that the folder has nothing
            // waiting and is complete.
            self.handleFolderDownloadCompletedForTask(task);
        }
    });
}

// Puts the child back in the queue instead of failing it. Since it has already left
// m_activeDownloads, the pass at the end may pick it again.
void AFFolderDownloadScheduler::childFileDidDelayForSHA1Conflict(const AFFileNodePtr &child, bool,
                                                                 const AFTransferTaskPtr &folder)
{
    onChildEvent(child, folder, {.leavesFlight = true}, [child](AFFolderDownloadScheduler &self, const AFTransferTaskPtr &task) {
        // The child waits again and gives its place up once: setting the status recounts the
        // folder's children in flight, so the counter is not lowered a second time.
        if (isInFlightStatus(childStatus(*task, child->fileID())))
            task->updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
        self.indexFor(task).markPending(child->fileID());
        self.scheduleNextDownloads();
    });
}

// ---- folder bytes, speed and outcome -----------------------------------------------------------

void AFFolderDownloadScheduler::updateFolderProgressAndStatsForTask(const AFTransferTaskPtr &task)
{
    // Running sums: the cost of an event does not grow with the folder.
    const AFFolderChildIndex &index = indexFor(task);
    const qint64 done = index.doneBytes();
    // A folder whose children add up to zero bytes reports 0 here instead of dividing by zero.
    const double progress = index.totalBytes() > 0 ? double(done) / double(index.totalBytes()) : 0;
    // Capped by the task's own size, then floored at zero: 120 bytes done of a 100-byte task are
    // stored as 100, and a total size of -1 gives 0. The progress above uses the index's total
    // instead and is not affected by this cap.
    const qint64 bytes = std::min(done, task->totalSize());
    task->setTransferredSize(std::max<qint64>(0, bytes));
    const double speed = m_speedMemory.update(task->taskID(), now(), bytes);
    // A reading of zero is not stored, so the task keeps the last positive speed.
    if (speed > 0)
        task->setTransferSpeed(speed);
    notify([progress, task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
        d.folderSchedulerDidUpdateFolderProgress(s, progress, task);
    });
}

// Reads the three counts under one hold of the monitor, so they describe the same moment. The
// mutex is recursive, which lets updateFolderOverallStatusForTask call this while already holding
// it.
folder_rules::FolderCounts AFFolderDownloadScheduler::countsOf(const AFTransferTask &task) const
{
    std::lock_guard<std::recursive_mutex> lock(task.monitor());
    return {task.totalChildFileCount(), task.completedChildCount(), task.failedChildCount()};
}

// Ends a running folder once the rules give a final status for its counts. An empty result means
// it is still undecided. Since only Running passes the first test, a repeated call does not
// overwrite the outcome or its finish time.
void AFFolderDownloadScheduler::updateFolderOverallStatusForTask(const AFTransferTaskPtr &task)
{
    // Decided from the folder's own children alone: other folders' transfers do not hold it open.
    qint64 newStatus = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(task->monitor());
        if (task->status() != AFTransferTask::Running)
            return;
        const folder_rules::FolderCounts counts = countsOf(*task);
        const std::optional<qint64> decided = folder_rules::finalFolderStatus(counts);
        if (!decided || *decided == task->status())
            return;
        // Kept in a local so that the log line can use it after the monitor is released.
        newStatus = *decided;
        task->setStatus(newStatus);
        task->setFinishTime(QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000.0)));
        if (newStatus == AFTransferTask::PartiallyCompleted)
            task->setError(folder_rules::partialFailureError(counts.completed, counts.failed));
    }
    qCInfo(lcFolderScheduler).noquote() << QStringLiteral("[文件夹调度] 文件夹 %1 结束: %2")
                                               .arg(task->taskName(), folder_rules::statusToString(newStatus));
    // Runs outside the monitor, as it takes the scheduler's own locks. By now the status is no
    // longer Running, so this folder does not count as going. It is not removed from the list
    // here, unlike in handleFolderDownloadCompletedForTask.
    stopCurrentFolderDownload(task);
}

// Drops entries of the current folder whose child has a recorded status other than Running or
// Verifying. The statuses are copied first, so the task's monitor and m_activeMutex are not held
// together.
void AFFolderDownloadScheduler::cleanupInvalidActiveDownloads()
{
    const AFTransferTaskPtr task = currentFolderTask();
    if (!task)
        return;
    QVariantMap statuses;
    {
        std::lock_guard<std::recursive_mutex> lock(task->monitor());
        statuses = task->childFileStatus();
    }
    // With an empty file ID the key is just the folder's part, shared by the keys of its children.
    const QString prefix = childKey(task, QString());
    std::lock_guard lock(m_activeMutex);
    for (auto it = m_activeDownloads.begin(); it != m_activeDownloads.end();) {
        // A key belonging to another folder is reduced to an empty ID here instead of being cut at
        // the wrong place.
        const QString fileID = it.key().startsWith(prefix) ? it.key().mid(prefix.size()) : QString();
        const qint64 status = statuses.value(fileID, -1).toLongLong();
        // An entry with no recorded status is kept, since nothing shows that it has ended. erase()
        // returns the next position, so the iterator is advanced only in the other branch.
        if (statuses.contains(fileID) && status != AFTransferTask::Running && status != AFTransferTask::Verifying)
            it = m_activeDownloads.erase(it);
        else
            ++it;
    }
}

void AFFolderDownloadScheduler::updateFolderOverallStatus()
{
    cleanupInvalidActiveDownloads();
    if (const AFTransferTaskPtr task = currentFolderTask())
        updateFolderOverallStatusForTask(task);
}

// Builds a heading and one line for each of four child groups, or an empty string without a
// current folder.
QString AFFolderDownloadScheduler::logProgressDetailedStats() const
{
    const AFTransferTaskPtr task = currentFolderTask();
    if (!task)
        return {};
    const auto line = [](const QString &label, const AFFileNodeList &files) {
        qint64 bytes = 0;
        // Null files and sizes of zero or less add nothing, and a file whose size would overflow
        // the sum is left out. All of them still count in the number of files: sizes 1048576 and 0
        // give 2 files and 1.0 MB.
        for (const AFFileNodePtr &file : files)
            bytes = file && file->fileSize() > 0 && bytes <= std::numeric_limits<qint64>::max() - file->fileSize()
                        ? bytes + file->fileSize()
                        : bytes;
        return QStringLiteral("  %1: %2 个 (%3 MB)").arg(label).arg(files.size()).arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    };
    QStringList lines{QStringLiteral("[📊进度详情] 文件夹: %1").arg(task->taskName())};
    lines << line(QStringLiteral("已完成"), task->completedChildFiles()) << line(QStringLiteral("下载中"), task->activeChildFiles())
          << line(QStringLiteral("等待中"), task->pendingChildFiles()) << line(QStringLiteral("失败"), task->failedChildFiles());
    return lines.join(QLatin1Char('\n'));
}

// ---- status queries ----------------------------------------------------------------------------

#define AF_CURRENT_FOLDER_PREDICATE(name, rule)                          \
    bool AFFolderDownloadScheduler::name() const                         \
    {                                                                    \
        const AFTransferTaskPtr task = currentFolderTask();              \
        return task && folder_rules::rule(countsOf(*task));              \
    }
// Each predicate is false without a current folder. Otherwise it judges one consistent set of
// counts from countsOf, independent of the task's stored status.
AF_CURRENT_FOLDER_PREDICATE(isFolderDownloadFullySuccessful, isFullySuccessful)
AF_CURRENT_FOLDER_PREDICATE(isFolderDownloadPartiallySuccessful, isPartiallySuccessful)
AF_CURRENT_FOLDER_PREDICATE(isFolderDownloadCompletelyFailed, isCompletelyFailed)
#undef AF_CURRENT_FOLDER_PREDICATE

// A reading of the current folder task, or `none` without one.
#define AF_CURRENT_FOLDER_QUERY(Type, name, reading, none)     \
    Type AFFolderDownloadScheduler::name() const               \
    {                                                          \
        const AFTransferTaskPtr task = currentFolderTask();    \
        return task ? Type(task->reading()) : Type(none);      \
    }
AF_CURRENT_FOLDER_QUERY(qint64, currentFolderStatus, status, 0)
AF_CURRENT_FOLDER_QUERY(double, currentFolderProgress, folderDownloadProgress, 0)
AF_CURRENT_FOLDER_QUERY(qint64, totalTransferredBytes, transferredSize, 0)
AF_CURRENT_FOLDER_QUERY(double, currentTransferSpeed, transferSpeed, 0)
AF_CURRENT_FOLDER_QUERY(AFFileNodeList, pendingChildFiles, pendingChildFiles, AFFileNodeList())
AF_CURRENT_FOLDER_QUERY(AFFileNodeList, activeChildFiles, activeChildFiles, AFFileNodeList())
AF_CURRENT_FOLDER_QUERY(AFFileNodeList, completedChildFiles, completedChildFiles, AFFileNodeList())
AF_CURRENT_FOLDER_QUERY(AFFileNodeList, failedChildFiles, failedChildFiles, AFFileNodeList())
#undef AF_CURRENT_FOLDER_QUERY

QString AFFolderDownloadScheduler::folderDownloadStatusDescription() const
{
    // Folder counts and status come from the current task, while the active children and the
    // running flag come from the scheduler. Without a task, hasTask, counts and status keep their
    // initial values.
    folder_rules::FolderDescriptionInput input;
    if (const AFTransferTaskPtr task = currentFolderTask()) {
        input.hasTask = true;
        input.counts = countsOf(*task);
        input.status = task->status();
    }
    input.active = activeChildDownloads();
    input.schedulerRunning = isRunning();
    return folder_rules::folderDownloadStatusDescription(input);
}

QVariantMap AFFolderDownloadScheduler::failureStatistics() const
{
    const AFTransferTaskPtr task = currentFolderTask();
    if (!task)
        return {};
    // Held across the call so that the errors and the statuses passed to the rules belong to the
    // same moment.
    std::lock_guard<std::recursive_mutex> lock(task->monitor());
    return folder_rules::failureStatistics(task->childFileErrors(), task->childFileStatus());
}
