// The community host of the stand-in service (see endpoints_community.h).
#include "tools/standin/text_util.h"
#include "tools/standin/endpoints_community.h"

#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <mutex>

// Serves a community feed over HTTP from memory. Requests arrive through files::routeOnTree, are
// turned away with 401 when they carry no user, and otherwise run one CommunityImpl handler under
// that object's mutex; the handler's JSON object becomes the reply. Posts, replies and follows
// live in that one object, so what one user does shows in what the next one lists. The service
// state holds the object as a shared_ptr inside a QVariant, which is why the pointer type is
// declared as a metatype. installCommunityEndpoints has to run before communityStandin can find
// the store.
Q_DECLARE_METATYPE(std::shared_ptr<standin::CommunityStandin>)

namespace standin {

namespace {

const QString kCommunityStateKey = QStringLiteral("community");
const QString kRole = QStringLiteral("community");
const QString kCommunityListPath = QStringLiteral("/api/1.0/web/1.0/topic/index");
const QString kCreatePath = QStringLiteral("/api/1.0/ios/1.0/topic/create");
const QString kLikePath = QStringLiteral("/api/1.0/ios/1.0/topic/like");
const QString kStarPath = QStringLiteral("/api/1.0/ios/1.0/my_star/star");
const QString kReplyPath = QStringLiteral("/api/1.0/ios/1.0/topic/reply");
const QString kReplyListPath = QStringLiteral("/api/1.0/ios/1.0/topic/get_reply_list");
const QString kTopicsPath = QStringLiteral("/api/1.0/ios/1.0/subject/sub_list");
const QString kFollowPath = QStringLiteral("/api/1.0/web/1.0/follow/follow_user");

// Size of the first feed page, and the default limit for a list of replies.
constexpr qsizetype kPageSize = 20;
// Pages after a post id are shorter: the older feed keeps paging while they come back full.
constexpr qsizetype kOlderPageSize = 10;
constexpr qint64 kBadRequest = 10001;
constexpr qint64 kNoSuchPost = 20001;

// Fields stay as they were when the post was added. Likes, stars and replies are kept beside them,
// and listed() merges them into a copy for each viewer, so a stored count is only the starting
// amount.
struct Post {
    QJsonObject fields;
    QStringList likers;
    QStringList starrers;
    QList<QJsonObject> replies;
};

// Undefined stands for "no data member"; a JSON null passed in would still be written as data.
QJsonObject communityAccepted(const QJsonValue &data = QJsonValue::Undefined)
{
    QJsonObject o{{QStringLiteral("state"), true}};
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    return o;
}

QJsonObject badRequest(const QString &what) { return files::refusal(QStringLiteral("参数错误: ") + what, kBadRequest); }
QJsonObject noSuchPost() { return files::refusal(QStringLiteral("传说不存在"), kNoSuchPost); }

// Looks for the author in four places, the first one present winning: user.uid, user.user_id, then
// user_id and uid on the post itself. With {"user": {"uid": 7}, "user_id": 9} the answer comes
// from 7.
QString authorOf(const QJsonObject &fields)
{
    const QJsonObject user = fields.value(QLatin1String("user")).toObject();
    const QJsonValue nested = user.contains(QLatin1String("uid")) ? user.value(QLatin1String("uid")) : user.value(QLatin1String("user_id"));
    if (!nested.isUndefined())
        return identifierOf(nested);
    return identifierOf(fields.contains(QLatin1String("user_id")) ? fields.value(QLatin1String("user_id"))
                                                                   : fields.value(QLatin1String("uid")));
}

// The topics of a post: its "tags" list when it has one, else the "#...#" runs of its content.
QStringList topicsOf(const QJsonObject &fields)
{
    QStringList topics;
    // A tags array settles the matter even when it is empty: the text is then not searched at all.
    if (fields.value(QLatin1String("tags")).isArray()) {
        for (const QJsonValue &tag : fields.value(QLatin1String("tags")).toArray())
            topics << tag.toString();
        return topics;
    }
    QString text = fields.value(QLatin1String("content")).toString();
    // Elements are appended to the content with nothing between them. toInt() gives 0 for an
    // absent type, so an element without one counts as text too.
    for (const QJsonValue &element : fields.value(QLatin1String("elements")).toArray()) {
        if (element.toObject().value(QLatin1String("type")).toInt() == 0)
            text += element.toObject().value(QLatin1String("data")).toString();
    }
    // Each match uses up both of its # signs, so "#a#b#" yields only "a", while "#a# #b#" yields
    // "a" and "b". An empty "##" yields nothing. A topic written twice in one post is returned
    // twice and counts twice in topics().
    static const QRegularExpression pattern(QStringLiteral("#([^#]+)#"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        topics << it.next().captured(1);
    return topics;
}

// The JSON body of a POST: an object whose members `texts` are texts and `flags` the numbers 0 or 1.
std::optional<QJsonObject> checkedBody(const files::Params &p, const QStringList &texts, const QStringList &flags)
{
    QJsonParseError status{};
    const QJsonDocument document = QJsonDocument::fromJson(p.rawBody, &status);
    if (status.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject body = document.object();
    for (const QString &name : texts) {
        // A member found in the body but not among the parameters came with a form content type.
        if (!body.value(name).isString() || !p.values.contains(name))
            return std::nullopt;
    }
    // Flags have to be JSON numbers: true or "1" is refused just as 2 is.
    for (const QString &name : flags) {
        const QJsonValue flag = body.value(name);
        if (!flag.isDouble() || (flag.toDouble() != 0 && flag.toDouble() != 1) || !p.values.contains(name))
            return std::nullopt;
    }
    return body;
}

// Public readers lock m_mutex themselves, and the request handlers run with it already locked by
// install(). The mutex is not recursive, so code that holds it must use the private helpers add(),
// indexOf() and listed(), which expect the lock to be held. member() is the exception among the
// private ones: it takes the lock itself, so a handler must not call it.
class CommunityImpl final : public CommunityStandin {
public:
    QString addPost(QJsonObject fields) override
    {
        std::lock_guard lock(m_mutex);
        return add(std::move(fields));
    }

    QJsonObject post(const QString &tid, const QString &viewerID) const override
    {
        std::lock_guard lock(m_mutex);
        const qsizetype i = indexOf(tid);
        return i < 0 ? QJsonObject() : listed(m_posts.at(i), viewerID);
    }

    QStringList postIDs() const override
    {
        std::lock_guard lock(m_mutex);
        QStringList ids;
        for (const Post &p : m_posts)
            ids << identifierOf(p.fields.value(QLatin1String("tid")));
        return ids;
    }

    QStringList likers(const QString &tid) const override { return member(tid, &Post::likers); }
    QStringList starrers(const QString &tid) const override { return member(tid, &Post::starrers); }

    QList<QJsonObject> replies(const QString &tid) const override
    {
        std::lock_guard lock(m_mutex);
        const qsizetype i = indexOf(tid);
        return i < 0 ? QList<QJsonObject>() : m_posts.at(i).replies;
    }

    QStringList follows(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_follows.value(userID);
    }

    // Registers the routes. Their callbacks keep a bare this, so the object must live as long as
    // the service can still call them; installCommunityEndpoints sees to that by storing a
    // shared_ptr in the service state.
    void install(VexoService &service)
    {
        const auto on = [&service, this](const QString &method, const QString &path,
                                         QJsonObject (CommunityImpl::*handler)(const files::Params &, const AuthUser &)) {
            files::routeOnTree(service, kRole, method, path,
                               [this, handler](RemoteTree &, const files::Params &params,
                                               const std::optional<AuthUser> &user, httplib::Response &response) {
                                   if (!user) {
                                       files::reply(params, response,
                                                    {{QStringLiteral("state"), false},
                                                     {QStringLiteral("error"), QStringLiteral("login_expired")}},
                                                    401);
                                       return;
                                   }
                                   // Held for the whole handler, so an index from indexOf() stays
                                   // valid until the reply is built. Otherwise an add() in between
                                   // would shift each post back by one place.
                                   std::lock_guard lock(m_mutex);
                                   files::reply(params, response, (this->*handler)(params, *user));
                               });
        };
        on(QStringLiteral("GET"), kCommunityListPath, &CommunityImpl::list);
        on(QStringLiteral("POST"), kCreatePath, &CommunityImpl::create);
        on(QStringLiteral("POST"), kLikePath, &CommunityImpl::like);
        on(QStringLiteral("POST"), kStarPath, &CommunityImpl::star);
        on(QStringLiteral("POST"), kReplyPath, &CommunityImpl::reply);
        on(QStringLiteral("GET"), kReplyListPath, &CommunityImpl::replyList);
        on(QStringLiteral("GET"), kTopicsPath, &CommunityImpl::topics);
        on(QStringLiteral("POST"), kFollowPath, &CommunityImpl::follow);
    }

private:
    // Expects m_mutex to be held. A tid or create_time that came with the fields is kept as it is,
    // and a given tid does not advance m_nextID.
    QString add(QJsonObject fields)
    {
        if (!fields.contains(QLatin1String("tid")))
            fields.insert(QStringLiteral("tid"), ++m_nextID);
        if (!fields.contains(QLatin1String("create_time")))
            fields.insert(QStringLiteral("create_time"), QDateTime::currentSecsSinceEpoch());
        // Newest means added last: the place in the list does not depend on create_time.
        m_posts.prepend(Post{fields, {}, {}, {}});
        return identifierOf(fields.value(QLatin1String("tid")));
    }

    // Compares tids as text and returns the first match from the front, or -1. An empty tid
    // matches nothing, so a request without one is answered like an unknown post. Expects m_mutex
    // to be held.
    qsizetype indexOf(const QString &tid) const
    {
        for (qsizetype i = 0; i < m_posts.size(); ++i) {
            if (!tid.isEmpty() && identifierOf(m_posts.at(i).fields.value(QLatin1String("tid"))) == tid)
                return i;
        }
        return -1;
    }

    // The pointer to member picks the list to copy, so likers() and starrers() share one locked
    // lookup. An unknown tid gives an empty list.
    QStringList member(const QString &tid, QStringList Post::*list) const
    {
        std::lock_guard lock(m_mutex);
        const qsizetype i = indexOf(tid);
        return i < 0 ? QStringList() : m_posts.at(i).*list;
    }

    // Works on a copy, so the merged counts are never written back and cannot add up over repeated
    // listings. A post added with like_count 5 and then liked by two users shows 7; a missing
    // count starts from 0.
    QJsonObject listed(const Post &p, const QString &viewerID) const
    {
        QJsonObject o = p.fields;
        const qint64 addedLikes = p.fields.value(QLatin1String("like_count")).toInteger();
        const qint64 addedReplies = p.fields.value(QLatin1String("reply_count")).toInteger();
        o.insert(QStringLiteral("like_count"), addedLikes + p.likers.size());
        o.insert(QStringLiteral("reply_count"), addedReplies + p.replies.size());
        o.insert(QStringLiteral("is_like"), p.likers.contains(viewerID) ? 1 : 0);
        o.insert(QStringLiteral("is_star"), p.starrers.contains(viewerID) ? 1 : 0);
        o.insert(QStringLiteral("is_following"), m_follows.value(viewerID).contains(authorOf(p.fields)) ? 1 : 0);
        return o;
    }

    // Option 0 with a tid continues after that post; everything else, including option 0 without a
    // tid, gives the first page. If the tid sits at index 4, the page covers indexes 5 to 14.
    // Because the place is found by tid, posts added in the meantime do not shift the next page.
    QJsonObject list(const files::Params &p, const AuthUser &user)
    {
        qsizetype start = 0;
        qsizetype size = kPageSize;
        if (p.integer(QStringLiteral("option"), 1) == 0 && !p.value(QStringLiteral("tid")).isEmpty()) {
            const qsizetype i = indexOf(p.value(QStringLiteral("tid")));
            if (i < 0)
                return noSuchPost();
            start = i + 1;
            size = kOlderPageSize;
        }
        QJsonArray page;
        for (qsizetype i = start; i < m_posts.size() && i < start + size; ++i)
            page.append(listed(m_posts.at(i), user.userID));
        return communityAccepted(QJsonObject{{QStringLiteral("list"), page}});
    }

    QJsonObject create(const files::Params &p, const AuthUser &user)
    {
        const auto body = checkedBody(p, {QStringLiteral("content")}, {QStringLiteral("visible")});
        if (!body)
            return badRequest(QStringLiteral("content, visible"));
        const QString content = body->value(QLatin1String("content")).toString();
        // Trimming is only for the test; the content is stored with its spaces.
        if (content.trimmed().isEmpty())
            return files::refusal(QStringLiteral("内容不能为空"), kBadRequest);
        const QJsonObject author{{QStringLiteral("uid"), user.userID.toLongLong()},
                                 {QStringLiteral("uname"), user.userName},
                                 {QStringLiteral("face"), user.face},
                                 {QStringLiteral("is_vip"), user.mark3 > 0 ? 1 : 0}};
        const QJsonArray elements{QJsonObject{{QStringLiteral("type"), 0}, {QStringLiteral("data"), content}}};
        // The text goes into elements, where topicsOf() finds it, and into list_content, which
        // topicsOf() does not read, so each topic in it is counted once.
        const QString tid = add(QJsonObject{{QStringLiteral("elements"), elements},
                                            {QStringLiteral("list_content"), content},
                                            {QStringLiteral("user"), author},
                                            {QStringLiteral("mark3"), user.mark3}});
        return communityAccepted(listed(m_posts.at(indexOf(tid)), user.userID));
    }

    // Puts the user in or out of one of a post's per-user lists.
    QJsonObject toggle(const files::Params &p, const AuthUser &user, const QString &flag, QStringList Post::*list)
    {
        const auto body = checkedBody(p, {QStringLiteral("tid")}, {flag});
        if (!body)
            return badRequest(QStringLiteral("tid, ") + flag);
        const qsizetype i = indexOf(body->value(QLatin1String("tid")).toString());
        if (i < 0)
            return noSuchPost();
        // Must be a reference into the stored post, since a copy would lose the change.
        QStringList &users = m_posts[i].*list;
        // Removing first makes repeats harmless: setting the flag twice leaves one entry, and
        // clearing one that was not set changes nothing.
        users.removeAll(user.userID);
        if (body->value(flag).toInt() == 1)
            users << user.userID;
        // Listed after the change, so the reply carries the new count and flag. The flag name must
        // be one that listed() writes, or its value would be missing here.
        const QJsonObject now = listed(m_posts.at(i), user.userID);
        return communityAccepted(QJsonObject{{QStringLiteral("like_count"), now.value(QLatin1String("like_count"))},
                                    {flag, now.value(flag)}});
    }

    QJsonObject like(const files::Params &p, const AuthUser &user)
    {
        return toggle(p, user, QStringLiteral("is_like"), &Post::likers);
    }

    QJsonObject star(const files::Params &p, const AuthUser &user)
    {
        return toggle(p, user, QStringLiteral("is_star"), &Post::starrers);
    }

    QJsonObject reply(const files::Params &p, const AuthUser &user)
    {
        const auto body = checkedBody(p, {QStringLiteral("tid"), QStringLiteral("content")}, {});
        if (!body)
            return badRequest(QStringLiteral("tid, content"));
        const qsizetype i = indexOf(body->value(QLatin1String("tid")).toString());
        if (i < 0)
            return noSuchPost();
        const QString content = body->value(QLatin1String("content")).toString();
        if (content.trimmed().isEmpty())
            return files::refusal(QStringLiteral("内容不能为空"), kBadRequest);
        // Appending keeps replies oldest first, the order replyList() pages in. Reply numbers run
        // across all posts, starting at 50001, and the tid is copied from the post so that it
        // keeps the JSON type it has there.
        m_posts[i].replies << QJsonObject{{QStringLiteral("id"), ++m_nextReplyID},
                                          {QStringLiteral("tid"), m_posts.at(i).fields.value(QLatin1String("tid"))},
                                          {QStringLiteral("uid"), user.userID},
                                          {QStringLiteral("uname"), user.userName},
                                          {QStringLiteral("content"), content},
                                          {QStringLiteral("create_time"), QDateTime::currentSecsSinceEpoch()}};
        return communityAccepted();
    }

    QJsonObject replyList(const files::Params &p, const AuthUser &)
    {
        const qsizetype i = indexOf(p.value(QStringLiteral("tid")));
        if (i < 0)
            return noSuchPost();
        const QList<QJsonObject> &all = m_posts.at(i).replies;
        // A negative offset counts as 0 and the limit is held between 1 and 100. With 25 replies,
        // offset 20 and limit 20 give the last five, and count still says 25; an offset past the
        // end gives an empty list.
        const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset")));
        const qint64 limit = std::clamp<qint64>(p.integer(QStringLiteral("limit"), kPageSize), 1, 100);
        QJsonArray page;
        for (qint64 r = offset; r < all.size() && r < offset + limit; ++r)
            page.append(all.at(r));
        return communityAccepted(QJsonObject{{QStringLiteral("list"), page}, {QStringLiteral("count"), qint64(all.size())}});
    }

    QJsonObject topics(const files::Params &, const AuthUser &)
    {
        // A QHash has no dependable order, so topics are also noted as first met, going from the
        // newest post to the oldest.
        QStringList order;
        QHash<QString, qint64> counts;
        for (const Post &post : m_posts) {
            for (const QString &topic : topicsOf(post.fields)) {
                if (!counts.contains(topic))
                    order << topic;
                ++counts[topic];
            }
        }
        // The sort is stable, so topics with equal counts stay in the order first met, the one
        // from the newer post ahead.
        std::stable_sort(order.begin(), order.end(),
                         [&](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });
        QJsonArray list;
        for (const QString &topic : order)
            list.append(QJsonObject{{QStringLiteral("name"), topic}, {QStringLiteral("count"), counts.value(topic)}});
        return communityAccepted(QJsonObject{{QStringLiteral("list"), list}});
    }

    QJsonObject follow(const files::Params &p, const AuthUser &user)
    {
        QJsonParseError status{};
        const QJsonDocument document = QJsonDocument::fromJson(p.rawBody, &status);
        // Read before the checks below, which is fine because a failed parse gives an empty object
        // and so an empty target. It does not go through checkedBody(), which would insist on
        // user_id being text.
        const QString target = identifierOf(document.object().value(QLatin1String("user_id")));
        if (status.error != QJsonParseError::NoError || !document.isObject() || target.isEmpty()
            || !p.values.contains(QStringLiteral("user_id")))
            return badRequest(QStringLiteral("user_id"));
        if (target == user.userID)
            return files::refusal(QStringLiteral("不能关注自己"), kBadRequest);
        QStringList &followed = m_follows[user.userID];
        // Following someone again is accepted but changes nothing, so the list keeps the order of
        // the first follows.
        if (!followed.contains(target))
            followed << target;
        return communityAccepted();
    }

    // Guards the posts, the follows and both counters; mutable so that the const readers can lock
    // it.
    mutable std::mutex m_mutex;
    QList<Post> m_posts; // newest first
    // From a user to the users they follow.
    QHash<QString, QStringList> m_follows;
    // The last number given out, raised before use: the first fresh tid is 880001.
    qint64 m_nextID = 880000;
    qint64 m_nextReplyID = 50000;
};

} // namespace

void installCommunityEndpoints(VexoService &service)
{
    auto community = std::make_shared<CommunityImpl>();
    community->install(service);
    std::lock_guard lock(service.state().mutex);
    // Stored as a pointer to the interface because communityStandin() asks the QVariant for
    // exactly that type. This entry is also what keeps the object alive for the routes once the
    // local pointer is gone.
    service.state().values[kCommunityStateKey] = QVariant::fromValue(std::shared_ptr<CommunityStandin>(community));
}

// The lock covers only the lookup; calls on the returned store are guarded by its own mutex. The
// reference holds as long as the entry stays in the service state.
CommunityStandin &communityStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kCommunityStateKey).value<std::shared_ptr<CommunityStandin>>();
}

} // namespace standin
