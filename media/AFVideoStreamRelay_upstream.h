#pragma once

// The stream relay's own HTTP/1.1 client. The request and the answer's head go over a socket of the
// relay's thread (RelayUpstream; TLS for https); the relay judges the head as for any upstream; the
// body of a plain-http answer then moves on a thread of its own (RelayPipe) from the upstream's
// socket to the player's, through a pipe with splice(), so that its bytes never pass through the
// relay's memory; a TLS body is decrypted here and handed on piece by piece, read only as fast as
// it is taken:
//
//   RelayUpstream: connect (→ TLS handshake) → request (GET/HEAD, Connection: close) → head (1xx
//     skipped) → onHead; the body's pieces (onBody … readBody()) up to onFinished, or onFailed
//     → takeOver() (plain http only): the socket and what of the body had already arrived, for a
//     RelayPipe
//   RelayPipe: the player's head and the body's first bytes → the rest spliced upstream → pipe →
//     player (a chunked body is decoded through one reused buffer instead) → a clean end, or the
//     player's connection reset when the upstream broke off
//
// Bodies are framed as HTTP/1.1 frames them (BodyReader): no body, a length, chunks, or up to the
// close; one that ends at the close is whole only when the upstream closed in order (not reset).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class QTcpSocket;

namespace media_detail {

// Where an HTTP/1.1 answer's body ends, and its bytes without the framing.
class BodyReader {
public:
    enum class Framing { None, Length, Chunked, UntilClose };

    BodyReader() = default;
    BodyReader(Framing framing, qint64 length);

    Framing framing() const { return m_framing; }
    // Appends the body bytes of `size` received bytes to `out`; false when the framing is broken.
    // Bytes after the body's end are dropped.
    bool feed(const char *data, qint64 size, QByteArray &out);
    // The whole body has been read.
    bool done() const { return m_state == State::Done; }
    // The upstream closed here, in order (a close) or not (a reset, an error): the body is whole
    // rather than cut short.
    bool wholeAtClose(bool inOrder) const { return done() || (m_framing == Framing::UntilClose && inOrder); }
    // How many bytes may still go through untouched (no framing inside them): the rest of a sized
    // body, everything up to the close, nothing of a chunked one.
    qint64 passThrough() const;
    // `count` bytes went through untouched.
    void passedThrough(qint64 count);

private:
    enum class State { Data, SizeLine, DataEnd, Trailer, Done };
    bool sizeLine(const QByteArray &line);

    Framing m_framing = Framing::None;
    State m_state = State::Done;
    qint64 m_remaining = 0; // of the sized body, or of the current chunk
    QByteArray m_line;      // a chunk's size line or a trailer line, as far as it came
};

// One request to an http(s) upstream, on the thread that makes it.
class RelayUpstream : public QObject {
public:
    struct Request {
        QUrl address;
        QByteArray method;
        QList<std::pair<QByteArray, QByteArray>> headers; // besides Host and Connection
        QSslConfiguration ssl;                            // for an https address
    };
    RelayUpstream(const Request &request, QObject *parent);
    ~RelayUpstream() override;
    // Connects and sends the request; the callbacks are set before.
    void start();
    // Ends the exchange without a word to the callbacks.
    void abort();

    std::function<void()> onHead;                     // the head is in
    std::function<void()> onBody;                     // body bytes wait in readBody()
    // onFinished: the body is whole (what of it waits in readBody() is its end)
    std::function<void()> onFinished;
    std::function<void(const QString &)> onFailed;    // no answer, or the body broke off

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    bool hasHeader(const QByteArray &name) const;
    // The header's values joined by ", " (names in any case).
    QByteArray header(const QByteArray &name) const;
    const BodyReader &body() const { return m_body; }
    // The answer's Content-Length is the length of its body: no transfer coding overrules it.
    bool lengthHolds() const { return !hasHeader("Transfer-Encoding"); }
    bool isTls() const;
    // The body's bytes that have arrived (at most a read-ahead's worth at a time; taking them lets
    // the next ones in).
    QByteArray readBody();
    bool hasBody() const { return !m_decoded.isEmpty(); }

    // Ends this object's part: the connection's descriptor (the caller's to close) and the body's
    // bytes that had arrived with the head, with the reader of the rest. -1 when there is no
    // connection left, or it is a TLS one.
    struct Handover {
        int descriptor = -1;
        QByteArray bodyStart;
        BodyReader reader;
        bool broken = false; // the bytes had come framed wrongly
    };
    Handover takeOver();

private:
    void sendRequest();
    // `drain`: everything the socket holds, beyond the read-ahead (it has closed).
    void received(bool drain = false);
    void readHead();
    void closed();
    bool closedInOrder() const;
    void failed(const QString &text);
    void dropConnection();

    QTcpSocket *m_socket;
    int m_watch = -1;     // a second descriptor of the connection: how it ended stays readable
    bool m_refillQueued = false;
    QUrl m_address;
    QByteArray m_method;
    QByteArray m_request;
    QByteArray m_buffer;  // the head as far as it came, then body bytes not yet decoded
    QByteArray m_decoded; // body bytes for readBody()
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    int m_status = 0;
    QByteArray m_reason;
    bool m_headDone = false;
    bool m_ended = false;
    BodyReader m_body;
};

// Moves one answer's body to the player on a thread of its own.
class RelayPipe {
public:
    enum class Result { Whole, UpstreamBroke, PlayerGone, Stopped };
    struct Job {
        int upstream = -1;     // owned from here on
        int player = -1;       // owned from here on
        QByteArray first;      // the player's head and the body's first bytes
        BodyReader reader;     // of the rest of the upstream's body
        bool broken = false;   // the framing broke in the bytes that came with the head
        // Runs on the pipe's thread when the upstream broke off, before the player sees it.
        std::function<void()> beforeCut;
    };
    // `finished` runs on the pipe's thread, once, unless the pipe was stopped.
    RelayPipe(Job job, std::function<void(Result)> finished);
    // Stops the transfer and waits for its thread.
    ~RelayPipe();
    RelayPipe(const RelayPipe &) = delete;
    RelayPipe &operator=(const RelayPipe &) = delete;

private:
    Result run();
    Result sendAll(const char *data, qint64 size);
    Result splice();
    Result decode();
    bool wait(int descriptor, short events);

    Job m_job;
    int m_wake = -1; // an eventfd the destructor writes to
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace media_detail
