// The login cookie reaches only the hosts that accept it, on every road a request can take: the
// request client's sendRequest family, JSON road, object-storage road and file operations, the
// download-address request, a redirect from a service host, the full user information request
// and the feature flags.
#include "app/AFDataCenter.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFLoginCookie.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "platform/url_session.h"
#include "tests/account/test_auth_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QFile>

#include <httplib.h>

#include <atomic>

using authtest::StubAuthTest;

namespace {

// Five pieces joined by a semicolon and one space; loginPiecesIn splits this text at exactly that
// separator, so a change of format here changes what it recognizes.
const QString kLogin = QStringLiteral("UID=42_gate; SEID=gate-secret; CID=gate-cid; KID=gate-kid; user_id=42");
const QString kBaseInfoPath = QStringLiteral("/passport/app/1.0/os_mac/1.0/user/base_info");

// The login's pieces that a Cookie header holds, by name or by value.
QStringList loginPiecesIn(const QString &cookieHeader)
{
    // A piece counts when it equals one of the login's own pieces or merely bears one of the five
    // names, so SEID=other is reported as well as SEID=gate-secret. An empty result means that
    // nothing of the login was found in the header.
    QStringList found;
    for (const QString &piece : cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        const QString name = trimmed.section(QLatin1Char('='), 0, 0);
        if (kLogin.split(QStringLiteral("; ")).contains(trimmed)
            || QStringList{"UID", "SEID", "CID", "KID", "user_id"}.contains(name))
            found << trimmed;
    }
    // Catches the secret value under some other name: X=gate-secret matches no piece and no name,
    // so the whole header is reported instead.
    if (cookieHeader.contains(QLatin1String("gate-secret")) && found.isEmpty())
        found << cookieHeader;
    return found;
}

// Where a road's request is sent.
enum class Target {
    Service,         // a configured service host (the control: the login is expected there)
    Foreign,         // a server on 127.0.0.1 that the configuration does not name
    HttpServiceHost, // the service's domain ("localhost" here) over plain http, not configured
};

// One way of sending a request, kept as plain data so that the test can run it against each
// target. Entries that stop after the sender get the defaults: no https upgrade, and the login
// expected at the service.
struct Road {
    const char *name;
    // Sends one request that ends at `address` and waits for its completion.
    std::function<void(const QUrl &address)> send;
    // The road turns plain-http addresses of the service's domain into https ones.
    bool upgradesServiceDomain = false;
    // Whether the login reaches a configured service host on this road (unset: not this test's
    // concern).
    std::optional<bool> loginAtService = true;
};

class LoginCookieGateTest : public StubAuthTest {
protected:
    void SetUp() override
    {
        StubAuthTest::SetUp();
        for (const char *method : {"GET", "POST", "PUT"}) {
            for (tests::StubServer *stub : {&server, &foreign}) {
                stub->onRaw(QString::fromLatin1(method), QStringLiteral("/gate/.*"), [](const httplib::Request &, httplib::Response &response) {
                    response.status = 200;
                    response.set_content(R"({"flags":[]})", "application/json");
                });
            }
        }
        // The login as every part of the client holds it: the signed-in user, the client's own
        // cookie (its table and the cookie store's copies for the service's domain and the
        // offline-task host, which lives on 127.0.0.1 here).
        auto user = std::make_shared<AFUserInfo>();
        user->setUserID(QStringLiteral("42"));
        user->setCookie(kLogin);
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        // Several roads below, such as the JSON road and the file uploads, are given no Cookie
        // header by the test; a login they carry has to come from the state set here.
        AFNetworkManager::sharedManager()->setCookie(kLogin);
    }

    // The two refused targets share one server and port and differ in the host name; the distinct
    // paths chosen by the caller tell their requests apart.
    QUrl address(Target target, const QString &path) const
    {
        switch (target) {
        case Target::Service:
            return server.url(QStringLiteral("/webapi") + path);
        case Target::Foreign:
            return foreign.url(path);
        case Target::HttpServiceHost:
            return QUrl(QStringLiteral("http://localhost:%1%2").arg(foreign.port()).arg(path));
        }
        return {};
    }

    static std::shared_ptr<AFNetworkManager> client() { return AFNetworkManager::sharedManager(); }
    static QString loginHeader() { return AFLoginCookieHeader(AFDataCenter::sharedDataCenter()->currentUser()); }

    tests::StubServer foreign;
};

// Runs the main loop until the completion has set its flag, for at most 20 seconds. A timeout is
// recorded as a failure but does not end the test.
template <typename Done>
void waitUntil(const Done &done)
{
    EXPECT_TRUE(tests::spinUntil([&] { return done(); }, std::chrono::seconds(20)));
}

} // namespace

// Sends one request for each pair of road and target, 12 roads by 3 targets, and inspects the
// Cookie header that the stub servers recorded, so the check covers what was actually sent and not
// what the client meant to send.
TEST_F(LoginCookieGateTest, OnlyHostsThatAcceptTheLoginReceiveIt)
{
    const QString uploadFile = tests::TempHome::path() + QStringLiteral("/upload.bin");
    {
        QFile file(uploadFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file body");
    }
    auto dataDone = [](bool *done) {
        return [done](const std::optional<QByteArray> &, const platform::OptionalError &) { *done = true; };
    };
    auto resultDone = [](bool *done) { return [done](const QVariant &, const platform::OptionalError &) { *done = true; }; };
    // The completion holds its own share of this flag, so the flag outlives the waiting lambda,
    // and being atomic it may be set on another thread.
    auto storageDone = [](std::shared_ptr<std::atomic<bool>> done) {
        return [done](const QByteArray &, const AFNetworkManager::Headers &, const platform::OptionalError &) { *done = true; };
    };

    const QList<Road> roads = {
        {"sendRequest, the caller's Cookie header",
         [&](const QUrl &to) {
             bool done = false;
             client()->sendRequest(to.toString(), "GET", {{"Cookie", loginHeader()}}, std::nullopt, dataDone(&done));
             waitUntil([&] { return done; });
         },
         true},
        {"sendRequest, lower-case cookie header and no https upgrade",
         [&](const QUrl &to) {
             // With the address left alone, the plain-http request really goes out and arrives, so
             // here the login must be absent from a received header. The lower-case name checks
             // that the gate does not depend on how the header is spelled.
             bool done = false;
             client()->sendRequest(to.toString(), "POST", {{"cookie", loginHeader()}}, QByteArray("a=1"),
                                   {.canModifyUrl = false}, dataDone(&done));
             waitUntil([&] { return done; });
         }},
        {"download address (sendRequestWithCookies)",
         [&](const QUrl &to) {
             bool done = false;
             client()->sendRequestWithCookies(
                 to.toString(), "POST", {{"Cookie", loginHeader()}}, QByteArray("pickcode=x"), {.needsMEncode = true},
                 [&](const std::optional<QByteArray> &, const QList<platform::HTTPCookie> &, const platform::OptionalError &) {
                     done = true;
                 });
             waitUntil([&] { return done; });
         },
         true},
        {"sendRequest redirected by a service host",
         [&](const QUrl &to) {
             // The first hop goes to the service, where the login belongs; the request under test
             // is the second one, made by following Location. The hop is registered again for each
             // target because the address in it changes.
             tests::StubReply redirect = tests::StubReply::text("moved", 302);
             redirect.headers = {{"Location", to.toString().toUtf8()}};
             server.on("GET", "/webapi/hop", redirect);
             bool done = false;
             client()->sendRequest(server.url("/webapi/hop").toString(), "GET", {{"Cookie", loginHeader()}}, std::nullopt,
                                   dataDone(&done));
             waitUntil([&] { return done; });
         }},
        {"JSON road",
         [&](const QUrl &to) {
             bool done = false;
             client()->requestWithURL(to.toString(), AFHTTPMethodGET, {{"cid", "0"}}, resultDone(&done));
             waitUntil([&] { return done; });
         }},
        {"object-storage road",
         [&](const QUrl &to) {
             auto done = std::make_shared<std::atomic<bool>>(false);
             client()->sendRequestWithHeaders(to.toString(), "PUT", {{"Cookie", loginHeader()}, {"Authorization", "OSS id:sig"}},
                                              QByteArray("part"), storageDone(done));
             waitUntil([&] { return done->load(); });
         }},
        {"object-storage upload with progress",
         [&](const QUrl &to) {
             auto done = std::make_shared<std::atomic<bool>>(false);
             client()->sendRequestWithHeaders(to.toString(), "PUT", {{"Cookie", loginHeader()}}, QByteArray("part"),
                                              [](const AFNetworkManager::ProgressRecord &) {}, storageDone(done));
             waitUntil([&] { return done->load(); });
         }},
        {"file upload from data",
         [&](const QUrl &to) {
             bool done = false;
             client()->uploadDataWithURL(to.toString(), QByteArray("data body"), {}, resultDone(&done));
             waitUntil([&] { return done; });
         }},
        {"file upload from a path",
         [&](const QUrl &to) {
             bool done = false;
             client()->uploadFileWithURL(to.toString(), uploadFile, {}, {}, resultDone(&done));
             waitUntil([&] { return done; });
         }},
        {"file download",
         [&](const QUrl &to) {
             bool done = false;
             client()->downloadFileWithURL(to.toString(), tests::TempHome::path() + QStringLiteral("/download.bin"), {},
                                           resultDone(&done));
             waitUntil([&] { return done; });
         }},
        {"full user information (base_info) redirected by the passport host",
         [&](const QUrl &to) {
             // This request's address is fixed, so the target is reached through a redirect from
             // the passport path.
             tests::StubReply redirect = tests::StubReply::text("moved", 302);
             redirect.headers = {{"Location", to.toString().toUtf8()}};
             server.on("GET", kBaseInfoPath, redirect);
             bool done = false;
             auth()->fetchUserBaseInfoWithCookie(
                 AFLoginCookieHeader(AFDataCenter::sharedDataCenter()->currentUser(), AFCookieHeaderForm::CookieText),
                 [&](const std::optional<QVariantMap> &, const platform::OptionalError &) { done = true; });
             waitUntil([&] { return done; });
         }},
        {"feature flags",
         [&](const QUrl &to) {
             bool done = false;
             AFFeatureFlagManager::sharedManager()->loadConfigurationFromRemote(
                 to.toString(), [&](bool, std::optional<platform::Error>) { done = true; });
             waitUntil([&] { return done; });
         },
         false, std::nullopt},
    };

    const QList<QPair<const char *, Target>> targets = {
        {"a configured service host", Target::Service},
        {"a foreign server on 127.0.0.1", Target::Foreign},
        {"the service's domain over plain http", Target::HttpServiceHost},
    };
    int index = 0;
    for (const Road &road : roads) {
        for (const auto &[targetName, target] : targets) {
            SCOPED_TRACE(std::string(road.name) + " -> " + targetName);
            // The running index makes each path unique: the JSON road is the fifth, so its
            // requests go to /gate/12, /gate/13 and /gate/14. A request can then be looked up by
            // path without clearing the servers' records.
            const QString path = QStringLiteral("/gate/%1").arg(index++);
            tests::StubServer &receiver = target == Target::Service ? server : foreign;
            road.send(address(target, path));
            const QString receivedPath = target == Target::Service ? QStringLiteral("/webapi") + path : path;
            const auto received = receiver.requests(receivedPath);

            // The upgraded request speaks https to a port that serves plain http, so no readable
            // request is recorded; an entry here would mean that it went out unencrypted.
            if (target == Target::HttpServiceHost && road.upgradesServiceDomain) {
                EXPECT_TRUE(received.isEmpty()) << "went over https, never in the clear";
                continue;
            }
            // Exactly one request must have arrived, since a road that sent nothing would pass the
            // check for an absent login. The assertion also guards the call of first() below.
            ASSERT_EQ(received.size(), 1);
            const QStringList login = loginPiecesIn(received.first().header("cookie"));
            if (target != Target::Service) {
                EXPECT_TRUE(login.isEmpty()) << login.join(QStringLiteral(" | ")).toStdString();
            } else if (road.loginAtService) {
                // The control: a gate that removed the cookie everywhere would satisfy the refused
                // targets, so the service must be seen to receive it.
                EXPECT_EQ(!login.isEmpty(), *road.loginAtService) << received.first().header("cookie").toStdString();
            }
        }
    }
    // Nothing else that reached the foreign server carried the login either.
    for (const tests::RecordedRequest &r : foreign.requests()) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_TRUE(loginPiecesIn(r.header("cookie")).isEmpty());
    }
}

// Runs the gate directly, without sending anything, and puts the same table through its three
// forms: a bare header text, the client's header map and the platform's header type.
TEST(LoginCookieGate, RemovesACookieHeaderThatCarriesTheLoginWhereTheLoginIsRefused)
{
    // The two variables define which hosts accept the login in this test. The checks in the loop
    // are non-fatal, so the lines that unset them are still reached after a failed row and later
    // tests do not inherit the values.
    qputenv("HALVERN_SERVICE_DOMAIN", "vexo.com");
    qputenv("HALVERN_HOST_WEBAPI", "http://127.0.0.1:9/webapi");
    struct Case {
        const char *name;
        const char *url;
        QString cookie;
        bool kept;
    };
    // The header is kept or dropped as a whole: a=1; user_id=42 loses a=1 too. Names are compared
    // whole, with their case and after trimming, so SEID with spaces around it counts while XUID
    // and uid do not. A name ends at the first equals sign, which is why b=UID=1 is kept. For the
    // configured host the port matters, 9 being accepted and 10 not, and plain http is allowed
    // there, unlike for the host of the service domain.
    const QList<Case> cases = {
        {"https service host", "https://webapi.vexo.com/x", kLogin, true},
        {"configured stand-in", "http://127.0.0.1:9/webapi/x", kLogin, true},
        {"plain http service host", "http://webapi.vexo.com/x", kLogin, false},
        {"foreign host", "https://evil.example/x", kLogin, false},
        {"same address, other port", "http://127.0.0.1:10/x", QStringLiteral("SEID=s"), false},
        {"one login piece among others", "https://evil.example/x", QStringLiteral("a=1; user_id=42"), false},
        {"no login piece", "https://evil.example/x", QStringLiteral("DL=abc; lang=zh"), true},
        {"a name that merely contains a login name", "https://evil.example/x", QStringLiteral("XUID=1"), true},
        {"a login name as a value", "https://evil.example/x", QStringLiteral("a=SEID; b=UID=1"), true},
        {"spaces around a login name", "https://evil.example/x", QStringLiteral("a=1;  SEID =s"), false},
        {"a login name without a value", "https://evil.example/x", QStringLiteral("lang=zh; UID"), false},
        {"empty pieces around a login piece", "https://evil.example/x", QStringLiteral(";; CID=c ;"), false},
        {"only empty pieces", "https://evil.example/x", QStringLiteral(" ; ;= "), true},
        {"names differ by case", "https://evil.example/x", QStringLiteral("uid=1; seid=2"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(AFLoginCookieGate::gatedCookieHeader(url, c.cookie), c.kept ? c.cookie : QString());

        // Spelled in capitals here and in small letters for the next form: removal must not depend
        // on the case of the header's name, and other headers have to survive.
        AFNetworkManager::Headers map{{"Accept", "x"}, {"COOKIE", c.cookie}};
        AFLoginCookieGate::apply(url, map);
        EXPECT_EQ(map.contains("COOKIE"), c.kept);
        EXPECT_EQ(map.value("Accept"), "x");

        platform::HTTPHeaders headers{{"cookie", c.cookie}, {"Accept", "x"}};
        AFLoginCookieGate::apply(url, headers);
        EXPECT_EQ(headers.contains("Cookie"), c.kept);
        EXPECT_EQ(headers.value("Accept"), "x");
    }
    qunsetenv("HALVERN_HOST_WEBAPI");
    qunsetenv("HALVERN_SERVICE_DOMAIN");
}
