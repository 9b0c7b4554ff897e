#pragma once

// The HTTP/1.1 messages of the direct transport: the request head as Qt's own HTTP stack writes
// it, and an incremental reader of response heads and chunked bodies that takes its bytes
// straight from the connection.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;
class QUrl;

namespace platform {

using DirectHttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct DirectHttpRequestHead {
    QByteArray method;
    DirectHttpHeaders fields; // the caller's fields, in its order
    qint64 bodyLength = -1;   // -1: no body
    bool noCache = false;     // the request must not be answered from a cache on the way
};
// The request line and header fields for `url`: the caller's fields, then those Qt adds when the
// caller has not set them (Host, Cache-Control, Content-Length, Connection, Accept-Language,
// User-Agent), so that a server sees the same request whichever transport sends it. The caller
// names its encodings (Accept-Encoding): bodies are passed on as they come.
QByteArray directHttpRequestHead(const QUrl &url, const DirectHttpRequestHead &head);

// Whether a header field list holds `name` (any case) and, when `token` is given, that token in
// its comma-separated value (any case).
bool directHttpHasField(const DirectHttpHeaders &fields, QByteArrayView name, QByteArrayView token = {});

// How long the server keeps a connection open while idle, from "Keep-Alive: timeout=<seconds>"
// (the first such field), in milliseconds; -1 when it does not say (or says it unreadably).
qint64 directHttpIdleTimeoutMs(const DirectHttpHeaders &fields);

enum class DirectHttpParse { NeedMore, Done, Failed };

// Reads one response head (status line and fields) from a connection, line by line as it arrives.
class DirectHttpHeadParser {
public:
    DirectHttpParse feed(QIODevice *in);
    void reset() { *this = DirectHttpHeadParser(); }

    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }
    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const DirectHttpHeaders &fields() const { return m_fields; }
    const QString &errorText() const { return m_error; }
    bool started() const { return m_bytes > 0; }

private:
    DirectHttpParse fail(const QString &why);
    bool parseStatusLine(const QByteArray &line);

    int m_major = 0;
    int m_minor = 0;
    int m_status = 0;
    QByteArray m_reason;
    DirectHttpHeaders m_fields;
    bool m_statusRead = false;
    qint64 m_bytes = 0;
    QString m_error;
};

// How a response body ends.
enum class DirectHttpFraming { None, Length, Chunked, UntilClose };
// The framing of a response to `method` with the parsed head; `length` is set for Length.
DirectHttpFraming directHttpFraming(const QByteArray &method, const DirectHttpHeadParser &head, qint64 *length);

// Undoes `Transfer-Encoding: chunked` as the bytes arrive, however they are split.
class DirectHttpChunkDecoder {
public:
    // Appends decoded bytes to `out` until the body ends, the input runs dry or `out` holds
    // `limit` bytes (0: no limit).
    DirectHttpParse decode(QIODevice *in, QByteArray *out, qint64 limit);
    const QString &errorText() const { return m_error; }

private:
    enum class State { Size, Data, DataEnd, Trailer };
    DirectHttpParse fail(const QString &why);
    State m_state = State::Size;
    qint64 m_left = 0;
    QString m_error;
};

} // namespace platform
