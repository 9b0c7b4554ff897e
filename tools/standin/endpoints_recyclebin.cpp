// The proapi host's recycle bin, around the remote tree's recycled items (each keeps its deletion
// time and its former folder):
//
//   GET  /os_mac/rb             user_id, offset, limit → state, count, rb_pass, data (a page of
//                               items, the most recently deleted first)
//   POST /os_mac/rb/revert      user_id, tid ("a,b,") → each item back in its former folder
//   POST /os_mac/rb/secret_del  user_id, tid ("a,b,") → each item purged; an empty tid purges
//                               every item of the bin
//
// The two actions also take JSON bodies (whatever the content type): revert {"rid": [...]},
// secret_del {"action": "remove", "rid": [...]} or {"action": "clean"}, the latter two only with
// the query's rb_pass equal to the one the list hands out (kRbPass).
//
// Every request needs a live session, whose user is `user_id` when the request names one;
// otherwise the list answers with errno 990001 and the two actions with state false. A test may script the reply of any of the
// three paths (RemoteTree::script). What was sent is in the service's request record.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace standin {

namespace {

const QString kRecycleBinListPath = QStringLiteral("/os_mac/rb");
const QString kRevertPath = QStringLiteral("/os_mac/rb/revert");
const QString kPurgePath = QStringLiteral("/os_mac/rb/secret_del");
constexpr qint64 kRecycleBinNotSignedIn = 990001;
constexpr qint64 kRbPass = 52013;

QJsonObject itemJson(const RemoteTree &tree, const RemoteEntry &e)
{
    QJsonObject o{{QStringLiteral("id"), e.id},
                  {QStringLiteral("file_name"), e.name},
                  {QStringLiteral("file_size"), e.isDirectory ? QJsonValue(QStringLiteral("0")) : QJsonValue(e.size)},
                  {QStringLiteral("type"), e.isDirectory ? QStringLiteral("2") : QStringLiteral("1")},
                  {QStringLiteral("ico"), e.isDirectory ? QStringLiteral("folder") : QFileInfo(e.name).suffix().toLower()},
                  {QStringLiteral("cid"), e.parentID},
                  {QStringLiteral("dtime"), QString::number(e.recycleTime)},
                  {QStringLiteral("pick_code"), e.pickCode},
                  {QStringLiteral("sha1"), e.sha1}};
    // The root and a folder that has gone have no name of their own.
    if (const auto parent = tree.entry(e.parentID); parent && !parent->recycled)
        o.insert(QStringLiteral("parent_name"), parent->name);
    if (e.playLength > 0)
        o.insert(QStringLiteral("play_long"), e.playLength);
    return o;
}

QJsonObject listReply(const RemoteTree &tree, const files::Params &p)
{
    const QList<RemoteEntry> recycled = tree.recycledEntries();
    const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset")));
    const qint64 limit = std::clamp<qint64>(p.integer(QStringLiteral("limit"), 40), 1, 1000);
    QJsonArray data;
    for (qint64 i = offset; i < recycled.size() && i < offset + limit; ++i)
        data.append(itemJson(tree, recycled.at(i)));
    return {{QStringLiteral("state"), true},
            {QStringLiteral("count"), qint64(recycled.size())},
            {QStringLiteral("rb_pass"), kRbPass},
            {QStringLiteral("offset"), offset},
            {QStringLiteral("limit"), limit},
            {QStringLiteral("data"), data}};
}

QJsonObject actionReply(bool ok, const QString &failure)
{
    if (ok)
        return {{QStringLiteral("state"), true}};
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), failure}};
}

// A body that is a JSON object, whatever the content type.
std::optional<QJsonObject> jsonBody(const files::Params &p)
{
    if (!p.rawBody.trimmed().startsWith('{'))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(p.rawBody);
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

QStringList identifiers(const files::Params &p, const std::optional<QJsonObject> &json)
{
    if (!json)
        return p.value(QStringLiteral("tid")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList ids;
    for (const QJsonValue &id : json->value(QLatin1String("rid")).toArray())
        ids << (id.isString() ? id.toString() : QString::number(id.toInteger()));
    return ids;
}

} // namespace

void installRecycleBinEndpoints(VexoService &service)
{
    using Answer = std::function<QJsonObject(RemoteTree &, const files::Params &, const std::optional<QJsonObject> &json, bool signedIn)>;
    auto add = [&](const QString &method, const QString &path, Answer answer) {
        files::routeOnTree(service, QStringLiteral("proapi"), method, path,
                           [answer](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                    httplib::Response &response) {
                               const std::optional<QJsonObject> json = jsonBody(params);
                               const bool signedIn = user && (json ? !params.values.contains(QStringLiteral("user_id"))
                                                                       || user->userID == params.value(QStringLiteral("user_id"))
                                                                   : user->userID == params.value(QStringLiteral("user_id")));
                               files::reply(params, response, answer(tree, params, json, signedIn));
                           });
    };
    add(QStringLiteral("GET"), kRecycleBinListPath, [](RemoteTree &tree, const files::Params &p, const std::optional<QJsonObject> &, bool signedIn) {
        if (!signedIn)
            return files::refusal(QStringLiteral("未登录"), kRecycleBinNotSignedIn);
        return listReply(tree, p);
    });
    add(QStringLiteral("POST"), kRevertPath, [](RemoteTree &tree, const files::Params &p, const std::optional<QJsonObject> &json, bool signedIn) {
        if (!signedIn)
            return actionReply(false, QStringLiteral("未登录"));
        const QStringList ids = identifiers(p, json);
        bool all = !ids.isEmpty();
        for (const QString &id : ids)
            all = tree.revert(id) && all;
        return actionReply(all, ids.isEmpty() ? QStringLiteral("请选择要还原的文件") : QStringLiteral("部分文件还原失败"));
    });
    add(QStringLiteral("POST"), kPurgePath, [](RemoteTree &tree, const files::Params &p, const std::optional<QJsonObject> &json, bool signedIn) {
        if (!signedIn)
            return actionReply(false, QStringLiteral("未登录"));
        if (json) {
            const QString action = json->value(QLatin1String("action")).toString();
            if (p.integer(QStringLiteral("rb_pass"), -1) != kRbPass)
                return actionReply(false, QStringLiteral("回收站口令已失效"));
            if (action == QLatin1String("clean")) {
                tree.purgeAllRecycled();
                return actionReply(true, {});
            }
            if (action != QLatin1String("remove") || identifiers(p, json).isEmpty())
                return actionReply(false, QStringLiteral("请选择要删除的文件"));
        }
        const QStringList ids = identifiers(p, json);
        if (ids.isEmpty()) { // the whole bin
            tree.purgeAllRecycled();
            return actionReply(true, {});
        }
        bool all = true;
        for (const QString &id : ids)
            all = tree.purgeRecycled(id) && all;
        return actionReply(all, QStringLiteral("部分文件删除失败"));
    });
}

} // namespace standin
