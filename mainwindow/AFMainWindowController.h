#pragma once

#include "mainwindow/AFHostedPagesState.h"
#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowOptions.h"
#include "mainwindow/AFMainWindowState.h"
#include "mainwindow/AFSidebarCollapseState.h"

#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class AFSettingsWindowController;
class QMenu;
class QVariantAnimation;
class AFCommonFunctionsView;
class AFDriveFileActions;
class AFDrivePage;
enum class AFHostedPage;
class AFUserInfo;
class AFDownloadTaskDelegate;
class AFAudioPlayerManagerDelegate;
struct AFMainWindowProcessOnce;
namespace platform {
class NotificationCenter;
struct Notification;
class UserDefaults;
}

// The one main window of a signed-in session. The application delegate makes it once a user is
// signed in and drops it at sign-out.
//
// The controller is the window's shell: the window, layout, sidebar and top bar, the routes
// between pages and the page registry (page<T>(): each page a class of its own, made on first use,
// reaching the shell only through AFMainWindowContext). The drive page (browser/) and the file
// actions attached to it (fileactions/) are made while the layout is built.
//
// Order of set-up: the constructor builds the window and the sidebar's module buttons and
// registers the first observers (queuing the login refresh when a user is signed in);
// windowDidLoad() runs once, before the window is first shown, and builds the layout.
class AFMainWindowController : public QObject, private AFMainWindowContext {
    Q_OBJECT
public:
    using Options = AFMainWindowOptions;

    explicit AFMainWindowController(Options options = {}, QObject *parent = nullptr);
    ~AFMainWindowController() override;

    // The page registry: the window's page of type `Page`, made on first use and kept, a child of
    // this controller; the routers show and hide it (defined in AFMainWindowPages_p.h).
    template <class Page>
    Page &page();
    template <class Page>
    Page *existingPage() const;

    // ---- shell (mainwindow/) ----
    QWidget *window() const override;
    bool isWindowVisible() const;
    void showWindow(QObject *sender = nullptr);
    void close();
    // The application menu's "偏好设置..." item and the transfer page's gear: the settings window.
    void showPreferences() override;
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

    // ---- routing (mainwindow/) ----
    void navigationButtonClicked(const platform::Notification &notification);
    void showModuleAtIndex(qint64 index);
    void showNavigationPageAtIndex(qint64 index);
    void hideAllNavigationPages();
    void setTopNavigationBarVisible(bool visible);
    void navButtonClicked(QObject *sender);
    void switchToTopNavModule(qint64 index);
    void hideAllSecondaryNavPages();
    AFBackupViewController *backupViewController() const;
    void setBackupViewController(AFBackupViewController *page);
    void createTransferPage();
    void switchToTabContent(qint64 index);
    void commonFunctionsViewDidClickFunction(AFCommonFunctionsView *view, const QString &function) override;
    void hideAllContentPages() override;
    void showBlankPageForFunction(const QString &function);
    QWidget *createBlankPageForFunction(const QString &function);
    void helpButtonClicked(QObject *sender);
    void transferButtonClicked(QObject *sender);
    void settingsButtonClicked(QObject *sender);
    void chatButtonClicked(QObject *sender);
    void socialButtonClicked(QObject *sender);
    void serviceAgreementButtonClicked(QObject *sender);
    void vipButtonClicked(QObject *sender);
    void messageButtonClicked(QObject *sender);
    void musicButtonClicked(QObject *sender);
    void userButtonClicked(QObject *sender);
    void fileHomeButtonClicked(QObject *sender);
    void checkForUpdate(QObject *sender) override;
    // A double click at `location` in the top bar's coordinates.
    void handleTopBarDoubleClick(const QPoint &location);

    // ---- pages and openers (mainwindow/) ----
    void showSettingsPage();
    // The one settings window of this main window, made on first use.
    AFSettingsWindowController *settingsWindowController();
    void showChatPage();
    void showTransmissionPage();
    void showSocialWebPage();
    void showHelpPage();
    void createHelpPage();
    // Pages of later work; each shows its placeholder until it is built.
    void createLifePage();
    void createBackupPage();
    void createSecretPage();
    void createNotesPage();
    void createSocialWebPage();
    void showRecentFilesPage();
    void showRecentTransfersPage();
    void showShareLinkPage();
    void showFamilyShareWindow();

    // ---- the native social page, the new-feature placeholder and pages of the file area ----
    void createSocialPage();
    void createNewPage();
    // A titled placeholder over the file main area, above what it holds.
    void showPlaceholderPage(const QString &title, const QString &message);
    QObject *currentChildViewController() const { return m_hostedPages.currentChildViewController.get(); }
    QObject *associatedObject(const QString &key) const { return m_hostedPages.associatedObjects.value(key).get(); }

    // ---- user area (mainwindow/) ----
    void updateUserProfileOnTopBar();
    void downloadAvatarFromURL(const QString &address, std::function<void(const QImage &)> completion);
    void updateUserInterface(const std::shared_ptr<AFUserInfo> &user);
    void loadUserFiles();
    void userAvatarClicked(QObject *sender);
    void vipBuyButtonClicked(QObject *sender);
    void observeAppearanceChanges();
    void updateUIForCurrentAppearance();
    void addMessageRedDotToChatButton();

    // The File menu's items for the current selection (the file actions fill it).
    void buildFileMenuItems(QMenu *menu);
    void showErrorAlert(const QString &message) override;

    // ---- transfer pages (transferpages/): the shell's routes to them ----
    void switchToTransferListWithDownloadTab();
    void switchToTransferListWithUploadTab();

    // ---- state, under the names the window's features share ----
    qint64 currentActiveTab() const override { return m_transfer.currentActiveTab; }
    void setCurrentActiveTab(qint64 tab) { m_transfer.currentActiveTab = tab; }
    bool isSidebarCollapsed() const { return m_sidebar.isSidebarCollapsed; }
    qint64 selectedNavigationIndex() const { return m_shell.selectedNavigationIndex; }
    qint64 currentTopNavIndex() const { return m_shell.currentTopNavIndex; }
    QWidget *fileMainArea() const override;
    // Whether the drive page shows a folder's listing (not a search, a filter or another page).
    bool driveShowsFolderListing() const override;

signals:
    // The login refresh ran to its end.
    void globalDataRefreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observe(const QString &name, const void *sender, void (AFMainWindowController::*handler)(const platform::Notification &));
    void observeForDrivePage(const QString &name, const void *sender, void (AFDrivePage::*handler)(const platform::Notification &));
    void ignoreNotification(const platform::Notification &notification);
    // A download task was added: the transfer page's rows follow.
    void handleTaskAddedNotification(const platform::Notification &notification);
    // Selects the top bar's button at `position` alone and shows its module.
    void selectTopNavModule(qint64 position);
    void layoutRootView();
    void layoutSidebar();
    void layoutTopBar();
    platform::UserDefaults &defaults() const override;
    QWidget *contentView() const override;
    void openFolderInDrivePage(const QString &folderID) override;
    void loadDriveFolderWithoutHistory(const QString &folderID) override;
    void showRowsInDrivePage(QVariantList rows) override;
    QList<AFSidebarNavigationButton *> navigationButtons() const override;
    void showTransferList(bool downloads) override;
    platform::NotificationCenter &notificationCenter() const override { return *m_center; }
    void openURL(const QUrl &url) override;
    void chooseFolder(const QString &startFolder, std::function<void(const QString &)> done) override;
    qint64 driveRowCount() override;
    void reloadDriveFolder() override;
    void showItemInDrivePage(const QString &folderID, const QString &fileID) override;
    void showItemInDrivePage(const QString &folderID, const QString &fileID, std::chrono::milliseconds selectAfter) override;
    void addCloudDownload(std::weak_ptr<AFAddCloudDownloadWindowControllerDelegate> delegate) override;
    void dispatchHover(const QVariantMap &userInfo, bool entering) override;
    void chooseFilesToUpload() override;
    void leaveCloudDownloadPage() override;
    QLineEdit *topSearchField() const override;
    std::shared_ptr<AFMainWindowProcessOnce> processOnce() const override { return m_options.processOnce; }
    void ensureWindowLoaded();
    // Runs a page request once per turn of the main queue: a click that asks twice opens once.
    void routeOnce(const QString &key, const std::function<void()> &route);
    void placeInFileMainArea(QWidget *page);
    // Takes a page out of the drive area: kept hidden when it is shown again later, else released.
    void detachPage(QWidget *page);
    // Builds a hosted web page and places its root (in the content area or the root view), hidden.
    void createHostedPage(AFHostedPage which);
    void openFileAreaPage(QWidget *page) override;
    // Build the settings and transfer pages on their first showing and place them in the root view.
    void placeSettingsPage();
    void placeTransferPage();
    // The drive page and the file actions attached to it, both made on first use.
    AFDrivePage &drivePage();
    AFDriveFileActions &fileActions();
    template <class Page, class... Args>
    Page &makePage(Args &...args);

    Options m_options;
    platform::NotificationCenter *m_center = nullptr;
    QPointer<QWidget> m_window;
    bool m_windowLoaded = false;

    AFShellState m_shell;
    AFSidebarState m_sidebar;
    AFTransferPageState m_transfer;
    AFRoutingState m_routing;
    AFUserAreaState m_userArea;
    AFHostedPagesState m_hostedPages;
    QHash<const QMetaObject *, QPointer<QObject>> m_pages;
    QSet<QString> m_routesThisTurn;
    std::shared_ptr<AFDownloadTaskDelegate> m_queueDelegate;
    std::shared_ptr<AFAudioPlayerManagerDelegate> m_audioDelegate;
    std::unique_ptr<AFSidebarCollapseState> m_collapse;
    QPointer<QVariantAnimation> m_collapseAnimation;
    // A press on the window's background, until the pointer moves far enough to drag the window.
    std::unique_ptr<QMouseEvent> m_dragPress;
    QPointer<QWidget> m_dragView;
};
