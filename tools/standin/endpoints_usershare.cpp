// The family share of the stand-in service (endpoints_usershare.h): the shares of the signed-in
// user's folders and the items family members share from drives of their own.
//
// Forms are read as a typical web server reads them ("+" is a space), so a client that does not
// escape "+", "&" or "=" in a value is caught. Scripted replies of these paths are answered first.
#include "tools/standin/endpoints_usershare.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <mutex>
#include <thread>

namespace standin {

namespace {

using files::Params;

constexpr qint64 kNotFound = 20009;
constexpr qint64 kNotAFolder = 20010;
constexpr qint64 kNotShared = 20021;
constexpr qint64 kBadArgument = 990002;
const QString kSafeKeyNeeded = QStringLiteral("99"); // sent as text, as the service does
const QString kUserShareStateKey = QStringLiteral("familyShare");

// Without data the reply has no "data" member at all, so a bare success is {"state": true,
// "errno": 0}. `data` must be an object here; a reply whose data is an array has to insert it
// afterwards, as fileList does.
QJsonObject userShareAccepted(const QJsonObject &data = {})
{
    QJsonObject o{{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}};
    if (!data.isEmpty())
        o.insert(QStringLiteral("data"), data);
    return o;
}

// The error number is a QJsonValue because its JSON type matters: kSafeKeyNeeded goes out as the
// text "99", the other codes as numbers.
QJsonObject userShareRefused(const QString &message, const QJsonValue &errorNumber)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("errno"), errorNumber}};
}

struct Member {
    QString name;
    std::shared_ptr<RemoteTree> tree;
};

// The share records and the members behind the routes. Each method takes m_mutex for its own short
// step, and the mutex is not recursive, so a method holding it must not call driveOf, nameOf,
// isMember or shares. The marks on folders live in the drives, not here, so a share is described
// by both its record and its folder's mark.
class Family final : public FamilyShareStandin {
public:
    explicit Family(std::shared_ptr<RemoteTree> ownDrive) : m_ownDrive(std::move(ownDrive)) {}

    // Adding a known user again replaces the name but keeps the drive, so entries already put
    // there and pointers handed out earlier stay good.
    std::shared_ptr<RemoteTree> addMember(const QString &userID, const QString &name) override
    {
        std::lock_guard lock(m_mutex);
        Member &member = m_members[userID];
        member.name = name;
        if (!member.tree)
            member.tree = std::make_shared<RemoteTree>();
        return member.tree;
    }

    QString shareItem(const QString &ownerID, const QString &itemID, qint64 joinTime) override
    {
        // The drive is looked up and the folder marked before the lock below is taken, since
        // driveOf locks m_mutex itself and would deadlock under it.
        const auto tree = driveOf(ownerID);
        tree->update(itemID, [joinTime](RemoteEntry &e) {
            // Files get no mark, and a folder already marked keeps its first share time.
            if (e.isDirectory && !e.familyShared) {
                e.familyShared = true;
                e.familyShareTime = joinTime;
            }
        });
        std::lock_guard lock(m_mutex);
        // An item has at most one record per owner: sharing it again returns the existing
        // identifier, and that record keeps its join time and invite code. This also covers a
        // share that had stopped being live, for example because its folder was recycled, as long
        // as end() has not removed the record.
        for (const FamilyShare &share : m_shares) {
            if (share.ownerID == ownerID && share.itemID == itemID)
                return share.shareID;
        }
        // The values follow the field order of FamilyShare, with 1 as the state. The counter is
        // raised before use and never goes back, so the first share is "fs1" and an ended share's
        // identifier is not given out again.
        FamilyShare share{QStringLiteral("fs%1").arg(++m_next), ownerID, itemID, joinTime, 1, randomHex(4)};
        m_shares.append(share);
        return share.shareID;
    }

    // Returns a copy, so callers can loop over it and call methods that lock m_mutex while doing
    // so.
    QList<FamilyShare> shares() const override
    {
        std::lock_guard lock(m_mutex);
        return m_shares;
    }

    // Searches all the records rather than liveShares(), so a share whose folder was recycled
    // still counts as a member's until it is ended.
    bool isMemberShare(const QString &shareID) const override
    {
        for (const FamilyShare &share : shares()) {
            if (share.shareID == shareID)
                return isMember(share.ownerID);
        }
        return false;
    }

    std::optional<DownloadHost::SharedFile> memberFileByPickCode(const QString &shareID, const QString &pickCode) const override
    {
        return memberFile(shareID, [&](const RemoteTree &drive) { return drive.entryByPickCode(pickCode); });
    }

    std::optional<DownloadHost::SharedFile> memberFileWithID(const QString &shareID, const QString &fileID) const
    {
        return memberFile(shareID, [&](const RemoteTree &drive) { return drive.entry(fileID); });
    }

    // Delays queue up per path: two calls for one path hold back its next two replies, in that
    // order. The path has to be spelled as the route is registered, such as "/usershare/list".
    void delayNextReply(const QString &path, std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        m_delays[path].append(delay);
    }

    // Takes the oldest delay off the path's queue, so each one serves a single reply; zero means
    // the reply goes out at once.
    std::chrono::milliseconds takeDelay(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_delays.find(path);
        return found == m_delays.end() || found->isEmpty() ? std::chrono::milliseconds(0) : found->takeFirst();
    }

    std::optional<QJsonObject> ownShareContents(const QString &shareID, const QString &userID, qint64 offset,
                                                qint64 limit) const override
    {
        const auto share = withID(shareID);
        // A share of another owner is answered like an unknown one, with nothing.
        if (!share || share->ownerID != userID)
            return std::nullopt;
        const auto drive = driveOf(userID);
        const auto item = drive->entry(share->itemID);
        // A shared folder lists its children, while a shared file is listed as the single entry
        // itself.
        const QList<RemoteEntry> children = item && item->isDirectory ? drive->children(item->id, false) : QList<RemoteEntry>{*item};
        QJsonArray list;
        // A limit of 0 or less lists everything from the offset on. With 10 children, offset 2 and
        // limit 3, the entries at 2, 3 and 4 are sent, and the count is still 10.
        for (qint64 i = std::max<qint64>(0, offset); i < children.size() && (limit <= 0 || i < offset + limit); ++i)
            list.append(drive->listedEntryJson(children.at(i)));
        return userShareAccepted({{QStringLiteral("list"), list}, {QStringLiteral("count"), children.size()}});
    }

    bool isMember(const QString &userID) const
    {
        std::lock_guard lock(m_mutex);
        return m_members.contains(userID);
    }

    // A member's drive, or the signed-in user's own for anyone else.
    std::shared_ptr<RemoteTree> driveOf(const QString &ownerID) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_members.find(ownerID);
        return found != m_members.end() ? found->tree : m_ownDrive;
    }

    QString nameOf(const QString &ownerID, const QString &fallback) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_members.find(ownerID);
        return found != m_members.end() ? found->name : fallback;
    }

    // The share while its item is in its drive and, for a folder, still marked shared.
    std::optional<RemoteEntry> liveItem(const FamilyShare &share) const
    {
        const auto entry = driveOf(share.ownerID)->entry(share.itemID);
        // The mark is checked for folders alone because shareItem marks no files; a shared file
        // lives until it is recycled or gone from the drive.
        if (!entry || entry->recycled || (entry->isDirectory && !entry->familyShared))
            return std::nullopt;
        return entry;
    }

    // Whether a share is live is worked out from the drives on each call and not stored, so
    // recycling a folder hides its share at once and restoring it, still marked, brings the share
    // back.
    QList<FamilyShare> liveShares() const
    {
        QList<FamilyShare> out;
        for (const FamilyShare &share : shares()) {
            if (liveItem(share))
                out << share;
        }
        return out;
    }

    std::optional<FamilyShare> withID(const QString &shareID) const
    {
        for (const FamilyShare &share : liveShares()) {
            if (share.shareID == shareID)
                return share;
        }
        return std::nullopt;
    }

    std::optional<FamilyShare> ofOwnItem(const QString &ownerID, const QString &itemID) const
    {
        for (const FamilyShare &share : liveShares()) {
            if (share.ownerID == ownerID && share.itemID == itemID)
                return share;
        }
        return std::nullopt;
    }

    // The file `find` names in the drive of the live member share `shareID`, when the share holds
    // it: the shared file itself, or a file below the shared folder with no recycled folder between.
    std::optional<DownloadHost::SharedFile> memberFile(const QString &shareID,
                                                       const std::function<std::optional<RemoteEntry>(const RemoteTree &)> &find) const
    {
        const auto share = withID(shareID);
        if (!share || !isMember(share->ownerID))
            return std::nullopt;
        const auto drive = driveOf(share->ownerID);
        // The search runs in the sharer's drive, because the same identifier or pick code may name
        // a different file in another drive.
        const auto file = find(*drive);
        if (!file || file->isDirectory)
            return std::nullopt;
        int depth = 0;
        // Climbs from the file to its parents until it meets the shared item. For a file in folder
        // B inside shared folder A, the steps are the file, B, then A, which matches; a shared
        // file matches on the first step. A recycled or missing entry ends the climb with no
        // result, and the depth bound ends it should the parents form a loop.
        for (std::optional<RemoteEntry> at = file; at && !at->recycled && depth < 10000; at = drive->entry(at->parentID), ++depth) {
            if (at->id == share->itemID)
                return DownloadHost::SharedFile{share->ownerID, *file};
        }
        return std::nullopt;
    }

    // Removes the record alone; the caller also has to clear the folder's mark, as share() does.
    void end(const QString &ownerID, const QString &itemID)
    {
        std::lock_guard lock(m_mutex);
        m_shares.removeIf([&](const FamilyShare &share) { return share.ownerID == ownerID && share.itemID == itemID; });
    }

private:
    // Guards the members, shares, delays and the counter. It is mutable so that const lookups can
    // lock it; m_ownDrive is set once in the constructor and needs no lock.
    mutable std::mutex m_mutex;
    std::shared_ptr<RemoteTree> m_ownDrive;
    QHash<QString, Member> m_members;
    QList<FamilyShare> m_shares;
    QMap<QString, QList<std::chrono::milliseconds>> m_delays;
    qint64 m_next = 0;
};

// One entry of the family-share list, as the user sees it.
QJsonObject listEntry(const Family &family, const FamilyShare &share, const RemoteEntry &item, const AuthUser &user)
{
    const auto drive = family.driveOf(share.ownerID);
    qint64 files = 0;
    qint64 size = item.size;
    // A folder's size is the sum of the files at any depth below it: files of 100 and 50 bytes
    // plus a subfolder give a count of 2 and a size of 150. A shared file reports its own size and
    // a count of 0.
    if (item.isDirectory) {
        size = 0;
        for (const RemoteEntry &e : drive->descendants(item.id, false)) {
            if (!e.isDirectory) {
                ++files;
                size += e.size;
            }
        }
    }
    const QString suffix = QFileInfo(item.name).suffix().toLower();
    return {{QStringLiteral("share_id"), share.shareID},
            {QStringLiteral("share_uid"), share.ownerID},
            {QStringLiteral("share_fid"), item.id},
            {QStringLiteral("share_state"), share.state},
            {QStringLiteral("share_user_name"), family.nameOf(share.ownerID, user.userName)},
            {QStringLiteral("join_time"), share.joinTime},
            {QStringLiteral("file_name"), item.name},
            {QStringLiteral("pick_code"), item.pickCode},
            {QStringLiteral("file_type"), item.isDirectory ? QStringLiteral("folder") : suffix},
            {QStringLiteral("share_type"), share.ownerID == user.userID ? QStringLiteral("mine") : QStringLiteral("others")},
            {QStringLiteral("file_count"), files},
            {QStringLiteral("total_size"), size}};
}

// A limit of 0 or below becomes the fallback, and one above 1000 is cut to 1000, so 0 gives 20 in
// the share list and 5000 gives 1000.
qint64 limitOf(const Params &p, qint64 fallback)
{
    const qint64 limit = p.integer(QStringLiteral("limit"), fallback);
    return limit <= 0 ? fallback : std::min<qint64>(limit, 1000);
}

QJsonObject list(const Family &family, const Params &p, const AuthUser &user)
{
    const QString type = p.value(QStringLiteral("type"), QStringLiteral("all"));
    if (type != QLatin1String("all") && type != QLatin1String("others") && type != QLatin1String("mine"))
        return userShareRefused(QStringLiteral("参数错误"), kBadArgument);
    QJsonArray entries;
    // The type filter comes before paging, so the offset and the count refer to the matching
    // shares and not to all of them.
    for (const FamilyShare &share : family.liveShares()) {
        const bool mine = share.ownerID == user.userID;
        if ((type == QLatin1String("mine") && !mine) || (type == QLatin1String("others") && mine))
            continue;
        entries.append(listEntry(family, share, *family.liveItem(share), user));
    }
    const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset")));
    const qint64 limit = limitOf(p, 20);
    QJsonArray page;
    // With 45 matching shares, offset 40 and limit 20, the page holds the last 5 and the count
    // says 45. An offset past the end gives an empty page with the same count.
    for (qint64 i = offset; i < entries.size() && i < offset + limit; ++i)
        page.append(entries.at(i));
    return userShareAccepted({{QStringLiteral("list"), page}, {QStringLiteral("count"), entries.size()}});
}

QJsonObject details(const Family &family, const FamilyShare &share)
{
    const auto item = family.liveItem(share);
    // The item is looked up again here, so it may have gone since the share was found; the name is
    // then empty and the reply still succeeds.
    return userShareAccepted({{QStringLiteral("share_id"), share.shareID},
                     {QStringLiteral("share_fid"), share.itemID},
                     {QStringLiteral("share_uid"), share.ownerID},
                     {QStringLiteral("file_name"), item ? item->name : QString()}});
}

QJsonObject fileList(const Family &family, const Params &p)
{
    const auto share = family.withID(p.value(QStringLiteral("share_id")));
    if (!share)
        return userShareRefused(QStringLiteral("共享不存在"), kNotShared);
    const auto drive = family.driveOf(share->ownerID);
    QString cid = p.value(QStringLiteral("cid"));
    if (cid.isEmpty() || cid == QLatin1String("0"))
        cid = share->itemID;
    // Only the shared item and what lies inside it may be listed.
    bool inside = cid == share->itemID;
    // Climbs from the asked folder towards the root until the shared item turns up. For C in B in
    // shared A, it goes to B, then A, and stops as inside. A missing or recycled folder on the
    // way, or reaching the root "0", leaves it outside.
    for (QString at = cid; !inside && !at.isEmpty() && at != QLatin1String("0");) {
        const auto entry = drive->entry(at);
        if (!entry || entry->recycled)
            break;
        at = entry->parentID;
        inside = at == share->itemID;
    }
    // The loop above is skipped when cid is the shared item itself, so the entry has to be checked
    // for existence and recycling here as well.
    const auto folder = drive->entry(cid);
    if (!inside || !folder || folder->recycled)
        return userShareRefused(QStringLiteral("目录不存在"), kNotFound);
    const QList<RemoteEntry> children = folder->isDirectory ? drive->children(cid, false) : QList<RemoteEntry>{*folder};
    const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset")));
    const qint64 limit = limitOf(p, 30);
    QJsonArray page;
    for (qint64 i = offset; i < children.size() && i < offset + limit; ++i)
        page.append(drive->listedEntryJson(children.at(i)));
    // Here "data" is the bare array of entries and the count sits beside it, unlike the share
    // list, which nests both in a data object.
    QJsonObject reply = userShareAccepted();
    reply.insert(QStringLiteral("data"), page);
    reply.insert(QStringLiteral("count"), children.size());
    reply.insert(QStringLiteral("aid"), 1);
    reply.insert(QStringLiteral("cid"), cid);
    return reply;
}

// Handles both starting and ending a share of a folder in the user's own drive. The order of the
// checks decides which error a client sees: a missing folder, then a file, then the option, and
// the security key last.
QJsonObject share(VexoService &service, RemoteTree &tree, Family &family, const QMap<QString, QString> &form, const AuthUser &user)
{
    const QString folderID = form.value(QStringLiteral("file_id"));
    const auto entry = tree.entry(folderID);
    if (!entry || entry->recycled)
        return userShareRefused(QStringLiteral("文件夹不存在"), kNotFound);
    if (!entry->isDirectory)
        return userShareRefused(QStringLiteral("只能共享文件夹"), kNotAFolder);
    const QString option = form.value(QStringLiteral("share_opt"));
    // Ending comes before the security key check, so it needs no key.
    if (option == QLatin1String("2")) {
        if (!entry->familyShared)
            return userShareRefused(QStringLiteral("文件夹未共享"), kNotShared);
        family.end(user.userID, folderID);
        // The record and the mark go together: a mark left behind would still show the folder as
        // shared in listings. Clearing it also lets shareItem set a fresh time when the folder is
        // shared again.
        tree.update(folderID, [](RemoteEntry &e) {
            e.familyShared = false;
            e.familyShareTime = 0;
        });
        return userShareAccepted();
    }
    if (option != QLatin1String("1"))
        return userShareRefused(QStringLiteral("参数错误"), kBadArgument);
    HiddenModeStandin &keys = hiddenModeStandin(service);
    // A user without a security key is not asked for one. For a user with a key, a missing
    // safe_pwd and a wrong one get the same refusal.
    if (keys.hasSecurityKey(user.userID)
        && (!form.contains(QStringLiteral("safe_pwd")) || !keys.acceptsSecurityKey(user.userID, form.value(QStringLiteral("safe_pwd")))))
        return userShareRefused(QStringLiteral("需要验证安全密钥"), kSafeKeyNeeded);
    // For a folder that is already shared this returns the existing identifier, so repeating the
    // request succeeds without adding a second share.
    const QString shareID = family.shareItem(user.userID, folderID, QDateTime::currentSecsSinceEpoch());
    return userShareAccepted({{QStringLiteral("share_id"), shareID}});
}

} // namespace

} // namespace standin

// Lets the pointer be stored in a QVariant. The macro has to stand outside any namespace and
// before the first fromValue of this type, which is why the namespace is closed and opened again
// around it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::FamilyShareStandin>)

namespace standin {

void installUserShareEndpoints(VexoService &service)
{
    auto family = std::make_shared<Family>(RemoteTree::of(service));
    {
        std::lock_guard lock(service.state().mutex);
        // Stored as a pointer to the interface, not to Family, because value() in
        // familyShareStandin asks for exactly that type.
        service.state().values[kUserShareStateKey] = QVariant::fromValue(std::shared_ptr<FamilyShareStandin>(family));
    }
    // The download host's callback holds the family weakly, so it does not keep it alive; once the
    // family is gone, lookups find nothing.
    std::weak_ptr<Family> weakFamily = family;
    DownloadHost::of(service)->setShareLookup([weakFamily](const QString &shareID, const QString &fileID) {
        const auto found = weakFamily.lock();
        return found ? found->memberFileWithID(shareID, fileID) : std::nullopt;
    });
    // The handlers run after this function has returned, so they keep a pointer to the service,
    // which must outlive its routes.
    VexoService *serviceRef = &service;
    using Handler = std::function<QJsonObject(RemoteTree &, const Params &, const AuthUser &)>;
    const auto add = [&service, family](const QString &method, const QString &path, Handler handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), method, path,
                           [handler, family, path](RemoteTree &tree, const Params &params, const std::optional<AuthUser> &user,
                                                   httplib::Response &response) {
                               // Without a signed-in user the handler is not run at all, so the
                               // handlers can rely on having one.
                               const QJsonObject body = user ? handler(tree, params, *user) : userShareRefused(QStringLiteral("未登录"), 990001);
                               // The handler has already finished when the delay is taken, so its
                               // changes are in place while the client still waits. The wait
                               // blocks the thread serving this request, but m_mutex is free by
                               // then.
                               if (const auto delay = family->takeDelay(path); delay.count() > 0)
                                   std::this_thread::sleep_for(delay);
                               files::reply(params, response, body);
                           });
    };
    add(QStringLiteral("GET"), QStringLiteral("/usershare/list"), [family](RemoteTree &, const Params &p, const AuthUser &user) {
        return list(*family, p, user);
    });
    add(QStringLiteral("GET"), QStringLiteral("/usershare/shareinfo"), [family](RemoteTree &, const Params &p, const AuthUser &user) {
        // The presence of share_id decides, not its value: an empty share_id is refused as an
        // unknown share and does not fall back to file_id.
        if (p.values.contains(QStringLiteral("share_id"))) {
            const auto found = family->withID(p.value(QStringLiteral("share_id")));
            return found ? details(*family, *found) : userShareRefused(QStringLiteral("共享不存在"), kNotShared);
        }
        const auto found = family->ofOwnItem(user.userID, p.value(QStringLiteral("file_id")));
        return found ? details(*family, *found) : userShareRefused(QStringLiteral("文件夹未共享"), kNotShared);
    });
    add(QStringLiteral("GET"), QStringLiteral("/usershare/filelist"), [family](RemoteTree &, const Params &p, const AuthUser &) {
        return fileList(*family, p);
    });
    add(QStringLiteral("POST"), QStringLiteral("/usershare/share"),
        [family, serviceRef](RemoteTree &tree, const Params &p, const AuthUser &user) {
            return share(*serviceRef, tree, *family, readWebForm(p.rawBody), user);
        });
    add(QStringLiteral("POST"), QStringLiteral("/usershare/invite"), [family, serviceRef](RemoteTree &, const Params &p, const AuthUser &) {
        const auto found = family->withID(readWebForm(p.rawBody).value(QStringLiteral("share_id")));
        if (!found)
            return userShareRefused(QStringLiteral("共享不存在"), kNotShared);
        // The code was made with the share and is kept in its record, so repeated invites for one
        // share give the same link.
        const QString address = serviceRef->baseUrl(QStringLiteral("site")).toString() + QStringLiteral("/family/join?code=")
                                + found->inviteCode;
        return userShareAccepted({{QStringLiteral("invite_url"), address}, {QStringLiteral("invite_code"), found->inviteCode}});
    });
}

// installUserShareEndpoints must have run for this service first, as it stores the value read
// here. The reference is to the object held by the service's state, so it is good for as long as
// that entry is kept.
FamilyShareStandin &familyShareStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kUserShareStateKey).value<std::shared_ptr<FamilyShareStandin>>();
}

} // namespace standin
