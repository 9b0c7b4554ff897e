/*
 * Shows a long column of cards with few widgets: it keeps a frame for each item in content
 * coordinates and places cards just for the rows in view. Reloads and resizes rebuild the frames
 * and the scroll range, while scrolling only moves cards and trades them with the pool. The frames
 * must be complete before the range is set, since a new range can move the scroll value and run
 * layoutVisibleItems at once through scrollContentsBy.
 */
#include "social/AFZadididGridView.h"

#include "social/AFZadididLegendCardCell.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

AFZadididGridView::AFZadididGridView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
}

AFZadididGridView::~AFZadididGridView()
{
    // The items delete their cards, which are children of the viewport.
    m_visibleItems.clear();
    m_pool.clear();
}

double AFZadididGridView::itemWidth() const { return std::max(0.0, viewport()->width() - 2 * kSectionInset); }

QRectF AFZadididGridView::frameOfItem(qint64 index) const
{
    return index >= 0 && index < m_frames.size() ? m_frames.at(index) : QRectF();
}

AFZadididCollectionViewItem *AFZadididGridView::visibleItem(qint64 index) const
{
    const auto found = m_visibleItems.find(index);
    return found == m_visibleItems.end() ? nullptr : found->second.get();
}

QList<qint64> AFZadididGridView::visibleIndexes() const
{
    QList<qint64> indexes;
    // The map is ordered by index, so the list comes out ascending, top row first.
    for (const auto &entry : m_visibleItems)
        indexes << entry.first;
    return indexes;
}

void AFZadididGridView::computeFrames()
{
    m_frames.clear();
    const qint64 count = m_dataSource ? m_dataSource->numberOfItems() : 0;
    // Two items 100 high get tops at 10 and 125 (10 + 100 + 15); the content then ends at 225 + 10
    // = 235, and a viewport 200 high scrolls from 0 to 35.
    double y = kSectionInset;
    for (qint64 i = 0; i < count; ++i) {
        const QSizeF size = m_dataSource->sizeForItem(i);
        m_frames << QRectF(kSectionInset, y, size.width(), size.height());
        y += size.height() + (i + 1 < count ? kLineSpacing : 0);
    }
    m_contentHeight = count > 0 ? y + kSectionInset : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
}

std::unique_ptr<AFZadididCollectionViewItem> AFZadididGridView::dequeueItem()
{
    if (!m_pool.empty()) {
        auto item = std::move(m_pool.back());
        m_pool.pop_back();
        // Runs before the item is configured for its new row, so that the old row's state is reset
        // first.
        item->prepareForReuse();
        return item;
    }
    auto item = std::make_unique<AFZadididCollectionViewItem>();
    item->view()->setParent(viewport());
    return item;
}

void AFZadididGridView::layoutVisibleItems()
{
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // Items that left the view go back to the pool.
    for (auto it = m_visibleItems.begin(); it != m_visibleItems.end();) {
        // An index past the end yields a null frame, so cards whose rows no longer exist after a
        // reload of the frames are pooled too.
        const QRectF frame = frameOfItem(it->first);
        if (frame.isNull() || frame.bottom() < top || frame.top() > bottom) {
            it->second->view()->hide();
            m_pool.push_back(std::move(it->second));
            it = m_visibleItems.erase(it);
        } else {
            ++it;
        }
    }
    // The first item in view, by a binary search over the frames' bottoms.
    const auto first = std::lower_bound(m_frames.cbegin(), m_frames.cend(), top,
                                        [](const QRectF &frame, double y) { return frame.bottom() < y; });
    // Frames run downwards in order, so the walk can stop at the first top below the viewport.
    // With bottoms at 110 and 225 and a scroll value of 120, it starts at index 1.
    for (qint64 i = first - m_frames.cbegin(); i < m_frames.size() && m_frames.at(i).top() <= bottom; ++i) {
        auto found = m_visibleItems.find(i);
        if (found == m_visibleItems.end()) {
            auto item = dequeueItem();
            // Shown before it is configured, so a data source that hides the view in configureItem
            // has the last word.
            item->view()->show();
            m_dataSource->configureItem(item.get(), i);
            found = m_visibleItems.emplace(i, std::move(item)).first;
        }
        const QRectF frame = m_frames.at(i);
        // Content coordinates become viewport coordinates by taking off the scroll value: a top of
        // 125 at scroll 120 lands at 5. The height is rounded up so that a fraction of a pixel is
        // not cut off.
        found->second->view()->setGeometry(int(frame.x()), int(std::lround(frame.y() - top)), int(frame.width()),
                                           int(std::ceil(frame.height())));
    }
}

void AFZadididGridView::reloadData()
{
    for (auto &[index, item] : m_visibleItems) {
        item->view()->hide();
        m_pool.push_back(std::move(item));
    }
    m_visibleItems.clear();
    computeFrames();
    if (m_dataSource)
        layoutVisibleItems();
}

void AFZadididGridView::reloadItem(qint64 index)
{
    computeFrames();
    // Looked up only after computeFrames, which can move the scroll value and send this very card
    // to the pool.
    if (AFZadididCollectionViewItem *item = visibleItem(index))
        m_dataSource->configureItem(item, index);
    layoutVisibleItems();
}

void AFZadididGridView::scrollToTop() { verticalScrollBar()->setValue(0); }

void AFZadididGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A data source that sizes items by itemWidth() gives other heights at a new width, so the
    // cards are configured afresh. A change of height alone keeps the cards in view as they are.
    if (event->size().width() != event->oldSize().width())
        reloadData();
    else {
        computeFrames();
        layoutVisibleItems();
    }
}

void AFZadididGridView::scrollContentsBy(int, int)
{
    // The frames remain after setDataSource(nullptr) until the next rebuild, and laying them out
    // would call configureItem on a null pointer.
    if (m_dataSource)
        layoutVisibleItems();
}
