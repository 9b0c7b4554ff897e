/*
 * Resolves each service role to a base address, builds request URLs on it and decides which URLs
 * may carry the login cookie. The role table supplies names and defaults; baseAddress looks for
 * overrides at each call, and the URL checks compare against its result. The derived names and the
 * role list are built once and then only read, while parsed addresses are cached per thread under
 * their text, so a changed setting takes effect without clearing anything.
 */
#include "model/AFServiceHosts.h"

#include "platform/user_defaults.h"

#include <QHash>
#include <QtGlobal>

#include <array>
#include <iterator>

namespace {

// The name is also the source of the environment variable and the preference key, so renaming it
// changes both. The default address must not end in "/", since baseAddress returns it untrimmed.
struct RoleInfo {
    AFServiceHosts::Role role;
    const char *name;
    const char *defaultAddress;
};

// Production addresses; every one can be replaced by the preferences or the environment.
constexpr RoleInfo kRoles[] = {
    {AFServiceHosts::Role::Passport, "passport", "https://passportapi.vexo.com"},
    {AFServiceHosts::Role::QRCode, "qrcode", "https://qrcodeapi.vexo.com"},
    {AFServiceHosts::Role::WebAPI, "webapi", "https://webapi.vexo.com"},
    {AFServiceHosts::Role::ProAPI, "proapi", "https://proapi.vexo.com"},
    {AFServiceHosts::Role::Upload, "upload", "https://uplb.vexo.com"},
    {AFServiceHosts::Role::Offline, "offline", "https://lixian.vexo.com"},
    {AFServiceHosts::Role::Lixian, "lixian", "https://lixianapi.vexo.com"},
    {AFServiceHosts::Role::Site, "site", "https://vexo.com"},
    {AFServiceHosts::Role::CDNRes, "cdnres", "https://cdnres.vexo.com"},
    {AFServiceHosts::Role::Thumb, "thumb", "https://thumb.vexo.com"},
    {AFServiceHosts::Role::Version, "version", "https://appversion.vexo.com"},
    {AFServiceHosts::Role::Config, "config", "https://config.vexo.com"},
    {AFServiceHosts::Role::Feedback, "feedback", "https://feedback.vexo.com"},
    {AFServiceHosts::Role::Listing, "listing", "https://aps.vexo.com"},
    {AFServiceHosts::Role::Download, "download", "https://cdnfhnfile.vexo.com"},
    {AFServiceHosts::Role::OSS, "oss", "https://oss-cn-shenzhen.aliyuncs.com"},
    {AFServiceHosts::Role::Album, "album", "https://album.vexo.com"},
    {AFServiceHosts::Role::Credentials, "credentials", "https://vault.vexo.com"},
    {AFServiceHosts::Role::VIP, "vip", "https://vip.vexo.com"},
    {AFServiceHosts::Role::My, "my", "https://my.vexo.com"},
    {AFServiceHosts::Role::Secret, "secret", "https://secret.vexo.com"},
    {AFServiceHosts::Role::Note, "note", "https://note.vexo.com"},
    {AFServiceHosts::Role::Life, "life", "https://life.vexo.com"},
    {AFServiceHosts::Role::Contacts, "contacts", "https://contacts.vexo.com"},
    {AFServiceHosts::Role::Community, "community", "https://zadidid.vexo.com"},
    {AFServiceHosts::Role::Message, "message", "https://msg.vexo.com"},
    {AFServiceHosts::Role::PrivateMessage, "privatemsg", "https://pmsg.vexo.com"},
    {AFServiceHosts::Role::Activities, "activities", "https://act.vexo.com"},
    {AFServiceHosts::Role::VideoShelf, "videoshelf", "https://v.vexo.com"},
};

// Searches by role, so the rows need not follow the order of the enum. A role without a row gets
// the first one; namesOf falls back in the same way, which keeps names and address together.
const RoleInfo &info(AFServiceHosts::Role role)
{
    for (const RoleInfo &r : kRoles) {
        if (r.role == role)
            return r;
    }
    return kRoles[0];
}

// The names a role is looked up by, made once: every request asks for several roles' addresses
// (the cookie gate walks all of them), and building the names each time was most of that cost.
struct RoleNames {
    QString name;                // "passport"
    // Kept as bytes because qEnvironmentVariable takes a C string.
    QByteArray environment;      // "HALVERN_HOST_PASSPORT"
    QString preference;          // "AFServiceHost.passport"
};

// Taken from the table, so a new row enlarges the names array by itself.
constexpr qsizetype kRoleCount = qsizetype(std::size(kRoles));

const RoleNames &namesOf(AFServiceHosts::Role role)
{
    // A local static is initialised once even when several threads arrive first together. It is
    // const afterwards, so reading it needs no lock.
    static const auto table = [] {
        std::array<RoleNames, kRoleCount> names;
        for (qsizetype i = 0; i < kRoleCount; ++i) {
            const QString name = QString::fromLatin1(kRoles[i].name);
            // For "privatemsg" this gives HALVERN_HOST_PRIVATEMSG and AFServiceHost.privatemsg.
            names[size_t(i)] = {name, "HALVERN_HOST_" + name.toUpper().toLatin1(), QStringLiteral("AFServiceHost.") + name};
        }
        return names;
    }();
    // Names were filled in table order, so the index of the matching row is also the index of its
    // names.
    for (qsizetype i = 0; i < kRoleCount; ++i) {
        if (kRoles[i].role == role)
            return table[size_t(i)];
    }
    return table[0];
}

QString trimmedBase(QString base)
{
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// A base address as a URL. The same few addresses are parsed for every request (several times
// over, for the cookie checks), so each thread keeps the ones it has parsed.
QUrl parsedBase(const QString &address)
{
    // One cache per thread needs no lock.
    thread_local QHash<QString, QUrl> parsed;
    const auto found = parsed.constFind(address);
    if (found != parsed.cend())
        return found.value();
    // Bounds the cache when addresses keep changing. Dropping everything costs only a new parse,
    // and callers hold their own QUrl copies.
    if (parsed.size() >= 256)
        parsed.clear();
    return parsed.insert(address, QUrl(address)).value();
}

} // namespace

QList<AFServiceHosts::Role> AFServiceHosts::allRoles()
{
    // Built once, in table order; callers receive implicitly shared copies.
    static const QList<Role> roles = [] {
        QList<Role> all;
        for (const RoleInfo &r : kRoles)
            all << r.role;
        return all;
    }();
    return roles;
}

QString AFServiceHosts::roleName(Role role) { return namesOf(role).name; }

QString AFServiceHosts::environmentVariable(Role role) { return QString::fromLatin1(namesOf(role).environment); }

QString AFServiceHosts::preferenceKey(Role role) { return namesOf(role).preference; }

QString AFServiceHosts::defaultBaseAddress(Role role) { return QString::fromLatin1(info(role).defaultAddress); }

QString AFServiceHosts::baseAddress(Role role)
{
    const RoleNames &names = namesOf(role);
    const QString fromEnvironment = qEnvironmentVariable(names.environment.constData());
    // A variable holding only white space counts as unset, and so does such a preference below;
    // the search then moves on to the next source.
    if (!fromEnvironment.trimmed().isEmpty())
        return trimmedBase(fromEnvironment);
    const QString fromPreferences = platform::UserDefaults::standardUserDefaults().stringForKey(names.preference);
    if (!fromPreferences.trimmed().isEmpty())
        return trimmedBase(fromPreferences);
    return defaultBaseAddress(role);
}

QString AFServiceHosts::address(Role role, const QString &pathAndQuery)
{
    QString base = baseAddress(role);
    if (pathAndQuery.isEmpty())
        return base;
    // "app/1.0" gets a slash in front, while "?x=1" is attached directly to the base.
    if (!pathAndQuery.startsWith(QLatin1Char('/')) && !pathAndQuery.startsWith(QLatin1Char('?')))
        base += QLatin1Char('/');
    return base + pathAndQuery;
}

QUrl AFServiceHosts::url(Role role, const QString &pathAndQuery) { return QUrl(address(role, pathAndQuery)); }

QString AFServiceHosts::hostName(Role role) { return parsedBase(baseAddress(role)).host(); }

QString AFServiceHosts::defaultServiceDomain() { return QStringLiteral("vexo.com"); }

QString AFServiceHosts::serviceDomain()
{
    QString domain = qEnvironmentVariable("HALVERN_SERVICE_DOMAIN").trimmed();
    if (domain.isEmpty())
        domain = platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("AFServiceDomain")).trimmed();
    if (domain.isEmpty())
        domain = defaultServiceDomain();
    // Accepts the domain in cookie notation: ".Example.COM" ends as "example.com". A value made
    // only of dots becomes empty, and isServiceDomainHost then matches no host.
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain.toLower();
}

bool AFServiceHosts::isServiceDomainHost(const QString &host)
{
    const QString domain = serviceDomain();
    const QString h = host.toLower();
    // With an empty domain the suffix below would be a lone ".", which would match any host
    // written with a trailing dot.
    if (domain.isEmpty() || h.isEmpty())
        return false;
    return h == domain || h.endsWith(QLatin1Char('.') + domain);
}

// Compares scheme, host and effective port and ignores the path, so a role's path prefix plays no
// part here. belongsToRole is the check that includes it.
bool AFServiceHosts::isConfiguredServiceOrigin(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QList<Role> roles = allRoles(); // shared, never copied: the loop reads it as const
    for (Role role : std::as_const(roles)) {
        const QUrl base = parsedBase(baseAddress(role));
        if (base.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0
            && base.host().compare(url.host(), Qt::CaseInsensitive) == 0 && effectivePort(base) == effectivePort(url))
            return true;
    }
    return false;
}

bool AFServiceHosts::acceptsLoginCookie(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // Over https a matching host name is enough and the port is not compared.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        if (isServiceDomainHost(url.host()))
            return true;
        const QList<Role> roles = allRoles();
        for (Role role : std::as_const(roles)) {
            // The object store belongs to another provider, so its host does not qualify as a role
            // host.
            if (role != Role::OSS && hostName(role).compare(url.host(), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    // Serves addresses such as a local http server configured for a role, where scheme, host and
    // port must all match. An address that also lies under the object-store base is turned down
    // even if another role shares its origin.
    return isConfiguredServiceOrigin(url) && !belongsToRole(url, Role::OSS);
}

bool AFServiceHosts::belongsToRole(const QUrl &url, Role role)
{
    const QUrl base = parsedBase(baseAddress(role));
    if (!url.isValid() || base.host().isEmpty())
        return false;
    if (base.host().compare(url.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A base given without a port matches the host on either scheme's default port.
    if (base.port() != -1 && effectivePort(base) != effectivePort(url))
        return false;
    // A path of "/" is trimmed to nothing and so sets no restriction.
    const QString prefix = trimmedBase(base.path());
    if (prefix.isEmpty())
        return true;
    const QString path = url.path();
    // The slash keeps the match to whole path segments: prefix "/v1" covers "/v1" and "/v1/list"
    // but not "/v10".
    return path == prefix || path.startsWith(prefix + QLatin1Char('/'));
}
