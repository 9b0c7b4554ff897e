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
    m_fade->stop();
    m_fade->start();
    update();
}

void AFCoverImageView::setRotationClock(AFCoverRotation::Clock clock)
{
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

void AFCoverImageView::prepareCircle()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_image.isNull() || pixels.isEmpty()) {
        m_circle = QImage();
        return;
    }
    m_circle = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_circle.fill(Qt::transparent);
    QPainter painter(&m_circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.setClipPath(circle);
    // Proportionally scaled to fit, centred.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter.drawImage(target, m_image);
    painter.end();
    m_circle.setDevicePixelRatio(ratio);
}

void AFCoverImageView::paintCover(QPainter &painter) const
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    painter.save();
    const double angle = m_rotation.angle();
    if (angle != 0) {
        painter.translate(bounds.center());
        painter.rotate(angle * 180.0 / std::numbers::pi);
        painter.translate(-bounds.center());
    }
    if (!m_circle.isNull())
        painter.drawImage(bounds, m_circle);
    painter.restore();
    QPen border(platform::ui::colorWithWhite(0.3, 0.5), 2);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
}

void AFCoverImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCover(painter);
}
