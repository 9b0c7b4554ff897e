#pragma once

#include "platform/error.h"
#include "upload/AFUploadTarget.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// An in-memory cache of upload targets by "<task id>_<file name>_<block id>" (a directory's entry
// uses its relative path as the file name and the block identifier "dir").
//
//   getTargetForTask: cached -> at once, on the caller's thread
//                     being derived for the same key -> asked again 0.05 s later on the main queue
//                     otherwise -> generateNewTargetForTask on a global queue:
//                       "U_1_<parent>" (or the deepest cached directory entry of the file's path)
//                       -> fetchTargetFromServer (a local answer 0.2 s later on the main queue,
//                          "<target so far>_<task id>"; nothing is sent) -> cached -> main queue
//
// At most one derivation runs per key; different keys derive side by side. One lock guards the
// cache and the set of keys being derived, and no completion runs while it is held.
class AFUploadTargetManager : public std::enable_shared_from_this<AFUploadTargetManager> {
public:
    using TargetCompletion = std::function<void(const AFUploadTargetPtr &target, const std::optional<QString> &path,
                                                const platform::OptionalError &error)>;
    using FetchCompletion = std::function<void(const std::optional<QString> &target,
                                               const std::optional<QString> &fileName,
                                               const platform::OptionalError &error)>;

    static std::shared_ptr<AFUploadTargetManager> sharedManager();

    // Task identifier, file name and block identifier must not be empty (1001 "参数不完整").
    void getTargetForTask(const QString &taskID, const QString &fileName, const QString &parentPath,
                          const QString &blockId, TargetCompletion completion);
    void generateNewTargetForTask(const QString &taskID, const QString &fileName, const QString &parentPath,
                                  const QString &blockId, const QString &cacheKey, TargetCompletion completion);
    void fetchTargetFromServer(const QString &taskID, const QString &fileName, const QString &initialTarget,
                               FetchCompletion completion);
    void callVexoGetTargetAPI(const QString &taskID, const QString &fileName, const QString &initialTarget,
                              FetchCompletion completion);

    // Target = the segments joined with "/", path = the last one; nothing unless all are given.
    void setTargetForTask(const QString &taskID, const QString &fileName, const QStringList &targetList,
                          const QString &blockId);
    void deleteTargetForTask(const QString &taskID, const QString &fileName, const QString &blockId);
    void clearAllTargetCache();
    // Every key beginning with "<task id>_".
    void clearTargetCacheForTask(const QString &taskID);

    // Snapshots, for inspection.
    QHash<QString, AFUploadTargetPtr> targetCache() const;
    QSet<QString> lockedTargets() const;

    static QString generateCacheKey(const QString &taskID, const QString &fileName, const QString &blockId);
    // "U_1_<parent id>", or "U_1_0" for an empty one.
    static QString generateInitialTarget(const QString &parentId);
    static QString extractFileNameFromPath(const std::optional<QString> &path, const std::optional<QString> &parentId);
    // 0 for a file; for a directory 1 when first, else 2.
    static qint64 determineTopUploadFlag(bool isFirst, bool isDirectory);

private:
    mutable std::mutex m_accessLock;
    QHash<QString, AFUploadTargetPtr> m_targetCache;
    QSet<QString> m_lockedTargets;
};
