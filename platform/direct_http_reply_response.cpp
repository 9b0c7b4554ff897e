// The direct transport's response coming in: its head, its body by each framing, the connection
// closing or failing, and the reader taking the bytes.
#include "platform/direct_http_reply.h"

#include <cstring>

namespace platform {

// ---- response ----

void DirectHttpReply::onSocketReadyRead() {
    // Bytes count as a response only between sendRequest() and the end of the reply. Past the next
    // check the phase is Body, because readHead() returns true in no other phase.
    if (m_phase == Phase::Connecting || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Head && !readHead())
        return;
    if (m_phase == Phase::Body)
        processBody();
}

// Feeds the parser until a final head is complete, then publishes it and enters Phase::Body. False
// means that more bytes are needed, that the reply failed, or that a metaDataChanged handler ended
// or deleted it, so a caller must not go on to the body.
bool DirectHttpReply::readHead() {
    for (;;) {
        const DirectHttpParse result = m_headParser.feed(m_socket);
        if (result == DirectHttpParse::NeedMore)
            return false;
        if (result == DirectHttpParse::Failed) {
            finish(QNetworkReply::ProtocolFailure, m_headParser.errorText());
            return false;
        }
        const int status = m_headParser.status();
        // 101 counts as final although it is a 1xx status. Any other 1xx goes round the loop, so a
        // 100 and the 200 behind it can both be handled in one call.
        if (status < 100 || status >= 200 || status == 101)
            break;
        m_headParser.reset(); // an interim response: the real one follows
        if (status == 100)
            releaseHeldBody();
        // Releasing the held body reads from its device, and a failed read there finishes the
        // reply.
        if (m_phase == Phase::Done)
            return false;
    }
    const int status = m_headParser.status();
    // This comes before any attribute is set, so an early success fails without publishing a
    // status. An early 413, say, continues below as an ordinary response, while m_bodyStopped
    // keeps pumpBody() from sending more when bytesWritten arrives.
    if (bodyUnsent()) {
        // The server decided before it had the whole body: nothing more of it goes out.
        m_bodyStopped = true;
        m_bodyHeld = false;
        m_piece = QByteArray();
        if (status < 300) {
            // As a connection lost with the body on its way: the request may be sent again.
            finish(QNetworkReply::RemoteHostClosedError, QStringLiteral("the server answered before the request body was sent"));
            return false;
        }
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_headParser.reason());
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, m_tls);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    setAttribute(QNetworkRequest::HttpPipeliningWasUsedAttribute, false);
    // Repeated fields are joined as Qt joins them: cookies by line ends, the rest by commas; a
    // repeated Location keeps the last.
    for (const auto &[name, value] : m_headParser.fields()) {
        // Starting from the value stored so far is what joins repeats: Set-Cookie a=1 and then b=2
        // gives both, split by a line end. Location starts from empty, so the later value replaces
        // the earlier one.
        QByteArray joined = name.compare("location", Qt::CaseInsensitive) == 0 ? QByteArray() : rawHeader(name);
        if (!joined.isEmpty())
            joined += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        joined += value;
        setRawHeader(name, joined);
    }
    m_framing = directHttpFraming(m_method, m_headParser, &m_contentLength);
    // m_contentLength is also the total that downloadProgress reports: 0 when there is no body, -1
    // when the length is unknown until the end.
    if (m_framing != DirectHttpFraming::Length)
        m_contentLength = m_framing == DirectHttpFraming::None ? 0 : -1;
    m_remaining = m_framing == DirectHttpFraming::Length ? m_contentLength : 0;
    const DirectHttpHeaders &fields = m_headParser.fields();
    const bool http11 = m_headParser.minorVersion() >= 1;
    // HTTP/1.1 keeps the connection unless a side asks to close it, while HTTP/1.0 must say
    // keep-alive. After 101 the connection no longer carries plain HTTP/1.1 exchanges, so it is
    // not kept.
    m_keepAlive = status != 101 && !directHttpHasField(fields, "Connection", "close") &&
                  (http11 || directHttpHasField(fields, "Connection", "keep-alive")) && !m_requestCloses;
    m_serverIdleTimeoutMs = directHttpIdleTimeoutMs(fields);
    // The phase changes before the signal because bytesAvailable() and readData() look at the
    // connection only in Phase::Body, and a metaDataChanged handler may already read.
    m_phase = Phase::Body;
    m_socket->setReadBufferSize(m_readLimit);
    QPointer<DirectHttpReply> self(this);
    emit metaDataChanged();
    return self && m_phase == Phase::Body;
}

// Handlers of either signal may abort or delete the reply. After false the caller must return
// without touching a member.
bool DirectHttpReply::announceData() {
    QPointer<DirectHttpReply> self(this);
    // Whoever calls this looks at the body's end once it returns: a reader that takes the last
    // bytes meanwhile needs no later check (see readData).
    m_announcing = true;
    emit readyRead();
    if (!self)
        return false;
    m_announcing = false;
    if (m_phase == Phase::Done)
        return false;
    emit downloadProgress(m_received, m_contentLength);
    return self && m_phase != Phase::Done;
}

// Takes the body as far as the waiting bytes allow. It runs on the connection's readyRead, from
// the queued check after a read and at the close, so it has to cope with being called when nothing
// new has arrived.
void DirectHttpReply::processBody() {
    switch (m_framing) {
    case DirectHttpFraming::None:
        finishBody();
        return;
    case DirectHttpFraming::Length: {
        // The reader takes the bytes from the connection itself (readData); what is left of the
        // body once all of it has arrived moves here, so the connection can serve the next request.
        const qint64 waiting = qMin(m_socket->bytesAvailable(), m_remaining);
        if (waiting > 0) {
            // Computed rather than added up, since unread bytes stay on the connection and are
            // seen again on the next call. With a length of 1000, 600 remaining and 200 waiting,
            // 400 were taken earlier and m_received becomes 600.
            m_received = m_contentLength - m_remaining + waiting;
            if (!announceData())
                return;
        }
        // Looks afresh because the reader may have taken bytes during the announcement. If 100
        // remained and it read 30, the other 70 move to m_buffer; they were already announced, so
        // no second readyRead is needed.
        if (m_remaining > 0 && m_socket->bytesAvailable() >= m_remaining) {
            compactBuffer();
            m_buffer += m_socket->read(m_remaining);
            m_remaining = 0;
        }
        if (m_remaining == 0)
            finishBody();
        return;
    }
    case DirectHttpFraming::Chunked: {
        compactBuffer();
        // The consumed prefix is gone after compactBuffer(), so growth past this size is exactly
        // what decode() added.
        const qint64 before = m_buffer.size();
        const DirectHttpParse result = m_chunks.decode(m_socket, &m_buffer, m_readLimit);
        m_received += m_buffer.size() - before;
        // Data decoded ahead of a broken chunk is announced before the failure is reported.
        if (m_buffer.size() > before && !announceData())
            return;
        if (result == DirectHttpParse::Failed)
            finish(QNetworkReply::ProtocolFailure, m_chunks.errorText());
        else if (result == DirectHttpParse::Done)
            finishBody();
        return;
    }
    case DirectHttpFraming::UntilClose: {
        compactBuffer();
        qint64 room = m_socket->bytesAvailable();
        // Unread bytes in m_buffer count against the limit: with a limit of 64 KiB and 40 KiB
        // unread, at most 24 KiB are taken. At no room the rest waits until readData() empties the
        // buffer and queues a check. The end of such a body is recognised in onSocketClosed().
        if (m_readLimit > 0)
            room = qMin(room, m_readLimit - m_buffer.size());
        if (room <= 0)
            return;
        m_buffer += m_socket->read(room);
        m_received += room;
        announceData();
        return;
    }
    }
}

// Queued so that the reader's own read() call does not emit signals or finish the reply underneath
// it. Several reads in one turn share one check, and the flag drops before processBody() so that a
// read made in there can queue another.
void DirectHttpReply::scheduleBodyCheck() {
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkQueued = false;
            if (m_phase == Phase::Body && m_socket)
                processBody();
        },
        Qt::QueuedConnection);
}

void DirectHttpReply::finishBody() {
    // Bytes left over would be taken for the head of the next response, and an unfinished request
    // would run into the next one, so either rules out reuse. qMax turns the -1 of a request
    // without a body into 0.
    const bool reusable = m_keepAlive && m_framing != DirectHttpFraming::UntilClose && m_socket &&
                          m_socket->bytesAvailable() == 0 && m_bodyQueued >= qMax<qint64>(m_bodyLength, 0) &&
                          unsentOnConnection() == 0;
    releaseSocket(reusable);
    finish(QNetworkReply::NoError, QString());
}

// True means that the reply has ended here and the caller must stop. The outcome is NoError at
// this level even if the refusal's body was cut short; the status attribute carries the refusal.
bool DirectHttpReply::finishRefusal() {
    if (!m_bodyStopped || m_phase != Phase::Body || !m_socket)
        return false;
    // The server refused the request before its body was sent and then dropped the connection:
    // its answer is the outcome, with as much of its body as arrived.
    compactBuffer();
    const qint64 n = m_framing == DirectHttpFraming::Length ? qMin(m_socket->bytesAvailable(), m_remaining)
                                                            : m_socket->bytesAvailable();
    if (m_framing == DirectHttpFraming::Chunked)
        m_chunks.decode(m_socket, &m_buffer, 0);
    else if (n > 0)
        m_buffer += m_socket->read(n);
    releaseSocket(false);
    finish(QNetworkReply::NoError, QString());
    return true;
}

void DirectHttpReply::onSocketClosed() {
    if (m_phase == Phase::Done || !m_socket)
        return;
    if (m_phase == Phase::Head && m_socket->bytesAvailable() > 0 && !readHead())
        if (m_phase == Phase::Done)
            return;
    if (finishRefusal())
        return;
    // No complete final head came. The retry passes false to stay off pooled connections, as
    // another of them could be just as stale.
    if (m_phase != Phase::Body) {
        if (canRetry()) {
            releaseSocket(false);
            m_retried = true;
            startConnection(false);
            return;
        }
        finish(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
        return;
    }
    // What arrived before the close is still the body's.
    m_readLimit = 0;
    // With the limit lifted, one pass can take everything that waits; a closed connection brings
    // no later readyRead to continue with.
    switch (m_framing) {
    case DirectHttpFraming::Length: {
        const qint64 n = qMin(m_socket->bytesAvailable(), m_remaining);
        compactBuffer();
        m_buffer += m_socket->read(n);
        // Lowered before the announcement, so the reader finds these bytes in m_buffer alone. With
        // a length of 1000, 400 remaining and 250 waiting, m_received becomes 850 and the reply
        // then fails with those bytes still readable.
        m_remaining -= n;
        m_received = m_contentLength - m_remaining;
        if (n > 0 && !announceData())
            return;
        if (m_remaining == 0) {
            finishBody();
            return;
        }
        break;
    }
    case DirectHttpFraming::Chunked:
    case DirectHttpFraming::UntilClose:
        processBody();
        if (m_phase == Phase::Done)
            return;
        // For this framing the close is the regular end of the body. A chunked body that has not
        // reached its last chunk by now falls through to the error.
        if (m_framing == DirectHttpFraming::UntilClose && m_socket && m_socket->bytesAvailable() == 0) {
            finishBody();
            return;
        }
        break;
    case DirectHttpFraming::None:
        finishBody();
        return;
    }
    finish(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void DirectHttpReply::onSocketError(QAbstractSocket::SocketError error) {
    if (m_phase == Phase::Done || !m_socket)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onSocketClosed();
        return;
    }
    if (m_phase == Phase::Head && m_socket->bytesAvailable() > 0 && !readHead() && m_phase == Phase::Done)
        return;
    if (finishRefusal())
        return;
    if (canRetry()) {
        releaseSocket(false);
        m_retried = true;
        startConnection(false);
        return;
    }
    // Errors not listed below keep this code and the connection's own text.
    NetworkError code = QNetworkReply::UnknownNetworkError;
    QString text = m_socket->errorString();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        code = QNetworkReply::ConnectionRefusedError;
        text = QStringLiteral("Connection refused");
        break;
    case QAbstractSocket::HostNotFoundError:
        code = QNetworkReply::HostNotFoundError;
        text = QStringLiteral("Host %1 not found").arg(m_host);
        break;
    case QAbstractSocket::SocketTimeoutError:
        code = QNetworkReply::TimeoutError;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        code = QNetworkReply::SslHandshakeFailedError;
        text = QStringLiteral("SSL handshake failed: %1").arg(m_socket->errorString());
        break;
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        code = QNetworkReply::SslHandshakeFailedError;
        break;
    default:
        break;
    }
    if (m_phase == Phase::Body && m_socket->bytesAvailable() > 0) {
        // Bytes that came before the failure still reach the reader.
        if (m_framing == DirectHttpFraming::Length) {
            // The bytes must be in m_buffer before finish(), since outside Phase::Body the reader
            // is served from there only.
            const qint64 n = qMin(m_socket->bytesAvailable(), m_remaining);
            compactBuffer();
            m_buffer += m_socket->read(n);
            m_remaining -= n;
        }
    }
    finish(code, text);
}

// ---- reading ----

void DirectHttpReply::compactBuffer() {
    // Drops what the reader has consumed. Call it before appending to m_buffer or measuring its
    // size.
    if (m_bufferPos == 0)
        return;
    m_buffer.remove(0, m_bufferPos);
    m_bufferPos = 0;
}

qint64 DirectHttpReply::bytesAvailable() const {
    // Capped at m_remaining so that bytes past the body do not count: 120 waiting with 100
    // remaining adds 100.
    qint64 n = QNetworkReply::bytesAvailable() + unreadBuffered();
    if (m_phase == Phase::Body && m_framing == DirectHttpFraming::Length && m_socket)
        n += qMin(m_socket->bytesAvailable(), m_remaining);
    return n;
}

void DirectHttpReply::setReadBufferSize(qint64 size) {
    QNetworkReply::setReadBufferSize(size);
    m_readLimit = size;
    if (m_socket && m_phase == Phase::Body)
        m_socket->setReadBufferSize(size);
    // A larger limit may make room for bytes that already wait, and these bring no new readyRead.
    if (m_phase == Phase::Body && m_socket && m_socket->bytesAvailable() > 0)
        scheduleBodyCheck();
}

// Serves m_buffer first and then, for a body with a length, the connection directly. 0 means
// nothing yet; -1 comes only when the reply is done and nothing is left.
qint64 DirectHttpReply::readData(char *data, qint64 maxSize) {
    qint64 total = 0;
    if (unreadBuffered() > 0) {
        total = qMin(maxSize, unreadBuffered());
        std::memcpy(data, m_buffer.constData() + m_bufferPos, size_t(total));
        m_bufferPos += total;
        if (m_bufferPos == m_buffer.size()) {
            m_buffer.clear();
            m_bufferPos = 0;
        }
    }
    if (m_phase == Phase::Body && m_socket) {
        if (m_framing == DirectHttpFraming::Length && m_remaining > 0 && total < maxSize) {
            const qint64 n = m_socket->read(data + total, qMin(maxSize - total, m_remaining));
            if (n > 0) {
                total += n;
                m_remaining -= n;
            }
            // The body is complete: the connection is free again, once the announcement under
            // way (if any) has returned, or at the event loop's next turn.
            if (m_remaining == 0 && !m_announcing)
                scheduleBodyCheck();
        } else if (m_framing != DirectHttpFraming::Length && unreadBuffered() == 0 && m_socket->bytesAvailable() > 0) {
            scheduleBodyCheck(); // room again for what waits on the connection
        }
    }
    if (total == 0 && m_phase == Phase::Done)
        return -1;
    return total;
}

} // namespace platform
