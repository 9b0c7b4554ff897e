#include "browser/AFDriveRowRecord.h"

#include "browser/AFBrowserFormatters.h"
#include "browser/AFFileTypeTables.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRowRecord, "halvern.mainwindow.browser.rows")

namespace AFDriveRowRecord {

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
    QVariantMap row;
    if (!node)
        return row;
    const AFFileNode &n = *node;
    const bool folder = n.isDirectory();
    row.insert(QStringLiteral("name"), n.fileName().isNull() ? QString(QLatin1String("")) : n.fileName());
    row.insert(QStringLiteral("size"), folder ? QString(QLatin1String("")) : AFBrowserFormatters::formatFileSize(n.fileSize()));
    row.insert(QStringLiteral("type"), folder ? AFFileTypeTables::kFolderType
                                              : AFFileTypeTables::getFileTypeFromExtension(n.fileExtension()));
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    row.insert(QStringLiteral("modifiedTime"), AFBrowserFormatters::formatFileDate(n.modifyTime(), now));
    row.insert(QStringLiteral("starred"), n.isStarred());
    row.insert(QStringLiteral("selected"), false);
    row.insert(QStringLiteral("icon"), rowIconName(n));
    row.insert(QStringLiteral("fileNode"), QVariant::fromValue(node));
    row.insert(QStringLiteral("fileID"), n.fileID().isNull() ? QString(QLatin1String("")) : n.fileID());
    row.insert(QStringLiteral("isDirectory"), folder);
    row.insert(QStringLiteral("isHidden"), n.isHidden());
    row.insert(QStringLiteral("fvs"), n.fvs());
    if (folder) {
        qCDebug(lcRowRecord).noquote() << QStringLiteral("[createDisplayDict] 文件夹: %1, fvs: %2, isDirectory: %3")
                                              .arg(n.fileName())
                                              .arg(n.fvs())
                                              .arg(1);
    }
    if (!n.thumbnailURL().isEmpty() && !n.sha1().isEmpty()) {
        const QString signed_ = options.thumbnailSigner ? options.thumbnailSigner(n) : n.generateImageURLWithSize(100);
        if (!signed_.isEmpty())
            row.insert(QStringLiteral("thumbnailURL"), signed_);
    }
    if (n.fileType() == AFFileNode::KindVideo && n.duration() > 0) {
        row.insert(QStringLiteral("videoInfo"), QVariantMap{{QStringLiteral("duration"), n.duration()},
                                                            {QStringLiteral("width"), n.imageWidth()},
                                                            {QStringLiteral("height"), n.imageHeight()}});
    }
    return row;
}

AFFileNodePtr fileNode(const QVariant &row)
{
    if (row.canConvert<AFFileNodePtr>() && row.metaType() == QMetaType::fromType<AFFileNodePtr>())
        return row.value<AFFileNodePtr>();
    return row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
}

QString rowFileID(const QVariant &row)
{
    if (const AFFileNodePtr node = fileNode(row); node && !node->fileID().isEmpty())
        return node->fileID();
    const QVariantMap map = row.toMap();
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

} // namespace AFDriveRowRecord
