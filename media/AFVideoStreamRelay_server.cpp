// The stream relay's server side: one RelayConnection per player connection, one request each
// ("Connection: close"). A request walks:
//
//   read head → token and index → upstream GET/HEAD (User-Agent; Cookie by the host rule)
//     → 3xx: the next hop, headers judged again (at most kMaxRedirects)
//     → a playlist: read whole (bounded), URIs rewritten to the token's addresses, sent sized
//     → anything else: status and headers down, then the body through a bounded buffer
//   the player goes → the upstream request is aborted; the token is closed → both end.
#include "media/AFVideoStreamRelay_p.h"

#include "model/AFServiceHosts.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcVideoRelay)

namespace media_detail {

namespace {

constexpr qint64 kMaxHeadBytes = 16 * 1024;
constexpr qint64 kChunk = 256 * 1024;
constexpr int kMaxRedirects = 5;

// The relay keeps no cookies of its own: what a stream's hosts set is not sent anywhere.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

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

// A failure of the connection itself, not an HTTP status that Qt reports as an error.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError
            && error != QNetworkReply::OperationCanceledError)
           || error == QNetworkReply::ProtocolFailure;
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
    RelayConnection(QTcpSocket *socket, QNetworkAccessManager *network, std::weak_ptr<AFVideoStreamRelay::Private> relay,
                    RelayServer *server)
        : QObject(server), m_socket(socket), m_network(network), m_relay(std::move(relay)), m_server(server)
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
        QNetworkRequest request(m_current);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setRawHeader("User-Agent", m_target.userAgent.toUtf8());
        // The body goes down as the upstream sent it: no decoding on the way.
        request.setRawHeader("Accept-Encoding", "identity");
        if (m_current.scheme() == QLatin1String("https"))
            request.setSslConfiguration(m_server->sslConfiguration());
        if (!m_target.cookie.isEmpty() && AFServiceHosts::acceptsLoginCookie(m_current))
            request.setRawHeader("Cookie", m_target.cookie.toUtf8());
        for (const QByteArray &name : {QByteArray("range"), QByteArray("if-range")})
            if (m_requestHeaders.contains(name))
                request.setRawHeader(name == "range" ? "Range" : "If-Range", m_requestHeaders.value(name));
        m_reply = m_method == "HEAD" ? m_network->head(request) : m_network->get(request);
        m_reply->setReadBufferSize(kChunk);
        QNetworkReply *reply = m_reply;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (reply == m_reply)
                headersArrived();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply == m_reply)
                pump();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            if (reply == m_reply)
                upstreamFinished();
        });
    }

    void headersArrived()
    {
        if (m_headSent || m_playlist)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return;
        if (status >= 300 && status < 400 && m_reply->hasRawHeader("Location")) {
            const QUrl next = m_current.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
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
        const QByteArray type = m_reply->rawHeader("Content-Type");
        if (status == 200 && m_method == "GET" && looksLikePlaylist(m_current, type)) {
            const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > AFVideoStreamRelay::kPlaylistLimit) {
                refusePlaylist();
                return;
            }
            m_playlist = true;
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' '
                          + m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
        for (const QByteArray &name : {QByteArray("Content-Type"), QByteArray("Content-Length"), QByteArray("Content-Range"),
                                      QByteArray("Accept-Ranges")})
            if (m_reply->hasRawHeader(name))
                head += name + ": " + m_reply->rawHeader(name) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        m_headSent = true;
        pump();
    }

    void pump()
    {
        if (!m_reply)
            return;
        if (m_playlist) {
            m_playlistBody += m_reply->readAll();
            if (m_playlistBody.size() > AFVideoStreamRelay::kPlaylistLimit)
                refusePlaylist();
            return;
        }
        if (!m_headSent)
            return;
        while (m_socket->bytesToWrite() < AFVideoStreamRelay::kBufferLimit && m_reply->bytesAvailable() > 0) {
            const qint64 room = AFVideoStreamRelay::kBufferLimit - m_socket->bytesToWrite();
            m_socket->write(m_reply->read(qMin(room, kChunk)));
        }
        if (m_upstreamDone && m_reply->bytesAvailable() == 0) {
            dropReply();
            m_socket->disconnectFromHost();
        }
    }

    void upstreamFinished()
    {
        m_upstreamDone = true;
        QNetworkReply *reply = m_reply;
        if (!m_headSent && !m_playlist) {
            headersArrived();
            if (m_reply != reply)
                return; // redirected or refused
            if (!m_headSent && !m_playlist) {
                recordError(reply->errorString()); // no answer at all
                respond(502);
                return;
            }
        }
        const bool cut = isTransportError(reply->error());
        if (m_playlist) {
            pump();
            if (m_reply != reply)
                return;
            if (cut) {
                recordError(reply->errorString());
                respond(502);
                return;
            }
            sendPlaylist();
            return;
        }
        if (cut) {
            // The body broke off: the player must see it cut, not a clean end.
            const QString text = reply->errorString();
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
        pump();
    }

    void sendPlaylist()
    {
        const QUrl base = m_reply->url();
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
        if (!m_reply)
            return;
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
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
    QNetworkAccessManager *m_network;
    std::weak_ptr<AFVideoStreamRelay::Private> m_relay;
    RelayServer *m_server;
    QByteArray m_head;
    QByteArray m_method;
    QMap<QByteArray, QByteArray> m_requestHeaders;
    QString m_token;
    RelayTarget m_target;
    QUrl m_current;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_playlistBody;
    int m_redirects = 0;
    bool m_started = false;
    bool m_headSent = false;
    bool m_playlist = false;
    bool m_upstreamDone = false;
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

RelayServer::RelayServer(std::shared_ptr<AFVideoStreamRelay::Private> relay)
    : m_relay(relay), m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new NoCookieJar(m_network));
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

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
    m_all.insert(new RelayConnection(socket, m_network, m_relay, this));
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
