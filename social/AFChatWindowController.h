#pragma once

#include "platform/ui/progress_indicator.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

// The chat window ("我聊"): the service's chat page in a window of its own, signed in with the
// current user's login cookies. The window is made with the controller and kept when closed; each
// showChatWindow() sets the cookies again, loads the page once they are stored and brings the
// window to the front.
//
//   created ──showChatWindow (user)──> shown ──close / no user / expired login──> closed
//      ^                                   ^                                        │
//      └── (hidden, nothing loaded)        └────────────── showChatWindow ──────────┘
//
// A load the server refuses with 401 means the login expired: the local login is cleared, the
// window closes and the application is told ("chat_cookie_expired") on the next turn.
class AFChatWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFChatWindowController(QObject *parent = nullptr);
    ~AFChatWindowController() override;

    QWidget *window() const { return m_window; }
    AFHostedWebView *chatWebView() const { return m_chatWebView; }
    platform::ui::ProgressIndicator *loadingIndicator() const { return m_loadingIndicator; }

    void showChatWindow();
    // The login check and cookie hand-over: false (after the "未登录" alert, window closed) when
    // nobody is signed in; otherwise the cookies are handed to the store and `load` runs once
    // they are stored.
    bool setupCookiesForWebView(std::function<void()> load);

    // The chat page: "/?ac=chat" on the message host, over https.
    static QUrl chatPageURL();

private:
    void setupWindow();
    void setupWebView();
    void setupLoadingIndicator();

    void webViewDidStartProvisionalNavigation();
    void webViewDidFinishNavigation();
    void webViewDidFailProvisionalNavigation(int httpStatus, const QString &description);
    void handleExpiredSession();
    void setLoading(bool loading);

    QPointer<QWidget> m_window;
    QPointer<AFHostedWebView> m_chatWebView;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
};
