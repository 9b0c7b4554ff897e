// The help window's pages, offscreen, with the stand-in service in the process:
//
//   BM_HelpPageBuildOnly       a new customer-service page's view made, not shown (the share of the
//                              figure below that is the page's own building)
//   BM_HelpPageToFirstPaint    a new customer-service page: its view made (header, seven question
//                              rows, ten tiles, the input bar) and shown, to its first paint
//   BM_BareWidgetToFirstPaint  a bare QWidget with the same labels, rows and tiles (plain widgets,
//                              no styling, no hover handling), shown, to its first paint
//   BM_HistoryPageLoaded       a new feedback history page (its view made, the Cookie header set,
//                              the page loaded) to the page's finished load
//   BM_BareViewHistoryLoaded   a bare QWebEngineView on the same profile loading the same page with
//                              the same Cookie header to its finished load
//
// The web engine is started (and the page loaded once) before the figures are taken. Each figure is
// the median of 15 runs (9 for the web pages).
//
// Before them, the help page and the bare widget are also timed interleaved (one of each in turn,
// HALVERN_BENCH_RUNS rounds, 31 by default, after one warm-up round): medians of the wall clock
// and of the main thread's CPU time to first paint, and their ratios. With HALVERN_BENCH_SHOT set to
// a file name, the help page's picture is saved there first, and beside it ("…-end.png") the page
// scrolled to its end (to compare the look before and after a change). With
// HALVERN_BENCH_PAGES_ONLY=n it only makes and paints n help pages, one after another, and ends (to
// record the page alone under a profiler).
//
// Aims: the help page within 2 × the bare widget and under 50 ms; the history page within 1.2 × the
// bare view.
#include "bench/bench_home.h"
#include "bench/bench_paint_watch.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "settings/AFFeedbackRules.h"
#include "settings/windows/AFFeedbackListViewController.h"
#include "settings/windows/AFHelpViewController.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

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

bool paintOnce(QWidget *root)
{
    bench::SubtreePaintWatch watch(root);
    root->show();
    return spinUntil([&] { return watch.painted; }, 5000);
}

void BM_HelpPageToFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        AFHelpViewController page;
        if (!paintOnce(page.view())) {
            state.SkipWithError("the help page was not painted");
            break;
        }
    }
}
void BM_HelpPageBuildOnly(benchmark::State &state)
{
    for (auto _ : state) {
        AFHelpViewController page;
        benchmark::DoNotOptimize(page.view());
    }
}
BENCHMARK(BM_HelpPageBuildOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_HelpPageToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);

// A bare widget with the same labels, rows and tiles as the help page, not yet shown.
void buildBareWidget(QWidget &root)
{
    root.resize(850, 650);
    auto *layout = new QVBoxLayout(&root);
    layout->addWidget(new QLabel(QStringLiteral("Hi，我是你的专属客服小助手")));
    layout->addWidget(new QLabel(QStringLiteral("有什么可以帮助您的吗？")));
    layout->addWidget(new QLabel(QStringLiteral("常见问题")));
    for (int i = 0; i < 7; ++i)
        layout->addWidget(new QPushButton(QStringLiteral("常见问题 %1").arg(i)));
    layout->addWidget(new QLabel(QStringLiteral("选择服务类型")));
    auto *grid = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        auto *tile = new QWidget;
        tile->setFixedSize(120, 120);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->addWidget(new QLabel(QStringLiteral("■")));
        tileLayout->addWidget(new QLabel(QStringLiteral("服务 %1").arg(i)));
        grid->addWidget(tile, i / 5, i % 5);
    }
    layout->addLayout(grid);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QPushButton(QStringLiteral("+")));
    bar->addWidget(new QLineEdit);
    bar->addWidget(new QPushButton(QStringLiteral(">")));
    layout->addLayout(bar);
}

void BM_BareWidgetToFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget root;
        buildBareWidget(root);
        if (!paintOnce(&root)) {
            state.SkipWithError("the bare widget was not painted");
            break;
        }
    }
}
BENCHMARK(BM_BareWidgetToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);

double threadCPUms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

// From the start of the building to the first paint, wall clock and main-thread CPU.
template <class Make>
Sample timeToFirstPaint(Make make)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCPUms();
    if (!make())
        return {-1, -1};
    return {double(clock.nsecsElapsed()) / 1e6, threadCPUms() - cpu};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

bool runInterleaved()
{
    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 31;
    QList<double> pageWall, pageCPU, bareWall, bareCPU;
    for (int run = 0; run <= runs; ++run) {
        const Sample page = timeToFirstPaint([] {
            AFHelpViewController controller;
            return paintOnce(controller.view());
        });
        const Sample bare = timeToFirstPaint([] {
            QWidget root;
            buildBareWidget(root);
            return paintOnce(&root);
        });
        if (page.wall < 0 || bare.wall < 0)
            return false;
        if (run == 0)
            continue; // the warm-up round: fonts and pictures loaded once
        pageWall << page.wall;
        pageCPU << page.cpu;
        bareWall << bare.wall;
        bareCPU << bare.cpu;
    }
    std::printf("interleaved, %d runs: help page %.2f ms (CPU %.2f ms), bare widget %.2f ms (CPU %.2f ms); "
                "ratio %.2fx wall, %.2fx CPU — aim ≤ 2x, under 50 ms\n",
                runs, median(pageWall), median(pageCPU), median(bareWall), median(bareCPU),
                median(pageWall) / median(bareWall), median(pageCPU) / median(bareCPU));
    std::fflush(stdout);
    return true;
}

bool historyLoaded()
{
    AFFeedbackListViewController page;
    auto *view = page.view()->findChild<QWebEngineView *>(QStringLiteral("feedbackWebView"));
    if (!view)
        return false;
    g_profile = view->page()->profile();
    bool loaded = false;
    bool failed = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { (ok ? loaded : failed) = true; });
    return spinUntil([&] { return loaded || failed; }) && loaded
           && view->url().path().endsWith(QStringLiteral("/mapp/"));
}

void BM_HistoryPageLoaded(benchmark::State &state)
{
    for (auto _ : state)
        if (!historyLoaded()) {
            state.SkipWithError("the history page did not load");
            break;
        }
}
BENCHMARK(BM_HistoryPageLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BareViewHistoryLoaded(benchmark::State &state)
{
    const QString cookie =
        AFFeedbackRules::cookieHeader(AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary());
    for (auto _ : state) {
        QWebEngineView view;
        view.setPage(new QWebEnginePage(g_profile, &view));
        view.resize(800, 600);
        bool loaded = false;
        bool failed = false;
        QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { (ok ? loaded : failed) = true; });
        QWebEngineHttpRequest request(AFFeedbackListViewController::feedbackPageURL());
        request.setHeader(QByteArrayLiteral("Cookie"), cookie.toUtf8());
        view.load(request);
        if (!spinUntil([&] { return loaded || failed; }) || !loaded) {
            state.SkipWithError("the bare view did not load the history page");
            break;
        }
    }
}
BENCHMARK(BM_BareViewHistoryLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("bench")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    benchmark::AddCustomContext("web_engine", qWebEngineVersion());
    if (!historyLoaded())
        return 2;
    if (const QString shot = qEnvironmentVariable("HALVERN_BENCH_SHOT"); !shot.isEmpty()) {
        AFHelpViewController page;
        if (!paintOnce(page.view()) || !page.view()->grab().save(shot))
            return 4;
        // The lower part too, scrolled to the end, in a second file beside it ("…-end.png").
        auto *scroll = page.view()->findChild<QScrollArea *>(QStringLiteral("scrollView"));
        if (!scroll)
            return 4;
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QFileInfo file(shot);
        if (!page.view()->grab().save(file.dir().filePath(file.completeBaseName() + QStringLiteral("-end.png"))))
            return 4;
    }
    if (const int pages = qEnvironmentVariableIntValue("HALVERN_BENCH_PAGES_ONLY"); pages > 0) {
        for (int i = 0; i < pages; ++i) {
            AFHelpViewController page;
            if (!paintOnce(page.view()))
                return 5;
        }
        return 0;
    }
    if (!runInterleaved())
        return 3;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
