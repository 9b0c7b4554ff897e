// The drive page's sidebar: the storage card, the common functions and the label area; the toggle
// that collapses and restores it and moves between its two homes; the card's clicks.
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFAllFilesHeaderView.h"
#include "browser/AFDrivePageState.h"
#include "browser/BrowserState.h"
#include "platform/ui/button.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFUITheme.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QVariantAnimation>

// Builds the sidebar once and then drives it from clicks. Setup stores the sidebar, the card, the
// panel and the label area in the page's state before the toggle is created, because the toggle is
// parented to the sidebar and lined up with the card. A toggle click flips one collapsed flag and
// animates the sidebar's width; when the animation ends or is cut short, that flag decides whether
// the toggle sits in the sidebar or in the main area. Clicks on the card and the panel come in
// through small router objects that hold only a weak pointer to the page.
Q_DECLARE_LOGGING_CATEGORY(lcDrivePage)

using platform::ui::LayoutConstraint;

namespace {

// Width the sidebar opens to, and the end value of the expanding animation; collapsing ends at 0.
constexpr int kSidebarWidth = 380;
constexpr int kToggleAnimationMs = 300;
// Used both as the current directory and as the folder to load when the card is clicked, so the
// two always agree.
const QString kRootFolderID = QStringLiteral("0");

// The card's clicks go to the window.
class HeaderCardRouter : public AFAllFilesHeaderViewDelegate {
public:
    explicit HeaderCardRouter(AFDrivePage *window) : m_window(window) {}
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
    // Turns null when the window is destroyed, so a click that arrives after that is dropped
    // instead of reaching a dead object.
    QPointer<AFDrivePage> m_window;
};

// The common-functions panel's answers go to the window's router.
class CommonFunctionsRouter : public AFCommonFunctionsViewDelegate {
public:
    explicit CommonFunctionsRouter(AFDrivePage *controller) : m_controller(controller) {}
    void commonFunctionsView(AFCommonFunctionsView *view, const QString &function) override
    {
        // Unlike the card's clicks, these go to the object returned by the window's context(), not
        // to a method of the page itself.
        if (m_controller)
            m_controller->context().commonFunctionsViewDidClickFunction(view, function);
    }

private:
    QPointer<AFDrivePage> m_controller;
};

} // namespace

// ---- sidebar ----------------------------------------------------------------------------------

void AFDrivePage::setupFileSidebar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileSidebarView"));
    Layer::of(view)->setBackgroundColor(AFUITheme::backgroundCard());
    auto *header = AFAllFilesHeaderView::headerView(view);
    page.headerDelegate = std::make_shared<HeaderCardRouter>(this);
    header->setDelegate(page.headerDelegate);
    m_drive.allFilesHeaderView = header;
    auto *panel = AFCommonFunctionsView::functionsView(view);
    m_drive.commonFunctionsDelegate = std::make_shared<CommonFunctionsRouter>(this);
    panel->setObjectName(QStringLiteral("commonFunctionsView"));
    // The panel is handed a raw pointer, so the shared pointer in m_drive is what keeps the router
    // alive; it must not be reset while the panel can still call its delegate.
    panel->setDelegate(m_drive.commonFunctionsDelegate.get());
    panel->show();
    m_drive.commonFunctionsView = panel;
    // The label area: its content comes with the labels; here it is placed and kept empty.
    auto *tags = new QWidget(view);
    tags->setObjectName(QStringLiteral("tagsContainer"));
    Layer::of(tags)->setMasksToBounds(true);
    m_browser.tagsContainer = tags;
    // The parts are stacked from the top, and the label area takes the height that is left. With a
    // 300-high panel it starts at kHeight + 364 (8 + kHeight + 8 + 300 + 48) and ends 20 above the
    // sidebar's bottom. At the full width of 380 it runs from 10 to 360, so it is 350 wide.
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
    setupTagsSection();
    setupNewSidebarToggleButton();
}

void AFDrivePage::setupNewSidebarToggleButton()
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
    QPointer<AFDrivePage> weakSelf(this);
    toggle->setAction(this, "newSidebarToggleClicked:", [weakSelf](Button *sender) {
        if (weakSelf)
            weakSelf->newSidebarToggleClicked(sender);
    });
    page.customSidebarToggleButton = toggle;
    // The size constraints are kept in the page state because every move between homes switches
    // them off and on again together with the position constraints.
    page.customToggleWidthConstraint = widthAnchor(toggle).constraintEqualToConstant(12);
    page.customToggleHeightConstraint = heightAnchor(toggle).constraintEqualToConstant(28);
    LayoutConstraint::activateConstraints({page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    // The toggle has no position until this first move, which also shows it.
    moveToggleButtonToSidebar();
}

// Moves the toggle into `home` with the two position constraints given.
static void rehomeToggle(AFDrivePageState &page, QWidget *home, platform::ui::LayoutConstraintPtr horizontal,
                         platform::ui::LayoutConstraintPtr vertical)
{
    // The caller builds the new position constraints while the toggle still has its old parent;
    // they are activated only after the reparenting, when toggle and home share a hierarchy.
    QWidget *toggle = page.customSidebarToggleButton;
    if (!toggle || !home)
        return;
    std::vector<platform::ui::LayoutConstraintPtr> old;
    // Both are null on the first move, so only those that exist are collected.
    for (const auto &constraint : {page.customToggleTrailingConstraint, page.customToggleTopConstraint})
        if (constraint)
            old.push_back(constraint);
    LayoutConstraint::deactivateConstraints(old);
    LayoutConstraint::deactivateConstraints({page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    toggle->setParent(home);
    // This slot holds whichever horizontal constraint is in force: a trailing one in the sidebar,
    // a leading one in the main area.
    page.customToggleTrailingConstraint = std::move(horizontal);
    page.customToggleTopConstraint = std::move(vertical);
    LayoutConstraint::activateConstraints({page.customToggleTrailingConstraint, page.customToggleTopConstraint,
                                           page.customToggleWidthConstraint, page.customToggleHeightConstraint});
    // QWidget::setParent hides the widget, so it has to be shown again; raising it keeps it above
    // the siblings it now shares a parent with.
    toggle->show();
    toggle->raise();
    platform::ui::layoutSubtreeIfNeeded(home);
}

// Places the toggle in the main area, 4 from the left and 11 from the top. A collapsed sidebar is
// hidden along with its children, so a toggle left inside it could not be clicked to bring it
// back.
void AFDrivePage::moveToggleButtonToToolbar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    QWidget *main = m_drive.fileMainArea;
    QWidget *toggle = page.customSidebarToggleButton;
    if (!main || !toggle)
        return;
    rehomeToggle(page, main, leadingAnchor(toggle).constraintEqualTo(leadingAnchor(main), 4),
                 topAnchor(toggle).constraintEqualTo(topAnchor(main), 11));
}

void AFDrivePage::moveToggleButtonToSidebar()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    QWidget *sidebar = m_drive.fileSidebarView;
    QWidget *toggle = page.customSidebarToggleButton;
    if (!sidebar || !toggle)
        return;
    QWidget *header = m_drive.allFilesHeaderView;
    // The toggle sits flush with the sidebar's right edge and so travels with it during a
    // collapse. Without a card it falls back to 8 from the top, the same offset the card has.
    rehomeToggle(page, sidebar, trailingAnchor(toggle).constraintEqualTo(trailingAnchor(sidebar)),
                 header ? topAnchor(toggle).constraintEqualTo(topAnchor(header))
                        : topAnchor(toggle).constraintEqualTo(topAnchor(sidebar), 8));
}

// The file sidebar at `width`: the split view gives the rest to the main area.
static void applyFileSidebarWidth(QWidget *sidebar, QWidget *split, int width)
{
    if (!sidebar)
        return;
    // A fixed width sets minimum and maximum together, so the split view cannot stretch or shrink
    // the sidebar between animation steps.
    sidebar->setFixedWidth(std::max(0, width));
    if (split) {
        // The split view's own size has not changed, so Qt would send it no resize event. One with
        // equal old and new sizes is delivered at once to make it lay out its children again.
        QResizeEvent relayout(split->size(), split->size());
        QCoreApplication::sendEvent(split, &relayout);
    }
}

void AFDrivePage::newSidebarToggleClicked(QObject *)
{
    AFDrivePageState &page = drivePageState();
    // Flipped before the running animation is stopped, because stopping it runs its completion at
    // once and that reads this flag.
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
        running->stop();
        // An animation that is stopped early does not emit finished, so the handler that normally
        // deletes it never runs.
        running->deleteLater();
    }
    // A finished collapse left the sidebar hidden; it must be visible before its width starts to
    // grow.
    if (!collapsed)
        sidebar->show();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kToggleAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts from the present width, so a reversal does not jump: a collapse interrupted at 200
    // expands from 200 to 380, again over the full 300 ms. An undisturbed collapse from 380 passes
    // 190 at 150 ms.
    animation->setStartValue(sidebar->width());
    animation->setEndValue(collapsed ? 0 : kSidebarWidth);
    QPointer<QWidget> split = m_drive.fileSplitView.data();
    QPointer<QWidget> weakSidebar = sidebar;
    connect(animation, &QVariantAnimation::valueChanged, this, [weakSidebar, split](const QVariant &value) {
        applyFileSidebarWidth(weakSidebar, split, value.toInt());
    });
    QPointer<AFDrivePage> weakSelf(this);
    // At its end the animation leaves the sidebar at its final width; an animation cut short by
    // another click leaves that to the new one. Either way the toggle then goes to the home of the
    // state current at that moment.
    auto complete = [weakSelf, weakSidebar, split, collapsed](bool ranToTheEnd) {
        if (!weakSelf)
            return;
        if (ranToTheEnd) {
            applyFileSidebarWidth(weakSidebar, split, collapsed ? 0 : kSidebarWidth);
            if (collapsed && weakSidebar)
                weakSidebar->hide();
        }
        // Reads the live flag, not the captured one. When a collapse is cut short by a click, the
        // captured value is still true but the flag is already false, so the toggle stays with the
        // sidebar.
        if (weakSelf->drivePageState().sidebarCollapsed)
            weakSelf->moveToggleButtonToToolbar();
        else
            weakSelf->moveToggleButtonToSidebar();
    };
    connect(animation, &QVariantAnimation::finished, this, [animation, complete] {
        complete(true);
        animation->deleteLater();
    });
    connect(animation, &QAbstractAnimation::stateChanged, this,
            [animation, complete](QAbstractAnimation::State now, QAbstractAnimation::State) {
                // Stopped is also reported at a natural end, but then the current time equals the
                // duration and finished does the work. Only a stop before 300 ms counts as cut
                // short, so each run completes by one path.
                if (now == QAbstractAnimation::Stopped && animation->currentTime() < animation->duration())
                    complete(false);
            });
    page.sidebarAnimation = animation;
    animation->start();
}

// ---- the storage card's clicks ------------------------------------------------------------------

void AFDrivePage::allFilesHeaderViewDidClickMainArea(AFAllFilesHeaderView *header)
{
    // Returns the window to the first page of the root folder. The modes, the panel's selection
    // and the current function are cleared first, and directory, page and sort order are stored
    // before the load is requested.
    BrowserState &b = browserState();
    // Search and filter results are left before the root is shown.
    if (b.isSearchMode)
        exitSearchMode();
    if (b.isFilterMode)
        exitFilterMode();
    if (header)
        header->setSelected(true);
    if (auto *panel = qobject_cast<AFCommonFunctionsView *>(m_drive.commonFunctionsView.data()))
        panel->clearSelection();
    m_drive.currentCommonFunction.clear();
    hideTagsArea();
    m_context.hideAllContentPages();
    showFileHomePage();
    m_browser.currentCloudDirectoryID = kRootFolderID;
    m_browser.currentPage = 1;
    // A sort order already chosen is kept; only an empty one falls back to file name, ascending.
    if (m_browser.currentSortField.isEmpty()) {
        m_browser.currentSortField = QStringLiteral("file_name");
        m_browser.currentSortAscending = true;
    }
    loadDirectoryPage(kRootFolderID, 1);
}

void AFDrivePage::allFilesHeaderViewDidClickFileType(AFAllFilesHeaderView *, const QString &title)
{
    // noquote() writes the title as plain text, without the quotes and escapes QDebug puts around
    // a QString.
    qCInfo(lcDrivePage).noquote() << QStringLiteral("点击文件类型过滤按钮: %1").arg(title);
    hideTagsArea();
}
