// The folder upload scheduler: passes, size gating, outcomes, progress, status and completion.
#include "upload/AFFolderUploadScheduler.h"

#include "upload/AFFolderUploadScheduler_p.h"

#include "platform/dispatch.h"
#include "platform/main_queue_batch.h"
#include "platform/operation_queue.h"
#include "upload/AFUploadManager.h"
#include "upload/AFVexoUploadAPI.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <algorithm>

// Drives folder uploads as repeated passes over a list of active tasks, with the scheduling state
// touched on one dispatch queue. A schedule, resume or retry request hops onto that queue, marks
// the folder as preparing, restores its saved record and has the remote directories made; after
// that a pass may pick its files. A pass takes pending files in sorted order, reserves a place for
// the file in the folder's state, then hands the upload to the main queue. Pause and cancel empty
// those places and pass the child keys to the manager. Code that changes file statuses from
// outside a pass must set pendingDirty, because passes otherwise reuse the sorted list they built
// before.
Q_LOGGING_CATEGORY(lcUploadScheduler, "halvern.upload.scheduler", QtInfoMsg)

namespace {

// The match is exact and case-sensitive. Thumbs.db is the entry that depends on this list; the
// others begin with a dot and would be caught by the dot rule in shouldSkipHiddenFile as well.
const QSet<QString> &alwaysSkippedNames()
{
    static const QSet<QString> names{QStringLiteral(".DS_Store"), QStringLiteral("._.DS_Store"),
                                     QStringLiteral("Thumbs.db"), QStringLiteral(".localized"),
                                     QStringLiteral(".__MACOSX"), QStringLiteral(".AppleDouble"),
                                     QStringLiteral(".LSOverride")};
    return names;
}

// Exceptions to the dot rule, matched by exact name: ".gitignore" is uploaded, ".env" is not. A
// name listed here is kept even when its node is flagged hidden, because the rule returns before
// isHidden() is asked.
const QSet<QString> &keptDotNames()
{
    static const QSet<QString> names{QStringLiteral(".gitignore"), QStringLiteral(".gitconfig"),
                                     QStringLiteral(".bashrc"),    QStringLiteral(".zshrc"),
                                     QStringLiteral(".vimrc"),     QStringLiteral(".htaccess")};
    return names;
}

// Wall-clock time with millisecond resolution: 1500 ms gives 1.5. It can jump when the system
// clock is set.
double secondsSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// ---- creation -------------------------------------------------------------------------------------

std::shared_ptr<AFFolderUploadScheduler>
AFFolderUploadScheduler::create(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate, Options options)
{
    // make_shared needs a public constructor; the private Passkey still keeps outside code from
    // calling it directly. Shared ownership is required because weak_from_this() yields an empty
    // pointer otherwise, and queued work would then be dropped.
    return std::make_shared<AFFolderUploadScheduler>(Passkey{}, delegate, std::move(options));
}

std::shared_ptr<AFFolderUploadScheduler>
AFFolderUploadScheduler::create(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate)
{
    return create(delegate, Options());
}

AFUploadSchedulerFactory AFFolderUploadScheduler::factory()
{
    return factory(Options());
}

AFUploadSchedulerFactory AFFolderUploadScheduler::factory(Options options)
{
    // The options are captured by value, so the factory can be called repeatedly, and the defaults
    // that a constructor fills in stay in that scheduler's own copy.
    return [options](const std::weak_ptr<AFUploadSchedulerDelegate> &delegate) -> std::shared_ptr<AFUploadScheduler> {
        return create(delegate, options);
    };
}

// m_hadDelegate reads m_delegate and not the parameter, which has been moved from by then. This
// relies on m_delegate being declared first, since members are initialised in declaration order.
AFFolderUploadScheduler::AFFolderUploadScheduler(Passkey, std::weak_ptr<AFUploadSchedulerDelegate> delegate,
                                                 Options options)
    : m_delegate(std::move(delegate)), m_hadDelegate(!m_delegate.expired()), m_options(std::move(options)),
      m_queue(platform::DispatchQueue::create(QStringLiteral("com.halvern.uploadScheduler"))),
      m_toMain(platform::MainQueueBatch::create())
{
    // The upload manager is the delegate in the application; without one the shared manager runs
    // the files.
    // A scheduler whose manager has gone hands nothing to another one.
    const std::weak_ptr<AFUploadSchedulerDelegate> weakDelegate = m_delegate;
    const bool hadDelegate = m_hadDelegate;
    // Looks the manager up at the time of the call, with three results: a live delegate that is an
    // upload manager is used, a delegate that has gone or has another type gives null, and no
    // delegate at construction gives the shared manager. The lambdas below capture this lookup and
    // not the scheduler, so storing them in m_options makes no ownership cycle.
    auto manager = [weakDelegate, hadDelegate]() -> std::shared_ptr<AFUploadManager> {
        if (hadDelegate)
            return std::dynamic_pointer_cast<AFUploadManager>(weakDelegate.lock());
        return AFUploadManager::sharedManager();
    };
    if (!m_options.uploadChildFile) {
        m_options.uploadChildFile = [manager](const AFFileNodePtr &file, const AFTransferTaskPtr &folder,
                                              bool isFirstFile, TargetBlock targetBlock, ChildCompletion completion) {
            if (const auto owner = manager())
                owner->uploadChildFile(file, folder, isFirstFile, std::move(targetBlock), std::move(completion));
        };
    }
    if (!m_options.pauseChildFileUpload)
        m_options.pauseChildFileUpload = [manager](const QString &key) {
            if (const auto owner = manager())
                owner->pauseChildFileUpload(key);
        };
    if (!m_options.cancelChildFileUpload)
        m_options.cancelChildFileUpload = [manager](const QString &key) {
            if (const auto owner = manager())
                owner->cancelChildFileUpload(key);
        };
    if (!m_options.initUploadQueue)
        m_options.initUploadQueue = [manager](const AFTransferTaskPtr &task) {
            const auto owner = manager();
            return owner ? owner->getInitUploadQueueForTask(task) : nullptr;
        };
    if (!m_options.ossUploadQueue)
        m_options.ossUploadQueue = [manager](const AFTransferTaskPtr &task) {
            const auto owner = manager();
            return owner ? owner->ossUploadQueueForTask(task) : nullptr;
        };
    if (!m_options.inFlightLimit) {
        // Must come after ossUploadQueue has been filled in, because the function is copied here.
        // A queue limit of 4 gives 4; no queue, 0 or a negative limit gives 1, so a folder can
        // still move forward.
        auto ossQueue = m_options.ossUploadQueue;
        m_options.inFlightLimit = [ossQueue](const AFTransferTaskPtr &task) {
            const auto queue = ossQueue(task);
            const int limit = queue ? queue->maxConcurrentOperationCount() : 1;
            return limit > 0 ? limit : 1;
        };
    }
    if (!m_options.createFolder) {
        m_options.createFolder = [](const QString &name, const QString &parentID, FolderCompletion completion) {
            AFVexoUploadAPI::sharedAPI()->createFolderWithName(
                name, parentID, [completion](const std::optional<QString> &folderID, const platform::OptionalError &error) {
                    // An empty identifier counts as a failure too. In that case the completion can
                    // carry neither an identifier nor an error, so receivers must test the
                    // identifier and not rely on the error alone.
                    if (error || !folderID || folderID->isEmpty())
                        completion(std::nullopt, error);
                    else
                        completion(folderID, std::nullopt);
                });
        };
    }
    if (!m_options.clock)
        m_options.clock = secondsSince1970;
}

AFFolderUploadScheduler::~AFFolderUploadScheduler()
{
    if (m_timer)
        m_timer->cancel();
}

// ---- queue helpers ------------------------------------------------------------------------------

void AFFolderUploadScheduler::runOnQueue(std::function<void(AFFolderUploadScheduler &)> work)
{
    // The weak pointer keeps queued work from prolonging the scheduler's life: work that runs
    // after its destruction does nothing. The lock then holds the scheduler until the work
    // returns.
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    m_queue->async([weakSelf, work = std::move(work)] {
        if (auto self = weakSelf.lock())
            work(*self);
    });
}

void AFFolderUploadScheduler::toMain(std::function<void()> work)
{
    m_toMain->add(std::move(work));
}

void AFFolderUploadScheduler::syncOnQueue(const std::function<void()> &work)
{
    m_queue->sync(work);
}

AFFolderUploadScheduler::FolderState &AFFolderUploadScheduler::state(const AFTransferTaskPtr &task)
{
    // Creates the folder's state on first use. The state sits behind a shared pointer, so the
    // returned reference survives a rehash when other folders are added, but not the removal of
    // this folder's entry.
    auto &slot = m_folders[task->taskID()];
    if (!slot)
        slot = std::make_shared<FolderState>();
    return *slot;
}

bool AFFolderUploadScheduler::isPaused(const AFTransferTaskPtr &task) const
{
    return m_pausedTaskIDs.contains(task->taskID());
}

qint64 AFFolderUploadScheduler::activeChildUploads() const
{
    qint64 count = 0;
    for (const auto &folder : m_folders)
        count += folder->activeUploads.size();
    return count;
}

qint64 AFFolderUploadScheduler::activeChildUploadsForTask(const QString &taskID) const
{
    // Looks up without inserting, unlike state(), so asking about an unknown folder gives 0 and
    // leaves no empty entry behind.
    const auto it = m_folders.constFind(taskID);
    return it == m_folders.constEnd() ? 0 : (*it)->activeUploads.size();
}

// ---- rules ----------------------------------------------------------------------------------------

bool AFFolderUploadScheduler::isSmallFile(const AFFileNodePtr &file)
{
    // The threshold itself is large: 20971519 bytes is small, 20971520 is not. A null file is not
    // small either.
    return file && file->fileSize() < kSmallFileSizeThreshold;
}

bool AFFolderUploadScheduler::shouldSkipHiddenFile(const AFFileNodePtr &file)
{
    // A missing node or name is not a reason to skip; countsForFolder tests for null itself.
    if (!file || file->fileName().isEmpty())
        return false;
    const QString name = file->fileName();
    if (alwaysSkippedNames().contains(name))
        return true;
    // The length test leaves a lone "." to the hidden flag below.
    if (name.startsWith(QLatin1Char('.')) && name.size() >= 2)
        return !keptDotNames().contains(name);
    return file->isHidden();
}

bool AFFolderUploadScheduler::countsForFolder(const AFFileNodePtr &node)
{
    return node && node->nodeType() == 0 && !shouldSkipHiddenFile(node);
}

QString AFFolderUploadScheduler::childTaskIDForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    return AFUploadManager::childTaskIdentifier(task->taskID(), file->fileID());
}

AFFileNodeList AFFolderUploadScheduler::pendingFilesOfTree(const AFFileNodePtr &tree)
{
    AFFileNodeList pending;
    if (!tree)
        return pending;
    // The walk visits the whole tree, as the stop flag is left unused. Status 0 is waiting and 2
    // is paused; files in flight, finished or failed stay out of the list.
    tree->enumerateAllNodesWithBlock([&pending](const AFFileNodePtr &node, bool *) {
        if (countsForFolder(node) && (node->uploadStatus() == 0 || node->uploadStatus() == 2))
            pending.append(node);
    });
    // For a paused 300 MiB file and waiting files of 30, 5 and 1 MiB the order is 300, 1, 5, 30.
    // Files that compare equal keep their tree order, because the sort is stable.
    std::stable_sort(pending.begin(), pending.end(), [](const AFFileNodePtr &a, const AFFileNodePtr &b) {
        const bool pausedA = a->uploadStatus() == 2;
        const bool pausedB = b->uploadStatus() == 2;
        if (pausedA != pausedB)
            return pausedA;
        const bool smallA = isSmallFile(a);
        const bool smallB = isSmallFile(b);
        if (smallA != smallB)
            return smallA;
        return a->fileSize() < b->fileSize();
    });
    return pending;
}

// ---- control --------------------------------------------------------------------------------------

void AFFolderUploadScheduler::scheduleFolderUpload(const AFTransferTaskPtr &task)
{
    // Tasks that are not folders are ignored without a report to the delegate.
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) { self.scheduleOnQueue(task, false); });
}

// Common entry for a first start, a resume and a retry; it must run on the scheduler's queue.
// userRestart goes on to the record restore, which is how that step can tell a user's restart from
// a plain schedule.
void AFFolderUploadScheduler::scheduleOnQueue(const AFTransferTaskPtr &task, bool userRestart)
{
    // Scheduling a folder again must not list it twice, or a pass would visit it twice.
    if (!m_activeTasks.contains(task))
        m_activeTasks.append(task);
    m_pausedTaskIDs.remove(task->taskID());
    if (!m_isRunning) {
        m_isRunning = true;
        startSchedulerTimer();
    }
    toMain([task] { task->start(); });
    tellDelegate([task](AFUploadScheduler *self, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidStartFolderUpload(self, task);
    });
    // Set before the asynchronous restore and directory steps begin. The timer may already be
    // running, and a pass in between must not start files whose parent directories have no
    // identifiers yet.
    m_preparingTaskIDs.insert(task->taskID());
    // The restore may change file statuses and the task may carry another tree, so both the sorted
    // list and the totals have to be built anew.
    state(task).pendingDirty = true;
    state(task).totalsDirty = true;
    {
        std::lock_guard lock(m_saveMutex);
        m_savedFileLists.remove(task->taskID()); // the tree may be another one's
    }
    // Without this, files under a directory that failed last time would fail again on the old
    // error, even if the directory can now be made.
    forgetFailedDirectories(task->taskID());
    // The saved record first, then the tree: the first pass sees the restored statuses.
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    restoreFolderRecord(task, userRestart, [weakSelf, task] {
        if (auto self = weakSelf.lock())
            self->createTreeAndSchedule(task);
    });
}

void AFFolderUploadScheduler::createTreeAndSchedule(const AFTransferTaskPtr &task)
{
    qInfo().noquote() << QStringLiteral("[文件夹上传] 开始创建远程文件夹结构，任务ID: %1").arg(task->taskID());
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    createRemoteDirectoryStructureForTask(task, [weakSelf, task](bool success) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The preparing set belongs to the queue, so the result hops back before touching it.
        self->runOnQueue([task, success](AFFolderUploadScheduler &me) {
            qInfo().noquote() << QStringLiteral("[文件夹上传] 文件夹结构创建%1，任务ID: %2")
                                     .arg(success ? QStringLiteral("完成") : QStringLiteral("失败"), task->taskID());
            // Cleared on failure as well: files whose directories exist still upload, and
            // startUploadForFile fails those under a directory that could not be made.
            me.m_preparingTaskIDs.remove(task->taskID());
            me.scheduleNextUploadsIfPossible();
        });
    });
}

void AFFolderUploadScheduler::pauseUploadForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) {
        // The mark goes in before the children are stopped, so later passes leave the folder
        // alone. The task stays in m_activeTasks, unlike after a cancel.
        self.m_pausedTaskIDs.insert(task->taskID());
        self.stopAllActiveUploadsForTask(task, true);
        for (const auto &queue : {self.m_options.initUploadQueue(task), self.m_options.ossUploadQueue(task)}) {
            if (queue)
                queue->setSuspended(true);
        }
        self.tellDelegate([task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidPauseFolderUpload(me, task);
        });
    });
}

void AFFolderUploadScheduler::resumeUploadForTask(const AFTransferTaskPtr &task)
{
    restartFolder(task, true);
}

void AFFolderUploadScheduler::retryUploadForTask(const AFTransferTaskPtr &task)
{
    // Differs from a resume in one point: suspended per-task queues are left as they are.
    restartFolder(task, false);
}

void AFFolderUploadScheduler::restartFolder(const AFTransferTaskPtr &task, bool resumeQueues)
{
    if (!task)
        return;
    runOnQueue([task, resumeQueues](AFFolderUploadScheduler &self) {
        if (resumeQueues) {
            for (const auto &queue : {self.m_options.initUploadQueue(task), self.m_options.ossUploadQueue(task)}) {
                if (queue && queue->isSuspended())
                    queue->setSuspended(false);
            }
        }
        // Failed files go back to waiting before the folder is scheduled, so the next rebuilt
        // pending list includes them. For a task that is not a folder this reset is the whole
        // effect, apart from the queues.
        self.resetFailedChildFiles(task);
        if (task->itemType() == AFTransferTask::Folder)
            self.scheduleOnQueue(task, true);
    });
}

void AFFolderUploadScheduler::cancelUploadForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) {
        // The mark outlives the cancel and makes startUploadForFile refuse the folder's files;
        // scheduling the folder again removes it.
        self.m_pausedTaskIDs.insert(task->taskID());
        // Every child of the folder in flight is stopped, not left to run to its end.
        self.stopAllActiveUploadsForTask(task, false);
        self.m_activeTasks.removeAll(task);
        self.checkAndStopSchedulerIfNeeded();
        self.tellDelegate([task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidCancelFolderUpload(me, task);
        });
    });
}

void AFFolderUploadScheduler::resetTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) {
        // Forgets the bookkeeping and nothing more: child uploads are neither paused nor cancelled
        // here, and the delegate is not told.
        self.m_folders.remove(task->taskID());
        self.m_activeTasks.removeAll(task);
        self.m_pausedTaskIDs.remove(task->taskID());
    });
}

void AFFolderUploadScheduler::reset()
{
    runOnQueue([](AFFolderUploadScheduler &self) {
        self.stopSchedulerTimer();
        self.m_folders.clear();
        self.m_activeTasks.clear();
        self.m_pausedTaskIDs.clear();
        // Lets the next scheduleOnQueue start a new timer; with the flag left set it would skip
        // that step.
        self.m_isRunning = false;
    });
}

void AFFolderUploadScheduler::stopAllActiveUploadsForTask(const AFTransferTaskPtr &task, bool pause)
{
    // Uses find and not state(), since a folder without state has nothing in flight and needs no
    // entry.
    auto it = m_folders.find(task->taskID());
    if (it == m_folders.end())
        return;
    FolderState &folder = **it;
    QStringList keys;
    for (const auto &file : std::as_const(folder.activeUploads)) {
        // The keys are gathered before activeUploads is cleared, because the calls to the manager
        // run later on the main queue.
        keys.append(childTaskIDForFile(file, task));
        // Turning 1 into 2 puts the file back among the pending ones, at the front of the list
        // after a resume. A cancel leaves the statuses untouched.
        if (pause && file->uploadStatus() == 1)
            file->setUploadStatus(2);
    }
    folder.activeUploads.clear();
    folder.pendingDirty = true;
    folder.totalsDirty = true;
    // A paused large file keeps its slot until its pause is reported; a cancelled one does not.
    if (!pause)
        folder.largeFileUpload.reset();
    // A copy of the chosen function travels to the main queue, so the work there does not need the
    // scheduler to be alive.
    auto stop = pause ? m_options.pauseChildFileUpload : m_options.cancelChildFileUpload;
    if (!keys.isEmpty()) {
        toMain([stop, keys] {
            for (const auto &key : keys)
                stop(key);
        });
    }
}

void AFFolderUploadScheduler::resetFailedChildFiles(const AFTransferTaskPtr &task)
{
    if (!task->fileTree())
        return;
    state(task).pendingDirty = true;
    state(task).totalsDirty = true;
    // Status 4 is failed. Error and progress are cleared together with the status, so a file that
    // waits again carries nothing over from its failed attempt.
    task->fileTree()->enumerateAllNodesWithBlock([](const AFFileNodePtr &node, bool *) {
        if (node->uploadStatus() == 4) {
            node->setUploadStatus(0);
            node->setUploadError(std::nullopt);
            node->setUploadProgress(0.0);
        }
    });
}

// ---- passes ---------------------------------------------------------------------------------------

void AFFolderUploadScheduler::scheduleNextUploadsIfPossible()
{
    qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] scheduleNextUploadsIfPossible被调用");
    // Loops over a copy, so a change to m_activeTasks during the pass cannot disturb the
    // iteration.
    const QList<AFTransferTaskPtr> tasks = m_activeTasks;
    qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 活跃任务数量: %1").arg(tasks.size());
    QList<AFTransferTaskPtr> schedulable;
    for (const auto &task : tasks) {
        qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 活跃任务: %1 (ID: %2, 状态: %3)")
                                  .arg(task->taskName(), task->taskID())
                                  .arg(task->status());
        // The folder gets its turn from the pass that createTreeAndSchedule runs once the
        // directories are done.
        if (m_preparingTaskIDs.contains(task->taskID())) {
            qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 跳过正在准备的任务: %1").arg(task->taskName());
            continue;
        }
        if (!isPaused(task))
            schedulable.append(task);
    }
    qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 过滤后可调度任务数量: %1").arg(schedulable.size());
    if (schedulable.isEmpty()) {
        qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 没有可调度的任务，返回");
        return;
    }
    for (const auto &task : std::as_const(schedulable)) {
        if (!isPaused(task))
            scheduleNextUploadForTask(task);
    }
}

// Fills the folder's free places. With a limit of 4 and pending files A and B (small) and L
// (large), the first pass starts A and B and steps over L; a pass after both have ended starts L
// alone. With a limit of 1, B also waits for A.
void AFFolderUploadScheduler::scheduleNextUploadForTask(const AFTransferTaskPtr &task)
{
    FolderState &folder = state(task);
    // A caller's own inFlightLimit may return 0 or less; at least one upload is allowed
    // regardless.
    const int limit = std::max(1, m_options.inFlightLimit(task));
    // Walking and sorting the tree is costly for large folders, so it happens when a status was
    // changed from outside and not on each pass.
    if (folder.pendingDirty) {
        folder.pending = pendingFilesOfTree(task->fileTree());
        folder.cursor = 0;
        folder.pendingDirty = false;
    }
    auto isPending = [](const AFFileNodePtr &file) { return file->uploadStatus() == 0 || file->uploadStatus() == 2; };
    // Moves past leading files that are no longer pending, so later passes do not scan them again:
    // with the first 3 of 5 finished, the cursor is 3. It does not move back, so a file that
    // becomes pending again is found through pendingDirty, which rebuilds the list and resets the
    // cursor.
    while (folder.cursor < folder.pending.size() && !isPending(folder.pending.at(folder.cursor)))
        ++folder.cursor;
    // The loop goes on past a large file that cannot start yet. A paused large file sorts before
    // waiting small ones, and those can still take the free places.
    for (qsizetype index = folder.cursor; index < folder.pending.size(); ++index) {
        const AFFileNodePtr file = folder.pending.at(index);
        if (!isPending(file) || !countsForFolder(file))
            continue;
        if (folder.activeUploads.size() >= limit)
            return;
        // This is not covered by the count above: after a pause activeUploads is empty while a
        // large file can still hold its slot, and nothing else may start until it is released.
        if (folder.largeFileUpload)
            return; // a large file in flight runs alone
        if (isSmallFile(file)) {
            startUploadForFile(file, task);
            continue;
        }
        // A large file starts only when nothing else of the folder is in flight, and ends the pass.
        if (folder.activeUploads.isEmpty()) {
            startUploadForFile(file, task);
            return;
        }
    }
}

void AFFolderUploadScheduler::startUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    FolderState &folder = state(task);
    // The identifier is the key in activeUploads, so a file without one cannot be tracked, and one
    // already listed must not be handed over twice.
    if (file->fileID().isEmpty() || folder.activeUploads.contains(file->fileID()))
        return;
    if ((file->uploadStatus() != 0 && file->uploadStatus() != 2) || isPaused(task))
        return;
    // A file under a directory that could not be made fails; a retry makes the tree again.
    if (const auto directoryError = directoryErrorForFile(file, task)) {
        file->setUploadStatus(1);
        // Fails the file before it has taken a place. The last argument keeps the outcome from
        // running another pass, since this call usually comes from inside one.
        handleOutcome(file, 4, directoryError, task, false);
        return;
    }
    // The place is taken here on the queue, before the hop to the main queue, so the pass counts
    // this file when it checks the limit for the next one.
    folder.activeUploads.insert(file->fileID(), file);
    if (!isSmallFile(file))
        folder.largeFileUpload = file;
    // Status 1 takes the file out of the pending test, so later passes step over it.
    file->setUploadStatus(1);
    folder.partialFiles.insert(file.get(), file); // still pending: the counts stay

    const QVariantMap target = findBestTargetForFile(file, task);
    const bool isFirstFile = target.value(QStringLiteral("isFirstFile")).toBool();
    file->setTopUploadFlag(isFirstFile ? 1 : 2);
    qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[调度器调试] 文件=%1, remotePath=%2, isFirstFile=%3, topUploadFlag=%4")
                              .arg(file->fileName(), file->remotePath())
                              .arg(int(isFirstFile))
                              .arg(file->topUploadFlag());
    const QString cachedTarget = target.value(QStringLiteral("target")).toString();
    const QString newPath = target.value(QStringLiteral("newPath")).toString();
    // An empty result leaves a target cached earlier on the node in place.
    if (!cachedTarget.isEmpty())
        file->setCachedTarget(cachedTarget);
    if (!newPath.isEmpty())
        file->setCachedNewPath(newPath);

    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    // The manager may hold the block for a long time; weak pointers keep it from prolonging the
    // life of the scheduler, task or file. A report that arrives after one of them has gone is
    // dropped. The call makes no hop to the queue, as the target caches have their own lock.
    std::weak_ptr<AFTransferTask> weakTask = task;
    std::weak_ptr<AFFileNode> weakFile = file;
    TargetBlock targetBlock = [weakSelf, weakTask, weakFile](const QVariantMap &targets) {
        auto self = weakSelf.lock();
        auto owner = weakTask.lock();
        auto node = weakFile.lock();
        if (self && owner && node)
            self->intelligentCacheMultiLevelTargets(targets, node, owner);
    };
    // The manager reports the outcome through childFile...: the completion adds nothing.
    ChildCompletion completion = [](bool, const platform::OptionalError &) {};
    // The function is copied so that the work on the main queue does not reach into the scheduler.
    // File and task are held strongly there until the hand-over has run.
    auto upload = m_options.uploadChildFile;
    toMain([upload, file, task, isFirstFile, targetBlock, completion] {
        upload(file, task, isFirstFile, targetBlock, completion);
    });
}
