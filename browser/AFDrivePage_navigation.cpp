// The drive page's navigation: entering folders, history, page loads and their replies, clicks
// in the list, selecting a file and the file opener's delegate.
//
// A page load: rows emptied (kept aside) → listing request (folder, page - 1, page size, sort) →
// reply on the main queue → dropped unless its ticket is still current → a failure puts the rows
// back and shows a toast; a listing sets totals, path, rows, reload, sort arrow, paging bar,
// scroll restore → first row selected → detail panel.
#include "browser/AFDrivePage.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFPagingCalculator.h"
#include "browser/BrowserState.h"
#include "files/AFFileOperationManager.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "ui/AFToastView.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QScrollBar>

// Moves the drive list between folders and turns clicks into selections or openings. Entering a
// folder, stepping through history, refreshing and changing the page size lead to
// loadDirectoryPage, which empties the list, asks the lister kept in BrowserState and handles the
// reply. The navigation object holds the history, remembered pages, scroll offsets and load
// tickets, and a reply whose ticket is no longer current does not touch the rows. The scroll
// offset must be saved before the current folder ID changes, as it is stored under that ID. A file
// to be selected while its folder is still loading is parked in the state and picked up by the
// reply.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

using namespace std::chrono_literals;

namespace {

// An empty folder ID is replaced by this one before a listing is requested.
const QString kRootFolderID = QStringLiteral("0");

// Hands the opener's calls to the window while it exists.
class OpenerDelegate : public AFSimpleFileOpenManagerDelegate {
public:
    explicit OpenerDelegate(AFDrivePage *window) : m_window(window) {}
    void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder) override
    {
        if (m_window)
            m_window->fileOpenManagerNeedEnterFolder(folder);
    }
    void fileOpenManagerDidFailToOpenFile(const AFFileNodePtr &file, const platform::Error &error) override
    {
        if (m_window)
            m_window->fileOpenManagerDidFailToOpenFile(file, error);
    }

private:
    // Guarded, because the opener is a shared manager and may call after the page is gone; such
    // calls then do nothing.
    QPointer<AFDrivePage> m_window;
};

// What the user reads when a folder could not be listed: the reason, or that the service could
// not be reached when the failure gives none.
QString listingFailureText(const platform::Error &error)
{
    // A reason made only of spaces counts as none and gives the text about the unreachable server.
    const QString reason = error.localizedDescription.trimmed();
    return QStringLiteral("加载文件列表失败：%1").arg(reason.isEmpty() ? QStringLiteral("无法连接服务器") : reason);
}

} // namespace

// Creates the state on first use, so callers get a reference that is valid. Creation also
// registers this page with the shared file opener and sets the lister that loadDirectoryPage
// calls. Code that must not create the state tests m_browse itself.
BrowserState &AFDrivePage::browserState()
{
    if (!m_browse) {
        m_browse = std::make_shared<BrowserState>();
        m_browse->openerDelegate = std::make_shared<OpenerDelegate>(this);
        AFSimpleFileOpenManager::sharedManager()->setDelegate(m_browse->openerDelegate);
        // The page number is passed on as received and counts from 0; loadDirectoryPage does the
        // conversion.
        m_browse->lister = [](const QString &folderID, qint64 page, qint64 limit, const QString &sortField,
                              bool ascending, auto completion) {
            AFFileOperationManager::sharedManager()->getFileListWithPathInDirectory(folderID, page, limit, sortField,
                                                                                    ascending, completion);
        };
    }
    return *m_browse;
}

// Enters a folder as a new step in the history. The scroll offset is saved first, while the
// current ID still names the folder being left; the load below overwrites that ID.
void AFDrivePage::navigateToCloudDirectory(const QString &folderID)
{
    qCInfo(lcBrowser).noquote() << QStringLiteral("[导航到目录] 从目录 %1 导航到目录 %2").arg(m_browser.currentCloudDirectoryID, folderID);
    if (!m_browser.currentCloudDirectoryID.isEmpty())
        saveScrollPositionForDirectory(m_browser.currentCloudDirectoryID);
    addToCloudNavigationHistory(folderID);
    loadCloudDirectoryWithoutHistory(folderID);
}

// Adding a step can change whether back and forward are possible, so the buttons are updated along
// with it.
void AFDrivePage::addToCloudNavigationHistory(const QString &folderID)
{
    BrowserState &b = browserState();
    b.navigation.addToHistory(folderID);
    updateNavigationButtonStates();
}

void AFDrivePage::updateNavigationButtonStates()
{
    // The path bar's buttons are found by name once the path bar exists.
    const BrowserState &b = browserState();
    // Without a window there are no buttons to find, and a button missing from the window is
    // skipped by the loop. Refresh is enabled whatever the history says.
    QWidget *window = m_context.window();
    if (!window)
        return;
    const struct {
        const char *name;
        bool enabled;
    } buttons[] = {{"backButton", b.navigation.canGoBack()},
                   {"forwardButton", b.navigation.canGoForward()},
                   {"refreshButton", true}};
    for (const auto &button : buttons) {
        if (auto *view = window->findChild<QWidget *>(QString::fromLatin1(button.name)))
            view->setEnabled(button.enabled);
    }
}

// A step back or forward: the folder left keeps its scroll position, the one reached is shown at
// its remembered page.
static void stepThroughHistory(AFDrivePage *window, BrowserState &b, bool forward)
{
    // The check guarantees that the step below returns a folder, which is why the optional is read
    // without a test.
    if (forward ? !b.navigation.canGoForward() : !b.navigation.canGoBack())
        return;
    if (!window->currentCloudDirectoryID().isEmpty())
        window->saveScrollPositionForDirectory(window->currentCloudDirectoryID());
    const std::optional<QString> folder = forward ? b.navigation.goForward() : b.navigation.goBack();
    // Loads without adding to the history, since the step has already moved the position in it;
    // adding here would record the folder a second time.
    window->loadCloudDirectoryWithoutHistory(*folder);
    window->updateNavigationButtonStates();
}

void AFDrivePage::goBack(QObject *)
{
    stepThroughHistory(this, browserState(), false);
}

void AFDrivePage::goForward(QObject *)
{
    stepThroughHistory(this, browserState(), true);
}

// Drops queued page work and makes the tickets already handed out outdated. Cancelling alone would
// not be enough, since a listing request already sent can still reply.
void AFDrivePage::cancelAllPageLoadingTasks()
{
    if (m_browser.pageLoadingQueue)
        m_browser.pageLoadingQueue->cancelAllOperations();
    m_browser.loadingTasks.clear();
    // Replies of loads sent before now no longer belong to what the page shows.
    browserState().navigation.invalidateLoads();
}

// Common path for entering, stepping and refreshing: older loads are outdated first, then the
// folder opens at the page remembered for it. The history is left to the caller.
void AFDrivePage::loadCloudDirectoryWithoutHistory(const QString &folderID)
{
    BrowserState &b = browserState();
    cancelAllPageLoadingTasks();
    m_browser.currentPage = b.navigation.rememberedPage(folderID);
    m_browser.currentCloudDirectoryID = folderID;
    loadDirectoryPage(folderID, m_browser.currentPage);
}

// Loads one page of a folder into the list. Pages count from 1 here, and anything below 2 becomes
// 1; an empty folder ID means the root. The list is emptied at once, and the reply either fills it
// or, on a current failure, brings the old rows back.
void AFDrivePage::loadDirectoryPage(const QString &folderID, qint64 page)
{
    BrowserState &b = browserState();
    if (!m_browser.fileDataArray)
        m_browser.fileDataArray = std::make_shared<QVariantList>();
    // The rows shown are put back if the load fails: a failure loses nothing, and says why.
    if (!m_browser.fileDataArray->isEmpty())
        b.restorableRows = *m_browser.fileDataArray;
    m_browser.fileDataArray->clear();
    if (b.fileTableView) {
        b.fileTableView->reloadData();
        b.fileTableView->deselectAll();
    }
    if (b.isDetailPanelExpanded)
        actions().updateDetailPanelContent(); // the rows are gone: the placeholder
    const QString folder = folderID.isEmpty() ? kRootFolderID : folderID;
    const qint64 requested = page < 2 ? 1 : page;
    // A folder load ends label mode. The flag is reached through null checks, so the features
    // state is not created for it.
    if (m_browse && m_browse->features)
        m_browse->features->showsLabelFiles = false;
    // Taken just before the request, with the folder and page as corrected above, so the reply can
    // be judged and logged by the ticket alone.
    const AFBrowserNavigation::LoadTicket ticket = b.navigation.beginLoad(folder, requested);
    const QString sortField = m_browser.currentSortField.isEmpty() ? QStringLiteral("file_name") : m_browser.currentSortField;
    QPointer<AFDrivePage> weakSelf(this);
    // Page 3 on screen is requested as 2, because the lister counts from 0.
    b.lister(folder, requested - 1, m_browser.pageSize, sortField, m_browser.currentSortAscending,
             [weakSelf, ticket](const AFFileNodeList &files, const AFFileNodeList &path, qint64 total,
                                const platform::OptionalError &error) {
                 platform::runOnMain([weakSelf, ticket, files, path, total, error] {
                     if (!weakSelf)
                         return;
                     BrowserState &state = weakSelf->browserState();
                     // Done for each reply, current or not and before any early exit, so the
                     // folder does not go on counting as loading.
                     state.navigation.endLoad(ticket);
                     if (error && state.navigation.isCurrent(ticket)) {
                         // The file waiting to be selected belonged to this load; kept, it could
                         // be picked by a later visit to the folder.
                         state.pendingSelection.reset();
                         qCWarning(lcBrowser).noquote() << QStringLiteral("[文件列表] 加载失败: 目录 %1, 第 %2 页: %3")
                                                               .arg(ticket.folderID)
                                                               .arg(ticket.page)
                                                               .arg(error->localizedDescription);
                         weakSelf->restoreShownListing();
                         // Back and forward never lead to the folder that could not be shown.
                         if (ticket.folderID != state.shownFolderID) {
                             state.navigation.undoLastVisit(ticket.folderID);
                             weakSelf->updateNavigationButtonStates();
                         }
                         AFToastView::showError(listingFailureText(*error), weakSelf->m_context.window());
                         return;
                     }
                     // An outdated failure ends here without a toast, as the user has already
                     // moved on.
                     if (error)
                         return;
                     if (!state.navigation.isCurrent(ticket)) {
                         qCInfo(lcBrowser).noquote() << QStringLiteral("[文件列表] 丢弃过期的列表回复: 目录 %1, 第 %2 页")
                                                            .arg(ticket.folderID)
                                                            .arg(ticket.page);
                         return;
                     }
                     // A page past the folder's last (its rows were all deleted or moved away) gives
                     // way to the last page.
                     const qint64 lastPage = AFPagingCalculator::totalPages(total, weakSelf->m_browser.pageSize);
                     // If page 5 was asked for and the total now fills 4 pages, page 4 is
                     // remembered and loaded. The new request asks for the last page itself, so it
                     // repeats only if the folder shrinks again. An empty folder has total 0 and
                     // is shown as it is.
                     if (files.isEmpty() && total > 0 && ticket.page > lastPage) {
                         qCInfo(lcBrowser).noquote()
                             << QStringLiteral("[文件列表] 第 %1 页已没有文件，显示最后一页: 第 %2 页").arg(ticket.page).arg(lastPage);
                         state.navigation.rememberPage(ticket.folderID, lastPage);
                         weakSelf->m_browser.currentPage = lastPage;
                         weakSelf->loadDirectoryPage(ticket.folderID, lastPage);
                         return;
                     }
                     // The folder shown is the one whose rows these are.
                     weakSelf->m_browser.currentCloudDirectoryID = ticket.folderID;
                     state.shownFolderID = ticket.folderID;
                     // The listing has arrived, so the rows kept aside are dropped; otherwise a
                     // later failure could bring back rows of an earlier folder.
                     state.restorableRows.clear();
                     weakSelf->m_browser.totalFileCount = total;
                     weakSelf->m_browser.totalPages = AFPagingCalculator::totalPages(total, weakSelf->m_browser.pageSize);
                     // A reply without a path falls back to the root's display.
                     if (!path.isEmpty()) {
                         state.currentPathNodes = path;
                         weakSelf->updateCloudPathDisplay(path);
                     } else {
                         weakSelf->updateRootPathDisplay();
                     }
                     QVariantList built;
                     built.reserve(files.size());
                     AFDriveRowRecord::BuildOptions options;
                     // One moment is taken for the whole page, so the rows are built against the
                     // same clock.
                     options.now = QDateTime::currentDateTime();
                     for (const AFFileNodePtr &node : files)
                         built.append(AFDriveRowRecord::createDisplayDictForFileNode(node, options));
                     {
                         // The lock covers just the swap; the records are built before it, which
                         // keeps the time it is held short.
                         QMutexLocker locker(&weakSelf->m_lock);
                         *weakSelf->m_browser.fileDataArray = std::move(built);
                     }
                     const QVariantList &rows = *weakSelf->m_browser.fileDataArray;
                     if (state.fileTableView)
                         state.fileTableView->reloadData();
                     weakSelf->grid().reloadFileCollectionView();
                     weakSelf->hideFloatingMenu();
                     weakSelf->updateSortIndicators();
                     weakSelf->updatePaginationView();
                     // Runs after the reload, because an offset can only be reached once the rows
                     // are there.
                     weakSelf->restoreScrollPositionForDirectory(ticket.folderID);
                     emit weakSelf->fileListLoaded();
                     // Taken out and cleared in one step, so the request is used at most once,
                     // even when the list is empty or another folder has loaded.
                     const std::optional<BrowserState::PendingSelection> pending = std::exchange(state.pendingSelection, std::nullopt);
                     if (rows.isEmpty())
                         return;
                     // The first row is the default, and a pending file of this folder then
                     // replaces it. The detail panel is refreshed last and so reads the final
                     // selection.
                     weakSelf->selectFirstItemOfViewInUse();
                     if (pending && pending->folderID == ticket.folderID)
                         weakSelf->selectFileWithID(pending->fileID);
                     weakSelf->actions().refreshDetailPanelForViewMode();
                     auto once = weakSelf->m_context.processOnce();
                     // The panel opens by itself once, on the first page of the root folder. The
                     // flag is set even if the panel was already open, so closing it later is
                     // respected by further loads.
                     if (once && !once->detailPanelOpenedOnFirstLoad && ticket.folderID == kRootFolderID && ticket.page == 1) {
                         once->detailPanelOpenedOnFirstLoad = true;
                         if (!state.isDetailPanelExpanded)
                             weakSelf->actions().expandDetailPanel();
                     }
                 });
             });
}

// Undoes the emptying done by loadDirectoryPage after a current failure. That method has created
// the list, which is dereferenced here without a test. If nothing was kept aside, as on a first
// load that fails, the list stays empty.
void AFDrivePage::restoreShownListing()
{
    BrowserState &b = browserState();
    {
        QMutexLocker locker(&m_lock);
        *m_browser.fileDataArray = std::move(b.restorableRows);
    }
    // A moved-from list has no promised content, so it is emptied explicitly.
    b.restorableRows.clear();
    // The folder is still the one whose rows are back on screen, with its count and paging.
    if (!b.shownFolderID.isEmpty())
        m_browser.currentCloudDirectoryID = b.shownFolderID;
    if (b.fileTableView)
        b.fileTableView->reloadData();
    grid().reloadFileCollectionView();
    updatePaginationView();
    actions().refreshDetailPanelForViewMode();
}

// First load of the page: root folder, page 1, sorted by name unless a sort is already set. The
// root enters the history only when that is empty, so calling this again adds no second step.
void AFDrivePage::loadFileListData()
{
    BrowserState &b = browserState();
    if (!m_browser.fileDataArray)
        m_browser.fileDataArray = std::make_shared<QVariantList>();
    m_browser.currentPage = 1;
    if (m_browser.currentSortField.isEmpty()) {
        m_browser.currentSortField = QStringLiteral("file_name");
        m_browser.currentSortAscending = true;
    }
    m_browser.currentCloudDirectoryID = kRootFolderID;
    if (b.navigation.history().isEmpty())
        addToCloudNavigationHistory(kRootFolderID);
    qCInfo(lcBrowser).noquote() << QStringLiteral("📁 加载文件列表: 目录 0, 第 1 页");
    loadDirectoryPage(kRootFolderID, 1);
}

// Reloads the current folder at its remembered page, without touching the history.
void AFDrivePage::loadCurrentDirectoryFileList()
{
    BrowserState &b = browserState();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[加载当前目录文件列表] 当前目录ID: %1").arg(m_browser.currentCloudDirectoryID);
    const QString folder = m_browser.currentCloudDirectoryID.isEmpty() ? kRootFolderID : m_browser.currentCloudDirectoryID;
    const qint64 page = b.navigation.rememberedPage(folder);
    qCInfo(lcBrowser).noquote() << QStringLiteral("[加载当前目录文件列表] 使用目录ID: %1, 页码: %2").arg(folder).arg(page);
    loadDirectoryPage(folder, page);
}

// Reloads what is on screen. The hidden mode setting is read again first so that the new rows
// follow it; a running search is repeated instead of the folder, and otherwise the folder opens at
// its remembered page.
void AFDrivePage::refreshFileList(QObject *)
{
    qCInfo(lcBrowser).noquote() << QStringLiteral("[刷新文件列表] 开始刷新，当前目录ID: %1").arg(m_browser.currentCloudDirectoryID);
    updateHiddenModeSetting();
    // Search results shown (after an action on them, say) are searched again: the folder's rows
    // under the search field's keyword would pass for results.
    if (searchAgainIfSearching())
        return;
    if (m_browser.currentCloudDirectoryID.isEmpty()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[刷新文件列表] 当前目录ID为空，使用根目录");
        loadCloudDirectoryWithoutHistory(kRootFolderID);
        return;
    }
    loadCloudDirectoryWithoutHistory(m_browser.currentCloudDirectoryID);
}

// Keeps both scroll offsets under the folder's ID. Callers must do this before the list is
// emptied, which would reset the offsets.
void AFDrivePage::saveScrollPositionForDirectory(const QString &folderID)
{
    BrowserState &b = browserState();
    if (!b.fileTableView)
        return;
    b.navigation.rememberScrollPosition(folderID, QPoint(b.fileTableView->horizontalScrollBar()->value(),
                                                         b.fileTableView->verticalScrollBar()->value()));
}

// A folder whose offset was never saved is left where the reload put it. The table is held by a
// guarded pointer because the scrolling may run after it is gone.
void AFDrivePage::restoreScrollPositionForDirectory(const QString &folderID)
{
    BrowserState &b = browserState();
    const std::optional<QPoint> position = b.navigation.scrollPosition(folderID);
    if (!position || !b.fileTableView)
        return;
    QPointer<platform::ui::TableView> table = b.fileTableView;
    const QPoint point = *position;
    platform::runOnMain([table, point] {
        if (table)
            table->scrollToOffset(point);
    });
}

// Rows that scroll into view get their pictures here; those already done or asked for are skipped.
void AFDrivePage::tableViewDidScroll()
{
    loadIconsForVisibleRows();
}

// Opens a row's item: a folder is entered, a file goes to the opener with the page's files.
static void openRowItem(AFDrivePage *window, BrowserState &b, const QVariantList &rows, qint64 row,
                        bool bySingleClick)
{
    // The caller must have checked that row lies within rows. A row without a node cannot be
    // opened.
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(rows.at(row));
    if (!node)
        return;
    // The double click that follows a single click's opening opens nothing more, folder or file.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (bySingleClick) {
        // The time and the file ID are noted so that the second click of the same gesture, which
        // arrives as a double click on that item, is recognised and turned away.
        b.openGuard.noteOpenedBySingleClick(node->fileID(), now, node->isDirectory());
    } else if (!b.openGuard.shouldOpenOnDoubleClick(node->fileID(), now, QApplication::doubleClickInterval())) {
        return;
    }
    if (node->isDirectory()) {
        // Search and then filter mode are left before a folder opens.
        if (window->isSearchMode())
            window->exitSearchMode();
        if (window->isFilterMode())
            window->exitFilterMode();
        window->navigateToCloudDirectory(node->fileID());
        return;
    }
    // The opener receives the page's nodes in list order; rows without a node are left out.
    AFFileNodeList siblings;
    for (const QVariant &entry : rows) {
        if (const AFFileNodePtr sibling = AFDriveRowRecord::fileNode(entry))
            siblings << sibling;
    }
    AFSimpleFileOpenManager::sharedManager()->openFile(node, siblings);
}

// A click in column 0 switches the row's selection, and a plain click elsewhere opens the item.
// The rows are read from the list and the index is checked against it, since the table may report
// a row the list no longer has.
void AFDrivePage::tableViewSingleClick(qint64 row, int column)
{
    BrowserState &b = browserState();
    const QVariantList rows = fileDataArray();
    if (row < 0 || row >= rows.size())
        return;
    if (column == 0) {
        if (b.fileTableView) {
            // With rows 2 and 5 selected, a click on 5 leaves 2, and a click on 7 gives 2, 5 and
            // 7.
            QList<qint64> selected = b.fileTableView->selectedRows();
            if (selected.contains(row))
                selected.removeAll(row);
            else
                selected << row;
            b.fileTableView->selectRows(selected, false);
        }
        return;
    }
    // A click with Shift or Ctrl picks rows; only a plain click opens one.
    if (b.fileTableView && (b.fileTableView->clickedModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)))
        return;
    openRowItem(this, b, rows, row, true);
}

// Opens one item even when several are selected. The open guard drops the call when the first
// click of the pair has just opened the same item.
void AFDrivePage::tableViewDoubleClick()
{
    BrowserState &b = browserState();
    if (!b.fileTableView)
        return;
    const QList<qint64> selected = b.fileTableView->selectedRows();
    const QVariantList rows = fileDataArray();
    if (selected.isEmpty())
        return;
    // The clicked row is used if it is part of the selection; a click outside the rows reports a
    // negative index, and the first selected row is used instead.
    const qint64 row = b.fileTableView->clickedRow() >= 0 && selected.contains(b.fileTableView->clickedRow())
                           ? b.fileTableView->clickedRow()
                           : selected.first();
    if (row >= rows.size())
        return;
    openRowItem(this, b, rows, row, false);
}

// Selects the first row with this ID and scrolls to it. When the list is empty because the folder
// is still loading, the wish is parked and loadDirectoryPage's reply calls this again; if the file
// is not on the loaded page, the selection stays as it was.
void AFDrivePage::selectFileWithID(const QString &fileID)
{
    BrowserState &b = browserState();
    if (!b.fileTableView || fileID.isEmpty())
        return;
    const QVariantList rows = fileDataArray();
    // The folder's rows have not come yet (a slow listing outlasts the wait before the selection):
    // the file is selected when they come.
    if (rows.isEmpty() && b.navigation.isLoading(m_browser.currentCloudDirectoryID)) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("文件列表尚未加载，加载后选中文件: %1").arg(fileID);
        // The folder is kept with the file, so a listing of another folder that arrives first does
        // not try to select it.
        b.pendingSelection = BrowserState::PendingSelection{m_browser.currentCloudDirectoryID, fileID};
        return;
    }
    for (qint64 row = 0; row < rows.size(); ++row) {
        if (AFDriveRowRecord::rowFileID(rows.at(row)) != fileID)
            continue;
        const QString name = AFDriveRowRecord::rowName(rows.at(row));
        qCInfo(lcBrowser).noquote() << QStringLiteral("找到文件: %1 在第 %2 行").arg(name.isEmpty() ? QStringLiteral("未知文件") : name).arg(row);
        b.fileTableView->selectRows({row}, false);
        b.fileTableView->scrollTo(b.fileTableView->model()->index(int(row), 0));
        qCInfo(lcBrowser).noquote() << QStringLiteral("已选中文件在第 %1 行").arg(row);
        return;
    }
    qCInfo(lcBrowser).noquote() << QStringLiteral("未找到文件ID: %1").arg(fileID);
    qCInfo(lcBrowser).noquote() << QStringLiteral("当前文件数组包含 %1 个文件").arg(rows.size());
}

// Shows a folder and, if an ID is given, selects a file in it. The work starts half a second after
// the call and the selection a second after the load began, so the page must be checked again at
// each stage.
void AFDrivePage::navigateToDirectory(const QString &folderID, const QString &fileID)
{
    if (folderID.isEmpty())
        return;
    qCInfo(lcBrowser).noquote() << QStringLiteral("导航到目录: %1, 选中文件: %2").arg(folderID, fileID);
    QPointer<AFDrivePage> weakSelf(this);
    platform::DispatchQueue::main()->after(500ms, [weakSelf, folderID, fileID] {
        if (!weakSelf)
            return;
        // The folder is shown on the file home page, out of search and filter mode.
        weakSelf->showFileHomePage();
        weakSelf->leaveSearchAndFilterModes();
        // Set before the load because selectFileWithID later asks whether this very folder is
        // still loading.
        weakSelf->m_browser.currentCloudDirectoryID = folderID;
        if (!weakSelf->m_browser.fileDataArray)
            weakSelf->m_browser.fileDataArray = std::make_shared<QVariantList>();
        weakSelf->m_browser.fileDataArray->clear();
        weakSelf->m_browser.currentPage = 1;
        if (weakSelf->m_browser.currentSortField.isEmpty()) {
            weakSelf->m_browser.currentSortField = QStringLiteral("file_name");
            weakSelf->m_browser.currentSortAscending = true;
        }
        weakSelf->addToCloudNavigationHistory(folderID);
        weakSelf->loadDirectoryPage(folderID, 1);
        if (fileID.isEmpty())
            return;
        // If the listing has arrived by then, the file is selected directly; if not,
        // selectFileWithID parks it for the reply.
        platform::DispatchQueue::main()->after(1000ms, [weakSelf, fileID] {
            if (weakSelf)
                weakSelf->selectFileWithID(fileID);
        });
    });
}

QVariantMap AFDrivePage::createDisplayDictForFileNode(const AFFileNodePtr &node) const
{
    return AFDriveRowRecord::createDisplayDictForFileNode(node);
}

// The opener hands folders back here; they enter through the same path as a click, with history
// and saved scroll offset. A missing folder or an empty ID is ignored.
void AFDrivePage::fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder)
{
    if (folder && !folder->fileID().isEmpty())
        navigateToCloudDirectory(folder->fileID());
}

void AFDrivePage::fileOpenManagerDidFailToOpenFile(const AFFileNodePtr &, const platform::Error &error)
{
    AFToastView::showError(QStringLiteral("打开文件失败: %1").arg(error.localizedDescription), m_context.window());
}

// Applies a new page size from a notification. A missing value is ignored, and text that is not a
// number converts to 0 and is turned away by the range check.
void AFDrivePage::filesPerPageDidChange(const platform::Notification &notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("filesPerPage"));
    if (!value.isValid() || value.isNull())
        return;
    const qint64 size = value.toLongLong();
    if (size < 1)
        return;
    qCInfo(lcBrowser).noquote() << QStringLiteral("[文件列表] 每页文件数已更改为: %1").arg(size);
    m_browser.pageSize = size;
    // The old page number no longer means the same files: page 3 starts at file 201 with 100 per
    // page, but at 101 with 50. So the list starts again at page 1.
    m_browser.currentPage = 1;
    QPointer<AFDrivePage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        // A running search is repeated with the new size; the folder is loaded only when no search
        // is active.
        if (weakSelf && !weakSelf->searchAgainIfSearching())
            weakSelf->loadDirectoryPage(weakSelf->currentCloudDirectoryID(), 1);
    });
}
