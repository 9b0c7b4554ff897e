#pragma once

// The native social page's lists on the stand-in service: community topics, the private-message
// contact list and the two activities' remaining counts.
//
//   feedback    GET /mapp/?m=get_topics&offset=&limit=      data.list: the topics store, one page
//                                                            (offset default 0, limit 1-100,
//                                                            default 20), data.count: all topics
//   privatemsg  GET /api/1.0/web/2.0/contact/ls              data.list: the caller's conversations
//                                                            {name, message, time, unread}
//   activities  GET /api/1.0/web/1.0/act2024qzt/get_act_info data {throw_num, collect_num}
//   activities  GET /api/1.0/web/1.0/act2024wkn/get_act_info data {leaving_num, leaving_aid_num}
//
// Every request needs a live login session (HTTP 401 without one). Scripted replies by path
// (RemoteTree::script; "/mapp/" for the topics) come first. A user who has none of their own is
// given the sample conversations and counts on the first read; the topics store starts with a few
// sample topics.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

class VexoService;

class SocialPageStandin {
public:
    static const QString kTopicsPath; // "/mapp/" (with m=get_topics)
    static const QString kContactsPath; // "/api/1.0/web/2.0/contact/ls"
    static const QString kFirstActivityPath; // ".../act2024qzt/get_act_info"
    static const QString kSecondActivityPath;

    virtual ~SocialPageStandin() = default;

    virtual void setTopics(const QList<QJsonObject> &topics) = 0;
    virtual QList<QJsonObject> topics() const = 0;
    virtual void setConversations(const QString &userID, const QList<QJsonObject> &conversations) = 0;
    virtual QList<QJsonObject> conversations(const QString &userID) const = 0;
    // The "data" of an activity path's reply for that user, as stored.
    virtual void setActivityData(const QString &userID, const QString &path, const QJsonObject &data) = 0;
    virtual QJsonObject activityData(const QString &userID, const QString &path) const = 0;

    // The next request to `path` reads the state at once and holds its reply back for `delay`.
    virtual void delayNextReply(const QString &path, std::chrono::milliseconds delay) = 0;
    // How many replies to `path` have read the state (delayed ones included, before their wait).
    virtual int preparedReplies(const QString &path) const = 0;
};

SocialPageStandin &socialPageStandin(VexoService &service);

// The topics request of the feedback host's "/mapp/" route (the route dispatches on "m").
void answerCommunityTopics(VexoService &service, const httplib::Request &request, httplib::Response &response);

} // namespace standin
