// The direct transport's manager (which requests it takes) and its idle connections.
#include "platform/direct_http_pool.h"

#include "platform/direct_http_cache.h"
#include "platform/direct_http_reply.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QAbstractNetworkCache>
#include <QNetworkProxy>
#include <QSslSocket>

#include <cerrno>
#include <mutex>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcDirectHttp, "halvern.net.direct", QtInfoMsg)

namespace platform {

namespace {

// Idle connections are few and short-lived: servers close theirs after a while anyway, and a
// manager kept for a later session should not hold sockets open for long.
constexpr std::size_t kMaxIdlePerKey = 8;
constexpr std::size_t kMaxIdle = 32;
constexpr qint64 kIdleLifetimeMs = 30 * 1000;
constexpr int kSweepIntervalMs = 5 * 1000;
// A connection is not sent a request in the last part of the idle time the server announced: a
// request meeting the server's close there is lost, and one that is not repeatable (a POST)
// cannot be sent again, since the server may have read it. The part is half that time, at most
// this, which covers a request's way to the server.
constexpr qint64 kMaxServerCloseMarginMs = 2 * 1000;

qint64 reusableForMs(qint64 serverIdleTimeoutMs) {
    if (serverIdleTimeoutMs < 0)
        return kIdleLifetimeMs;
    return qMin(kIdleLifetimeMs, serverIdleTimeoutMs - qMin(kMaxServerCloseMarginMs, serverIdleTimeoutMs / 2));
}

bool proxyFromEnvironment() {
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

bool noProxy(const QNetworkProxy &proxy) {
    return proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy;
}

// How long an answer of the system's proxy settings is taken as standing.
constexpr qint64 kSystemProxyRecheckMs = 2000;

// Whether the application-wide proxy is none. The system's settings are read through a helper
// thread that the asking thread waits for, which took a hand-off per request: they are asked
// again only after a short while. A proxy or factory set by the program is read every time.
bool noApplicationProxy() {
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        return noProxy(QNetworkProxy::applicationProxy());
    static std::mutex mutex;
    static QElapsedTimer askedAt;
    static bool none = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!askedAt.isValid() || askedAt.elapsed() >= kSystemProxyRecheckMs) {
        none = noProxy(QNetworkProxy::applicationProxy());
        askedAt.start();
    }
    return none;
}

// Whether the server closed (or wrote to) an idle connection in a way the event loop has not
// reported yet: its end or any byte already waits in the kernel.
bool closedMeanwhile(QAbstractSocket *socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    char byte;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

bool directHttpEnabled() {
    return qEnvironmentVariable("HALVERN_HTTP_TRANSPORT").compare(QLatin1String("qt"), Qt::CaseInsensitive) != 0;
}

// ---- pool ----

DirectHttpPool::DirectHttpPool(QObject *parent) : QObject(parent) {
    m_sweep.setInterval(kSweepIntervalMs);
    connect(&m_sweep, &QTimer::timeout, this, [this] { sweep(); });
}

DirectHttpPool::~DirectHttpPool() {
    for (const Idle &idle : m_idle) {
        idle.socket->disconnect(this);
        idle.socket->abort();
    }
    // The sockets are children of the pool and go with it.
}

QAbstractSocket *DirectHttpPool::take(const QString &key, const QSslConfiguration *ssl) {
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->key != key || bool(ssl) != it->ssl.has_value() || (ssl && *ssl != *it->ssl))
            continue;
        QAbstractSocket *socket = it->socket;
        const bool expired = QDateTime::currentMSecsSinceEpoch() >= it->until;
        m_idle.erase(std::next(it).base());
        socket->disconnect(this);
        if (expired || socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0 ||
            closedMeanwhile(socket)) {
            socket->abort();
            socket->deleteLater();
            return take(key, ssl);
        }
        socket->setParent(nullptr);
        return socket;
    }
    return nullptr;
}

void DirectHttpPool::put(const QString &key, const QSslConfiguration *ssl, QAbstractSocket *socket,
                         qint64 serverIdleTimeoutMs) {
    std::size_t sameKey = 0;
    for (const Idle &idle : m_idle)
        sameKey += idle.key == key ? 1 : 0;
    const qint64 reusableFor = reusableForMs(serverIdleTimeoutMs);
    if (reusableFor <= 0 || sameKey >= kMaxIdlePerKey || m_idle.size() >= kMaxIdle ||
        socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    socket->setReadBufferSize(0);
    // An idle connection that the server closes or writes to is of no further use.
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { drop(socket); });
    Idle idle;
    idle.key = key;
    idle.socket = socket;
    if (ssl)
        idle.ssl = *ssl;
    idle.until = QDateTime::currentMSecsSinceEpoch() + reusableFor;
    m_idle.push_back(std::move(idle));
    if (!m_sweep.isActive())
        m_sweep.start();
}

void DirectHttpPool::drop(QAbstractSocket *socket) {
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        if (it->socket != socket)
            continue;
        m_idle.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
}

void DirectHttpPool::sweep() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<QAbstractSocket *> old;
    for (const Idle &idle : m_idle)
        if (now >= idle.until)
            old.push_back(idle.socket);
    for (QAbstractSocket *socket : old)
        drop(socket);
    if (m_idle.empty())
        m_sweep.stop();
}

// ---- manager ----

DirectHttpAccessManager::DirectHttpAccessManager(QObject *parent)
    : QNetworkAccessManager(parent), m_pool(new DirectHttpPool(this)) {}

bool DirectHttpAccessManager::eligible(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) const {
    if (!directHttpEnabled())
        return false;
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if ((!tls && scheme != QLatin1String("http")) || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // The TLS back end, once loaded, stays: asked once, and only by an https request (asking loads
    // it, which a plain request has no use for).
    if (tls) {
        static const bool tlsSupported = QSslSocket::supportsSsl();
        if (!tlsSupported)
            return false;
    }
    // A request that the disk cache may answer, or whose reply only Qt would keep there, stays
    // with Qt.
    if (!bypassesURLCache(cache(), request))
        return false;
    // Qt takes the system's proxy settings from these same environment variables.
    if (proxyFactory() || !noProxy(proxy()) || !noApplicationProxy() ||
        proxyFromEnvironment())
        return false;
    if (transferTimeout() > 0 || request.transferTimeout() > 0)
        return false;
    if (op == UnknownOperation)
        return false;
    // Qt decodes what it asked to be compressed on its own; this transport leaves bodies as they
    // come, so it only takes requests that name their encodings themselves.
    if (!request.hasRawHeader("Accept-Encoding"))
        return false;
    // A body must say how long it is: one of unknown length stays with Qt.
    if (outgoingData && outgoingData->isSequential() && !request.header(QNetworkRequest::ContentLengthHeader).isValid())
        return false;
    return true;
}

QNetworkReply *DirectHttpAccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
    if (!eligible(op, request, outgoingData)) {
        qCDebug(lcDirectHttp) << "through Qt:" << request.url().scheme() << request.url().host();
        const QVariant cookie = request.attribute(kCookieFieldAttribute);
        if (!cookie.isValid())
            return QNetworkAccessManager::createRequest(op, request, outgoingData);
        QNetworkRequest withCookie(request);
        withCookie.setAttribute(kCookieFieldAttribute, QVariant());
        withCookie.setRawHeader("Cookie", cookie.toByteArray());
        return QNetworkAccessManager::createRequest(op, withCookie, outgoingData);
    }
    return directReply(op, request, outgoingData);
}

QNetworkReply *DirectHttpAccessManager::sendDirect(Operation op, const QNetworkRequest &request, QIODevice *body) {
    if (!eligible(op, request, body))
        return nullptr;
    return directReply(op, request, body);
}

QNetworkReply *DirectHttpAccessManager::directReply(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
    qCDebug(lcDirectHttp) << "direct:" << request.url().scheme() << request.url().host();
    // As Qt does: a request that may change the resource drops what the cache holds for it.
    if (cache() && op != GetOperation && op != HeadOperation)
        cache()->remove(request.url());
    return new DirectHttpReply(m_pool, op, request, outgoingData, this);
}

} // namespace platform
