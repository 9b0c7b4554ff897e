// The direct transport's test helpers: the raw server and the transport switch.
#include "tests/platform/test_direct_http_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tests {

RawServer::RawServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listen, 16) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    m_acceptor.join();
    {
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
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        const int connection = m_connections++;
        std::lock_guard lock(m_mutex);
        m_open.push_back(fd);
        m_handlers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void RawServer::serve(int fd, int connection) {
    QByteArray pending;
    char buffer[16384];
    for (int index = 0;; ++index) {
        RawRequest request;
        int end;
        while ((end = pending.indexOf("\r\n\r\n")) < 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            pending.append(buffer, n);
        }
        request.head = pending.left(end);
        pending.remove(0, end + 4);
        qint64 length = 0;
        for (const QByteArray &line : request.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        while (pending.size() < length) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            pending.append(buffer, n);
        }
        request.body = pending.left(length);
        pending.remove(0, length);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        const Answer answer = m_script(request, connection, index);
        for (qsizetype i = 0; i < answer.pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const QByteArray &piece = answer.pieces[i];
            if (::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) < 0)
                return;
        }
        if (answer.close) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

QUrl RawServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

std::vector<RawRequest> RawServer::requests() const {
    std::lock_guard lock(m_mutex);
    return std::vector<RawRequest>(m_requests.begin(), m_requests.end());
}

QByteArray okHead(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

quint16 closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
