#pragma once

#include <QByteArray>

// Whether bytes hold a picture in one of the formats the service sends (PNG, JPEG, GIF, BMP,
// WebP), judged by the format's header: PNG must start with its signature and a well-formed
// header chunk (length 13, valid CRC, non-zero size); JPEG with a start-of-image marker and a
// segment marker, and end with an end-of-image marker; GIF, BMP and WebP with their headers and
// a non-zero size. The engine carries the bytes; views turn them into pictures.
bool AFIsImageData(const QByteArray &data);
