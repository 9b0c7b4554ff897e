// The folder scheduler's scheduling passes: admission of children smallest first, a folder handled
// as complete, stopping when no folder is left to run, the tick and the admission queries.
#include "transfer/AFFolderDownloadScheduler.h"

#include "platform/list_snapshot.h"

#include <QLoggingCategory>

// Fills each folder's free slots with children and decides when a folder, or the whole scheduler,
// is done. A pass copies the folder list, drops paused folders, and asks each remaining folder's
// child index for candidates; the chosen ones are marked Running, entered in m_activeDownloads and
// announced to the delegate. A folder with nothing left to admit goes on to the completion checks.
// Passes are triggered by child events and by a repeating tick that first rebuilds the indexes.
// m_isRunning gates them and is cleared once no folder is going.
Q_DECLARE_LOGGING_CATEGORY(lcFolderScheduler)

namespace {
constexpr std::chrono::milliseconds kTickInterval{2000};
constexpr std::chrono::milliseconds kRecheckDelay{500};
// The pending children announced after an admission, per slot: those of the next four rounds.
constexpr qint64 kUpcomingPerSlot = 4;
} // namespace

// ---- scheduling --------------------------------------------------------------------------------

void AFFolderDownloadScheduler::scheduleNextDownloads()
{
    // A pass that was queued before a stop ends here, so callers such as failChild need not test
    // the flag themselves.
    if (!m_isRunning.load())
        return;
    QList<AFTransferTaskPtr> kept;
    {
        // The lock covers the copy alone. Handling a folder below can reach anyFolderStillGoing,
        // which takes this same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_listMutex);
        kept = platform::snapshotOf(m_activeTasks);
    }
    {
        std::lock_guard<std::mutex> lock(m_pausedMutex);
        kept.removeIf([&](const AFTransferTaskPtr &task) { return m_pausedTaskIDs.contains(task->taskID()); });
    }
    if (kept.isEmpty()) {
        // Reached for an empty list and also when each listed folder is paused. The call still
        // checks tasks() for a going folder before it clears the running flag.
        stopCurrentFolderDownload();
        return;
    }
    for (const AFTransferTaskPtr &task : std::as_const(kept)) {
        const qint64 status = task->status();
        // Status is read when the folder's turn comes, and it also excludes a folder that is
        // paused or cancelled by status without being in m_pausedTaskIDs.
        if (status != AFTransferTask::Paused && status != AFTransferTask::Cancelled)
            scheduleDownloadsForTask(task);
    }
}

// Tries the folder's index first, then the task's own pending list, and judges the folder's
// outcome only when both offer nothing.
void AFFolderDownloadScheduler::scheduleDownloadsForTask(const AFTransferTaskPtr &task)
{
    AFFolderChildIndex &index = indexFor(task);
    auto admit = [&] {
        AFFileNodeList chosen, upcoming;
        {
            std::lock_guard<std::mutex> lock(m_activeMutex);
            // Slots are counted per folder: with a limit of 5 and 2 active children in this
            // folder, 3 may be admitted, whatever other folders are running.
            const qint64 freeSlots = m_limits.maxConcurrentSmallFiles - task->activeChildCount();
            const auto skip = [&](const AFFileNodePtr &child) {
                // A child without an identifier cannot be tracked and is never admitted.
                return child->fileID().isEmpty() || m_activeDownloads.contains(childKey(task, child->fileID()));
            };
            // Choosing, marking and recording share one hold of m_activeMutex. The skip test reads
            // m_activeDownloads, so splitting these steps could let the same child be chosen
            // twice.
            chosen = index.takeAdmissible(*task, freeSlots, skip);
            for (const AFFileNodePtr &child : std::as_const(chosen)) {
                task->updateChildFileStatus(AFTransferTask::Running, child->fileID());
                m_activeDownloads.insert(childKey(task, child->fileID()), child);
            }
            // Peeked after the chosen children are recorded, so skip leaves them out. With a limit
            // of 3, up to 12 upcoming children are asked for.
            if (!chosen.isEmpty())
                upcoming = index.peekPending(*task, kUpcomingPerSlot * m_limits.maxConcurrentSmallFiles, skip);
        }
        // Started after the lock is released, because delegate code may use queries such as
        // isSmallFile that take m_activeMutex.
        for (const AFFileNodePtr &child : std::as_const(chosen))
            startChildFileDownload(child, task);
        if (!upcoming.isEmpty()) {
            notify([upcoming, task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
                d.folderSchedulerWillStartChildFiles(s, upcoming, task);
            });
        }
        return !chosen.isEmpty();
    };
    // Stops here if something was admitted, or if candidates remain that could not be taken now,
    // for example because the slots are full. Only an exhausted index falls through.
    if (index.hasPendingCandidates() && (admit() || index.hasPendingCandidates()))
        return;
    // No candidate left in the index: the task's own lists decide (a child may have been put
    // back to waiting without an event).
    if (!task->pendingChildFiles().isEmpty()) {
        // Returns whether or not the retry admits anything: a folder with waiting children must
        // not reach the completion checks below.
        index.rebuild(*task);
        admit();
        return;
    }
    if (task->totalChildFileCount() == 0) {
        qCInfo(lcFolderScheduler).noquote() << QStringLiteral("[文件夹调度] 文件夹为空: %1").arg(task->taskName());
        handleFolderDownloadCompletedForTask(task);
    } else if (task->isFolderDownloadCompleted()) {
        qCInfo(lcFolderScheduler).noquote() << QStringLiteral("[文件夹调度] 文件夹下载完成: %1").arg(task->taskName());
        handleFolderDownloadCompletedForTask(task);
    } else if (!hasChildrenInFlight(task)) {
        // Nothing waits and nothing runs (a folder started again whose children all ended, some
        // failed): no child event will come to decide it.
        updateFolderOverallStatusForTask(task);
    }
}

void AFFolderDownloadScheduler::startChildFileDownload(const AFFileNodePtr &child, const AFTransferTaskPtr &task)
{
    if (!child->pickCode().isEmpty()) {
        notify([child, task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidStartChildFile(s, child, task);
        });
        return;
    }
    // Queued as any failure event is, so that a run of such children never nests passes.
    childFileDidFailWithError(child,
                              platform::Error(AFTransferErrorDomain, AFFolderSchedulerMissingPickCode,
                                              AFFolderSchedulerMissingPickCodeText),
                              task);
}

void AFFolderDownloadScheduler::handleFolderDownloadCompletedForTask(const AFTransferTaskPtr &task)
{
    {
        // One hold of the monitor keeps test and change together. A finish time already set by
        // updateFolderOverallStatusForTask is kept; otherwise now(), in seconds, becomes
        // milliseconds, so 12.5 gives 12500.
        std::lock_guard<std::recursive_mutex> lock(task->monitor());
        if (task->status() != AFTransferTask::Completed && task->isFolderDownloadCompleted())
            task->setStatus(AFTransferTask::Completed);
        if (!task->finishTime().isValid())
            task->setFinishTime(QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000.0)));
    }
    // Handled once: the folder leaves the list, so no pass or save reaches it again.
    removeFromList(task);
    stopCurrentFolderDownload(task);
    clearResumeDataForTask(task);
    notify([task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
        d.folderSchedulerDidCompleteFolderDownload(s, task);
    });
}

// Looks at tasks() and at the scheduler's own list, since either may hold a waiting or running
// folder. The paused IDs are applied to the own list only. going() rejects null, so it must stay
// ahead of the taskID() call.
bool AFFolderDownloadScheduler::anyFolderStillGoing() const
{
    auto going = [](const AFTransferTaskPtr &task) {
        if (!task || task->itemType() != AFTransferTask::Folder)
            return false;
        const qint64 status = task->status();
        return status == AFTransferTask::Waiting || status == AFTransferTask::Running;
    };
    for (const AFTransferTaskPtr &task : tasks()) {
        if (going(task))
            return true;
    }
    QList<AFTransferTaskPtr> own;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        own = platform::snapshotOf(m_activeTasks);
    }
    std::lock_guard<std::mutex> lock(m_pausedMutex);
    for (const AFTransferTaskPtr &task : std::as_const(own)) {
        if (going(task) && !m_pausedTaskIDs.contains(task->taskID()))
            return true;
    }
    return false;
}

// Forgets the given folder's active children, then stops the scheduler only if no other folder is
// going. Without a task it just makes that second check.
void AFFolderDownloadScheduler::stopCurrentFolderDownload(const AFTransferTaskPtr &task)
{
    if (task)
        removeFromActiveDownloads(task);
    if (anyFolderStillGoing())
        return;
    // Cleared before the timer is cancelled, so a tick firing in between sees the flag and does no
    // work.
    m_isRunning.store(false);
    stopSchedulerTimer();
}

// ---- the tick ----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::startSchedulerTimer()
{
    stopSchedulerTimer();
    // The scheduler holds the timer, so a strong reference in the callback would form a cycle and
    // keep both alive.
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    auto timer = m_options.makeTimer(kTickInterval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->m_isRunning.load()) {
            self->stopSchedulerTimer();
            return;
        }
        self->runOnQueue([](AFFolderDownloadScheduler &s) {
            // Catches children whose status changed without an event.
            for (auto &[task, index] : s.m_childIndexes)
                index.rebuild(*task);
            s.scheduleNextDownloads();
        });
    }, true);
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_schedulerTimer = std::move(timer);
}

void AFFolderDownloadScheduler::stopSchedulerTimer()
{
    // Taken out under the lock and cancelled outside it. A second call finds null and does
    // nothing, which lets the tick callback call this too.
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        timer.swap(m_schedulerTimer);
    }
    if (timer)
        timer->cancel();
}

// Queues one extra pass after kRecheckDelay. Each call replaces the earlier timer, so calls at 0
// and 300 ms lead to a single pass at about 800 ms.
void AFFolderDownloadScheduler::scheduleRecheck()
{
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    auto timer = m_options.makeTimer(kRecheckDelay, [weak] {
        if (auto self = weak.lock()) {
            self->runOnQueue([](AFFolderDownloadScheduler &s) {
                if (s.m_isRunning.load())
                    s.scheduleNextDownloads();
            });
        }
    }, false);
    std::shared_ptr<platform::DispatchTimer> previous;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        previous = std::exchange(m_recheckTimer, std::move(timer));
    }
    if (previous)
        previous->cancel(); // the new one runs the same pass later
}

// ---- admission queries -------------------------------------------------------------------------

#define AF_SMALL_FILE_QUERY(Type, name, call)                      \
    Type AFFolderDownloadScheduler::name const                     \
    {                                                              \
        std::lock_guard<std::mutex> lock(m_activeMutex);           \
        return folder_rules::SmallFileRules(m_limits, m_activeDownloads).call; \
    }
// These queries apply the rules to the whole m_activeDownloads map, across folders, unlike the
// per-folder slot count in a pass. They lock m_activeMutex, so they must not be called while it is
// held.
AF_SMALL_FILE_QUERY(bool, isSmallFile(const AFFileNodePtr &file), isSmallFile(file))
AF_SMALL_FILE_QUERY(qint64, availableSmallFileConcurrency(), availableSmallFileConcurrency())
AF_SMALL_FILE_QUERY(qint64, activeSmallFileCount(), activeSmallFileCount())
AF_SMALL_FILE_QUERY(qint64, currentSmallFilesSize(), currentSmallFilesSize())
AF_SMALL_FILE_QUERY(bool, canStartNewSmallFileDownload(const AFFileNodePtr &file), canStartNewSmallFileDownload(file))
AF_SMALL_FILE_QUERY(bool, canStartNewDownload(const AFFileNodePtr &file), canStartNewDownload(file))
AF_SMALL_FILE_QUERY(QString, getDownloadBlockReasonForFile(const AFFileNodePtr &file), downloadBlockReasonForFile(file))
#undef AF_SMALL_FILE_QUERY
