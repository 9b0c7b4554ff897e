// Kinds of files by extension, preview families, icon names and the signed picture addresses of
// the thumbnail host.
#include "model/AFFileConstants.h"
#include "model/AFFileNode.h"

#include "platform/crypto.h"
#include "platform/percent_encoding.h"
#include "platform/user_defaults.h"

#include <QDateTime>
#include <QSet>

namespace {

using Set = QSet<QString>;

// Fills the caller's storage and returns that same object, so the reference lives only as long as
// the storage does. The macro below passes a static for this reason.
const Set &set(std::initializer_list<const char *> items, Set &storage)
{
    for (const char *item : items)
        storage.insert(QString::fromLatin1(item));
    return storage;
}

// The initializer of s runs once, on the first call, and C++ makes other threads wait for it.
// After that the set is only read, so lookups need no lock.
#define AF_EXTENSION_SET(name, ...)                                                                                  \
    const Set &name()                                                                                                \
    {                                                                                                                \
        static Set storage;                                                                                          \
        static const Set &s = set({__VA_ARGS__}, storage);                                                           \
        return s;                                                                                                    \
    }

// Entries must be lower case, because lookups convert the extension to lower case first. Families
// may overlap: "xls" is in both the document and the table set.
AF_EXTENSION_SET(imageExtensions, "jpg", "jpeg", "png", "gif", "bmp", "tiff", "ico", "svg", "webp", "heic")
AF_EXTENSION_SET(videoExtensions, "mp4", "avi", "mkv", "mov", "wmv", "flv", "rmvb", "rm", "3gp", "mpeg", "mpg", "m4v",
                 "f4v", "webm")
AF_EXTENSION_SET(audioExtensions, "mp3", "wav", "flac", "aac", "ogg", "wma", "m4a", "ape", "amr", "mid", "midi")
AF_EXTENSION_SET(documentExtensions, "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "txt", "rtf", "odt", "ods",
                 "odp", "pages", "numbers", "keynote")
AF_EXTENSION_SET(archiveExtensions, "zip", "rar", "7z", "tar", "gz", "bz2", "xz", "iso", "dmg")
AF_EXTENSION_SET(applicationExtensions, "exe", "app", "apk", "ipa", "deb", "rpm", "msi", "pkg")
AF_EXTENSION_SET(tableExtensions, "xls", "xlt", "et", "ett", "xlsx", "xltx", "csv", "xlsb", "xlsm", "xltm")
AF_EXTENSION_SET(wordExtensions, "doc", "docx", "wps", "dot", "wpt", "dotx", "docm", "dotm")
AF_EXTENSION_SET(pptExtensions, "pptx", "ppt", "dps", "pps", "pot", "potx", "ppsx", "dpt", "pptm", "potm", "ppsm")
AF_EXTENSION_SET(textExtensions, "txt", "rtf", "lrc", "log")
AF_EXTENSION_SET(codeExtensions, "h", "c", "cpp", "asm", "cs", "java", "asp", "aspx", "jsp", "prg", "js", "xml", "htm",
                 "html", "php", "bat", "bas", "cmd", "m", "mm", "swift", "py", "rb", "go", "rs", "ts", "tsx", "jsx",
                 "vue", "json")

bool inFamily(const QString &extension, const Set &family)
{
    return !extension.isNull() && family.contains(extension.toLower());
}

// The shortest SHA-1 the address can be built from: the path takes its first five characters.
constexpr qsizetype kMinimumSha1Length = 5;

QString signingKey()
{
    // Read on each call, so a changed preference takes effect with the next address. A stored
    // empty text counts as not set.
    const QString stored = platform::UserDefaults::standardUserDefaults().stringForKey(AFThumbnailSigningKey);
    return stored.isEmpty() ? AFThumbnailSigningKeyDefault : stored;
}

} // namespace

// The first matching family wins. The six families tested here share no entry, so an extension
// added to two of them would take the earlier kind. The preview families are not consulted: "csv"
// is KindOther although isTableFile accepts it.
qint64 AFFileNode::fileTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return KindNone;
    const QString e = extension.toLower();
    if (imageExtensions().contains(e))
        return KindImage;
    if (videoExtensions().contains(e))
        return KindVideo;
    if (audioExtensions().contains(e))
        return KindAudio;
    if (documentExtensions().contains(e))
        return KindDocument;
    if (archiveExtensions().contains(e))
        return KindArchive;
    if (applicationExtensions().contains(e))
        return KindApplication;
    return KindOther;
}

// Works on the last path component and returns lower case without the dot. "a/b.tar.GZ/" loses its
// slash, becomes "b.tar.GZ", has its last dot at index 5 and gives "gz".
QString AFFileNode::extensionFromFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("");
    QString component = fileName;
    // The size check keeps a lone "/" from being chopped to nothing; the next step then leaves an
    // empty component, which has no dot and so no extension.
    while (component.size() > 1 && component.endsWith(QLatin1Char('/')))
        component.chop(1);
    // Without a slash lastIndexOf gives -1, and adding 1 keeps the whole name.
    component = component.mid(component.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // No dot, a name that is only a leading-dot name (".profile"), or a trailing dot: no extension.
    if (dot <= 0 || dot == component.size() - 1)
        return QStringLiteral("");
    return component.mid(dot + 1).toLower();
}

bool AFFileNode::isTableFile(const QString &extension) { return inFamily(extension, tableExtensions()); }
// Tests the word-processing set, not documentExtensions: "pdf" has the kind KindDocument but is
// false here.
bool AFFileNode::isDocumentFile(const QString &extension) { return inFamily(extension, wordExtensions()); }
bool AFFileNode::isPptFile(const QString &extension) { return inFamily(extension, pptExtensions()); }
bool AFFileNode::isTextFile(const QString &extension) { return inFamily(extension, textExtensions()); }
bool AFFileNode::isCodeFile(const QString &extension) { return inFamily(extension, codeExtensions()); }
bool AFFileNode::isPdfFile(const QString &extension)
{
    return !extension.isNull() && extension.toLower() == QLatin1String("pdf");
}

QString AFFileNode::iconName() const
{
    if (m_isDirectory)
        return m_isHidden ? QStringLiteral("folder_invisible") : QStringLiteral("folder");
    switch (m_fileType) {
    case KindImage:
        return QStringLiteral("img");
    case KindVideo:
        return QStringLiteral("video");
    case KindAudio:
        return QStringLiteral("music");
    case KindDocument:
        // The extension itself is the icon name, in the case it was stored in, so each document
        // extension needs an icon of that name.
        return m_fileExtension.isEmpty() ? QStringLiteral("doc") : m_fileExtension;
    case KindArchive:
        return QStringLiteral("zip");
    case KindApplication:
        return QStringLiteral("app");
    default:
        return QStringLiteral("unknown");
    }
}

// Decided by the extension alone, not by the file type, so a "csv" file qualifies even though its
// kind is KindOther.
bool AFFileNode::isSupportedPreview() const
{
    if (m_fileExtension.isNull() || m_isDirectory)
        return false;
    const QString e = m_fileExtension.toLower();
    return isTableFile(e) || isDocumentFile(e) || isPptFile(e) || isTextFile(e) || isCodeFile(e) || isPdfFile(e);
}

QString AFFileNode::generateImageURLWithSize(qint64 size) const
{
    return generateImageURLWithSize(size, double(QDateTime::currentSecsSinceEpoch()));
}

// The address is valid for the host only with the right signature: MD5 over key, SHA-1 and expiry
// text, in base64 form. With the time passed in, the same record, key and time give the same
// address.
QString AFFileNode::generateImageURLWithSize(qint64 size, double now) const
{
    // A SHA-1 too short for the path pieces gives no address rather than a read past its end.
    if (m_sha1.size() < kMinimumSha1Length)
        return QString();
    // One hour ahead, in whole seconds: 1700000000 gives "1700003600". It is formatted once
    // because the signed text and the t parameter must be identical.
    const QString expiry = QString::asprintf("%.0f", now + 3600.0);
    const QByteArray message = (signingKey() + m_sha1 + expiry).toUtf8();
    QByteArray signature = platform::crypto::base64Encode(platform::crypto::md5(message));
    // Plain base64 uses '+', '/' and '=', which have meanings of their own in an address, so the
    // URL-safe alphabet without padding is used.
    signature.replace('+', '-').replace('/', '_');
    signature.replace("=", "");
    // Sizes other than 100 and 800 fall to "_0", the suffix generateOriginalImageURL gets by
    // passing 0.
    const QString suffix = size == 100 ? QStringLiteral("_100") : size == 800 ? QStringLiteral("_800") : QStringLiteral("_0");
    // The service sends hexadecimal digests; anything else is escaped rather than trusted in a path.
    auto piece = [](const QString &text) { return QString::fromLatin1(platform::percentEncode(text)); };
    // A SHA-1 starting with "ABCDE" gives /thumb/A/BC/DE/ followed by the whole digest and the
    // suffix. arg() applies to the query literal alone, so a percent escape in the path is never
    // taken for a place marker.
    return AFVexoThumbnailBaseURL() + QStringLiteral("/thumb/") + piece(m_sha1.mid(0, 1)) + QLatin1Char('/')
           + piece(m_sha1.mid(1, 2)) + QLatin1Char('/') + piece(m_sha1.mid(3, 2)) + QLatin1Char('/') + piece(m_sha1)
           + suffix + QStringLiteral("?s=%1&t=%2").arg(QString::fromLatin1(signature), expiry);
}

// Uses the same minimum length as the generator, so the generator's null result does not come back
// from here. The stored address returned otherwise may itself be null.
QString AFFileNode::generateThumbnailURL() const
{
    if (m_sha1.size() >= kMinimumSha1Length)
        return generateImageURLWithSize(100);
    return m_thumbnailURL;
}

QString AFFileNode::generatePreviewImageURL() const
{
    if (m_sha1.size() >= kMinimumSha1Length)
        return generateImageURLWithSize(800);
    // Tests for null, not for empty: a download address that is empty but not null is returned,
    // and the thumbnail is not tried.
    return m_downloadURL.isNull() ? m_thumbnailURL : m_downloadURL;
}

QString AFFileNode::generateOriginalImageURL() const
{
    if (m_sha1.size() >= kMinimumSha1Length)
        return generateImageURLWithSize(0);
    return m_downloadURL.isNull() ? m_thumbnailURL : m_downloadURL;
}
