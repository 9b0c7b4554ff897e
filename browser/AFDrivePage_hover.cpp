// Hover: the row or grid item under the pointer becomes the selection, the hover bar offers the
// file menu's actions after the pointer rests 0.5 s, and the window's one dispatcher gives every
// tracked view its hover look.
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveHover_p.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileCollectionViewItem.h"
#include "browser/AFHoverLooks.h"
#include "browser/BrowserState.h"
#include "platform/ui/colors.h"
#include "platform/ui/animation.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/timer.h"
#include "platform/ui/tracking.h"
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFFloatingMenuView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>

// Turns pointer movement over the list and the grid into a hovered row or item and drives the
// hover bar from it. Moves arrive through an event filter in window coordinates, and a change of
// row or item selects it and restarts a one-shot timer. When the timer fires, the remembered file
// is checked against the current rows before the bar is placed. Entering and leaving come
// separately through tracking areas, whose userInfo tells the dispatcher which looks to apply. The
// hover state is shared through AFDriveFeaturesState, and hideFloatingMenu cancels both a waiting
// timer and a visible bar.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

using platform::ui::TrackingArea;

namespace {

constexpr double kHoverDelay = 0.5;
constexpr int kListAnchorInset = 230;
constexpr int kGridAnchorInset = 10;

// Pointer moves over a view reach the window.
class MoveWatcher : public QObject {
public:
    // The watcher is a child of the view and is deleted with it, so nobody else has to keep it.
    // Mouse tracking is needed because Qt otherwise sends move events only while a button is held
    // down.
    MoveWatcher(QWidget *view, AFDrivePage *window) : QObject(view), m_window(window)
    {
        view->setMouseTracking(true);
        view->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && m_window) {
            auto *view = static_cast<QWidget *>(watched);
            const auto *move = static_cast<QMouseEvent *>(event);
            // The position is mapped to the window so that one handler can serve both the table
            // and the grid, each of which maps it back to its own viewport.
            if (QWidget *window = m_window->context().window())
                m_window->driveMouseMoved(view->mapTo(window, move->position().toPoint()), move->modifiers());
        }
        // Returning false lets the view go on to handle the move itself.
        return false;
    }

private:
    QPointer<AFDrivePage> m_window;
};

// Passes a choice made in the bar on to the page, which it holds weakly; showing and hiding are
// merely logged.
class FloatingMenuRouter : public AFFloatingMenuViewDelegate {
public:
    explicit FloatingMenuRouter(AFDrivePage *window) : m_window(window) {}
    void floatingMenuViewDidSelectMenuItem(AFFloatingMenuView *view, QAction *item, const AFFileNodePtr &node) override
    {
        if (m_window)
            m_window->floatingMenuViewDidSelectMenuItem(view, item, node);
    }
    void floatingMenuViewWillShow(AFFloatingMenuView *view) override
    {
        qCInfo(lcBrowser).noquote() << QStringLiteral("浮动菜单即将显示 floatingMenuViewWillShow: %1").arg(quintptr(view), 0, 16);
    }
    void floatingMenuViewWillHide(AFFloatingMenuView *view) override
    {
        qCInfo(lcBrowser).noquote() << QStringLiteral("浮动菜单即将隐藏 floatingMenuViewWillHide: %1").arg(quintptr(view), 0, 16);
    }

private:
    QPointer<AFDrivePage> m_window;
};

TrackingArea *installViewArea(QWidget *view, const QString &name, AFDrivePage *window)
{
    return addWindowTrackingArea(window, view, {},
                                 TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow | TrackingArea::InVisibleRect,
                                 {{QStringLiteral("view"), name}});
}

// Finds the panel by object name and returns it only while it is visible inside a parent, so a
// closed panel does not block hovering over the place it would take.
QWidget *detailPanelOf(QWidget *window)
{
    QWidget *panel = window ? window->findChild<QWidget *>(QStringLiteral("fileDetailPanel")) : nullptr;
    return panel && panel->parentWidget() && panel->isVisible() ? panel : nullptr;
}

} // namespace

// Both handlers hold the page weakly, so an area that outlives the page does nothing. The area's
// userInfo is all the page receives, so it must carry everything the dispatcher needs to find the
// widgets.
TrackingArea *addWindowTrackingArea(AFDrivePage *window, QWidget *view, const platform::ui::Rect &rect,
                                    TrackingArea::Options options, const QVariantMap &userInfo)
{
    auto *area = new TrackingArea(view, rect, options, userInfo);
    QPointer<AFDrivePage> weakWindow(window);
    area->setEnteredHandler([weakWindow](TrackingArea &a) {
        if (weakWindow)
            weakWindow->mouseEntered(a.userInfo());
    });
    area->setExitedHandler([weakWindow](TrackingArea &a) {
        if (weakWindow)
            weakWindow->mouseExited(a.userInfo());
    });
    return area;
}

// Gives -1 both when no row is hovered and when the state has not been created.
qint64 AFDrivePage::hoveredTableRow() const
{
    return m_browse && m_browse->features ? m_browse->features->hoveredTableRow : -1;
}

QMenu *AFDrivePage::fileTableContextMenu()
{
    actions().setupFileTableContextMenu(); // once per window (fileactions/)
    return driveFeatures().fileTableContextMenu;
}

void AFDrivePage::setupTableViewHoverTracking()
{
    AFDriveFeaturesState &f = driveFeatures();
    platform::ui::TableView *table = browserState().fileTableView;
    if (!table)
        return;
    // Removing the old area first allows this setup to be run again for the same table.
    delete f.tableTrackingArea;
    f.tableTrackingArea = installViewArea(table->viewport(), QStringLiteral("table"), this);
    // The mark on the viewport keeps repeated setup from adding a second watcher, which would
    // deliver each move twice. As it sits on the viewport, a replaced viewport gets a watcher of
    // its own.
    if (!table->viewport()->property("hoverWatched").toBool()) {
        new MoveWatcher(table->viewport(), this);
        table->viewport()->setProperty("hoverWatched", true);
    }
    // With no row remembered, the next move counts as a change of row even if the pointer has not
    // left its place.
    f.hoveredTableRow = -1;
}

void AFDrivePage::setupCollectionViewHoverTracking()
{
    AFDriveFeaturesState &f = driveFeatures();
    AFContextMenuCollectionView *grid = f.fileCollectionView;
    if (!grid)
        return;
    // The same scheme as for the table: the area is replaced on each run, the watcher is added
    // once per viewport.
    delete f.collectionTrackingArea;
    f.collectionTrackingArea = installViewArea(grid->viewport(), QStringLiteral("collection"), this);
    if (!grid->viewport()->property("hoverWatched").toBool()) {
        new MoveWatcher(grid->viewport(), this);
        grid->viewport()->setProperty("hoverWatched", true);
    }
    f.hoveredCollectionItem = -1;
}

void AFDrivePage::driveMouseMoved(const QPoint &location, Qt::KeyboardModifiers modifiers)
{
    AFDriveFeaturesState &f = driveFeatures();
    BrowserState &b = browserState();
    QWidget *window = m_context.window();
    // The panel is tested before the list or grid, so a pointer over it neither selects a row nor
    // lets a waiting bar appear.
    if (QWidget *panel = detailPanelOf(window); panel && panel->rect().contains(panel->mapFrom(window, location))) {
        if (f.hoverTimer)
            f.hoverTimer->invalidate();
        f.hoverTimer.reset();
        hideFloatingMenu();
        return;
    }
    // With one of these keys held, hovering adds to the selection instead of replacing it.
    const bool extend = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const QVariantList rows = fileDataArray();
    if (b.currentViewMode == 0) {
        platform::ui::TableView *table = b.fileTableView;
        if (!table || !table->parentWidget())
            return;
        const QPoint point = table->viewport()->mapFrom(window, location);
        const qint64 row = table->rowAt(point.y());
        // rowAt looks at the height alone, so the viewport test is needed to reject points beside
        // the table. The size test covers a table that still shows more rows than the data holds.
        if (row < 0 || row >= rows.size() || !table->viewport()->rect().contains(point)) {
            hideFloatingMenu();
            f.hoveredTableRow = -1;
            f.hoveredFile.reset();
            return;
        }
        // Moves within one row stop here, so the delay runs from entering the row and small
        // movements do not start it again.
        if (row == f.hoveredTableRow)
            return;
        f.hoveredTableRow = row;
        // The file is remembered beside the row number because the rows may be reloaded before the
        // timer fires.
        f.hoveredFile = AFDriveRowRecord::fileNode(rows.at(row));
        // The selection moves before the detail panel is refreshed, so the refresh runs with the
        // new row selected.
        table->selectRows({row}, extend);
        if (b.isDetailPanelExpanded) {
            qCInfo(lcBrowser).noquote() << QStringLiteral("[详情面板] 悬停行变化，刷新详情: %1").arg(row);
            actions().updateDetailPanelContent();
        }
        startHoverTimer();
        return;
    }
    AFContextMenuCollectionView *grid = f.fileCollectionView;
    if (!grid || !grid->parentWidget())
        return;
    const QModelIndex index = grid->indexAt(grid->viewport()->mapFrom(window, location));
    // Pointing at a gap between items, or at an item beyond the current data, ends the hover just
    // as leaving the rows does in the list.
    if (!index.isValid() || index.row() >= rows.size()) {
        hideFloatingMenu();
        f.hoveredCollectionItem = -1;
        f.hoveredFile.reset();
        return;
    }
    if (index.row() == f.hoveredCollectionItem)
        return;
    f.hoveredCollectionItem = index.row();
    f.hoveredFile = AFDriveRowRecord::fileNode(rows.at(index.row()));
    grid->selectionModel()->select(index, extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    startHoverTimer();
}

void AFDrivePage::startHoverTimer()
{
    AFDriveFeaturesState &f = driveFeatures();
    // Cancelling the earlier timer leaves one waiting at a time: crossing rows 3, 4 and 5 in quick
    // succession brings up a bar for row 5 alone.
    if (f.hoverTimer)
        f.hoverTimer->invalidate();
    // A timer source set in the state takes the place of the main run loop; the bar is given the
    // same source when it is created.
    platform::ui::TimerSource &timers = f.timerSource ? *f.timerSource : platform::ui::TimerSource::mainRunLoop();
    QPointer<AFDrivePage> weakSelf(this);
    f.hoverTimer = timers.scheduleOnce(kHoverDelay, [weakSelf] {
        if (weakSelf)
            weakSelf->showFloatingMenuForHoveredItem();
    });
}

void AFDrivePage::showFloatingMenuForHoveredItem()
{
    AFDriveFeaturesState &f = driveFeatures();
    BrowserState &b = browserState();
    // The one-shot timer has done its work, so its handle is dropped whichever way this method
    // ends.
    f.hoverTimer.reset();
    QWidget *window = m_context.window();
    // Asks for the cursor's present position because the timer brings none, and the panel may have
    // opened under a resting pointer without any move event.
    if (QWidget *panel = detailPanelOf(window); panel && panel->rect().contains(panel->mapFromGlobal(QCursor::pos()))) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[悬浮菜单] 鼠标在详情面板上，取消显示悬浮菜单");
        return;
    }
    QWidget *browserArea = m_drive.fileBrowserArea;
    if (!browserArea)
        return;
    const QVariantList rows = fileDataArray();
    // The bar shows only while the hovered row or item still holds the file the pointer rested on.
    const auto holdsHoveredFile = [&](qint64 index) -> AFFileNodePtr {
        // A null result stops the bar. If the pointer rested on file A in row 4 and a reload has
        // put file B there, the IDs differ and no bar appears for the wrong file.
        if (index < 0 || index >= rows.size() || !f.hoveredFile)
            return nullptr;
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(rows.at(index));
        return node && node->fileID() == f.hoveredFile->fileID() ? node : nullptr;
    };
    AFFileNodePtr node;
    QPoint anchor; // top-left coordinates of the browser area
    int visibleRight = browserArea->width(); // where the list or grid ends in the browser area
    // The view mode and its own hovered index must agree; an index left over from the other view
    // leads to the plain return below.
    if (b.currentViewMode == 0 && f.hoveredTableRow >= 0 && b.fileTableView) {
        node = holdsHoveredFile(f.hoveredTableRow);
        if (!node) {
            qCInfo(lcBrowser).noquote() << QStringLiteral("[悬浮菜单] 悬停的行已不存在，取消显示");
            return;
        }
        platform::ui::TableView *table = b.fileTableView;
        const int top = table->rowViewportPosition(int(f.hoveredTableRow));
        const int height = table->rowHeight(int(f.hoveredTableRow));
        // Anchors the bar at the row's middle height, a fixed distance in from the right edge. In
        // a viewport 900 wide, a row with top 120 and height 40 gives the point (670, 140).
        const QPoint inViewport(table->viewport()->width() - kListAnchorInset, top + height / 2);
        anchor = table->viewport()->mapTo(browserArea, inViewport);
        visibleRight = table->viewport()->mapTo(browserArea, QPoint(table->viewport()->width(), 0)).x();
    } else if (b.currentViewMode == 1 && f.hoveredCollectionItem >= 0 && f.fileCollectionView) {
        node = holdsHoveredFile(f.hoveredCollectionItem);
        AFContextMenuCollectionView *grid = f.fileCollectionView;
        // indexWidget gives null when the item has no widget, which is treated like an item that
        // is gone.
        QWidget *item = grid->indexWidget(grid->model()->index(int(f.hoveredCollectionItem), 0));
        if (!node || !item) {
            qCInfo(lcBrowser).noquote() << QStringLiteral("[悬浮菜单] 悬停的项目已不存在，取消显示");
            return;
        }
        // For an item 160 wide and 180 high this is the point (150, 90) inside the item, before
        // mapping to the browser area.
        anchor = item->mapTo(browserArea, QPoint(item->width() - kGridAnchorInset, item->height() / 2));
        visibleRight = grid->viewport()->mapTo(browserArea, QPoint(grid->viewport()->width(), 0)).x();
    } else {
        return;
    }
    // The bar is built at first use and kept until the dispatcher drops it, after which the next
    // showing builds another. The delegate is passed as a raw pointer, so the shared pointer in
    // the state has to keep it alive as long as the bar; it is reused for later bars.
    if (!f.floatingMenuView) {
        AFFloatingMenuViewOptions options;
        options.timerSource = f.timerSource;
        f.floatingMenuView = new AFFloatingMenuView(platform::ui::Rect(), nullptr, options);
        f.floatingMenuView->setObjectName(QStringLiteral("floatingMenuView"));
        if (!f.floatingMenuDelegate)
            f.floatingMenuDelegate = std::make_shared<FloatingMenuRouter>(this);
        f.floatingMenuView->setDelegate(f.floatingMenuDelegate.get());
    }
    // The bar takes its point with the origin at the view's lower left.
    f.floatingMenuView->showAtPoint(QPointF(anchor.x(), browserArea->height() - anchor.y()), node, fileTableContextMenu(), browserArea);
    // The bar stays over the list or grid: with the detail panel open, the room to their right is
    // the panel's, and a bar there covered its picture and title.
    QWidget *bar = f.floatingMenuView;
    // The parent test matters because the bar's geometry is relative to its parent and
    // visibleRight to the browser area. With visibleRight at 600, a bar 200 wide that reaches too
    // far moves to x = 390, leaving a margin of 10. On a very narrow view the left edge stays at
    // 10 instead.
    if (bar->parentWidget() == browserArea && bar->geometry().right() >= visibleRight)
        bar->move(std::max(10, visibleRight - bar->width() - 10), bar->y());
}

// Also cancels the waiting timer, so a bar that has not appeared yet will not appear either.
// Returns early when the state does not exist, as there can be no timer or bar then.
void AFDrivePage::hideFloatingMenu()
{
    if (!m_browse || !m_browse->features)
        return;
    AFDriveFeaturesState &f = *m_browse->features;
    if (f.hoverTimer)
        f.hoverTimer->invalidate();
    f.hoverTimer.reset();
    if (f.floatingMenuView && f.floatingMenuView->isVisible())
        f.floatingMenuView->hideWithAnimation(true);
}

void AFDrivePage::floatingMenuViewDidSelectMenuItem(AFFloatingMenuView *, QAction *item, const AFFileNodePtr &node)
{
    if (!node)
        return;
    BrowserState &b = browserState();
    const QVariantList rows = fileDataArray();
    qint64 found = -1;
    // Searches by file ID because the list may have been reloaded or reordered while the bar was
    // open, so the hovered row number can no longer be relied on.
    for (qint64 i = 0; i < rows.size(); ++i) {
        const AFFileNodePtr row = AFDriveRowRecord::fileNode(rows.at(i));
        if (row && row->fileID() == node->fileID()) {
            found = i;
            break;
        }
    }
    // A file that has left the list ends the choice here, and its action is not triggered.
    if (found < 0)
        return;
    // The file is selected before the action is triggered, so that an action working on the
    // selection finds it there.
    if (b.currentViewMode == 0) {
        if (b.fileTableView)
            b.fileTableView->selectRows({found}, false);
    } else if (AFContextMenuCollectionView *grid = driveFeatures().fileCollectionView) {
        grid->selectionModel()->select(grid->model()->index(int(found), 0), QItemSelectionModel::Select);
    }
    if (item)
        item->trigger();
}

// ---- the dispatcher ---------------------------------------------------------------------------------

namespace {

void applyBackground(QWidget *view, const QColor &color)
{
    if (view)
        platform::ui::Layer::of(view)->setBackgroundColor(color);
}

// A missing key or an object that is not a widget gives null, so callers have to accept null.
QWidget *widgetIn(const QVariantMap &userInfo, const QString &key)
{
    return qobject_cast<QWidget *>(userInfo.value(key).value<QObject *>());
}

// Cells link to their menus and buttons through dynamic properties, so the dispatcher needs no
// knowledge of the cell classes.
QWidget *associated(QWidget *cell, const char *key)
{
    return cell ? qobject_cast<QWidget *>(cell->property(key).value<QObject *>()) : nullptr;
}

// Fades `view` in (shown first) or out (hidden once the fade has ended) over `durationMs`; a fade
// that a newer one overtakes leaves the view to the newer one.
void fadeView(QWidget *view, bool in, int durationMs)
{
    platform::ui::Layer *layer = platform::ui::Layer::of(view);
    // Each fade takes the next number. If a fade out takes 5 and a fade in takes 6 before it ends,
    // the first one's completion finds 6 instead of 5 and does not hide the view.
    const quint64 generation = view->property("fadeGeneration").toULongLong() + 1;
    view->setProperty("fadeGeneration", generation);
    if (in)
        view->show();
    QPointer<QWidget> weakView(view);
    platform::ui::AnimationContext::runAnimationGroup(
        [layer, in, durationMs](platform::ui::AnimationContext &context) {
            // The look gives milliseconds and the animation takes seconds, so 150 becomes 0.15.
            context.setDuration(durationMs / 1000.0);
            context.animate(layer, "opacity", in ? 1.0 : 0.0);
        },
        [weakView, in, generation] {
            // The view may have been deleted during the fade, hence the weak pointer.
            if (!in && weakView && weakView->property("fadeGeneration").toULongLong() == generation)
                weakView->hide();
        });
}

} // namespace

// Applies the look of every key of `userInfo` for the pointer entering or leaving.
static void dispatchHover(AFDrivePage *window, const QVariantMap &userInfo, bool entering)
{
    using AFHoverLooks::Key;
    // One userInfo can yield several keys, each handled in turn. The HideFloatingMenu, DetailPanel
    // and View cases do not test the direction themselves, so keysFor has to return them for the
    // right one.
    for (Key key : AFHoverLooks::keysFor(userInfo, entering)) {
        const AFHoverLooks::Look look = AFHoverLooks::lookFor(key, entering);
        switch (key) {
        case Key::IconButton:
            applyBackground(widgetIn(userInfo, QStringLiteral("iconButton")), look.background);
            break;
        case Key::LinkTaskCell:
            if (QWidget *menu = associated(widgetIn(userInfo, QStringLiteral("linkTaskCell")), "hoverMenuView"))
                fadeView(menu, entering, look.durationMs);
            break;
        case Key::CellView: {
            // The open button takes the place of "查看" while the pointer is on a finished row.
            QWidget *cell = widgetIn(userInfo, QStringLiteral("cellView"));
            if (QWidget *open = associated(cell, "openButton"))
                fadeView(open, entering, look.durationMs);
            // Runs opposite to the open button, so one fades out while the other fades in over the
            // same time.
            if (QWidget *view = associated(cell, "viewButton"))
                fadeView(view, !entering, look.durationMs);
            break;
        }
        case Key::HideFloatingMenu: {
            qCInfo(lcBrowser).noquote() << QStringLiteral("[详情面板] 鼠标进入，隐藏悬浮菜单");
            window->hideFloatingMenu();
            AFDriveFeaturesState &f = window->driveFeatures();
            if (f.floatingMenuView) {
                // Takes the bar away at once instead of waiting for the animated hide started
                // above. deleteLater leaves the deletion to the event loop, and the cleared
                // pointer makes the next showing build a new bar.
                f.floatingMenuView->hide();
                f.floatingMenuView->setParent(nullptr);
                f.floatingMenuView->deleteLater();
                f.floatingMenuView = nullptr;
            }
            break;
        }
        case Key::DetailPanel:
            qCInfo(lcBrowser).noquote() << QStringLiteral("[详情面板] 鼠标离开详情面板区域");
            break;
        case Key::View: {
            window->hideFloatingMenu();
            AFDriveFeaturesState &f = window->driveFeatures();
            // Forgetting both indexes makes a return to the same row or item count as a change,
            // which selects it and starts the delay again.
            f.hoveredTableRow = -1;
            f.hoveredCollectionItem = -1;
            f.hoveredFile.reset();
            break;
        }
        case Key::TagButton:
            applyBackground(widgetIn(userInfo, QStringLiteral("tagButton")), look.background);
            break;
        case Key::ToolbarTagButton:
            applyBackground(widgetIn(userInfo, QStringLiteral("toolbarTagButton")), look.background);
            break;
        case Key::Button:
            // The button's whole style sheet is replaced, so anything else set there is lost.
            // name() gives the colour without its alpha, so a translucent look would come out
            // opaque.
            if (QWidget *button = widgetIn(userInfo, QStringLiteral("button")))
                button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; }")
                                          .arg(look.background.name(), look.title.name()));
            break;
        }
    }
}

// Reached from the handlers set in addWindowTrackingArea, so a view given an area there gets its
// look through this one path.
void AFDrivePage::mouseEntered(const QVariantMap &userInfo)
{
    dispatchHover(this, userInfo, true);
}

void AFDrivePage::mouseExited(const QVariantMap &userInfo)
{
    dispatchHover(this, userInfo, false);
}
