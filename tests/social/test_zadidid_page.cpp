// The community web page against the stand-in's "/home/" pages over https: cookies before the
// load, the layout scripts on the site's markup, page types and an expired login.
#include "tests/social/social_fixture.h"

#include "social/AFZadididWebViewController.h"
#include "tests/support/screenshot.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QPointer>

using namespace socialtest;

namespace {

class ZadididPageTest : public SignedInWebTest {
protected:
    QWebEngineView *show(AFZadididWebViewController &controller)
    {
        QWidget *root = controller.view();
        root->show();
        // Found by object name. The result is null if there is no such view, which is why tests
        // check it or wait on it before going on.
        return root->findChild<QWebEngineView *>(QStringLiteral("zadididWebEngineView"));
    }

    // Keeps the site requests whose path contains "/home/", in the order recorded, so the page's
    // other resources do not disturb the counts and the last entry is the newest load.
    QList<standin::RecordedRequest> homeLoads()
    {
        QList<standin::RecordedRequest> found;
        for (const standin::RecordedRequest &r : requestsOf(QStringLiteral("site")))
            if (r.path.contains(QStringLiteral("/home/")))
                found << r;
        return found;
    }

    // Asks for the computed style, which includes what style sheets do and not just the element's
    // own attribute. An absent element gives 'missing', so a removed element is not mistaken for a
    // hidden one.
    static QString display(QWebEngineView *view, const char *id)
    {
        return evaluate(view, QStringLiteral("(function(){var e=document.getElementById('%1');"
                                             "return e ? getComputedStyle(e).display : 'missing';})()")
                                  .arg(QString::fromLatin1(id)))
            .toString();
    }
};

TEST_F(ZadididPageTest, SignedInTheSiteKeepsOnlyItsMainColumn)
{
    AFZadididWebViewController controller;
    QWebEngineView *view = show(controller);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(controller.view()->size(), QSize(1200, 800));
    EXPECT_EQ(controller.webView()->view(), view);
    ASSERT_TRUE(waitForLoaded(view, QStringLiteral("master")));
    // The side bar the page adds 0.3 s after loading is hidden as it arrives.
    ASSERT_TRUE(waitForLoaded(view, QStringLiteral("lateSidebar")));
    // Leaves the layout scripts time to act on the side bar that has just arrived.
    tests::spinFor(300ms);

    for (const char *hidden : {"frameSidebar", "mainSidebar", "leftNav", "lateSidebar", "floatButton", "upgrade"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(display(view, hidden), QStringLiteral("none"));
    }
    EXPECT_EQ(display(view, "master"), QStringLiteral("block"));
    // Both widths are read in one script, so they belong to the same layout.
    const QVariantList widths = evaluate(view, QStringLiteral(
        "[document.getElementById('master').getBoundingClientRect().width,"
        " document.getElementById('main').getBoundingClientRect().width]")).toList();
    ASSERT_EQ(widths.size(), 2);
    // The main column is 30 pixels narrower than its container. The tolerance of 1 allows for
    // fractional widths.
    EXPECT_NEAR(widths[0].toDouble(), widths[1].toDouble() - 30, 1.0);
    EXPECT_EQ(evaluate(view, QStringLiteral("!!document.getElementById('zadidid-layout-style')")).toBool(), true);

    // One load, with the login cookies; an empty feed saying "请登录" in its text is no expiry.
    ASSERT_EQ(homeLoads().size(), 1);
    EXPECT_FALSE(homeLoads().constFirst().header(QStringLiteral("Cookie")).isEmpty());
    // Proves that the words for signing in really stand in the body, without which the next check
    // would show nothing.
    EXPECT_TRUE(evaluate(view, QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("请登录")));
    EXPECT_TRUE(logoutReasons.isEmpty());
    EXPECT_NE(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    tests::screenshot(controller.view(), QStringLiteral("zadidid-page"));
}

TEST_F(ZadididPageTest, PageTypesLoadTheirSections)
{
    const QString userID = AFDataCenter::sharedDataCenter()->currentUser()->userID().toString();
    // Added before the first load, so that the sections loaded below can show this post.
    standin::SocialStandin::addPost(service(), userID, QStringLiteral("第一条动态"));
    AFZadididWebViewController controller;
    QWebEngineView *view = show(controller);
    ASSERT_TRUE(waitForLoaded(view, QStringLiteral("master")));
    struct Case {
        qint64 type;
        const char *section;
        const char *path;
    };
    // 5 and -1 are unknown types and load the same page as 0.
    const Case cases[] = {{1, "关注", "/home/mehome"}, {4, "我的主页", "/home/userhome"},
                          {0, "首页", "/home/"},      {5, "首页", "/home/"},
                          {-1, "首页", "/home/"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Empties the log, so the loads found below belong to this page type.
        service().clearRequests();
        // The heading of the page shown before goes, so only the new load can bring one back.
        evaluate(view, QStringLiteral("document.getElementById('section').textContent = ''"));
        controller.loadZadididPage(c.type);
        // The number asked for is kept as given, even for 5 and -1, where the home page is loaded.
        EXPECT_EQ(controller.currentPageType(), c.type);
        // While the new document is loading the element may not exist yet. The script then gives
        // an empty text, and the polling goes on.
        ASSERT_TRUE(tests::spinUntil([&] {
            return evaluate(view, QStringLiteral("document.getElementById('section') ? "
                                                 "document.getElementById('section').textContent : ''"))
                       .toString() == QString::fromUtf8(c.section);
        }, 15s));
        ASSERT_FALSE(homeLoads().isEmpty());
        EXPECT_TRUE(homeLoads().constLast().path.endsWith(QString::fromLatin1(c.path)));
        EXPECT_FALSE(homeLoads().constLast().header(QStringLiteral("Cookie")).isEmpty());
        EXPECT_TRUE(evaluate(view, QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("第一条动态")));
    }
    EXPECT_TRUE(logoutReasons.isEmpty());
}

TEST_F(ZadididPageTest, ARedirectToSignInSignsOutAndForgetsTheCookies)
{
    tests::AlertAnswerer answerer;
    standin::authStandin(service()).endAllSessions();
    AFZadididWebViewController controller;
    QWebEngineView *view = show(controller);
    ASSERT_NE(view, nullptr);
    // Signing out reports twice, first with an empty reason and then with the web view's own.
    // Waiting for one entry could read the list too early.
    ASSERT_TRUE(tests::spinUntil([&] { return logoutReasons.size() >= 2; }, 15s));
    EXPECT_EQ(logoutReasons, (QStringList{QString(), QStringLiteral("webview_cookie_expired")}));
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    EXPECT_EQ(view->title(), QStringLiteral("请登录"));
    // The sign-out must happen without an alert. The answerer would have noted one in this list.
    EXPECT_TRUE(answerer.shown.isEmpty());
    // The web view's cookie store is changed asynchronously, so the login cookie's removal is
    // polled and not checked once.
    ASSERT_TRUE(tests::spinUntil([&] {
        for (const QNetworkCookie &c : storedCookies(view))
            if (c.name() == "UID")
                return false;
        return true;
    }, 10s));
}

} // namespace
