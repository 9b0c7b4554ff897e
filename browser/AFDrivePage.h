#pragma once

#include "mainwindow/AFMainWindowState.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AFMainWindowContext;
class AFDrivePageActions;
class AFDriveGrid;
class AFAllFilesHeaderView;
class AFCommonFunctionsView;
class AFFileCollectionViewItem;
class AFFloatingMenuView;
class QAction;
class QCheckBox;
class QMenu;
class QPixmap;
class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
struct AFRowResultTicket;
struct BrowserState;
struct AFDrivePageState;
struct AFDriveFeaturesState;
namespace AFDriveModes {
struct Snapshot;
}
namespace platform::ui {
class TableView;
class TableCell;
class Image;
}
namespace platform {
struct Error;
struct Notification;
}

// The drive page ("文件"): the file sidebar with its storage card and shortcuts, the toolbar, the
// path bar, the drive list and grid with their paging bar, search and filter results, the label
// page, the hover bar and hidden mode. The shell makes it while it lays out the window and places
// its areas in the drive area; the file actions attached to it (fileactions/) act on its rows
// through AFDrivePageActions.
//
// State lives in plain records: the rows and page figures (AFBrowserState, its row list read under
// the page's lock), the drive area's views (AFDriveViewsState), the browser's navigation and caches
// (BrowserState), the frame (AFDrivePageState) and the grid, search, labels and hover
// (AFDriveFeaturesState), each made on first use.
class AFDrivePage : public QObject {
    Q_OBJECT
public:
    AFDrivePage(AFMainWindowContext &context, QObject *parent = nullptr);
    ~AFDrivePage() override;

    // The file actions that act on this page's rows, set by the shell once both exist; until then
    // the page's hooks do nothing.
    void setActions(AFDrivePageActions *actions);
    AFDrivePageActions &actions() const;
    // The shell, for the page's helpers.
    AFMainWindowContext &context() const { return m_context; }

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

    // ---- drive browser core (browser/): navigation, paging, the list's data source ----
    void navigateToCloudDirectory(const QString &folderID);
    void loadCloudDirectoryWithoutHistory(const QString &folderID);
    void cancelAllPageLoadingTasks();
    void loadCurrentDirectoryFileList();
    // Puts back the rows a failed load emptied, with their folder, count and paging.
    void restoreShownListing();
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
    // Data source and delegate of the drive list.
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
    // Icons and thumbnails of the visible rows.
    void loadIconsForVisibleRows();
    void loadDefaultIconForRow(qint64 row, const QVariantMap &fileInfo);
    // Stores a finished picture in a row while the row still holds the file it was made for.
    void storeRowPicture(const AFRowResultTicket &ticket, const QPixmap &picture);
    // File-state synchronisation: the state cache's announcements reach the rows they name.
    void handleFileStateUpdateNotification(const platform::Notification &notification);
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
    // The storage card's space figures: asked of the service (only the newest request's reply is
    // drawn), read, and drawn.
    void fetchAndUpdateSpaceInfo();
    void parseAndUpdateSpaceInfo(const QVariantMap &data);
    void applySpaceFigures(const struct AFSpaceFigures &figures);
    void updateProgressBarWithSegments(const QVariantList &segments);
    // Hidden mode.
    void hiddenMode(QObject *sender = nullptr);
    void updateHiddenModeSetting();
    void toggleHiddenMode(QObject *sender = nullptr);
    qint64 currentViewMode() const;
    bool isFileSidebarCollapsed() const;
    AFDrivePageState &drivePageState();

    // ---- drive search and filter (browser/) ----
    bool isSearchMode() const;
    // In search mode: runs the search again (its first page) and says so.
    bool searchAgainIfSearching();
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
    // Leaves search and filter mode, before a folder is shown from elsewhere.
    void leaveSearchAndFilterModes();
    // Replaces the drive rows (under the page's lock) and reloads the list and the grid.
    void replaceDriveRows(QVariantList rows);
    AFDriveFeaturesState &driveFeatures();

    // ---- drive grid (browser/AFDriveGrid) ----
    // The grid of the drive rows, made on first use.
    AFDriveGrid &grid();
    // Selects the first row of the list, or the first item of the grid, whichever is in use.
    void selectFirstItemOfViewInUse();
    void updateTagsContainerVisibilityForCollectionView();
    void setTagsContainerVisible(bool visible);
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


    // The drive list's select-all checkbox.
    void headerCheckboxClicked(QCheckBox *sender);

    // ---- state, under the names the shell and the file actions read ----
    qint64 filesPerPage() const { return m_browser.pageSize; }
    qint64 totalFileCount() const { return m_browser.totalFileCount; }
    QString currentCloudDirectoryID() const { return m_browser.currentCloudDirectoryID; }
    qint64 filterType() const { return m_browser.filterType; }
    QWidget *fileMainArea() const { return m_drive.fileMainArea; }
    QWidget *fileSidebarView() const { return m_drive.fileSidebarView; }
    // Whether the page shows a folder's listing (not a search, a filter or another page).
    bool showsFolderListing() const;
    // A copy of the drive list's rows, read under the page's lock.
    QVariantList fileDataArray();
    // The rows and page figures, and the drive area's views, for the file actions and the shell.
    AFBrowserState &browser() { return m_browser; }
    AFDriveViewsState &views() { return m_drive; }
    QMutex &rowsLock() { return m_lock; }

signals:
    // A page of the drive list arrived and is shown.
    void fileListLoaded();

private:
    AFMainWindowContext &m_context;
    AFDrivePageActions *m_actions = nullptr;
    AFDriveGrid *m_grid = nullptr; // a child of the page
    QMutex m_lock; // guards the file list that the grid reads
    AFDriveViewsState m_drive;
    AFBrowserState m_browser;
    std::shared_ptr<BrowserState> m_browse; // made on first use
    std::shared_ptr<AFDrivePageState> m_drivePage; // made on first use
    quint64 m_spaceRequestGeneration = 0; // a space reply for an older request is dropped
};
