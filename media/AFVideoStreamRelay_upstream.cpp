// The relay's own client: framing, and the request up to the answer's body (see the header).
#include "media/AFVideoStreamRelay_upstream.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <cctype>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace media_detail {

namespace {

// Checked only while the blank line is still missing, so an upstream that never ends its head
// cannot grow the buffer without limit.
constexpr qint64 kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxLineBytes = 4096; // a chunk's size line or a trailer line
// What the socket reads ahead of the relay: the body bytes that come with the head, at most.
constexpr qint64 kReadAhead = 256 * 1024;

// Where the head's blank line ends; -1 while it has not come.
qsizetype endOfHead(const QByteArray &buffer)
{
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    // Whichever blank line comes first ends the head. The body may hold a blank line of the other
    // kind, and that must not be taken for the end.
    if (crlf >= 0 && (lf < 0 || crlf + 1 < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

// A header value as one line: line breaks would start headers of their own.
QByteArray oneLine(QByteArray value)
{
    // "a\r\nX: b" becomes "a  X: b" and stays a single header.
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

} // namespace

// ---- BodyReader ----

BodyReader::BodyReader(Framing framing, qint64 length) : m_framing(framing)
{
    switch (framing) {
    case Framing::None:
        m_state = State::Done;
        break;
    case Framing::Length:
        m_remaining = length;
        // A length of 0 is done at once, because no byte will arrive to move the state on.
        m_state = length > 0 ? State::Data : State::Done;
        break;
    case Framing::Chunked:
        m_state = State::SizeLine;
        break;
    case Framing::UntilClose:
        m_state = State::Data;
        break;
    }
}

// How many of the next bytes are plain body, to be taken without feed(). Chunked framing gives 0,
// since size lines may sit anywhere among its bytes.
qint64 BodyReader::passThrough() const
{
    if (m_state != State::Data || m_framing == Framing::Chunked)
        return 0;
    return m_framing == Framing::UntilClose ? std::numeric_limits<qint64>::max() : m_remaining;
}

// Counts bytes taken without feed(). The count must not exceed what passThrough() allowed. A body
// that runs until the close has nothing to count.
void BodyReader::passedThrough(qint64 count)
{
    if (m_framing != Framing::Length)
        return;
    m_remaining -= count;
    if (m_remaining <= 0)
        m_state = State::Done;
}

bool BodyReader::sizeLine(const QByteArray &line)
{
    // "1a2b[;extension…]"
    qsizetype end = 0;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line.at(end))))
        ++end;
    // Fifteen hex digits stay below 2^60, so the size fits a qint64. "1a2b" gives 6699; a line
    // without a leading digit is refused.
    if (end == 0 || end > 15)
        return false;
    const QByteArray rest = line.mid(end).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(';'))
        return false;
    bool ok = false;
    m_remaining = line.left(end).toLongLong(&ok, 16);
    if (!ok)
        return false;
    // A chunk of size 0 is the last one, and only trailer lines and the empty line closing them
    // follow.
    m_state = m_remaining > 0 ? State::Data : State::Trailer;
    return true;
}

// Decodes body bytes into out and returns false on broken framing. State lives in the object, so
// input may be cut anywhere. "5\r\nhello\r\n0\r\n\r\n" goes SizeLine, Data (5 bytes to out),
// DataEnd, SizeLine, Trailer, Done. Bytes after Done are ignored, and what was decoded before an
// error stays in out.
bool BodyReader::feed(const char *data, qint64 size, QByteArray &out)
{
    qint64 at = 0;
    while (at < size && m_state != State::Done) {
        if (m_state == State::Data) {
            if (m_framing == Framing::UntilClose) {
                out.append(data + at, size - at);
                return true;
            }
            // One read may hold the end of this chunk and the start of the next, so no more than
            // the chunk's remainder is taken.
            const qint64 take = qMin(m_remaining, size - at);
            out.append(data + at, take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = m_framing == Framing::Chunked ? State::DataEnd : State::Done;
            continue;
        }
        // The line-wise states: a size line, the end of a chunk's data, a trailer line.
        const char *newline = static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
        const qint64 upTo = newline ? newline - data : size;
        // A line split between two reads is collected in m_line and finished by a later call.
        m_line.append(data + at, upTo - at);
        at = newline ? upTo + 1 : size;
        // Tested before the newline check, so a line still without its end is bounded too.
        if (m_line.size() > kMaxLineBytes)
            return false;
        if (!newline)
            return true;
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        // Emptied before the line is handled, so the next line starts clean.
        const QByteArray line = std::exchange(m_line, QByteArray());
        switch (m_state) {
        case State::SizeLine:
            if (!sizeLine(line))
                return false;
            break;
        case State::DataEnd:
            // Only a line break may stand after a chunk's data; anything else means the sizes and
            // the data no longer agree.
            if (!line.isEmpty())
                return false;
            m_state = State::SizeLine;
            break;
        case State::Trailer:
            if (line.isEmpty())
                m_state = State::Done;
            break;
        default:
            break;
        }
    }
    return true;
}

// ---- RelayUpstream ----

RelayUpstream::RelayUpstream(const Request &request, QObject *parent)
    : QObject(parent), m_address(request.address), m_method(request.method)
{
    const QUrl &url = request.address;
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (tls) {
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(request.ssl);
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
    }
    // The fragment is never sent. An address without a path gets "/", so "?a=1" becomes "/?a=1".
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, and without them its colons would run into the
    // port's.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers)
        head += name + ": " + oneLine(value) + "\r\n";
    // One exchange per connection: this lets a body without a stated length end at the close.
    head += "Connection: close\r\n\r\n";
    m_request = head;
}

bool RelayUpstream::isTls() const
{
    return qobject_cast<QSslSocket *>(m_socket) != nullptr;
}

void RelayUpstream::start()
{
    // With this buffer full the socket stops reading, and TCP then slows the upstream down to the
    // relay's pace.
    m_socket->setReadBufferSize(kReadAhead);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        const qintptr descriptor = m_socket->socketDescriptor();
        // A second descriptor for the same connection, kept for closedInOrder(), which asks after
        // the socket has closed its own. dropConnection() closes it.
        m_watch = descriptor >= 0 ? ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0) : -1;
        // Over TLS, connected comes before the handshake; the request waits for encrypted.
        if (!isTls())
            sendRequest();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { received(); });
    // A close and an error both end the exchange; what came before them is read first.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { closed(); });
    // Both signals may come for one ending. The first call to closed() sets m_ended, and the
    // second returns at once.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { closed(); });
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket)) {
        connect(tls, &QSslSocket::encrypted, this, [this] { sendRequest(); });
        tls->connectToHostEncrypted(m_address.host(), quint16(m_address.port(443)));
        return;
    }
    m_socket->connectToHost(m_address.host(), quint16(m_address.port(80)));
}

void RelayUpstream::sendRequest()
{
    m_socket->write(std::exchange(m_request, QByteArray()));
}

RelayUpstream::~RelayUpstream()
{
    abort();
}

void RelayUpstream::abort()
{
    // The callbacks stay: one of them may be running. None is called from here on.
    m_ended = true;
    dropConnection();
}

void RelayUpstream::dropConnection()
{
    // Disconnected first, or the abort's own signals would come back into closed().
    m_socket->disconnect(this);
    m_socket->abort();
    if (m_watch >= 0)
        ::close(m_watch);
    // abort() may run several times, the destructor included; -1 keeps a later run from closing a
    // number that has since been given to another descriptor.
    m_watch = -1;
}

bool RelayUpstream::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray RelayUpstream::header(const QByteArray &name) const
{
    // Repeated headers are joined. Two Content-Length lines of 5 give "5, 5", which readHead()
    // then refuses as a number.
    QByteArrayList values;
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    return values.join(", ");
}

QByteArray RelayUpstream::readBody()
{
    // The socket holds back what did not fit the read-ahead: it comes in on the next turn.
    if (!m_ended && m_headDone && !m_refillQueued && m_socket->bytesAvailable() > 0) {
        // One refill at a time. It is queued because readBody() is called from inside onBody,
        // where received() is still running.
        m_refillQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_refillQueued = false;
                received();
            },
            Qt::QueuedConnection);
    }
    return std::exchange(m_decoded, QByteArray());
}

// Gives up a plain connection once the head is read, also from within onHead. The order matters:
// decoded bytes, then the buffer, then what the socket holds. The reader is thus left exactly
// where the next byte from the descriptor belongs. On TLS, or too early or late, the handover
// comes back as constructed.
RelayUpstream::Handover RelayUpstream::takeOver()
{
    Handover handover;
    if (m_ended || !m_headDone || isTls())
        return handover;
    m_buffer += m_socket->readAll();
    handover.reader = m_body;
    handover.bodyStart = std::exchange(m_decoded, QByteArray());
    // Broken framing is passed on as a flag instead of through failed(), so the bytes decoded
    // before it still reach the player.
    handover.broken = !handover.reader.feed(m_buffer.constData(), m_buffer.size(), handover.bodyStart);
    m_buffer.clear();
    const int descriptor = int(m_socket->socketDescriptor());
    // The duplicate outlives the abort() below, which closes the socket's own descriptor. Whoever
    // receives the handover must close it.
    handover.descriptor = descriptor >= 0 ? ::dup(descriptor) : -1;
    abort();
    return handover;
}

// Moves bytes from the socket through the framing into m_decoded, then tells the owner. Each
// callback may end this exchange, so m_ended is checked after each one. With drain, set at the
// close, everything left is read whatever its size.
void RelayUpstream::received(bool drain)
{
    if (m_ended)
        return;
    if (!m_headDone) {
        m_buffer += m_socket->readAll();
        readHead();
        // The owner may have ended this exchange, taken it over or left it to run here.
        if (m_ended || !m_headDone)
            return;
    }
    for (;;) {
        // With 1000 bytes to come and 400 in the buffer, the buffer is moved over whole and 600
        // remain. A buffer longer than the remainder goes through feed(), which cuts it.
        if (m_decoded.isEmpty() && m_buffer.size() <= m_body.passThrough()) {
            // Body bytes without framing in them: taken as they are, not copied.
            m_body.passedThrough(m_buffer.size());
            m_decoded = std::exchange(m_buffer, QByteArray());
        } else if (!m_body.feed(m_buffer.constData(), m_buffer.size(), m_decoded)) {
            m_buffer.clear();
            failed(QStringLiteral("上游应答的分块格式错误"));
            return;
        }
        m_buffer.clear();
        // Past the read-ahead the rest stays in the socket until readBody() queues another round,
        // so a slow player holds the upstream back.
        if (m_body.done() || (!drain && m_decoded.size() >= kReadAhead) || m_socket->bytesAvailable() <= 0)
            break;
        // The socket holds a read-ahead's worth at most (its read buffer's size) until closed.
        m_buffer = m_socket->readAll();
        if (m_buffer.isEmpty())
            break;
    }
    if (!m_decoded.isEmpty() && onBody) {
        onBody();
        if (m_ended)
            return;
    }
    // A body complete by its framing finishes here, without waiting for the upstream to close.
    if (m_body.done()) {
        m_ended = true;
        dropConnection();
        if (onFinished)
            onFinished();
    }
}

void RelayUpstream::readHead()
{
    for (;;) {
        const qsizetype end = endOfHead(m_buffer);
        if (end < 0) {
            if (m_buffer.size() > kMaxHeadBytes)
                failed(QStringLiteral("上游应答头过长"));
            return;
        }
        const QList<QByteArray> lines = m_buffer.left(end).trimmed().split('\n');
        // "HTTP/1.1 206 Partial Content"
        const QByteArray statusLine = lines.value(0).trimmed();
        // For "HTTP/1.1 206 Partial Content" the space is at 8, the status at 9 to 11, and the
        // reason starts at 13. "HTTP/1.1 2060" is refused, since position 12 is not a space.
        const qsizetype space = statusLine.indexOf(' ');
        bool numeric = false;
        const int status = statusLine.mid(space + 1, 3).toInt(&numeric);
        if (!statusLine.startsWith("HTTP/1.") || space < 0 || !numeric || status < 100 || status > 999
            || (statusLine.size() > space + 4 && statusLine.at(space + 4) != ' ')) {
            failed(QStringLiteral("上游应答不是HTTP"));
            return;
        }
        // What remains is the start of the body or, after an interim answer, the next head.
        m_buffer.remove(0, end);
        if (status < 200)
            continue; // an interim answer; the final one follows
        m_status = status;
        m_reason = statusLine.mid(space + 5).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The answer's body, as HTTP/1.1 frames it.
        if (m_method == "HEAD" || status == 204 || status == 304) {
            m_body = BodyReader(BodyReader::Framing::None, 0);
        } else if (hasHeader("Transfer-Encoding")) {
            // The last coding decides, so "gzip, chunked" is chunked. Transfer-Encoding is looked
            // at first and overrides any Content-Length.
            const bool chunked = header("Transfer-Encoding").split(',').last().trimmed().toLower() == "chunked";
            m_body = BodyReader(chunked ? BodyReader::Framing::Chunked : BodyReader::Framing::UntilClose, 0);
        } else if (hasHeader("Content-Length")) {
            bool valid = false;
            const qint64 length = header("Content-Length").toLongLong(&valid);
            if (!valid || length < 0) {
                failed(QStringLiteral("上游应答长度无效"));
                return;
            }
            m_body = BodyReader(BodyReader::Framing::Length, length);
        } else {
            m_body = BodyReader(BodyReader::Framing::UntilClose, 0);
        }
        // Set, with m_body, before onHead runs, because the owner may call takeOver() in it.
        m_headDone = true;
        if (onHead)
            onHead();
        return;
    }
}

void RelayUpstream::closed()
{
    if (m_ended)
        return;
    received(true);
    if (m_ended)
        return;
    // Without a head this covers a refused connection, a failed lookup or handshake, and a close
    // before the answer.
    if (!m_headDone) {
        failed(QStringLiteral("无法从上游取得应答"));
    } else if (m_body.wholeAtClose(closedInOrder())) {
        m_ended = true;
        dropConnection();
        if (onFinished)
            onFinished();
    } else {
        failed(QStringLiteral("上游连接中断"));
    }
}

// The upstream closed its side (over TLS with or without the closure alert), rather than reset
// the connection or failed: the kernel's state of the connection tells, on the descriptor kept
// for it (the socket's own is closed by now).
bool RelayUpstream::closedInOrder() const
{
    // Qt may report a reset with this same error, so the kernel's state is asked as well: a reset
    // leaves TCP_CLOSE, while an upstream's ordinary close leaves the connection half open on this
    // side.
    if (m_socket->error() != QAbstractSocket::RemoteHostClosedError)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (m_watch < 0 || ::getsockopt(m_watch, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return true; // nothing tells otherwise
    return info.tcpi_state != TCP_CLOSE;
}

void RelayUpstream::failed(const QString &text)
{
    // The handler runs from a copy, after abort(), so it may drop this object or start another
    // request.
    const auto report = onFailed;
    abort();
    if (report)
        report(text);
}

} // namespace media_detail
