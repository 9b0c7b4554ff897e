#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// HEIC and HEIF pictures, through libheif: the system's image readers have no plug-in for them.
namespace AFHeifDecoder {

// Whether the bytes begin like a HEIF file that the library can read.
bool looksLikeHeif(const QByteArray &bytes);
// The primary picture, scaled down to at most `maxPixels` pixels; its own size in *originalSize.
// A null image for anything the library cannot read.
QImage decode(const QByteArray &bytes, double maxPixels, QSize *originalSize);

} // namespace AFHeifDecoder
