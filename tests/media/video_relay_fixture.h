#pragma once

// The stream relay's tests: raw servers on 127.0.0.1 that answer as well-behaved servers do not,
// a raw player connection, and the fixture over the stand-in's download host.
#include "media/AFVideoStreamRelay.h"
#include "net/AFCryptoUtility.h"
#include "tests/media/video_fixture.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/http_server.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace relaytest {

inline const QString kCookie = QStringLiteral("UID=1001_A1_1; SEID=abc; CID=c; KID=k");

inline standin::HttpServer::Options serverOptions(bool https = false)
{
    standin::HttpServer::Options options;
    options.https = https;
    options.keepAliveSeconds = 1;
    return options;
}

// A server on 127.0.0.1 that answers every request with the same bytes and then closes (with a
// reset when `reset`): answers that well-behaved servers do not give. With a certificate it speaks
// TLS, and an orderly close sends the closure alert first. `beforeClose` runs between the answer
// and the close.
class CannedServer {
public:
    CannedServer(QByteArray answer, bool reset, const standin::Certificate *tls = nullptr, std::function<void()> beforeClose = {})
        : m_answer(std::move(answer)), m_reset(reset), m_beforeClose(std::move(beforeClose))
    {
        if (tls) {
            m_tls = SSL_CTX_new(TLS_server_method());
            if (!m_tls || SSL_CTX_use_certificate_file(m_tls, QFile::encodeName(tls->certificateFile).constData(), SSL_FILETYPE_PEM) != 1
                || SSL_CTX_use_PrivateKey_file(m_tls, QFile::encodeName(tls->privateKeyFile).constData(), SSL_FILETYPE_PEM) != 1)
                return;
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        SSL_CTX_free(m_tls);
    }
    quint16 port = 0;

private:
    void serve()
    {
        for (;;) {
            const int connection = ::accept(m_fd, nullptr, nullptr);
            if (connection < 0)
                return;
            SSL *tls = m_tls ? SSL_new(m_tls) : nullptr;
            if (tls) {
                SSL_set_fd(tls, connection);
                if (SSL_accept(tls) != 1) {
                    SSL_free(tls);
                    ::close(connection);
                    continue;
                }
            }
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = tls ? SSL_read(tls, buffer, sizeof buffer) : ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            if (tls && !m_answer.isEmpty())
                SSL_write(tls, m_answer.constData(), int(m_answer.size()));
            else if (!tls)
                ::send(connection, m_answer.constData(), size_t(m_answer.size()), MSG_NOSIGNAL);
            if (m_beforeClose)
                m_beforeClose();
            if (m_reset) {
                const linger abortive{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            } else if (tls) {
                SSL_shutdown(tls);
            }
            if (tls)
                SSL_free(tls);
            ::close(connection);
        }
    }

    QByteArray m_answer;
    bool m_reset;
    std::function<void()> m_beforeClose;
    SSL_CTX *m_tls = nullptr;
    int m_fd = -1;
    std::thread m_thread;
};

// Trusts `certificateFile` for the relay's https requests while it lives.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QString &certificateFile) : m_saved(qgetenv("SSL_CERT_FILE"))
    {
        qputenv("SSL_CERT_FILE", QFile::encodeName(certificateFile));
    }
    ~TrustedAuthority()
    {
        if (m_saved.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", m_saved);
    }

private:
    QByteArray m_saved;
};

// A raw connection to the relay that has sent a GET of `path`; -1 when it could not. `receiveBuffer`
// (bytes, 0: the system's) keeps the player's side small.
inline int requestFromRelay(quint16 relayPort, const QString &path, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(relayPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class VideoRelayTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        host = standin::DownloadHost::of(service);
        ASSERT_TRUE(relay.isListening());
    }

    // A file of the drive with `size` known bytes; its download address.
    QUrl addFile(qint64 size, QString *id = nullptr)
    {
        const QString fileID = host->addFile(QStringLiteral("0"), QStringLiteral("v%1.mp4").arg(size), size, 11);
        if (id)
            *id = fileID;
        return QUrl(host->addressOf(fileID));
    }

    QList<standin::RecordedRequest> downloads() const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : service.requests())
            if (r.role == QLatin1String("download"))
                out << r;
        return out;
    }

    std::shared_ptr<standin::DownloadHost> host;
    AFVideoStreamRelay relay;
};

} // namespace relaytest
