// The folder scheduler's object, its list and indexes, and the control operations. Scheduling
// passes, the tick and the admission queries: AFFolderDownloadScheduler_admission.cpp; child
// events and the folder's outcome: AFFolderDownloadScheduler_events.cpp; resume data and the local
// tree: AFFolderDownloadScheduler_resume.cpp.
#include "transfer/AFFolderDownloadScheduler.h"

#include "transfer/AFFolderResumeData.h"

#include "platform/list_snapshot.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferShared.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

// Turns each folder operation into a job on one serial queue, where it updates the folder task,
// the list of folders, the in-flight map and the child index, and ends with a scheduling pass or a
// check whether to stop. The order inside a job matters: a folder is listed before it is indexed,
// and its children's states are settled before the index is built from them. Small accessors copy
// shared state under its own mutex and act on the copy after unlocking. Callbacks leave through
// notify, which puts them on the main-queue lane.
Q_LOGGING_CATEGORY(lcFolderScheduler, "halvern.transfer.folder")

namespace {

// Drops the states and errors of children that the task's list no longer holds (gone from the
// cloud since the last run), and has the counts taken again from what is left.
void forgetUnlistedChildren(AFTransferTask &task)
{
    // A missing child list counts as an empty one, so every recorded state is then dropped.
    QSet<QString> listed;
    for (const AFFileNodePtr &child : task.childFiles().value_or(AFFileNodeList())) {
        if (child)
            listed.insert(child->fileID());
    }
    // A copy of the map, so clearing errors in the loop below cannot disturb the iteration. With
    // states for a, b and c and a list holding a and c, kept ends with two entries and b loses its
    // error.
    const QVariantMap statuses = task.childFileStatus();
    QVariantMap kept;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        if (listed.contains(it.key()))
            kept.insert(it.key(), it.value());
        else
            task.setErrorForChildFile(std::nullopt, it.key());
    }
    // The kept map is a subset of the old one, so equal sizes mean nothing was dropped and the
    // task needs no change.
    if (kept.size() == statuses.size())
        return;
    task.setChildFileStatus(kept);
    task.invalidateFileListCache();
    // Setting a listed child's status again recounts the children from the map.
    if (!kept.isEmpty())
        task.updateChildFileStatus(kept.cbegin().value().toLongLong(), kept.cbegin().key());
}

} // namespace

std::shared_ptr<AFFolderDownloadScheduler> AFFolderDownloadScheduler::sharedScheduler()
{
    return transfer_detail::sharedSchedulerHolder().get([] { return std::make_shared<AFFolderDownloadScheduler>(); });
}

AFFolderDownloadScheduler::AFFolderDownloadScheduler()
    : AFFolderDownloadScheduler(Options())
{
}

AFFolderDownloadScheduler::AFFolderDownloadScheduler(Options options)
    : m_options(std::move(options)), m_mainLane(platform::MainQueueBatch::create())
{
    m_queue = platform::DispatchQueue::create(QStringLiteral("com.halvern.folderDownloadScheduler"));
    m_resumeWriter = platform::DispatchQueue::create(QStringLiteral("com.halvern.folderDownloadScheduler.resumeWriter"));
    m_resumeDataDirectory = m_options.resumeDataDirectory.isEmpty()
                                ? AFTransferConfig::supportFolder() + QStringLiteral("/FolderDownloadResumeData")
                                : m_options.resumeDataDirectory;
    QDir().mkpath(m_resumeDataDirectory); // a failure shows when a save or load needs the folder
    if (!m_options.makeTimer) {
        // The factory captures the queue and not the scheduler, so it neither keeps the scheduler
        // alive nor points to a dead one.
        const platform::DispatchQueuePtr queue = m_queue;
        m_options.makeTimer = [queue](std::chrono::milliseconds interval, std::function<void()> handler, bool repeats) {
            auto timer = platform::DispatchTimer::create(queue, interval, std::move(handler), repeats);
            // The timer is handed back already running; a factory given in the options takes the
            // place of this one entirely.
            timer->resume();
            return timer;
        };
    }
}

// Saves directly instead of through runOnQueue, because a weak reference can no longer be locked
// once destruction has begun. Writes already queued are waited for first, so that an older state
// cannot land on top of the last one.
AFFolderDownloadScheduler::~AFFolderDownloadScheduler()
{
    waitForResumeWrites();
    bool saveDue = false;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        for (auto *timer : {&m_schedulerTimer, &m_recheckTimer, &m_saveResumeDataTimer}) {
            if (*timer)
                (*timer)->cancel();
            timer->reset();
        }
        // The flag is taken and cleared in the same locked section that cancels the timers, and
        // the files are written after the lock is released.
        saveDue = m_hasPendingResumeDataSave;
        m_hasPendingResumeDataSave = false;
    }
    // A save that was due is written now (queued work no longer reaches a dying scheduler).
    if (saveDue && currentFolderTask()) {
        QList<AFTransferTaskPtr> tasks;
        {
            // The list is copied so that the list lock is not held during file writes.
            std::lock_guard<std::mutex> lock(m_listMutex);
            tasks = platform::snapshotOf(m_activeTasks);
        }
        for (const AFTransferTaskPtr &task : tasks)
            writeResumeData(task);
    }
}

// ---- plumbing ----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::runOnQueue(std::function<void(AFFolderDownloadScheduler &)> work)
{
    // Work still queued when the scheduler dies is dropped silently. Once a job has begun, its
    // strong reference keeps the scheduler alive until the work returns.
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    auto job = [weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    };
    // A child's report comes from its download's own thread: when the queue is idle that thread
    // does the scheduler's work, which spares each child's end a hand-off on its way to the next
    // child's start. The main thread never does it: a folder's admission passes can be long.
    if (platform::isMainThread())
        m_queue->async(std::move(job));
    else
        m_queue->asyncOrRunHereWhenIdle(std::move(job));
}

// The delegate is fixed when the callback is issued: one installed later does not receive
// callbacks already in the lane. It is held weakly there and checked again on delivery, so a
// delegate that dies in between is skipped.
void AFFolderDownloadScheduler::notify(
    std::function<void(AFFolderDownloadSchedulerDelegate &, AFFolderDownloadScheduler *)> call)
{
    std::weak_ptr<AFFolderDownloadSchedulerDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        delegate = m_delegate;
    }
    if (delegate.expired())
        return;
    // The scheduler is kept until its callback has run, as the delegate is not.
    m_mainLane->add([self = shared_from_this(), delegate = std::move(delegate), call = std::move(call)] {
        if (auto receiver = delegate.lock())
            call(*receiver, self.get());
    });
}

// Seconds with a fraction: 1700000000123 ms gives 1700000000.123.
double AFFolderDownloadScheduler::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void AFFolderDownloadScheduler::waitUntilIdle()
{
    // An empty synchronous job on a serial queue returns only after the jobs before it. The resume
    // writes are waited for second, since those jobs may themselves have queued writes.
    m_queue->sync([] {});
    waitForResumeWrites();
}

void AFFolderDownloadScheduler::setDelegate(const std::weak_ptr<AFFolderDownloadSchedulerDelegate> &delegate)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_delegate = delegate;
}

std::shared_ptr<AFFolderDownloadSchedulerDelegate> AFFolderDownloadScheduler::delegate() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_delegate.lock();
}

void AFFolderDownloadScheduler::setTaskListSource(TaskListSource source)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_taskListSource = std::move(source);
}

QList<AFTransferTaskPtr> AFFolderDownloadScheduler::tasks() const
{
    TaskListSource source;
    {
        // The source is copied under the lock and called outside it, so it may call back into
        // accessors that take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        source = m_taskListSource;
    }
    return source ? source() : QList<AFTransferTaskPtr>();
}

QList<AFTransferTaskPtr> AFFolderDownloadScheduler::activeTasks() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_activeTasks;
}

qint64 AFFolderDownloadScheduler::activeChildDownloads() const
{
    std::lock_guard<std::mutex> lock(m_activeMutex);
    return m_activeDownloads.size();
}

AFTransferTaskPtr AFFolderDownloadScheduler::currentFolderTask() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_currentFolderTask;
}

void AFFolderDownloadScheduler::addToList(const AFTransferTaskPtr &task)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // A folder scheduled twice keeps its one entry and its place; the order decides which folder a
    // child event without a task belongs to.
    if (!m_activeTasks.contains(task))
        m_activeTasks.append(task);
}

// Undoes what addToList and reindex set up, and drops the paused mark as well. In-flight entries
// stay; callers that want them gone also call removeFromActiveDownloads. The list lock is released
// before the paused lock is taken, as the two are not to be held together.
void AFFolderDownloadScheduler::removeFromList(const AFTransferTaskPtr &task)
{
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_activeTasks.removeAll(task);
        const QString prefix = childKey(task, QString());
        m_listedChildren.removeIf([&](const QString &key) { return key.startsWith(prefix); });
    }
    m_childIndexes.erase(task);
    m_resumeEntries.erase(task);
    std::lock_guard<std::mutex> lock(m_pausedMutex);
    m_pausedTaskIDs.remove(task->taskID());
}

// Must run after addToList for a newly scheduled folder: a task outside the list gets an index but
// no lookup keys, so ownsChild answers false for its children.
void AFFolderDownloadScheduler::reindex(const AFTransferTaskPtr &task)
{
    AFFolderChildIndex &index = m_childIndexes[task];
    index.rebuild(*task);
    // The children are read before the list lock is taken, so the task is not accessed while it is
    // held.
    const AFFileNodeList children = task->childFiles().value_or(AFFileNodeList());
    std::lock_guard<std::mutex> lock(m_listMutex);
    const QString prefix = childKey(task, QString());
    // The old keys go first, so that children no longer in the task's list stop being found.
    m_listedChildren.removeIf([&](const QString &key) { return key.startsWith(prefix); });
    if (!m_activeTasks.contains(task))
        return;
    for (const AFFileNodePtr &child : children) {
        if (child && !child->fileID().isEmpty())
            m_listedChildren.insert(childKey(task, child->fileID()));
    }
}

// Rebuilds when there is no index yet or the task's child list has been replaced. A change of
// statuses alone need not trigger this, so callers either mark the child pending or call reindex.
// The reference stays valid while other folders are added, until this task's entry is erased.
AFFolderChildIndex &AFFolderDownloadScheduler::indexFor(const AFTransferTaskPtr &task)
{
    const auto found = m_childIndexes.find(task);
    if (found == m_childIndexes.end() || found->second.isStaleFor(*task))
        reindex(task);
    return m_childIndexes[task];
}

QString AFFolderDownloadScheduler::childKey(const AFTransferTaskPtr &task, const QString &fileID)
{
    // A unit separator: it stands in no task identifier.
    return (task ? task->taskID() : QString()) + QChar(0x1F) + fileID;
}

bool AFFolderDownloadScheduler::hasChildrenInFlight(const AFTransferTaskPtr &task) const
{
    // An empty file identifier leaves the task identifier plus separator, a prefix shared by just
    // this folder's keys. Without the separator, task "12" would also match the keys of task
    // "123".
    const QString prefix = childKey(task, QString());
    std::lock_guard<std::mutex> lock(m_activeMutex);
    const QList<QString> inFlight = m_activeDownloads.keys();
    return std::any_of(inFlight.cbegin(), inFlight.cend(), [&](const QString &key) { return key.startsWith(prefix); });
}

bool AFFolderDownloadScheduler::ownsChild(const AFTransferTaskPtr &task, const QString &fileID) const
{
    // One hash lookup instead of a walk through the children, which matters because it is asked
    // for child events in large folders.
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_listedChildren.contains(childKey(task, fileID));
}

// Only forgets the entries; it neither changes the children's statuses nor tells the delegate.
void AFFolderDownloadScheduler::removeFromActiveDownloads(const AFTransferTaskPtr &task)
{
    const QString prefix = childKey(task, QString());
    std::lock_guard<std::mutex> lock(m_activeMutex);
    m_activeDownloads.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
}

// ---- control -----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::scheduleFolderDownload(const AFTransferTaskPtr &task)
{
    scheduleFolderDownload(task, StartOptions());
}

// Anything but a folder task is ignored. The job restores saved states, reconciles them with the
// current listing, then indexes and admits. Say the listing holds a, b, d and the resume file has
// a completed, b failed, c completed: c's state is dropped, d waits, and b waits again only with
// retryFailedChildren.
void AFFolderDownloadScheduler::scheduleFolderDownload(const AFTransferTaskPtr &task, StartOptions options)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    runOnQueue([task, options](AFFolderDownloadScheduler &self) {
        self.addToList(task);
        {
            std::lock_guard<std::mutex> lock(self.m_pausedMutex);
            self.m_pausedTaskIDs.remove(task->taskID());
        }
        // exchange returns the previous value, so only the change from stopped to running starts
        // the timer; a second folder shares the one already ticking.
        if (!self.m_isRunning.exchange(true))
            self.startSchedulerTimer();
        {
            std::lock_guard<std::mutex> lock(self.m_stateMutex);
            self.m_currentFolderTask = task;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(task->monitor());
            task->setStatus(AFTransferTask::Running);
            task->setStartTime(QDateTime::fromMSecsSinceEpoch(qint64(self.now() * 1000.0)));
            task->setFinishTime(QDateTime());
        }
        // The saved state first, so that the local tree is made from the children it restores;
        // a folder started again while its children are in flight keeps its live state.
        if (!self.hasChildrenInFlight(task)) {
            // The listing the manager has just fetched names the children as the cloud holds them
            // now: the resume file gives their states, and children new in the cloud wait.
            std::optional<AFFileNodeList> files, directories;
            QString rootFolderID;
            qint64 totalSize = 0;
            {
                // Taken before loadResumeDataForTask, which can replace these fields with the
                // saved ones.
                std::lock_guard<std::recursive_mutex> lock(task->monitor());
                files = task->childFiles();
                directories = task->childDirectories();
                rootFolderID = task->rootFolderID();
                totalSize = task->totalSize();
            }
            // Without a current listing the restored children stand as they are; when nothing was
            // loaded, the task still holds its listing and there is nothing to put back.
            if (self.loadResumeDataForTask(task) && files && !files->isEmpty()) {
                std::lock_guard<std::recursive_mutex> lock(task->monitor());
                task->setChildFiles(files);
                task->setChildDirectories(directories);
                task->setRootFolderID(rootFolderID);
                task->setTotalSize(totalSize);
                task->resetInterruptedChildFiles();
                task->invalidateFileListCache();
            }
        }
        {
            // Runs after the restore, since loading would otherwise bring back the states and
            // failures cleared here.
            std::lock_guard<std::recursive_mutex> lock(task->monitor());
            // Children gone from the cloud since the last run neither count nor hold the folder open.
            forgetUnlistedChildren(*task);
            if (options.retryFailedChildren)
                requeueChildren(*task, std::nullopt);
        }
        // The statuses were changed in the task directly, so the pending order has to be rebuilt
        // from them before the pass at the end reads it.
        self.reindex(task);
        // The local folders are made before the pass below can admit a child that is to be written
        // into them.
        self.createLocalDirectoryStructureForTask(task);
        self.notify([task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidStartFolderDownload(s, task);
        });
        self.scheduleNextDownloads();
    });
}

void AFFolderDownloadScheduler::pauseDownloadForTask(const AFTransferTaskPtr &task)
{
    // The paused set is keyed by the task identifier, so a task without one cannot be paused.
    if (!task || task->taskID().isEmpty())
        return;
    runOnQueue([task](AFFolderDownloadScheduler &self) {
        {
            std::lock_guard<std::mutex> lock(self.m_pausedMutex);
            self.m_pausedTaskIDs.insert(task->taskID());
        }
        task->setStatus(AFTransferTask::Paused);
        const std::optional<AFFileNodeList> children = task->childFiles();
        QStringList parked;
        {
            std::lock_guard<std::mutex> lock(self.m_activeMutex);
            for (const AFFileNodePtr &child : children.value_or(AFFileNodeList())) {
                // Removal from the map doubles as the test for being in flight: just the children
                // that had an entry become paused, while waiting, completed and failed ones keep
                // their status.
                if (child && self.m_activeDownloads.remove(childKey(task, child->fileID())) > 0) {
                    task->updateChildFileStatus(AFTransferTask::Paused, child->fileID());
                    parked.append(child->fileID());
                }
            }
        }
        // Admission took these children out of the pending order, so they must be put back or a
        // later pass would not find them. This happens after the in-flight lock is released,
        // because indexFor may reindex and take the list lock.
        AFFolderChildIndex &index = self.indexFor(task);
        for (const QString &fileID : std::as_const(parked))
            index.markPending(fileID);
        self.notify([task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidPauseFolderDownload(s, task);
        });
        self.saveResumeDataImmediately();
        // Other folders go on; with none left unpaused the pass stops the scheduler.
        self.scheduleNextDownloads();
    });
}

void AFFolderDownloadScheduler::cancelDownloadForTask(const AFTransferTaskPtr &task)
{
    if (!task || task->taskID().isEmpty())
        return;
    runOnQueue([task](AFFolderDownloadScheduler &self) {
        task->setStatus(AFTransferTask::Cancelled);
        // Also removes the lookup keys, so late reports from this folder's children no longer find
        // an owner through ownsChild.
        self.removeFromList(task);
        {
            // The monitor is held over the whole loop, so other holders of it see either none or
            // all of the children cancelled. Completed children are marked too.
            std::lock_guard<std::recursive_mutex> lock(task->monitor());
            for (const AFFileNodePtr &child : task->childFiles().value_or(AFFileNodeList())) {
                if (child)
                    task->updateChildFileStatus(AFTransferTask::Cancelled, child->fileID());
            }
        }
        self.removeFromActiveDownloads(task);
        self.notify([task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidCancelFolderDownload(s, task);
        });
        // Comes after the folder has left the list, so that a save of the listed folders does not
        // write its file again.
        self.clearResumeDataForTask(task);
        self.scheduleNextDownloads();
    });
}

// Unlike scheduleFolderDownload, this works on the states the task holds now: it reads no resume
// file, issues no start callback and leaves the current folder task unchanged.
void AFFolderDownloadScheduler::retryDownloadForTask(const AFTransferTaskPtr &task,
                                                     const std::optional<QSet<QString>> &fileIDs)
{
    if (!task || task->taskID().isEmpty())
        return;
    runOnQueue([task, fileIDs](AFFolderDownloadScheduler &self) {
        {
            std::lock_guard<std::mutex> lock(self.m_pausedMutex);
            self.m_pausedTaskIDs.remove(task->taskID());
        }
        {
            std::lock_guard<std::recursive_mutex> lock(task->monitor());
            requeueChildren(*task, fileIDs);
            task->setStatus(AFTransferTask::Running);
            task->setError(std::nullopt);
            task->setFinishTime(QDateTime());
        }
        // A retried folder is scheduled again even when it had left the list.
        self.addToList(task);
        // Requeued children have to enter the pending order, and a folder that had left the list
        // lost its index and keys, so both are rebuilt after addToList.
        self.reindex(task);
        if (!self.m_isRunning.exchange(true))
            self.startSchedulerTimer();
        self.scheduleNextDownloads();
    });
}

void AFFolderDownloadScheduler::requeueChildren(AFTransferTask &task, const std::optional<QSet<QString>> &fileIDs)
{
    // Choices are made from one copy of the statuses, so updates made in the loop do not affect
    // later children.
    const QVariantMap statuses = task.childFileStatus();
    for (const AFFileNodePtr &child : task.childFiles().value_or(AFFileNodeList())) {
        if (!child)
            continue;
        // A child with no recorded status reads as -1: it is requeued when named in fileIDs, but
        // not by the default choice of failed ones. With a failed, b completed and c paused, no
        // set requeues a, the set {b, c} requeues c alone, and an empty set requeues nothing.
        const qint64 status = statuses.value(child->fileID(), -1).toLongLong();
        // A chosen child that is in flight or done keeps its state.
        const bool chosen = fileIDs ? fileIDs->contains(child->fileID()) && status != AFTransferTask::Running
                                          && status != AFTransferTask::Verifying && status != AFTransferTask::Completed
                                    : status == AFTransferTask::Failed;
        if (!chosen)
            continue;
        task.setErrorForChildFile(std::nullopt, child->fileID());
        task.updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
        // Progress goes back to zero so that bytes from the failed attempt do not count towards
        // the folder.
        task.recordChildFileProgress(0, child->fileID());
    }
}

// Leaves the task's own status alone and issues no callback here, unlike a cancel.
void AFFolderDownloadScheduler::resetTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderDownloadScheduler &self) {
        self.removeFromList(task);
        self.removeFromActiveDownloads(task);
        {
            std::lock_guard<std::mutex> lock(self.m_stateMutex);
            // Another folder may have become the current one since, and it must stay.
            if (self.m_currentFolderTask == task)
                self.m_currentFolderTask.reset();
        }
        // Called without a task because this folder's entries are already gone; what remains is to
        // stop running if no other folder is still going.
        self.stopCurrentFolderDownload();
    });
}

void AFFolderDownloadScheduler::reset()
{
    runOnQueue([](AFFolderDownloadScheduler &self) {
        {
            // All folders' entries are cleared here, as the stop call below is given no task and
            // drops none itself. Each lock is released before the next is taken.
            std::lock_guard<std::mutex> lock(self.m_activeMutex);
            self.m_activeDownloads.clear();
        }
        {
            std::lock_guard<std::mutex> lock(self.m_stateMutex);
            self.m_currentFolderTask.reset();
        }
        {
            std::lock_guard<std::mutex> lock(self.m_pausedMutex);
            self.m_pausedTaskIDs.clear();
        }
        self.stopCurrentFolderDownload();
    });
}
