/*
 * Turns file extensions into row type texts and settles which icon name a row ends up with. Icon
 * lookups for folders and extensions are handed to the shared AFIconManager, while the type texts
 * come from fixed extension lists. The two replacement functions keep video-quality icon names off
 * rows they do not suit, and both can end at the extension's icon or at "unknow". No state is kept
 * between calls.
 */
#include "browser/AFFileTypeTables.h"

#include "ui/AFIconManager.h"


namespace AFFileTypeTables {

namespace {

// The comparison is exact and case-sensitive, so extensions are lowered before they get here.
bool inList(const QString &value, std::initializer_list<const char *> list)
{
    for (const char *item : list) {
        if (value == QLatin1String(item))
            return true;
    }
    return false;
}

} // namespace

QString getFileTypeFromExtension(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("文件");
    const QString e = extension.toLower();
    if (inList(e, {"jpg", "jpeg", "png", "gif", "bmp", "tiff"}))
        return kImageType;
    if (inList(e, {"mp4", "rmvb", "webm", "ts", "avi", "rm", "flv", "iso", "mov", "mkv", "wmv"}))
        return kVideoType;
    if (inList(e, {"mp3", "wav", "flac", "aac", "m4a"}))
        return kAudioType;
    if (inList(e, {"txt", "rtf", "md"}))
        return QStringLiteral("文本");
    if (e == QLatin1String("pdf"))
        return QStringLiteral("PDF");
    if (inList(e, {"doc", "docx"}))
        return QStringLiteral("Word文档");
    if (inList(e, {"xls", "xlsx"}))
        return QStringLiteral("Excel表格");
    if (inList(e, {"zip", "rar", "7z", "tar", "gz"}))
        return QStringLiteral("压缩包");
    // An extension from no list is shown in capitals: "heic" becomes "HEIC文件". None of the returns
    // here gives kDocumentType, so a "docx" row typed "Word文档" takes the extension lookup in the
    // functions below.
    return QStringLiteral("%1文件").arg(extension.toUpper());
}

QString iconNameForExtension(const QString &extension)
{
    return AFIconManager::sharedManager().iconNameForExtension(extension);
}

QString iconNameForFolder(const QString &folderName)
{
    return AFIconManager::sharedManager().iconNameForFolder(folderName);
}

bool isQualityIconName(const QString &iconName)
{
    return inList(iconName, {"1080p", "4k", "standard", "high", "ultra", "original"});
}

// Meant for non-video rows: the type is not tested for video, so a "1080p" icon would be replaced
// there too.
QString replaceQualityIconName(const QString &iconName, const QString &rowType, const QString &extension)
{
    if (!isQualityIconName(iconName))
        return iconName;
    if (rowType == kImageType)
        return QStringLiteral("other_image");
    if (rowType == kAudioType)
        return QStringLiteral("mp3");
    if (rowType == kDocumentType)
        return QStringLiteral("doc");
    const QString byExtension = iconNameForExtension(extension.toLower());
    // The lookup itself may answer with a quality name; "unknow" stops that from going back to the
    // row.
    return isQualityIconName(byExtension) ? QStringLiteral("unknow") : byExtension;
}

QString fallbackIconName(const QString &iconName, const QString &rowType, const QString &extension)
{
    QString name = iconName;
    if (name.isEmpty()) {
        if (rowType == kImageType)
            name = QStringLiteral("other_image");
        else if (rowType == kVideoType)
            name = QStringLiteral("other_video");
        else if (rowType == kAudioType)
            name = QStringLiteral("mp3");
        else if (rowType == kDocumentType)
            name = QStringLiteral("doc");
        else
            name = QStringLiteral("unknow");
    }
    // A video row keeps its quality icon here. The defaults set above are no quality names, so an
    // empty input returns at this line.
    if (!isQualityIconName(name) || rowType == kVideoType)
        return name;
    if (rowType == kImageType)
        return QStringLiteral("other_image");
    const QString byExtension = iconNameForExtension(extension.toLower());
    return isQualityIconName(byExtension) ? QStringLiteral("unknow") : byExtension;
}

} // namespace AFFileTypeTables
