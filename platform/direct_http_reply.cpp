// A request and its response on one connection of the direct transport.
#include "platform/direct_http_reply.h"

#include "platform/direct_http_pool.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <utility>

namespace platform {

namespace {

// Body bytes handed to the connection ahead of what it has sent, read from the body's device in
// pieces of this size into one buffer. Over TLS a short window sends faster: with 1 MiB ahead a
// 1 GiB upload to the stand-in took three times as long as with 256 KiB, and 128 KiB beat 256 KiB.
constexpr qint64 kUploadWindow = 128 * 1024;
constexpr qint64 kUploadPiece = 64 * 1024;
// How long a body announced with "Expect: 100-continue" waits for the server's word.
constexpr int kContinueWaitMs = 1000;

QByteArray methodOf(QNetworkAccessManager::Operation operation, const QNetworkRequest &request) {
    switch (operation) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    case QNetworkAccessManager::CustomOperation:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation: break;
    }
    return "GET";
}

// The error Qt's own HTTP stack gives a response of `status` (400 and above).
QNetworkReply::NetworkError errorOfStatus(int status) {
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

} // namespace

DirectHttpReply::DirectHttpReply(DirectHttpPool *pool, QNetworkAccessManager::Operation operation,
                                 const QNetworkRequest &request, QIODevice *body, QObject *parent)
    : QNetworkReply(parent), m_pool(pool), m_body(body) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    QIODevice::open(QIODevice::ReadOnly);

    const QUrl url = request.url();
    m_method = methodOf(operation, request);
    m_idempotent = m_method == "GET" || m_method == "HEAD" || m_method == "PUT" || m_method == "DELETE" ||
                   m_method == "OPTIONS" || m_method == "TRACE";
    m_tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    m_host = url.host();
    m_port = quint16(url.port(m_tls ? 443 : 80));
    m_peerName = request.peerVerifyName().isEmpty() ? m_host : request.peerVerifyName();
    if (m_tls)
        m_ssl = request.sslConfiguration();
    m_poolKey = (m_tls ? QStringLiteral("https://") : QStringLiteral("http://")) + m_host.toLower() + QLatin1Char(':') +
                QString::number(m_port) + QLatin1Char('|') + m_peerName.toLower();

    DirectHttpRequestHead head;
    head.method = m_method;
    for (const QByteArray &name : request.rawHeaderList())
        head.fields.append({name, request.rawHeader(name)});
    if (const QVariant cookie = request.attribute(kCookieFieldAttribute); cookie.isValid())
        head.fields.append({QByteArrayLiteral("Cookie"), cookie.toByteArray()});
    if (operation == QNetworkAccessManager::PostOperation && !directHttpHasField(head.fields, "Content-Type"))
        head.fields.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    const auto cacheControl = request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    head.noCache = (operation == QNetworkAccessManager::GetOperation || operation == QNetworkAccessManager::HeadOperation) &&
                   cacheControl.toInt() == QNetworkRequest::AlwaysNetwork;
    if (body) {
        const QVariant declared = request.header(QNetworkRequest::ContentLengthHeader);
        m_bodyStart = body->isSequential() ? 0 : body->pos();
        m_bodyLength = declared.isValid() ? declared.toLongLong() : body->size() - m_bodyStart;
        head.bodyLength = m_bodyLength;
        connect(body, &QIODevice::readyRead, this, [this] { pumpBody(); });
    }
    m_requestCloses = directHttpHasField(head.fields, "Connection", "close");
    m_expectContinue = m_bodyLength > 0 && directHttpHasField(head.fields, "Expect", "100-continue");
    m_head = directHttpRequestHead(url, head);
    // Started from the event loop, as Qt's replies are, so that the caller connects to the signals
    // first; unless the caller starts it itself.
    if (!request.attribute(kCallerStartsReplyAttribute).toBool())
        QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

void DirectHttpReply::start() {
    if (std::exchange(m_started, true))
        return;
    startConnection(true);
}

DirectHttpReply::~DirectHttpReply() { releaseSocket(false); }

// ---- connection ----

void DirectHttpReply::startConnection(bool allowPooled) {
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Connecting;
    m_reused = false;
    if (allowPooled && m_pool) {
        if (QAbstractSocket *socket = m_pool->take(m_poolKey, m_ssl ? &*m_ssl : nullptr)) {
            m_reused = true;
            adopt(socket);
            sendRequest();
            return;
        }
    }
    if (m_tls) {
        auto *socket = new QSslSocket(this);
        QSslConfiguration ssl = m_ssl.value_or(QSslConfiguration::defaultConfiguration());
        ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        socket->setSslConfiguration(ssl);
        adopt(socket);
        connect(socket, &QSslSocket::encrypted, this, [this] {
            fromSocket([this] {
                emit encrypted();
                if (m_phase == Phase::Connecting)
                    sendRequest();
            });
        });
        connect(socket, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { fromSocket([&] { onSslErrors(errors); }); });
        socket->connectToHostEncrypted(m_host, m_port, m_peerName);
    } else {
        auto *socket = new QTcpSocket(this);
        adopt(socket);
        connect(socket, &QAbstractSocket::connected, this, [this] {
            fromSocket([this] {
                if (m_phase == Phase::Connecting)
                    sendRequest();
            });
        });
        socket->connectToHost(m_host, m_port);
    }
}

void DirectHttpReply::adopt(QAbstractSocket *socket) {
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(0);
    connect(socket, &QAbstractSocket::readyRead, this, [this] { fromSocket([this] { onSocketReadyRead(); }); });
    connect(socket, &QAbstractSocket::bytesWritten, this, [this](qint64 n) { fromSocket([&] { onBytesWritten(n); }); });
    // A TLS socket reports its plain bytes once encrypted; the body goes on as the encrypted ones leave.
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { fromSocket([this] { pumpBody(); }); });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { fromSocket([this] { onSocketClosed(); }); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { fromSocket([&] { onSocketError(e); }); });
}

template <typename Handler>
void DirectHttpReply::fromSocket(Handler &&handler) {
    QPointer<DirectHttpReply> self(this);
    const bool outer = std::exchange(m_inSocketSignal, true);
    handler();
    if (self)
        m_inSocketSignal = outer;
}

void DirectHttpReply::releaseSocket(bool reusable) {
    if (!m_socket)
        return;
    QAbstractSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    if (reusable && m_pool) {
        m_pool->put(m_poolKey, m_ssl ? &*m_ssl : nullptr, socket, m_serverIdleTimeoutMs);
        return;
    }
    if (m_inSocketSignal && m_tls) {
        // A TLS socket inside one of its own signals goes on with its session after the signal
        // returns: it emits bytesWritten from its flush, between handing the bytes to the session
        // and sending what the session made of them. An abort here frees the session under that
        // flush, which then crashes in the TLS library. The connection is dropped at the event
        // loop's next turn instead (deleting a socket aborts it), and lives on its own until then,
        // so that the reply itself may go meanwhile. A plain socket is aborted at once, as
        // QAbstractSocket allows inside its signals.
        socket->setParent(nullptr);
        socket->deleteLater();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

bool DirectHttpReply::canRetry() const {
    // Only a request the server never began to answer, sent once more: on a connection that had
    // served others (the server may have closed it as the request went out), or, as Qt's own
    // transport does, on a new one for a request without a body (a server that closes a
    // connection whose request was slow to come).
    if (m_retried || !m_idempotent || m_phase == Phase::Body || m_headParser.started() ||
        (m_socket && m_socket->bytesAvailable() > 0))
        return false;
    if (!m_reused)
        return m_phase == Phase::Head && m_bodyLength < 0;
    return m_bodyLength < 0 || (m_body && !m_body->isSequential());
}

// ---- request ----

void DirectHttpReply::sendRequest() {
    m_phase = Phase::Head;
    m_headParser.reset();
    if (!m_reused) { // a pooled connection has them from its first request
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    }
    m_headUnsent = m_head.size();
    m_bodyQueued = 0;
    m_bodySent = 0;
    m_bodyStopped = false;
    m_bodyHeld = m_expectContinue;
    const int round = ++m_sendRound;
    if (m_bodyLength > 0 && m_body && !m_body->isSequential())
        m_body->seek(m_bodyStart);
    m_socket->write(m_head);
    if (m_bodyHeld) {
        QTimer::singleShot(kContinueWaitMs, this, [this, round] {
            if (round == m_sendRound && m_phase == Phase::Head)
                releaseHeldBody();
        });
    }
    pumpBody();
    // Out now rather than at the event loop's next pass: the answer's wait starts here.
    if (m_socket)
        m_socket->flush();
}

void DirectHttpReply::pumpBody() {
    if (!m_socket || m_phase == Phase::Connecting || m_phase == Phase::Done || m_bodyLength <= 0 || !m_body ||
        m_bodyHeld || m_bodyStopped)
        return;
    while (m_bodyQueued < m_bodyLength && unsentOnConnection() < kUploadWindow) {
        const qint64 want = qMin(kUploadPiece, m_bodyLength - m_bodyQueued);
        if (m_piece.size() < want)
            m_piece.resize(qsizetype(qMin(kUploadPiece, m_bodyLength)));
        const qint64 n = m_body->read(m_piece.data(), want);
        if (n <= 0) {
            if (n == 0 && m_body->isSequential() && m_body->isOpen())
                return; // more comes with the device's readyRead
            m_piece = QByteArray();
            finish(QNetworkReply::ContentReSendError, QStringLiteral("the request body could not be read whole"));
            return;
        }
        m_socket->write(m_piece.constData(), n);
        m_bodyQueued += n;
    }
    if (m_bodyQueued >= m_bodyLength)
        m_piece = QByteArray();
}

void DirectHttpReply::releaseHeldBody() {
    if (!m_bodyHeld)
        return;
    m_bodyHeld = false;
    pumpBody();
    if (m_socket && m_phase != Phase::Done)
        m_socket->flush();
}

qint64 DirectHttpReply::unsentOnConnection() const {
    if (!m_socket)
        return 0;
    // A TLS socket counts only what it has not encrypted yet; what waits encrypted counts too.
    const auto *ssl = m_tls ? static_cast<const QSslSocket *>(m_socket) : nullptr;
    return m_socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
}

bool DirectHttpReply::bodyUnsent() const {
    return m_bodyLength > 0 && (m_bodyQueued < m_bodyLength || unsentOnConnection() > 0);
}

void DirectHttpReply::onBytesWritten(qint64 written) {
    const qint64 ofHead = qMin(written, m_headUnsent);
    m_headUnsent -= ofHead;
    const qint64 ofBody = written - ofHead;
    if (ofBody > 0 && m_bodyLength > 0) {
        m_bodySent = qMin(m_bodyLength, m_bodySent + ofBody);
        QPointer<DirectHttpReply> self(this);
        emit uploadProgress(m_bodySent, m_bodyLength);
        if (!self)
            return;
    }
    pumpBody();
}

// ---- response ----

void DirectHttpReply::onSocketReadyRead() {
    if (m_phase == Phase::Connecting || m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Head && !readHead())
        return;
    if (m_phase == Phase::Body)
        processBody();
}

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
        if (status < 100 || status >= 200 || status == 101)
            break;
        m_headParser.reset(); // an interim response: the real one follows
        if (status == 100)
            releaseHeldBody();
        if (m_phase == Phase::Done)
            return false;
    }
    const int status = m_headParser.status();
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
        QByteArray joined = name.compare("location", Qt::CaseInsensitive) == 0 ? QByteArray() : rawHeader(name);
        if (!joined.isEmpty())
            joined += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        joined += value;
        setRawHeader(name, joined);
    }
    m_framing = directHttpFraming(m_method, m_headParser, &m_contentLength);
    if (m_framing != DirectHttpFraming::Length)
        m_contentLength = m_framing == DirectHttpFraming::None ? 0 : -1;
    m_remaining = m_framing == DirectHttpFraming::Length ? m_contentLength : 0;
    const DirectHttpHeaders &fields = m_headParser.fields();
    const bool http11 = m_headParser.minorVersion() >= 1;
    m_keepAlive = status != 101 && !directHttpHasField(fields, "Connection", "close") &&
                  (http11 || directHttpHasField(fields, "Connection", "keep-alive")) && !m_requestCloses;
    m_serverIdleTimeoutMs = directHttpIdleTimeoutMs(fields);
    m_phase = Phase::Body;
    m_socket->setReadBufferSize(m_readLimit);
    QPointer<DirectHttpReply> self(this);
    emit metaDataChanged();
    return self && m_phase == Phase::Body;
}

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
            m_received = m_contentLength - m_remaining + waiting;
            if (!announceData())
                return;
        }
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
        const qint64 before = m_buffer.size();
        const DirectHttpParse result = m_chunks.decode(m_socket, &m_buffer, m_readLimit);
        m_received += m_buffer.size() - before;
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
    const bool reusable = m_keepAlive && m_framing != DirectHttpFraming::UntilClose && m_socket &&
                          m_socket->bytesAvailable() == 0 && m_bodyQueued >= qMax<qint64>(m_bodyLength, 0) &&
                          unsentOnConnection() == 0;
    releaseSocket(reusable);
    finish(QNetworkReply::NoError, QString());
}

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
    switch (m_framing) {
    case DirectHttpFraming::Length: {
        const qint64 n = qMin(m_socket->bytesAvailable(), m_remaining);
        compactBuffer();
        m_buffer += m_socket->read(n);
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
            const qint64 n = qMin(m_socket->bytesAvailable(), m_remaining);
            compactBuffer();
            m_buffer += m_socket->read(n);
            m_remaining -= n;
        }
    }
    finish(code, text);
}

void DirectHttpReply::onSslErrors(const QList<QSslError> &errors) {
    QPointer<DirectHttpReply> self(this);
    emit sslErrors(errors);
    if (!self || !m_socket)
        return;
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    if (!ssl)
        return;
    if (m_ignoreAllSslErrors)
        ssl->ignoreSslErrors();
    else if (!m_ignoredSslErrors.isEmpty())
        ssl->ignoreSslErrors(m_ignoredSslErrors);
}

void DirectHttpReply::ignoreSslErrors() { m_ignoreAllSslErrors = true; }

void DirectHttpReply::ignoreSslErrorsImplementation(const QList<QSslError> &errors) { m_ignoredSslErrors = errors; }

// ---- the end ----

void DirectHttpReply::finish(NetworkError code, const QString &text) {
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    releaseSocket(false);
    if (m_body)
        m_body->disconnect(this);
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString errorText = text;
    if (code == QNetworkReply::NoError && status >= 400) {
        code = errorOfStatus(status);
        errorText = QStringLiteral("Error transferring %1 - server replied: %2")
                        .arg(url().toString(), QString::fromLatin1(m_headParser.reason()));
    }
    QPointer<DirectHttpReply> self(this);
    if (code != QNetworkReply::NoError) {
        setError(code, errorText);
        emit errorOccurred(code);
        if (!self)
            return;
    }
    setFinished(true);
    emit readChannelFinished();
    if (!self)
        return;
    emit finished();
}

void DirectHttpReply::abort() {
    if (m_phase == Phase::Done)
        return;
    releaseSocket(false);
    m_buffer.clear();
    m_bufferPos = 0;
    QNetworkReply::close();
    finish(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

void DirectHttpReply::close() {
    abort();
    QNetworkReply::close();
}

// ---- reading ----

void DirectHttpReply::compactBuffer() {
    if (m_bufferPos == 0)
        return;
    m_buffer.remove(0, m_bufferPos);
    m_bufferPos = 0;
}

qint64 DirectHttpReply::bytesAvailable() const {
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
    if (m_phase == Phase::Body && m_socket && m_socket->bytesAvailable() > 0)
        scheduleBodyCheck();
}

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
