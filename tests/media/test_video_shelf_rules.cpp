// The video-shelf page's plain rules: its address, the cookies it copies, where a navigation
// goes and the toolbar's title.
#include "media/windows/AFVideoShelfRules.h"

#include <QHostAddress>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using AFVideoShelfRules::NavigationDecision;

// The rules under test take the service domain and an optional page address from the process
// environment. They see a value changed in the middle of a case, so a case may call qputenv again
// and expect the next call to follow it.
class VideoShelfRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("HALVERN_SERVICE_DOMAIN", "vexo.com");
        qunsetenv("HALVERN_HOST_VIDEOSHELF"); // a stand-in of an earlier case may have set it
    }
    void TearDown() override
    {
        // The environment is shared by the whole test process, so both variables are removed here
        // even when a case set them itself. An earlier value is not put back.
        qunsetenv("HALVERN_SERVICE_DOMAIN");
        qunsetenv("HALVERN_HOST_VIDEOSHELF");
    }

    // The value is derived from the name, so "UID" carries "UID-value" and a mixed-up copy shows.
    // Path, secure flag and expiry keep the type's defaults unless a case sets them.
    static platform::HTTPCookie cookie(const QString &name, const QString &domain)
    {
        platform::HTTPCookie c;
        c.name = name;
        c.value = name + QStringLiteral("-value");
        c.domain = domain;
        return c;
    }
};

TEST_F(VideoShelfRulesTest, ThePageIsAlwaysAskedForOverHttps)
{
    EXPECT_EQ(AFVideoShelfRules::shelfPageURL(), QUrl(QStringLiteral("https://v.vexo.com/storage/videoshelf")));
    // The override is plain http with a port and a path of its own. The port and path must survive
    // in front of /storage/videoshelf, while the scheme still becomes https.
    qputenv("HALVERN_HOST_VIDEOSHELF", "http://127.0.0.1:4431/_role/videoshelf");
    EXPECT_EQ(AFVideoShelfRules::shelfPageURL(),
              QUrl(QStringLiteral("https://127.0.0.1:4431/_role/videoshelf/storage/videoshelf")));
}

TEST_F(VideoShelfRulesTest, OnlyCookiesOfTheServiceDomainAreCopied)
{
    struct Case {
        const char *domain;
        bool copied;
    };
    // A match ignores case and a leading dot, and must begin at a label boundary:
    // "webapi.vexo.com" belongs, while "evilvexo.com" merely ends in the same letters and
    // "vexo.com.evil.net" has the domain in the wrong place. An empty domain belongs to nobody.
    const Case cases[] = {
        {".vexo.com", true},          {"vexo.com", true},
        {"webapi.vexo.com", true},    {".Lixian.VEXO.com", true},
        {"evilvexo.com", false},      {".evilvexo.com", false},
        {"vexo.com.evil.net", false}, {".vexo.com.evil.net", false},
        {"vexo.co", false},           {"", false},
    };
    // Each cookie is named after the list's size before it is added, so C0 belongs to the first
    // row and the loop below can find a row's cookie by its index.
    QList<platform::HTTPCookie> all;
    for (const Case &c : cases)
        all << cookie(QStringLiteral("C%1").arg(all.size()), QString::fromUtf8(c.domain));
    const QList<AFWebCookie> copied = AFVideoShelfRules::serviceCookies(all);
    QStringList names;
    for (const AFWebCookie &c : copied)
        names << c.name;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].domain);
        EXPECT_EQ(names.contains(QStringLiteral("C%1").arg(i)), cases[i].copied);
    }
}

TEST_F(VideoShelfRulesTest, ACopyKeepsEveryFieldAndANumericDomainLosesItsDot)
{
    platform::HTTPCookie uid = cookie(QStringLiteral("UID"), QStringLiteral(".vexo.com"));
    uid.path = QStringLiteral("/storage");
    uid.secure = true;
    uid.expires = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    platform::HTTPCookie session = cookie(QStringLiteral("CID"), QStringLiteral("webapi.vexo.com"));
    // An empty path must come out as "/", checked on the second copy below.
    session.path.clear();
    // Three cookies go in and two come out: the one without a name is dropped, and the others keep
    // their order.
    QList<AFWebCookie> copied
        = AFVideoShelfRules::serviceCookies({uid, session, cookie(QString(), QStringLiteral("vexo.com"))});
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(copied.size(), 2);
    EXPECT_EQ(copied[0].name, QStringLiteral("UID"));
    EXPECT_EQ(copied[0].value, QStringLiteral("UID-value"));
    EXPECT_EQ(copied[0].domain, QStringLiteral(".vexo.com"));
    EXPECT_EQ(copied[0].path, QStringLiteral("/storage"));
    EXPECT_TRUE(copied[0].secure);
    EXPECT_EQ(copied[0].expiry, uid.expires);
    EXPECT_EQ(AFVideoShelfRules::cookieOrigin(copied[0]), QUrl(QStringLiteral("https://vexo.com")));
    EXPECT_EQ(copied[1].domain, QStringLiteral("webapi.vexo.com"));
    EXPECT_EQ(copied[1].path, QStringLiteral("/"));
    EXPECT_FALSE(copied[1].secure);
    EXPECT_FALSE(copied[1].expiry.has_value());
    EXPECT_EQ(AFVideoShelfRules::cookieOrigin(copied[1]), QUrl(QStringLiteral("http://webapi.vexo.com")));

    // With a numeric service domain the leading dot goes from the copied domain itself, whereas
    // ".vexo.com" above kept it.
    qputenv("HALVERN_SERVICE_DOMAIN", "127.0.0.1");
    copied = AFVideoShelfRules::serviceCookies({cookie(QStringLiteral("UID"), QStringLiteral(".127.0.0.1"))});
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0].domain, QStringLiteral("127.0.0.1"));
}

TEST_F(VideoShelfRulesTest, OnlyLinksLeaveTheViewAndOnlyHttpOnesReachTheBrowser)
{
    using Kind = AFWebNavigationKind;
    struct Case {
        const char *url;
        Kind kind;
        NavigationDecision decision;
    };
    // Only the Link kind is judged by its address: the service domain and its subdomains stay in
    // the view, other http and https addresses go to the browser, and any other scheme is
    // cancelled. The last three rows use a foreign host that a link would send to the browser, yet
    // a form, a script or a redirect there is allowed.
    const Case cases[] = {
        {"https://v.vexo.com/storage/videoshelf?view=1", Kind::Link, NavigationDecision::Allow},
        {"http://webapi.VEXO.com/x", Kind::Link, NavigationDecision::Allow},
        {"https://vexo.com/", Kind::Link, NavigationDecision::Allow},
        {"https://example.org/film", Kind::Link, NavigationDecision::OpenInBrowser},
        {"http://example.org/film", Kind::Link, NavigationDecision::OpenInBrowser},
        {"https://evilvexo.com/", Kind::Link, NavigationDecision::OpenInBrowser},
        {"https://vexo.com.evil.net/", Kind::Link, NavigationDecision::OpenInBrowser},
        {"file:///etc/passwd", Kind::Link, NavigationDecision::Cancel},
        {"ftp://example.org/a", Kind::Link, NavigationDecision::Cancel},
        {"mailto:someone@example.org", Kind::Link, NavigationDecision::Cancel},
        {"vexoapp://open?x=1", Kind::Link, NavigationDecision::Cancel},
        {"https://example.org/form", Kind::Form, NavigationDecision::Allow},
        {"https://example.org/script", Kind::Other, NavigationDecision::Allow},
        {"https://example.org/hop", Kind::Redirect, NavigationDecision::Allow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AFVideoShelfRules::decideNavigation(QUrl(QString::fromUtf8(c.url)), c.kind), c.decision);
    }
}

TEST_F(VideoShelfRulesTest, TheToolbarTitleComesFromTheDocumentUnlessTheScriptFailed)
{
    struct Case {
        bool ok;
        QVariant value;
        std::optional<QString> title;
    };
    // An empty string and an invalid QVariant both fall back to the fixed title. A failed script
    // gives no title at all, even though its row carries a text, so ok has to be checked before
    // the value.
    const Case cases[] = {
        {true, QStringLiteral("我的书架"), QStringLiteral("我的书架")},
        {true, QString(), QStringLiteral("视频书架")},
        {true, QVariant(), QStringLiteral("视频书架")},
        {false, QStringLiteral("不该用"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        AFWebScripts::Result result;
        result.ok = c.ok;
        result.value = c.value;
        EXPECT_EQ(AFVideoShelfRules::titleForDocumentTitle(result), c.title);
    }
}

} // namespace
