#pragma once

#include <QString>

// How the image cache names things: which key a load uses, the folder and statistics key of a
// picture type, and the file name of a key.
//
// A key becomes a file name only when it is exactly 40 hexadecimal digits (a SHA-1, either case);
// every other key, an address or any text a listing carried, is named by the MD5 of its UTF-8
// bytes (32 lower-case hex digits). So no key can name a path outside its type's folder.
class AFImageCacheNaming {
public:
    // The SHA-1 for a list thumbnail (type 0) that names one; the address otherwise.
    static QString cacheKey(const QString &url, const QString &sha1, int type);

    // "thumbnails/list", "originals/fullsize", "videos/posters"; other types: "thumbnails/list".
    static QString folderForType(int type);
    // "thumbnailList", "originalFull", "videoPoster"; other types: "unknown".
    static QString statisticsKeyForType(int type);

    static bool isSHA1(const QString &key);
    // The MD5 name of an address.
    static QString fileNameForURL(const QString &url);
    // The key itself for a SHA-1, else its MD5 name.
    static QString fileNameForKey(const QString &key);
    // "<name>.cache"
    static QString cacheFileName(const QString &name);
};
