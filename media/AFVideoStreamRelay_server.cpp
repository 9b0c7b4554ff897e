// The stream relay's server side: one RelayConnection per player connection, one request each
// ("Connection: close"). A request walks:
//
//   read head → token and index → upstream GET/HEAD (User-Agent; Cookie by the host rule)
//     → 3xx: the next hop, headers judged again (at most kMaxRedirects)
//     → a playlist: read whole (bounded), URIs rewritten to the token's addresses, sent sized
//     → anything else: status and headers down, then the body through a bounded buffer
//   the player goes → the upstream request is aborted; the token is closed → both end.
//
// Body bytes go from the upstream socket to the player's as they come, on this one thread: the
// player's socket holds at most AFVideoStreamRelay::kBufferLimit, and the upstream is read no
// faster than that drains.
#include "media/AFVideoStreamRelay_p.h"

#include "model/AFServiceHosts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSslCertificate>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcVideoRelay)

namespace media_detail {

namespace {

constexpr qint64 kMaxHeadBytes = 16 * 1024;
constexpr int kMaxRedirects = 5;

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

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
        dropReply();
        m_server->untrack(this);
    }

    // The token was closed: the request stops at once.
    void stop()
    {
        dropReply();
        m_socket->abort();
        end();
    }

private:
    void readHead()
    {
        if (m_started)
            return;
        m_head += m_socket->readAll();
        const qsizetype endOfHead = m_head.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (m_head.size() > kMaxHeadBytes)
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
        m_server->track(m_token, this);
        startUpstream(m_target.address);
    }

    void startUpstream(const QUrl &address)
    {
        m_current = AFVideoStreamRelay::upgradedAddress(address);
        RelayUpstream::Request request;
        request.method = m_method;
        request.url = m_current;
        request.headers.emplaceBack("User-Agent", m_target.userAgent.toUtf8());
        // The body goes down as the upstream sent it: no decoding on the way.
        request.headers.emplaceBack("Accept-Encoding", "identity");
        if (m_current.scheme() == QLatin1String("https"))
            request.ssl = m_server->sslConfiguration();
        if (!m_target.cookie.isEmpty() && AFServiceHosts::acceptsLoginCookie(m_current))
            request.headers.emplaceBack("Cookie", m_target.cookie.toUtf8());
        for (const QByteArray &name : {QByteArray("range"), QByteArray("if-range")})
            if (m_requestHeaders.contains(name))
                request.headers.emplaceBack(name == "range" ? "Range" : "If-Range", m_requestHeaders.value(name));
        RelayUpstream::Events events;
        events.head = [this] { headersArrived(); };
        events.data = [this] { pump(); };
        events.end = [this] { upstreamFinished(); };
        m_upstream = new RelayUpstream(std::move(request), std::move(events), this);
        m_upstream->start();
    }

    void headersArrived()
    {
        if (m_headSent || m_playlist || !m_upstream)
            return;
        const int status = m_upstream->status();
        if (status == 0)
            return;
        if (status >= 300 && status < 400 && m_upstream->hasHeader("location")) {
            const QUrl next = m_current.resolved(QUrl::fromEncoded(m_upstream->header("location")));
            dropReply();
            if (++m_redirects > kMaxRedirects || !isHttp(next)) {
                recordError(QStringLiteral("重定向无效"));
                respond(502);
                return;
            }
            startUpstream(next);
            return;
        }
        recordStatus(status);
        const QByteArray type = m_upstream->header("content-type");
        if (status == 200 && m_method == "GET" && looksLikePlaylist(m_current, type)) {
            const qint64 length = m_upstream->header("content-length").toLongLong();
            if (length > AFVideoStreamRelay::kPlaylistLimit) {
                refusePlaylist();
                return;
            }
            m_playlist = true;
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + m_upstream->reasonPhrase() + "\r\n";
        for (const QByteArray &name : {QByteArray("Content-Type"), QByteArray("Content-Length"), QByteArray("Content-Range"),
                                      QByteArray("Accept-Ranges")})
            if (m_upstream->hasHeader(name.toLower()))
                head += name + ": " + m_upstream->header(name.toLower()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        m_headSent = true;
        pump();
    }

    void pump()
    {
        if (!m_upstream || m_pumping)
            return;
        const QScopedValueRollback pumping(m_pumping, true);
        if (m_playlist) {
            m_playlistBody += m_upstream->take(AFVideoStreamRelay::kPlaylistLimit + 1 - m_playlistBody.size());
            if (m_playlistBody.size() > AFVideoStreamRelay::kPlaylistLimit)
                refusePlaylist();
            else if (m_upstream->isOver())
                playlistOver();
            return;
        }
        if (!m_headSent)
            return;
        for (;;) {
            while (m_socket->bytesToWrite() < AFVideoStreamRelay::kBufferLimit && m_upstream->bodyAvailable()) {
                const QByteArray piece = m_upstream->take(AFVideoStreamRelay::kBufferLimit - m_socket->bytesToWrite());
                if (piece.isEmpty())
                    break;
                m_socket->write(piece);
            }
            // Straight into the kernel's buffer, not at the next turn of the event loop; while the
            // kernel takes more, more is moved.
            const qint64 waiting = m_socket->bytesToWrite();
            m_socket->flush();
            if (!m_upstream)
                return; // the player went
            if (m_socket->bytesToWrite() == waiting || !m_upstream->bodyAvailable())
                break;
        }
        if (m_upstream->isOver())
            bodyOver();
    }

    void playlistOver()
    {
        if (m_upstream->isCut()) {
            recordError(m_upstream->errorString().isEmpty() ? QStringLiteral("传输中断") : m_upstream->errorString());
            respond(502);
            return;
        }
        sendPlaylist();
    }

    // The upstream has no more body: the player gets the end, clean or cut.
    void bodyOver()
    {
        if (m_upstream->isCut()) {
            // The body broke off: the player must see it cut, not a clean end.
            const QString text = m_upstream->errorString().isEmpty() ? QStringLiteral("传输中断") : m_upstream->errorString();
            if (const auto relay = m_relay.lock())
                relay->record(m_token, [text](AFVideoStreamRelay::Outcome &outcome) {
                    outcome.error = text;
                    outcome.transportDropped = true;
                });
            dropReply();
            m_socket->abort();
            end();
            return;
        }
        dropReply();
        m_socket->disconnectFromHost();
    }

    void upstreamFinished()
    {
        if (!m_upstream)
            return;
        if (m_upstream->failed()) {
            // No answer at all (or none that reads as HTTP).
            recordError(m_upstream->errorString());
            respond(502);
            return;
        }
        pump();
    }

    void sendPlaylist()
    {
        const QUrl base = m_current;
        dropReply();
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
        dropReply();
        m_playlist = false;
        respond(502);
    }

    void respond(int status)
    {
        dropReply();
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

    void dropReply()
    {
        if (!m_upstream)
            return;
        RelayUpstream *upstream = m_upstream;
        m_upstream = nullptr;
        upstream->abort();
        upstream->deleteLater();
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        dropReply();
        m_server->untrack(this);
        deleteLater();
    }

    static QByteArray rewritePlaylist(AFVideoStreamRelay::Private &relay, const QString &token, const QByteArray &body,
                                      const QUrl &base);

    QTcpSocket *m_socket;
    std::weak_ptr<AFVideoStreamRelay::Private> m_relay;
    RelayServer *m_server;
    QByteArray m_head;
    QByteArray m_method;
    QMap<QByteArray, QByteArray> m_requestHeaders;
    QString m_token;
    RelayTarget m_target;
    QUrl m_current;
    QPointer<RelayUpstream> m_upstream;
    QByteArray m_playlistBody;
    int m_redirects = 0;
    bool m_started = false;
    bool m_headSent = false;
    bool m_playlist = false;
    bool m_pumping = false;
    bool m_ended = false;
};

QByteArray RelayConnection::rewritePlaylist(AFVideoStreamRelay::Private &relay, const QString &token, const QByteArray &body,
                                            const QUrl &base)
{
    // An address of the playlist as one of the token's, or nothing when it is not http(s).
    auto relayed = [&](const QByteArray &reference) -> std::optional<QByteArray> {
        const QUrl target = base.resolved(QUrl::fromEncoded(reference.trimmed()));
        if (!isHttp(target))
            return std::nullopt;
        const int index = relay.addAddress(token, target);
        if (index < 0)
            return std::nullopt;
        return relay.relayAddress(token, index, target).toEncoded();
    };
    QList<QByteArray> out;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            out << line;
            continue;
        }
        if (!trimmed.startsWith('#')) {
            if (const auto address = relayed(trimmed)) {
                out << *address;
            } else if (!out.isEmpty() && (out.last().startsWith("#EXTINF") || out.last().startsWith("#EXT-X-STREAM-INF"))) {
                out.removeLast(); // the entry goes with its address
            }
            continue;
        }
        // Tags carrying URI="…" (keys, maps, renditions).
        QByteArray rewritten;
        qsizetype from = 0;
        bool keep = true;
        for (;;) {
            const qsizetype at = line.indexOf("URI=\"", from);
            if (at < 0)
                break;
            const qsizetype start = at + 5;
            const qsizetype close = line.indexOf('"', start);
            if (close < 0)
                break;
            const auto address = relayed(line.mid(start, close - start));
            if (!address) {
                keep = false;
                break;
            }
            rewritten += line.mid(from, start - from) + *address;
            from = close;
        }
        if (keep)
            out << rewritten + line.mid(from);
    }
    return out.join('\n');
}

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

void RelayServer::closeToken(const QString &token)
{
    const auto [first, last] = m_connections.equal_range(token);
    QList<RelayConnection *> doomed;
    for (auto it = first; it != last; ++it)
        doomed << it->second;
    for (RelayConnection *connection : doomed)
        connection->stop();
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
