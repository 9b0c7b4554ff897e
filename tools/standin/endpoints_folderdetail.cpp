// The proapi host's folder detail, read from the drive's entries:
//
//   GET /os_mac/category/get   cid → {"state": true, "file_id", "file_name", "folder_count" (its
//                              subfolders), "count" (all its items), "og_size" (bytes of every
//                              file below it), "ptime", "utime", "open_time" (seconds since 1970;
//                              0: never opened), "remark" (plain text)}
//
// The root "0" answers with its own counts. An unknown, recycled or non-folder cid and a request
// without a live session are refused with state false and "error" (no "file_id"). A test may
// script the reply (RemoteTree::script); what was sent is in the service's request record.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QJsonObject>
#include <QRegularExpression>

namespace standin {

namespace {

const QString kRootID = QStringLiteral("0");

QJsonObject folderDetailRefused(const QString &message, qint64 errorNumber)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("errno"), errorNumber}};
}

QString plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    QString text = html;
    return text.remove(tags).trimmed();
}

QJsonObject folderDetail(const RemoteTree &tree, const QString &cid)
{
    std::optional<RemoteEntry> folder;
    if (cid != kRootID) {
        folder = tree.entry(cid);
        if (!folder || folder->recycled || !folder->isDirectory)
            return folderDetailRefused(QStringLiteral("目录不存在"), 20001);
    }
    qint64 folders = 0, items = 0, size = 0;
    for (const RemoteEntry &child : tree.children(cid, true)) {
        ++items;
        folders += child.isDirectory ? 1 : 0;
    }
    for (const RemoteEntry &below : tree.descendants(cid, true))
        size += below.isDirectory ? 0 : below.size;
    return {{QStringLiteral("state"), true},
            {QStringLiteral("file_id"), cid},
            {QStringLiteral("file_name"), folder ? folder->name : QStringLiteral("根目录")},
            {QStringLiteral("folder_count"), folders},
            {QStringLiteral("count"), items},
            {QStringLiteral("og_size"), size},
            {QStringLiteral("ptime"), folder ? folder->createTime : 0},
            {QStringLiteral("utime"), folder ? folder->modifyTime : 0},
            {QStringLiteral("open_time"), folder ? folder->openTime : 0},
            {QStringLiteral("remark"), folder ? plainText(folder->description) : QString()}};
}

} // namespace

void installFolderDetailEndpoints(VexoService &service)
{
    files::routeOnTree(service, QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/category/get"),
                       [](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user, httplib::Response &response) {
                           files::reply(params, response,
                                        user ? folderDetail(tree, params.value(QStringLiteral("cid")))
                                             : folderDetailRefused(QStringLiteral("未登录"), 990001));
                       });
}

} // namespace standin
