#include "platform/host_map.h"
#include "platform/url_session.h"
#include "platform/user_defaults.h"

#include "tests/platform/test_url_session_support.h"
#include "tests/support/main_loop.h"
#include "tools/standin/certificates.h"
#include "tools/standin/http_server.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(HostMapTest, NamesAndSuffixesMapToLoopbackTargetsOnly)
{
    // Entries are split by a comma, a semicolon, a space or a newline here, so one string covers
    // the separators as well as the good and bad targets.
    const QString map = QStringLiteral("api.svc.test=127.0.0.1:8001, *.oss.test=127.0.0.1:8002;"
                                       "*.deep.oss.test=127.0.0.1:8003 evil.test=10.0.0.1:80\n"
                                       "v6.test=[::1]:8004 badport.test=127.0.0.1:0 noport.test=127.0.0.1");
    struct Case {
        const char *host;
        const char *address; // nullptr: not mapped
        int port;
    };
    // The suffix must match at a dot: "evilloss.test" and "bucketoss.test" both end in "oss.test"
    // but not in ".oss.test", so neither is mapped.
    const Case cases[] = {
        {"api.svc.test", "127.0.0.1", 8001},
        {"API.Svc.Test", "127.0.0.1", 8001},
        {"bucket.oss.test", "127.0.0.1", 8002},
        {"a.b.oss.test", "127.0.0.1", 8002},
        {"x.deep.oss.test", "127.0.0.1", 8003}, // the longer suffix wins
        {"oss.test", nullptr, 0},                // a suffix entry does not name the suffix itself
        {"evilloss.test", nullptr, 0},
        {"bucketoss.test", nullptr, 0},
        {"svc.test", nullptr, 0},
        {"evil.test", nullptr, 0},               // not a loopback target
        {"v6.test", "::1", 8004},
        {"badport.test", nullptr, 0},
        {"noport.test", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const std::optional<HostMapTarget> target = hostMapTarget(QString::fromLatin1(c.host), map);
        ASSERT_EQ(target.has_value(), c.address != nullptr);
        if (target) {
            EXPECT_EQ(target->address, QString::fromLatin1(c.address));
            EXPECT_EQ(target->port, c.port);
        }
    }
    EXPECT_FALSE(hostMapTarget(QStringLiteral("api.svc.test"), QString()));
}

TEST(HostMapTest, TheEnvironmentComesBeforeThePreference)
{
    UserDefaults::standardUserDefaults().setString(QStringLiteral("a.test=127.0.0.1:9001"), hostMapPreferenceKey());
    // A variable inherited from the surrounding shell would hide the preference, so it is cleared
    // before the first lookup.
    qunsetenv("HALVERN_HOST_MAP");
    ASSERT_TRUE(hostMapTarget(QStringLiteral("a.test")));
    EXPECT_EQ(hostMapTarget(QStringLiteral("a.test"))->port, 9001);

    qputenv("HALVERN_HOST_MAP", "a.test=127.0.0.1:9002");
    // The preference still says 9001, so getting 9002 shows both that the variable wins and that
    // it is read again after the earlier lookup.
    EXPECT_EQ(hostMapTarget(QStringLiteral("a.test"))->port, 9002);
    qunsetenv("HALVERN_HOST_MAP");
    UserDefaults::standardUserDefaults().removeObject(hostMapPreferenceKey());
    EXPECT_FALSE(hostMapTarget(QStringLiteral("a.test")));
}

// What one request ended with; a status or error code of 0 means that there was no response or no
// error.
struct Fetched {
    bool done = false;
    int status = 0;
    int errorCode = 0;
    QByteArray body;
    QUrl responseUrl;
};

// Runs one request to its end, turning the main loop meanwhile. If 20 seconds pass first, the
// expectation fails and the defaults come back. The result and its mutex are shared with the
// completion handler, so one that runs after such a timeout still writes to live memory.
Fetched fetch(const URLSessionPtr &session, const QUrl &url)
{
    auto out = std::make_shared<Fetched>();
    auto mutex = std::make_shared<std::mutex>();
    auto task = session->dataTask(URLRequest(url), [out, mutex](const QByteArray &data, const URLResponsePtr &response,
                                                                const OptionalError &error) {
        std::lock_guard lock(*mutex);
        out->body = data;
        out->status = response ? response->statusCode : 0;
        out->responseUrl = response ? response->url : QUrl();
        out->errorCode = error ? error->code : 0;
        out->done = true;
    });
    task->resume();
    EXPECT_TRUE(tests::spinUntil([&] {
        std::lock_guard lock(*mutex);
        return out->done;
    }, std::chrono::seconds(20)));
    // The returned copy is made before the lock is released, so a late completion cannot change it
    // halfway.
    std::lock_guard lock(*mutex);
    return *out;
}

// A named host served by an https stand-in on 127.0.0.1 reaches it with verification on: the
// certificate must be issued by a trusted authority for that name and still be valid.
TEST(HostMapTest, MappedHttpsKeepsTheNameForHostAndCertificateCheck)
{
    QTemporaryDir folder;
    const std::optional<standin::CertificateAuthority> authority = standin::CertificateAuthority::create(folder.path());
    ASSERT_TRUE(authority);
    // It issues for the same names as the trusted authority, so in its case only the issuer
    // differs.
    const std::optional<standin::CertificateAuthority> stranger =
        standin::CertificateAuthority::create(folder.path() + QStringLiteral("/stranger"));
    ASSERT_TRUE(stranger);
    const QStringList names{QStringLiteral("oss.test"), QStringLiteral("*.oss.test")};

    struct Case {
        const char *name;
        std::optional<standin::Certificate> certificate;
        bool reaches;
    };
    const Case cases[] = {
        {"issued for the name", authority->issue(names, QStringLiteral("good")), true},
        {"expired", authority->issue(names, QStringLiteral("expired"), {-2 * 24 * 3600, -24 * 3600}), false},
        {"another name", authority->issue({QStringLiteral("other.test")}, QStringLiteral("other")), false},
        {"self-signed", authority->selfSigned(names, QStringLiteral("self")), false},
        {"an authority not trusted", stranger->issue(names, QStringLiteral("stranger")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.certificate);
        standin::HttpServer::Options options;
        options.https = true;
        options.certificate = c.certificate;
        options.keepAliveSeconds = 1;
        standin::HttpServer server(options);
        server.route(QStringLiteral("GET"), QStringLiteral("/object"), [](const httplib::Request &request, httplib::Response &response) {
            // Echoes the Host header, so the body shows which name the client sent after being
            // redirected to 127.0.0.1.
            response.set_content("host=" + request.get_header_value("Host"), "text/plain");
        });
        ASSERT_TRUE(server.start());
        // The port is known only once the server has started, so the map is written after start()
        // and again for each case's new server.
        qputenv("HALVERN_HOST_MAP", QStringLiteral("*.oss.test=127.0.0.1:%1").arg(server.port()).toUtf8());

        URLSessionConfiguration configuration = tests::testConfiguration();
        // Only the first authority is added, which leaves the stranger's and the self-signed
        // certificate without a trusted issuer.
        configuration.additionalCACertificates = {authority->certificatePem()};
        auto session = URLSession::create(configuration);
        const QUrl url(QStringLiteral("https://bucket-1.oss.test/object"));
        const Fetched fetched = fetch(session, url);
        if (c.reaches) {
            EXPECT_EQ(fetched.errorCode, 0);
            EXPECT_EQ(fetched.status, 200);
            EXPECT_EQ(fetched.body, QByteArray("host=bucket-1.oss.test"));
            // The response reports the URL that was asked for, not the loopback address and port
            // that were really contacted.
            EXPECT_EQ(fetched.responseUrl, url);
            EXPECT_EQ(server.requests().size(), 1);
        } else {
            EXPECT_EQ(fetched.errorCode, URLErrorServerCertificateUntrusted);
            // The certificate is refused during the TLS handshake, before any HTTP request is
            // sent, so the server must have recorded none.
            EXPECT_TRUE(server.requests().isEmpty());
        }
        session->invalidateAndCancel();
        qunsetenv("HALVERN_HOST_MAP");
    }
}

TEST(HostMapTest, MappedPlainHttpCarriesTheNameAndPort)
{
    standin::HttpServer::Options options;
    options.keepAliveSeconds = 1;
    standin::HttpServer server(options);
    server.route(QStringLiteral("GET"), QStringLiteral("/x"), [](const httplib::Request &request, httplib::Response &response) {
        response.set_content(request.get_header_value("Host"), "text/plain");
    });
    ASSERT_TRUE(server.start());
    qputenv("HALVERN_HOST_MAP", QStringLiteral("api.svc.test=127.0.0.1:%1").arg(server.port()).toUtf8());
    auto session = URLSession::create(tests::testConfiguration());
    // The map looks at the host name alone: both addresses reach the same server, although one
    // implies port 80 and the other names 8080.
    for (const char *address : {"http://api.svc.test/x", "http://api.svc.test:8080/x"}) {
        SCOPED_TRACE(address);
        const QUrl url(QString::fromLatin1(address));
        const Fetched fetched = fetch(session, url);
        EXPECT_EQ(fetched.status, 200);
        // QUrl::port() gives -1 when the URL names no port, and the Host header then carries the
        // bare name; with 8080 in the URL it carries "api.svc.test:8080", never the server's real
        // port.
        EXPECT_EQ(fetched.body, url.port() == -1 ? QByteArray("api.svc.test") : QByteArray("api.svc.test:8080"));
        EXPECT_EQ(fetched.responseUrl, url);
    }
    session->invalidateAndCancel();
    qunsetenv("HALVERN_HOST_MAP");
}

} // namespace
