// The folder upload scheduler: passes, size gating, outcomes, progress, status and completion.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "upload/AFUploadManager.h"
#include "upload/AFVexoUploadAPI.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <algorithm>

// What the scheduler keeps per folder task (on its queue).
struct AFFolderUploadScheduler::FolderState {
    QHash<QString, AFFileNodePtr> activeUploads; // fileID -> file handed on, outcome not yet in
    AFFileNodePtr largeFileUpload;               // the folder's large file in flight
    double lastSampleTime = 0;
    qint64 lastSampleSize = 0;
};

namespace {

const QSet<QString> &alwaysSkippedNames()
{
    static const QSet<QString> names{QStringLiteral(".DS_Store"), QStringLiteral("._.DS_Store"),
                                     QStringLiteral("Thumbs.db"), QStringLiteral(".localized"),
                                     QStringLiteral(".__MACOSX"), QStringLiteral(".AppleDouble"),
                                     QStringLiteral(".LSOverride")};
    return names;
}

const QSet<QString> &keptDotNames()
{
    static const QSet<QString> names{QStringLiteral(".gitignore"), QStringLiteral(".gitconfig"),
                                     QStringLiteral(".bashrc"),    QStringLiteral(".zshrc"),
                                     QStringLiteral(".vimrc"),     QStringLiteral(".htaccess")};
    return names;
}

double secondsSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// ---- creation -------------------------------------------------------------------------------------

std::shared_ptr<AFFolderUploadScheduler>
AFFolderUploadScheduler::create(const std::weak_ptr<AFUploadSchedulerDelegate> &delegate, Options options)
{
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
    return [options](const std::weak_ptr<AFUploadSchedulerDelegate> &delegate) -> std::shared_ptr<AFUploadScheduler> {
        return create(delegate, options);
    };
}

AFFolderUploadScheduler::AFFolderUploadScheduler(Passkey, std::weak_ptr<AFUploadSchedulerDelegate> delegate,
                                                 Options options)
    : m_delegate(std::move(delegate)), m_options(std::move(options)),
      m_queue(platform::DispatchQueue::create(QStringLiteral("com.halvern.uploadScheduler")))
{
    // The upload manager is the delegate in the application; without one the shared manager runs
    // the files.
    const std::weak_ptr<AFUploadSchedulerDelegate> weakDelegate = m_delegate;
    auto manager = [weakDelegate]() -> std::shared_ptr<AFUploadManager> {
        if (auto owner = std::dynamic_pointer_cast<AFUploadManager>(weakDelegate.lock()))
            return owner;
        return AFUploadManager::sharedManager();
    };
    if (!m_options.uploadChildFile) {
        m_options.uploadChildFile = [manager](const AFFileNodePtr &file, const AFTransferTaskPtr &folder,
                                              bool isFirstFile, TargetBlock targetBlock, ChildCompletion completion) {
            manager()->uploadChildFile(file, folder, isFirstFile, std::move(targetBlock), std::move(completion));
        };
    }
    if (!m_options.pauseChildFileUpload)
        m_options.pauseChildFileUpload = [manager](const QString &key) { manager()->pauseChildFileUpload(key); };
    if (!m_options.cancelChildFileUpload)
        m_options.cancelChildFileUpload = [manager](const QString &key) { manager()->cancelChildFileUpload(key); };
    if (!m_options.initUploadQueue)
        m_options.initUploadQueue = [manager](const AFTransferTaskPtr &task) { return manager()->getInitUploadQueueForTask(task); };
    if (!m_options.ossUploadQueue)
        m_options.ossUploadQueue = [manager](const AFTransferTaskPtr &task) { return manager()->ossUploadQueueForTask(task); };
    if (!m_options.inFlightLimit) {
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
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    m_queue->async([weakSelf, work = std::move(work)] {
        if (auto self = weakSelf.lock())
            work(*self);
    });
}

void AFFolderUploadScheduler::syncOnQueue(const std::function<void()> &work)
{
    m_queue->sync(work);
}

template <typename Call>
void AFFolderUploadScheduler::tellDelegate(Call call)
{
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    std::weak_ptr<AFUploadSchedulerDelegate> weakDelegate = m_delegate;
    platform::runOnMain([weakSelf, weakDelegate, call] {
        auto self = weakSelf.lock();
        auto receiver = weakDelegate.lock();
        if (self && receiver)
            call(self.get(), *receiver);
    });
}

AFFolderUploadScheduler::FolderState &AFFolderUploadScheduler::state(const AFTransferTaskPtr &task)
{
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
    const auto it = m_folders.constFind(taskID);
    return it == m_folders.constEnd() ? 0 : (*it)->activeUploads.size();
}

// ---- rules ----------------------------------------------------------------------------------------

bool AFFolderUploadScheduler::isSmallFile(const AFFileNodePtr &file)
{
    return file && file->fileSize() < kSmallFileSizeThreshold;
}

bool AFFolderUploadScheduler::shouldSkipHiddenFile(const AFFileNodePtr &file)
{
    if (!file || file->fileName().isEmpty())
        return false;
    const QString name = file->fileName();
    if (alwaysSkippedNames().contains(name))
        return true;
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
    tree->enumerateAllNodesWithBlock([&pending](const AFFileNodePtr &node, bool *) {
        if (countsForFolder(node) && (node->uploadStatus() == 0 || node->uploadStatus() == 2))
            pending.append(node);
    });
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
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) { self.scheduleOnQueue(task, false); });
}

void AFFolderUploadScheduler::scheduleOnQueue(const AFTransferTaskPtr &task, bool userRestart)
{
    if (!m_activeTasks.contains(task))
        m_activeTasks.append(task);
    m_pausedTaskIDs.remove(task->taskID());
    if (!m_isRunning) {
        m_isRunning = true;
        startSchedulerTimer();
    }
    platform::runOnMain([task] { task->start(); });
    tellDelegate([task](AFUploadScheduler *self, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidStartFolderUpload(self, task);
    });
    m_preparingTaskIDs.insert(task->taskID());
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
        self->runOnQueue([task, success](AFFolderUploadScheduler &me) {
            qInfo().noquote() << QStringLiteral("[文件夹上传] 文件夹结构创建%1，任务ID: %2")
                                     .arg(success ? QStringLiteral("完成") : QStringLiteral("失败"), task->taskID());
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
    if (!task)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) {
        for (const auto &queue : {self.m_options.initUploadQueue(task), self.m_options.ossUploadQueue(task)}) {
            if (queue && queue->isSuspended())
                queue->setSuspended(false);
        }
        self.resetFailedChildFiles(task);
        if (task->itemType() == AFTransferTask::Folder)
            self.scheduleOnQueue(task, true);
    });
}

void AFFolderUploadScheduler::retryUploadForTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    runOnQueue([task](AFFolderUploadScheduler &self) {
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
        self.m_isRunning = false;
    });
}

void AFFolderUploadScheduler::stopAllActiveUploadsForTask(const AFTransferTaskPtr &task, bool pause)
{
    auto it = m_folders.find(task->taskID());
    if (it == m_folders.end())
        return;
    FolderState &folder = **it;
    QStringList keys;
    for (const auto &file : std::as_const(folder.activeUploads)) {
        keys.append(childTaskIDForFile(file, task));
        if (pause && file->uploadStatus() == 1)
            file->setUploadStatus(2);
    }
    folder.activeUploads.clear();
    // A paused large file keeps its slot until its pause is reported; a cancelled one does not.
    if (!pause)
        folder.largeFileUpload.reset();
    auto stop = pause ? m_options.pauseChildFileUpload : m_options.cancelChildFileUpload;
    if (!keys.isEmpty()) {
        platform::runOnMain([stop, keys] {
            for (const auto &key : keys)
                stop(key);
        });
    }
}

void AFFolderUploadScheduler::resetFailedChildFiles(const AFTransferTaskPtr &task)
{
    if (!task->fileTree())
        return;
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
    for (const auto &task : QList<AFTransferTaskPtr>(m_activeTasks)) {
        if (m_preparingTaskIDs.contains(task->taskID()) || isPaused(task))
            continue;
        scheduleNextUploadForTask(task);
    }
}

void AFFolderUploadScheduler::scheduleNextUploadForTask(const AFTransferTaskPtr &task)
{
    FolderState &folder = state(task);
    const int limit = std::max(1, m_options.inFlightLimit(task));
    for (const auto &file : pendingFilesOfTree(task->fileTree())) {
        if (folder.activeUploads.size() >= limit)
            return;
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
    if (file->fileID().isEmpty() || folder.activeUploads.contains(file->fileID()))
        return;
    if ((file->uploadStatus() != 0 && file->uploadStatus() != 2) || isPaused(task))
        return;
    // A file under a directory that could not be made fails; a retry makes the tree again.
    if (const auto directoryError = directoryErrorForFile(file, task)) {
        file->setUploadStatus(1);
        handleOutcome(file, 4, directoryError, task, false);
        return;
    }
    folder.activeUploads.insert(file->fileID(), file);
    if (!isSmallFile(file))
        folder.largeFileUpload = file;
    file->setUploadStatus(1);

    const QVariantMap target = findBestTargetForFile(file, task);
    const bool isFirstFile = target.value(QStringLiteral("isFirstFile")).toBool();
    file->setTopUploadFlag(isFirstFile ? 1 : 2);
    const QString cachedTarget = target.value(QStringLiteral("target")).toString();
    const QString newPath = target.value(QStringLiteral("newPath")).toString();
    if (!cachedTarget.isEmpty())
        file->setCachedTarget(cachedTarget);
    if (!newPath.isEmpty())
        file->setCachedNewPath(newPath);

    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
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
    auto upload = m_options.uploadChildFile;
    platform::runOnMain([upload, file, task, isFirstFile, targetBlock, completion] {
        upload(file, task, isFirstFile, targetBlock, completion);
    });
}

// ---- outcomes -------------------------------------------------------------------------------------

void AFFolderUploadScheduler::childFileDidComplete(const AFFileNodePtr &file)
{
    if (!file)
        return;
    runOnQueue([file](AFFolderUploadScheduler &self) { self.handleOutcome(file, 3, std::nullopt, nullptr); });
}

void AFFolderUploadScheduler::childFileDidFailWithErrorForTask(const AFFileNodePtr &file, const platform::Error &error,
                                                               const AFTransferTaskPtr &task)
{
    if (!file)
        return;
    runOnQueue([file, error, task](AFFolderUploadScheduler &self) { self.handleOutcome(file, 4, error, task); });
}

void AFFolderUploadScheduler::childFileDidPauseWithError(const AFFileNodePtr &file, const platform::Error &)
{
    if (!file)
        return;
    runOnQueue([file](AFFolderUploadScheduler &self) { self.handleOutcome(file, 2, std::nullopt, nullptr); });
}

void AFFolderUploadScheduler::childFileDidUpdateProgress(const AFFileNodePtr &file, double progress)
{
    if (!file)
        return;
    runOnQueue([file, progress](AFFolderUploadScheduler &self) {
        if (file->uploadStatus() == 3 || file->uploadStatus() == 4)
            return;
        file->setUploadProgress(AFUploadManager::clampedProgress(progress));
        if (const auto task = self.taskForFile(file)) {
            self.updateFolderProgressAndStats(task);
            self.tellDelegate([file, progress, task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
                receiver.uploadSchedulerDidUpdateChildFile(me, file, progress, task);
            });
        }
    });
}

void AFFolderUploadScheduler::handleOutcome(const AFFileNodePtr &file, qint64 uploadStatus,
                                            const platform::OptionalError &error, const AFTransferTaskPtr &namedTask,
                                            bool runPass)
{
    // A success or failure is applied once.
    if (file->uploadStatus() == 3 || file->uploadStatus() == 4)
        return;
    const AFTransferTaskPtr owner = taskForFile(file);
    removeFileFromActiveUploads(file);
    file->setUploadStatus(uploadStatus);
    if (uploadStatus == 3)
        file->setUploadProgress(1.0);
    if (uploadStatus == 4)
        file->setUploadError(error);

    const AFTransferTaskPtr task = uploadStatus == 4 && namedTask ? namedTask : owner;
    const QString fileID = file->fileID();
    if (uploadStatus == 3 && task) {
        // The record counts each child by its status: a second report changes nothing.
        task->updateChildFileStatus(AFTransferTask::Completed, fileID);
        updateFolderProgressAndStats(task);
        tellDelegate([file, task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidCompleteChildFile(me, file, task);
        });
        if (isTaskCompleted(task))
            handleTaskCompletion(task);
    } else if (uploadStatus == 4 && task) {
        task->updateChildFileStatus(AFTransferTask::Failed, fileID);
        updateFolderProgressAndStats(task);
        const platform::Error failure = error.value_or(platform::Error(QStringLiteral("AFUploadError"), 0));
        tellDelegate([file, task, failure](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
            receiver.uploadSchedulerDidFailChildFile(me, file, failure, task);
        });
    } else if (uploadStatus == 2 && task && !fileID.isEmpty()) {
        task->updateChildFileStatus(AFTransferTask::Paused, fileID);
        requestFolderSave(task);
    }
    if (runPass)
        scheduleNextUploadsIfPossible();
}

AFTransferTaskPtr AFFolderUploadScheduler::taskForFile(const AFFileNodePtr &file) const
{
    if (!file || file->fileID().isEmpty())
        return nullptr;
    for (const auto &task : m_activeTasks) {
        const auto it = m_folders.constFind(task->taskID());
        if (it != m_folders.constEnd() && (*it)->activeUploads.contains(file->fileID()))
            return task;
        if (task->childFiles()) {
            for (const auto &child : *task->childFiles()) {
                if (child && child->fileID() == file->fileID())
                    return task;
            }
        }
    }
    return nullptr;
}

void AFFolderUploadScheduler::removeFileFromActiveUploads(const AFFileNodePtr &file)
{
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        FolderState &folder = **it;
        if (folder.largeFileUpload == file)
            folder.largeFileUpload.reset();
        if (folder.activeUploads.remove(file->fileID()) > 0)
            return;
    }
}

// ---- progress, status, completion -----------------------------------------------------------------

void AFFolderUploadScheduler::updateFolderProgressAndStats(const AFTransferTaskPtr &task)
{
    qint64 total = 0;
    qint64 transferred = 0;
    if (task->fileTree()) {
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
            if (!countsForFolder(node))
                return;
            total += node->fileSize();
            transferred += node->uploadStatus() == 3 ? node->fileSize()
                                                     : qint64(double(node->fileSize()) * node->uploadProgress());
        });
    }
    FolderState &folder = state(task);
    const double now = m_options.clock();
    const double elapsed = now - folder.lastSampleTime;
    double speed = 0;
    if (elapsed > kSpeedSampleInterval) {
        if (folder.lastSampleTime > 0 && transferred > folder.lastSampleSize)
            speed = double(transferred - folder.lastSampleSize) / elapsed;
        folder.lastSampleTime = now;
        folder.lastSampleSize = transferred;
    }
    requestFolderSave(task);
    const double progress = total > 0 ? double(transferred) / double(total) : 0.0;
    platform::runOnMain([task, transferred, total, speed] {
        task->updateTransferredSize(transferred, total);
        if (speed > 0)
            task->setTransferSpeed(speed);
    });
    tellDelegate([task, progress](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidUpdateFolderProgress(me, progress, task);
    });
}

void AFFolderUploadScheduler::updateFolderOverallStatus(const AFTransferTaskPtr &task)
{
    if (isPaused(task) || !task->fileTree())
        return;
    bool pending = false, failed = false, completed = false;
    task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (!countsForFolder(node))
            return;
        const qint64 status = node->uploadStatus();
        pending = pending || status == 0 || status == 1 || status == 2;
        failed = failed || status == 4;
        completed = completed || status == 3;
    });
    std::optional<qint64> folderStatus;
    if (pending)
        folderStatus = AFTransferTask::Running;
    else if (failed)
        folderStatus = AFTransferTask::Failed;
    else if (completed)
        folderStatus = AFTransferTask::Completed;
    if (folderStatus)
        platform::runOnMain([task, status = *folderStatus] { task->setStatus(status); });
}

bool AFFolderUploadScheduler::isTaskCompleted(const AFTransferTaskPtr &task) const
{
    if (isPaused(task))
        return false;
    bool finished = true;
    if (task->fileTree()) {
        task->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *stop) {
            if (countsForFolder(node) && node->uploadStatus() >= 0 && node->uploadStatus() <= 2) {
                finished = false;
                *stop = true;
            }
        });
    }
    return finished;
}

void AFFolderUploadScheduler::handleTaskCompletion(const AFTransferTaskPtr &task)
{
    if (!m_activeTasks.removeAll(task))
        return; // completed once
    {
        std::lock_guard lock(m_cacheMutex);
        m_folderFirstFileStarted.remove(task->taskID());
    }
    updateFolderProgressAndStats(task);
    m_folders.remove(task->taskID());
    platform::runOnMain([task] {
        task->setStatus(AFTransferTask::Completed);
        task->setFinishTime(QDateTime::currentDateTimeUtc());
    });
    tellDelegate([task](AFUploadScheduler *me, AFUploadSchedulerDelegate &receiver) {
        receiver.uploadSchedulerDidCompleteFolderUpload(me, task);
    });
    checkAndStopSchedulerIfNeeded();
}

void AFFolderUploadScheduler::checkAndStopSchedulerIfNeeded()
{
    if (m_activeTasks.isEmpty() && m_isRunning) {
        m_isRunning = false;
        stopSchedulerTimer();
    }
}

// ---- tick -----------------------------------------------------------------------------------------

void AFFolderUploadScheduler::startSchedulerTimer()
{
    stopSchedulerTimer();
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    m_timer = platform::DispatchTimer::create(m_queue, m_options.tickInterval, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->tick();
    });
    m_timer->resume();
}

void AFFolderUploadScheduler::stopSchedulerTimer()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

void AFFolderUploadScheduler::tick()
{
    if (!m_queue->isCurrent()) {
        m_queue->sync([this] { tick(); });
        return;
    }
    scheduleNextUploadsIfPossible();
    const QList<AFTransferTaskPtr> tasks = m_activeTasks;
    for (const auto &task : tasks) {
        updateFolderProgressAndStats(task);
        updateFolderOverallStatus(task);
    }
    for (const auto &task : tasks) {
        if (isTaskCompleted(task))
            handleTaskCompletion(task);
    }
}
