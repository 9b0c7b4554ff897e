/*
 * Paints the widget from a kept pixmap, and fetches a new one from the effect's source when that
 * copy is missing, no longer shared or of another size.
 */
#include "media/windows/AFCachedPaintEffect.h"

#include <QPainter>

AFCachedPaintEffect::AFCachedPaintEffect(QObject *parent) : QGraphicsEffect(parent) {}

void AFCachedPaintEffect::draw(QPainter *painter)
{
    const bool stale = m_pixmap.isNull() || m_pixmap.isDetached()
                       || m_pixmap.deviceIndependentSize() != sourceBoundingRect(Qt::LogicalCoordinates).size();
    if (stale) {
        m_pixmap = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
        ++m_renders;
    }
    painter->drawPixmap(m_offset, m_pixmap);
}
