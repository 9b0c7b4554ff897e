#pragma once

#include <QList>
#include <QSize>
#include <QString>

// The icon set: every drawing the application's resources hold, with where it goes.
namespace iconart {

struct Drawing {
    QString svgPath;  // relative to Resources, "" for none
    QString pngPath;  // relative to Resources, "" for none
    QString svg;      // the document
    QSize pngSize = QSize(64, 64); // pixels of the PNG twin
};

QList<Drawing> allDrawings();

} // namespace iconart
