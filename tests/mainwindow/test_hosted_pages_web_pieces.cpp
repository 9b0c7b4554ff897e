// The web pieces the hosted pages are made of: their profile, cookies with a stored report,
// user scripts, evaluations whose failure shows, and pages that open nothing on their own.
#include "net/webview/AFWebCookieWriter.h"
#include "net/webview/AFWebScripts.h"
#include "net/webview/AFWebViewHelper.h"
#include "net/AFCryptoUtility.h"
#include "tests/support/main_loop.h"
#include "tools/standin/http_server.h"
#include "ui/webview/AFDraggableWebView.h"

#include <functional>
#include <httplib.h>

#include <QFileInfo>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Exercises the web profiles, the cookie writer and the script helper against real Qt WebEngine
// pages. Every test calls this function before it touches a profile or page, directly or through
// HostedView::load(), because Chromium takes its flags from the environment when the engine
// starts. HostedView owns the view and turns asynchronous loads and evaluations into plain return
// values by spinning the event loop. Two tests also send a page to a local HTTP server and read
// back the request headers it recorded. The hosted pages' profile is one shared object, so what
// one test stores there can still be present in the next.
void prepareWebEngine()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// A hosted-pages view showing `html`, its load finished.
struct HostedView {
    // Null until load() has run. navigate(), loaded() and evaluate() use it unchecked, so load()
    // has to come first.
    std::unique_ptr<AFDraggableWebView> view;

    // The base address gives the document an https origin, which it would lack as bare HTML. The
    // content comes from `html`, and nothing is fetched from that address.
    bool load(const QString &html, const QUrl &base = QUrl(QStringLiteral("https://127.0.0.1/")))
    {
        prepareWebEngine();
        // A repeated load() replaces the view and with it the page, so user scripts or handlers
        // attached to the earlier page are lost.
        view = std::make_unique<AFDraggableWebView>(platform::ui::Rect(0, 0, 400, 300), *AFWebViewHelper::hostedPagesConfiguration());
        return loaded([&] { view->setHtml(html, base); });
    }

    // Goes to `url`; true once the load has finished.
    bool navigate(const QUrl &url)
    {
        return loaded([&] { view->load(url); });
    }

    // Starts a load; true once it has finished. The watch ends with the wait, so that a later load
    // reports to nobody gone.
    bool loaded(const std::function<void()> &start)
    {
        bool finished = false;
        // Connected before start() so that an early finish is not missed. The signal's success
        // flag is ignored: true from this method means the load ended, not that it succeeded, and
        // callers check the content themselves.
        const QMetaObject::Connection watch =
            QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        start();
        const bool done = tests::spinUntil([&] { return finished; }, 30s);
        QObject::disconnect(watch);
        return done;
    }

    // The engine answers through a callback delivered by the event loop, so the wait has to keep
    // that loop turning; blocking the thread instead would hold the answer back.
    AFWebScripts::Result evaluate(const QString &script)
    {
        AFWebScripts::Result result;
        bool done = false;
        AFWebScripts::evaluate(view->page(), script, [&](const AFWebScripts::Result &r) {
            result = r;
            done = true;
        });
        tests::spinUntil([&] { return done; }, 20s);
        return result;
    }
};

// The two profiles the application's web views use.
struct ProfileRow {
    const char *profile;
    // A function instead of a ready profile, because kProfiles is built before main(). The profile
    // is created when a test calls it, after prepareWebEngine() has set the flags.
    QWebEngineProfile *(*make)();
};
const ProfileRow kProfiles[] = {{"hosted pages", &AFWebViewHelper::hostedPagesProfile},
                                {"standard", &AFWebViewHelper::standardProfile}};

TEST(HostedPagesWebPieces, ProfileIsPersistentPrivateAndKeepsTheEnginesUserAgent)
{
    prepareWebEngine();
    QWebEngineProfile *profile = AFWebViewHelper::hostedPagesProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile, AFWebViewHelper::hostedPagesProfile()) << "one profile";
    EXPECT_NE(profile, AFWebViewHelper::standardProfile());
    EXPECT_EQ(profile->storageName(), QStringLiteral("HalvernPages"));
    // An off-the-record profile keeps everything in memory. This one must write to disk so that
    // its cookies can outlive the process, which is also why the folders below matter.
    EXPECT_FALSE(profile->isOffTheRecord());
    for (const QString &folder : {profile->persistentStoragePath(), profile->cachePath()}) {
        SCOPED_TRACE(folder.toStdString());
        const QFileInfo info(folder);
        ASSERT_TRUE(info.isDir());
        // The mask keeps only the group and other bits, and none may be set. Mode 0700 passes,
        // while 0750 fails on the group's read and execute bits; the owner's bits are not looked
        // at.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                        | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
    }
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html><body>x</body></html>")));
    EXPECT_FALSE(profile->httpUserAgent().contains(QStringLiteral("VexoDesktop")));
    // Checked a second time from inside a page, since scripts see the engine's answer and not the
    // profile's setting.
    EXPECT_FALSE(page.evaluate(QStringLiteral("navigator.userAgent")).value.toString().contains(QStringLiteral("VexoDesktop")));
}

TEST(HostedPagesWebPieces, EvaluationsTellValuesFromThrownErrors)
{
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html><body><div id='a'>x</div></body></html>")));
    // A script's result is its last expression, so the first row yields its string although a
    // console call comes before it. The failing rows cover a TypeError raised while running, an
    // explicit throw, and text that does not parse and so never runs at all. All three must arrive
    // as errors, not as an empty value.
    const struct {
        const char *script;
        bool ok;
        const char *value;
        const char *errorPart;
    } rows[] = {
        {"console.log('t'); 'test ok';", true, "test ok", ""},
        {"(function(){ return 'style added'; })()", true, "style added", ""},
        {"document.getElementById('a').textContent", true, "x", ""},
        {"document.getElementById('missing').style.display = 'none';", false, "", "TypeError"},
        {"throw new Error('boom');", false, "", "boom"},
        {"this is not javascript", false, "", "SyntaxError"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.script);
        const AFWebScripts::Result result = page.evaluate(QString::fromUtf8(row.script));
        EXPECT_EQ(result.ok, row.ok);
        if (row.ok) {
            EXPECT_EQ(result.value.toString(), QString::fromUtf8(row.value));
        } else {
            // Only a part is compared, because the engine puts its own wording around the error's
            // name.
            EXPECT_TRUE(result.error.contains(QString::fromUtf8(row.errorPart))) << result.error.toStdString();
        }
    }
}

TEST(HostedPagesWebPieces, UserScriptsRunWhereAndWhenTheySay)
{
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html><body></body></html>")));
    // The scripts belong to this page. The second load below therefore uses setHtml() on it
    // directly, as HostedView::load() would build a new page without them.
    QWebEnginePage *web = page.view->page();
    // The start script sees the document still loading; the ready script sees the body's frame.
    AFWebScripts::addUserScript(web, {QStringLiteral("start"), QStringLiteral("window.atStart = document.readyState;"),
                                      AFWebScripts::Injection::DocumentCreation, AFWebScripts::Frames::MainFrameOnly});
    // The top document only marks its body, and just a subframe raises the counter. A srcdoc frame
    // shares its parent's origin, which is what allows it to write to window.top.
    AFWebScripts::addUserScript(web, {QStringLiteral("ready"),
                                      QStringLiteral("document.body.setAttribute('data-ready', window === window.top ? 'top' : 'frame');"
                                                     "if (window !== window.top) window.top.framesSeen = (window.top.framesSeen || 0) + 1;"),
                                      AFWebScripts::Injection::DocumentReady, AFWebScripts::Frames::AllFrames});
    EXPECT_EQ(AFWebScripts::userScriptCount(web), 2);
    bool loaded = false;
    QObject::connect(web, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    web->setHtml(QStringLiteral("<html><body><iframe srcdoc='<p>f</p>'></iframe></body></html>"), QUrl(QStringLiteral("https://127.0.0.1/")));
    ASSERT_TRUE(tests::spinUntil([&] { return loaded; }, 30s));
    // User scripts apply to documents loaded after they were added. "loading" shows that this one
    // ran before parsing was complete; run later, it would have seen "interactive" or "complete".
    EXPECT_EQ(page.evaluate(QStringLiteral("window.atStart")).value.toString(), QStringLiteral("loading"));
    EXPECT_EQ(page.evaluate(QStringLiteral("document.body.getAttribute('data-ready')")).value.toString(), QStringLiteral("top"));
    // Polled, because the frame's script need not have run when the main page reports its load.
    // The fallback to 0 covers the time before the counter exists, and exactly 1 means one run in
    // the single frame.
    EXPECT_TRUE(tests::spinUntil([&] { return page.evaluate(QStringLiteral("window.framesSeen || 0")).value.toInt() == 1; }, 10s))
        << "the all-frames script ran in the frame too";
    AFWebScripts::removeAllUserScripts(web);
    EXPECT_EQ(AFWebScripts::userScriptCount(web), 0);
}

// The dialog calls must return without anybody answering, otherwise the script would stay blocked
// and the evaluation would never report. Each result is ok because a declined dialog or window is
// an ordinary return value, not an error.
TEST(HostedPagesWebPieces, ScriptDialogsAndNewWindowsGoNowhere)
{
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html><body></body></html>")));
    const AFWebScripts::Result confirm = page.evaluate(QStringLiteral("confirm('go?')"));
    EXPECT_TRUE(confirm.ok);
    EXPECT_FALSE(confirm.value.toBool()) << "unanswered, so not confirmed";
    const AFWebScripts::Result prompt = page.evaluate(QStringLiteral("prompt('name?', 'x')"));
    EXPECT_TRUE(prompt.ok);
    // JavaScript's null may reach C++ as a null variant or as an empty text, and either is
    // accepted. The suggested answer 'x' must not come back.
    EXPECT_TRUE(prompt.value.isNull() || prompt.value.toString().isEmpty());
    // The comparison is made in the script because a boolean can be handed back as a value, while
    // a window object cannot.
    const AFWebScripts::Result opened = page.evaluate(QStringLiteral("window.open('https://127.0.0.1/other') === null"));
    EXPECT_TRUE(opened.ok);
    EXPECT_TRUE(opened.value.toBool()) << "no new window";
}

TEST(HostedPagesWebPieces, CookiesAreReportedStoredAndThenSent)
{
    prepareWebEngine();
    standin::HttpServer server(standin::HttpServer::Options{});
    QStringList cookieHeaders;
    // The server runs its handlers on threads of its own, so the list is guarded both there and
    // where the test reads it.
    std::mutex mutex;
    server.route(QStringLiteral("GET"), QStringLiteral("/page"), [&](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(mutex);
        cookieHeaders << QString::fromStdString(request.get_header_value("Cookie"));
        response.set_content("<html><body>p</body></html>", "text/html");
    });
    ASSERT_TRUE(server.start());
    // Built after start(), when the server's port is known.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/page").arg(server.port()));
    // As in the window: the page exists before its cookies are set (the store reports cookies
    // once a page of its profile runs).
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html></html>")));
    QWebEngineProfile *profile = AFWebViewHelper::hostedPagesProfile();
    // Shorter than the 20 s wait below, so a cookie that is never confirmed is reported as not
    // stored before that wait gives up.
    AFWebCookieWriter writer(profile->cookieStore(), {.timeoutMs = 15000});

    // An equals sign inside a value is legal, as in "s=2". An empty name, a space in a name and a
    // semicolon in a value are not, since a semicolon would end the value in a Cookie header.
    const struct {
        const char *name;
        const char *value;
        bool valid;
    } rows[] = {{"UID", "u-1", true}, {"SEID", "s=2", true}, {"", "x", false}, {"A B", "x", false}, {"KID", "k;4", false}};
    QHash<QString, bool> reported;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AFWebCookie cookie;
        cookie.name = QString::fromUtf8(row.name);
        cookie.value = QString::fromUtf8(row.value);
        cookie.domain = QStringLiteral("127.0.0.1");
        cookie.secure = false; // the test server speaks plain http
        // Validity is known at once from the return value, while the callback tells later whether
        // the store took the cookie. The address is cut down to scheme, host and port.
        const bool accepted = writer.setCookie(cookie, url.adjusted(QUrl::RemovePath),
                                               [&](const QString &name, bool stored) { reported.insert(name, stored); });
        EXPECT_EQ(accepted, row.valid);
    }
    // Two of the five rows are valid, so two reports are expected. Refused cookies are answered by
    // the return value alone and must not add an entry.
    ASSERT_TRUE(tests::spinUntil([&] { return reported.size() == 2; }, 20s));
    EXPECT_TRUE(reported.value(QStringLiteral("UID")));
    EXPECT_TRUE(reported.value(QStringLiteral("SEID")));
    EXPECT_TRUE(writer.pendingNames().isEmpty());

    ASSERT_TRUE(page.navigate(url));
    std::lock_guard<std::mutex> lock(mutex);
    // The blank page loaded earlier never reached the server, so the single recorded request is
    // the navigation.
    ASSERT_EQ(cookieHeaders.size(), 1);
    EXPECT_TRUE(cookieHeaders.first().contains(QStringLiteral("UID=u-1")));
    EXPECT_TRUE(cookieHeaders.first().contains(QStringLiteral("SEID=s=2")));
    // Scripts can read document.cookie only for cookies without the HttpOnly mark, so this also
    // shows that the writer leaves the cookie readable to the page.
    EXPECT_TRUE(page.evaluate(QStringLiteral("document.cookie")).value.toString().contains(QStringLiteral("UID=u-1")));
}

TEST(HostedPagesWebPieces, PagesAreAskedForInTheInterfacesLanguage)
{
    // The process's locale is not Chinese; the pages are asked for in Chinese all the same.
    prepareWebEngine();
    for (const ProfileRow &row : kProfiles) {
        SCOPED_TRACE(row.profile);
        // Both profiles are checked by their setting; the request below then confirms for the
        // hosted pages that the setting reaches the wire.
        EXPECT_EQ(row.make()->httpAcceptLanguage(), QStringLiteral("zh-CN"));
    }

    std::mutex mutex;
    QStringList languages;
    standin::HttpServer server(standin::HttpServer::Options{});
    server.route(QStringLiteral("GET"), QStringLiteral("/page"), [&](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(mutex);
        languages << QString::fromStdString(request.get_header_value("Accept-Language"));
        response.set_content("<html><body>p</body></html>", "text/html");
    });
    ASSERT_TRUE(server.start());
    HostedView page;
    ASSERT_TRUE(page.load(QStringLiteral("<html></html>")));
    ASSERT_TRUE(page.navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(server.port()))));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(languages.size(), 1);
    // Only the start is compared, because the engine may add further languages or weights after
    // the first.
    EXPECT_TRUE(languages.first().startsWith(QStringLiteral("zh-CN"))) << languages.first().toStdString();
}

TEST(HostedPagesWebPieces, CookiesSetBeforeAnyPageLoadedAreConfirmed)
{
    // The windows set their login cookies before their page loads anything. In a process whose
    // profiles have shown no page yet, the store must still confirm them: the window would
    // otherwise wait out the writer's time-out before every first page.
    prepareWebEngine();
    for (const ProfileRow &row : kProfiles) {
        SCOPED_TRACE(row.profile);
        QWebEngineProfile *profile = row.make();
        // The writer's 30 s limit ends before the 45 s wait, so a silent store shows up as a
        // stored value of false and not as a wait that ran out.
        AFWebCookieWriter writer(profile->cookieStore(), {.timeoutMs = 30000});
        // Empty until the callback has run, which keeps "no answer yet" apart from "answered: not
        // stored".
        std::optional<bool> stored;
        AFWebCookie cookie;
        cookie.name = QStringLiteral("UID");
        // The number is the length of the profile's label: "first-12" for the hosted pages and
        // "first-8" for the standard profile. The two rows thus write different values.
        cookie.value = QStringLiteral("first-%1").arg(QString::fromUtf8(row.profile).size());
        cookie.domain = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(writer.setCookie(cookie, QUrl(QStringLiteral("http://127.0.0.1")),
                                     [&](const QString &, bool ok) { stored = ok; }));
        ASSERT_TRUE(tests::spinUntil([&] { return stored.has_value(); }, 45s));
        EXPECT_TRUE(*stored);
    }
}

TEST(HostedPagesWebPieces, AStoreThatNeverConfirmsEndsInTheTimeOut)
{
    prepareWebEngine();
    // A second profile's store never hears of a cookie set into another profile, so the writer
    // listening there waits until its time-out.
    QWebEngineProfile other;
    AFWebCookieWriter writer(other.cookieStore(), {.timeoutMs = 300});
    QStringList timedOut;
    AFWebCookie cookie;
    cookie.name = QStringLiteral("UID");
    cookie.value = QStringLiteral("v");
    cookie.domain = QStringLiteral("127.0.0.1");
    // Set it where the writer does not listen, by disconnecting the store's report first.
    QObject::disconnect(other.cookieStore(), nullptr, &writer, nullptr);
    // Accepted all the same: the return value speaks of the cookie's validity, not of its arrival
    // in the store.
    ASSERT_TRUE(writer.setCookie(cookie, QUrl(QStringLiteral("https://127.0.0.1")),
                                 [&](const QString &name, bool stored) { if (!stored) timedOut << name; }));
    EXPECT_EQ(writer.pendingNames(), QStringList{QStringLiteral("UID")});
    // The writer's 300 ms limit has to fire well within these 10 s. The callback collects a name
    // only when told it was not stored, so a confirmation would leave the list empty and fail
    // here.
    ASSERT_TRUE(tests::spinUntil([&] { return !timedOut.isEmpty(); }, 10s));
    EXPECT_EQ(timedOut, QStringList{QStringLiteral("UID")});
    // A timed-out name is dropped from the pending list, so it cannot hold up a caller that waits
    // for the list to empty.
    EXPECT_TRUE(writer.pendingNames().isEmpty());
}

} // namespace
