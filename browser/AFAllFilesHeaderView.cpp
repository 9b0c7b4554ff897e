/*
 * Draws the card for all files, with a drive icon, title, used-space text, segmented usage bar and
 * clickable legend, and reports clicks on it to a delegate. The constructor builds the child
 * widgets once, and resizeEvent places them from top to bottom. AFUsageBar turns ratios or
 * segments into parts given as fractions of the bar; showParts makes a view for each, and
 * layoutParts turns the fractions into pixels again whenever the width changes. Selection is drawn
 * with two named sublayers that are added, framed, faded and removed by looking up their names.
 * Icon, legend and remaining area each handle their own clicks, so that one click gives one
 * report.
 */
#include "browser/AFAllFilesHeaderView.h"

#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "ui/AFIconManager.h"

#include <QEvent>

#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

const QString kStorageDirectory = QStringLiteral("storage/svg");
// These two names are the only handle on the selection layers: no pointer to them is kept, so the
// code that removes, fades or frames them must compare with the same strings.
const QString kSelectionGradient = QStringLiteral("selectionGradient");
const QString kInnerGlow = QStringLiteral("innerGlow");
constexpr int kBarHeight = 16;
constexpr int kIconSize = 32;
constexpr double kLegendSpacing = 4.2;
constexpr int kSelectionFadeMs = 250;

QColor titleColor()
{
    return QColor::fromRgbF(87 / 255.0f, 173 / 255.0f, 249 / 255.0f, 1.0f);
}

// The label lets mouse events through, so a click on the text counts as a click on the widget
// beneath it: the card for its title and space text, the item for a legend title.
QLabel *makeLabel(QWidget *parent, const QString &name, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// One part of the usage bar: a fill rounded on the corners its mask names.
class BarPartView : public QWidget {
public:
    BarPartView(const AFUsageBar::Part &part, QWidget *parent) : QWidget(parent), m_part(part)
    {
        setObjectName(part.isFreeSpace ? QStringLiteral("remainder") : QStringLiteral("segment"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Corners and colour are also published as dynamic properties. Painting reads m_part, so
        // changing a property does not change what is drawn.
        setProperty("corners", part.corners);
        setProperty("color", part.color);
    }
    const AFUsageBar::Part &part() const { return m_part; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // Half the width and half the height cap the radius, so that the arcs of a narrow part
        // cannot overlap: a part 4 pixels wide gets a radius of at most 2.
        const qreal radius = std::min({AFUsageBar::kCornerRadius, r.width() / 2, r.height() / 2});
        const bool left = m_part.corners & AFUsageBar::LeftCorners;
        const bool right = m_part.corners & AFUsageBar::RightCorners;
        QPainterPath path;
        // The outline runs clockwise from the top left. Each edge stops one radius short of a
        // rounded corner and runs right to a square one. Qt measures arc angles counter-clockwise
        // from three o'clock, so the sweep of -90 in each arcTo turns clockwise and ends where the
        // next edge begins.
        path.moveTo(r.left() + (left ? radius : 0), r.top());
        path.lineTo(r.right() - (right ? radius : 0), r.top());
        if (right)
            path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom() - (right ? radius : 0));
        if (right)
            path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
        path.lineTo(r.left() + (left ? radius : 0), r.bottom());
        if (left)
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
        path.lineTo(r.left(), r.top() + (left ? radius : 0));
        if (left)
            path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.closeSubpath();
        painter.fillPath(path, m_part.color);
    }

private:
    AFUsageBar::Part m_part;
};

// A legend item: a coloured dot and the kind's title; a click reports the kind.
class FileTypeItem : public QWidget {
public:
    FileTypeItem(const AFUsageBar::LegendEntry &entry, AFAllFilesHeaderView *card, QWidget *parent)
        : QWidget(parent), m_card(card), m_title(entry.title)
    {
        setObjectName(entry.title);
        auto *dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("dot"));
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        platform::ui::Layer::of(dot)->setBackgroundColor(entry.color);
        platform::ui::Layer::of(dot)->setCornerRadius(3);
        m_label = makeLabel(this, QStringLiteral("title"), platform::ui::systemFont(11), platform::ui::labelColor());
        m_label->setText(entry.title);
        const int labelWidth = m_label->sizeHint().width();
        // The item is exactly as wide as its dot, a 1 pixel gap and its text: a 44 pixel label
        // gives 51. The fixed size matters because resizeEvent only moves the items and adds up
        // their widths.
        setFixedSize(6 + 1 + labelWidth, kBarHeight);
        dot->setGeometry(0, (kBarHeight - 6) / 2, 6, 6);
        m_label->setGeometry(7, 0, labelWidth, kBarHeight);
    }

protected:
    // Accepting the press keeps it from passing up to the card and brings the matching release
    // back to this item.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the item cancels the click. The event is not handed to the base class,
        // which would ignore it and let it travel on to the card.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_card)
            m_card->fileTypeViewClicked(m_title);
    }

private:
    QPointer<AFAllFilesHeaderView> m_card;
    QString m_title;
    QLabel *m_label = nullptr;
};

} // namespace

AFAllFilesHeaderView::AFAllFilesHeaderView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("allFilesHeaderView"));
    setupUI();
}

AFAllFilesHeaderView::~AFAllFilesHeaderView() = default;

AFAllFilesHeaderView *AFAllFilesHeaderView::headerView(QWidget *parent)
{
    return new AFAllFilesHeaderView(parent);
}

// The labels must exist before the first resize event, since resizeEvent uses them without a null
// check; the optional children are checked there. The final resize gives the card its default size
// once everything is built.
void AFAllFilesHeaderView::setupUI()
{
    platform::ui::Layer::of(this)->setCornerRadius(12);
    applyBackgroundColor();
    setupBackgroundImage();
    setupDriveIcon();
    setupLabels();
    setupProgressBar();
    setupFileTypeButtons();
    m_isSelected = false;
    resize(kWidth, kHeight);
}

void AFAllFilesHeaderView::applyBackgroundColor()
{
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::isDarkAppearance() ? platform::ui::windowBackgroundColor()
                                                                                      : QColor(Qt::white));
}

// The picture is rendered once at the default card size and then stretched on each axis to follow
// the card. If the icon cannot be loaded no view is made, and the card shows its plain background
// colour.
void AFAllFilesHeaderView::setupBackgroundImage()
{
    const platform::ui::Image image = loadSVGIcon(QStringLiteral("storage_allfilesbackground_light_blue_w"));
    if (image.isNull())
        return;
    auto *view = new platform::ui::ImageView(this);
    view->setObjectName(QStringLiteral("backgroundImageView"));
    view->setImageScaling(platform::ui::ImageScaling::AxesIndependently);
    view->setImage(image.pixmap(QSizeF(kWidth, kHeight)));
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->lower();
    m_backgroundImageView = view;
}

void AFAllFilesHeaderView::setupDriveIcon()
{
    auto *icon = new platform::ui::Button(this);
    icon->setObjectName(QStringLiteral("driveIconView"));
    icon->setTitle(QString());
    icon->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    icon->setImagePosition(platform::ui::ImagePosition::ImageOnly);
    platform::ui::Layer::of(icon)->setBackgroundColor(Qt::transparent);
    platform::ui::Image image = loadSVGIcon(QStringLiteral("storage_allcloudfiles_light_blue_w"));
    // The fallbacks go from the coloured drive icon to the plain one and then to the named folder
    // image. If all of them are null the button stays without a picture but still takes clicks.
    if (image.isNull())
        image = loadSVGIcon(QStringLiteral("storage_allcloudfiles"));
    if (image.isNull())
        image = platform::ui::Image::named(QStringLiteral("folder"));
    if (!image.isNull())
        image.setSize(QSizeF(kIconSize, kIconSize));
    icon->setImage(image);
    QPointer<AFAllFilesHeaderView> self(this);
    icon->setAction(this, "driveIconClicked:", [self](platform::ui::Button *) {
        if (self)
            self->driveIconClicked();
    });
    m_driveIconView = icon;
}

void AFAllFilesHeaderView::setupLabels()
{
    m_titleLabel = makeLabel(this, QStringLiteral("titleLabel"), platform::ui::boldSystemFont(16), titleColor());
    m_titleLabel->setText(QStringLiteral("全部文件"));
    m_spaceLabel = makeLabel(this, QStringLiteral("spaceLabel"), platform::ui::systemFont(12), QColor(142, 142, 147));
}

void AFAllFilesHeaderView::setupProgressBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("progressBar"));
    // Clicks on the bar and its parts fall through to the card and count as clicks on its main
    // area.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::colorWithWhite(0, 0.1));
    platform::ui::Layer::of(bar)->setCornerRadius(AFUsageBar::kCornerRadius);
    m_progressBarContainer = bar;
    m_fileTypeRatios = AFUsageBar::defaultRatios();
    // The bar has not been given its final geometry yet; resizeEvent calls layoutParts again once
    // it has.
    showParts(AFUsageBar::builtInParts(m_fileTypeRatios));
}

void AFAllFilesHeaderView::setupFileTypeButtons()
{
    auto *container = new QWidget(this);
    container->setObjectName(QStringLiteral("fileTypeContainer"));
    m_fileTypeContainer = container;
    for (const AFUsageBar::LegendEntry &entry : AFUsageBar::legend())
        m_fileTypeButtons << new FileTypeItem(entry, this, container);
}

// Replaces the whole bar instead of updating it in place. m_progressSegments and m_parts are
// filled in the same order, and layoutParts relies on index i meaning the same part in both.
void AFAllFilesHeaderView::showParts(const QList<AFUsageBar::Part> &parts)
{
    for (const QPointer<QWidget> &view : std::as_const(m_progressSegments))
        delete view.data();
    m_progressSegments.clear();
    m_parts = parts;
    if (!m_progressBarContainer)
        return;
    for (const AFUsageBar::Part &part : parts) {
        auto *view = new BarPartView(part, m_progressBarContainer);
        m_progressSegments << view;
        // A child added to a parent that is already visible stays hidden until it is shown, and
        // parts are often replaced while the card is on screen.
        view->show();
    }
    layoutParts();
}

void AFAllFilesHeaderView::layoutParts()
{
    if (!m_progressBarContainer)
        return;
    const double width = m_progressBarContainer->width();
    for (qsizetype i = 0; i < m_progressSegments.size() && i < m_parts.size(); ++i) {
        QWidget *view = m_progressSegments.at(i);
        if (!view)
            continue;
        const AFUsageBar::Part &part = m_parts.at(i);
        const int x = qRound(part.start * width);
        // Both edges are rounded, not the width, so that neighbours meet without a gap or overlap.
        // On a 200 pixel bar, a part from 0.333 with width 0.333 covers 67 to 133, and the next
        // one, starting at 0.666, begins at 133; a rounded width of 67 would have reached 134.
        const int right = qRound((part.start + part.width) * width);
        view->setGeometry(x, 0, std::max(0, right - x), kBarHeight);
    }
}

void AFAllFilesHeaderView::updateSpaceUsage(const QString &used, const QString &total)
{
    m_usedSpace = used;
    m_totalSpace = total;
    if (m_spaceLabel)
        m_spaceLabel->setText(QStringLiteral("已用%1/%2").arg(used, total));
}

// Shows the given segments until the next update of either kind; the stored file type ratios are
// left alone.
void AFAllFilesHeaderView::updateProgressBarWithSegments(const QVariantList &segments)
{
    showParts(AFUsageBar::usageParts(segments, m_spaceUsageRatio));
}

void AFAllFilesHeaderView::updateFileTypeRatios(const QVariantList &ratios)
{
    QList<double> accepted;
    // A rejected list changes nothing: the stored ratios and the bar stay as they were.
    if (!AFUsageBar::acceptsFileTypeRatios(ratios, &accepted))
        return;
    m_fileTypeRatios = accepted;
    showParts(AFUsageBar::builtInParts(m_fileTypeRatios));
}

// Old selection layers are removed before anything else, so selecting twice does not stack a
// second pair. m_isSelected has to be set first, because layoutSelectionLayers returns early
// without it.
void AFAllFilesHeaderView::setSelected(bool selected)
{
    m_isSelected = selected;
    platform::ui::Layer *layer = platform::ui::Layer::of(this);
    for (platform::ui::Layer *sublayer : layer->sublayers()) {
        if (sublayer->objectName() == kSelectionGradient || sublayer->objectName() == kInnerGlow)
            sublayer->removeFromSuperlayer();
    }
    layer->setBorderWidth(0);
    layer->setBorderColor(Qt::transparent);
    layer->setShadowOpacity(0);
    layer->setMasksToBounds(false);
    QPalette palette = m_titleLabel->palette();
    if (selected) {
        const QColor accent = platform::ui::controlAccentColor();
        platform::ui::Layer *gradient = layer->insertSublayer(0);
        gradient->setObjectName(kSelectionGradient);
        gradient->setGradient({{platform::ui::colorWithAlpha(accent, 0.12), platform::ui::colorWithAlpha(accent, 0.05)},
                               {0.0, 1.0},
                               {0.5, 0.0},
                               {0.5, 1.0}});
        gradient->setCornerRadius(10);
        platform::ui::Layer *glow = layer->insertSublayer(1);
        glow->setObjectName(kInnerGlow);
        glow->setCornerRadius(10);
        glow->setBorderWidth(1.5);
        glow->setBorderColor(platform::ui::colorWithAlpha(accent, 0.15));
        palette.setColor(QPalette::WindowText, accent);
        // The new layers have no frame until this call, so it comes before the fade makes them
        // visible.
        layoutSelectionLayers();
        fadeInSelection();
    } else {
        layer->setIdentityTransform();
        // Palette changes are skipped while the card is selected, so the background is worked out
        // again here for the current appearance.
        applyBackgroundColor();
        palette.setColor(QPalette::WindowText, titleColor());
    }
    m_titleLabel->setPalette(palette);
    update();
}

void AFAllFilesHeaderView::fadeInSelection()
{
    // The selected look comes in with a short fade; its layers are looked up on every step, so a
    // deselection during the fade simply leaves nothing to fade.
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(kSelectionFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<AFAllFilesHeaderView> self(this);
    const auto apply = [self](const QVariant &value) {
        if (!self)
            return;
        for (platform::ui::Layer *sublayer : platform::ui::Layer::of(self)->sublayers()) {
            if (sublayer->objectName() == kSelectionGradient || sublayer->objectName() == kInnerGlow)
                sublayer->setOpacity(value.toReal());
        }
        self->update();
    };
    // The layers start transparent before the animation runs, so they do not flash at full
    // strength. With the InOutQuad curve, opacity is 0.125 a quarter of the way through and 0.5
    // after 125 ms.
    apply(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this, apply);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AFAllFilesHeaderView::layoutSelectionLayers()
{
    if (!m_isSelected)
        return;
    // The selection sits 2 pixels in from the sides and 5 from the top and bottom: a card of 300
    // by 150 gets a frame of 296 by 140. Sizes stop at zero for a very small card.
    const platform::ui::Rect inset(2, 5, std::max(0, width() - 4), std::max(0, height() - 10));
    for (platform::ui::Layer *sublayer : platform::ui::Layer::of(this)->sublayers()) {
        if (sublayer->objectName() == kSelectionGradient || sublayer->objectName() == kInnerGlow)
            sublayer->setFrame(inset);
    }
}

platform::ui::Image AFAllFilesHeaderView::loadSVGIcon(const QString &name)
{
    return AFIconManager::sharedManager().loadSVGIcon(name, kStorageDirectory);
}

platform::ui::Image AFAllFilesHeaderView::loadPNGIcon(const QString &name)
{
    if (name.isEmpty())
        return {};
    return AFIconManager::sharedManager().loadPNGIcon(name, kStorageDirectory);
}

// The icon and the legend items report their own clicks, so points on them are left out here. The
// items sit inside a container, hence the mapping to card coordinates before the test. Gaps
// between items still count as main area.
void AFAllFilesHeaderView::mainAreaClicked(const QPoint &location)
{
    if (m_driveIconView && m_driveIconView->geometry().contains(location))
        return;
    for (const QPointer<QWidget> &item : std::as_const(m_fileTypeButtons)) {
        if (item && QRect(item->mapTo(this, QPoint(0, 0)), item->size()).contains(location))
            return;
    }
    if (const auto target = delegate())
        target->allFilesHeaderViewDidClickMainArea(this);
}

// The icon gives the same report as the main area, so a delegate cannot tell the two apart.
void AFAllFilesHeaderView::driveIconClicked()
{
    if (const auto target = delegate())
        target->allFilesHeaderViewDidClickMainArea(this);
}

void AFAllFilesHeaderView::fileTypeViewClicked(const QString &title)
{
    if (const auto target = delegate())
        target->allFilesHeaderViewDidClickFileType(this, title);
}

void AFAllFilesHeaderView::mousePressEvent(QMouseEvent *event)
{
    // The card takes the press so that the release that ends the click comes back to it.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void AFAllFilesHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    // As with the legend items, a release outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        mainAreaClicked(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void AFAllFilesHeaderView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_isSelected)
        applyBackgroundColor();
}

void AFAllFilesHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    if (m_backgroundImageView)
        m_backgroundImageView->setGeometry(rect());
    const QRect icon(12, 20, kIconSize, kIconSize);
    if (m_driveIconView)
        m_driveIconView->setGeometry(icon);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added: 43 + 1 + 8 puts the
    // text at 52.
    const int textLeft = icon.right() + 1 + 8;
    const int titleHeight = m_titleLabel->sizeHint().height();
    // The title is centred 6 pixels above the icon's middle, and everything below follows from its
    // height. With a title 20 high and a space text 16 high, the title is at 19, the space text at
    // 40, the bar at 62 and the legend at 86.
    const int titleTop = icon.center().y() - 6 - titleHeight / 2;
    m_titleLabel->setGeometry(textLeft, titleTop, std::max(0, w - textLeft - 12), titleHeight);
    const int spaceTop = titleTop + titleHeight + 1;
    const int spaceHeight = m_spaceLabel->sizeHint().height();
    m_spaceLabel->setGeometry(textLeft, spaceTop, std::max(0, w - textLeft - 12), spaceHeight);
    const int barTop = spaceTop + spaceHeight + 6;
    if (m_progressBarContainer)
        m_progressBarContainer->setGeometry(12, barTop, std::max(0, w - 24), kBarHeight);
    if (m_fileTypeContainer) {
        m_fileTypeContainer->setGeometry(12, barTop + kBarHeight + 8, std::max(0, w - 24), kBarHeight);
        double x = 0;
        for (const QPointer<QWidget> &item : std::as_const(m_fileTypeButtons)) {
            if (!item)
                continue;
            // The position is summed as a fraction and rounded only for the move, so the 4.2
            // spacing does not drift: items 50 wide land at 0, 54, 108 and 163.
            item->move(qRound(x), 0);
            x += item->width() + kLegendSpacing;
        }
    }
    // This has to follow the bar's setGeometry, because the parts are measured against its new
    // width.
    layoutParts();
    layoutSelectionLayers();
}
