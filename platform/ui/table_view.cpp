#include "platform/ui/table_view.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

namespace platform::ui {

// Counts and column titles only: the cells carry no values of their own.
class TableView::Model : public QAbstractTableModel {
public:
    explicit Model(TableView *table) : QAbstractTableModel(table), m_table(table) {}

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_table->m_rowCount);
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_table->m_columns.size());
    }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_table->m_columns.size())
            return QVariant();
        return m_table->m_columns.at(section).title;
    }
    void reset(const std::function<void()> &change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    TableView *m_table;
};

TableView::TableView(QWidget *parent) : QTableView(parent), m_model(new Model(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < m_columns.size())
            emit columnClicked(m_columns.at(section).identifier);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit selectionDidChange(); });
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
}

void TableView::setColumns(const QList<TableColumn> &columns)
{
    dropCellViews();
    m_model->reset([&] { m_columns = columns; });
    for (int i = 0; i < m_columns.size(); ++i)
        setColumnWidth(i, m_columns.at(i).width);
    if (!m_columns.isEmpty())
        horizontalHeader()->setStretchLastSection(true);
    syncCellViews();
}

int TableView::columnIndex(const QString &identifier) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).identifier == identifier)
            return i;
    }
    return -1;
}

void TableView::reloadData()
{
    const QList<qint64> selected = selectedRows();
    dropCellViews();
    const qint64 count = m_dataSource ? std::max<qint64>(0, m_dataSource->numberOfRowsInTableView(this)) : 0;
    m_model->reset([&] { m_rowCount = count; });
    if (m_dataSource && count > 0)
        verticalHeader()->setDefaultSectionSize(int(m_dataSource->heightOfRow(this, 0)));
    // A reload keeps the selected rows that still exist, as NSTableView does.
    QList<qint64> kept;
    for (qint64 row : selected) {
        if (row < count)
            kept << row;
    }
    if (!kept.isEmpty())
        selectRows(kept, false);
    syncCellViews();
}

void TableView::reloadCell(qint64 row, const QString &columnIdentifier)
{
    const int column = columnIndex(columnIdentifier);
    const auto key = qMakePair(row, column);
    if (column < 0 || !m_cells.contains(key))
        return;
    releaseCell(key);
    m_cells.remove(key);
    if (QWidget *view = buildCell(row, column))
        m_cells.insert(key, view);
}

QPair<qint64, qint64> TableView::visibleRowRange() const
{
    if (m_rowCount == 0)
        return {-1, -1};
    const int first = rowAt(0);
    if (first < 0)
        return {-1, -1};
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = int(m_rowCount) - 1;
    return {first, last};
}

QWidget *TableView::cellView(qint64 row, const QString &columnIdentifier) const
{
    return m_cells.value(qMakePair(row, columnIndex(columnIdentifier)));
}

QList<qint64> TableView::selectedRows() const
{
    QList<qint64> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TableView::selectRows(const QList<qint64> &rows, bool extend)
{
    QItemSelection selection;
    for (qint64 row : rows) {
        if (row >= 0 && row < m_rowCount && !m_columns.isEmpty())
            selection.select(m_model->index(int(row), 0), m_model->index(int(row), int(m_columns.size()) - 1));
    }
    const auto flags = (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    if (selection.isEmpty() && !extend)
        selectionModel()->clearSelection();
    else
        selectionModel()->select(selection, flags);
}

void TableView::deselectAll()
{
    selectionModel()->clearSelection();
}

void TableView::setSortIndicator(const QString &columnIdentifier, bool ascending)
{
    m_sortColumn = columnIdentifier;
    const int column = columnIndex(columnIdentifier);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (m_releaseEndsDoubleClick) {
        m_releaseEndsDoubleClick = false;
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_clickedRow = rowAt(pos.y());
    m_clickedColumn = columnAt(pos.x());
    emit action(m_clickedRow, m_clickedColumn);
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_releaseEndsDoubleClick = true;
    const QPoint pos = event->position().toPoint();
    m_clickedRow = rowAt(pos.y());
    m_clickedColumn = columnAt(pos.x());
    emit doubleAction(m_clickedRow);
}

void TableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0) {
        syncCellViews();
        emit visibleRowsChanged();
    }
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    syncCellViews();
    emit visibleRowsChanged();
}

QWidget *TableView::buildCell(qint64 row, int column)
{
    if (!m_dataSource)
        return nullptr;
    QWidget *view = m_dataSource->viewForTableColumn(this, m_columns.at(column).identifier, row);
    if (!view)
        return nullptr;
    // A control in a cell that took the focus would make its row current, and so the selection;
    // cells act on clicks without it.
    view->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : view->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    setIndexWidget(m_model->index(int(row), column), view);
    return view;
}

void TableView::syncCellViews()
{
    const auto [first, last] = visibleRowRange();
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (it.key().first < first || it.key().first > last) {
            releaseCell(it.key());
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    if (first < 0)
        return;
    for (qint64 row = first; row <= last; ++row) {
        for (int column = 0; column < m_columns.size(); ++column) {
            const auto key = qMakePair(row, column);
            if (m_cells.contains(key))
                continue;
            if (QWidget *view = buildCell(row, column))
                m_cells.insert(key, view);
        }
    }
}

void TableView::releaseCell(const QPair<qint64, int> &key)
{
    // Released from the view's bookkeeping first, then deleted at once (not left for a later
    // turn of the event loop).
    QPointer<QWidget> view = m_cells.value(key);
    if (!view)
        return;
    view->hide();
    setIndexWidget(m_model->index(int(key.first), key.second), nullptr);
    delete view.data();
}

void TableView::dropCellViews()
{
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it)
        releaseCell(it.key());
    m_cells.clear();
}

} // namespace platform::ui
