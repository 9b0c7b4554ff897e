#pragma once

// One request of the direct HTTP/1.1 transport, as a QNetworkReply that runs on its manager's
// thread: no worker thread, no hand-off of the bytes between threads.
//
//   queued start -> connection (pooled | new, TLS handshake) -> head and body written
//     -> response head (1xx skipped; metaDataChanged) -> body (readyRead...) -> finished
//     -> connection back to the pool when the response ended cleanly and the server keeps it
//   A request on a pooled connection that the server closed before answering is sent once more
//   on a new connection (methods that may be repeated, bodies that can be read again).
//
// A request body is read from its device in large pieces into one buffer of the reply and handed
// to the connection while less than a window of it waits there. With "Expect: 100-continue" the
// body waits for the server's 100 (or a short while without an answer). A final response that
// comes before the whole body went out stops the body at once and the connection is not used
// again; a success that comes that early is a failure, since the server cannot have the whole
// request. A body device that cannot give all its declared length fails the reply with
// ContentReSendError.
//
// The body of a response with a Content-Length is read from the connection straight into the
// reader's buffer; chunked bodies and bodies that run to the close are decoded into the reply's
// own buffer. setReadBufferSize bounds what the connection holds, so a reader that stops reading
// stops the transfer.

#include "platform/direct_http_parser.h"

#include <QAbstractSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include <functional>
#include <optional>

namespace platform {

class DirectHttpPool;

class DirectHttpReply : public QNetworkReply {
public:
    DirectHttpReply(DirectHttpPool *pool, QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                    QIODevice *body, QObject *parent);
    ~DirectHttpReply() override;

    // Starts a reply made with kCallerStartsReplyAttribute (once; later calls do nothing). Its
    // signals may come before this returns.
    void start();

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;

private:
    enum class Phase { Connecting, Head, Body, Done };

    void startConnection(bool allowPooled);
    void adopt(QAbstractSocket *socket);
    void sendRequest();
    void pumpBody();
    void releaseHeldBody();
    qint64 unsentOnConnection() const; // body and head bytes handed to the connection, not yet sent
    bool bodyUnsent() const;
    bool finishRefusal(); // a refusal that stopped the body: reported with what arrived of it
    void onBytesWritten(qint64 written);
    void onSocketReadyRead();
    void onSocketClosed();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError> &errors);
    bool readHead();
    void processBody();
    bool announceData(); // readyRead and downloadProgress; false when the reply ended meanwhile
    void scheduleBodyCheck();
    void finishBody();
    void finish(NetworkError code, const QString &text);
    bool canRetry() const;
    void releaseSocket(bool reusable);
    // Runs a handler of one of the connection's signals, marking the time spent inside it.
    template <typename Handler>
    void fromSocket(Handler &&handler);
    qint64 unreadBuffered() const { return m_buffer.size() - m_bufferPos; }
    void compactBuffer();

    QPointer<DirectHttpPool> m_pool;
    QByteArray m_method;
    QByteArray m_head;
    QString m_host;
    quint16 m_port = 0;
    bool m_tls = false;
    QString m_peerName;
    std::optional<QSslConfiguration> m_ssl; // https only: a default one is costly to make
    QString m_poolKey;
    bool m_idempotent = false;
    bool m_requestCloses = false; // the caller asked for Connection: close

    QPointer<QIODevice> m_body;
    qint64 m_bodyStart = 0;
    qint64 m_bodyLength = -1; // -1: no body
    qint64 m_bodyQueued = 0;
    qint64 m_bodySent = 0;
    qint64 m_headUnsent = 0;
    QByteArray m_piece;          // one piece of the body on its way to the connection
    bool m_expectContinue = false;
    bool m_bodyHeld = false;     // waiting for 100 Continue
    bool m_bodyStopped = false;  // the server answered before the body was all sent
    int m_sendRound = 0;         // tells a late wait for 100 from the current one

    QAbstractSocket *m_socket = nullptr;
    bool m_inSocketSignal = false; // a handler of the connection's signals runs (releaseSocket)
    bool m_reused = false;
    bool m_retried = false;
    Phase m_phase = Phase::Connecting;
    DirectHttpHeadParser m_headParser;
    DirectHttpChunkDecoder m_chunks;
    DirectHttpFraming m_framing = DirectHttpFraming::None;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0; // Length: bytes of the body not yet taken from the connection
    qint64 m_received = 0;  // body bytes arrived so far
    bool m_keepAlive = false;
    qint64 m_serverIdleTimeoutMs = -1; // what the server says it keeps the connection idle; -1: unsaid
    QByteArray m_buffer;
    qsizetype m_bufferPos = 0;
    qint64 m_readLimit = 0;
    bool m_checkQueued = false;
    bool m_announcing = false; // inside announceData's readyRead
    bool m_started = false;
    bool m_ignoreAllSslErrors = false;
    QList<QSslError> m_ignoredSslErrors;
};

} // namespace platform
