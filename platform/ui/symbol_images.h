#pragma once

#include "platform/ui/image_object.h"

#include <QString>
#include <QStringList>

// The system's symbol images (named like "questionmark.circle" or "crown.fill"), drawn for this
// application: one name map gives each symbol name its drawing, an SVG in the bundle's
// Resources/symbols folder. A symbol image is a template image, 16 × 16 points unless resized.

namespace platform::ui {

// Null when the name has no drawing or the drawing is missing from the bundle.
Image systemSymbolImage(const QString &name);

// The symbol names of the map, sorted, and the drawing (file name without ".svg") of one name;
// an empty string for a name outside the map.
QStringList systemSymbolNames();
QString systemSymbolDrawing(const QString &name);

} // namespace platform::ui
