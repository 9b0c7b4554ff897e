#pragma once

#include <QString>
#include <QVariantMap>

// Which picture a recent-uploads row shows, decided from the upload record alone (the first rule
// that applies):
//   folder ("file_type" present and 0)             -> "folder"
//   video ("isv" 1 or "play_long" > 0)             -> the quality icon of "vdi", else "def2"
//   a thumbnail address ("thumb", "s", "thumbnailURL") -> that picture, "other_image" meanwhile
//   image ("file_category" 2)                      -> "other_image"
//   any other file                                 -> the icon of its type ("ico", else the name's extension)
struct AFUploadRecordIcon {
    enum class Kind { Folder, Video, Thumbnail, Image, FileType };

    Kind kind = Kind::FileType;
    // The resource icon to show (for a thumbnail: the placeholder while the picture loads).
    QString iconName;
    // The file's type string for the desktop's icon when the resource icon is missing.
    QString typeString;
    // Video: the definition code used (0 when neither "vdi" nor "def2" is positive).
    qint64 definition = 0;
    // Thumbnail: the address and the image cache's key (the SHA-1, else the address).
    QString thumbnailURL;
    QString cacheKey;

    static AFUploadRecordIcon forRecord(const QVariantMap &record);
    // "file_type" present and 0.
    static bool isFolderRecord(const QVariantMap &record);
    // The video definition code's icon name: "standard" ... "original", "other_video" for the rest.
    static QString videoIconName(qint64 definition);
};
