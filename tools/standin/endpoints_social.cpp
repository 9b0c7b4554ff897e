/*
 * Serves the chat page and the community pages as HTML built for the user whom the request's
 * Cookie header identifies. One SocialState per service, made on first use, holds messages and
 * posts by user ID; the SocialStandin methods and the handlers share it under its mutex. Handlers
 * copy what they need under the lock and build the page afterwards. A sent chat message is stored
 * and answered with a redirect, so the GET that follows shows it, while community posts come in
 * through addPost.
 */
#include "tools/standin/endpoints_social.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QMap>
#include <QUrlQuery>

namespace standin {

namespace {

struct SocialState {
    std::mutex mutex;
    int chatStatus = 0;
    QMap<QString, QStringList> messages; // by user: the first conversation's messages
    QMap<QString, QStringList> posts;    // by user, oldest first
};

// The service's lock covers both the lookup and the insert, so two first callers at once end up
// with the same object. It is released on return, before callers take the SocialState's own mutex.
std::shared_ptr<SocialState> socialState(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    const QString key = QStringLiteral("social.state");
    auto it = state.values.find(key);
    if (it == state.values.end()) {
        auto created = std::make_shared<SocialState>();
        state.values[key] = QVariant::fromValue(created);
        return created;
    }
    return it->second.value<std::shared_ptr<SocialState>>();
}

// Turns <, >, & and double quotes into entities, so a message such as <b>hi</b> appears as typed
// text and not as markup.
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// Gives no user when the Cookie header matches none; a missing header is looked up as an empty
// string.
std::optional<AuthUser> caller(VexoService &service, const httplib::Request &request)
{
    return authStandin(service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
}

// The folder part of the request path in front of `suffix` (the role's prefix on a shared server).
std::string prefixBefore(const std::string &path, const std::string &suffix)
{
    // The last match counts. "/msg/" with suffix "/" gives "/msg", "/site/home/userhome" with
    // "/home/" gives "/site", and plain "/" gives an empty prefix. Links built from the result
    // stay under the same prefix as the request.
    const auto at = path.rfind(suffix);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

QString chatPage(const AuthUser &user, const QStringList &messages, const std::string &prefix)
{
    QString list;
    for (const QString &message : messages)
        list += QStringLiteral("<li class=\"message\">%1</li>").arg(escaped(message));
    const QString base = QString::fromStdString(prefix);
    // All four values go into one arg() call, which fills the markers in a single pass. With
    // chained calls, a message containing "%4" would have that text replaced by the prefix. A new
    // percent sign followed by a digit in this template would be taken as a marker.
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>我聊</title></head>
<body style="margin:0;font-family:sans-serif">
<div id="chatHeader" style="height:60px;background:#f2f4f8;padding:0 20px;line-height:60px">我聊 · %1</div>
<div style="display:flex">
<ul id="conversations" style="width:240px;margin:0;padding:10px;list-style:none;border-right:1px solid #ddd">
<li class="conversation" id="conversation1">客服小助手</li><li class="conversation">好友 %2</li></ul>
<div style="flex:1;padding:10px">
<ul id="messages">%3</ul>
<form id="sendForm" method="post" action="%4/?ac=chat_send">
<input id="messageText" name="text" type="text"><button id="sendButton" type="submit">发送</button></form>
<a id="blankLink" href="%4/?ac=chat&amp;view=detail" target="_blank">在新窗口打开</a>
<button id="alertButton" onclick="alert('你好')">提示</button>
<button id="confirmButton" onclick="document.getElementById('confirmResult').textContent = String(confirm('确定删除吗？'))">确认</button>
<span id="confirmResult"></span>
<div id="view"></div>
</div></div></body></html>)HTML")
        .arg(escaped(user.userName.isEmpty() ? user.userID : user.userName), escaped(user.userID), list, base);
}

// Nothing is filled into this page, so it is a plain character array handed to the response as it
// is.
const char kLoginPage[] = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>请登录</title></head>
<body><form id="login">账号 <input name="account"> 密码 <input name="password" type="password"></form></body></html>)HTML";

QString homePage(const QString &section, const QStringList &posts)
{
    QString list;
    // Posts are stored oldest first; walking backwards puts the newest on top.
    for (auto it = posts.crbegin(); it != posts.crend(); ++it)
        list += QStringLiteral("<div class=\"post\">%1</div>").arg(escaped(*it));
    // The placeholder contains 请登录, which is also the login page's title, although the caller is
    // signed in here. Searching the body for those words does not tell the two pages apart; the
    // title does.
    if (list.isEmpty())
        list = QStringLiteral("<div class=\"post empty\">还没有动态，说说你的新鲜事。请登录后发布的内容会显示在这里。</div>");
    // The section name fills %1 in both the title and the heading. As in chatPage, one arg() call
    // takes both values, so marker-like text inside a post is left alone.
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>江湖 - %1</title>
<style>
body { margin: 8px; font-family: sans-serif; }
.container-frame { display: flex; width: 1000px; }
.container-sidebar { width: 180px; background: #dfe6f3; height: 500px; }
.container-main { display: flex; flex: 1; }
.main-sidebar { width: 160px; background: #eee; }
.main-master { width: 600px; float: left; background: #fff; }
.float-btn { position: fixed; right: 10px; bottom: 10px; width: 60px; height: 60px; background: #f60; }
.mini-program-upgrade { position: fixed; left: 10px; bottom: 10px; width: 120px; height: 40px; background: #6c6; }
.post { border-bottom: 1px solid #eee; padding: 12px 0; }
</style></head>
<body>
<div class="container-frame" id="frame">
  <div class="container-sidebar" id="frameSidebar">导航</div>
  <div class="container-main" id="main">
    <div class="main-sidebar" id="mainSidebar">推荐</div>
    <div class="left-nav-panel" id="leftNav">左侧导航</div>
    <div class="main-master" id="master"><h2 id="section">%1</h2><div class="content-wrapper">%2</div></div>
  </div>
</div>
<div class="float-btn" id="floatButton">发帖</div>
<div class="mini-program-upgrade" id="upgrade">小程序</div>
<script>
setTimeout(function () {
  var late = document.createElement('div');
  late.className = 'sidebar-nav';
  late.id = 'lateSidebar';
  late.textContent = '稍后加入的侧栏';
  document.getElementById('main').appendChild(late);
}, 300);
</script>
</body></html>)HTML")
        .arg(escaped(section), list);
}

QString sectionOf(const httplib::Request &request)
{
    // The path is tested before the parameter, so "/home/userhome?top_select=8" still gives 我的主页.
    if (request.path.find("/home/userhome") != std::string::npos)
        return QStringLiteral("我的主页");
    const std::string select = request.has_param("top_select") ? request.get_param_value("top_select") : std::string();
    if (select == "8")
        return QStringLiteral("关注");
    if (select == "3")
        return QStringLiteral("热门");
    if (select == "9")
        return QStringLiteral("我的");
    // A missing top_select and any value not handled above both end up here.
    return QStringLiteral("首页");
}

} // namespace

// The status holds for all users of this service, not for one, and stays until it is set back to
// 0.
void SocialStandin::setChatStatus(VexoService &service, int status)
{
    auto state = socialState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->chatStatus = status;
}

QStringList SocialStandin::chatMessages(VexoService &service, const QString &userID)
{
    auto state = socialState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    // Returns a copy. value() gives an empty list for an unknown user without adding an entry for
    // them.
    return state->messages.value(userID);
}

void SocialStandin::addPost(VexoService &service, const QString &userID, const QString &text)
{
    auto state = socialState(service);
    std::lock_guard<std::mutex> lock(state->mutex);
    // The first post creates the user's list. New posts must go at the end, because homePage
    // relies on that order. Unlike a chat message, the text is stored untrimmed, even when empty.
    state->posts[userID] << text;
}

void installSocialEndpoints(VexoService &service)
{
    // The handlers keep this pointer and use it on each request, so the service must outlive its
    // routes.
    VexoService *serviceRef = &service;
    const QString message = QStringLiteral("message");
    service.route(message, QStringLiteral("GET"), QStringLiteral("/"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      auto state = socialState(*serviceRef);
                      int status = 0;
                      QStringList messages;
                      const auto user = caller(*serviceRef, request);
                      {
                          // Status and messages are read under one lock, which ends before the
                          // page is built.
                          std::lock_guard<std::mutex> lock(state->mutex);
                          status = state->chatStatus;
                          if (user)
                              messages = state->messages.value(user->userID);
                      }
                      // The forced status is checked before the login, so callers without a
                      // session get it as well.
                      if (status != 0) {
                          response.status = status;
                          response.set_content("<html><body>服务暂不可用</body></html>", "text/html; charset=utf-8");
                          return;
                      }
                      // No user gives 401 whatever ac says; a signed-in caller gets 404 for an ac
                      // other than "chat". A request without ac counts as the chat page.
                      if (!user || (request.has_param("ac") && request.get_param_value("ac") != "chat")) {
                          response.status = user ? 404 : 401;
                          response.set_content(user ? "Not Found" : "Unauthorized", "text/plain");
                          return;
                      }
                      QString page = chatPage(*user, messages, prefixBefore(request.path, "/"));
                      const bool detail = request.has_param("view") && request.get_param_value("view") == "detail";
                      // Fills the empty view element after the page is built. Messages cannot
                      // match the searched text, since their angle brackets are already escaped.
                      // Without view=detail the element stays empty.
                      page.replace(QStringLiteral("<div id=\"view\"></div>"),
                                   QStringLiteral("<div id=\"view\">%1</div>").arg(detail ? QStringLiteral("详情") : QString()));
                      response.set_content(page.toStdString(), "text/html; charset=utf-8");
                  });
    service.route(message, QStringLiteral("POST"), QStringLiteral("/"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      const auto user = caller(*serviceRef, request);
                      if (!user) {
                          response.status = 401;
                          return;
                      }
                      // QUrlQuery does not read "+" as a space, so that is done first, on the
                      // still encoded body. A typed plus arrives as %2B and survives:
                      // "text=a+b%2Bc" becomes "a b+c".
                      const QUrlQuery form(QString::fromStdString(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
                      const QString text = form.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded).trimmed();
                      // Text that is blank after trimming is not stored, but the caller is still
                      // redirected.
                      if (!text.isEmpty()) {
                          auto state = socialState(*serviceRef);
                          std::lock_guard<std::mutex> lock(state->mutex);
                          state->messages[user->userID] << text;
                      }
                      const std::string prefix = prefixBefore(request.path, "/");
                      // A 303 makes the browser fetch the chat page with GET, so reloading it does
                      // not send the message again.
                      response.status = 303;
                      response.set_header("Location", prefix + "/?ac=chat");
                  });

    const QString site = QStringLiteral("site");
    service.route(site, QStringLiteral("GET"), QStringLiteral("/home/.*"),
                  [serviceRef](const httplib::Request &request, httplib::Response &response) {
                      const auto user = caller(*serviceRef, request);
                      if (!user) {
                          response.status = 302;
                          // Swaps the part from "/home/" on for "/login" and keeps the prefix:
                          // "/site/home/x" leads to "/site/login".
                          response.set_header("Location", prefixBefore(request.path, "/home/") + "/login");
                          return;
                      }
                      QStringList posts;
                      {
                          auto state = socialState(*serviceRef);
                          std::lock_guard<std::mutex> lock(state->mutex);
                          posts = state->posts.value(user->userID);
                      }
                      response.set_content(homePage(sectionOf(request), posts).toStdString(), "text/html; charset=utf-8");
                  });
    service.route(site, QStringLiteral("GET"), QStringLiteral("/login"),
                  [](const httplib::Request &, httplib::Response &response) {
                      response.set_content(kLoginPage, "text/html; charset=utf-8");
                  });
}

} // namespace standin
