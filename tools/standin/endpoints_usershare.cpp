// Family share of folders on the stand-in service (webapi), for a live session, backed by the
// drive's folders and the user's security key (hidden-mode state):
//
//   GET  /usershare/shareinfo  file_id           → data.share_id, share_uid, file_name of a shared
//                                                  folder; state false otherwise
//   POST /usershare/share      file_id, share_opt 1 (share; ignore_warn, safe_pwd)
//                              → data.share_id, the folder's "fvs" 1 in the listing; errno "99"
//                                while the user has a security key and safe_pwd is missing or wrong
//                              file_id, share_opt 2 (end) → state true, errno 0; "fvs" gone
//   POST /usershare/invite     share_id          → data.invite_url, invite_code of that share
//
// Forms are read as a typical web server reads them ("+" is a space), so a client that does not
// escape "+", "&" or "=" in a value is caught. Scripted replies of these paths are answered first.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QHash>
#include <QJsonObject>

#include <mutex>

namespace standin {

namespace {

using files::Params;

constexpr qint64 kNotFound = 20009;
constexpr qint64 kNotAFolder = 20010;
constexpr qint64 kNotShared = 20021;
constexpr qint64 kBadArgument = 990002;
const QString kSafeKeyNeeded = QStringLiteral("99"); // sent as text, as the service does

struct Share {
    QString shareID;
    QString folderID;
    QString ownerID;
    QString inviteCode;
};

// The shares handed out, by folder and by identifier.
class Shares {
public:
    Share shareFolder(const QString &folderID, const QString &ownerID)
    {
        std::lock_guard lock(m_mutex);
        if (m_byFolder.contains(folderID))
            return m_byFolder.value(folderID);
        const Share share{QStringLiteral("fs%1").arg(++m_next), folderID, ownerID, randomHex(4)};
        m_byFolder.insert(folderID, share);
        return share;
    }
    std::optional<Share> ofFolder(const QString &folderID) const
    {
        std::lock_guard lock(m_mutex);
        return m_byFolder.contains(folderID) ? std::optional<Share>(m_byFolder.value(folderID)) : std::nullopt;
    }
    std::optional<Share> withID(const QString &shareID) const
    {
        std::lock_guard lock(m_mutex);
        for (const Share &share : m_byFolder) {
            if (share.shareID == shareID)
                return share;
        }
        return std::nullopt;
    }
    bool end(const QString &folderID)
    {
        std::lock_guard lock(m_mutex);
        return m_byFolder.remove(folderID) > 0;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, Share> m_byFolder;
    qint64 m_next = 0;
};

QJsonObject accepted(const QJsonObject &data = {})
{
    QJsonObject o{{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}};
    if (!data.isEmpty())
        o.insert(QStringLiteral("data"), data);
    return o;
}

QJsonObject refused(const QString &message, const QJsonValue &errorNumber)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("errno"), errorNumber}};
}

// A shared folder only when the tree still marks it shared (a folder gone from the tree is not).
std::optional<Share> liveShare(RemoteTree &tree, Shares &shares, const QString &folderID)
{
    const auto entry = tree.entry(folderID);
    if (!entry || entry->recycled || !entry->familyShared)
        return std::nullopt;
    return shares.ofFolder(folderID);
}

QJsonObject share(VexoService &service, RemoteTree &tree, Shares &shares, const QMap<QString, QString> &form, const AuthUser &user)
{
    const QString folderID = form.value(QStringLiteral("file_id"));
    const auto entry = tree.entry(folderID);
    if (!entry || entry->recycled)
        return refused(QStringLiteral("文件夹不存在"), kNotFound);
    if (!entry->isDirectory)
        return refused(QStringLiteral("只能共享文件夹"), kNotAFolder);
    const QString option = form.value(QStringLiteral("share_opt"));
    if (option == QLatin1String("2")) {
        if (!entry->familyShared)
            return refused(QStringLiteral("文件夹未共享"), kNotShared);
        shares.end(folderID);
        tree.update(folderID, [](RemoteEntry &e) { e.familyShared = false; });
        return accepted();
    }
    if (option != QLatin1String("1"))
        return refused(QStringLiteral("参数错误"), kBadArgument);
    HiddenModeStandin &keys = hiddenModeStandin(service);
    if (keys.hasSecurityKey(user.userID)
        && (!form.contains(QStringLiteral("safe_pwd")) || !keys.acceptsSecurityKey(user.userID, form.value(QStringLiteral("safe_pwd")))))
        return refused(QStringLiteral("需要验证安全密钥"), kSafeKeyNeeded);
    const Share made = shares.shareFolder(folderID, user.userID);
    tree.update(folderID, [](RemoteEntry &e) { e.familyShared = true; });
    return accepted({{QStringLiteral("share_id"), made.shareID}});
}

} // namespace

void installUserShareEndpoints(VexoService &service)
{
    auto shares = std::make_shared<Shares>();
    VexoService *serviceRef = &service;
    using Handler = std::function<QJsonObject(RemoteTree &, const Params &, const AuthUser &)>;
    const auto add = [&service](const QString &method, const QString &path, Handler handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), method, path,
                           [handler](RemoteTree &tree, const Params &params, const std::optional<AuthUser> &user,
                                     httplib::Response &response) {
                               files::reply(params, response, user ? handler(tree, params, *user) : refused(QStringLiteral("未登录"), 990001));
                           });
    };
    add(QStringLiteral("GET"), QStringLiteral("/usershare/shareinfo"), [shares](RemoteTree &tree, const Params &p, const AuthUser &) {
        const QString folderID = p.value(QStringLiteral("file_id"));
        const auto found = liveShare(tree, *shares, folderID);
        if (!found)
            return refused(QStringLiteral("文件夹未共享"), kNotShared);
        return accepted({{QStringLiteral("share_id"), found->shareID},
                         {QStringLiteral("share_uid"), found->ownerID},
                         {QStringLiteral("file_name"), tree.entry(folderID)->name}});
    });
    add(QStringLiteral("POST"), QStringLiteral("/usershare/share"),
        [shares, serviceRef](RemoteTree &tree, const Params &p, const AuthUser &user) {
            return share(*serviceRef, tree, *shares, readWebForm(p.rawBody), user);
        });
    add(QStringLiteral("POST"), QStringLiteral("/usershare/invite"), [shares, serviceRef](RemoteTree &tree, const Params &p, const AuthUser &) {
        const auto found = shares->withID(readWebForm(p.rawBody).value(QStringLiteral("share_id")));
        if (!found || !liveShare(tree, *shares, found->folderID))
            return refused(QStringLiteral("共享不存在"), kNotShared);
        const QString address = serviceRef->baseUrl(QStringLiteral("site")).toString() + QStringLiteral("/family/join?code=")
                                + found->inviteCode;
        return accepted({{QStringLiteral("invite_url"), address}, {QStringLiteral("invite_code"), found->inviteCode}});
    });
}

} // namespace standin
