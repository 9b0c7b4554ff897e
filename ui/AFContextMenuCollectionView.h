#pragma once

#include "ui/AFWeakDelegate.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

class AFContextMenuCollectionView;
class QContextMenuEvent;
#include <QMenu>

namespace platform::ui {
class TrackingArea;
}

class AFContextMenuCollectionViewDelegate {
public:
    virtual ~AFContextMenuCollectionViewDelegate() = default;
    // Optional. A right click landed on the item at `indexPath`, after the selection rules ran and
    // before the view's menu is shown: the place to prepare that menu.
    virtual void collectionViewDidRightClickAtIndexPath(AFContextMenuCollectionView *view, const QModelIndex &indexPath,
                                                        const QContextMenuEvent &event)
    {
        Q_UNUSED(view) Q_UNUSED(indexPath) Q_UNUSED(event)
    }
};

// The drive grid: a right click on a selected item keeps the selection (a multi-selection
// survives), on another item selects it alone, on empty space clears it; the delegate hears of
// right clicks on items; the menu shown is the view's own. Items are laid out as icons with
// several selectable at once.
//
// In a multiple selection (where a click toggles an item) the arrow keys, Home, End, Page Up and
// Page Down move the selection: the item reached is selected alone, with Shift it is added, with
// Ctrl the keys move without selecting. They start from the item the last selection by the
// pointer or the code reached; with nothing selected, the keys going forward take the first item
// and those going back the last.
class AFContextMenuCollectionView : public QListView {
    Q_OBJECT
public:
    explicit AFContextMenuCollectionView(QWidget *parent = nullptr);
    ~AFContextMenuCollectionView() override;

    AFContextMenuCollectionViewDelegate *contextMenuDelegate() const { return m_contextMenuDelegate.get(); }
    void setContextMenuDelegate(AFContextMenuCollectionViewDelegate *delegate) { m_contextMenuDelegate.set(delegate); }

    // The view's own menu, shown on right clicks (not owned).
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }

    // The item under the pointer; invalid when the pointer is elsewhere.
    QModelIndex hoveredIndexPath() const { return m_hoveredIndexPath; }

    QModelIndexList selectionIndexPaths() const;
    void setSelectionIndexPaths(const QModelIndexList &indexPaths);

    // Applies the selection rules for a right click and returns the menu to show (may be null).
    QMenu *menuForEvent(const QContextMenuEvent &event);

    void setupTrackingArea();
    void updateTrackingAreas() { setupTrackingArea(); }

    void setSelectionModel(QItemSelectionModel *selectionModel) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;

private:
    void mouseExited();
    void selectionDidChange(const QItemSelection &selected);

    AFWeakDelegate<AFContextMenuCollectionViewDelegate> m_contextMenuDelegate;
    QPointer<QMenu> m_menu;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
    QPersistentModelIndex m_hoveredIndexPath;
    bool m_keyMoving = false;
};
