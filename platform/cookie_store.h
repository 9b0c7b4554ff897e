#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

namespace detail {
void forgetSharedCookies(bool reload);
}

// One HTTP cookie. A `domain` with a leading dot matches the domain and all its sub-domains;
// without it (a host-only cookie, as made from a Set-Cookie without a Domain attribute) it
// matches that host only. No `expires` means a session cookie.
struct HTTPCookie {
    QString name;
    QString value;
    QString domain;
    QString path = QStringLiteral("/");
    std::optional<QDateTime> expires;
    bool secure = false;
    bool httpOnly = false;

    bool isSessionOnly() const { return !expires.has_value(); }
    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Same identity: name, domain and path (what a new cookie replaces).
    bool sameIdentity(const HTTPCookie &other) const;
    bool matches(const QUrl &url) const; // domain, path and scheme (Secure) match; expiry not checked

    // The cookies of a reply's Set-Cookie header values for the address they came from. Cookies
    // whose Domain attribute does not cover the address's host are dropped. Each value holds one
    // cookie (Qt joins repeated Set-Cookie headers with "\n"; such values are split here).
    static QList<HTTPCookie> cookiesFromSetCookieHeaders(const QList<QByteArray> &values, const QUrl &url);
    // "name=value; name2=value2" for a request's Cookie header.
    static QByteArray requestHeaderValue(const QList<HTTPCookie> &cookies);
};

// A thread-safe cookie store. `sharedCookieStore()` is the process's store (kept in memory; the
// persistent cookies are also written through to a file in the user's data folder when a path is
// set); tests make their own instances.
class CookieStore {
public:
    explicit CookieStore(QString persistencePath = {});
    ~CookieStore();
    CookieStore(const CookieStore &) = delete;
    CookieStore &operator=(const CookieStore &) = delete;

    // Stores the cookie, replacing one of the same name, domain and path. An expired cookie
    // deletes the stored one instead.
    void setCookie(const HTTPCookie &cookie);
    void setCookies(const QList<HTTPCookie> &cookies);
    // Parses the reply's Set-Cookie values for `url` and stores the result.
    void setCookiesFromResponse(const QList<QByteArray> &setCookieValues, const QUrl &url);

    QList<HTTPCookie> cookies() const; // every unexpired cookie
    // Cookies to send to `url`: domain and path match, Secure ones only over https, unexpired;
    // longer paths first.
    QList<HTTPCookie> cookiesForURL(const QUrl &url) const;
    // The Cookie header value for `url`, empty when there is none.
    QByteArray cookieHeaderForURL(const QUrl &url) const;

    void deleteCookie(const HTTPCookie &cookie);
    // Deletes cookies whose domain (without its leading dot) is `domain` or one of its sub-domains.
    int deleteCookiesForDomain(const QString &domain);
    int deleteCookiesIf(const std::function<bool(const HTTPCookie &)> &predicate);
    void deleteAllCookies();

private:
    friend void detail::forgetSharedCookies(bool reload);
    struct State;
    std::unique_ptr<State> d;
};

std::shared_ptr<CookieStore> sharedCookieStore();

} // namespace platform
