#include "tools/standin/service.h"

#include <httplib.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace standin {

namespace {

// With every role on one server, a role is told by a path prefix "/_role/<name>".
QString rolePrefix(const QString &role) { return QStringLiteral("/_role/") + role; }

// The key of the shared server of the roles served over https ("" is that of the others).
const QString kHttpsServer = QStringLiteral("(https)");

} // namespace

// Members are destroyed in reverse order, so the temporary folder, declared before the servers, is
// removed only after they are released.
struct VexoService::Private {
    Options options;
    std::unique_ptr<QTemporaryDir> tempData;
    std::map<QString, std::unique_ptr<HttpServer>> servers; // by role, or "" for the shared one
    std::vector<std::shared_ptr<HttpServer>> moduleServers;
    ServiceState state;
};

// The order matters with separate ports and a base port: each role gets the base plus its
// position, so with 9000 "passport" is on 9000 and "upload" on 9004. A role inserted in the middle
// shifts all that follow; append new ones.
QStringList VexoService::roles()
{
    return {QStringLiteral("passport"), QStringLiteral("qrcode"),   QStringLiteral("webapi"),
            QStringLiteral("proapi"),   QStringLiteral("upload"),   QStringLiteral("offline"),
            QStringLiteral("lixian"),   QStringLiteral("site"),     QStringLiteral("cdnres"),     QStringLiteral("thumb"),
            QStringLiteral("version"),  QStringLiteral("config"),   QStringLiteral("feedback"),
            QStringLiteral("listing"),  QStringLiteral("download"), QStringLiteral("oss"),
            QStringLiteral("album"),    QStringLiteral("credentials"), QStringLiteral("vip"),
            QStringLiteral("my"),       QStringLiteral("secret"),   QStringLiteral("note"),
            QStringLiteral("life"),     QStringLiteral("contacts"), QStringLiteral("community"),
            QStringLiteral("message"),  QStringLiteral("privatemsg"), QStringLiteral("activities"),
            QStringLiteral("videoshelf")};
}

VexoService::VexoService() : VexoService(Options{}) {}

VexoService::VexoService(Options options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    // Without a folder given, the data lives in a temporary one that is deleted with the service.
    if (d->options.dataFolder.isEmpty()) {
        d->tempData = std::make_unique<QTemporaryDir>();
        d->options.dataFolder = d->tempData->path();
    }
    QDir().mkpath(d->options.dataFolder);
    d->state.dataFolder = d->options.dataFolder;

    auto makeServer = [&](const QString &role, quint16 port, bool https, const QString &address = QString()) {
        HttpServer::Options o;
        o.https = https;
        if (https)
            o.certificate = d->options.certificate;
        if (!address.isEmpty())
            o.bindAddress = address;
        o.port = port;
        o.role = role;
        o.keepAliveSeconds = d->options.keepAliveSeconds;
        o.tcpNoDelay = d->options.tcpNoDelay;
        o.workerThreads = d->options.workerThreads;
        return std::make_unique<HttpServer>(o);
    };
    if (d->options.separatePorts) {
        int i = 0;
        for (const QString &role : roles()) {
            // A base port of 0 stays 0 for each role rather than counting up to 1, 2 and so on.
            const quint16 port = d->options.basePort ? quint16(d->options.basePort + i) : 0;
            d->servers[role] = makeServer(role, port, d->options.https);
            ++i;
        }
    } else {
        d->servers[QString()] = makeServer(QString(), d->options.basePort, d->options.https);
        // This server uses https whatever the general option says, and port 0 because the base
        // port belongs to the first shared server.
        if (!d->options.httpsRoles.isEmpty())
            d->servers[kHttpsServer] = makeServer(QString(), 0, true, d->options.httpsRolesAddress);
    }

    // Has to come last: route() looks up servers that must already exist.
    installEndpoints(*this);
}

// Stops the servers before the members go, as handlers may use the state. A module server is
// shared and could otherwise run on after the service.
VexoService::~VexoService() { stop(); }

// Gives up at the first server that fails; those started before it keep running until stop() or
// destruction.
bool VexoService::start()
{
    for (auto &[role, server] : d->servers) {
        if (!server->start())
            return false;
    }
    for (const auto &server : d->moduleServers) {
        if (!server->start())
            return false;
    }
    return true;
}

void VexoService::stop()
{
    for (auto &[role, server] : d->servers)
        server->stop();
    for (const auto &server : d->moduleServers)
        server->stop();
}

// A null server is ignored. start() covers only the servers added before it runs.
void VexoService::addServer(std::shared_ptr<HttpServer> server)
{
    if (server)
        d->moduleServers.push_back(std::move(server));
}

// With separate ports an unknown role gives an empty URL. On a shared server the path becomes the
// role's prefix, such as "/_role/upload", without checking that the role exists.
QUrl VexoService::baseUrl(const QString &role) const
{
    if (d->options.separatePorts) {
        auto it = d->servers.find(role);
        return it == d->servers.end() ? QUrl() : it->second->baseUrl();
    }
    QUrl url = d->servers.at(serverKey(role))->baseUrl();
    url.setPath(rolePrefix(role));
    return url;
}

QStringList VexoService::environment() const
{
    QStringList lines;
    for (const QString &role : roles())
        lines << QStringLiteral("HALVERN_HOST_%1=%2").arg(role.toUpper(), baseUrl(role).toString());
    std::lock_guard<std::mutex> lock(d->state.mutex);
    // "environment." has 12 characters, so "environment.FOO" becomes the variable FOO. These lines
    // follow the host lines, so in exportEnvironment() they win over a host line of the same name.
    for (const auto &[name, value] : d->state.values)
        if (name.startsWith(QLatin1String("environment.")))
            lines << QStringLiteral("%1=%2").arg(name.mid(12), value.toString());
    return lines;
}

QList<QByteArray> VexoService::certificatePems() const
{
    QList<QByteArray> pems;
    for (const auto &[role, server] : d->servers)
        if (server && server->certificate())
            pems << server->certificate()->certificatePem;
    return pems;
}

void VexoService::exportEnvironment() const
{
    for (const QString &line : environment()) {
        // Splits at the first "=", so a value may contain more of them: "A=b=c" sets A to "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        qputenv(line.left(eq).toLatin1().constData(), line.mid(eq + 1).toUtf8());
    }
}

// Works on a copy of the pattern because serverFor() rewrites it. With separate ports, a handler
// for an unknown role is dropped silently.
void VexoService::route(const QString &role, const QString &method, const QString &pattern, HttpServer::Handler handler)
{
    QString p = pattern;
    if (HttpServer *server = serverFor(role, p))
        server->route(method, p, std::move(handler));
}

void VexoService::routeRawPost(const QString &role, const QString &pattern, HttpServer::Handler handler)
{
    QString p = pattern;
    if (HttpServer *server = serverFor(role, p))
        server->routeRawPost(p, std::move(handler));
}

// On a shared server the pattern is changed in place: for role "webapi", "^/files$" becomes the
// escaped prefix "/_role/webapi" followed by "/files$". The "^" has to go, as it could not match
// after the prefix.
HttpServer *VexoService::serverFor(const QString &role, QString &pattern) const
{
    if (d->options.separatePorts) {
        auto it = d->servers.find(role);
        return it == d->servers.end() ? nullptr : it->second.get();
    }
    // Patterns are anchored at the path's start; prefix them with the role's path.
    if (pattern.startsWith(QLatin1Char('^')))
        pattern.remove(0, 1);
    pattern.prepend(QRegularExpression::escape(rolePrefix(role)));
    return d->servers.at(serverKey(role)).get();
}

// The https key is returned only for a role in httpsRoles, and a list that is not empty is what
// makes the constructor create that server, so at() finds its key.
QString VexoService::serverKey(const QString &role) const
{
    if (d->options.separatePorts)
        return role;
    return d->options.httpsRoles.contains(role) ? kHttpsServer : QString();
}

ServiceState &VexoService::state() { return d->state; }

namespace {

// On a server shared by the roles, a request's path starts with its role ("/_role/upload/...").
void takeRoleFromPath(RecordedRequest &r)
{
    const QString prefix = QStringLiteral("/_role/");
    if (!r.path.startsWith(prefix))
        return;
    // For "/_role/upload/init" the slash is found at 13, giving role "upload" and path "/init";
    // "/_role/upload" alone gives path "/".
    const int end = r.path.indexOf(QLatin1Char('/'), prefix.size());
    r.role = r.path.mid(prefix.size(), end < 0 ? -1 : end - prefix.size());
    r.path = end < 0 ? QStringLiteral("/") : r.path.mid(end);
}

} // namespace

// Requests are grouped by server, module servers last, so the list is not in order of arrival
// across servers.
QList<RecordedRequest> VexoService::requests() const
{
    QList<RecordedRequest> all;
    for (const auto &[role, server] : d->servers) {
        QList<RecordedRequest> list = server->requests();
        if (!d->options.separatePorts) {
            for (RecordedRequest &r : list)
                takeRoleFromPath(r);
        }
        all += list;
    }
    for (const auto &server : d->moduleServers)
        all += server->requests();
    return all;
}

void VexoService::setRequestObserver(std::function<void(const RecordedRequest &)> observer)
{
    for (const auto &[role, server] : d->servers) {
        // An empty observer is passed on as it is: wrapped in the lambda below it would look set,
        // and calling it would throw.
        if (!observer || d->options.separatePorts) {
            server->setRequestObserver(observer);
            continue;
        }
        server->setRequestObserver([observer](const RecordedRequest &request) {
            RecordedRequest copy = request;
            takeRoleFromPath(copy);
            observer(copy);
        });
    }
    for (const auto &server : d->moduleServers)
        server->setRequestObserver(observer);
}

void VexoService::clearRequests()
{
    for (auto &[role, server] : d->servers)
        server->clearRequests();
    for (const auto &server : d->moduleServers)
        server->clearRequests();
}

} // namespace standin
