#pragma once

#include <QList>
#include <QString>

// The icon set: every drawing the application's resources hold, with where it goes.
namespace iconart {

struct Drawing {
    QString svgPath;  // relative to Resources, "" for none
    QString pngPath;  // relative to Resources, "" for none
    QString svg;      // the document
};

QList<Drawing> allDrawings();

} // namespace iconart
