// The hosted web pages against the stand-in's fixture pages over https: login cookies before one
// load, reloads, the pages' scripts, and where each web view sits in its clip.
#include "tests/mainwindow/main_window_fixture.h"

#include "tools/standin/service.h"
#include "ui/webview/AFDraggableWebView.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// The pages' console lines.
class ConsoleCapture {
public:
    // The captured lines are static and outlive one capture, so they are cleared here, before the
    // handler goes in, and a test's counts start from zero.
    ConsoleCapture()
    {
        QMutexLocker locker(&s_mutex);
        s_lines.clear();
        // The pages' console lines are logged at debug level in this category; the rule lets them
        // through to the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("halvern.webview.console.debug=true"));
        m_previous = qInstallMessageHandler(&ConsoleCapture::handler);
    }
    // Puts back the handler that was active at construction, so captures that overlap must end in
    // reverse order of their start.
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    // Counts lines that contain the text, case-sensitively; a line holding it twice still counts
    // once.
    int count(const QString &text) const
    {
        QMutexLocker locker(&s_mutex);
        return int(s_lines.filter(text).size());
    }

private:
    // Qt takes a plain function pointer here, so the handler is static and so is what it writes
    // to. Messages of other categories are dropped rather than passed to the previous handler, so
    // they stay silent while a capture lives.
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        // The category can be null, and comparing through QByteArray compares the characters, not
        // the two pointers.
        if (context.category && QByteArray(context.category) == "halvern.webview.console") {
            // Qt calls the handler on whichever thread logs, while count() reads from the test's
            // thread.
            QMutexLocker locker(&s_mutex);
            s_lines << text;
        }
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// With HALVERN_SCREENSHOT_DIR naming a folder, draws the window into "<name>.png" there.
void saveScreenshot(QWidget *window, const char *name)
{
    // An unset variable reads as an empty string too, so an ordinary run skips the wait and writes
    // nothing.
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    tests::spinFor(1500ms); // let the page paint
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png"));
}

// The social page's test picks out these cookies by their endings "-1" to "-4" and the value
// "4242", and kFivePairs splits at "; ". Change a value or the separator and those places must
// follow.
const QString kFiveCookies = QStringLiteral("UID=uid-1; SEID=seid-2; CID=cid-3; KID=kid-4; user_id=4242");

class HostedWebPagesTest : public MainWindowTest {
protected:
    // The service must be up and its address in the environment before a test calls signedIn(),
    // which builds the window. If the start fails, the assertion ends SetUp() and gtest skips the
    // test body but still runs TearDown().
    void SetUp() override
    {
        MainWindowTest::SetUp();
        standin::VexoService::Options options;
        options.https = true;
        service = std::make_unique<standin::VexoService>(options);
        ASSERT_TRUE(service->start());
        service->exportEnvironment();
        // Comes after exportEnvironment(), so this value holds whatever that call exported.
        qputenv("HALVERN_SERVICE_DOMAIN", "127.0.0.1");
    }

    // The base class tears down first, while the service is still there to answer; only then is
    // the service destroyed.
    void TearDown() override
    {
        MainWindowTest::TearDown();
        service.reset();
        qunsetenv("HALVERN_SERVICE_DOMAIN");
    }

    // The user and its cookie string are in the data center before make() runs, so the controller
    // finds them from its first step. An empty string gives a signed-in user without login
    // cookies.
    AFMainWindowController *signedIn(const QString &cookie)
    {
        std::shared_ptr<AFUserInfo> user = makeUser();
        user->setCookie(cookie);
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        AFMainWindowController *controller = make();
        show(controller);
        return controller;
    }

    // Looks the view up by object name inside one container, as several pages can each hold a
    // "hostedWebView". Null when the container or its view doesn't exist, so tests assert the
    // result before using it.
    static QWebEngineView *webViewOf(AFMainWindowController *controller, const char *container)
    {
        QWidget *root = child(controller, container);
        return root ? root->findChild<QWebEngineView *>(QStringLiteral("hostedWebView")) : nullptr;
    }

    // Forgets every cookie of the hosted pages' profile (it lives as long as the process).
    static void clearCookies(QWebEngineView *view)
    {
        view->page()->profile()->cookieStore()->deleteAllCookies();
    }

    // Counts page loads, not what a page pulls in: a path of "/" passes, while "/favicon.ico" or a
    // script's path doesn't end in a slash. The service's order is kept.
    QList<standin::RecordedRequest> pageRequests(const QString &role)
    {
        QList<standin::RecordedRequest> found;
        for (const standin::RecordedRequest &request : service->requests())
            if (request.role == role && request.path.endsWith(QLatin1Char('/')) && !request.path.contains(QStringLiteral("favicon")))
                found << request;
        return found;
    }

    // runJavaScript() returns at once and delivers the value through the callback, so the event
    // loop is spun until it arrives.
    static QVariant evaluate(QWebEngineView *view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        // The invalid QVariant of a timeout reads as an empty string in displayOf() and as false
        // in isRendered(), so it matches neither "none" nor "block".
        if (!tests::spinUntil([&] { return done; }, 20s))
            return {};
        return result;
    }

    // Gives the element's own computed display, even when a parent is hidden. An absent element
    // gives "missing", so a check for "none" can't pass just because the fixture page lacks it.
    static QString displayOf(QWebEngineView *view, const char *id)
    {
        return evaluate(view, QStringLiteral("(function(){var e=document.getElementById('%1');return e?getComputedStyle(e).display:'missing';})()")
                                  .arg(QString::fromUtf8(id)))
            .toString();
    }

    // Laid out on the page: neither it nor anything around it (the body, the page's root) hidden.
    static bool isRendered(QWebEngineView *view, const char *id)
    {
        // An element under a hidden ancestor still computes to "block" but has no client
        // rectangles, which is what this test relies on.
        return evaluate(view, QStringLiteral("(function(){var e=document.getElementById('%1');return !!e&&e.getClientRects().length>0;})()")
                                  .arg(QString::fromUtf8(id)))
            .toBool();
    }

    // The counter is taken by reference because the loadFinished handler raises it while the loop
    // spins. The wanted number is a total since the handler was connected, so a second load is
    // awaited with 2, and failed loads count as well.
    static bool waitForLoad(QWebEngineView *view, int &loads, int wanted)
    {
        return tests::spinUntil([&] { return loads >= wanted; }, 30s) && view;
    }

    std::unique_ptr<standin::VexoService> service;
};

// Sorted, since the order of cookies in the header isn't what the tests check: "B=2; A=1" gives
// "A=1", "B=2".
QStringList cookiePairs(const standin::RecordedRequest &request)
{
    QStringList pairs;
    for (const QString &piece : request.header(QStringLiteral("Cookie")).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        pairs << piece.trimmed();
    pairs.sort();
    return pairs;
}

// Brought into the sorted form of cookiePairs() so the two lists compare directly. It must stay
// below kFiveCookies, because globals of one source file are initialized in the order they are
// defined.
const QStringList kFivePairs = [] {
    QStringList pairs = kFiveCookies.split(QStringLiteral("; "));
    pairs.sort();
    return pairs;
}();

TEST_F(HostedWebPagesTest, AlbumLoadsOnceAfterItsCookiesAndAgainOnEveryVisit)
{
    AFMainWindowController *controller = signedIn(kFiveCookies);
    controller->switchToTopNavModule(1);
    QWebEngineView *view = webViewOf(controller, "backupPageContainer");
    ASSERT_TRUE(view);
    int loads = 0;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    ASSERT_TRUE(waitForLoad(view, loads, 1));
    QList<standin::RecordedRequest> requests = pageRequests(QStringLiteral("album"));
    // Exactly one request also rules out an early load without cookies; the assertion guards the
    // first() below.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(cookiePairs(requests.first()), kFivePairs) << "every login cookie, set before the one load";

    // The clip cuts 45 off the top and 80 off the left.
    QWidget *clip = view->parentWidget();
    // For a clip of 1000 by 700 the view sits at (-80, -45) and measures 1080 by 745, so its right
    // and bottom edges still meet the clip's.
    EXPECT_EQ(view->geometry(), QRect(-80, -45, clip->width() + 80, clip->height() + 45));
    // The site's top menu is gone.
    EXPECT_TRUE(tests::spinUntil([&] { return displayOf(view, "headerNav") == QLatin1String("none"); }, 20s));
    // Only the first element is waited for; the other two are read at once, so the page's script
    // has to hide them by the same moment.
    EXPECT_EQ(displayOf(view, "navBar"), QStringLiteral("none"));
    EXPECT_EQ(displayOf(view, "headerWrap"), QStringLiteral("none"));
    EXPECT_EQ(displayOf(view, "albumContent"), QStringLiteral("block"));
    EXPECT_TRUE(isRendered(view, "albumContent"));
    saveScreenshot(controller->window(), "album");

    controller->switchToTopNavModule(0);
    controller->switchToTopNavModule(1);
    // The same pointer also means that the handler connected above is still counting.
    EXPECT_EQ(webViewOf(controller, "backupPageContainer"), view) << "the page is reused";
    ASSERT_TRUE(waitForLoad(view, loads, 2));
    requests = pageRequests(QStringLiteral("album"));
    ASSERT_EQ(requests.size(), 2) << "one load per visit";
    EXPECT_EQ(cookiePairs(requests.last()), kFivePairs);
}

TEST_F(HostedWebPagesTest, NoCookieStringLoadsAtOnceWithoutCookies)
{
    AFMainWindowController *controller = signedIn(QString());
    controller->switchToTopNavModule(2);
    QWebEngineView *view = webViewOf(controller, "secretPageContainer");
    ASSERT_TRUE(view);
    // The profile outlives a test, so login cookies of an earlier one may still be in it. The
    // first visit only serves to reach that profile; the visit after the clearing is the one under
    // test.
    clearCookies(view);
    int loads = 0;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    controller->switchToTopNavModule(0);
    controller->switchToTopNavModule(2);
    ASSERT_TRUE(waitForLoad(view, loads, 1));
    const QList<standin::RecordedRequest> requests = pageRequests(QStringLiteral("credentials"));
    ASSERT_FALSE(requests.isEmpty());
    // Only the last request is checked, as the first visit may have sent its own before the
    // cookies were deleted.
    EXPECT_TRUE(requests.last().header(QStringLiteral("Cookie")).isEmpty());
    // The address ends in "#/", a route inside the page that never reaches the service and so has
    // to be read from the view.
    EXPECT_EQ(view->url().fragment(), QStringLiteral("/"));
    QWidget *clip = view->parentWidget();
    EXPECT_EQ(view->geometry(), QRect(-80, -50, clip->width() + 80, clip->height() + 50));
}

TEST_F(HostedWebPagesTest, SocialPageCookiesLastForTheSessionOnly)
{
    AFMainWindowController *controller = signedIn(kFiveCookies);
    QList<QNetworkCookie> added;
    QWebEngineCookieStore *store = nullptr;
    controller->createSocialWebPage();
    QWebEngineView *view = webViewOf(controller, "socialPageContainer");
    ASSERT_TRUE(view);
    store = view->page()->profile()->cookieStore();
    QObject receiver; // the store outlives the test: the connection goes with this
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &receiver, [&](const QNetworkCookie &cookie) {
        // Keeps the cookies of kFiveCookies, such as "seid-2" by its ending, and leaves out others
        // the profile may report.
        if (cookie.value().endsWith("-1") || cookie.value().endsWith("-2") || cookie.value().endsWith("-3")
            || cookie.value().endsWith("-4") || cookie.value() == "4242")
            added << cookie;
    });
    int loads = 0;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    ASSERT_TRUE(waitForLoad(view, loads, 1));
    // The store reports cookies asynchronously, so the load being finished doesn't mean that the
    // five have been seen.
    ASSERT_TRUE(tests::spinUntil([&] { return added.size() >= 5; }, 20s));
    for (const QNetworkCookie &cookie : added) {
        SCOPED_TRACE(cookie.name().toStdString());
        // A session cookie carries no expiry date.
        EXPECT_TRUE(cookie.isSessionCookie()) << "never kept on disk";
        EXPECT_TRUE(cookie.isSecure());
    }
    auto *draggable = qobject_cast<AFDraggableWebView *>(view);
    ASSERT_TRUE(draggable);
    EXPECT_EQ(draggable->draggableAreaHeight(), 60);
    QWidget *clip = view->parentWidget();
    // Cut on the left only: a clip 1000 wide holds a view 1150 wide at x -150.
    EXPECT_EQ(view->geometry(), QRect(-150, 0, clip->width() + 150, clip->height()));
    // One second after the load the frame style leaves only the main column.
    EXPECT_TRUE(tests::spinUntil([&] { return displayOf(view, "siteHeader") == QLatin1String("none"); }, 20s));
    EXPECT_EQ(displayOf(view, "frameSide"), QStringLiteral("none"));
    EXPECT_EQ(displayOf(view, "mainAside"), QStringLiteral("none"));
    EXPECT_EQ(displayOf(view, "master"), QStringLiteral("block"));
}

TEST_F(HostedWebPagesTest, NotesScriptHidesOnlyTheModuleBlockAndRunsOnEveryVisit)
{
    AFMainWindowController *controller = signedIn(kFiveCookies);
    controller->switchToTopNavModule(3);
    QWebEngineView *view = webViewOf(controller, "notesPageContainer");
    ASSERT_TRUE(view);
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        if (visit == 2) {
            // Marks the first visit's document. A new document starts with a fresh window object,
            // so the mark vanishes once the second load has replaced it.
            evaluate(view, QStringLiteral("window.firstVisit = true;"));
            controller->switchToTopNavModule(0);
            controller->switchToTopNavModule(3);
            ASSERT_TRUE(tests::spinUntil([&] { return pageRequests(QStringLiteral("site")).size() == 2; }, 20s));
            // The request alone doesn't prove that the new page is in place; without this wait the
            // checks below could read the old document, where the block is already hidden.
            ASSERT_TRUE(tests::spinUntil([&] { return evaluate(view, QStringLiteral("window.firstVisit === undefined")).toBool(); }, 20s));
        }
        ASSERT_TRUE(tests::spinUntil([&] { return displayOf(view, "fewChildren") == QLatin1String("none"); }, 20s));
        EXPECT_EQ(displayOf(view, "navTabs"), QStringLiteral("none"));
        EXPECT_EQ(displayOf(view, "missingNotes"), QStringLiteral("block")) << "one of the four words missing";
        EXPECT_EQ(displayOf(view, "tenChildren"), QStringLiteral("block")) << "ten children";
        EXPECT_EQ(displayOf(view, "notesContent"), QStringLiteral("block"));
        EXPECT_TRUE(isRendered(view, "notesContent")) << "the page around the module block stays";
    }
    EXPECT_TRUE(pageRequests(QStringLiteral("site")).last().query.hasQueryItem(QStringLiteral("mode")));
}

TEST_F(HostedWebPagesTest, LifePageHidesItsColumnOnTheFirstRunAndHoldsOneScript)
{
    // Built before the window, so the script's very first console lines are caught.
    ConsoleCapture console;
    AFMainWindowController *controller = signedIn(kFiveCookies);
    controller->showNavigationPageAtIndex(1);
    QWebEngineView *view = webViewOf(controller, "lifePageContainer");
    ASSERT_TRUE(view);
    // The awaited line says that the left navigation bar was hidden; the attempt lines counted
    // below carry the number of the run.
    ASSERT_TRUE(tests::spinUntil([&] { return console.count(QStringLiteral("成功隐藏左侧导航栏")) >= 1; }, 30s));
    EXPECT_EQ(displayOf(view, "leftColumn"), QStringLiteral("none"));
    EXPECT_EQ(console.count(QStringLiteral("尝试隐藏左侧导航栏，第 1 次")), 1);
    EXPECT_EQ(console.count(QStringLiteral("尝试隐藏左侧导航栏，第 2 次")), 0) << "found on the first run";
    EXPECT_GE(console.count(QStringLiteral("找到左侧导航元素:")), 1);
    EXPECT_TRUE(tests::spinUntil([&] { return console.count(QStringLiteral("隐藏脚本执行完成")) >= 1; }, 20s))
        << "the after-load script ran";
    QWidget *clip = view->parentWidget();
    EXPECT_EQ(view->geometry(), QRect(-80, 0, clip->width() + 80, clip->height()));
    EXPECT_EQ(child(controller, "lifePageContainer")->mapTo(controller->window(), QPoint(0, 0)).x(), 80);
    saveScreenshot(controller->window(), "life");

    controller->showNavigationPageAtIndex(0);
    controller->showNavigationPageAtIndex(1);
    EXPECT_EQ(webViewOf(controller, "lifePageContainer"), view);
    // The page is reused, so its scripts persist between visits; inserting again would leave two
    // copies, both running on each load.
    EXPECT_EQ(view->page()->scripts().count(), 1);
    EXPECT_EQ(view->page()->scripts().toList().first().name(), QStringLiteral("sidebar"));
    EXPECT_TRUE(tests::spinUntil([&] { return pageRequests(QStringLiteral("vip")).size() == 2; }, 20s));
    EXPECT_TRUE(pageRequests(QStringLiteral("vip")).last().query.hasQueryItem(QStringLiteral("p")));
}

TEST_F(HostedWebPagesTest, LifePageWithoutAColumnStopsAfterTenAttempts)
{
    {
        // The block releases the service's mutex before the page is opened, and the column is
        // switched off before it can be requested.
        std::lock_guard<std::mutex> lock(service->state().mutex);
        service->state().values[QStringLiteral("webpages.vip.column")] = false;
    }
    ConsoleCapture console;
    AFMainWindowController *controller = signedIn(kFiveCookies);
    controller->showNavigationPageAtIndex(1);
    // The line that reports the maximum number of attempts ends the search, so the counts below
    // are final.
    ASSERT_TRUE(tests::spinUntil([&] { return console.count(QStringLiteral("达到最大尝试次数，停止查找")) >= 1; }, 60s));
    // "第 1 次" isn't found inside "第 10 次", because a space follows the digit; each attempt is
    // therefore counted on its own.
    for (int attempt = 1; attempt <= 10; ++attempt)
        EXPECT_EQ(console.count(QStringLiteral("尝试隐藏左侧导航栏，第 %1 次").arg(attempt)), 1) << attempt;
    EXPECT_EQ(console.count(QStringLiteral("尝试隐藏左侧导航栏，第 11 次")), 0);
    EXPECT_EQ(console.count(QStringLiteral("找到左侧导航元素:")), 0);
}

} // namespace
