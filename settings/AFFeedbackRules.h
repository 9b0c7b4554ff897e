#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

// The plain rules of the help window: the feedback count, the feedback post, its reply, and the
// history page's Cookie header and message page.
namespace AFFeedbackRules {

// Notification posted after a successful feedback post; the history page reloads on it.
inline const QString RefreshFeedbackListNotification = QStringLiteral("RefreshFeedbackList");

// Whether a "/user/feedback_count" reply gives the history tab: a JSON object whose `data` object
// has a `count` (a number or numeric text) above 0. Anything else: no.
bool replyHasFeedbackHistory(const QByteArray &reply);

// The fields of one feedback post.
struct FeedbackPost {
    QString text; // title and content, as typed
    QString userID;
    QString systemVersion; // the system's human-readable version
    QString appVersion;
    std::optional<QString> category; // the selected service's title, when one is selected
};
QJsonObject feedbackFields(const FeedbackPost &post);
// The fields as one compact JSON object in UTF-8.
QByteArray feedbackBody(const FeedbackPost &post);
// The system's human-readable version ("Debian GNU/Linux 12 (bookworm)").
QString systemVersion();

// What the user is told about a post's outcome.
struct SubmitOutcome {
    bool success = false;
    QString message; // the alert's message
    QString informative; // the alert's informative text
};
// `error` is the request's failure description when it failed; `reply` the reply's bytes.
SubmitOutcome outcomeForReply(const std::optional<QString> &error, const QByteArray &reply);

// "name=value; name=value" in the pairs' order; empty for no pairs.
QString cookieHeader(const QMap<QString, QString> &pairs);

// A small local page showing `message` as a heading; the text is escaped (markup shows literally).
QString messagePage(const QString &message);

} // namespace AFFeedbackRules
