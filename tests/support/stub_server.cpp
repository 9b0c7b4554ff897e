/*
 * Answers HTTP requests from a table of scripts that a test can fill and change while the server
 * is running. The constructor registers one catch-all route per method and starts the server; each
 * request then picks its handler at the time it arrives. Raw routes are tried first, then the
 * script stored for the exact method and path, and anything else gets a 404. The mutex guards both
 * tables during lookup and change, but is released before a handler runs.
 */
#include "tests/support/stub_server.h"

#include <httplib.h>

#include <QRegularExpression>

#include <mutex>
#include <thread>

namespace tests {

struct StubServer::Private {
    standin::HttpServer server;
    std::mutex mutex;
    // (method path) → handler
    std::map<QString, std::function<StubReply(const RecordedRequest &)>> scripts;
    // The handler is held by shared pointer so that a request can keep it after releasing the
    // lock, even if rawRoutes grows and moves its elements meanwhile.
    struct RawRoute {
        QString method;
        QRegularExpression pattern;
        std::shared_ptr<standin::HttpServer::Handler> handler;
    };
    std::vector<RawRoute> rawRoutes; // matched first, in the order added

    explicit Private(bool https) : server(standin::HttpServer::Options{.https = https, .keepAliveSeconds = 1}) {}
};

namespace {

// Only the method is upper-cased, so "get" and "GET" share a script while paths stay
// case-sensitive.
QString key(const QString &method, const QString &path) { return method.toUpper() + QLatin1Char(' ') + path; }

void write(httplib::Response &response, const StubReply &reply)
{
    // The delay blocks the thread answering this request, before anything of the reply is set.
    if (reply.delay.count() > 0)
        std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    // emplace adds rather than replaces, so two "Set-Cookie" entries are both sent.
    for (const auto &[name, value] : reply.headers)
        response.headers.emplace(name.toStdString(), value.toStdString());
    response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}

} // namespace

StubServer::StubServer(bool https) : d(std::make_unique<Private>(https))
{
    // Every scripted path goes through one catch-all route per method.
    for (const QString method : {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                 QStringLiteral("DELETE"), QStringLiteral("PATCH")}) {
        d->server.route(method, QStringLiteral(".*"), [this, method](const httplib::Request &request, httplib::Response &response) {
            std::function<StubReply(const RecordedRequest &)> handler;
            std::shared_ptr<standin::HttpServer::Handler> raw;
            {
                std::lock_guard lock(d->mutex);
                const QString path = QString::fromStdString(request.path);
                for (const auto &route : d->rawRoutes) {
                    if (route.method == method && route.pattern.match(path).hasMatch()) {
                        raw = route.handler;
                        break;
                    }
                }
                // The path comes without its query: a script for "/api/list" also answers
                // "/api/list?page=2".
                auto it = d->scripts.find(key(method, QString::fromStdString(request.path)));
                if (it != d->scripts.end())
                    handler = it->second;
            }
            // Run outside the lock, so a slow or stalling handler does not hold up other requests,
            // and a handler may itself call on().
            if (raw) {
                (*raw)(request, response);
                return;
            }
            if (!handler) {
                write(response, StubReply::text("no script for this path", 404));
                return;
            }
            write(response, handler(standin::recordRequest(request, QString())));
        });
    }
    d->server.start();
}

// Stopped while the tables and the mutex still exist: the server is the first member of Private,
// so it would otherwise be destroyed after the things its routes use.
StubServer::~StubServer() { d->server.stop(); }

quint16 StubServer::port() const { return d->server.port(); }

QUrl StubServer::baseUrl() const { return d->server.baseUrl(); }

QUrl StubServer::url(const QString &pathAndQuery) const
{
    // Joined as text, so a "?" in the argument starts a query instead of being escaped into the
    // path.
    return QUrl(baseUrl().toString() + pathAndQuery);
}

QByteArray StubServer::certificatePem() const
{
    return d->server.certificate() ? d->server.certificate()->certificatePem : QByteArray();
}

void StubServer::on(const QString &method, const QString &path, StubReply reply)
{
    on(method, path, [reply](const RecordedRequest &) { return reply; });
}

void StubServer::onSequence(const QString &method, const QString &path, QList<StubReply> replies)
{
    // The counter is shared because the handler is copied for each request; a counter held by
    // value would start again at 0 every time.
    auto state = std::make_shared<std::pair<std::mutex, int>>();
    on(method, path, [state, replies](const RecordedRequest &) {
        std::lock_guard lock(state->first);
        // With two replies, requests one to four get indexes 0, 1, 1, 1. An empty list gives -1,
        // answered with status 500.
        const int index = std::min<int>(state->second++, int(replies.size()) - 1);
        return index < 0 ? StubReply::text("", 500) : replies.at(index);
    });
}

void StubServer::on(const QString &method, const QString &path, std::function<StubReply(const RecordedRequest &)> handler)
{
    std::lock_guard lock(d->mutex);
    d->scripts[key(method, path)] = std::move(handler);
}

void StubServer::onRaw(const QString &method, const QString &pattern, standin::HttpServer::Handler handler)
{
    std::lock_guard lock(d->mutex);
    // Anchored, so the pattern has to match the whole path: "/file" does not match "/file/1".
    d->rawRoutes.push_back({method.toUpper(), QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                            std::make_shared<standin::HttpServer::Handler>(std::move(handler))});
}

QList<RecordedRequest> StubServer::requests() const { return d->server.requests(); }

QList<RecordedRequest> StubServer::requests(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &r : d->server.requests())
        if (r.path == path)
            matching << r;
    return matching;
}

void StubServer::clearRequests() { d->server.clearRequests(); }

standin::HttpServer &StubServer::server() { return d->server; }

} // namespace tests
