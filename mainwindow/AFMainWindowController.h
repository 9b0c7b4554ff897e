#pragma once

#include "mainwindow/AFMainWindowState.h"
#include "mainwindow/AFSidebarCollapseState.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QVariantAnimation;
class AFUserInfo;
class AFTransferManagerDelegate;
struct BrowserState;
struct AFRowResultTicket;
class QPixmap;
class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
namespace platform::ui {
class TableView;
}
namespace platform {
struct Error;
}
struct AFMainWindowProcessOnce;
namespace platform {
class NotificationCenter;
struct Notification;
class UserDefaults;
}

// The one main window of a signed-in session. The application delegate makes it once a user is
// signed in and drops it at sign-out.
//
// The class is a facade: its member definitions live with their feature, the shell here in
// mainwindow/, the file browser in browser/, the transfer pages in transferpages/ and the file
// actions in fileactions/. Each feature keeps its state in its own record (AFMainWindowState.h).
//
// Order of set-up: the constructor builds the window and the sidebar's module buttons and
// registers the first observers (queuing the login refresh when a user is signed in);
// windowDidLoad() runs once, before the window is first shown, and builds the layout.
class AFMainWindowController : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where the window's notifications are observed; the default centre when empty.
        platform::NotificationCenter *notificationCenter = nullptr;
        // Steps that run once per process; the process-wide record when empty.
        std::shared_ptr<AFMainWindowProcessOnce> processOnce;
        // Where the sidebar's collapse state is kept; the standard defaults when empty.
        platform::UserDefaults *defaults = nullptr;
        // Shows the re-login alert and returns the index of the chosen button (0 "重新登录").
        std::function<int(QWidget *window, const QString &message, const QString &informative)> reloginAlert;
        // Shows a login window for a required re-login; by default the application's own way.
        std::function<void()> showLoginWindow;
    };

    explicit AFMainWindowController(QObject *parent = nullptr);
    AFMainWindowController(Options options, QObject *parent = nullptr);
    ~AFMainWindowController() override;

    // ---- shell (mainwindow/) ----
    QWidget *window() const;
    bool isWindowVisible() const;
    void showWindow(QObject *sender = nullptr);
    void close();
    void showPreferences(); // the application menu's "偏好设置..." item; does nothing
    void setupNavigationItems();
    void windowDidLoad();
    void preloadWebView();
    void userDidLogin(const platform::Notification &notification);
    void userDidLogout(const platform::Notification &notification);
    void userInfoUpdated(const platform::Notification &notification);
    void handleMainWindowRefresh(const platform::Notification &notification);
    void handleThemeChange(const platform::Notification &notification);
    void handleNeedsReloginNotification(const platform::Notification &notification);
    void refreshAllGlobalDataAfterLogin(const std::shared_ptr<AFUserInfo> &user);
    void refreshMediaModulesIfNeeded();
    void refreshUserInterface();
    void refreshCurrentView();
    void updateUIColorsForCurrentTheme();

    // ---- layout (mainwindow/) ----
    void setupLayout();
    void setupSidebarContent();
    void setupSidebarUserInfo();
    void setupTopNavigationBar();
    void setupMainContentArea();
    void setupSidebarToggleButton();
    void toggleSidebar(QObject *sender = nullptr);
    void applySidebarCollapsedState(bool collapsed, bool animated);
    void sidebarButtonClicked(AFSidebarNavigationButton *sender);

    // ---- file browser (browser/) ----
    void setupFileSidebar();
    void setupFileMainArea();
    void registerViewContext();
    void unregisterViewContext();
    void loadFileListData();
    void hideTagsArea();
    void windowDidResize(const platform::Notification &notification);
    void filesPerPageDidChange(const platform::Notification &notification);

    // ---- drive browser core (browser/): navigation, paging, the shared table data source ----
    void navigateToCloudDirectory(const QString &folderID);
    void loadCloudDirectoryWithoutHistory(const QString &folderID);
    void loadDirectoryPage(const QString &folderID, qint64 page);
    void cancelAllPageLoadingTasks();
    void loadCurrentDirectoryFileList();
    void refreshFileList(QObject *sender = nullptr);
    void goBack(QObject *sender = nullptr);
    void goForward(QObject *sender = nullptr);
    void addToCloudNavigationHistory(const QString &folderID);
    void updateNavigationButtonStates();
    void saveScrollPositionForDirectory(const QString &folderID);
    void restoreScrollPositionForDirectory(const QString &folderID);
    void tableViewDidScroll();
    void tableViewSingleClick(qint64 row, int column);
    void tableViewDoubleClick();
    void selectFileWithID(const QString &fileID);
    void navigateToDirectory(const QString &folderID, const QString &fileID);
    QVariantMap createDisplayDictForFileNode(const AFFileNodePtr &node) const;
    void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder);
    void fileOpenManagerDidFailToOpenFile(const AFFileNodePtr &file, const platform::Error &error);
    void expandDetailPanel();
    // Table data source and delegate of the window's tables.
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) const;
    QWidget *tableViewForTableColumn(platform::ui::TableView *table, const QString &columnIdentifier, qint64 row);
    double tableViewHeightOfRow(platform::ui::TableView *table, qint64 row) const;
    void tableViewDidClickTableColumn(platform::ui::TableView *table, const QString &columnIdentifier);
    void tableViewSelectionDidChange(platform::ui::TableView *table);
    void updateSortIndicators();
    void fileCheckboxClicked(qint64 row, bool checked);
    // Paging bar.
    void updatePaginationView();
    QList<qint64> calculatePagesToShow() const;
    void paginationButtonClicked(qint64 tag);
    void jumpToPage(const QString &typedPage);
    void goToPage(qint64 page);
    // Icons and thumbnails of the visible rows; the window's error alert.
    void loadIconsForVisibleRows();
    void loadDefaultIconForRow(qint64 row, const QVariantMap &fileInfo);
    void showErrorAlert(const QString &message);
    // Stores a finished picture in a row while the row still holds the file it was made for.
    void storeRowPicture(const AFRowResultTicket &ticket, const QPixmap &picture);
    // File-state synchronisation.
    QString getViewContextID() const;
    void updateFileListWithStateChanges(const QStringList &fileIDs, qint64 changeType);
    // Browser state for the pages that read it.
    QString currentCloudDirectoryID() const;
    qint64 currentPage() const { return m_browser.currentPage; }
    qint64 totalPages() const { return m_browser.totalPages; }
    qint64 totalFileCount() const { return m_browser.totalFileCount; }
    QVariantList fileDataArray() const;
    BrowserState &browserState();

    // ---- transfer pages (transferpages/) ----
    void setupTransferManager();
    void reloadTransferTasksAfterLogin();
    void registerUploadManagerNotifications();

    // ---- file actions (fileactions/) ----
    // Fills the (emptied) File menu: a disabled "请切换到文件列表" when the file list is not on
    // show, else the file actions for the current selection.
    void buildFileMenuItems(QMenu *menu);

    // ---- state, under the names the window's features share ----
    qint64 filesPerPage() const { return m_browser.pageSize; }
    qint64 currentActiveTab() const { return m_transfer.currentActiveTab; }
    void setCurrentActiveTab(qint64 tab) { m_transfer.currentActiveTab = tab; }
    bool isSidebarCollapsed() const { return m_sidebar.isSidebarCollapsed; }
    void setIsSidebarCollapsed(bool collapsed) { m_sidebar.isSidebarCollapsed = collapsed; }
    bool hasSetupLayout() const { return m_shell.hasSetupLayout; }
    qint64 selectedNavigationIndex() const { return m_shell.selectedNavigationIndex; }
    qint64 currentTopNavIndex() const { return m_shell.currentTopNavIndex; }
    QWidget *fileMainArea() const { return m_drive.fileMainArea; }
    QWidget *fileSidebarView() const { return m_drive.fileSidebarView; }

signals:
    // The login refresh ran to its end.
    void globalDataRefreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observe(const QString &name, const void *sender, void (AFMainWindowController::*handler)(const platform::Notification &));
    void handleNavigationButtonClicked(const platform::Notification &notification);
    void handleTaskAddedNotification(const platform::Notification &notification);
    void handleFileStateUpdateNotification(const platform::Notification &notification);
    void ignoreNotification(const platform::Notification &notification);
    void layoutRootView();
    void layoutSidebar();
    void layoutTopBar();
    platform::UserDefaults &defaults() const;
    void ensureWindowLoaded();

    Options m_options;
    platform::NotificationCenter *m_center = nullptr;
    QPointer<QWidget> m_window;
    QMutex m_lock; // guards the file list that the grid reads
    bool m_windowLoaded = false;

    AFShellState m_shell;
    AFSidebarState m_sidebar;
    AFDriveViewsState m_drive;
    AFBrowserState m_browser;
    AFTransferPageState m_transfer;
    std::shared_ptr<AFTransferManagerDelegate> m_transferDelegate;
    std::shared_ptr<BrowserState> m_browse; // made on first use (browser/)
    std::unique_ptr<AFSidebarCollapseState> m_collapse;
    QPointer<QVariantAnimation> m_collapseAnimation;
};
