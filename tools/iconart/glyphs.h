#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringList>

// The glyph library: each glyph a filled region in a 24 × 24 box (strokes already outlined,
// cut-outs already made), placed and coloured by the designs.
namespace iconart {

QPainterPath glyph(const QString &name); // empty for an unknown name
QStringList glyphNames();

} // namespace iconart
