/*
 * Gives a widget a layer that paints a background, gradient, sublayers and border around the
 * widget's own drawing. A widget's layer works as an event filter: it takes over the paint event
 * and follows moves and resizes. Sublayers have no widget and are painted recursively by the layer
 * above them. A widget's opacity and transform go through a graphics effect, a sublayer's straight
 * into the painter. A shadow is registered with a host on the parent widget, so a change of shadow
 * repaints part of the parent.
 */
#include "platform/ui/layer.h"

#include "platform/ui/layer_shadow_p.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <cmath>

namespace platform::ui {
namespace {

constexpr char kLayerProperty[] = "_halvern_layer";

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

// Draws the opacity and transform of a widget's layer. Its shadow is drawn by the parent
// (ShadowHost), from the layer's shape, so a shadowed view paints straight into its window.
class LayerEffect : public QGraphicsEffect {
public:
    explicit LayerEffect(Layer *layer) : m_layer(layer) {}

    void layerChanged()
    {
        // The bounds depend on scale and translation, and Qt keeps using the old ones until told,
        // which would cut off an enlarged or moved widget.
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF &rect) const override { return transformFor(rect).mapRect(rect); }

protected:
    // Always through the source pixmap: drawSource() of a widget nested inside another widget's
    // graphics effect paints it offset by its position a second time. The layer removes this
    // effect once it has nothing left to draw (Layer::effectChanged), so a plain view never pays
    // for the pixmap.
    void draw(QPainter *painter) override
    {
        if (!m_layer || m_layer->opacity() <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        painter->setTransform(transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
        painter->setOpacity(painter->opacity() * m_layer->opacity());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QTransform transformFor(const QRectF &rect) const
    {
        // The layer goes before its widget's last look at the effect (the widget's own destructor
        // asks for the bounding rect): without it the widget is drawn as it is.
        if (!m_layer)
            return {};
        const QPointF c = rect.center();
        QTransform t;
        // The calls act on a point in reverse order: centre to the origin, scale, then back plus
        // the translation. Positive y means up in a layer and down in Qt, hence the minus: a
        // translation of (0, 10) lifts the widget by 10.
        t.translate(c.x() + m_layer->translation().x(), c.y() - m_layer->translation().y());
        t.scale(m_layer->scale(), m_layer->scale());
        t.translate(-c.x(), -c.y());
        return t;
    }

    QPointer<Layer> m_layer;
};

} // namespace

// --- Layer -------------------------------------------------------------------------------------

Layer::Layer(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

Layer::Layer(Layer *superlayer) : QObject(superlayer) {}

Layer::~Layer()
{
    // The widget is going: its shadow's place in the parent is drawn without it. (No host left
    // means the parent itself is being deleted.)
    if (m_shadowHost) {
        m_shadowHost->remove(this);
        if (m_shadowParent && !m_shadowArea.isEmpty())
            m_shadowParent->update(m_shadowArea);
    }
}

Layer *Layer::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (Layer *existingLayer = existing(widget))
        return existingLayer;
    auto *layer = new Layer(widget);
    widget->setProperty(kLayerProperty, QVariant::fromValue(static_cast<QObject *>(layer)));
    return layer;
}

Layer *Layer::existing(const QWidget *widget)
{
    return widget ? qobject_cast<Layer *>(widget->property(kLayerProperty).value<QObject *>()) : nullptr;
}

Layer *Layer::superlayer() const
{
    // A widget's layer is the top of its tree, even when the parent widget has a layer too.
    return m_widget ? nullptr : qobject_cast<Layer *>(parent());
}

void Layer::changed()
{
    for (const Layer *l = this; l; l = l->superlayer()) {
        if (l->m_widget) {
            l->m_widget->update();
            return;
        }
    }
}

void Layer::effectChanged()
{
    if (!m_widget) {
        changed();
        return;
    }
    shadowChanged();
    const bool needed = m_opacity < 1 || m_scale != 1 || !m_translation.isNull();
    // LayerEffect has no Q_OBJECT macro, so qobject_cast could not tell it apart from other
    // effects. setGraphicsEffect() below deletes whatever effect the widget had before.
    auto *effect = dynamic_cast<LayerEffect *>(m_widget->graphicsEffect());
    if (!needed) {
        // Back to a plain view (the end of a fade or a slide): drawn by the widget itself again.
        if (effect)
            m_widget->setGraphicsEffect(nullptr);
        changed();
        return;
    }
    if (!effect) {
        effect = new LayerEffect(this);
        m_widget->setGraphicsEffect(effect);
    }
    effect->layerChanged();
    changed();
}

// Brings the registration with the parent's host up to date. The recorded parent, host and area
// describe the shadow as last registered; a new parent or an empty area ends that registration and
// repaints the old place.
void Layer::shadowChanged()
{
    QWidget *parent = m_widget ? m_widget->parentWidget() : nullptr;
    const QRect area = m_widget ? detail::shadowArea(*this) : QRect();
    if (m_shadowParent != parent || area.isEmpty()) {
        if (m_shadowHost)
            m_shadowHost->remove(this);
        if (m_shadowParent && !m_shadowArea.isEmpty())
            m_shadowParent->update(m_shadowArea);
        m_shadowParent = nullptr;
        m_shadowHost = nullptr;
        m_shadowArea = {};
    }
    if (area.isEmpty())
        return;
    if (!m_shadowParent) {
        m_shadowParent = parent;
        m_shadowHost = detail::ShadowHost::of(parent, true);
        m_shadowHost->add(this);
    } else if (area != m_shadowArea) {
        parent->update(m_shadowArea);
    }
    m_shadowArea = area;
    parent->update(area);
}

void Layer::setBackgroundColor(const QColor &color) { m_backgroundColor = color; changed(); }
void Layer::setCornerRadius(qreal radius) { m_cornerRadius = std::max<qreal>(0, radius); updateMask(); changed(); }
void Layer::setBorderWidth(qreal width) { m_borderWidth = std::max<qreal>(0, width); changed(); }
void Layer::setBorderColor(const QColor &color) { m_borderColor = color; changed(); }
void Layer::setGradient(const Gradient &gradient) { m_gradient = gradient; changed(); }
void Layer::setOpacity(qreal opacity) { m_opacity = std::clamp<qreal>(opacity, 0, 1); effectChanged(); }
void Layer::setShadowColor(const QColor &color) { m_shadowColor = color; effectChanged(); }
void Layer::setShadowOpacity(qreal opacity) { m_shadowOpacity = std::clamp<qreal>(opacity, 0, 1); effectChanged(); }
void Layer::setShadowRadius(qreal radius) { m_shadowRadius = radius; effectChanged(); }
void Layer::setShadowOffset(const QSizeF &offset) { m_shadowOffset = offset; effectChanged(); }
void Layer::setScale(qreal scale) { m_scale = scale; effectChanged(); }
void Layer::setTranslation(const QPointF &translation) { m_translation = translation; effectChanged(); }
void Layer::setIdentityTransform() { m_scale = 1; m_translation = {}; effectChanged(); }
void Layer::setMasksToBounds(bool masks) { m_masksToBounds = masks; updateMask(); changed(); }
void Layer::setCompositionMode(QPainter::CompositionMode mode) { m_compositionMode = mode; changed(); }

// Clips the widget and its child widgets to the rounded shape. The mask is a region of whole
// pixels for one size, so it has to be rebuilt on each resize. Square corners need none, because
// Qt clips children to the widget's rectangle anyway.
void Layer::updateMask()
{
    if (!m_widget)
        return;
    if (!m_masksToBounds || m_cornerRadius <= 0) {
        if (!m_widget->mask().isEmpty())
            m_widget->clearMask();
        return;
    }
    const QPainterPath path = roundedPath(QRectF(m_widget->rect()), m_cornerRadius);
    m_widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

Layer *Layer::addSublayer()
{
    return insertSublayer(int(m_sublayers.size()));
}

// The new sublayer starts by filling this layer; the size is noted with the frame as the base for
// later autoresizing. An index of -1 is clamped to 0, and one past the end to the end, where it
// paints on top.
Layer *Layer::insertSublayer(int index)
{
    auto *sublayer = new Layer(this);
    sublayer->m_frame = bounds();
    sublayer->m_frameParentSize = currentSize();
    m_sublayers.insert(std::clamp(index, 0, int(m_sublayers.size())), sublayer);
    changed();
    return sublayer;
}

void Layer::removeFromSuperlayer()
{
    Layer *super = superlayer();
    if (!super)
        return;
    super->m_sublayers.removeAll(this);
    super->changed();
    // Taken out of the list first, so it is no longer painted while it waits for deletion. Callers
    // must not keep the pointer beyond the return to the event loop.
    deleteLater();
}

QSizeF Layer::currentSize() const
{
    if (m_widget)
        return QSizeF(m_widget->size());
    return QSizeF(frame().width, frame().height);
}

// A sublayer's frame is computed on each call from the stored one, which resizing leaves alone, so
// rounding does not build up. With WidthSizable, a frame 100 wide set under a parent 100 wide
// reads 200 once the parent is 200 wide. Without a mask or a recorded parent size the stored frame
// is returned as it is.
Rect Layer::frame() const
{
    if (m_widget)
        return platform::ui::frame(m_widget);
    const Layer *super = superlayer();
    if (!super || !m_autoresizing || m_frameParentSize.isEmpty())
        return m_frame;
    return autoresizedFrame(m_frame, m_autoresizing, m_frameParentSize, super->currentSize());
}

void Layer::setFrame(const Rect &frame)
{
    if (m_widget) {
        platform::ui::setFrame(m_widget, frame);
        return;
    }
    m_frame = frame;
    if (const Layer *super = superlayer())
        m_frameParentSize = super->currentSize();
    changed();
}

void Layer::setAutoresizingMask(AutoresizingMask mask)
{
    // The parent size recorded with the frame is kept, so a new mask applies to the whole change
    // since the frame was set, not only to later ones.
    m_autoresizing = mask;
    changed();
}

Rect Layer::bounds() const
{
    const QSizeF size = currentSize();
    return Rect(0, 0, size.width(), size.height());
}

void Layer::paintBackground(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedPath(rect, m_cornerRadius);
    if (m_backgroundColor.isValid() && m_backgroundColor.alpha() > 0)
        painter.fillPath(shape, m_backgroundColor);
    if (m_gradient.isValid()) {
        auto toPoint = [&](const QPointF &unit) {
            // Gradient points are fractions with y going up: in a 100 by 50 rectangle at the
            // origin, (0.5, 1) is the top centre, (50, 0).
            return QPointF(rect.left() + unit.x() * rect.width(), rect.bottom() - unit.y() * rect.height());
        };
        QLinearGradient linear(toPoint(m_gradient.startPoint), toPoint(m_gradient.endPoint));
        const qsizetype n = m_gradient.colors.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Colours without a location are spread evenly: three of them come to lie at 0, 0.5
            // and 1.
            const qreal at = i < m_gradient.locations.size() ? m_gradient.locations[i] : qreal(i) / qreal(n - 1);
            linear.setColorAt(std::clamp<qreal>(at, 0, 1), m_gradient.colors[i]);
        }
        painter.fillPath(shape, linear);
    }
    if (!m_sublayers.isEmpty()) {
        if (m_masksToBounds)
            painter.setClipPath(shape, Qt::IntersectClip);
        for (const Layer *sublayer : m_sublayers)
            sublayer->paintSublayer(painter, rect);
    }
    painter.restore();
}

void Layer::paintBorder(QPainter &painter, const QRectF &rect) const
{
    if (m_borderWidth <= 0 || !m_borderColor.isValid() || m_borderColor.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the bounds, as a layer draws it.
    const qreal half = m_borderWidth / 2;
    // A pen is centred on its path: with width 2 and radius 10 the path runs 1 inside with radius
    // 9, and the outer edge keeps radius 10.
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedPath(inner, std::max<qreal>(0, m_cornerRadius - half)));
    painter.restore();
}

void Layer::paintSublayer(QPainter &painter, const QRectF &parentRect) const
{
    if (m_opacity <= 0)
        return;
    const Rect f = frame();
    // Flips the bottom-left frame: with y 10 and height 20 in a parent 100 high, the top edge lies
    // at 70.
    const QRectF rect(parentRect.left() + f.x, parentRect.bottom() - f.maxY(), f.width, f.height);
    painter.save();
    // Multiplied with what is already set, so 0.5 inside 0.5 paints at 0.25. It applies to each
    // shape separately, so overlapping parts of a fading sublayer show through one another.
    painter.setOpacity(painter.opacity() * m_opacity);
    painter.setCompositionMode(m_compositionMode);
    if (m_scale != 1 || !m_translation.isNull()) {
        const QPointF c = rect.center();
        painter.translate(c.x() + m_translation.x(), c.y() - m_translation.y());
        painter.scale(m_scale, m_scale);
        painter.translate(-c.x(), -c.y());
    }
    paintBackground(painter, rect);
    paintBorder(painter, rect);
    painter.restore();
}

bool Layer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (m_shadowParent || m_shadowOpacity > 0)
            shadowChanged();
        break;
    case QEvent::Resize:
        updateMask();
        if (m_shadowParent || m_shadowOpacity > 0)
            shadowChanged();
        break;
    default:
        break;
    }
    // m_inPaint lets a paint event that arrives while the widget is drawing pass through without
    // another background and border.
    if (event->type() == QEvent::Paint && !m_inPaint) {
        const QRectF rect(m_widget->rect());
        {
            // This painter has to end before the widget opens its own, as a widget takes one
            // painter at a time.
            QPainter painter(m_widget);
            painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
            paintBackground(painter, rect);
            // The shadows of shadowed children lie on the background, under everything else.
            if (const auto *host = detail::ShadowHost::of(m_widget, false))
                host->paint(painter, static_cast<QPaintEvent *>(event)->rect());
        }
        // The widget's own painting, then the border over it.
        m_inPaint = true;
        // QWidget::event() is protected while QObject's is public, and the virtual call still
        // reaches the widget. Called directly, it does not run event filters, so it does not come
        // back here.
        static_cast<QObject *>(m_widget)->event(event);
        m_inPaint = false;
        QPainter painter(m_widget);
        painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
        paintBorder(painter, rect);
        // The event is finished here; passing it on would have the widget paint again, over the
        // border.
        return true;
    }
    return false;
}

// --- LayerView ---------------------------------------------------------------------------------

LayerView::LayerView(QWidget *parent) : QWidget(parent)
{
    Layer::of(this);
}

LayerView::LayerView(const Rect &frame, QWidget *parent) : QWidget(parent)
{
    Layer::of(this);
    platform::ui::setFrame(this, frame);
}

} // namespace platform::ui
