// One upstream exchange of the stream relay, on a connection of its own:
//
//   connect (TLS for https, with the relay's authorities) → request ("Connection: close")
//     → head (1xx skipped, bounded) → body: sized, chunked, or up to the close
//     (none for HEAD, 204 and 304)
//
// The body is read off the socket only as the relay takes it: the socket keeps at most
// kSocketBuffer, and past that the sender waits (TCP's own flow control). No cookie store, no
// cache, no decoding: what comes is what goes down.
#include "media/AFVideoStreamRelay_p.h"

#include <QSslSocket>

#include <algorithm>

namespace media_detail {

namespace {

constexpr qint64 kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxChunkLine = 4 * 1024;
constexpr qint64 kSocketBuffer = 1024 * 1024;

bool hasControlCharacters(const QByteArray &value)
{
    return std::any_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

} // namespace

RelayUpstream::RelayUpstream(Request request, Events events, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_events(std::move(events))
{
}

void RelayUpstream::start()
{
    const bool tls = m_request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QSslSocket *secure = nullptr;
    if (tls) {
        secure = new QSslSocket(this);
        secure->setSslConfiguration(m_request.ssl);
        m_socket = secure;
        connect(secure, &QSslSocket::encrypted, this, [this] { sendRequest(); });
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] { sendRequest(); });
    }
    m_socket->setReadBufferSize(kSocketBuffer);
    connect(m_socket, &QIODevice::readyRead, this, [this] { readable(); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { closed(); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError && m_error.isEmpty())
            m_error = m_socket->errorString();
        closed();
    });
    const QString host = m_request.url.host();
    const quint16 port = quint16(m_request.url.port(tls ? 443 : 80));
    if (secure)
        secure->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void RelayUpstream::sendRequest()
{
    QByteArray target = m_request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = m_request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_request.url.port() != -1)
        host += ':' + QByteArray::number(m_request.url.port());
    QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : m_request.headers)
        if (!hasControlCharacters(value))
            head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

void RelayUpstream::readable()
{
    if (m_aborted)
        return;
    if (!m_headDone) {
        if (!readHead())
            return;
        if (m_events.head)
            m_events.head();
        if (m_aborted)
            return;
    }
    if (m_events.data)
        m_events.data();
}

bool RelayUpstream::readHead()
{
    for (;;) {
        m_headBuffer += m_socket->read(qMax<qint64>(0, kMaxHeadBytes + 4 - m_headBuffer.size()));
        const qsizetype end = m_headBuffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_headBuffer.size() > kMaxHeadBytes)
                fail(QStringLiteral("应答头过长"));
            return false;
        }
        const QList<QByteArray> lines = m_headBuffer.left(end).split('\n');
        m_leftover = m_headBuffer.mid(end + 4);
        m_headBuffer.clear();
        const QByteArray statusLine = lines.value(0).trimmed();
        const qsizetype firstSpace = statusLine.indexOf(' ');
        bool numeric = false;
        const int status = statusLine.mid(firstSpace + 1, 3).toInt(&numeric);
        if (!statusLine.startsWith("HTTP/1.") || firstSpace < 0 || !numeric || status < 100 || status > 999) {
            fail(QStringLiteral("应答无效"));
            return false;
        }
        if (status < 200) {
            // An interim answer (100 Continue, 103 Early Hints): the real one follows.
            m_headBuffer = std::exchange(m_leftover, QByteArray());
            continue;
        }
        m_status = status;
        m_reasonPhrase = statusLine.mid(firstSpace + 5).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
                m_headers.last().second += ' ' + line.trimmed(); // a folded line
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_headers.emplaceBack(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const bool noBody = m_request.method == "HEAD" || m_status == 204 || m_status == 304;
        if (noBody) {
            m_bodyDone = true;
        } else if (header("transfer-encoding").toLower().contains("chunked")) {
            m_chunked = true;
        } else if (hasHeader("content-length")) {
            bool valid = false;
            m_remaining = header("content-length").toLongLong(&valid);
            if (!valid || m_remaining < 0) {
                fail(QStringLiteral("应答长度无效"));
                return false;
            }
            m_bodyDone = m_remaining == 0;
        }
        m_headDone = true;
        return true;
    }
}

QByteArray RelayUpstream::header(const QByteArray &name) const
{
    QByteArray value;
    for (const auto &[key, v] : m_headers)
        if (key == name)
            value = value.isEmpty() ? v : value + ", " + v;
    return value;
}

bool RelayUpstream::hasHeader(const QByteArray &name) const
{
    return std::any_of(m_headers.begin(), m_headers.end(), [&](const auto &entry) { return entry.first == name; });
}

QByteArray RelayUpstream::raw(qint64 max)
{
    if (max <= 0)
        return {};
    if (!m_leftover.isEmpty()) {
        if (m_leftover.size() <= max)
            return std::exchange(m_leftover, QByteArray());
        QByteArray piece = m_leftover.left(max);
        m_leftover.remove(0, max);
        return piece;
    }
    if (!m_socket)
        return {};
    return m_socket->read(qMin(max, m_socket->bytesAvailable()));
}

bool RelayUpstream::takeLine(QByteArray &line)
{
    qsizetype at = m_leftover.indexOf('\n');
    if (at < 0 && m_socket) {
        m_leftover += m_socket->read(m_socket->bytesAvailable());
        at = m_leftover.indexOf('\n');
    }
    if (at < 0) {
        if (m_leftover.size() > kMaxChunkLine)
            m_broken = true;
        return false;
    }
    line = m_leftover.left(at);
    if (line.endsWith('\r'))
        line.chop(1);
    m_leftover.remove(0, at + 1);
    return true;
}

bool RelayUpstream::nextChunk()
{
    QByteArray line;
    while (!m_broken && takeLine(line)) {
        switch (m_chunkPhase) {
        case ChunkPhase::AfterData:
            if (!line.isEmpty()) {
                m_broken = true;
                return false;
            }
            m_chunkPhase = ChunkPhase::Size;
            break;
        case ChunkPhase::Size: {
            bool valid = false;
            const qint64 size = line.split(';').first().trimmed().toLongLong(&valid, 16);
            if (!valid || size < 0) {
                m_broken = true;
                return false;
            }
            if (size == 0) {
                m_chunkPhase = ChunkPhase::Trailer;
                break;
            }
            m_chunkLeft = size;
            m_chunkPhase = ChunkPhase::AfterData;
            return true;
        }
        case ChunkPhase::Trailer:
            if (line.isEmpty()) {
                m_bodyDone = true;
                return true;
            }
            break;
        }
    }
    return false;
}

QByteArray RelayUpstream::take(qint64 max)
{
    QByteArray out;
    while (out.size() < max && !m_bodyDone && !m_broken && m_headDone) {
        QByteArray piece;
        if (m_chunked) {
            if (m_chunkLeft == 0) {
                if (!nextChunk() || m_bodyDone)
                    break;
            }
            piece = raw(qMin(max - out.size(), m_chunkLeft));
            m_chunkLeft -= piece.size();
        } else {
            piece = raw(m_remaining >= 0 ? qMin(max - out.size(), m_remaining) : max - out.size());
            if (m_remaining >= 0) {
                m_remaining -= piece.size();
                m_bodyDone = m_remaining == 0;
            }
        }
        if (piece.isEmpty())
            break;
        if (out.isEmpty())
            out = std::move(piece);
        else
            out += piece;
    }
    return out;
}

bool RelayUpstream::bodyAvailable() const
{
    return m_headDone && !m_bodyDone && !m_broken
           && (!m_leftover.isEmpty() || (m_socket && m_socket->bytesAvailable() > 0));
}

bool RelayUpstream::isOver() const
{
    if (m_failed || m_bodyDone || m_broken)
        return true;
    // Gone, and nothing more to take (a chunk line cut in half cannot be taken either).
    return m_closed && m_headDone && (!bodyAvailable() || (m_chunked && m_chunkLeft == 0 && !m_leftover.contains('\n')));
}

bool RelayUpstream::isCut() const
{
    if (!isOver() || m_failed || m_bodyDone)
        return false;
    // Sized and chunked bodies say where they end; a body up to the close ends clean unless the
    // connection failed.
    return m_broken || m_chunked || m_remaining >= 0 || !m_error.isEmpty();
}

void RelayUpstream::fail(const QString &text)
{
    m_failed = true;
    if (m_error.isEmpty())
        m_error = text;
    abort();
    if (m_events.end)
        m_events.end();
}

void RelayUpstream::closed()
{
    if (m_closed || m_aborted)
        return;
    m_closed = true;
    if (!m_headDone) {
        m_failed = true;
        if (m_error.isEmpty())
            m_error = QStringLiteral("连接在应答前关闭");
    }
    if (m_events.end)
        m_events.end();
}

void RelayUpstream::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

} // namespace media_detail
