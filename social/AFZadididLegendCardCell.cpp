// The community post card and its grid item (see AFZadididLegendCardCell.h).
#include "social/AFZadididLegendCardCell.h"

#include "platform/ui/colors.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididKeptText.h"
#include "social/AFZadididLabel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace {

// Card geometry: the container 12 in from the sides and 8 from top and bottom; inside it 12 on
// every side; a 40-high top bar, 8 to the text, the picture row 8 below the text, the 36-high
// button bar 8 above the container's bottom.
constexpr int kContainerInsetX = 12;
constexpr int kContainerInsetY = 8;
constexpr int kInset = 12;
constexpr int kTopBarHeight = 40;
constexpr int kAvatarSide = 40;
constexpr int kBadgeSide = 14;
constexpr int kGap = 8;
constexpr int kBottomBarHeight = 36;
constexpr int kButtonWidth = 80;
constexpr int kButtonGap = 20;
constexpr int kThumbnailSide = 120;
// The width along a rounded shape's edge that its corners and antialiasing can touch (radius 8),
// and how far the container's shadow reaches outside it.
constexpr int kEdgeBand = 11;
constexpr int kShadowReach = 3;

QFont textFont() { return platform::ui::systemFont(14); }

} // namespace

AFZadididLegendCardCell::AFZadididLegendCardCell(QWidget *parent) : QWidget(parent)
{
    setupUI();
    resize(680, 200);
}

void AFZadididLegendCardCell::setupUI()
{
    // The card's grey (white in a grid item) and the container's white rounded box with its soft
    // shadow are painted by paintEvent: painted shapes, not layer effects, so that a grid of cards
    // scrolls without blurring shadows on every frame.
    auto *container = new QWidget(this);
    container->setObjectName(QStringLiteral("containerView"));
    m_containerView = container;

    m_avatarImageView = new AFZadididImageView(container);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    m_avatarImageView->setCornerRadius(kAvatarSide / 2.0);
    m_avatarImageView->setBorder(0.5, platform::ui::separatorColor());
    m_avatarImageView->setCursor(Qt::PointingHandCursor);
    m_avatarImageView->setClickHandler([this] {
        if (auto *delegate = m_delegate.get())
            delegate->legendCardCellDidClickAvatar(this, m_legend);
    });
    m_vipBadgeView = new AFZadididImageView(container);
    m_vipBadgeView->setObjectName(QStringLiteral("vipBadgeView"));
    m_vipBadgeView->setImage(AFZadididImageView::availableBadgeImage());
    m_vipBadgeView->hide();
    m_nameLabel = AFZadididMakeLabel(platform::ui::systemFont(14, QFont::Medium), platform::ui::labelColor(), container,
                                     QStringLiteral("nameLabel"));
    m_timeLabel = AFZadididMakeLabel(platform::ui::systemFont(12), platform::ui::secondaryLabelColor(), container,
                                     QStringLiteral("timeLabel"));
    m_contentLabel
        = AFZadididMakeLabel(textFont(), platform::ui::labelColor(), container, QStringLiteral("contentLabel"));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_commentButton = createInteractionButton(QStringLiteral("💬"));
    m_commentButton->setObjectName(QStringLiteral("commentButton"));
    connect(m_commentButton, &QPushButton::clicked, this, [this] {
        if (auto *delegate = m_delegate.get())
            delegate->legendCardCellDidClickComment(this, m_legend);
    });
    m_likeButton = createInteractionButton(QStringLiteral("👍"));
    m_likeButton->setObjectName(QStringLiteral("likeButton"));
    connect(m_likeButton, &QPushButton::clicked, this, [this] {
        if (auto *delegate = m_delegate.get())
            delegate->legendCardCellDidClickLike(this, m_legend);
    });
    m_shareButton = createInteractionButton(QStringLiteral("↗️"));
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    connect(m_shareButton, &QPushButton::clicked, this, [this] {
        if (auto *delegate = m_delegate.get())
            delegate->legendCardCellDidClickShare(this, m_legend);
    });
    AFZadididSetTextColor(m_likeButton, platform::ui::secondaryLabelColor());
}

QPushButton *AFZadididLegendCardCell::createInteractionButton(const QString &title)
{
    auto *button = new AFZadididTextButton(title, m_containerView);
    button->setFlat(true);
    button->setFont(platform::ui::systemFont(13));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void AFZadididLegendCardCell::configureWithLegend(const AFZadididLegendPtr &legend)
{
    m_legend = legend;
    if (!legend)
        return;
    const AFZadididLegend &post = *legend;

    if (!post.userAvatar().isEmpty()) {
        m_avatarImageView->loadImage(post.userAvatar(), [](AFZadididImageView *view, const QImage &image) {
            view->setImage(image.isNull() ? AFZadididImageView::guestImage() : image);
        });
    } else {
        m_avatarImageView->forgetExpectedAddress();
        m_avatarImageView->setImage(AFZadididImageView::guestImage());
    }

    m_nameLabel->setText(post.userName().isNull() ? QStringLiteral("匿名用户") : post.userName());
    const bool vip = post.isVip() || post.mark3() > 0;
    m_vipBadgeView->setVisible(vip);
    AFZadididSetTextColor(m_nameLabel, vip ? platform::ui::systemOrangeColor() : platform::ui::labelColor());
    const QString time = post.formattedTimeString();
    m_timeLabel->setText(time.isNull() ? QStringLiteral("刚刚") : time);
    m_contentLabel->setText(AFZadididCardLayout::displayText(post));

    for (AFZadididImageView *view : std::as_const(m_imageViews))
        delete view;
    m_imageViews.clear();
    const QStringList addresses = AFZadididCardLayout::pictureAddresses(post.elements());
    for (int i = 0; i < addresses.size() && i < AFZadididCardLayout::kMaxThumbnails; ++i) {
        auto *thumbnail = new AFZadididImageView(m_containerView);
        thumbnail->setObjectName(QStringLiteral("thumbnail"));
        thumbnail->setCornerRadius(4);
        thumbnail->setScalesUp(false);
        thumbnail->setTag(i);
        thumbnail->setCursor(Qt::PointingHandCursor);
        thumbnail->setClickHandler([this, thumbnail] { imageClicked(thumbnail); });
        thumbnail->loadImage(addresses.at(i),
                             [](AFZadididImageView *view, const QImage &image) { view->setImage(image); });
        thumbnail->show();
        m_imageViews << thumbnail;
    }

    m_commentButton->setText(AFZadididCardLayout::commentTitle(post.commentCount()));
    m_likeButton->setText(AFZadididCardLayout::likeTitle(post.likeCount()));
    AFZadididSetTextColor(m_likeButton,
                          post.isLiked() ? platform::ui::systemRedColor() : platform::ui::secondaryLabelColor());
    layoutSubviews();
}

void AFZadididLegendCardCell::imageClicked(AFZadididImageView *view)
{
    if (auto *delegate = m_delegate.get())
        delegate->legendCardCellDidClickImage(this, view->image(), view->tag());
}

AFZadididCardLayout::TextMeasurer AFZadididLegendCardCell::textMeasurer()
{
    return [](const QString &text, double width) {
        static const QFontMetricsF metrics(textFont());
        return metrics.boundingRect(QRectF(0, 0, width, std::numeric_limits<int>::max()), Qt::TextWordWrap, text)
            .height();
    };
}

double AFZadididLegendCardCell::heightForLegend(const AFZadididLegend &legend, double width)
{
    return AFZadididCardLayout::heightForLegend(legend, width, textMeasurer());
}

double AFZadididLegendCardCell::calculateHeightForModel(const AFZadididLegend &legend) const
{
    return heightForLegend(legend, width());
}

void AFZadididLegendCardCell::setItemStyle(bool itemStyle)
{
    m_itemStyle = itemStyle;
    update();
}

namespace {

// The card's white boxes, their corner radius 8 and shadows, for a card of `bounds` whose container
// is `container`. The rounded shapes and their shadows are drawn antialiased only in bands along
// their edges; everything inside the bands ends up plain white, which is filled without
// antialiasing.
void paintChrome(QPainter &p, const QRect &bounds, const QRect &container, bool itemStyle)
{
    const auto band = [](const QRect &outer, int outside) {
        return QRegion(outer.adjusted(-outside, -outside, outside, outside))
            - QRegion(outer.adjusted(kEdgeBand, kEdgeBand, -kEdgeBand, -kEdgeBand));
    };
    const QRegion edges = itemStyle ? band(bounds, 0) + band(container, kShadowReach) : band(container, kShadowReach);

    p.save();
    p.setPen(Qt::NoPen);
    if (!itemStyle)
        p.fillRect(bounds, platform::ui::colorWithWhite(0.95));
    p.setClipRegion(edges, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);
    if (itemStyle) {
        // The item: white, corner radius 8, a soft shadow along its edge.
        const QRectF item = QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(QColor(0, 0, 0, 16));
        p.drawRoundedRect(item, 8, 8);
        p.setBrush(Qt::white);
        p.drawRoundedRect(item.adjusted(0.5, 0.5, -0.5, -1.5), 8, 8);
    }
    // The container: white, corner radius 8, a shadow of 10 % black one point below.
    const QRectF box = container;
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(box.translated(0, 1).adjusted(-0.5, 0, 0.5, 0.5), 8, 8);
    p.setBrush(QColor(0, 0, 0, 14));
    p.drawRoundedRect(box.translated(0, 1), 8, 8);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 8, 8);
    p.restore();

    // Inside the bands: white, filled rectangle by rectangle without a clip. Filled through a
    // clip region, the raster engine blends the area span by span on its worker threads.
    for (const QRect &inside : (itemStyle ? QRegion(bounds) : QRegion(container)) - edges)
        p.fillRect(inside, Qt::white);
}

// The chrome of a card with its container at the usual insets is the same all along each straight
// edge. It is drawn once per look, colour behind the card and density, as its four corners with
// one row and one column between them (the picture below), and a card of any size is put together
// from it: the corners as they are, the edges stretched from that row and column, the middle
// white. Antialiased shapes the size of a card are filled on the raster engine's worker threads,
// and waking them cost more than the rest of a card's paint.
constexpr int kSliceWidth = kContainerInsetX + kEdgeBand;  // columns at the left and at the right
constexpr int kSliceHeight = kContainerInsetY + kEdgeBand; // rows at the top and at the bottom
static_assert(kShadowReach <= kContainerInsetX && kShadowReach <= kContainerInsetY,
              "the container's shadow stays inside the card, so inside the corner pieces");

struct ChromeLook {
    bool itemStyle;
    QRgb behind; // the opaque colour behind an item's rounded corners (unused without the item look)
    int ratio;
    bool operator<(const ChromeLook &other) const
    {
        return std::tie(itemStyle, behind, ratio) < std::tie(other.itemStyle, other.behind, other.ratio);
    }
};

const QImage &chromeSlices(const ChromeLook &look)
{
    static std::map<ChromeLook, QImage> pictures;
    auto found = pictures.find(look);
    if (found != pictures.end())
        return found->second;
    const QRect bounds(0, 0, 2 * kSliceWidth + 1, 2 * kSliceHeight + 1);
    QImage picture(bounds.size() * look.ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(look.ratio);
    picture.fill(look.itemStyle ? QColor::fromRgba(look.behind) : QColor(Qt::white));
    QPainter p(&picture);
    paintChrome(p, bounds,
                bounds.adjusted(kContainerInsetX, kContainerInsetY, -kContainerInsetX, -kContainerInsetY),
                look.itemStyle);
    p.end();
    return pictures.emplace(look, std::move(picture)).first->second;
}

// The opaque colour the parent fills the card's area with, when it fills it with one.
std::optional<QRgb> solidColourBehind(const QWidget *card)
{
    const QWidget *parent = card->parentWidget();
    if (!parent || !parent->autoFillBackground() || parent->testAttribute(Qt::WA_StyleSheet))
        return std::nullopt;
    const QBrush &brush = parent->palette().brush(parent->backgroundRole());
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255)
        return std::nullopt;
    return brush.color().rgba();
}

// Draws the chrome of `bounds` from its slices; false when the card is too small for them, its
// density is not a whole number or the item's backdrop is not one opaque colour.
bool paintChromeFromSlices(QPainter &p, const QWidget *card, bool itemStyle)
{
    const QRect bounds = card->rect();
    const qreal ratio = card->devicePixelRatioF();
    if (bounds.width() < 2 * kSliceWidth + 1 || bounds.height() < 2 * kSliceHeight + 1 || ratio != std::floor(ratio)
        || ratio < 1)
        return false;
    QRgb behind = 0;
    if (itemStyle) {
        const std::optional<QRgb> colour = solidColourBehind(card);
        if (!colour)
            return false;
        behind = *colour;
    }
    const QImage &slices = chromeSlices({itemStyle, behind, int(ratio)});
    const int r = int(ratio);
    const int w = bounds.width();
    const int h = bounds.height();
    const int midW = w - 2 * kSliceWidth;
    const int midH = h - 2 * kSliceHeight;
    // Source rectangles are in the picture's pixels, targets in the card's points.
    const auto piece = [&](const QRect &target, int x, int y, int width, int height) {
        p.drawImage(target, slices, QRect(x * r, y * r, width * r, height * r));
    };
    const int right = kSliceWidth + 1; // the right-hand columns' start in the picture
    const int bottom = kSliceHeight + 1;
    piece(QRect(0, 0, kSliceWidth, kSliceHeight), 0, 0, kSliceWidth, kSliceHeight);
    piece(QRect(w - kSliceWidth, 0, kSliceWidth, kSliceHeight), right, 0, kSliceWidth, kSliceHeight);
    piece(QRect(0, h - kSliceHeight, kSliceWidth, kSliceHeight), 0, bottom, kSliceWidth, kSliceHeight);
    piece(QRect(w - kSliceWidth, h - kSliceHeight, kSliceWidth, kSliceHeight), right, bottom, kSliceWidth,
          kSliceHeight);
    piece(QRect(kSliceWidth, 0, midW, kSliceHeight), kSliceWidth, 0, 1, kSliceHeight);
    piece(QRect(kSliceWidth, h - kSliceHeight, midW, kSliceHeight), kSliceWidth, bottom, 1, kSliceHeight);
    piece(QRect(0, kSliceHeight, kSliceWidth, midH), 0, kSliceHeight, kSliceWidth, 1);
    piece(QRect(w - kSliceWidth, kSliceHeight, kSliceWidth, midH), right, kSliceHeight, kSliceWidth, 1);
    p.fillRect(QRect(kSliceWidth, kSliceHeight, midW, midH), Qt::white);
    return true;
}

} // namespace

void AFZadididLegendCardCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_containerView->geometry() != rect().adjusted(kContainerInsetX, kContainerInsetY, -kContainerInsetX, -kContainerInsetY)
        || !paintChromeFromSlices(p, this, m_itemStyle))
        paintChrome(p, rect(), m_containerView->geometry(), m_itemStyle);
}

void AFZadididLegendCardCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void AFZadididLegendCardCell::layoutSubviews()
{
    const QRect container(kContainerInsetX, kContainerInsetY, std::max(0, width() - 2 * kContainerInsetX),
                          std::max(0, height() - 2 * kContainerInsetY));
    m_containerView->setGeometry(container);
    const int inner = std::max(0, container.width() - 2 * kInset);

    // Top bar: avatar, badge over its lower right corner, name and time beside it.
    const QRect avatar(kInset, kInset, kAvatarSide, kAvatarSide);
    m_avatarImageView->setGeometry(avatar);
    m_vipBadgeView->setGeometry(avatar.right() + 1 + 2 - kBadgeSide, avatar.bottom() + 1 + 2 - kBadgeSide, kBadgeSide,
                                kBadgeSide);
    m_vipBadgeView->raise();
    const int textLeft = avatar.right() + 1 + 10;
    const int nameHeight = m_nameLabel->sizeHint().height();
    m_nameLabel->setGeometry(textLeft, avatar.top() + 2, std::max(0, kInset + inner - textLeft), nameHeight);
    m_timeLabel->setGeometry(textLeft, avatar.top() + 2 + nameHeight + 2, std::max(0, kInset + inner - textLeft),
                             m_timeLabel->sizeHint().height());

    // Content: the text, then the picture row.
    const int contentTop = kInset + kTopBarHeight + kGap;
    // The text is measured again only when it or the width changed (a configure and the grid's
    // placing of the card would otherwise measure the same text twice).
    if (m_measuredText != m_contentLabel->text() || m_measuredWidth != inner) {
        m_measuredText = m_contentLabel->text();
        m_measuredWidth = inner;
        m_measuredHeight = m_measuredText.isEmpty() ? 0 : int(std::ceil(textMeasurer()(m_measuredText, inner)));
    }
    const int textHeight = m_measuredHeight;
    m_contentLabel->setGeometry(kInset, contentTop, inner, textHeight);
    int x = kInset;
    for (AFZadididImageView *thumbnail : std::as_const(m_imageViews)) {
        thumbnail->setGeometry(x, contentTop + textHeight + kGap, kThumbnailSide, kThumbnailSide);
        x += kThumbnailSide + kGap;
    }

    // Bottom bar: comment and like from the left, share at the right.
    const QRect bar(kInset, container.height() - kGap - kBottomBarHeight, inner, kBottomBarHeight);
    const int buttonHeight = std::min(kBottomBarHeight, m_commentButton->sizeHint().height());
    const int buttonTop = bar.top() + (bar.height() - buttonHeight) / 2;
    m_commentButton->setGeometry(bar.left(), buttonTop, kButtonWidth, buttonHeight);
    m_likeButton->setGeometry(bar.left() + kButtonWidth + kButtonGap, buttonTop, kButtonWidth, buttonHeight);
    m_shareButton->setGeometry(bar.right() + 1 - kButtonWidth, buttonTop, kButtonWidth, buttonHeight);
}

// ---- the grid item ---------------------------------------------------------------------------

AFZadididCollectionViewItem::AFZadididCollectionViewItem() : m_cardCell(new AFZadididLegendCardCell)
{
    m_cardCell->setGeometry(0, 0, 680, 200);
    m_cardCell->setItemStyle(true);
}

AFZadididCollectionViewItem::~AFZadididCollectionViewItem() { delete m_cardCell.data(); }

QWidget *AFZadididCollectionViewItem::view() const { return m_cardCell; }

void AFZadididCollectionViewItem::setLegendModel(const AFZadididLegendPtr &legend)
{
    m_legendModel = legend;
    configureWithModel(legend);
}

void AFZadididCollectionViewItem::configureWithModel(const AFZadididLegendPtr &legend)
{
    if (!legend || !m_cardCell)
        return;
    m_cardCell->configureWithModel(legend);
    const QRect frame = m_cardCell->geometry();
    m_cardCell->setGeometry(frame.x(), frame.y(), frame.width(),
                            int(std::ceil(m_cardCell->calculateHeightForModel(*legend))));
}

void AFZadididCollectionViewItem::prepareForReuse() { m_legendModel = nullptr; }
