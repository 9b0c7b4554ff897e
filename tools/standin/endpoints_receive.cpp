/*
 * Stands in for sharing: shares registered in memory can be received into a drive tree, and each
 * received item lands in a per-user history that clients page through or empty over HTTP.
 * installReceiveEndpoints stores one Receives object in the service state and registers the
 * routes; receiveStandin hands the same object to callers that seed or inspect it, so it works
 * only after installation. Each route sends the scripted reply or resolves the user first, then
 * calls into Receives. One mutex inside Receives guards shares, histories and recorded access
 * codes together.
 */
#include "tools/standin/endpoints_history.h"
#include "tools/standin/endpoints_receive.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <mutex>

namespace standin {

namespace {

const QString kReceiveStateKey = QStringLiteral("receive");
// These paths serve twice: as route patterns and as the keys under which answerScripted looks for
// a scripted reply.
const QString kReceivePath = QStringLiteral("/share/receive");
const QString kReceiveListPath = QStringLiteral("/os_mac/history/receive_list");
const QString kCleanPath = QStringLiteral("/os_mac/history/clean");

struct Share {
    // No value means the share is open, and whatever code a request carries is then ignored. A set
    // value makes the code mandatory.
    std::optional<QString> accessCode;
    QList<SharedItem> items;
};

// Every public method takes the non-recursive mutex itself, so none may call another while holding
// it.
class Receives final : public ReceiveStandin {
public:
    void addShare(const QString &shareCode, const std::optional<QString> &accessCode, const QList<SharedItem> &items) override
    {
        std::lock_guard lock(m_mutex);
        m_shares.insert(shareCode, Share{accessCode, items});
    }
    void removeShare(const QString &shareCode) override
    {
        std::lock_guard lock(m_mutex);
        m_shares.remove(shareCode);
    }
    void addReceived(const QString &userID, const ReceivedEntry &entry) override
    {
        std::lock_guard lock(m_mutex);
        m_history[userID].append(entry);
    }
    void removeReceived(const QString &userID, const QString &fileName) override
    {
        std::lock_guard lock(m_mutex);
        m_history[userID].removeIf([&](const ReceivedEntry &entry) { return entry.fileName == fileName; });
    }
    QList<ReceivedEntry> history(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can read it after the lock is gone; an unknown user yields
        // an empty list.
        return m_history.value(userID);
    }
    QStringList receivedAccessCodes() const override
    {
        std::lock_guard lock(m_mutex);
        return m_accessCodes;
    }

    // The receive itself: the refusal text, or nothing when the items were saved.
    std::optional<QString> receive(RemoteTree &tree, const QString &userID, const QString &shareCode,
                                   const QString &accessCode, const QString &folderID)
    {
        // Held until the last item is saved, so a concurrent history read sees all of a share's
        // items or none. The tree is used under this lock, so tree code must not call back into
        // this object.
        std::lock_guard lock(m_mutex);
        // Recorded before any check, so codes of refused requests show up in receivedAccessCodes
        // too.
        m_accessCodes << accessCode;
        const auto share = m_shares.constFind(shareCode);
        if (share == m_shares.cend())
            return QStringLiteral("分享已取消或不存在");
        // An empty code gets its own message, so it has to be tested before the comparison, which
        // would report it as wrong.
        if (share->accessCode && accessCode.isEmpty())
            return QStringLiteral("请输入访问码");
        if (share->accessCode && accessCode != *share->accessCode)
            return QStringLiteral("访问码错误");
        // All checks come before the loop, so a refusal leaves tree and history untouched.
        if (!tree.exists(folderID))
            return QStringLiteral("目标目录不存在");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const SharedItem &item : share->items) {
            ReceivedEntry entry;
            entry.fileName = item.name;
            entry.fileSize = item.size;
            entry.isDirectory = item.isDirectory;
            entry.receiveTime = now;
            // A shared entry still in the drive arrives whole (a folder with what is below it).
            const std::optional<QString> copied = item.sourceID.isEmpty() ? std::nullopt : tree.copy(item.sourceID, folderID);
            // Without a source, or when copying it yields nothing, the item is made from its
            // shared name and size. A folder made this way starts from its name alone.
            entry.fileID = copied                ? *copied
                           : item.isDirectory    ? tree.addFolder(folderID, item.name)
                                                 : tree.addFile(folderID, item.name, item.size);
            if (const auto saved = tree.entry(entry.fileID))
                entry.sha1 = saved->sha1;
            m_history[userID].append(entry);
        }
        return std::nullopt;
    }

    QJsonObject page(const QString &userID, qint64 offset, qint64 limit) const
    {
        std::lock_guard lock(m_mutex);
        const QList<ReceivedEntry> entries = m_history.value(userID);
        // The history is stored oldest first, so paging walks backwards from the end. With 5
        // entries, offset 1 and limit 2, i starts at 5 - 1 - 1 = 3 and entries 3 and 2 are listed;
        // an offset of 5 starts at -1 and lists nothing.
        QJsonArray list;
        // Newest first.
        for (qint64 i = qint64(entries.size()) - 1 - offset, shown = 0; i >= 0 && shown < limit; --i, ++shown) {
            const ReceivedEntry &entry = entries.at(i);
            QJsonObject item{{QStringLiteral("file_name"), entry.fileName},
                             {QStringLiteral("file_size"), entry.fileSize},
                             {QStringLiteral("receive_time"), entry.receiveTime},
                             {QStringLiteral("location"), QStringLiteral("我的接收")},
                             {QStringLiteral("file_category"), entry.isDirectory ? 0 : 1},
                             {QStringLiteral("file_id"), entry.fileID}};
            if (!entry.isDirectory) {
                item.insert(QStringLiteral("sha1"), entry.sha1);
                // Only a dot after the first character counts: "a.tar.GZ" gives "gz", while
                // ".profile" has its dot at 0 and gets no ico.
                const qsizetype dot = entry.fileName.lastIndexOf(QLatin1Char('.'));
                if (dot > 0)
                    item.insert(QStringLiteral("ico"), entry.fileName.mid(dot + 1).toLower());
            }
            list.append(item);
        }
        // total counts the whole history, so a client can tell when it has paged through;
        // page_size repeats the limit, even when fewer rows are returned.
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("total"), qint64(entries.size())},
                                                     {QStringLiteral("page_size"), limit},
                                                     {QStringLiteral("list"), list}}}};
    }

    void clear(const QString &userID)
    {
        std::lock_guard lock(m_mutex);
        m_history.remove(userID);
    }

private:
    mutable std::mutex m_mutex;
    QMap<QString, Share> m_shares;
    QMap<QString, QList<ReceivedEntry>> m_history;
    QStringList m_accessCodes;
};

QJsonObject refusal(const QString &error)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), error}};
}

} // namespace

} // namespace standin

// The macro has to stand at global scope and ahead of the first QVariant use of the type, hence
// the namespace closed above and reopened below.
Q_DECLARE_METATYPE(std::shared_ptr<standin::Receives>)

namespace standin {

ReceiveStandin &receiveStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // The temporary shared_ptr dies here, yet the reference holds because the service state keeps
    // its own copy. It is valid only as long as that entry stays.
    return *service.state().values.at(kReceiveStateKey).value<std::shared_ptr<Receives>>();
}

void installReceiveEndpoints(VexoService &service)
{
    auto receives = std::make_shared<Receives>();
    {
        std::lock_guard lock(service.state().mutex);
        service.state().values[kReceiveStateKey] = QVariant::fromValue(receives);
    }
    // Handlers hold weak pointers so that they do not keep the tree or the history alive; once
    // either is gone, a request gets a 503.
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    std::weak_ptr<Receives> weakReceives = receives;
    VexoService *serviceRef = &service;
    // What every route does first: a scripted reply when there is one, else the signed-in user of
    // the request (state false without one), then the route's own work.
    using Work = std::function<void(RemoteTree &, Receives &, const AuthUser &, const files::Params &, httplib::Response &)>;
    const auto route = [&service, weakTree, weakReceives, serviceRef](const QString &role, const QString &method,
                                                                      const QString &path, Work work) {
        // escape makes the path literal, and the $ stops a longer path such as /share/receive/x
        // from matching.
        service.route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                      [weakTree, weakReceives, serviceRef, path, work](const httplib::Request &request, httplib::Response &response) {
                          const auto tree = weakTree.lock();
                          const auto receives = weakReceives.lock();
                          if (!tree || !receives) {
                              response.status = 503;
                              return;
                          }
                          if (files::answerScripted(*tree, path, response))
                              return;
                          const files::Params params(request);
                          const auto user = authStandin(*serviceRef).userForCookieHeader(
                              QString::fromStdString(request.get_header_value("Cookie")));
                          if (!user) {
                              files::reply(params, response, refusal(QStringLiteral("未登录")));
                              return;
                          }
                          work(*tree, *receives, *user, params, response);
                      });
    };

    route(QStringLiteral("webapi"), QStringLiteral("POST"), kReceivePath,
          [](RemoteTree &tree, Receives &receives, const AuthUser &user, const files::Params &params, httplib::Response &response) {
              const QString shareCode = params.value(QStringLiteral("share_code"));
              // Refused before receive runs, so such a request leaves no trace in
              // receivedAccessCodes.
              if (shareCode.isEmpty()) {
                  files::reply(params, response, refusal(QStringLiteral("分享码不能为空")));
                  return;
              }
              const auto refused = receives.receive(tree, user.userID, shareCode, params.value(QStringLiteral("receive_code")),
                                                    params.value(QStringLiteral("cid"), QStringLiteral("0")));
              files::reply(params, response, refused ? refusal(*refused) : QJsonObject{{QStringLiteral("state"), true}});
          });

    route(QStringLiteral("proapi"), QStringLiteral("GET"), kReceiveListPath,
          [](RemoteTree &, Receives &receives, const AuthUser &user, const files::Params &params, httplib::Response &response) {
              const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
              // A limit of 0 becomes 1, 5000 becomes 1000, and without one the page holds up to 10
              // entries.
              const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 10), 1, 1000);
              files::reply(params, response, receives.page(user.userID, offset, limit));
          });

    // One clean endpoint for the histories: type 1 the receives, type 4 the uploads
    // (endpoints_history.cpp), several at once as "1,4"; 7, the visit history, the stand-in keeps none of.
    route(QStringLiteral("proapi"), QStringLiteral("POST"), kCleanPath,
          [serviceRef](RemoteTree &, Receives &receives, const AuthUser &user, const files::Params &params,
                       httplib::Response &response) {
              // Whole list elements are compared, so "1,7" splits into "1" and "7" and clears the
              // receives, "14" matches nothing, and "7" alone is refused.
              const QStringList types = params.value(QStringLiteral("type")).split(QLatin1Char(','));
              const bool clearsReceives = types.contains(QStringLiteral("1"));
              const bool clearsUploads = types.contains(QStringLiteral("4"));
              if (!clearsReceives && !clearsUploads) {
                  files::reply(params, response, refusal(QStringLiteral("参数错误")));
                  return;
              }
              if (clearsReceives)
                  receives.clear(user.userID);
              if (clearsUploads)
                  uploadHistory(*serviceRef).clearRecords(user.userID);
              files::reply(params, response, {{QStringLiteral("state"), true}});
          });
}

} // namespace standin
