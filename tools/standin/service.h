#pragma once

#include "tools/standin/http_server.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace standin {

// The stand-in for the Vexo service: every host role the client talks to, served on 127.0.0.1,
// on one port or one port per role, around one in-memory state. Each area of the client adds
// its endpoints in endpoints.cpp; the state lives in `ServiceState` and file contents in a
// folder of the service's own.
struct ServiceState {
    std::mutex mutex;                 // guards everything below and what endpoint modules add
    QString dataFolder;               // file contents
    std::map<QString, QVariant> values; // small named values endpoint modules keep
};

class VexoService {
public:
    struct Options {
        bool separatePorts = false;   // one port per role; otherwise every role on one server
        quint16 basePort = 0;         // 0: free ports; else role i listens on basePort + i
        bool https = false;
        // With every role on one server: these roles are served over https by a second server of
        // their own (the pages a client always asks for over https), with `certificate`.
        QStringList httpsRoles{};
        std::optional<Certificate> certificate{}; // the https servers' certificate; absent: self-signed
        QString httpsRolesAddress{};            // the loopback address they listen on; empty: 127.0.0.1
        QString dataFolder{};         // empty: a temporary folder removed with the service
        int keepAliveSeconds = 1;     // idle keep-alive; stopping waits for it (see HttpServer)
        bool tcpNoDelay = false;      // see HttpServer::Options
        int workerThreads = 16;       // see HttpServer::Options
    };

    // The host roles, in a fixed order.
    static QStringList roles();

    VexoService();
    explicit VexoService(Options options);
    ~VexoService();

    bool start();
    void stop();

    QUrl baseUrl(const QString &role) const;
    // "HALVERN_HOST_<ROLE>=<address>" lines, one per role, for the client's environment.
    QStringList environment() const;
    // Sets those variables in this process, so that an in-process client talks to the service.
    // Endpoint modules add lines of their own as state values named "environment.<NAME>".
    void exportEnvironment() const;
    // The certificates (PEM) of the role servers of an https service, for a client to trust.
    QList<QByteArray> certificatePems() const;

    // Adds a route to one role's host ("GET", "/path" regex, handler). With one shared server
    // the route is still answered only for that role's requests when roles share a path.
    void route(const QString &role, const QString &method, const QString &pattern, HttpServer::Handler handler);
    // A POST route whose handler gets the body unparsed (HttpServer::routeRawPost), for bodies
    // sent with a multipart content type that are not multipart on the wire.
    void routeRawPost(const QString &role, const QString &pattern, HttpServer::Handler handler);

    // A server of an endpoint module besides the role servers (the object store on a port of its
    // own): started and stopped with the service.
    void addServer(std::shared_ptr<HttpServer> server);

    ServiceState &state();
    // What every server received, the module servers' requests last (their role is the server's).
    QList<RecordedRequest> requests() const;
    void clearRequests();
    // Called for every request a server records, from the servers' threads, with the role and
    // path as requests() gives them: for a count that must not copy the whole record each time.
    void setRequestObserver(std::function<void(const RecordedRequest &)> observer);

private:
    // The server that answers a role; with one shared server `pattern` gets the role's prefix.
    HttpServer *serverFor(const QString &role, QString &pattern) const;
    // The key of that server in the server table.
    QString serverKey(const QString &role) const;
    struct Private;
    std::unique_ptr<Private> d;
};

// Adds every area's endpoints to a new service (endpoints.cpp).
void installEndpoints(VexoService &service);

} // namespace standin
