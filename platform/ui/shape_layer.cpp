/*
 * Keeps one path with its fill and stroke settings: each setter stores its value and schedules a
 * repaint, and paintEvent() draws the fill first and the stroke over it.
 */
#include "platform/ui/shape_layer.h"

#include <QPainter>

namespace platform::ui {

ShapeLayer::ShapeLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ShapeLayer::setPath(const QPainterPath &path)
{
    m_path = path;
    update();
}

void ShapeLayer::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void ShapeLayer::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void ShapeLayer::setLineWidth(qreal width)
{
    m_lineWidth = width;
    update();
}

void ShapeLayer::paintEvent(QPaintEvent *)
{
    if (m_path.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path's y runs up from the bottom edge.
    painter.translate(0, height());
    // With a height of 100, a path point at y 10 lands on widget row 90; scaling before
    // translating would put it above the widget.
    painter.scale(1, -1);
    QPainterPath filled = m_path;
    filled.setFillRule(Qt::WindingFill);
    if (m_fillColor.isValid() && m_fillColor.alpha() > 0)
        painter.fillPath(filled, m_fillColor);
    // Width 0 is excluded because a QPen of width 0 still draws a one-pixel line.
    if (m_strokeColor.isValid() && m_strokeColor.alpha() > 0 && m_lineWidth > 0) {
        QPen pen(m_strokeColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(m_path, pen);
    }
}

} // namespace platform::ui
