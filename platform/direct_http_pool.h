#pragma once

// The direct HTTP/1.1 transport's network access manager and its pool of idle connections.
//
// The manager answers eligible requests (http and https, no proxy, neither answered from nor kept
// in a disk cache, no user information in the address, Accept-Encoding named by the caller) with a DirectHttpReply that runs on the manager's own thread, and
// hands every other request to Qt's implementation. HALVERN_HTTP_TRANSPORT=qt sends every request
// to Qt's.
//
// A reply takes an idle connection for its scheme, host, port and TLS set-up from the pool or
// opens one, and puts it back when its response ended cleanly and the server keeps it open. An
// idle connection serves another request only well inside the idle time its server announced
// (Keep-Alive: timeout). The pool lives and dies with its manager.

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <vector>

class QAbstractSocket;

namespace platform {

// Whether the direct transport is switched on (HALVERN_HTTP_TRANSPORT is not "qt").
bool directHttpEnabled();

// The value of the request's Cookie field, handed to a DirectHttpAccessManager beside the raw
// headers: a Cookie raw header is parsed by Qt into cookie objects when it is set, which the
// direct transport never reads. A request that goes to Qt's implementation gets it back as its
// raw header.
constexpr auto kCookieFieldAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 19);

// Set (true) by a caller that starts a DirectHttpReply itself (DirectHttpReply::start) once it has
// connected to its signals; without it a reply starts from the event loop, as Qt's replies do,
// which costs every request a posted event.
constexpr auto kCallerStartsReplyAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 20);

class DirectHttpPool : public QObject {
public:
    explicit DirectHttpPool(QObject *parent);
    ~DirectHttpPool() override;

    // An idle connection kept under `key` (and, for TLS, made with `ssl`), or nullptr. The
    // caller owns it from then on.
    QAbstractSocket *take(const QString &key, const QSslConfiguration *ssl);
    // Keeps a connection whose response ended cleanly for the next request to the same place,
    // while the server, which said it closes it after `serverIdleTimeoutMs` idle (-1: unsaid),
    // cannot be about to close it as a request comes.
    void put(const QString &key, const QSslConfiguration *ssl, QAbstractSocket *socket, qint64 serverIdleTimeoutMs = -1);
    int idleCount() const { return int(m_idle.size()); }

private:
    struct Idle {
        QString key;
        QAbstractSocket *socket = nullptr;
        std::optional<QSslConfiguration> ssl;
        qint64 until = 0; // not given to a request from then on
    };
    void drop(QAbstractSocket *socket);
    void sweep();

    std::vector<Idle> m_idle;
    QTimer m_sweep;
};

class DirectHttpAccessManager : public QNetworkAccessManager {
public:
    explicit DirectHttpAccessManager(QObject *parent = nullptr);
    DirectHttpPool *pool() const { return m_pool; }

    // The reply of the direct transport for a request it takes, made without going through the
    // public calls (get, head, sendCustomRequest), or nullptr when the request is for Qt's
    // implementation: the caller then sends it through those calls. `op` is Get, Head or Custom
    // (the verb in CustomVerbAttribute, as sendCustomRequest puts it); `body` may be nullptr.
    QNetworkReply *sendDirect(Operation op, const QNetworkRequest &request, QIODevice *body);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    bool eligible(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) const;
    QNetworkReply *directReply(Operation op, const QNetworkRequest &request, QIODevice *outgoingData);
    DirectHttpPool *m_pool;
};

} // namespace platform
