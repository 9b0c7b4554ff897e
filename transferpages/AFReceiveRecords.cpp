/*
 * Turns the service's receive-history reply into a page of table rows with paging totals, and
 * picks the icon for a row. parseReply checks the reply's shape, works out the totals and hands
 * each list entry to rowRecord. chooseIcon later reads such a record by the same keys, so a key
 * renamed in one place must be renamed in the other. Nothing is kept between calls: the current
 * time and the icon lookups come from the caller.
 */
#include "transferpages/AFReceiveRecords.h"

#include "model/AFReplyValue.h"
#include "transferpages/AFListTextHelpers.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace AFReceiveRecords {

namespace {

// As a file_icon these words name a video quality, so chooseIcon holds them back until vdi has
// been tried.
const QStringList kQualityWords = {QStringLiteral("1080p"), QStringLiteral("4k"),   QStringLiteral("standard"),
                                   QStringLiteral("high"),  QStringLiteral("ultra"), QStringLiteral("original")};
// Matched against file_icon, not the extension: "wmv" counts as a video through the longer list
// below, but not through this one.
const QStringList kVideoIcons = {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mov")};
const QStringList kVideoExtensions = {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"),
                                      QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                      QStringLiteral("m4v"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
                                      QStringLiteral("3gp")};
// Lower case, as the match is exact. A suffix taken from the file name is lowered in rowRecord; an
// ico value is kept as the service sent it.
const QStringList kImageExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
                                      QStringLiteral("heic"), QStringLiteral("tiff")};

// A missing key and a JSON null both count as absent; 0, false and an empty string count as
// present.
bool present(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

// Absent values give an empty string, so callers need only one isEmpty test.
QString text(const QVariantMap &map, const QString &key)
{
    return present(map, key) ? map.value(key).toString() : QString();
}

// The first of the keys that is present.
QVariant firstPresent(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority, and a value of 0 still wins: receive_time 0 is
    // taken even when create_time holds a real time.
    for (const char *key : keys)
        if (present(map, QLatin1String(key)))
            return map.value(QLatin1String(key));
    return {};
}

// Does not check that the icon exists; chooseIcon asks has() before each call.
IconChoice icon(const QString &name)
{
    IconChoice choice;
    choice.source = IconChoice::Source::Icon;
    choice.iconName = name;
    return choice;
}

IconChoice systemFolder()
{
    IconChoice choice;
    choice.source = IconChoice::Source::SystemFolder;
    return choice;
}

} // namespace

// Builds one row from one list entry, filling gaps with defaults, so an empty entry still gives a
// complete row. Display values get keys of their own, while the fields that chooseIcon needs keep
// the service's names.
QVariantMap rowRecord(const QVariantMap &item, const QDateTime &now)
{
    QVariantMap row;
    // The placeholder stands in only for a missing or null name; an empty name stays empty.
    const QString fileName = present(item, QStringLiteral("file_name")) ? item.value(QStringLiteral("file_name")).toString()
                                                                       : QStringLiteral("未知文件");
    row.insert(QStringLiteral("fileName"), fileName);
    row.insert(QStringLiteral("size"), AFListTextHelpers::formatFileSizeFromNumber(item.value(QStringLiteral("file_size"))));
    row.insert(QStringLiteral("receiveDate"),
               AFListTextHelpers::formatTimestamp(firstPresent(item, {"receive_time", "create_time", "ctime", "mtime"}), now));
    row.insert(QStringLiteral("location"), present(item, QStringLiteral("location")) ? item.value(QStringLiteral("location")).toString()
                                                                                      : QStringLiteral("我的接收"));
    row.insert(QStringLiteral("status"), QStringLiteral("正常"));
    // Category 0 marks a folder. The presence test is needed because a missing value also converts
    // to 0 and would turn the entry into a folder.
    const bool isDirectory = present(item, QStringLiteral("file_category"))
                             && item.value(QStringLiteral("file_category")).toLongLong() == 0;
    row.insert(QStringLiteral("isDirectory"), isDirectory);
    // Order: folder, then ico, then the name's last suffix. Without an ico, "Trip.JPG" gives
    // "jpg", "a.tar.gz" gives "gz", and "README" gives nothing and so becomes "file".
    QString extension;
    if (isDirectory)
        extension = QStringLiteral("folder");
    else if (present(item, QStringLiteral("ico")))
        extension = item.value(QStringLiteral("ico")).toString();
    else
        extension = QFileInfo(fileName).suffix().toLower();
    row.insert(QStringLiteral("fileExtension"), extension.isEmpty() ? QStringLiteral("file") : extension);
    // Copied only when present, so that chooseIcon can still tell a missing category from category
    // 0.
    for (const char *key : {"file_category", "vdi", "file_classify", "file_icon", "ico"})
        if (present(item, QLatin1String(key)))
            row.insert(QLatin1String(key), item.value(QLatin1String(key)));
    // Empty strings are left out too, as a thumbnail needs both values filled.
    for (const char *key : {"thumb", "sha1"})
        if (!text(item, QLatin1String(key)).isEmpty())
            row.insert(QLatin1String(key), item.value(QLatin1String(key)));
    row.insert(QStringLiteral("selected"), false);
    return row;
}

// Returns nullopt for a reply that is no object, reports failure or has no data object. An
// accepted reply without a list is no failure: it gives a page with no rows.
std::optional<Page> parseReply(const QByteArray &data, const QDateTime &now)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QVariantMap reply = document.object().toVariantMap();
    if (!AFReplyValue::boolValue(reply.value(QStringLiteral("state")), AFReplyValue::BoolRule::AfterSignAndZeros))
        return std::nullopt;
    if (reply.value(QStringLiteral("data")).typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap body = reply.value(QStringLiteral("data")).toMap();
    const QVariant list = body.value(QStringLiteral("list"));
    const bool hasList = list.typeId() == QMetaType::QVariantList;

    Page page;
    // A total of 0 is present and therefore used; the estimate below is only for replies that
    // carry none of these keys.
    const QVariant total = firstPresent(body, {"total", "count", "total_count"});
    if (total.isValid()) {
        page.totalCount = total.toLongLong();
        const QVariant size = firstPresent(body, {"page_size", "limit"});
        page.pageSize = size.isValid() ? size.toLongLong() : kPageSize;
        // Rounds up: 41 entries at 20 a page give (41 + 19) / 20 = 3 pages, 40 give 2, and 0 give
        // 0. A page size below 1 yields one page instead of a division by zero.
        page.totalPages = page.pageSize >= 1 ? (page.totalCount + page.pageSize - 1) / page.pageSize : 1;
        qCInfo(lcTransferPages).noquote() << QStringLiteral("接收列表分页信息 - 总条数: %1, 每页: %2, 总页数: %3")
                                                 .arg(page.totalCount).arg(page.pageSize).arg(page.totalPages);
    } else {
        // Without a total, only this reply's entries can be counted: 7 entries give a total of 7
        // on 1 page, none give 0 pages. The flag marks such figures for the caller.
        page.estimated = true;
        page.totalCount = hasList ? list.toList().size() : 0;
        page.totalPages = page.totalCount > 0 ? 1 : 0;
        qCInfo(lcTransferPages).noquote()
            << QStringLiteral("接收列表分页信息（估算） - 总条数: %1, 总页数: %2").arg(page.totalCount).arg(page.totalPages);
    }
    // Rows keep the reply's order and share one now, so their dates are all formatted against the
    // same moment.
    if (hasList)
        for (const QVariant &item : list.toList())
            page.rows << rowRecord(item.toMap(), now);
    return page;
}

// Tries the steps in order and returns the first that fits, so moving a step changes which icon
// wins. A named icon the lookup does not have is passed over, and the last step needs no lookup.
IconChoice chooseIcon(const QVariantMap &record, const IconLookup &lookup)
{
    // With no hasIcon function each name counts as missing. Folders then get the system folder,
    // images with thumb and sha1 their thumbnail, and other files the extension choice.
    const auto has = [&](const QString &name) { return !name.isEmpty() && lookup.hasIcon && lookup.hasIcon(name); };
    const bool hasCategory = present(record, QStringLiteral("file_category"));
    const qint64 category = record.value(QStringLiteral("file_category")).toLongLong();
    const QString fileName = text(record, QStringLiteral("fileName"));
    const QString extension = text(record, QStringLiteral("fileExtension"));
    const QString fileIcon = text(record, QStringLiteral("file_icon"));
    const QString classify = text(record, QStringLiteral("file_classify"));
    const QString ico = text(record, QStringLiteral("ico"));

    // 1, 2: several files; a folder.
    if (hasCategory && category == 2)
        return has(QStringLiteral("multiple_files")) ? icon(QStringLiteral("multiple_files")) : systemFolder();
    // A folder is settled here in either case and never reaches the file steps below.
    if (record.value(QStringLiteral("isDirectory")).toBool() || (hasCategory && category == 0)) {
        const QString name = lookup.folderIconName ? lookup.folderIconName(fileName) : QString();
        return has(name) ? icon(name) : systemFolder();
    }
    // 3: the file's own icon.
    const bool qualityWord = kQualityWords.contains(fileIcon);
    // A quality word waits for step 5, so a record with file_icon "1080p" and vdi 5 shows "4k"
    // when that icon exists.
    if (!fileIcon.isEmpty() && !qualityWord && has(fileIcon))
        return icon(fileIcon);
    // 4: the video quality.
    if (present(record, QStringLiteral("vdi"))) {
        static const QStringList byQuality = {QStringLiteral("standard"), QStringLiteral("high"), QStringLiteral("ultra"),
                                              QStringLiteral("1080p"), QStringLiteral("4k")};
        const qint64 vdi = record.value(QStringLiteral("vdi")).toLongLong();
        // vdi counts from 1 and the list from 0: 1 is "standard", 4 is "1080p". The range test
        // must come first, since at() may not be given an index outside the list; 0 or 6 falls
        // through to the next steps.
        if (vdi >= 1 && vdi <= 5 && has(byQuality.at(vdi - 1)))
            return icon(byQuality.at(vdi - 1));
    }
    // 5: a quality word.
    if (qualityWord && has(fileIcon))
        return icon(fileIcon);
    // 6: a video.
    if ((classify == QLatin1String("AVI") || kVideoIcons.contains(fileIcon) || kVideoExtensions.contains(extension))
        && has(QStringLiteral("other_video")))
        return icon(QStringLiteral("other_video"));
    // 7: an image (the comparison is exact: "JPG" is no image here).
    if (kImageExtensions.contains(extension) || kImageExtensions.contains(ico)) {
        const QString thumb = text(record, QStringLiteral("thumb"));
        const QString sha1 = text(record, QStringLiteral("sha1"));
        // Both values are required; with only one, the general image icon is tried. An icon found
        // in step 3 has already won over the thumbnail.
        if (!thumb.isEmpty() && !sha1.isEmpty()) {
            IconChoice choice;
            choice.source = IconChoice::Source::Thumbnail;
            choice.thumbnailAddress = AFListTextHelpers::repairedThumbnailAddress(thumb);
            choice.sha1 = sha1;
            return choice;
        }
        if (has(QStringLiteral("other_image")))
            return icon(QStringLiteral("other_image"));
    }
    // 8: by extension.
    const QString byExtension = lookup.extensionIconName ? lookup.extensionIconName(extension) : QString();
    if (has(byExtension))
        return icon(byExtension);
    // Last resort: the caller gets the extension itself to draw from. For rows made by rowRecord
    // it is filled unless the service sent otherwise, "file" being the fallback.
    IconChoice choice;
    choice.source = IconChoice::Source::Extension;
    choice.extension = extension;
    return choice;
}

} // namespace AFReceiveRecords
