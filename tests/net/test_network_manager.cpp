/*
 * Tests the request client end to end: what it puts on the wire, what it hands back and what it
 * does to the session. A test registers replies on the stub server, sends through the fixture, and
 * then compares the recorded request and the returned Reply with what it expects. The encoding
 * rules are run as tables of cases through one shared checker. The remaining tests take up
 * cookies, sign-out, errors, redirects, the client's own lifetime and its log. Client, user store
 * and cookie store are shared state, so the order of steps inside a test matters.
 */
#include "tests/net/network_manager_fixture.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "net/AFCryptoUtility.h"
#include "platform/percent_encoding.h"
#include "tools/standin/codec.h"
#include "net/AFNetTestSeams.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QUrlQuery>

using nettest::NetworkManagerTest;
using nettest::Reply;

namespace {

// How the body should look on arrival: the caller's bytes, the EC form, the M form inside a data
// field, or nothing.
enum class BodySent { AsGiven, ECEncoded, MForm, None };

// A row holds the request, the client options and the form of the server's reply, followed by the
// expectations. Rows are filled by position, so a field inserted in the middle shifts the later
// values of existing rows.
struct Case {
    const char *name;
    const char *role;
    const char *method;
    const char *query;            // "" for none, "?" for a bare question mark, else "?a=b"
    // No value means no body was given, while an empty array is a body of length zero; the tables
    // try both.
    std::optional<QByteArray> body;
    bool needsMEncode = false;
    bool canEcEncode = true;
    bool serverEncodes = false;   // the reply travels EC-encoded
    // Expected:
    bool tokenAppended = false;   // k_ec after the query
    BodySent bodySent = BodySent::None;
    // When true the caller must get kPlainReply; when false, the very bytes the server sent, even
    // if those are encoded.
    bool replyDecoded = false;
};

const QByteArray kPlainReply = R"({"state":true,"data":{"name":"a.txt"}})";

QByteArray encoded(const QByteArray &plain) { return QByteArray::fromStdString(standin::codec::ecEncode(plain.toStdString())); }
QString token(const QByteArray &plain) { return QString::fromStdString(standin::codec::ecToken(plain.toStdString())); }

// Runs each case against the stand-in server and checks what went out and what came back.
void runTable(NetworkManagerTest &test, tests::StubServer &server, const QList<Case> &cases,
              const std::function<Reply(const QString &, const Case &)> &send)
{
    // Numbering the paths gives each row an address of its own, such as /webapi/t0, so the single
    // request recorded there belongs to that row.
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/%1/t%2").arg(QString::fromLatin1(c.role)).arg(index++);
        // An encoded reply that is expected back undecoded shows that the client left it alone.
        const QByteArray replyBody = c.serverEncodes ? encoded(kPlainReply) : kPlainReply;
        server.on(QString::fromLatin1(c.method), path, tests::StubReply::json(replyBody));
        const QString url = server.baseUrl().toString() + path + QString::fromLatin1(c.query);

        const Reply reply = send(url, c);
        // A failed ASSERT returns from runTable, so the rows after it are not run.
        ASSERT_TRUE(reply.done);
        EXPECT_TRUE(reply.onMain);
        ASSERT_FALSE(reply.error) << reply.error->localizedDescription.toStdString();
        const auto received = server.requests(path);
        ASSERT_EQ(received.size(), 1);
        const tests::RecordedRequest &r = received.first();

        // The address sent: the caller's query unchanged, then the token when encoded.
        QString query = QString::fromLatin1(c.query).mid(1);
        QByteArray sentBody = c.body.value_or(QByteArray());
        // The M form is built first because a token or an EC step would have to work on the
        // finished body. The key is read after sending, since it appears with the first encoding.
        // Percent-encoding turns the leading "m1:" into "m1%3A".
        if (c.needsMEncode && !sentBody.isEmpty())
            sentBody = "data=" + platform::percentEncode(QString::fromStdString(
                                     *standin::codec::mEncode(sentBody.toStdString(), AFCryptoUtility::currentMKey().toStdString())));
        if (c.tokenAppended) {
            // A GET takes its token from the query text without the question mark; a POST takes it
            // from the body before EC encoding.
            const QByteArray tokenSource = QByteArray(c.method) == "GET" ? query.toUtf8() : sentBody;
            // An empty query becomes "k_ec=<token>", while "ct=1&ac=2" becomes
            // "ct=1&ac=2&k_ec=<token>".
            query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("k_ec=") + token(tokenSource);
        }
        // Comparing the encoded form shows that escapes are kept: "q=a%2Bb" must not arrive as
        // "q=a+b".
        EXPECT_EQ(r.query.query(QUrl::FullyEncoded), query);
        switch (c.bodySent) {
        case BodySent::None: EXPECT_TRUE(r.body.isEmpty()); break;
        case BodySent::AsGiven: EXPECT_EQ(r.body, c.body.value_or(QByteArray())); break;
        case BodySent::MForm: EXPECT_EQ(r.body, sentBody); EXPECT_TRUE(r.body.startsWith("data=m1%3A")); break;
        case BodySent::ECEncoded: EXPECT_EQ(r.body, encoded(sentBody)); break;
        }
        EXPECT_EQ(*reply.data, c.replyDecoded ? kPlainReply : replyBody);
        // The table senders pass no headers of their own, so this and the content type below are
        // the client's defaults.
        EXPECT_EQ(r.header("user-agent"), AFCryptoUtility::getUserAgent());
        if (QByteArray(c.method) == "POST") {
            EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
        }
    }
}

} // namespace

TEST_F(NetworkManagerTest, EncodedRoadTable)
{
    // The bundle has to outlive the table, as the client needs the library both to encode requests
    // and to decode replies.
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    ASSERT_TRUE(AFCryptoUtility::initializeCryptoLibraries());
    // After the body, the values are needsMEncode, canEcEncode, serverEncodes, tokenAppended,
    // bodySent and replyDecoded. The first row reads: no M form, EC allowed, encoded reply, token
    // expected, no body, reply decoded. Request and reply are judged separately: the bare "?" and
    // PUT rows send nothing encoded but still decode the reply, whereas the upload and
    // offline-download rows pass an encoded reply through untouched.
    const QList<Case> cases = {
        {"GET with a query: token appended, reply decoded", "webapi", "GET", "?cid=0&offset=0&q=a%2Bb", {}, false, true, true,
         true, BodySent::None, true},
        {"GET without a query: nothing to encode, sent plain", "webapi", "GET", "", {}, false, true, false, false,
         BodySent::None, false},
        {"GET ending in '?': unchanged, an undecodable reply used raw", "proapi", "GET", "?", {}, false, true, false, false,
         BodySent::None, false},
        {"GET ending in '?': an encoded reply is still decoded", "proapi", "GET", "?", {}, false, true, true, false,
         BodySent::None, true},
        {"POST with a body: body encoded, token after '?'", "proapi", "POST", "", QByteArray("a=1&b=%2B"), false, true, true,
         true, BodySent::ECEncoded, true},
        {"POST with a query: token after '&'", "webapi", "POST", "?ct=1&ac=2", QByteArray("x=1"), false, true, true, true,
         BodySent::ECEncoded, true},
        {"POST without a body: neither encoded nor decoded", "webapi", "POST", "", {}, false, true, true, false,
         BodySent::None, false},
        {"upload host: never encoded", "upload", "GET", "?sha1=ABC", {}, false, true, true, false, BodySent::None, false},
        {"offline-download API host: never encoded", "lixian", "POST", "", QByteArray("u=1"), false, true, true, false,
         BodySent::AsGiven, false},
        {"canEcEncode NO", "webapi", "GET", "?cid=1", {}, false, false, true, false, BodySent::None, false},
        {"M encoding into the data field", "passport", "POST", "", QByteArray("account=1&pw=a+b=c"), true, false, false,
         false, BodySent::MForm, false},
        {"M encoding of an empty body sends it as given", "passport", "POST", "", QByteArray(), true, false, false, false,
         BodySent::None, false},
        {"PUT: nothing encoded, the reply still decoded", "webapi", "PUT", "?x=1", QByteArray("body"), false, true, true,
         false, BodySent::AsGiven, true},
    };
    // The options are set by member name, so the two neighbouring flags cannot be swapped
    // unnoticed.
    runTable(*this, server, cases, [&](const QString &url, const Case &c) {
        return send(url, QString::fromLatin1(c.method), {}, c.body,
                    {.needsMEncode = c.needsMEncode, .canEcEncode = c.canEcEncode});
    });
}

TEST_F(NetworkManagerTest, PlainRoadWithoutTheEncodingLibrary)
{
    nettest::TestBundle bundle(/*withEcVexo=*/false);
    // The server sends plain replies in these rows, because without the library the client has no
    // means of decoding any other.
    const QList<Case> cases = {
        {"GET with a query goes plain", "webapi", "GET", "?cid=0", {}, false, true, false, false, BodySent::None, false},
        {"POST body goes plain", "proapi", "POST", "", QByteArray("a=1"), false, true, false, false, BodySent::AsGiven, false},
        {"M encoding unavailable: body as given", "passport", "POST", "", QByteArray("a=1"), false, false, false, false,
         BodySent::AsGiven, false},
    };
    runTable(*this, server, cases, [&](const QString &url, const Case &c) {
        return send(url, QString::fromLatin1(c.method), {}, c.body,
                    {.needsMEncode = c.needsMEncode, .canEcEncode = c.canEcEncode});
    });
    // needsMEncode without the library: the body goes unencoded.
    server.on("POST", "/passport/m", tests::StubReply::json("{}"));
    send(address("passport", "/m"), "POST", {}, QByteArray("a=1"), {.needsMEncode = true});
    ASSERT_EQ(server.requests("/passport/m").size(), 1);
    // The body arrives without the "data=" wrapper too, so falling back skips the whole M step and
    // not just the encoding.
    EXPECT_EQ(server.requests("/passport/m").first().body, "a=1");
}

TEST_F(NetworkManagerTest, HeadersAndTheLoginCookie)
{
    nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42_a; SEID=s3cr3t"));
    server.on("POST", "/webapi/h", tests::StubReply::json("{}"));
    // Three headers are given, but just the cookie gives way to the signed-in user's; the agent
    // and content type override the client's defaults.
    send(address("webapi", "/h"), "POST",
         {{"Cookie", "mine=1"}, {"User-Agent", "Caller/1"}, {"Content-Type", "text/plain"}}, QByteArray("x"));
    ASSERT_EQ(server.requests("/webapi/h").size(), 1);
    const auto r = server.requests("/webapi/h").first();
    EXPECT_EQ(r.header("cookie"), "UID=42_a; SEID=s3cr3t") << "the user's cookie replaces the caller's";
    EXPECT_EQ(r.header("user-agent"), "Caller/1");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    // Whatever case the caller writes the name in.
    send(address("webapi", "/h"), "POST", {{"cookie", "mine=1"}}, QByteArray("x"));
    // The stub keeps recording on the same path, so the second request is the last of two.
    ASSERT_EQ(server.requests("/webapi/h").size(), 2);
    EXPECT_EQ(server.requests("/webapi/h").last().header("cookie"), "UID=42_a; SEID=s3cr3t");

    // Another server that the configuration does not name never sees the login.
    tests::StubServer foreign;
    // This second server was not passed to pointHostsAt, so its address belongs to no host role.
    foreign.on("GET", "/x", tests::StubReply::json("{}"));
    send(foreign.url("/x").toString(), "GET");
    ASSERT_EQ(foreign.requests("/x").size(), 1);
    EXPECT_TRUE(foreign.requests("/x").first().header("cookie").isEmpty());
}

TEST_F(NetworkManagerTest, CookieSourcesInOrder)
{
    server.on("GET", "/webapi/c", tests::StubReply::json("{}"));
    // Reads the most recent request, so it has to be called after the send it is meant to check.
    auto lastCookie = [&] { return server.requests("/webapi/c").last().header("cookie"); };

    // Last: the cookie store's cookies for the site root and the offline-task host, written back.
    platform::HTTPCookie stored;
    stored.name = "KID";
    stored.value = "k1";
    // The domain has to match the address the webapi role points at, or the store would not offer
    // the cookie for it.
    stored.domain = "127.0.0.1";
    platform::sharedCookieStore()->setCookie(stored);
    send(address("webapi", "/c"), "GET");
    EXPECT_EQ(lastCookie(), "KID=k1");
    EXPECT_EQ(manager()->currentCookie(), QStringLiteral("KID=k1"));
    // From here on the session's own cookie handling would add the stored cookie as well.
    platform::sharedCookieStore()->deleteAllCookies();

    // Before those: the table's cookie.
    manager()->setCommonHeaders({{"Cookie", "CID=c3"}});
    send(address("webapi", "/c"), "GET");
    EXPECT_EQ(lastCookie(), "CID=c3");

    // First of all: the signed-in user's cookie text; a user without one falls through.
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("7"));
    // The user has an identifier but no cookie text yet, which is the case that falls through to
    // the table.
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    send(address("webapi", "/c"), "GET");
    EXPECT_EQ(lastCookie(), "CID=c3") << "no cookie on the user: the next source";
    // The change is made on the user object already in the data centre, and the next request must
    // pick it up without another setCurrentUser.
    user->setCookie(QStringLiteral("UID=7; SEID=x"));
    send(address("webapi", "/c"), "GET");
    EXPECT_EQ(lastCookie(), "UID=7; SEID=x");
}

TEST_F(NetworkManagerTest, SetCookieSkipsPiecesWithTwoEqualsSigns)
{
    // "UID=1_a" splits into a name and a value and is stored. "SEID=b=c" splits into three parts
    // and is left out of the store, though the cookie text the client sends keeps it.
    manager()->setCookie(QStringLiteral("UID=1_a; SEID=b=c"));
    EXPECT_EQ(manager()->currentCookie(), QStringLiteral("UID=1_a; SEID=b=c"));
    const auto cookies = platform::sharedCookieStore()->cookies();
    // Two entries for one name: UID is stored once for the service's domain and once for the
    // stub's address.
    ASSERT_EQ(cookies.size(), 2);
    QStringList domains;
    for (const auto &cookie : cookies) {
        EXPECT_EQ(cookie.name, "UID");
        EXPECT_EQ(cookie.value, "1_a");
        EXPECT_EQ(cookie.path, "/");
        ASSERT_TRUE(cookie.expires);
        // 604800 seconds are seven days; the 60 seconds of slack cover the time the test itself
        // takes.
        EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*cookie.expires)), 604800.0, 60.0);
        domains << cookie.domain;
    }
    // Sorting keeps the check independent of the order in which the store lists its cookies.
    domains.sort();
    EXPECT_EQ(domains, (QStringList{".localhost", "127.0.0.1"}));

    // An empty text is ignored rather than taken as a request to clear; clearing has its own call
    // below.
    manager()->setCookie(QString()); // nothing
    EXPECT_EQ(manager()->currentCookie(), QStringLiteral("UID=1_a; SEID=b=c"));
    manager()->clearAllCookies();
    EXPECT_FALSE(manager()->currentCookie());
    EXPECT_TRUE(platform::sharedCookieStore()->cookies().isEmpty()) << "no copy is left to bring the login back";
}

TEST_F(NetworkManagerTest, Unauthorized401SignsOutOnceAndNotifiesTwiceInOrder)
{
    nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42"));
    // The recorder has to exist before the request, or it would miss the notifications the reply
    // sets off.
    nettest::NotificationRecorder notifications;
    server.on("GET", "/proapi/me", tests::StubReply::json(R"({"state":false})", 401));
    const Reply reply = send(address("proapi", "/me"), "GET");
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->is(AFErrorDomain, 1003));
    EXPECT_EQ(reply.error->localizedDescription, "登录已失效，请重新登录");
    EXPECT_EQ(reply.error->userInfo.value("statusCode").toInt(), 401);
    EXPECT_EQ(reply.error->userInfo.value("reason").toString(), "cookie_expired");
    // Two posts are due: the fixture's sign-out handler sends one without a reason, recorded as
    // "", and the client follows with "cookie_expired".
    ASSERT_TRUE(tests::spinUntil([&] { return notifications.logoutReasons().size() >= 2; }));
    // Waiting on after the second post gives a surplus third one time to arrive and fail the exact
    // comparison.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(notifications.logoutReasons(), (QStringList{QString(), QStringLiteral("cookie_expired")}));
    EXPECT_FALSE(AFDataCenter::sharedDataCenter()->currentUser());
}

TEST_F(NetworkManagerTest, AccountStatusWordsCountOnlyInErrorMembersOrPlainText)
{
    // A reply body with status 200, and whether its content alone should end the session.
    struct StatusCase {
        const char *name;
        QByteArray body;
        bool signsOut;
    };
    const QList<StatusCase> cases = {
        {"a file name in the payload", R"({"state":true,"data":[{"n":"token_expired.txt"}]})", false},
        {"the error member", R"({"state":false,"error":"token_expired"})", true},
        {"the message member", R"({"state":false,"message":"login_expired, sign in"})", true},
        {"an error code text", R"({"state":false,"errcode":"auth_failed"})", true},
        {"a plain-text body", "account_logout", true},
        {"case matters", R"({"error":"TOKEN_EXPIRED"})", false},
        {"a word spelled with an escape", R"({"state":false,"error":"token\u005fexpired"})", true},
        {"an escaped word in the payload", R"({"state":true,"data":[{"n":"token\u005fexpired.txt"}]})", false},
    };
    int i = 0;
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in for every row is needed because a row that signs out leaves no user behind
        // for the next one.
        nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42"));
        nettest::NotificationRecorder notifications;
        const QString path = QStringLiteral("/webapi/s%1").arg(i++);
        server.on("GET", path, tests::StubReply::json(c.body));
        const Reply reply = send(server.baseUrl().toString() + path, "GET");
        // Unlike a 401, a status word in a successful reply ends the session without turning the
        // request into an error.
        EXPECT_FALSE(reply.error);
        EXPECT_EQ(reply.data, c.body) << "the reply is delivered either way";
        // A fixed wait serves both kinds of row: expected posts can arrive, and unwanted ones get
        // the chance to show up.
        tests::spinFor(std::chrono::milliseconds(50));
        if (c.signsOut) {
            // The reason differs from the "cookie_expired" of a 401, so listeners can tell the two
            // causes apart.
            EXPECT_EQ(notifications.logoutReasons(), (QStringList{QString(), QStringLiteral("session_invalid")}));
        } else {
            EXPECT_TRUE(notifications.logoutReasons().isEmpty());
        }
        EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser() == nullptr, c.signsOut);
    }
}

TEST_F(NetworkManagerTest, StatusErrorsInvalidAddressesAndRepliesWithCookies)
{
    // Status errors share code 1002; the number itself is found in the message.
    server.on("GET", "/webapi/e", tests::StubReply::json("{}", 500));
    Reply reply = send(address("webapi", "/e"), "GET");
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(reply.error->localizedDescription, "服务器错误: 500");

    bool called = false;
    platform::OptionalError immediate;
    // The bracket is not closed, so no address can be parsed. The caller gets a null task and a
    // completion run inside the call, which is why nothing spins before the checks.
    const auto task = manager()->sendRequest(QStringLiteral("http://[bad"), "GET", {}, std::nullopt,
                                             [&](const std::optional<QByteArray> &, const platform::OptionalError &e) {
                                                 called = true;
                                                 immediate = e;
                                             });
    EXPECT_EQ(task, nullptr);
    EXPECT_TRUE(called) << "reported before the call returns";
    ASSERT_TRUE(immediate);
    EXPECT_TRUE(immediate->is(AFErrorDomain, 1004));
    EXPECT_EQ(immediate->localizedDescription, "无效的URL");

    // sendRequestWithCookies: any status is a success, with the reply's cookies.
    tests::StubReply withCookies = tests::StubReply::json(R"({"e":1})", 401);
    // The cookie travels with a 401, so the checks below cover the status rule and the cookie
    // parsing in one reply.
    withCookies.headers = {{"Set-Cookie", "DL=abc; Path=/"}};
    server.on("GET", "/download/url", withCookies);
    Reply cookieReply;
    manager()->sendRequestWithCookies(address("download", "/url?pickcode=x"), "GET", {}, std::nullopt, {.needsMEncode = true},
                                      [&](const std::optional<QByteArray> &data, const QList<platform::HTTPCookie> &cookies,
                                          const platform::OptionalError &e) {
                                          cookieReply.data = data;
                                          cookieReply.cookies = cookies;
                                          cookieReply.error = e;
                                          cookieReply.done = true;
                                      });
    ASSERT_TRUE(tests::spinUntil([&] { return cookieReply.done; }));
    // Through send() a 401 becomes error 1003; here judging the status is left to the caller, and
    // the body arrives as sent.
    EXPECT_FALSE(cookieReply.error);
    EXPECT_EQ(cookieReply.data, QByteArray(R"({"e":1})"));
    ASSERT_EQ(cookieReply.cookies.size(), 1);
    EXPECT_EQ(cookieReply.cookies.first().name, "DL");
    EXPECT_EQ(cookieReply.cookies.first().value, "abc");
}

TEST_F(NetworkManagerTest, HttpsUpgradeTestsTheParsedHost)
{
    tests::StubServer secure(/*https=*/true);
    // The stub presents its own certificate, which has to be trusted before the first TLS request
    // or the connection would fail.
    AFNetTestSeams::setTrustedCertificates({secure.certificatePem()});
    secure.on("GET", "/up", tests::StubReply::json(R"({"ok":1})"));
    // "localhost" is the service's domain here: its plain address is upgraded, the query kept.
    const Reply up = send(QStringLiteral("http://localhost:%1/up?next=http://x.example/").arg(secure.port()), "GET");
    ASSERT_FALSE(up.error) << up.error->localizedDescription.toStdString();
    // Arriving at this server shows that the scheme was changed to https while host and port were
    // kept.
    ASSERT_EQ(secure.requests("/up").size(), 1);
    EXPECT_EQ(secure.requests("/up").first().query.queryItemValue("next"), "http://x.example/");

    // A host that merely contains the domain's text is not the service.
    server.on("GET", "/webapi/keep", tests::StubReply::json("{}"));
    // The service's domain appears in the query alone. A plain text search would upgrade this
    // address, and the request would miss the unencrypted stub.
    const Reply kept = send(address("webapi", "/keep?d=localhost"), "GET");
    EXPECT_FALSE(kept.error);
    EXPECT_EQ(server.requests("/webapi/keep").size(), 1);
    AFNetTestSeams::resetSharedState();
}

TEST_F(NetworkManagerTest, HttpsToHttpRedirectIsRefused)
{
    tests::StubServer secure(/*https=*/true);
    AFNetTestSeams::setTrustedCertificates({secure.certificatePem()});
    tests::StubReply redirect = tests::StubReply::text("moved", 302);
    // The target is a working address on the unencrypted stub, so a client that followed it would
    // leave a recorded request there.
    redirect.headers = {{"Location", server.url("/webapi/plain").toString().toUtf8()}};
    secure.on("GET", "/r", redirect);
    server.on("GET", "/webapi/plain", tests::StubReply::json("{}"));
    const Reply reply = send(secure.url("/r").toString(), "GET");
    ASSERT_TRUE(reply.error);
    // The refused redirect comes back as the 302 itself, reported like other unexpected statuses
    // under code 1002.
    EXPECT_TRUE(reply.error->is(AFErrorDomain, 1002));
    EXPECT_EQ(reply.error->localizedDescription, "服务器错误: 302");
    // Checking the error is not enough: the unencrypted address must not have been contacted at
    // all.
    EXPECT_TRUE(server.requests("/webapi/plain").isEmpty());
    AFNetTestSeams::resetSharedState();
}

TEST_F(NetworkManagerTest, FinishedTasksLeaveTheActiveSetAndCleanUpStopsTheClient)
{
    server.on("GET", "/webapi/a", tests::StubReply::json("{}"));
    send(address("webapi", "/a"), "GET");
    // The wait allows for a task that leaves the active set a little after its completion has run.
    ASSERT_TRUE(tests::spinUntil([&] { return manager()->activeRequestCount() == 0; }));

    // After this a send returns null and drops the completion, unlike an invalid address, which
    // returns null but does report an error.
    manager()->cleanupNetworkResources();
    bool called = false;
    EXPECT_EQ(manager()->sendRequest(address("webapi", "/a"), "GET", {}, std::nullopt,
                                     [&](const std::optional<QByteArray> &, const platform::OptionalError &) { called = true; }),
              nullptr);
    // Leaves time for a late completion or a stray request, either of which the next two checks
    // would catch.
    tests::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requests("/webapi/a").size(), 1);

    // The client can be used again afterwards: the same address now answers, and the recorded
    // count goes from 1 to 2.
    manager()->reinitializeSession();
    const Reply again = send(address("webapi", "/a"), "GET");
    EXPECT_FALSE(again.error);
    EXPECT_EQ(server.requests("/webapi/a").size(), 2);
}

TEST_F(NetworkManagerTest, ReleasedClientAnswersDeallocated)
{
    tests::StubReply slow = tests::StubReply::json("{}");
    // The delay of 300 ms keeps the reply outstanding while the client is being released below.
    slow.delay = std::chrono::milliseconds(300);
    server.on("GET", "/webapi/slow", slow);
    Reply reply;
    manager()->sendRequest(address("webapi", "/slow"), "GET", {}, std::nullopt,
                           [&](const std::optional<QByteArray> &data, const platform::OptionalError &e) {
                               reply.data = data;
                               reply.error = e;
                               reply.done = true;
                           });
    // No pointer to the client is kept in this test, as that would hold it alive past the restart
    // and the release would not happen.
    AFNetTestSeams::restartSharedInstances();
    ASSERT_TRUE(tests::spinUntil([&] { return reply.done; }));
    ASSERT_TRUE(reply.error);
    // This error has a domain of its own, "AFNetworkManager" with code -999, so callers can tell
    // it from those under AFErrorDomain.
    EXPECT_TRUE(reply.error->is(QStringLiteral("AFNetworkManager"), -999));
    EXPECT_EQ(reply.error->localizedDescription, "Network manager deallocated");
}

TEST_F(NetworkManagerTest, SecretsNeverReachTheLog)
{
    nettest::TestBundle bundle(/*withEcVexo=*/true);
    AFCryptoUtility::initializeCryptoLibraries();
    // The URL session's per-request trace (off by default) names every header: it is on here, so
    // that what it shows is checked too.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.net.debug=true"));
    // The filter rules are process-wide; the guard resets them even when an ASSERT leaves the test
    // early.
    const auto traceOff = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    nettest::LogCapture log;
    // Signing in after the capture has started means that lines written by the sign-in and by
    // setCookie are checked as well.
    nettest::signInUser(QStringLiteral("42"), QStringLiteral("UID=42_topsecret; SEID=seidsecret"));
    manager()->setCookie(QStringLiteral("UID=42_topsecret; SEID=seidsecret"));
    server.on("GET", "/webapi/l", tests::StubReply::json("{}"));
    // The query makes the client append a k_ec token, which adds one more secret that must stay
    // out of the log.
    send(address("webapi", "/l?cid=0"), "GET");
    // Covers the other entry point, where a secret is passed as a parameter instead of in the
    // cookie.
    request(address("webapi", "/l"), AFHTTPMethodGET, {{"token", "tok_secret_value"}, {"cid", "0"}});
    // Rebuilds the token that the "cid=0" query above was given, so that its exact text can be
    // searched for.
    const QString ecToken = token("cid=0");
    // With no lines captured, the loop below would pass without having checked anything.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Cookie: <"))) << "the trace shows the cookie header, masked";
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains("topsecret")) << line.toStdString();
        EXPECT_FALSE(line.contains("seidsecret")) << line.toStdString();
        EXPECT_FALSE(line.contains("tok_secret_value")) << line.toStdString();
        EXPECT_FALSE(line.contains(ecToken)) << line.toStdString();
    }
}
