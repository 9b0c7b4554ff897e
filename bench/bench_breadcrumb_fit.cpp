// The path bar's fitting: one pass over the crumbs with the text-width estimate, before any view is
// made. Measures a deep path in a wide and a narrow bar, and the shortening of a long current
// name (one prefix tried per character). Runs offscreen:
//     QT_QPA_PLATFORM=offscreen build/bench/bench_breadcrumb_fit
#include "browser/AFBreadcrumbPath.h"
#include "platform/ui/colors.h"

#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QGuiApplication>

namespace {

double estimate(const QString &text)
{
    static const QFontMetricsF metrics(platform::ui::systemFont(12));
    return metrics.horizontalAdvance(text) + 16;
}

QString deepPath(int levels, const QString &lastName)
{
    QString path;
    for (int i = 1; i < levels; ++i)
        path += QStringLiteral("/文件夹%1").arg(i);
    return path + QLatin1Char('/') + lastName;
}

void BM_FitDeepPath(benchmark::State &state)
{
    const AFBreadcrumbFitter fitter(&estimate);
    const QList<AFBreadcrumb> crumbs = AFBreadcrumbPath::crumbsForPath(deepPath(12, QStringLiteral("报告")), {});
    const double width = double(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(fitter.fit(crumbs, width));
}
BENCHMARK(BM_FitDeepPath)->Arg(2000)->Arg(600)->Arg(200);

void BM_TruncateLongCurrentName(benchmark::State &state)
{
    const AFBreadcrumbFitter fitter(&estimate);
    const QString name = QString(int(state.range(0)), QChar(u'档'));
    const QList<AFBreadcrumb> crumbs = AFBreadcrumbPath::crumbsForPath(deepPath(4, name), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(fitter.fit(crumbs, 240));
}
BENCHMARK(BM_TruncateLongCurrentName)->Arg(40)->Arg(255);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
