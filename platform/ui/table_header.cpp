/*
 * Draws a header section through the cell registered for its logical index, and leaves it to
 * QHeaderView when there is none or the cell was destroyed, which its QPointer then reports as
 * null.
 */
#include "platform/ui/table_header.h"

#include <QPainter>

namespace platform::ui {

TableHeaderView::TableHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

void TableHeaderView::setHeaderCell(int logicalIndex, HeaderCell *cell)
{
    if (cell)
        m_cells.insert(logicalIndex, cell);
    else
        m_cells.remove(logicalIndex);
    viewport()->update();
}

HeaderCell *TableHeaderView::headerCell(int logicalIndex) const
{
    return m_cells.value(logicalIndex);
}

void TableHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    HeaderCell *cell = headerCell(logicalIndex);
    if (!cell) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Keeps a cell's pen, clip or transform changes from reaching the sections painted after it.
    painter->save();
    cell->drawWithFrame(Rect(rect.x(), rect.y(), rect.width(), rect.height()), viewport(), *painter);
    painter->restore();
}

} // namespace platform::ui
