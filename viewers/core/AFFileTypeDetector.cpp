/*
 * Sorts files into kinds by looking up their extension or MIME type in two hash tables. The
 * constructor of the one shared detector fills both tables, and the const methods only read them
 * afterwards. A file name is cut down to its last extension, and extension lookups end in
 * kindOfExtension; the yes-or-no questions build on detectTypeFromFileName. Whatever is not found
 * is KindUnknown. The image, video and audio lists feed both the table and the public lists of
 * supported extensions.
 */
#include "viewers/core/AFFileTypeDetector.h"

#include <algorithm>

namespace {

// Entries in this and the other lists must be lower-case and without a dot, because
// kindOfExtension lower-cases its key before the lookup. An entry "JPG" would never be found.
const QStringList &imageExtensions()
{
    static const QStringList list = {"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp", "ico", "heic", "heif", "tiff", "tif"};
    return list;
}
const QStringList &videoExtensions()
{
    static const QStringList list = {"mp4", "avi", "mov", "mkv", "flv",  "wmv", "rmvb", "rm",
                                     "m4v", "3gp", "mpg", "mpeg", "vob", "ts",  "m3u8"};
    return list;
}
const QStringList &audioExtensions()
{
    static const QStringList list = {"mp3", "wav", "flac", "aac", "m4a", "wma", "ogg", "ape", "opus", "amr", "mid", "midi"};
    return list;
}

// Inserting a key again replaces its kind, so an extension put into two lists would take the kind
// of the later call. No key is in two lists of the same table.
void insertAll(QHash<QString, qint64> &map, const QStringList &keys, qint64 kind)
{
    for (const QString &key : keys)
        map.insert(key, kind);
}

} // namespace

const AFFileTypeDetector &AFFileTypeDetector::sharedDetector()
{
    // A function-local static is made exactly once, whichever thread asks first.
    static const AFFileTypeDetector detector;
    return detector;
}

AFFileTypeDetector::AFFileTypeDetector()
{
    setupExtensionTypeMap();
    setupMimeTypeMap();
}

void AFFileTypeDetector::setupExtensionTypeMap()
{
    insertAll(m_extensionTypeMap, imageExtensions(), KindImage);
    insertAll(m_extensionTypeMap, videoExtensions(), KindVideo);
    insertAll(m_extensionTypeMap, audioExtensions(), KindAudio);
    // These extensions are written out again in supportedDocumentExtensions, so a new one has to
    // be added in both places.
    insertAll(m_extensionTypeMap,
              {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf", "odt", "ods", "odp", "pages", "numbers",
               "keynote", "epub", "mobi"},
              KindDocument);
    insertAll(m_extensionTypeMap, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz"}, KindArchive);
    insertAll(m_extensionTypeMap, {"exe", "app", "dmg", "pkg", "deb", "rpm"}, KindExecutable);
    insertAll(m_extensionTypeMap,
              {"txt", "md", "log", "csv", "xml", "json", "yml", "yaml", "conf", "ini", "sh", "bat", "py", "js", "html",
               "css", "cpp", "h", "m", "java", "swift"},
              KindText);
}

void AFFileTypeDetector::setupMimeTypeMap()
{
    // The "application/" entries are the ones that need this table, since that prefix says nothing
    // about the kind. The image, video, audio and text entries give the same kind as the prefix
    // rules in detectTypeFromMIMEType.
    insertAll(m_mimeTypeMap,
              {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/svg+xml", "image/webp", "image/x-icon",
               "image/heic", "image/heif", "image/tiff"},
              KindImage);
    insertAll(m_mimeTypeMap,
              {"video/mp4", "video/mpeg", "video/quicktime", "video/x-msvideo", "video/x-flv", "video/x-ms-wmv",
               "video/x-matroska", "video/3gpp"},
              KindVideo);
    insertAll(m_mimeTypeMap,
              {"audio/mpeg", "audio/wav", "audio/flac", "audio/aac", "audio/mp4", "audio/ogg", "audio/x-ms-wma"},
              KindAudio);
    insertAll(m_mimeTypeMap,
              {"application/pdf", "application/msword",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/vnd.ms-excel",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/vnd.ms-powerpoint",
               "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
              KindDocument);
    insertAll(m_mimeTypeMap,
              {"text/plain", "text/html", "text/css", "text/javascript", "application/json", "application/xml"},
              KindText);
    insertAll(m_mimeTypeMap,
              {"application/zip", "application/x-rar-compressed", "application/x-7z-compressed", "application/x-tar",
               "application/gzip"},
              KindArchive);
}

qint64 AFFileTypeDetector::detectTypeFromFileName(const QString &fileName) const
{
    if (fileName.isEmpty())
        return KindUnknown;
    // Cutting at the last slash first keeps a dot in a folder name from counting: "a.b/readme"
    // leaves "readme", which has no extension. Without a slash, lastIndexOf gives -1 and the whole
    // name is kept from position 0.
    const QStringView component = QStringView(fileName).mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return KindUnknown;
    // Only the part after the last dot counts: "backup.tar.gz" gives "gz", an archive. ".png"
    // gives "png", an image, and "name." gives an empty extension, which is unknown.
    return kindOfExtension(component.mid(dot + 1));
}

// Takes the extension without its dot, in any case: "PNG" is an image, but ".png" is not found and
// gives KindUnknown.
qint64 AFFileTypeDetector::detectTypeFromExtension(const QString &extension) const
{
    return kindOfExtension(extension);
}

qint64 AFFileTypeDetector::kindOfExtension(QStringView extension) const
{
    if (extension.isEmpty())
        return KindUnknown;
    // Most names are lower-case already: looked up in place, without a copy.
    const bool lower = std::none_of(extension.begin(), extension.end(), [](QChar c) { return c.isUpper(); });
    // fromRawData wraps the view's characters without owning them. That holds here because the
    // temporary key is used only for this lookup and is not stored.
    if (lower)
        return m_extensionTypeMap.value(QString::fromRawData(extension.data(), extension.size()), KindUnknown);
    // Reached only with an upper-case letter in the extension: "Jpg" becomes "jpg" and is found as
    // an image.
    return m_extensionTypeMap.value(extension.toString().toLower(), KindUnknown);
}

qint64 AFFileTypeDetector::detectTypeFromMIMEType(const QString &mimeType) const
{
    if (mimeType.isEmpty())
        return KindUnknown;
    const QString lower = mimeType.toLower();
    // The exact entry comes first and the prefix is only the fallback. "image/avif" is not in the
    // table, for example, but still becomes an image through "image/".
    if (const auto it = m_mimeTypeMap.constFind(lower); it != m_mimeTypeMap.cend())
        return it.value();
    // The order of the rows does not matter, since no type can start with two of these prefixes.
    static const std::pair<QLatin1String, qint64> prefixes[] = {{QLatin1String("image/"), KindImage},
                                                                {QLatin1String("video/"), KindVideo},
                                                                {QLatin1String("audio/"), KindAudio},
                                                                {QLatin1String("text/"), KindText}};
    for (const auto &[prefix, kind] : prefixes) {
        if (lower.startsWith(prefix))
            return kind;
    }
    return KindUnknown;
}

bool AFFileTypeDetector::isImageFile(const QString &fileName) const
{
    return detectTypeFromFileName(fileName) == KindImage;
}

bool AFFileTypeDetector::isVideoFile(const QString &fileName) const
{
    return detectTypeFromFileName(fileName) == KindVideo;
}

bool AFFileTypeDetector::isAudioFile(const QString &fileName) const
{
    return detectTypeFromFileName(fileName) == KindAudio;
}

bool AFFileTypeDetector::isDocumentFile(const QString &fileName) const
{
    const qint64 kind = detectTypeFromFileName(fileName);
    // Text counts as a document here, so "notes.txt" and "main.cpp" both give true although their
    // detected kind is KindText.
    return kind == KindDocument || kind == KindText;
}

// KindFolder can only come from the caller, as no detection method returns it. The default covers
// KindUnknown and any other number, so the result is never empty.
QString AFFileTypeDetector::descriptionForFileType(qint64 type)
{
    switch (type) {
    case KindFolder:
        return QStringLiteral("文件夹");
    case KindImage:
        return QStringLiteral("图片");
    case KindVideo:
        return QStringLiteral("视频");
    case KindAudio:
        return QStringLiteral("音频");
    case KindDocument:
        return QStringLiteral("文档");
    case KindArchive:
        return QStringLiteral("压缩包");
    case KindExecutable:
        return QStringLiteral("可执行文件");
    case KindText:
        return QStringLiteral("文本文件");
    default:
        return QStringLiteral("未知类型");
    }
}

QStringList AFFileTypeDetector::supportedImageExtensions()
{
    // This is the same list the lookup table is filled from, so an extension added there is both
    // detected and reported; video and audio below work alike.
    return imageExtensions();
}

QStringList AFFileTypeDetector::supportedVideoExtensions()
{
    return videoExtensions();
}

QStringList AFFileTypeDetector::supportedAudioExtensions()
{
    return audioExtensions();
}

QStringList AFFileTypeDetector::supportedDocumentExtensions()
{
    // Holds the table's document extensions plus "txt", which detection itself reports as
    // KindText.
    return {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "odt", "ods", "odp", "pages", "numbers",
            "keynote", "epub", "mobi"};
}
