/*
 * Runs folder moves one at a time and keeps the back-and-forward list in step with them. A move is
 * checked on the main thread, has its path built on a queue and comes back to finishMove, which
 * makes the target current. Refresh and history moves prepare state first, by clearing the current
 * folder or shifting the index, and their completions undo that when the move fails. Flags, index
 * and current folder are shared without a lock.
 */
#include "ui/core/AFNavigationManager.h"

#include "model/AFFileNode.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "ui/core/AFNavigationLogging_p.h"
#include "ui/core/AFUIKitCoreSharedInstances_p.h"

namespace {

platform::Error navigationError(AFNavigationManagerErrorCode code)
{
    switch (code) {
    case AFNavigationErrorBusy:
        return {AFNavigationManagerErrorDomain, code, QStringLiteral("正在导航中")};
    case AFNavigationErrorRefused:
        return {AFNavigationManagerErrorDomain, code, QStringLiteral("导航被拒绝")};
    case AFNavigationErrorCancelled:
        break;
    }
    return {AFNavigationManagerErrorDomain, code, QStringLiteral("导航已取消")};
}

void complete(const AFNavigationManager::Completion &completion, bool success, const platform::OptionalError &error = {})
{
    if (completion)
        completion(success, error);
}

QString orEmpty(const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; }

} // namespace

struct AFNavigationManagerMaker {
    static std::shared_ptr<AFNavigationManager> make()
    {
        // The private constructor rules out std::make_shared. m_self can be set only once a
        // shared_ptr owns the object, so a move started inside the constructor would capture an
        // expired pointer and never finish.
        std::shared_ptr<AFNavigationManager> manager(new AFNavigationManager);
        manager->m_self = manager;
        return manager;
    }
};

AFNavigationManager::AFNavigationManager()
    : m_navigationQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("com.vexo.navigation.queue"), 1))
{
    loadHistoryFromDisk();
    loadScrollPositionsFromDisk();
    // Loading restores the history and its index but no current folder, so the start is the root,
    // whatever entry the index names.
    m_currentDirectoryID = kRootDirectoryID;
    m_currentDirectoryName = kRootDirectoryName;
}

// Defaulted here because the unique_ptr needs the complete OperationQueue type, which the header
// only forward-declares.
AFNavigationManager::~AFNavigationManager() = default;

std::shared_ptr<AFNavigationManager> AFNavigationManager::sharedManager()
{
    return afuicore::navigationManagerInstance().get(&AFNavigationManagerMaker::make);
}

// ---- Moves ---------------------------------------------------------------------------------------

void AFNavigationManager::navigateToDirectory(const QString &directoryID) { navigateToDirectory(directoryID, Completion()); }

void AFNavigationManager::navigateToDirectory(const QString &directoryID, bool animated)
{
    Q_UNUSED(animated)
    navigateToDirectory(directoryID, Completion());
}

void AFNavigationManager::navigateToDirectory(const QString &directoryID, Completion completion)
{
    // The flag stays set until finishMove runs; a second request is answered at once, not queued.
    if (m_isNavigating) {
        qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 正在导航中，忽略新的导航请求: %1").arg(directoryID);
        complete(completion, false, navigationError(AFNavigationErrorBusy));
        return;
    }
    // QString compares null and empty as equal, so nullness is tested too; otherwise a null
    // current folder would match an empty identifier.
    if (directoryID == m_currentDirectoryID && directoryID.isNull() == m_currentDirectoryID.isNull()) {
        qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 已在目标目录: %1").arg(directoryID);
        complete(completion, true);
        return;
    }
    if (const auto delegate = m_delegate.lock()) {
        // Only an explicit false stops the move; an optional without a value is not equal to it.
        if (delegate->navigationManagerShouldNavigateToDirectory(*this, directoryID) == std::optional<bool>(false)) {
            qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 代理拒绝导航到: %1").arg(directoryID);
            complete(completion, false, navigationError(AFNavigationErrorRefused));
            return;
        }
    }
    m_isNavigating = true;
    m_navigationState = AFNavigationStateNavigating;
    m_pendingDirectoryID = directoryID;
    platform::NotificationCenter::defaultCenter().post(AFNavigationWillChangeNotification, this,
                                                       {{QStringLiteral("directoryID"), orEmpty(directoryID)}});

    const std::weak_ptr<AFNavigationManager> weak = m_self;
    m_navigationQueue->addOperation([weak, directoryID, completion] {
        // A strong reference taken here with lock() could become the last one and destroy the
        // manager on the queue's thread. When the manager is gone, the completion is not called.
        if (weak.expired())
            return;
        const AFFileNodeList path = buildPathToDirectory(directoryID);
        platform::runOnMain([weak, directoryID, path, completion] {
            if (const auto self = weak.lock())
                self->finishMove(directoryID, path, completion);
        });
    });
}

void AFNavigationManager::finishMove(const QString &directoryID, const AFFileNodeList &path, const Completion &completion)
{
    // setPendingDirectoryID can change the target while the path is being built; current folder,
    // path and history then stay as they were.
    if (m_pendingDirectoryID != directoryID) {
        m_isNavigating = false;
        complete(completion, false, navigationError(AFNavigationErrorCancelled));
        return;
    }
    const QString previous = m_currentDirectoryID;
    m_currentDirectoryID = directoryID;
    setCurrentPath(path);
    m_currentDirectoryName = path.isEmpty() ? kRootDirectoryName : path.last()->fileName();
    // Done before did-change is posted, so its canGoBack and canGoForward already count this move.
    addToHistory(directoryID, previous);
    m_navigationState = AFNavigationStateCompleted;
    // Cleared before the callbacks, so the delegate, an observer or the completion can start
    // another move without getting Busy.
    m_isNavigating = false;
    m_pendingDirectoryID = QString();
    if (const auto delegate = m_delegate.lock())
        delegate->navigationManagerDidNavigateToDirectory(*this, m_currentDirectoryID, m_currentPath);

    QVariantList pathValues;
    for (const AFFileNodePtr &node : m_currentPath)
        pathValues << QVariant::fromValue(node);
    QVariantMap info = backForwardInfo();
    info.insert(QStringLiteral("directoryID"), orEmpty(m_currentDirectoryID));
    info.insert(QStringLiteral("path"), pathValues);
    platform::NotificationCenter::defaultCenter().post(AFNavigationDidChangeNotification, this, info);
    if (m_autoSaveHistory)
        saveHistoryToDisk();
    complete(completion, true);
}

void AFNavigationManager::navigateToRootDirectory() { navigateToDirectory(kRootDirectoryID); }

void AFNavigationManager::navigateToParentDirectory()
{
    // The last node is the current folder and the one before it the parent: with A, B, C the move
    // goes to B, index 3 - 2 = 1. An empty path does nothing.
    if (m_currentPath.size() >= 2)
        navigateToDirectory(m_currentPath.at(m_currentPath.size() - 2)->fileID());
    else if (m_currentPath.size() == 1)
        navigateToRootDirectory();
}

void AFNavigationManager::refreshCurrentDirectory()
{
    if (m_currentDirectoryID.isNull())
        return;
    const QString directoryID = m_currentDirectoryID;
    // With the current folder still set, the already-there check would report success without
    // rebuilding the path.
    m_currentDirectoryID = QString();
    // A refused or busy move must not leave the manager without a current folder.
    const std::weak_ptr<AFNavigationManager> weak = m_self;
    navigateToDirectory(directoryID, [weak, directoryID](bool success, const platform::OptionalError &) {
        const auto self = weak.lock();
        if (!success && self && self->m_currentDirectoryID.isNull())
            self->m_currentDirectoryID = directoryID;
    });
}

void AFNavigationManager::goBack()
{
    if (!canGoBack()) {
        qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 无法后退，已在历史记录开始位置");
        return;
    }
    goToHistoryAtIndex(m_historyIndex - 1);
}

void AFNavigationManager::goForward()
{
    if (!canGoForward()) {
        qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 无法前进，已在历史记录末尾");
        return;
    }
    goToHistoryAtIndex(m_historyIndex + 1);
}

void AFNavigationManager::goToHistoryAtIndex(qint64 index)
{
    if (index < 0 || index >= m_history.size()) {
        qCInfo(lcNavigation).noquote() << QStringLiteral("[导航] 无效的历史记录索引: %1").arg(index);
        return;
    }
    const qint64 before = m_historyIndex;
    // The index moves first so that addToHistory finds the target there and returns. With A, B, C
    // and index 2, going back sets 1, B matches and C stays ahead. With the index still at 2, B
    // would be appended again.
    m_historyIndex = index;
    const std::weak_ptr<AFNavigationManager> weak = m_self;
    navigateToDirectory(m_history.at(index), [weak, before](bool success, const platform::OptionalError &) {
        const auto self = weak.lock();
        if (success || !self)
            return;
        // Back on the current folder's entry; when the current folder is not in the history, on
        // the entry held before the move (kept inside the history).
        const qint64 position = self->m_history.indexOf(self->m_currentDirectoryID);
        const qint64 last = self->m_history.size() - 1;
        // If the earlier index was 4 and three entries remain, the fallback is 2; an empty history
        // gives -1.
        self->m_historyIndex = position >= 0 ? position : std::min(before, last);
    });
}

bool AFNavigationManager::canGoBack() const { return m_historyIndex > 0; }

bool AFNavigationManager::canGoForward() const
{
    return m_historyIndex >= 0 && m_historyIndex < m_history.size() - 1;
}

// ---- History -------------------------------------------------------------------------------------

void AFNavigationManager::addToHistory(const QString &directoryID, const QString &fromDirectoryID)
{
    // A folder already at the index adds nothing, which covers refreshes and history moves. The
    // appended entry reaches the file through finishMove's later save.
    Q_UNUSED(fromDirectoryID)
    if (m_historyIndex >= 0 && m_historyIndex < m_history.size() && m_history.at(m_historyIndex) == directoryID)
        return;
    clearForwardHistory();
    m_history.append(directoryID);
    m_historyIndex = m_history.size() - 1;
    // With a limit of 50, the 51st entry pushes out the oldest and the index drops from 50 to 49,
    // still on the new entry. The notification must follow this correction.
    if (quint64(m_history.size()) > m_maxHistoryCount) {
        m_history.removeFirst();
        --m_historyIndex;
    }
    postHistoryChanged();
}

void AFNavigationManager::clearForwardHistory()
{
    if (m_historyIndex < 0 || m_historyIndex >= m_history.size() - 1)
        return;
    // The index stays valid: with four entries and index 1, mid(0, 2) keeps two and 1 is now the
    // last.
    m_history = m_history.mid(0, m_historyIndex + 1);
    postHistoryChanged();
    if (m_autoSaveHistory)
        saveHistoryToDisk();
}

void AFNavigationManager::clearHistory()
{
    m_history.clear();
    m_historyIndex = -1;
    // The current folder stays as the sole entry; while a refresh holds it null, the list stays
    // empty.
    if (!m_currentDirectoryID.isNull()) {
        m_history.append(m_currentDirectoryID);
        m_historyIndex = 0;
    }
    postHistoryChanged();
    if (m_autoSaveHistory)
        saveHistoryToDisk();
}

QVariantMap AFNavigationManager::backForwardInfo() const
{
    return {{QStringLiteral("canGoBack"), canGoBack()}, {QStringLiteral("canGoForward"), canGoForward()}};
}

void AFNavigationManager::postHistoryChanged()
{
    platform::NotificationCenter::defaultCenter().post(AFNavigationHistoryChangedNotification, this, backForwardInfo());
}
