/*
 * Converts entries of shared-folder replies into AFFileNode records, in two forms. listRecord
 * derives a kind from the extension, while driveRecord sets a plain folder or file type and also
 * works out the parent folder. Both first run fillCommonFields, then set the directory flag, then
 * call fillFolderIdentifier, which depends on the two steps before it. The plural functions apply
 * them to a whole array, skipping values that are not objects.
 */
#include "share/AFShareFolderRecords.h"

#include "model/AFReplyValue.h"

#include <QDateTime>

namespace AFShareFolderRecords {

namespace {

using AFReplyValue::firstPresent;

// Knows fewer extensions than AFShareFileListRules::fileTypeForExtension: "webp" and "zip" give 10
// here but 2 and 6 there. Changing one table does not change the other.
qint64 listKind(const QString &extension)
{
    static const QList<QPair<qint64, QStringList>> table = {
        {2, {"jpg", "jpeg", "png", "gif", "bmp", "tiff"}},
        {3, {"mp4", "avi", "mkv", "mov", "wmv", "flv"}},
        {4, {"mp3", "wav", "flac", "aac", "m4a"}},
        {5, {"pdf", "doc", "docx", "txt"}},
    };
    for (const auto &[kind, extensions] : table) {
        if (extensions.contains(extension))
            return kind;
    }
    return 10;
}

} // namespace

QString entryText(const QJsonObject &entry, std::initializer_list<const char *> keys)
{
    const auto found = firstPresent(entry, keys);
    const QString text = found ? AFReplyValue::stringValue(*found) : QString();
    // Callers get an empty string, not a null one, when no key is found or the value has no text.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString pathExtension(const QString &fileName)
{
    const QString last = fileName.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: "a.tar.gz" gives "gz", ".profile" gives none, and "a."
    // gives an empty one.
    return dot > 0 ? last.mid(dot + 1) : QString();
}

void fillCommonFields(AFFileNode &node, const QJsonObject &entry)
{
    node.setFileID(entryText(entry, {"fid", "file_id"}));
    node.setFileName(entryText(entry, {"n", "file_name"}));
    const auto size = firstPresent(entry, {"s", "file_size"});
    node.setFileSize(size ? AFReplyValue::integerValue(*size) : 0);
    node.setPickCode(entryText(entry, {"pc", "pick_code"}));
    node.setSha1(entryText(entry, {"sha", "sha1"}));
    // Without a time that reads as a number the node's modify time stays unset.
    if (const auto time = firstPresent(entry, {"te", "tp", "modify_time"})) {
        if (const auto seconds = AFReplyValue::doubleValue(*time))
            node.setModifyTime(QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000)));
    }
}

void fillFolderIdentifier(AFFileNode &node, const QJsonObject &entry)
{
    // Limited to folders without an identifier of their own; for a file, "cid" names the folder it
    // lies in, as driveRecord reads it.
    if (node.isDirectory() && node.fileID().isEmpty())
        node.setFileID(entryText(entry, {"cid"}));
}

std::optional<QJsonArray> listOfData(const QJsonValue &data)
{
    if (data.isArray())
        return data.toArray();
    if (!data.isObject())
        return std::nullopt;
    const QJsonObject object = data.toObject();
    for (const char *key : {"list", "data"}) {
        // Unlike AFShareFileListRules::listOf, a key with a wrong value is passed over:
        // {"list":null,"data":[…]} gives the "data" array.
        if (object.value(QLatin1String(key)).isArray())
            return object.value(QLatin1String(key)).toArray();
    }
    return std::nullopt;
}

// Without a numeric or text "fc", the entry is a folder when it has neither SHA-1 nor pick code. A
// SHA-1 of "0" counts as present here, so such an entry becomes a file.
AFFileNodePtr listRecord(const QJsonObject &entry, const AFFamilyShareItem &share)
{
    auto node = std::make_shared<AFFileNode>();
    fillCommonFields(*node, entry);
    const QJsonValue fc = entry.value(QLatin1String("fc"));
    bool folder = false;
    if (fc.isDouble())
        folder = fc.toDouble() != 1;
    else if (fc.isString())
        folder = fc.toString() != QLatin1String("1");
    else
        folder = node->sha1().isEmpty() && node->pickCode().isEmpty();
    node->setIsDirectory(folder);
    fillFolderIdentifier(*node, entry);
    if (!folder) {
        const QString extension = pathExtension(node->fileName()).toLower();
        node->setFileExtension(extension);
        node->setFileType(listKind(extension));
    }
    if (share.isOthersShare()) {
        node->setShareID(share.shareID().isNull() ? QString(QLatin1String("")) : share.shareID());
        node->setIsOthersShare(true);
    }
    return node;
}

AFFileNodePtr driveRecord(const QJsonObject &entry, const AFFamilyShareItem &share, const QString &dataShareID)
{
    auto node = std::make_shared<AFFileNode>();
    fillCommonFields(*node, entry);
    bool folder = false;
    if (entry.contains(QLatin1String("fc"))) {
        folder = AFReplyValue::integerValue(entry.value(QLatin1String("fc"))) != 1;
    } else {
        // Without "fc", the text "folder" or the number 0 marks a folder; an entry with neither
        // field is taken as a file.
        const QJsonValue type = entry.value(QLatin1String("file_type"));
        if (type.isString())
            folder = type.toString() == QLatin1String("folder");
        else if (type.isDouble())
            folder = AFReplyValue::integerValue(type) == 0;
    }
    node->setIsDirectory(folder);
    node->setFileType(folder ? 1 : 10);
    // Has to be worked out before the next call, which fills the empty identifier from "cid" and
    // would make this test false.
    const bool namedByCid = folder && node->fileID().isEmpty() && entry.contains(QLatin1String("cid"));
    fillFolderIdentifier(*node, entry);
    // A "cid" already used as the folder's own identifier can't be its parent too: a folder
    // {"cid":7,"pid":3} gets identifier 7 and parent 3, while a file {"fid":9,"cid":7} gets parent
    // 7.
    const auto parent = namedByCid ? firstPresent(entry, {"pid"}) : firstPresent(entry, {"cid", "pid"});
    // Entries that name no parent are placed directly in the shared folder.
    node->setParentID(parent ? AFReplyValue::stringValue(*parent) : share.shareFID());
    node->setFvs(1);
    // The identifier passed in with the data goes before the share's own. If both are empty the
    // record is not marked as another member's, whereas listRecord marks it even then.
    const QString shareID = !dataShareID.isEmpty() ? dataShareID : share.shareID();
    if (share.isOthersShare() && !shareID.isEmpty()) {
        node->setShareID(shareID);
        node->setIsOthersShare(true);
    }
    return node;
}

QList<AFFileNodePtr> listRecords(const QJsonArray &list, const AFFamilyShareItem &share)
{
    QList<AFFileNodePtr> out;
    for (const QJsonValue &entry : list) {
        if (entry.isObject())
            out << listRecord(entry.toObject(), share);
    }
    return out;
}

// Order is kept, but the result can be shorter than the list, so positions in the two need not
// match.
QList<AFFileNodePtr> driveRecords(const QJsonArray &list, const AFFamilyShareItem &share, const QString &dataShareID)
{
    QList<AFFileNodePtr> out;
    for (const QJsonValue &entry : list) {
        if (entry.isObject())
            out << driveRecord(entry.toObject(), share, dataShareID);
    }
    return out;
}

} // namespace AFShareFolderRecords
