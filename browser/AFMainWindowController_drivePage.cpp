// The drive page's frame: the sidebar with the storage card, the common functions and the label
// area; the sidebar toggle; the toolbar with its groups; the browser area's path bar, list, grid
// place and paging bar; list and grid; the more menu; the page put back after other pages.
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFAllFilesHeaderView.h"
#include "browser/AFDrivePageState.h"
#include "browser/BrowserState.h"
#include "app/AFDataCenter.h"
#include "platform/dispatch.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_view.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFIconManager.h"
#include "ui/AFTopNavigationButton.h"
#include "ui/AFUITheme.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

Q_LOGGING_CATEGORY(lcDrivePage, "halvern.mainwindow.drivepage")

using platform::ui::LayoutConstraint;

namespace {

// The width the sidebar opens to; the toggle animation runs between this and 0.
constexpr int kSidebarWidth = 380;
constexpr int kToolbarHeight = 50;
constexpr int kMainAreaInset = 20;
constexpr int kBreadcrumbHeight = 40;
constexpr int kPaginationHeight = 44;
constexpr int kToggleAnimationMs = 300;
constexpr int kHeaderCheckboxDelayMs = 100;
const QString kRootFolderID = QStringLiteral("0");

// The card's clicks go to the window.
class HeaderCardRouter : public AFAllFilesHeaderViewDelegate {
public:
    explicit HeaderCardRouter(AFMainWindowController *window) : m_window(window) {}
    void allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *header) override
    {
        if (m_window)
            m_window->allFilesHeaderViewDidClickMainArea(header);
    }
    void allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *header, const QString &title) override
    {
        if (m_window)
            m_window->allFilesHeaderViewDidClickFileType(header, title);
    }

private:
    // Becomes null when the window is destroyed, so a click that still arrives through this router
    // is dropped.
    QPointer<AFMainWindowController> m_window;
};

// The common-functions panel's answers go to the window's router.
class CommonFunctionsRouter : public AFCommonFunctionsViewDelegate {
public:
    explicit CommonFunctionsRouter(AFMainWindowController *controller) : m_controller(controller) {}
    void commonFunctionsView(AFCommonFunctionsView *view, const QString &function) override
    {
        if (m_controller)
            m_controller->commonFunctionsViewDidClickFunction(view, function);
    }

private:
    QPointer<AFMainWindowController> m_controller;
};

// A toolbar group's box.
QWidget *makeGroup(QWidget *toolbar, const QString &name, const QRect &frame)
{
    auto *group = new QWidget(toolbar);
    group->setObjectName(name);
    platform::ui::Layer::of(group)->setBackgroundColor(Qt::transparent);
    platform::ui::Layer::of(group)->setCornerRadius(6);
    // Groups are placed by fixed frames inside the toolbar and not by a layout, so changing one
    // group's width means moving the groups to its right by hand.
    group->setGeometry(frame);
    return group;
}

// A resource icon for a toolbar button, or a null image when the artwork is missing.
platform::ui::Image toolbarIcon(const QString &name)
{
    return AFIconManager::sharedManager().loadSVGIconForFileType(name);
}

// The menu arrow beside the upload and new buttons.
AFTopNavigationButton *makeMenuArrow(QWidget *group, int x)
{
    auto *arrow = AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.down"), group);
    arrow->setObjectName(group->objectName() + QStringLiteral(".menuArrow"));
    arrow->setIconColor(Qt::white);
    arrow->setGeometry(x, 8, 16, 24);
    return arrow;
}

// Shows the resource artwork `name` on a button; a button whose artwork is missing keeps what it
// showed. Returns whether the artwork was found.
bool applyResourceIcon(AFTopNavigationButton *button, const QString &name, const QColor &tint = {})
{
    platform::ui::Image image = button->loadSVGIcon(name);
    // Returning before anything is changed is what leaves the button's earlier symbol and colour
    // in place.
    if (image.isNull())
        return false;
    // A default QColor is invalid, so a call without a tint, as for the list and grid buttons,
    // neither marks the image as a template nor touches the icon colour.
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
    // Without the artwork the system symbol stays and takes the label colour, not `tint`: the
    // upload button's icon is white with its artwork and label-coloured without it.
    if (!applyResourceIcon(button, resource, tint))
        button->setIconColor(platform::ui::labelColor());
}

} // namespace

// The state is created on first use, so setup steps may call this in any order. The const readers
// below cannot create it and test the pointer instead.
AFDrivePageState &AFMainWindowController::drivePageState()
{
    if (!m_drivePage)
        m_drivePage = std::make_shared<AFDrivePageState>();
    return *m_drivePage;
}

qint64 AFMainWindowController::currentViewMode() const
{
    // Before the browser state exists the answer is 0, the list mode.
    return m_browse ? m_browse->currentViewMode : 0;
}

bool AFMainWindowController::isFileSidebarCollapsed() const
{
    // Without a page state the sidebar counts as open.
    return m_drivePage && m_drivePage->sidebarCollapsed;
}

// ---- sidebar ----------------------------------------------------------------------------------

void AFMainWindowController::setupFileSidebar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileSidebarView"));
    Layer::of(view)->setBackgroundColor(AFUITheme::backgroundCard());
    auto *header = AFAllFilesHeaderView::headerView(view);
    // The router is stored in the page state before the card receives it, so it lives on after
    // this function returns.
    page.headerDelegate = std::make_shared<HeaderCardRouter>(this);
    header->setDelegate(page.headerDelegate);
    m_drive.allFilesHeaderView = header;
    auto *panel = AFCommonFunctionsView::functionsView(view);
    // The panel is handed a bare pointer below, so this member is what keeps the router alive;
    // replacing it while the panel still uses the old one would leave that pointer dangling.
    m_drive.commonFunctionsDelegate = std::make_shared<CommonFunctionsRouter>(this);
    panel->setObjectName(QStringLiteral("commonFunctionsView"));
    panel->setDelegate(m_drive.commonFunctionsDelegate.get());
    panel->show();
    m_drive.commonFunctionsView = panel;
    // The label area: its content comes with the labels; here it is placed and kept empty.
    auto *tags = new QWidget(view);
    tags->setObjectName(QStringLiteral("tagsContainer"));
    Layer::of(tags)->setMasksToBounds(true);
    m_browser.tagsContainer = tags;
    // The views form one chain from top to bottom: the card 8 below the sidebar's top, the panel 8
    // below the card, and the label area from 48 below the panel to 20 above the sidebar's bottom.
    // The label area has no height of its own, so it takes whatever the panel leaves. Negative
    // constants pull trailing and bottom edges inwards.
    LayoutConstraint::activateConstraints({
        topAnchor(header).constraintEqualTo(topAnchor(view), 8),
        leadingAnchor(header).constraintEqualTo(leadingAnchor(view), 18),
        widthAnchor(header).constraintEqualToConstant(AFAllFilesHeaderView::kWidth),
        heightAnchor(header).constraintEqualToConstant(AFAllFilesHeaderView::kHeight),
        topAnchor(panel).constraintEqualTo(bottomAnchor(header), 8),
        leadingAnchor(panel).constraintEqualTo(leadingAnchor(view), 10),
        trailingAnchor(panel).constraintEqualTo(trailingAnchor(view)),
        // The panel is 300 high unless the UI kit needs more for its entries.
        heightAnchor(panel).constraintEqualToConstant(std::max(300, panel->minimumHeight())),
        topAnchor(tags).constraintEqualTo(bottomAnchor(panel), 48),
        leadingAnchor(tags).constraintEqualTo(leadingAnchor(view), 10),
        trailingAnchor(tags).constraintEqualTo(trailingAnchor(view), -20),
        bottomAnchor(tags).constraintEqualTo(bottomAnchor(view), -20),
    });
    m_drive.fileSidebarView = view;
    m_browser.isTagsVisible = false;
    // This comes last because the toggle is made a child of m_drive.fileSidebarView and lined up
    // with m_drive.allFilesHeaderView, both set above.
    setupNewSidebarToggleButton();
}

void AFMainWindowController::setupNewSidebarToggleButton()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    QWidget *sidebar = m_drive.fileSidebarView;
    auto *toggle = new Button(sidebar);
    toggle->setObjectName(QStringLiteral("customSidebarToggleButton"));
    Layer::of(toggle)->setCornerRadius(2);
    Layer::of(toggle)->setBackgroundColor(AFUITheme::backgroundCard());
    Layer::of(toggle)->setBorderWidth(1);
    Layer::of(toggle)->setBorderColor(AFUITheme::borderLight());
    toggle->setTitle(QString());
    toggle->setImagePosition(ImagePosition::ImageOnly);
    toggle->setImage(systemSymbolImage(QStringLiteral("chevron.backward")));
    toggle->setContentTintColor(QColor(142, 142, 147));
    // The callback holds the window weakly, so a click after its destruction does nothing.
    QPointer<AFMainWindowController> weakSelf(this);
    toggle->setAction(this, "newSidebarToggleClicked:", [weakSelf](Button *sender) {
        if (weakSelf)
            weakSelf->newSidebarToggleClicked(sender);
    });
    page.customSidebarToggleButton = toggle;
    // The size constraints are kept in the page state because rehomeToggle switches them off and
    // on again with each move. The position constraints are not made here; the move to the sidebar
    // below sets the first pair.
    page.customToggleWidthConstraint = widthAnchor(toggle).constraintEqualToConstant(12);
    page.customToggleHeightConstraint = heightAnchor(toggle).constraintEqualToConstant(28);
    LayoutConstraint::activateConstraints({page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    moveToggleButtonToSidebar();
}

// Moves the toggle into `home` with the two position constraints given.
static void rehomeToggle(AFDrivePageState &page, QWidget *home, platform::ui::LayoutConstraintPtr horizontal,
                         platform::ui::LayoutConstraintPtr vertical)
{
    // With no toggle or no home nothing is changed, and the old constraints stay in force.
    QWidget *toggle = page.customSidebarToggleButton;
    if (!toggle || !home)
        return;
    std::vector<platform::ui::LayoutConstraintPtr> old;
    // On the first call there are no position constraints yet, so the null ones are left out.
    for (const auto &constraint : {page.customToggleTrailingConstraint, page.customToggleTopConstraint})
        if (constraint)
            old.push_back(constraint);
    // The old position constraints tie the toggle to its former home, so they are switched off
    // before the parent changes; otherwise they would go on binding it to a view it no longer
    // belongs to.
    LayoutConstraint::deactivateConstraints(old);
    LayoutConstraint::deactivateConstraints({page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    toggle->setParent(home);
    // In spite of the field's name this is whichever horizontal constraint is in force: a trailing
    // one in the sidebar, a leading one over the main area.
    page.customToggleTrailingConstraint = std::move(horizontal);
    page.customToggleTopConstraint = std::move(vertical);
    LayoutConstraint::activateConstraints({page.customToggleTrailingConstraint, page.customToggleTopConstraint,
                                           page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    // QWidget::setParent hides the widget, so it has to be shown again. Raising it keeps it above
    // the views that share its new home and may cover the same spot.
    toggle->show();
    toggle->raise();
    platform::ui::layoutSubtreeIfNeeded(home);
}

void AFMainWindowController::moveToggleButtonToToolbar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    QWidget *main = m_drive.fileMainArea;
    QWidget *toggle = page.customSidebarToggleButton;
    if (!main || !toggle)
        return;
    // The toggle is 28 high and the toolbar 50, so a top of (50 - 28) / 2 = 11 centres it on the
    // toolbar. At 4 from the edge and 12 wide it ends at 16, clear of the toolbar, which begins at
    // kMainAreaInset = 20.
    rehomeToggle(page, main, leadingAnchor(toggle).constraintEqualTo(leadingAnchor(main), 4),
                 topAnchor(toggle).constraintEqualTo(topAnchor(main), 11));
}

void AFMainWindowController::moveToggleButtonToSidebar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    QWidget *sidebar = m_drive.fileSidebarView;
    QWidget *toggle = page.customSidebarToggleButton;
    if (!sidebar || !toggle)
        return;
    QWidget *header = m_drive.allFilesHeaderView;
    // Without the card the top is 8, the same offset setupFileSidebar gives the card, so the
    // toggle's height in the sidebar does not change.
    rehomeToggle(page, sidebar, trailingAnchor(toggle).constraintEqualTo(trailingAnchor(sidebar)),
                 header ? topAnchor(toggle).constraintEqualTo(topAnchor(header))
                        : topAnchor(toggle).constraintEqualTo(topAnchor(sidebar), 8));
}

// The file sidebar at `width`: the split view gives the rest to the main area.
static void applyFileSidebarWidth(QWidget *sidebar, QWidget *split, int width)
{
    if (!sidebar)
        return;
    // setFixedWidth sets minimum and maximum together, so the split view cannot give the sidebar
    // another width. Negative values are raised to 0.
    sidebar->setFixedWidth(std::max(0, width));
    if (split) {
        // A resize event with equal old and new sizes makes the split view lay out its parts again
        // although its own size has not changed. sendEvent delivers it before returning, so the
        // event can live on the stack.
        QResizeEvent relayout(split->size(), split->size());
        QCoreApplication::sendEvent(split, &relayout);
    }
}

void AFMainWindowController::newSidebarToggleClicked(QObject *)
{
    AFDrivePageState &page = drivePageState();
    // The flag gives the target state from the click on, not from the end of the animation. The
    // completion below reads it to decide where the toggle belongs.
    page.sidebarCollapsed = !page.sidebarCollapsed;
    const bool collapsed = page.sidebarCollapsed;
    QWidget *sidebar = m_drive.fileSidebarView;
    if (!sidebar)
        return;
    if (auto *toggle = page.customSidebarToggleButton.data()) {
        toggle->setImage(platform::ui::systemSymbolImage(collapsed ? QStringLiteral("chevron.forward")
                                                                   : QStringLiteral("chevron.backward")));
        toggle->setContentTintColor(QColor(142, 142, 147));
    }
    // A click during the animation ends it where it is; its own completion still moves the toggle.
    if (QVariantAnimation *running = page.sidebarAnimation) {
        // stop() emits stateChanged before it returns, so the old animation's complete(false) runs
        // here. The flag has been flipped already, and the toggle therefore goes to the new
        // state's home before the new animation begins.
        running->stop();
        running->deleteLater();
    }
    // A collapsed sidebar was hidden at the end of its animation, so it must be visible before it
    // can be seen to grow.
    if (!collapsed)
        sidebar->show();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kToggleAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starting from the present width lets a reversed animation continue without a jump: stopped
    // at 200 while closing, it opens from 200 to 380, again in 300 ms.
    animation->setStartValue(sidebar->width());
    animation->setEndValue(collapsed ? 0 : kSidebarWidth);
    QPointer<QWidget> split = m_drive.fileSplitView.data();
    // The lambdas hold the sidebar and the split view weakly, because either may be destroyed
    // while the animation is running; applyFileSidebarWidth accepts null for both.
    QPointer<QWidget> weakSidebar = sidebar;
    connect(animation, &QVariantAnimation::valueChanged, this, [weakSidebar, split](const QVariant &value) {
        applyFileSidebarWidth(weakSidebar, split, value.toInt());
    });
    QPointer<AFMainWindowController> weakSelf(this);
    // At its end the animation leaves the sidebar at its final width; an animation cut short by
    // another click leaves that to the new one. Either way the toggle then goes to the home of the
    // state current at that moment.
    auto complete = [weakSelf, weakSidebar, split, collapsed](bool ranToTheEnd) {
        if (!weakSelf)
            return;
        // An interrupted animation skips this part. Setting its final width or hiding the sidebar
        // now would disturb the animation that takes over from it.
        if (ranToTheEnd) {
            applyFileSidebarWidth(weakSidebar, split, collapsed ? 0 : kSidebarWidth);
            if (collapsed && weakSidebar)
                weakSidebar->hide();
        }
        // The flag is read afresh instead of using the captured `collapsed`, which belongs to the
        // click that started this animation and may be out of date.
        if (weakSelf->drivePageState().sidebarCollapsed)
            weakSelf->moveToggleButtonToToolbar();
        else
            weakSelf->moveToggleButtonToSidebar();
    };
    // Qt emits finished only when the end has been reached, so this does not run for a stopped
    // animation. The object is deleted later because it is still emitting the signal.
    connect(animation, &QVariantAnimation::finished, this, [animation, complete] {
        complete(true);
        animation->deleteLater();
    });
    connect(animation, &QAbstractAnimation::stateChanged, this,
            [animation, complete](QAbstractAnimation::State now, QAbstractAnimation::State) {
                // Tells a cut-short run from a natural end: stopped at 120 of 300 ms this calls
                // complete(false); at a natural end the current time equals the duration, and the
                // finished handler alone does the work.
                if (now == QAbstractAnimation::Stopped && animation->currentTime() < animation->duration())
                    complete(false);
            });
    page.sidebarAnimation = animation;
    animation->start();
}

// ---- main area and toolbar ----------------------------------------------------------------------

void AFMainWindowController::setupFileToolbar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    auto *toolbar = new QWidget(m_drive.fileMainArea);
    toolbar->setObjectName(QStringLiteral("fileToolbarArea"));
    Layer::of(toolbar)->setBackgroundColor(controlBackgroundColor());
    QPointer<AFMainWindowController> weakSelf(this);
    // Wraps a window action that takes a QObject into the callback a Button expects and passes the
    // button on as the sender. moreButtonClicked relies on that to place its menu.
    auto send = [weakSelf](void (AFMainWindowController::*action)(QObject *)) {
        return [weakSelf, action](Button *sender) {
            if (weakSelf)
                (weakSelf.data()->*action)(sender);
        };
    };

    // Upload: the button and its menu arrow (their actions come with the upload actions; the
    // button highlights its group).
    QWidget *upload = makeGroup(toolbar, QStringLiteral("uploadButtonContainer"), QRect(0, 5, 90, 40));
    auto *uploadButton = AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传"), upload);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    replaceIcon(uploadButton, QStringLiteral("upload_cloud"), Qt::white);
    uploadButton->titleLabel()->setTextColor(labelColor());
    uploadButton->setGeometry(6, 8, 60, 24);
    uploadButton->setAction(this, "uploadButtonClicked:", [weakSelf](Button *) {
        if (weakSelf)
            weakSelf->updateToolbarButtonSelection(weakSelf->drivePageState().uploadButtonContainer);
    });
    // x is the button's left edge, its width and a gap of 2, so 68. The arrow is 16 wide and ends
    // at 84, which leaves 6 free in the group of 90, as on the left side.
    makeMenuArrow(upload, 6 + 60 + 2);
    page.uploadButtonContainer = upload;

    // New: a new folder; the arrow's menu comes with the new-document actions.
    QWidget *create = makeGroup(toolbar, QStringLiteral("createButtonContainer"), QRect(90 + 8, 5, 88, 40));
    auto *createButton = AFTopNavigationButton::buttonWithIcon(QStringLiteral("plus"), QStringLiteral("新建"), create);
    createButton->setObjectName(QStringLiteral("createButton"));
    replaceIcon(createButton, QStringLiteral("add"), labelColor());
    createButton->setGeometry(6, 8, 58, 24);
    createButton->setAction(this, "newButtonClicked:", send(&AFMainWindowController::newButtonClicked));
    makeMenuArrow(create, 6 + 58 + 2);
    page.createButtonContainer = create;

    // Filter.
    QWidget *filter = makeGroup(toolbar, QStringLiteral("filterButtonContainer"), QRect(98 + 88 + 8, 5, 76, 40));
    auto *filterButton = new Button(filter);
    filterButton->setObjectName(QStringLiteral("filterButton"));
    filterButton->setTitle(QStringLiteral("筛选"));
    filterButton->setGeometry(8, 8, 60, 24);
    filterButton->setAction(this, "filterButtonClicked:", send(&AFMainWindowController::filterButtonClicked));
    page.filterButtonContainer = filter;

    // List or grid.
    auto *modes = new QWidget(toolbar);
    modes->setObjectName(QStringLiteral("viewModeContainer"));
    // The x positions add up by hand: upload covers 0 to 90, new 98 to 186, filter 194 to 270,
    // this box 286 to 350 and more 370 to 430. The gaps are 8, 8, 16 and 20.
    modes->setGeometry(194 + 76 + 16, 5, 64, 40);
    Layer::of(modes)->setBackgroundColor(controlBackgroundColor());
    Layer::of(modes)->setCornerRadius(6);
    Layer::of(modes)->setBorderWidth(1);
    Layer::of(modes)->setBorderColor(tertiaryLabelColor());
    // The tag is the view mode itself: viewModeChanged receives it, and it also decides which page
    // field the button is stored in. The entries must keep 0 for the list and 1 for the grid.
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
    moreButton->setAction(this, "moreButtonClicked:", send(&AFMainWindowController::moreButtonClicked));
    page.moreButtonContainer = more;

    m_drive.fileToolbarArea = toolbar;
    // The mode is set before the buttons are updated, since updateViewModeButtons reads it to
    // choose the highlighted artwork. Both button fields have been filled by then.
    browserState().currentViewMode = 0;
    updateViewModeButtons();
}

// Needs the main area and the browser area to exist and does nothing without them. The toolbar and
// the path bar are set up first, because the layout insertion and the constraints further down
// refer to them. A second call would add a second toolbar, grid and checkbox, so it is a one-time
// step.
void AFMainWindowController::setupDrivePageFrame()
{
    using namespace platform::ui;
    QWidget *main = m_drive.fileMainArea;
    QWidget *browserArea = m_drive.fileBrowserArea;
    if (!main || !browserArea)
        return;
    AFDrivePageState &page = drivePageState();
    BrowserState &b = browserState();
    setupFileToolbar();
    setupBreadcrumbArea();
    if (auto *column = qobject_cast<QVBoxLayout *>(browserArea->layout())) {
        // Index 0 puts the path bar above what the column already holds.
        column->insertWidget(0, page.breadcrumbArea);
        // The grid's place: shown instead of the list in grid mode.
        auto *grid = new QScrollArea(browserArea);
        grid->setObjectName(QStringLiteral("collectionScrollView"));
        grid->setFrameShape(QFrame::NoFrame);
        grid->hide();
        // Placed directly after the list with a stretch of 1. viewModeChanged shows one of the two
        // at a time, and the one shown fills the space between path bar and paging bar.
        column->insertWidget(column->indexOf(b.fileTableView) + 1, grid, 1);
        page.collectionScrollView = grid;
    }
    if (b.paginationView) {
        b.paginationView->setFixedHeight(kPaginationHeight);
        // Hidden until there is something to page through; showFileHomePage uses the same rule of
        // more than one page.
        b.paginationView->hide();
    }
    m_browser.currentSortField = QStringLiteral("file_name");
    m_browser.currentSortAscending = true;

    // The select-all checkbox goes into the first column's header once the header has its size.
    if (platform::ui::TableView *table = b.fileTableView) {
        // The box has no parent yet, so no widget would delete it. The delayed call below either
        // hands it to the header or deletes it.
        auto *checkbox = new QCheckBox;
        checkbox->setObjectName(QStringLiteral("headerCheckbox"));
        checkbox->setText(QString());
        page.headerCheckbox = checkbox;
        QPointer<AFMainWindowController> weakSelf(this);
        QPointer<QCheckBox> weakBox(checkbox);
        platform::DispatchQueue::main()->after(std::chrono::milliseconds(kHeaderCheckboxDelayMs), [weakSelf, weakBox] {
            if (!weakSelf || !weakBox) {
                // Reached when the window or the box is gone. If it is the box, data() is null and
                // the delete does nothing.
                delete weakBox.data();
                return;
            }
            // The table is looked up again, because the one seen before the delay may have been
            // replaced or removed.
            platform::ui::TableView *table = weakSelf->browserState().fileTableView;
            QHeaderView *header = table ? table->horizontalHeader() : nullptr;
            if (!header) {
                delete weakBox.data();
                return;
            }
            weakBox->setParent(header);
            Layer::of(weakBox)->setBackgroundColor(controlBackgroundColor());
            const QRect section(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
            // QRect::center rounds down, and the + 1 makes up for that: in a section 40 wide
            // starting at 0 the centre is 19, so the box starts at 19 - 8 + 1 = 12 and ends at 28,
            // with 12 free on either side.
            weakBox->setGeometry(section.center().x() - 8 + 1, section.center().y() - 8 + 1, 16, 16);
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
}

// ---- toolbar actions ----------------------------------------------------------------------------

void AFMainWindowController::filterButtonClicked(QObject *)
{
    // The filter menu comes with search and filter; the group is highlighted meanwhile.
    updateToolbarButtonSelection(drivePageState().filterButtonContainer);
}

QMenu *AFMainWindowController::buildMoreMenu()
{
    auto *menu = new QMenu(m_window);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setFont(platform::ui::systemFont(14));
    menu->setMinimumWidth(180);
    // The mode is read when the menu is built. moreButtonClicked builds a new menu for each click,
    // so title and icon of the last entry match the mode at that moment.
    const bool hidden = AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
    using Action = void (AFMainWindowController::*)(QObject *);
    const struct {
        QString title;
        Action action;
        QString icon;
    } items[] = {
        {QStringLiteral("文件排重"), &AFMainWindowController::fileDuplicateCheck, QStringLiteral("multiple_files")},
        {QStringLiteral("数据报告"), &AFMainWindowController::dataReport, QStringLiteral("storage_recentoperations")},
        {QStringLiteral("快捷入口管理"), &AFMainWindowController::shortcutManagement, QStringLiteral("storage_starredfiles")},
        {QStringLiteral("高级功能"), &AFMainWindowController::advancedFeatures, QStringLiteral("vip_exclusive_privileges")},
        {hidden ? QStringLiteral("退出隐藏模式") : QStringLiteral("进入隐藏模式"), &AFMainWindowController::hiddenMode,
         hidden ? QStringLiteral("hide_mode_off") : QStringLiteral("hide_mode")},
    };
    QPointer<AFMainWindowController> weakSelf(this);
    for (const auto &item : items) {
        QAction *action = menu->addAction(item.title);
        platform::ui::Image icon = toolbarIcon(item.icon);
        // An entry without artwork stays in the menu with its title alone.
        if (!icon.isNull())
            action->setIcon(QIcon(icon.pixmap(QSizeF(16, 16))));
        // The chosen entry's QAction is passed as the sender, so these handlers do not receive the
        // toolbar button.
        connect(action, &QAction::triggered, this, [weakSelf, handler = item.action, action] {
            if (weakSelf)
                (weakSelf.data()->*handler)(action);
        });
    }
    return menu;
}

void AFMainWindowController::moreButtonClicked(QObject *sender)
{
    AFDrivePageState &page = drivePageState();
    updateToolbarButtonSelection(page.moreButtonContainer);
    if (page.moreMenu)
        page.moreMenu->deleteLater();
    QMenu *menu = buildMoreMenu();
    page.moreMenu = menu;
    // QMenu emits aboutToHide before it triggers the chosen action. The queued connection puts the
    // deletion off until control is back in the event loop, so the menu and its action still exist
    // when the handler is called.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater, Qt::QueuedConnection);
    auto *button = qobject_cast<QWidget *>(sender);
    // The menu opens 5 below the button's lower left corner, or at the pointer when the sender is
    // not a widget.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height() + 5)) : QCursor::pos();
    menu->popup(at);
}

void AFMainWindowController::fileDuplicateCheck(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("文件排重功能待实现");
}

void AFMainWindowController::dataReport(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("数据报告功能待实现");
}

void AFMainWindowController::shortcutManagement(QObject *)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("快捷入口管理功能待实现");
}

void AFMainWindowController::advancedFeatures(QObject *)
{
    // The advanced settings window (files per page) comes with the settings windows.
    qCInfo(lcDrivePage).noquote() << QStringLiteral("高级功能: 高级设置窗口尚未提供");
}

void AFMainWindowController::viewModeChanged(qint64 mode)
{
    BrowserState &b = browserState();
    // Clicking the mode already in force changes nothing, so the views are not shown or hidden
    // again.
    if (mode == b.currentViewMode)
        return;
    // Stored before updateViewModeButtons runs, because that function reads the mode from the
    // browser state and not from an argument.
    b.currentViewMode = mode;
    updateViewModeButtons();
    QWidget *grid = drivePageState().collectionScrollView;
    if (mode == 0) {
        if (b.fileTableView)
            b.fileTableView->show();
        if (grid)
            grid->hide();
    } else {
        if (b.fileTableView)
            b.fileTableView->hide();
        if (grid) {
            grid->show();
            grid->update();
        }
    }
}

void AFMainWindowController::updateViewModeButtons()
{
    AFDrivePageState &page = drivePageState();
    // The chosen mode's button gets the "_blue" artwork and the other its plain one. Where an
    // image is missing, applyResourceIcon leaves the button as it was.
    const bool grid = browserState().currentViewMode == 1;
    if (page.listViewButton)
        applyResourceIcon(page.listViewButton, grid ? QStringLiteral("list") : QStringLiteral("list_blue"));
    if (page.gridViewButton)
        applyResourceIcon(page.gridViewButton, grid ? QStringLiteral("category_blue") : QStringLiteral("category"));
}

void AFMainWindowController::showStarredFilesPage()
{
    // Both conditions are needed: filterType keeps its value when filter mode is left through the
    // storage card until showFileHomePage resets it, so the number alone does not prove that the
    // filter is active.
    if (browserState().isFilterMode && m_browser.filterType == 100)
        return;
    enterFilterMode(100);
}

// ---- the page put back --------------------------------------------------------------------------

void AFMainWindowController::showFileHomePage()
{
    using namespace platform::ui;
    // The areas used below come from the layout, so it is built on demand when the page is
    // requested before any setup has run.
    if (!m_shell.hasSetupLayout)
        setupLayout();
    // Other pages are hidden before the drive page's views are fetched and shown, so this step
    // cannot hide what is restored further down.
    hideAllContentPages();
    m_browser.filterType = 0;
    QWidget *main = m_drive.fileMainArea;
    QWidget *toolbar = m_drive.fileToolbarArea;
    QWidget *browserArea = m_drive.fileBrowserArea;
    if (!main || !toolbar || !browserArea)
        return;
    AFDrivePageState &page = drivePageState();
    BrowserState &b = browserState();
    bool rebuilt = false;
    for (QWidget *area : {toolbar, browserArea}) {
        // An area may have been moved under another parent. Taking it back makes new constraints
        // necessary, which `rebuilt` records.
        if (area->parentWidget() != main) {
            area->setParent(main);
            rebuilt = true;
        }
    }
    // Constraints are added only when an area was moved or has none, so repeated visits do not
    // pile up duplicates. The set is the same as in setupDrivePageFrame, and a change to one
    // belongs in the other.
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
        const auto putBack = [column, browserArea](QWidget *view, int index, int stretch) {
            // A view that still has its parent and its place in the column is left alone, so
            // calling this on an intact page changes nothing.
            if (view && (view->parentWidget() != browserArea || column->indexOf(view) < 0)) {
                view->setParent(browserArea);
                // The index is capped at the number of items: with only the path bar in the
                // column, a request for place 2 becomes place 1.
                column->insertWidget(std::min(index, column->count()), view, stretch);
            }
        };
        // The views go back from top to bottom, so each index is counted with the views above it
        // already in place: path bar 0, list 1, grid 2.
        putBack(page.breadcrumbArea, 0, 0);
        putBack(b.fileTableView, 1, 1);
        putBack(page.collectionScrollView, 2, 1);
        // The same test as in putBack is made first, because height, visibility and page display
        // are to be set only when the bar really had to be brought back. A bar still in place
        // keeps its state.
        if (b.paginationView && (b.paginationView->parentWidget() != browserArea || column->indexOf(b.paginationView) < 0)) {
            putBack(b.paginationView, column->count(), 0);
            b.paginationView->setFixedHeight(kPaginationHeight);
            b.paginationView->setVisible(m_browser.totalPages > 1);
            if (m_browser.totalPages > 1)
                updatePaginationView();
        }
    }
    // Reparenting hides a widget, and another page may have hidden these, so they are shown
    // explicitly.
    for (QWidget *area : {toolbar, browserArea, page.breadcrumbArea.data()})
        if (area)
            area->show();
    // The toggle waits over the main area while the sidebar is collapsed.
    if (page.sidebarCollapsed && page.customSidebarToggleButton
        && page.customSidebarToggleButton->parentWidget() == main) {
        page.customSidebarToggleButton->show();
        // Areas taken back into the main area land above the toggle, which would then be covered;
        // raising it puts it on top again.
        page.customSidebarToggleButton->raise();
    }
    // Geometry is settled first, so the list is reloaded at its final size.
    layoutSubtreeIfNeeded(main);
    updateViewModeButtons();
    // Without rows the views are still switched to match the mode, but the list is not reloaded.
    const bool hasRows = !fileDataArray().isEmpty();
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
        if (page.collectionScrollView) {
            page.collectionScrollView->show();
            if (hasRows)
                page.collectionScrollView->update();
        }
    }
}

// ---- the storage card's clicks ------------------------------------------------------------------

void AFMainWindowController::allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *header)
{
    BrowserState &b = browserState();
    // Search and filter results are left before the root is shown.
    b.isSearchMode = false;
    // Both modes are cleared ahead of the page switch and the load below, so those steps start
    // from plain browsing.
    b.isFilterMode = false;
    if (header)
        header->setSelected(true);
    // The card and the panel share one selection: marking the card means clearing the panel's mark
    // and the remembered function name with it.
    if (auto *panel = qobject_cast<AFCommonFunctionsView *>(m_drive.commonFunctionsView.data()))
        panel->clearSelection();
    m_shell.currentCommonFunction.clear();
    hideTagsArea();
    hideAllContentPages();
    showFileHomePage();
    // Directory and page are set before the load starts, so the window's state already names the
    // root while the rows are being fetched.
    m_browser.currentCloudDirectoryID = kRootFolderID;
    m_browser.currentPage = 1;
    // A sort order that is already set is kept; name ascending, as set in setupDrivePageFrame,
    // applies only when there is none.
    if (m_browser.currentSortField.isEmpty()) {
        m_browser.currentSortField = QStringLiteral("file_name");
        m_browser.currentSortAscending = true;
    }
    loadDirectoryPage(kRootFolderID, 1);
}

void AFMainWindowController::allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *, const QString &title)
{
    qCInfo(lcDrivePage).noquote() << QStringLiteral("点击文件类型过滤按钮: %1").arg(title);
    hideTagsArea();
}
