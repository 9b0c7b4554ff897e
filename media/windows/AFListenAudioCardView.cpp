/*
 * Draws one item as a card and lays its parts out by hand, without a Qt layout. Configuring stores
 * the item, keeps the full texts as label properties, and starts a cover load; layoutContents then
 * derives the visible, shortened texts and all geometry, and runs again on each resize. Covers
 * arrive through a callback, which compares a configuration counter to tell whether the card still
 * shows the item it was asked for. Hovering animates the card's layer between a resting and a
 * highlighted look, and a left press passes the stored item to the click handler.
 */
#include "media/windows/AFListenAudioCardView.h"

#include "media/windows/AFListenCardRules.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "ui/AFImageCacheManager.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTextLayout>

namespace {
Q_LOGGING_CATEGORY(lcListenCard, "halvern.media.listen.card")

constexpr int kMargin = 12;
constexpr int kCoverGap = 8;
constexpr int kLineGap = 4;
constexpr double kHoverSeconds = 0.2;

// The blue behind selected content (rows, tiles).
QColor selectedContentBackgroundColor()
{
    return QColor(0x00, 0x63, 0xE1);
}

QLabel *makeLabel(QWidget *parent, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Presses on a label must reach the card beneath it, since mousePressEvent there is what
    // reports the click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// `text` in at most `maxLines` lines of `width`, the last one cut with "…" when the text goes on.
QString wrappedAndTruncated(const QString &text, const QFont &font, int width, int maxLines, int *linesUsed)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    // Ends either at maxLines or when the layout has no text left to place, whichever comes first.
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Index of the first character not yet placed. With 30 characters, two lines of 12 and
        // maxLines 2, it stops at 24, and 24 < 30 tells the code below that text is left over.
        end = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The unplaced rest is glued back to the last line so that elidedText gets the overlong string
    // and puts the ellipsis at the width's edge.
    if (end < text.size() && !lines.isEmpty())
        lines.last() = QFontMetrics(font).elidedText(lines.last().trimmed() + text.mid(end), Qt::ElideRight, width);
    *linesUsed = std::max<int>(1, int(lines.size()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

AFListenAudioCardView::AFListenAudioCardView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listenAudioCard"));
    auto *layer = platform::ui::Layer::of(this);
    layer->setBackgroundColor(platform::ui::controlBackgroundColor());
    layer->setCornerRadius(8);
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QSizeF(0, -2));
    layer->setShadowRadius(8);
    // The shadow is set up in full but invisible; enterEvent only has to raise its opacity.
    layer->setShadowOpacity(0);

    m_coverImageView = new platform::ui::ImageView(this);
    m_coverImageView->setObjectName(QStringLiteral("listenCardCover"));
    m_coverImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    m_coverImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_coverImageView)->setCornerRadius(6);
    platform::ui::Layer::of(m_coverImageView)->setMasksToBounds(true);

    m_titleLabel = makeLabel(this, platform::ui::systemFont(14, QFont::Medium), platform::ui::labelColor());
    m_titleLabel->setObjectName(QStringLiteral("listenCardTitle"));
    m_titleLabel->setWordWrap(false);
    m_artistLabel = makeLabel(this, platform::ui::systemFont(12), platform::ui::secondaryLabelColor());
    m_artistLabel->setObjectName(QStringLiteral("listenCardArtist"));
    // Digits of one width, so that durations line up from card to card.
    QFont digits = platform::ui::systemFont(11);
    digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_durationLabel = makeLabel(this, digits, platform::ui::tertiaryLabelColor());
    m_durationLabel->setObjectName(QStringLiteral("listenCardDuration"));

    setAttribute(Qt::WA_Hover);
    showDefaultCover();
}

QPixmap AFListenAudioCardView::defaultCoverImage()
{
    // Loaded on the first call and then shared by all cards. Being local to the function also
    // delays it until a card asks, as a QPixmap needs the GUI application to exist.
    static const QPixmap image = platform::ui::imageNamed(QStringLiteral("audioshelf_default_thumbnail_vertical"));
    return image;
}

void AFListenAudioCardView::configureWithAudioData(const QVariantMap &item)
{
    m_audioData = item;
    // Raised before a new load captures it, and also when the new item has no cover. A picture
    // requested at 4 is thus dropped once the card has reached 5.
    ++m_configuration;
    // The label's own text gets cut by layoutContents, so the whole title lives in a property;
    // without it a card that grows wider could not show more again.
    m_titleLabel->setProperty("fullText", AFListenCardRules::titleText(item));
    m_artistLabel->setProperty("fullText", AFListenCardRules::artistText(item));
    m_durationLabel->setText(AFListenCardRules::durationText(item));
    // Needed here because a reused card may keep its size and then gets no resize event to lay out
    // the new texts.
    layoutContents();
    if (const auto cover = AFListenCardRules::coverAddress(item))
        loadCoverImageFromURL(*cover);
    else
        showDefaultCover();
}

void AFListenAudioCardView::loadCoverImageFromURL(const QUrl &address)
{
    // The card keeps its placeholder until the picture arrives; one that arrives after the card
    // has moved on to another item is dropped.
    showDefaultCover();
    const quint64 configuration = m_configuration;
    // The callback may run after the card is gone. QPointer turns null when the widget is
    // destroyed, so this must be tested before the configuration is read through it.
    QPointer<AFListenAudioCardView> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address.toString(QUrl::FullyEncoded), QString(), AFImageCacheImageTypeListThumbnail,
        [self, configuration](const QImage &image, bool, const platform::OptionalError &error) {
            if (!self || self->m_configuration != configuration)
                return;
            // A null image is the sign of failure; the error may be absent even then, in which
            // case the log line carries an empty reason.
            if (image.isNull()) {
                qCDebug(lcListenCard).noquote() << QStringLiteral("封面加载失败: %1").arg(error ? error->localizedDescription : QString());
                self->showDefaultCover();
                return;
            }
            self->m_coverImageView->setImage(QPixmap::fromImage(image));
        });
}

void AFListenAudioCardView::showDefaultCover()
{
    m_coverImageView->setImage(defaultCoverImage());
}

void AFListenAudioCardView::layoutContents()
{
    // Clamped at 0, since a card narrower than its two margins would otherwise give negative
    // sizes.
    const int width = std::max(0, this->width() - 2 * kMargin);
    int titleLines = 1;
    // Wrapping comes first because the number of lines it reports sets the title's height, and
    // through it the space left for the cover.
    m_titleLabel->setText(wrappedAndTruncated(m_titleLabel->property("fullText").toString(), m_titleLabel->font(), width, 2, &titleLines));
    m_artistLabel->setText(QFontMetrics(m_artistLabel->font())
                               .elidedText(m_artistLabel->property("fullText").toString(), Qt::ElideRight, width));
    const int titleHeight = QFontMetrics(m_titleLabel->font()).lineSpacing() * titleLines;
    const int artistHeight = QFontMetrics(m_artistLabel->font()).height();
    const int durationHeight = QFontMetrics(m_durationLabel->font()).height();
    // The cover is square and as wide as the card allows; in a short card it gives up height so
    // that the texts under it keep theirs, staying square and centred.
    const int textHeight = kCoverGap + titleHeight + kLineGap + artistHeight + kLineGap + durationHeight + kMargin;
    // For a card 200 wide, width is 176. If the texts need 93 in all, a height of 300 leaves 195,
    // so the side is 176; a height of 240 leaves 135, so the side is 135 and the cover starts at x
    // = 12 + 41 / 2 = 32.
    const int side = std::max(0, std::min(width, height() - kMargin - textHeight));
    m_coverImageView->setGeometry(kMargin + (width - side) / 2, kMargin, side, side);
    // The texts follow the cover's actual side, so they move up when it shrinks.
    int y = kMargin + side + kCoverGap;
    m_titleLabel->setGeometry(kMargin, y, width, titleHeight);
    y += titleHeight + kLineGap;
    m_artistLabel->setGeometry(kMargin, y, width, artistHeight);
    y += artistHeight + kLineGap;
    m_durationLabel->setGeometry(kMargin, y, width, durationHeight);
}

void AFListenAudioCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContents();
}

void AFListenAudioCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    platform::ui::AnimationContext::runAnimationGroup([this](platform::ui::AnimationContext &context) {
        context.setDuration(kHoverSeconds);
        auto *layer = platform::ui::Layer::of(this);
        // leaveEvent animates these same two properties back; one added here needs its counterpart
        // there.
        context.animate(layer, "backgroundColor", selectedContentBackgroundColor());
        context.animate(layer, "shadowOpacity", 0.1);
    });
}

void AFListenAudioCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    platform::ui::AnimationContext::runAnimationGroup([this](platform::ui::AnimationContext &context) {
        context.setDuration(kHoverSeconds);
        auto *layer = platform::ui::Layer::of(this);
        // These end values have to equal the resting ones set in the constructor, or a card would
        // look different after its first hover.
        context.animate(layer, "backgroundColor", platform::ui::controlBackgroundColor());
        context.animate(layer, "shadowOpacity", 0.0);
    });
}

void AFListenAudioCardView::mousePressEvent(QMouseEvent *event)
{
    // Accepted before the checks, so the parent does not get the press even when the card ignores
    // it, as with a right click.
    event->accept();
    // Empty data means there is no item to report, as on a card that was not configured yet.
    if (event->button() != Qt::LeftButton || !m_clickHandler || m_audioData.isEmpty())
        return;
    const ClickHandler handler = m_clickHandler; // the handler may reconfigure the card
    handler(m_audioData);
}
