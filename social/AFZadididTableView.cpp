/*
 * Turns the row heights of a data source into a scrollable column and keeps views only for the
 * rows in sight. computeRows stacks the heights into m_tops and m_heights and sets the scroll
 * range; layoutVisibleRows then recycles, requests and places views from those lists. A reload, a
 * resize and a scroll all end in layoutVisibleRows, so the lists must be up to date before it
 * runs.
 */
#include "social/AFZadididTableView.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

AFZadididTableView::AFZadididTableView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
}

AFZadididTableView::~AFZadididTableView() = default;

double AFZadididTableView::rowWidth() const { return viewport()->width(); }

// The rectangle is in content coordinates, with the scroll offset not yet taken off; an unknown
// row gives a null rectangle.
QRectF AFZadididTableView::rectOfRow(qint64 row) const
{
    if (row < 0 || row >= m_tops.size())
        return QRectF();
    return QRectF(0, m_tops[row], rowWidth(), m_heights[row]);
}

void AFZadididTableView::computeRows()
{
    m_tops.clear();
    m_heights.clear();
    const qint64 count = m_dataSource ? std::max<qint64>(0, m_dataSource->numberOfRows(this)) : 0;
    double y = 0;
    for (qint64 row = 0; row < count; ++row) {
        const double height = std::max(0.0, m_dataSource->heightOfRow(this, row));
        m_tops << y;
        m_heights << height;
        y += height + kRowSpacing;
    }
    // No gap follows the last row: three rows of 50 have tops 0, 60 and 120 and a content height
    // of 180 − 10 = 170.
    m_contentHeight = count > 0 ? y - kRowSpacing : 0;
    // Comes after the lists are filled, because a shrinking range can move the scroll value and so
    // call scrollContentsBy at once.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

QList<qint64> AFZadididTableView::visibleRows() const
{
    QList<qint64> rows;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // The first row whose bottom is below the top of the view.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), top);
    // Steps back to the last row starting at or above the top edge. With tops 0, 60, 120, heights
    // of 50 and a scroll value of 55, the search starts at row 0, which the loop skips because
    // only its gap is in sight.
    qint64 row = std::max<qint64>(0, (first - m_tops.begin()) - 1);
    for (; row < m_tops.size() && m_tops[row] < bottom; ++row) {
        if (m_tops[row] + m_heights[row] > top)
            rows << row;
    }
    return rows;
}

QWidget *AFZadididTableView::viewAtRow(qint64 row) const
{
    const auto found = m_visibleViews.find(row);
    return found == m_visibleViews.end() ? nullptr : found->second;
}

QWidget *AFZadididTableView::makeReusableView(const QString &identifier)
{
    const auto found = std::find_if(m_pool.begin(), m_pool.end(), [&](QWidget *view) { return view->objectName() == identifier; });
    if (found == m_pool.end())
        return nullptr;
    QWidget *view = *found;
    m_pool.erase(found);
    return view;
}

// Only hides the view. Its old content stays, so the data source has to fill it again before
// handing it out.
void AFZadididTableView::recycle(QWidget *view)
{
    view->hide();
    m_pool.push_back(view);
}

void AFZadididTableView::layoutVisibleRows(bool rebuildAll)
{
    const QList<qint64> rows = visibleRows();
    // Views are recycled before new ones are requested, so the rows coming into sight can reuse
    // them.
    for (auto it = m_visibleViews.begin(); it != m_visibleViews.end();) {
        if (rebuildAll || !rows.contains(it->first)) {
            recycle(it->second);
            it = m_visibleViews.erase(it);
        } else {
            ++it;
        }
    }
    const int offset = verticalScrollBar()->value();
    for (qint64 row : rows) {
        QWidget *view = viewAtRow(row);
        if (!view && m_dataSource) {
            view = m_dataSource->viewForRow(this, row);
            if (!view)
                continue;
            // A data source may have reloaded the table while making the view.
            if (row >= m_tops.size()) {
                recycle(view);
                continue;
            }
            view->setParent(viewport());
            m_visibleViews[row] = view;
        }
        if (!view)
            continue;
        const QRectF frame = rectOfRow(row);
        view->setGeometry(0, int(std::lround(frame.y())) - offset, int(rowWidth()), int(std::lround(frame.height())));
        // Needed for reused views, which recycle has hidden, and for new ones, since setParent
        // leaves a widget hidden.
        view->show();
    }
}

void AFZadididTableView::reloadData()
{
    computeRows();
    layoutVisibleRows(true);
}

void AFZadididTableView::scrollRowToVisible(qint64 row)
{
    const QRectF frame = rectOfRow(row);
    if (frame.isNull())
        return;
    const int top = verticalScrollBar()->value();
    if (frame.top() < top)
        verticalScrollBar()->setValue(int(frame.top()));
    else if (frame.bottom() > top + viewport()->height())
        verticalScrollBar()->setValue(int(std::ceil(frame.bottom())) - viewport()->height());
}

void AFZadididTableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change how text wraps, so every view is requested again; a new height only
    // changes which rows are in sight.
    if (event->size().width() != event->oldSize().width()) {
        reloadData();
    } else {
        computeRows();
        layoutVisibleRows(false);
    }
}

void AFZadididTableView::scrollContentsBy(int, int)
{
    layoutVisibleRows(false);
}
