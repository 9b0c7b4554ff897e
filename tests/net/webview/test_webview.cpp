// The web view that the helper builds, offscreen against a stand-in page.
#include "net/AFCryptoUtility.h"
#include "net/webview/AFWebViewHelper.h"
#include "net/webview/windows/AFWebView.h"
#include "platform/ui/frame.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWebEnginePage>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Turns the asynchronous runJavaScript into a plain call by spinning the event loop until the
// callback has run. A timeout is a non-fatal failure and yields an invalid QVariant, which reads
// as 0 or an empty string.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool answered = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        answered = true;
    });
    EXPECT_TRUE(tests::spinUntil([&] { return answered; }, std::chrono::seconds(30))) << qPrintable(script);
    return result;
}

// Connects before it loads, so the end of the load can't be missed. False stands for a timeout as
// well as for a failed load.
bool loadAndWait(AFWebView *view, const QUrl &url)
{
    bool finished = false;
    bool ok = false;
    const auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    view->load(url);
    const bool done = tests::spinUntil([&] { return finished; }, std::chrono::seconds(60));
    // The slot writes to this function's locals, so it must be gone before they are: the same view
    // loads again later.
    QObject::disconnect(connection);
    return done && ok;
}

// The widget that draws the page and takes its pointer input.
QWidget *renderWidget(AFWebView *view)
{
    // Qt WebEngine makes its inner widget the view's focus proxy; without one, the view itself
    // takes the events.
    return view->focusProxy() ? view->focusProxy() : view;
}

void press(QWidget *target, Qt::MouseButton button)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The last two button arguments are the one that changed and the set held after the event,
    // hence NoButton on release.
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, {});
    QApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton, {});
    QApplication::sendEvent(target, &up);
}

} // namespace

TEST(WebView, TheHelpersViewHasItsFrameUserAgentZoomAndNavigation)
{
    // Chromium's flags are read when the engine starts, so they must be set before the view is
    // built.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --single-process");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    tests::StubServer server;
    for (const char *path : {"/one", "/two"})
        server.on("GET", QString::fromLatin1(path),
                  tests::StubReply{200, {}, QByteArray("<html><body style='height:2000px'>") + path + "</body></html>",
                                   "text/html; charset=utf-8"});

    // Declared after the server, the window is destroyed first and takes its child view with it
    // while the server still exists.
    QWidget window;
    window.resize(800, 600);
    AFWebView *view = AFWebViewHelper::createWebViewWithFrame(platform::ui::Rect(10, 20, 640, 480), &window);
    window.show();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), &window);
    // Counted from the top, the view starts at 600 - 20 - 480 = 100.
    EXPECT_EQ(view->geometry(), QRect(10, 600 - 20 - 480, 640, 480)) << "the frame's origin is at the bottom left";
    EXPECT_EQ(view->customUserAgent(), AFCryptoUtility::getWebViewUserAgent());
    EXPECT_TRUE(view->allowsMagnification());
    EXPECT_TRUE(view->allowsBackForwardNavigationGestures());

    // The page sees exactly the web-view user agent, in the request and in the script.
    ASSERT_TRUE(loadAndWait(view, server.url("/one")));
    ASSERT_FALSE(server.requests("/one").isEmpty());
    EXPECT_EQ(server.requests("/one").first().header("user-agent"), AFCryptoUtility::getWebViewUserAgent());
    EXPECT_EQ(evaluate(view->page(), QStringLiteral("navigator.userAgent")).toString(), AFCryptoUtility::getWebViewUserAgent());

    // Magnification: Ctrl with the wheel, the keys, and the limits; the page reads it back.
    const double before = evaluate(view->page(), QStringLiteral("window.devicePixelRatio")).toDouble();
    QWidget *target = renderWidget(view);
    // A delta of 120 is one notch of a common wheel, expected to take the zoom from 1.0 to 1.1.
    QWheelEvent wheel(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_NEAR(view->magnification(), 1.1, 1e-9);
    // The zoom reaches the page asynchronously, so its ratio is polled. The 5% threshold sits
    // between no change and the 10% step, which leaves room for rounding.
    EXPECT_TRUE(tests::spinUntil([&] {
        return evaluate(view->page(), QStringLiteral("window.devicePixelRatio")).toDouble() > before * 1.05;
    }, std::chrono::seconds(10)));
    view->setMagnification(100);
    EXPECT_NEAR(view->magnification(), AFWebView::kMaximumMagnification, 1e-6);
    // Back to 1.0 first: at the maximum, a wheel step that got through would be clamped and go
    // unnoticed.
    view->setMagnification(1.0);
    view->setAllowsMagnification(false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_NEAR(view->magnification(), 1.0, 1e-6) << "no magnification while it is not allowed";
    view->setAllowsMagnification(true);

    // Back and forward by the mouse's side buttons and by the keys.
    ASSERT_TRUE(loadAndWait(view, server.url("/two")));
    // The history now holds /one and /two. Going back keeps /two as the forward entry that the
    // next press needs.
    press(renderWidget(view), Qt::BackButton);
    EXPECT_TRUE(tests::spinUntil([&] { return view->url().path() == QStringLiteral("/one"); }, std::chrono::seconds(30)));
    press(renderWidget(view), Qt::ForwardButton);
    EXPECT_TRUE(tests::spinUntil([&] { return view->url().path() == QStringLiteral("/two"); }, std::chrono::seconds(30)));
    QApplication::setActiveWindow(&window);
    renderWidget(view)->setFocus();
    // The forward step ended on /two, so Alt+Left has a page to return to.
    QTest::keyClick(renderWidget(view), Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(tests::spinUntil([&] { return view->url().path() == QStringLiteral("/one"); }, std::chrono::seconds(30)));
}
