// The direct HTTP/1.1 transport under the URL session, against a raw local server that splits,
// cuts and closes its answers where the test says: body framing, responses without bodies,
// keep-alive reuse and the retry of a stale pooled connection.
#include "platform/direct_http_parser.h"
#include "platform/url_session.h"

#include "tests/platform/test_direct_http_support.h"
#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace tests;

namespace {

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

URLSessionPtr plainSession() { return URLSession::create(tests::testConfiguration()); }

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
        auto session = plainSession();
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
        auto session = plainSession();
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
        auto session = plainSession();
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
        auto session = plainSession();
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
        auto session = plainSession();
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

// A new connection that the server closes after the request came, before any answer (as a server
// does whose wait for a slow first request ran out): a request without a body is sent once more
// on another, as Qt's own transport does; one with a body is not.
TEST_F(DirectHttp, ANewConnectionClosedUnansweredIsTriedOnceMoreForRequestsWithoutABody) {
    struct Case {
        const char *name;
        QString method;
        QByteArray body;
        int closedConnections; // the first ones close unanswered
        int error;
        int connections;
    };
    const Case cases[] = {
        {"GET, once", QStringLiteral("GET"), {}, 1, 0, 2},
        {"GET, twice: the failure is reported", QStringLiteral("GET"), {}, 2, URLErrorNetworkConnectionLost, 2},
        {"PUT with a body is not sent again", QStringLiteral("PUT"), "payload", 1, URLErrorNetworkConnectionLost, 1},
        {"POST is not", QStringLiteral("POST"), "payload", 1, URLErrorNetworkConnectionLost, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&c](const RawRequest &, int connection, int) {
            if (connection < c.closedConnections)
                return Answer{{}, true};
            return Answer{{okHead(2) + "ok"}};
        });
        auto session = plainSession();
        const SessionResult result = fetch(session, server.url("/first"), c.method, c.body);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.body, c.error ? QByteArray() : QByteArray("ok"));
        EXPECT_EQ(server.connections(), c.connections);
        session->invalidateAndCancel();
    }
}

TEST_F(DirectHttp, AConnectionTheServerClosedWhileIdleIsNotUsedAgain) {
    // The server closes after each answer without saying so; a POST cannot be sent twice, so it
    // must never go out on the closed connection. Each request waits until the server has closed
    // the last one: a close still on its way when the request goes out is one no client can see.
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}, true}; });
    auto session = plainSession();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(tests::spinUntil([&] { return server.closedConnections() == i; }));
        const SessionResult result = fetch(session, server.url("/post"), QStringLiteral("POST"), "form=1");
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.body, "ok");
    }
    EXPECT_EQ(server.connections(), 3);
    session->invalidateAndCancel();
}

TEST(DirectHttpIdleTimeout, ReadFromTheKeepAliveField) {
    struct Case {
        const char *name;
        DirectHttpHeaders fields;
        qint64 ms;
    };
    const Case cases[] = {
        {"timeout and max", {{"Keep-Alive", "timeout=5, max=100"}}, 5000},
        {"any case, spaces", {{"keep-alive", " Timeout = 2 "}}, 2000},
        {"max first", {{"Keep-Alive", "max=3, timeout=1"}}, 1000},
        {"zero", {{"Keep-Alive", "timeout=0"}}, 0},
        {"no timeout", {{"Keep-Alive", "max=5"}}, -1},
        {"not a number", {{"Keep-Alive", "timeout=soon"}}, -1},
        {"negative", {{"Keep-Alive", "timeout=-4"}}, -1},
        {"past a day", {{"Keep-Alive", "timeout=999999999999"}}, -1},
        {"no field", {{"Connection", "keep-alive"}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(directHttpIdleTimeoutMs(c.fields), c.ms);
    }
}

// A server that says how long it keeps an idle connection ("Keep-Alive: timeout=<seconds>") may
// close it just as a request comes: a POST lost there cannot be sent again. No request goes out
// on a connection in the last part of that time (half of it, at most two seconds).
TEST_F(DirectHttp, AConnectionIsNotUsedNearTheIdleTimeTheServerAnnounced) {
    struct Case {
        const char *name;
        QByteArray keepAlive; // the answers' Keep-Alive field, if any
        bool closesAsTheRequestComes; // the first connection drops the second request unanswered
        int connections;
    };
    const Case cases[] = {
        {"timeout=1, idle past half of it: a new connection", "timeout=1, max=5", true, 2},
        {"timeout=0: never kept", "timeout=0", true, 2},
        {"timeout=10: the same connection", "timeout=10, max=5", false, 1},
        {"max alone: the same connection", "max=5", false, 1},
        {"no field: the same connection", {}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        if (!c.keepAlive.isEmpty())
            head += "Keep-Alive: " + c.keepAlive + "\r\n";
        head += "\r\n";
        RawServer server([&](const RawRequest &, int connection, int index) {
            if (c.closesAsTheRequestComes && connection == 0 && index == 1)
                return Answer{{}, true};
            return Answer{{head + "ok"}};
        });
        auto session = plainSession();
        EXPECT_EQ(fetch(session, server.url("/first"), QStringLiteral("POST"), "a=1").body, "ok");
        tests::spinFor(std::chrono::milliseconds(600));
        const SessionResult result = fetch(session, server.url("/second"), QStringLiteral("POST"), "a=2");
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.body, "ok");
        EXPECT_EQ(server.connections(), c.connections);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << "the POST went out once";
        EXPECT_EQ(requests.back().body, "a=2");
        session->invalidateAndCancel();
    }
}

// ---- the manager itself, beside Qt's implementation ----
