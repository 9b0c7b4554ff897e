#pragma once

#include <QString>

#include <memory>

class AFWebView;
class QObject;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
namespace platform::ui {
struct Rect;
}

// What a new web view is made with: the application's one persistent web profile, scripts on,
// and scripts not allowed to open windows on their own.
struct AFWebViewConfiguration {
    QWebEngineProfile *profile = nullptr;
    QString applicationNameForUserAgent; // the web-view user agent
    bool javaScriptEnabled = true;
    bool javaScriptCanOpenWindowsAutomatically = false;
    // False leaves the profile's user agent as the engine makes it.
    bool customUserAgent = true;
    // False leaves the page's script dialogs (alert, confirm, prompt) unanswered: nothing shows.
    bool answersScriptDialogs = true;
};

// Makes the embedded web views look like the service's own desktop client to the service's pages.
// Every view shares one persistent profile ("Halvern": cookies and storage under the
// application-support folder, cache under the caches folder) whose user agent is
// AFCryptoUtility::getWebViewUserAgent(). Main thread only.
class AFWebViewHelper {
public:
    AFWebViewHelper() = delete;

    // The persistent profile, made on first use; lives until the application object goes.
    static QWebEngineProfile *standardProfile();
    // The persistent profile of the main window's hosted service pages ("HalvernPages": storage
    // readable by the user only), with the engine's own user agent; made on first use.
    static QWebEngineProfile *hostedPagesProfile();
    // A configuration on that profile: scripts on, no windows, no custom user agent, script
    // dialogs unanswered.
    static std::shared_ptr<AFWebViewConfiguration> hostedPagesConfiguration();
    // A new configuration record each call.
    static std::shared_ptr<AFWebViewConfiguration> standardWebViewConfiguration();
    // Applies a configuration's script settings to a page.
    static void applyConfiguration(QWebEnginePage *page, const AFWebViewConfiguration &configuration);
    // Gives the page's profile the web-view user agent and logs it; nothing for a null page.
    static void configureWebViewUserAgent(QWebEnginePage *page);
    // A new page on the standard profile with the standard configuration and the user agent set;
    // the window code shows it in a view of its own.
    static QWebEnginePage *createWebPage(QObject *parent = nullptr);
    // A new web view with that frame (origin at the bottom left of `parent`), the standard
    // configuration, the web-view user agent, magnification and back/forward navigation allowed.
    // A widget: defined in the windows target (net/webview/windows, halvern_net_webview_windows).
    static AFWebView *createWebViewWithFrame(const platform::ui::Rect &frame, QWidget *parent = nullptr);
};
