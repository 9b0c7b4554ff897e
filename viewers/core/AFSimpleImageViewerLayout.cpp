/*
 * Computes the zoom, rotation and geometry for showing one image in a scrolling view, with no
 * state kept between calls. layoutFor swaps unusable input for fallbacks, then derives frame,
 * turned extent, document and scroll point, each from the ones before; scrollTarget takes that
 * Layout and decides whether the view has to move. Neither fitZoom nor layoutFor clamps the zoom,
 * so the bounds apply only where clampZoom is called.
 */
#include "viewers/core/AFSimpleImageViewerLayout.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace AFSimpleImageViewerLayout {

namespace {

bool usable(double value)
{
    return std::isfinite(value) && value > 0;
}

QString sizeText(const QSizeF &size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

} // namespace

double clampZoom(double zoom)
{
    return std::clamp(zoom, kMinimumZoom, kMaximumZoom);
}

bool isQuarterTurn(double rotation)
{
    if (!std::isfinite(rotation))
        return false;
    // The fraction is cut off, so 90.7 counts as 90. The remainder keeps its sign: -90 is no
    // quarter turn, while its normalized form 270 is.
    return qint64(rotation) % 180 == 90;
}

double normalizedRotation(double rotation)
{
    // Adding or subtracting 360 never changes an infinity, so the loops below would not end
    // without this check.
    if (!std::isfinite(rotation))
        return 0;
    while (rotation < 0)
        rotation += 360;
    while (rotation >= 360)
        rotation -= 360;
    return rotation;
}

std::optional<double> fitZoom(const QSizeF &scrollSize, const QSizeF &imageSize, double rotation)
{
    if (!usable(imageSize.width()) || !usable(imageSize.height()))
        return std::nullopt;
    const double w = imageSize.width(), h = imageSize.height();
    const double sw = scrollSize.width(), sh = scrollSize.height();
    // A 1000x500 image in an 800x600 view has scale 0.8 upright and, with its sides swapped, 0.6
    // turned; the margin makes that 0.72 and 0.54.
    const double scale = isQuarterTurn(rotation) ? std::min(sw / h, sh / w) : std::min(sw / w, sh / h);
    return kFitMargin * scale;
}

Layout layoutFor(const QSizeF &scrollSize, const QSizeF &imageSize, double zoom, double rotation)
{
    Layout layout;
    QSizeF s = scrollSize;
    if (!usable(s.width()) || !usable(s.height())) {
        layout.logLines << QStringLiteral("Invalid scrollSize detected: %1, using fallback").arg(sizeText(s));
        s = QSizeF(800, 600);
    }
    QSizeF image = imageSize;
    if (!usable(image.width()) || !usable(image.height())) {
        layout.logLines << QStringLiteral("Invalid imageSize detected: %1, using fallback").arg(sizeText(image));
        image = QSizeF(400, 300);
    }
    if (!usable(zoom)) {
        layout.logLines << QString::asprintf("Invalid currentZoomLevel detected: %f, using fallback", zoom);
        zoom = 1.0;
        layout.zoomFellBack = true;
    }
    layout.scrollSize = s;
    layout.zoom = zoom;
    QSizeF frame(zoom * image.width(), zoom * image.height());
    const QSizeF displayed = isQuarterTurn(rotation) ? frame.transposed() : frame;
    layout.displayed = displayed;
    // Never smaller than the view, which leaves room to centre a small image.
    QSizeF document(std::max(s.width(), displayed.width()), std::max(s.height(), displayed.height()));
    const auto documentUsable = [](double v) { return usable(v) && v <= 100000; };
    if (!documentUsable(document.width()) || !documentUsable(document.height())) {
        layout.logLines << QStringLiteral("Invalid documentSize detected: %1, using fallback").arg(sizeText(document));
        document = QSizeF(std::max(s.width(), 800.0), std::max(s.height(), 600.0));
    }
    // Usable factors can still multiply to infinity or to zero, so the product is checked as well.
    if (!usable(frame.width()) || !usable(frame.height())) {
        layout.logLines << QStringLiteral("Invalid frameSize detected: %1, using fallback").arg(sizeText(frame));
        frame = QSizeF(400, 300);
    }
    layout.frameSize = frame;
    layout.documentSize = document;
    // A 1000x500 frame turned by 90 in an 800x600 view covers 500x1000, so the document is
    // 800x1000, the origin (-100, 250) and the centred scroll (0, 200). The negative origin is
    // right, as the frame turns about its centre.
    layout.origin = QPointF((document.width() - frame.width()) * 0.5, (document.height() - frame.height()) * 0.5);
    layout.centredScroll = QPointF(std::max(0.0, (document.width() - s.width()) * 0.5),
                                   std::max(0.0, (document.height() - s.height()) * 0.5));
    return layout;
}

std::optional<QPointF> scrollTarget(const Layout &layout, const QRectF &visibleRect)
{
    const bool outside = !layout.imageFrame().intersects(visibleRect);
    const bool larger = layout.scrollSize.width() < layout.displayed.width()
                        || layout.scrollSize.height() < layout.displayed.height();
    if (outside || larger)
        return layout.centredScroll;
    // No value means the current scroll position stays.
    return std::nullopt;
}

} // namespace AFSimpleImageViewerLayout
