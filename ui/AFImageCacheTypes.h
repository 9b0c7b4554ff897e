#pragma once

#include "platform/error.h"

#include <QImage>
#include <QString>

#include <functional>

// What the image cache's callers and parts share: the picture types, the completion and the
// cache's errors.

// Picture types and their cache folders; any other number is cached like a list thumbnail.
enum AFImageCacheImageType : int {
    AFImageCacheImageTypeListThumbnail = 0, // "thumbnails/list"
    AFImageCacheImageTypeFullSize = 1,      // "originals/fullsize"
    AFImageCacheImageTypeVideoPoster = 2,   // "videos/posters"
};

// The result of a load, always on the main thread except for an empty address: the picture (null
// on failure), whether it came from the disk cache, and the failure.
using AFImageCacheCompletion = std::function<void(const QImage &image, bool fromDisk, const platform::OptionalError &error)>;
// The result of a clearing operation, on the main thread.
using AFImageCacheClearCompletion = std::function<void(bool success, const platform::OptionalError &error)>;

inline const QString AFImageCacheManagerErrorDomain = QStringLiteral("AFImageCacheManager");
enum AFImageCacheErrorCode : int {
    AFImageCacheErrorEmptyURL = -1,        // "图片URL为空"
    AFImageCacheErrorInvalidURL = -2,      // "无效的图片URL"
    AFImageCacheErrorEmptyData = -3,       // "图片数据为空"
    AFImageCacheErrorUndecodableData = -4, // "无法解析图片数据"
};
platform::Error AFImageCacheError(AFImageCacheErrorCode code);

// A picture address outside the service that answers with a status outside 200 to 299 fails in the
// general domain (com.halvern.error) with this code, "服务器错误: %ld" and the status under
// "statusCode", as the request client reports a failing status. It never signs anybody out.
inline constexpr int AFImageCacheServerErrorCode = 1002;
