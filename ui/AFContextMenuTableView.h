#pragma once

#include "ui/AFWeakDelegate.h"

#include <QPointer>
#include <QTableView>

#include <optional>

class AFContextMenuTableView;
class QContextMenuEvent;
#include <QMenu>

namespace platform::ui {
class TrackingArea;
}

class AFContextMenuTableViewDelegate {
public:
    virtual ~AFContextMenuTableViewDelegate() = default;
    // Optional. The menu for a right click on `row`: a menu, or nullptr for no menu at all. A
    // delegate that does not override it answers std::nullopt and leaves the table's own menu.
    virtual std::optional<QMenu *> tableViewMenuForRow(AFContextMenuTableView *tableView, qint64 row)
    {
        Q_UNUSED(tableView) Q_UNUSED(row)
        return std::nullopt;
    }
};

// A table whose context menu is asked of its delegate row by row. A right click never changes the
// selection. Off the rows, or with a delegate that has no row menus, the table's own menu shows.
class AFContextMenuTableView : public QTableView {
    Q_OBJECT
public:
    explicit AFContextMenuTableView(QWidget *parent = nullptr);
    ~AFContextMenuTableView() override;

    AFContextMenuTableViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFContextMenuTableViewDelegate *delegate) { m_delegate.set(delegate); }

    // The table's own menu (not owned).
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }

    // The row under the pointer, -1 for none.
    qint64 hoveredRow() const { return m_hoveredRow; }

    void selectRowIndexes(const QList<int> &rows, bool byExtendingSelection);

    // The menu to show for a right click (may be null).
    QMenu *menuForEvent(const QContextMenuEvent &event);

    void setupTrackingArea();
    void updateTrackingAreas() { setupTrackingArea(); }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void mouseExited();

    AFWeakDelegate<AFContextMenuTableViewDelegate> m_delegate;
    QPointer<QMenu> m_menu;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
    qint64 m_hoveredRow = -1;
};
