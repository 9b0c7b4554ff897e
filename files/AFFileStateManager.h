#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
}

// A view that registered with the file-state cache (bookkeeping only).
struct AFViewContext {
    QString contextID;
    QString directoryID;
    std::weak_ptr<void> viewController; // not owned
    QDateTime registrationTime;
};

// One change of a batch: 1 star (changedValue a boolean), 2 label (changedValue a list of label
// records); any other type fails.
struct AFFileStateChange {
    AFFileStateChange() : timestamp(QDateTime::currentDateTimeUtc()) {}
    QString fileID;
    qint64 changeType = 0;
    QVariant oldValue;
    QVariant changedValue;
    QDateTime timestamp;
    QString directoryID;
};

// The process-wide, in-memory cache of the star and label state of drive files, with optimistic
// updates: a change is written into the cache at once, sent to the service, and rolled back when
// the service refuses it. Files with a change in flight are "syncing".
//
// The cache keeps its own copies (fileID, fileName, fileSize, fileType, isDirectory, isStarred,
// createTime, modifyTime, labelNames) and never shares a record with a caller. An entry whose
// last write is more than 300 seconds old counts as absent and is dropped when read.
//
// Queues: the cache maps belong to "com.af.filestate.concurrent" (concurrent reads, barrier
// writes); the syncing set and the view registry to "com.af.filestate.sync" (serial), where the
// change steps run. Requests go out from the main thread; completions arrive on the main queue
// (immediate argument errors on the caller's thread).
//
// Star change:  optimistic update (cached entries, syncing set) → star request → answer:
//               syncing set cleared → refused: each cached entry back to its value before → main
class AFFileStateManager : public std::enable_shared_from_this<AFFileStateManager> {
public:
    using Clock = std::function<QDateTime()>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;
    using BatchCompletion = std::function<void(const QStringList &succeeded, const QStringList &failed,
                                               const platform::OptionalError &error)>;
    using FilesCompletion = std::function<void(const AFFileNodeList &files, const platform::OptionalError &error)>;
    using StateCompletion = std::function<void(const AFFileNodePtr &file, const platform::OptionalError &error)>;
    using ConsistencyCompletion = std::function<void(bool consistent, const QStringList &inconsistentFileIDs)>;
    // The star request: called on the main thread with the IDs and the value; completes once.
    using StarSender = std::function<void(const QStringList &fileIDs, bool starred, BoolCompletion completion)>;
    // The label request: file ID and the label-ID text ("1,2"); completes once.
    using LabelSender = std::function<void(const QString &fileID, const QString &labelIDs, BoolCompletion completion)>;

    static constexpr double kCacheLifetimeSeconds = 300.0;

    static std::shared_ptr<AFFileStateManager> sharedManager();

    AFFileStateManager();
    ~AFFileStateManager();

    // The clock of timestamps and expiry and the two requests (by default the system clock and
    // the file operation manager).
    void setClock(Clock clock);
    void setStarSender(StarSender sender);
    void setLabelSender(LabelSender sender);

    // ---- cache ----------------------------------------------------------------------------------
    static AFFileNodePtr deepCopyFileNode(const AFFileNodePtr &file);
    void cacheFileState(const AFFileNodePtr &file);
    void cacheFileStates(const AFFileNodeList &files);
    AFFileNodePtr getCachedFileState(const QString &fileID);
    void clearCachedFileState(const QString &fileID);
    void clearAllCachedStates();
    void getLatestFileState(const QString &fileID, StateCompletion completion);
    AFFileNodeList getCachedFilesForDirectory(const QString &directoryID);

    // ---- changes --------------------------------------------------------------------------------
    void applyStarStateChange(const QStringList &fileIDs, bool isStarred, BoolCompletion completion);
    // An absent label list (nullopt) clears the labels.
    void applyLabelStateChange(const QString &fileID, const std::optional<QVariantList> &labelNames,
                               BoolCompletion completion);
    void applyBatchStateChanges(const QList<AFFileStateChange> &changes, BatchCompletion completion);

    // ---- refresh and validation -----------------------------------------------------------------
    void smartRefreshFileList(const QString &directoryID, bool forceRefresh, FilesCompletion completion);
    void refreshFromServer(const QString &directoryID, FilesCompletion completion);
    void validateFileStatesConsistency(const AFFileNodeList &files, ConsistencyCompletion completion);
    void validateAndUpdateCachedFiles(const AFFileNodeList &files, const QString &directoryID);
    static bool isLabelsEqual(const std::optional<QVariantList> &labels, const std::optional<QVariantList> &other);

    // ---- view contexts --------------------------------------------------------------------------
    void registerViewContext(const QString &contextID, const QString &directoryID, std::weak_ptr<void> viewController);
    void unregisterViewContext(const QString &contextID);
    std::optional<AFViewContext> viewContext(const QString &contextID);

    // ---- menu and permission queries ------------------------------------------------------------
    QString getStarMenuTitle(const QStringList &fileIDs, const QString &contextID = QString());
    bool canPerformStarOperation(const QStringList &fileIDs, const QString &contextID = QString());
    bool canPerformLabelOperation(const QString &fileID);
    bool isSyncing(const QString &fileID);

    // ---- notification ---------------------------------------------------------------------------
    // Posts AFFileStateDidUpdateNotification on the caller's thread; "contextID" and
    // "sourceContextID" only when given (non-null).
    void notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType, const QString &contextID,
                               const QString &sourceContextID);
    void notifyFileStateUpdate(const QStringList &fileIDs, qint64 changeType);
    // The observers' rule: apply when "fileIDs" is not empty, "contextID" is absent or equals
    // the own context, and "sourceContextID" is absent or differs from it.
    static bool shouldApplyUpdate(const QVariantMap &userInfo, const QString &ownContextID);

private:
    QDateTime now() const;
    bool expired(const QDateTime &timestamp) const;
    void syncStarStatesToServer(const QStringList &fileIDs, bool isStarred, BoolCompletion completion);
    void syncLabelStateToServer(const QString &fileID, const std::optional<QVariantList> &labelNames,
                                BoolCompletion completion);

    std::shared_ptr<platform::DispatchQueue> m_syncQueue;
    std::shared_ptr<platform::DispatchQueue> m_concurrentQueue;
    // Guarded by m_concurrentQueue.
    QHash<QString, AFFileNodePtr> m_stateCache;
    QHash<QString, QDateTime> m_cacheTimestamps;
    // Guarded by m_syncQueue.
    QSet<QString> m_syncingFileIDs;
    QHash<QString, AFViewContext> m_viewContextRegistry;

    mutable std::mutex m_hooksMutex;
    Clock m_clock;
    StarSender m_starSender;
    LabelSender m_labelSender;
};
