/*
 * Decodes images from files, bytes, pixmaps and resource names, and renders them at a wanted size,
 * pixel ratio and tint. Files and names end in fromData(), which looks at the bytes to choose
 * between SVG and picture. The decoded content is not changed once an Image holds it, which is
 * what lets copies share it. Drawing runs from draw() through pixmapTinted() to pixmap(), which
 * renders anew on each call, since nothing is cached.
 */
#include "platform/ui/image_object.h"

#include "platform/image_format.h"
#include "platform/standard_paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform::ui {

// Only one of the two sources is filled, and a non-empty SVG document is what marks the image as a
// vector one.
struct Image::Data {
    QByteArray svg; // the SVG document, or empty for a picture
    QImage picture;
    // In points: a picture of 64 by 64 pixels at ratio 2 counts as 32 by 32.
    QSizeF natural;
};

namespace {

qreal applicationRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

bool looksLikeSvg(const QByteArray &data)
{
    // Only the first 1024 bytes count, so an SVG whose root element comes after a longer prolog is
    // taken for a picture.
    const QByteArray head = data.left(1024).trimmed();
    return head.startsWith("<svg") || ((head.startsWith("<?xml") || head.startsWith("<!")) && head.contains("<svg"));
}

} // namespace

Image Image::fromFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromData(file.readAll(), path);
}

Image Image::fromData(const QByteArray &data, const QString &name)
{
    if (data.isEmpty())
        return {};
    auto d = std::make_shared<Data>();
    if (looksLikeSvg(data)) {
        // Parsed here only to reject a broken document and learn its size; pixmap() parses the
        // kept bytes again.
        QSvgRenderer renderer(data);
        if (!renderer.isValid())
            return {};
        const QSize natural = renderer.defaultSize();
        if (natural.isEmpty())
            return {};
        d->svg = data;
        d->natural = QSizeF(natural);
    } else {
        QBuffer buffer;
        // QBuffer refuses new data while it is open, so the data goes in first.
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, imageFormatForData(data));
        QImage picture = reader.read();
        if (picture.isNull())
            return {};
        d->natural = QSizeF(picture.size()) / picture.devicePixelRatio();
        d->picture = std::move(picture);
    }
    Image image;
    image.m_data = std::move(d);
    image.m_size = image.m_data->natural;
    image.m_name = name;
    return image;
}

Image Image::fromPixmap(const QPixmap &pixmap, const QString &name)
{
    if (pixmap.isNull())
        return {};
    auto d = std::make_shared<Data>();
    d->picture = pixmap.toImage();
    d->natural = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    Image image;
    image.m_data = std::move(d);
    image.m_size = image.m_data->natural;
    image.m_name = name;
    return image;
}

Image Image::named(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString resources = platform::Bundle::mainBundle().resourcesPath();
    for (const QString &candidate : {resources + QLatin1Char('/') + name + QLatin1String(".png"),
                                     resources + QLatin1Char('/') + name + QLatin1String(".svg"),
                                     resources + QLatin1String("/images/") + name + QLatin1String(".png")}) {
        Image image = fromFile(candidate);
        // A candidate that exists but does not decode is passed over like a missing one, so the
        // next still gets its turn.
        if (!image.isNull())
            return image;
    }
    return {};
}

bool Image::isVector() const
{
    return m_data && !m_data->svg.isEmpty();
}

QSizeF Image::naturalSize() const
{
    return m_data ? m_data->natural : QSizeF();
}

QPixmap Image::pixmap(QSizeF size, qreal devicePixelRatio) const
{
    if (!m_data)
        return {};
    const QSizeF logical = size.isEmpty() ? m_size : size;
    if (logical.isEmpty())
        return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : applicationRatio();
    // A very small image still gets one pixel each way: 0.3 points at ratio 1 round to 0 and are
    // raised to 1.
    const QSize pixels(std::max(1, int(std::lround(logical.width() * dpr))),
                       std::max(1, int(std::lround(logical.height() * dpr))));
    QPixmap result;
    if (!m_data->svg.isEmpty()) {
        result = QPixmap(pixels);
        result.fill(Qt::transparent);
        QSvgRenderer renderer(m_data->svg);
        QPainter painter(&result);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else if (m_data->picture.size() == pixels) {
        result = QPixmap::fromImage(m_data->picture);
    } else {
        result = QPixmap::fromImage(m_data->picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    result.setDevicePixelRatio(dpr);
    return result;
}

QPixmap Image::pixmapTinted(const QColor &tint, QSizeF size, qreal devicePixelRatio) const
{
    QPixmap result = pixmap(size, devicePixelRatio);
    if (result.isNull() || !m_template || !tint.isValid())
        return result;
    QPainter painter(&result);
    // SourceIn keeps the alpha already there and multiplies it with the tint's: a half-opaque tint
    // on a half-opaque pixel leaves a quarter.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(result.size()) / result.devicePixelRatio()), tint);
    return result;
}

void Image::draw(QPainter &painter, const QRectF &target, const QColor &tint) const
{
    if (!m_data || target.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatio() : applicationRatio();
    const QPixmap drawn = pixmapTinted(tint, target.size(), dpr);
    painter.save();
    // Smoothing matters when the painter has a scaling transform of its own, which the pixmap's
    // size does not allow for.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, drawn, QRectF(drawn.rect()));
    painter.restore();
}

} // namespace platform::ui
