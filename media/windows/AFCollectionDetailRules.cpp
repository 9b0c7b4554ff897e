/*
 * Builds the request address for a collection's files, reads the JSON answer and turns its entries
 * into row texts and file nodes. readFilesReply yields entries as variant maps; rowDetails makes
 * the detail line of one, and fileNodeFromFileInfo makes a playable or plain node of it. The
 * functions share no changing state, and the entry readers accept missing fields.
 */
#include "media/windows/AFCollectionDetailRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace AFCollectionDetailRules {

namespace {
Q_LOGGING_CATEGORY(lcCollectionFile, "halvern.media.watch.collection")

bool present(const QVariantMap &map, const QString &key)
{
    // A JSON null arrives as a variant that is in the map but null, so finding the key alone does
    // not count as having a value.
    const auto it = map.constFind(key);
    return it != map.cend() && it->isValid() && !it->isNull();
}

QString textThen(const QVariantMap &map, const QString &first, const QString &second)
{
    // The second key is used only if the first is absent or null; an empty text under the first
    // key still wins.
    if (present(map, first))
        return AFReplyValue::stringValue(map.value(first));
    if (present(map, second))
        return AFReplyValue::stringValue(map.value(second));
    return QString();
}

bool isNumberOrText(const QVariant &v)
{
    // Booleans, lists and maps are turned away, so fileNodeFromFileInfo does not try to read a
    // size out of them.
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong
           || v.typeId() == QMetaType::Int;
}

} // namespace

QString filesAddress(const QString &collectionID, qint64 limit, qint64 offset)
{
    const platform::QueryItems query{{QStringLiteral("multimedia_id"), collectionID},
                                     {QStringLiteral("limit"), QString::number(limit)},
                                     {QStringLiteral("offset"), QString::number(offset)},
                                     {QStringLiteral("sort"), QStringLiteral("n")},
                                     {QStringLiteral("asc"), QStringLiteral("1")}};
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                   QStringLiteral("/multimedia/relate_file?") + QString::fromLatin1(platform::formEncode(query)));
}

FilesReply readFilesReply(const std::optional<QByteArray> &body)
{
    FilesReply reply;
    // With no bytes the reply goes back as constructed; Failed is set only once there is something
    // to parse.
    if (!body || body->isEmpty())
        return reply;
    reply.outcome = FilesReply::Outcome::Failed;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return reply;
    const QJsonObject json = document.object();
    // Read before the state is tested, so that a refused request still carries its error text to
    // the caller.
    reply.error = AFReplyValue::stringValue(json.value(QStringLiteral("error")));
    if (!AFReplyValue::boolValue(json.value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter))
        return reply;
    reply.outcome = FilesReply::Outcome::Entries;
    const QJsonObject data = json.value(QStringLiteral("data")).toObject();
    // A missing list reads as an empty array, which gives Entries with nothing in it and not a
    // failure. Elements that are not objects are dropped.
    for (const QJsonValue &value : data.value(QStringLiteral("list")).toArray())
        if (value.isObject())
            reply.entries << value.toObject().toVariantMap();
    const QJsonValue count = data.value(QStringLiteral("count"));
    // An absent or null count leaves reply.count as constructed instead of being turned into a
    // number.
    if (!count.isUndefined() && !count.isNull())
        reply.count = AFReplyValue::integerValue(count);
    return reply;
}

QString rowDetails(const QVariantMap &entry)
{
    QStringList parts;
    if (present(entry, QStringLiteral("s")))
        parts << formatFileSize(AFReplyValue::integerValue(entry.value(QStringLiteral("s"))));
    const qint64 length = AFReplyValue::integerValue(entry.value(QStringLiteral("play_long")));
    if (length > 0)
        parts << formatDuration(length);
    if (AFReplyValue::integerValue(entry.value(QStringLiteral("iv"))) == 1)
        parts << QStringLiteral("视频");
    // Parts without a value leave no separator behind. An entry with s = 1536, play_long = 75 and
    // iv = 1 gives "1.5 KB • 1:15 • 视频".
    return parts.join(QStringLiteral(" • "));
}

AFFileNodePtr fileNodeFromFileInfo(const QVariantMap &entry)
{
    // Callers have to expect a null pointer for an empty entry.
    if (entry.isEmpty())
        return nullptr;
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(textThen(entry, QStringLiteral("fid"), QStringLiteral("id")));
    const QString parent = textThen(entry, QStringLiteral("cid"), QString());
    node->setParentID(parent.isEmpty() ? QStringLiteral("0") : parent);
    node->setFileName(textThen(entry, QStringLiteral("n"), QStringLiteral("name")));
    node->setSha1(textThen(entry, QStringLiteral("sha"), QStringLiteral("sha1")));
    node->setPickCode(textThen(entry, QStringLiteral("pc"), QStringLiteral("pick_code")));
    // A null "s" counts as absent, so "size" is tried then. If neither holds a number or text, the
    // node's size is not set.
    const QString sizeKey = present(entry, QStringLiteral("s")) ? QStringLiteral("s") : QStringLiteral("size");
    if (present(entry, sizeKey) && isNumberOrText(entry.value(sizeKey)))
        node->setFileSize(AFReplyValue::integerValue(entry.value(sizeKey)));
    static const QStringList videoExtensions{QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("mov"),
                                             QStringLiteral("flv"), QStringLiteral("wmv"), QStringLiteral("rmvb"), QStringLiteral("rm")};
    // Either the entry's own flag or a known extension is enough. The suffix is what follows the
    // last dot, in lower case, so "Part.One.MKV" is matched as "mkv"; the name must therefore be
    // set on the node before this.
    const bool playable = AFReplyValue::integerValue(entry.value(QStringLiteral("iv"))) == 1
                          || videoExtensions.contains(QFileInfo(node->fileName()).suffix().toLower());
    node->setFileType(playable ? 3 : 5);
    node->setCanPlay(playable);
    node->setIsDirectory(false);
    const QString timeKey = present(entry, QStringLiteral("te")) ? QStringLiteral("te") : QStringLiteral("create_time");
    const QVariant time = entry.value(timeKey);
    // Only a numeric time is taken, as seconds since the epoch. A text under the chosen key leaves
    // the creation time unset.
    if (time.typeId() == QMetaType::Double || time.typeId() == QMetaType::LongLong || time.typeId() == QMetaType::Int)
        node->setCreateTime(QDateTime::fromSecsSinceEpoch(AFReplyValue::integerValue(time)));
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("[合集文件] 创建文件节点:");
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("  - fileID: %1").arg(node->fileID());
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("  - fileName: %1").arg(node->fileName());
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("  - pickCode: %1").arg(node->pickCode());
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("  - sha1: %1").arg(node->sha1());
    qCInfo(lcCollectionFile).noquote() << QStringLiteral("  - canPlay: %1").arg(playable ? QStringLiteral("YES") : QStringLiteral("NO"));
    return node;
}

QString formatFileSize(qint64 bytes)
{
    // The tests leave megabytes as the remaining case: 1023 gives "1023 B", 1536 gives "1.5 KB",
    // 1048576 gives "1.0 MB" and 1610612736 gives "1.50 GB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes <= 1048575)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes >= 1073741824LL)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

QString formatDuration(qint64 seconds)
{
    // Hours appear from 3600 seconds on, and the leading part is not padded: 75 gives "1:15", 3599
    // gives "59:59" and 3725 gives "1:02:05".
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace AFCollectionDetailRules
