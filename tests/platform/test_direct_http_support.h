#pragma once

// Helpers of the direct transport's tests: a raw HTTP/1.1 server that splits, cuts and closes
// its answers where a test says, and a scoped setting of the transport switch.

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tests {

struct RawRequest {
    QByteArray head; // request line and fields, without the blank line
    QByteArray body;
};

// What the server does with one request: writes the pieces one after another (each its own
// write, with a short pause between them so that they arrive apart), then closes the connection
// at once if asked.
struct Answer {
    QList<QByteArray> pieces;
    bool close = false;
};

// What the server does once a request's head is in, before the rest of its body: reads
// `readFirst` bytes of the body (-1: all of it), writes the pieces, then goes on as `then` says.
struct EarlyAnswer {
    enum class Then {
        ReadBody, // reads the rest of the body, then answers as the script says
        Close,    // closes the connection at once
        Drain,    // reads whatever comes until the client closes (from before the pieces go out):
                  // that is the recorded body
    };
    qint64 readFirst = 0;
    QList<QByteArray> pieces;
    Then then = Then::ReadBody;
};

// A raw HTTP/1.1 server on 127.0.0.1: counts connections, records every request and answers it
// as the script says. `connection` counts from 0 in accept order; `index` is the request's place
// on its connection. Request bodies come with a Content-Length or chunked (recorded decoded).
class RawServer {
public:
    using Script = std::function<Answer(const RawRequest &request, int connection, int index)>;
    // Nothing: the request is read whole and answered by the script.
    using HeadScript = std::function<std::optional<EarlyAnswer>(const RawRequest &head, int connection, int index)>;

    explicit RawServer(Script script, HeadScript headScript = {});
    ~RawServer();

    QUrl url(const QString &path = QStringLiteral("/")) const;
    int connections() const { return m_connections; }
    // Connections the server closed after an answer that asked it to.
    int closedConnections() const { return m_closed; }
    // A copy of its own: the list the server appends to is never shared with the test's thread.
    std::vector<RawRequest> requests() const;

private:
    void acceptLoop();
    void serve(int fd, int connection);

    Script m_script;
    HeadScript m_headScript;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closed{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_handlers;
    std::vector<RawRequest> m_requests;
};

// "HTTP/1.1 200 OK" with a Content-Length of `length`, up to the blank line.
QByteArray okHead(qint64 length);

// Sets HALVERN_HTTP_TRANSPORT for one scope (an empty value: unset).
class TransportSwitch {
public:
    explicit TransportSwitch(const QByteArray &value);
    ~TransportSwitch();

private:
    QByteArray m_old;
};

} // namespace tests
