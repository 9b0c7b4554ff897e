#pragma once

#include "share/AFFamilyShareItem.h"

#include "model/AFFileNode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the list of one family-shared folder decides without a widget: the entries of a reply as
// drive records, the kind of a file by its extension, the texts of the type column and the
// title, a folder's icon name, and the row menu.
namespace AFShareFileListRules {

// The reply's list: "data" as an array, else the "list", "data" or "file_list" array of a "data"
// object; none for any other shape (the rows then stay as they were).
std::optional<QJsonArray> listOf(const QJsonObject &reply);

// One entry as a drive record ("fid"/"file_id", "n"/"file_name", "s"/"file_size", "fc" or the
// SHA-1 and pick code, "pc"/"pick_code", "sha"/"sha1", "te"/"tp"/"modify_time", "play_long",
// "vdi", "width", "height"). For another member's share (`othersShare`) the record carries the
// share's identifier and isOthersShare.
AFFileNodePtr nodeFromEntry(const QJsonObject &entry, const AFFamilyShareItem *othersShare);

// The records of a reply (entries that are not objects skipped); none when it holds no list.
std::optional<QList<AFFileNodePtr>> parseFileList(const QJsonObject &reply, const AFFamilyShareItem &share);

// 2 image, 3 video, 4 audio, 5 document, 6 archive, 10 anything else (lower-case extension).
qint64 fileTypeForExtension(const QString &extension);

// "文件夹"; "图片", "视频", "音频", "文档", "压缩包", "应用程序" by kind; else the upper-case
// extension, else "文件".
QString typeText(const AFFileNode &node);

// "folder_music", "folder_video", "folder_img", "folder_doc" by words of the name, else "folder".
QString folderIconName(const QString &folderName);

// "共享文件夹: <share>" and "共享文件夹: <share> / <folder>".
QString title(const QString &shareName);
QString title(const QString &shareName, const QString &folderName);

// The share's top level, `limit` entries from `offset`: one's own share on "/share/shareinfo"
// ("share_code"), another member's on "/usershare/filelist" ("share_id", "cid": the shared folder,
// "0" when unknown). Values escaped, on the webapi host.
QString topLevelAddress(const AFFamilyShareItem &share, qint64 offset, qint64 limit);
// A folder inside the share: one's own on the drive listing "/files" ("cid"), another member's on
// "/usershare/filelist" ("share_id", "cid").
QString subFolderAddress(const AFFamilyShareItem &share, const QString &folderID, qint64 offset, qint64 limit);

// The row menu, top to bottom.
struct MenuItem {
    enum class Action { Separator, OpenFolder, DownloadFolder, ViewImage, PlayVideo, PlayAudio, PreviewDocument,
                        OpenDocument, OpenFile, DownloadFile, CopyShareLink };
    Action action = Action::Separator;
    QString title;
};
QList<MenuItem> menuForNode(const AFFileNode &node);

} // namespace AFShareFileListRules
