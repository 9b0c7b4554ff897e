/*
 * Paints the pictures that take the place of a QR code while it loads, after it expires or when
 * the network fails, and tells network errors from others so that the caller can choose between
 * the last two. Each picture is painted into a transparent QImage at double resolution and handed
 * out as a QPixmap. The loading picture is drawn once and kept behind a mutex, and may be prepared
 * on a worker thread; the other two are drawn anew for each call.
 */
#include "account/windows/AFQRCodePictures.h"

#include "platform/ui/colors.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <mutex>

using namespace platform::ui;

namespace AFQRCodePictures {

namespace {

constexpr qreal kScale = 2.0; // drawn at twice the point size, for sharp text

// A transparent picture of `size` points and a painter whose coordinates are points with the
// origin at the top left.
QImage newPicture(QSizeF size)
{
    // 200 by 200 points become 400 by 400 pixels. The pixel ratio set next lets a painter opened
    // on the image go on counting in points.
    QImage image((size * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    // A new QImage has uninitialised pixels, so it must be filled before anything is painted.
    image.fill(Qt::transparent);
    return image;
}

// A band given with the origin at the bottom left of a picture `height` points high.
QRectF band(qreal x, qreal y, qreal width, qreal bandHeight, qreal height)
{
    // Flips the vertical axis: a band 20 high at y 50 in a 200-point picture gets the top edge 200
    // - 50 - 20 = 130.
    return {x, height - y - bandHeight, width, bandHeight};
}

void drawCentred(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
}

} // namespace

namespace {

// Works on a QImage throughout, never a QPixmap, because it may run on a pool thread.
QImage drawLoadingPicture()
{
    const QSizeF size(200, 200);
    QImage image = newPicture(size);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(QPen(secondaryLabelColor(), 3));
    painter.setBrush(Qt::NoBrush);
    // The circle spans 75 to 125 from the top and the caption's band starts at 130, just below it.
    painter.drawEllipse(band(75, 75, 50, 50, size.height()));
    drawCentred(painter, band(10, 50, 180, 20, size.height()), QStringLiteral("生成二维码中..."), systemFont(14),
                labelColor());
    painter.end();
    return image;
}

// Whoever comes first draws it; a caller that comes while the worker draws waits for its picture.
QImage loadingImage()
{
    static std::mutex mutex;
    static QImage image;
    std::lock_guard lock(mutex);
    if (image.isNull())
        image = drawLoadingPicture();
    // QImage shares its pixels, so this copy is cheap, and the stored image isn't changed once
    // drawn.
    return image;
}

} // namespace

// Only the QImage is kept; the pixmap is made on each call, in the caller's thread, which has to
// be the GUI thread.
QPixmap loadingPicture() { return QPixmap::fromImage(loadingImage()); }

// Returns at once. The call is optional: without it, or if the worker hasn't begun, the first
// loadingPicture draws the image itself and the worker then finds it done.
void prepareLoadingPicture()
{
    QThreadPool::globalInstance()->start([] { loadingImage(); });
}

QPixmap expiredPicture(const QPixmap &current)
{
    // The result keeps the point size of the current picture. With a null one, 200 by 200 stays
    // transparent, the tint below finds nothing to colour, and just the white text appears.
    const QSizeF size = current.isNull() ? QSizeF(200, 200) : current.deviceIndependentSize();
    QImage image = newPicture(size);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF whole(QPointF(0, 0), size);
    // The target is given in points and the source in pixels, so a 400-pixel picture with ratio 2
    // exactly fills its 200 points.
    if (!current.isNull())
        painter.drawPixmap(whole, current, QRectF(QPointF(0, 0), current.size()));
    // Source-atop: the tint lands only where something was drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(whole, QColor::fromRgbF(0, 0.5f, 0, 0.6f));
    // Back to normal painting, or the text would be lost wherever the picture is transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A band 40 points high in the middle: for a height of 200 it runs from 80 to 120 and holds
    // both lines.
    const QRectF textBand(0, (size.height() - 40) / 2, size.width(), 40);
    painter.setFont(boldSystemFont(14));
    painter.setPen(Qt::white);
    painter.drawText(textBand, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("二维码已失效\n点击刷新"));
    painter.end();
    return QPixmap::fromImage(image);
}

// The bands are given from the bottom, so a larger y lies higher: in 200 points the symbol starts
// at 45 from the top, the heading at 88, the advice at 114 and the retry line at 137, all inside
// the grey square from 25 to 175.
QPixmap networkPicture()
{
    const QSizeF size(200, 200);
    const qreal h = size.height();
    QImage image = newPicture(size);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(band(25, 25, 150, 150, h), colorWithWhite(0.96));
    QFont symbol = systemFont(28);
    drawCentred(painter, band(25, 120, 150, 35, h), QStringLiteral("⚠️"), symbol, labelColor());
    drawCentred(painter, band(25, 90, 150, 22, h), QStringLiteral("网络异常"), systemFont(14, QFont::Medium),
                colorWithWhite(0.25));
    drawCentred(painter, band(25, 68, 150, 18, h), QStringLiteral("请检查网络连接"), systemFont(12), colorWithWhite(0.45));
    drawCentred(painter, band(25, 45, 150, 18, h), QStringLiteral("点击重试"), systemFont(11), colorWithWhite(0.55));
    painter.end();
    return QPixmap::fromImage(image);
}

// The listed codes count as network errors whatever their domain; any other code counts only if
// the error comes from the URL domain.
bool isNetworkError(const platform::Error &error)
{
    switch (error.code) {
    case platform::URLErrorNotConnectedToInternet:
    case platform::URLErrorCannotFindHost:
    case platform::URLErrorCannotConnectToHost:
    case platform::URLErrorNetworkConnectionLost:
    case platform::URLErrorTimedOut:
        return true;
    default:
        return error.domain == platform::kURLErrorDomain;
    }
}

} // namespace AFQRCodePictures
