/*
 * Paints the progress bar and the row's icon button straight with QPainter. setValue keeps the
 * bar's value within 0 to 100, and paintEvent relies on that range when it scales the fill.
 */
#include "transferpages/AFTransferCellViews.h"

#include "platform/ui/colors.h"

#include <QPainter>
#include <QPainterPath>

void AFTransferProgressBar::setValue(int value)
{
    m_value = std::clamp(value, 0, 100);
    // This only queues a repaint, so several values set in a row are drawn once, with the last
    // one.
    update();
}

void AFTransferProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    painter.setBrush(platform::ui::colorWithWhite(0.85));
    painter.drawRoundedRect(track, radius, radius);
    // A value of 25 on a 200 wide track fills 50; at 0 no fill is drawn.
    if (m_value > 0) {
        painter.setBrush(platform::ui::systemBlueColor());
        painter.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * m_value / 100.0, track.height()), radius, radius);
    }
}

void AFTransferIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 26));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QSize side = iconSize().boundedTo(size());
    // On a dense display the pixmap holds more pixels than its logical size, hence the
    // device-independent sizes below.
    const QPixmap picture = icon().pixmap(side);
    // Scaled down proportionally only, centred.
    const QSize shown = picture.deviceIndependentSize().toSize().scaled(side, Qt::KeepAspectRatio).boundedTo(picture.deviceIndependentSize().toSize());
    painter.drawPixmap(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), picture);
}
