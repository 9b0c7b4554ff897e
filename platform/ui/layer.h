#pragma once

#include "platform/ui/frame.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QWidget>

// Layer styling for any widget, in the manner of a layer-backed AppKit view: background colour,
// corner radius, border, gradient, drop shadow, opacity, a scale and translation transform,
// masking to the rounded bounds, and sublayers.
//
// Conventions as in AppKit: shadow offsets are (width, height) with positive height pointing up,
// so (0, -2) draws the shadow below; gradient points are in unit space from the bottom left;
// translations have positive y pointing up; sublayer frames have the origin at the bottom left.
//
// Paint order: shadow, background, gradient, sublayers (in order), the widget's own painting and
// its children, border. The shadow is the layer's shape (its bounds rounded by the corner radius)
// blurred, made once per size and setting and kept; the parent widget draws it over its own
// background, under its children, so a shadowed view paints straight into the window. A window
// (a widget without a parent) draws no shadow of its own. Opacity and the transform apply to the
// shadow too; they are drawn by a graphics effect installed while one of them is in use (and
// removed when none is). The effect works for views nested inside another view's effect, e.g. a
// fading form inside a card with a shadow. A widget holds one graphics effect, so a layer replaces
// any other effect the widget had. Sublayers draw no shadow.
//
// All the styling properties are Qt properties, so QPropertyAnimation (animation.h) can animate
// them.

namespace platform::ui {

namespace detail {
class ShadowHost;
}

struct Gradient {
    QList<QColor> colors;
    QList<qreal> locations;            // empty: evenly spread
    QPointF startPoint{0.5, 0.0};      // unit space, origin at the bottom left
    QPointF endPoint{0.5, 1.0};
    bool isValid() const { return colors.size() >= 2; }
};

class Layer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity WRITE setShadowOpacity)
    Q_PROPERTY(qreal shadowRadius READ shadowRadius WRITE setShadowRadius)
    Q_PROPERTY(QSizeF shadowOffset READ shadowOffset WRITE setShadowOffset)
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
    Q_PROPERTY(QPointF translation READ translation WRITE setTranslation)

public:
    // The widget's own layer, created on first use (the widget then becomes layer-backed).
    static Layer *of(QWidget *widget);
    // The layer when the widget already has one, else nullptr.
    static Layer *existing(const QWidget *widget);
    ~Layer() override;

    QWidget *widget() const { return m_widget; }   // nullptr for a sublayer
    Layer *superlayer() const;

    QColor backgroundColor() const { return m_backgroundColor; } // invalid: none
    void setBackgroundColor(const QColor &color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    const Gradient &gradient() const { return m_gradient; }
    void setGradient(const Gradient &gradient);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    QColor shadowColor() const { return m_shadowColor; }   // black by default
    void setShadowColor(const QColor &color);
    qreal shadowOpacity() const { return m_shadowOpacity; } // 0 by default: no shadow
    void setShadowOpacity(qreal opacity);
    qreal shadowRadius() const { return m_shadowRadius; }   // 3 by default
    void setShadowRadius(qreal radius);
    QSizeF shadowOffset() const { return m_shadowOffset; }  // (0, -3) by default
    void setShadowOffset(const QSizeF &offset);

    // Transform about the centre: a uniform scale, then a translation (positive y up).
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    QPointF translation() const { return m_translation; }
    void setTranslation(const QPointF &translation);
    void setIdentityTransform();

    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

    // How this layer is composited over what lies below it (sublayers only), e.g. Overlay.
    QPainter::CompositionMode compositionMode() const { return m_compositionMode; }
    void setCompositionMode(QPainter::CompositionMode mode);

    // Sublayers: frames in the superlayer's bottom-left coordinates; an autoresizing mask makes
    // them follow the superlayer's size (WidthSizable | HeightSizable: fill it).
    Layer *addSublayer();
    Layer *insertSublayer(int index);
    QList<Layer *> sublayers() const { return m_sublayers; }
    void removeFromSuperlayer();
    Rect frame() const;                 // the current frame, after autoresizing
    void setFrame(const Rect &frame);
    void setAutoresizingMask(AutoresizingMask mask);
    Rect bounds() const;

    // Paints this layer's background, gradient and sublayers (or its border) into `rect`, given in
    // the painter's coordinates. Used by the widget painting; public for custom views.
    void paintBackground(QPainter &painter, const QRectF &rect) const;
    void paintBorder(QPainter &painter, const QRectF &rect) const;

private:
    explicit Layer(QWidget *widget);
    explicit Layer(Layer *superlayer);
    void changed();
    void effectChanged();
    void shadowChanged();
    void updateMask();
    QSizeF currentSize() const;
    void paintSublayer(QPainter &painter, const QRectF &parentRect) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<QWidget> m_widget;
    QColor m_backgroundColor;
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    Gradient m_gradient;
    qreal m_opacity = 1;
    QColor m_shadowColor = Qt::black;
    qreal m_shadowOpacity = 0;
    qreal m_shadowRadius = 3;
    QSizeF m_shadowOffset{0, -3};
    qreal m_scale = 1;
    QPointF m_translation;
    bool m_masksToBounds = false;
    QPainter::CompositionMode m_compositionMode = QPainter::CompositionMode_SourceOver;
    QList<Layer *> m_sublayers;
    Rect m_frame;
    QSizeF m_frameParentSize;
    AutoresizingMask m_autoresizing;
    bool m_inPaint = false;
    QPointer<QWidget> m_shadowParent; // where the shadow is drawn, while there is one
    QPointer<detail::ShadowHost> m_shadowHost;
    QRect m_shadowArea; // and its place there
};

// A plain view whose look is its layer.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget *parent = nullptr);
    explicit LayerView(const Rect &frame, QWidget *parent = nullptr);
    Layer *layer() { return Layer::of(this); }
};

} // namespace platform::ui
