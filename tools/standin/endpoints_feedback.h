#pragma once

// Feedback: the count on the webapi host, the post and the history page on the feedback host.
//
//   webapi    GET  /user/feedback_count               {"state":true,"data":{"count":N}}: the caller's
//                                                      stored posts (by the Cookie header); without a
//                                                      live session {"state":false,"error":"未登录"}
//   feedback  POST /mapp?m=post_topic&c=feedback&...  the JSON body (sent under the form content type,
//                                                      EC-decoded when the request carries k_ec), checked
//                                                      and stored per user: {"errno":0} or a non-zero
//                                                      errno with `error` (no user, no title)
//   feedback  GET  /mapp/?c=feedback&m=my_feedback    an HTML page of the caller's posts; a sign-in page
//                                                      without a live session
//
// Tests may script the count reply (status and body) and send the history page elsewhere by a 302.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace standin {

class VexoService;

struct FeedbackStandin {
    // The next count replies: this status and body instead of the caller's count (nullopt: as usual).
    struct ScriptedReply {
        int status = 200;
        QByteArray body;
    };
    static void scriptCountReply(VexoService &service, std::optional<ScriptedReply> reply);
    // The history page answers 302 to this address (empty: the page as usual).
    static void setHistoryRedirect(VexoService &service, const QString &address);
    // The posts a user has stored, oldest first (the fields as received).
    static QList<QJsonObject> posts(VexoService &service, const QString &userID);
    static void addPost(VexoService &service, const QString &userID, const QJsonObject &fields);
};

} // namespace standin
