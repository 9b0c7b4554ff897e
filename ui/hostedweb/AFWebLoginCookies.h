#pragma once

#include "net/webview/AFWebTypes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>

class AFHostedWebView;

// The signed-in user's login cookies as a web view's store takes them.
namespace AFWebLoginCookies {

// The domain the login cookies are set for: a leading dot and the service's domain (every host
// under it), or the address itself when the service's domain is a numeric address.
QString cookieDomain();

// One cookie per name and value: the service's cookie domain, path "/", sent over https only and
// kept for the session (never written to disk). Pairs without a name are left out.
QList<AFWebCookie> loginCookies(const QMap<QString, QString> &pairs);

// The current user's login-cookie pairs; empty without a user, a user ID or a cookie string.
QMap<QString, QString> currentUserCookiePairs();

// Sets `cookies` into the view's store for pages of `url`'s origin, then runs `load` once, after
// the store holds the last of them (or gave up on it). No cookies: `load` runs at once. A cookie
// the store cannot take is skipped. `load` runs on the main queue, never inside this call
// unless there is nothing to set.
void setCookiesThenLoad(AFHostedWebView *view, const QUrl &url, const QList<AFWebCookie> &cookies,
                        std::function<void()> load);

} // namespace AFWebLoginCookies
