#include "platform/ui/layer.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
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

// One horizontal box-blur pass over premultiplied ARGB pixels.
void boxBlurRows(QImage &image, int radius)
{
    const int w = image.width();
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<size_t>(w));
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::copy(row, row + w, line.begin());
        int sa = 0, sr = 0, sg = 0, sb = 0;
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= w)
                return;
            const QRgb p = line[size_t(i)];
            sa += sign * qAlpha(p);
            sr += sign * qRed(p);
            sg += sign * qGreen(p);
            sb += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < w; ++i) {
            row[i] = qRgba(sr / window, sg / window, sb / window, sa / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

// The same pass down the columns, all columns at once so that the pixels are read row by row.
void boxBlurColumns(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    const int window = 2 * radius + 1;
    const QImage source = image.copy();
    std::vector<int> sums(static_cast<size_t>(w) * 4, 0);
    auto add = [&](int y, int sign) {
        if (y < 0 || y >= h)
            return;
        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        int *sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4) {
            const QRgb p = row[x];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        }
    };
    for (int y = -radius; y <= radius; ++y)
        add(y, 1);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int *sum = sums.data();
        for (int x = 0; x < w; ++x, sum += 4)
            row[x] = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
        add(y - radius, -1);
        add(y + radius + 1, 1);
    }
}

// Draws opacity, transform and shadow of a widget's layer outside the widget's rectangle.
class LayerEffect : public QGraphicsEffect {
public:
    explicit LayerEffect(Layer *layer) : m_layer(layer) {}

    void layerChanged()
    {
        m_shadowKey = 0;
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        QRectF r = rect;
        if (hasShadow()) {
            const qreal pad = blurPadding();
            const QSizeF o = m_layer->shadowOffset();
            r |= rect.translated(o.width(), -o.height()).adjusted(-pad, -pad, pad, pad);
        }
        return transformFor(rect).mapRect(r);
    }

protected:
    // Always through the source pixmap: drawSource() of a widget nested inside another widget's
    // graphics effect paints it offset by its position a second time. The layer removes this
    // effect once it has nothing left to draw (Layer::effectChanged), so a plain view never pays
    // for the pixmap.
    void draw(QPainter *painter) override
    {
        if (m_layer->opacity() <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const qreal dpr = pixmap.devicePixelRatio();
        const QRectF source(offset, QSizeF(pixmap.size()) / dpr);
        painter->save();
        painter->setTransform(transformFor(sourceBoundingRect(Qt::LogicalCoordinates)), true);
        painter->setOpacity(painter->opacity() * m_layer->opacity());
        if (hasShadow()) {
            const QImage &shadow = shadowFor(pixmap);
            const qreal pad = blurPadding();
            const QSizeF o = m_layer->shadowOffset();
            painter->drawImage(QPointF(source.x() + o.width() - pad, source.y() - o.height() - pad), shadow);
        }
        painter->drawPixmap(source.topLeft(), pixmap);
        painter->restore();
    }

private:
    bool hasShadow() const
    {
        return m_layer->shadowOpacity() > 0 && m_layer->shadowColor().alpha() > 0;
    }
    qreal blurPadding() const { return std::ceil(std::max<qreal>(0, m_layer->shadowRadius()) * 1.5) + 1; }

    QTransform transformFor(const QRectF &rect) const
    {
        const QPointF c = rect.center();
        QTransform t;
        t.translate(c.x() + m_layer->translation().x(), c.y() - m_layer->translation().y());
        t.scale(m_layer->scale(), m_layer->scale());
        t.translate(-c.x(), -c.y());
        return t;
    }

    // What the shadow image depends on besides the source's pixels.
    struct ShadowParameters {
        QColor color;
        qreal opacity = 0;
        qreal radius = 0;
        qreal devicePixelRatio = 0;
        bool operator==(const ShadowParameters &) const = default;
    };

    const QImage &shadowFor(const QPixmap &pixmap)
    {
        if (m_shadowKey == pixmap.cacheKey() && m_shadowKey != 0)
            return m_shadow;
        // A fade, a slide or a scale draws the same source again and again: its shadow is kept
        // for as long as the source's pixels and the shadow's settings stay the same.
        const ShadowParameters parameters{m_layer->shadowColor(), m_layer->shadowOpacity(), m_layer->shadowRadius(),
                                          pixmap.devicePixelRatio()};
        QImage source = pixmap.toImage();
        if (!m_shadow.isNull() && parameters == m_shadowParameters && source == m_shadowSource) {
            m_shadowKey = pixmap.cacheKey();
            return m_shadow;
        }
        m_shadowParameters = parameters;
        m_shadowSource = std::move(source);
        const qreal dpr = pixmap.devicePixelRatio();
        const int pad = int(blurPadding() * dpr);
        QImage image(pixmap.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // In device pixels: the image has no pixel ratio of its own while it is painted.
            p.drawPixmap(QRectF(pad, pad, pixmap.width(), pixmap.height()), pixmap, QRectF(pixmap.rect()));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor color = m_layer->shadowColor();
            color.setAlphaF(float(std::clamp<qreal>(color.alphaF() * m_layer->shadowOpacity(), 0, 1)));
            p.fillRect(image.rect(), color);
        }
        // Three box passes approximate a Gaussian whose deviation is half the shadow radius.
        const qreal sigma = std::max<qreal>(0, m_layer->shadowRadius()) / 2 * dpr;
        const int box = int(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2));
        if (box >= 1) {
            for (int i = 0; i < 3; ++i) {
                boxBlurRows(image, box);
                boxBlurColumns(image, box);
            }
        }
        image.setDevicePixelRatio(dpr);
        m_shadow = image;
        m_shadowKey = pixmap.cacheKey();
        return m_shadow;
    }

    Layer *m_layer;
    QImage m_shadow;
    qint64 m_shadowKey = 0;
    QImage m_shadowSource;
    ShadowParameters m_shadowParameters;
};

} // namespace

// --- Layer -------------------------------------------------------------------------------------

Layer::Layer(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

Layer::Layer(Layer *superlayer) : QObject(superlayer) {}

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
    const bool needed = (m_shadowOpacity > 0 && m_shadowColor.alpha() > 0) || m_opacity < 1 || m_scale != 1
        || !m_translation.isNull();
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
    deleteLater();
}

QSizeF Layer::currentSize() const
{
    if (m_widget)
        return QSizeF(m_widget->size());
    return QSizeF(frame().width, frame().height);
}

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
            return QPointF(rect.left() + unit.x() * rect.width(), rect.bottom() - unit.y() * rect.height());
        };
        QLinearGradient linear(toPoint(m_gradient.startPoint), toPoint(m_gradient.endPoint));
        const qsizetype n = m_gradient.colors.size();
        for (qsizetype i = 0; i < n; ++i) {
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
    const QRectF rect(parentRect.left() + f.x, parentRect.bottom() - f.maxY(), f.width, f.height);
    painter.save();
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
    if (event->type() == QEvent::Resize) {
        updateMask();
    } else if (event->type() == QEvent::Paint && !m_inPaint) {
        const QRectF rect(m_widget->rect());
        {
            QPainter painter(m_widget);
            painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
            paintBackground(painter, rect);
        }
        // The widget's own painting, then the border over it.
        m_inPaint = true;
        static_cast<QObject *>(m_widget)->event(event);
        m_inPaint = false;
        QPainter painter(m_widget);
        painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
        paintBorder(painter, rect);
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
