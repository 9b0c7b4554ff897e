// The drive page's main area: the toolbar with its groups; the browser area's path bar, list, grid
// place and paging bar; list and grid; the more menu; the page put back after other pages.
#include "browser/AFDrivePage.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDrivePageState.h"
#include "browser/BrowserState.h"
#include "app/AFDataCenter.h"
#include "platform/dispatch.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "settings/windows/AFAdvancedSettingsWindowController.h"
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFIconManager.h"
#include "ui/AFTopNavigationButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDrivePage, "halvern.mainwindow.drivepage")

using platform::ui::LayoutConstraint;

namespace {

// The toolbar height and inset are used both when the frame is built and when showFileHomePage
// restores it, so the areas return to the same place.
constexpr int kToolbarHeight = 50;
constexpr int kMainAreaInset = 20;
constexpr int kPaginationHeight = 44;
constexpr int kHeaderCheckboxDelayMs = 100;

// A toolbar group's box.
QWidget *makeGroup(QWidget *toolbar, const QString &name, const QRect &frame)
{
    auto *group = new QWidget(toolbar);
    group->setObjectName(name);
    platform::ui::Layer::of(group)->setBackgroundColor(Qt::transparent);
    platform::ui::Layer::of(group)->setCornerRadius(6);
    group->setGeometry(frame);
    return group;
}

// A resource icon for a toolbar button, or a null image when the artwork is missing.
platform::ui::Image toolbarIcon(const QString &name)
{
    return AFIconManager::sharedManager().loadSVGIconForFileType(name);
}

// The menu arrow beside the upload and new buttons, in the toolbar's text colour.
AFTopNavigationButton *makeMenuArrow(QWidget *group, int x)
{
    auto *arrow = AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.down"), group);
    // The name comes from the group's, as in "uploadButtonContainer.menuArrow", so the group must
    // be named before its arrow is made.
    arrow->setObjectName(group->objectName() + QStringLiteral(".menuArrow"));
    arrow->setIconColor(platform::ui::labelColor());
    arrow->setGeometry(x, 8, 16, 24);
    return arrow;
}

// Shows the resource artwork `name` on a button; a button whose artwork is missing keeps what it
// showed. Returns whether the artwork was found.
bool applyResourceIcon(AFTopNavigationButton *button, const QString &name, const QColor &tint = {})
{
    platform::ui::Image image = button->loadSVGIcon(name);
    if (image.isNull())
        return false;
    // Without a tint the image is not marked as a template here and the icon colour is left alone.
    // The list and grid buttons rely on this, since they show their state by swapping artwork.
    if (tint.isValid()) {
        image.setTemplate(true);
        button->setIconColor(tint);
    }
    button->iconImageView()->setImage(image);
    return true;
}

// A button with its system symbol, replaced by tinted resource artwork where that exists.
void replaceIcon(AFTopNavigationButton *button, const QString &resource, const QColor &tint)
{
    // When the artwork is missing the system symbol stays, and it gets the label colour rather
    // than `tint`.
    if (!applyResourceIcon(button, resource, tint))
        button->setIconColor(platform::ui::labelColor());
}

} // namespace

AFDrivePageState &AFDrivePage::drivePageState()
{
    // Calling this creates the record. The const getters below test m_drivePage or m_browse
    // themselves, so that a mere question leaves no state behind.
    if (!m_drivePage)
        m_drivePage = std::make_shared<AFDrivePageState>();
    return *m_drivePage;
}

qint64 AFDrivePage::currentViewMode() const
{
    // Before the browser state exists the page counts as being in list mode, 0.
    return m_browse ? m_browse->currentViewMode : 0;
}

bool AFDrivePage::isFileSidebarCollapsed() const
{
    // With no frame record yet the sidebar counts as expanded.
    return m_drivePage && m_drivePage->sidebarCollapsed;
}

// ---- main area and toolbar ----------------------------------------------------------------------

void AFDrivePage::setupFileToolbar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    auto *toolbar = new QWidget(m_drive.fileMainArea);
    toolbar->setObjectName(QStringLiteral("fileToolbarArea"));
    Layer::of(toolbar)->setBackgroundColor(controlBackgroundColor());
    // The toolbar is a child of the main area and not of the page, so a button could outlive the
    // page; the callbacks test this pointer before each call.
    QPointer<AFDrivePage> weakSelf(this);
    // Turns a page method into a button callback, with the clicked button passed on as the
    // method's sender.
    auto send = [weakSelf](void (AFDrivePage::*action)(QObject *)) {
        return [weakSelf, action](Button *sender) {
            if (weakSelf)
                (weakSelf.data()->*action)(sender);
        };
    };
    // Looks the actions up at the moment of the click, not while the toolbar is built, so actions
    // attached or exchanged later still receive the clicks.
    auto sendToActions = [weakSelf](void (AFDrivePageActions::*action)(QObject *)) {
        return [weakSelf, action](Button *sender) {
            if (weakSelf)
                (weakSelf->actions().*action)(sender);
        };
    };

    // Upload: the button and its menu arrow (their actions come with the upload actions; the
    // button highlights its group).
    QWidget *upload = makeGroup(toolbar, QStringLiteral("uploadButtonContainer"), QRect(0, 5, 90, 40));
    auto *uploadButton = AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传"), upload);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    replaceIcon(uploadButton, QStringLiteral("upload_cloud"), labelColor());
    uploadButton->titleLabel()->setTextColor(labelColor());
    uploadButton->setGeometry(6, 8, 60, 24);
    uploadButton->setAction(this, "uploadButtonClicked:", sendToActions(&AFDrivePageActions::uploadButtonClicked));
    // The arrow starts at 6 + 60 + 2 = 68, just past the button, and ends at 84, inside the
    // group's width of 90.
    makeMenuArrow(upload, 6 + 60 + 2)->setAction(this, "uploadMenuClicked:", sendToActions(&AFDrivePageActions::uploadMenuClicked));
    page.uploadButtonContainer = upload;

    // New: a new folder; the arrow's menu comes with the new-document actions.
    QWidget *create = makeGroup(toolbar, QStringLiteral("createButtonContainer"), QRect(90 + 8, 5, 88, 40));
    auto *createButton = AFTopNavigationButton::buttonWithIcon(QStringLiteral("plus"), QStringLiteral("新建"), create);
    createButton->setObjectName(QStringLiteral("createButton"));
    replaceIcon(createButton, QStringLiteral("add"), labelColor());
    createButton->setGeometry(6, 8, 58, 24);
    createButton->setAction(this, "newButtonClicked:", sendToActions(&AFDrivePageActions::newButtonClicked));
    makeMenuArrow(create, 6 + 58 + 2)->setAction(this, "newMenuClicked:", sendToActions(&AFDrivePageActions::newMenuClicked));
    page.createButtonContainer = create;

    // Filter.
    QWidget *filter = makeGroup(toolbar, QStringLiteral("filterButtonContainer"), QRect(98 + 88 + 8, 5, 76, 40));
    auto *filterButton = new Button(filter);
    filterButton->setObjectName(QStringLiteral("filterButton"));
    filterButton->setTitle(QStringLiteral("筛选"));
    filterButton->setGeometry(8, 8, 60, 24);
    filterButton->setAction(this, "filterButtonClicked:", send(&AFDrivePage::filterButtonClicked));
    page.filterButtonContainer = filter;

    // List or grid.
    auto *modes = new QWidget(toolbar);
    modes->setObjectName(QStringLiteral("viewModeContainer"));
    // Toolbar positions are written out by hand. The filter group ends at 194 + 76 = 270, this box
    // runs from 286 to 350, and the more group starts at 370. Widening one group means moving all
    // those to its right.
    modes->setGeometry(194 + 76 + 16, 5, 64, 40);
    Layer::of(modes)->setBackgroundColor(controlBackgroundColor());
    Layer::of(modes)->setCornerRadius(6);
    Layer::of(modes)->setBorderWidth(1);
    Layer::of(modes)->setBorderColor(tertiaryLabelColor());
    // The tag doubles as the view mode, 0 for list and 1 for grid: the click passes it to
    // viewModeChanged, and it decides which field keeps the button. The buttons cover 4 to 32 and
    // 32 to 60, which leaves 4 free on either side of the 64-wide box.
    const struct {
        const char *name, *symbol, *resource;
        int tag, x;
    } modeButtons[] = {{"listViewButton", "list.bullet", "list", 0, 4}, {"gridViewButton", "square.grid.2x2", "category", 1, 32}};
    for (const auto &spec : modeButtons) {
        auto *button = AFTopNavigationButton::buttonWithIcon(QString::fromLatin1(spec.symbol), modes);
        button->setObjectName(QString::fromLatin1(spec.name));
        applyResourceIcon(button, QString::fromLatin1(spec.resource));
        button->setTag(spec.tag);
        button->setGeometry(spec.x, 6, 28, 28);
        button->setAction(this, "viewModeChanged:", [weakSelf](Button *sender) {
            if (weakSelf)
                weakSelf->viewModeChanged(sender->tag());
        });
        (spec.tag == 0 ? page.listViewButton : page.gridViewButton) = button;
    }

    // More.
    QWidget *more = makeGroup(toolbar, QStringLiteral("moreButtonContainer"), QRect(286 + 64 + 20, 5, 60, 40));
    auto *moreButton = AFTopNavigationButton::buttonWithIcon(QStringLiteral("ellipsis"), more);
    moreButton->setObjectName(QStringLiteral("moreButton"));
    replaceIcon(moreButton, QStringLiteral("more"), labelColor());
    moreButton->setGeometry(18, 8, 24, 24);
    moreButton->setAction(this, "moreButtonClicked:", send(&AFDrivePage::moreButtonClicked));
    page.moreButtonContainer = more;

    m_drive.fileToolbarArea = toolbar;
    // Set directly, because no view has to be switched while the frame is still being built.
    // updateViewModeButtons reads this value, so it has to run afterwards.
    browserState().currentViewMode = 0;
    updateViewModeButtons();
}

void AFDrivePage::setupDrivePageFrame()
{
    using namespace platform::ui;
    QWidget *main = m_drive.fileMainArea;
    QWidget *browserArea = m_drive.fileBrowserArea;
    // Both areas come from setupFileMainArea; without them nothing of the frame is built.
    if (!main || !browserArea)
        return;
    AFDrivePageState &page = drivePageState();
    BrowserState &b = browserState();
    // The toolbar and the path bar must exist first: the path bar goes into the column just below,
    // and the toolbar is an end point of the constraints further down.
    setupFileToolbar();
    setupBreadcrumbArea();
    if (auto *column = qobject_cast<QVBoxLayout *>(browserArea->layout())) {
        column->insertWidget(0, page.breadcrumbArea);
        // The grid's place: shown instead of the list in grid mode.
        auto *grid = new QScrollArea(browserArea);
        grid->setObjectName(QStringLiteral("collectionScrollView"));
        grid->setFrameShape(QFrame::NoFrame);
        grid->hide();
        // The column now holds the path bar at 0, the list at 1, the grid at 2 and the paging bar
        // at 3, and showFileHomePage relies on this order when it puts views back. List and grid
        // share stretch 1, and a hidden widget takes no room, so the one on show gets the spare
        // height.
        column->insertWidget(column->indexOf(b.fileTableView) + 1, grid, 1);
        page.collectionScrollView = grid;
    }
    if (b.paginationView) {
        b.paginationView->setFixedHeight(kPaginationHeight);
        // Starts hidden, as a single page needs no paging; showFileHomePage uses the same rule and
        // shows a bar it puts back only when totalPages is above 1.
        b.paginationView->hide();
    }
    m_browser.currentSortField = QStringLiteral("file_name");
    m_browser.currentSortAscending = true;

    // The select-all checkbox goes into the first column's header once the header has its size.
    if (b.fileTableView) {
        // Has no parent until the delayed block hands it to the header, so nothing else would
        // delete it before then.
        auto *checkbox = new QCheckBox;
        checkbox->setObjectName(QStringLiteral("headerCheckbox"));
        checkbox->setText(QString());
        page.headerCheckbox = checkbox;
        connect(checkbox, &QCheckBox::clicked, this, [this, checkbox] { headerCheckboxClicked(checkbox); });
        QPointer<AFDrivePage> weakSelf(this);
        QPointer<QCheckBox> weakBox(checkbox);
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(kHeaderCheckboxDelayMs), [weakSelf, weakBox] {
            // Either one may be gone by the time the delay ends. If only the page is gone, the
            // checkbox still has no owner and is deleted here; deleting a null pointer does
            // nothing.
            if (!weakSelf || !weakBox) {
                delete weakBox.data();
                return;
            }
            platform::ui::TableView *table = weakSelf->browserState().fileTableView;
            QHeaderView *header = table ? table->horizontalHeader() : nullptr;
            if (!header) {
                // Without a header the checkbox would stay ownerless, so it is deleted here too.
                delete weakBox.data();
                return;
            }
            weakBox->setParent(header);
            Layer::of(weakBox)->setBackgroundColor(controlBackgroundColor());
            const QRect section(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
            // QRect::center() rounds down, which the + 1 makes up for. A section 30 wide starting
            // at 0 has its centre at 14, so the box starts at 14 - 8 + 1 = 7 and its 16 pixels
            // leave 7 free on each side.
            weakBox->setGeometry(section.center().x() - 8 + 1, section.center().y() - 8 + 1, 16, 16);
            // setParent leaves a widget hidden, so it has to be shown explicitly after the move.
            weakBox->show();
        });
    }

    // Toolbar on top and the browser area below, both 20 from the main area's leading edge.
    LayoutConstraint::activateConstraints({
        topAnchor(m_drive.fileToolbarArea).constraintEqualTo(topAnchor(main)),
        leadingAnchor(m_drive.fileToolbarArea).constraintEqualTo(leadingAnchor(main), kMainAreaInset),
        trailingAnchor(m_drive.fileToolbarArea).constraintEqualTo(trailingAnchor(main)),
        heightAnchor(m_drive.fileToolbarArea).constraintEqualToConstant(kToolbarHeight),
        topAnchor(browserArea).constraintEqualTo(bottomAnchor(m_drive.fileToolbarArea)),
        leadingAnchor(browserArea).constraintEqualTo(leadingAnchor(main), kMainAreaInset),
        trailingAnchor(browserArea).constraintEqualTo(trailingAnchor(main)),
        bottomAnchor(browserArea).constraintEqualTo(bottomAnchor(main)),
    });
    // The grid, and hover over list and grid.
    grid().setupFileCollectionView();
    setupTableViewHoverTracking();
}

// ---- toolbar actions ----------------------------------------------------------------------------

void AFDrivePage::filterButtonClicked(QObject *sender)
{
    actions().updateToolbarButtonSelection(drivePageState().filterButtonContainer);
    showFilterMenu(sender);
}

QMenu *AFDrivePage::buildMoreMenu()
{
    auto *menu = new QMenu(m_context.window());
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setFont(platform::ui::systemFont(14));
    menu->setMinimumWidth(180);
    // Decides the last entry's title and icon when the menu is built. A menu kept from before a
    // mode change would offer the wrong direction.
    const bool hidden = AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
    using Action = void (AFDrivePage::*)(QObject *);
    // Each row ties a title to its handler and artwork. The handlers share one signature, so a
    // single connect in the loop below serves all of them.
    const struct {
        QString title;
        Action action;
        QString icon;
    } items[] = {
        {QStringLiteral("文件排重"), &AFDrivePage::fileDuplicateCheck, QStringLiteral("multiple_files")},
        {QStringLiteral("数据报告"), &AFDrivePage::dataReport, QStringLiteral("storage_recentoperations")},
        {QStringLiteral("快捷入口管理"), &AFDrivePage::shortcutManagement, QStringLiteral("storage_starredfiles")},
        {QStringLiteral("高级功能"), &AFDrivePage::advancedFeatures, QStringLiteral("vip_exclusive_privileges")},
        {hidden ? QStringLiteral("退出隐藏模式") : QStringLiteral("进入隐藏模式"), &AFDrivePage::hiddenMode,
         hidden ? QStringLiteral("hide_mode_off") : QStringLiteral("hide_mode")},
    };
    QPointer<AFDrivePage> weakSelf(this);
    for (const auto &item : items) {
        QAction *action = menu->addAction(item.title);
        platform::ui::Image icon = toolbarIcon(item.icon);
        // An entry without artwork is still added, with its title alone.
        if (!icon.isNull())
            action->setIcon(QIcon(icon.pixmap(QSizeF(16, 16))));
        // Queued: an item may run a modal alert, whose loop would delete the menu (it goes once
        // hidden) while the menu's own click handling is still under way.
        connect(
            action, &QAction::triggered, this,
            [weakSelf, handler = item.action, guarded = QPointer<QAction>(action)] {
                // The receiver is the page, so the queued call still arrives after the menu and
                // its actions are deleted. The guarded pointer is null in that case, and handlers
                // must accept a null sender.
                if (weakSelf)
                    (weakSelf.data()->*handler)(guarded.data());
            },
            Qt::QueuedConnection);
    }
    return menu;
}

void AFDrivePage::moreButtonClicked(QObject *sender)
{
    AFDrivePageState &page = drivePageState();
    actions().updateToolbarButtonSelection(page.moreButtonContainer);
    // Covers a menu that still exists at the next click; one that has already been deleted has
    // turned this pointer null.
    if (page.moreMenu)
        page.moreMenu->deleteLater();
    QMenu *menu = buildMoreMenu();
    page.moreMenu = menu;
    // Queued, so that the deletion is requested only after the menu has finished hiding.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
    auto *button = qobject_cast<QWidget *>(sender);
    // The menu opens 5 pixels below the button's bottom-left corner, or at the pointer when the
    // sender is not a widget.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height() + 5)) : QCursor::pos();
    menu->popup(at);
}

void AFDrivePage::fileDuplicateCheck(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("文件排重功能待实现");
}

void AFDrivePage::dataReport(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("数据报告功能待实现");
}

void AFDrivePage::shortcutManagement(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("快捷入口管理功能待实现");
}

void AFDrivePage::advancedFeatures(QObject *)
{
    AFDrivePageState &page = drivePageState();
    // A new window per choice; the one it replaces goes with its window.
    if (page.advancedSettingsController)
        page.advancedSettingsController->deleteLater();
    page.advancedSettingsController = new AFAdvancedSettingsWindowController(this, &m_context.notificationCenter());
    page.advancedSettingsController->showWindow();
}

void AFDrivePage::viewModeChanged(qint64 mode)
{
    BrowserState &b = browserState();
    if (mode == b.currentViewMode)
        return;
    // Stored before anything else, since updateViewModeButtons reads the mode from here and not
    // from the argument.
    b.currentViewMode = mode;
    // The floating menu belongs to an item under the pointer in the view that is about to be
    // hidden.
    hideFloatingMenu();
    updateViewModeButtons();
    // Two different widgets: `grid` is the scroll area that is shown and hidden, while `gridView`
    // is the collection view that receives the keyboard focus.
    QWidget *grid = drivePageState().collectionScrollView;
    QWidget *gridView = driveFeatures().fileCollectionView;
    // The keys stay on the files: the view shown takes them from the view hidden.
    const auto holdsKeys = [](QWidget *view) {
        QWidget *focused = QApplication::focusWidget();
        // The focus may sit on a widget inside the view, so descendants count as well as the view
        // itself.
        return view && focused && (focused == view || view->isAncestorOf(focused));
    };
    if (mode == 0) {
        // Asked before anything is hidden: hiding the widget that has the focus moves the focus
        // away, and the answer would then be false.
        const bool keys = holdsKeys(grid);
        if (b.fileTableView)
            b.fileTableView->show();
        if (grid)
            grid->hide();
        // Comes after show(), since a hidden view cannot take the keys at once. If the focus was
        // elsewhere, such as in the search field, it stays there.
        if (keys && b.fileTableView)
            b.fileTableView->setFocus(Qt::OtherFocusReason);
    } else {
        const bool keys = holdsKeys(b.fileTableView);
        if (b.fileTableView)
            b.fileTableView->hide();
        // Reloaded while still hidden, so the grid appears with the present rows. The `this->` is
        // needed because the local variable `grid` hides the method of that name.
        this->grid().reloadFileCollectionView();
        if (grid) {
            grid->show();
            grid->update();
        }
        if (keys && gridView)
            gridView->setFocus(Qt::OtherFocusReason);
    }
    // The open detail panel shows the selection of the view now shown, which the actions take.
    actions().refreshDetailPanelForViewMode();
}

void AFDrivePage::updateViewModeButtons()
{
    AFDrivePageState &page = drivePageState();
    // Any mode other than 1 marks the list button as the active one.
    const bool grid = browserState().currentViewMode == 1;
    if (page.listViewButton)
        applyResourceIcon(page.listViewButton, grid ? QStringLiteral("list") : QStringLiteral("list_blue"));
    if (page.gridViewButton)
        applyResourceIcon(page.gridViewButton, grid ? QStringLiteral("category_blue") : QStringLiteral("category"));
}

void AFDrivePage::showStarredFilesPage()
{
    // 100 is the code AFDriveModes names kFilterStarred. Both tests are needed: filter mode may be
    // on with another code, and then the call below switches it to the starred files.
    if (browserState().isFilterMode && m_browser.filterType == 100)
        return;
    enterFilterMode(100);
}

// ---- the page put back --------------------------------------------------------------------------

void AFDrivePage::showFileHomePage()
{
    using namespace platform::ui;
    // Comes first, because the steps below show this page's own areas again.
    m_context.hideAllContentPages();
    m_browser.filterType = 0;
    QWidget *main = m_drive.fileMainArea;
    QWidget *toolbar = m_drive.fileToolbarArea;
    QWidget *browserArea = m_drive.fileBrowserArea;
    // Until the main area has been built, only the two steps above take effect.
    if (!main || !toolbar || !browserArea)
        return;
    AFDrivePageState &page = drivePageState();
    BrowserState &b = browserState();
    bool rebuilt = false;
    for (QWidget *area : {toolbar, browserArea}) {
        // Another page may have taken an area under its own parent; bringing it back means its
        // place in the main area has to be set up again.
        if (area->parentWidget() != main) {
            area->setParent(main);
            rebuilt = true;
        }
    }
    // The constraints are the same set that setupDrivePageFrame activates. When both areas stayed
    // in place and still have constraints, nothing is added, so repeated visits do not pile up
    // duplicates.
    if (rebuilt || constraintsAffecting(toolbar).empty() || constraintsAffecting(browserArea).empty()) {
        LayoutConstraint::activateConstraints({
            topAnchor(toolbar).constraintEqualTo(topAnchor(main)),
            leadingAnchor(toolbar).constraintEqualTo(leadingAnchor(main), kMainAreaInset),
            trailingAnchor(toolbar).constraintEqualTo(trailingAnchor(main)),
            heightAnchor(toolbar).constraintEqualToConstant(kToolbarHeight),
            topAnchor(browserArea).constraintEqualTo(bottomAnchor(toolbar)),
            leadingAnchor(browserArea).constraintEqualTo(leadingAnchor(main), kMainAreaInset),
            trailingAnchor(browserArea).constraintEqualTo(trailingAnchor(main)),
            bottomAnchor(browserArea).constraintEqualTo(bottomAnchor(main)),
        });
    }
    // What another page took out of the browser area goes back in its place.
    if (auto *column = qobject_cast<QVBoxLayout *>(browserArea->layout())) {
        // Moves a view only if it has left the browser area or its layout, so views still in place
        // are not disturbed. The index is capped at the column's count: with just the path bar
        // present, index 2 becomes 1.
        const auto putBack = [column, browserArea](QWidget *view, int index, int stretch) {
            if (view && (view->parentWidget() != browserArea || column->indexOf(view) < 0)) {
                view->setParent(browserArea);
                column->insertWidget(std::min(index, column->count()), view, stretch);
            }
        };
        // Put back from top to bottom, so that each index is right once the views above it are in
        // place.
        putBack(page.breadcrumbArea, 0, 0);
        putBack(b.fileTableView, 1, 1);
        putBack(page.collectionScrollView, 2, 1);
        // Repeats putBack's test because the height, visibility and redraw below are wanted only
        // when the paging bar really had to be moved. It goes in at the column's end, under the
        // list and grid.
        if (b.paginationView && (b.paginationView->parentWidget() != browserArea || column->indexOf(b.paginationView) < 0)) {
            putBack(b.paginationView, column->count(), 0);
            b.paginationView->setFixedHeight(kPaginationHeight);
            // The change of parent left the bar hidden, so its visibility has to be set from the
            // page count again.
            b.paginationView->setVisible(m_browser.totalPages > 1);
            if (m_browser.totalPages > 1)
                updatePaginationView();
        }
    }
    // The toolbar and browser area were checked above; the null test in the loop is for the path
    // bar, which may not exist.
    for (QWidget *area : {toolbar, browserArea, page.breadcrumbArea.data()})
        if (area)
            area->show();
    // The toggle waits over the main area while the sidebar is collapsed.
    if (page.sidebarCollapsed && page.customSidebarToggleButton
        && page.customSidebarToggleButton->parentWidget() == main) {
        page.customSidebarToggleButton->show();
        // The toggle shares its parent with the toolbar and browser area and overlaps them, so
        // without this it could end up underneath and take no clicks.
        page.customSidebarToggleButton->raise();
    }
    // Applies the constraints now, so that the reloads below work with the final sizes.
    layoutSubtreeIfNeeded(main);
    updateViewModeButtons();
    // With no rows the list is shown as it stands, without a reload.
    const bool hasRows = !fileDataArray().isEmpty();
    // Sets both views explicitly, because the one in use may have been left hidden by another page
    // or by the change of parent above.
    if (b.currentViewMode == 0) {
        if (b.fileTableView) {
            b.fileTableView->show();
            if (hasRows)
                b.fileTableView->reloadData();
        }
        if (page.collectionScrollView)
            page.collectionScrollView->hide();
    } else if (b.currentViewMode == 1) {
        if (b.fileTableView)
            b.fileTableView->hide();
        // Called before the grid is shown, as in viewModeChanged, so a reload takes place while it
        // is still out of sight.
        grid().reloadFileCollectionViewIfStale();
        if (page.collectionScrollView) {
            page.collectionScrollView->show();
            if (hasRows)
                page.collectionScrollView->update();
        }
    }
}
