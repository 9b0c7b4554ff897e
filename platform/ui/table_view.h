#pragma once

#include <QPointer>
#include <QTableView>

#include <memory>
#include <optional>

class QAbstractTableModel;
class QPainter;

// A table in the manner of NSTableView with view-based cells: a data source answers the row count
// and builds a fresh cell for each visible cell; nothing is pushed into the cells as values and no
// cell is kept for a row out of sight. Rows have one height for the whole table.
//
// A cell is either a drawn cell (TableCell: what the cell shows, painted by the table, no widget)
// or a view (a widget placed over the cell). Plain cells are drawn: building, placing and deleting
// a dozen widgets per row on every page and every scroll step is what made view-only tables slow.
// Views are for cells that hold controls.
//
// Clicks: the row is selected first, then the action is sent (single click on release, double
// action on the double click; the release that ends a double click sends nothing more). A control
// inside a cell takes its own clicks, so it acts without replacing the selection.

namespace platform::ui {

class TableView;
class TableHeaderView;

struct TableColumn {
    QString identifier;
    QString title;
    int width = 100;
    // The column that takes the table's spare width (at least `width`); the others keep theirs.
    bool stretches = false;
    // Above 0, the least width of the column. A stretching column is never squeezed below it (the
    // table scrolls sideways instead, or its last columns go past the edge when it may not).
    // Any other column, when the table is too narrow for every column at its width, gives up width
    // down to it before a stretching column is squeezed, so that the columns after it stay in
    // sight; it never grows past `width`.
    int minWidth = 0;
};

// What one drawn cell shows. Built by the data source for a visible cell, painted by the table
// over the row's background, and dropped with the row.
class TableCell {
public:
    virtual ~TableCell() = default;
    // `rect` is the cell's rectangle in the painter's coordinates; `selected`: the row's state.
    virtual void paint(QPainter &painter, const QRect &rect, bool selected) const = 0;
    // A control drawn in the cell: whether `pos` (the table viewport's coordinates) falls on it.
    // A click on a control (press and release on it) calls activate() instead of selecting the
    // row or sending the table's action.
    virtual bool hitsControl(const QPoint &, const QRect &) const { return false; }
    virtual void activate() {}
    // The cell while the pointer rests on its control; drawn as usual unless the cell says more.
    virtual void paintHovered(QPainter &painter, const QRect &rect, bool selected) const { paint(painter, rect, selected); }
    // The tip for the point `pos` (viewport coordinates) of the cell; none when empty.
    virtual QString toolTip(const QPoint &, const QRect &) const { return QString(); }
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual qint64 numberOfRowsInTableView(TableView *table) = 0;
    // A drawn cell, or nullptr to ask for a view instead. Asked first.
    virtual std::unique_ptr<TableCell> cellForTableColumn(TableView *, const QString &, qint64) { return nullptr; }
    // A new view for the cell, or nullptr for an empty cell. The table owns the view.
    virtual QWidget *viewForTableColumn(TableView *table, const QString &columnIdentifier, qint64 row) = 0;
    virtual double heightOfRow(TableView *table, qint64 row) = 0;
};

class TableView : public QTableView {
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource *dataSource);
    void setColumns(const QList<TableColumn> &columns);
    QList<TableColumn> columns() const { return m_columns; }
    int columnIndex(const QString &identifier) const;

    // Asks the data source again for the count and rebuilds the visible cells.
    void reloadData();
    // Rebuilds one visible cell (nothing for a cell out of sight) and repaints its rectangle.
    void reloadCell(qint64 row, const QString &columnIdentifier);

    // Scrolls the rows so that `offset` (horizontal, vertical) is the visible rectangle's origin.
    // The rows are laid out first: after a reload the scroll range is still the old rows' until
    // the table's delayed layout has run.
    void scrollToOffset(const QPoint &offset);

    qint64 numberOfRows() const { return m_rowCount; }
    // Rows that meet the visible rectangle, first and last; (-1, -1) when none.
    QPair<qint64, qint64> visibleRowRange() const;
    // Cells alive now, drawn or views (all of them belong to visible rows).
    qint64 liveCellViewCount() const { return m_cells.size() + m_drawnCells.size(); }
    QWidget *cellView(qint64 row, const QString &columnIdentifier) const;
    // The drawn cell of a visible row, or nullptr.
    const TableCell *cell(qint64 row, const QString &columnIdentifier) const;

    // The header, which draws a column through its header cell when it has one.
    TableHeaderView *tableHeaderView() const;

    // The line under every row (none when invalid).
    void setHorizontalGridColor(const QColor &color);

    QList<qint64> selectedRows() const;
    void selectRows(const QList<qint64> &rows, bool extend);
    void deselectAll();
    qint64 clickedRow() const { return m_clickedRow; }
    int clickedColumn() const { return m_clickedColumn; }
    // The keys held at the last click (of action or doubleAction).
    Qt::KeyboardModifiers clickedModifiers() const { return m_clickedModifiers; }

    // The header arrow: column identifier and direction, or an empty identifier for none.
    void setSortIndicator(const QString &columnIdentifier, bool ascending);
    QString sortIndicatorColumn() const { return m_sortColumn; }

signals:
    void action(qint64 row, int column);
    void doubleAction(qint64 row);
    void columnClicked(const QString &columnIdentifier);
    void selectionDidChange();
    void visibleRowsChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;

private:
    void syncCellViews();
    void dropCellViews();
    void releaseCell(const QPair<qint64, int> &key);
    void buildCell(qint64 row, int column);
    // The drawn cell whose control is under `pos`, as its key; nullopt when none.
    std::optional<QPair<qint64, int>> controlAt(const QPoint &pos) const;
    void placeCellViews();
    // The drawn control under the pointer, repainted as it comes and goes.
    void setHoveredControl(const std::optional<QPair<qint64, int>> &control);
    void stretchColumns();

    class Model;
    class Delegate;
    Model *m_model = nullptr;
    TableViewDataSource *m_dataSource = nullptr;
    QList<TableColumn> m_columns;
    qint64 m_rowCount = 0;
    QHash<QPair<qint64, int>, QPointer<QWidget>> m_cells;
    QHash<QPair<qint64, int>, std::shared_ptr<TableCell>> m_drawnCells;
    qint64 m_clickedRow = -1;
    int m_clickedColumn = -1;
    Qt::KeyboardModifiers m_clickedModifiers;
    bool m_releaseEndsDoubleClick = false;
    std::optional<QPair<qint64, int>> m_pressedControl;
    std::optional<QPair<qint64, int>> m_hoveredControl;
    QString m_sortColumn;
    QColor m_gridColor;
};

} // namespace platform::ui
