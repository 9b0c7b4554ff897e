#pragma once

#include "net/webview/AFWebTypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>

class QWidget;

// A web view of the service's pages (the main window's hosted pages, the document preview), as the
// windows see it. The web engine is large and slow to start, so it is not part of the executable:
// the views come from a module loaded on first use (createHostedWebView), and the windows talk to
// them through this face only.
//
// The object is a child of its view and goes with it.
class AFHostedWebView : public QObject {
public:
    using QObject::QObject;
    ~AFHostedWebView() override = default;

    // The widget to show; owned by its Qt parent.
    virtual QWidget *view() const = 0;
    // Presses within this many points of the top edge move the window.
    virtual void setDraggableAreaHeight(double height) = 0;
    virtual void load(const QUrl &url) = 0;
    // Called after each navigation of the main frame ends, with whether it succeeded.
    virtual void setLoadFinishedHandler(std::function<void(bool ok)> handler) = 0;

    // The main frame's load events, finer than the handler above. A navigation stopped because a
    // newer one began (or by stop()) is neither a finish nor a failure: only `started` of the
    // newer one follows.
    struct LoadEvents {
        std::function<void()> started;
        std::function<void(double fraction)> progress; // 0.0 to 1.0
        std::function<void()> finished;
        std::function<void(const QString &description)> failed;
    };
    virtual void setLoadEvents(LoadEvents events) = 0;
    virtual void stop() = 0;

    virtual void addUserScript(const AFWebScripts::UserScript &script) = 0;
    virtual void removeAllUserScripts() = 0;
    // Runs statements in the main frame; `done` learns whether they threw (see AFWebScripts).
    virtual void evaluate(const QString &script, std::function<void(const AFWebScripts::Result &)> done = {}) = 0;

    // Sets a cookie into the view's profile for pages of `origin`; `done(name, stored)` runs once,
    // on the main thread. False, and no call, when the cookie cannot be made.
    virtual bool setCookie(const AFWebCookie &cookie, const QUrl &origin,
                           std::function<void(const QString &name, bool stored)> done) = 0;
    // Deletes every cookie of the view's profile (every view on that profile loses them).
    virtual void deleteAllCookies() = 0;

    // Navigations of the main frame as a window controller follows them. `provisionalFailed`
    // gets the HTTP status when the server answered with an error status (0 otherwise) and a
    // text that names it ("HTTP 401 Unauthorized", or the engine's description of the failure).
    struct NavigationEvents {
        std::function<void()> provisionalStarted;
        // The page began to arrive (the first progress of the navigation).
        std::function<void()> committed;
        std::function<void(const QUrl &url, const QString &title)> finished;
        std::function<void(int httpStatus, const QString &description)> provisionalFailed;
    };
    virtual void setNavigationEvents(NavigationEvents events) = 0;

    // Answers the page's alert and confirm dialogs (both run while the page waits). Without a
    // handler the view's own behaviour applies.
    struct ScriptDialogs {
        std::function<void(const QString &message)> alert;
        std::function<bool(const QString &message)> confirm;
    };
    virtual void setScriptDialogs(ScriptDialogs dialogs) = 0;

    // Pages that ask for a new window (a link with a target of its own, window.open) load in
    // this view instead; no second view is made. Off: such requests are refused.
    virtual void setOpensNewWindowsInPlace(bool inPlace) = 0;
    // Decides each main-frame navigation the page starts (links, forms, redirects by script),
    // told how it came about; false refuses it. Loads made through load(), back() and reload()
    // are not asked.
    using LinkPolicy = std::function<bool(const QUrl &url, AFWebNavigationKind kind)>;
    virtual void setLinkPolicy(LinkPolicy policy) = 0;

    // Headers added to the main frame's requests whose address `sendTo` accepts. Every hop of a
    // redirect is asked again: a hop it refuses goes without them. Empty headers: none added.
    using Header = QPair<QByteArray, QByteArray>;
    virtual void setRequestHeaders(QList<Header> headers, std::function<bool(const QUrl &url)> sendTo) = 0;
    // Shows a page made here (no base address: it reaches nothing of the service).
    virtual void setHtml(const QString &html) = 0;

    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual void back() = 0;
    virtual void reload() = 0;
};

// The profile a new view is made on.
enum class AFHostedWebProfile {
    HostedPages, // the main window's hosted pages: engine user agent, script dialogs unanswered
    Standard,    // the application's persistent profile: web-view user agent, script dialogs answered
};

// A new view on the hosted pages' profile (scripts on, no windows, no script dialogs). Loads the
// web-page module the first time; nullptr, logged, when it cannot be loaded. Main thread only.
AFHostedWebView *createHostedWebView();
// A new view on the given profile (scripts on, no windows opened by scripts on their own).
AFHostedWebView *createHostedWebView(AFHostedWebProfile profile);

// The web engine's command-line flags (QTWEBENGINE_CHROMIUM_FLAGS) with the views' language
// (kAFWebLanguage) added, unless they name a language already. The engine reads them when it
// starts; the loader sets them before it loads the module.
QByteArray hostedWebEngineFlags(const QByteArray &flags);

// Whether the web-page module is loaded in this process.
bool hostedWebViewsLoaded();
