#pragma once

#include "media/windows/AFListenPageRules.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <functional>

// A scrolling grid of cards of one size in rows (the listen pages' collection view). Only the
// items in sight have a card; a card leaving the view is configured again for an item coming into
// it (cards out of sight wait hidden in a small pool), so a long list costs no more than a
// screenful of cards.
class AFListenGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes a new card (parented by the grid).
    using CardFactory = std::function<QWidget *(QWidget *parent)>;
    // Shows item `index` in `card`; also told when an item comes into sight.
    using CardConfigurer = std::function<void(QWidget *card, qint64 index)>;

    AFListenGridView(QSize itemSize, int interitemSpacing, int lineSpacing, int inset, QWidget *parent = nullptr);

    void setCardFactory(CardFactory factory) { m_factory = std::move(factory); }
    void setCardConfigurer(CardConfigurer configurer) { m_configurer = std::move(configurer); }

    // Shows `count` items; every card is configured again.
    void reloadData(qint64 count, bool keepScrollPosition = false);
    qint64 numberOfItems() const { return m_count; }

    // The card showing item `index`, or nullptr when it is out of sight.
    QWidget *cardForItem(qint64 index) const { return m_cards.value(index); }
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
    qint64 m_count = 0;
    QHash<qint64, QWidget *> m_cards;
    QList<QWidget *> m_pool; // hidden cards ready for items coming into sight
    CardFactory m_factory;
    CardConfigurer m_configurer;
};
