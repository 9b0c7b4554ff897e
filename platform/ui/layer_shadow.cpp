/*
 * Draws the drop shadows of child widgets onto their parent. A ShadowHost, one per parent, filters
 * the parent's paint events and, unless that parent has a layer of its own, paints the shadows
 * before the parent handles the event. For each registered layer it tests shadowArea() against the
 * exposed rectangle, takes a blurred bitmap from shadowImage(), then applies transform and opacity
 * while drawing. The table of hosts and the image cache are static, so all parents share them.
 */
#include "platform/ui/layer_shadow_p.h"

#include "platform/ui/layer.h"

#include <QCache>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <vector>

namespace platform::ui::detail {
namespace {

// One horizontal box-blur pass over premultiplied ARGB pixels.
void boxBlurRows(QImage &image, int radius)
{
    const int w = image.width();
    const int window = 2 * radius + 1;
    // The row is overwritten as the window moves on, while pixels behind it must still be
    // subtracted with their old values.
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
        // Sums start as the window around pixel 0; each step then drops one pixel and takes in the
        // next, so the cost per pixel does not grow with the radius. Pixels outside the row count
        // as transparent but the divisor stays the full window: with radius 1, alphas 0, 255, 0
        // become 85, 85, 85.
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < w; ++i) {
            // qRgba() only packs the channels. Dividing all four by the same window keeps each
            // colour no larger than its alpha, as premultiplied pixels require.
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
    // A deep copy, because add() goes back to rows that have already been overwritten in the
    // image.
    const QImage source = image.copy();
    // Four running sums per column, in the order alpha, red, green, blue.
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

// Any one of these factors at zero would make the drawn shadow fully transparent, so the work is
// skipped.
bool hasShadow(const Layer &layer)
{
    return layer.shadowOpacity() > 0 && layer.shadowColor().alpha() > 0 && layer.opacity() > 0;
}

// How far the blur reaches beyond the shape, in points.
qreal blurPadding(const Layer &layer) { return std::ceil(std::max<qreal>(0, layer.shadowRadius()) * 1.5) + 1; }

// The layer's scale and translation about the centre of its widget's rectangle (parent coordinates).
QTransform transformFor(const Layer &layer, const QRectF &rect)
{
    // The steps act on a point in reverse: centre to the origin, scale, then back with the
    // translation. With centre (50, 50), scale 2 and translation (0, 10), the point (60, 50) lands
    // on (70, 40); y is subtracted because Qt's y points down.
    const QPointF c = rect.center();
    QTransform t;
    t.translate(c.x() + layer.translation().x(), c.y() - layer.translation().y());
    t.scale(layer.scale(), layer.scale());
    t.translate(-c.x(), -c.y());
    return t;
}

// The untransformed shadow with its padding. A 100 x 40 widget at (10, 10) with offset (0, -3) and
// radius 3 has padding 6, giving 112 x 52 at (4, 7).
QRectF shadowRect(const Layer &layer, const QRectF &geometry)
{
    const qreal pad = blurPadding(layer);
    const QSizeF o = layer.shadowOffset();
    return geometry.translated(o.width(), -o.height()).adjusted(-pad, -pad, pad, pad);
}

// The blurred shape in the shadow's colour at full strength, its padding around it; the colour's
// alpha and the shadow's opacity are applied when it is drawn, so a fade of the shadow reuses it.
QImage shadowImage(const QSizeF &size, qreal cornerRadius, qreal blurRadius, QRgb rgb, qreal dpr, int pad)
{
    struct Key {
        QSize pixels;
        int corner, blur, pad;
        QRgb rgb;
    };
    const QSize pixels(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    // Corner and blur are keyed in sixteenths of a device pixel, so smaller differences share an
    // image: a corner of 8 at ratio 2 gives 256.
    const Key key{pixels, int(std::lround(cornerRadius * dpr * 16)), int(std::lround(blurRadius * dpr * 16)), pad, rgb};
    const QString name = QStringLiteral("%1x%2/%3/%4/%5/%6")
                             .arg(key.pixels.width())
                             .arg(key.pixels.height())
                             .arg(key.corner)
                             .arg(key.blur)
                             .arg(key.pad)
                             .arg(key.rgb, 0, 16);
    // Kept by the kilobyte: a few dozen card-sized shadows.
    static QCache<QString, QImage> cache(16 * 1024);
    if (const QImage *kept = cache.object(name)) {
        // The ratio is set on a local copy, leaving the cached entry as it was. It is not part of
        // the name, since equal pixels serve any ratio.
        QImage image = *kept;
        image.setDevicePixelRatio(dpr);
        return image;
    }
    QImage image(pixels + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(pad, pad, size.width() * dpr, size.height() * dpr);
        // At most half the shorter side: a radius of 50 on a 40 x 100 shape becomes 20.
        const qreal r = std::clamp(cornerRadius * dpr, 0.0, std::min(shape.width(), shape.height()) / 2);
        QPainterPath path;
        if (r > 0)
            path.addRoundedRect(shape, r, r);
        else
            path.addRect(shape);
        p.fillPath(path, QColor(rgb));
    }
    // Three box passes approximate a Gaussian whose deviation is half the shadow radius.
    const qreal sigma = std::max<qreal>(0, blurRadius) / 2 * dpr;
    const int box = int(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2));
    if (box >= 1) {
        // Rows then columns make one square box blur. Every round spreads the shape by another
        // `box` pixels, which the padding has to hold.
        for (int i = 0; i < 3; ++i) {
            boxBlurRows(image, box);
            boxBlurColumns(image, box);
        }
    }
    // Cost is in kilobytes, at least 1 so that small images count too. The cache owns the inserted
    // copy and may delete it at once if it is too large, so the local image is returned.
    const int cost = std::max(1, int(image.sizeInBytes() / 1024));
    cache.insert(name, new QImage(image), cost);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

// The empty rectangle returned for a window or an invisible shadow intersects nothing, so callers
// need no separate test. The result is rounded outwards, with one more pixel for soft edges.
QRect shadowArea(const Layer &layer)
{
    const QWidget *widget = layer.widget();
    if (!widget || widget->isWindow() || !widget->parentWidget() || !hasShadow(layer))
        return {};
    const QRectF geometry(widget->geometry());
    const QRectF area = transformFor(layer, geometry).mapRect(shadowRect(layer, geometry));
    return area.toAlignedRect().adjusted(-1, -1, 1, 1);
}

ShadowHost::ShadowHost(QWidget *parent) : QObject(parent), m_parent(parent) { parent->installEventFilter(this); }

// The hosts by parent. A host leaves when it is deleted (with its parent), so an address used
// again by a new widget gets a host of its own.
namespace {
QHash<const QWidget *, ShadowHost *> &hosts()
{
    static QHash<const QWidget *, ShadowHost *> table;
    return table;
}
} // namespace

// The parent may be partly destroyed by now; its address serves only as a key.
ShadowHost::~ShadowHost() { hosts().remove(m_parent); }

ShadowHost *ShadowHost::of(QWidget *parent, bool create)
{
    if (!parent)
        return nullptr;
    if (ShadowHost *host = hosts().value(parent))
        return host;
    if (!create)
        return nullptr;
    auto *host = new ShadowHost(parent);
    hosts().insert(parent, host);
    return host;
}

// Adding a layer twice has no effect, and the order of adding is the order of painting.
void ShadowHost::add(Layer *layer)
{
    m_layers.removeAll(nullptr);
    if (!m_layers.contains(layer))
        m_layers.append(layer);
}

void ShadowHost::remove(Layer *layer)
{
    m_layers.removeAll(layer);
    m_layers.removeAll(nullptr);
}

void ShadowHost::paint(QPainter &painter, const QRect &exposed) const
{
    for (const QPointer<Layer> &layer : m_layers) {
        if (!layer)
            continue;
        QWidget *widget = layer->widget();
        // A widget may have moved to another parent while its layer is still listed here.
        if (!widget || widget->parentWidget() != m_parent || !widget->isVisibleTo(m_parent) || !hasShadow(*layer))
            continue;
        if (!shadowArea(*layer).intersects(exposed))
            continue;
        const QRectF geometry(widget->geometry());
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
        const qreal pad = blurPadding(*layer);
        const QColor color = layer->shadowColor();
        const QImage image = shadowImage(geometry.size(), layer->cornerRadius(), layer->shadowRadius(), color.rgb(),
                                         dpr, int(pad * dpr));
        const QSizeF o = layer->shadowOffset();
        painter.save();
        painter.setTransform(transformFor(*layer, geometry), true);
        // The factors multiply: layer opacity 0.5, an opaque colour and shadow opacity 0.4 draw at
        // 0.2 of the painter's own opacity.
        painter.setOpacity(painter.opacity() * layer->opacity() * color.alphaF() * layer->shadowOpacity());
        painter.drawImage(QPointF(geometry.x() + o.width() - pad, geometry.y() - o.height() - pad), image);
        painter.restore();
    }
}

// Returning false lets the parent go on to handle the paint event, so its own painting lands on
// top of the shadows.
bool ShadowHost::eventFilter(QObject *watched, QEvent *event)
{
    // A layer-backed parent draws the shadows after its own background.
    if (watched == m_parent && event->type() == QEvent::Paint && !Layer::existing(m_parent)) {
        const QRect exposed = static_cast<QPaintEvent *>(event)->rect();
        bool any = false;
        for (const QPointer<Layer> &layer : m_layers)
            any = any || (layer && shadowArea(*layer).intersects(exposed));
        if (any) {
            // This painter must end before the parent's paint handler opens its own on the same
            // widget.
            QPainter painter(m_parent);
            painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
            paint(painter, exposed);
        }
    }
    return false;
}

} // namespace platform::ui::detail
