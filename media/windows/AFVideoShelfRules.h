#pragma once

#include "net/webview/AFWebTypes.h"
#include "platform/cookie_store.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What the video-shelf page decides without its web view: the page's address, which of the
// process's cookies it hands to its view, where a navigation goes, the toolbar's title and the
// script that hides the site's own left panel.
namespace AFVideoShelfRules {

inline const QString kDefaultTitle = QStringLiteral("视频书架");

// "/storage/videoshelf" on the video-shelf host, always over https.
QUrl shelfPageURL();

// The cookies whose domain is the service's domain or a sub-domain of it (label-wise: not
// "evilvexo.com", not "vexo.com.evil.net"), each as the web view's store takes it: same name,
// value, path, secure flag and expiry; the domain unchanged, except that a numeric address loses
// the leading dot the store would refuse.
QList<AFWebCookie> serviceCookies(const QList<platform::HTTPCookie> &cookies);
// The address the store is told a cookie comes from: its domain, over https when it is secure.
QUrl cookieOrigin(const AFWebCookie &cookie);

enum class NavigationDecision {
    Allow, // load in the page's view
    OpenInBrowser, // cancel here, open in the default browser
    Cancel, // cancel, open nothing
};
// The service's domain loads in the view. A link to any other host is cancelled: an http(s)
// address goes to the default browser, any other scheme (file:, a custom one) nowhere. Every
// other navigation (form, script, redirect) loads in the view.
NavigationDecision decideNavigation(const QUrl &url, AFWebNavigationKind kind);

// The toolbar's title for the result of evaluating "document.title": none when the evaluation
// failed, the default title for an empty one.
std::optional<QString> titleForDocumentTitle(const AFWebScripts::Result &result);

// The script evaluated 1.0 s after each finished navigation: it writes the page's structure to
// the console and hides the site's left panel now, at intervals and after the page adds nodes.
QString panelHidingScript();

} // namespace AFVideoShelfRules
