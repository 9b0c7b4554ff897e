// The direct transport's manager beside Qt's implementation: the switch, which requests it takes,
// and the same requests, errors and certificate checks as Qt's.
#include "platform/direct_http_pool.h"
#include "platform/direct_http_reply.h"

#include "tests/platform/test_direct_http_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/refusing_port.h"
#include "tests/support/stub_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace platform;
using namespace tests;

namespace {

// Each comparison here sends a request through a DirectHttpAccessManager twice, once with the
// switch at "qt" and once with it unset, and holds the two outcomes against each other. `run` does
// this for a plain GET: it sets the switch, makes a manager, waits in the event loop for the reply
// to finish and copies out what the reply holds. Other tests build their own requests and look at
// what the local server recorded. The class of the reply tells which transport took a request.
struct ManagerResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    bool direct = false;
    bool sawSslErrors = false;
};

// A null `ssl` leaves the request with the default TLS configuration. The result is copied out in
// full, so nothing in it depends on the reply or the manager, which are gone when this returns.
ManagerResult run(const QUrl &url, const QByteArray &transport, const QSslConfiguration *ssl = nullptr,
                  bool abortAtOnce = false) {
    // Declared before the manager, so it is destroyed after it: the whole exchange runs under one
    // value of the switch.
    TransportSwitch useTransport(transport);
    DirectHttpAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Keeps Qt's side to HTTP/1.1 over TLS too, so that both transports are compared on the same
    // protocol.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Without this field the request would stay with Qt whatever the switch says, and `direct`
    // would be false.
    request.setRawHeader("Accept-Encoding", "identity");
    if (ssl)
        request.setSslConfiguration(*ssl);
    QNetworkReply *reply = manager.get(request);
    ManagerResult result;
    result.direct = dynamic_cast<DirectHttpReply *>(reply) != nullptr;
    // The handler only notes the signal. It does not call ignoreSslErrors(), so a certificate that
    // fails its check still ends the request with an error.
    QObject::connect(reply, &QNetworkReply::sslErrors, [&] { result.sawSslErrors = true; });
    bool finished = false;
    // Connected before the abort below, which may emit finished() before it returns; connected
    // later, the flag would stay false and the wait would run its full 30 seconds.
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
    if (abortAtOnce)
        reply->abort();
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. After a
    // timeout the result is still filled with what the reply has so far.
    EXPECT_TRUE(tests::spinUntil([&] { return finished; }, std::chrono::seconds(30)));
    result.error = reply->error();
    // With no response head the attribute is an invalid QVariant and this gives 0, so a refused
    // connection compares as status 0 on both sides.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body has to be taken before the reply is deleted.
    result.body = reply->readAll();
    delete reply;
    return result;
}


} // namespace

// Each test chooses the transport itself; the run's own setting is put back afterwards.
class DirectHttpManager : public ::testing::Test {
    // The empty value unsets the variable for the length of the test. Switches made inside a test
    // nest in this one and go back to unset when their scope ends.
    TransportSwitch m_direct{QByteArray()};
};

// Unset and "direct" both give the direct transport; "qt" in either case gives Qt. The body is
// checked as well, so each choice must also complete a real exchange.
TEST_F(DirectHttpManager, TheSwitchSendsEveryRequestThroughQt) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    for (const QByteArray &transport : {QByteArray(), QByteArray("direct"), QByteArray("qt"), QByteArray("QT")}) {
        SCOPED_TRACE(transport.constData());
        const ManagerResult result = run(server.url("/"), transport);
        // For example "QT" is lowered to "qt" and must not give a DirectHttpReply, while the empty
        // value differs from "qt" and must.
        EXPECT_EQ(result.direct, transport.toLower() != "qt");
        EXPECT_EQ(result.body, "ok");
    }
    SCOPED_TRACE("a request that leaves the encodings to the transport stays with Qt, which decodes them");
    // The last `run` has put the variable back to unset, so it is not the switch that sends this
    // request to Qt.
    DirectHttpAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/")));
    EXPECT_EQ(dynamic_cast<DirectHttpReply *>(reply), nullptr);
    EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }));
    delete reply;
}

// Runs each failure over both transports and compares error, status and body, so the expected
// values are Qt's own and not written down here. A case with `ownError` is the exception.
TEST_F(DirectHttpManager, FailuresGiveTheSameErrorsAsQt) {
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        bool useClosedPort = false;
        bool abortAtOnce = false;
        // Where Qt's own answer depends on timing, the error the direct transport must give.
        std::optional<QNetworkReply::NetworkError> ownError = std::nullopt;
    };
    // The cut bodies promise more than they send: okHead(100) is followed by 4 bytes, and the
    // chunk announces 9 bytes but brings 4. An empty list of pieces makes the server close without
    // a word of answer.
    const Case cases[] = {
        {"refused", {}, true},
        {"closed before answering", {}},
        {"closed inside the body", {okHead(100) + "part"}},
        // Qt takes the close for the body's end or for a failure depending on which it reads
        // first; a chunked body cut short is a failure.
        {"chunked, closed inside a chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\npart"}, false, false,
         QNetworkReply::RemoteHostClosedError},
        {"read to the close", {"HTTP/1.1 200 OK\r\n\r\nall of it"}},
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}},
        {"500", {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"}},
        {"aborted", {okHead(2) + "ok"}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The `true` closes the connection after the pieces, so "read to the close" has an end and
        // each run needs a connection of its own. The lambda refers to `c`, which outlives the
        // server made inside the loop.
        RawServer server([&](const RawRequest &, int, int) { return Answer{c.pieces, true}; });
        QUrl url = server.url("/x");
        // Made outside the `if` so that it lives through both runs, which must meet the same port.
        const RefusingPort refusing;
        if (c.useClosedPort)
            url.setPort(refusing.port());
        const ManagerResult direct = run(url, {}, nullptr, c.abortAtOnce);
        EXPECT_TRUE(direct.direct);
        // Only the error is checked here, and the run through Qt is left out since its answer
        // could go either way.
        if (c.ownError) {
            EXPECT_EQ(direct.error, *c.ownError);
            continue;
        }
        const ManagerResult qt = run(url, "qt", nullptr, c.abortAtOnce);
        EXPECT_EQ(direct.error, qt.error);
        EXPECT_EQ(direct.status, qt.status);
        EXPECT_EQ(direct.body, qt.body);
    }
}

// Asks a server whose certificate comes from no known authority, first with the default
// configuration and then with that certificate added, and expects both transports to refuse and
// accept alike.
TEST_F(DirectHttpManager, CertificatesAreVerifiedAsQtVerifiesThem) {
    tests::StubServer server(true);
    server.on("GET", "/secure", tests::StubReply::text("secret"));
    // The certificate is added to a copy, so the process's default configuration stays as it was
    // for the other case and for later tests.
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
        // Without this check a request that fell back to Qt would compare Qt with itself and pass.
        EXPECT_TRUE(direct.direct);
        EXPECT_EQ(direct.error, qt.error);
        EXPECT_EQ(direct.sawSslErrors, qt.sawSslErrors);
        EXPECT_EQ(direct.body, qt.body);
        // Two transports that fail alike would satisfy the comparisons above. This fixes the
        // outcome itself: "secret" with the trusted certificate, nothing without it.
        EXPECT_EQ(direct.body, c.ssl ? QByteArray("secret") : QByteArray());
    }
}

// Sends the same request over both transports to one server and compares the recorded heads byte
// for byte, so the order, spelling and number of the fields count, not just their meaning.
TEST_F(DirectHttpManager, ServersSeeTheSameRequestFromBothTransports) {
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
        // Qt goes first, so `seen[0]` is its request and `seen[1]` the direct transport's.
        for (const QByteArray &transport : {QByteArray("qt"), QByteArray()}) {
            TransportSwitch useTransport(transport);
            DirectHttpAccessManager manager;
            QNetworkRequest request(server.url("/path/x?y=1&z=%20"));
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            request.setRawHeader("X-Request", "1");
            request.setRawHeader("Accept-Encoding", "identity");
            QNetworkReply *reply = nullptr;
            // Declared outside the branches because the device must stay open and alive while the
            // body is being sent; the reply is deleted before the buffer goes out of scope.
            QBuffer buffer;
            buffer.setData(c.body);
            buffer.open(QIODevice::ReadOnly);
            // GET and HEAD go through their own calls. The other verbs use sendCustomRequest, with
            // the body as a device or as bytes; DELETE passes an empty array.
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
            // The server records a request before it answers, so once the reply has finished its
            // request is the last one in the list.
            seen.append(server.requests().back());
        }
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[1].head, seen[0].head);
        EXPECT_EQ(seen[1].body, seen[0].body);
    }
}

// The Cookie field given beside the raw headers (kCookieFieldAttribute) is sent as it stands by
// either transport, once, and a request without it sends none.
TEST_F(DirectHttpManager, TheCookieFieldGivenBesideTheHeadersIsSentAsItStands) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    struct Case {
        const char *name;
        std::optional<QByteArray> cookie;
        bool cached; // a request whose reply the disk cache may keep goes to Qt whatever the switch says
    };
    const Case cases[] = {
        {"login cookie", QByteArray("UID=42_a1; CID=c1; SEID=s1; KID=k1"), false},
        {"pieces Qt's cookie parser would not keep", QByteArray("a=1;b = x y; =c; d; e=\"q;r\""), false},
        {"one piece", QByteArray("dl_token=abc"), false},
        {"to Qt through the cache", QByteArray("UID=1; CID=2"), true},
        {"none", std::nullopt, false},
    };
    QTemporaryDir cacheFolder;
    ASSERT_TRUE(cacheFolder.isValid());
    // Counts over all cases and both transports, because one server serves them all.
    size_t served = 0;
    for (const Case &c : cases) {
        for (const QByteArray &transport : {QByteArray("qt"), QByteArray()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", transport " << (transport.isEmpty() ? "direct" : "qt"));
            TransportSwitch useTransport(transport);
            DirectHttpAccessManager manager;
            auto *cache = new QNetworkDiskCache(&manager);
            cache->setCacheDirectory(cacheFolder.path());
            manager.setCache(cache);
            QNetworkRequest request(server.url("/c"));
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            // With a cache set on the manager, true here is what takes the request to Qt in the
            // "to Qt through the cache" case.
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, c.cached);
            request.setRawHeader("Accept-Encoding", "identity");
            if (c.cookie)
                request.setAttribute(kCookieFieldAttribute, *c.cookie);
            QNetworkReply *reply = manager.get(request);
            // Direct only when the switch is unset and the reply may not be kept: of the ten runs,
            // the four uncached ones with the empty transport.
            EXPECT_EQ(dynamic_cast<DirectHttpReply *>(reply) != nullptr, transport.isEmpty() && !c.cached);
            EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
            EXPECT_EQ(reply->error(), QNetworkReply::NoError);
            delete reply;
            // Exactly one more request must have arrived. An answer taken from the cache or a
            // request sent twice would both show here, and the head read below would be the wrong
            // one.
            ASSERT_EQ(server.requests().size(), ++served);
            // Field names have no fixed case, so the head is lowered, and the wanted cookie below
            // with it.
            const QByteArray head = server.requests().back().head.toLower();
            const QByteArray wanted = c.cookie ? "\r\ncookie: " + c.cookie->toLower() + "\r\n" : QByteArray("\r\ncookie:");
            EXPECT_EQ(head.count("\r\ncookie:"), c.cookie ? 1 : 0) << head.constData();
            if (c.cookie) {
                // The recorded head stops before its final line end. A Cookie field in the middle
                // matches with "\r\n" after it; as the last field it ends the head without one, so
                // the last two bytes of `wanted` are dropped.
                EXPECT_TRUE(head.contains(wanted) || head.endsWith(wanted.chopped(2))) << head.constData();
            }
        }
    }
}

// Checks which requests the manager leaves to Qt for the sake of the disk cache: a GET that may
// read from it or write to it. The other requests go direct.
TEST_F(DirectHttpManager, RequestsThatUseTheDiskCacheStayWithQt) {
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
        // A day ahead, so the entry is still fresh and could answer the GET that may come from the
        // cache.
        entry.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        // The cache owns the device that prepare() returns. The entry counts as stored only after
        // insert(), and the device must not be used or deleted afterwards.
        QIODevice *body = cache->prepare(entry);
        ASSERT_NE(body, nullptr);
        body->write("old");
        cache->insert(body);
        // An ASSERT in a lambda leaves only the lambda, so the test goes on after a failure here.
        // It shows the entry present, which gives the check after the POST its meaning.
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
        // Put in afresh for each case, since an earlier one may have replaced or removed it.
        putEntry();
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             c.alwaysNetwork ? QNetworkRequest::AlwaysNetwork : QNetworkRequest::PreferNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, c.save);
        QNetworkReply *reply = c.verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, c.verb, "x=1");
        // Looked at right after the call: the transport is chosen when the reply is made, not when
        // it is sent.
        EXPECT_EQ(dynamic_cast<DirectHttpReply *>(reply) != nullptr, c.direct);
        EXPECT_TRUE(tests::spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30)));
        delete reply;
        if (c.verb == "POST") {
            // The entry was there before the request, so an invalid one now means that this POST
            // dropped it, although its reply came from the direct transport.
            EXPECT_FALSE(cache->metaData(url).isValid());
        }
    }
}

// A reply whose caller starts it sends nothing from the event loop on its own: a reply made after
// it, and started from the loop, is answered while the first still waits. Once started it takes
// the connection that reply left idle and is answered as any other; starting it again does nothing.
TEST_F(DirectHttpManager, AReplyTheCallerStartsWaitsForItsStart) {
    RawServer server([](const RawRequest &, int, int) { return Answer{{okHead(2) + "ok"}}; });
    TransportSwitch useDirect("direct");
    DirectHttpAccessManager manager;
    // `callerStarts` sets the attribute that holds the reply back until start() is called;
    // otherwise the two requests differ only in their path.
    const auto makeRequest = [&](const QString &path, bool callerStarts) {
        QNetworkRequest request(server.url(path));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setRawHeader("Accept-Encoding", "identity");
        if (callerStarts)
            request.setAttribute(kCallerStartsReplyAttribute, true);
        return request;
    };
    // The cast is needed beyond the check, as start() is called on the DirectHttpReply below.
    auto *waiting = dynamic_cast<DirectHttpReply *>(manager.get(makeRequest(QStringLiteral("/waiting"), true)));
    ASSERT_NE(waiting, nullptr);
    QNetworkReply *other = manager.get(makeRequest(QStringLiteral("/other"), false));
    ASSERT_NE(dynamic_cast<DirectHttpReply *>(other), nullptr);
    // The event loop turns here while `waiting`, made first, is still pending. If it sent by
    // itself, its request would be in the server's list by the checks below.
    ASSERT_TRUE(spinUntil([&] { return other->isFinished(); }));
    EXPECT_EQ(other->readAll(), "ok");
    EXPECT_FALSE(waiting->isFinished());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests().front().head.startsWith("GET /other "));

    // Called only after `other` has finished, so that its connection is idle and can be taken. The
    // second call must have no effect; a repeat would make a third request and break the count of
    // 2 below.
    waiting->start();
    waiting->start();
    ASSERT_TRUE(spinUntil([&] { return waiting->isFinished(); }));
    EXPECT_EQ(waiting->error(), QNetworkReply::NoError);
    EXPECT_EQ(waiting->readAll(), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests.back().head.startsWith("GET /waiting "));
    // Counts accepted connections: 1 means both requests went over the same one. The script's
    // answers do not ask for a close, so the connection stays usable in between.
    EXPECT_EQ(server.connections(), 1) << "the started reply did not take the idle connection";
    delete waiting;
    delete other;
}
