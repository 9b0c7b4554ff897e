// The video-shelf page against a bare web view of the same profile, offscreen, with the stand-in
// service over https in the process and the login in the process's cookie store:
//
//   BM_ShelfViewToLoaded   a new page's view asked for (toolbar, web view, the service's cookies
//                          copied and stored, then one load) to the page's finished load as its
//                          delegate hears it
//   BM_BareViewShelfLoaded a bare QWebEngineView on the same profile loading the same address
//                          (its cookies already in the store) to its finished load
//
// The web engine is started (and the page loaded once) before the figures are taken. Each figure
// is the median of 9 runs.
//
// Aim: the page within 1.2 × the bare view + 50 ms (the wait for the cookie store).
#include "app/AFDataCenter.h"
#include "bench/bench_home.h"
#include "media/windows/AFVideoShelfRules.h"
#include "media/windows/AFVideoShelfWebViewController.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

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

struct LoadWatcher : AFVideoShelfWebViewControllerDelegate {
    bool finished = false;
    bool failed = false;
    void videoShelfWebViewControllerDidFinishLoad(AFVideoShelfWebViewController *) override { finished = true; }
    void videoShelfWebViewControllerDidFailWithError(AFVideoShelfWebViewController *, const platform::Error &) override
    {
        failed = true;
    }
};

// Makes a page and waits for its first finished load; false when it did not load.
bool showShelf()
{
    auto watcher = std::make_shared<LoadWatcher>();
    AFVideoShelfWebViewController controller;
    controller.setDelegate(watcher);
    QWidget *root = controller.view();
    root->resize(1200, 800);
    root->show();
    if (auto *view = root->findChild<QWebEngineView *>(QStringLiteral("videoShelfWebView")))
        g_profile = view->page()->profile();
    return spinUntil([&] { return watcher->finished || watcher->failed; }) && watcher->finished;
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

void BM_ShelfViewToLoaded(benchmark::State &state)
{
    for (auto _ : state)
        if (!showShelf()) {
            state.SkipWithError("the shelf page did not load");
            break;
        }
}
BENCHMARK(BM_ShelfViewToLoaded)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_BareViewShelfLoaded(benchmark::State &state)
{
    for (auto _ : state)
        if (!bareLoad(AFVideoShelfRules::shelfPageURL())) {
            state.SkipWithError("the bare view did not load the shelf page");
            break;
        }
}
BENCHMARK(BM_BareViewShelfLoaded)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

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
    auto user = AFUserInfo::userInfoWithDictionary(
        {{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("bench")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    AFNetworkManager::sharedManager()->setCookie(user->cookie());
    benchmark::AddCustomContext("web_engine", qWebEngineVersion());
    // The engine started and the page loaded once before any figure.
    if (!showShelf() || !bareLoad(AFVideoShelfRules::shelfPageURL()))
        return 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
