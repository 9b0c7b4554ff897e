// The signed-in web pages against bare web views of the same profile, offscreen, with the stand-in
// service over https in the process:
//
//   BM_ChatShowToLoaded        showChatWindow() on a new chat window controller to the chat page's
//                              finished load (the login check, the cookies stored, one load)
//   BM_BareViewChatLoaded      a bare QWebEngineView on the same profile loading the same page
//                              (its cookies already in the store) to its finished load
//   BM_CommunityWithScripts    the community page's view made (cookies, the layout script in every
//                              frame) to the page's finished load and its finishing script's result
//   BM_BareViewCommunity       a bare QWebEngineView on the same profile loading "/home/" to its
//                              finished load
//
// The web engine is started (and each page loaded once) before the figures are taken. Each figure
// is the median of 9 runs.
//
// Aims: the chat within 1.2 × the bare view + 50 ms (the cookie wait); the community page within
// 1.2 × the bare view.
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "social/AFChatWindowController.h"
#include "social/AFZadididPages.h"
#include "social/AFZadididWebViewController.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"
#include "ui/hostedweb/AFHostedWebView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <memory>

namespace {

QPointer<QWebEngineProfile> g_profile;

bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// Shows a new chat window and waits for its page; false when it did not load.
bool showChat()
{
    AFChatWindowController controller;
    auto *view = controller.window()->findChild<QWebEngineView *>(QStringLiteral("chatWebView"));
    if (!view)
        return false;
    g_profile = view->page()->profile();
    bool loaded = false;
    bool failed = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { (ok ? loaded : failed) = true; });
    controller.showChatWindow();
    return spinUntil([&] { return loaded || failed; }) && loaded;
}

bool bareLoad(const QUrl &url)
{
    QWebEngineView view;
    view.setPage(new QWebEnginePage(g_profile, &view));
    view.resize(1200, 800);
    view.show();
    bool loaded = false;
    bool failed = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { (ok ? loaded : failed) = true; });
    view.load(url);
    return spinUntil([&] { return loaded || failed; }) && loaded;
}

bool showCommunity()
{
    AFZadididWebViewController controller;
    controller.view()->show();
    AFHostedWebView *web = controller.webView();
    if (!web)
        return false;
    auto *view = qobject_cast<QWebEngineView *>(web->view());
    bool loaded = false;
    bool failed = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { (ok ? loaded : failed) = true; });
    if (!spinUntil([&] { return loaded || failed; }) || !loaded)
        return false;
    // The finishing script has run once the page answers after it.
    bool fitted = false;
    web->evaluate(AFZadididPages::finishingLayoutScript(), [&](const AFWebScripts::Result &r) {
        fitted = r.ok && r.value.toString() == QStringLiteral("成功调整江湖页面布局");
    });
    return spinUntil([&] { return fitted; }, 10000);
}

void BM_ChatShowToLoaded(benchmark::State &state)
{
    for (auto _ : state)
        if (!showChat()) {
            state.SkipWithError("the chat page did not load");
            break;
        }
}
BENCHMARK(BM_ChatShowToLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BareViewChatLoaded(benchmark::State &state)
{
    for (auto _ : state)
        if (!bareLoad(AFChatWindowController::chatPageURL())) {
            state.SkipWithError("the bare view did not load the chat page");
            break;
        }
}
BENCHMARK(BM_BareViewChatLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_CommunityWithScripts(benchmark::State &state)
{
    for (auto _ : state)
        if (!showCommunity()) {
            state.SkipWithError("the community page did not load");
            break;
        }
}
BENCHMARK(BM_CommunityWithScripts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BareViewCommunity(benchmark::State &state)
{
    for (auto _ : state)
        if (!bareLoad(AFZadididPages::urlForPageType(0))) {
            state.SkipWithError("the bare view did not load the community page");
            break;
        }
}
BENCHMARK(BM_BareViewCommunity)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --ignore-certificate-errors");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    standin::VexoService service({.https = true, .tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "127.0.0.1");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("bench")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    benchmark::AddCustomContext("web_engine", qWebEngineVersion());
    // The engine started and both pages loaded once before any figure.
    if (!showChat() || !showCommunity() || !bareLoad(AFChatWindowController::chatPageURL()))
        return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
