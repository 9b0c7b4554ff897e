/*
 * Builds the Cookie header text of a user's login and keeps login cookies from addresses that do
 * not accept them. carriesLoginCookie looks for a known name, gatedCookieHeader joins that answer
 * with the address check, and both apply overloads drop the values it refuses. install makes apply
 * a session's header filter, and sharedSession does this once for the process's shared session.
 */
#include "model/AFLoginCookie.h"

#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "platform/url_session.h"

#include <algorithm>
#include <mutex>

namespace {

const QString kCookie = QStringLiteral("Cookie");

} // namespace

QString AFLoginCookieHeader(const AFUserInfo &user, AFCookieHeaderForm form)
{
    const QString text = user.cookie();
    if (form == AFCookieHeaderForm::CookieText)
        return text;
    const QMap<QString, QString> cookies = user.loginCookiesDictionary();
    if (cookies.isEmpty())
        return text;
    QStringList pairs;
    // A QMap iterates in key order, so the pairs come out sorted, capitals before small letters:
    // "CID=3; UID=1; user_id=1".
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QStringLiteral("; "));
}

QString AFLoginCookieHeader(const std::shared_ptr<AFUserInfo> &user, AFCookieHeaderForm form)
{
    return user ? AFLoginCookieHeader(*user, form) : QString();
}

namespace AFLoginCookieGate {

const QStringList &loginCookieNames()
{
    static const QStringList names = {QStringLiteral("UID"), QStringLiteral("SEID"), QStringLiteral("CID"),
                                      QStringLiteral("KID"), QStringLiteral("user_id")};
    return names;
}

bool carriesLoginCookie(const QString &cookieHeader)
{
    // Read in place (every request's header passes here): each piece's name is the text before
    // its first "=", trimmed.
    const QStringView header(cookieHeader);
    qsizetype from = 0;
    // The start may equal the size, for the empty piece after a final ";"; the step past the last
    // piece ends the loop. "a=1; UID=2" gives "a=1" and, trimmed, "UID=2", whose name matches.
    while (from <= header.size()) {
        qsizetype end = header.indexOf(u';', from);
        if (end < 0)
            end = header.size();
        const QStringView piece = header.sliced(from, end - from).trimmed();
        const qsizetype equals = piece.indexOf(u'=');
        const QStringView name = (equals < 0 ? piece : piece.first(equals)).trimmed();
        if (!piece.isEmpty() && std::any_of(loginCookieNames().cbegin(), loginCookieNames().cend(),
                                            [&](const QString &known) { return name == known; }))
            return true;
        from = end + 1;
    }
    return false;
}

QString gatedCookieHeader(const QUrl &url, const QString &cookieHeader)
{
    if (carriesLoginCookie(cookieHeader) && !AFServiceHosts::acceptsLoginCookie(url))
        return QString();
    return cookieHeader;
}

void apply(const QUrl &url, platform::HTTPHeaders &headers)
{
    const QStringList values = headers.values(kCookie);
    // The gate either returns a value unchanged or empties one that carries a login name, so a
    // difference means refused.
    const bool refused = std::any_of(values.cbegin(), values.cend(), [&](const QString &value) {
        return gatedCookieHeader(url, value) != value;
    });
    if (!refused)
        return;
    headers.remove(kCookie);
    // The accepted values go back in their old order.
    for (const QString &value : values) {
        if (gatedCookieHeader(url, value) == value)
            headers.append(kCookie, value);
    }
}

void apply(const QUrl &url, QMap<QString, QString> &headers)
{
    // erase returns the entry after the removed one, so only the other branch steps on.
    for (auto it = headers.begin(); it != headers.end();) {
        if (it.key().compare(kCookie, Qt::CaseInsensitive) == 0 && gatedCookieHeader(url, it.value()) != it.value())
            it = headers.erase(it);
        else
            ++it;
    }
}

void install(platform::URLSession &session)
{
    session.setRequestHeaderFilter([](const QUrl &url, platform::HTTPHeaders &headers) { apply(url, headers); });
}

std::shared_ptr<platform::URLSession> sharedSession()
{
    // call_once makes concurrent first callers wait until the filter is set before they get the
    // session.
    static std::once_flag once;
    const std::shared_ptr<platform::URLSession> session = platform::URLSession::sharedSession();
    std::call_once(once, [&] { install(*session); });
    return session;
}

} // namespace AFLoginCookieGate
