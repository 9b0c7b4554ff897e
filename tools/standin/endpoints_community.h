#pragma once

// The stand-in service's community host: one post store shared by every user, with likes, stars,
// replies and follows kept per user.
//
//   GET  /api/1.0/web/1.0/topic/index          option 1: the newest 20 posts; option 0 with tid: the
//                                              10 older than that post -> data.list
//   POST /api/1.0/ios/1.0/topic/create         JSON {content, visible} -> data: the new post
//   POST /api/1.0/ios/1.0/topic/like           JSON {tid, is_like 1|0} -> data {like_count, is_like}
//   POST /api/1.0/ios/1.0/my_star/star         JSON {tid, is_star 1|0}
//   POST /api/1.0/ios/1.0/topic/reply          JSON {tid, content}
//   GET  /api/1.0/ios/1.0/topic/get_reply_list tid, offset, limit -> data.list (oldest first), data.count
//   GET  /api/1.0/ios/1.0/subject/sub_list     -> data.list: {name, count} of the posts' topics, most used first
//   POST /api/1.0/web/1.0/follow/follow_user   JSON {user_id}
//
// A post as listed for a user: the fields it was added with (elements, pic, user, ...), plus "tid"
// (a number), "create_time", "like_count", "reply_count" (the added counts plus the real ones),
// "is_like", "is_star" (1 when this user did) and "is_following" (1 when this user follows the
// author). JSON bodies are checked: another content type, a body that is not an object or a member
// of the wrong kind answer state false with "error". An unknown tid answers state false with
// "error"; a request without a live login session answers HTTP 401. Scripted replies by path
// (RemoteTree::script) come first.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

class CommunityStandin {
public:
    virtual ~CommunityStandin() = default;

    // Puts a post in front of the list: the fields as given, plus "tid" (a fresh number when
    // missing) and "create_time" (now) when missing. Returns the tid as text.
    virtual QString addPost(QJsonObject fields) = 0;
    // The post as `viewerID` would see it listed; an empty object for an unknown tid.
    virtual QJsonObject post(const QString &tid, const QString &viewerID) const = 0;
    // Every tid, newest first.
    virtual QStringList postIDs() const = 0;
    virtual QStringList likers(const QString &tid) const = 0;
    virtual QStringList starrers(const QString &tid) const = 0;
    virtual QList<QJsonObject> replies(const QString &tid) const = 0;
    // The users `userID` follows, in the order followed.
    virtual QStringList follows(const QString &userID) const = 0;
};

// The community host of `service` (made when its endpoints are installed).
CommunityStandin &communityStandin(VexoService &service);

} // namespace standin
