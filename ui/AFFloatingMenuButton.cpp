/*
 * Paints the button from its current state: the icon centred at the image size, or else the title
 * in the tint colour. The setters that change the look call update(), so the next paint event
 * picks the change up. Overflow items are held through guarded pointers, and the getter drops
 * those that have become null.
 */
#include "ui/AFFloatingMenuButton.h"

#include "platform/ui/colors.h"

#include <QAction>
#include <QPainter>

AFFloatingMenuButton::AFFloatingMenuButton(QWidget *parent) : QAbstractButton(parent)
{
    m_tint = platform::ui::labelColor();
    setFocusPolicy(Qt::NoFocus);
}

QList<QAction *> AFFloatingMenuButton::otherMenuItems() const
{
    QList<QAction *> items;
    for (const QPointer<QAction> &item : m_otherMenuItems) {
        if (item)
            items.append(item);
    }
    return items;
}

void AFFloatingMenuButton::setOtherMenuItems(const QList<QAction *> &items)
{
    m_otherMenuItems.clear();
    for (QAction *item : items)
        m_otherMenuItems.append(item);
}

void AFFloatingMenuButton::setImagePosition(ImagePosition position)
{
    m_imagePosition = position;
    update();
}

void AFFloatingMenuButton::setContentTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void AFFloatingMenuButton::setImageSize(QSize size)
{
    m_imageSize = size;
    update();
}

QSize AFFloatingMenuButton::sizeHint() const
{
    return QSize(36, 28);
}

void AFFloatingMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no icon set, an ImageOnly button falls through to drawing its title.
    if (m_imagePosition == ImagePosition::ImageOnly && !icon().isNull()) {
        const qreal dpr = devicePixelRatioF();
        QPixmap pixmap = icon().pixmap(m_imageSize, dpr);
        if (icon().isMask()) {
            // A template image: its shape in the tint colour.
            QPixmap tinted(pixmap.size());
            tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
            tinted.fill(Qt::transparent);
            QPainter tint(&tinted);
            tint.drawPixmap(0, 0, pixmap);
            // SourceIn keeps the alpha already drawn and replaces the colour, so only the icon's
            // shape survives.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), m_tint);
            tint.end();
            pixmap = tinted;
        }
        const QRectF target(QPointF((width() - m_imageSize.width()) / 2.0, (height() - m_imageSize.height()) / 2.0),
                            QSizeF(m_imageSize));
        // The source is in device pixels and the target in points: at a ratio of 2, 36 pixels fill
        // 18 points.
        painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        return;
    }
    painter.setFont(font());
    painter.setPen(m_tint);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
