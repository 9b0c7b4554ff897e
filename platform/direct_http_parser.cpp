// Request heads and the incremental response reader of the direct HTTP/1.1 transport.
#include "platform/direct_http_parser.h"

#include <QHostAddress>
#include <QIODevice>
#include <QLocale>
#include <QUrl>

namespace platform {

namespace {

// A response head may not grow without end: a server (or something pretending to be one) that
// keeps sending header lines is cut off.
constexpr qint64 kMaxLineLength = 64 * 1024;
constexpr qint64 kMaxHeadBytes = 1024 * 1024;
constexpr int kMaxFields = 512;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The language Qt announces when the caller names none: the system locale, then any.
QByteArray acceptLanguage() {
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    // "de_DE" gives "de-DE,en,*"; an English locale such as "en_US" has returned "en-US,*" above,
    // without a second English entry.
    return (locale + QLatin1String(",en,*")).toLatin1();
}

QByteArray hostField(const QUrl &url) {
    const QString host = url.host();
    QByteArray value;
    QHostAddress address;
    // A literal IPv6 address goes in brackets, or its colons would run into the port's, as in
    // "[::1]:8080". A host that is no address is sent in its ASCII (punycode) form.
    if (address.setAddress(host))
        value = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host.toLatin1() + ']' : host.toLatin1();
    else
        value = QUrl::toAce(host);
    if (url.port() != -1)
        value += ':' + QByteArray::number(url.port());
    return value;
}

// Reads one line (without its line end) when a whole one has arrived; `tooLong` when none fits.
bool takeLine(QIODevice *in, QByteArray *line, bool *tooLong) {
    *tooLong = false;
    // An unfinished line stays in the device for the next call. Once more than 64 KiB wait without
    // a line feed, waiting longer cannot produce an acceptable line.
    if (!in->canReadLine()) {
        *tooLong = in->bytesAvailable() > kMaxLineLength;
        return false;
    }
    // Read through one buffer of the longest line kept per thread: QIODevice::readLine(maxSize)
    // allocates maxSize bytes for every line it returns.
    thread_local QByteArray scratch(kMaxLineLength + 1, Qt::Uninitialized);
    const qint64 n = in->readLine(scratch.data(), kMaxLineLength + 1); // at most kMaxLineLength bytes
    *line = n > 0 ? QByteArray(scratch.constData(), qsizetype(n)) : QByteArray();
    // A line longer than the buffer comes back without its line feed. Its first part is already
    // consumed, so the caller has to give up and cannot retry.
    if (!line->endsWith('\n')) {
        *tooLong = true;
        return false;
    }
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return true;
}

} // namespace

// Looks through each field of that name, since a list may be spread over several. An empty token
// asks just whether the field is there; otherwise a whole list element must match, so "close" is
// found in "Keep-Alive, Close" but not in "closed".
bool directHttpHasField(const DirectHttpHeaders &fields, QByteArrayView name, QByteArrayView token) {
    for (const auto &[key, value] : fields) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (token.isEmpty())
            return true;
        for (const QByteArray &piece : value.split(','))
            if (piece.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Takes the timeout from the first Keep-Alive field: "timeout=5, max=100" gives 5000. The result
// is -1 when there is none, or when the number is malformed, negative or above one day.
qint64 directHttpIdleTimeoutMs(const DirectHttpHeaders &fields) {
    for (const auto &[key, value] : fields) {
        if (key.compare("keep-alive", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &piece : value.split(',')) {
            const qsizetype equals = piece.indexOf('=');
            if (equals < 0 || piece.left(equals).trimmed().compare("timeout", Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const qint64 seconds = piece.mid(equals + 1).trimmed().toLongLong(&ok);
            return ok && seconds >= 0 && seconds <= 24 * 3600 ? seconds * 1000 : -1;
        }
        return -1;
    }
    return -1;
}

QByteArray directHttpRequestHead(const QUrl &url, const DirectHttpRequestHead &head) {
    QByteArray path = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (path.isEmpty() || path.startsWith('?'))
        path.prepend('/');
    QByteArray out;
    qsizetype size = 256 + path.size();
    for (const auto &[name, value] : head.fields)
        size += name.size() + value.size() + 4;
    out.reserve(size);
    // Appended piece by piece into the reserved head: no line is built on its own first.
    out.append(head.method).append(' ').append(path).append(" HTTP/1.1\r\n");
    // Looks at the caller's fields alone, so a default below gives way to a field the caller set.
    const auto has = [&](QByteArrayView name) { return directHttpHasField(head.fields, name); };
    const auto add = [&](QByteArrayView name, QByteArrayView value) {
        out.append(name).append(": ").append(value).append("\r\n");
    };
    if (!has("Host"))
        add("Host", hostField(url));
    if (head.noCache && !has("Cache-Control")) {
        add("Cache-Control", "no-cache");
        add("Pragma", "no-cache");
    }
    for (const auto &[name, value] : head.fields)
        add(name, value);
    // A negative length announces no body; 0 is still sent, as "Content-Length: 0".
    if (head.bodyLength >= 0 && !has("Content-Length"))
        add("Content-Length", QByteArray::number(head.bodyLength));
    if (!has("Connection"))
        add("Connection", "Keep-Alive");
    if (!has("Accept-Language"))
        add("Accept-Language", acceptLanguage());
    if (!has("User-Agent"))
        add("User-Agent", "Mozilla/5.0");
    out += "\r\n";
    return out;
}

// ---- response heads ----

DirectHttpParse DirectHttpHeadParser::fail(const QString &why) {
    m_error = why;
    return DirectHttpParse::Failed;
}

bool DirectHttpHeadParser::parseStatusLine(const QByteArray &line) {
    // "HTTP/1.1 200 OK"; the reason may be missing.
    if (line.size() < 12 || !line.startsWith("HTTP/") || !std::isdigit(uchar(line[5])) || line[6] != '.' ||
        !std::isdigit(uchar(line[7])) || line[8] != ' ')
        return false;
    for (int i = 9; i < 12; ++i)
        if (!std::isdigit(uchar(line[i])))
            return false;
    // After the three digits comes a space or the end of the line, so "HTTP/1.1 2000" is refused.
    if (line.size() > 12 && line[12] != ' ')
        return false;
    m_major = line[5] - '0';
    m_minor = line[7] - '0';
    m_status = line.mid(9, 3).toInt();
    m_reason = line.mid(13).trimmed();
    return m_major == 1;
}

// Can be called again as bytes arrive: progress is kept in the members, and an incomplete line
// stays in the device. Done is returned as soon as the blank line is taken, which leaves the
// device at the first byte of the body.
DirectHttpParse DirectHttpHeadParser::feed(QIODevice *in) {
    QByteArray line;
    bool tooLong = false;
    while (takeLine(in, &line, &tooLong)) {
        m_bytes += line.size() + 1;
        if (m_bytes > kMaxHeadBytes)
            return fail(QStringLiteral("the response head is too large"));
        if (!m_statusRead) {
            // A blank line counts as one byte, so up to eight are skipped; a ninth fails as a
            // status line.
            if (line.isEmpty() && m_bytes <= 8)
                continue; // stray line ends before the status line are tolerated
            if (!parseStatusLine(line))
                return fail(QStringLiteral("invalid HTTP status line"));
            m_statusRead = true;
            continue;
        }
        if (line.isEmpty())
            return DirectHttpParse::Done;
        if (isSpace(line[0])) {
            // An old-style continuation of the field before.
            if (m_fields.isEmpty())
                return fail(QStringLiteral("a header continuation without a field"));
            m_fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const int colon = line.indexOf(':');
        // Refuses a line without a colon, an empty name, and a space before the colon, which would
        // stay in the name and hide the field from lookups.
        if (colon <= 0 || isSpace(line[colon - 1]))
            return fail(QStringLiteral("invalid header field"));
        if (m_fields.size() >= kMaxFields)
            return fail(QStringLiteral("too many header fields"));
        m_fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (tooLong)
        return fail(QStringLiteral("a response header line is too long"));
    return DirectHttpParse::NeedMore;
}

// Decides how the end of the body is found. Replies that have no body by definition come first,
// whatever their fields say: an answer to HEAD may carry the Content-Length of a body that is not
// sent. `length` is written just for a usable Content-Length, so it means nothing with Chunked or
// UntilClose.
DirectHttpFraming directHttpFraming(const QByteArray &method, const DirectHttpHeadParser &head, qint64 *length) {
    const int status = head.status();
    if (method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304)
        return DirectHttpFraming::None;
    QByteArray transferEncoding;
    QByteArray contentLength;
    bool lengthsDiffer = false;
    for (const auto &[name, value] : head.fields()) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Repeated fields form one list: "gzip" followed by "chunked" becomes "gzip,chunked",
            // whose last coding counts.
            transferEncoding += (transferEncoding.isEmpty() ? "" : ",") + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // A repeated Content-Length is accepted when the text is the same. Once two differ,
            // the flag stays set and neither is used, so the body runs to the close.
            lengthsDiffer = lengthsDiffer || (!contentLength.isNull() && contentLength != value);
            contentLength = value;
        }
    }
    // Tested before Content-Length, which is ignored when both are present.
    if (!transferEncoding.isEmpty()) {
        // Only a last coding of "chunked" says where the body ends; anything else runs to the close.
        const QList<QByteArray> codings = transferEncoding.split(',');
        return codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0 ? DirectHttpFraming::Chunked
                                                                                      : DirectHttpFraming::UntilClose;
    }
    bool ok = false;
    const qint64 value = contentLength.toLongLong(&ok);
    if (!contentLength.isNull() && ok && value >= 0 && !lengthsDiffer) {
        *length = value;
        return value == 0 ? DirectHttpFraming::None : DirectHttpFraming::Length;
    }
    return DirectHttpFraming::UntilClose;
}

// ---- chunked bodies ----

DirectHttpParse DirectHttpChunkDecoder::fail(const QString &why) {
    m_error = why;
    return DirectHttpParse::Failed;
}

// Resumable: the state and the bytes left in the chunk are kept between calls, so a chunk may
// arrive in many pieces. Body bytes are appended to `out`. A positive `limit` caps the total size
// of `out`, not what one call adds; at the cap NeedMore is returned even if input is waiting, so
// the caller must empty `out` before going on.
DirectHttpParse DirectHttpChunkDecoder::decode(QIODevice *in, QByteArray *out, qint64 limit) {
    QByteArray line;
    bool tooLong = false;
    for (;;) {
        switch (m_state) {
        case State::Size: {
            if (!takeLine(in, &line, &tooLong))
                return tooLong ? fail(QStringLiteral("a chunk size line is too long")) : DirectHttpParse::NeedMore;
            const qsizetype extension = line.indexOf(';'); // extensions are ignored
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            // Fifteen hexadecimal digits are 60 bits, which fit a qint64. The signs are refused by
            // hand because the number conversion would take them.
            if (!ok || size < 0 || digits.size() > 15 || digits.startsWith('-') || digits.startsWith('+'))
                return fail(QStringLiteral("invalid chunk size"));
            m_left = size;
            m_state = size == 0 ? State::Trailer : State::Data;
            break;
        }
        case State::Data: {
            qint64 room = m_left;
            if (limit > 0)
                room = qMin(room, limit - out->size());
            const qint64 available = qMin(room, in->bytesAvailable());
            if (available <= 0)
                return DirectHttpParse::NeedMore;
            const qsizetype at = out->size();
            out->resize(at + available);
            const qint64 n = in->read(out->data() + at, available);
            // Shrinks the array to what was really read; a failed read returns a negative count
            // and adds nothing.
            out->resize(at + qMax<qint64>(n, 0));
            if (n <= 0)
                return DirectHttpParse::NeedMore;
            m_left -= n;
            if (m_left == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            // The line end after the data belongs to the framing, not the body: "5", "hello", then
            // an empty rest of line. Anything else there means size and data disagree.
            if (!takeLine(in, &line, &tooLong))
                return tooLong ? fail(QStringLiteral("a chunk does not end where it said")) : DirectHttpParse::NeedMore;
            if (!line.isEmpty())
                return fail(QStringLiteral("a chunk does not end where it said"));
            m_state = State::Size;
            break;
        case State::Trailer:
            if (!takeLine(in, &line, &tooLong))
                return tooLong ? fail(QStringLiteral("a trailer line is too long")) : DirectHttpParse::NeedMore;
            // Trailer fields are read and dropped. Done waits for the blank line after them, so
            // that none of this reply is left in front of the next one on the connection.
            if (line.isEmpty())
                return DirectHttpParse::Done;
            break;
        }
    }
}

} // namespace platform
