#pragma once

// The family share on the stand-in service (webapi). Every signed-in user and every member added
// here belong to one family. A member has a name and a drive of their own; a share is one item
// of its sharer's drive (the signed-in user's own drive for the user's shares):
//
//   GET  /usershare/list       offset, limit, type (all | others | mine)
//                              → data.list (the live shares seen by the user, in the order shared,
//                                one page) and data.count
//   GET  /usershare/shareinfo  share_id → data.share_id, share_fid, share_uid, file_name
//                              file_id (a folder of the user's own) → the same
//   GET  /usershare/filelist   share_id, cid (the shared folder, "0" for it, or a folder inside
//                              it), offset, limit → data (the folder's entries in the drive's
//                              short keys, one page), top-level count, aid 1, cid
//   POST /usershare/share      file_id, share_opt 1 (share; ignore_warn, safe_pwd)
//                              → data.share_id, the folder's "fvs" 1 in the listing; errno "99"
//                                while the user has a security key and safe_pwd is missing or wrong
//                              file_id, share_opt 2 (end) → state true, errno 0; "fvs" gone
//   POST /usershare/invite     share_id          → data.invite_url, invite_code of that share
//   GET  /share/shareinfo      share_code naming one's own family share (a link's code keeps the
//                              share links' reply) → data.list, data.count (endpoints_share.cpp)
//
// A share lives while its item is in its sharer's drive and, for a folder, still marked shared.
// A member's shared files are played and served from that member's drive (whose identifiers and
// pick codes may be the same as those of the user's own): "/files/video" with the share's
// identifier, and the download host's "/file/s/<share>/<id>".
// Scripted replies of these paths (RemoteTree::script) are answered first.

#include "tools/standin/download_host.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace standin {

class RemoteTree;
class VexoService;

struct FamilyShare {
    QString shareID;
    QString ownerID;
    QString itemID; // in the sharer's drive
    qint64 joinTime = 0;
    qint64 state = 1;
    QString inviteCode;
};

class FamilyShareStandin {
public:
    virtual ~FamilyShareStandin() = default;
    // A family member with an empty drive of their own (the same drive when added again).
    virtual std::shared_ptr<RemoteTree> addMember(const QString &userID, const QString &name) = 0;
    // Shares an item of `ownerID`'s drive (a member's, or the signed-in user's own drive for any
    // other owner) with the family; a folder is marked shared. Its share identifier.
    virtual QString shareItem(const QString &ownerID, const QString &itemID, qint64 joinTime) = 0;
    virtual QList<FamilyShare> shares() const = 0;
    // Whether `shareID` names a share of a member's drive, live or not.
    virtual bool isMemberShare(const QString &shareID) const = 0;
    // The file with this pick code that the live member share `shareID` holds (the shared file
    // itself, or a file below the shared folder), in the sharing member's drive; none otherwise.
    virtual std::optional<DownloadHost::SharedFile> memberFileByPickCode(const QString &shareID,
                                                                         const QString &pickCode) const = 0;
    // The next request to `path` is carried out at once, its reply held back for `delay`.
    virtual void delayNextReply(const QString &path, std::chrono::milliseconds delay) = 0;
    // The reply of "/share/shareinfo" for `shareID` when it names a live family share of `userID`'s
    // own folder: data.list (the folder's entries in the drive's short keys, from `offset`, at
    // most `limit` when it is above 0) and data.count; none otherwise.
    virtual std::optional<QJsonObject> ownShareContents(const QString &shareID, const QString &userID, qint64 offset,
                                                        qint64 limit) const = 0;
};

FamilyShareStandin &familyShareStandin(VexoService &service);

} // namespace standin
