/*
 * Creates basic shapes as painter paths and writes coloured layers of them as SVG text. Lines and
 * arcs become filled regions through stroke, and unite merges regions, so a layer needs only a
 * fill. The functions keep no state; textPath alone also depends on the installed fonts.
 */
#include "shapes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>

namespace iconart {

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    return ellipse(cx, cy, r, r);
}

QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}

// A radius of zero or less gives square corners.
QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal radius)
{
    QPainterPath p;
    if (radius > 0)
        p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    else
        p.addRect(QRectF(x, y, w, h));
    return p;
}

QPainterPath polygon(const QList<QPointF> &points)
{
    return polyline(points, true);
}

QPainterPath polyline(const QList<QPointF> &points, bool closed)
{
    QPainterPath p;
    // first() must not be called on an empty list, so no points give an empty path.
    if (points.isEmpty())
        return p;
    p.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        p.lineTo(points[i]);
    if (closed)
        p.closeSubpath();
    return p;
}

// Angles follow Qt: 0 is at three o'clock and positive sweeps run counter-clockwise. Start 50 with
// sweep -100 gives a bow open to the left.
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal startDegrees, qreal sweepDegrees)
{
    QPainterPath p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Without this move, arcTo would first draw a line from the origin to the start of the arc.
    p.arcMoveTo(box, startDegrees);
    p.arcTo(box, startDegrees, sweepDegrees);
    return p;
}

QPainterPath stroke(const QPainterPath &path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    // The raw stroke can overlap itself at bends; simplifying merges those areas into one region.
    return stroker.createStroke(path).simplified();
}

QPainterPath unite(const QList<QPainterPath> &parts)
{
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const QPainterPath &part : parts)
        result = result.united(part);
    return result.simplified();
}

QPainterPath star(qreal cx, qreal cy, qreal outer, qreal inner, int points)
{
    QList<QPointF> corners;
    for (int i = 0; i < 2 * points; ++i) {
        // With y pointing down, -90 degrees is straight up, so the first tip is on top. Five
        // points give ten corners 36 degrees apart, alternating between outer and inner.
        const qreal angle = -M_PI / 2 + i * M_PI / points;
        const qreal r = i % 2 == 0 ? outer : inner;
        corners << QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    return polygon(corners);
}

QPainterPath gear(qreal cx, qreal cy, qreal outer, qreal inner, qreal hole, int teeth)
{
    QList<QPointF> corners;
    const qreal step = 2 * M_PI / teeth;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * step;
        // A tooth: rising flank, flat top, falling flank, flat root.
        for (const auto &[offset, radius] : {std::pair{-0.30, inner}, std::pair{-0.18, outer}, std::pair{0.18, outer},
                                              std::pair{0.30, inner}}) {
            // With 8 teeth the step is 45 degrees, and the outer offsets become 0.30 * 1.6 = 0.48
            // of it, or 21.6 degrees. They must stay below half a step, or neighbouring teeth
            // would cross.
            const qreal angle = a + offset * step * 1.6;
            corners << QPointF(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        }
    }
    QPainterPath body = polygon(corners);
    return body.subtracted(circle(cx, cy, hole)).simplified();
}

// QFont needs an existing QGuiApplication. If the named font is not installed, Qt substitutes
// another and the outlines change.
QPainterPath textPath(const QString &text, const QRectF &box)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::Condensed);
    font.setBold(true);
    // The size cancels out in the scaling below.
    font.setPixelSize(100);
    QPainterPath raw;
    raw.addText(QPointF(0, 0), font, text); // baseline at y = 0
    const QRectF bounds = raw.boundingRect();
    const qreal capHeight = QFontMetricsF(font).capHeight();
    // Empty or blank text has no outline; returning here avoids dividing by a zero width.
    if (bounds.isEmpty() || capHeight <= 0)
        return {};
    // Capitals fill the box's height, standing on its bottom edge; the width is squeezed when the
    // text would be wider than the box.
    const qreal sy = box.height() / capHeight;
    // For a box 14 wide and 5 high, a cap height of 70 and a text width of 280, sy is 0.071 and sx
    // drops to 0.05, so the text is exactly 14 wide.
    const qreal sx = std::min(sy, box.width() / bounds.width());
    QTransform t;
    t.translate(box.center().x(), box.bottom());
    t.scale(sx, sy);
    t.translate(-bounds.center().x(), 0);
    QPainterPath fitted = t.map(raw);
    // Overlapping letter contours stay filled under the winding rule; odd-even would turn the
    // overlap into a hole.
    fitted.setFillRule(Qt::WindingFill);
    return fitted.simplified();
}

namespace {

QString number(qreal v)
{
    QString s = QString::number(std::round(v * 100) / 100, 'f', 2);
    // The check for a dot protects whole numbers: 100.00 is cut to 100 and no further.
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    // Tiny negative values such as -0.001 round to minus zero.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString point(const QPointF &p)
{
    return number(p.x()) + QLatin1Char(' ') + number(p.y());
}

} // namespace

QString svgPathData(const QPainterPath &path)
{
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: parts << QStringLiteral("M") + point(e); break;
        case QPainterPath::LineToElement: parts << QStringLiteral("L") + point(e); break;
        // Qt stores a cubic as three elements: the first control point here, then the second one
        // and the end point, which the loop must skip.
        case QPainterPath::CurveToElement: {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            parts << QStringLiteral("C") + point(e) + QLatin1Char(' ') + point(c2) + QLatin1Char(' ') + point(end);
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    // No closing command is written, since SVG closes open subpaths when filling.
    return parts.join(QString());
}

QString svgDocument(const QList<Layer> &layers, qreal size, qreal viewBox)
{
    return svgDocument(layers, QSizeF(size, size), QSizeF(viewBox, viewBox));
}

QString svgDocument(const QList<Layer> &layers, QSizeF size, QSizeF viewBox)
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %3 %4\">\n")
                      .arg(number(size.width()), number(size.height()), number(viewBox.width()), number(viewBox.height()));
    for (const Layer &layer : layers) {
        if (layer.path.isEmpty())
            continue;
        // HexRgb drops the colour's alpha, so transparency has to come from the layer's opacity.
        QString attributes = QStringLiteral(" fill=\"%1\"").arg(layer.color.name(QColor::HexRgb).toUpper());
        if (layer.opacity < 1)
            attributes += QStringLiteral(" fill-opacity=\"%1\"").arg(number(layer.opacity));
        // SVG fills by the nonzero rule unless told otherwise, which could close the holes of
        // odd-even paths.
        if (layer.path.fillRule() == Qt::OddEvenFill)
            attributes += QStringLiteral(" fill-rule=\"evenodd\"");
        svg += QStringLiteral("  <path d=\"%1\"%2/>\n").arg(svgPathData(layer.path), attributes);
    }
    svg += QStringLiteral("</svg>\n");
    return svg;
}

} // namespace iconart
