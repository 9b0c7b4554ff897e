#pragma once

#include <QList>
#include <QSizeF>
#include <QWidget>

#include <functional>

// A grid of equal items laid out as a flow layout does: as many to a line as fit between the
// insets, the room left over spread between them; the height follows the width. The items are
// views given whole (built anew on every reload); a click on one chooses it while the grid is
// selectable.
class AFBackupFlowView : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        QSizeF itemSize;
        double inset = 10;
        double interItemSpacing = 10;
        double lineSpacing = 10;
    };

    explicit AFBackupFlowView(Metrics metrics, QWidget *parent = nullptr);

    // Replaces the items (the old views are deleted); the grid takes the new ones.
    void setItemViews(const QList<QWidget *> &views);
    qsizetype numberOfItems() const { return m_views.size(); }
    QWidget *itemView(qsizetype index) const { return m_views.value(index); }
    // Where item `index` goes in a grid `width` wide (top-left coordinates).
    QRect itemRect(qsizetype index, int width) const;

    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    // The chosen item's index (-1 for none); setting it tells no one.
    int selectionIndex() const { return m_selectionIndex; }
    void selectItem(int index) { m_selectionIndex = index; }

    std::function<void(int index)> didSelectItem;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int columns(int width) const;
    double spacing(int width) const;
    void placeItems();

    Metrics m_metrics;
    QList<QWidget *> m_views;
    bool m_selectable = true;
    int m_selectionIndex = -1;
};
