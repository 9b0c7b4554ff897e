#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

// Shapes as filled regions (QPainterPath), and the SVG text of a drawing made of them.
namespace iconart {

QPainterPath circle(qreal cx, qreal cy, qreal r);
QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry);
QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal radius = 0);
QPainterPath polygon(const QList<QPointF> &points);
// An open polyline (closed when `closed`), to be stroked.
QPainterPath polyline(const QList<QPointF> &points, bool closed = false);
// An arc of a circle from `startDegrees` sweeping `sweepDegrees` (counter-clockwise positive,
// 0 = three o'clock, y down), to be stroked.
QPainterPath arc(qreal cx, qreal cy, qreal r, qreal startDegrees, qreal sweepDegrees);
// The outline of a stroke along `path`, with round caps and joins unless told otherwise.
QPainterPath stroke(const QPainterPath &path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap,
                    Qt::PenJoinStyle join = Qt::RoundJoin);
QPainterPath unite(const QList<QPainterPath> &parts);
QPainterPath star(qreal cx, qreal cy, qreal outer, qreal inner, int points = 5);
QPainterPath gear(qreal cx, qreal cy, qreal outer, qreal inner, qreal hole, int teeth);
// The text as outlines, fitted into `box` (kept centred, squeezed horizontally when too wide).
QPainterPath textPath(const QString &text, const QRectF &box);

QString svgPathData(const QPainterPath &path);

// A drawing: layers of filled regions, drawn in order.
struct Layer {
    QPainterPath path;
    QColor color;
    qreal opacity = 1;
};

QString svgDocument(const QList<Layer> &layers, qreal size, qreal viewBox);
// A document of another shape than a square.
QString svgDocument(const QList<Layer> &layers, QSizeF size, QSizeF viewBox);

} // namespace iconart
