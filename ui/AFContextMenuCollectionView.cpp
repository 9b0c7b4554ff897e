#include "ui/AFContextMenuCollectionView.h"

#include "platform/ui/tracking.h"
#include "ui/AFContextMenuRules.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>

namespace {
Q_LOGGING_CATEGORY(lcCollectionView, "halvern.ui.contextmenu.collection")
}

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
    if (event->buttons() == Qt::NoButton)
        m_hoveredIndexPath = indexAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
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
    return m_menu;
}

void AFContextMenuCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    QPointer<QMenu> menu = menuForEvent(*event);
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
