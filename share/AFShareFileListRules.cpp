/*
 * Builds the page addresses for a family-shared folder, turns the replies into drive records and
 * derives the texts, icons and menus shown for them. Whether the share belongs to another member
 * decides both the address and the share marks on the records. A reply goes through listOf, then
 * entry by entry through nodeFromEntry, which takes the common fields from AFShareFolderRecords
 * and adds kind, media fields and share marks. The display functions work on the finished node and
 * rely on its directory flag and file type. Nothing here keeps state between calls.
 */
#include "share/AFShareFileListRules.h"

#include "share/AFShareFolderRecords.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QDateTime>

namespace AFShareFileListRules {

namespace {

using AFShareFolderRecords::entryText;
using AFShareFolderRecords::pathExtension;

// "fc" decides when it is present: 1 or "1" is a file, any other number or text a folder. Without
// it, or with null, the entry is judged by its SHA-1 and pick code.
bool isDirectoryEntry(const QJsonObject &entry)
{
    const QJsonValue fc = entry.value(QLatin1String("fc"));
    if (fc.isDouble())
        return fc.toDouble() != 1;
    if (fc.isString())
        return fc.toString() != QLatin1String("1");
    // An "fc" of another JSON type (bool, array, object) counts as a folder.
    if (!fc.isUndefined() && !fc.isNull())
        return true;
    const QString sha = entryText(entry, {"sha", "sha1"});
    const QString pickCode = entryText(entry, {"pc", "pick_code"});
    // A SHA-1 of "0" counts as none: {"sha":"0"} is a folder, while {"sha":"0","pc":"x"} is a file
    // because of its pick code.
    return (sha.isEmpty() || sha == QLatin1String("0")) && pickCode.isEmpty();
}

QString listWebAddress(const QString &path, platform::QueryItems query, qint64 offset, qint64 limit)
{
    query << qMakePair(QStringLiteral("offset"), QString::number(offset)) << qMakePair(QStringLiteral("limit"), QString::number(limit));
    // Fully encoded, so the text can go into a request as it stands, even with non-ASCII values in
    // the query.
    return platform::urlByAppendingQueryItems(AFServiceHosts::url(AFServiceHosts::Role::WebAPI, path), query).toString(QUrl::FullyEncoded);
}

QString othersFolderAddress(const AFFamilyShareItem &share, const QString &folderID, qint64 offset, qint64 limit)
{
    const QString cid = folderID.isEmpty() ? QStringLiteral("0") : folderID;
    return listWebAddress(QStringLiteral("/usershare/filelist"), {{QStringLiteral("share_id"), share.shareID()}, {QStringLiteral("cid"), cid}},
                      offset, limit);
}

} // namespace

QString topLevelAddress(const AFFamilyShareItem &share, qint64 offset, qint64 limit)
{
    if (share.isOthersShare())
        return othersFolderAddress(share, share.shareFID(), offset, limit);
    return listWebAddress(QStringLiteral("/share/shareinfo"), {{QStringLiteral("share_code"), share.shareID()}}, offset, limit);
}

// One's own folder is addressed by its drive identifier alone, without the share code. An empty
// folderID is sent as it is here; the fallback to "0" belongs to the other branch.
QString subFolderAddress(const AFFamilyShareItem &share, const QString &folderID, qint64 offset, qint64 limit)
{
    if (share.isOthersShare())
        return othersFolderAddress(share, folderID, offset, limit);
    return listWebAddress(QStringLiteral("/files"), {{QStringLiteral("cid"), folderID}}, offset, limit);
}

std::optional<QJsonArray> listOf(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isArray())
        return data.toArray();
    if (!data.isObject())
        return std::nullopt;
    const QJsonObject object = data.toObject();
    for (const char *key : {"list", "data", "file_list"}) {
        // The first key that exists settles the matter, even with a wrong value:
        // {"list":null,"data":[…]} gives nullopt and "data" is not tried.
        if (object.contains(QLatin1String(key)))
            return object.value(QLatin1String(key)).isArray() ? std::optional(object.value(QLatin1String(key)).toArray())
                                                               : std::nullopt;
    }
    return std::nullopt;
}

// The order of steps counts: the common fields set the file identifier, then the directory flag is
// set, and fillFolderIdentifier reads both to decide whether "cid" has to serve as the identifier.
AFFileNodePtr nodeFromEntry(const QJsonObject &entry, const AFFamilyShareItem *othersShare)
{
    auto node = std::make_shared<AFFileNode>();
    AFShareFolderRecords::fillCommonFields(*node, entry);
    node->setIsDirectory(isDirectoryEntry(entry));
    AFShareFolderRecords::fillFolderIdentifier(*node, entry);
    // Folders keep the node's default extension and file type, so a folder named "photos.zip" is
    // not taken for an archive.
    if (!node->isDirectory()) {
        const QString extension = pathExtension(node->fileName()).toLower();
        node->setFileExtension(extension);
        node->setFileType(fileTypeForExtension(extension));
    }
    // Tested for presence, so that a node whose entry lacks a field keeps its own default and is
    // not overwritten with a converted missing value. The same holds for the three fields below.
    if (entry.contains(QLatin1String("play_long")))
        node->setDuration(AFReplyValue::integerValue(entry.value(QLatin1String("play_long"))));
    if (entry.contains(QLatin1String("vdi")))
        node->setVideoType(AFReplyValue::integerValue(entry.value(QLatin1String("vdi"))));
    if (entry.contains(QLatin1String("width")))
        node->setImageWidth(AFReplyValue::integerValue(entry.value(QLatin1String("width"))));
    if (entry.contains(QLatin1String("height")))
        node->setImageHeight(AFReplyValue::integerValue(entry.value(QLatin1String("height"))));
    if (othersShare) {
        // A null identifier is replaced by an empty, non-null string, so the record of another
        // member's share does not carry a null one.
        node->setShareID(othersShare->shareID().isNull() ? QString(QLatin1String("")) : othersShare->shareID());
        node->setIsOthersShare(true);
    }
    return node;
}

std::optional<QList<AFFileNodePtr>> parseFileList(const QJsonObject &reply, const AFFamilyShareItem &share)
{
    const std::optional<QJsonArray> list = listOf(reply);
    // nullopt means the reply has no usable list; an empty list means a folder without entries.
    // Callers need to keep the two apart.
    if (!list)
        return std::nullopt;
    const AFFamilyShareItem *others = share.isOthersShare() ? &share : nullptr;
    QList<AFFileNodePtr> nodes;
    for (const QJsonValue &entry : *list) {
        if (entry.isObject())
            nodes << nodeFromEntry(entry.toObject(), others);
    }
    return nodes;
}

// The comparison is case-sensitive: "jpg" gives 2, "JPG" gives 10. nodeFromEntry lower-cases the
// extension before asking.
qint64 fileTypeForExtension(const QString &extension)
{
    static const QList<QPair<qint64, QStringList>> table = {
        {2, {"jpg", "jpeg", "png", "gif", "bmp", "tiff", "webp", "heic"}},
        {3, {"mp4", "avi", "mkv", "mov", "wmv", "flv", "rmvb", "m4v"}},
        {4, {"mp3", "wav", "flac", "aac", "m4a", "wma", "ogg", "ape"}},
        {5, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "nfo"}},
        {6, {"zip", "rar", "7z", "tar", "gz", "bz2"}},
    };
    for (const auto &[kind, extensions] : table) {
        if (extensions.contains(extension))
            return kind;
    }
    return 10;
}

QString typeText(const AFFileNode &node)
{
    if (node.isDirectory())
        return QStringLiteral("文件夹");
    switch (node.fileType()) {
    case 2: return QStringLiteral("图片");
    case 3: return QStringLiteral("视频");
    case 4: return QStringLiteral("音频");
    case 5: return QStringLiteral("文档");
    case 6: return QStringLiteral("压缩包");
    // fileTypeForExtension does not return 9, so this text appears just for nodes that got their
    // type in another way.
    case 9: return QStringLiteral("应用程序");
    default: break;
    }
    // Kinds without a text of their own show the extension: "a.psd" has kind 10 and reads "PSD".
    return node.fileExtension().isEmpty() ? QStringLiteral("文件") : node.fileExtension().toUpper();
}

// Rows are tried in order and the first word found wins: "音乐视频" contains words of two rows and
// gets "folder_music". Case counts, so "music" falls through to "folder".
QString folderIconName(const QString &folderName)
{
    static const QList<QPair<QStringList, QString>> table = {
        {{"音乐", "Music"}, "folder_music"},
        {{"视频", "Video"}, "folder_video"},
        {{"图片", "Picture", "Photo"}, "folder_img"},
        {{"文档", "Document"}, "folder_doc"},
    };
    for (const auto &[words, icon] : table) {
        for (const QString &word : words) {
            if (folderName.contains(word))
                return icon;
        }
    }
    return QStringLiteral("folder");
}

QString title(const QString &shareName) { return QStringLiteral("共享文件夹: %1").arg(shareName); }

QString title(const QString &shareName, const QString &folderName)
{
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a share name containing "%2" would swallow the folder name.
    return QStringLiteral("共享文件夹: %1 / %2").arg(shareName, folderName);
}

QList<MenuItem> menuForNode(const AFFileNode &node)
{
    using A = MenuItem::Action;
    const MenuItem separator{A::Separator, QString()};
    if (node.isDirectory())
        return {{A::OpenFolder, QStringLiteral("打开")}, separator, {A::DownloadFolder, QStringLiteral("下载")}, separator,
                {A::CopyShareLink, QStringLiteral("复制分享链接")}};
    // The default for kinds without a case below, such as archives (6) and unknown files (10). The
    // rest of the menu is the same for files of any kind.
    MenuItem first{A::OpenFile, QStringLiteral("打开")};
    switch (node.fileType()) {
    case 2: first = {A::ViewImage, QStringLiteral("查看图片")}; break;
    case 3: first = {A::PlayVideo, QStringLiteral("播放视频")}; break;
    case 4: first = {A::PlayAudio, QStringLiteral("播放音频")}; break;
    case 5:
        first = node.isSupportedPreview() ? MenuItem{A::PreviewDocument, QStringLiteral("预览文档")}
                                          : MenuItem{A::OpenDocument, QStringLiteral("打开文档")};
        break;
    default: break;
    }
    return {first, separator, {A::DownloadFile, QStringLiteral("下载")}, separator, {A::CopyShareLink, QStringLiteral("复制分享链接")}};
}

} // namespace AFShareFileListRules
