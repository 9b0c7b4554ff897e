#include "platform/ui/table_view.h"

#include "platform/ui/table_header.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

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

// Paints the row's background and selection, the horizontal grid line, then the drawn cell.
class TableView::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TableView *table) : QStyledItemDelegate(table), m_table(table) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cells carry no values: only the selection is drawn under them (the viewport fills
        // its own background).
        if (option.state.testFlag(QStyle::State_Selected))
            painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        if (m_table->m_gridColor.isValid()) {
            // The line's colour laid over the table's background once, then filled as an opaque
            // rectangle: a translucent line would be blended (and rasterised on worker threads) for
            // every cell of every frame.
            const QColor base = option.palette.color(QPalette::Base);
            const QColor line = m_table->m_gridColor;
            const qreal a = line.alphaF();
            const QColor opaque = QColor::fromRgbF(float(line.redF() * a + base.redF() * (1 - a)),
                                                   float(line.greenF() * a + base.greenF() * (1 - a)),
                                                   float(line.blueF() * a + base.blueF() * (1 - a)));
            painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), opaque);
        }
        const auto it = m_table->m_drawnCells.constFind(qMakePair(qint64(index.row()), index.column()));
        if (it == m_table->m_drawnCells.constEnd())
            return;
        painter->save();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        if (m_table->m_hoveredControl == it.key())
            (*it)->paintHovered(*painter, option.rect, selected);
        else
            (*it)->paint(*painter, option.rect, selected);
        painter->restore();
    }

private:
    TableView *m_table;
};

TableView::TableView(QWidget *parent) : QTableView(parent), m_model(new Model(this))
{
    // Header cells of the caller's choice (a select-all checkbox) draw through this header.
    setHorizontalHeader(new TableHeaderView(Qt::Horizontal, this));
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the window's next control, as a table does on the desktop: it
    // does not walk the cells (which moved the selection, row by row, for ever).
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Drawn controls show when the pointer rests on them.
    viewport()->setMouseTracking(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < m_columns.size())
            emit columnClicked(m_columns.at(section).identifier);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The clicked row belongs to the click that made it: a selection moved by the keyboard, a
        // right click or the code no longer names it (a click's own press changes the selection
        // before its release sets the row again).
        m_clickedRow = -1;
        m_clickedColumn = -1;
        emit selectionDidChange();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeCellViews(); });
}

TableView::~TableView() = default;

TableHeaderView *TableView::tableHeaderView() const
{
    return qobject_cast<TableHeaderView *>(horizontalHeader());
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
}

namespace {

void fitStretchingColumns(TableView &table)
{
    // A stretching column shares the width the others leave, down to its least width when it has
    // one. Without one it never gets narrower than its own width in a table that may scroll
    // sideways (past that the table scrolls instead of squeezing it to a few pixels), and is
    // squeezed down to the header's least in a table that may not.
    // The other columns count with the widths they really have: the header never makes a column
    // narrower than its least section, which follows the header's font and may exceed the width
    // a column asked for. Those with a least width give up width first, as far as the others at
    // their own widths would not fit.
    const QList<TableColumn> columns = table.columns();
    const bool scrolls = table.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int available = table.viewport()->width();
    const int leastSection = table.horizontalHeader()->minimumSectionSize();
    const auto narrows = [](const TableColumn &column) { return !column.stretches && column.minWidth > 0; };
    int fixed = 0;
    int stretching = 0;
    int wanted = 0;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).stretches) {
            ++stretching;
            wanted += columns.at(i).width;
        } else {
            fixed += narrows(columns.at(i)) ? std::max(columns.at(i).width, leastSection) : table.columnWidth(i);
        }
    }
    int excess = std::max(0, fixed + wanted - available);
    for (int i = 0; i < columns.size(); ++i) {
        if (!narrows(columns.at(i)))
            continue;
        const int full = std::max(columns.at(i).width, leastSection);
        const int give = std::clamp(excess, 0, full - std::max(columns.at(i).minWidth, leastSection));
        excess -= give;
        fixed -= give;
        if (table.columnWidth(i) != full - give)
            table.setColumnWidth(i, full - give);
    }
    if (stretching == 0)
        return;
    const int share = std::max(0, available - fixed) / stretching;
    for (int i = 0; i < columns.size(); ++i) {
        if (!columns.at(i).stretches)
            continue;
        const TableColumn &column = columns.at(i);
        const int least = column.minWidth > 0 ? std::max(leastSection, column.minWidth)
                                              : (scrolls ? column.width : leastSection);
        if (table.columnWidth(i) != std::max(share, least))
            table.setColumnWidth(i, std::max(share, least));
    }
}

} // namespace

void TableView::setColumns(const QList<TableColumn> &columns)
{
    dropCellViews();
    m_model->reset([&] { m_columns = columns; });
    bool stretching = false;
    for (int i = 0; i < m_columns.size(); ++i) {
        setColumnWidth(i, m_columns.at(i).width);
        horizontalHeader()->setSectionResizeMode(i, QHeaderView::Fixed);
        stretching = stretching || m_columns.at(i).stretches;
    }
    horizontalHeader()->setStretchLastSection(!stretching && !m_columns.isEmpty());
    fitStretchingColumns(*this);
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
    // The rows may now hold other records: a click made before the reload names none of them.
    m_clickedRow = -1;
    m_clickedColumn = -1;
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
    const auto [first, last] = visibleRowRange();
    if (column < 0 || row < first || row > last)
        return;
    releaseCell(key);
    buildCell(row, column);
    viewport()->update(visualRect(m_model->index(int(row), column)));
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

const TableCell *TableView::cell(qint64 row, const QString &columnIdentifier) const
{
    return m_drawnCells.value(qMakePair(row, columnIndex(columnIdentifier))).get();
}

void TableView::setHorizontalGridColor(const QColor &color)
{
    m_gridColor = color;
    viewport()->update();
}

QList<qint64> TableView::selectedRows() const
{
    // From the selection's ranges: asking the selection model for its selected rows tests every
    // row against every range, which with thousands of checked rows took a large part of a second.
    const int lastColumn = int(m_columns.size()) - 1;
    QList<qint64> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (wholeRows || selectionModel()->isRowSelected(row, QModelIndex()))
                rows << row;
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TableView::selectRows(const QList<qint64> &rows, bool extend)
{
    // Neighbouring rows go in as one range.
    QList<qint64> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QItemSelection selection;
    const int lastColumn = int(m_columns.size()) - 1;
    for (qsizetype i = 0; i < sorted.size() && lastColumn >= 0;) {
        const qint64 first = sorted[i];
        qint64 last = first;
        while (++i < sorted.size() && sorted[i] <= last + 1)
            last = std::max(last, sorted[i]);
        const qint64 top = std::max<qint64>(first, 0);
        const qint64 bottom = std::min<qint64>(last, m_rowCount - 1);
        if (top <= bottom)
            selection.select(m_model->index(int(top), 0), m_model->index(int(bottom), lastColumn));
    }
    const auto flags = (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    if (selection.isEmpty() && !extend) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(selection, flags);
    // The arrow keys go on from the row the code selected, as from one the user clicked. The
    // view keeps its place: only the keys' starting point moves.
    if (!extend && !selection.isEmpty()) {
        const int row = selection.last().bottom();
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
        setAutoScroll(scrolls);
    }
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    // With no row selected, Down selects the first row and Up the last, whatever row the view
    // took as current when it got the focus (Down went to the second row).
    const bool plainArrow = (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)
                            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plainArrow && m_rowCount > 0 && !selectionModel()->hasSelection()) {
        selectRows({event->key() == Qt::Key_Down ? 0 : m_rowCount - 1}, false);
        scrollTo(currentIndex());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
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

std::optional<QPair<qint64, int>> TableView::controlAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return std::nullopt;
    const auto key = qMakePair(qint64(index.row()), index.column());
    const auto it = m_drawnCells.constFind(key);
    if (it == m_drawnCells.constEnd() || !(*it)->hitsControl(pos, visualRect(index)))
        return std::nullopt;
    return key;
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    // A press on a drawn control belongs to the control: the selection stays as it is.
    m_pressedControl.reset();
    if (event->button() == Qt::LeftButton) {
        if (const auto control = controlAt(event->position().toPoint())) {
            m_pressedControl = control;
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        setHoveredControl(controlAt(event->position().toPoint()));
    if (m_pressedControl) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedControl && event->button() == Qt::LeftButton) {
        const auto pressed = *m_pressedControl;
        m_pressedControl.reset();
        m_releaseEndsDoubleClick = false;
        event->accept();
        if (controlAt(event->position().toPoint()) == pressed) {
            // The cell is looked up again: the control's work may reload the table.
            if (const std::shared_ptr<TableCell> cell = m_drawnCells.value(pressed))
                cell->activate();
        }
        return;
    }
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
    m_clickedModifiers = event->modifiers();
    emit action(m_clickedRow, m_clickedColumn);
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click on a control is one more press of the control.
    if (event->button() == Qt::LeftButton) {
        if (const auto control = controlAt(event->position().toPoint())) {
            m_pressedControl = control;
            event->accept();
            return;
        }
    }
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_releaseEndsDoubleClick = true;
    const QPoint pos = event->position().toPoint();
    m_clickedRow = rowAt(pos.y());
    m_clickedColumn = columnAt(pos.x());
    m_clickedModifiers = event->modifiers();
    emit doubleAction(m_clickedRow);
}

bool TableView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        setHoveredControl(std::nullopt);
        break;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const auto it = m_drawnCells.constFind(qMakePair(qint64(index.row()), index.column()));
        if (index.isValid() && it != m_drawnCells.constEnd()) {
            const QRect rect = visualRect(index);
            const QString tip = (*it)->toolTip(help->pos(), rect);
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, viewport(), rect);
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

void TableView::scrollToOffset(const QPoint &offset)
{
    executeDelayedItemsLayout();
    updateGeometries();
    horizontalScrollBar()->setValue(offset.x());
    verticalScrollBar()->setValue(offset.y());
}

void TableView::setHoveredControl(const std::optional<QPair<qint64, int>> &control)
{
    if (control == m_hoveredControl)
        return;
    for (const auto &key : {m_hoveredControl, control})
        if (key)
            viewport()->update(visualRect(m_model->index(int(key->first), key->second)));
    m_hoveredControl = control;
}

void TableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0) {
        m_hoveredControl.reset(); // the next move finds the control under the pointer again
        syncCellViews();
        emit visibleRowsChanged();
    }
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitStretchingColumns(*this);
    syncCellViews();
    emit visibleRowsChanged();
}

void TableView::buildCell(qint64 row, int column)
{
    if (!m_dataSource)
        return;
    const auto key = qMakePair(row, column);
    const QString &identifier = m_columns.at(column).identifier;
    if (std::unique_ptr<TableCell> drawn = m_dataSource->cellForTableColumn(this, identifier, row)) {
        m_drawnCells.insert(key, std::shared_ptr<TableCell>(std::move(drawn)));
        return;
    }
    QWidget *view = m_dataSource->viewForTableColumn(this, identifier, row);
    if (!view)
        return;
    // A control in a cell that took the focus would make its row current, and so the selection;
    // cells act on clicks without it.
    view->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : view->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    // Placed over the cell by the table itself: an index widget would cost a persistent index
    // and a delayed relayout of every other cell.
    view->setParent(viewport());
    view->setGeometry(visualRect(m_model->index(int(row), column)));
    view->show();
    m_cells.insert(key, view);
}

void TableView::syncCellViews()
{
    const auto [first, last] = visibleRowRange();
    const auto outOfSight = [first, last](const QPair<qint64, int> &key) { return key.first < first || key.first > last; };
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (outOfSight(it.key())) {
            if (it.value())
                delete it.value().data();
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_drawnCells.begin(); it != m_drawnCells.end();)
        it = outOfSight(it.key()) ? m_drawnCells.erase(it) : std::next(it);
    if (first < 0)
        return;
    for (qint64 row = first; row <= last; ++row) {
        for (int column = 0; column < m_columns.size(); ++column) {
            const auto key = qMakePair(row, column);
            if (!m_cells.contains(key) && !m_drawnCells.contains(key))
                buildCell(row, column);
        }
    }
}

void TableView::placeCellViews()
{
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (it.value())
            it.value()->setGeometry(visualRect(m_model->index(int(it.key().first), it.key().second)));
    }
}

void TableView::updateGeometries()
{
    QTableView::updateGeometries();
    placeCellViews();
}

void TableView::releaseCell(const QPair<qint64, int> &key)
{
    // Deleted at once, not left for a later turn of the event loop.
    m_drawnCells.remove(key);
    if (QPointer<QWidget> view = m_cells.take(key))
        delete view.data();
}

void TableView::dropCellViews()
{
    for (const QPointer<QWidget> &view : std::as_const(m_cells))
        delete view.data();
    m_cells.clear();
    m_drawnCells.clear();
}

} // namespace platform::ui
