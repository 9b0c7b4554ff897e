#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <map>
#include <memory>
#include <vector>

class AFZadididCollectionViewItem;

// What the grid asks of its owner. Sizes are asked for every item at every layout (reload and
// resize); items only for the rows in view.
class AFZadididGridDataSource {
public:
    virtual ~AFZadididGridDataSource() = default;
    virtual qint64 numberOfItems() = 0;
    virtual QSizeF sizeForItem(qint64 index) = 0;
    // Fills a fresh or reused item for `index` (its view is shown afterwards unless hidden here).
    virtual void configureItem(AFZadididCollectionViewItem *item, qint64 index) = 0;
};

// A vertical grid of post cards with the insets and line spacing of a flow layout, one card per
// line. Only the cards in view exist; a card leaving the view goes back to a pool and is reused
// (prepareForReuse) for the next row that comes into view.
class AFZadididGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kSectionInset = 10;
    static constexpr double kLineSpacing = 15;

    explicit AFZadididGridView(QWidget *parent = nullptr);
    ~AFZadididGridView() override;

    void setDataSource(AFZadididGridDataSource *dataSource) { m_dataSource = dataSource; }
    AFZadididGridDataSource *dataSource() const { return m_dataSource; }

    // The width an item may take: the grid's width less the two section insets.
    double itemWidth() const;
    void reloadData();
    // Configures the item of `index` again when it is in view.
    void reloadItem(qint64 index);
    void scrollToTop();

    qint64 numberOfItems() const { return m_frames.size(); }
    QRectF frameOfItem(qint64 index) const;
    // The items in view, by index.
    QList<qint64> visibleIndexes() const;
    AFZadididCollectionViewItem *visibleItem(qint64 index) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void computeFrames();
    void layoutVisibleItems();
    std::unique_ptr<AFZadididCollectionViewItem> dequeueItem();

    AFZadididGridDataSource *m_dataSource = nullptr;
    QList<QRectF> m_frames;
    double m_contentHeight = 0;
    std::map<qint64, std::unique_ptr<AFZadididCollectionViewItem>> m_visibleItems;
    std::vector<std::unique_ptr<AFZadididCollectionViewItem>> m_pool;
};
