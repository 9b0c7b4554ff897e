/*
 * Feeds Set-Cookie headers and hand-built cookies to HTTPCookie and CookieStore and checks what is
 * accepted, stored, sent back and written to disk. The parsing tests call
 * cookiesFromSetCookieHeaders directly; the others fill a store and then ask it for its cookies or
 * for the header a request would carry. The request URL counts twice: it supplies the domain and
 * path that a header leaves out, and later it selects the cookies that match. Each store is local
 * to its test, and only the reload test gives it a file.
 */
#include "platform/cookie_store.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QUrl u(const char *text) { return QUrl(QString::fromLatin1(text)); }

TEST(CookieStoreTest, SetCookieParsingTable) {
    struct Case {
        const char *header;
        const char *url;
        bool accepted;
        const char *domain;
        const char *path;
        bool secure;
        bool httpOnly;
        bool session;
    } cases[] = {
        {"UID=abc", "http://www.vexo.test/a/b", true, "www.vexo.test", "/a", false, false, true},
        {"UID=abc; Path=/; Secure; HttpOnly", "https://www.vexo.test/", true, "www.vexo.test", "/", true, true, true},
        {"UID=abc; Domain=.vexo.test; Path=/", "http://www.vexo.test/", true, ".vexo.test", "/", false, false, true},
        {"UID=abc; Domain=vexo.test", "http://www.vexo.test/x", true, ".vexo.test", "/", false, false, true},
        {"UID=abc; Max-Age=3600", "http://vexo.test/", true, "vexo.test", "/", false, false, false},
        {"UID=abc; Expires=Wed, 09 Jun 2100 10:18:14 GMT", "http://vexo.test/", true, "vexo.test", "/", false, false, false},
        // A server cannot set cookies for a domain it does not belong to, nor for a bare TLD.
        {"UID=abc; Domain=other.test", "http://www.vexo.test/", false, "", "", false, false, false},
        {"UID=abc; Domain=.test", "http://www.vexo.test/", false, "", "", false, false, false},
        {"UID=abc; Domain=www.vexo.test", "http://vexo.test/", false, "", "", false, false, false},
        // Public suffixes are shared by unrelated sites: no cookie for all of them.
        {"UID=abc; Domain=co.uk", "https://shop.example.co.uk/", false, "", "", false, false, false},
        {"UID=abc; Domain=.com.cn", "https://www.example.com.cn/", false, "", "", false, false, false},
        {"UID=abc; Domain=github.io", "https://someone.github.io/", false, "", "", false, false, false},
        // The site's own registrable domain under such a suffix is fine.
        {"UID=abc; Domain=example.co.uk", "https://shop.example.co.uk/", true, ".example.co.uk", "/", false, false, true},
        {"UID=abc; Domain=someone.github.io", "https://x.someone.github.io/", true, ".someone.github.io", "/", false, false, true},
        // An IP address sets host-only cookies.
        {"UID=abc", "http://127.0.0.1:8080/", true, "127.0.0.1", "/", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        const auto cookies = HTTPCookie::cookiesFromSetCookieHeaders({QByteArray(c.header)}, u(c.url));
        if (!c.accepted) {
            EXPECT_TRUE(cookies.isEmpty());
            continue;
        }
        ASSERT_EQ(cookies.size(), 1);
        // The size assertion above leaves the test when the list is empty, so first() has an
        // element to return and the reference stays valid while the list lives.
        const HTTPCookie &k = cookies.first();
        EXPECT_EQ(k.name, QStringLiteral("UID"));
        EXPECT_EQ(k.value, QStringLiteral("abc"));
        // The leading dot records where the domain came from. A Domain attribute is stored with a
        // dot whether or not the header wrote one, so vexo.test becomes .vexo.test and covers
        // subdomains; without the attribute the URL's host is kept bare and matches that host
        // alone.
        EXPECT_EQ(k.domain, QString::fromLatin1(c.domain));
        // A missing Path is taken from the URL up to its last slash: /a/b gives /a, while /x
        // leaves nothing before the slash and gives / instead.
        EXPECT_EQ(k.path, QString::fromLatin1(c.path));
        EXPECT_EQ(k.secure, c.secure);
        EXPECT_EQ(k.httpOnly, c.httpOnly);
        EXPECT_EQ(k.isSessionOnly(), c.session);
    }
}

// One array may hold several cookies separated by a newline, which is how Qt's network replies
// join repeated Set-Cookie headers. Two arrays therefore give three cookies, and the request
// header lists them in the order they arrived, with names and values but no attributes.
TEST(CookieStoreTest, SeveralSetCookieValuesAndQtJoinedForm) {
    const auto cookies = HTTPCookie::cookiesFromSetCookieHeaders(
        {QByteArray("A=1; Path=/"), QByteArray("B=2\nC=3; Secure")}, u("https://h.test/"));
    ASSERT_EQ(cookies.size(), 3);
    EXPECT_EQ(HTTPCookie::requestHeaderValue(cookies), QByteArray("A=1; B=2; C=3"));
}

TEST(CookieStoreTest, MaxAgeZeroAndPastExpiresDeleteTheStoredCookie) {
    // Neither header names a path, so it defaults to / from the URL and meets the stored cookie's
    // Path=/; a different path would address another cookie. The new value x must not be stored
    // either, which is why the store has to end up empty.
    for (const char *deleting : {"UID=x; Max-Age=0", "UID=x; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}) {
        SCOPED_TRACE(deleting);
        CookieStore store;
        store.setCookiesFromResponse({"UID=abc; Path=/"}, u("http://vexo.test/"));
        ASSERT_EQ(store.cookies().size(), 1);
        store.setCookiesFromResponse({deleting}, u("http://vexo.test/"));
        EXPECT_TRUE(store.cookies().isEmpty());
    }
}

TEST(CookieStoreTest, MatchingByDomainPathSchemeAndExpiry) {
    CookieStore store;
    auto make = [](const char *name, const char *domain, const char *path, bool secure = false) {
        HTTPCookie c;
        c.name = QString::fromLatin1(name);
        c.value = QStringLiteral("v");
        c.domain = QString::fromLatin1(domain);
        c.path = QString::fromLatin1(path);
        c.secure = secure;
        return c;
    };
    store.setCookie(make("dot", ".vexo.test", "/"));
    store.setCookie(make("host", "vexo.test", "/"));
    store.setCookie(make("api", ".vexo.test", "/api"));
    store.setCookie(make("sec", ".vexo.test", "/", true));
    HTTPCookie old = make("old", ".vexo.test", "/");
    old.expires = QDateTime::currentDateTimeUtc().addSecs(-10);
    store.setCookie(old); // expired: not stored

    struct Case {
        const char *url;
        const char *expected; // names, longest path first
    } cases[] = {
        {"http://vexo.test/", "dot=v; host=v"},
        {"http://www.vexo.test/", "dot=v"},
        {"https://www.vexo.test/api/list", "api=v; dot=v; sec=v"},
        {"http://www.vexo.test/api", "api=v; dot=v"},
        {"http://www.vexo.test/apix", "dot=v"},
        {"http://notvexo.test/", ""},
        {"http://vexo.test.evil/", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(store.cookieHeaderForURL(u(c.url)), QByteArray(c.expected));
    }
}

TEST(CookieStoreTest, ReplaceDeleteByDomainAndDeleteAll) {
    CookieStore store;
    store.setCookiesFromResponse({"A=1; Domain=vexo.test", "B=2"}, u("http://www.vexo.test/"));
    // Name, domain and path all equal those of the first A, so the value changes in place: the
    // header below still has A before B, and the store does not grow.
    store.setCookiesFromResponse({"A=3; Domain=vexo.test"}, u("http://www.vexo.test/")); // replaces A
    store.setCookiesFromResponse({"C=1"}, u("http://other.test/"));
    EXPECT_EQ(store.cookieHeaderForURL(u("http://www.vexo.test/")), QByteArray("A=3; B=2"));
    EXPECT_EQ(store.deleteCookiesForDomain(QStringLiteral("vexo.test")), 2);
    EXPECT_TRUE(store.cookieHeaderForURL(u("http://www.vexo.test/")).isEmpty());
    EXPECT_EQ(store.cookies().size(), 1);
    store.deleteAllCookies();
    EXPECT_TRUE(store.cookies().isEmpty());
}

TEST(CookieStoreTest, PersistentCookiesSurviveAReloadSessionCookiesDoNot) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies.json"));
    {
        // The inner block destroys this store before the file is examined, so anything written on
        // destruction is also in place when the second store loads it.
        CookieStore store(path);
        store.setCookiesFromResponse({"KEEP=1; Max-Age=3600", "GONE=1"}, u("https://vexo.test/"));
    }
    // Cookie values can stand for a login, so neither the group nor others may read the file; the
    // mask picks out those two bits and both must be clear.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    CookieStore reloaded(path);
    const auto cookies = reloaded.cookies();
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies.first().name, QStringLiteral("KEEP"));
}

} // namespace
