/*
 * Turns files and encoded bytes into Qt images and shows a pixmap in a clickable view. Loading
 * from a path draws an SVG with a renderer and decodes other files with a reader, while a lookup
 * by name is left to Image. The view stores its pixmap and scaling mode, asks for a repaint when
 * either is set, and works out the drawn rectangle afresh at each paint.
 */
#include "platform/ui/image.h"

#include "platform/image_format.h"
#include "platform/ui/image_object.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform::ui {
namespace {

qreal deviceRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

QPixmap loadImage(const QString &path, QSizeF size)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const qreal dpr = deviceRatio();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        const QSizeF logical = size.isEmpty() ? QSizeF(renderer.defaultSize()) : size;
        if (logical.isEmpty())
            return {};
        QPixmap pixmap((logical * dpr).toSize());
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            renderer.render(&painter);
        }
        // The ratio is set only after painting, since the renderer fills the pixmap in raw pixels.
        // A size of 20 by 20 at ratio 2 gives 40 by 40 pixels that still measure 20 by 20.
        pixmap.setDevicePixelRatio(dpr);
        return pixmap;
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // A given size stretches the picture without keeping its proportions; with none, it keeps its
    // own pixels and ratio.
    if (!size.isEmpty()) {
        pixmap = pixmap.scaled((size * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(dpr);
    }
    return pixmap;
}

QImage imageFromData(const QByteArray &data)
{
    QImage image;
    // When the format named from the signature fails, the second call leaves Qt to detect one
    // itself.
    if (!image.loadFromData(data, imageFormatForData(data).constData()))
        image.loadFromData(data);
    return image;
}

void loadImagePlugins()
{
    // Data no built-in reader takes has the reader ask every plug-in whether it can read it.
    QByteArray bytes("not a picture");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    [[maybe_unused]] const bool readable = QImageReader(&buffer).canRead();
}

QPixmap imageNamed(const QString &name)
{
    return Image::named(name).pixmap();
}

ImageView::ImageView(QWidget *parent) : QWidget(parent) {}

void ImageView::setImage(const QPixmap &image)
{
    m_image = image;
    update();
}

void ImageView::setImageScaling(ImageScaling scaling)
{
    m_scaling = scaling;
    update();
}

QSize ImageView::sizeHint() const
{
    return m_image.isNull() ? QSize(0, 0) : (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QSizeF area = size();
    QSizeF drawn = natural;
    // An image of 200 by 100 in a 100 by 100 view is drawn at 100 by 50 from (0, 25) in both
    // proportional modes. One of 40 by 20 keeps its size under ProportionallyDown and grows to 100
    // by 50 under ProportionallyUpOrDown.
    switch (m_scaling) {
    case ImageScaling::AxesIndependently: drawn = area; break;
    case ImageScaling::None: break;
    case ImageScaling::ProportionallyDown:
        if (natural.width() > area.width() || natural.height() > area.height())
            drawn = natural.scaled(area, Qt::KeepAspectRatio);
        break;
    case ImageScaling::ProportionallyUpOrDown: drawn = natural.scaled(area, Qt::KeepAspectRatio); break;
    }
    const QRectF target(QPointF((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2), drawn);
    painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    // Each press overwrites the flag, so a right press during a left one cancels the click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_clicked)
        m_clicked();
}

} // namespace platform::ui
