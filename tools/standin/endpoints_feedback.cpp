/*
 * Plays the feedback service: a post count on the webapi host, and posting and a history page on
 * the feedback host. Posts live in memory per user, so one accepted by POST /mapp shows up in that
 * user's count and history page. The signed-in user is found from the Cookie header on each
 * request. The shared state is made on first use and kept in the service state; the service mutex
 * covers only that lookup, and the state's own mutex then guards its contents. The FeedbackStandin
 * functions change the same state from outside, to script the count reply, set a redirect or add
 * posts.
 */
#include "tools/standin/endpoints_feedback.h"

#include "tools/standin/codec.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_socialpage.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QMap>

#include <mutex>

namespace standin {

namespace {

// The mutex guards the other fields. Without a countReply the real count is sent, and with an
// empty historyRedirect the history page is shown.
struct FeedbackState {
    std::mutex mutex;
    std::optional<FeedbackStandin::ScriptedReply> countReply;
    QString historyRedirect;
    QMap<QString, QList<QJsonObject>> posts; // by user
};

// Finds the state or creates it. Both happen under one lock, so two first requests at the same
// time cannot end up with separate states. The service mutex is released on return, before callers
// lock the state's own.
std::shared_ptr<FeedbackState> feedbackState(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    const QString key = QStringLiteral("feedback.state");
    auto it = state.values.find(key);
    if (it == state.values.end()) {
        auto created = std::make_shared<FeedbackState>();
        state.values[key] = QVariant::fromValue(created);
        return created;
    }
    return it->second.value<std::shared_ptr<FeedbackState>>();
}

// Empty when the cookies belong to no signed-in user; a request without a Cookie header is looked
// up with an empty string.
std::optional<AuthUser> caller(VexoService &service, const httplib::Request &request)
{
    return authStandin(service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
}

// Sends compact JSON, or the same bytes passed through ecEncode when the request asked for an
// encoded reply.
void replyJson(httplib::Response &response, const QJsonObject &object, bool encoded)
{
    const std::string json = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    if (encoded)
        response.set_content(codec::ecEncode(json), "application/octet-stream");
    else
        response.set_content(json, "application/json; charset=utf-8");
}

const char kSignInPage[] = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>请登录</title></head>
<body><p id="signIn">请登录后查看反馈</p></body></html>)HTML";

} // namespace

// The scripted reply applies to all users until it is replaced; passing an empty optional brings
// back the real count.
void FeedbackStandin::scriptCountReply(VexoService &service, std::optional<ScriptedReply> reply)
{
    auto state = feedbackState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->countReply = std::move(reply);
}

void FeedbackStandin::setHistoryRedirect(VexoService &service, const QString &address)
{
    auto state = feedbackState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->historyRedirect = address;
}

// Returns a copy, so the caller can walk it without the lock. An unknown user gives an empty list
// and leaves no record.
QList<QJsonObject> FeedbackStandin::posts(VexoService &service, const QString &userID)
{
    auto state = feedbackState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->posts.value(userID);
}

// Stores the fields unchecked; the title rule is applied only by the POST handler. It takes the
// state's mutex itself, so it must not be called with that mutex held.
void FeedbackStandin::addPost(VexoService &service, const QString &userID, const QJsonObject &fields)
{
    auto state = feedbackState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->posts[userID] << fields;
}

void installFeedbackEndpoints(VexoService &service)
{
    VexoService *serviceRef = &service;
    service.route(QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/user/feedback_count"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      auto state = feedbackState(*serviceRef);
                      // Looked up before the state's mutex is taken, so that mutex is held only
                      // for the short copy below.
                      const auto user = caller(*serviceRef, request);
                      std::optional<FeedbackStandin::ScriptedReply> scripted;
                      qsizetype count = 0;
                      {
                          std::lock_guard<std::mutex> lock(state->mutex);
                          scripted = state->countReply;
                          if (user)
                              count = state->posts.value(user->userID).size();
                      }
                      // Only the presence of the parameter counts, not its value.
                      const bool encoded = request.has_param("k_ec");
                      // Comes before the sign-in test, so a scripted reply reaches callers who are
                      // not signed in as well. The body is sent as given and need not be valid
                      // JSON.
                      if (scripted) {
                          response.status = scripted->status;
                          const std::string body = scripted->body.toStdString();
                          response.set_content(encoded ? codec::ecEncode(body) : body, "application/json; charset=utf-8");
                          return;
                      }
                      if (!user) {
                          replyJson(response, {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("未登录")}}, encoded);
                          return;
                      }
                      replyJson(response, {{QStringLiteral("state"), true},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("count"), qint64(count)}}}},
                                encoded);
                  });

    service.route(QStringLiteral("feedback"), QStringLiteral("POST"), QStringLiteral("/mapp"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      const bool encoded = request.has_param("k_ec");
                      std::string plain = request.body;
                      if (encoded) {
                          const auto decoded = codec::ecDecode(request.body);
                          // A body that cannot be decoded gets a bare HTTP 400, unlike the later
                          // refusals, which carry a JSON error.
                          if (!decoded) {
                              response.status = 400;
                              return;
                          }
                          plain = *decoded;
                      }
                      // Reports the error in the JSON only; the HTTP status is left alone, so
                      // fail(404, ...) does not produce an HTTP 404.
                      const auto fail = [&](int code, const QString &text) {
                          replyJson(response, {{QStringLiteral("errno"), code}, {QStringLiteral("error"), text}}, encoded);
                      };
                      if (request.get_param_value("m") != "post_topic" || request.get_param_value("c") != "feedback") {
                          fail(404, QStringLiteral("未知接口"));
                          return;
                      }
                      const std::string contentType = request.get_header_value("Content-Type");
                      // Tests only the beginning of the header, so a trailing "; charset=UTF-8" is
                      // accepted. The body itself is JSON in spite of this form type.
                      if (contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
                          fail(400, QStringLiteral("内容类型错误"));
                          return;
                      }
                      const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(plain));
                      if (!document.isObject()) {
                          fail(400, QStringLiteral("数据格式错误"));
                          return;
                      }
                      // Sign-in is checked after the format, so a malformed body is answered with
                      // 400 even when nobody is signed in.
                      const auto user = caller(*serviceRef, request);
                      if (!user) {
                          fail(2, QStringLiteral("请先登录"));
                          return;
                      }
                      const QJsonObject fields = document.object();
                      // A missing title, one that is not a string and an empty one all read as an
                      // empty string here and are refused. A title of spaces passes.
                      if (fields.value(QStringLiteral("title")).toString().isEmpty()) {
                          fail(3, QStringLiteral("标题不能为空"));
                          return;
                      }
                      FeedbackStandin::addPost(*serviceRef, user->userID, fields);
                      replyJson(response, {{QStringLiteral("errno"), 0}}, encoded);
                  });

    service.route(QStringLiteral("feedback"), QStringLiteral("GET"), QStringLiteral("/mapp/"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      // This path is shared with the community topics, which are told apart by the
                      // "m" parameter and answered elsewhere.
                      if (request.get_param_value("m") == "get_topics") {
                          answerCommunityTopics(*serviceRef, request, response);
                          return;
                      }
                      auto state = feedbackState(*serviceRef);
                      QString redirect;
                      {
                          std::lock_guard<std::mutex> lock(state->mutex);
                          redirect = state->historyRedirect;
                      }
                      // The redirect comes before the sign-in test and so applies to every caller
                      // of the history page.
                      if (!redirect.isEmpty()) {
                          response.status = 302;
                          response.set_header("Location", redirect.toStdString());
                          return;
                      }
                      const auto user = caller(*serviceRef, request);
                      if (!user) {
                          response.set_content(kSignInPage, "text/html; charset=utf-8");
                          return;
                      }
                      QString rows;
                      // Titles are escaped, so "<b>" shows as text instead of becoming markup. A
                      // post added without a title gives an empty row.
                      for (const QJsonObject &post : FeedbackStandin::posts(*serviceRef, user->userID))
                          rows += QStringLiteral("<li class=\"feedback\">%1</li>")
                                      .arg(post.value(QStringLiteral("title")).toString().toHtmlEscaped());
                      // The rows go in with a single arg() call, which does not scan inserted text
                      // again, so a title containing "%1" comes through unchanged.
                      const QString page = QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>我的反馈</title></head>
<body style="font-family:sans-serif;margin:20px"><h3>我的反馈</h3><ul id="feedbackList">%1</ul></body></html>)HTML")
                                               .arg(rows);
                      response.set_content(page.toStdString(), "text/html; charset=utf-8");
                  });
}

} // namespace standin
