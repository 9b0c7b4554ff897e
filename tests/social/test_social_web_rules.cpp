// The plain rules of the signed-in web pages: when a page means an expired login, the community
// page types, and the login cookies handed to a web view's store.
#include "model/AFServiceHosts.h"
#include "social/AFWebLoginExpiry.h"
#include "social/AFZadididPages.h"
#include "ui/hostedweb/AFWebLoginCookies.h"

#include <gtest/gtest.h>

namespace {

// Checks plain functions with tables of inputs, without making a web view. Two tests decide
// whether a finished page or a failed load means an expired login, one maps page types to
// addresses, and one turns name and value pairs into cookies. The address and cookie tests steer
// the code through environment variables, which are removed at the end because the tests of one
// program share its environment.
TEST(WebLoginExpiry, FinishedPagesMeanExpiryOnlyByTitleOrSignInPath)
{
    struct Case {
        const char *url;
        const char *title;
        bool expired;
    };
    // The last rows set the limits: "/auth/x" counts but "/author/1" and "/home/loginhelp" do not,
    // so a path part has to match as a whole. "/SignIn/" shows that case does not matter, and
    // "?next=/login" that the query is not searched.
    const Case cases[] = {
        {"https://vexo.com/home/", "请登录", true},
        {"https://vexo.com/home/", "江湖 - login_expired", true},
        {"https://vexo.com/home/", "登录已过期，请重新登录", true},
        {"https://vexo.com/home/", "token_expired", true},
        {"https://vexo.com/home/", "江湖 - 首页", false},
        {"https://vexo.com/login", "", true},
        {"https://vexo.com/site/login?from=home", "", true},
        {"https://vexo.com/auth/x", "", true},
        {"https://vexo.com/SignIn/", "", true},
        {"https://vexo.com/author/1", "", false},
        {"https://vexo.com/home/loginhelp", "", false},
        {"https://vexo.com/home/?next=/login", "", false},
    };
    for (const Case &c : cases) {
        // Names the failing row by address and title, since several rows share one address.
        SCOPED_TRACE(std::string(c.url) + " | " + c.title);
        EXPECT_EQ(AFWebLoginExpiry::pageShowsExpiredLogin(QUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.title)),
                  c.expired);
    }
}

TEST(WebLoginExpiry, BodyTextIsNotReadAndFailuresNeed401)
{
    // Only the address and title are inputs: a page whose body says "请登录" has neither.
    EXPECT_FALSE(AFWebLoginExpiry::pageShowsExpiredLogin(QUrl(QStringLiteral("https://vexo.com/home/")),
                                                         QStringLiteral("江湖")));
    struct Case {
        int status;
        const char *text;
        bool expired;
    };
    // Either input is enough: status 401 with no text, or status 0 with a text that has "401" or
    // "Unauthorized" in it. 403 is a refusal but no expired login.
    const Case cases[] = {
        {401, "", true},
        {0, "HTTP 401 Unauthorized", true},
        {0, "Unauthorized", true},
        {0, "error 401", true},
        {500, "HTTP 500 Internal Server Error", false},
        {0, "Connection refused", false},
        {403, "Forbidden", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.text);
        EXPECT_EQ(AFWebLoginExpiry::failureMeansExpiredLogin(c.status, QString::fromUtf8(c.text)), c.expired);
    }
}

TEST(ZadididPages, PageTypesPickTheirPathsAndEverythingElseTheHome)
{
    // An http address is set on purpose: the result must come out as https with host, port and the
    // "/site" prefix kept.
    qputenv("HALVERN_HOST_SITE", "http://127.0.0.1:8443/site");
    struct Case {
        qint64 type;
        const char *path;
    };
    // Types 1 to 4 have paths of their own. 0, 5 and -1 stand for the values on either side and
    // give the home path.
    const Case cases[] = {
        {1, "/home/mehome?&js_btn=3&home_type=2&top_select=8"},
        {2, "/home/mehome?&js_btn=16&star_type=0&order=1&top_select=3"},
        {3, "/home/mehome?&js_btn=36&home_type=2&order=1&top_select=9"},
        {4, "/home/userhome"},
        {0, "/home/"},
        {5, "/home/"},
        {-1, "/home/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(AFZadididPages::pathForPageType(c.type), QString::fromLatin1(c.path));
        const QUrl url = AFZadididPages::urlForPageType(c.type);
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.toString(QUrl::RemoveScheme),
                  QStringLiteral("//127.0.0.1:8443/site") + QString::fromLatin1(c.path));
    }
    qunsetenv("HALVERN_HOST_SITE");
}

TEST(WebLoginCookies, SecureSessionCookiesForTheServiceDomain)
{
    struct Case {
        const char *domain;
        const char *cookieDomain;
    };
    // A host name gets a leading dot, which by the older cookie convention covers its subdomains
    // too. An IP address has none and is kept as it is.
    const Case cases[] = {{"vexo.com", ".vexo.com"}, {"localhost", ".localhost"}, {"127.0.0.1", "127.0.0.1"}};
    // The pair with an empty name must be dropped, so three pairs give two cookies.
    const QMap<QString, QString> pairs{{QStringLiteral("UID"), QStringLiteral("u-1")},
                                       {QStringLiteral("SEID"), QStringLiteral("s-2")},
                                       {QString(), QStringLiteral("nameless")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain);
        // Changed on each round, so the domain has to be read anew on each call and not kept from
        // the first.
        qputenv("HALVERN_SERVICE_DOMAIN", c.domain);
        const QList<AFWebCookie> cookies = AFWebLoginCookies::loginCookies(pairs);
        ASSERT_EQ(cookies.size(), 2);
        // Collected by name, so the test does not depend on the order of the cookies.
        QMap<QString, QString> seen;
        for (const AFWebCookie &cookie : cookies) {
            seen.insert(cookie.name, cookie.value);
            EXPECT_EQ(cookie.domain, QString::fromLatin1(c.cookieDomain));
            EXPECT_EQ(cookie.path, QStringLiteral("/"));
            EXPECT_TRUE(cookie.secure);
            // A cookie without an expiry is a session cookie.
            EXPECT_FALSE(cookie.expiry.has_value());
        }
        EXPECT_EQ(seen.value(QStringLiteral("UID")), QStringLiteral("u-1"));
        EXPECT_EQ(seen.value(QStringLiteral("SEID")), QStringLiteral("s-2"));
    }
    qunsetenv("HALVERN_SERVICE_DOMAIN");
}

} // namespace
