/*
 * Draws a column of rows of differing heights in a scroll area and turns mouse and keyboard input
 * into selection, link clicks and tool tips. reloadData() asks the data source for the row count
 * and heights and sums them into m_offsets, from which rowAt() and rectOfRow() convert between
 * viewport points and rows for painting, hit tests and scrolling. Cells are fetched on demand
 * through cellOfRow() and stay in m_cells until a reload, a resize or scrolling discards them. The
 * offsets are a snapshot, so reloadData() has to follow each change of the source's rows.
 */
#include "viewers/AFRecentOperationTable.h"

#include "platform/ui/colors.h"
#include "platform/ui/table_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

AFRecentOperationTable::AFRecentOperationTable(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanently visible bar keeps the viewport's width the same whether or not the rows
    // overflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and links would not react
    // to hovering.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

AFRecentOperationTable::~AFRecentOperationTable() = default;

void AFRecentOperationTable::reloadData()
{
    // Cells and the hovered and pressed rows are keyed by row number, which may mean another row
    // after the reload.
    m_cells.clear();
    m_hoveredControlRow = -1;
    m_pressedControlRow = -1;
    const qint64 count = m_dataSource ? std::max<qint64>(0, m_dataSource->numberOfRowsInTableView(this)) : 0;
    m_offsets.resize(count + 1);
    m_offsets[0] = 0;
    // Each height is rounded and is at least 1, so the offsets rise strictly and each pixel
    // belongs to one row. Heights 30 and 44.4 give the offsets 0, 30, 74.
    for (qint64 row = 0; row < count; ++row)
        m_offsets[row + 1] = m_offsets[row] + std::max(1, qRound(m_dataSource->heightOfRow(this, row)));
    // The selection stays on its row when the row still exists and may still be selected.
    if (m_selectedRow >= count || (m_selectedRow >= 0 && !m_dataSource->shouldSelectRow(this, m_selectedRow)))
        m_selectedRow = -1;
    updateScrollBar();
    viewport()->update();
}

QRect AFRecentOperationTable::rectOfRow(qint64 row) const
{
    if (row < 0 || row >= numberOfRows())
        return {};
    const int top = m_offsets[row] - verticalScrollBar()->value();
    return QRect(0, top, viewport()->width(), m_offsets[row + 1] - m_offsets[row]);
}

qint64 AFRecentOperationTable::rowAt(const QPoint &viewportPoint) const
{
    const int y = viewportPoint.y() + verticalScrollBar()->value();
    // The point's own y is tested as well: above a scrolled viewport it is negative although the
    // content y may still fall on a row.
    if (viewportPoint.y() < 0 || y < 0 || y >= m_offsets.last())
        return -1;
    // Finds the first offset beyond y; the row before it holds the point. With offsets 0, 30, 74,
    // y = 29 stops at index 1 and gives row 0, while y = 30 stops at index 2 and gives row 1.
    const auto it = std::upper_bound(m_offsets.cbegin(), m_offsets.cend(), y);
    return qint64(it - m_offsets.cbegin()) - 1;
}

const platform::ui::TableCell *AFRecentOperationTable::cellOfRow(qint64 row)
{
    if (row < 0 || row >= numberOfRows() || !m_dataSource)
        return nullptr;
    auto it = m_cells.find(row);
    // A null cell is stored too, so an empty row is not asked for again at each repaint. m_cells
    // keeps ownership: the returned pointer is good only until the entry is dropped.
    if (it == m_cells.end())
        it = m_cells.insert(row, std::shared_ptr<platform::ui::TableCell>(m_dataSource->cellForRow(this, row)));
    return it->get();
}

void AFRecentOperationTable::selectRow(qint64 row)
{
    // A row that is out of range or refused by the source leaves the present selection as it was.
    if (row >= 0 && (row >= numberOfRows() || !m_dataSource || !m_dataSource->shouldSelectRow(this, row)))
        return;
    const qint64 next = std::max<qint64>(-1, row);
    if (next == m_selectedRow)
        return;
    // The new row is stored before the signal, because listeners read it back through
    // selectedRow().
    m_selectedRow = next;
    viewport()->update();
    emit selectionDidChange();
}

void AFRecentOperationTable::scrollRowToVisible(qint64 row)
{
    const QRect rect = rectOfRow(row);
    if (!rect.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    // QRect::bottom() is the last pixel inside the rectangle, hence the + 1. In a viewport 300
    // high, a row with top 290 and height 30 has bottom 319, so the bar moves by 319 + 1 - 300 =
    // 20 and the row ends at pixel 299.
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() >= viewport()->height())
        bar->setValue(bar->value() + rect.bottom() + 1 - viewport()->height());
}

void AFRecentOperationTable::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setPageStep(visible);
    // Content of 500 in a viewport of 300 scrolls from 0 to 200; shorter content gets the range 0
    // to 0.
    bar->setRange(0, std::max(0, m_offsets.last() - visible));
}

void AFRecentOperationTable::dropHiddenCells()
{
    const qint64 first = rowAt(QPoint(0, 0));
    qint64 last = rowAt(QPoint(0, viewport()->height() - 1));
    // No row lies at the bottom edge when the list ends above it, so the last row closes the
    // visible range.
    if (last < 0)
        last = numberOfRows() - 1;
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (first < 0 || it.key() < first || it.key() > last)
            it = m_cells.erase(it);
        else
            ++it;
    }
}

void AFRecentOperationTable::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qint64 first = rowAt(QPoint(0, std::max(0, area.top())));
    // The damaged area starts below the last row, or there are no rows.
    if (first < 0)
        return;
    const QColor grid = platform::ui::separatorColor();
    const QColor selection = platform::ui::colorWithAlpha(platform::ui::controlAccentColor(), 0.18);
    for (qint64 row = first; row < numberOfRows(); ++row) {
        const QRect rect = rectOfRow(row);
        if (rect.top() > area.bottom())
            break;
        if (row == m_selectedRow)
            painter.fillRect(rect, selection);
        if (const platform::ui::TableCell *cell = cellOfRow(row)) {
            // Save and restore keep a cell's pen, font or clip from leaking into the next row.
            painter.save();
            if (row == m_hoveredControlRow)
                cell->paintHovered(painter, rect, row == m_selectedRow);
            else
                cell->paint(painter, rect, row == m_selectedRow);
            painter.restore();
        }
        // The line takes the row's last pixel line and is drawn after the cell, so it stays on top
        // of it.
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), grid);
    }
}

void AFRecentOperationTable::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    m_cells.clear(); // cells lay themselves out by the row's width
}

void AFRecentOperationTable::scrollContentsBy(int, int)
{
    dropHiddenCells();
    viewport()->update();
    emit boundsDidChange();
}

void AFRecentOperationTable::wheelEvent(QWheelEvent *event)
{
    const int before = verticalScrollBar()->value();
    QAbstractScrollArea::wheelEvent(event);
    // A wheel turn that moves the bar is already announced by scrollContentsBy(). This covers the
    // turn that moves nothing, at either end or in a short list, so a listener can still load
    // more.
    if (verticalScrollBar()->value() == before)
        emit boundsDidChange();
}

std::optional<qint64> AFRecentOperationTable::controlRowAt(const QPoint &point)
{
    // Off the rows this is -1, for which cellOfRow() returns nullptr and the result is empty.
    const qint64 row = rowAt(point);
    const platform::ui::TableCell *cell = cellOfRow(row);
    if (cell && cell->hitsControl(point, rectOfRow(row)))
        return row;
    return std::nullopt;
}

void AFRecentOperationTable::setHoveredRow(qint64 row)
{
    if (row == m_hoveredControlRow)
        return;
    const qint64 before = m_hoveredControlRow;
    m_hoveredControlRow = row;
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Only the two affected rows are repainted; for -1 the rectangle is empty and nothing is
    // redrawn.
    viewport()->update(rectOfRow(before));
    viewport()->update(rectOfRow(row));
}

void AFRecentOperationTable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (const auto control = controlRowAt(point)) {
        // A press on a link is only remembered, to be completed on release, and does not select
        // the row.
        m_pressedControlRow = *control;
        return;
    }
    const qint64 row = rowAt(point);
    if (row >= 0)
        selectRow(row);
}

void AFRecentOperationTable::mouseMoveEvent(QMouseEvent *event)
{
    setHoveredRow(controlRowAt(event->position().toPoint()).value_or(-1));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void AFRecentOperationTable::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of whichever button ends the pending press, so a later release cannot trigger
    // the link again.
    const qint64 pressed = std::exchange(m_pressedControlRow, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    if (controlRowAt(event->position().toPoint()) == pressed) {
        // The link fires only if press and release hit the control of the same row. value() copies
        // the shared pointer, which keeps the cell alive while activate() runs even if m_cells is
        // cleared meanwhile.
        if (auto cell = m_cells.value(pressed)) // the click may reload the rows
            cell->activate();
    }
}

void AFRecentOperationTable::leaveEvent(QEvent *event)
{
    setHoveredRow(-1);
    QAbstractScrollArea::leaveEvent(event);
}

qint64 AFRecentOperationTable::neighbourSelectableRow(qint64 from, int step) const
{
    // Starts beside `from` and skips rows the source refuses. The caller must have checked that
    // m_dataSource is set.
    for (qint64 row = from + step; row >= 0 && row < numberOfRows(); row += step) {
        if (m_dataSource->shouldSelectRow(const_cast<AFRecentOperationTable *>(this), row))
            return row;
    }
    return -1;
}

void AFRecentOperationTable::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && m_dataSource) {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        // With nothing selected, Down starts from -1 and tries row 0 first, while Up starts from
        // the row count and tries the last row first.
        const qint64 row = neighbourSelectableRow(m_selectedRow < 0 && step < 0 ? numberOfRows() : m_selectedRow, step);
        if (row >= 0) {
            selectRow(row);
            scrollRowToVisible(row);
        }
        // The arrow keys are consumed even at the end of the list; otherwise the base class would
        // scroll with them.
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool AFRecentOperationTable::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qint64 row = rowAt(help->pos());
        const platform::ui::TableCell *cell = cellOfRow(row);
        const QString tip = cell ? cell->toolTip(help->pos(), rectOfRow(row)) : QString();
        // Hiding removes a tip still shown from the previous spot.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
