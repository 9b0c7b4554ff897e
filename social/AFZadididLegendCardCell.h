#pragma once

#include "social/core/AFZadididCardLayout.h"
#include "social/core/AFZadididLegend.h"
#include "ui/AFWeakDelegate.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class AFZadididImageView;
class AFZadididLegendCardCell;

// What a post card reports; every method is optional (the defaults do nothing). The card never
// changes its post: the page does, after the service accepted the action.
class AFZadididLegendCardCellDelegate {
public:
    virtual ~AFZadididLegendCardCellDelegate() = default;
    virtual void legendCardCellDidClickLike(AFZadididLegendCardCell *, const AFZadididLegendPtr &) {}
    virtual void legendCardCellDidClickComment(AFZadididLegendCardCell *, const AFZadididLegendPtr &) {}
    virtual void legendCardCellDidClickShare(AFZadididLegendCardCell *, const AFZadididLegendPtr &) {}
    virtual void legendCardCellDidClickAvatar(AFZadididLegendCardCell *, const AFZadididLegendPtr &) {}
    // The picture the thumbnail shows now (null while it loads or after a failed load) and its index.
    virtual void legendCardCellDidClickImage(AFZadididLegendCardCell *, const QImage &, qint64) {}
};

// One community post as a white rounded card: avatar (with the VIP badge), name and time on top;
// the text (cut at 300 UTF-16 units) and up to three 120 × 120 thumbnails in the middle; comment,
// like and share buttons below. Pictures load through the image cache; a load that ends after the
// view moved on to another address is dropped.
//
// Child object names: "avatarImageView", "vipBadgeView", "nameLabel", "timeLabel", "contentLabel",
// "thumbnail" (one per picture, its tag the index), "commentButton", "likeButton", "shareButton".
class AFZadididLegendCardCell : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididLegendCardCell(QWidget *parent = nullptr);

    AFZadididLegendCardCellDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFZadididLegendCardCellDelegate *delegate) { m_delegate.set(delegate); }
    const AFZadididLegendPtr &legend() const { return m_legend; }

    void configureWithLegend(const AFZadididLegendPtr &legend);
    void configureWithModel(const AFZadididLegendPtr &legend) { configureWithLegend(legend); }

    // The card's height for a post at `width`, measured with the card's 14-point text font.
    static double heightForLegend(const AFZadididLegend &legend, double width);
    static AFZadididCardLayout::TextMeasurer textMeasurer();
    double calculateHeightForModel(const AFZadididLegend &legend) const;

    QList<AFZadididImageView *> imageViews() const { return m_imageViews; }
    // The look of a card hosted by a grid item: white with rounded corners instead of grey.
    void setItemStyle(bool itemStyle);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupUI();
    QPushButton *createInteractionButton(const QString &title);
    void layoutSubviews();
    void imageClicked(AFZadididImageView *view);

    AFWeakDelegate<AFZadididLegendCardCellDelegate> m_delegate;
    AFZadididLegendPtr m_legend;
    QWidget *m_containerView = nullptr;
    AFZadididImageView *m_avatarImageView = nullptr;
    AFZadididImageView *m_vipBadgeView = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QPushButton *m_commentButton = nullptr;
    QPushButton *m_likeButton = nullptr;
    QPushButton *m_shareButton = nullptr;
    QList<AFZadididImageView *> m_imageViews;
    bool m_itemStyle = false;
    QString m_measuredText;
    int m_measuredWidth = -1;
    int m_measuredHeight = 0;
};

// The grid item that hosts one card as its view: styled white with rounded corners and a shadow,
// sized to the post by configureWithModel. Reuse clears the post but leaves the card showing it.
class AFZadididCollectionViewItem {
public:
    AFZadididCollectionViewItem();
    ~AFZadididCollectionViewItem();
    AFZadididCollectionViewItem(const AFZadididCollectionViewItem &) = delete;
    AFZadididCollectionViewItem &operator=(const AFZadididCollectionViewItem &) = delete;

    AFZadididLegendCardCell *cardCell() const { return m_cardCell.data(); }
    QWidget *view() const;

    const AFZadididLegendPtr &legendModel() const { return m_legendModel; }
    void setLegendModel(const AFZadididLegendPtr &legend);
    // Configures the card and sets the view's height for the post; nothing for no post.
    void configureWithModel(const AFZadididLegendPtr &legend);
    void prepareForReuse();

private:
    QPointer<AFZadididLegendCardCell> m_cardCell; // owned; gone with a parent that deleted it first
    AFZadididLegendPtr m_legendModel;
};
