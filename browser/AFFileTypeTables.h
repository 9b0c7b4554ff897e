#pragma once

#include "ui/AFIconManager.h"

#include <QString>

// The drive browser's vocabulary of row types and icon names.
namespace AFFileTypeTables {

inline const QString kFolderType = QStringLiteral("文件夹");
inline const QString kImageType = QStringLiteral("图片");
inline const QString kVideoType = QStringLiteral("视频");
inline const QString kAudioType = QStringLiteral("音频");
inline const QString kDocumentType = QStringLiteral("文档");

// Row type text of an extension (never empty): "图片", "视频", ..., "%@文件" or "文件".
QString getFileTypeFromExtension(const QString &extension);
// Icon name of an extension: "rar" for archives, the extension for a known icon, else "unknow".
QString iconNameForExtension(const QString &extension);
// Icon name of a special folder by its display name, "folder" by default.
QString iconNameForFolder(const QString &folderName);
// Icon name of a video quality (`videoType`): the UI kit's table, shared with the folder picker.
inline QString videoQualityIconName(qint64 videoType) { return AFIconManager::videoQualityIconName(videoType); }
// Whether an icon name is one of the video-quality icons.
bool isQualityIconName(const QString &iconName);
// A row's icon name with a video-quality icon on a non-video row replaced by one that fits its
// type: "other_image" for images, "mp3" for audio, "doc" for documents, else the extension's icon.
QString replaceQualityIconName(const QString &iconName, const QString &rowType, const QString &extension);
// The fallback icon of a row whose picture could not be loaded.
QString fallbackIconName(const QString &iconName, const QString &rowType, const QString &extension);

} // namespace AFFileTypeTables
