// The folder scheduler's object, its queue and tick, the control operations and the admission of
// children. Child events and the folder's outcome: AFFolderDownloadScheduler_events.cpp; resume
// data and the local tree: AFFolderDownloadScheduler_resume.cpp.
#include "transfer/AFFolderDownloadScheduler.h"

#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferShared.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFolderScheduler, "halvern.transfer.folder")

namespace {
constexpr std::chrono::milliseconds kTickInterval{2000};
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
    : m_options(std::move(options))
{
    m_queue = platform::DispatchQueue::create(QStringLiteral("com.halvern.folderDownloadScheduler"));
    m_resumeDataDirectory = m_options.resumeDataDirectory.isEmpty()
                                ? AFTransferConfig::supportFolder() + QStringLiteral("/FolderDownloadResumeData")
                                : m_options.resumeDataDirectory;
    QDir().mkpath(m_resumeDataDirectory); // a failure shows when a save or load needs the folder
    if (!m_options.makeTimer) {
        const platform::DispatchQueuePtr queue = m_queue;
        m_options.makeTimer = [queue](std::chrono::milliseconds interval, std::function<void()> handler, bool repeats) {
            auto timer = platform::DispatchTimer::create(queue, interval, std::move(handler), repeats);
            timer->resume();
            return timer;
        };
    }
}

AFFolderDownloadScheduler::~AFFolderDownloadScheduler()
{
    bool saveDue = false;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        for (auto *timer : {&m_schedulerTimer, &m_recheckTimer, &m_saveResumeDataTimer}) {
            if (*timer)
                (*timer)->cancel();
            timer->reset();
        }
        saveDue = m_hasPendingResumeDataSave;
        m_hasPendingResumeDataSave = false;
    }
    // A save that was due is written now (queued work no longer reaches a dying scheduler).
    if (saveDue && currentFolderTask()) {
        QList<AFTransferTaskPtr> tasks;
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            tasks = m_activeTasks;
        }
        for (const AFTransferTaskPtr &task : tasks)
            writeResumeData(task);
    }
}

// ---- plumbing ----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::runOnQueue(std::function<void(AFFolderDownloadScheduler &)> work)
{
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    m_queue->async([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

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
    std::shared_ptr<AFFolderDownloadScheduler> self = shared_from_this();
    platform::runOnMain([delegate, self, call = std::move(call)] {
        if (auto receiver = delegate.lock())
            call(*receiver, self.get());
    });
}

double AFFolderDownloadScheduler::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void AFFolderDownloadScheduler::waitUntilIdle()
{
    m_queue->sync([] {});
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
    if (!m_activeTasks.contains(task))
        m_activeTasks.append(task);
}

void AFFolderDownloadScheduler::removeFromList(const AFTransferTaskPtr &task)
{
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_activeTasks.removeAll(task);
        m_taskForChild.removeIf([&](const auto &entry) { return entry.value() == task; });
    }
    m_childIndexes.erase(task);
    std::lock_guard<std::mutex> lock(m_pausedMutex);
    m_pausedTaskIDs.remove(task->taskID());
}

void AFFolderDownloadScheduler::reindex(const AFTransferTaskPtr &task)
{
    AFFolderChildIndex &index = m_childIndexes[task];
    index.rebuild(*task);
    const AFFileNodeList children = task->childFiles().value_or(AFFileNodeList());
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_taskForChild.removeIf([&](const auto &entry) { return entry.value() == task; });
    if (!m_activeTasks.contains(task))
        return;
    // Another listed folder holding the same child keeps it when it came first.
    const qsizetype position = m_activeTasks.indexOf(task);
    for (const AFFileNodePtr &child : children) {
        if (!child || child->fileID().isEmpty())
            continue;
        const auto existing = m_taskForChild.constFind(child->fileID());
        if (existing == m_taskForChild.cend() || m_activeTasks.indexOf(existing.value()) > position)
            m_taskForChild.insert(child->fileID(), task);
    }
}

AFFolderChildIndex &AFFolderDownloadScheduler::indexFor(const AFTransferTaskPtr &task)
{
    const auto found = m_childIndexes.find(task);
    if (found == m_childIndexes.end() || found->second.isStaleFor(*task))
        reindex(task);
    return m_childIndexes[task];
}

bool AFFolderDownloadScheduler::ownsChild(const AFTransferTaskPtr &task, const QString &fileID) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_taskForChild.value(fileID) == task;
}

void AFFolderDownloadScheduler::removeFromActiveDownloads(const AFTransferTaskPtr &task)
{
    const std::optional<AFFileNodeList> children = task->childFiles();
    if (!children)
        return;
    std::lock_guard<std::mutex> lock(m_activeMutex);
    for (const AFFileNodePtr &child : *children) {
        if (child)
            m_activeDownloads.remove(child->fileID());
    }
}

// ---- control -----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::scheduleFolderDownload(const AFTransferTaskPtr &task)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    runOnQueue([task](AFFolderDownloadScheduler &self) {
        self.addToList(task);
        {
            std::lock_guard<std::mutex> lock(self.m_pausedMutex);
            self.m_pausedTaskIDs.remove(task->taskID());
        }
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
        // The saved state first, so that the local tree is made from the children it restores.
        self.loadResumeDataForTask(task);
        self.reindex(task);
        self.createLocalDirectoryStructureForTask(task);
        self.notify([task](AFFolderDownloadSchedulerDelegate &d, AFFolderDownloadScheduler *s) {
            d.folderSchedulerDidStartFolderDownload(s, task);
        });
        self.scheduleNextDownloads();
    });
}

void AFFolderDownloadScheduler::pauseDownloadForTask(const AFTransferTaskPtr &task)
{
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
                if (child && self.m_activeDownloads.remove(child->fileID()) > 0) {
                    task->updateChildFileStatus(AFTransferTask::Paused, child->fileID());
                    parked.append(child->fileID());
                }
            }
        }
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
        self.removeFromList(task);
        {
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
        self.clearResumeDataForTask(task);
        self.scheduleNextDownloads();
    });
}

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
            const QVariantMap statuses = task->childFileStatus();
            for (const AFFileNodePtr &child : task->childFiles().value_or(AFFileNodeList())) {
                if (!child)
                    continue;
                const qint64 status = statuses.value(child->fileID(), -1).toLongLong();
                // A chosen child that is in flight or done keeps its state.
                const bool chosen = fileIDs ? fileIDs->contains(child->fileID()) && status != AFTransferTask::Running
                                                  && status != AFTransferTask::Verifying && status != AFTransferTask::Completed
                                            : status == AFTransferTask::Failed;
                if (!chosen)
                    continue;
                task->setErrorForChildFile(std::nullopt, child->fileID());
                task->updateChildFileStatus(AFTransferTask::Waiting, child->fileID());
                task->recordChildFileProgress(0, child->fileID());
            }
            task->setStatus(AFTransferTask::Running);
            task->setError(std::nullopt);
            task->setFinishTime(QDateTime());
        }
        // A retried folder is scheduled again even when it had left the list.
        self.addToList(task);
        self.reindex(task);
        if (!self.m_isRunning.exchange(true))
            self.startSchedulerTimer();
        self.scheduleNextDownloads();
    });
}

void AFFolderDownloadScheduler::resetTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderDownloadScheduler &self) {
        self.removeFromList(task);
        self.removeFromActiveDownloads(task);
        {
            std::lock_guard<std::mutex> lock(self.m_stateMutex);
            if (self.m_currentFolderTask == task)
                self.m_currentFolderTask.reset();
        }
        self.stopCurrentFolderDownload();
    });
}

void AFFolderDownloadScheduler::reset()
{
    runOnQueue([](AFFolderDownloadScheduler &self) {
        {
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

// ---- scheduling --------------------------------------------------------------------------------

void AFFolderDownloadScheduler::scheduleNextDownloads()
{
    if (!m_isRunning.load())
        return;
    QList<AFTransferTaskPtr> kept;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        kept = m_activeTasks;
    }
    {
        std::lock_guard<std::mutex> lock(m_pausedMutex);
        kept.removeIf([&](const AFTransferTaskPtr &task) { return m_pausedTaskIDs.contains(task->taskID()); });
    }
    if (kept.isEmpty()) {
        stopCurrentFolderDownload();
        return;
    }
    for (const AFTransferTaskPtr &task : std::as_const(kept)) {
        const qint64 status = task->status();
        if (status != AFTransferTask::Paused && status != AFTransferTask::Cancelled)
            scheduleDownloadsForTask(task);
    }
}

void AFFolderDownloadScheduler::scheduleDownloadsForTask(const AFTransferTaskPtr &task)
{
    AFFolderChildIndex &index = indexFor(task);
    auto admit = [&] {
        AFFileNodeList chosen;
        {
            std::lock_guard<std::mutex> lock(m_activeMutex);
            const qint64 freeSlots = m_limits.maxConcurrentSmallFiles - task->activeChildCount();
            chosen = index.takeAdmissible(*task, freeSlots, [&](const AFFileNodePtr &child) {
                // A child without an identifier cannot be tracked and is never admitted.
                return child->fileID().isEmpty() || m_activeDownloads.contains(child->fileID());
            });
            for (const AFFileNodePtr &child : std::as_const(chosen)) {
                task->updateChildFileStatus(AFTransferTask::Running, child->fileID());
                m_activeDownloads.insert(child->fileID(), child);
            }
        }
        for (const AFFileNodePtr &child : std::as_const(chosen))
            startChildFileDownload(child, task);
        return !chosen.isEmpty();
    };
    if (index.hasPendingCandidates() && (admit() || index.hasPendingCandidates()))
        return;
    // No candidate left in the index: the task's own lists decide (a child may have been put
    // back to waiting without an event).
    if (!task->pendingChildFiles().isEmpty()) {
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
        own = m_activeTasks;
    }
    std::lock_guard<std::mutex> lock(m_pausedMutex);
    for (const AFTransferTaskPtr &task : std::as_const(own)) {
        if (going(task) && !m_pausedTaskIDs.contains(task->taskID()))
            return true;
    }
    return false;
}

void AFFolderDownloadScheduler::stopCurrentFolderDownload(const AFTransferTaskPtr &task)
{
    if (task)
        removeFromActiveDownloads(task);
    if (anyFolderStillGoing())
        return;
    m_isRunning.store(false);
    stopSchedulerTimer();
}

// ---- the tick ----------------------------------------------------------------------------------

void AFFolderDownloadScheduler::startSchedulerTimer()
{
    stopSchedulerTimer();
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
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        timer.swap(m_schedulerTimer);
    }
    if (timer)
        timer->cancel();
}

void AFFolderDownloadScheduler::scheduleRecheck()
{
    std::weak_ptr<AFFolderDownloadScheduler> weak = weak_from_this();
    auto timer = m_options.makeTimer(std::chrono::milliseconds(500), [weak] {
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
AF_SMALL_FILE_QUERY(bool, isSmallFile(const AFFileNodePtr &file), isSmallFile(file))
AF_SMALL_FILE_QUERY(qint64, availableSmallFileConcurrency(), availableSmallFileConcurrency())
AF_SMALL_FILE_QUERY(qint64, activeSmallFileCount(), activeSmallFileCount())
AF_SMALL_FILE_QUERY(qint64, currentSmallFilesSize(), currentSmallFilesSize())
AF_SMALL_FILE_QUERY(bool, canStartNewSmallFileDownload(const AFFileNodePtr &file), canStartNewSmallFileDownload(file))
AF_SMALL_FILE_QUERY(bool, canStartNewDownload(const AFFileNodePtr &file), canStartNewDownload(file))
AF_SMALL_FILE_QUERY(QString, getDownloadBlockReasonForFile(const AFFileNodePtr &file), downloadBlockReasonForFile(file))
#undef AF_SMALL_FILE_QUERY
