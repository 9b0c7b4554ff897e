// The scheduler's operations for callers outside its own passes: admission queries over all
// folders, the direct (and the blocking) hand-over of one file, the tree queries and the target
// caches that such callers fill.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"
#include "upload/AFFolderUploadScheduler_p.h"
#include "upload/AFUploadManager.h"

#include <condition_variable>
#include <thread>

namespace {

// How long a blocking hand-over of a directory's first file waits for its targets after the
// outcome came: an operation may hold the target block without ever calling it.
constexpr std::chrono::seconds kTargetsAfterOutcome{1};
constexpr std::chrono::milliseconds kTargetPollInterval{100};

} // namespace

// ---- admission queries -----------------------------------------------------------------------------

qint64 AFFolderUploadScheduler::currentSmallFileCount() const
{
    qint64 count = 0;
    for (const auto &folder : m_folders) {
        for (const AFFileNodePtr &file : std::as_const(folder->activeUploads))
            count += isSmallFile(file) ? 1 : 0;
    }
    return count;
}

bool AFFolderUploadScheduler::canStartNewSmallFileUpload(const AFFileNodePtr &file) const
{
    if (!file || !isSmallFile(file))
        return false;
    return std::none_of(m_folders.cbegin(), m_folders.cend(),
                        [](const std::shared_ptr<FolderState> &folder) { return folder->largeFileUpload != nullptr; });
}

bool AFFolderUploadScheduler::canStartNewLargeFileUpload(const AFFileNodePtr &file) const
{
    const AFTransferTaskPtr task = taskForFile(file);
    return task && canStartNewLargeFileUploadInTask(file, task);
}

bool AFFolderUploadScheduler::canStartNewLargeFileUploadInTask(const AFFileNodePtr &file, const AFTransferTaskPtr &task) const
{
    if (!file || isSmallFile(file) || !task || task->taskID().isEmpty())
        return false;
    const auto folder = m_folders.value(task->taskID());
    if (!folder)
        return true;
    if (folder->largeFileUpload)
        return false;
    return std::none_of(folder->activeUploads.cbegin(), folder->activeUploads.cend(),
                        [](const AFFileNodePtr &active) { return isSmallFile(active); });
}

// ---- direct hand-over --------------------------------------------------------------------------------

void AFFolderUploadScheduler::cacheReportedTargets(const QVariantMap &targets, const AFTransferTaskPtr &task)
{
    std::lock_guard lock(m_cacheMutex);
    QHash<QString, QString> &cache = m_multiLevelTargetCache[task->taskID()];
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QString value = it.value().toString();
        if (!value.contains(QLatin1Char('/'))) {
            if (!value.isEmpty())
                cache.insert(it.key(), value);
            continue;
        }
        // Level by level: the key's leading parts receive the value's part of the same level,
        // unless that directory has a target already.
        const QStringList keyParts = it.key().split(QLatin1Char('/'));
        const QStringList valueParts = value.split(QLatin1Char('/'));
        const qsizetype levels = std::min(keyParts.size(), valueParts.size());
        for (qsizetype level = 0; level < levels; ++level) {
            const QString key = keyParts.mid(0, level + 1).join(QLatin1Char('/'));
            if (!valueParts.at(level).isEmpty() && !cache.contains(key))
                cache.insert(key, valueParts.at(level));
        }
    }
}

void AFFolderUploadScheduler::executeUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    if (!file || !task)
        return;
    const qint64 flag = file->topUploadFlag();
    TargetBlock targetBlock;
    if (flag == 1 || flag == 2) {
        std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
        std::weak_ptr<AFTransferTask> weakTask = task;
        targetBlock = [weakSelf, weakTask](const QVariantMap &targets) {
            auto self = weakSelf.lock();
            auto owner = weakTask.lock();
            if (!self || !owner)
                return;
            self->cacheReportedTargets(targets, owner);
            self->runOnQueue([](AFFolderUploadScheduler &me) { me.scheduleNextUploadsIfPossible(); });
        };
    }
    // The manager reports the outcome through childFile...: the completion adds nothing.
    ChildCompletion completion = [](bool, const platform::OptionalError &) {};
    auto upload = m_options.uploadChildFile;
    toMain([upload, file, task, isFirstFile = flag == 1, targetBlock, completion] {
        upload(file, task, isFirstFile, targetBlock, completion);
    });
}

void AFFolderUploadScheduler::executeSerializedUploadForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    if (!file || !task)
        return;
    if (platform::isMainThread()) {
        qCWarning(lcUploadScheduler).noquote() << QStringLiteral("[调度器] 串行上传不能在主线程等待: %1").arg(file->fileName());
        return;
    }
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool targetsCame = false;
        bool paused = false;
        bool success = false;
        platform::OptionalError error;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool isFirstFile = file->topUploadFlag() == 1;
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    std::weak_ptr<AFTransferTask> weakTask = task;
    std::weak_ptr<AFFileNode> weakFile = file;
    TargetBlock targetBlock = [weakSelf, weakTask, weakFile, outcome](const QVariantMap &targets) {
        auto self = weakSelf.lock();
        auto owner = weakTask.lock();
        auto node = weakFile.lock();
        if (self && owner && node) {
            for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                const QString value = it.value().toString();
                if (value.contains(QLatin1Char('/'))) {
                    self->intelligentCacheMultiLevelTarget(value, node, owner);
                } else if (!value.isEmpty()) {
                    std::lock_guard lock(self->m_cacheMutex);
                    self->m_multiLevelTargetCache[owner->taskID()].insert(it.key(), value);
                }
            }
        }
        std::lock_guard lock(outcome->mutex);
        outcome->targetsCame = true;
        outcome->changed.notify_all();
    };
    ChildCompletion completion = [outcome](bool success, const platform::OptionalError &error) {
        std::lock_guard lock(outcome->mutex);
        outcome->done = true;
        outcome->success = success;
        outcome->error = error;
        outcome->changed.notify_all();
    };
    // The file's upload fields belong to the scheduler's queue: its pause is read there.
    bool pausedNow = false;
    syncOnQueue([&] { pausedNow = file->uploadStatus() == 2; });
    if (pausedNow) {
        outcome->paused = true;
        outcome->done = true;
    } else {
        auto upload = m_options.uploadChildFile;
        toMain([upload, file, task, isFirstFile, targetBlock, completion] {
            upload(file, task, isFirstFile, targetBlock, completion);
        });
    }
    {
        std::unique_lock lock(outcome->mutex);
        outcome->changed.wait(lock, [&] { return outcome->done; });
        if (isFirstFile && !outcome->paused)
            outcome->changed.wait_for(lock, kTargetsAfterOutcome, [&] { return outcome->targetsCame; });
    }
    const bool success = outcome->success && !outcome->paused;
    const platform::OptionalError error = outcome->paused ? std::nullopt : outcome->error;
    toMain([weakSelf, file, task, success, error] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (success)
            self->childFileDidComplete(file);
        else if (error)
            self->childFileDidFailWithErrorForTask(file, *error, task);
        else
            self->childFileDidPauseWithError(file, platform::Error(AFUploadPausedErrorDomain, 0));
    });
}

// ---- tree queries ------------------------------------------------------------------------------------

bool AFFolderUploadScheduler::containsAnyFile(const AFFileNodePtr &node)
{
    if (!node)
        return false;
    if (node->nodeType() != 1)
        return true;
    const auto children = node->children();
    return children && std::any_of(children->cbegin(), children->cend(), [](const AFFileNodePtr &child) {
               return containsAnyFile(child);
           });
}

bool AFFolderUploadScheduler::isEmptyDirectory(const AFFileNodePtr &node)
{
    return node && node->nodeType() == 1 && !containsAnyFile(node);
}

// ---- target caches -----------------------------------------------------------------------------------

void AFFolderUploadScheduler::cacheTarget(const QString &target, const AFTransferTaskPtr &task)
{
    if (target.isEmpty() || !task || task->taskID().isEmpty())
        return;
    std::lock_guard lock(m_cacheMutex);
    m_folderTargetCache.insert(task->taskID(), target);
}

std::optional<QString> AFFolderUploadScheduler::getCachedTargetForTask(const AFTransferTaskPtr &task) const
{
    if (!task)
        return std::nullopt;
    std::lock_guard lock(m_cacheMutex);
    const auto it = m_folderTargetCache.constFind(task->taskID());
    return it == m_folderTargetCache.cend() ? std::nullopt : std::optional<QString>(*it);
}

void AFFolderUploadScheduler::setCreatingPlaceholderForPath(const QString &relativePath, const QString &taskID)
{
    std::lock_guard lock(m_cacheMutex);
    m_multiLevelTargetCache[taskID].insert(relativePath, kCreatingPlaceholder);
}

std::optional<QString> AFFolderUploadScheduler::waitForCachedTargetForPath(const QString &relativePath,
                                                                           std::chrono::milliseconds timeout)
{
    if (relativePath.isEmpty())
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::optional<QString> target = getCachedTargetForPath(relativePath);
        if (target && *target != kCreatingPlaceholder)
            return target;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kTargetPollInterval);
    }
}

void AFFolderUploadScheduler::cacheMultiLevelTargetDict(const QVariantMap &targets, const AFFileNodePtr &file,
                                                        const AFTransferTaskPtr &task)
{
    if (!file || !task || file->remotePath().isEmpty())
        return;
    std::lock_guard lock(m_cacheMutex);
    QHash<QString, QString> &cache = m_multiLevelTargetCache[task->taskID()];
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString && !it.value().toString().isEmpty())
            cache.insert(it.key(), it.value().toString());
    }
}

void AFFolderUploadScheduler::cacheMultiLevelTarget(const QVariantMap &targets, const AFFileNodePtr &file,
                                                    const AFTransferTaskPtr &task)
{
    if (!file || !task || file->remotePath().isEmpty())
        return;
    std::lock_guard lock(m_cacheMutex);
    parseAndCacheMultiLevelTargets(targets, file->remotePath(), m_multiLevelTargetCache[task->taskID()]);
}

void AFFolderUploadScheduler::parseAndCacheMultiLevelTargets(const QVariantMap &targets, const QString &filePath,
                                                             QHash<QString, QString> &cache)
{
    const QStringList components = filePath.split(QLatin1Char('/'));
    for (qsizetype length = 1; length < components.size(); ++length) {
        const QString run = components.mid(0, length).join(QLatin1Char('/'));
        const QString value = targets.value(run).toString();
        if (!value.isEmpty())
            cache.insert(run, value);
    }
}

void AFFolderUploadScheduler::logTargetCacheOfCompletedTask(const QString &taskID)
{
    std::lock_guard lock(m_cacheMutex);
    const QHash<QString, QString> targets = m_multiLevelTargetCache.value(taskID);
    if (targets.isEmpty()) {
        qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[文件夹完成] 任务 %1 没有target缓存").arg(taskID);
    } else {
        qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[文件夹完成] 任务 %1 的target缓存有 %2 条记录").arg(taskID).arg(targets.size());
        for (auto it = targets.cbegin(); it != targets.cend(); ++it)
            qCDebug(lcUploadScheduler).noquote() << QStringLiteral("[文件夹完成] 缓存路径: %1 -> %2").arg(it.key(), it.value());
    }
    m_folderTargetCache.remove(taskID);
}
