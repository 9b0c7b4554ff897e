// The file-state cache: its records, the views registered with it, the menu and permission
// queries and the update notification.
#include "files/AFFileStateManager.h"

#include "files/AFFileStateManager_p.h"
#include "files/AFFilesSharedInstances_p.h"

#include "model/AFSharedInstance.h"
#include "model/AFFileConstants.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

using namespace affilestate;

// Keeps private copies of file records in memory and answers star, label and in-flight queries
// from them. A write copies the record on the caller's thread, then stores it with its timestamp
// in a barrier on the concurrent queue; a read hands out another copy. The syncing set and the
// view registry live on the serial queue. Change steps on the serial queue block on the concurrent
// one, so a block on the concurrent queue must not wait for the serial queue. The holder of the
// shared instance is allocated once and not deleted, so it outlasts static destruction.
AFSharedInstance<AFFileStateManager> &files_detail::fileStateManagerHolder()
{
    static auto *h = new AFSharedInstance<AFFileStateManager>();
    return *h;
}

std::shared_ptr<AFFileStateManager> AFFileStateManager::sharedManager()
{
    // The instance has to be owned by a shared_ptr: without one, shared_from_this() throws and
    // weak_from_this() is empty, so queued cache writes would be dropped silently.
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
    // The hooks have their own mutex because they are read from caller threads and from both
    // queues. A request that has already copied its sender keeps using the old one.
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
    // The clock runs while m_hooksMutex is held, and sometimes inside a block on a queue. It must
    // not call the setters or now(), nor wait for either queue.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// The limit is 300.0 * 1000 = 300000 ms: an age of 300000 gives false, 300001 gives true. An
// invalid timestamp, as a lookup of an unknown ID yields, counts as not expired, so callers must
// check separately that the entry exists.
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
    // Copied field by field, so a state field added to AFFileNode must be added here too, or it is
    // lost both on the way into the cache and on the way out.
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
    // Copy and timestamp are taken before queueing: later edits by the caller do not reach the
    // cache, and the lifetime counts from this call rather than from when the barrier runs. The
    // block holds a weak pointer, so a pending write does not keep the manager alive.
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
    // One barrier stores the whole list, so a reader sees none of it or all of it, with one shared
    // timestamp. If an ID occurs twice, the later record wins.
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
    // Reads may overlap here, so an expired entry is only noted and its removal left to a barrier.
    // An entry stamped 12:00:00 is still returned at 12:05:00 and dropped when read at 12:05:01.
    // An unknown ID falls through to a null copy.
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
            // Checked again because a fresh write may have landed between the read and this
            // barrier; removing without the check would throw that record away. The call returns
            // null in both cases.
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
            // State and timestamp go together, as they were stored. The syncing set is untouched,
            // so a change in flight still counts as syncing after its entry is cleared.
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
    // Goes by the cache alone and sends no request; the completion runs before this method
    // returns. An expired entry and one that was never cached give the same error.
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
    // The copies are made inside the block because the star and label changes edit cached records
    // in place under a barrier; copying afterwards would race with them. The order is that of the
    // hash, thus unspecified.
    m_concurrentQueue->sync([&] {
        for (const AFFileNodePtr &file : std::as_const(m_stateCache))
            copies << deepCopyFileNode(file);
    });
    return copies;
}

// ---- view contexts -----------------------------------------------------------------------------

void AFFileStateManager::registerViewContext(const QString &contextID, const QString &directoryID,
                                             std::weak_ptr<void> viewController)
{
    if (contextID.isEmpty())
        return;
    AFViewContext context{contextID, directoryID, std::move(viewController), now()};
    // A strong reference keeps the manager alive until the block has run. Registering a context ID
    // again replaces its entry, registration time included.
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
    // The unstar title needs a live, starred entry for each ID. Two starred files plus one that is
    // uncached or expired give the star title, since an unknown state counts as not starred.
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
    // The whole selection is checked in one block, against one state of the set. A single syncing
    // file bars the operation for the selection; whether the files are cached plays no part.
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
    // Star and label changes share one syncing set, so a star change in flight also bars a label
    // change.
    return !isSyncing(fileID);
}

bool AFFileStateManager::isSyncing(const QString &fileID)
{
    bool syncing = false;
    // Waits its turn behind steps already queued on the serial queue. Code running on that queue
    // reads m_syncingFileIDs directly instead.
    m_syncQueue->sync([&] { syncing = m_syncingFileIDs.contains(fileID); });
    return syncing;
}

// ---- notification ------------------------------------------------------------------------------

void AFFileStateManager::notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType, const QString &contextID,
                                               const QString &sourceContextID)
{
    QVariantMap userInfo{{QStringLiteral("fileIDs"), fileIDs}, {QStringLiteral("changeType"), changeType}};
    // The test is for null, not empty: an empty but non-null ID is sent and, under
    // shouldApplyUpdate(), matches an observer whose own ID is empty.
    if (!contextID.isNull())
        userInfo.insert(QStringLiteral("contextID"), contextID);
    if (!sourceContextID.isNull())
        userInfo.insert(QStringLiteral("sourceContextID"), sourceContextID);
    platform::NotificationCenter::defaultCenter().post(AFFileStateDidUpdateNotification, this, userInfo);
}

void AFFileStateManager::notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType)
{
    // Null strings leave both context keys out, so no observer is excluded by its context.
    notifyFileStateUpdate(fileIDs, changeType, QString(), QString());
}

bool AFFileStateManager::shouldApplyUpdate(const QVariantMap &userInfo, const QString &ownContextID)
{
    if (userInfo.value(QStringLiteral("fileIDs")).toStringList().isEmpty())
        return false;
    if (userInfo.contains(QStringLiteral("contextID")) && userInfo.value(QStringLiteral("contextID")).toString() != ownContextID)
        return false;
    // With sourceContextID "A" and no contextID, context "B" applies the update and "A" skips it.
    // If both keys are "A", nobody applies it: "A" fails here and the others fail the check above.
    if (userInfo.contains(QStringLiteral("sourceContextID"))
        && userInfo.value(QStringLiteral("sourceContextID")).toString() == ownContextID)
        return false;
    return true;
}
