#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// A shape layer in the manner of CAShapeLayer: a view that fills and strokes one path given in its
// own bottom-left coordinates (y up, as a layer of an unflipped view has them). The fill uses the
// non-zero rule; open sub-paths enclose nothing but are stroked like the rest. Mitre joins (limit
// 10) and butt caps, as a layer strokes. It takes no pointer input: presses and moves reach the
// view beneath it.

namespace platform::ui {

class ShapeLayer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth)

public:
    explicit ShapeLayer(QWidget *parent = nullptr);

    QPainterPath path() const { return m_path; }
    void setPath(const QPainterPath &path);
    QColor fillColor() const { return m_fillColor; }       // opaque black by default
    void setFillColor(const QColor &color);
    QColor strokeColor() const { return m_strokeColor; }   // none (invalid) by default
    void setStrokeColor(const QColor &color);
    qreal lineWidth() const { return m_lineWidth; }        // 1 by default
    void setLineWidth(qreal width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPainterPath m_path;
    QColor m_fillColor = Qt::black;
    QColor m_strokeColor;
    qreal m_lineWidth = 1;
};

} // namespace platform::ui
