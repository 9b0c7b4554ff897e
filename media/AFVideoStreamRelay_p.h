#pragma once

// The stream relay's inside, shared by its source files.

#include "media/AFVideoStreamRelay.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

class QThread;

namespace media_detail {

// Where one relay address leads, and with what.
struct RelayTarget {
    QUrl address;
    QString userAgent;
    QString cookie;
};

class RelayConnection;

// One upstream GET or HEAD on a connection of its own (see AFVideoStreamRelay_upstream.cpp).
class RelayUpstream : public QObject {
public:
    struct Request {
        QByteArray method;
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers; // besides Host and Connection
        QSslConfiguration ssl;                           // for https
    };
    // Called on the relay's thread: the head has arrived; body bytes can be taken; the exchange
    // is over (or failed before its head).
    struct Events {
        std::function<void()> head;
        std::function<void()> data;
        std::function<void()> end;
    };

    RelayUpstream(Request request, Events events, QObject *parent);
    void start();
    void abort();

    int status() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reasonPhrase; }
    // A header of the answer by its lower-case name; repeated ones joined by ", ".
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;

    // Up to `max` body bytes of those that have arrived.
    QByteArray take(qint64 max);
    bool bodyAvailable() const;
    // Nothing more will come: the body is taken whole, or the connection is gone (or failed
    // before the head: `failed`).
    bool isOver() const;
    bool failed() const { return m_failed; }
    // The connection went before the end its body announced (by length or chunks).
    bool isCut() const;
    QString errorString() const { return m_error; }

private:
    enum class ChunkPhase { Size, AfterData, Trailer };

    void sendRequest();
    void readable();
    bool readHead();
    QByteArray raw(qint64 max);
    bool takeLine(QByteArray &line);
    bool nextChunk();
    void fail(const QString &text);
    void closed();

    Request m_request;
    Events m_events;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_headBuffer;
    QByteArray m_leftover; // read past the head or a chunk line, not yet taken
    int m_status = 0;
    QByteArray m_reasonPhrase;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = -1; // sized bodies: bytes still to take
    bool m_chunked = false;
    ChunkPhase m_chunkPhase = ChunkPhase::Size;
    qint64 m_chunkLeft = 0;
    bool m_headDone = false;
    bool m_bodyDone = false;
    bool m_broken = false; // chunk framing that makes no sense
    bool m_failed = false;
    bool m_closed = false;
    bool m_aborted = false;
    QString m_error;
};

// The listening socket and the requests it serves; lives on the relay's thread.
class RelayServer : public QTcpServer {
public:
    explicit RelayServer(std::shared_ptr<AFVideoStreamRelay::Private> relay);
    ~RelayServer() override;

    void closeToken(const QString &token);
    void track(const QString &token, RelayConnection *connection);
    void untrack(RelayConnection *connection);
    QSslConfiguration sslConfiguration();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::weak_ptr<AFVideoStreamRelay::Private> m_relay;
    std::multimap<QString, RelayConnection *> m_connections; // by token, once the request is read
    std::set<RelayConnection *> m_all;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QString m_sslAuthorityFile;
};

} // namespace media_detail

struct AFVideoStreamRelay::Private {
    struct Token {
        QList<QUrl> addresses; // index 0: the stream; then what its playlists named
        QString userAgent;
        QString cookie;
        Outcome outcome;
    };

    std::optional<media_detail::RelayTarget> target(const QString &token, int index) const;
    // The address's index under the token (added when new); -1 for a dead token.
    int addAddress(const QString &token, const QUrl &address);
    void record(const QString &token, const std::function<void(Outcome &)> &change);
    QUrl relayAddress(const QString &token, int index, const QUrl &upstream) const;

    mutable std::mutex mutex;
    std::map<QString, Token> tokens;
    std::atomic<quint16> port{0};
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context;       // lives on the thread
    media_detail::RelayServer *server = nullptr; // made and deleted on the thread
};
