#pragma once

#include "platform/error.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
using AFFileNodeList = QList<AFFileNodePtr>;

namespace platform {
class OperationQueue;
}

// Posted with the manager as object. Will-change: {"directoryID"}; did-change: {"directoryID",
// "path" (a QVariantList of AFFileNodePtr), "canGoBack", "canGoForward"}; history-changed:
// {"canGoBack", "canGoForward"}.
inline const QString AFNavigationWillChangeNotification = QStringLiteral("AFNavigationWillChangeNotification");
inline const QString AFNavigationDidChangeNotification = QStringLiteral("AFNavigationDidChangeNotification");
inline const QString AFNavigationHistoryChangedNotification = QStringLiteral("AFNavigationHistoryChangedNotification");

// Refused and failed moves.
inline const QString AFNavigationManagerErrorDomain = QStringLiteral("AFNavigationManager");
enum AFNavigationManagerErrorCode : int {
    AFNavigationErrorBusy = -1,      // "正在导航中": another move is under way
    AFNavigationErrorRefused = -2,   // "导航被拒绝": the delegate refused the move
    AFNavigationErrorCancelled = -3, // "导航已取消": the pending target changed meanwhile
};

enum AFNavigationState : qint64 {
    AFNavigationStateIdle = 0,
    AFNavigationStateNavigating = 1,
    AFNavigationStateCompleted = 2,
};

class AFNavigationManager;

// Every method is optional. shouldNavigate answers std::nullopt when the delegate does not decide.
class AFNavigationManagerDelegate {
public:
    virtual ~AFNavigationManagerDelegate() = default;
    virtual std::optional<bool> navigationManagerShouldNavigateToDirectory(AFNavigationManager &manager,
                                                                          const QString &directoryID)
    {
        Q_UNUSED(manager) Q_UNUSED(directoryID)
        return std::nullopt;
    }
    virtual void navigationManagerDidNavigateToDirectory(AFNavigationManager &manager, const QString &directoryID,
                                                         const AFFileNodeList &path)
    {
        Q_UNUSED(manager) Q_UNUSED(directoryID) Q_UNUSED(path)
    }
    virtual void navigationManagerDidSaveScrollPosition(AFNavigationManager &manager, QPointF position,
                                                        const QString &directoryID)
    {
        Q_UNUSED(manager) Q_UNUSED(position) Q_UNUSED(directoryID)
    }
};

// Where the user stands in the cloud drive: the current folder and its path, a back-and-forward
// history of folder identifiers, breadcrumbs and path texts, remembered scroll positions, and an
// optional delegate that may refuse a move. History and scroll positions live in two binary
// property lists under the application-support folder, replaced atomically.
//
//   navigateToDirectory -> busy? (-1) -> already there? (success, nothing posted)
//     -> delegate refuses? (-2) -> will-change -> path built on the navigation queue
//     -> main queue: target still pending? -> current folder, history, did-navigate, did-change,
//        history file -> success;  otherwise -3
//
// Main thread only, apart from the path building.
class AFNavigationManager {
public:
    using Completion = std::function<void(bool success, const platform::OptionalError &error)>;

    static std::shared_ptr<AFNavigationManager> sharedManager();
    ~AFNavigationManager();

    static inline const QString kRootDirectoryID = QStringLiteral("0");
    static inline const QString kRootDirectoryName = QStringLiteral("根目录");
    static constexpr int kMaxScrollPositions = 100;

    // Moves.
    void navigateToDirectory(const QString &directoryID);
    void navigateToDirectory(const QString &directoryID, bool animated);
    void navigateToDirectory(const QString &directoryID, Completion completion);
    void navigateToRootDirectory();
    void navigateToParentDirectory();
    void refreshCurrentDirectory();
    void goBack();
    void goForward();
    void goToHistoryAtIndex(qint64 index);
    bool canGoBack() const;
    bool canGoForward() const;

    // History.
    QStringList navigationHistory() const { return m_history; }
    void clearHistory();
    void clearForwardHistory();
    void addToHistory(const QString &directoryID, const QString &fromDirectoryID);

    // Breadcrumbs ({"title", "directoryID", "isRoot"}) and path texts.
    QList<QVariantMap> breadcrumbs() const;
    void navigateWithBreadcrumb(qint64 index);
    std::optional<QVariantMap> breadcrumbAtIndex(qint64 index) const;
    QString buildPathString() const;
    QString buildPathStringWithSeparator(const QString &separator) const;
    QString displayPath() const { return buildPathString(); }
    QString navigationBarTitle() const;
    QString windowTitle() const;

    // Scroll positions.
    void saveScrollPosition(QPointF position, const QString &directoryID);
    QPointF scrollPositionForDirectory(const QString &directoryID) const;
    void clearScrollPositionForDirectory(const QString &directoryID);
    void clearAllScrollPositions();

    // The current path.
    AFFileNodeList currentPath() const { return m_currentPath; }
    void setCurrentPath(const AFFileNodeList &path);
    void updatePathNode(const AFFileNodePtr &node, qint64 index);
    static AFFileNodeList buildPathToDirectory(const QString &directoryID);

    bool canAccessDirectory(const QString &directoryID) const;
    bool shouldShowNavigationButtons() const { return true; }
    bool shouldShowPathBar() const { return true; }

    // State snapshot (nothing written) and reset.
    void reset();
    QVariantMap saveState() const;
    void restoreState(const std::optional<QVariantMap> &state);

    // Files.
    void saveHistoryToDisk();
    void loadHistoryFromDisk();
    void saveScrollPositionsToDisk();
    void loadScrollPositionsFromDisk();
    static QString historyFilePath();
    static QString scrollPositionsFilePath();

    // Plain properties.
    std::shared_ptr<AFNavigationManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AFNavigationManagerDelegate> &delegate) { m_delegate = delegate; }
    qint64 navigationState() const { return m_navigationState; }
    void setNavigationState(qint64 state) { m_navigationState = state; }
    QString currentDirectoryID() const { return m_currentDirectoryID; }
    void setCurrentDirectoryID(const QString &directoryID) { m_currentDirectoryID = directoryID; }
    QString currentDirectoryName() const { return m_currentDirectoryName; }
    void setCurrentDirectoryName(const QString &name) { m_currentDirectoryName = name; }
    qint64 historyIndex() const { return m_historyIndex; }
    void setHistoryIndex(qint64 index) { m_historyIndex = index; }
    QHash<QString, QPointF> scrollPositions() const { return m_scrollPositions; }
    quint64 maxHistoryCount() const { return m_maxHistoryCount; }
    void setMaxHistoryCount(quint64 count) { m_maxHistoryCount = count; }
    bool autoSaveHistory() const { return m_autoSaveHistory; }
    void setAutoSaveHistory(bool autoSave) { m_autoSaveHistory = autoSave; }
    bool rememberScrollPosition() const { return m_rememberScrollPosition; }
    void setRememberScrollPosition(bool remember) { m_rememberScrollPosition = remember; }
    QString pendingDirectoryID() const { return m_pendingDirectoryID; }
    void setPendingDirectoryID(const QString &directoryID) { m_pendingDirectoryID = directoryID; }
    bool isNavigating() const { return m_isNavigating; }
    void setIsNavigating(bool navigating) { m_isNavigating = navigating; }

private:
    friend struct AFNavigationManagerMaker;
    AFNavigationManager();
    void finishMove(const QString &directoryID, const AFFileNodeList &path, const Completion &completion);
    void postHistoryChanged();
    QVariantMap backForwardInfo() const;

    std::weak_ptr<AFNavigationManager> m_self;
    std::weak_ptr<AFNavigationManagerDelegate> m_delegate;
    qint64 m_navigationState = AFNavigationStateIdle;
    QString m_currentDirectoryID;
    QString m_currentDirectoryName;
    AFFileNodeList m_currentPath;
    qint64 m_historyIndex = -1;
    QHash<QString, QPointF> m_scrollPositions;
    quint64 m_maxHistoryCount = 50;
    bool m_autoSaveHistory = true;
    bool m_rememberScrollPosition = true;
    QStringList m_history;
    std::unique_ptr<platform::OperationQueue> m_navigationQueue;
    QString m_pendingDirectoryID;
    bool m_isNavigating = false;
};
