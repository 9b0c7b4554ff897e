/*
 * Drives URLSession against local stub servers and compares both ends: the outcome a task reports,
 * and the requests the server recorded. A test first sets up the replies, adjusts a test
 * configuration before handing it to URLSession::create, then runs tasks with runDataTask, or
 * resumes them itself and spins the main loop until they finish. Server handlers, filters and
 * delegates can run on other threads, so what they share with the test sits behind a mutex or an
 * atomic. Order matters within a test: requests are read by their position per path, and cookies
 * stored by one task go out with later ones.
 */
#include "platform/cookie_store.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"
#include "tests/support/refusing_port.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace platform;
using tests::RecordingDelegate;
using tests::StubReply;
using tests::StubServer;
using tests::TaskOutcome;
using tests::runDataTask;

namespace {

// Leaves everything but the address and method at its default, so a test sets just the fields it
// is about.
URLRequest requestFor(const QUrl &url, const QString &method = QStringLiteral("GET")) {
    URLRequest r(url);
    r.httpMethod = method;
    return r;
}


TEST(URLSessionTest, GetAndPostCarryHeadersAndBody) {
    StubServer server;
    // Not a text type, so that the server does not compress it and Content-Length stays.
    server.on("GET", "/info", StubReply{200, {{"X-Reply", "yes"}}, "hello", "application/octet-stream; charset=utf-8"});
    QList<tests::RecordedRequest> posts;
    std::mutex postsMutex;
    // The handler is called while the server answers, not on the test's thread, so the list is
    // locked here and again where it is read.
    server.on("POST", "/submit", [&](const tests::RecordedRequest &request) {
        std::lock_guard lock(postsMutex);
        posts.append(request);
        return StubReply::json(R"({"ok":true})", 201);
    });
    auto config = tests::testConfiguration();
    // A default header of the session: the request below does not set it, yet it must reach the
    // server.
    config.HTTPAdditionalHeaders.set(QStringLiteral("Accept-Language"), QStringLiteral("zh-CN"));
    config.userAgent = QStringLiteral("HalvernTest/1");
    auto session = URLSession::create(config);

    TaskOutcome get;
    URLRequest r = requestFor(server.url("/info?a=1%2B1"));
    r.setValue(QStringLiteral("custom"), QStringLiteral("X-Custom"));
    runDataTask(session, r, get);
    EXPECT_EQ(get.errorCode(), 0);
    EXPECT_EQ(get.data, QByteArray("hello"));
    ASSERT_TRUE(get.response);
    EXPECT_EQ(get.response->statusCode, 200);
    // The server sent X-Reply; asking for x-reply shows that field names are matched without
    // regard to case.
    EXPECT_EQ(get.response->valueForHTTPHeaderField(QStringLiteral("x-reply")), QStringLiteral("yes"));
    // The Content-Type is taken apart: what stands before the semicolon becomes the MIME type, and
    // the charset parameter becomes the encoding name.
    EXPECT_EQ(get.response->mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(get.response->textEncodingName, QStringLiteral("utf-8"));
    // Five is the length of "hello", as announced by Content-Length.
    EXPECT_EQ(get.response->expectedContentLength, 5);

    TaskOutcome post;
    URLRequest p = requestFor(server.url("/submit"), QStringLiteral("POST"));
    p.httpBody = "a=1&b=%2B";
    p.setValue(QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"), QStringLiteral("Content-Type"));
    // Set on the request itself, this must win over the configuration's userAgent, which the GET
    // above goes out with.
    p.setValue(QStringLiteral("Mine/2"), QStringLiteral("User-Agent"));
    runDataTask(session, p, post);
    EXPECT_EQ(post.errorCode(), 0);
    EXPECT_EQ(post.status(), 201);
    EXPECT_EQ(post.data, QByteArray(R"({"ok":true})"));

    const auto gets = server.requests("/info");
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].header("X-Custom"), QStringLiteral("custom"));
    EXPECT_EQ(gets[0].header("Accept-Language"), QStringLiteral("zh-CN"));
    EXPECT_EQ(gets[0].header("User-Agent"), QStringLiteral("HalvernTest/1"));
    // The address carries 1%2B1, and decoding it once gives 1+1. Had the session encoded the
    // percent sign again, 1%2B1 would be left here.
    EXPECT_EQ(gets[0].query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded), QStringLiteral("1+1"));
    std::lock_guard lock(postsMutex);
    ASSERT_EQ(posts.size(), 1);
    // The body goes out byte for byte; its %2B is neither decoded nor encoded again.
    EXPECT_EQ(posts[0].body, QByteArray("a=1&b=%2B"));
    EXPECT_EQ(posts[0].header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    EXPECT_EQ(posts[0].header("User-Agent"), QStringLiteral("Mine/2"));
}

// Any status the server manages to send counts as a completed exchange: the error code stays 0,
// and the status and body are passed on. Errors are left for failures of the transport.
TEST(URLSessionTest, HttpErrorStatusIsAResponseNotAnError) {
    StubServer server;
    server.on("GET", "/missing", StubReply::text("nope", 404));
    server.on("GET", "/broken", StubReply::text("oops", 500));
    auto session = URLSession::create(tests::testConfiguration());
    for (const char *path : {"/missing", "/broken"}) {
        SCOPED_TRACE(path);
        TaskOutcome out;
        runDataTask(session, requestFor(server.url(QString::fromLatin1(path))), out);
        EXPECT_EQ(out.errorCode(), 0);
        EXPECT_EQ(out.status(), QByteArray(path) == "/missing" ? 404 : 500);
        EXPECT_FALSE(out.data.isEmpty());
    }
}

TEST(URLSessionTest, DelegateReceivesDataOfTasksWithoutCompletion) {
    StubServer server;
    // A body of this size can arrive in several pieces, so the comparison below fails if the
    // delegate misses one or gets one twice.
    server.on("GET", "/stream", StubReply::text(QByteArray(100000, 'z')));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    // Made without a completion, so the data and the end of the task are reported through the
    // delegate.
    auto task = session->dataTask(server.url("/stream"));
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->isCompleted(); }));
    std::lock_guard lock(delegate->mutex);
    EXPECT_FALSE(delegate->completionError.has_value());
    EXPECT_EQ(delegate->receivedData, QByteArray(100000, 'z'));
    EXPECT_EQ(task->countOfBytesReceived(), 100000);
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
}

TEST(URLSessionTest, CookiesFromRepliesAreStoredAndSentToTheSameHostOnly) {
    StubServer server;
    server.on("GET", "/login",
              StubReply{200, {{"Set-Cookie", "UID=u1; Path=/"}, {"Set-Cookie", "SEID=s1; Path=/; HttpOnly"}}, "ok"});
    server.on("GET", "/next", StubReply::text("next"));
    auto config = tests::testConfiguration();
    // The session gets a copy of the configuration, but the cookie store behind it is shared, so
    // this pointer shows what the session stores.
    auto store = config.HTTPCookieStorage;
    auto session = URLSession::create(config);

    TaskOutcome login;
    runDataTask(session, requestFor(server.url("/login")), login);
    ASSERT_TRUE(login.response);
    // Two Set-Cookie fields must stay two values; joined into one, the second cookie would be
    // taken for part of the first.
    EXPECT_EQ(login.response->setCookieValues().size(), 2);
    EXPECT_EQ(store->cookies().size(), 2);

    TaskOutcome next;
    runDataTask(session, requestFor(server.url("/next")), next);
    EXPECT_EQ(server.requests("/next").value(0).header("Cookie"), QStringLiteral("UID=u1; SEID=s1"));

    // Another host name for the same server gets none of them.
    QUrl other = server.url("/next");
    // Both names lead to the same server, so the host name alone decides. The cookies came without
    // a Domain attribute and therefore belong to exactly the host that set them.
    other.setHost(QStringLiteral("localhost"));
    TaskOutcome elsewhere;
    runDataTask(session, requestFor(other), elsewhere);
    ASSERT_EQ(elsewhere.errorCode(), 0);
    // value(1) on a shorter list yields a default request whose Cookie header is empty as well.
    // This size check is what gives the next line its meaning.
    ASSERT_EQ(server.requests("/next").size(), 2);
    EXPECT_TRUE(server.requests("/next").value(1).header("Cookie").isEmpty());

    // A request that opts out sends none; after deleting the domain nothing is sent either.
    URLRequest optOut = requestFor(server.url("/next"));
    optOut.httpShouldHandleCookies = false;
    TaskOutcome noCookies;
    runDataTask(session, optOut, noCookies);
    EXPECT_TRUE(server.requests("/next").value(2).header("Cookie").isEmpty());

    // The count covers UID and SEID, both stored under the address's host.
    EXPECT_EQ(store->deleteCookiesForDomain(QStringLiteral("127.0.0.1")), 2);
    TaskOutcome afterDelete;
    runDataTask(session, requestFor(server.url("/next")), afterDelete);
    EXPECT_TRUE(server.requests("/next").value(3).header("Cookie").isEmpty());
}

TEST(URLSessionTest, ExplicitCookieHeaderIsKeptAndStoredCookiesOfOtherNamesAdded) {
    StubServer server;
    server.on("GET", "/x", StubReply::text("x"));
    auto config = tests::testConfiguration();
    HTTPCookie stored;
    stored.name = QStringLiteral("UID");
    stored.value = QStringLiteral("fromStore");
    stored.domain = QStringLiteral("127.0.0.1");
    config.HTTPCookieStorage->setCookie(stored);
    // Just the name changes, so the store now holds UID and CID with the same value and domain.
    stored.name = QStringLiteral("CID");
    config.HTTPCookieStorage->setCookie(stored);
    auto session = URLSession::create(config);
    URLRequest r = requestFor(server.url("/x"));
    r.setValue(QStringLiteral("UID=explicit"), QStringLiteral("Cookie"));
    TaskOutcome out;
    runDataTask(session, r, out);
    // UID exists in both places and the request's own value wins, with no second UID added. CID is
    // missing from the explicit header and is appended from the store.
    EXPECT_EQ(server.requests("/x").value(0).header("Cookie"), QStringLiteral("UID=explicit; CID=fromStore"));
}

// The filter gets the headers after stored cookies have been merged in, and what it leaves is what
// the server receives, on the first request and on the one after the redirect.
TEST(URLSessionTest, RequestHeaderFilterHasTheLastWordOnEveryHop) {
    StubServer server;
    server.on("GET", "/start", StubReply{302, {{"Location", "/final"}}, ""});
    server.on("GET", "/final", StubReply::text("arrived"));
    auto config = tests::testConfiguration();
    HTTPCookie stored;
    stored.name = QStringLiteral("KEEP");
    stored.value = QStringLiteral("k");
    stored.domain = QStringLiteral("127.0.0.1");
    config.HTTPCookieStorage->setCookie(stored);
    stored.name = QStringLiteral("DROP");
    stored.value = QStringLiteral("d");
    config.HTTPCookieStorage->setCookie(stored);
    auto session = URLSession::create(config);
    EXPECT_FALSE(session->hasRequestHeaderFilter());

    QStringList seen; // "<path> <Cookie>", in order; the filter runs on the network thread
    std::mutex seenMutex;
    // The filter changes the headers in place. It holds references to the test's locals, so they
    // have to outlive its use.
    session->setRequestHeaderFilter([&](const QUrl &url, HTTPHeaders &headers) {
        {
            std::lock_guard lock(seenMutex);
            seen << url.path() + QLatin1Char(' ') + headers.value(QStringLiteral("Cookie"));
        }
        QStringList kept;
        for (const QString &piece : headers.value(QStringLiteral("Cookie")).split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
            if (!piece.startsWith(QLatin1String("DROP=")))
                kept << piece;
        }
        // Set even when no piece is left, so that a dropped cookie cannot survive in the old
        // header.
        headers.set(QStringLiteral("Cookie"), kept.join(QStringLiteral("; ")));
        headers.set(QStringLiteral("X-Filtered"), QStringLiteral("1"));
    });
    EXPECT_TRUE(session->hasRequestHeaderFilter());
    URLRequest r = requestFor(server.url("/start"));
    // Shares its name with a stored cookie, so DROP=d is not added. The filter is offered
    // "DROP=explicit; KEEP=k" and leaves "KEEP=k".
    r.setValue(QStringLiteral("DROP=explicit"), QStringLiteral("Cookie"));
    TaskOutcome out;
    runDataTask(session, r, out);
    EXPECT_EQ(out.status(), 200);
    {
        std::lock_guard lock(seenMutex);
        // The caller's header and the stored cookies of other names are what the filter sees.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("/start DROP=explicit; KEEP=k"), QStringLiteral("/final DROP=explicit; KEEP=k")}));
    }
    // The filter's edits last for one hop: DROP=explicit was offered again for /final although it
    // had been taken out for /start. A filter that ran just once would let it through after the
    // redirect.
    for (const QString &path : {QStringLiteral("/start"), QStringLiteral("/final")}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_EQ(server.requests(path).size(), 1);
        EXPECT_EQ(server.requests(path).first().header("Cookie"), QStringLiteral("KEEP=k"));
        EXPECT_EQ(server.requests(path).first().header("X-Filtered"), QStringLiteral("1"));
    }

    // Null takes the filter away for the requests that follow.
    session->setRequestHeaderFilter(nullptr);
    TaskOutcome plain;
    runDataTask(session, requestFor(server.url("/final")), plain);
    // Confirms that last() below is the new request and not the redirected one from before.
    ASSERT_EQ(server.requests("/final").size(), 2);
    EXPECT_TRUE(server.requests("/final").last().header("X-Filtered").isEmpty());
}

// Cookies are not tied to a port, so for two servers on the same host the scheme is what keeps KID
// from the plain one.
TEST(URLSessionTest, SecureCookieGoesOverHttpsOnly) {
    StubServer https(true);
    StubServer http;
    https.on("GET", "/set", StubReply{200, {{"Set-Cookie", "KID=k1; Path=/; Secure"}}, "ok"});
    https.on("GET", "/check", StubReply::text("ok"));
    http.on("GET", "/check", StubReply::text("ok"));
    auto config = tests::testConfiguration();
    // The stub signs for itself, so the session needs its certificate as an extra authority before
    // an HTTPS request can succeed.
    config.additionalCACertificates = {https.certificatePem()};
    auto session = URLSession::create(config);

    TaskOutcome set;
    runDataTask(session, requestFor(https.url("/set")), set);
    // The text after << is evaluated on failure alone, when there is an error to read.
    ASSERT_EQ(set.errorCode(), 0) << set.error->localizedDescription.toStdString();
    TaskOutcome overHttps;
    runDataTask(session, requestFor(https.url("/check")), overHttps);
    EXPECT_EQ(https.requests("/check").value(0).header("Cookie"), QStringLiteral("KID=k1"));
    TaskOutcome overHttp;
    runDataTask(session, requestFor(http.url("/check")), overHttp);
    // Shows that the plain request did arrive, so an empty Cookie header means the cookie was held
    // back.
    ASSERT_EQ(http.requests("/check").size(), 1);
    EXPECT_TRUE(http.requests("/check").value(0).header("Cookie").isEmpty());
}

TEST(URLSessionTest, UntrustedCertificateFailsWithoutTheExtraAuthority) {
    StubServer https(true);
    https.on("GET", "/x", StubReply::text("x"));
    auto session = URLSession::create(tests::testConfiguration());
    TaskOutcome out;
    runDataTask(session, requestFor(https.url("/x")), out);
    EXPECT_EQ(out.errorCode(), URLErrorServerCertificateUntrusted);
    // The handshake fails before any HTTP is sent, so the handler never sees the request.
    EXPECT_TRUE(https.requests("/x").isEmpty());
}

// SSL_CERT_FILE adds its authorities to the system's for the sessions made while it is set.
TEST(URLSessionTest, AuthorityNamedBySSLCertFileIsTrusted) {
    StubServer https(true);
    https.on("GET", "/x", StubReply::text("x"));
    QTemporaryDir folder;
    const QString authority = folder.filePath(QStringLiteral("authority.pem"));
    {
        // The block closes the file, so the whole certificate is on disk before a session reads
        // it.
        QFile file(authority);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(https.certificatePem());
    }
    const QByteArray saved = qgetenv("SSL_CERT_FILE");
    // qgetenv gives an empty array both for an unset variable and for an empty one; this flag
    // keeps them apart for the restore.
    const bool wasSet = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(authority));
    TaskOutcome trusted;
    // A session of its own for each value of the variable. The temporary lives until runDataTask
    // has returned.
    runDataTask(URLSession::create(tests::testConfiguration()), requestFor(https.url("/x")), trusted);
    // A path with no file behind it adds no authority, so the stub's certificate is unknown again.
    qputenv("SSL_CERT_FILE", QFile::encodeName(folder.filePath(QStringLiteral("missing.pem"))));
    TaskOutcome untrusted;
    runDataTask(URLSession::create(tests::testConfiguration()), requestFor(https.url("/x")), untrusted);
    // The variable belongs to the whole process, so it is restored before the results are checked.
    if (wasSet)
        qputenv("SSL_CERT_FILE", saved);
    else
        qunsetenv("SSL_CERT_FILE");
    EXPECT_EQ(trusted.errorCode(), 0) << trusted.error->localizedDescription.toStdString();
    EXPECT_EQ(untrusted.errorCode(), URLErrorServerCertificateUntrusted);
    // One request got through, from the trusted session; the other ended in the handshake.
    EXPECT_EQ(https.requests("/x").size(), 1);
}

TEST(URLSessionTest, RedirectsAreFollowedWithCookiesOfEachHop) {
    StubServer server;
    // This Location is relative and has to be resolved against /start, while the next one is a
    // full address. The cookie comes with the redirect itself and must be stored before the next
    // hop goes out.
    server.on("GET", "/start", StubReply{302, {{"Location", "/middle"}, {"Set-Cookie", "HOP=1; Path=/"}}, ""});
    server.on("GET", "/middle", StubReply{301, {{"Location", server.url("/final").toString().toUtf8()}}, ""});
    server.on("GET", "/final", StubReply::text("arrived"));
    server.on("POST", "/form", StubReply{303, {{"Location", "/final"}}, ""});
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);

    TaskOutcome out;
    runDataTask(session, requestFor(server.url("/start")), out);
    EXPECT_EQ(out.errorCode(), 0);
    EXPECT_EQ(out.status(), 200);
    EXPECT_EQ(out.data, QByteArray("arrived"));
    // The response names the address that was finally reached, not the one asked for.
    EXPECT_EQ(out.response->url, server.url("/final"));
    EXPECT_EQ(server.requests("/final").value(0).header("Cookie"), QStringLiteral("HOP=1"));
    {
        std::lock_guard lock(delegate->mutex);
        // One question for the 302 and one for the 301. The delegate is asked even though the task
        // has a completion of its own.
        EXPECT_EQ(delegate->redirectsAsked, 2);
    }

    // 303 after a POST continues as a GET without the body.
    TaskOutcome form;
    URLRequest p = requestFor(server.url("/form"), QStringLiteral("POST"));
    p.httpBody = "secret=1";
    runDataTask(session, p, form);
    EXPECT_EQ(form.status(), 200);
    // The first /final request belongs to the chain above, so the one from the form is at index 1.
    ASSERT_EQ(server.requests("/final").size(), 2);
    EXPECT_EQ(server.requests("/final").value(1).method, QStringLiteral("GET"));
    EXPECT_TRUE(server.requests("/final").value(1).body.isEmpty());
}

TEST(URLSessionTest, RefusedRedirectCompletesWithTheRedirectResponse) {
    StubServer http;
    StubServer https(true);
    http.on("GET", "/plain", StubReply::text("plain"));
    // The redirect has a body so that the test can tell whether a refused redirect delivers the
    // reply's own data.
    https.on("GET", "/down", StubReply{302, {{"Location", http.url("/plain").toString().toUtf8()}}, "moved"});
    https.on("GET", "/up", StubReply{302, {{"Location", "/ok"}}, ""});
    https.on("GET", "/ok", StubReply::text("ok"));
    auto config = tests::testConfiguration();
    config.additionalCACertificates = {https.certificatePem()};

    {
        SCOPED_TRACE("session policy refuses https to http");
        auto session = URLSession::create(config);
        // The policy compares the schemes of both ends: /down leads from HTTPS to HTTP and is
        // stopped, /up stays on HTTPS and goes on.
        session->setRedirectPolicy(URLSession::refuseHTTPSToHTTPRedirects());
        TaskOutcome down;
        runDataTask(session, requestFor(https.url("/down")), down);
        // A refusal is no error. The task ends normally with the 302 and its body, and the target
        // is not contacted.
        EXPECT_EQ(down.errorCode(), 0);
        EXPECT_EQ(down.status(), 302);
        EXPECT_EQ(down.data, QByteArray("moved"));
        EXPECT_TRUE(http.requests("/plain").isEmpty());
        TaskOutcome up; // https to https is still followed
        runDataTask(session, requestFor(https.url("/up")), up);
        EXPECT_EQ(up.status(), 200);
    }
    {
        SCOPED_TRACE("delegate refuses");
        auto delegate = std::make_shared<RecordingDelegate>();
        // Has to be set before the task runs, since the delegate is asked as soon as the 302
        // arrives.
        delegate->refuseRedirects = true;
        auto session = URLSession::create(config, nullptr, delegate);
        TaskOutcome up;
        runDataTask(session, requestFor(https.url("/up")), up);
        EXPECT_EQ(up.errorCode(), 0);
        EXPECT_EQ(up.status(), 302);
        EXPECT_EQ(https.requests("/ok").size(), 1); // only the earlier, followed one
    }
}

// The time-out counts the silence since the last data, not the length of the whole transfer.
TEST(URLSessionTest, IdleTimeOutFiresOnAStallButNotOnASlowSteadyServer) {
    StubServer server;
    server.onRaw("GET", "/stall", [](const httplib::Request &, httplib::Response &res) {
        // Known length (chunked replies would be gzip-buffered by the server and never trickle).
        res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink &sink) {
            // The provider is called again with the offset reached so far. The first call sends 11
            // of the 100 bytes; the next, at offset 11, stays silent for 3 s, well past the
            // time-out of 1 s.
            if (offset == 0) {
                sink.write("first bytes", 11);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            return false;
        });
    });
    server.onRaw("GET", "/steady", [](const httplib::Request &, httplib::Response &res) {
        // Eight calls, each waiting 300 ms and sending one byte, make up the announced length of
        // 8.
        res.set_content_provider(8, "text/plain", [](size_t, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sink.write("x", 1);
            return true;
        });
    });
    auto session = URLSession::create(tests::testConfiguration(1.0));

    TaskOutcome stalled;
    runDataTask(session, requestFor(server.url("/stall")), stalled);
    EXPECT_EQ(stalled.errorCode(), URLErrorTimedOut);
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(stalled.error->domain, kURLErrorDomain);
    // The error carries the failing address as text, so that a caller can report it without the
    // request at hand.
    EXPECT_EQ(stalled.error->userInfo.value(kErrorFailingURLStringKey).toString(), server.url("/stall").toString());

    // 8 bytes over about 2.4 s, never more than 0.3 s apart: longer than the time-out in total.
    TaskOutcome steady;
    runDataTask(session, requestFor(server.url("/steady")), steady);
    EXPECT_EQ(steady.errorCode(), 0);
    EXPECT_EQ(steady.data, QByteArray("xxxxxxxx"));
}

TEST(URLSessionTest, TransportErrorsMapToFoundationCodes) {
    StubServer server;
    server.onRaw("GET", "/drop", [](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink &sink) {
            // Called at offsets 0 and 10000 it sends a chunk, and at 20000 it gives up, with
            // 100000 bytes announced. The client sees the connection end too early.
            if (offset >= 20000)
                return false; // drops the connection mid-body
            std::string chunk(10000, 'd');
            sink.write(chunk.data(), chunk.size());
            return true;
        });
    });
    // The delay keeps the reply back long enough for the cancellation below to arrive first.
    server.on("GET", "/slow", StubReply{200, {}, "late", "text/plain", std::chrono::milliseconds(3000)});

    // A port that refuses connections.
    const tests::RefusingPort refusing;
    const quint16 closedPort = refusing.port();
    ASSERT_NE(closedPort, 0);
    auto session = URLSession::create(tests::testConfiguration());
    struct Case {
        const char *name;
        QUrl url;
        int code;
    } cases[] = {
        {"refused port", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), URLErrorCannotConnectToHost},
        {"dropped mid-body", server.url("/drop"), URLErrorNetworkConnectionLost},
        {"unresolvable host", QUrl(QStringLiteral("http://no-such-host.invalid/x")), URLErrorCannotFindHost},
        {"unsupported scheme", QUrl(QStringLiteral("ftp://127.0.0.1/x")), URLErrorUnsupportedURL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskOutcome out;
        runDataTask(session, requestFor(c.url), out);
        EXPECT_EQ(out.errorCode(), c.code);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->userInfo.value(kErrorFailingURLStringKey).toString(), c.url.toString());
        // Holds for the dropped transfer too: 20000 bytes were sent, yet a completion that gets an
        // error gets no partial data.
        EXPECT_TRUE(out.data.isEmpty());
    }

    TaskOutcome cancelled;
    auto task = session->dataTask(requestFor(server.url("/slow")), cancelled.dataCompletion());
    task->resume();
    // Waits until the server has the request, so that a running task is cancelled and not one
    // still waiting to start.
    ASSERT_TRUE(tests::spinUntil([&] { return !server.requests("/slow").isEmpty(); }));
    task->cancel();
    ASSERT_TRUE(tests::spinUntil([&] { return cancelled.isDone(); }));
    EXPECT_EQ(cancelled.errorCode(), URLErrorCancelled);
    // Cancelled tasks end in the Completed state as well; the error code tells them apart from
    // successful ones.
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
}

// A connection that never carried a reply gives its task no response, only the transport error:
// a delegate must not take it for a reply without a status.
TEST(URLSessionTest, ARefusedConnectionGivesTheDelegateNoResponse) {
    const tests::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    auto task = session->dataTask(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port())));
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->isCompleted(); }));
    // The delegate's fields are written by session callbacks, so they are read under its mutex
    // even after completion.
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->responses, 0);
    ASSERT_TRUE(delegate->completionError.has_value());
    EXPECT_EQ(delegate->completionError->code, URLErrorCannotConnectToHost);
}

// The task is cancelled without ever being resumed. Its completion must be called all the same, or
// a caller waiting for it would hang. The address is never contacted.
TEST(URLSessionTest, CancellingATaskThatNeverStartedStillCompletesIt) {
    auto session = URLSession::create(tests::testConfiguration());
    TaskOutcome out;
    auto task = session->dataTask(requestFor(QUrl(QStringLiteral("http://127.0.0.1:1/never"))), out.dataCompletion());
    task->cancel();
    ASSERT_TRUE(tests::spinUntil([&] { return out.isDone(); }));
    EXPECT_EQ(out.errorCode(), URLErrorCancelled);
}

TEST(URLSessionTest, InvalidatedSessionMakesNoTasksAndTellsTheDelegate) {
    struct Delegate : RecordingDelegate {
        // Atomic because the callback sets it while the test's thread polls it.
        std::atomic<bool> invalid{false};
        void sessionDidBecomeInvalidWithError(URLSession &, const OptionalError &) override { invalid = true; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto session = URLSession::create(tests::testConfiguration(), nullptr, delegate);
    // No task is pending, so the session can become invalid without waiting for one to finish.
    session->finishTasksAndInvalidate();
    // An invalidated session returns a null task, so callers have to test the pointer before
    // resuming it.
    EXPECT_FALSE(session->dataTask(QUrl(QStringLiteral("http://127.0.0.1/"))));
    // The delegate's call need not have happened when finishTasksAndInvalidate returns, hence the
    // wait.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->invalid.load(); }));
}

TEST(URLSessionTest, ConnectionsPerHostAreLimited) {
    StubServer server;
    std::atomic<int> inFlight{0};
    std::atomic<int> peak{0};
    server.onRaw("GET", "/busy", [&](const httplib::Request &, httplib::Response &res) {
        const int now = ++inFlight;
        int seen = peak.load();
        // Raises peak to `now` unless it is already that high. If another handler changes peak in
        // between, the exchange fails and reloads `seen`: with now = 2 and seen = 1, it tries
        // again until peak holds 2 or more.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Keeps each request open long enough for the others to overlap with it. At two at a time,
        // six requests take three rounds, about 450 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --inFlight;
        res.set_content("ok", "text/plain");
    });
    auto config = tests::testConfiguration();
    config.HTTPMaximumConnectionsPerHost = 2;
    auto session = URLSession::create(config);
    // The completions write into their outcomes, so each outcome needs an address that stays the
    // same while the vector grows.
    std::vector<std::unique_ptr<TaskOutcome>> outcomes;
    for (int i = 0; i < 6; ++i) {
        outcomes.push_back(std::make_unique<TaskOutcome>());
        session->dataTask(requestFor(server.url(QStringLiteral("/busy?i=%1").arg(i))), outcomes.back()->dataCompletion())
            ->resume();
    }
    ASSERT_TRUE(tests::spinUntil([&] {
        for (auto &o : outcomes)
            if (!o->isDone())
                return false;
        return true;
    }, std::chrono::seconds(20)));
    for (auto &o : outcomes)
        EXPECT_EQ(o->status(), 200);
    // An upper bound and not an exact value: on a slow machine the requests may overlap less than
    // allowed.
    EXPECT_LE(peak.load(), 2);
}

TEST(URLSessionTest, UrlCacheAnswersRepeatedGetsWhenAllowed) {
    StubServer server;
    std::atomic<int> hits{0};
    server.onRaw("GET", "/cached", [&](const httplib::Request &, httplib::Response &res) {
        ++hits;
        res.set_header("Cache-Control", "max-age=3600");
        // HTTP dates use English day and month names, so the C locale is used instead of the
        // user's. The date is the current one because the age of a reply is reckoned from it.
        res.set_header("Date", QLocale::c()
                                   .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                   .toStdString());
        res.set_content("cached body", "application/octet-stream");
    });
    auto config = tests::testConfiguration();
    // Declared before the session, so it is destroyed after it and the cache never loses its
    // folder while in use.
    QTemporaryDir dir;
    config.URLCache = URLCacheConfiguration{10 * 1024 * 1024, 50 * 1024 * 1024, dir.filePath(QStringLiteral("c"))};
    auto session = URLSession::create(config);
    TaskOutcome first, second, reload;
    runDataTask(session, requestFor(server.url("/cached")), first);
    runDataTask(session, requestFor(server.url("/cached")), second); // fresh for an hour: from the cache
    EXPECT_EQ(second.data, QByteArray("cached body"));
    // Two tasks, one hit: the second never reached the server.
    EXPECT_EQ(hits.load(), 1);
    URLRequest fresh = requestFor(server.url("/cached"));
    // This policy passes over the stored reply although it is still fresh, which brings the count
    // to 2.
    fresh.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    runDataTask(session, fresh, reload);
    EXPECT_EQ(hits.load(), 2);
}

// A reply that says nothing about its freshness is asked again every time: a later error must
// not be hidden behind the earlier answer.
TEST(URLSessionTest, UrlCacheNeverReplaysRepliesWithoutFreshness) {
    StubServer server;
    std::atomic<int> hits{0};
    server.onRaw("GET", "/list", [&](const httplib::Request &, httplib::Response &res) {
        // The count is taken once, so the status and the body chosen below belong to the same
        // request.
        const int hit = ++hits;
        res.status = hit == 1 ? 200 : 500;
        // HTTP lets a cache guess a lifetime from an old Last-Modified date. With that guess the
        // first answer would be replayed here and the 500 would stay hidden.
        res.set_header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
        res.set_content(hit == 1 ? "first" : "failed", "application/octet-stream");
    });
    auto config = tests::testConfiguration();
    QTemporaryDir dir;
    config.URLCache = URLCacheConfiguration{10 * 1024 * 1024, 50 * 1024 * 1024, dir.filePath(QStringLiteral("c"))};
    auto session = URLSession::create(config);
    TaskOutcome first, second;
    runDataTask(session, requestFor(server.url("/list")), first);
    runDataTask(session, requestFor(server.url("/list")), second);
    // Both requests reached the server, so the second outcome is its present answer.
    EXPECT_EQ(hits.load(), 2);
    EXPECT_EQ(first.data, QByteArray("first"));
    EXPECT_EQ(second.status(), 500);
    EXPECT_EQ(second.data, QByteArray("failed"));
}

} // namespace

namespace {

// The download engine drops its session from inside the session's own events.
TEST(URLSessionTest, SessionCanBeReleasedFromItsOwnCompletion) {
    StubServer server;
    server.on("GET", "/x", StubReply::text("x"));
    auto session = URLSession::create(tests::testConfiguration());
    std::atomic<bool> released{false};
    std::mutex mutex;
    auto task = session->dataTask(requestFor(server.url("/x")),
                                  [&](const QByteArray &, const URLResponsePtr &, const OptionalError &) {
                                      // Held across the reset and the flag. The test's thread may
                                      // see `released` at once, but it cannot look at `session`
                                      // before this block has ended.
                                      std::lock_guard lock(mutex);
                                      session.reset(); // last reference: invalidates and stops the session
                                      released = true;
                                  });
    task->resume();
    ASSERT_TRUE(tests::spinUntil([&] { return released.load(); }));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(session);
    // The test holds its own reference to the task, so the task outlives the session and can still
    // be asked for its state.
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
}

} // namespace
