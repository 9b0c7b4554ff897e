/*
 * Holds HTTP cookies in memory behind one mutex and mirrors those with an expiry date to a JSON
 * file. Set-Cookie values are parsed and filtered by host without the lock, then setCookies merges
 * them into the list by identity. For a request, cookiesForURL picks and orders the matching
 * cookies and requestHeaderValue joins them. The helpers of State take no lock themselves, so
 * their callers hold the mutex. As that mutex is not recursive, a method holding it must not call
 * another one that locks.
 */
#include "platform/cookie_store.h"
#include "platform/shared_state_p.h"

#include "platform/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

// Drops one leading dot and lower-cases, so that domains can be compared with ==. The dot carries
// meaning (sub-domains allowed), so callers that care test it separately.
QString bareDomain(const QString &domain) {
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1).toLower() : domain.toLower();
}

// True only when the whole text is a numeric address; no name is looked up.
bool isIpAddress(const QString &host) {
    QHostAddress address;
    return address.setAddress(host);
}

// Domain-match of RFC 6265 5.1.3 for a cookie domain (leading dot: sub-domains allowed).
bool domainMatches(const QString &cookieDomain, const QString &host) {
    const QString h = host.toLower();
    const QString bare = bareDomain(cookieDomain);
    if (bare.isEmpty())
        return false;
    if (h == bare)
        return true;
    // Only an exact match, handled above, can succeed for a host-only cookie or an IP address:
    // addresses have no sub-domains.
    if (!cookieDomain.startsWith(QLatin1Char('.')) || isIpAddress(h))
        return false;
    return h.endsWith(QLatin1Char('.') + bare);
}

// Qt's cookie jar knows the public-suffix list; its check is reached through a subclass.
class SuffixCheck : public QNetworkCookieJar {
public:
    // False when `domain` (without a leading dot) is a public suffix such as "co.uk" or
    // "github.io", under which every site could read and set the cookie.
    bool acceptsDomain(const QString &domain, const QString &host) const {
        // Name and value are placeholders; the question is about the domain. The host goes along
        // because Qt's check also looks at whether the host belongs to the domain.
        QNetworkCookie cookie("n", "v");
        cookie.setDomain(QLatin1Char('.') + domain);
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        return validateCookie(cookie, url);
    }
};

bool isPublicSuffix(const QString &domain, const QString &host) {
    static const SuffixCheck check;
    return !check.acceptsDomain(domain, host);
}

// Path-match of RFC 6265 5.1.4.
bool pathMatches(const QString &cookiePath, const QString &requestPath) {
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    if (cookiePath.isEmpty() || cookiePath == path)
        return true;
    if (!path.startsWith(cookiePath))
        return false;
    // The index is in range: `path` starts with cookiePath and is not equal to it, so it is
    // longer. "/doc" thus matches "/doc/a" but not "/docs".
    return cookiePath.endsWith(QLatin1Char('/')) || path.at(cookiePath.size()) == QLatin1Char('/');
}

// Default path of RFC 6265 5.1.4: the request path up to (not including) its last "/".
QString defaultPath(const QUrl &url) {
    const QString path = url.path();
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a". For "/a" the last slash is at 0, and the result is "/" instead of an
    // empty path.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QJsonObject toJson(const HTTPCookie &c) {
    QJsonObject o;
    o[QStringLiteral("name")] = c.name;
    o[QStringLiteral("value")] = c.value;
    o[QStringLiteral("domain")] = c.domain;
    o[QStringLiteral("path")] = c.path;
    // A missing key stands for a session cookie, and fromJson reads it that way. The time is kept
    // in whole seconds.
    if (c.expires)
        o[QStringLiteral("expires")] = c.expires->toSecsSinceEpoch();
    o[QStringLiteral("secure")] = c.secure;
    o[QStringLiteral("httpOnly")] = c.httpOnly;
    return o;
}

HTTPCookie fromJson(const QJsonObject &o) {
    HTTPCookie c;
    c.name = o.value(QStringLiteral("name")).toString();
    c.value = o.value(QStringLiteral("value")).toString();
    c.domain = o.value(QStringLiteral("domain")).toString();
    c.path = o.value(QStringLiteral("path")).toString(QStringLiteral("/"));
    // JSON numbers are doubles, which hold whole seconds exactly far beyond any real expiry date.
    if (o.contains(QStringLiteral("expires")))
        c.expires = QDateTime::fromSecsSinceEpoch(qint64(o.value(QStringLiteral("expires")).toDouble()), Qt::UTC);
    c.secure = o.value(QStringLiteral("secure")).toBool();
    c.httpOnly = o.value(QStringLiteral("httpOnly")).toBool();
    return c;
}

} // namespace

// The moment of expiry already counts as expired. A cookie without an expiry date never does.
bool HTTPCookie::isExpired(const QDateTime &now) const { return expires && *expires <= now; }

// Domains compare without regard to case, but the leading dot counts: a host-only "example.com"
// cookie and a ".example.com" one are two cookies and can be stored side by side.
bool HTTPCookie::sameIdentity(const HTTPCookie &other) const {
    return name == other.name && bareDomain(domain) == bareDomain(other.domain) &&
           domain.startsWith(QLatin1Char('.')) == other.domain.startsWith(QLatin1Char('.')) && path == other.path;
}

bool HTTPCookie::matches(const QUrl &url) const {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (secure && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    return domainMatches(domain, url.host()) && pathMatches(path, url.path());
}

QList<HTTPCookie> HTTPCookie::cookiesFromSetCookieHeaders(const QList<QByteArray> &values, const QUrl &url) {
    QList<HTTPCookie> out;
    // Without a host there is nothing to check a Domain attribute against, so no cookie is
    // accepted.
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return out;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray &value : values) {
        for (const QByteArray &line : value.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            for (const QNetworkCookie &qc : QNetworkCookie::parseCookies(line.trimmed())) {
                if (qc.name().isEmpty())
                    continue;
                HTTPCookie c;
                c.name = QString::fromUtf8(qc.name());
                c.value = QString::fromUtf8(qc.value());
                if (qc.domain().isEmpty()) {
                    c.domain = host; // host-only
                } else {
                    QString domain = qc.domain().toLower();
                    if (!domain.startsWith(QLatin1Char('.')))
                        domain.prepend(QLatin1Char('.'));
                    const QString bare = domain.mid(1);
                    // The reply's host must lie within the Domain attribute; a bare top-level
                    // name ("com") is refused, and an IP address only ever sets host-only cookies.
                    if (!domainMatches(domain, host))
                        continue;
                    if (isIpAddress(host) || host == bare)
                        c.domain = isIpAddress(host) ? host : domain;
                    else if (!bare.contains(QLatin1Char('.')) || isPublicSuffix(bare, host))
                        continue; // "com", "co.uk", "github.io": shared by unrelated sites
                    else
                        c.domain = domain;
                }
                // A Path attribute that is missing or does not start with "/" falls back to the
                // folder of the address the reply came from.
                c.path = qc.path().startsWith(QLatin1Char('/')) ? qc.path() : defaultPath(url);
                if (!qc.isSessionCookie())
                    c.expires = qc.expirationDate().toUTC();
                c.secure = qc.isSecure();
                c.httpOnly = qc.isHttpOnly();
                Q_UNUSED(now);
                out.append(c);
            }
        }
    }
    return out;
}

QByteArray HTTPCookie::requestHeaderValue(const QList<HTTPCookie> &cookies) {
    QByteArray out;
    for (const HTTPCookie &c : cookies) {
        if (!out.isEmpty())
            out += "; ";
        out += c.name.toUtf8();
        out += '=';
        out += c.value.toUtf8();
    }
    return out;
}

struct CookieStore::State {
    mutable std::mutex mutex;
    QList<HTTPCookie> cookies;
    QString persistencePath;

    // Changes the list in memory only. An expired cookie may stay in the file until the next save,
    // which does no harm because load purges again.
    void purgeExpired() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        cookies.removeIf([&](const HTTPCookie &c) { return c.isExpired(now); });
    }

    // Appends to the list without clearing it, so the caller must start from an empty one or
    // cookies would double. A file that cannot be opened, or whose content is not a JSON array,
    // adds nothing.
    void load() {
        QFile file(persistencePath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
        for (const QJsonValue &v : array)
            cookies.append(fromJson(v.toObject()));
        purgeExpired();
    }

    // Only persistent cookies are written; the file is readable by the user only.
    void save() const {
        // An empty path means a store that lives in memory only.
        if (persistencePath.isEmpty())
            return;
        QJsonArray array;
        for (const HTTPCookie &c : cookies)
            if (!c.isSessionOnly())
                array.append(toJson(c));
        QDir().mkpath(QFileInfo(persistencePath).absolutePath());
        writeFileAtomically(persistencePath, QJsonDocument(array).toJson(QJsonDocument::Compact), 0600);
    }
};

CookieStore::CookieStore(QString persistencePath) : d(std::make_unique<State>()) {
    d->persistencePath = std::move(persistencePath);
    // No lock is needed here: no other thread can know the object yet.
    if (!d->persistencePath.isEmpty())
        d->load();
}

CookieStore::~CookieStore() = default;

void CookieStore::setCookie(const HTTPCookie &cookie) { setCookies({cookie}); }

void CookieStore::setCookies(const QList<HTTPCookie> &cookies) {
    // One lock for the whole batch, so a reader sees either none or all of its changes, and the
    // file is written at most once.
    std::lock_guard lock(d->mutex);
    bool persistentChanged = false;
    for (const HTTPCookie &cookie : cookies) {
        if (cookie.name.isEmpty() || cookie.domain.isEmpty())
            continue;
        // A replacement keeps the place (creation order) of the cookie it replaces.
        qsizetype at = -1;
        for (qsizetype i = 0; i < d->cookies.size(); ++i) {
            if (d->cookies.at(i).sameIdentity(cookie)) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            // The old cookie counts as well as the new one. When a session cookie replaces a
            // persistent one, the file must be rewritten, or the old value would come back at the
            // next load.
            persistentChanged |= !d->cookies.at(at).isSessionOnly();
            d->cookies.removeAt(at);
        }
        if (!cookie.isExpired()) {
            // After removeAt the index `at` is still a valid place to insert, at most the new
            // size. An expired cookie skips this step, which is how a deletion works.
            d->cookies.insert(at >= 0 ? at : d->cookies.size(), cookie);
            persistentChanged |= !cookie.isSessionOnly();
        }
    }
    // Batches that touch only session cookies cause no disk write.
    if (persistentChanged)
        d->save();
}

void CookieStore::setCookiesFromResponse(const QList<QByteArray> &setCookieValues, const QUrl &url) {
    // Cookies parsed with Max-Age=0 or a past Expires delete the stored one in setCookies.
    setCookies(HTTPCookie::cookiesFromSetCookieHeaders(setCookieValues, url));
}

QList<HTTPCookie> CookieStore::cookies() const {
    std::lock_guard lock(d->mutex);
    // Purging is possible in a const method because constness stops at the pointer `d`. The result
    // is a copy, so callers can use it without the lock.
    d->purgeExpired();
    return d->cookies;
}

QList<HTTPCookie> CookieStore::cookiesForURL(const QUrl &url) const {
    QList<HTTPCookie> out;
    {
        std::lock_guard lock(d->mutex);
        d->purgeExpired();
        for (const HTTPCookie &c : d->cookies)
            if (c.matches(url))
                out.append(c);
    }
    // Works on the local copy, after the lock is released. The sort must be stable: cookies with
    // equally long paths keep their order of creation.
    std::stable_sort(out.begin(), out.end(),
                     [](const HTTPCookie &a, const HTTPCookie &b) { return a.path.size() > b.path.size(); });
    return out;
}

QByteArray CookieStore::cookieHeaderForURL(const QUrl &url) const {
    return HTTPCookie::requestHeaderValue(cookiesForURL(url));
}

void CookieStore::deleteCookie(const HTTPCookie &cookie) {
    // Only the identity decides; value and expiry of the given cookie play no part.
    deleteCookiesIf([&](const HTTPCookie &c) { return c.sameIdentity(cookie); });
}

int CookieStore::deleteCookiesForDomain(const QString &domain) {
    const QString bare = bareDomain(domain);
    return deleteCookiesIf([&](const HTTPCookie &c) {
        const QString cd = bareDomain(c.domain);
        return cd == bare || cd.endsWith(QLatin1Char('.') + bare);
    });
}

// The predicate runs with the mutex held, so it must not call back into this store. Returns the
// number of cookies removed.
int CookieStore::deleteCookiesIf(const std::function<bool(const HTTPCookie &)> &predicate) {
    std::lock_guard lock(d->mutex);
    const auto removed = d->cookies.removeIf(predicate);
    if (removed > 0)
        d->save();
    return int(removed);
}

void CookieStore::deleteAllCookies() {
    std::lock_guard lock(d->mutex);
    d->cookies.clear();
    d->save();
}

std::shared_ptr<CookieStore> sharedCookieStore() {
    // Built on the first call, which also reads the file; concurrent first callers wait for it.
    // Without a data folder the path is empty and the store keeps its cookies in memory only.
    static const std::shared_ptr<CookieStore> store = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString path = base.isEmpty() ? QString() : base + QStringLiteral("/Halvern/Cookies.json");
        return std::make_shared<CookieStore>(path);
    }();
    return store;
}

// Empties the memory without writing the file, unlike deleteAllCookies. With `reload` the
// persistent cookies come back from disk while session cookies are gone. Without it, the next save
// writes the file from the emptied list.
void detail::forgetSharedCookies(bool reload) {
    const std::shared_ptr<CookieStore> store = sharedCookieStore();
    std::lock_guard lock(store->d->mutex);
    store->d->cookies.clear();
    if (reload)
        store->d->load();
}

} // namespace platform
