/*
 * Draws a round cover in two stages: prepareCircle() renders picture, clip and border into
 * m_circle, and paintCover() draws that image turned and faded for each frame. A new picture or
 * size has to pass through prepareCircle(), while a new angle or opacity needs only a repaint. The
 * rotation object does not know the view, so whoever changes it through rotation() must call
 * rotationChanged() afterwards.
 */
#include "media/windows/AFCoverImageView.h"

#include "platform/ui/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <numbers>

namespace {
constexpr int kFrameIntervalMs = 33;
constexpr int kFadeMs = 300;
} // namespace

AFCoverImageView::AFCoverImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameTimer = new QTimer(this);
    m_frameTimer->setInterval(kFrameIntervalMs);
    connect(m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
}

AFCoverImageView::~AFCoverImageView() = default;

void AFCoverImageView::setImage(const QImage &image)
{
    // A fade still running would overwrite the full opacity with its next value.
    m_fade->stop();
    m_opacity = 1.0;
    m_image = image;
    prepareCircle();
    update();
}

void AFCoverImageView::setImageFadingIn(const QImage &image)
{
    m_image = image;
    prepareCircle();
    m_opacity = 0.0;
    // start() does nothing on a running animation, so without stop() a picture arriving mid-fade
    // would not fade in from 0.
    m_fade->stop();
    m_fade->start();
    update();
}

void AFCoverImageView::setRotationClock(AFCoverRotation::Clock clock)
{
    // The new rotation has no turn yet, so the call below stops the frame timer.
    m_rotation = AFCoverRotation(std::move(clock));
    rotationChanged();
}

void AFCoverImageView::rotationChanged()
{
    const bool turning = m_rotation.hasAnimation() && !m_rotation.isPaused();
    if (turning && !m_frameTimer->isActive())
        m_frameTimer->start();
    else if (!turning)
        m_frameTimer->stop();
    update();
}

bool AFCoverImageView::isAnimatingFrames() const
{
    return m_frameTimer->isActive();
}

void AFCoverImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    prepareCircle();
}

// The picture fitted into the circle with the border drawn on it, once per picture and size: the
// circle and its border look the same at every angle, so a frame is one rotated image draw.
void AFCoverImageView::prepareCircle()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // A widget without area leaves a null image, which paintCover() skips.
    if (pixels.isEmpty()) {
        m_circle = QImage();
        return;
    }
    m_circle = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_circle.fill(Qt::transparent);
    QPainter painter(&m_circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(QPointF(0, 0), QSizeF(pixels));
    if (!m_image.isNull()) {
        QPainterPath circle;
        circle.addEllipse(bounds);
        painter.save();
        painter.setClipPath(circle);
        // Proportionally scaled to fit, centred.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        // A 400 x 200 picture in a 100 pixel circle becomes 100 x 50 and starts at y 25.
        const QRectF target((bounds.width() - fitted.width()) / 2, (bounds.height() - fitted.height()) / 2, fitted.width(),
                            fitted.height());
        painter.drawImage(target, m_image);
        painter.restore();
    }
    const qreal borderWidth = 2 * ratio;
    painter.setPen(QPen(platform::ui::colorWithWhite(0.3, 0.5), borderWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the outline, so the ellipse shrinks by half the border to keep it
    // inside the image: at ratio 2 the border is 4 pixels and the inset 2.
    painter.drawEllipse(bounds.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2));
    painter.end();
    // Set only after painting, because the drawing above counts in device pixels and a ratio set
    // earlier would scale it again.
    m_circle.setDevicePixelRatio(ratio);
}

void AFCoverImageView::paintCover(QPainter &painter) const
{
    if (m_circle.isNull())
        return;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_opacity < 1.0)
        painter.setOpacity(m_opacity);
    const double angle = m_rotation.angle();
    if (angle != 0) {
        // Moves the origin to the centre and back, so the cover turns in place and not about its
        // top left corner.
        painter.translate(bounds.center());
        painter.rotate(angle * 180.0 / std::numbers::pi);
        painter.translate(-bounds.center());
    }
    painter.drawImage(bounds, m_circle);
}

void AFCoverImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCover(painter);
}
