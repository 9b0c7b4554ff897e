#pragma once

// The community web pages: the chat page on the message host and the community section's pages
// under "/home/" on the site root.
//
//   message  GET  /?ac=chat            the caller's conversations and messages, a form posting
//                                      into them, a link with target="_blank", alert and confirm
//                                      buttons; 401 without a live session's cookies
//   message  POST /?ac=chat_send       form field "text": appended to the caller's first
//                                      conversation, then 303 back to the chat page
//   site     GET  /home/...            the community pages (types by path and "top_select"): the
//                                      container frame and its main column, side bars, floating
//                                      elements, a side bar the page adds after loading, the
//                                      caller's posts; without a live session a 302 to "login"
//   site     GET  /login               the sign-in page, titled "请登录"
//
// Every request is recorded with its Cookie header like any other.

#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

struct SocialStandin {
    // Answers the chat page with this status instead (0: the page as usual).
    static void setChatStatus(VexoService &service, int status);
    // The messages of a user's first conversation, oldest first.
    static QStringList chatMessages(VexoService &service, const QString &userID);
    // Adds a community post for a user (the pages list the caller's posts, newest first).
    static void addPost(VexoService &service, const QString &userID, const QString &text);
};

} // namespace standin
