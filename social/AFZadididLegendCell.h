#pragma once

#include "social/core/AFZadididLegend.h"
#include "ui/AFWeakDelegate.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class AFZadididImageView;
class AFZadididLegendCell;

// What a rich post cell reports; every method is optional (the defaults do nothing). The cell
// never changes its post.
class AFZadididLegendCellDelegate {
public:
    virtual ~AFZadididLegendCellDelegate() = default;
    virtual void legendCellDidClickLike(AFZadididLegendCell *, const AFZadididLegendPtr &) {}
    virtual void legendCellDidClickStar(AFZadididLegendCell *, const AFZadididLegendPtr &) {}
    virtual void legendCellDidClickComment(AFZadididLegendCell *, const AFZadididLegendPtr &) {}
    virtual void legendCellDidClickShare(AFZadididLegendCell *, const AFZadididLegendPtr &) {}
    // Declared for a click on the author; no control of the cell sends it.
    virtual void legendCellDidClickUser(AFZadididLegendCell *, const QString &) {}
};

// A second view of one post for a list: the white rounded panel with its soft shadow, the avatar,
// name, VIP icon and time, the whole text, up to three 100 × 100 pictures, the topics as "#%@#"
// chips and four equal buttons (like, comment, star, share) with their counts.
//
// Child object names: "avatarImageView", "nameLabel", "vipIconView", "timeLabel", "contentLabel",
// "imageRow", "picture" (one per picture), "tagRow", "tagChip" (one per topic), "likeButton",
// "commentButton", "starButton", "shareButton".
class AFZadididLegendCell : public QWidget {
    Q_OBJECT
public:
    explicit AFZadididLegendCell(QWidget *parent = nullptr);

    AFZadididLegendCellDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFZadididLegendCellDelegate *delegate) { m_delegate.set(delegate); }
    const AFZadididLegendPtr &legend() const { return m_legend; }

    void configureWithLegend(const AFZadididLegendPtr &legend);
    void setupImages(const QStringList &addresses);
    void setupTags(const QStringList &tags);
    static double heightForLegend(const AFZadididLegend &legend, double width);

    QList<AFZadididImageView *> imageViews() const { return m_imageViews; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *createActionButton(const QString &title, const QString &objectName);
    void layoutSubviews();

    AFWeakDelegate<AFZadididLegendCellDelegate> m_delegate;
    AFZadididLegendPtr m_legend;
    AFZadididImageView *m_avatarImageView = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_vipIconView = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QWidget *m_imageRow = nullptr;
    QHBoxLayout *m_imageLayout = nullptr;
    QWidget *m_tagRow = nullptr;
    QHBoxLayout *m_tagLayout = nullptr;
    QList<AFZadididImageView *> m_imageViews;
    QWidget *m_actionBar = nullptr;
    QPushButton *m_likeButton = nullptr;
    QPushButton *m_commentButton = nullptr;
    QPushButton *m_starButton = nullptr;
    QPushButton *m_shareButton = nullptr;
};

// The pictures of the older feed's views: "vip_icon" and "default_avatar" from the resources,
// with drawn stand-ins when a bundle lacks them.
namespace AFZadididViewImages {
QImage vipIcon();
QImage defaultAvatar();
} // namespace AFZadididViewImages
