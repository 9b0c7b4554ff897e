/*
 * Paints the help page's small symbols with QPainter instead of loading image files. A public
 * function passes its name, size and colour to the shared cache lookup, together with a closure
 * that runs the matching draw routine only on a miss. The draw routines start from the same
 * transparent canvas and place shapes as fractions of the side, so a picture scales with the size
 * asked for.
 */
#include "settings/windows/AFHelpPageIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <functional>

namespace AFHelpPageIcons {

namespace {

// Falls back to 1.0 when no application object exists.
qreal deviceRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

// `side` is in logical points: 20 at a ratio of 2 gives a 40 by 40 pixel map that painters still
// address as 0 to 20. The fill is needed because a new pixmap's contents are undefined.
QPixmap canvas(int side)
{
    const qreal ratio = deviceRatio();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap drawGuestAvatar(int side, const QColor &border)
{
    QPixmap pixmap = canvas(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 2-point border, so the stroke stays inside: at side 50 it covers 0 to 2 on
    // the left edge.
    const QRectF circle(1, 1, side - 2, side - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 228, 235));
    p.drawEllipse(circle);
    p.setBrush(QColor(150, 156, 168));
    p.drawEllipse(QRectF(side * 0.34, side * 0.2, side * 0.32, side * 0.32));
    QPainterPath body;
    // The shoulders run past the bottom (at side 50, from 29 to 54), so they are cut to the circle
    // below.
    body.addEllipse(QRectF(side * 0.18, side * 0.58, side * 0.64, side * 0.5));
    QPainterPath clip;
    clip.addEllipse(circle);
    p.drawPath(body.intersected(clip));
    // The ring is drawn last, over the edges of both fills.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border, 2));
    p.drawEllipse(circle);
    return pixmap;
}

QPixmap drawFolder(int side, const QColor &tint)
{
    QPixmap pixmap = canvas(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The darker tab goes first because the body overlaps its lower half.
    p.setBrush(tint.darker(115));
    p.drawRoundedRect(QRectF(side * 0.06, side * 0.16, side * 0.42, side * 0.2), 2, 2);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(side * 0.06, side * 0.26, side * 0.88, side * 0.6), 3, 3);
    return pixmap;
}

QPixmap drawPlus(int side, const QColor &color)
{
    QPixmap pixmap = canvas(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    p.drawLine(QPointF(side / 2.0, side * 0.28), QPointF(side / 2.0, side * 0.72));
    p.drawLine(QPointF(side * 0.28, side / 2.0), QPointF(side * 0.72, side / 2.0));
    return pixmap;
}

QPixmap drawPlay(int side, const QColor &color)
{
    QPixmap pixmap = canvas(side);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath triangle;
    triangle.moveTo(side * 0.25, side * 0.15);
    triangle.lineTo(side * 0.85, side * 0.5);
    triangle.lineTo(side * 0.25, side * 0.85);
    triangle.closeSubpath();
    p.drawPath(triangle);
    return pixmap;
}

// Each picture is drawn once per size, colour and density and then taken from the pixmap cache:
// every new help page shows the same few.
QPixmap cached(const char *name, int side, const QColor &color, const std::function<QPixmap()> &draw)
{
    // A teal folder at 32 points and ratio 2 has the key "AFHelpPageIcons/folder/32/ff30b0c7/2".
    // Anything new that changes a drawing must join the key, or the old picture would be returned.
    const QString key = QStringLiteral("AFHelpPageIcons/%1/%2/%3/%4")
                            .arg(QLatin1String(name))
                            .arg(side)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(deviceRatio());
    QPixmap pixmap;
    // The cache may drop entries at any time, so a miss is normal and simply draws again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = draw();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap guestAvatar(int side, const QColor &border)
{
    return cached("avatar", side, border, [&] { return drawGuestAvatar(side, border); });
}

QPixmap folder(int side, const QColor &tint)
{
    return cached("folder", side, tint, [&] { return drawFolder(side, tint); });
}

QPixmap plus(int side, const QColor &color)
{
    return cached("plus", side, color, [&] { return drawPlus(side, color); });
}

QPixmap play(int side, const QColor &color)
{
    return cached("play", side, color, [&] { return drawPlay(side, color); });
}

} // namespace AFHelpPageIcons
