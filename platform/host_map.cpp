/*
 * Sends requests for configured host names to a loopback address and port, while the Host header
 * and the certificate check keep the name asked for. applyHostMap looks the host up in the
 * configured text, rewrites the request and stores the original URL in an attribute, which
 * requestedUrlOfReply later reads back from the reply. Lookups share one parsed copy of the last
 * configuration, guarded by a mutex.
 */
#include "platform/host_map.h"
#include "platform/never_destroyed.h"

#include "platform/user_defaults.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <mutex>

namespace platform {

namespace {

// Marks a request whose connection goes elsewhere than its URL says; holds the URL as asked.
constexpr auto kRequestedUrlAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 17);

// Takes "address:port", or "[address]:port" for IPv6, whose own colons would hide where the port
// begins. For "[::1]:8443" the "]:" is found at 4, giving address "::1" and port "8443".
std::optional<HostMapTarget> parseTarget(const QString &text)
{
    QString address;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0)
            return std::nullopt;
        address = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return std::nullopt;
        address = text.left(colon);
        port = text.mid(colon + 1);
    }
    const QHostAddress host(address);
    bool ok = false;
    const int number = port.toInt(&ok);
    // QHostAddress parses literals and resolves no names, so "localhost" is refused just as an
    // address outside loopback is.
    if (host.isNull() || !host.isLoopback() || !ok || number < 1 || number > 65535)
        return std::nullopt;
    return HostMapTarget{host.toString(), number};
}

QString configuredMap()
{
    // A non-blank environment value replaces the stored preference entirely; the two are not
    // merged.
    const QString fromEnvironment = qEnvironmentVariable(hostMapEnvironmentVariable().toLatin1().constData());
    if (!fromEnvironment.trimmed().isEmpty())
        return fromEnvironment;
    return UserDefaults::standardUserDefaults().stringForKey(hostMapPreferenceKey());
}

QString hostHeader(const QUrl &url)
{
    // QUrl gives an IPv6 host without brackets, but the header needs them to tell the address from
    // the port. A port is added only when it is not the scheme's default: 8443 is kept for https,
    // 443 is dropped.
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int port = url.port(-1);
    if (port != -1 && port != (https ? 443 : 80))
        host += QLatin1Char(':') + QString::number(port);
    return host;
}

} // namespace

QString hostMapEnvironmentVariable() { return QStringLiteral("HALVERN_HOST_MAP"); }

QString hostMapPreferenceKey() { return QStringLiteral("AFHostMap"); }

namespace {

struct MapEntry {
    QString pattern; // lower case
    HostMapTarget target;
};

// The usable entries of a configuration, in its order. Every request looks its host up, so the
// last configuration's entries are kept instead of being parsed again each time.
struct ParsedMap {
    std::mutex mutex;
    QString text;
    QList<MapEntry> entries;
    const QRegularExpression separators{QStringLiteral("[,;\\s]+")};
};

QList<MapEntry> mapEntries(const QString &configuration)
{
    static NeverDestroyed<ParsedMap> last;
    {
        // Held only to compare and copy. Parsing runs outside the lock, so two threads may parse
        // the same new text; each returns its own result and the last to finish is kept.
        std::lock_guard lock(last->mutex);
        if (last->text == configuration) // never empty: the caller has nothing to look up then
            return last->entries;
    }
    QList<MapEntry> entries;
    for (const QString &entry : configuration.split(last->separators, Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // An entry without "=" or with nothing before it is skipped, and the rest of the
        // configuration still counts.
        if (eq <= 0)
            continue;
        if (const std::optional<HostMapTarget> target = parseTarget(entry.mid(eq + 1).trimmed()))
            entries.append({entry.left(eq).trimmed().toLower(), *target});
    }
    std::lock_guard lock(last->mutex);
    last->text = configuration;
    last->entries = entries;
    return entries;
}

} // namespace

std::optional<HostMapTarget> hostMapTarget(const QString &host, const QString &configuration)
{
    const QString name = host.toLower();
    if (name.isEmpty() || configuration.trimmed().isEmpty())
        return std::nullopt;
    // An exact name wins wherever it stands in the list; otherwise the longest wildcard suffix
    // does, and the earlier entry on a tie. For "a.b.test", "*.b.test" (suffix length 7) beats
    // "*.test" (length 5).
    std::optional<HostMapTarget> best;
    qsizetype bestSuffix = -1;
    for (const MapEntry &entry : mapEntries(configuration)) {
        const QString &pattern = entry.pattern;
        if (pattern == name)
            return entry.target;
        if (pattern.startsWith(QLatin1String("*.")) && pattern.size() > 2) {
            const QString suffix = pattern.mid(1); // ".suffix"
            // The name must be longer than the suffix, which keeps its dot: "*.test" matches
            // "a.test" but neither "test" nor "atest".
            if (name.size() > suffix.size() && name.endsWith(suffix) && suffix.size() > bestSuffix) {
                best = entry.target;
                bestSuffix = suffix.size();
            }
        }
    }
    return best;
}

std::optional<HostMapTarget> hostMapTarget(const QString &host) { return hostMapTarget(host, configuredMap()); }

// Returns false with the request untouched, its URL included, when the host has no mapping.
bool applyHostMap(QNetworkRequest &request, const QUrl &url)
{
    const std::optional<HostMapTarget> target = hostMapTarget(url.host());
    if (!target)
        return false;
    // Only host and port are replaced; scheme, path and query stay as asked, so an https request
    // still uses TLS to the mapped port.
    QUrl connectTo = url;
    connectTo.setHost(target->address);
    connectTo.setPort(target->port);
    request.setUrl(connectTo);
    request.setRawHeader("Host", hostHeader(url).toLatin1());
    // The server name and the certificate check stay with the name asked for.
    request.setPeerVerifyName(url.host());
    // HTTP/2 would announce the mapped address as the authority; the cache would file replies of
    // different names under one address.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(kRequestedUrlAttribute, url);
    return true;
}

QUrl requestedUrlOfReply(const QNetworkReply &reply)
{
    const QVariant requested = reply.request().attribute(kRequestedUrlAttribute);
    // A request that was never mapped lacks the attribute, so the reply's own URL is the answer.
    return requested.isValid() ? requested.toUrl() : reply.url();
}

} // namespace platform
