/*
 * Lays items out as an icon grid and gives right clicks and movement keys selection rules of their
 * own. A right press is swallowed; the context-menu event then runs menuForEvent, which adjusts
 * the selection, informs the delegate and hands back the menu to pop up. For the keyboard,
 * selectionDidChange keeps the current item where the last selection ended, so the next key starts
 * there, while m_keyMoving mutes it during key presses. Hovering follows mouse moves and is reset
 * by the tracking area's exit handler.
 */
#include "ui/AFContextMenuCollectionView.h"

#include "platform/ui/tracking.h"
#include "ui/AFContextMenuRules.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QScopedValueRollback>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcCollectionView, "halvern.ui.contextmenu.collection")

// The keys that move through the items, by the end each takes when nothing is selected.
enum class MoveKeyEnd { None, First, Last };

// Home counts as forward and End as backward, so with nothing selected Home still lands on the
// first item and End on the last. Any other key gives None and keeps Qt's handling.
MoveKeyEnd moveKeyEnd(int key)
{
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_PageDown:
        return MoveKeyEnd::First;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_End:
    case Qt::Key_PageUp:
        return MoveKeyEnd::Last;
    default:
        return MoveKeyEnd::None;
    }
}
} // namespace

using platform::ui::TrackingArea;

AFContextMenuCollectionView::AFContextMenuCollectionView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setupTrackingArea();
}

AFContextMenuCollectionView::~AFContextMenuCollectionView() = default;

void AFContextMenuCollectionView::setupTrackingArea()
{
    delete m_trackingArea;
    m_trackingArea = new TrackingArea(viewport(), {},
                                      TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow |
                                          TrackingArea::InVisibleRect);
    m_trackingArea->setExitedHandler([this](TrackingArea &) { mouseExited(); });
}

void AFContextMenuCollectionView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // In a window: pointer moves reach the view.
    viewport()->setMouseTracking(true);
}

void AFContextMenuCollectionView::mouseExited()
{
    m_hoveredIndexPath = QPersistentModelIndex();
}

void AFContextMenuCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the hovered item stays as it was, so a drag doesn't change it. Over
    // empty space indexAt gives an invalid index, which clears it.
    if (event->buttons() == Qt::NoButton)
        m_hoveredIndexPath = indexAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void AFContextMenuCollectionView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    // Qt's setModel also comes through here with a fresh selection model. The old one is
    // disconnected first, or its changes would go on moving the current item.
    if (QItemSelectionModel *old = this->selectionModel())
        disconnect(old, &QItemSelectionModel::selectionChanged, this, nullptr);
    QListView::setSelectionModel(selectionModel);
    if (selectionModel)
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection &selected, const QItemSelection &) { selectionDidChange(selected); });
}

void AFContextMenuCollectionView::selectionDidChange(const QItemSelection &selected)
{
    // The keys set the current item themselves.
    if (m_keyMoving || !selectionModel())
        return;
    // From the item the selection last reached; when it only shrank, from the last item still in
    // it unless the current one is; with nothing selected, from nowhere (the keys then take the
    // first or the last item).
    QModelIndex from;
    if (const QModelIndexList added = selected.indexes(); !added.isEmpty()) {
        // Growing the selection from row 2 to rows 2 to 5 reports rows 3 to 5 as added, so the
        // keys go on from row 5.
        from = added.last();
    } else if (selectionModel()->hasSelection()) {
        if (selectionModel()->isSelected(currentIndex()))
            return;
        const QModelIndexList kept = selectionModel()->selectedIndexes();
        // With rows 1, 4 and 7 selected and 7 current, toggling 7 off leaves 1 and 4, and row 4
        // becomes the start.
        from = *std::max_element(kept.begin(), kept.end(),
                                 [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    }
    if (from == currentIndex())
        return;
    // Only where the keys start: the view stays where it is.
    const bool scrolls = hasAutoScroll();
    // The view scrolls to a new current item while auto scroll is on, so it is switched off for
    // this one change and the previous setting put back.
    setAutoScroll(false);
    // NoUpdate leaves the selection alone, so this change doesn't bring selectionChanged back into
    // this method.
    selectionModel()->setCurrentIndex(from, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void AFContextMenuCollectionView::keyPressEvent(QKeyEvent *event)
{
    // Stays raised through the base class's handling and drops on every return path; otherwise
    // selectionDidChange could replace the current item the key has just set.
    const QScopedValueRollback<bool> moving(m_keyMoving, true);
    // With nothing selected a move key selects an end of the items.
    const MoveKeyEnd end = moveKeyEnd(event->key());
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // Ctrl is left out because it moves without selecting; with no model or no rows the key goes
    // on to the base class.
    if (selectionMode() == MultiSelection && end != MoveKeyEnd::None && !(event->modifiers() & Qt::ControlModifier)
        && selectionModel() && !selectionModel()->hasSelection() && rows > 0) {
        // With 12 items, Down takes row 0 and Up takes row 11.
        const int row = end == MoveKeyEnd::First ? 0 : rows - 1;
        selectionModel()->setCurrentIndex(model()->index(row, modelColumn(), rootIndex()), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags AFContextMenuCollectionView::selectionCommand(const QModelIndex &index,
                                                                                const QEvent *event) const
{
    // A multiple selection's own rule moves the keys without selecting anything.
    if (selectionMode() == MultiSelection && event && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (moveKeyEnd(key->key()) != MoveKeyEnd::None) {
            // Ctrl is tested before Shift, so Ctrl+Shift moves without selecting.
            if (key->modifiers() & Qt::ControlModifier)
                return QItemSelectionModel::NoUpdate;
            if (key->modifiers() & Qt::ShiftModifier)
                return QItemSelectionModel::Select;
            return QItemSelectionModel::ClearAndSelect;
        }
    }
    return QListView::selectionCommand(index, event);
}

QModelIndexList AFContextMenuCollectionView::selectionIndexPaths() const
{
    return selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
}

void AFContextMenuCollectionView::setSelectionIndexPaths(const QModelIndexList &indexPaths)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    for (const QModelIndex &index : indexPaths)
        selection.select(index, index);
    // The whole list goes in as one selection that replaces the old one, so an empty list clears
    // it; menuForEvent relies on this for empty space.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QMenu *AFContextMenuCollectionView::menuForEvent(const QContextMenuEvent &event)
{
    qCInfo(lcCollectionView).noquote() << QStringLiteral("[AFContextMenuCollectionView] menuForEvent 调用");
    const QModelIndex indexPath = indexAt(event.pos());
    const bool onItem = indexPath.isValid();
    const bool selected = onItem && selectionModel() && selectionModel()->isSelected(indexPath);
    if (onItem)
        qCInfo(lcCollectionView).noquote()
            << QStringLiteral("[AFContextMenuCollectionView] 右键点击项目，索引：%1").arg(indexPath.row());
    else
        qCInfo(lcCollectionView).noquote() << QStringLiteral("[AFContextMenuCollectionView] 右键点击空白区域");

    switch (AFContextMenuRules::gridSelectionForRightClick(onItem, selected)) {
    case AFContextMenuRules::GridSelection::Keep:
        qCInfo(lcCollectionView).noquote()
            << QStringLiteral("[AFContextMenuCollectionView] 项目已选中，保持多选状态 - 当前选中数量：%1")
                   .arg(selectionIndexPaths().size());
        break;
    case AFContextMenuRules::GridSelection::SelectOnlyClicked:
        setSelectionIndexPaths({indexPath});
        qCInfo(lcCollectionView).noquote()
            << QStringLiteral("[AFContextMenuCollectionView] 切换到单选模式，索引：%1").arg(indexPath.row());
        break;
    case AFContextMenuRules::GridSelection::Clear:
        setSelectionIndexPaths({});
        break;
    }
    if (AFContextMenuRules::gridTellsDelegate(onItem)) {
        if (AFContextMenuCollectionViewDelegate *delegate = m_contextMenuDelegate.get())
            delegate->collectionViewDidRightClickAtIndexPath(this, indexPath, event);
    }
    // Read after the delegate has run, so a menu it installed with setMenu during the call is the
    // one shown.
    return m_menu;
}

void AFContextMenuCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    QPointer<QMenu> menu = menuForEvent(*event);
    // popup returns at once instead of waiting for a choice. A null or empty menu shows nothing,
    // yet the event is accepted, which keeps it from the parent widget.
    if (menu && !menu->isEmpty())
        menu->popup(event->globalPos());
    event->accept();
}

void AFContextMenuCollectionView::mousePressEvent(QMouseEvent *event)
{
    // A right press changes nothing by itself; the context-menu event that follows applies the
    // selection rules.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}
