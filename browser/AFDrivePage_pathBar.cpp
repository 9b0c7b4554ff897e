// The path bar above the drive list: back, forward and refresh, then the path of the folder shown
// as crumbs that fit the bar's width (AFBreadcrumbFitter decides the form).
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFBreadcrumbPath.h"
#include "browser/AFDrivePageState.h"
#include "browser/BrowserState.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "ui/AFTopNavigationButton.h"

#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Side of the three navigation buttons and also the height of the path container, so crumbs and
// buttons share one row.
constexpr int kButtonSize = 28;
constexpr std::chrono::milliseconds kRetryDelay{100};
// Wait between a window resize and the new fitting of the crumbs, giving the container time to
// take its new width.
constexpr std::chrono::milliseconds kRefitDelay{200};

// A crumb: a borderless button in the accent colour; its tooltip is the crumb's path.
class CrumbButton : public QPushButton {
public:
    CrumbButton(const AFBreadcrumb &crumb, QWidget *parent) : QPushButton(crumb.name, parent)
    {
        setObjectName(QStringLiteral("pathButton"));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(platform::ui::systemFont(12));
        setToolTip(crumb.path);
        setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; color: %1; background: transparent; }")
                          .arg(platform::ui::controlAccentColor().name()));
        // Must stay last: font and style sheet padding both change the size hint. updatePathLabel
        // places the crumbs by this fixed width and height, with no layout to correct them.
        setFixedSize(sizeHint());
    }
};

} // namespace

// Uses the same 12-pixel-size argument as CrumbButton's font, so the two must change together or
// the fitter will misjudge what fits. The 16 covers the button's padding of 4 on each side and
// leaves some slack: text 50 wide counts as 66.
double AFDrivePage::estimateWidthForText(const QString &text)
{
    return QFontMetricsF(platform::ui::systemFont(12)).horizontalAdvance(text) + 16;
}

// Can be called before the page state exists, and then returns an empty string.
QString AFDrivePage::currentPath() const
{
    return m_drivePage ? m_drivePage->currentPath : QString();
}

// Builds the row with an empty path container; the crumbs come later from updatePathLabel. The
// area is created without a parent, so whoever takes it from the page state has to place it in the
// window.
void AFDrivePage::setupBreadcrumbArea()
{
    using namespace platform::ui;
    AFDrivePageState &page = drivePageState();
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("breadcrumbArea"));
    area->setFixedHeight(40);
    Layer::of(area)->setBackgroundColor(controlBackgroundColor());
    QPointer<AFDrivePage> weakSelf(this);
    // One row per button: object name, icon, action name and the method to call. The loop lays the
    // buttons out in this order, from the leading edge on.
    const struct {
        const char *name, *icon, *action;
        void (AFDrivePage::*handler)(QObject *);
    } buttons[] = {{"backButton", "chevron.left", "goBack:", &AFDrivePage::goBack},
                   {"forwardButton", "chevron.right", "goForward:", &AFDrivePage::goForward},
                   {"refreshButton", "arrow.clockwise", "refreshFileList:", &AFDrivePage::refreshFileList}};
    QWidget *previous = nullptr;
    std::vector<LayoutConstraintPtr> constraints;
    for (const auto &spec : buttons) {
        auto *button = AFTopNavigationButton::buttonWithIcon(QString::fromLatin1(spec.icon), area);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setAction(this, spec.action, [weakSelf, handler = spec.handler](Button *sender) {
            if (weakSelf)
                (weakSelf.data()->*handler)(sender);
        });
        // Each button hangs on the one before it, and the first on the area's edge. With a width
        // of 28 and a gap of 4 they start at 0, 32 and 64, and the last ends at 92.
        constraints.push_back(previous ? leadingAnchor(button).constraintEqualTo(trailingAnchor(previous), 4)
                                       : leadingAnchor(button).constraintEqualTo(leadingAnchor(area)));
        constraints.push_back(centerYAnchor(button).constraintEqualTo(centerYAnchor(area)));
        constraints.push_back(widthAnchor(button).constraintEqualToConstant(kButtonSize));
        constraints.push_back(heightAnchor(button).constraintEqualToConstant(kButtonSize));
        previous = button;
    }
    auto *container = new QWidget(area);
    container->setObjectName(QStringLiteral("pathContainerView"));
    // Crumbs are positioned by coordinates, so anything wider than estimated is cut off here
    // instead of being painted over its surroundings.
    Layer::of(container)->setMasksToBounds(true);
    // After the loop, previous is the refresh button. The container therefore starts at 92 + 12 =
    // 104 and takes the remaining width less 12: 484 in an area 600 wide.
    constraints.push_back(leadingAnchor(container).constraintEqualTo(trailingAnchor(previous), 12));
    constraints.push_back(trailingAnchor(container).constraintEqualTo(trailingAnchor(area), -12));
    constraints.push_back(centerYAnchor(container).constraintEqualTo(centerYAnchor(area)));
    constraints.push_back(heightAnchor(container).constraintEqualToConstant(kButtonSize));
    LayoutConstraint::activateConstraints(constraints);
    page.breadcrumbArea = area;
    page.pathContainerView = container;
    // The lists point at widgets of an earlier container, so they are emptied when a new one takes
    // its place.
    page.pathButtons.clear();
    page.pathSeparators.clear();
    m_drive.breadcrumbArea = area;
    updateNavigationButtonStates();
}

// Changes only the text and the crumbs. Unlike navigateToPath, it leaves the navigation history
// alone.
void AFDrivePage::updateCloudPathDisplay(const QList<AFFileNodePtr> &pathNodes)
{
    drivePageState().currentPath = AFBreadcrumbPath::pathTextForNodes(pathNodes);
    updatePathLabel();
}

void AFDrivePage::updateRootPathDisplay()
{
    drivePageState().currentPath = AFBreadcrumbPath::kRootPathText;
    updatePathLabel();
}

// Shows the path and records it in the history if there is one; it does not load the folder
// itself.
void AFDrivePage::navigateToPath(const QString &pathText)
{
    AFDrivePageState &page = drivePageState();
    page.currentPath = pathText;
    updatePathLabel();
    if (!page.hasNavigationHistory)
        return;
    // Going somewhere new drops the entries ahead of the current one. With A, B, C, D and index 1,
    // D and C are removed, the new path becomes the third entry and the index moves to 2.
    while (page.navigationHistory.size() > page.currentHistoryIndex + 1)
        page.navigationHistory.removeLast();
    page.navigationHistory.append(pathText);
    page.currentHistoryIndex = page.navigationHistory.size() - 1;
}

// Draws the bar anew from currentPath. It can be called at any time: without a laid-out container
// it leaves the bar empty and tries again later.
void AFDrivePage::updatePathLabel()
{
    AFDrivePageState &page = drivePageState();
    QWidget *container = page.pathContainerView;
    // Clear what the bar shows.
    if (container) {
        for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
    }
    // The widgets behind these pointers have just been deleted, so the lists must be emptied
    // before any return below.
    page.pathButtons.clear();
    page.pathSeparators.clear();

    const QList<AFBreadcrumb> crumbs = AFBreadcrumbPath::crumbsForPath(page.currentPath, QDir::home().dirName());
    if (crumbs.isEmpty())
        return;
    // Not laid out yet: try again shortly, once per pending retry.
    if (!container || container->width() <= 0) {
        // A retry that is already waiting reads currentPath when it runs, so it will draw the
        // newest path and no second timer is needed.
        if (page.pathRetryPending)
            return;
        page.pathRetryPending = true;
        QPointer<AFDrivePage> weakSelf(this);
        platform::DispatchQueue::main()->after(kRetryDelay, [weakSelf] {
            if (!weakSelf)
                return;
            // Cleared before the call below. Otherwise a container still without width would hit
            // the pending check and the retries would stop.
            weakSelf->drivePageState().pathRetryPending = false;
            weakSelf->updatePathLabel();
        });
        return;
    }
    const AFBreadcrumbFitter fitter(&AFDrivePage::estimateWidthForText);
    // The result may differ from the full crumb list, so everything below uses layout.crumbs, not
    // crumbs.
    const AFBreadcrumbFitter::Layout layout = fitter.fit(crumbs, container->width());
    QPointer<AFDrivePage> weakSelf(this);
    int x = 0;
    for (qsizetype i = 0; i < layout.crumbs.size(); ++i) {
        if (i > 0) {
            auto *separator = new QLabel(QStringLiteral(">"), container);
            separator->setObjectName(QStringLiteral("pathSeparator"));
            separator->setFont(platform::ui::systemFont(12));
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
            separator->setPalette(palette);
            separator->setAlignment(Qt::AlignCenter);
            // Each separator takes 4 + 12 + 6 = 22 between two crumbs. After a first crumb 40 wide
            // it sits at 44, and the next crumb starts at 62.
            x += 4;
            separator->setGeometry(x, (container->height() - separator->sizeHint().height()) / 2, 12,
                                   separator->sizeHint().height());
            x += 12 + 6;
            // A child added to a parent that is already visible stays hidden until shown, and
            // there is no layout here to do it.
            separator->show();
            page.pathSeparators << separator;
        }
        const AFBreadcrumb &crumb = layout.crumbs.at(i);
        auto *button = new CrumbButton(crumb, container);
        button->move(x, (container->height() - button->height()) / 2);
        x += button->width();
        // Copied because crumb refers into the local layout, which is gone by the time of a click.
        const QString path = crumb.path;
        connect(button, &QPushButton::clicked, this, [weakSelf, path] {
            if (weakSelf)
                weakSelf->pathButtonClicked(path);
        });
        button->show();
        page.pathButtons << button;
    }
}

// A crumb without a path, or the one for the folder already shown, does nothing. So does a path
// for which no folder is found.
void AFDrivePage::pathButtonClicked(const QString &crumbPath)
{
    if (crumbPath.isEmpty() || crumbPath == drivePageState().currentPath)
        return;
    if (const std::optional<QString> folder = convertSimulatedPathToCloudCid(crumbPath))
        navigateToCloudDirectory(*folder);
}

// Looks the path up among the nodes of the current path, or in an empty list while there is no
// browse state. An empty optional means no match, which is different from an empty ID.
std::optional<QString> AFDrivePage::convertSimulatedPathToCloudCid(const QString &pathText) const
{
    return AFBreadcrumbPath::folderIDForPath(pathText, m_browse ? m_browse->currentPathNodes : AFFileNodeList());
}

// Every notification schedules its own refit and none is cancelled. The extra ones only redraw the
// same crumbs at the width then in force.
void AFDrivePage::windowDidResize(const platform::Notification &)
{
    // The labels strip starts again at its beginning.
    if (QWidget *tags = m_browser.tagsContainer) {
        for (auto *scroll : tags->findChildren<QAbstractScrollArea *>(Qt::FindDirectChildrenOnly)) {
            scroll->horizontalScrollBar()->setValue(0);
            scroll->verticalScrollBar()->setValue(0);
        }
    }
    // The page may be destroyed before either the main-queue call or the delayed one runs, so each
    // checks the pointer again.
    QPointer<AFDrivePage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        platform::DispatchQueue::main()->after(kRefitDelay, [weakSelf] {
            if (weakSelf)
                weakSelf->updatePathLabel();
        });
    });
}
