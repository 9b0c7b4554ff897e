/*
 * Draws one video entry as a clickable tile and keeps it correct while it is reused, resized and
 * hovered. setVideoData stores the entry, fills the labels, lays them out and then either starts a
 * cover load or shows the placeholder. Cover loads finish later through a callback, and
 * m_configuration tells it whether the card still shows the entry it was started for. Resizing
 * runs the same layout again from the stored full title. Hovering changes only the layer's scale
 * and shadow and the play overlay, and a completed left click passes the stored entry to the
 * handler.
 */
#include "media/windows/AFWatchVideoCardView.h"

#include "media/windows/AFMediaTabBar.h"
#include "media/windows/AFWatchPageRules.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFImageCacheManager.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QTextLayout>

namespace {
Q_LOGGING_CATEGORY(lcWatchCard, "halvern.media.watch.card")

constexpr int kMargin = 8;
constexpr int kCardCoverHeight = 120;
constexpr int kOverlaySide = 30;
constexpr int kPlayIconSide = 16;
constexpr double kHoverSeconds = 0.2;

// `text` in at most two lines of `width`, the second cut with "…" when the text goes on.
QString twoLines(const QString &text, const QFont &font, int width, int *lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    int end = 0;
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, because setting it is what
        // breaks the text.
        line.setLineWidth(width);
        end = line.textStart() + line.textLength();
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Text remains after the second line, so that line is joined with the rest and elided as one.
    // With 50 characters broken at 20 and 40, end is 40, and characters 20 to 49 are cut to the
    // width.
    if (end < text.size() && !out.isEmpty())
        out.last() = QFontMetrics(font).elidedText(out.last().trimmed() + text.mid(end), Qt::ElideRight, width);
    *lines = std::max<int>(1, int(out.size()));
    return out.join(QLatin1Char('\n'));
}

} // namespace

AFWatchVideoCardView::AFWatchVideoCardView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("watchVideoCard"));
    auto *layer = platform::ui::Layer::of(this);
    layer->setBackgroundColor(platform::ui::controlBackgroundColor());
    layer->setCornerRadius(8);
    layer->setBorderWidth(1);
    layer->setBorderColor(platform::ui::separatorColor());
    layer->setShadowColor(Qt::black);
    // The shadow stays invisible until enterEvent animates its opacity.
    layer->setShadowOpacity(0);

    m_thumbnailImageView = new platform::ui::ImageView(this);
    m_thumbnailImageView->setObjectName(QStringLiteral("watchCardThumbnail"));
    m_thumbnailImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    // The cover, like the overlay and icon below, lets mouse events through so that presses and
    // releases reach the card itself.
    m_thumbnailImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_thumbnailImageView)->setCornerRadius(6);
    platform::ui::Layer::of(m_thumbnailImageView)->setMasksToBounds(true);

    m_playOverlay = new QWidget(this);
    m_playOverlay->setObjectName(QStringLiteral("watchCardPlayOverlay"));
    m_playOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_playOverlay)->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.5));
    // Half the side as radius makes the square overlay a circle.
    platform::ui::Layer::of(m_playOverlay)->setCornerRadius(kOverlaySide / 2.0);
    m_playOverlay->resize(kOverlaySide, kOverlaySide);
    auto *playIcon = new platform::ui::ImageView(m_playOverlay);
    playIcon->setObjectName(QStringLiteral("watchCardPlayIcon"));
    playIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    playIcon->setImage(platform::ui::systemSymbolImage(QStringLiteral("play.fill")).pixmapTinted(Qt::white, QSizeF(kPlayIconSide, kPlayIconSide)));
    // Centres the icon: (30 - 16) / 2 leaves 7 on each side.
    playIcon->setGeometry((kOverlaySide - kPlayIconSide) / 2, (kOverlaySide - kPlayIconSide) / 2, kPlayIconSide, kPlayIconSide);
    m_playOverlay->hide();

    m_titleLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("watchCardTitle"), platform::ui::systemFont(13, QFont::Medium), platform::ui::labelColor());
    m_durationLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("watchCardDuration"), platform::ui::systemFont(11), platform::ui::secondaryLabelColor());
    m_dateLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("watchCardDate"), platform::ui::systemFont(11), platform::ui::tertiaryLabelColor());

    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    resize(200, 200);
    showDefaultThumbnail();
}

QPixmap AFWatchVideoCardView::defaultThumbnail()
{
    // Loaded once, on first use, and shared by all cards. A pixmap needs the GUI application to
    // exist, which a namespace-level static could not rely on.
    static const QPixmap image = platform::ui::imageNamed(QStringLiteral("videoshelf_default_thumbnail_vertical"));
    return image;
}

void AFWatchVideoCardView::setVideoData(const QVariantMap &entry)
{
    m_videoData = entry;
    // Must change before any load starts, so that the new load captures the new number. It also
    // changes for an entry without a cover, which makes a late cover of the previous entry be
    // ignored.
    ++m_configuration;
    // The label's own text is the shortened form, so the full title is kept apart for
    // layoutContents to cut again at another width.
    m_titleLabel->setProperty("fullText", AFWatchCardRules::titleText(entry));
    m_durationLabel->setText(AFWatchCardRules::durationText(entry));
    m_dateLabel->setText(AFWatchCardRules::dateText(entry));
    layoutContents();
    if (const auto cover = AFWatchCardRules::coverAddress(entry))
        loadThumbnailFromURL(*cover);
    else
        showDefaultThumbnail();
}

void AFWatchVideoCardView::loadThumbnailFromURL(const QString &address)
{
    // Shown first so that a reused card does not keep the former cover while loading, or when the
    // address is refused below.
    showDefaultThumbnail();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http and https addresses with a host are loaded; "//host/a.jpg" has no scheme
    // and keeps the placeholder.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    const quint64 configuration = m_configuration;
    // Becomes null if the card is destroyed before the callback runs.
    QPointer<AFWatchVideoCardView> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, AFImageCacheImageTypeListThumbnail, [self, configuration](const QImage &image, bool, const platform::OptionalError &error) {
            // A card given another entry meanwhile keeps what it shows now.
            if (!self || self->m_configuration != configuration)
                return;
            if (image.isNull()) {
                qCDebug(lcWatchCard).noquote() << QStringLiteral("[AFMyWatchViewRevised] 封面加载失败: %1")
                                                      .arg(error ? error->localizedDescription : QString());
                self->showDefaultThumbnail();
                return;
            }
            self->m_thumbnailImageView->setImage(QPixmap::fromImage(image));
        });
}

void AFWatchVideoCardView::showDefaultThumbnail()
{
    m_thumbnailImageView->setImage(defaultThumbnail());
}

void AFWatchVideoCardView::layoutContents()
{
    // A card narrower than its two margins gets width 0 instead of a negative one; a 200-wide card
    // gets 184.
    const int width = std::max(0, this->width() - 2 * kMargin);
    m_thumbnailImageView->setGeometry(kMargin, kMargin, width, kCardCoverHeight);
    // Centres the overlay on the cover: at width 184 it sits at x = 8 + 77 = 85 and y = 8 + 45 =
    // 53.
    m_playOverlay->move(kMargin + (width - kOverlaySide) / 2, kMargin + (kCardCoverHeight - kOverlaySide) / 2);
    int lines = 1;
    m_titleLabel->setText(twoLines(m_titleLabel->property("fullText").toString(), m_titleLabel->font(), width, &lines));
    const int titleHeight = QFontMetrics(m_titleLabel->font()).lineSpacing() * lines;
    // The rows below the cover are stacked from y = 136, so a second title line pushes the
    // duration and date down.
    int y = kMargin + kCardCoverHeight + 8;
    m_titleLabel->setGeometry(kMargin, y, width, titleHeight);
    y += titleHeight + 4;
    // Duration and date use the same font, so one height serves both.
    const int small = QFontMetrics(m_durationLabel->font()).height();
    m_durationLabel->setGeometry(kMargin, y, width, small);
    y += small + 2;
    // The date gets only the height left above the bottom margin, down to 0. With a 17-pixel title
    // line and 14-pixel small lines, a 200-high card places it at 173 with 19 left, so it keeps
    // its full 14.
    m_dateLabel->setGeometry(kMargin, y, width, std::min(small, std::max(0, height() - kMargin - y)));
}

void AFWatchVideoCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The title's line breaks depend on the width, so it is cut again here as well as moved.
    layoutContents();
}

void AFWatchVideoCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    platform::ui::AnimationContext::runAnimationGroup([this](platform::ui::AnimationContext &context) {
        context.setDuration(kHoverSeconds);
        auto *layer = platform::ui::Layer::of(this);
        layer->setShadowRadius(8);
        layer->setShadowOffset(QSizeF(0, 2));
        context.animate(layer, "scale", 1.02);
        context.animate(layer, "shadowOpacity", 0.2);
    });
    m_playOverlay->show();
    // Keeps the overlay above its sibling widgets, including the labels created after it.
    m_playOverlay->raise();
}

void AFWatchVideoCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    platform::ui::AnimationContext::runAnimationGroup([this](platform::ui::AnimationContext &context) {
        context.setDuration(kHoverSeconds);
        auto *layer = platform::ui::Layer::of(this);
        context.animate(layer, "scale", 1.0);
        // Shadow radius and offset can stay as enterEvent set them, since zero opacity hides the
        // shadow.
        context.animate(layer, "shadowOpacity", 0.0);
    });
    m_playOverlay->hide();
}

void AFWatchVideoCardView::mousePressEvent(QMouseEvent *event)
{
    // QWidget ignores a press by default, which would pass it on to the parent.
    event->accept();
    // Pressing another button while the left one is held clears the flag, so that sequence is no
    // click.
    m_pressed = event->button() == Qt::LeftButton;
}

void AFWatchVideoCardView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // One click of the primary button: pressed and released on the card.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the handler runs, so nothing the handler triggers sees a press still pending.
    m_pressed = false;
    if (click)
        cardClicked();
}

void AFWatchVideoCardView::cardClicked()
{
    // A card that was never given an entry, or was given an empty one, does not react to clicks.
    if (!m_clickHandler || m_videoData.isEmpty())
        return;
    // The copy also keeps the running function alive if it calls setClickHandler on this card.
    const ClickHandler handler = m_clickHandler; // the handler may give the card another entry
    handler(m_videoData);
}
