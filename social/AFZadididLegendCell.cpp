/*
 * Builds one community post as a full-width row of child widgets and reports button presses to a
 * delegate. The constructor creates the lasting widgets once; configureWithLegend fills them,
 * rebuilds the picture and tag rows, and then runs layoutSubviews, which also runs on each resize.
 * Positions are computed by hand from the widgets' current sizes, while horizontal layouts arrange
 * only the insides of the picture row, tag row and button bar. heightForLegend works without a
 * cell, so a caller can learn a post's height first; the cell does not set its own height from the
 * post.
 */
#include "social/AFZadididLegendCell.h"

#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididLabel.h"
#include "social/AFZadididLegendCardCell.h"
#include "social/core/AFZadididPostText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
// These drive layoutSubviews only. heightForLegend passes none of them on, so a change here does
// not carry over to the height it returns.
constexpr int kLegendInset = 15;
constexpr int kLegendAvatarSide = 40;
constexpr int kVipSide = 20;
constexpr int kPictureSide = 100;
constexpr int kMaxPictures = 3;
constexpr int kRowSpacing = 8;
constexpr int kLegendActionBarHeight = 40;
constexpr int kSectionGap = 10;
} // namespace

namespace AFZadididViewImages {

QImage vipIcon()
{
    // A function-local static, so the lookup runs on the first call and later calls share that
    // image. It goes through QPixmap, so the first call must come after the application object
    // exists.
    static const QImage image = [] {
        const QPixmap named = platform::ui::imageNamed(QStringLiteral("vip_icon"));
        if (!named.isNull())
            return named.toImage();
        return AFZadididImageView::availableBadgeImage();
    }();
    return image;
}

QImage defaultAvatar()
{
    static const QImage image = [] {
        const QPixmap named = platform::ui::imageNamed(QStringLiteral("default_avatar"));
        return named.isNull() ? AFZadididImageView::guestImage() : named.toImage();
    }();
    return image;
}

} // namespace AFZadididViewImages

AFZadididLegendCell::AFZadididLegendCell(QWidget *parent) : QWidget(parent)
{
    m_avatarImageView = new AFZadididImageView(this);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    m_avatarImageView->setCornerRadius(kLegendAvatarSide / 2.0);
    m_nameLabel = AFZadididMakeLabel(platform::ui::systemFont(14, QFont::Medium), platform::ui::labelColor(), this, QStringLiteral("nameLabel"));
    m_vipIconView = new QLabel(this);
    m_vipIconView->setObjectName(QStringLiteral("vipIconView"));
    // Keeping the aspect ratio means a picture that is not square fills only one direction: 30 ×
    // 60 becomes 10 × 20.
    m_vipIconView->setPixmap(QPixmap::fromImage(AFZadididViewImages::vipIcon()).scaled(kVipSide, kVipSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_vipIconView->hide();
    m_timeLabel = AFZadididMakeLabel(platform::ui::systemFont(12), platform::ui::secondaryLabelColor(), this, QStringLiteral("timeLabel"));
    m_contentLabel = AFZadididMakeLabel(platform::ui::systemFont(14), platform::ui::labelColor(), this, QStringLiteral("contentLabel"));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_imageRow = new QWidget(this);
    m_imageRow->setObjectName(QStringLiteral("imageRow"));
    m_imageLayout = new QHBoxLayout(m_imageRow);
    m_imageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageLayout->setSpacing(kRowSpacing);
    m_tagRow = new QWidget(this);
    m_tagRow->setObjectName(QStringLiteral("tagRow"));
    m_tagLayout = new QHBoxLayout(m_tagRow);
    m_tagLayout->setContentsMargins(0, 0, 0, 0);
    m_tagLayout->setSpacing(kRowSpacing);

    m_actionBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_actionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_likeButton = createActionButton(QStringLiteral("点赞"), QStringLiteral("likeButton"));
    m_commentButton = createActionButton(QStringLiteral("评论"), QStringLiteral("commentButton"));
    m_starButton = createActionButton(QStringLiteral("星标"), QStringLiteral("starButton"));
    m_shareButton = createActionButton(QStringLiteral("分享"), QStringLiteral("shareButton"));
    for (QPushButton *button : {m_likeButton, m_commentButton, m_starButton, m_shareButton})
        bar->addWidget(button, 1);
    // Turns a delegate method into a click handler. The inner lambda copies the method pointer,
    // because the parameter is gone by the time of a click. The delegate and m_legend are read at
    // the click, so one connection serves whichever post and delegate are set then, and does
    // nothing without a delegate.
    const auto send = [this](void (AFZadididLegendCellDelegate::*method)(AFZadididLegendCell *, const AFZadididLegendPtr &)) {
        return [this, method] {
            if (auto *delegate = m_delegate.get())
                (delegate->*method)(this, m_legend);
        };
    };
    connect(m_likeButton, &QPushButton::clicked, this, send(&AFZadididLegendCellDelegate::legendCellDidClickLike));
    connect(m_commentButton, &QPushButton::clicked, this, send(&AFZadididLegendCellDelegate::legendCellDidClickComment));
    connect(m_starButton, &QPushButton::clicked, this, send(&AFZadididLegendCellDelegate::legendCellDidClickStar));
    connect(m_shareButton, &QPushButton::clicked, this, send(&AFZadididLegendCellDelegate::legendCellDidClickShare));

    m_imageRow->hide();
    m_tagRow->hide();
    resize(1100, 200);
}

QPushButton *AFZadididLegendCell::createActionButton(const QString &title, const QString &objectName)
{
    auto *button = new QPushButton(title, m_actionBar);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setFont(platform::ui::systemFont(13));
    button->setFocusPolicy(Qt::NoFocus);
    // With the width hint ignored and equal stretch, the four buttons share the bar evenly
    // whatever their titles: 275 each at a width of 1100. Longer counts therefore don't shift the
    // neighbours.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setFixedHeight(kLegendActionBarHeight);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

void AFZadididLegendCell::configureWithLegend(const AFZadididLegendPtr &legend)
{
    // Stored before the null check: with a null post the widgets keep the former post's content,
    // but a click then hands the delegate the null one.
    m_legend = legend;
    if (!legend)
        return;
    m_nameLabel->setText(AFZadididPostText::nameText(*legend));
    m_timeLabel->setText(AFZadididPostText::timeText(*legend, QDateTime::currentDateTimeUtc()));
    m_vipIconView->setVisible(legend->isVip());
    if (legend->userAvatar().isEmpty()) {
        // No new load replaces the expected address here, so it has to be dropped explicitly;
        // otherwise a late answer for the previous post could cover the default avatar.
        m_avatarImageView->forgetExpectedAddress();
        m_avatarImageView->setImage(AFZadididViewImages::defaultAvatar());
    } else {
        // Until the answer comes the avatar keeps its picture; an answer for a post the cell no
        // longer shows is dropped.
        m_avatarImageView->loadImage(legend->userAvatar(), [](AFZadididImageView *view, const QImage &image) {
            view->setImage(image.isNull() ? AFZadididViewImages::defaultAvatar() : image);
        });
    }
    m_contentLabel->setText(legend->content());
    setupImages(legend->imageUrls());
    setupTags(legend->tags());
    m_likeButton->setText(QStringLiteral("%1 %2").arg(legend->isLiked() ? QStringLiteral("已赞") : QStringLiteral("点赞")).arg(legend->likeCount()));
    m_commentButton->setText(QStringLiteral("评论 %1").arg(legend->commentCount()));
    m_starButton->setText(legend->isStarred() ? QStringLiteral("已星标") : QStringLiteral("星标"));
    m_shareButton->setText(QStringLiteral("分享 %1").arg(legend->shareCount()));
    // New texts and rows change sizes without any resize event, so the layout has to be run by
    // hand, after everything is filled in.
    layoutSubviews();
}

void AFZadididLegendCell::setupImages(const QStringList &addresses)
{
    // Deletes the views at once, which also takes them out of the layout. The list must be cleared
    // with them, as its pointers are dangling from here on.
    qDeleteAll(m_imageViews);
    m_imageViews.clear();
    for (const QString &address : addresses.mid(0, kMaxPictures)) {
        auto *view = new AFZadididImageView(m_imageRow);
        view->setObjectName(QStringLiteral("picture"));
        view->setCornerRadius(4);
        view->setFixedSize(kPictureSide, kPictureSide);
        view->loadImage(address, [](AFZadididImageView *target, const QImage &image) { target->setImage(image); });
        m_imageLayout->addWidget(view);
        m_imageViews << view;
    }
    m_imageRow->setVisible(!addresses.isEmpty());
}

void AFZadididLegendCell::setupTags(const QStringList &tags)
{
    // takeAt gives up ownership of the item, and an item does not own its widget, so both are
    // deleted, the widget first because it is reached through the item. A null item ends the loop.
    while (QLayoutItem *item = m_tagLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &tag : tags) {
        QLabel *chip = AFZadididMakeLabel(platform::ui::systemFont(12), QColor::fromRgbF(0.25, 0.47, 0.85), m_tagRow, QStringLiteral("tagChip"));
        chip->setText(QStringLiteral("#%1#").arg(tag));
        chip->setStyleSheet(QStringLiteral("QLabel { background: rgb(242, 242, 255); border-radius: 4px; }"));
        m_tagLayout->addWidget(chip);
    }
    m_tagRow->setVisible(!tags.isEmpty());
}

double AFZadididLegendCell::heightForLegend(const AFZadididLegend &legend, double width)
{
    // The measurer uses the 14-point system font, the same as m_contentLabel. Changing the font in
    // one place only would make the computed height disagree with the text shown.
    return AFZadididPostText::richCellHeight(legend, width, AFZadididLegendCardCell::textMeasurer());
}

void AFZadididLegendCell::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

void AFZadididLegendCell::layoutSubviews()
{
    m_avatarImageView->setGeometry(kLegendInset, kLegendInset, kLegendAvatarSide, kLegendAvatarSide);
    const QSize name = m_nameLabel->sizeHint();
    m_nameLabel->setGeometry(kLegendInset + kLegendAvatarSide + kSectionGap, kLegendInset, name.width(), name.height());
    // right() is the last column inside the label, hence the + 1 before the gap of 5. The icon is
    // centred on the name's height and may start above it: for a name 18 high, y is 15 - 1 = 14.
    m_vipIconView->setGeometry(m_nameLabel->geometry().right() + 1 + 5, kLegendInset + (name.height() - kVipSide) / 2, kVipSide, kVipSide);
    m_timeLabel->setGeometry(m_nameLabel->x(), kLegendInset + name.height() + 2, m_timeLabel->sizeHint().width(), m_timeLabel->sizeHint().height());
    const int textWidth = std::max(0, width() - 2 * kLegendInset);
    const int textTop = kLegendInset + kLegendAvatarSide + kSectionGap;
    // heightForWidth can return -1, so the result is clamped at 0 below. With no text, y starts at
    // 65 + 0 + 10 = 75.
    const int textHeight = m_contentLabel->text().isEmpty() ? 0 : m_contentLabel->heightForWidth(textWidth);
    m_contentLabel->setGeometry(kLegendInset, textTop, textWidth, std::max(0, textHeight));
    int y = textTop + std::max(0, textHeight) + kSectionGap;
    m_imageRow->adjustSize();
    m_imageRow->move(kLegendInset, y);
    // isVisibleTo ignores whether the cell itself is on screen, so a cell laid out before it is
    // shown still reserves the picture row. When that row is hidden, the tags move up into its
    // place.
    if (m_imageRow->isVisibleTo(this))
        y += m_imageRow->height() + kSectionGap;
    m_tagRow->adjustSize();
    m_tagRow->move(kLegendInset, y);
    // Hangs from the cell's bottom edge and not from y, so a cell too low for its content would
    // have the bar overlap the rows above.
    m_actionBar->setGeometry(0, height() - kLegendActionBarHeight, width(), kLegendActionBarHeight);
}

void AFZadididLegendCell::paintEvent(QPaintEvent *)
{
    // The cell is the panel, with its soft shadow edge below it.
    QPainter p(this);
    AFZadididPaintCard(p, QRectF(rect()).adjusted(0, 0, 0, -2), QColor(), 0, 26);
}
