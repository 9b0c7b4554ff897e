#pragma once

#include <QPointer>
#include <QTableView>

class QAbstractTableModel;

// A table in the manner of NSTableView with view-based cells: a data source answers the row count
// and builds a fresh view for each visible cell; nothing is pushed into the cells as values and no
// view is kept for a row out of sight. Rows have one height for the whole table.
//
// Clicks: the row is selected first, then the action is sent (single click on release, double
// action on the double click; the release that ends a double click sends nothing more). A control
// inside a cell takes its own clicks, so it acts without replacing the selection.

namespace platform::ui {

class TableView;

struct TableColumn {
    QString identifier;
    QString title;
    int width = 100;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual qint64 numberOfRowsInTableView(TableView *table) = 0;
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
    // Rebuilds one visible cell (nothing for a cell out of sight).
    void reloadCell(qint64 row, const QString &columnIdentifier);

    qint64 numberOfRows() const { return m_rowCount; }
    // Rows that meet the visible rectangle, first and last; (-1, -1) when none.
    QPair<qint64, qint64> visibleRowRange() const;
    // Cell views alive now (all of them belong to visible rows).
    qint64 liveCellViewCount() const { return m_cells.size(); }
    QWidget *cellView(qint64 row, const QString &columnIdentifier) const;

    QList<qint64> selectedRows() const;
    void selectRows(const QList<qint64> &rows, bool extend);
    void deselectAll();
    qint64 clickedRow() const { return m_clickedRow; }
    int clickedColumn() const { return m_clickedColumn; }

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
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncCellViews();
    void dropCellViews();
    void releaseCell(const QPair<qint64, int> &key);
    QWidget *buildCell(qint64 row, int column);

    class Model;
    Model *m_model = nullptr;
    TableViewDataSource *m_dataSource = nullptr;
    QList<TableColumn> m_columns;
    qint64 m_rowCount = 0;
    QHash<QPair<qint64, int>, QPointer<QWidget>> m_cells;
    qint64 m_clickedRow = -1;
    int m_clickedColumn = -1;
    bool m_releaseEndsDoubleClick = false;
    QString m_sortColumn;
};

} // namespace platform::ui
