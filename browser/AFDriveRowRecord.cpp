/*
 * Turns a file record into the dictionary that a drive row shows, and reads values back out of
 * such rows. createDisplayDictForFileNode() fills the dictionary in one pass, takes the icon name
 * from rowIconName() and stores the record itself beside the display values. The readers accept
 * either that dictionary or a bare file record wrapped in a variant, and tell the two apart by the
 * variant's type.
 */
#include "browser/AFDriveRowRecord.h"

#include "browser/AFBrowserFormatters.h"
#include "browser/AFFileTypeTables.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRowRecord, "halvern.mainwindow.browser.rows")

namespace AFDriveRowRecord {

// A folder with fvs 1 gets its icon even when it is hidden, because that test comes first. A video
// whose videoType is 0 falls through to the icon of its extension.
// AFFileCollectionViewItem::updateMainIcon() makes the same choice for the grid, so the two must
// change together.
QString rowIconName(const AFFileNode &node)
{
    if (node.isDirectory()) {
        if (node.fvs() == 1) {
            qCDebug(lcRowRecord).noquote()
                << QStringLiteral("[初始加载] 检测到共享文件夹: %1，设置图标为 folder_gongxiang").arg(node.fileName());
            return QStringLiteral("folder_gongxiang");
        }
        return node.isHidden() ? QStringLiteral("folder_invisible") : QStringLiteral("folder");
    }
    if (node.fileType() == AFFileNode::KindVideo && node.videoType() > 0)
        return AFFileTypeTables::videoQualityIconName(node.videoType());
    return AFFileTypeTables::iconNameForExtension(node.fileExtension());
}

QVariantMap createDisplayDictForFileNode(const AFFileNodePtr &node, const BuildOptions &options)
{
    // A null node yields an empty map, so a reader cannot count on the keys being there.
    QVariantMap row;
    if (!node)
        return row;
    const AFFileNode &n = *node;
    const bool folder = n.isDirectory();
    if (folder) {
        qCDebug(lcRowRecord).noquote() << QStringLiteral("[createDisplayDict] 文件夹: %1, fvs: %2, isDirectory: %3")
                                              .arg(n.fileName())
                                              .arg(n.fvs())
                                              .arg(1);
    }
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    QString thumbnail;
    // Without both an address and a SHA-1 the thumbnail stays empty; its key is then left out
    // below, and rowThumbnailURL() gives an empty string.
    if (!n.thumbnailURL().isEmpty() && !n.sha1().isEmpty())
        thumbnail = options.thumbnailSigner ? options.thumbnailSigner(n) : n.generateImageURLWithSize(100);
    // Keys in ascending order, each placed at the end: a page of a thousand rows builds its
    // records without searching the map for every key.
    const auto add = [&row](const QString &key, const QVariant &value) { row.insert(row.cend(), key, value); };
    // Capitals sort before small letters, hence "fileID" before "fileNode". A new key belongs at
    // its sorted place: anywhere else the end is a wrong hint and the insert has to search.
    add(QStringLiteral("fileID"), n.fileID().isNull() ? QString(QLatin1String("")) : n.fileID());
    add(QStringLiteral("fileNode"), QVariant::fromValue(node));
    add(QStringLiteral("fvs"), n.fvs());
    add(QStringLiteral("icon"), rowIconName(n));
    add(QStringLiteral("isDirectory"), folder);
    add(QStringLiteral("isHidden"), n.isHidden());
    add(QStringLiteral("modifiedTime"), AFBrowserFormatters::formatFileDate(n.modifyTime(), now));
    add(QStringLiteral("name"), n.fileName().isNull() ? QString(QLatin1String("")) : n.fileName());
    add(QStringLiteral("selected"), false);
    add(QStringLiteral("size"), folder ? QString(QLatin1String("")) : AFBrowserFormatters::formatFileSize(n.fileSize()));
    add(QStringLiteral("starred"), n.isStarred());
    if (!thumbnail.isEmpty())
        add(QStringLiteral("thumbnailURL"), thumbnail);
    add(QStringLiteral("type"), folder ? AFFileTypeTables::kFolderType : AFFileTypeTables::getFileTypeFromExtension(n.fileExtension()));
    if (n.fileType() == AFFileNode::KindVideo && n.duration() > 0) {
        add(QStringLiteral("videoInfo"), QVariantMap{{QStringLiteral("duration"), n.duration()},
                                                     {QStringLiteral("width"), n.imageWidth()},
                                                     {QStringLiteral("height"), n.imageHeight()}});
    }
    return row;
}

AFFileNodePtr fileNode(const QVariant &row)
{
    // The exact type is compared because canConvert() alone also accepts types that merely
    // convert.
    if (row.canConvert<AFFileNodePtr>() && row.metaType() == QMetaType::fromType<AFFileNodePtr>())
        return row.value<AFFileNodePtr>();
    return row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
}

QString rowFileID(const QVariant &row)
{
    if (const AFFileNodePtr node = fileNode(row); node && !node->fileID().isEmpty())
        return node->fileID();
    const QVariantMap map = row.toMap();
    // A "fid" key wins by being present, even when its value is empty.
    if (map.contains(QStringLiteral("fid")))
        return map.value(QStringLiteral("fid")).toString();
    return map.value(QStringLiteral("file_id")).toString();
}

QString rowName(const QVariant &row)
{
    if (row.metaType() == QMetaType::fromType<AFFileNodePtr>())
        return row.value<AFFileNodePtr>() ? row.value<AFFileNodePtr>()->fileName() : QString();
    return row.toMap().value(QStringLiteral("name")).toString();
}

QString rowThumbnailURL(const QVariant &row)
{
    if (row.metaType() == QMetaType::fromType<AFFileNodePtr>())
        return QString();
    return row.toMap().value(QStringLiteral("thumbnailURL")).toString();
}

} // namespace AFDriveRowRecord
