// The direct HTTP/1.1 transport against a raw local server that splits, cuts and closes its
// answers where the test says: body framing, keep-alive reuse, the retry of a stale pooled
// connection, and the same requests and errors as Qt's own implementation.
#include "platform/direct_http_pool.h"
#include "platform/direct_http_reply.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace platform;
using tests::TaskOutcome;

namespace {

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

// A raw HTTP/1.1 server on 127.0.0.1: counts connections, records every request and answers it
// as the script says. `connection` counts from 0 in accept order; `index` is the request's place
// on its connection.
class RawServer {
public:
    using Script = std::function<Answer(const RawRequest &request, int connection, int index)>;

    explicit RawServer(Script script) : m_script(std::move(script)) {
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

    ~RawServer() {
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

    QUrl url(const QString &path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    int connections() const { return m_connections; }
    // A copy of its own: the list the server appends to is never shared with the test's thread.
    std::vector<RawRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return std::vector<RawRequest>(m_requests.begin(), m_requests.end());
    }

private:
    void acceptLoop() {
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

    void serve(int fd, int connection) {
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

    Script m_script;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_handlers;
    std::vector<RawRequest> m_requests;
};

QByteArray okHead(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Sets HALVERN_HTTP_TRANSPORT for one scope.
class TransportSwitch {
public:
    explicit TransportSwitch(const QByteArray &value) : m_old(qgetenv("HALVERN_HTTP_TRANSPORT")) {
        if (value.isEmpty())
            qunsetenv("HALVERN_HTTP_TRANSPORT");
        else
            qputenv("HALVERN_HTTP_TRANSPORT", value);
    }
    ~TransportSwitch() {
        if (m_old.isEmpty())
            qunsetenv("HALVERN_HTTP_TRANSPORT");
        else
            qputenv("HALVERN_HTTP_TRANSPORT", m_old);
    }

private:
    QByteArray m_old;
};

struct SessionResult {
    int error = 0;
    int status = 0;
    QByteArray body;
};

SessionResult fetch(const URLSessionPtr &session, const QUrl &url, const QString &method = QStringLiteral("GET"),
                    const QByteArray &body = {}) {
    URLRequest request(url);
    request.httpMethod = method;
    request.httpBody = body;
    TaskOutcome outcome;
    session->dataTask(request, outcome.dataCompletion())->resume();
    EXPECT_TRUE(tests::spinUntil([&] { return outcome.isDone(); }, std::chrono::seconds(30)));
    std::lock_guard lock(outcome.mutex);
    return {outcome.error ? outcome.error->code : 0, outcome.response ? outcome.response->statusCode : 0, outcome.data};
}

URLSessionPtr newSession() { return URLSession::create(tests::testConfiguration()); }

} // namespace

// The direct transport whatever the environment of the run says.
class DirectHttp : public ::testing::Test {
    TransportSwitch m_direct{QByteArray()};
};

TEST_F(DirectHttp, ChunkedBodiesSplitAnywhereDecodeWhole) {
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n1;name=value\r\n \r\nB\r\nworld, then\r\n0\r\n\r\n";
    const QByteArray trailer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "000005\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n";
    auto splitEach = [](const QByteArray &bytes) {
        QList<QByteArray> pieces;
        for (char c : bytes)
            pieces.append(QByteArray(1, c));
        return pieces;
    };
    auto splitAt = [](const QByteArray &bytes, const QByteArray &before) {
        const qsizetype at = bytes.indexOf(before) + before.size();
        return QList<QByteArray>{bytes.left(at), bytes.mid(at)};
    };
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        QByteArray body;
    };
    const Case cases[] = {
        {"one write", {chunked}, "hello world, then"},
        {"a byte at a time", splitEach(chunked), "hello world, then"},
        {"inside the size line", splitAt(chunked, "\r\n\r\n5"), "hello world, then"},
        {"between CR and LF after a size", splitAt(chunked, "5\r"), "hello world, then"},
        {"between the data and its line end", splitAt(chunked, "hello"), "hello world, then"},
        {"inside the data", splitAt(chunked, "wor"), "hello world, then"},
        {"before the last line end", splitAt(chunked, "0\r\n\r"), "hello world, then"},
        {"leading zeros and trailer fields", splitEach(trailer), "hello world"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest &, int, int) { return Answer{c.pieces}; });
        auto session = newSession();
        const SessionResult first = fetch(session, server.url("/a"));
        EXPECT_EQ(first.error, 0);
        EXPECT_EQ(first.body, c.body);
        // The body ended where the encoding said: the connection serves the next request.
        const SessionResult second = fetch(session, server.url("/b"));
        EXPECT_EQ(second.body, c.body);
        EXPECT_EQ(server.connections(), 1);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, BodiesEndWhereTheirFramingSaysOrFail) {
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        int error;
        QByteArray body;
    };
    const Case cases[] = {
        {"length, whole", {okHead(11), "hello", " world"}, 0, "hello world"},
        {"length, cut short", {okHead(20), "hello world"}, URLErrorNetworkConnectionLost, {}},
        {"chunked, cut inside a chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"}, URLErrorNetworkConnectionLost, {}},
        {"chunked, cut before the last chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
         URLErrorNetworkConnectionLost, {}},
        {"chunked, size not a number", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
         URLErrorNetworkConnectionLost, {}},
        {"chunked, negative size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n"},
         URLErrorNetworkConnectionLost, {}},
        {"chunked, size past any file", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nhello"},
         URLErrorNetworkConnectionLost, {}},
        {"chunked, data longer than its size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n"},
         URLErrorNetworkConnectionLost, {}},
        {"no length, read to the close", {"HTTP/1.1 200 OK\r\n\r\n", "hello ", "world"}, 0, "hello world"},
        {"HTTP/1.0, read to the close", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world"}, 0, "hello world"},
        {"closed before answering", {}, URLErrorNetworkConnectionLost, {}},
        {"closed inside the head", {"HTTP/1.1 200 OK\r\nContent-Le"}, URLErrorNetworkConnectionLost, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest &, int, int) { return Answer{c.pieces, true}; });
        auto session = newSession();
        const SessionResult result = fetch(session, server.url("/x"));
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.body, c.body);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, ResponsesWithoutBodiesLeaveTheConnectionReady) {
    struct Case {
        const char *name;
        QString method;
        QByteArray head;
        int status;
    };
    // Each says a length its body does not have: a reader that waited for it would hang or
    // take the next response for it.
    const Case cases[] = {
        {"HEAD", QStringLiteral("HEAD"), "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 200},
        {"204", QStringLiteral("GET"), "HTTP/1.1 204 No Content\r\nContent-Length: 1000\r\n\r\n", 204},
        {"304", QStringLiteral("GET"), "HTTP/1.1 304 Not Modified\r\nContent-Length: 1000\r\nETag: \"a\"\r\n\r\n", 304},
        {"100 Continue first", QStringLiteral("GET"), "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest &, int, int index) {
            return index == 0 ? Answer{{c.head}} : Answer{{okHead(4) + "next"}};
        });
        auto session = newSession();
        const SessionResult first = fetch(session, server.url("/first"), c.method);
        EXPECT_EQ(first.error, 0);
        EXPECT_EQ(first.status, c.status);
        EXPECT_TRUE(first.body.isEmpty());
        const SessionResult second = fetch(session, server.url("/second"));
        EXPECT_EQ(second.error, 0);
        EXPECT_EQ(second.body, "next");
        EXPECT_EQ(server.connections(), 1);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, ConnectionsAreKeptOnlyWhenTheServerKeepsThem) {
    struct Case {
        const char *name;
        QByteArray head;
        int connections; // for three requests
    };
    const Case cases[] = {
        {"HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", 1},
        {"HTTP/1.1, Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n", 3},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n", 3},
        {"HTTP/1.0, keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server closes when it said it would (HTTP/1.0 without keep-alive included).
        const bool closes = c.connections > 1;
        RawServer server([&](const RawRequest &, int, int) { return Answer{{c.head + "ok"}, closes}; });
        auto session = newSession();
        for (int i = 0; i < 3; ++i) {
            const SessionResult result = fetch(session, server.url(QStringLiteral("/%1").arg(i)));
            EXPECT_EQ(result.error, 0);
            EXPECT_EQ(result.body, "ok");
        }
        EXPECT_EQ(server.connections(), c.connections);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, AStalePooledConnectionIsRetriedOnceForRepeatableRequests) {
    struct Case {
        const char *name;
        QString method;
        QByteArray body;
        int error;
        int connections;
        int requests; // as the server saw them
    };
    const Case cases[] = {
        {"GET is sent again", QStringLiteral("GET"), {}, 0, 2, 3},
        {"PUT is sent again with its body", QStringLiteral("PUT"), "payload", 0, 2, 3},
        {"POST is not", QStringLiteral("POST"), "payload", URLErrorNetworkConnectionLost, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first connection answers once, then drops the next request unanswered, as a server
        // does whose keep-alive time ran out just as the request came.
        RawServer server([](const RawRequest &, int connection, int index) {
            if (connection == 0 && index == 1)
                return Answer{{}, true};
            return Answer{{okHead(2) + "ok"}};
        });
        auto session = newSession();
        EXPECT_EQ(fetch(session, server.url("/warm")).body, "ok");
        const SessionResult result = fetch(session, server.url("/again"), c.method, c.body);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(server.connections(), c.connections);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), std::size_t(c.requests));
        EXPECT_EQ(requests.back().body, c.body);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, AConnectionTheServerClosedWhileIdleIsNotUsedAgain) {
    // The server closes after each answer without saying so; a POST cannot be sent twice, so it
    // must never go out on the closed connection.
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}, true}; });
    auto session = newSession();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SessionResult result = fetch(session, server.url("/post"), QStringLiteral("POST"), "form=1");
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.body, "ok");
    }
    EXPECT_EQ(server.connections(), 3);
    session->invalidateAndCancel();
}

// ---- the manager itself, beside Qt's implementation ----

namespace {

struct ManagerResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    bool direct = false;
    bool sawSslErrors = false;
};

ManagerResult run(const QUrl &url, const QByteArray &transport, const QSslConfiguration *ssl = nullptr,
                  bool abortAtOnce = false) {
    TransportSwitch useTransport(transport);
    DirectHttpAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Accept-Encoding", "identity");
    if (ssl)
        request.setSslConfiguration(*ssl);
    QNetworkReply *reply = manager.get(request);
    ManagerResult result;
    result.direct = dynamic_cast<DirectHttpReply *>(reply) != nullptr;
    QObject::connect(reply, &QNetworkReply::sslErrors, [&] { result.sawSslErrors = true; });
    bool finished = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
    if (abortAtOnce)
        reply->abort();
    EXPECT_TRUE(tests::spinUntil([&] { return finished; }, std::chrono::seconds(30)));
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    delete reply;
    return result;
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

} // namespace

TEST_F(DirectHttp, TheSwitchSendsEveryRequestThroughQt) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    for (const QByteArray &transport : {QByteArray(), QByteArray("direct"), QByteArray("qt"), QByteArray("QT")}) {
        SCOPED_TRACE(transport.constData());
        const ManagerResult result = run(server.url("/"), transport);
        EXPECT_EQ(result.direct, transport.toLower() != "qt");
        EXPECT_EQ(result.body, "ok");
    }
    SCOPED_TRACE("a request that leaves the encodings to the transport stays with Qt, which decodes them");
    DirectHttpAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/")));
    EXPECT_EQ(dynamic_cast<DirectHttpReply *>(reply), nullptr);
    EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }));
    delete reply;
}

TEST_F(DirectHttp, FailuresGiveTheSameErrorsAsQt) {
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        bool useClosedPort = false;
        bool abortAtOnce = false;
    };
    const Case cases[] = {
        {"refused", {}, true},
        {"closed before answering", {}},
        {"closed inside the body", {okHead(100) + "part"}},
        {"chunked, closed inside a chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\npart"}},
        {"read to the close", {"HTTP/1.1 200 OK\r\n\r\nall of it"}},
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}},
        {"500", {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"}},
        {"aborted", {okHead(2) + "ok"}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawRequest &, int, int) { return Answer{c.pieces, true}; });
        QUrl url = server.url("/x");
        if (c.useClosedPort)
            url.setPort(closedPort());
        const ManagerResult qt = run(url, "qt", nullptr, c.abortAtOnce);
        const ManagerResult direct = run(url, {}, nullptr, c.abortAtOnce);
        EXPECT_TRUE(direct.direct);
        EXPECT_EQ(direct.error, qt.error);
        EXPECT_EQ(direct.status, qt.status);
        EXPECT_EQ(direct.body, qt.body);
    }
}

TEST_F(DirectHttp, CertificatesAreVerifiedAsQtVerifiesThem) {
    tests::StubServer server(true);
    server.on("GET", "/secure", tests::StubReply::text("secret"));
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromData(server.certificatePem(), QSsl::Pem));
    struct Case {
        const char *name;
        const QSslConfiguration *ssl;
    };
    const Case cases[] = {{"unknown authority", nullptr}, {"trusted authority", &trusting}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ManagerResult qt = run(server.url("/secure"), "qt", c.ssl);
        const ManagerResult direct = run(server.url("/secure"), {}, c.ssl);
        EXPECT_TRUE(direct.direct);
        EXPECT_EQ(direct.error, qt.error);
        EXPECT_EQ(direct.sawSslErrors, qt.sawSslErrors);
        EXPECT_EQ(direct.body, qt.body);
        EXPECT_EQ(direct.body, c.ssl ? QByteArray("secret") : QByteArray());
    }
}

TEST_F(DirectHttp, ServersSeeTheSameRequestFromBothTransports) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    struct Case {
        const char *name;
        QByteArray verb;
        QByteArray body;
        bool device;
    };
    const Case cases[] = {
        {"GET", "GET", {}, false},
        {"HEAD", "HEAD", {}, false},
        {"PUT with a body", "PUT", "some bytes", false},
        {"POST from a device", "POST", "form=1", true},
        {"DELETE without a body", "DELETE", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<RawRequest> seen;
        for (const QByteArray &transport : {QByteArray("qt"), QByteArray()}) {
            TransportSwitch useTransport(transport);
            DirectHttpAccessManager manager;
            QNetworkRequest request(server.url("/path/x?y=1&z=%20"));
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            request.setRawHeader("X-Request", "1");
            request.setRawHeader("Accept-Encoding", "identity");
            QNetworkReply *reply = nullptr;
            QBuffer buffer;
            buffer.setData(c.body);
            buffer.open(QIODevice::ReadOnly);
            if (c.verb == "GET")
                reply = manager.get(request);
            else if (c.verb == "HEAD")
                reply = manager.head(request);
            else if (c.device)
                reply = manager.sendCustomRequest(request, c.verb, &buffer);
            else
                reply = manager.sendCustomRequest(request, c.verb, c.body);
            EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
            EXPECT_EQ(reply->error(), QNetworkReply::NoError);
            delete reply;
            seen.append(server.requests().back());
        }
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[1].head, seen[0].head);
        EXPECT_EQ(seen[1].body, seen[0].body);
    }
}

TEST_F(DirectHttp, RequestsThatUseTheDiskCacheStayWithQt) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    QTemporaryDir folder;
    DirectHttpAccessManager manager;
    auto *cache = new QNetworkDiskCache(&manager);
    cache->setCacheDirectory(folder.path());
    manager.setCache(cache);
    const QUrl url = server.url("/cached");
    // An entry for the address, as an earlier GET would have left it.
    auto putEntry = [&] {
        QNetworkCacheMetaData entry;
        entry.setUrl(url);
        entry.setSaveToDisk(true);
        entry.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        QIODevice *body = cache->prepare(entry);
        ASSERT_NE(body, nullptr);
        body->write("old");
        cache->insert(body);
        ASSERT_TRUE(cache->metaData(url).isValid());
    };

    struct Case {
        const char *name;
        QByteArray verb;
        bool alwaysNetwork;
        bool save;
        bool direct;
    };
    const Case cases[] = {
        {"GET that may come from the cache", "GET", false, true, false},
        {"GET that may be kept", "GET", true, true, false},
        {"GET that asks the network and keeps nothing", "GET", true, false, true},
        {"POST that keeps nothing, and drops the cached entry as Qt does", "POST", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putEntry();
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             c.alwaysNetwork ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, c.save);
        QNetworkReply *reply = c.verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, c.verb, "x=1");
        EXPECT_EQ(dynamic_cast<DirectHttpReply *>(reply) != nullptr, c.direct);
        EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
        delete reply;
        if (c.verb == "POST")
            EXPECT_FALSE(cache->metaData(url).isValid());
    }
}
