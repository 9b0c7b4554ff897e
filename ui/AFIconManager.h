#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

// Icons from the application's resources: an SVG drawing first, a PNG picture as fallback, and a
// switch that forces PNG (the environment variable FORCE_USE_PNG_ICONS, present with any value, or
// the preference ForceUsePNGIcons). No cache: every load reads the file again.
//
// Resources live in the bundle's Resources folder: SVG icons in images/<directory>/<name>.svg,
// PNG icons in images/png/<directory>/<name>.png. A null pixmap means "no icon".
class AFIconManager {
public:
    static AFIconManager &sharedManager();

    // Stores the preference, writes the preferences through and logs the new mode.
    static void setForceUsePNG(bool force);
    bool isForceUsePNG() const;

    // SVG unless PNG is forced; PNG when the SVG search finds nothing.
    QPixmap loadSVGIcon(const QString &name, const QString &directory, QSizeF size = {}) const;
    // SVG only, whatever the switch says.
    QPixmap loadSVGIconOnly(const QString &name, const QString &directory, QSizeF size = {}) const;
    // PNG in the folder that belongs to the SVG directory, then the named image, then the PNG
    // root folders.
    QPixmap loadPNGIcon(const QString &name, const QString &directory, QSizeF size = {}) const;
    QPixmap loadPNGIcon(const QString &name, QSizeF size = {}) const;

    // The PNG folder searched for an SVG directory ("types/svg" -> "file_types").
    static QString pngDirectoryForDirectory(const QString &directory);

private:
    AFIconManager() = default;
};
