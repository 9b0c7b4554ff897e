#include "files/AFFileStateManager.h"

#include "net/AFNetworkManager.h"
#include "files/AFFilesSharedInstances_p.h"

#include "model/AFSharedInstance.h"
#include "model/AFFileConstants.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

AFSharedInstance<AFFileStateManager> &files_detail::fileStateManagerHolder()
{
    static auto *h = new AFSharedInstance<AFFileStateManager>();
    return *h;
}

namespace {
Q_LOGGING_CATEGORY(lcFileState, "halvern.files.state")

platform::Error stateError(int code, const QString &text)
{
    return platform::Error(AFFileStateManagerErrorDomain, code, text);
}

std::optional<QVariantList> copyLabels(const std::optional<QVariantList> &labels)
{
    if (!labels)
        return std::nullopt;
    QVariantList copy;
    copy.reserve(labels->size());
    for (const QVariant &label : *labels)
        copy << QVariant(label); // label records are value maps: copying the value copies the record
    return copy;
}

QString labelIDText(const std::optional<QVariantList> &labels)
{
    QStringList ids;
    if (labels) {
        for (const QVariant &label : *labels)
            ids << label.toMap().value(QStringLiteral("id")).toString();
    }
    return ids.join(QLatin1Char(','));
}

} // namespace

std::shared_ptr<AFFileStateManager> AFFileStateManager::sharedManager()
{
    return files_detail::fileStateManagerHolder().get([] { return std::make_shared<AFFileStateManager>(); });
}

AFFileStateManager::AFFileStateManager()
    : m_syncQueue(platform::DispatchQueue::create(QStringLiteral("com.af.filestate.sync"))),
      m_concurrentQueue(platform::DispatchQueue::create(QStringLiteral("com.af.filestate.concurrent"),
                                                        platform::DispatchQueue::Kind::Concurrent))
{
}

AFFileStateManager::~AFFileStateManager() = default;

void AFFileStateManager::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    m_clock = std::move(clock);
}

void AFFileStateManager::setStarSender(StarSender sender)
{
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    m_starSender = std::move(sender);
}

void AFFileStateManager::setLabelSender(LabelSender sender)
{
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    m_labelSender = std::move(sender);
}

QDateTime AFFileStateManager::now() const
{
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool AFFileStateManager::expired(const QDateTime &timestamp) const
{
    // Exactly 300 seconds is still valid.
    return timestamp.isValid() && timestamp.msecsTo(now()) > qint64(kCacheLifetimeSeconds * 1000.0);
}

// ---- cache -------------------------------------------------------------------------------------

AFFileNodePtr AFFileStateManager::deepCopyFileNode(const AFFileNodePtr &file)
{
    if (!file)
        return nullptr;
    auto copy = std::make_shared<AFFileNode>();
    copy->setFileID(file->fileID());
    copy->setFileName(file->fileName());
    copy->setFileSize(file->fileSize());
    copy->setFileType(file->fileType());
    copy->setIsDirectory(file->isDirectory());
    copy->setIsStarred(file->isStarred());
    copy->setCreateTime(file->createTime());
    copy->setModifyTime(file->modifyTime());
    copy->setLabelNames(copyLabels(file->labelNames()));
    return copy;
}

void AFFileStateManager::cacheFileState(const AFFileNodePtr &file)
{
    if (!file || file->fileID().isEmpty())
        return;
    const AFFileNodePtr copy = deepCopyFileNode(file);
    const QDateTime stamp = now();
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    m_concurrentQueue->asyncBarrier([weak, copy, stamp] {
        if (const auto self = weak.lock()) {
            self->m_stateCache.insert(copy->fileID(), copy);
            self->m_cacheTimestamps.insert(copy->fileID(), stamp);
        }
    });
}

void AFFileStateManager::cacheFileStates(const AFFileNodeList &files)
{
    if (files.isEmpty())
        return;
    AFFileNodeList copies;
    for (const AFFileNodePtr &file : files) {
        if (file && !file->fileID().isEmpty())
            copies << deepCopyFileNode(file);
    }
    const QDateTime stamp = now();
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    m_concurrentQueue->asyncBarrier([weak, copies, stamp] {
        if (const auto self = weak.lock()) {
            for (const AFFileNodePtr &copy : copies) {
                self->m_stateCache.insert(copy->fileID(), copy);
                self->m_cacheTimestamps.insert(copy->fileID(), stamp);
            }
        }
    });
}

AFFileNodePtr AFFileStateManager::getCachedFileState(const QString &fileID)
{
    if (fileID.isEmpty())
        return nullptr;
    AFFileNodePtr found;
    bool isExpired = false;
    m_concurrentQueue->sync([&] {
        const auto stamp = m_cacheTimestamps.constFind(fileID);
        if (stamp != m_cacheTimestamps.constEnd() && expired(*stamp)) {
            isExpired = true;
            return;
        }
        found = deepCopyFileNode(m_stateCache.value(fileID));
    });
    if (isExpired) {
        m_concurrentQueue->syncBarrier([&] {
            const auto stamp = m_cacheTimestamps.constFind(fileID);
            if (stamp != m_cacheTimestamps.constEnd() && expired(*stamp)) {
                m_stateCache.remove(fileID);
                m_cacheTimestamps.remove(fileID);
            }
        });
        return nullptr;
    }
    return found;
}

void AFFileStateManager::clearCachedFileState(const QString &fileID)
{
    if (fileID.isEmpty())
        return;
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    m_concurrentQueue->asyncBarrier([weak, fileID] {
        if (const auto self = weak.lock()) {
            self->m_stateCache.remove(fileID);
            self->m_cacheTimestamps.remove(fileID);
        }
    });
}

void AFFileStateManager::clearAllCachedStates()
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    m_concurrentQueue->asyncBarrier([weak] {
        if (const auto self = weak.lock()) {
            self->m_stateCache.clear();
            self->m_cacheTimestamps.clear();
        }
    });
}

void AFFileStateManager::getLatestFileState(const QString &fileID, StateCompletion completion)
{
    if (!completion)
        return;
    if (fileID.isEmpty()) {
        completion(nullptr, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件ID为空")));
        return;
    }
    const AFFileNodePtr cached = getCachedFileState(fileID);
    if (cached)
        completion(cached, std::nullopt);
    else
        completion(nullptr, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件状态缓存不存在")));
}

AFFileNodeList AFFileStateManager::getCachedFilesForDirectory(const QString &)
{
    // The cache does not record directories: every cached record is returned.
    AFFileNodeList copies;
    m_concurrentQueue->sync([&] {
        for (const AFFileNodePtr &file : std::as_const(m_stateCache))
            copies << deepCopyFileNode(file);
    });
    return copies;
}

// ---- requests ----------------------------------------------------------------------------------

void AFFileStateManager::syncStarStatesToServer(const QStringList &fileIDs, bool isStarred, BoolCompletion completion)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    auto answered = [weak, fileIDs, completion](bool success, const platform::OptionalError &error) {
        const auto self = weak.lock();
        if (!self) {
            completion(false, error);
            return;
        }
        self->m_syncQueue->async([self, fileIDs, success, error, completion] {
            for (const QString &id : fileIDs)
                self->m_syncingFileIDs.remove(id);
            completion(success, success ? std::nullopt : error);
        });
    };
    if (fileIDs.isEmpty()) {
        completion(true, std::nullopt);
        return;
    }
    StarSender sender;
    {
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        sender = m_starSender;
    }
    platform::runOnMain([sender, fileIDs, isStarred, answered] {
        if (sender) {
            sender(fileIDs, isStarred, answered);
            return;
        }
        AFFileOperationManager::sharedManager()->setStarredForFileIDs(isStarred, fileIDs, answered);
    });
}

void AFFileStateManager::syncLabelStateToServer(const QString &fileID, const std::optional<QVariantList> &labelNames,
                                                BoolCompletion completion)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    auto answered = [weak, fileID, completion](bool success, const platform::OptionalError &error) {
        const auto self = weak.lock();
        if (!self) {
            completion(false, error);
            return;
        }
        self->m_syncQueue->async([self, fileID, success, error, completion] {
            self->m_syncingFileIDs.remove(fileID);
            completion(success, error);
        });
    };
    LabelSender sender;
    {
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        sender = m_labelSender;
    }
    const QString ids = labelIDText(labelNames);
    platform::runOnMain([sender, fileID, ids, answered] {
        if (sender)
            sender(fileID, ids, answered);
        else
            AFNetworkManager::sharedManager()->setFileLabels(fileID, ids, answered);
    });
}

// ---- changes -----------------------------------------------------------------------------------

void AFFileStateManager::applyStarStateChange(const QStringList &fileIDs, bool isStarred, BoolCompletion completion)
{
    if (fileIDs.isEmpty()) {
        if (completion)
            completion(false, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件ID数组为空")));
        return;
    }
    auto self = shared_from_this();
    m_syncQueue->async([self, fileIDs, isStarred, completion] {
        // Optimistic update, remembering what each cached entry held before.
        QHash<QString, bool> previous;
        const QDateTime stamp = self->now();
        self->m_concurrentQueue->syncBarrier([&] {
            for (const QString &id : fileIDs) {
                auto it = self->m_stateCache.find(id);
                if (it == self->m_stateCache.end() || self->expired(self->m_cacheTimestamps.value(id)))
                    continue;
                previous.insert(id, (*it)->isStarred());
                (*it)->setIsStarred(isStarred);
                self->m_cacheTimestamps.insert(id, stamp);
            }
        });
        for (const QString &id : fileIDs)
            self->m_syncingFileIDs.insert(id);

        self->syncStarStatesToServer(fileIDs, isStarred, [self, fileIDs, previous, completion](bool success,
                                                                                               const platform::OptionalError &error) {
            // Runs on the serial queue.
            if (!success) {
                // Each entry goes back to the value it had, so a mixed selection keeps its stars.
                self->m_concurrentQueue->syncBarrier([&] {
                    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
                        if (const auto entry = self->m_stateCache.value(it.key()))
                            entry->setIsStarred(it.value());
                    }
                });
                for (const QString &id : fileIDs)
                    self->m_syncingFileIDs.remove(id);
                qCWarning(lcFileState).noquote() << "star change refused; cached entries restored" << fileIDs;
            }
            platform::runOnMain([completion, success, error] {
                if (completion)
                    completion(success, error);
            });
        });
    });
}

void AFFileStateManager::applyLabelStateChange(const QString &fileID, const std::optional<QVariantList> &labelNames,
                                               BoolCompletion completion)
{
    if (fileID.isEmpty()) {
        if (completion)
            completion(false, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("文件ID为空")));
        return;
    }
    auto self = shared_from_this();
    m_syncQueue->async([self, fileID, labelNames, completion] {
        const AFFileNodePtr before = self->getCachedFileState(fileID);
        const std::optional<QVariantList> previous = before ? before->labelNames() : std::nullopt;
        const QDateTime stamp = self->now();
        self->m_concurrentQueue->syncBarrier([&] {
            if (const auto entry = self->m_stateCache.value(fileID)) {
                entry->setLabelNames(copyLabels(labelNames));
                self->m_cacheTimestamps.insert(fileID, stamp);
            }
        });
        self->m_syncingFileIDs.insert(fileID);
        self->syncLabelStateToServer(fileID, labelNames, [self, fileID, previous, completion](bool success,
                                                                                           const platform::OptionalError &error) {
            if (!success) {
                const QDateTime restoredAt = self->now();
                self->m_concurrentQueue->syncBarrier([&] {
                    if (const auto entry = self->m_stateCache.value(fileID)) {
                        entry->setLabelNames(copyLabels(previous));
                        self->m_cacheTimestamps.insert(fileID, restoredAt);
                    }
                });
                self->m_syncingFileIDs.remove(fileID);
            }
            platform::runOnMain([completion, success, error] {
                if (completion)
                    completion(success, error);
            });
        });
    });
}

void AFFileStateManager::applyBatchStateChanges(const QList<AFFileStateChange> &changes, BatchCompletion completion)
{
    if (changes.isEmpty()) {
        if (completion)
            completion({}, {}, stateError(AFFileStateManagerErrorInvalidArgument, QStringLiteral("变更数组为空")));
        return;
    }
    struct Batch {
        std::mutex mutex;
        QStringList succeeded;
        QStringList failed;
        int pending = 0;
    };
    auto batch = std::make_shared<Batch>();
    auto self = shared_from_this();
    m_syncQueue->async([self, changes, completion, batch] {
        QStringList star, unstar;
        QList<AFFileStateChange> labels;
        for (const AFFileStateChange &change : changes) {
            if (change.changeType == 1)
                (change.changedValue.toBool() ? star : unstar) << change.fileID;
            else if (change.changeType == 2)
                labels << change;
            else
                batch->failed << change.fileID;
        }
        auto finishOne = [batch, completion] {
            bool last = false;
            QStringList succeeded, failed;
            {
                std::lock_guard<std::mutex> lock(batch->mutex);
                last = --batch->pending == 0;
                succeeded = batch->succeeded;
                failed = batch->failed;
            }
            if (!last)
                return;
            platform::runOnMain([completion, succeeded, failed] {
                platform::OptionalError error;
                if (!failed.isEmpty())
                    error = stateError(AFFileStateManagerErrorChangesFailed, QStringLiteral("%1个文件状态变更失败").arg(failed.size()));
                if (completion)
                    completion(succeeded, failed, error);
            });
        };
        auto record = [batch](const QStringList &ids, bool success) {
            std::lock_guard<std::mutex> lock(batch->mutex);
            (success ? batch->succeeded : batch->failed) << ids;
        };
        {
            std::lock_guard<std::mutex> lock(batch->mutex);
            batch->pending = 1 + (star.isEmpty() ? 0 : 1) + (unstar.isEmpty() ? 0 : 1) + int(labels.size());
        }
        if (!star.isEmpty())
            self->syncStarStatesToServer(star, true, [record, finishOne, star](bool ok, const platform::OptionalError &) {
                record(star, ok);
                finishOne();
            });
        if (!unstar.isEmpty())
            self->syncStarStatesToServer(unstar, false, [record, finishOne, unstar](bool ok, const platform::OptionalError &) {
                record(unstar, ok);
                finishOne();
            });
        for (const AFFileStateChange &change : labels) {
            const QVariant value = change.changedValue;
            const std::optional<QVariantList> list = value.isValid() && !value.isNull() ? std::optional<QVariantList>(value.toList())
                                                                                         : std::nullopt;
            const QString id = change.fileID;
            self->syncLabelStateToServer(id, list, [record, finishOne, id](bool ok, const platform::OptionalError &) {
                record({id}, ok);
                finishOne();
            });
        }
        finishOne(); // the walk itself
    });
}

// ---- refresh and validation --------------------------------------------------------------------

void AFFileStateManager::refreshFromServer(const QString &directoryID, FilesCompletion completion)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    platform::runOnMain([weak, directoryID, completion] {
        AFFileOperationManager::sharedManager()->getFileListInDirectory(
            directoryID, 0, [weak, completion](const AFFileNodeList &files, qint64, const platform::OptionalError &error) {
                if (const auto self = weak.lock(); self && !files.isEmpty())
                    self->cacheFileStates(files);
                if (completion)
                    completion(files, error);
            });
    });
}

void AFFileStateManager::smartRefreshFileList(const QString &directoryID, bool forceRefresh, FilesCompletion completion)
{
    const QString directory = directoryID.isNull() ? QStringLiteral("0") : directoryID;
    if (forceRefresh) {
        refreshFromServer(directory, std::move(completion));
        return;
    }
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, directory, completion] {
        const AFFileNodeList cached = self->getCachedFilesForDirectory(directory);
        if (cached.isEmpty()) {
            self->refreshFromServer(directory, completion);
            return;
        }
        platform::runOnMain([completion, cached] {
            if (completion)
                completion(cached, std::nullopt);
        });
        self->validateAndUpdateCachedFiles(cached, directory);
    });
}

bool AFFileStateManager::isLabelsEqual(const std::optional<QVariantList> &labels, const std::optional<QVariantList> &other)
{
    if (!labels && !other)
        return true;
    if (!labels || !other)
        return false;
    return *labels == *other;
}

void AFFileStateManager::validateFileStatesConsistency(const AFFileNodeList &files, ConsistencyCompletion completion)
{
    if (files.isEmpty()) {
        if (completion)
            completion(true, {});
        return;
    }
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, files, completion] {
        QStringList inconsistent;
        for (const AFFileNodePtr &file : files) {
            if (!file || file->fileID().isEmpty())
                continue;
            const AFFileNodePtr cached = self->getCachedFileState(file->fileID());
            if (!cached)
                continue;
            if (cached->isStarred() != file->isStarred() || !isLabelsEqual(cached->labelNames(), file->labelNames()))
                inconsistent << file->fileID();
        }
        platform::runOnMain([completion, inconsistent] {
            if (completion)
                completion(inconsistent.isEmpty(), inconsistent);
        });
    });
}

void AFFileStateManager::validateAndUpdateCachedFiles(const AFFileNodeList &files, const QString &)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([weak, files] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->validateFileStatesConsistency(files, [weak](bool consistent, const QStringList &ids) {
            if (const auto s = weak.lock(); s && !consistent) {
                for (const QString &id : ids)
                    s->clearCachedFileState(id);
            }
        });
    });
}

// ---- view contexts -----------------------------------------------------------------------------

void AFFileStateManager::registerViewContext(const QString &contextID, const QString &directoryID,
                                             std::weak_ptr<void> viewController)
{
    if (contextID.isEmpty())
        return;
    AFViewContext context{contextID, directoryID, std::move(viewController), now()};
    auto self = shared_from_this();
    m_syncQueue->async([self, context] { self->m_viewContextRegistry.insert(context.contextID, context); });
}

void AFFileStateManager::unregisterViewContext(const QString &contextID)
{
    if (contextID.isEmpty())
        return;
    auto self = shared_from_this();
    m_syncQueue->async([self, contextID] { self->m_viewContextRegistry.remove(contextID); });
}

std::optional<AFViewContext> AFFileStateManager::viewContext(const QString &contextID)
{
    std::optional<AFViewContext> found;
    m_syncQueue->sync([&] {
        const auto it = m_viewContextRegistry.constFind(contextID);
        if (it != m_viewContextRegistry.constEnd())
            found = *it;
    });
    return found;
}

// ---- queries -----------------------------------------------------------------------------------

QString AFFileStateManager::getStarMenuTitle(const QStringList &fileIDs, const QString &)
{
    if (fileIDs.isEmpty())
        return QStringLiteral("星标");
    for (const QString &id : fileIDs) {
        const AFFileNodePtr cached = getCachedFileState(id);
        if (!cached || !cached->isStarred())
            return QStringLiteral("星标");
    }
    return QStringLiteral("取消星标");
}

bool AFFileStateManager::canPerformStarOperation(const QStringList &fileIDs, const QString &)
{
    if (fileIDs.isEmpty())
        return false;
    bool free = true;
    m_syncQueue->sync([&] {
        for (const QString &id : fileIDs) {
            if (m_syncingFileIDs.contains(id))
                free = false;
        }
    });
    return free;
}

bool AFFileStateManager::canPerformLabelOperation(const QString &fileID)
{
    if (fileID.isEmpty())
        return false;
    return !isSyncing(fileID);
}

bool AFFileStateManager::isSyncing(const QString &fileID)
{
    bool syncing = false;
    m_syncQueue->sync([&] { syncing = m_syncingFileIDs.contains(fileID); });
    return syncing;
}

// ---- notification ------------------------------------------------------------------------------

void AFFileStateManager::notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType, const QString &contextID,
                                               const QString &sourceContextID)
{
    QVariantMap userInfo{{QStringLiteral("fileIDs"), fileIDs}, {QStringLiteral("changeType"), changeType}};
    if (!contextID.isNull())
        userInfo.insert(QStringLiteral("contextID"), contextID);
    if (!sourceContextID.isNull())
        userInfo.insert(QStringLiteral("sourceContextID"), sourceContextID);
    platform::NotificationCenter::defaultCenter().post(AFFileStateDidUpdateNotification, this, userInfo);
}

void AFFileStateManager::notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType)
{
    notifyFileStateUpdate(fileIDs, changeType, QString(), QString());
}

bool AFFileStateManager::shouldApplyUpdate(const QVariantMap &userInfo, const QString &ownContextID)
{
    if (userInfo.value(QStringLiteral("fileIDs")).toStringList().isEmpty())
        return false;
    if (userInfo.contains(QStringLiteral("contextID")) && userInfo.value(QStringLiteral("contextID")).toString() != ownContextID)
        return false;
    if (userInfo.contains(QStringLiteral("sourceContextID"))
        && userInfo.value(QStringLiteral("sourceContextID")).toString() == ownContextID)
        return false;
    return true;
}
