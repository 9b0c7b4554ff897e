#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QVector>

#include <memory>
#include <optional>

namespace platform::ui {
class TableCell;
}

// The recent-operations list: one column of drawn rows whose heights differ by row (date rows,
// summary rows, operation rows), at most one selected row, and a control per cell (the folder
// link). Row offsets are summed once per reload, so a reload of thousands of rows and every
// scroll step cost only the rows in sight; cells are built for visible rows and dropped with them.
class AFRecentOperationTable : public QAbstractScrollArea {
    Q_OBJECT
public:
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual qint64 numberOfRowsInTableView(AFRecentOperationTable *table) = 0;
        virtual double heightOfRow(AFRecentOperationTable *table, qint64 row) = 0;
        virtual bool shouldSelectRow(AFRecentOperationTable *table, qint64 row) = 0;
        // The drawn cell of a row, or nullptr for an empty row.
        virtual std::unique_ptr<platform::ui::TableCell> cellForRow(AFRecentOperationTable *table, qint64 row) = 0;
    };

    explicit AFRecentOperationTable(QWidget *parent = nullptr);
    ~AFRecentOperationTable() override;

    void setDataSource(DataSource *dataSource) { m_dataSource = dataSource; }
    // Asks the data source again for the rows and their heights and redraws.
    void reloadData();

    qint64 numberOfRows() const { return m_offsets.size() - 1; }
    // The height of every row together.
    int contentHeight() const { return m_offsets.last(); }
    // A row's rectangle in the viewport's coordinates (invalid past the rows).
    QRect rectOfRow(qint64 row) const;
    // The row at a point of the viewport, or -1.
    qint64 rowAt(const QPoint &viewportPoint) const;
    // The cell of a row (built on first use, dropped when the row leaves the view), or nullptr.
    const platform::ui::TableCell *cellOfRow(qint64 row);

    // -1 when none.
    qint64 selectedRow() const { return m_selectedRow; }
    // Selects a row the data source allows (and tells the listeners); -1 clears.
    void selectRow(qint64 row);
    void scrollRowToVisible(qint64 row);

signals:
    void selectionDidChange();
    // The visible part moved, or the user scrolled the wheel over a list too short to move.
    void boundsDidChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBar();
    void dropHiddenCells();
    void setHoveredRow(qint64 row);
    std::optional<qint64> controlRowAt(const QPoint &point);
    qint64 neighbourSelectableRow(qint64 from, int step) const;

    DataSource *m_dataSource = nullptr;
    QVector<int> m_offsets{0}; // top of each row, then the end of the last one
    QHash<qint64, std::shared_ptr<platform::ui::TableCell>> m_cells;
    qint64 m_selectedRow = -1;
    qint64 m_hoveredControlRow = -1;
    qint64 m_pressedControlRow = -1;
};
