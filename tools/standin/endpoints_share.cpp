/*
 * Plays the share link endpoints of the web API on top of an in-memory store that a test can also
 * steer directly through ShareStandin. A request passes through one wrapper in
 * installShareEndpoints, which turns away callers without a login, runs the matching Shares
 * method, waits out a queued delay and writes the JSON answer. Methods that alter a link's code or
 * state update the stored link and then call publish(), which passes the result on to the receive
 * endpoints, so both sides agree on which links are live and under what code. The store lives in
 * the service's state, so installShareEndpoints has to run before shareStandin can find it.
 */
#include "tools/standin/endpoints_share.h"
#include "tools/standin/endpoints_usershare.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_receive.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <thread>

namespace standin {

namespace {

using files::Params;

// Key of the store in the service's state; installShareEndpoints writes under it and shareStandin
// reads it back.
const QString kShareStateKey = QStringLiteral("shares");
// Turns a duration in days into seconds: the default 15 days become 15 * 86400 = 1296000.
constexpr qint64 kShareDaySeconds = 24 * 3600;

// A refusal is an ordinary JSON answer with state false and errno 1; the HTTP status is not
// touched. The shareinfo route relies on the state member to decide whether to look further.
QJsonObject shareRefused(const QString &message)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("error"), message}, {QStringLiteral("errno"), 1}};
}

// Also used for the warning answer of send(), so state true alone does not mean that a link was
// made.
QJsonObject shareAccepted(const QJsonValue &data)
{
    return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}, {QStringLiteral("data"), data}};
}

// What the service accepts as an access code: 4 to 8 letters, marks or numbers.
bool isValidCode(const QString &code)
{
    // size() counts UTF-16 units. A character outside the basic plane arrives as two surrogates,
    // which are neither letters nor marks, so the loop refuses it. "a1b2" passes, "abc" is too
    // short and "ab-cd" fails on the hyphen.
    if (code.size() < 4 || code.size() > 8)
        return false;
    for (const QChar c : code) {
        if (!c.isLetterOrNumber() && !c.isMark())
            return false;
    }
    return true;
}

// What sharing an entry counts toward the link's size: a file's own size, a folder's files below it.
qint64 sizeOf(const RemoteTree &tree, const RemoteEntry &entry)
{
    if (!entry.isDirectory)
        return entry.size;
    qint64 size = 0;
    // Folders among the descendants add nothing themselves, so an empty folder counts as 0.
    for (const RemoteEntry &e : tree.descendants(entry.id, false)) {
        if (!e.isDirectory)
            size += e.size;
    }
    return size;
}

QString randomCode()
{
    // The 31 characters leave out i, l, o, 0 and 1, which are easily mistaken for one another.
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString code;
    // Each character takes two hex digits, so the loop needs eight of them. The pair "20" is 32,
    // and 32 % 31 = 1 picks "b"; "ff" is 255, and 255 % 31 = 7 picks "h". Four characters are just
    // enough to pass isValidCode.
    const QString hex = randomHex(4);
    for (int i = 0; i < 4; ++i)
        code += alphabet.at(hex.mid(i * 2, 2).toInt(nullptr, 16) % alphabet.size());
    return code;
}

// The value types are part of the answer's shape and are not uniform: total_size and
// skip_login_state are strings, the other flags are the numbers 1 and 0, and the user ids are one
// comma-separated string. A change here reaches the answers of send, info and update alike.
QJsonObject linkJson(const ShareLink &link)
{
    return {{QStringLiteral("share_code"), link.shareCode},
            {QStringLiteral("share_title"), link.title},
            {QStringLiteral("total_size"), QString::number(link.totalSize)},
            {QStringLiteral("file_count"), link.fileCount},
            {QStringLiteral("folder_count"), link.folderCount},
            {QStringLiteral("receive_count"), link.receiveCount},
            {QStringLiteral("share_state"), link.state},
            {QStringLiteral("receive_code"), link.receiveCode},
            {QStringLiteral("sys_receive_code"), link.sysReceiveCode},
            {QStringLiteral("custom_receive_code"), link.customReceiveCode},
            {QStringLiteral("auto_fill_recvcode"), link.autoFillCode ? 1 : 0},
            {QStringLiteral("share_duration"), link.duration},
            {QStringLiteral("share_ex_time"), link.expireTime},
            {QStringLiteral("receive_user_limit"), link.receiveUserLimit},
            {QStringLiteral("skip_login_state"), link.skipLogin ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("skip_login_down_flow_limit"), link.skipLoginFlowLimit},
            {QStringLiteral("is_no_password"), link.noPassword ? 1 : 0},
            {QStringLiteral("access_user_ids"), link.accessUserIDs.join(QLatin1Char(','))},
            {QStringLiteral("share_channel"), link.shareChannel},
            {QStringLiteral("auto_renewal"), link.autoRenewal ? 1 : 0},
            {QStringLiteral("create_time"), link.createTime},
            {QStringLiteral("share_url"), link.shareURL}};
}

// Public methods that touch the maps, sets or switches take m_mutex themselves, and the mutex is
// not recursive, so none of them may call another while holding it. The private helpers owned()
// and publish() take no lock and expect the caller to hold it.
class Shares final : public ShareStandin {
public:
    explicit Shares(VexoService &service) : m_service(service) {}

    void setConfirmationRequired(bool required) override
    {
        std::lock_guard lock(m_mutex);
        m_confirm = required;
    }
    void setWarningRepeated(bool repeated) override
    {
        std::lock_guard lock(m_mutex);
        m_warnRepeated = repeated;
    }
    // Overrides the account's own expiry in skipLogin(), in both directions: false refuses a user
    // whose membership is still running, true admits one without any.
    void setVip(const QString &userID, bool vip) override
    {
        std::lock_guard lock(m_mutex);
        m_vip.insert(userID, vip);
    }
    void setFlowExhausted(const QString &userID, bool exhausted) override
    {
        std::lock_guard lock(m_mutex);
        if (exhausted)
            m_noFlow.insert(userID);
        else
            m_noFlow.remove(userID);
    }
    void addLink(const ShareLink &seed) override
    {
        ShareLink link = seed;
        // Has to come before publish(), which passes on an empty code in force as no code at all.
        if (link.receiveCode.isEmpty())
            link.receiveCode = link.sysReceiveCode;
        if (link.shareURL.isEmpty())
            link.shareURL = urlOf(link);
        std::lock_guard lock(m_mutex);
        m_links.insert(link.shareCode, link);
        publish(link);
    }
    void delayNextReply(const QString &path, std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        // Delays queue up per path and are used in order. After 200 ms and 50 ms are queued, the
        // first request to the path waits 200 ms, the second 50 ms and the third not at all,
        // whichever users send them.
        m_delays[path].append(delay);
    }
    int delayedRepliesSent() const override { return m_delayedSent.load(); }
    void countDelayedReply() { ++m_delayedSent; }
    std::chrono::milliseconds takeDelay(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_delays.find(path);
        // A path whose queue has run dry keeps its empty list in the map, so both cases mean no
        // delay.
        if (found == m_delays.end() || found->isEmpty())
            return std::chrono::milliseconds(0);
        return found->takeFirst();
    }
    std::optional<ShareLink> link(const QString &shareCode) const override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_links.constFind(shareCode);
        // Hands out a copy, so the caller can read it without the lock but does not see later
        // changes.
        return found == m_links.cend() ? std::nullopt : std::optional<ShareLink>(*found);
    }
    bool changeLink(const QString &shareCode, const std::function<void(ShareLink &)> &change) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_links.find(shareCode);
        if (found == m_links.end())
            return false;
        // The callback runs with m_mutex held, so it must not call back into this store, or the
        // thread deadlocks. It must also leave shareCode alone: the map key would stay the old one
        // while publish() used the new one. Fields such as updateTime are the callback's to set.
        change(*found);
        publish(*found);
        return true;
    }
    QList<ShareLink> links(const QString &ownerID) const override
    {
        std::lock_guard lock(m_mutex);
        QList<ShareLink> out;
        // Walks the whole map, so the result is ordered by share code rather than by time, and
        // cancelled links are included.
        for (const ShareLink &link : m_links) {
            if (link.ownerID == ownerID)
                out << link;
        }
        return out;
    }

    QJsonObject send(RemoteTree &tree, const QMap<QString, QString> &form, const AuthUser &user)
    {
        if (form.value(QStringLiteral("user_id")) != user.userID)
            return shareRefused(QStringLiteral("参数错误"));
        // Empty parts are dropped, so "11,,22" gives two ids, and a missing or empty field gives
        // none and is refused below.
        const QStringList fileIDs = form.value(QStringLiteral("file_ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (fileIDs.isEmpty())
            return shareRefused(QStringLiteral("请选择要分享的文件"));
        ShareLink link;
        // Fills a local link before the store is locked, so a missing or recycled entry ends the
        // request with nothing stored. The counts cover the chosen entries only: sharing one
        // folder with ten files in it gives folder_count 1 and file_count 0, while total_size does
        // include those files. The title is the name of the first entry.
        for (const QString &id : fileIDs) {
            const auto entry = tree.entry(id);
            if (!entry || entry->recycled)
                return shareRefused(QStringLiteral("文件不存在或已删除"));
            link.fileIDs << id;
            link.totalSize += sizeOf(tree, *entry);
            (entry->isDirectory ? link.folderCount : link.fileCount) += 1;
            if (link.title.isEmpty())
                link.title = entry->name;
        }
        std::lock_guard lock(m_mutex);
        // Both switches are read under the lock, and the answer leaves before a code is made, so a
        // warned request stores no link. With only m_confirm on, ignore_warn 1 gets through; with
        // m_warnRepeated on, nothing does.
        if ((m_confirm && form.value(QStringLiteral("ignore_warn")) != QLatin1String("1")) || m_warnRepeated)
            return shareAccepted(QJsonObject{{QStringLiteral("file_ids"), fileIDs.join(QLatin1Char(','))},
                                        {QStringLiteral("warning"), QStringLiteral("分享内容需要确认")}});
        link.shareCode = QStringLiteral("sw") + randomHex(5);
        link.ownerID = user.userID;
        link.sysReceiveCode = randomCode();
        link.receiveCode = link.sysReceiveCode;
        link.createTime = QDateTime::currentSecsSinceEpoch();
        link.expireTime = link.createTime + link.duration * kShareDaySeconds;
        // urlOf() reads the share code and the system code, so both must be set by now.
        link.shareURL = urlOf(link);
        m_links.insert(link.shareCode, link);
        publish(link);
        return shareAccepted(linkJson(link));
    }

    QJsonObject info(const QString &shareCode, const AuthUser &user) const
    {
        std::lock_guard lock(m_mutex);
        // A link that belongs to someone else gives the same null as one that does not exist, so
        // the answer does not reveal which it was. Cancelled links are still found and show
        // share_state 0.
        const ShareLink *link = owned(shareCode, user);
        return link ? shareAccepted(linkJson(*link)) : shareRefused(QStringLiteral("分享不存在"));
    }

    QJsonObject accessUsers(const QString &shareCode, const AuthUser &user) const
    {
        std::lock_guard lock(m_mutex);
        const ShareLink *link = owned(shareCode, user);
        if (!link)
            return shareRefused(QStringLiteral("分享不存在"));
        QJsonArray list;
        for (const QString &id : link->accessUserIDs)
            list.append(QJsonObject{{QStringLiteral("user_id"), id}, {QStringLiteral("user_name"), QStringLiteral("用户") + id}});
        return shareAccepted(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), qint64(list.size())}});
    }

    QJsonObject update(const QMap<QString, QString> &form, const AuthUser &user)
    {
        std::lock_guard lock(m_mutex);
        const QString shareCode = form.value(QStringLiteral("share_code"));
        ShareLink *link = owned(shareCode, user);
        if (!link)
            return shareRefused(QStringLiteral("分享不存在"));
        // Edits go into a copy that is written back only after the checks have passed. A request
        // with a valid new code but a share_duration of 4 is refused as a whole, and the stored
        // link keeps its old code.
        ShareLink changed = *link;
        // Handled before the state check, so cancelling a link twice succeeds both times. Other
        // fields sent along with the cancel are ignored.
        if (form.value(QStringLiteral("action")) == QLatin1String("cancel")) {
            changed.state = 0;
            *link = changed;
            publish(changed);
            return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}};
        }
        if (changed.state != 1)
            return shareRefused(QStringLiteral("分享已取消"));
        bool periodChanged = false;
        if (form.contains(QStringLiteral("receive_code"))) {
            const QString code = form.value(QStringLiteral("receive_code"));
            if (!isValidCode(code))
                return shareRefused(QStringLiteral("访问码格式错误"));
            // Without is_custom_code only the system code is accepted, which is how a link returns
            // from a custom code to its original one. customReceiveCode keeps its value then;
            // receiveCode alone says which code is in force.
            if (form.value(QStringLiteral("is_custom_code")) == QLatin1String("1"))
                changed.customReceiveCode = code;
            else if (code != changed.sysReceiveCode)
                return shareRefused(QStringLiteral("访问码错误"));
            changed.receiveCode = code;
        }
        if (form.contains(QStringLiteral("share_duration"))) {
            bool ok = false;
            const qint64 days = form.value(QStringLiteral("share_duration")).toLongLong(&ok);
            if (!ok || !QList<qint64>{1, 3, 5, 7, 15, -1}.contains(days))
                return shareRefused(QStringLiteral("有效期参数错误"));
            changed.duration = days;
            // The new period runs from now, not from the link's creation: 7 days set today end
            // 604800 seconds from this moment. -1 is the only negative value let through above,
            // and it stores 0 for no expiry.
            changed.expireTime = days < 0 ? 0 : QDateTime::currentSecsSinceEpoch() + days * kShareDaySeconds;
            periodChanged = true;
        }
        if (form.contains(QStringLiteral("auto_fill_recvcode")))
            changed.autoFillCode = form.value(QStringLiteral("auto_fill_recvcode")) == QLatin1String("1");
        if (form.contains(QStringLiteral("receive_user_limit"))) {
            bool ok = false;
            const qint64 limit = form.value(QStringLiteral("receive_user_limit")).toLongLong(&ok);
            if (!ok || limit < 0)
                return shareRefused(QStringLiteral("接收次数参数错误"));
            changed.receiveUserLimit = limit;
        }
        if (form.contains(QStringLiteral("share_channel")))
            changed.shareChannel = form.value(QStringLiteral("share_channel"));
        if (form.contains(QStringLiteral("auto_renewal")))
            changed.autoRenewal = form.value(QStringLiteral("auto_renewal")) == QLatin1String("1");
        if (form.contains(QStringLiteral("access_user_ids")))
            changed.accessUserIDs = form.value(QStringLiteral("access_user_ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (form.contains(QStringLiteral("skip_login_down_flow_limit")))
            changed.skipLoginFlowLimit = form.value(QStringLiteral("skip_login_down_flow_limit")).toLongLong();
        if (form.contains(QStringLiteral("is_no_password")))
            changed.noPassword = form.value(QStringLiteral("is_no_password")) == QLatin1String("1");
        changed.updateTime = QDateTime::currentSecsSinceEpoch();
        *link = changed;
        publish(changed);
        // The short answer wins even when other fields were changed in the same request; those
        // changes are stored but not echoed.
        if (periodChanged) {
            return shareAccepted(QJsonObject{{shareCode, QJsonObject{{QStringLiteral("share_duration"), changed.duration},
                                                                {QStringLiteral("share_ex_time"), changed.expireTime}}}});
        }
        return shareAccepted(linkJson(changed));
    }

    QJsonObject setCustomCode(const QMap<QString, QString> &form, const AuthUser &user)
    {
        std::lock_guard lock(m_mutex);
        ShareLink *link = owned(form.value(QStringLiteral("share_code")), user);
        if (!link || link->state != 1)
            return shareRefused(QStringLiteral("分享不存在"));
        const QString code = form.value(QStringLiteral("receive_code"));
        if (!isValidCode(code))
            return shareRefused(QStringLiteral("访问码格式错误"));
        link->customReceiveCode = code;
        // Makes the custom code the one in force. The system code and the share URL built from it
        // stay as they were, so the URL does not carry the new code.
        link->receiveCode = code;
        publish(*link);
        return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}};
    }

    QJsonObject skipLogin(const QMap<QString, QString> &form, const AuthUser &user)
    {
        std::lock_guard lock(m_mutex);
        ShareLink *link = owned(form.value(QStringLiteral("share_code")), user);
        if (!link || link->state != 1)
            return shareRefused(QStringLiteral("分享不存在"));
        const bool on = form.value(QStringLiteral("skip_login")) == QLatin1String("1");
        // The conditions apply only to switching on; switching off a live link succeeds even when
        // it is already off. They are checked in the order already on, VIP, flow, and the first
        // that fails gives the message.
        if (on) {
            if (link->skipLogin)
                return shareRefused(QStringLiteral("该分享已经是免登录下载"));
            // contains() tells a user set to false from one never set. Only the latter falls back
            // to the account's expiry time, and an account without one is no VIP.
            const bool vip = m_vip.contains(user.userID) ? m_vip.value(user.userID)
                                                          : user.expire && *user.expire > QDateTime::currentSecsSinceEpoch();
            if (!vip)
                return shareRefused(QStringLiteral("开启免登录下载需要升级VIP"));
            if (m_noFlow.contains(user.userID))
                return shareRefused(QStringLiteral("免登录下载流量不足，请购买流量"));
        }
        // No publish() here, since what it passes to the receive endpoints holds nothing about
        // login.
        link->skipLogin = on;
        return {{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("skip_login_state"), on ? 1 : 0}}}};
    }

private:
    // The pointer leads into m_links itself, so writing through it changes the stored link. Use it
    // only while m_mutex is held.
    ShareLink *owned(const QString &shareCode, const AuthUser &user)
    {
        const auto found = m_links.find(shareCode);
        return found == m_links.end() || found->ownerID != user.userID ? nullptr : &*found;
    }
    const ShareLink *owned(const QString &shareCode, const AuthUser &user) const
    {
        const auto found = m_links.constFind(shareCode);
        return found == m_links.cend() || found->ownerID != user.userID ? nullptr : &*found;
    }

    // The link's address on the site: "/s/<code>" right after the host, as on the real site (the
    // client's receive page takes nothing else), so without the path that tells the site's role
    // apart on a server shared by the roles. The code rides along as the site's links do.
    QString urlOf(const ShareLink &link) const
    {
        const QUrl site = m_service.baseUrl(QStringLiteral("site"));
        return site.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() + QStringLiteral("/s/")
               + link.shareCode + QStringLiteral("?password=") + link.sysReceiveCode;
    }

    // Makes a live link receivable with the code in force (the receive endpoints' share store),
    // and withdraws one that is no longer live.
    void publish(const ShareLink &link)
    {
        // Serves for first publication, for changes and for withdrawal alike, so callers need not
        // know which case applies. It runs under m_mutex, so the receive endpoints must not call
        // back into this store from here.
        if (link.state != 1) {
            receiveStandin(m_service).removeShare(link.shareCode);
            return;
        }
        const auto tree = RemoteTree::of(m_service);
        QList<SharedItem> items;
        for (const QString &id : link.fileIDs) {
            // Looks the entries up afresh on each call, so names and sizes are those of the tree
            // at this moment, and an entry that is gone is left out. The link's own totalSize
            // stays as it was recorded.
            if (const auto entry = tree->entry(id))
                items << SharedItem{entry->name, entry->size, entry->isDirectory, entry->id};
        }
        receiveStandin(m_service).addShare(link.shareCode,
                                           link.receiveCode.isEmpty() ? std::nullopt : std::optional<QString>(link.receiveCode),
                                           items);
    }

    // Held by reference, so the service must outlive the store.
    VexoService &m_service;
    mutable std::mutex m_mutex;
    // By share code. Cancelling only sets the state to 0; no method here erases a link.
    QMap<QString, ShareLink> m_links;
    QMap<QString, bool> m_vip;
    QSet<QString> m_noFlow;
    QMap<QString, QList<std::chrono::milliseconds>> m_delays;
    // Atomic, so delayedRepliesSent() can be polled without taking m_mutex.
    std::atomic<int> m_delayedSent{0};
    bool m_confirm = false;
    bool m_warnRepeated = false;
};

// A POST's fields: JSON members (whatever the Content-Type says: the service reads a JSON body
// sent under the default form type), or the form as a typical web server reads it.
QMap<QString, QString> postFields(const Params &params)
{
    const bool json = !params.rawBody.isEmpty() && params.rawBody.trimmed().startsWith('{');
    if (!json)
        return readWebForm(params.rawBody);
    QMap<QString, QString> fields;
    // Malformed JSON yields an empty object and so an empty map; the handlers then see their
    // fields as missing.
    const QJsonObject object = QJsonDocument::fromJson(params.rawBody).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString())
            fields.insert(it.key(), v.toString());
        else if (v.isBool())
            fields.insert(it.key(), v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (v.isDouble())
            fields.insert(it.key(), QString::number(v.toDouble(), 'g', 17));
        else
            fields.insert(it.key(), QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)));
    }
    return fields;
}

} // namespace

} // namespace standin

// The macro has to stand in the global namespace and ahead of the first fromValue() or value() on
// this type, hence the namespace closed above and reopened below.
Q_DECLARE_METATYPE(std::shared_ptr<standin::Shares>)

namespace standin {

ShareStandin &shareStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    // at() throws when the endpoints were never installed. The local shared pointer ends with this
    // statement, so the reference is good only as long as the service's state keeps the store.
    return *service.state().values.at(kShareStateKey).value<std::shared_ptr<Shares>>();
}

void installShareEndpoints(VexoService &service)
{
    auto shares = std::make_shared<Shares>(service);
    {
        std::lock_guard lock(service.state().mutex);
        service.state().values[kShareStateKey] = QVariant::fromValue(shares);
    }
    // The routes hold the store weakly, leaving its lifetime to the service's state. A request
    // that comes after the state has dropped it gets a 503, and one in progress keeps it alive
    // through its own lock().
    std::weak_ptr<Shares> weakShares = shares;
    using Handler = std::function<QJsonObject(Shares &, RemoteTree &, const Params &, const AuthUser &)>;
    const auto add = [&service, weakShares](const QString &method, const QString &path, Handler handler) {
        files::routeOnTree(service, QStringLiteral("webapi"), method, path,
                           [weakShares, handler, path](RemoteTree &tree, const Params &params, const std::optional<AuthUser> &user,
                                                       httplib::Response &response) {
                               const auto store = weakShares.lock();
                               if (!store) {
                                   response.status = 503;
                                   return;
                               }
                               const QJsonObject answer = user ? handler(*store, tree, params, *user) : shareRefused(QStringLiteral("未登录"));
                               // The delay is taken after the handler has run, so the change is
                               // already visible to other requests while this reply waits. Refused
                               // requests use up a delay too. takeDelay() has released m_mutex by
                               // the time of the sleep, so the store stays usable meanwhile.
                               if (const auto delay = store->takeDelay(path); delay.count() > 0) {
                                   std::this_thread::sleep_for(delay);
                                   store->countDelayedReply();
                               }
                               files::reply(params, response, answer);
                           });
    };
    add(QStringLiteral("POST"), QStringLiteral("/share/send"), [](Shares &s, RemoteTree &tree, const Params &p, const AuthUser &user) {
        return s.send(tree, postFields(p), user);
    });
    VexoService *serviceRef = &service;
    add(QStringLiteral("GET"), QStringLiteral("/share/shareinfo"), [serviceRef](Shares &s, RemoteTree &, const Params &p, const AuthUser &user) {
        const QString code = p.value(QStringLiteral("share_code"));
        const QJsonObject info = s.info(code, user);
        // A link in this store comes first. Only when it is refused is the code tried as a family
        // share, and if that finds nothing either, the original refusal goes out.
        if (info.value(QLatin1String("state")).toBool())
            return info;
        // One's own family share asked by its identifier: the shared folder's entries.
        const auto contents = familyShareStandin(*serviceRef)
                                  .ownShareContents(code, user.userID, p.integer(QStringLiteral("offset")), p.integer(QStringLiteral("limit")));
        return contents ? *contents : info;
    });
    add(QStringLiteral("GET"), QStringLiteral("/share/access_user_list"),
        [](Shares &s, RemoteTree &, const Params &p, const AuthUser &user) { return s.accessUsers(p.value(QStringLiteral("share_code")), user); });
    // The POST routes read their fields from the raw body through postFields(), unlike the GET
    // routes, which take them from the request's parameters.
    add(QStringLiteral("POST"), QStringLiteral("/share/updateshare"),
        [](Shares &s, RemoteTree &, const Params &p, const AuthUser &user) { return s.update(postFields(p), user); });
    add(QStringLiteral("POST"), QStringLiteral("/share/updateReceiveCode"),
        [](Shares &s, RemoteTree &, const Params &p, const AuthUser &user) { return s.setCustomCode(postFields(p), user); });
    add(QStringLiteral("POST"), QStringLiteral("/share/skip_login_down"),
        [](Shares &s, RemoteTree &, const Params &p, const AuthUser &user) { return s.skipLogin(postFields(p), user); });
}

} // namespace standin
