// The file actions' own requests on the stand-in service (webapi), answered for a live session
// only and backed by the drive's entries:
//
//   POST /files/top        top (1|0), file_id       → the entry's pinned flag ("is_top" when listed)
//   POST /label/add_multi  name[] per label: "name", or "name" U+0007 "#rrggbb"
//                          → new label records, {"state": true, "data": {"list": [...]}}
//   GET  /files/desc       file_id                  → {"state": true, "desc": the stored remark}
//   POST /files/score      file_id, score (any integer from 0 up)  → the entry's score
//
// ("/files/edit" with file_desc is the file endpoints' own.) Scripted replies of these paths are
// answered first; what was sent is in the service's request record.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_labels.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace standin {

namespace {

using files::Params;

QJsonObject fileActionsAccepted() { return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}}; }

QJsonObject fileActionsRefused(const QString &message, qint64 errorNumber)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("message"), message},
            {QStringLiteral("errno"), errorNumber}, {QStringLiteral("code"), errorNumber}};
}

// Every "name[]" value of a form body, in order (the Params map keeps one value per name).
QStringList labelNames(const QByteArray &body)
{
    QStringList names;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0 || QByteArray::fromPercentEncoding(pair.left(equals)) != "name[]")
            continue;
        names << QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return names;
}

QJsonObject addLabels(VexoService &service, const Params &p)
{
    const QStringList names = labelNames(p.rawBody);
    if (names.isEmpty())
        return fileActionsRefused(QStringLiteral("标签名不能为空"), 990002);
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    QJsonArray added;
    for (const QString &entry : names) {
        const QString name = entry.section(QChar(0x0007), 0, 0);
        const QString color = entry.contains(QChar(0x0007)) ? entry.section(QChar(0x0007), 1) : QString();
        if (name.isEmpty() || (!color.isEmpty() && !colour.match(color).hasMatch()))
            return fileActionsRefused(QStringLiteral("标签格式错误"), 990002);
        const QString id = labelStandin(service).addLabel(name, color);
        added.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}});
    }
    QJsonObject o = fileActionsAccepted();
    o.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), added}});
    return o;
}

} // namespace

void installFileActionEndpoints(VexoService &service)
{
    VexoService *serviceRef = &service;
    const auto add = [&service](const QString &method, const QString &path, std::function<QJsonObject(RemoteTree &, const Params &)> handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), method, path,
                           [handler](RemoteTree &tree, const Params &params, const std::optional<AuthUser> &user,
                                     httplib::Response &response) {
                               files::reply(params, response, user ? handler(tree, params) : fileActionsRefused(QStringLiteral("未登录"), 990001));
                           });
    };
    add(QStringLiteral("POST"), QStringLiteral("/files/top"), [](RemoteTree &t, const Params &p) {
        const QString id = p.value(QStringLiteral("file_id"));
        const QString top = p.value(QStringLiteral("top"));
        if (!t.exists(id))
            return fileActionsRefused(QStringLiteral("文件不存在"), 20009);
        if (top != QLatin1String("1") && top != QLatin1String("0"))
            return fileActionsRefused(QStringLiteral("参数错误"), 990002);
        t.update(id, [&](RemoteEntry &e) { e.pinned = top == QLatin1String("1"); });
        return fileActionsAccepted();
    });
    add(QStringLiteral("POST"), QStringLiteral("/label/add_multi"),
        [serviceRef](RemoteTree &, const Params &p) { return addLabels(*serviceRef, p); });
    add(QStringLiteral("GET"), QStringLiteral("/files/desc"), [](RemoteTree &t, const Params &p) {
        const QString id = p.value(QStringLiteral("file_id"));
        const auto entry = t.entry(id);
        if (!entry)
            return fileActionsRefused(QStringLiteral("文件不存在"), 20009);
        QJsonObject o = fileActionsAccepted();
        o.insert(QStringLiteral("desc"), entry->description);
        return o;
    });
    add(QStringLiteral("POST"), QStringLiteral("/files/score"), [](RemoteTree &t, const Params &p) {
        const QString id = p.value(QStringLiteral("file_id"));
        bool isNumber = false;
        const qint64 score = p.value(QStringLiteral("score")).toLongLong(&isNumber);
        if (!t.exists(id))
            return fileActionsRefused(QStringLiteral("文件不存在"), 20009);
        if (!isNumber || score < 0)
            return fileActionsRefused(QStringLiteral("评分无效"), 990002);
        t.update(id, [&](RemoteEntry &e) { e.score = score; });
        return fileActionsAccepted();
    });
}

} // namespace standin
