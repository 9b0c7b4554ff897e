/*
 * Drives the network manager against a local HTTP server and checks both what goes over the wire
 * and what comes back. Most fixture tests register a reply for a path, send a request by one of
 * the manager's routes, wait for the callback, then compare the captured result with the requests
 * the server recorded. Callbacks arrive later and write into locals by reference, so the tests
 * that call the manager directly spin on a done flag before they read those locals or let them go.
 * The remaining tests check log redaction and host rules with plain calls, and the last one sends
 * encoded traffic through a complete local service.
 */
#include "tests/net/network_manager_fixture.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "net/AFLogRedaction.h"
#include "model/AFServiceHosts.h"
#include "platform/dispatch.h"
#include "tools/standin/service.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"
#include "net/AFCryptoUtility.h"
#include "tests/support/temp_home.h"
#include "net/AFNetTestSeams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QJsonDocument>
#include <httplib.h>

#include <atomic>
#include <thread>

using nettest::NetworkManagerTest;
using nettest::Reply;

// The address decides how a POST body is written: the same kind of parameter map becomes a form on
// the site address and JSON on the webapi one. A GET has its parameters added to the query
// instead.
TEST_F(NetworkManagerTest, JsonRoadBuildsQueryJsonAndFormBodies)
{
    server.on("GET", "/site/web/lixian/", tests::StubReply::json(R"({"state":true})"));
    server.on("POST", "/site/web/lixian/", tests::StubReply::json(R"({"state":true})"));
    server.on("POST", "/webapi/files/add", tests::StubReply::json(R"([1,2])"));

    // GET: parameters after the address's own query, strictly escaped.
    Reply reply = request(address("site", "/web/lixian/?ct=lixian&ac=task_del"), AFHTTPMethodGET,
                          {{"flag", 0}, {"q", "a+b&c=d"}});
    EXPECT_FALSE(reply.error);
    EXPECT_TRUE(reply.onMain);
    auto r = server.requests("/site/web/lixian/").last();
    // Inside the value `a+b&c=d` the plus becomes %2B, the ampersand %26 and the equals sign %3D.
    // Left bare, the ampersand would end `q` early and start a new parameter `c`. The address's
    // own `ct` and `ac` keep their place in front.
    EXPECT_EQ(r.query.query(QUrl::FullyEncoded), "ct=lixian&ac=task_del&flag=0&q=a%2Bb%26c%3Dd");
    EXPECT_EQ(r.header("user-agent"), AFCryptoUtility::getUserAgent());
    EXPECT_EQ(r.header("accept-language"), "zh-CN,zh;q=0.9,en;q=0.8");

    // POST to the cloud-download web interface: a form with the browser-like headers.
    reply = request(address("site", "/web/lixian/?ct=lixian&ac=add_task_url"), AFHTTPMethodPOST,
                    {{"url", "magnet:?xt=urn:btih:1&dn=a+b"}, {"wp_path_id", "0"}});
    EXPECT_EQ(reply.result.toMap().value("state"), true);
    // The GET above was recorded under the same path, so the newest entry is the one to look at.
    r = server.requests("/site/web/lixian/").last();
    // The magnet link holds an `&dn=` of its own; escaped to %26dn%3D it stays part of `url` and
    // does not become a third form field. `ct` and `ac` remain in the address and are not repeated
    // in the body.
    EXPECT_EQ(r.body, "url=magnet%3A%3Fxt%3Durn%3Abtih%3A1%26dn%3Da%2Bb&wp_path_id=0");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(r.header("x-requested-with"), "XMLHttpRequest");
    EXPECT_EQ(r.header("origin"), AFServiceHosts::baseAddress(AFServiceHosts::Role::Site));
    EXPECT_EQ(r.header("referer"), AFServiceHosts::baseAddress(AFServiceHosts::Role::Site) + "/?tab=offline&mode=wangpan");

    // The same parameters elsewhere: JSON.
    reply = request(address("webapi", "/files/add"), AFHTTPMethodPOST, {{"url", "u"}, {"n", 2}});
    EXPECT_EQ(reply.result.toList(), (QVariantList{1, 2}));
    r = server.requests("/webapi/files/add").last();
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Compared as parsed maps, so the order of keys and the spacing in the JSON text do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(r.body).toVariant().toMap(), (QVariantMap{{"url", "u"}, {"n", 2}}));

    // The bracket opens an IPv6 host that is never closed, so no valid URL can be made of it. The
    // failure still comes through the callback, as an error in the app's own domain.
    reply = request(QStringLiteral("http://[bad"), AFHTTPMethodGET);
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->is(AFErrorDomain, 1004));
    EXPECT_EQ(reply.error->localizedDescription, "无效的请求参数");
}

// Callers get a map even when the server sends no JSON: an empty body gives an empty map, and
// plain text is wrapped under `response`. A 401 is an error that carries the HTTP status in its
// userInfo.
TEST_F(NetworkManagerTest, JsonRoadRepliesEmptyPlainAndStatus)
{
    // Somebody has to be signed in, or the checks at the end that nobody was signed out would
    // prove nothing.
    nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42"));
    nettest::NotificationRecorder notifications;
    server.on("GET", "/webapi/empty", tests::StubReply::json(""));
    server.on("GET", "/webapi/text", tests::StubReply::text("plain words"));
    server.on("GET", "/webapi/401", tests::StubReply::json("{}", 401));
    EXPECT_EQ(request(address("webapi", "/empty"), AFHTTPMethodGET).result, QVariant(QVariantMap()));
    EXPECT_EQ(request(address("webapi", "/text"), AFHTTPMethodGET).result,
              QVariant(QVariantMap{{"response", "plain words"}}));
    const Reply unauthorized = request(address("webapi", "/401"), AFHTTPMethodGET);
    ASSERT_TRUE(unauthorized.error);
    EXPECT_TRUE(unauthorized.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(unauthorized.error->userInfo.value("statusCode").toInt(), 401);
    // A logout notice could be posted after the reply itself, so the loop runs a little longer
    // before its absence is checked.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(notifications.logoutReasons().isEmpty()) << "this road signs nobody out on 401";
    EXPECT_TRUE(AFDataCenter::sharedDataCenter()->currentUser());
}

// The server holds each reply for 1.5 s while the client waits 0.3 s, so every attempt times out.
// The caller sees a single time-out error, after the last attempt.
TEST_F(NetworkManagerTest, JsonRoadRetriesATimeOutFourTimesInAll)
{
    AFNetTestSeams::setRequestTimeout(0.3);
    tests::StubReply stalled = tests::StubReply::json("{}");
    stalled.delay = std::chrono::milliseconds(1500);
    server.on("POST", "/webapi/slow", stalled);
    const Reply reply = request(address("webapi", "/slow"), AFHTTPMethodPOST, {{"a", 1}});
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->is(platform::kURLErrorDomain, platform::URLErrorTimedOut));
    const auto received = server.requests("/webapi/slow");
    // The first attempt and three retries.
    ASSERT_EQ(received.size(), 4);
    for (const auto &r : received)
        EXPECT_EQ(r.body, received.first().body) << "a retry sends the same body";
    // The limit is set through a static call and not on one manager, so the 0.3 s must not stay
    // behind for whatever runs next.
    AFNetTestSeams::setRequestTimeout(0);
}

// The limit is 1 s and a byte arrives every 0.2 s, so the connection is never idle long enough to
// trip an idle time-out. A time-out error here can therefore only come from a limit on the whole
// transfer.
TEST_F(NetworkManagerTest, TricklingRepliesMeetAnOverallLimitOnBothRoads)
{
    AFNetTestSeams::setRequestTimeout(1);
    // Counted on the server's threads and read on the test's thread, hence atomic.
    std::atomic<int> bytes{0};
    // A byte every 200 ms for twelve seconds: the idle time-out never fires.
    auto trickle = [&bytes](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(60, "application/json", [&bytes](size_t, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++bytes;
            // Returning false ends the reply, so once the client has hung up the provider stops
            // and does not sleep through the remaining bytes.
            return sink.is_writable() && sink.write(" ", 1);
        });
    };
    server.onRaw("GET", "/webapi/trickle", trickle);
    server.onRaw("POST", "/proapi/trickle", trickle);

    const Reply sent = send(address("proapi", "/trickle"), QStringLiteral("POST"), {}, QByteArray("a=1"));
    ASSERT_TRUE(sent.error);
    EXPECT_TRUE(sent.error->is(platform::kURLErrorDomain, platform::URLErrorTimedOut));

    const Reply json = request(address("webapi", "/trickle"), AFHTTPMethodGET);
    ASSERT_TRUE(json.error);
    EXPECT_TRUE(json.error->is(platform::kURLErrorDomain, platform::URLErrorTimedOut));
    // Running into the overall limit counts as a time-out for the retry rule too, so the JSON road
    // makes its usual four attempts.
    EXPECT_EQ(server.requests("/webapi/trickle").size(), 4) << "a time-out is retried as before";
    // One reply for the first request and four for the JSON road make five, each 60 bytes long if
    // it were read to the end: 300 in total.
    EXPECT_LT(bytes.load(), 5 * 60) << "no reply ran to its end";
    AFNetTestSeams::setRequestTimeout(0);
}

TEST_F(NetworkManagerTest, RepliesPastTheCeilingFailOnBothRoads)
{
    // Announces more than the ceiling; the bytes themselves are never asked for.
    auto huge = [](const httplib::Request &, httplib::Response &res) {
        // One byte over the limit is the smallest size that must be refused. The size given here
        // is sent as the reply's Content-Length, so the client can tell from the headers alone.
        res.set_content_provider(size_t(AFMaximumReplySize) + 1, "application/json",
                                 [](size_t, size_t length, httplib::DataSink &sink) {
                                     // Blocks are capped at 64 KiB so that the server never builds
                                     // the whole oversized body in memory, and at `length` because
                                     // a provider must not write more than it was asked for.
                                     const std::string spaces(qMin<size_t>(length, 64 * 1024), ' ');
                                     return sink.is_writable() && sink.write(spaces.data(), spaces.size());
                                 });
    };
    server.onRaw("GET", "/webapi/huge", huge);
    server.onRaw("GET", "/proapi/huge", huge);
    for (const bool jsonRoad : {false, true}) {
        SCOPED_TRACE(jsonRoad ? "JSON road" : "sendRequest");
        const Reply reply = jsonRoad ? request(address("webapi", "/huge"), AFHTTPMethodGET)
                                     : send(address("proapi", "/huge"), QStringLiteral("GET"));
        ASSERT_TRUE(reply.error);
        EXPECT_TRUE(reply.error->is(platform::kURLErrorDomain, platform::URLErrorDataLengthExceedsMaximum));
        // The error comes without a partial body.
        EXPECT_FALSE(reply.data);
    }
}

// Checks the retry rule twice: first as a plain function over a table of codes, then through
// handleResponse, where a final error must reach the callback without another request going out.
TEST_F(NetworkManagerTest, JsonRoadDoesNotRetryFinalErrors)
{
    // Which transport errors are worth another attempt.
    const QList<QPair<int, bool>> codes = {{-1001, true}, {-1004, true}, {-1005, true}, {-1009, true},
                                           {-1003, false}, {-1011, false}, {-999, false}};
    for (const auto &[code, retry] : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(AFNetworkManager::shouldRetryForError(platform::Error(platform::kURLErrorDomain, code)), retry);
    }
    // The number alone is not enough: -1001 is retried in the URL error domain above, but not in a
    // foreign one.
    EXPECT_FALSE(AFNetworkManager::shouldRetryForError(platform::Error(QStringLiteral("Other"), -1001)));

    // A host that cannot be found (-1003) ends the request at its first answer.
    server.on("GET", "/webapi/never", tests::StubReply::json("{}"));
    // Built but not sent; handleResponse needs the request in case it decides to try again.
    const std::optional<platform::URLRequest> built = manager()->buildRequestWithURL(address("webapi", "/never"), AFHTTPMethodGET, {});
    ASSERT_TRUE(built);
    Reply reply;
    // The error is handed in directly, so the test depends on no real name lookup, and any request
    // the server sees must be a retry.
    manager()->handleResponse({}, nullptr, platform::Error(platform::kURLErrorDomain, platform::URLErrorCannotFindHost), 0,
                              *built, [&](const QVariant &, const platform::OptionalError &e) {
                                  reply.error = e;
                                  reply.done = true;
                              });
    ASSERT_TRUE(tests::spinUntil([&] { return reply.done; }));
    EXPECT_TRUE(reply.error && reply.error->code == platform::URLErrorCannotFindHost);
    tests::spinFor(std::chrono::milliseconds(1300)); // longer than the retry delay
    EXPECT_TRUE(server.requests("/webapi/never").isEmpty());
}

// A reply with errcode 990001 signs the user out, clears the cookie and posts two notices, the
// logout first and the expiry second. While that is being handled, further replies of the same
// kind still reach their callers but post nothing.
TEST_F(NetworkManagerTest, JsonRoadSessionExpiryIsHandledOnceInThreeSeconds)
{
    // Both the user and the manager's cookie are set up, because the expiry has to clear each of
    // them.
    nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42"));
    manager()->setCookie(QStringLiteral("UID=42"));
    nettest::NotificationRecorder notifications;
    const QByteArray body = R"({"state":false,"errcode":"990001","error":"请重新登录"})";
    server.on("GET", "/proapi/x", tests::StubReply::json(body));
    const Reply first = request(address("proapi", "/x"), AFHTTPMethodGET);
    EXPECT_EQ(first.result.toMap().value("errcode"), "990001") << "the reply reaches the caller unchanged";
    // The notices may come after the reply's callback, so the test waits for both before checking
    // their order.
    ASSERT_TRUE(tests::spinUntil([&] { return notifications.order().size() == 2; }));
    EXPECT_EQ(notifications.order(), (QStringList{AFUserDidLogoutNotification, AFUserSessionExpiredNotification}));
    EXPECT_EQ(notifications.logoutReasons(), QStringList{QStringLiteral("session_expired")});
    ASSERT_EQ(notifications.sessionExpired().size(), 1);
    // The reply carries the code as a string; toInt reads it whether the notice holds a string or
    // a number.
    EXPECT_EQ(notifications.sessionExpired().first().value("errcode").toInt(), 990001);
    EXPECT_EQ(notifications.sessionExpired().first().value("message").toString(), "请重新登录");
    EXPECT_FALSE(AFDataCenter::sharedDataCenter()->currentUser());
    EXPECT_FALSE(manager()->currentCookie());

    request(address("proapi", "/x"), AFHTTPMethodGET);
    tests::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(notifications.order().size(), 2) << "a second expiry within 3 seconds posts nothing";
    EXPECT_TRUE(AFNetworkManager::isHandlingSessionExpired());
    // The flag belongs to the class, not to one manager, so the test waits for it to drop. Left
    // up, it would swallow an expiry in a later test. Five seconds leaves room beyond the
    // three-second window.
    ASSERT_TRUE(tests::spinUntil([] { return !AFNetworkManager::isHandlingSessionExpired(); }, std::chrono::seconds(5)));
}

// The error code is searched for in the body by rank, not simply taken from the Code element.
// Failed uploads still deliver body and headers next to the error, so a caller can read either.
TEST_F(NetworkManagerTest, ObjectStoreErrorsReadTheStoreCodes)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString code;
    };
    // In the first row the Message says PartAlreadyExist, and that beats the InvalidPart in Code.
    // In the second, PartNotSequential stands outside any element and still beats
    // PartAlreadyExist. Only when neither word appears does the Code element decide, as with
    // AccessDenied; a body without one gives an empty code.
    const QList<Case> cases = {
        {"409 with both codes", 409, "<Error><Code>InvalidPart</Code><Message>PartAlreadyExist</Message></Error>",
         "PartAlreadyExist"},
        {"PartNotSequential wins", 400, "<Code>PartAlreadyExist</Code> PartNotSequential", "PartNotSequential"},
        {"the Code element", 403, "<Error><Code>AccessDenied</Code></Error>", "AccessDenied"},
        {"no code", 500, "oops", QString()},
        {"success", 200, "<ok/>", QString()},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own path, so the first recorded request there is the one this case
        // sent.
        const QString path = QStringLiteral("/oss/o%1").arg(i++);
        tests::StubReply reply{c.status, {{"ETag", "\"abc\""}}, c.body, "application/xml"};
        server.on("PUT", path, reply);
        std::atomic<bool> done{false}; // set on the session's queue, read here
        bool onMain = true;
        QByteArray data;
        AFNetworkManager::Headers fields;
        platform::OptionalError error;
        manager()->sendRequestWithHeaders(server.baseUrl().toString() + path, "PUT",
                                          {{"Authorization", "OSS id:sig"}, {"Content-Type", "application/octet-stream"}},
                                          QByteArray("part"), [&](const QByteArray &d, const AFNetworkManager::Headers &h,
                                                                  const platform::OptionalError &e) {
                                              onMain = platform::isMainThread();
                                              data = d;
                                              fields = h;
                                              error = e;
                                              // Set last: the atomic store makes the four plain
                                              // writes above visible to the test's thread, which
                                              // reads them only after it has seen true.
                                              done = true;
                                          });
        ASSERT_TRUE(tests::spinUntil([&] { return done.load(); }));
        EXPECT_FALSE(onMain) << "object-store completions run on the session's queue";
        EXPECT_EQ(data, c.body);
        EXPECT_EQ(fields.value("ETag"), "\"abc\"");
        // A status below 400 gives no error, so there is nothing further to compare.
        if (c.status < 400) {
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFNetworkManagerErrorDomain, c.status));
        EXPECT_EQ(error->userInfo.value("OSSErrorCode").toString(), c.code);
        EXPECT_EQ(error->userInfo.value("OSSErrorResponse").toString(), QString::fromUtf8(c.body));
        // The code is added in brackets only when there is one: the 409 row ends in "409
        // (PartAlreadyExist)", the 500 row in just "500".
        EXPECT_EQ(error->localizedDescription, c.code.isEmpty() ? QStringLiteral("OSS HTTP错误: %1").arg(c.status)
                                                                : QStringLiteral("OSS HTTP错误: %1 (%2)").arg(c.status).arg(c.code));
        // Only the caller's headers: no user agent of ours, no login cookie.
        const auto r = server.requests(path).first();
        EXPECT_EQ(r.header("authorization"), "OSS id:sig");
        EXPECT_NE(r.header("user-agent"), AFCryptoUtility::getUserAgent());
        EXPECT_TRUE(r.header("cookie").isEmpty());
    }
}

TEST_F(NetworkManagerTest, ObjectStoreUploadReportsProgressAndEmptyBodiesGoPlain)
{
    server.on("PUT", "/oss/part", tests::StubReply::json("{}"));
    // Needs no lock: the callback runs while the spinning test turns the main loop, on the same
    // thread that reads the list.
    QList<AFNetworkManager::ProgressRecord> progress; // progress runs on the main thread
    std::atomic<bool> done{false};                    // completions on the session's queue
    const QByteArray body(256 * 1024, 'p');
    manager()->sendRequestWithHeaders(server.baseUrl().toString() + "/oss/part", "PUT", {}, body,
                                      [&](const AFNetworkManager::ProgressRecord &p) { progress << p; },
                                      [&](const QByteArray &, const AFNetworkManager::Headers &, const platform::OptionalError &e) {
                                          EXPECT_FALSE(e);
                                          done = true;
                                      });
    // Completion and progress arrive on different threads in no fixed order, so seeing `done` does
    // not mean the last progress record is in. The test waits for both, the last record having to
    // show all 262144 bytes.
    ASSERT_TRUE(tests::spinUntil([&] { return done.load() && !progress.isEmpty() && progress.last().completedUnitCount == body.size(); }));
    EXPECT_EQ(progress.last().totalUnitCount, body.size());
    EXPECT_EQ(server.requests("/oss/part").first().body, body);

    progress.clear();
    done = false;
    manager()->sendRequestWithHeaders(server.baseUrl().toString() + "/oss/part", "PUT", {}, QByteArray(),
                                      [&](const AFNetworkManager::ProgressRecord &p) { progress << p; },
                                      [&](const QByteArray &, const AFNetworkManager::Headers &, const platform::OptionalError &) {
                                          done = true;
                                      });
    ASSERT_TRUE(tests::spinUntil([&] { return done.load(); }));
    // Progress would come through the main loop, perhaps after the completion, so a stray record
    // gets time to turn up before the list is checked.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(NetworkManagerTest, DownloadsReplaceTheDestinationAndReportFailures)
{
    server.on("GET", "/download/f", tests::StubReply::text("new content"));
    const QString destination = tests::TempHome::path() + "/dl/sub/file.txt";
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // An older file already sits at the destination, so the download has to replace it, neither
    // failing on it nor appending to it.
    QFile old(destination);
    old.open(QIODevice::WriteOnly);
    old.write("old");
    // Closing flushes the old bytes to disk before the download starts; written later, they could
    // spoil the new file.
    old.close();
    Reply reply;
    manager()->downloadFileWithURL(address("download", "/f"), destination, {}, [&](const QVariant &r, const platform::OptionalError &e) {
        reply.result = r;
        reply.error = e;
        reply.onMain = platform::isMainThread();
        reply.done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return reply.done; }));
    EXPECT_FALSE(reply.error);
    EXPECT_TRUE(reply.onMain);
    EXPECT_EQ(reply.result.toMap().value("filePath").toString(), destination);
    QFile result(destination);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "new content");

    // A download that fails reports it instead of leaving the caller waiting.
    Reply failed;
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once without leaving the machine.
    manager()->downloadFileWithURL(QStringLiteral("http://127.0.0.1:1/none"), destination + ".2", {},
                                   [&](const QVariant &, const platform::OptionalError &e) {
                                       failed.error = e;
                                       failed.done = true;
                                   });
    ASSERT_TRUE(tests::spinUntil([&] { return failed.done; }));
    EXPECT_TRUE(failed.error);
}

// The number in a mask is the length of the hidden value: `12345` becomes 5, `m1:00` also 5. Names
// and harmless values such as `cid=0` stay readable, so a log still shows which fields were sent.
TEST(NetworkManagerLogRedaction, MasksSecretsAndKeepsNamesAndLengths)
{
    EXPECT_EQ(AFLogRedaction::cookieHeader("UID=12345; SEID=abc"), "UID=<redacted:5>; SEID=<redacted:3>");
    // A masked value ends at the next `&` or at the fragment, which is why `#f` survives after the
    // token.
    EXPECT_EQ(AFLogRedaction::url("https://h/p?cid=0&k_ec=ec1abc&token=xyz#f"),
              "https://h/p?cid=0&k_ec=<redacted:6>&token=<redacted:3>#f");
    EXPECT_EQ(AFLogRedaction::formText("a=1&password=hunter2&data=m1:00"), "a=1&password=<redacted:7>&data=<redacted:5>");
    // The Cookie header is masked pair by pair, keeping the name UID, while a header without
    // secrets passes unchanged.
    const QString headers = AFLogRedaction::headers({{"Cookie", "UID=1"}, {"Accept", "x"}});
    EXPECT_TRUE(headers.contains("Cookie: UID=<redacted:1>"));
    EXPECT_TRUE(headers.contains("Accept: x"));
}

TEST(NetworkManagerLogRedaction, QRCodeUidIsASecretAndMobileNumbersShowOnlyTheirEnds)
{
    struct Row {
        const char *in;
        const char *out;
    };
    // An eleven-digit number keeps its first three and last four digits around four stars. `12345`
    // is too short for that, as the ends would give nearly all of it away, so it is masked whole.
    const Row forms[] = {
        {"qrfrom=1&client=6&uid=fe7d66200783c01e&device_id=02FC", "qrfrom=1&client=6&uid=<redacted:16>&device_id=02FC"},
        {"uid=abc&time=1700000000&sign=xyz", "uid=<redacted:3>&time=1700000000&sign=<redacted:3>"},
        {"mobile=13800000000&code=1234", "mobile=138****0000&code=1234"},
        {"mobile=12345", "mobile=<redacted:5>"},
    };
    for (const Row &row : forms) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(AFLogRedaction::formText(QString::fromUtf8(row.in)), QString::fromUtf8(row.out));
    }
    // The nested map checks that masking goes below the top level, and the phone number that a
    // country prefix does not let it through.
    const QVariantMap user{{"user_id", 1001},
                           {"mobile", "13800000000"},
                           {"data", QVariantMap{{"UID", "1001_P2"}, {"phone", "+8613912345678"}}}};
    const QString text = AFLogRedaction::parameters(user);
    EXPECT_TRUE(text.contains("mobile = 138****0000")) << qPrintable(text);
    EXPECT_FALSE(text.contains("13800000000"));
    // Searched for without the +86, so the digits would be found even if only the prefix had been
    // removed.
    EXPECT_FALSE(text.contains("13912345678"));
    // `user_id` is not treated as the secret `uid`; names are not matched by their ending.
    EXPECT_TRUE(text.contains("user_id = 1001")) << qPrintable(text);
}

// Works upwards through the sources: with nothing set the default applies, a stored preference
// replaces it, and an environment variable beats the preference, which is still stored at that
// point.
TEST(ServiceHosts, RolesComeFromEnvironmentPreferencesOrDefaults)
{
    // Values left in the process environment would hide the defaults checked first.
    qunsetenv("HALVERN_HOST_WEBAPI");
    qunsetenv("HALVERN_SERVICE_DOMAIN");
    EXPECT_EQ(AFServiceHosts::baseAddress(AFServiceHosts::Role::WebAPI), AFServiceHosts::defaultBaseAddress(AFServiceHosts::Role::WebAPI));
    EXPECT_EQ(AFServiceHosts::serviceDomain(), "vexo.com");
    platform::UserDefaults::standardUserDefaults().setString("http://10.0.0.1:81/", AFServiceHosts::preferenceKey(AFServiceHosts::Role::WebAPI));
    // The trailing slash of the stored value is dropped, so that a path can be joined on without
    // doubling it.
    EXPECT_EQ(AFServiceHosts::baseAddress(AFServiceHosts::Role::WebAPI), "http://10.0.0.1:81");
    qputenv("HALVERN_HOST_WEBAPI", "http://127.0.0.1:9/_role/webapi");
    EXPECT_EQ(AFServiceHosts::address(AFServiceHosts::Role::WebAPI, "/files?cid=0"), "http://127.0.0.1:9/_role/webapi/files?cid=0");
    // A path without a leading slash gets one, so both spellings join with exactly one slash.
    EXPECT_EQ(AFServiceHosts::address(AFServiceHosts::Role::WebAPI, "files"), "http://127.0.0.1:9/_role/webapi/files");
    EXPECT_EQ(AFServiceHosts::environmentVariable(AFServiceHosts::Role::QRCode), "HALVERN_HOST_QRCODE");
    qunsetenv("HALVERN_HOST_WEBAPI");
}

TEST(ServiceHosts, HostTestsAreLabelWise)
{
    qputenv("HALVERN_SERVICE_DOMAIN", "vexo.com");
    qputenv("HALVERN_HOST_UPLOAD", "http://127.0.0.1:9/_role/upload");
    qputenv("HALVERN_HOST_OSS", "http://127.0.0.1:9/_role/oss");
    // `cookie` is the answer expected from acceptsLoginCookie and `upload` the one from
    // belongsToRole for the Upload role.
    struct Case {
        const char *url;
        bool cookie;
        bool upload;
    };
    // The service domain must match whole labels at the end of the host: extra letters in front, a
    // longer domain behind, or the name in the query do not count. For a configured address the
    // port must match, and the role needs a whole path segment, so `uploadx` is not under `upload`
    // though it may still receive the cookie.
    const QList<Case> cases = {
        {"https://vexo.com/x", true, false},
        {"https://webapi.vexo.com/x", true, false},
        {"http://webapi.vexo.com/x", false, false},         // never in the clear
        {"https://evilvexo.com/x", false, false},
        {"https://vexo.com.evil.net/x", false, false},
        {"https://evil.net/?vexo.com", false, false},
        {"http://127.0.0.1:9/_role/upload/init", true, true}, // a configured stand-in
        {"http://127.0.0.1:9/_role/uploadx", true, false},
        {"http://127.0.0.1:9/_role/oss/part", false, false},  // the object store gets no login
        {"http://127.0.0.1:10/_role/upload/init", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AFServiceHosts::acceptsLoginCookie(QUrl(c.url)), c.cookie);
        EXPECT_EQ(AFServiceHosts::belongsToRole(QUrl(c.url), AFServiceHosts::Role::Upload), c.upload);
    }
}

// Sends one GET and one POST through the manager to an echo address that reports the text it
// decoded. Getting the original text back shows that both ends agree on the encoding, for
// parameters in the query as well as in a body.
TEST(NetworkManagerStandIn, TheServiceSpeaksTheStandInCodec)
{
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    standin::VexoService service;
    ASSERT_TRUE(service.start());
    // Must come before any address is built, since the host lookup reads the environment and would
    // otherwise not lead to this service.
    service.exportEnvironment();
    const auto manager = AFNetworkManager::sharedManager();
    for (const QString &method : {QStringLiteral("GET"), QStringLiteral("POST")}) {
        SCOPED_TRACE(method.toStdString());
        Reply reply;
        const QString url = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, "/_standin/ec/echo")
                            + (method == "GET" ? QStringLiteral("?cid=0&q=a%2Bb") : QString());
        // A GET passes no body at all, which is different from an empty one; its parameters are
        // already in the address.
        manager->sendRequest(url, method, {}, method == "POST" ? std::optional<QByteArray>("a=1&b=2") : std::nullopt,
                             [&](const std::optional<QByteArray> &data, const platform::OptionalError &e) {
                                 reply.data = data;
                                 reply.error = e;
                                 reply.done = true;
                             });
        ASSERT_TRUE(tests::spinUntil([&] { return reply.done; }));
        ASSERT_FALSE(reply.error);
        const QVariantMap answer = QJsonDocument::fromJson(reply.data.value_or(QByteArray())).toVariant().toMap();
        EXPECT_EQ(answer.value("state"), true) << "the service decoded the request and accepted its token";
        EXPECT_EQ(answer.value("encoded"), true);
        // Compared in its escaped form: `q=a%2Bb` must come back as sent, neither unescaped nor
        // escaped a second time.
        EXPECT_EQ(answer.value("plain").toString(), method == "GET" ? "cid=0&q=a%2Bb" : "a=1&b=2");
    }
    // The shared manager outlives the local service, so it is restarted here and later tests do
    // not inherit its state from this run.
    AFNetTestSeams::restartSharedInstances();
}
