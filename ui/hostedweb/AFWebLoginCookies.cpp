/*
 * Turns the signed-in user's name and value pairs into cookie records and holds a page load back
 * until a view's store is done with them. The waiting is left to an AFCookieLoadGate, which lives
 * as long as the callbacks that share it.
 */
#include "ui/hostedweb/AFWebLoginCookies.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "ui/hostedweb/AFCookieLoadGate.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>

namespace AFWebLoginCookies {

QString cookieDomain()
{
    const QString domain = AFServiceHosts::serviceDomain();
    // QHostAddress parses numeric addresses only, so a null result means a host name, which takes
    // the leading dot.
    if (QHostAddress(domain).isNull())
        return QLatin1Char('.') + domain;
    return domain;
}

QList<AFWebCookie> loginCookies(const QMap<QString, QString> &pairs)
{
    QList<AFWebCookie> cookies;
    const QString domain = cookieDomain();
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        AFWebCookie cookie;
        cookie.name = it.key();
        cookie.value = it.value();
        cookie.domain = domain;
        cookie.path = QStringLiteral("/");
        cookie.secure = true;
        // Without an expiry the cookie lasts for the session.
        cookie.expiry.reset();
        cookies << cookie;
    }
    return cookies;
}

QMap<QString, QString> currentUserCookiePairs()
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userID().toString().isEmpty() || user->cookie().isEmpty())
        return {};
    return user->loginCookiesDictionary();
}

void setCookiesThenLoad(AFHostedWebView *view, const QUrl &url, const QList<AFWebCookie> &cookies,
                        std::function<void()> load)
{
    if (!view || cookies.isEmpty()) {
        if (load)
            load();
        return;
    }
    // The gate counts by name, so of several cookies with the same name the last one is set.
    QMap<QString, QString> byName;
    QHash<QString, AFWebCookie> records;
    for (const AFWebCookie &cookie : cookies) {
        byName.insert(cookie.name, cookie.value);
        records.insert(cookie.name, cookie);
    }
    auto gate = std::make_shared<AFCookieLoadGate>(byName, [load = std::move(load)] {
        platform::runOnMain([load] {
            if (load)
                load();
        });
    });
    // Scheme, host and port remain.
    const QUrl origin
        = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    QPointer<AFHostedWebView> guard(view);
    gate->start([&](const QString &name, const QString &) {
        // A view that is gone makes this false, which the gate counts as done. The inner callback
        // holds the gate, keeping it alive after this function returns, and ticks the name off
        // whether or not it was stored.
        return guard && guard->setCookie(records.value(name), origin, [gate](const QString &stored, bool) {
            gate->cookieStored(stored);
        });
    });
}

} // namespace AFWebLoginCookies
