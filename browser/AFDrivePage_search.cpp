// Search mode and filter mode of the drive page: the top search field, the filter menu, their back
// buttons, their result pages and the snapshots they put back.
#include "browser/AFDrivePage.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveHover_p.h"
#include "browser/AFDriveModes.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFPagingCalculator.h"
#include "browser/BrowserState.h"
#include "files/AFFileOperationManager.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/popover.h"
#include "platform/ui/table_view.h"
#include "platform/ui/tracking.h"
#include "ui/AFIconManager.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <algorithm>

// Runs the two modes in which the drive list shows something other than the open folder: keyword
// results and filtered results. Entering a mode stores the folder's rows and paging as a snapshot,
// hides the path bar's controls and adds a back button; leaving it undoes all three. A new search
// ends filter mode first and a new filter ends search mode first, so a snapshot holds folder rows
// and not results. Requests carry a ticket, and a reply is applied on the main queue only while
// its ticket is current. Results and restored snapshots reach the views through replaceDriveRows.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

using AFDriveModes::Mode;

namespace {

// A filter icon from the application's resources ("file_filters"): SVG, then PNG (PNG first when
// the icon manager is told to prefer it). No icon when neither exists.
QIcon filterIcon(const QString &name)
{
    const platform::ui::Image image = AFIconManager::sharedManager().loadSVGIcon(name, QStringLiteral("file_filters"));
    // A failed load gives a null QIcon. showFilterMenu tests for that and leaves such a button
    // with its title alone.
    return image.isNull() ? QIcon() : QIcon(image.pixmap(QSizeF(16, 16)));
}

// Keeps a back button 80 points wide, or as wide as its title needs ("文档 | 退出筛选" does) in the
// font it draws with: that font settles after the button is made (its style sheet, the fonts it
// inherits), and the title changes with the mode.
class BackButtonWidth final : public QObject {
public:
    // The object name doubles as the key for of(), so no other direct child of the button may
    // carry it.
    static constexpr const char *kName = "backButtonWidth";

    // The button becomes the parent of this object, so the keeper is deleted with it and the plain
    // m_button pointer stays valid while events arrive.
    BackButtonWidth(QPushButton *button, platform::ui::LayoutConstraintPtr width)
        : QObject(button), m_button(button), m_width(std::move(width))
    {
        setObjectName(QLatin1String(kName));
        button->installEventFilter(this);
        // Measures once straight away, because the button already has its title and may get no
        // further event before it is laid out.
        update();
    }

    void update()
    {
        // The 20 is room around the text. A title 50 wide needs 70 and gets the minimum of 80; a
        // title 90 wide gets 110.
        const double width = std::max(80, m_button->fontMetrics().horizontalAdvance(m_button->text()) + 20);
        // Several of the watched events can arrive without any change in width; the constraint is
        // then left alone.
        if (m_width->constant() != width)
            m_width->setConstant(width);
    }

    // The keeper of a button's width, found by name (a search by type would match any child).
    static BackButtonWidth *of(QPushButton *button)
    {
        // The cast relies on the name being used by this class only. The result is null while the
        // button has no keeper yet, as in the first styleBackButton call from makeBackButton.
        return static_cast<BackButtonWidth *>(button->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // These are the events after which the font, and with it the width of the title, may
        // differ from the last measurement.
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::Show:
            update();
            break;
        default:
            break;
        }
        // The filter only watches: returning false lets the button handle the event as usual.
        return false;
    }

private:
    QPushButton *m_button;
    platform::ui::LayoutConstraintPtr m_width;
};

// Both the title and the font change the width the button needs, so the keeper measures again
// after both are set. On a new button there is no keeper yet, and its constructor takes the first
// measurement instead.
void styleBackButton(QPushButton *button, const QString &title)
{
    button->setText(title);
    QFont font = button->font();
    font.setPixelSize(13);
    button->setFont(font);
    if (BackButtonWidth *width = BackButtonWidth::of(button))
        width->update();
}

// Shows the path bar's crumbs and navigation buttons again, or hides them.
void setPathBarShown(AFDrivePageState &page, bool shown)
{
    if (!page.breadcrumbArea)
        return;
    // The views are found by object name, and one that is absent is skipped. The modes' own back
    // buttons sit in the same area under other names, so hiding the bar does not hide them.
    for (const char *name : {"pathContainerView", "backButton", "forwardButton", "refreshButton"})
        if (QWidget *view = page.breadcrumbArea->findChild<QWidget *>(QString::fromLatin1(name)))
            view->setVisible(shown);
}

// A completion that applies a reply only while its ticket is current, on the main queue.
AFDriveFeaturesState::FileListCompletion whenCurrent(AFDrivePage *window, const AFDriveModes::Ticket &ticket,
                                                     const QString &dropped,
                                                     std::function<void(const AFFileNodeList &files, qint64 total)> apply)
{
    // The reply may come after the page has been destroyed, so only a weak pointer travels with
    // the request.
    QPointer<AFDrivePage> weakWindow(window);
    return [weakWindow, ticket, dropped, apply](const AFFileNodeList &files, qint64 total, const platform::OptionalError &error) {
        // The ticket is checked inside the queued block and not when the reply arrives, because
        // the mode may change between those two moments.
        platform::runOnMain([weakWindow, ticket, dropped, apply, files, total, error] {
            // After an error nothing is applied: rows, totals and page number stay as they were
            // when the reply came.
            if (!weakWindow || error)
                return;
            if (!weakWindow->driveFeatures().modes.isCurrent(ticket)) {
                qCInfo(lcBrowser).noquote() << dropped;
                return;
            }
            // The page has just been tested on this same thread, so the apply callbacks use their
            // own weak pointer without testing it again.
            apply(files, total);
        });
    };
}

// Shows a page of results: their rows, the visible rows' icons and the paging bar; later pages
// start at the list's top.
void showResults(AFDrivePage *window, const AFFileNodeList &files, bool toTop)
{
    QVariantList rows;
    for (const AFFileNodePtr &node : files)
        rows << window->createDisplayDictFromFileNode(node);
    // The rows must be in place before icons are requested, since replacing them clears the record
    // of icon rows in flight. The callers store page number and totals before they come here, so
    // the paging bar is refreshed from the new numbers.
    window->replaceDriveRows(std::move(rows));
    window->loadIconsForVisibleRows();
    window->updatePaginationView();
    if (toTop) {
        if (auto *table = window->browserState().fileTableView.data())
            table->scrollToTop();
    }
}

} // namespace

// Builds the features state on first use and returns the same object afterwards. The request
// functions and the page loaders are set up in that first call, so code that needs them has to
// come through here once.
AFDriveFeaturesState &AFDrivePage::driveFeatures()
{
    BrowserState &b = browserState();
    if (!b.features) {
        b.features = std::make_shared<AFDriveFeaturesState>();
        // Requests go through stored functions, so the mode code below does not name the file
        // manager itself.
        b.features->searcher = [](const QString &keyword, const QString &folderID, qint64 page, qint64 limit,
                                  AFDriveFeaturesState::FileListCompletion completion) {
            AFFileOperationManager::sharedManager()->searchFilesWithKeyword(keyword, folderID, page, limit, completion);
        };
        b.features->filterLister = [](const QString &folderID, qint64 page, qint64 limit, const QString &sortField,
                                      bool ascending, qint64 filterType, AFDriveFeaturesState::FileListCompletion completion) {
            AFFileOperationManager::sharedManager()->getFileListInDirectory(folderID, page, limit, sortField, ascending,
                                                                            filterType, completion);
        };
        QPointer<AFDrivePage> weakSelf(this);
        // The loaders take page numbers that start at 1, and do nothing once the page is gone.
        b.searchPageLoader = [weakSelf](qint64 page) {
            if (weakSelf)
                weakSelf->loadSearchResultsPage(page);
        };
        b.filterPageLoader = [weakSelf](qint64 page) {
            if (weakSelf)
                weakSelf->loadFilterResultsPage(page);
        };
    }
    return *b.features;
}

bool AFDrivePage::isSearchMode() const
{
    // Reads the state directly and not through driveFeatures(), which is not const and would
    // create it. While there is no state yet, the answer is false.
    return m_browse && m_browse->features && m_browse->features->modes.isSearchMode();
}

bool AFDrivePage::isFilterMode() const
{
    return m_browse && m_browse->features && m_browse->features->modes.isFilterMode();
}

QVariantMap AFDrivePage::createDisplayDictFromFileNode(const AFFileNodePtr &node) const
{
    QVariantMap row = AFDriveRowRecord::createDisplayDictForFileNode(node);
    // Results show every folder with the plain folder icon.
    if (node && node->isDirectory())
        row.insert(QStringLiteral("icon"), QStringLiteral("folder"));
    return row;
}

// Swaps the list's contents first and then brings everything that displays them into step: table,
// grid, hover bar and detail panel. The table's data source methods read the array by row index,
// so a swap without the reloads would leave the views with a wrong row count.
void AFDrivePage::replaceDriveRows(QVariantList rows)
{
    BrowserState &b = browserState();
    {
        // The lock covers the swap only and is released at the end of this block, before the views
        // are reloaded.
        QMutexLocker locker(&m_lock);
        // An existing array object is kept and only its contents are replaced, so whoever shares
        // the pointer sees the new rows.
        if (!m_browser.fileDataArray)
            m_browser.fileDataArray = std::make_shared<QVariantList>();
        *m_browser.fileDataArray = std::move(rows);
    }
    // Result pages, a new search or filter and a sort keep the navigation's generation: the rows
    // asked for before belong to other records, so the new ones get their pictures.
    b.iconRowsInFlight.clear();
    if (b.fileTableView)
        b.fileTableView->reloadData();
    grid().reloadFileCollectionView();
    // A pointer resting on a replaced row shows no bar for it.
    hideFloatingMenu();
    // Nor does the detail panel keep showing a row that is gone.
    actions().refreshDetailPanelForViewMode();
}

// ---- search -------------------------------------------------------------------------------------

void AFDrivePage::searchFieldDidSearch(QObject *)
{
    QLineEdit *field = m_context.topSearchField();
    const QString typed = field ? field->text() : QString();
    // Stays empty when nobody is signed in, which lets decideSearch tell an unknown membership
    // from a known "no".
    std::optional<bool> vip;
    if (const auto user = AFDataCenter::sharedDataCenter()->currentUser())
        vip = user->isVIP();
    const AFDriveModes::SearchDecision decision = AFDriveModes::decideSearch(typed, isSearchMode(), vip);
    // The keyword comes from the decision and not from the raw text of the field. Ignore leaves
    // the page as it is, including a search already showing.
    switch (decision.action) {
    case AFDriveModes::SearchAction::ExitSearch:
        exitSearchMode();
        break;
    case AFDriveModes::SearchAction::Search:
        performSearchWithKeyword(decision.keyword);
        break;
    case AFDriveModes::SearchAction::Ignore:
        break;
    }
}

void AFDrivePage::performSearchWithKeyword(const QString &keyword)
{
    AFDriveFeaturesState &f = driveFeatures();
    // A search shows results of the folder, not of a filter: filter mode is left first.
    if (f.modes.isFilterMode())
        exitFilterMode();
    // A second search inside search mode does not enter it again: the rows on the page are then
    // results, and a snapshot of them would take the place of the folder's.
    if (!f.modes.isSearchMode())
        enterSearchMode();
    // The folder is stored along with the keyword, so later result pages ask for the same folder
    // as the first one.
    f.modes.setSearch(keyword, m_browser.currentCloudDirectoryID);
    m_browser.currentPage = 1;
    // The old rows go at once, so the list is empty while the search is under way. The snapshot
    // has to be taken before this, as enterSearchMode does above.
    replaceDriveRows({});
    const AFDriveModes::Ticket ticket = f.modes.issue(Mode::Search);
    qCInfo(lcBrowser).noquote() << QStringLiteral("[搜索] 关键词: %1, 目录: %2").arg(keyword, f.modes.searchDirectoryID());
    QPointer<AFDrivePage> weakSelf(this);
    // The service counts pages from 0 while currentPage counts from 1, hence 0 for the first page.
    f.searcher(keyword, f.modes.searchDirectoryID(), 0, m_browser.pageSize,
               whenCurrent(this, ticket, QStringLiteral("[搜索] 丢弃过期的搜索回复"), [weakSelf](const AFFileNodeList &files, qint64 total) {
                   // The totals are set before showResults, which refreshes the paging bar.
                   weakSelf->m_browser.totalFileCount = total;
                   weakSelf->m_browser.totalPages = AFPagingCalculator::totalPages(total, weakSelf->m_browser.pageSize);
                   showResults(weakSelf, files, false);
               }));
}

// Repeats the stored keyword from its first page, in the folder that is current now. The result
// tells the caller whether a search was started.
bool AFDrivePage::searchAgainIfSearching()
{
    AFDriveFeaturesState &f = driveFeatures();
    if (!f.modes.isSearchMode() || f.modes.searchKeyword().isEmpty())
        return false;
    performSearchWithKeyword(f.modes.searchKeyword());
    return true;
}

void AFDrivePage::enterSearchMode()
{
    BrowserState &b = browserState();
    AFDriveFeaturesState &f = driveFeatures();
    // The last field, the folder ID, is left empty on purpose: restoreModeSnapshot then keeps the
    // current folder. This must run while the list still holds the folder's rows.
    f.modes.enterSearch({fileDataArray(), m_browser.currentPage, m_browser.totalPages, m_browser.totalFileCount, {}});
    // Repeats the mode in the shared browser state, where the header sort reads it; exitSearchMode
    // clears it again.
    b.isSearchMode = true;
    // A folder page still on its way no longer belongs on the page.
    b.navigation.invalidateLoads();
    setPathBarShown(drivePageState(), false);
    addSearchBackButton();
}

// Fetches one further page of the stored search. The number starts at 1, so page 3 asks the
// service for index 2. Outside search mode, or without a keyword, the call does nothing.
void AFDrivePage::loadSearchResultsPage(qint64 pageNumber)
{
    AFDriveFeaturesState &f = driveFeatures();
    if (!f.modes.isSearchMode() || f.modes.searchKeyword().isEmpty())
        return;
    // Each page request gets its own ticket, as a first search does, so its reply can be told from
    // older ones.
    const AFDriveModes::Ticket ticket = f.modes.issue(Mode::Search);
    QPointer<AFDrivePage> weakSelf(this);
    f.searcher(f.modes.searchKeyword(), f.modes.searchDirectoryID(), pageNumber - 1, m_browser.pageSize,
               whenCurrent(this, ticket, QStringLiteral("[搜索] 丢弃过期的搜索回复: 第 %1 页").arg(pageNumber),
                           [weakSelf, pageNumber](const AFFileNodeList &files, qint64) {
                               // The totals keep the first page's.
                               weakSelf->m_browser.currentPage = pageNumber;
                               // currentPage changes only when the reply is applied, so a failed
                               // or dropped request leaves the number matching the rows on show.
                               showResults(weakSelf, files, true);
                           }));
}

void AFDrivePage::exitSearchMode()
{
    BrowserState &b = browserState();
    AFDriveFeaturesState &f = driveFeatures();
    // The field is cleared so that it does not go on showing a keyword whose results have left the
    // page.
    if (QLineEdit *field = m_context.topSearchField())
        field->setText(QString(QLatin1String("")));
    // The mode is ended before the snapshot goes back, because restoring may start a folder load.
    // Without a snapshot the rows and paging stay, and only the controls are reset.
    const std::optional<AFDriveModes::Snapshot> snapshot = f.modes.exitSearch();
    b.isSearchMode = false;
    setPathBarShown(drivePageState(), true);
    removeSearchBackButton();
    if (snapshot)
        restoreModeSnapshot(*snapshot);
    updatePaginationView();
}

// Brings the page back to plain folder display whichever mode is on. With neither on, nothing
// happens.
void AFDrivePage::leaveSearchAndFilterModes()
{
    if (isSearchMode())
        exitSearchMode();
    if (isFilterMode())
        exitFilterMode();
}

void AFDrivePage::restoreModeSnapshot(const AFDriveModes::Snapshot &snapshot)
{
    // A filter snapshot carries its folder, a search snapshot does not; an empty ID therefore
    // keeps the current folder.
    if (!snapshot.directoryID.isEmpty())
        m_browser.currentCloudDirectoryID = snapshot.directoryID;
    // Paging goes back first, since the reload at the end asks for currentPage. Older loads are
    // invalidated before that reload starts, so it is not cancelled along with them.
    m_browser.currentPage = snapshot.page;
    m_browser.totalPages = snapshot.totalPages;
    m_browser.totalFileCount = snapshot.totalFileCount;
    // A page still on its way belongs to no mode now.
    browserState().navigation.invalidateLoads();
    // A folder that really is empty also leads to the reload below; the price is one extra
    // request.
    replaceDriveRows(snapshot.rows);
    // A mode entered while the folder was still loading kept no rows: the folder is loaded again
    // rather than shown empty.
    if (snapshot.rows.isEmpty())
        loadDirectoryPage(m_browser.currentCloudDirectoryID, m_browser.currentPage);
}

void AFDrivePage::searchBackButtonClicked(QObject *)
{
    exitSearchMode();
}

// ---- back buttons -------------------------------------------------------------------------------

static QPushButton *makeBackButton(QWidget *area, const QString &name, const QString &title)
{
    using namespace platform::ui;
    auto *button = new QPushButton(area);
    button->setObjectName(name);
    button->setFlat(true);
    styleBackButton(button, title);
    // The colours are written into the style sheet as fixed values when the button is made.
    // HexArgb keeps their alpha part.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %3; }")
                              .arg(controlBackgroundColor().name(QColor::HexArgb), tertiaryLabelColor().name(QColor::HexArgb),
                                   labelColor().name(QColor::HexArgb)));
    // 80 is only the starting width. The constraint is kept in a variable because the keeper
    // changes its constant later.
    const LayoutConstraintPtr width = widthAnchor(button).constraintEqualToConstant(80);
    LayoutConstraint::activateConstraints({
        centerYAnchor(button).constraintEqualTo(centerYAnchor(area)),
        leadingAnchor(button).constraintEqualTo(leadingAnchor(area)),
        width,
        heightAnchor(button).constraintEqualToConstant(28),
    });
    // Not a leak: the keeper makes itself a child of the button. It comes after the style sheet,
    // so its first measurement already follows that change.
    new BackButtonWidth(button, width);
    // A child added to a parent that is already visible stays hidden until shown. Raising it puts
    // it above the area's other children.
    button->show();
    button->raise();
    return button;
}

void AFDrivePage::addSearchBackButton()
{
    AFDriveFeaturesState &f = driveFeatures();
    QWidget *area = drivePageState().breadcrumbArea;
    // One button is enough: a second call while it exists changes nothing, and without a path bar
    // there is no place for it.
    if (f.searchBackButton || !area)
        return;
    QPushButton *button = makeBackButton(area, QStringLiteral("searchBackButton"), QStringLiteral("退出搜索"));
    connect(button, &QPushButton::clicked, this, [this, button] { searchBackButtonClicked(button); });
    f.searchBackButton = button;
}

// Takes a back button off the path bar (it may be the sender of the click being handled).
static void dropBackButton(QPointer<QPushButton> &button)
{
    // Shared by both modes; calling it when no button is there does nothing.
    if (!button)
        return;
    // Hidden at once, because deleteLater acts only when control returns to the event loop.
    // Deleting directly would destroy the button in the middle of its own click signal.
    button->hide();
    button->deleteLater();
    // Clearing the pointer now lets a new button be added before the old one has actually been
    // deleted.
    button = nullptr;
}

void AFDrivePage::removeSearchBackButton()
{
    dropBackButton(driveFeatures().searchBackButton);
}

// The title is taken from the current filter type, so enterFilter has to run before this.
void AFDrivePage::addFilterBackButton()
{
    AFDriveFeaturesState &f = driveFeatures();
    QWidget *area = drivePageState().breadcrumbArea;
    if (f.filterBackButton || !area)
        return;
    QPushButton *button = makeBackButton(area, QStringLiteral("filterBackButton"),
                                         AFDriveModes::filterBackButtonTitle(f.modes.filterType()));
    connect(button, &QPushButton::clicked, this, [this, button] { filterBackButtonClicked(button); });
    f.filterBackButton = button;
}

void AFDrivePage::updateFilterBackButtonTitle()
{
    AFDriveFeaturesState &f = driveFeatures();
    // Switching from one filter to another keeps the button and changes only its text;
    // styleBackButton then adjusts the width.
    if (f.filterBackButton)
        styleBackButton(f.filterBackButton, AFDriveModes::filterBackButtonTitle(f.modes.filterType()));
}

void AFDrivePage::removeFilterBackButton()
{
    dropBackButton(driveFeatures().filterBackButton);
}

void AFDrivePage::filterBackButtonClicked(QObject *)
{
    exitFilterMode();
}

// ---- filter -------------------------------------------------------------------------------------

void AFDrivePage::showFilterMenu(QObject *sender)
{
    using namespace platform::ui;
    AFDriveFeaturesState &f = driveFeatures();
    qCDebug(lcBrowser).noquote() << QStringLiteral("[DEBUG] showFilterMenu called");
    // The same control opens and closes the menu: a click while it is open ends here and builds
    // nothing new.
    if (f.filterPopover && f.filterPopover->isShown()) {
        qCDebug(lcBrowser).noquote() << QStringLiteral("[DEBUG] closing the open filter menu");
        f.filterPopover->close();
        // The close handler may already have scheduled the deletion. Calling deleteLater twice is
        // allowed, and the object is deleted once.
        f.filterPopover->deleteLater();
        f.filterPopover = nullptr;
        return;
    }
    // Has no parent until the popover takes it, so the early exit further down has to delete it by
    // hand.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("filterMenuContent"));
    content->setFixedSize(270, 160);
    Layer::of(content)->setBackgroundColor(controlBackgroundColor());
    const QList<AFDriveModes::FilterOption> options = AFDriveModes::filterMenuOptions();
    for (int i = 0; i < options.size(); ++i) {
        const AFDriveModes::FilterOption &option = options.at(i);
        auto *button = new QPushButton(option.title, content);
        button->setObjectName(QStringLiteral("filterOption_%1").arg(option.code));
        // The code travels with the button in this property, and filterOptionClicked reads it back
        // from there.
        button->setProperty("tag", option.code);
        button->setFlat(true);
        button->setGeometry(QRect(AFDriveModes::filterButtonOrigin(i), QSize(75, 28)));
        QFont font = button->font();
        font.setPixelSize(11);
        button->setFont(font);
        const QIcon icon = filterIcon(option.icon);
        if (!icon.isNull()) {
            button->setIcon(icon);
            button->setIconSize(QSize(16, 16));
        }
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; }")
                                  .arg(colorWithWhite(0.95).name(), colorWithWhite(0.3).name()));
        // The hover events carry the button and its title in their info map. The tracked rectangle
        // has the same 75 by 28 size as the button.
        addWindowTrackingArea(this, button, Rect(0, 0, 75, 28), TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow,
                              {{QStringLiteral("button"), QVariant::fromValue<QObject *>(button)}, {QStringLiteral("title"), option.title}});
        connect(button, &QPushButton::clicked, this, [this, button] { filterOptionClicked(button); });
        qCDebug(lcBrowser).noquote() << QStringLiteral("[DEBUG] filter button %1 (%2)").arg(option.title).arg(option.code);
    }
    // The popover needs a widget to attach to; any other sender ends in a log entry and no menu.
    auto *view = qobject_cast<QWidget *>(sender);
    if (!view) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[DEBUG] ERROR: sender is not NSView, class: %1")
                                           .arg(sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("nil"));
        delete content;
        return;
    }
    auto *popover = new Popover(this);
    popover->setContentView(content);
    popover->setContentSize(270, 160);
    QPointer<Popover> weakPopover(popover);
    // The handler is stored in the popover itself, so it holds it weakly. deleteLater keeps the
    // popover alive until its closing code has returned.
    popover->setDidCloseHandler([weakPopover] {
        if (weakPopover)
            weakPopover->deleteLater();
    });
    f.filterPopover = popover;
    popover->show(Rect(), view, RectEdge::MaxY);
    qCDebug(lcBrowser).noquote() << QStringLiteral("[DEBUG] filter menu shown: %1").arg(popover->isShown());
}

void AFDrivePage::filterOptionClicked(QObject *sender)
{
    AFDriveFeaturesState &f = driveFeatures();
    // A missing sender, or one without the property, yields code 0.
    const qint64 code = sender ? sender->property("tag").toLongLong() : 0;
    // Only the pointer is dropped here; the popover's close handler sees to its deletion.
    if (f.filterPopover && f.filterPopover->isShown()) {
        f.filterPopover->close();
        f.filterPopover = nullptr;
    }
    // Any other code starts a filter or switches to it. "All" ends filter mode if it is on and
    // otherwise changes nothing.
    if (code != AFDriveModes::kFilterAll)
        enterFilterMode(code);
    else if (f.modes.isFilterMode())
        exitFilterMode();
}

void AFDrivePage::enterFilterMode(qint64 code)
{
    BrowserState &b = browserState();
    AFDriveFeaturesState &f = driveFeatures();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[筛选] 进入筛选模式: %1").arg(code);
    // Leaving search first puts the folder's rows back, so the snapshot taken below holds them and
    // not search results.
    if (f.modes.isSearchMode())
        exitSearchMode();
    if (f.modes.isFilterMode()) {
        // While a filter is on, the rows on the page are its results and not the folder's, so an
        // empty snapshot is passed and only the code matters.
        f.modes.enterFilter({}, code);
        updateFilterBackButtonTitle();
    } else {
        // Unlike the search snapshot, this one includes the folder ID, so leaving the filter also
        // returns to that folder.
        f.modes.enterFilter({fileDataArray(), m_browser.currentPage, m_browser.totalPages, m_browser.totalFileCount,
                             m_browser.currentCloudDirectoryID},
                            code);
        b.isFilterMode = true;
        b.navigation.invalidateLoads();
        setPathBarShown(drivePageState(), false);
        addFilterBackButton();
    }
    m_browser.filterType = code;
    m_browser.currentPage = 1;
    // Unlike a search, a filter does not empty the list first: the old rows stay visible until the
    // reply replaces them.
    loadFilterResultsPage(1);
}

void AFDrivePage::loadFilterResultsPage(qint64 pageNumber)
{
    AFDriveFeaturesState &f = driveFeatures();
    if (!f.modes.isFilterMode())
        return;
    const AFDriveModes::Ticket ticket = f.modes.issue(Mode::Filter);
    // An empty folder ID is sent as "0", as the header sort does when it reloads a folder.
    const QString folder = m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID;
    QPointer<AFDrivePage> weakSelf(this);
    // The current sort is part of the request, which is why a click on a column header can sort
    // the results by asking for page 1 again.
    f.filterLister(folder, pageNumber - 1, m_browser.pageSize, m_browser.currentSortField, m_browser.currentSortAscending,
                   f.modes.filterType(),
                   whenCurrent(this, ticket, QStringLiteral("[筛选] 丢弃过期的筛选回复: 第 %1 页").arg(pageNumber),
                               [weakSelf, pageNumber](const AFFileNodeList &files, qint64 total) {
                                   // Every filter page brings fresh totals, whereas later search
                                   // pages keep those of the first.
                                   weakSelf->m_browser.totalFileCount = total;
                                   weakSelf->m_browser.totalPages = AFPagingCalculator::totalPages(total, weakSelf->m_browser.pageSize);
                                   weakSelf->m_browser.currentPage = pageNumber;
                                   showResults(weakSelf, files, true);
                               }));
}

void AFDrivePage::exitFilterMode()
{
    BrowserState &b = browserState();
    AFDriveFeaturesState &f = driveFeatures();
    // Same order as in exitSearchMode: end the mode, reset the controls, then restore. The folder
    // may be loaded again at the end, and by then the filter type is already back to 0.
    const std::optional<AFDriveModes::Snapshot> snapshot = f.modes.exitFilter();
    b.isFilterMode = false;
    m_browser.filterType = 0;
    setPathBarShown(drivePageState(), true);
    removeFilterBackButton();
    if (snapshot)
        restoreModeSnapshot(*snapshot);
    updatePaginationView();
}
