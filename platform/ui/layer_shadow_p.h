#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QPainter;
class QWidget;

namespace platform::ui {

class Layer;

namespace detail {

// Draws the shadows of a widget's shadowed children under them, from the shape of each child's
// layer (its bounds rounded by the corner radius), blurred once per size and setting and kept.
// It paints at the start of the parent's paint event: over the parent's background, under the
// parent's own painting and its children. A layer-backed parent draws them itself, right after
// its background (Layer's paint handler calls paint()).
class ShadowHost : public QObject {
public:
    static ShadowHost *of(QWidget *parent, bool create);
    ~ShadowHost() override;

    void add(Layer *layer);
    void remove(Layer *layer);
    void paint(QPainter &painter, const QRect &exposed) const;

private:
    explicit ShadowHost(QWidget *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *m_parent;
    QList<QPointer<Layer>> m_layers;
};

// Where a layer's shadow lands in its parent's coordinates (empty: nothing to draw).
QRect shadowArea(const Layer &layer);

} // namespace detail
} // namespace platform::ui
