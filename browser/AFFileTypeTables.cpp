#include "browser/AFFileTypeTables.h"

#include <QSet>
#include <QStringList>

namespace AFFileTypeTables {

namespace {

const QSet<QString> &knownIconNames()
{
    static const QSet<QString> names = [] {
        const QStringList list = QStringLiteral(
            "1080p 3gp 4k aac aep ai aif aiff amr ape apk asf ass au avi awb bat bmp bt cad caf cda cdr chm cpk "
            "crx csv cue dat deb divx dmg doc docx dps dsf dts dv dvix dwg et exe f4v far fat fla flac flc fli flv "
            "gif heic htm html idx img ini ipa iso it jar jpeg jpg json keynote lrc m2ts m3u m3u8 m4a m4v mac mdb "
            "mdf mid midi mkv mod mov mp1 mp2 mp3 mp4 mpa mpc mpe mpeg mpg mpg4 mpp msi mts ntfs numbers odp ods "
            "odt ogg oplx pages pdf pkg png pot ppa pps ppsx ppt psb psd pxl qt ra ram rar raw reg rm rmi rmvb rp "
            "rtf s3m sis sketch snd srt ssa stm sub svg tak tif tiff ts tta ttbl ttpl txt umd vob voc vqf vsd wav "
            "webm webp wma wmv wmx wps wri wvx xd xlam xls xlsb xlsx xltm xm xmind")
                                     .split(QLatin1Char(' '));
        return QSet<QString>(list.begin(), list.end());
    }();
    return names;
}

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
    return QStringLiteral("%1文件").arg(extension.toUpper());
}

QString iconNameForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("unknow");
    const QString e = extension.toLower();
    if (inList(e, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "iso", "dmg", "cab", "lzh", "z", "arj"}))
        return QStringLiteral("rar");
    return knownIconNames().contains(e) ? e : QStringLiteral("unknow");
}

QString iconNameForFolder(const QString &folderName)
{
    if (folderName.isEmpty())
        return QStringLiteral("folder");
    const QString name = folderName.toLower();
    struct Rule {
        QStringList texts;
        const char *icon;
    };
    static const Rule rules[] = {
        {{QStringLiteral("最近接收"), QStringLiteral("接收")}, "folder_receive"},
        {{QStringLiteral("手机相册"), QStringLiteral("相册")}, "folder_photo"},
        {{QStringLiteral("云下载")}, "folder_offline"},
        {{QStringLiteral("备份")}, "folder_backup"},
        {{QStringLiteral("收藏")}, "folder_collect"},
        {{QStringLiteral("共享"), QStringLiteral("分享")}, "folder_shared"},
    };
    for (const Rule &rule : rules) {
        for (const QString &text : rule.texts) {
            if (name.contains(text))
                return QString::fromLatin1(rule.icon);
        }
    }
    return QStringLiteral("folder");
}

QString videoQualityIconName(qint64 videoType)
{
    if (videoType <= 0)
        return QString();
    switch (videoType) {
    case 1: return QStringLiteral("standard");
    case 2: return QStringLiteral("high");
    case 3: return QStringLiteral("ultra");
    case 4: return QStringLiteral("1080p");
    case 5: return QStringLiteral("4k");
    case 100: return QStringLiteral("original");
    default: return QStringLiteral("other_video");
    }
}

bool isQualityIconName(const QString &iconName)
{
    return inList(iconName, {"1080p", "4k", "standard", "high", "ultra", "original"});
}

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
    if (!isQualityIconName(name) || rowType == kVideoType)
        return name;
    if (rowType == kImageType)
        return QStringLiteral("other_image");
    const QString byExtension = iconNameForExtension(extension.toLower());
    return isQualityIconName(byExtension) ? QStringLiteral("unknow") : byExtension;
}

} // namespace AFFileTypeTables
