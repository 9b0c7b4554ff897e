/*
 * Answers two requests about a user's share links, one listing them sorted and paged, the other
 * renewing an expired one, and lets calling code steer how those answers behave. The links stay in
 * the store behind shareStandin; the ShareLinks object adds switches, queued delays and a log of
 * sorts, guarded by its own mutex. installShareLinkEndpoints puts that object into the service's
 * shared state, where shareLinksStandin finds it, so it has to run first. A request passes the
 * login check, runs list or reshare, waits out a queued delay and then sends the answer already
 * worked out.
 */
#include "tools/standin/endpoints_sharelinks.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_share.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace standin {

namespace {

using files::Params;

const QString kShareLinksStateKey = QStringLiteral("shareLinks");
constexpr qint64 kShareLinksDaySeconds = 24 * 3600;
constexpr qint64 kRenewalDays = 15;

// A refusal is an ordinary JSON answer: the handler sets no HTTP status for it, so a client has to
// look at state and errno.
QJsonObject shareLinksRefused(const QString &message)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("errno"), 1}};
}

// An expireTime of 0 means the link does not expire. The comparison is strict: a link with
// expireTime 1000 still runs at second 1000 and counts as expired from 1001.
bool isExpired(const ShareLink &link, qint64 now) { return link.expireTime > 0 && link.expireTime < now; }

qint64 updatedAt(const ShareLink &link) { return link.updateTime > 0 ? link.updateTime : link.createTime; }

// One entry of the list, as the page reads it.
QJsonObject entryJson(const ShareLink &link, qint64 now)
{
    // The larger tally wins, so a link whose counts are 0 is still sized by its file IDs. Two IDs
    // with both counts at 0 give 2 items and category 2; one ID with folderCount 1 gives 1 item
    // and category 0; one ID with fileCount 1 gives category 1.
    const qint64 items = std::max<qint64>(link.fileIDs.size(), link.fileCount + link.folderCount);
    const int category = items > 1 ? 2 : link.folderCount > 0 ? 0 : 1;
    // Expiry shows up in two fields: share_state turns 7 once isExpired holds, while share_ex_time
    // keeps the past time and is -1 for a link without an end.
    QJsonObject entry{{QStringLiteral("share_code"), link.shareCode},
                      {QStringLiteral("share_title"), link.title},
                      {QStringLiteral("share_url"), link.shareURL},
                      {QStringLiteral("receive_code"), link.receiveCode},
                      {QStringLiteral("auto_fill_recvcode"), link.autoFillCode ? 1 : 0},
                      {QStringLiteral("is_no_password"), link.noPassword ? 1 : 0},
                      {QStringLiteral("share_state"), isExpired(link, now) ? 7 : 1},
                      {QStringLiteral("have_vio_file"), link.offending ? 1 : 0},
                      {QStringLiteral("skip_login_state"), link.skipLogin ? QStringLiteral("1") : QStringLiteral("0")},
                      {QStringLiteral("skip_login_down_flow"), link.skipLoginFlow},
                      {QStringLiteral("skip_login_down_flow_limit"), link.skipLoginFlowLimit},
                      {QStringLiteral("receive_user_limit"), link.receiveUserLimit},
                      {QStringLiteral("access_user_nums"), qint64(link.accessUserIDs.size())},
                      {QStringLiteral("share_ex_time"), link.duration < 0 || link.expireTime == 0 ? qint64(-1) : link.expireTime},
                      {QStringLiteral("create_time"), link.createTime},
                      {QStringLiteral("update_time"), updatedAt(link)},
                      {QStringLiteral("file_size"), link.totalSize},
                      {QStringLiteral("receive_count"), link.receiveCount},
                      {QStringLiteral("file_category"), category},
                      {QStringLiteral("folder_count"), link.folderCount},
                      {QStringLiteral("file_count"), link.fileCount}};
    if (link.definition > 0)
        entry.insert(QStringLiteral("def2"), link.definition);
    return entry;
}

// The switches and the request handlers may run on different threads, so each access to the
// switches, delays and sorts takes m_mutex. It is not held while the share store is called or
// while a reply sleeps.
class ShareLinks final : public ShareLinksStandin {
public:
    explicit ShareLinks(VexoService &service) : m_service(service) {}

    void setRenewUnderNewCode(bool newCode) override
    {
        std::lock_guard lock(m_mutex);
        m_newCode = newCode;
    }
    void setIgnoreLimit(bool ignore) override
    {
        std::lock_guard lock(m_mutex);
        m_ignoreLimit = ignore;
    }
    void delayNextReply(const QString &path, std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        m_delays[path].append(delay);
    }
    QList<QPair<QString, bool>> appliedSorts() const override
    {
        std::lock_guard lock(m_mutex);
        return m_sorts;
    }
    // Delays are used up in the order they were queued, one per reply: with 200 ms and 50 ms
    // queued for a path, its first request waits 200, the second 50 and the third not at all.
    std::chrono::milliseconds takeDelay(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_delays.find(path);
        return found == m_delays.end() || found->isEmpty() ? std::chrono::milliseconds(0) : found->takeFirst();
    }

    QJsonObject list(const Params &params, const AuthUser &user)
    {
        // Any other value, a missing one included, falls back to create_time, so m_sorts logs the
        // sort that was used and not the text that was sent.
        const QString order = params.value(QStringLiteral("order")) == QLatin1String("update_time") ? QStringLiteral("update_time")
                                                                                                   : QStringLiteral("create_time");
        const bool ascending = params.value(QStringLiteral("is_asc")) == QLatin1String("1");
        // Paging values out of range are pulled in, not refused: offset -5 becomes 0, limit 0
        // becomes 1 and limit 5000 becomes 1000.
        const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
        qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 20), 1, 1000);
        {
            std::lock_guard lock(m_mutex);
            m_sorts.append({order, ascending});
            // This has to follow the clamp above, which would cut the limit back to 1000.
            if (m_ignoreLimit)
                limit = std::numeric_limits<qint64>::max();
        }
        QList<ShareLink> links = shareStandin(m_service).links(user.userID);
        // Links in another state go before sorting and counting, so offsets and count refer to the
        // same set. Expiry is not looked at here, so expired links stay in the list.
        links.erase(std::remove_if(links.begin(), links.end(), [](const ShareLink &l) { return l.state != 1; }), links.end());
        const bool byUpdate = order == QLatin1String("update_time");
        std::sort(links.begin(), links.end(), [byUpdate, ascending](const ShareLink &a, const ShareLink &b) {
            const qint64 ka = byUpdate ? updatedAt(a) : a.createTime;
            const qint64 kb = byUpdate ? updatedAt(b) : b.createTime;
            if (ka != kb)
                return ascending ? ka < kb : ka > kb;
            // Links with equal times are ordered by code. std::sort does not keep the order of
            // equal elements, and without this tie-break a link could move between two page
            // requests.
            return ascending ? a.shareCode < b.shareCode : a.shareCode > b.shareCode;
        });
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonArray page;
        // The test is written as i - offset < limit because limit may be the largest qint64, where
        // offset + limit would overflow.
        for (qint64 i = offset; i < links.size() && i - offset < limit; ++i)
            page.append(entryJson(links.at(i), now));
        return {{QStringLiteral("state"), true},
                {QStringLiteral("errno"), 0},
                {QStringLiteral("list"), page},
                {QStringLiteral("count"), qint64(links.size())}};
    }

    QJsonObject reshare(const QMap<QString, QString> &form, const AuthUser &user)
    {
        ShareStandin &store = shareStandin(m_service);
        const QString code = form.value(QStringLiteral("share_code"));
        const auto link = store.link(code);
        // An unknown code, another user's link and a cancelled link get the same answer, so the
        // caller cannot tell them apart.
        if (!link || link->ownerID != user.userID || link->state != 1)
            return shareLinksRefused(QStringLiteral("分享不存在"));
        if (link->offending)
            return shareLinksRefused(QStringLiteral("分享包含违规内容，无法续期"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (!isExpired(*link, now))
            return shareLinksRefused(QStringLiteral("分享未过期，无需续期"));
        // Without ignore_warn 1 the request is just a check: it has passed all the refusals above,
        // and it returns here before anything is changed.
        if (form.value(QStringLiteral("ignore_warn")) != QLatin1String("1"))
            return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}, {QStringLiteral("data"), QJsonObject{}}};
        bool newCode = false;
        {
            std::lock_guard lock(m_mutex);
            newCode = m_newCode;
        }
        // The new term starts now, not at the old expiry: 15 * 86400 adds 1,296,000 seconds. Both
        // branches below use this lambda, so they set the same fields.
        const auto renew = [now](ShareLink &l) {
            l.duration = kRenewalDays;
            l.expireTime = now + kRenewalDays * kShareLinksDaySeconds;
            l.updateTime = now;
        };
        QJsonObject data{{QStringLiteral("share_duration"), kRenewalDays}};
        if (newCode) {
            // The copy carries over all fields except the code, the URL and those that renew sets;
            // the receive code therefore stays the same.
            ShareLink renewed = *link;
            renewed.shareCode = QStringLiteral("sw") + randomHex(5);
            renewed.shareURL.clear(); // made again for the new code
            renew(renewed);
            store.addLink(renewed);
            // The old link is kept with state 0, which makes list drop it and reshare refuse its
            // code.
            store.changeLink(code, [](ShareLink &l) { l.state = 0; });
            data.insert(QStringLiteral("share_code"), renewed.shareCode);
            data.insert(QStringLiteral("receive_code"), renewed.receiveCode);
        } else {
            // The code is unchanged here, and data then has no share_code.
            store.changeLink(code, renew);
            data.insert(QStringLiteral("receive_code"), link->receiveCode);
        }
        return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}, {QStringLiteral("data"), data}};
    }

private:
    VexoService &m_service;
    mutable std::mutex m_mutex;
    bool m_newCode = false;
    bool m_ignoreLimit = false;
    QMap<QString, QList<std::chrono::milliseconds>> m_delays;
    QList<QPair<QString, bool>> m_sorts;
};

} // namespace

} // namespace standin

// The macro has to stand outside any namespace and before the QVariant calls that use the type, so
// standin is closed here and opened again below.
Q_DECLARE_METATYPE(std::shared_ptr<standin::ShareLinks>)

namespace standin {

ShareLinksStandin &shareLinksStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // at() throws when nothing has been installed. The reference stays valid as long as the
    // service's state holds the shared pointer.
    return *service.state().values.at(kShareLinksStateKey).value<std::shared_ptr<ShareLinks>>();
}

void installShareLinkEndpoints(VexoService &service)
{
    auto links = std::make_shared<ShareLinks>(service);
    {
        std::lock_guard lock(service.state().mutex);
        service.state().values[kShareLinksStateKey] = QVariant::fromValue(links);
    }
    // The handlers hold a weak pointer, so the service's state remains the owner; once it lets go
    // of the object, requests get a 503.
    std::weak_ptr<ShareLinks> weakLinks = links;
    using Handler = std::function<QJsonObject(ShareLinks &, const Params &, const AuthUser &)>;
    const auto add = [&service, weakLinks](const QString &method, const QString &path, Handler handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), method, path,
                           [weakLinks, handler, path](RemoteTree &, const Params &params, const std::optional<AuthUser> &user,
                                                      httplib::Response &response) {
                               const auto store = weakLinks.lock();
                               if (!store) {
                                   response.status = 503;
                                   return;
                               }
                               const QJsonObject answer = user ? handler(*store, params, *user) : shareLinksRefused(QStringLiteral("未登录"));
                               // The answer is complete before the wait, so changes made during
                               // the delay do not show in it. A refusal for a missing login uses
                               // up a queued delay too.
                               if (const auto delay = store->takeDelay(path); delay.count() > 0)
                                   std::this_thread::sleep_for(delay);
                               files::reply(params, response, answer);
                           });
    };
    add(QStringLiteral("GET"), QStringLiteral("/share/slist"),
        [](ShareLinks &s, const Params &p, const AuthUser &user) { return s.list(p, user); });
    add(QStringLiteral("POST"), QStringLiteral("/share/reshare"),
        [](ShareLinks &s, const Params &p, const AuthUser &user) { return s.reshare(readWebForm(p.rawBody), user); });
}

} // namespace standin
