/*
 * Runs local HTTP servers inside the test process and checks them from outside, by sending real
 * httplib requests and comparing the answers with what each server recorded. The plain GETs and
 * POSTs go through one helper that turns a missing response into status -1, so a stopped server
 * can be told from one that answers with an error. The service tests take addresses from a started
 * service, append a status path to them, and then read the request log to see which role each
 * request was counted under. The https test creates an authority first, since the service needs
 * its issued certificate in the options before it is built.
 */
#include "tests/support/stub_server.h"
#include "tools/standin/certificates.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

// The status stays -1 when no response came at all, a value no HTTP answer can have.
struct Fetched {
    int status = -1;
    std::string body;
};

// Any method other than "POST" is sent as a GET, and the body is then dropped. The client gets
// only scheme, host and port; path and query travel as the request target.
Fetched fetch(const QUrl &url, const std::string &method = "GET", const std::string &body = {},
              const httplib::Headers &headers = {})
{
    const std::string origin = QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(url.port()).toStdString();
    httplib::Client client(origin);
    // The https pass uses a certificate the client has no authority for. With the check on, the
    // request would end without a response and show up as -1.
    client.enable_server_certificate_verification(false);
    // Path and query stay percent-encoded. If "a%2Bb" were decoded here, the server would receive
    // "a+b" and could read the plus as a space.
    const std::string target = url.path(QUrl::FullyEncoded).toStdString()
                               + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toStdString() : "");
    httplib::Result result = method == "POST" ? client.Post(target, headers, body, "application/x-www-form-urlencoded")
                                              : client.Get(target, headers);
    if (!result)
        return {};
    return {result->status, result->body};
}

TEST(StubServer, AnswersScriptsAndRecordsWhatItReceived)
{
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        tests::StubServer server(https);
        ASSERT_NE(server.port(), 0);
        EXPECT_EQ(server.baseUrl().scheme(), https ? "https" : "http");
        EXPECT_EQ(!server.certificatePem().isEmpty(), https);
        // The handler answers 201 rather than the usual 200, so the status below shows that the
        // script's own value got through. Body and query value are both echoed.
        server.on("POST", "/api/echo", [](const tests::RecordedRequest &r) {
            return tests::StubReply::text("got " + r.body + " q=" + r.queryValue("q").toUtf8(), 201);
        });

        Fetched reply = fetch(server.url("/api/echo?q=a%2Bb"), "POST", "x=1", {{"X-Test", "yes"}});
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(reply.body, "got x=1 q=a+b");
        // A path without a script gets 404 but is still recorded, which is why the unfiltered list
        // below holds two requests and the filtered one a single entry.
        EXPECT_EQ(fetch(server.url("/unscripted")).status, 404);

        const auto received = server.requests("/api/echo");
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].method, "POST");
        // Sent as "X-Test" and looked up in lower case, since header names do not depend on case.
        EXPECT_EQ(received[0].header("x-test"), "yes");
        EXPECT_EQ(received[0].body, "x=1");
        EXPECT_EQ(server.requests().size(), 2);
    }
}

TEST(StubServer, SequencesRepeatTheirLastReplyAndRawRoutesComeFirst)
{
    tests::StubServer server;
    // Two replies serve three requests: "one", then "two" with status 500, then "two" again
    // because the last reply repeats.
    server.onSequence("GET", "/seq", {tests::StubReply::text("one"), tests::StubReply::text("two", 500)});
    server.on("GET", "/raw/x", tests::StubReply::text("scripted"));
    // The pattern also matches "/raw/x", which was scripted just before. The raw answer must win
    // although it was registered later.
    server.onRaw("GET", "/raw/.*", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("raw", "text/plain");
    });
    EXPECT_EQ(fetch(server.url("/seq")).body, "one");
    const Fetched second = fetch(server.url("/seq"));
    EXPECT_EQ(second.status, 500);
    EXPECT_EQ(fetch(server.url("/seq")).body, "two");
    EXPECT_EQ(fetch(server.url("/raw/x")).body, "raw");
}

TEST(VexoService, ServesEveryRoleOnSharedOrSeparatePorts)
{
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate ports" : "one port");
        standin::VexoService service({.separatePorts = separate});
        ASSERT_TRUE(service.start());
        const QStringList env = service.environment();
        EXPECT_EQ(env.filter(QStringLiteral("HALVERN_HOST_")).size(), standin::VexoService::roles().size());
        // Besides the hosts, the public half of the service's update key.
        EXPECT_EQ(env.size(), standin::VexoService::roles().size() + 1);
        // Together with the two counts above, this leaves no room for any other variable: one per
        // role, plus this key.
        EXPECT_EQ(env.filter(QStringLiteral("HALVERN_UPDATE_PUBLIC_KEY=")).size(), 1);
        for (const QString &role : {QStringLiteral("passport"), QStringLiteral("webapi")}) {
            QUrl url = service.baseUrl(role);
            EXPECT_EQ(url.host(), "127.0.0.1");
            // The base address may have a path of its own, so the status path is appended to it.
            // On one port that path is what tells the two roles apart.
            url.setPath(url.path() + QStringLiteral("/_standin/status"));
            const Fetched reply = fetch(url);
            ASSERT_EQ(reply.status, 200);
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
            EXPECT_EQ(body.value("role").toString(), role);
        }
        const auto log = service.requests();
        ASSERT_EQ(log.size(), 2);
        QStringList roles;
        for (const auto &r : log) {
            roles << r.role;
            EXPECT_EQ(r.path, "/_standin/status");
        }
        // Sorted so that the comparison does not depend on the order of the log.
        roles.sort();
        EXPECT_EQ(roles, (QStringList{"passport", "webapi"}));
        service.stop();
        // The base address can still be asked for after the stop, but nothing answers there any
        // more.
        EXPECT_EQ(fetch(service.baseUrl("passport")).status, -1);
    }
}

// The roles a client always asks for over https get a server of their own, whose certificate an
// authority vouches for under the address the client is given (an IP address named as one).
TEST(VexoService, ServesTheHttpsRolesOnAServerOfTheirOwn)
{
    QTemporaryDir folder;
    const auto authority = standin::CertificateAuthority::create(folder.path());
    ASSERT_TRUE(authority);
    standin::VexoService::Options options;
    options.httpsRoles = {QStringLiteral("site"), QStringLiteral("vip")};
    options.certificate = authority->issue({QStringLiteral("127.0.0.1")}, QStringLiteral("pages"));
    ASSERT_TRUE(options.certificate);
    // A web engine matches an address only against the certificate's IP entries.
    const QSslCertificate leaf(options.certificate->certificatePem, QSsl::Pem);
    EXPECT_EQ(leaf.subjectAlternativeNames().values(QSsl::IpAddressEntry), QStringList{"127.0.0.1"});
    EXPECT_TRUE(leaf.subjectAlternativeNames().values(QSsl::DnsEntry).isEmpty());
    standin::VexoService service(options);
    ASSERT_TRUE(service.start());

    const QUrl site = service.baseUrl(QStringLiteral("site"));
    const QUrl vip = service.baseUrl(QStringLiteral("vip"));
    const QUrl passport = service.baseUrl(QStringLiteral("passport"));
    EXPECT_EQ(site.scheme(), "https");
    EXPECT_EQ(vip.port(), site.port());
    EXPECT_EQ(passport.scheme(), "http");
    EXPECT_NE(passport.port(), site.port());
    EXPECT_TRUE(service.environment().contains(QStringLiteral("HALVERN_HOST_SITE=") + site.toString()));

    // The authority keeps its certificate in its folder.
    const QString authorityFile = folder.filePath(QStringLiteral("authority.pem"));
    // Checked as a client checks it: chain and name.
    auto statusOf = [&](const QUrl &base) {
        httplib::Client client(QStringLiteral("%1://%2:%3").arg(base.scheme(), base.host()).arg(base.port()).toStdString());
        client.enable_server_certificate_verification(true);
        client.set_ca_cert_path(authorityFile.toStdString());
        const httplib::Result result = client.Get((base.path() + QStringLiteral("/_standin/status")).toStdString());
        return result ? result->status : -1;
    };
    EXPECT_EQ(statusOf(site), 200);
    EXPECT_EQ(statusOf(passport), 200);
    // A role is answered only by its own server.
    QUrl misplaced = site;
    // This keeps the scheme and port of the https server but carries the path of a role served
    // elsewhere. The 404 is logged under "passport", so that role appears twice in the list below.
    misplaced.setPath(passport.path());
    EXPECT_EQ(statusOf(misplaced), 404);

    // A request no route takes is recorded once its answer has gone: the client may be back first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for at most five seconds. If the third record never comes, the loop ends
    // and the comparison below fails instead of the test hanging.
    while (service.requests().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QStringList roles;
    for (const auto &request : service.requests())
        roles << request.role;
    roles.sort();
    EXPECT_EQ(roles, (QStringList{"passport", "passport", "site"}));
}

} // namespace

namespace {

// A stop that comes right after the start must still end the server's accept loop.
TEST(HttpServer, StopsRightAfterStarting)
{
    // Whether the stop overtakes the accept loop depends on thread timing, so one round could pass
    // by luck; each of the twenty uses a new server.
    for (int i = 0; i < 20; ++i) {
        standin::HttpServer server;
        ASSERT_TRUE(server.start());
        server.stop();
        EXPECT_FALSE(server.isRunning());
    }
}

} // namespace
