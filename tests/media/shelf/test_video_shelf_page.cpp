// The video-shelf page against the stand-in's shelf page over https: the cookies copied before
// the one load, the toolbar, the link policy, new windows, the page's dialogs, the panel-hiding
// script, failures and the delegate.
#include "media/windows/AFVideoShelfWebViewController.h"

#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "platform/test_seams.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/manual_timer_source.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_videoshelf.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkCookie>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The finished counter doubles as the tests' measure of progress: it adds up over all loads
// reported to one delegate, and the waits compare it with a total.
struct RecordingDelegate : AFVideoShelfWebViewControllerDelegate {
    int closed = 0;
    int finished = 0;
    QList<platform::Error> failures;
    void videoShelfWebViewControllerDidClose(AFVideoShelfWebViewController *) override { ++closed; }
    void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *, const platform::Error &e) override
    {
        failures << e;
    }
    void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *) override { ++finished; }
};

class VideoShelfPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stand-in's own certificate accepted.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
        // The toolbar's symbols come from the source tree's Resources.
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        // The service must be running over https before a page is made, because making a page
        // starts its first load.
        standin::VexoService::Options options;
        options.https = true;
        signedIn = std::make_unique<tests::SignedInService>(options);
        ASSERT_TRUE(signedIn->start());
        qputenv("HALVERN_SERVICE_DOMAIN", "127.0.0.1");
        // The login as the process keeps it after a sign-in: the service's cookies in its store.
        loginCookie = AFDataCenter::sharedDataCenter()->currentUser()->cookie();
        AFNetworkManager::sharedManager()->setCookie(loginCookie);
    }

    // The page goes first, while the service it talks to still stands. The event loop then gets 10
    // ms to run what the destruction posted, and after that the service is taken down.
    void TearDown() override
    {
        controller.reset();
        tests::spinFor(10ms);
        signedIn.reset();
        qunsetenv("HALVERN_SERVICE_DOMAIN");
    }

    // A page hosted in a window of its own, as a test window hosts it.
    AFVideoShelfWebViewController &makePage(platform::ui::TimerSource *timers = nullptr)
    {
        // Links meant for the default browser land in a list, so no browser starts during a test.
        // The delegate is the one held at the time of the call, so a test that wants a fresh one
        // must replace it before making the page. Making a second page destroys the first one once
        // the new one is built.
        AFVideoShelfWebViewController::Options options;
        options.openURL = [this](const QUrl &url) { opened << url; };
        options.timerSource = timers;
        controller = std::make_unique<AFVideoShelfWebViewController>(options);
        controller->setDelegate(delegate);
        QWidget *root = controller->view();
        root->resize(1200, 800);
        root->show();
        return *controller;
    }

    QWebEngineView *webView() const
    {
        return controller->view()->findChild<QWebEngineView *>(QStringLiteral("videoShelfWebView"));
    }
    template <class T>
    T *control(const char *name) const
    {
        return controller->view()->findChild<T *>(QString::fromLatin1(name));
    }

    // Counts loads of the shelf document alone: the role and the end of the path must both match,
    // so other requests to the service don't disturb the expected totals.
    QList<standin::RecordedRequest> shelfLoads() const
    {
        QList<standin::RecordedRequest> loads;
        for (const standin::RecordedRequest &r : signedIn->service.requests())
            if (r.role == QStringLiteral("videoshelf") && r.path.endsWith(QStringLiteral("/storage/videoshelf")))
                loads << r;
        return loads;
    }

    // The script runs in another process and answers through a callback, so the event loop is spun
    // until the value arrives. Without an answer in 5 seconds the result is an invalid QVariant,
    // which callers read as an empty string, false or an empty list.
    QVariant evaluate(const QString &script) const
    {
        QVariant result;
        bool done = false;
        webView()->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        tests::spinUntil([&] { return done; }, 5s);
        return result;
    }

    // Empty both when the element is missing and when it has no text; the back test relies on this
    // to recognise the shelf's first page.
    QString pageView() const
    {
        return evaluate(
                   QStringLiteral("document.getElementById('view') ? document.getElementById('view').textContent : ''"))
            .toString();
    }

    // The count is a total since the delegate was created, not a number of further loads: after
    // the first load, a refresh is awaited with 2. Requiring that no load is running keeps a test
    // from reading a page that is being replaced.
    bool waitForFinishedLoads(int count) const
    {
        return tests::spinUntil([&] { return delegate->finished >= count && !controller->isLoading(); }, 20s);
    }

    // The zero timeout lets the script return before the click happens. A confirm box opened by a
    // direct click would hold up the script, and with it the wait for its result, until someone
    // answered.
    void clickElement(const QString &id) const
    {
        evaluate(QStringLiteral("setTimeout(function () { document.getElementById('%1').click(); }, 0)").arg(id));
    }

    // A real click on the element, repeated until `reacted` holds (the view takes input once it
    // has drawn its first frame); false when the page never reacted.
    bool realClick(const QString &id, const std::function<bool()> &reacted) const
    {
        // The script gives the centre of the element: with left 20 and width 100, x is 70. If the
        // element is missing the script fails, the list is empty and the size check below returns
        // false.
        QWebEngineView *view = webView();
        const QVariantList rect
            = evaluate(QStringLiteral("(function(){var r=document.getElementById('%1')"
                                      ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                           .arg(id))
                  .toList();
        if (rect.size() != 2)
            return false;
        // Five attempts of up to 3 seconds each, so a page that doesn't react costs about 15
        // seconds.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The web view hands its input to an inner widget, its focus proxy, so the click has
            // to be sent there; the view itself is the fallback.
            QWidget *input = view->focusProxy() ? view->focusProxy() : view;
            QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(rect[0].toInt(), rect[1].toInt()));
            if (tests::spinUntil(reacted, 3s))
                return true;
        }
        return false;
    }

    std::unique_ptr<tests::SignedInService> signedIn;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<AFVideoShelfWebViewController> controller;
    QList<QUrl> opened;
    QString loginCookie;
};

TEST_F(VideoShelfPageTest, OnlyServiceCookiesAreCopiedAndTheFirstLoadCarriesTheLogin)
{
    // Cookies of other hosts in the process's store stay out of the page's profile.
    platform::HTTPCookie foreign;
    foreign.name = QStringLiteral("ForeignShelfCookie");
    foreign.value = QStringLiteral("f1");
    foreign.domain = QStringLiteral("localhost");
    platform::HTTPCookie lookalike = foreign;
    lookalike.name = QStringLiteral("LookalikeShelfCookie");
    // Ends in the service's domain as text but is not a subdomain of it, so a bare "ends with"
    // comparison would wrongly let it through.
    lookalike.domain = QStringLiteral(".evil127.0.0.1");
    platform::sharedCookieStore()->setCookies({foreign, lookalike});

    QList<QNetworkCookie> stored;
    makePage();
    // Connected before the event loop is spun again, to record the cookies that the store reports
    // during the load.
    QObject::connect(webView()->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, controller.get(),
                     [&](const QNetworkCookie &c) { stored << c; });
    ASSERT_TRUE(waitForFinishedLoads(1));
    // Leaves time for a second load or a late cookie to show up, which gives the count of exactly
    // one its meaning.
    tests::spinFor(300ms);

    const QList<standin::RecordedRequest> loads = shelfLoads();
    ASSERT_EQ(loads.size(), 1);
    const QString header = loads.constFirst().header(QStringLiteral("Cookie"));
    const QMap<QString, QString> pairs = AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary();
    // Keeps the loop below from passing on an empty set of login cookies.
    ASSERT_TRUE(pairs.contains(QStringLiteral("UID")));
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(header.contains(it.key() + QLatin1Char('=') + it.value())) << header.toStdString();
    }
    EXPECT_FALSE(header.contains(QStringLiteral("ForeignShelfCookie")));
    EXPECT_FALSE(header.contains(QStringLiteral("LookalikeShelfCookie")));
    for (const QNetworkCookie &c : stored) {
        SCOPED_TRACE(c.name().toStdString());
        EXPECT_NE(c.name(), QByteArray("ForeignShelfCookie"));
        EXPECT_NE(c.name(), QByteArray("LookalikeShelfCookie"));
    }
    // The page knew the user.
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('greeting').textContent")).toString(),
              QStringLiteral("演示用户 的书架"));
}

TEST_F(VideoShelfPageTest, WithoutCookiesThePageStillLoadsSignedOut)
{
    // Has to come before the page is made, because the cookies are copied ahead of its first load.
    platform::sharedCookieStore()->deleteAllCookies();
    makePage();
    ASSERT_TRUE(waitForFinishedLoads(1));
    ASSERT_EQ(shelfLoads().size(), 1);
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('greeting').textContent")).toString(),
              QStringLiteral("请登录"));
}

TEST_F(VideoShelfPageTest, TheToolbarFollowsLoadingAndTheDocumentTitle)
{
    signedIn->tree->addFile(QStringLiteral("0"), QStringLiteral("假期.mp4"), 1000);
    makePage();
    auto *title = control<QLabel>("videoShelfTitleLabel");
    auto *reload = control<platform::ui::Button>("videoShelfRefreshButton");
    auto *spinner = control<platform::ui::ProgressIndicator>("videoShelfLoadingIndicator");
    ASSERT_TRUE(title && reload && spinner);
    ASSERT_NE(control<platform::ui::Button>("videoShelfBackButton"), nullptr);
    ASSERT_NE(control<platform::ui::Button>("videoShelfCloseButton"), nullptr);
    // Read before the event loop runs, so this is the page's own name and not yet the document's
    // title.
    EXPECT_EQ(title->text(), QStringLiteral("视频书架"));
    ASSERT_TRUE(waitForFinishedLoads(1));
    ASSERT_TRUE(tests::spinUntil([&] { return title->text() == QStringLiteral("视频书架 - Vexo"); }));
    EXPECT_TRUE(reload->isEnabled());
    EXPECT_FALSE(spinner->isVisible());

    // While a load runs the reload button is off and the spinner turns; an empty title shows the
    // page's own name.
    standin::VideoShelfStandin::setTitle(signedIn->service, QString());
    bool sawLoadingState = false;
    // The loading state is over by the time the wait below returns, so it is sampled from inside
    // the load at each progress signal. One moment with all four conditions true is enough.
    QMetaObject::Connection watch = QObject::connect(webView(), &QWebEngineView::loadProgress, controller.get(), [&] {
        if (controller->isLoading() && !reload->isEnabled() && spinner->isVisible() && spinner->isAnimating())
            sawLoadingState = true;
    });
    controller->refreshPage();
    ASSERT_TRUE(waitForFinishedLoads(2));
    // The handler refers to local variables, while the web view lives on until TearDown.
    QObject::disconnect(watch);
    EXPECT_TRUE(sawLoadingState);
    // Title and button are waited for together, as they may settle after the finish callback.
    ASSERT_TRUE(tests::spinUntil([&] { return title->text() == QStringLiteral("视频书架") && reload->isEnabled(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(shelfLoads().size(), 2);
    EXPECT_TRUE(delegate->failures.isEmpty());
    tests::screenshot(controller->view(), QStringLiteral("video_shelf_page"));
}

TEST_F(VideoShelfPageTest, LinksToOtherHostsLeaveThePageWhereItWas)
{
    makePage();
    ASSERT_TRUE(waitForFinishedLoads(1));
    // Kept to show that neither refused link moved the page.
    const QUrl shelf = webView()->url();

    // An http(s) link of another host goes to the default browser; a file: link nowhere.
    clickElement(QStringLiteral("foreignLink"));
    ASSERT_TRUE(tests::spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.constFirst().host(), QStringLiteral("localhost"));
    EXPECT_EQ(opened.constFirst().query(), QStringLiteral("view=foreign"));
    clickElement(QStringLiteral("fileLink"));
    // Nothing signals that a link was ignored, so the test allows half a second for a wrong
    // reaction before checking that there was none.
    tests::spinFor(500ms);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(webView()->url(), shelf);
    EXPECT_EQ(shelfLoads().size(), 1);

    // A link of the service's domain loads in the page.
    clickElement(QStringLiteral("shelfLink"));
    // Totals again: the shelf was load 1, this link is load 2 and the form below is load 3.
    ASSERT_TRUE(waitForFinishedLoads(2));
    EXPECT_EQ(pageView(), QStringLiteral("recent"));
    EXPECT_EQ(opened.size(), 1);

    // A form sent to the other host stays in the page.
    evaluate(QStringLiteral("document.getElementById('foreignForm').submit()"));
    ASSERT_TRUE(waitForFinishedLoads(3));
    // The same host whose link went to the browser above: the link policy applies to clicked
    // links, not to submitted forms.
    EXPECT_EQ(webView()->url().host(), QStringLiteral("localhost"));
    EXPECT_EQ(pageView(), QStringLiteral("form"));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(VideoShelfPageTest, ANewWindowLoadsInThePage)
{
    makePage();
    ASSERT_TRUE(waitForFinishedLoads(1));
    // A real click: the page may not open windows by script.
    ASSERT_TRUE(realClick(QStringLiteral("blankLink"), [&] { return pageView() == QStringLiteral("detail"); }));
    // The page's root is itself a top-level window, so one visible window means the link opened no
    // second one.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); }), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(VideoShelfPageTest, ThePageAlertAndConfirmAreAskedAsAlerts)
{
    makePage();
    ASSERT_TRUE(waitForFinishedLoads(1));
    struct Case {
        const char *button;
        const char *result;
    };
    // Each button's text is paired with what the page's confirm call must return for it, as the
    // page writes it out.
    const Case cases[] = {{"确定", "true"}, {"取消", "false"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // Lives for one round, so its list holds the alerts of that round alone. Each entry is the
        // alert's title and message joined by a bar.
        tests::AlertAnswerer answerer(QString::fromUtf8(c.button));
        clickElement(QStringLiteral("confirmButton"));
        ASSERT_TRUE(tests::spinUntil([&] {
            return evaluate(QStringLiteral("document.getElementById('confirmResult').textContent")).toString()
                == QString::fromUtf8(c.result);
        }));
        EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("视频书架|移出书架吗？")});
        // Cleared so that the next round reads a result written by its own answer.
        evaluate(QStringLiteral("document.getElementById('confirmResult').textContent = ''"));
    }
    tests::AlertAnswerer answerer;
    clickElement(QStringLiteral("alertButton"));
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("视频书架|书架已更新")});
}

TEST_F(VideoShelfPageTest, BackGoesBackInThePageAndClosesWithoutHistory)
{
    makePage();
    ASSERT_TRUE(waitForFinishedLoads(1));
    // A real click, so that the page it leaves stays in the history that back goes through.
    ASSERT_TRUE(realClick(QStringLiteral("shelfLink"), [&] { return pageView() == QStringLiteral("recent"); }));
    ASSERT_TRUE(waitForFinishedLoads(2));

    control<platform::ui::Button>("videoShelfBackButton")->performClick();
    // Going back is itself a load, the third after the shelf and the link. The view's text is
    // empty again on the first page.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->finished >= 3 && pageView().isEmpty(); }, 20s));
    EXPECT_EQ(delegate->closed, 0);

    // The first page has nothing behind it, so the same button now reports a close. The count is
    // checked with no wait, so the callback must arrive within the click.
    control<platform::ui::Button>("videoShelfBackButton")->performClick();
    EXPECT_EQ(delegate->closed, 1);
    // The delegate is merely told about closing; the page stays up, which is why another button
    // can still be pressed and counted.
    control<platform::ui::Button>("videoShelfCloseButton")->performClick();
    EXPECT_EQ(delegate->closed, 2);
}

TEST_F(VideoShelfPageTest, TheLeftPanelIsHiddenOneSecondAfterEachLoad)
{
    // Time for the page's timer moves when the test advances it, so the one-second limit can be
    // checked exactly.
    tests::ManualTimerSource timers;
    makePage(&timers);
    ASSERT_TRUE(waitForFinishedLoads(1));
    // Asks whether the element is in the document, not whether it is visible, so the test expects
    // the script to take it out.
    const QString panelShown = QStringLiteral("!!document.getElementById('leftPanel')");
    ASSERT_TRUE(tests::spinUntil([&] { return timers.pendingCount() == 1; }));
    // Real time passes here while the manual clock stands still, so the panel has to stay.
    tests::spinFor(300ms);
    EXPECT_TRUE(evaluate(panelShown).toBool());
    // Stops just short of the limit; the 0.1 added below brings the total to 1.0 second, where the
    // panel must go.
    timers.advance(0.9);
    tests::spinFor(300ms);
    EXPECT_TRUE(evaluate(panelShown).toBool());
    timers.advance(0.1);
    ASSERT_TRUE(tests::spinUntil([&] { return !evaluate(panelShown).toBool(); }));
    EXPECT_TRUE(evaluate(QStringLiteral("!!document.getElementById('ultimate-left-panel-hider')")).toBool());
    // The shelf itself stays.
    EXPECT_TRUE(
        evaluate(QStringLiteral("document.getElementById('shelf').getBoundingClientRect().width > 0")).toBool());

    // Every finished navigation schedules it again.
    controller->refreshPage();
    ASSERT_TRUE(waitForFinishedLoads(2));
    // The first timer has fired, so a count of one means the refresh scheduled a new one. The
    // freshly loaded document has its panel back until then.
    ASSERT_TRUE(tests::spinUntil([&] { return timers.pendingCount() == 1; }));
    EXPECT_TRUE(evaluate(panelShown).toBool());
    timers.advance(1.0);
    ASSERT_TRUE(tests::spinUntil([&] { return !evaluate(panelShown).toBool(); }));
    tests::spinFor(500ms); // the view draws the page as it is now
    tests::screenshot(controller->view(), QStringLiteral("video_shelf_page_panel_hidden"));
}

TEST_F(VideoShelfPageTest, AFailureReachesTheDelegateAndARetryLoadsAgain)
{
    struct Case {
        int status;
        const char *text;
    };
    const Case cases[] = {{503, "503"}, {500, "500"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh delegate for each case starts the failures and the finished count from zero;
        // otherwise the second case would pass its waits on the results of the first.
        delegate = std::make_shared<RecordingDelegate>();
        // Set before the page is made, so that its very first load meets the error.
        standin::VideoShelfStandin::setStatus(signedIn->service, c.status);
        makePage();
        ASSERT_TRUE(tests::spinUntil([&] { return !delegate->failures.isEmpty(); }, 20s));
        EXPECT_FALSE(controller->isLoading());
        // A load that ends in an error status counts as a failure and must not be reported as
        // finished too.
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_TRUE(delegate->failures.constFirst().localizedDescription.contains(QString::fromUtf8(c.text)))
            << delegate->failures.constFirst().localizedDescription.toStdString();
        // The reload button has to come back after a failure, or the user would have no way to
        // retry from the toolbar.
        ASSERT_TRUE(
            tests::spinUntil([&] { return control<platform::ui::Button>("videoShelfRefreshButton")->isEnabled(); }));

        standin::VideoShelfStandin::setStatus(signedIn->service, 0);
        controller->loadVideoShelfPage();
        ASSERT_TRUE(waitForFinishedLoads(1));
        // Still the one failure from before: the retry added none.
        EXPECT_EQ(delegate->failures.size(), 1);
        EXPECT_FALSE(evaluate(QStringLiteral("document.getElementById('greeting').textContent")).toString().isEmpty());
    }
}

TEST_F(VideoShelfPageTest, TheHostWindowIsRetitledAndResizable)
{
    QWidget window;
    // A fixed size sets minimum and maximum both to 800 by 600, so the page has to raise the one
    // and lift the other for the checks below to hold.
    window.setFixedSize(800, 600);
    AFVideoShelfWebViewController::Options options;
    options.openURL = [this](const QUrl &url) { opened << url; };
    controller = std::make_unique<AFVideoShelfWebViewController>(options);
    QWidget *root = controller->view();
    // Reparenting hides a widget in Qt, hence the explicit show that follows.
    root->setParent(&window);
    root->show();
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Halvern - 视频书架"));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Larger than the original fixed size and above the new minimum, so it takes effect unclamped
    // when the limits were really changed.
    window.resize(1300, 900);
    EXPECT_EQ(window.size(), QSize(1300, 900));
    // A Qt widget deletes its children with it, so the controller is released while the window
    // that holds its view still exists.
    controller.reset();
}

} // namespace
