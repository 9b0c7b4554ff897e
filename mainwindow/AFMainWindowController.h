#pragma once

#include "fileactions/core/AFFileClipboard.h"
#include "mainwindow/AFHostedPagesState.h"
#include "mainwindow/AFMainWindowContext.h"
#include "mainwindow/AFMainWindowState.h"
#include "mainwindow/AFSidebarCollapseState.h"

#include <QMenu>
#include <QMouseEvent>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QKeyEvent;
class AFLabelManagerWindowController;

class QPushButton;
class QVariantAnimation;
class AFCommonFunctionsView;
class AFHostedWebView;
enum class AFHostedPage;
class AFUserInfo;
class AFAvatarReader;
struct BrowserState;
class QCheckBox;
struct AFDrivePageState;
struct AFDriveFeaturesState;
namespace AFDriveModes {
struct Snapshot;
}
class AFAllFilesHeaderView;
class AFFileCollectionViewItem;
class AFFloatingMenuView;
class QAction;
struct AFFileActionsState;
struct AFDetailPanelState;
namespace AFDetailContent {
struct Row;
}
struct AFRowResultTicket;
class QPixmap;
class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
namespace platform::ui {
class OpenPanel;
class TableView;
class TableCell;
class Image;
}
namespace platform {
struct Error;
}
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
// reaching the shell only through AFMainWindowContext). Pages not yet made classes of their own
// are still member definitions of this class in their feature folders (the file browser in
// browser/, the file actions in fileactions/), each keeping its state in its own record.
//
// Order of set-up: the constructor builds the window and the sidebar's module buttons and
// registers the first observers (queuing the login refresh when a user is signed in);
// windowDidLoad() runs once, before the window is first shown, and builds the layout.
class AFMainWindowController : public QObject, private AFMainWindowContext {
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
        // Runs the folder chooser of the settings page as a sheet on `window`, starting in
        // `startFolder`; hands the chosen folder, or an empty text when cancelled, to `done`.
        std::function<void(QWidget *window, const QString &startFolder, std::function<void(const QString &)> done)>
            chooseFolder;
        // Opens an address with the desktop (a web address in the user's browser, a local file in
        // its application, a folder in the file manager); the desktop's own way when empty.
        std::function<void(const QUrl &)> openURL;
        // Reads the user's avatar; a reader of its own (made on first use) when empty.
        std::shared_ptr<AFAvatarReader> avatarReader;
    };

    explicit AFMainWindowController(QObject *parent = nullptr);
    AFMainWindowController(Options options, QObject *parent = nullptr);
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
    void showPreferences() override; // the application menu's "偏好设置..." item; does nothing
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
    void createTransferPage();
    void switchToTabContent(qint64 index);
    void commonFunctionsViewDidClickFunction(AFCommonFunctionsView *view, const QString &function);
    void hideAllContentPages() override;
    void showBlankPageForFunction(const QString &function);
    QWidget *createBlankPageForFunction(const QString &function);
    void helpButtonClicked(QObject *sender);
    void transferButtonClicked(QObject *sender);
    void settingsButtonClicked(QObject *sender);
    void chatButtonClicked(QObject *sender);
    void socialButtonClicked(QObject *sender);
    void serviceAgreementButtonClicked(QObject *sender);
    void newButtonClicked(QObject *sender);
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
    void showMyWatchPage();
    void showMyListenPage();

    // ---- hosted web pages and pages of the file area (mainwindow/) ----
    void loadBackupAlbumPageWithWebView(AFHostedWebView *webView);
    void loadSecretPageWithWebView(AFHostedWebView *webView);
    void loadNotesPageWithWebView(AFHostedWebView *webView);
    void loadLifeVIPPageWithWebView(AFHostedWebView *webView);
    void createSocialPage();
    void createNewPage();
    // A page of one of the hosted web views finished loading.
    void webViewDidFinishNavigation(AFHostedWebView *webView);
    // A titled placeholder over the file main area, above what it holds.
    void showPlaceholderPage(const QString &title, const QString &message);
    QObject *currentChildViewController() const { return m_hostedPages.currentChildViewController.get(); }
    QObject *associatedObject(const QString &key) const { return m_hostedPages.associatedObjects.value(key).get(); }

    // ---- user area and space usage (mainwindow/) ----
    void updateUserProfileOnTopBar();
    void downloadAvatarFromURL(const QString &address, std::function<void(const QImage &)> completion);
    void updateUserInterface(const std::shared_ptr<AFUserInfo> &user);
    void loadUserFiles();
    void userAvatarClicked(QObject *sender);
    void vipBuyButtonClicked(QObject *sender);
    void fetchAndUpdateSpaceInfo();
    void parseAndUpdateSpaceInfo(const QVariantMap &data);
    void updateProgressBarWithSegments(const QVariantList &segments);
    void observeAppearanceChanges();
    void updateUIForCurrentAppearance();
    void addMessageRedDotToChatButton();

    // ---- file browser (browser/) ----
    void setupFileSidebar();
    void setupFileMainArea();
    void registerViewContext();
    void unregisterViewContext();
    void loadFileListData();
    void hideTagsArea();
    void windowDidResize(const platform::Notification &notification);
    void filesPerPageDidChange(const platform::Notification &notification);
    void loadDirectoryPage(const QString &directoryID, qint64 page);
    void showFileHomePage();
    void enterFilterMode(qint64 filterType);
    static QString formatFileSize(qint64 bytes);

    // ---- drive browser core (browser/): navigation, paging, the shared table data source ----
    void navigateToCloudDirectory(const QString &folderID);
    void loadCloudDirectoryWithoutHistory(const QString &folderID);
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
    // Plain cells are drawn rather than made of views (nullptr: ask for a view).
    std::unique_ptr<platform::ui::TableCell> tableCellForTableColumn(platform::ui::TableView *table,
                                                                     const QString &columnIdentifier, qint64 row);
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
    void showErrorAlert(const QString &message) override;
    // Stores a finished picture in a row while the row still holds the file it was made for.
    void storeRowPicture(const AFRowResultTicket &ticket, const QPixmap &picture);
    // File-state synchronisation.
    QString getViewContextID() const;
    void updateFileListWithStateChanges(const QStringList &fileIDs, qint64 changeType);
    // Browser state for the pages that read it.
    qint64 currentPage() const { return m_browser.currentPage; }
    qint64 totalPages() const { return m_browser.totalPages; }
    BrowserState &browserState();

    // ---- drive page frame (browser/): layout and toolbar, sidebar toggle, path bar, storage card,
    // hidden mode ----
    void setupFileToolbar();
    void setupDrivePageFrame();
    void setupNewSidebarToggleButton();
    void newSidebarToggleClicked(QObject *sender = nullptr);
    void moveToggleButtonToToolbar();
    void moveToggleButtonToSidebar();
    void filterButtonClicked(QObject *sender = nullptr);
    void moreButtonClicked(QObject *sender = nullptr);
    // The more menu, built anew for every opening.
    QMenu *buildMoreMenu();
    void fileDuplicateCheck(QObject *sender = nullptr);
    void dataReport(QObject *sender = nullptr);
    void shortcutManagement(QObject *sender = nullptr);
    void advancedFeatures(QObject *sender = nullptr);
    // 0 list, 1 grid; the mode shown already changes nothing.
    void viewModeChanged(qint64 mode);
    void updateViewModeButtons();
    void showStarredFilesPage();
    void allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *header);
    void allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *header, const QString &title);
    // Path bar.
    void setupBreadcrumbArea();
    void updateCloudPathDisplay(const QList<AFFileNodePtr> &pathNodes);
    void updateRootPathDisplay();
    void updatePathLabel();
    void navigateToPath(const QString &pathText);
    void pathButtonClicked(const QString &crumbPath);
    std::optional<QString> convertSimulatedPathToCloudCid(const QString &pathText) const;
    static double estimateWidthForText(const QString &text);
    QString currentPath() const;
    // Hidden mode.
    void hiddenMode(QObject *sender = nullptr);
    void updateHiddenModeSetting();
    void toggleHiddenMode(QObject *sender = nullptr);
    qint64 currentViewMode() const;
    bool isFileSidebarCollapsed() const;
    AFDrivePageState &drivePageState();

    // ---- drive search and filter (browser/) ----
    bool isSearchMode() const;
    bool isFilterMode() const;
    void searchFieldDidSearch(QObject *sender = nullptr);
    void performSearchWithKeyword(const QString &keyword);
    void enterSearchMode();
    void exitSearchMode();
    void addSearchBackButton();
    void removeSearchBackButton();
    void searchBackButtonClicked(QObject *sender = nullptr);
    void loadSearchResultsPage(qint64 page);
    void showFilterMenu(QObject *sender);
    // `sender` carries the filter code as its "tag" property.
    void filterOptionClicked(QObject *sender);
    void exitFilterMode();
    void addFilterBackButton();
    void updateFilterBackButtonTitle();
    void removeFilterBackButton();
    void filterBackButtonClicked(QObject *sender = nullptr);
    void loadFilterResultsPage(qint64 page);
    QVariantMap createDisplayDictFromFileNode(const AFFileNodePtr &node) const;
    // Puts back the rows, page and totals (and folder) that a mode kept, and redraws the paging bar.
    void restoreModeSnapshot(const AFDriveModes::Snapshot &snapshot);
    // Replaces the drive rows (under the controller's lock) and reloads the list and the grid.
    void replaceDriveRows(QVariantList rows);
    AFDriveFeaturesState &driveFeatures();

    // ---- drive grid (browser/) ----
    void setupFileCollectionView();
    // Fills the grid again from the drive rows.
    void reloadFileCollectionView();
    void fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node);
    void fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node);
    void fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *item, bool checked, qint64 index);
    void collectionViewDidChangeSelection(const QList<qint64> &selected, const QList<qint64> &deselected);
    void updateCheckboxStatesForIndexPaths(const QList<qint64> &items, bool selected);
    void clearAllCollectionViewCheckboxStates();
    void updateCollectionViewCheckboxStates();
    void updateTagsContainerVisibilityForCollectionView();
    void setTagsContainerVisible(bool visible);
    void handleFilePreview(const AFFileNodePtr &node);
    void handleFileDoubleClick(const AFFileNodePtr &node);
    void collectionViewDidRightClickAtIndexPath(qint64 item);
    QList<qint64> collectionSelection() const;

    // ---- labels (browser/) ----
    void setupTagsSection();
    void tagsContainerFrameDidChange();
    void updateTagsContentViewHeight();
    void loadTagLabelsData();
    void displayDefaultTagLabels();
    void displayTagLabels(const QVariantList &labels);
    void tagItemClicked(QObject *sender);
    void loadFilesForTagId(const QString &labelID);
    void updateFileListWithTagFiles(const QVariantList &rows);
    void updateBreadcrumbForTag();
    void showFileTagsPageNew();
    void hideAllContentPagesExceptTags();
    void showTagsArea();
    static QWidget *createMiniLabelView(const QVariant &label);
    // A list row's label chips in one row, 16 high; nothing without labels.
    static QWidget *createLabelChipRow(const QVariantList &labels);
    void updateTagsContainerVisibility();
    QString selectedTagId() const;

    // ---- hover selection and the hover bar (browser/) ----
    void setupTableViewHoverTracking();
    void setupCollectionViewHoverTracking();
    // The pointer moved to `location` in the window's coordinates.
    void driveMouseMoved(const QPoint &location, Qt::KeyboardModifiers modifiers);
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);
    void startHoverTimer();
    void showFloatingMenuForHoveredItem();
    void hideFloatingMenu();
    void floatingMenuViewDidSelectMenuItem(AFFloatingMenuView *view, QAction *item, const AFFileNodePtr &node);
    // The file context menu whose items the hover bar offers.
    QMenu *fileTableContextMenu();
    qint64 hoveredTableRow() const;

    // ---- transfer pages (transferpages/): the shell's routes to them ----
    void showCloudDownloadPage();
    void stopCloudDownloadRefreshTimer();
    void switchToTransferListWithDownloadTab();
    void switchToTransferListWithUploadTab();
    // The drive list's select-all checkbox.
    void headerCheckboxClicked(QCheckBox *sender);
    // The desktop's icon for a file type: the folder image for "folder", a document for none.
    static platform::ui::Image iconForFileExtension(const QString &extension);

    // ---- file actions (fileactions/) ----
    void createNewFolder(QObject *sender);
    // Chooses files and uploads them into the drive folder shown.
    void uploadFiles(QObject *sender);
    void updateToolbarButtonSelection(QWidget *selected);
    // The drive rows chosen in the view in use (the list, or the grid when the view mode is 1):
    // the row records themselves, list rows in ascending order, never a stale index.
    QVariantList getSelectedFiles();
    QVariantList getSelectedFilesFromTableView();
    QVariantList getSelectedFilesFromCollectionView();

    // Fills the (emptied) File menu: a disabled "请切换到文件列表" when the file list is not on
    // show, else the file actions for the current selection.
    void buildFileMenuItems(QMenu *menu);

    // ---- upload, new menu, download and actions on selected files (fileactions/) ----
    using Action = void (AFMainWindowController::*)(QObject *sender);
    // A menu item with the title, the action on this window (none: disabled) and a 16 x 16 icon
    // from the browser's artwork, when one of that name is found.
    QAction *createMenuItemWithTitle(const QString &title, Action action, const QString &icon, QObject *parent = nullptr);
    void uploadMenuClicked(QObject *sender);
    void newMenuClicked(QObject *sender);
    void uploadButtonClicked(QObject *sender);
    void uploadFolder(QObject *sender);
    void showOpenPanelForUpload(const std::shared_ptr<platform::ui::OpenPanel> &panel);
    bool isUploadPanelOpen() const;
    // Chosen local items into upload tasks of the cloud folder shown ("0" without one).
    void handleSelectedFiles(const QList<QUrl> &urls);
    void addFolderUploadTask(const QString &name, const QString &localPath, const QString &remotePath);
    void scanFolderContents(const QString &path, const AFFileNodePtr &node, const QString &parentRemotePath);
    void createNewWord(QObject *sender);
    void createNewExcel(QObject *sender);
    void createNewPPT(QObject *sender);
    void clearToolbarSelection();
    void testButtonClicked(QObject *sender);
    // Every selected item into a download task.
    void downloadFiles(QObject *sender = nullptr);
    void deleteFiles(QObject *sender = nullptr);
    void toggleFileTop(QObject *sender = nullptr);
    void toggleStar(QObject *sender = nullptr);
    void encryptHideFiles(QObject *sender = nullptr);
    void unhideFiles(QObject *sender = nullptr);
    void ratingMenuItemClicked(QObject *sender = nullptr);
    AFFileNodePtr getCurrentSelectedFileNode();
    void handleFileRatingSubmit(qint64 rating, const AFFileNodePtr &node);
    void showFileRemarks(QObject *sender = nullptr);
    void notImplementedFeature(QObject *sender);
    void openFiles(QObject *sender);
    void copyFiles(QObject *sender);
    void moveFiles(QObject *sender);
    void showFileInfo(QObject *sender);
    AFFileActionsState &fileActionsState();

    // ---- clipboard, copy to, move to and rename (fileactions/) ----
    // The window's own clipboard: copy remembers the selection and the folder on show, cut the
    // selection of the view in use; pasteFilesToCurrentDirectory copies here (refused in the
    // copies' own folder), pasteFiles moves the cut files, else copies the copied ones.
    void copySelectedFiles();
    void cutSelectedFiles();
    void pasteFiles();
    void pasteFilesToCurrentDirectory();
    bool canPasteToCurrentLocation() const;
    const AFFileClipboard &clipboard() const { return m_clipboard; }
    // Retitles, rewires and hides the clipboard's items of the context menu and of the File menu
    // (the one last filled by buildFileMenuItems, or set here), and titles the pin item.
    void updateContextMenuForCurrentState();
    void setFileMenu(QMenu *menu) { m_fileMenu = menu; }
    // Copy or move the selection into a folder chosen in the modal folder picker.
    void copyToAction(QObject *sender = nullptr);
    void moveToAction(QObject *sender = nullptr);
    // The rename dialog for the one selected file (any other count only logs).
    void renameFile(QObject *sender = nullptr);
    // The rename dialog for one file, then its request.
    void showRenameDialogForFileNode(const AFFileNodePtr &node);
    void performRenameForFileNode(const AFFileNodePtr &node, const QString &newName);
    // The keys of the drive list and grid, by the key's position with Ctrl as Command: Ctrl+O
    // opens, Ctrl+Backspace or Delete deletes, Ctrl+C copies, Ctrl+V pastes where pasting is
    // allowed (else only logs), Ctrl+I toggles the detail panel and Return (any modifiers) renames
    // the selected item. False for any other key, which goes on to the view.
    // installFileListKeys() routes a view's keys here first.
    bool keyDown(const QKeyEvent &event);
    void installFileListKeys(QWidget *view);

    // ---- label window (fileactions/) ----
    // The label window for the one selected file (none or several: the error alert says so), or
    // for `node`: the window keeps its controller in labelManagerController() (a later one
    // replaces it), so a state-cache answer that arrives after the window closed still reaches
    // the file record.
    void showLabelManager(QObject *sender = nullptr);
    void showLabelManagerForFileNode(const AFFileNodePtr &node);
    AFLabelManagerWindowController *labelManagerController() const;

    // Detail panel and keys (fileactions/AFMainWindowController_detailPanel.cpp, _detailContent.cpp,
    // _keys.cpp). The panel lies along the right of the browser area below the path bar; while it
    // is open the browser refreshes it on selection and page changes.
    void toggleDetailPanel(QObject *sender = nullptr);
    void collapseDetailPanel();
    void createDetailPanel();
    // Refill the content area from the list's selection, or from the grid's.
    void updateDetailPanelContent();
    void updateDetailPanelContentForCollectionView();
    // While the panel is open: the one of the two that matches the view mode.
    void refreshDetailPanelForViewMode();
    void showDetailPlaceholder(QWidget *contentArea);
    void animateDetailPanel(bool opening);
    void showDetailNode(const AFFileNodePtr &node); // empties the content area first
    void clearDetailContent();
    // The item shown, else the selected item of the view in use.
    AFFileNodePtr getCurrentDetailFileNode();
    // The list's selected row (the one the selection reached last), or in grid mode one selected
    // item; -1 without a selection.
    qint64 selectedRowOfViewInUse();
    void setupDetailExpandButton();
    AFDetailPanelState &detailPanelState();
    void showFileDetails(const AFFileNodePtr &node, QWidget *contentArea);
    void showFolderDetails(const AFFileNodePtr &node, QWidget *contentArea);
    QString getLocationPathForFile(const AFFileNodePtr &node) const;
    void buildDetailContent(const AFFileNodePtr &node, const QList<AFDetailContent::Row> &rows, QWidget *contentArea);
    QWidget *createDetailRow(const AFDetailContent::Row &row, QWidget *contentArea);
    QWidget *createLocationDetailRow(const AFDetailContent::Row &row, QWidget *contentArea);
    // Clicks on the panel's values, label buttons and location segments (each view carries what
    // it acts on).
    void detailActionClicked(QWidget *view);
    void detailTagButtonClicked(QWidget *button);
    void detailLocationPathClicked(QWidget *segment);
    void showLabelManagerForNode(const AFFileNodePtr &node);
    void showFileRemarksForNode(const AFFileNodePtr &node);
    void openFileLocationInFinder(const AFFileNodePtr &node);
    void selectFileNodeInCurrentView(const AFFileNodePtr &node);
    // The folder's counts, size, times and remark from the service (completion on the main queue).
    void fetchFolderDetailInfo(const AFFileNodePtr &node,
                               std::function<void(const QVariantMap &record, const std::optional<platform::Error> &error)> completion);
    void updateFolderDetailDisplay(const QVariantMap &record, QWidget *contentArea);
    void navigateToPathString(const QString &path);
    // Return on the selected row: the rename dialog for the row's record, captured now.
    void startInlineRenameForRow(qint64 row, const QString &fileName);

    // ---- state, under the names the window's features share ----
    qint64 filesPerPage() const { return m_browser.pageSize; }
    qint64 currentActiveTab() const override { return m_transfer.currentActiveTab; }
    void setCurrentActiveTab(qint64 tab) { m_transfer.currentActiveTab = tab; }
    bool isSidebarCollapsed() const { return m_sidebar.isSidebarCollapsed; }
    void setIsSidebarCollapsed(bool collapsed) { m_sidebar.isSidebarCollapsed = collapsed; }
    bool hasSetupLayout() const { return m_shell.hasSetupLayout; }
    qint64 selectedNavigationIndex() const { return m_shell.selectedNavigationIndex; }
    qint64 currentTopNavIndex() const { return m_shell.currentTopNavIndex; }
    QWidget *fileMainArea() const override { return m_drive.fileMainArea; }
    QWidget *fileSidebarView() const { return m_drive.fileSidebarView; }
    qint64 totalFileCount() const { return m_browser.totalFileCount; }
    QString currentCloudDirectoryID() const { return m_browser.currentCloudDirectoryID; }
    qint64 filterType() const { return m_browser.filterType; }
    QString currentCommonFunction() const { return m_shell.currentCommonFunction; }
    // Whether the drive page shows a folder's listing (not a search, a filter or another page).
    bool driveShowsFolderListing() const override;
    // A copy of the drive list's rows, read under the controller's lock.
    QVariantList fileDataArray();

signals:
    // The login refresh ran to its end.
    void globalDataRefreshed();
    // A page of the drive list arrived and is shown.
    void fileListLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observe(const QString &name, const void *sender, void (AFMainWindowController::*handler)(const platform::Notification &));
    void handleFileStateUpdateNotification(const platform::Notification &notification);
    void ignoreNotification(const platform::Notification &notification);
    // A download task was added: the transfer page's rows follow.
    void handleTaskAddedNotification(const platform::Notification &notification);
    void layoutRootView();
    void layoutSidebar();
    void layoutTopBar();
    platform::UserDefaults &defaults() const override;
    // The rest of what the pages reach through their context.
    QWidget *contentView() const override;
    void openFolderInDrivePage(const QString &folderID) override;
    void showTransferList(bool downloads) override;
    platform::NotificationCenter &notificationCenter() const override { return *m_center; }
    void openURL(const QUrl &url) override;
    void chooseFolder(const QString &startFolder, std::function<void(const QString &)> done) override;
    qint64 driveRowCount() override;
    void reloadDriveFolder() override;
    void showItemInDrivePage(const QString &folderID, const QString &fileID) override;
    void chooseFilesToUpload() override;
    void ensureWindowLoaded();
    // Runs a page request once per turn of the main queue: a click that asks twice opens once.
    void routeOnce(const QString &key, const std::function<void()> &route);
    void placeInFileMainArea(QWidget *page);
    // Takes a page out of the drive area: kept hidden in the window when it is shown again later,
    // else released.
    void detachPage(QWidget *page);
    // Hosted pages: a web page's root, clip and web view, hidden, its web view reporting finished
    // loads; and a page that takes the whole file main area.
    AFHostedWebView *buildHostedWebPage(AFHostedPage page, const QString &objectName, QPointer<QWidget> &container);
    void createHostedPage(AFHostedPage page); // album, credentials, notes or life
    void openFileAreaPage(QWidget *page) override;
    // Build the settings page and the transfer page on their first showing and place them in the
    // root view.
    void placeSettingsPage();
    void placeTransferPage();
    void applySpaceFigures(const struct AFSpaceFigures &figures);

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
    AFRoutingState m_routing;
    AFUserAreaState m_userArea;
    AFHostedPagesState m_hostedPages;
    QHash<const QMetaObject *, QPointer<QObject>> m_pages;
    QSet<QString> m_routesThisTurn;
    AFFileClipboard m_clipboard;
    QPointer<QMenu> m_fileMenu;
    QPointer<QObject> m_labelManagerController; // an AFLabelManagerWindowController
    std::shared_ptr<AFDownloadTaskDelegate> m_queueDelegate;
    std::shared_ptr<AFAudioPlayerManagerDelegate> m_audioDelegate;
    std::shared_ptr<BrowserState> m_browse; // made on first use (browser/)
    std::shared_ptr<AFDrivePageState> m_drivePage; // made on first use (browser/)
    std::shared_ptr<AFFileActionsState> m_fileActions; // made on first use (fileactions/)
    std::shared_ptr<AFDetailPanelState> m_detailPanel; // made on first use (fileactions/)
    std::unique_ptr<AFSidebarCollapseState> m_collapse;
    QPointer<QVariantAnimation> m_collapseAnimation;
    // A press on the window's background, until the pointer moves far enough to drag the window.
    std::unique_ptr<QMouseEvent> m_dragPress;
    QPointer<QWidget> m_dragView;

    // Context menu, File menu and family share
public:
    // The drive's context menu (list, grid and hover button), built once and attached to the list;
    // the File menu is filled by buildFileMenuItems. Both menus' openings pass through menuWillOpen.
    void setupFileTableContextMenu();
    void menuWillOpen(QMenu *menu);
    void menuDidClose(QMenu *menu);
    // Files dropped on the list upload into the folder on show, then the upload tab shows.
    void setupDragUploadSupportForTableView(QWidget *table);
    // Family share of a selected folder: the options sheet, the share (the safe-key sheet when the
    // service asks for it), the invitation sheet; the link of a shared folder; the end of a share.
    void setFolderShare(QObject *sender = nullptr);
    void cancelFolderShare(QObject *sender = nullptr);
    void showShareSettingDialogForFolder(const AFFileNodePtr &folder);
    void performFolderShare(const AFFileNodePtr &folder, const QString &shareToUser);
    void showSafePasswordDialogForFolder(const AFFileNodePtr &folder);
    void performFolderShareWithSafePassword(const AFFileNodePtr &folder, const QString &safePassword);
    void getShareLinkForFolder(const AFFileNodePtr &folder);
    void queryShareInfoForFolder(const AFFileNodePtr &folder, std::function<void(const std::optional<QString> &shareID)> completion);
    void fetchShareInviteLink(const QString &shareID, const AFFileNodePtr &folder);
    void showShareLinkWindow(const QString &inviteURL, const QString &inviteCode, const QString &folderName);
    void copyShareLinkDirectly(QObject *sender);
    void performCancelFolderShare(const AFFileNodePtr &folder);
    static QByteArray formEncodedDataFromDictionary(const QVariantMap &fields);
    struct AFFileMenusState &fileMenusState();
    // Runs a file menu item's command (an AFFileMenuModel::Command) for the item `sender`.
    void runFileMenuCommand(int command, QObject *sender);

private:
    std::shared_ptr<struct AFFileMenusState> m_fileMenus; // made on first use (fileactions/)
};
