#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

// The simple image viewer's display arithmetic, apart from its window: zoom steps and bounds, the
// fit with its quarter-turn rule, rotation, and where the image, the document and the scroll
// position go. Sizes in points; the image view's frame is unrotated, the rotation turns it about
// its centre.
namespace AFSimpleImageViewerLayout {

inline constexpr double kMinimumZoom = 0.1;
inline constexpr double kMaximumZoom = 10.0;
inline constexpr double kZoomStep = 1.2;
inline constexpr double kFitMargin = 0.9;

double clampZoom(double zoom);
// Whole degrees modulo 180 equal to 90.
bool isQuarterTurn(double rotation);
// Into [0, 360).
double normalizedRotation(double rotation);
// 0.9 of the scale at which the (turned) image fits the view; not bounded. None for an image
// without area.
std::optional<double> fitZoom(const QSizeF &scrollSize, const QSizeF &imageSize, double rotation);

// Where everything goes for one display, with the fallbacks taken and their log lines.
struct Layout {
    QSizeF scrollSize;   // S, after its fallback
    double zoom = 1.0;   // after its fallback
    QSizeF frameSize;    // F: the unrotated image view
    QSizeF displayed;    // R: what the turned image covers
    QSizeF documentSize; // D
    QPointF origin;      // O: F centred in D
    QPointF centredScroll; // ((Dw − Sw) / 2, (Dh − Sh) / 2), each at least 0
    bool zoomFellBack = false; // the zoom given was no positive number
    QStringList logLines;
    QRectF imageFrame() const { return {origin, frameSize}; }
};
Layout layoutFor(const QSizeF &scrollSize, const QSizeF &imageSize, double zoom, double rotation);

// Where the view scrolls after a display: to the centred point when the image frame lies outside
// the visible part of the document, or when the turned image is larger than the view.
std::optional<QPointF> scrollTarget(const Layout &layout, const QRectF &visibleRect);

} // namespace AFSimpleImageViewerLayout
