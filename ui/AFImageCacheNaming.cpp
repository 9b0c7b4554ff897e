/*
 * Derives the names under which a picture is cached, using nothing but the arguments, so the
 * functions share no state and need no order. A load's key comes from cacheKey, passes through
 * fileNameForKey and then cacheFileName, and the result belongs in the folder given by
 * folderForType.
 */
#include "ui/AFImageCacheNaming.h"

#include "platform/crypto.h"
#include "ui/AFImageCacheTypes.h"

QString AFImageCacheNaming::cacheKey(const QString &url, const QString &sha1, int type)
{
    // The same thumbnail under two addresses shares one entry through its hash. A full-size
    // picture or poster keeps its address as key even when a hash is given.
    if (type == AFImageCacheImageTypeListThumbnail && !sha1.isEmpty())
        return sha1;
    return url;
}

QString AFImageCacheNaming::folderForType(int type)
{
    switch (type) {
    case AFImageCacheImageTypeFullSize: return QStringLiteral("originals/fullsize");
    case AFImageCacheImageTypeVideoPoster: return QStringLiteral("videos/posters");
    // Type 7, for example, is stored with the thumbnails, although statisticsKeyForType calls it
    // "unknown".
    default: return QStringLiteral("thumbnails/list");
    }
}

QString AFImageCacheNaming::statisticsKeyForType(int type)
{
    switch (type) {
    case AFImageCacheImageTypeListThumbnail: return QStringLiteral("thumbnailList");
    case AFImageCacheImageTypeFullSize: return QStringLiteral("originalFull");
    case AFImageCacheImageTypeVideoPoster: return QStringLiteral("videoPoster");
    default: return QStringLiteral("unknown");
    }
}

bool AFImageCacheNaming::isSHA1(const QString &key)
{
    if (key.size() != 40)
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        // Plain ranges are used because QChar::isDigit also accepts digits of other scripts.
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

QString AFImageCacheNaming::fileNameForURL(const QString &url) { return platform::crypto::md5Hex(url.toUtf8()); }

QString AFImageCacheNaming::fileNameForKey(const QString &key)
{
    return isSHA1(key) ? key : fileNameForURL(key);
}

QString AFImageCacheNaming::cacheFileName(const QString &name)
{
    return QStringLiteral("%1.%2").arg(name, QStringLiteral("cache"));
}
