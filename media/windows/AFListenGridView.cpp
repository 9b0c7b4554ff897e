#include "media/windows/AFListenGridView.h"

#include "media/windows/AFListenAudioCardView.h"

#include <QEvent>
#include <QScrollBar>

AFListenGridView::AFListenGridView(QWidget *parent)
    : QAbstractScrollArea(parent), m_geometry(kItemSize, 16, 20, 20)
{
    setObjectName(QStringLiteral("listenGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

void AFListenGridView::reloadData(const QVariantList &items)
{
    m_items = items;
    verticalScrollBar()->setValue(0);
    // Every card is configured again: the item behind an index may have changed.
    for (AFListenAudioCardView *card : std::as_const(m_cards))
        card->deleteLater();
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
    updateScrollRange();
    placeCards();
}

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
    const int content = m_geometry.contentHeight(m_items.size(), viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void AFListenGridView::placeCards()
{
    const int width = viewport()->width();
    const int top = verticalScrollBar()->value();
    const auto [first, last] = m_geometry.visibleRange(m_items.size(), width, top, top + viewport()->height());

    // Cards of items gone out of sight are free for the items coming in.
    QList<AFListenAudioCardView *> spare;
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            spare << it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (qint64 index = first; index <= last; ++index) {
        AFListenAudioCardView *card = m_cards.value(index);
        if (!card) {
            if (!spare.isEmpty()) {
                card = spare.takeLast();
            } else {
                card = new AFListenAudioCardView(viewport());
                card->setClickHandler([this](const QVariantMap &item) {
                    if (m_clickHandler)
                        m_clickHandler(item);
                });
            }
            card->configureWithAudioData(m_items.at(index).toMap());
            m_cards.insert(index, card);
        }
        card->setGeometry(m_geometry.itemRect(index, width).translated(0, -top));
        card->show();
    }
    for (AFListenAudioCardView *card : spare)
        card->deleteLater();
}
