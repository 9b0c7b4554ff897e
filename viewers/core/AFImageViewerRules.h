#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

// The zoomable image viewer's arithmetic and key table, apart from its window.
namespace AFImageViewerRules {

inline constexpr double kMinimumZoom = 0.1;
inline constexpr double kMaximumZoom = 10.0;
inline constexpr double kZoomStep = 1.25;

// Bounded to 0.1 ... 10.
double clampZoom(double scale);
double zoomedIn(double scale);
double zoomedOut(double scale);
// The scale at which the whole image fits the view (small images are enlarged as well); none for
// an image without area.
std::optional<double> fitScale(const QSizeF &viewSize, const QSizeF &imageSize);
// A pinch: the magnification when it began times (1 + the accumulated pinch), not bounded.
double pinchMagnification(double initialMagnification, double pinch);

// Paging with wrap: the index one step (+1 or -1) from `current` in a list of `count`.
qint64 wrappedIndex(qint64 current, qint64 count, int step);
// "name (i/n)" with the 0-based index.
QString pageTitle(const QString &fileName, qint64 index, qint64 count);

// What a key does. Modifiers are ignored except that "w" closes only with Control.
enum class KeyAction { None, PreviousImage, NextImage, ZoomIn, ZoomOut, ActualSize, Fit, Close };
KeyAction keyAction(int key, const QString &text, bool control);

} // namespace AFImageViewerRules

#include <QByteArray>

namespace AFImageViewerRules {

// The image bytes of a web reply: the body itself, or, for a body that is a JSON object, its
// "data" entry (base64 text). None for an empty body or an object without "data": no image bytes.
std::optional<QByteArray> imageBytesFromReply(const QByteArray &body);

} // namespace AFImageViewerRules
