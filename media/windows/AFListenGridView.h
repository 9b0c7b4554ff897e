#pragma once

#include "media/windows/AFListenPageRules.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class AFListenAudioCardView;

// The listen page's card grid: 180 × 240 items, 16 between items, 20 between rows and 20 around,
// scrolling vertically. Only the items in sight have a card; a card leaving the view is configured
// again for an item coming into it, so a long list costs no more than a screenful of cards.
class AFListenGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr QSize kItemSize{180, 240};

    explicit AFListenGridView(QWidget *parent = nullptr);

    // Shows `items` (each handed to its card as it is) from the top.
    void reloadData(const QVariantList &items);
    qint64 numberOfItems() const { return m_items.size(); }
    // Called with the item of a pressed card.
    void setCardClickHandler(std::function<void(const QVariantMap &)> handler) { m_clickHandler = std::move(handler); }

    // The card showing item `index`, or nullptr when it is out of sight.
    AFListenAudioCardView *cardForItem(qint64 index) const { return m_cards.value(index); }
    qint64 liveCardCount() const { return m_cards.size(); }
    QRect itemRect(qint64 index) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollRange();
    void placeCards();

    AFListenGridGeometry m_geometry;
    QVariantList m_items;
    QHash<qint64, AFListenAudioCardView *> m_cards;
    std::function<void(const QVariantMap &)> m_clickHandler;
};
