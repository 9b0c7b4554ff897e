/*
 * Checks the web engine setup that the helper hands out, without showing a window: configuration
 * objects are separate yet point at one profile, and a page sends the web-view user agent and
 * keeps scripts from opening windows. The environment is prepared before the helper is touched,
 * because Chromium reads its flags when the engine starts. Load and script results arrive through
 * the event loop, so the page test spins it until a callback sets a flag, then reads the request
 * back from the stub server.
 */
#include "net/AFCryptoUtility.h"
#include "net/webview/AFWebViewHelper.h"
#include "tests/support/main_loop.h"
#include "tests/support/stub_server.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <gtest/gtest.h>

namespace {

// The web engine needs these before its first use (no sandbox as root, no GPU offscreen).
void prepareWebEngine()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --single-process");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

TEST(WebViewHelper, ConfigurationsAreFreshButShareOnePersistentProfile)
{
    // Called in both tests, so that either can run alone or first.
    prepareWebEngine();
    const auto first = AFWebViewHelper::standardWebViewConfiguration();
    const auto second = AFWebViewHelper::standardWebViewConfiguration();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->profile, second->profile);
    // Two null profiles would also compare equal, and the lines below dereference this one.
    ASSERT_NE(first->profile, nullptr);
    EXPECT_FALSE(first->profile->isOffTheRecord());
    EXPECT_EQ(first->profile->httpUserAgent(), AFCryptoUtility::getWebViewUserAgent());
    EXPECT_EQ(first->applicationNameForUserAgent, AFCryptoUtility::getWebViewUserAgent());
    EXPECT_TRUE(first->javaScriptEnabled);
    EXPECT_FALSE(first->javaScriptCanOpenWindowsAutomatically);
    AFWebViewHelper::configureWebViewUserAgent(nullptr); // nothing to do, nothing to crash
}

TEST(WebViewHelper, PagesSendTheWebViewUserAgentAndScriptsCannotOpenWindows)
{
    prepareWebEngine();
    tests::StubServer server;
    server.on("GET", "/page", tests::StubReply{200, {}, "<html><body>hello</body></html>", "text/html; charset=utf-8"});

    std::unique_ptr<QWebEnginePage> page(AFWebViewHelper::createWebPage());
    EXPECT_FALSE(page->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    EXPECT_TRUE(page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_EQ(page->profile(), AFWebViewHelper::standardProfile());

    bool loaded = false;
    bool ok = false;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&](bool success) {
        loaded = true;
        ok = success;
    });
    page->load(server.url("/page"));
    ASSERT_TRUE(tests::spinUntil([&] { return loaded; }, std::chrono::seconds(60)));
    // loadFinished also comes after a failed load, so the outcome needs its own check.
    ASSERT_TRUE(ok);
    const auto received = server.requests("/page");
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.first().header("user-agent"), AFCryptoUtility::getWebViewUserAgent());

    QVariant opened;
    bool answered = false;
    // window.open returns null when it is blocked, so true means that no window opened. No user
    // action precedes the call, which makes it an automatic one.
    page->runJavaScript(QStringLiteral("window.open('about:blank') === null"), [&](const QVariant &result) {
        opened = result;
        answered = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_EQ(opened, QVariant(true)) << "a script may not open a window on its own";
}
