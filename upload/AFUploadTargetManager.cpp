/*
 * Gives each task, file and block an upload target string, deriving it on first demand and
 * remembering it until it is deleted or cleared. getTargetForTask decides under the lock whether
 * to answer, retry or derive; generateNewTargetForTask picks the string to start from, and the
 * fetch pair extends it. A key sits in m_lockedTargets until the fetch callback takes it out, so
 * that callback has to run on failure as well. Directory records share the map with file records,
 * which lets a file start from its directory's target.
 */
#include "upload/AFUploadTargetManager.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine_p.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kLockedRetryDelay{50};
constexpr std::chrono::milliseconds kLocalAnswerDelay{200};

platform::Error targetError(int code, const QString &message)
{
    return platform::Error(AFUploadTargetManagerErrorDomain, code, message);
}

} // namespace

// Owned by a shared_ptr from the start, since getTargetForTask calls shared_from_this, which
// throws on an object without such an owner.
std::shared_ptr<AFUploadTargetManager> AFUploadTargetManager::sharedManager()
{
    return afupload::uploadTargetManagerHolder().get([] { return std::make_shared<AFUploadTargetManager>(); });
}

// The task id leads so that clearTargetCacheForTask can select by prefix. Task "7", file "a/b.txt"
// and block "0" give "7_a/b.txt_0".
QString AFUploadTargetManager::generateCacheKey(const QString &taskID, const QString &fileName, const QString &blockId)
{
    return taskID + QLatin1Char('_') + fileName + QLatin1Char('_') + blockId;
}

QString AFUploadTargetManager::generateInitialTarget(const QString &parentId)
{
    return QStringLiteral("U_1_") + (parentId.isEmpty() ? QStringLiteral("0") : parentId);
}

// Returns what follows the first occurrence of the parent id, separator included: path "12/a.txt"
// with parent "12" gives "/a.txt". With no parent id, no match or nothing after it, the whole path
// comes back; a missing path gives a null string.
QString AFUploadTargetManager::extractFileNameFromPath(const std::optional<QString> &path,
                                                       const std::optional<QString> &parentId)
{
    if (!path)
        return QString();
    if (!parentId)
        return *path;
    const qsizetype at = path->indexOf(*parentId);
    if (at < 0)
        return *path;
    const QString rest = path->mid(at + parentId->size());
    return rest.isEmpty() ? *path : rest;
}

qint64 AFUploadTargetManager::determineTopUploadFlag(bool isFirst, bool isDirectory)
{
    if (!isDirectory)
        return 0;
    return isFirst ? 1 : 2;
}

void AFUploadTargetManager::getTargetForTask(const QString &taskID, const QString &fileName, const QString &parentPath,
                                             const QString &blockId, TargetCompletion completion)
{
    if (taskID.isEmpty() || fileName.isEmpty() || blockId.isEmpty()) {
        if (completion)
            completion(nullptr, std::nullopt,
                       targetError(AFUploadTargetManagerErrorIncompleteArguments, QStringLiteral("参数不完整")));
        return;
    }
    const QString key = generateCacheKey(taskID, fileName, blockId);
    // The choice is made under the lock and acted on after its release: a completion that called
    // back into the manager would deadlock on the non-recursive mutex.
    enum class Next { Cached, Wait, Derive } next;
    AFUploadTargetPtr cached;
    {
        std::lock_guard lock(m_accessLock);
        cached = m_targetCache.value(key);
        // An unknown key yields a null pointer. A record whose isLocked flag is set is not served
        // either; the request then waits or derives anew.
        if (cached && !cached->isLocked()) {
            next = Next::Cached;
        } else if (m_lockedTargets.contains(key)) {
            next = Next::Wait;
        } else {
            // Claimed in the same critical section as the check, so two callers cannot both find
            // the key free.
            m_lockedTargets.insert(key);
            next = Next::Derive;
        }
    }
    switch (next) {
    case Next::Cached:
        if (completion)
            completion(cached, cached->path(), std::nullopt);
        return;
    case Next::Wait: {
        // A waiting request does not keep the manager alive; if the manager is gone when the delay
        // ends, the completion is not called.
        std::weak_ptr<AFUploadTargetManager> weak = weak_from_this();
        platform::DispatchQueue::main()->after(kLockedRetryDelay, [weak, taskID, fileName, parentPath, blockId, completion] {
            if (auto self = weak.lock())
                self->getTargetForTask(taskID, fileName, parentPath, blockId, completion);
        });
        return;
    }
    case Next::Derive:
        platform::DispatchQueue::global()->async([self = shared_from_this(), taskID, fileName, parentPath, blockId, key,
                                                  completion] {
            self->generateNewTargetForTask(taskID, fileName, parentPath, blockId, key, completion);
        });
        return;
    }
}

void AFUploadTargetManager::generateNewTargetForTask(const QString &taskID, const QString &fileName,
                                                     const QString &parentPath, const QString &blockId,
                                                     const QString &cacheKey, TargetCompletion completion)
{
    QString targetSoFar = generateInitialTarget(parentPath.isEmpty() ? QStringLiteral("0") : parentPath);
    QString pathSoFar;
    {
        // The deepest directory of the file's path with a cached entry of its own.
        std::lock_guard lock(m_accessLock);
        QStringList relative;
        // For parent "a/b" and file "c.txt" the names tried are "a", "a/b" and "a/b/c.txt". The
        // walk ends at the first one without a record, so "a/b" counts only when "a" has one too.
        for (const QString &segment : (parentPath + QLatin1Char('/') + fileName).split(QLatin1Char('/'))) {
            if (segment.isEmpty())
                continue;
            relative << segment;
            const AFUploadTargetPtr entry =
                m_targetCache.value(generateCacheKey(taskID, relative.join(QLatin1Char('/')), QStringLiteral("dir")));
            if (!entry)
                break;
            targetSoFar = entry->target();
            pathSoFar = entry->path();
        }
    }
    // Called with the lock released, because the signed-out answer arrives before this call
    // returns and its callback takes the same lock.
    fetchTargetFromServer(
        taskID, fileName, targetSoFar,
        [self = shared_from_this(), cacheKey, targetSoFar, pathSoFar, completion](
            const std::optional<QString> &answered, const std::optional<QString> &, const platform::OptionalError &error) {
            AFUploadTargetPtr record;
            {
                std::lock_guard lock(self->m_accessLock);
                // Released before the error is looked at, or waiters would go on polling after a
                // failure. On success the record goes in under the same lock, so no waiter finds
                // the key free but not yet cached.
                self->m_lockedTargets.remove(cacheKey);
                if (!error) {
                    record = std::make_shared<AFUploadTarget>(answered.value_or(targetSoFar), pathSoFar);
                    self->m_targetCache.insert(cacheKey, record);
                }
            }
            auto deliver = [record, pathSoFar, error, completion] {
                if (!completion)
                    return;
                if (error)
                    completion(nullptr, std::nullopt, error);
                else
                    completion(record, pathSoFar, std::nullopt);
            };
            // The signed-out answer comes on the global queue's thread, the local one on the main
            // thread.
            if (platform::isMainThread())
                deliver();
            else
                platform::runOnMain(deliver);
        });
}

void AFUploadTargetManager::fetchTargetFromServer(const QString &taskID, const QString &fileName,
                                                  const QString &initialTarget, FetchCompletion completion)
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || !user->hasUserID()) {
        if (completion)
            completion(std::nullopt, std::nullopt,
                       targetError(AFUploadTargetManagerErrorNotLoggedIn, QStringLiteral("用户未登录")));
        return;
    }
    callVexoGetTargetAPI(taskID, fileName, initialTarget, std::move(completion));
}

void AFUploadTargetManager::callVexoGetTargetAPI(const QString &taskID, const QString &fileName,
                                                 const QString &initialTarget, FetchCompletion completion)
{
    // Answered here: nothing leaves the application.
    platform::DispatchQueue::main()->after(kLocalAnswerDelay, [taskID, fileName, initialTarget, completion] {
        // Target "U_1_5" and task "9" give "U_1_5_9".
        if (completion)
            completion(initialTarget + QLatin1Char('_') + taskID, fileName, std::nullopt);
    });
}

// Replaces a record already under the key. The cache is consulted before m_lockedTargets, so
// requests waiting on the key can get this record at their next retry. Segments "x" and "y" give
// target "x/y" and path "y".
void AFUploadTargetManager::setTargetForTask(const QString &taskID, const QString &fileName,
                                             const QStringList &targetList, const QString &blockId)
{
    if (taskID.isEmpty() || fileName.isEmpty() || targetList.isEmpty() || blockId.isEmpty())
        return;
    auto record = std::make_shared<AFUploadTarget>(targetList.join(QLatin1Char('/')), targetList.last());
    std::lock_guard lock(m_accessLock);
    m_targetCache.insert(generateCacheKey(taskID, fileName, blockId), record);
}

void AFUploadTargetManager::deleteTargetForTask(const QString &taskID, const QString &fileName, const QString &blockId)
{
    if (taskID.isEmpty() || fileName.isEmpty() || blockId.isEmpty())
        return;
    const QString key = generateCacheKey(taskID, fileName, blockId);
    std::lock_guard lock(m_accessLock);
    m_targetCache.remove(key);
    // Without this, a key claimed by a running derivation would keep new requests waiting until it
    // ends.
    m_lockedTargets.remove(key);
}

void AFUploadTargetManager::clearAllTargetCache()
{
    std::lock_guard lock(m_accessLock);
    m_targetCache.clear();
    m_lockedTargets.clear();
}

void AFUploadTargetManager::clearTargetCacheForTask(const QString &taskID)
{
    if (taskID.isEmpty())
        return;
    // The underscore keeps task "7" from matching the keys of task "71".
    const QString prefix = taskID + QLatin1Char('_');
    std::lock_guard lock(m_accessLock);
    for (auto it = m_targetCache.begin(); it != m_targetCache.end();) {
        if (it.key().startsWith(prefix))
            it = m_targetCache.erase(it);
        else
            ++it;
    }
    for (auto it = m_lockedTargets.begin(); it != m_lockedTargets.end();) {
        if (it->startsWith(prefix))
            it = m_lockedTargets.erase(it);
        else
            ++it;
    }
}

// The hash is a copy but the records behind its pointers are shared: changing one obtained here
// changes the cached one.
QHash<QString, AFUploadTargetPtr> AFUploadTargetManager::targetCache() const
{
    std::lock_guard lock(m_accessLock);
    return m_targetCache;
}

QSet<QString> AFUploadTargetManager::lockedTargets() const
{
    std::lock_guard lock(m_accessLock);
    return m_lockedTargets;
}
