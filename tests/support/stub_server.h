#pragma once

#include "tools/standin/http_server.h"

#include <QList>
#include <QPair>

#include <chrono>
#include <functional>

namespace tests {

using standin::RecordedRequest;

// A scripted reply.
struct StubReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Set-Cookie", "UID=1; Path=/"}
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    std::chrono::milliseconds delay{0};           // before the reply is written

    static StubReply json(const QByteArray &body, int status = 200) { return StubReply{status, {}, body}; }
    static StubReply text(const QByteArray &body, int status = 200)
    {
        return StubReply{status, {}, body, "text/plain; charset=utf-8"};
    }
};

// An in-process HTTP or HTTPS server on 127.0.0.1 with a free port, for tests: script the
// replies per method and path, then read back what was received.
//
//   tests::StubServer server;
//   server.on("GET", "/api/list", tests::StubReply::json(R"({"state":true})"));
//   ... request server.url("/api/list") ...
//   EXPECT_EQ(server.requests("/api/list").size(), 1);
class StubServer {
public:
    explicit StubServer(bool https = false);
    ~StubServer();

    quint16 port() const;
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;
    // The self-signed certificate of an https server, to be trusted by the client under test.
    QByteArray certificatePem() const;

    // Scripted replies. A path is matched exactly; later scripts for the same method and path
    // replace earlier ones. A sequence is answered in order, its last reply repeating.
    void on(const QString &method, const QString &path, StubReply reply);
    void onSequence(const QString &method, const QString &path, QList<StubReply> replies);
    void on(const QString &method, const QString &path, std::function<StubReply(const RecordedRequest &)> handler);
    // Full control (streaming, stalls, partial content, dropped connections). `pattern` is a
    // regular expression over the path.
    void onRaw(const QString &method, const QString &pattern, standin::HttpServer::Handler handler);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &path) const;
    void clearRequests();

    standin::HttpServer &server();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tests
