#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AFUserInfo;
namespace platform {
class HTTPHeaders;
class URLSession;
} // namespace platform

// The login cookie: the cookies that the service's sign-in hands the client (UID, SEID, CID, KID
// and user_id), and the one rule of where they may go.
//
// Every Cookie header made from a user comes from AFLoginCookieHeader. Every request leaves
// through a session whose header filter is the gate below (the request client's session, and the
// process's shared session through AFLoginCookieGate::sharedSession): a request to an address that
// AFServiceHosts::acceptsLoginCookie refuses loses any Cookie header that carries the login,
// whoever put it there (the caller, the request client or the cookie store), on the first request
// and on every redirect.

// The two forms in which callers write a user's login into a Cookie header.
enum class AFCookieHeaderForm {
    // The login cookies (AFUserInfo::loginCookiesDictionary) as "name=value" pairs joined by
    // "; ", or the cookie text as it stands when it holds no pair. What the file, session and
    // sign-out requests send.
    LoginCookiePairs,
    // The cookie text as it stands. What the request client puts on its requests, and what the
    // full user information request sends.
    CookieText,
};

// The Cookie header of `user`'s login in the given form; empty when the user has no cookie text.
QString AFLoginCookieHeader(const AFUserInfo &user, AFCookieHeaderForm form = AFCookieHeaderForm::LoginCookiePairs);
// The same for a user that may be missing (an empty text then).
QString AFLoginCookieHeader(const std::shared_ptr<AFUserInfo> &user,
                            AFCookieHeaderForm form = AFCookieHeaderForm::LoginCookiePairs);

namespace AFLoginCookieGate {

// "UID", "SEID", "CID", "KID", "user_id".
const QStringList &loginCookieNames();
// True when one of the header's "name=value" pieces is a login cookie.
bool carriesLoginCookie(const QString &cookieHeader);
// The header as it may go to `url`: an empty text when it carries the login and `url` does not
// accept the login, else unchanged.
QString gatedCookieHeader(const QUrl &url, const QString &cookieHeader);
// Removes every Cookie field (names in any case) that may not go to `url`.
void apply(const QUrl &url, platform::HTTPHeaders &headers);
void apply(const QUrl &url, QMap<QString, QString> &headers);
// Makes the gate the session's request header filter.
void install(platform::URLSession &session);
// The process's shared URL session, with the gate installed.
std::shared_ptr<platform::URLSession> sharedSession();

} // namespace AFLoginCookieGate
