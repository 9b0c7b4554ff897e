// The stream relay's server side: one RelayConnection per player connection, one request each
// ("Connection: close"). A request walks:
//
//   read head → token and index → upstream GET/HEAD (User-Agent; Cookie by the host rule)
//     → 3xx: the next hop, headers judged again (at most kMaxRedirects)
//     → a playlist: read whole (bounded), URIs rewritten to the token's addresses, sent sized
//     → anything else: status and headers down, then the body through a bounded buffer
//   the player goes → the upstream request is aborted; the token is closed → both end.
//
// Every upstream is asked by the relay's own client (RelayUpstream). A plain-http body is then moved
// by a RelayPipe on a thread of its own; a TLS one is pumped here, decrypted, only as fast as the
// player takes it. A body that breaks off after its head went down is kept as dropped for the
// engine and reset for the player, on either road.
#include "media/AFVideoStreamRelay_p.h"

#include "media/AFVideoStreamRelay_upstream.h"

#include "model/AFServiceHosts.h"

#include <QLoggingCategory>
#include <QSslCertificate>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcVideoRelay)

namespace media_detail {

namespace {

constexpr qint64 kMaxRequestHeadBytes = 16 * 1024;
constexpr int kMaxRedirects = 5;

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// The body broke off after its head had gone to the player: the engine sees it dropped.
void markDropped(const std::weak_ptr<AFVideoStreamRelay::Private> &relay, const QString &token, const QString &text)
{
    if (const auto shared = relay.lock())
        shared->record(token, [text](AFVideoStreamRelay::Outcome &outcome) {
            outcome.error = text;
            outcome.transportDropped = true;
        });
}

bool looksLikePlaylist(const QUrl &url, const QByteArray &contentType)
{
    const QByteArray type = contentType.toLower();
    return type.contains("mpegurl") || url.path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

} // namespace

// One player connection and the one request it carries.
class RelayConnection : public QObject {
public:
    RelayConnection(QTcpSocket *socket, std::weak_ptr<AFVideoStreamRelay::Private> relay, RelayServer *server)
        : QObject(server), m_socket(socket), m_relay(std::move(relay)), m_server(server)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readHead(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { end(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { end(); });
    }

    ~RelayConnection() override
    {
        dropUpstream();
        m_pipe.reset();
        m_server->untrack(this);
    }

    // The token was closed: the request stops at once.
    void stop()
    {
        dropUpstream();
        m_pipe.reset();
        m_socket->abort();
        end();
    }

    // The token was released: a request that waited for it goes upstream now.
    void admit()
    {
        if (!m_waiting)
            return;
        m_waiting = false;
        startUpstream(m_target.address);
    }

private:
    void readHead()
    {
        if (m_started)
            return;
        m_head += m_socket->readAll();
        const qsizetype endOfHead = m_head.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (m_head.size() > kMaxRequestHeadBytes)
                respond(400);
            return;
        }
        m_started = true;
        const QList<QByteArray> lines = m_head.left(endOfHead).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            respond(400);
            return;
        }
        m_method = requestLine.at(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_requestHeaders.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        if (m_method != "GET" && m_method != "HEAD") {
            respond(405);
            return;
        }
        // "/<token>/<index>/<name>"
        const QList<QByteArray> parts = requestLine.at(1).split('?').first().split('/');
        bool numeric = false;
        const int index = parts.value(2).toInt(&numeric);
        m_token = QString::fromLatin1(parts.value(1));
        const auto relay = m_relay.lock();
        const auto target = relay && numeric && parts.size() >= 3 && parts.at(0).isEmpty() ? relay->target(m_token, index)
                                                                                          : std::nullopt;
        if (!target) {
            respond(404);
            return;
        }
        m_target = *target;
        relay->record(m_token, [](AFVideoStreamRelay::Outcome &outcome) { ++outcome.requests; });
        m_server->track(m_token, this);
        if (m_target.held) {
            m_waiting = true;
            return;
        }
        startUpstream(m_target.address);
    }

    // The headers every upstream request carries.
    QList<std::pair<QByteArray, QByteArray>> upstreamHeaders() const
    {
        QList<std::pair<QByteArray, QByteArray>> headers{{"User-Agent", m_target.userAgent.toUtf8()},
                                                         // The body goes down as the upstream sent it: no decoding on the way.
                                                         {"Accept-Encoding", "identity"}};
        if (!m_target.cookie.isEmpty() && AFServiceHosts::acceptsLoginCookie(m_current))
            headers.append({"Cookie", m_target.cookie.toUtf8()});
        for (const QByteArray &name : {QByteArray("range"), QByteArray("if-range")})
            if (m_requestHeaders.contains(name))
                headers.append({name == "range" ? "Range" : "If-Range", m_requestHeaders.value(name)});
        return headers;
    }

    void startUpstream(const QUrl &address)
    {
        m_current = AFVideoStreamRelay::upgradedAddress(address);
        m_upstream = new RelayUpstream({m_current, m_method, upstreamHeaders(), m_server->sslConfiguration()}, this);
        RelayUpstream *upstream = m_upstream;
        upstream->onHead = [this] { headersArrived(); };
        upstream->onBody = [this] { pump(); };
        upstream->onFinished = [this] {
            m_upstreamDone = true;
            if (m_playlist) {
                pump();
                if (m_playlist)
                    sendPlaylist();
                return;
            }
            pump();
        };
        upstream->onFailed = [this](const QString &text) {
            if (m_headSent) {
                // The body broke off on its way: the player must see it cut, not a clean end.
                markDropped(m_relay, m_token, text);
                dropUpstream();
                resetPlayer();
                return;
            }
            recordError(text);
            respond(502); // no answer, or a playlist cut short
        };
        upstream->start();
    }

    // The upstream's answer.
    int upstreamStatus() const { return m_upstream->status(); }
    bool upstreamHas(const QByteArray &name) const { return m_upstream->hasHeader(name); }
    QByteArray upstreamHeader(const QByteArray &name) const { return m_upstream->header(name); }

    void headersArrived()
    {
        if (m_headSent || m_playlist)
            return;
        const int status = upstreamStatus();
        if (status == 0)
            return;
        if (status >= 300 && status < 400 && upstreamHas("Location")) {
            const QUrl next = m_current.resolved(QUrl::fromEncoded(upstreamHeader("Location")));
            dropUpstream();
            if (++m_redirects > kMaxRedirects || !isHttp(next)) {
                recordError(QStringLiteral("重定向无效"));
                respond(502);
                return;
            }
            startUpstream(next);
            return;
        }
        recordStatus(status);
        const QByteArray type = upstreamHeader("Content-Type");
        if (status == 200 && m_method == "GET" && looksLikePlaylist(m_current, type)) {
            const qint64 length = upstreamHeader("Content-Length").toLongLong();
            if (length > AFVideoStreamRelay::kPlaylistLimit) {
                refusePlaylist();
                return;
            }
            m_playlist = true;
            return;
        }
        // A chunked body goes down decoded, up to the close: a length beside the chunks is not its.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + m_upstream->reason() + "\r\n";
        for (const QByteArray &name : {QByteArray("Content-Type"), QByteArray("Content-Length"), QByteArray("Content-Range"),
                                      QByteArray("Accept-Ranges")})
            if (upstreamHas(name) && (name != "Content-Length" || m_upstream->lengthHolds()))
                head += name + ": " + upstreamHeader(name) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_headSent = true;
        if (!m_upstream->isTls()) {
            passBody(head);
            return;
        }
        m_socket->write(head);
        pump();
    }

    // The plain road's body goes from the upstream's socket to the player's on a pipe's thread;
    // this connection only waits for its end.
    void passBody(const QByteArray &head)
    {
        RelayUpstream::Handover handover = m_upstream->takeOver();
        dropUpstream();
        const int descriptor = int(m_socket->socketDescriptor());
        const int player = descriptor >= 0 ? ::dup(descriptor) : -1;
        m_socket->disconnect(this);
        m_socket->abort();
        if (handover.descriptor < 0 || player < 0) {
            if (handover.descriptor >= 0)
                ::close(handover.descriptor);
            if (player >= 0)
                ::close(player);
            end();
            return;
        }
        RelayPipe::Job job;
        job.upstream = handover.descriptor;
        job.player = player;
        job.first = head + handover.bodyStart;
        job.reader = handover.reader;
        job.broken = handover.broken;
        job.beforeCut = [relay = m_relay, token = m_token] { markDropped(relay, token, QStringLiteral("上游连接中断")); };
        m_pipe = std::make_unique<RelayPipe>(std::move(job), [this](RelayPipe::Result) {
            QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
        });
    }

    void pump()
    {
        if (!m_upstream)
            return;
        if (m_playlist) {
            m_playlistBody += m_upstream->readBody();
            if (m_playlistBody.size() > AFVideoStreamRelay::kPlaylistLimit)
                refusePlaylist();
            return;
        }
        if (!m_headSent)
            return;
        while (m_socket->bytesToWrite() < AFVideoStreamRelay::kBufferLimit && m_upstream->hasBody())
            m_socket->write(m_upstream->readBody());
        if (m_upstreamDone && !m_upstream->hasBody()) {
            dropUpstream();
            m_socket->disconnectFromHost();
        }
    }

    // A reset, not a close: a body that ends at the close must not look whole to the player.
    void resetPlayer()
    {
        const qintptr descriptor = m_socket->socketDescriptor();
        if (descriptor >= 0) {
            const linger abortive{1, 0};
            ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        m_socket->abort();
        end();
    }

    void sendPlaylist()
    {
        const QUrl base = m_current;
        dropUpstream();
        const auto relay = m_relay.lock();
        if (!relay) {
            respond(404);
            return;
        }
        QByteArray body = rewritePlaylist(*relay, m_token, m_playlistBody, base);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        m_socket->write(head + body);
        m_headSent = true;
        m_socket->disconnectFromHost();
    }

    void refusePlaylist()
    {
        recordError(QStringLiteral("播放列表过大"));
        dropUpstream();
        m_playlist = false;
        respond(502);
    }

    void respond(int status)
    {
        dropUpstream();
        const QByteArray reason = reasonFor(status);
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                        + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(reason.size())
                        + "\r\nConnection: close\r\n\r\n" + (m_method == "HEAD" ? QByteArray() : reason));
        m_headSent = true;
        m_socket->disconnectFromHost();
    }

    void recordStatus(int status)
    {
        if (const auto relay = m_relay.lock())
            relay->record(m_token, [status](AFVideoStreamRelay::Outcome &outcome) {
                outcome.status = status;
                outcome.error.clear();
                outcome.transportDropped = false;
            });
    }

    void recordError(const QString &text)
    {
        if (const auto relay = m_relay.lock())
            relay->record(m_token, [text](AFVideoStreamRelay::Outcome &outcome) { outcome.error = text; });
    }

    void dropUpstream()
    {
        if (!m_upstream)
            return;
        m_upstream->abort();
        m_upstream->deleteLater();
        m_upstream = nullptr;
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        dropUpstream();
        m_pipe.reset();
        m_server->untrack(this);
        deleteLater();
    }

    QTcpSocket *m_socket;
    std::weak_ptr<AFVideoStreamRelay::Private> m_relay;
    RelayServer *m_server;
    QByteArray m_head;
    QByteArray m_method;
    QMap<QByteArray, QByteArray> m_requestHeaders;
    QString m_token;
    RelayTarget m_target;
    QUrl m_current;
    RelayUpstream *m_upstream = nullptr;
    std::unique_ptr<RelayPipe> m_pipe;
    QByteArray m_playlistBody;
    int m_redirects = 0;
    bool m_started = false;
    bool m_waiting = false; // read, and held until the token's release
    bool m_headSent = false;
    bool m_playlist = false;
    bool m_upstreamDone = false;
    bool m_ended = false;
};

// ---- the server ----

RelayServer::RelayServer(std::shared_ptr<AFVideoStreamRelay::Private> relay) : m_relay(relay) {}

RelayServer::~RelayServer()
{
    const std::set<RelayConnection *> connections = m_all;
    for (RelayConnection *connection : connections)
        delete connection;
}

void RelayServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_all.insert(new RelayConnection(socket, m_relay, this));
}

// The system's authorities, and those of the file SSL_CERT_FILE names (the OpenSSL convention that
// the request client follows too; a local run trusts its stand-in this way).
QSslConfiguration RelayServer::sslConfiguration()
{
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (!m_sslConfiguration || path != m_sslAuthorityFile) {
        m_sslAuthorityFile = path;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!path.isEmpty())
            configuration.addCaCertificates(QSslCertificate::fromPath(path, QSsl::Pem));
        m_sslConfiguration = configuration;
    }
    return *m_sslConfiguration;
}

QList<RelayConnection *> RelayServer::connectionsOf(const QString &token) const
{
    // A copy: stopping a connection untracks it.
    const auto [first, last] = m_connections.equal_range(token);
    QList<RelayConnection *> connections;
    for (auto it = first; it != last; ++it)
        connections << it->second;
    return connections;
}

void RelayServer::closeToken(const QString &token)
{
    for (RelayConnection *connection : connectionsOf(token))
        connection->stop();
}

void RelayServer::releaseToken(const QString &token)
{
    for (RelayConnection *connection : connectionsOf(token))
        connection->admit();
}

void RelayServer::track(const QString &token, RelayConnection *connection)
{
    m_connections.emplace(token, connection);
}

void RelayServer::untrack(RelayConnection *connection)
{
    m_all.erase(connection);
    for (auto it = m_connections.begin(); it != m_connections.end();)
        it = it->second == connection ? m_connections.erase(it) : std::next(it);
}

} // namespace media_detail
