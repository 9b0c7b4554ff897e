#pragma once

#include "platform/ui/split_view.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QWidget;
class QLineEdit;
class QLabel;
class QPushButton;
class AFSidebarNavigationButton;
class AFTopNavigationButton;
class AFHelpWindowController;
class AFBackupViewController;
class AFSettingsWindowController;
class AFChatWindowController;
class AFUserInfoPopoverController;
class AFAvatarReader;
class AFAllFilesHeaderView;
class AFCommonFunctionsViewDelegate;
namespace platform {
class OperationQueue;
}

// The main window's state, one plain record per feature. The controller holds one of each; a
// feature's source files touch their own record only. Views are owned by the window's widget
// tree, so the records keep guarded pointers.

struct AFShellState {
    bool hasSetupLayout = false;
    QPointer<QWidget> layoutRootView;
    QPointer<QWidget> topNavigationBar;
    QPointer<QWidget> contentArea;
    QPointer<QWidget> sidebarView;
    QPointer<QWidget> mainContentView;
    QPointer<platform::ui::SplitView> splitView;
    QPointer<QWidget> rightAreaContainer;
    QPointer<QWidget> navButtonsContainer;
    QList<QPointer<AFTopNavigationButton>> navButtons;
    qint64 currentTopNavIndex = 0;
    QPointer<QWidget> navigationScrollView;
    QList<QPointer<AFSidebarNavigationButton>> navigationButtons;
    qint64 selectedNavigationIndex = 0;
    QPointer<QLineEdit> topSearchField;
    QPointer<QLabel> netCleanLabel;
    QPointer<QPushButton> serviceAgreementButton;
    QPointer<AFTopNavigationButton> vipButton;
    bool observesAppearance = false;
};

// What the routers show: the pages of the sidebar modules, of the top-bar modules and of the
// drive area, each built on first use and then only hidden and shown.
struct AFRoutingState {
    QHash<QString, QPointer<QWidget>> blankPageViews; // placeholder page per function name
    QPointer<QWidget> lifePageContainer;
    QPointer<QWidget> helpPageContainer;
    QPointer<QWidget> createPageContainer;
    QPointer<QWidget> socialPageContainer;
    QPointer<QWidget> transmissionPageContainer;
    QPointer<QWidget> backupPageContainer;
    QPointer<QWidget> secretPageContainer;
    QPointer<QWidget> notesPageContainer;
    QPointer<QWidget> transferPageContainer;
    QPointer<QWidget> settingsPageContainer; // the settings page's view, once built
    QPointer<AFHelpWindowController> helpWindowController;
    QPointer<AFSettingsWindowController> settingsWindowController;
    QPointer<AFChatWindowController> chatWindowController;
    // The native backup page, when one is put in; nothing does, so it is never shown.
    QPointer<AFBackupViewController> backupViewController;
};

// The user area's helpers.
struct AFUserAreaState {
    QPointer<AFUserInfoPopoverController> userInfoPopoverController;
    std::shared_ptr<AFAvatarReader> avatarReader;
};

struct AFSidebarState {
    bool isSidebarCollapsed = false;
    bool sidebarCollapsed = false;
    // The right area's leading edge: 80 (after the sidebar) or 0 (over it).
    double rightAreaLeading = 80;
    QPointer<QWidget> customSidebarToggleButton;
    QPointer<QWidget> sidebarUserAvatarView;
    QPointer<QLabel> sidebarUserNameLabel;
    QPointer<QPushButton> vipBuyButton;
    QPointer<AFSidebarNavigationButton> chatButton;
    QPointer<AFSidebarNavigationButton> helpButton;
    QPointer<AFSidebarNavigationButton> transferButton;
    QPointer<AFSidebarNavigationButton> settingsButton;
};

struct AFDriveViewsState {
    QPointer<platform::ui::SplitView> fileSplitView;
    QPointer<QWidget> fileSidebarView;
    QPointer<QWidget> fileMainArea;
    QPointer<QWidget> fileToolbarArea;
    QPointer<QWidget> fileBrowserArea;
    QPointer<QWidget> breadcrumbArea;
    QPointer<AFAllFilesHeaderView> allFilesHeaderView;
    QPointer<QWidget> commonFunctionsView;
    std::shared_ptr<AFCommonFunctionsViewDelegate> commonFunctionsDelegate;
    double sidebarWidth = 380; // the file sidebar's fixed width
    QString currentCommonFunction; // the shortcut of the file sidebar on show
    QString viewContextID;
};

// Folder history and the per-folder page and scroll memories live with the drive browser
// (BrowserState's navigation).
struct AFBrowserState {
    qint64 currentPage = 1;
    qint64 totalPages = 1;
    qint64 totalFileCount = 0;
    qint64 pageSize = 50;
    std::shared_ptr<platform::OperationQueue> pageLoadingQueue;
    QVariantMap loadingTasks;
    qint64 currentTotalCount = 0;
    qint64 currentLoadedCount = 0;
    bool isLoadingPages = false;
    std::shared_ptr<QVariantList> fileDataArray; // emptied and read under the controller's lock
    QString currentSortField;
    bool currentSortAscending = true;
    QPointer<QWidget> tagsContainer;
    bool isTagsVisible = false;
    QString currentCloudDirectoryID;
    qint64 filterType = 0;
    QPointer<QWidget> selectedToolbarButton;
    QString selectedFilterName;
};

// The drive area's tab.
struct AFTransferPageState {
    qint64 currentActiveTab = 0;
};
