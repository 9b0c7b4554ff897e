#pragma once

#include "net/webview/AFWebTypes.h"

#include <QObject>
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
};

// A new view on the hosted pages' profile (scripts on, no windows, no script dialogs). Loads the
// web-page module the first time; nullptr, logged, when it cannot be loaded. Main thread only.
AFHostedWebView *createHostedWebView();

// Whether the web-page module is loaded in this process.
bool hostedWebViewsLoaded();
