/*
 * Shows a long list of equal-sized cards while keeping widgets only for those in sight. Reloading,
 * resizing, scrolling and showing all end in placeCards, which gets the visible index range from
 * the geometry, returns cards outside it to the pool and fills the gaps from the pool or the
 * factory. A card is configured only when it is given an index, so changed data shows after
 * reloadData, and the configurer has to be set before cards are first placed.
 */
#include "media/windows/AFListenGridView.h"

#include <QEvent>
#include <QScrollBar>

AFListenGridView::AFListenGridView(QSize itemSize, int interitemSpacing, int lineSpacing, int inset, QWidget *parent)
    : QAbstractScrollArea(parent), m_geometry(itemSize, interitemSpacing, lineSpacing, inset)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

void AFListenGridView::reloadData(qint64 count, bool keepScrollPosition)
{
    // Set before the scroll bar is touched, because setValue(0) can run placeCards at once through
    // scrollContentsBy.
    m_count = count;
    if (!keepScrollPosition)
        verticalScrollBar()->setValue(0);
    // Every card is configured again (the item behind an index may have changed): they all go
    // back to the pool first.
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        m_pool << card;
    }
    m_cards.clear();
    updateScrollRange();
    placeCards();
}

QRect AFListenGridView::itemRect(qint64 index) const
{
    return m_geometry.itemRect(index, viewport()->width()).translated(0, -verticalScrollBar()->value());
}

void AFListenGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first: a smaller one can clamp the bar's value, which placeCards reads as
    // the top.
    updateScrollRange();
    placeCards();
}

// The deltas are not needed, as every card's place is worked out afresh from the bar's value.
void AFListenGridView::scrollContentsBy(int, int)
{
    placeCards();
}

bool AFListenGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Show)
        placeCards();
    return QAbstractScrollArea::viewportEvent(event);
}

void AFListenGridView::updateScrollRange()
{
    const int content = m_geometry.contentHeight(m_count, viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void AFListenGridView::placeCards()
{
    const int width = viewport()->width();
    const int top = verticalScrollBar()->value();
    // Both ends are inclusive. With nothing to show the range is (0, -1), so the first loop pools
    // every card and the second does not run.
    const auto [first, last] = m_geometry.visibleRange(m_count, width, top, top + viewport()->height());

    // Cards of items gone out of sight go back to the pool, for the items coming in.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            m_pool << it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (qint64 index = first; index <= last; ++index) {
        QWidget *card = m_cards.value(index);
        if (!card) {
            card = !m_pool.isEmpty() ? m_pool.takeLast() : (m_factory ? m_factory(viewport()) : nullptr);
            if (!card)
                return;
            m_cards.insert(index, card);
            if (m_configurer)
                m_configurer(card, index);
        }
        // Done for cards that stayed in sight too, since the scroll offset or the column spacing
        // may have changed.
        card->setGeometry(m_geometry.itemRect(index, width).translated(0, -top));
        card->show();
    }
    // The pool keeps about a screenful; more than that goes.
    const qsizetype keep = std::max<qsizetype>(m_cards.size(), 8);
    while (m_pool.size() > keep)
        m_pool.takeFirst()->deleteLater();
}
