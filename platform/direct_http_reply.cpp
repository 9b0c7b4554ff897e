// A request and its response on one connection of the direct transport: construction, the
// connection and the end.
#include "platform/direct_http_reply.h"

#include "platform/direct_http_pool.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

namespace platform {

namespace {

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

} // namespace platform
