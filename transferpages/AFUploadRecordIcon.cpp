/*
 * Chooses the icon for one upload record, reading its loosely typed fields through AFReplyValue.
 * forRecord fills the type string first, then tests for folder, video, thumbnail and image in that
 * order and returns at the first match. What remains gets the icon of its file type.
 */
#include "transferpages/AFUploadRecordIcon.h"

#include "browser/AFFileTypeTables.h"
#include "model/AFReplyValue.h"
#include "ui/AFIconManager.h"

#include <QFileInfo>

namespace {

qint64 integerOf(const QVariantMap &record, const char *key)
{
    return AFReplyValue::integerValue(record.value(QLatin1String(key)));
}

QString iconTextOf(const QVariantMap &record, const char *key)
{
    return AFReplyValue::stringValue(record.value(QLatin1String(key)));
}

QString typeStringOf(const QVariantMap &record)
{
    // A non-empty "ico" is taken as it stands; only the extension is lowercased, so "A.TAR.GZ"
    // without "ico" gives "gz".
    const QString ico = iconTextOf(record, "ico");
    if (!ico.isEmpty())
        return ico;
    return QFileInfo(iconTextOf(record, "file_name")).suffix().toLower();
}

} // namespace

bool AFUploadRecordIcon::isFolderRecord(const QVariantMap &record)
{
    const auto it = record.constFind(QStringLiteral("file_type"));
    // An absent or null field must not count as 0, or files lacking it would be shown as folders.
    return it != record.constEnd() && !it->isNull() && AFReplyValue::integerValue(*it) == 0;
}

QString AFUploadRecordIcon::videoIconName(qint64 definition)
{
    const QString name = AFFileTypeTables::videoQualityIconName(definition);
    return name.isEmpty() ? QStringLiteral("other_video") : name;
}

AFUploadRecordIcon AFUploadRecordIcon::forRecord(const QVariantMap &record)
{
    AFUploadRecordIcon icon;
    icon.typeString = typeStringOf(record);
    if (isFolderRecord(record)) {
        icon.kind = Kind::Folder;
        icon.iconName = QStringLiteral("folder");
        return icon;
    }
    if (integerOf(record, "isv") == 1 || AFReplyValue::doubleValue(record.value(QStringLiteral("play_long"))).value_or(0) > 0) {
        const qint64 vdi = integerOf(record, "vdi");
        const qint64 def2 = integerOf(record, "def2");
        icon.kind = Kind::Video;
        // A "vdi" of 0 with a "def2" of 3 gives 3; negative codes count as missing.
        icon.definition = vdi > 0 ? vdi : (def2 > 0 ? def2 : 0);
        icon.iconName = videoIconName(icon.definition);
        return icon;
    }
    for (const char *key : {"thumb", "s", "thumbnailURL"}) {
        if (!record.contains(QLatin1String(key)))
            continue;
        const QString address = iconTextOf(record, key);
        // Leaves the loop, not the function: with "thumb" present but empty, an address in "s" is
        // not tried and the category test below decides.
        if (address.isEmpty())
            break; // the first key present decides; an empty address is no thumbnail
        const QString sha1 = iconTextOf(record, "sha1");
        icon.kind = Kind::Thumbnail;
        icon.iconName = QStringLiteral("other_image");
        icon.thumbnailURL = address;
        // Records with the same SHA-1 share a key even when their addresses differ.
        icon.cacheKey = sha1.isEmpty() ? address : sha1;
        return icon;
    }
    if (integerOf(record, "file_category") == 2) {
        icon.kind = Kind::Image;
        icon.iconName = QStringLiteral("other_image");
        return icon;
    }
    icon.kind = Kind::FileType;
    icon.iconName = AFIconManager::sharedManager().iconNameForExtension(icon.typeString);
    return icon;
}
