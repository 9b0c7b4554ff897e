#pragma once

#include "platform/ui/image_object.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

// Icon names by file extension and folder name, and icon images from the application's
// resources: an SVG drawing first, a PNG picture as fallback, and a switch that forces PNG (the
// environment variable FORCE_USE_PNG_ICONS, present with any value, or else the preference
// ForceUsePNGIcons). No cache: every load reads the file again; callers that draw many rows keep
// their own images.
//
// Resources live in the bundle's Resources folder: SVG icons in images/<directory>/<name>.svg,
// PNG icons in images/png/<png directory>/<name>.png. A file that exists but does not decode
// counts as absent. A null image means "no icon".
class AFIconManager {
public:
    using Image = platform::ui::Image;

    static AFIconManager &sharedManager();

    // Stores the preference, writes the preferences through and logs the new mode.
    static void setForceUsePNG(bool force);
    bool isForceUsePNG() const;

    // "unknow" for an empty or unknown extension (given without its dot); archives are all "rar".
    QString iconNameForExtension(const QString &extension) const;
    // By words in the display name, the first row of the folder table that matches; "folder" else.
    QString iconNameForFolder(const QString &displayName) const;

    // The icon of a file type or folder: the directories "public", "types", "storage/svg" in turn.
    Image loadSVGIconForFileType(const QString &name) const;
    // SVG unless PNG is forced; the PNG chain when the SVG search finds nothing.
    Image loadSVGIcon(const QString &name, const QString &directory) const;
    // SVG only, whatever the switch says.
    Image loadSVGIconOnly(const QString &name, const QString &directory) const;
    // PNG in the folder that belongs to the SVG directory, then the named image of
    // "<png directory>/<name>", then the directory-free chain. A null directory goes straight to
    // the directory-free chain.
    Image loadPNGIcon(const QString &name, const QString &directory) const;
    // PNG in the PNG root folders, then the named image.
    Image loadPNGIcon(const QString &name) const;
    // The aliased icon from the directories "storage", "login", "video_player", "menu", "types"
    // (SVG, then PNG; PNG only when forced), sized as asked and marked as a template image.
    Image iconWithName(const QString &name, QSizeF size) const;

    // The tables behind the names.
    static const QStringList &knownExtensions();   // 161, each its own icon name
    static const QStringList &archiveExtensions(); // 13, all shown as "rar"
    static QString aliasedIconName(const QString &name); // "shield" -> "download"
    // The icon of a video's quality (`videoType`): 1 "standard", 2 "high", 3 "ultra", 4 "1080p",
    // 5 "4k", 100 "original", any other above 0 "other_video"; empty for 0 or less.
    static QString videoQualityIconName(qint64 videoType);
    // The PNG folder searched for an SVG directory ("types/svg" -> "file_types").
    static QString pngDirectoryForDirectory(const QString &directory);
    // The SVG files that exist for a name in a directory, in the order loadSVGIconOnly tries them.
    static QStringList svgCandidatePaths(const QString &name, const QString &directory);

private:
    AFIconManager() = default;
};
