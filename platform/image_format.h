#pragma once

#include <QByteArray>

namespace platform {

// The name Qt's image reader uses for data with a well-known signature (PNG, JPEG, GIF, BMP, WebP,
// ICO), or an empty name. Naming the format spares the reader from loading every image plug-in
// to ask whether it can read the data, which a first decode otherwise pays for.
QByteArray imageFormatForData(const QByteArray &data);

} // namespace platform
