// The native social page's lists on the stand-in service (see endpoints_socialpage.h).
#include "tools/standin/endpoints_socialpage.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <mutex>
#include <thread>

// The base class pointer is the registered type, so stateOf has to store and read back exactly
// this type.
Q_DECLARE_METATYPE(std::shared_ptr<standin::SocialPageStandin>)

namespace standin {

// These paths also serve as keys for delays and reply counts, and the activity paths for activity
// data. The lookups compare whole strings, so a caller has to pass them unchanged.
const QString SocialPageStandin::kTopicsPath = QStringLiteral("/mapp/");
const QString SocialPageStandin::kContactsPath = QStringLiteral("/api/1.0/web/2.0/contact/ls");
const QString SocialPageStandin::kFirstActivityPath = QStringLiteral("/api/1.0/web/1.0/act2024qzt/get_act_info");
const QString SocialPageStandin::kSecondActivityPath = QStringLiteral("/api/1.0/web/1.0/act2024wkn/get_act_info");

namespace {

const QString kSocialPageStateKey = QStringLiteral("socialpage");

QJsonObject topic(const QString &title, const QString &content)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("content"), content}};
}

// The last topic has an empty content, so a page showing the samples also meets a topic with a
// title alone.
QList<QJsonObject> sampleTopics()
{
    return {
        topic(QStringLiteral("照片备份用什么整理方式最省心？"),
              QStringLiteral("手机里的照片越来越多，想按年份和地点整理到云盘里，大家都是怎么分文件夹的？")),
        topic(QStringLiteral("分享一个离线下载的小技巧"),
              QStringLiteral("把常用的链接先收进一个文本文件，再整批添加到离线任务里，省去一个个粘贴的麻烦。")),
        topic(QStringLiteral("家庭共享空间开通了"), QStringLiteral("和家人共用一个空间，孩子的照片终于不用来回传了。")),
        topic(QStringLiteral("新人报到"), QString()),
    };
}

QList<QJsonObject> sampleConversations()
{
    // The time is ready-made display text, not a timestamp, and is passed on as it stands.
    const auto row = [](const QString &name, const QString &message, const QString &time, qint64 unread) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("time"), time},
                           {QStringLiteral("unread"), unread}};
    };
    return {
        row(QStringLiteral("云盘小助手"), QStringLiteral("你的空间扩容活动已经开始"), QStringLiteral("10:24"), 2),
        row(QStringLiteral("摄影同好"), QStringLiteral("周末的照片已经传到共享文件夹了"), QStringLiteral("昨天"), 0),
        row(QStringLiteral("老王"), QStringLiteral("文件收到了，谢谢"), QStringLiteral("周一"), 120)};
}

// Holds the lists and the scripted behaviour behind the social page's answers. Getters return
// copies made under the mutex, so a handler works on a snapshot while another thread sets new
// data.
class SocialPageImpl final : public SocialPageStandin {
public:
    SocialPageImpl() : m_topics(sampleTopics()) { }

    void setTopics(const QList<QJsonObject> &topics) override
    {
        std::lock_guard lock(m_mutex);
        m_topics = topics;
    }
    QList<QJsonObject> topics() const override
    {
        std::lock_guard lock(m_mutex);
        return m_topics;
    }
    void setConversations(const QString &userID, const QList<QJsonObject> &conversations) override
    {
        std::lock_guard lock(m_mutex);
        m_conversations[userID] = conversations;
    }
    QList<QJsonObject> conversations(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        // The samples stand in just for users who were never set. Setting an empty list counts as
        // set and gives an empty answer.
        return m_conversations.contains(userID) ? m_conversations.value(userID) : sampleConversations();
    }
    void setActivityData(const QString &userID, const QString &path, const QJsonObject &data) override
    {
        std::lock_guard lock(m_mutex);
        m_activities[userID][path] = data;
    }
    QJsonObject activityData(const QString &userID, const QString &path) const override
    {
        std::lock_guard lock(m_mutex);
        const auto user = m_activities.constFind(userID);
        // Data that was set replaces the default as a whole and is not merged with it: after
        // setting only throw_num for the first activity, the answer has no collect_num.
        if (user != m_activities.cend() && user->contains(path))
            return user->value(path);
        if (path == kFirstActivityPath)
            return {{QStringLiteral("throw_num"), 3}, {QStringLiteral("collect_num"), 5}};
        // Any path other than the first activity's gets this default.
        return {{QStringLiteral("leaving_num"), 1}, {QStringLiteral("leaving_aid_num"), 4}};
    }
    void delayNextReply(const QString &path, std::chrono::milliseconds delay) override
    {
        std::lock_guard lock(m_mutex);
        m_delays[path].append(delay);
    }
    int preparedReplies(const QString &path) const override
    {
        std::lock_guard lock(m_mutex);
        return m_prepared.value(path);
    }

    // Counts the reply as prepared and takes the delay that waits for it.
    std::chrono::milliseconds prepared(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        // The count goes up before the delay is waited out, so another thread can see through
        // preparedReplies that a reply is ready while it is still held back.
        ++m_prepared[path];
        auto found = m_delays.find(path);
        // Takes the oldest queued delay for the path, so each one applies to a single reply; with
        // none left the reply goes out at once.
        return found == m_delays.end() || found->isEmpty() ? std::chrono::milliseconds(0) : found->takeFirst();
    }

private:
    mutable std::mutex m_mutex;
    QList<QJsonObject> m_topics;
    QHash<QString, QList<QJsonObject>> m_conversations;
    QHash<QString, QHash<QString, QJsonObject>> m_activities;
    QHash<QString, QList<std::chrono::milliseconds>> m_delays;
    QHash<QString, int> m_prepared;
};

std::shared_ptr<SocialPageImpl> stateOf(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.values.find(kSocialPageStateKey);
    if (it == state.values.end()) {
        auto created = std::make_shared<SocialPageImpl>();
        // Converted to the base pointer before it is stored, because QVariant gives a value back
        // only under the type it was stored as.
        state.values[kSocialPageStateKey] = QVariant::fromValue(std::shared_ptr<SocialPageStandin>(created));
        return created;
    }
    // The cast is unchecked and holds only while nothing but a SocialPageImpl is stored under this
    // key.
    return std::static_pointer_cast<SocialPageImpl>(it->second.value<std::shared_ptr<SocialPageStandin>>());
}

QJsonObject socialPageAccepted(const QJsonObject &data)
{
    return {{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
}

// Sends `body` once the reply's delay, if any, has passed.
void send(SocialPageImpl &store, const QString &path, const files::Params &params, const QJsonObject &body,
          httplib::Response &response)
{
    // prepared() has released the store's mutex by the time this thread sleeps, so other requests
    // and setters go on meanwhile.
    if (const auto delay = store.prepared(path); delay.count() > 0)
        std::this_thread::sleep_for(delay);
    files::reply(params, response, body);
}

} // namespace

// Creates the state when it is not there yet, so it can be called before
// installSocialPageEndpoints. The service's state keeps the object alive behind the reference.
SocialPageStandin &socialPageStandin(VexoService &service) { return *stateOf(service); }

void answerCommunityTopics(VexoService &service, const httplib::Request &request, httplib::Response &response)
{
    const auto tree = RemoteTree::of(service);
    if (!tree) {
        response.status = 503;
        return;
    }
    // A scripted answer comes before the login check. It returns without going through send, so it
    // neither raises the prepared count nor uses up a delay.
    if (files::answerScripted(*tree, SocialPageStandin::kTopicsPath, response))
        return;
    const auto user
        = authStandin(service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
    if (!user) {
        response.status = 401;
        return;
    }
    const files::Params params(request);
    auto store = stateOf(service);
    const QList<QJsonObject> topics = store->topics();
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
    const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 20), 1, 100);
    QJsonArray page;
    // With the four sample topics, offset 2 and limit 5 give topics 2 and 3, while count stays 4.
    // The size test comes first, so offset + limit is not computed for an offset past the end.
    for (qint64 i = offset; i < topics.size() && i < offset + limit; ++i)
        page.append(topics.at(i));
    send(*store, SocialPageStandin::kTopicsPath, params,
         socialPageAccepted({{QStringLiteral("list"), page}, {QStringLiteral("count"), qint64(topics.size())}}), response);
}

void installSocialPageEndpoints(VexoService &service)
{
    auto store = stateOf(service);
    // Wraps an answer function into a route handler with the login check in front. The handlers
    // share ownership of the store, which is the same object that socialPageStandin returns.
    const auto signedIn = [store](const QString &path, std::function<QJsonObject(const QString &userID)> answer) {
        return [store, path, answer](RemoteTree &, const files::Params &params, const std::optional<AuthUser> &user,
                                     httplib::Response &response) {
            if (!user) {
                response.status = 401;
                return;
            }
            // The answer is built as an argument, before send counts the reply and waits. Data
            // changed after the count has gone up therefore shows in the next reply, not in this
            // one.
            send(*store, path, params, answer(user->userID), response);
        };
    };
    files::routeOnTree(service, QStringLiteral("privatemsg"), QStringLiteral("GET"), SocialPageStandin::kContactsPath,
                       signedIn(SocialPageStandin::kContactsPath, [store](const QString &userID) {
                           QJsonArray list;
                           for (const QJsonObject &conversation : store->conversations(userID))
                               list.append(conversation);
                           return socialPageAccepted({{QStringLiteral("list"), list}});
                       }));
    for (const QString &path : {SocialPageStandin::kFirstActivityPath, SocialPageStandin::kSecondActivityPath})
        files::routeOnTree(service, QStringLiteral("activities"), QStringLiteral("GET"), path,
                           signedIn(path, [store, path](const QString &userID) {
                               return socialPageAccepted(store->activityData(userID, path));
                           }));
}

} // namespace standin
