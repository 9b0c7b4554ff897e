#pragma once

#include "model/AFFileNode.h"
#include "share/AFFamilyShareItem.h"
#include "share/AFShareFolderListing.h"

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class AFUserInfo;

// What the family share page decides without a widget: the tabs, the list request and what its
// reply does to the page's list, the details request of a folder and what its reply opens, the
// dictionaries handed to the main window and the detail pages, and what a file opens.
namespace AFFamilyShareRules {

constexpr qint64 kPageSize = 20;       // entries per list request
constexpr qint64 kFolderPageSize = 30; // entries per page of another member's folder

// ---- tabs and the list -------------------------------------------------------------------------

struct Tab {
    QString title;
    QString type;    // sent as "type"
    QString logLine; // written when a page of the tab loads
};
// "全部共享" all, "他人共享" others, "我共享的" mine.
const QList<Tab> &tabs();
// The type sent for a tab; "all" for one outside the table.
QString typeForTab(qint64 tab);

// GET "/usershare/list?offset=…&limit=…&type=…" on the webapi host, values escaped.
QString listAddress(qint64 offset, qint64 limit, qint64 tab);

// Who may load: a signed-in user with an identifier. The label for anyone else ("请先登录").
std::optional<QString> refusalBeforeLoading(const std::shared_ptr<AFUserInfo> &user);

// The list of one tab as the page keeps it.
struct ListState {
    QList<AFFamilyShareItemPtr> allItems;
    qint64 offset = 0;
    bool hasMore = true;
};

// What a list reply did: `label` is the empty label's text (the table hidden), or none when the
// table shows rows. A failure leaves the state as it was.
struct ListOutcome {
    bool loaded = false;
    std::optional<QString> label;
    QString log; // a failure's log line, if any
    qsizetype added = 0;
};
// Applies one list reply to `state`: entries appended (non-objects skipped), the offset grown by
// the number of entries the reply listed, more left while fewer than its "count" are held.
ListOutcome applyListReply(ListState &state, const std::optional<QByteArray> &data, const platform::OptionalError &error);

// ---- opening a folder --------------------------------------------------------------------------

// GET "/usershare/shareinfo" with "share_id", else "file_id"; none when the record has neither.
std::optional<QString> detailsAddress(const AFFamilyShareItem &item);

struct Alert {
    QString title;
    QString message;
};

struct DetailsOutcome {
    enum class Next { ShowAlert, Silent, OpenOwnFolder, ListOthersFolder };
    Next next = Next::Silent;
    Alert alert;      // ShowAlert
    QString log;      // a line for the log, if any
    QString shareID;  // ListOthersFolder
    QString shareFID; // ListOthersFolder: the folder to list; "0" when none is known
};
DetailsOutcome detailsReply(const AFFamilyShareItem &item, const std::optional<QByteArray> &data,
                            const platform::OptionalError &error);

// GET "/usershare/filelist?share_id=…&cid=…&offset=…&limit=…" on the webapi host, values escaped.
QString folderListAddress(const QString &shareID, const QString &cid, qint64 offset, qint64 limit);

// What a finished listing of another member's folder gives: the folder-content dictionary, or the
// alert. A first reply whose "data" is an object gives a copy of its members instead of the list
// rows; either way "shareID" is the identifier that was asked for.
struct FolderOutcome {
    std::optional<QVariantMap> content;
    std::optional<Alert> alert;
    QString log;
};
FolderOutcome folderReply(const AFShareFolderListing::Result &result, const QString &shareID);

// ---- opening a file ----------------------------------------------------------------------------

enum class FileAction { WatchDetail, ListenDetail, PreviewImage, ShowDetail };
// By the lower-case extension of the name: video, audio, image, anything else.
FileAction actionForFileName(const QString &fileName);
bool isVideoFile(const QString &extension);
bool isAudioFile(const QString &extension);
bool isImageFile(const QString &extension);

// What the watch and listen detail pages get: "fileName", "fileID", "shareID", "shareFID",
// "fileSize" (a number), "pickCode"; absent texts empty.
QVariantMap mediaDetailInfo(const AFFamilyShareItem &item);

// The record a shared file is opened by: the shared file's identifier, pick code, name, size and
// kind, with the share's identifier when it is another member's (its play address is asked
// through the share).
AFFileNodePtr fileNode(const AFFamilyShareItem &item);

// The detail alert's text: type, size, sharer and join time.
QString fileDetailText(const AFFamilyShareItem &item);

} // namespace AFFamilyShareRules
