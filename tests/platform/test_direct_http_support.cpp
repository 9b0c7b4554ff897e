// The direct transport's test helpers: the raw server and the transport switch.
#include "tests/platform/test_direct_http_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tests {

// Runs a small HTTP server on blocking sockets for the tests. One thread accepts, and each
// connection gets its own thread in `serve`, which reads a request, records it, asks the script
// for the answer and writes it piece by piece. The scripts therefore run on the server's threads,
// not the test's. The mutex guards the recorded requests and the open sockets. The destructor
// wakes the blocked threads by shutting their sockets down and joins them before the members go.
RawServer::RawServer(Script script, HeadScript headScript)
    : m_script(std::move(script)), m_headScript(std::move(headScript)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listen, 16) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    // The address was bound with port 0, so the system picked a free one and getsockname() has
    // filled it in.
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    // Set before the shutdown that wakes accept4(), so that the accepting thread finds it set even
    // if a connection slips in.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // Once this thread has ended nothing adds to `m_handlers` or `m_open`, so the joins below can
    // walk the list without the lock.
    m_acceptor.join();
    {
        // Held only for the shutdowns: a handler may need the same mutex to record its request,
        // and joining it under the lock would never end.
        std::lock_guard lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : m_handlers)
        t.join();
    ::close(m_listen);
}

void RawServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Sends each small piece at once instead of letting the system merge it with the next.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        const int connection = m_connections++;
        std::lock_guard lock(m_mutex);
        m_open.push_back(fd);
        m_handlers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

// Serves the requests of one connection in turn. Bytes received past the end of a request stay in
// `pending` and begin the next one.
void RawServer::serve(int fd, int connection) {
    QByteArray pending;
    char buffer[65536];
    // Receives until `pending` holds `n` bytes; false when the connection ends first.
    auto need = [&](qsizetype n) {
        while (pending.size() < n) {
            // 0 is the other side's close and a negative value an error; both end the connection.
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return false;
            pending.append(buffer, got);
        }
        return true;
    };
    auto line = [&](QByteArray *out) {
        qsizetype end;
        while ((end = pending.indexOf("\r\n")) < 0)
            if (!need(pending.size() + 1))
                return false;
        *out = pending.left(end);
        pending.remove(0, end + 2);
        return true;
    };
    auto record = [&](const RawRequest &request) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    };
    auto write = [&](const QList<QByteArray> &pieces) {
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            // MSG_NOSIGNAL turns a write to a closed connection into an error; the SIGPIPE sent
            // otherwise would end the test process.
            if (::send(fd, pieces[i].constData(), size_t(pieces[i].size()), MSG_NOSIGNAL) < 0)
                return false;
        }
        return true;
    };
    for (int index = 0;; ++index) {
        RawRequest request;
        int end;
        while ((end = pending.indexOf("\r\n\r\n")) < 0)
            if (!need(pending.size() + 1))
                return;
        request.head = pending.left(end);
        pending.remove(0, end + 4);
        qint64 length = 0;
        bool chunked = false;
        for (const QByteArray &field : request.head.split('\n')) {
            // Splitting at '\n' leaves a '\r' that trimmed() removes. "content-length:" is 15
            // characters, so "Content-Length: 12" gives " 12" and then 12.
            const QByteArray lower = field.trimmed().toLower();
            if (lower.startsWith("content-length:"))
                length = lower.mid(15).trimmed().toLongLong();
            if (lower.startsWith("transfer-encoding:") && lower.contains("chunked"))
                chunked = true;
        }
        const std::optional<EarlyAnswer> early = m_headScript ? m_headScript(request, connection, index) : std::nullopt;
        if (early) {
            // With a length of 10, `readFirst` 4 reads 4 bytes and leaves 6 for later, and -1
            // reads all 10. A chunked body has length 0 here, so none of it is read early.
            const qint64 first = early->readFirst < 0 ? length : qMin(early->readFirst, length);
            if (!need(first))
                return;
            request.body = pending.left(first);
            pending.remove(0, first);
            length -= first;
            if (early->then == EarlyAnswer::Then::Drain) {
                // Reads on while the pieces go out, however slowly they are written.
                request.body += pending;
                std::thread reader([fd, &request] {
                    char chunk[65536];
                    for (ssize_t got; (got = ::recv(fd, chunk, sizeof(chunk), 0)) > 0;)
                        request.body.append(chunk, got);
                });
                // The result is not looked at, because the reader must be joined even when the
                // write fails. It appends to `request.body`, so recording waits for the join.
                write(early->pieces);
                reader.join();
                record(request);
                return;
            }
            if (!write(early->pieces))
                return;
            if (early->then == EarlyAnswer::Then::Close) {
                // Recorded before the shutdown, so a client that sees the close finds its request
                // in the list.
                record(request);
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
        if (chunked) {
            for (;;) {
                QByteArray size;
                if (!line(&size))
                    return;
                // The size is hexadecimal and anything after ';' is an extension: "1a;x" gives 26.
                const qint64 n = size.split(';').first().trimmed().toLongLong(nullptr, 16);
                if (n == 0) {
                    QByteArray trailer;
                    do {
                        if (!line(&trailer))
                            return;
                    } while (!trailer.isEmpty());
                    break;
                }
                // The 2 is the line end after the chunk's data: a chunk of 9 takes 11 bytes from
                // `pending`, and 9 go into the body.
                if (!need(n + 2))
                    return;
                request.body += pending.left(n);
                pending.remove(0, n + 2);
            }
        } else {
            if (!need(length))
                return;
            request.body += pending.left(length);
            pending.remove(0, length);
        }
        // Recorded before the answer goes out, so a test whose reply has finished can rely on
        // finding the request.
        record(request);
        const Answer answer = m_script(request, connection, index);
        if (!write(answer.pieces))
            return;
        if (answer.close) {
            ::shutdown(fd, SHUT_RDWR);
            ++m_closed;
            return;
        }
    }
}

QUrl RawServer::url(const QString &path) const {
    // The path goes in last, so a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

std::vector<RawRequest> RawServer::requests() const {
    std::lock_guard lock(m_mutex);
    return std::vector<RawRequest>(m_requests.begin(), m_requests.end());
}

QByteArray okHead(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// The old value is read before it is changed. An unset and an empty variable both read as empty,
// and the destructor leaves either one unset.
TransportSwitch::TransportSwitch(const QByteArray &value) : m_old(qgetenv("HALVERN_HTTP_TRANSPORT")) {
    if (value.isEmpty())
        qunsetenv("HALVERN_HTTP_TRANSPORT");
    else
        qputenv("HALVERN_HTTP_TRANSPORT", value);
}

TransportSwitch::~TransportSwitch() {
    if (m_old.isEmpty())
        qunsetenv("HALVERN_HTTP_TRANSPORT");
    else
        qputenv("HALVERN_HTTP_TRANSPORT", m_old);
}

} // namespace tests
