#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace standin {

// What a server received. A routed request is recorded before its handler runs, so one whose
// handler stalls or drops the connection is still on the log.
struct RecordedRequest {
    QString role;                    // the host role that received it ("" for a plain server)
    QString method;
    QString path;
    QUrlQuery query;
    QMap<QString, QString> headers;  // names in lower case; repeated headers joined by ", "
    QByteArray body;

    QString header(const QString &name) const { return headers.value(name.toLower()); }
    // A query value fully decoded ("%2B" gives "+").
    QString queryValue(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
};

// A self-signed certificate for 127.0.0.1 and localhost, made at run time.
struct Certificate {
    QString certificateFile;
    QString privateKeyFile;
    QByteArray certificatePem;
};
std::optional<Certificate> makeSelfSignedCertificate(const QString &folder);

// One HTTP or HTTPS server on 127.0.0.1, served from its own thread.
//
//   HttpServer server({.https = true});
//   server.route("GET", "/hello", [](const httplib::Request &, httplib::Response &res) { ... });
//   server.start();   // port() is now a free port
class HttpServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    // Hands the body to `receiver` piece by piece as it arrives; false when the body did not come
    // whole (or the receiver said stop).
    using BodyReader = std::function<bool(const std::function<bool(const char *data, size_t length)> &receiver)>;
    using StreamingHandler = std::function<void(const httplib::Request &, httplib::Response &, const BodyReader &)>;

    struct Options {
        bool https = false;
        quint16 port = 0;                       // 0: any free port
        QString bindAddress = QStringLiteral("127.0.0.1");
        QString role;                           // written into each recorded request
        std::optional<Certificate> certificate; // https: made in a temporary folder when absent
        // How long an idle keep-alive connection is held. Stopping the server waits for it, so
        // test servers keep it short.
        int keepAliveSeconds = 5;
        // Replies go out as written. Without it (Nagle), a reply written in two parts on a
        // kept-alive connection waits for the client's delayed acknowledgement, 40 ms on Linux:
        // what a benchmark of many small requests must not measure.
        bool tcpNoDelay = false;
        // Connections served at once. Each connection holds a worker for as long as it is kept
        // alive: one more waits, its request unread, until an idle one times out.
        int workerThreads = 16;
    };

    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool start();
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QUrl baseUrl() const; // scheme://127.0.0.1:port
    QString role() const;
    const std::optional<Certificate> &certificate() const;

    // `pattern` is a regular expression over the path, as cpp-httplib takes it. Routes may be
    // added before or after start.
    void route(const QString &method, const QString &pattern, Handler handler);
    // A POST route whose handler gets the body exactly as it came. A route() with a
    // "multipart/form-data" content type is parsed as multipart first, and a body that is not
    // valid multipart (an encoded one, for instance) is refused with 400 before any handler runs;
    // here the body is read unparsed and the handler sees the request as sent.
    void routeRawPost(const QString &pattern, Handler handler);

    // A PUT or POST route that reads its body itself, as it arrives (large bodies never sit in
    // memory). A body of at most `recordLimit` bytes is read first and recorded with the request;
    // a larger one is recorded without its body.
    void routeStreaming(const QString &method, const QString &pattern, StreamingHandler handler,
                        qint64 recordLimit = 64 * 1024);

    QList<RecordedRequest> requests() const;
    void clearRequests();
    // Called for every recorded request (from the server's threads).
    void setRequestObserver(std::function<void(const RecordedRequest &)> observer);

    httplib::Server &raw();

private:
    void record(const httplib::Request &request);
    struct Private;
    std::unique_ptr<Private> d;
};

// Helpers for handlers.
RecordedRequest recordRequest(const httplib::Request &request, const QString &role);
void replyJson(httplib::Response &response, const QByteArray &json, int status = 200);

} // namespace standin
