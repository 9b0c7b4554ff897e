// The picture cache against plain URL-session GETs, all against the stand-in service on 127.0.0.1:
//
//   BM_PlainGETs        200 thumbnail addresses fetched at once by a plain URL session (the floor)
//   BM_ImageCacheCold   the same 200 thumbnails loaded by SHA-1 into an empty cache: disk miss,
//                       request client, decode, PNG write, waiters on the main thread
//   BM_ImageCacheWarm   the same 200 loads again, every one served from the disk cache
//
// Each iteration waits for all 200 results while the main loop runs; "max_stall_ms" is the longest
// gap between two ticks of a 1 ms timer on the main loop, less the 1 ms, over every iteration.
// Aim: cold within 1.5 × the plain GETs, warm below cold.
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "ui/AFImageCacheManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

namespace {

constexpr int kPictures = 200;

QStringList g_urls;
QStringList g_sha1s;

// Runs the main loop until `done` says so, measuring the longest stall of a 1 ms timer.
double runMainLoopUntil(const std::function<void(std::function<void()> finished)> &start)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    bool over = false;
    start([&] {
        over = true;
        loop.quit();
    });
    if (!over)
        loop.exec();
    ticker.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return std::max(0.0, double(longest) / 1e6 - 1.0);
}

void BM_PlainGETs(benchmark::State &state)
{
    auto session = platform::URLSession::create(platform::URLSessionConfiguration::ephemeralConfiguration());
    double stall = 0;
    for (auto _ : state) {
        std::atomic<int> failures{0};
        stall = std::max(stall, runMainLoopUntil([&](std::function<void()> finished) {
            auto remaining = std::make_shared<std::atomic<int>>(kPictures);
            for (const QString &url : g_urls) {
                session->dataTask(QUrl(url), [&, remaining, finished](const QByteArray &data, const platform::URLResponsePtr &response,
                                                                  const platform::OptionalError &error) {
                    if (error || !response || response->statusCode != 200 || data.isEmpty())
                        ++failures;
                    if (--*remaining == 0)
                        QMetaObject::invokeMethod(QCoreApplication::instance(), finished, Qt::QueuedConnection);
                })->resume();
            }
        }));
        if (failures)
            state.SkipWithError("a plain GET failed");
    }
    state.counters["max_stall_ms"] = stall;
    state.counters["pictures"] = kPictures;
}
BENCHMARK(BM_PlainGETs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Loads every picture once; the number served from the disk, or -1 when one failed.
int loadAll(double *stall)
{
    const auto manager = AFImageCacheManager::sharedManager();
    int fromDiskCount = 0;
    bool failed = false;
    *stall = runMainLoopUntil([&](std::function<void()> finished) {
        auto remaining = std::make_shared<int>(kPictures);
        for (int i = 0; i < kPictures; ++i)
            manager->loadImageFromURL(g_urls[i], g_sha1s[i], 0,
                                      [&, remaining, finished](const QImage &image, bool fromDisk, const platform::OptionalError &) {
                                          failed = failed || image.isNull();
                                          fromDiskCount += fromDisk ? 1 : 0;
                                          if (--*remaining == 0)
                                              finished();
                                      });
    });
    return failed ? -1 : fromDiskCount;
}

void clearCache()
{
    const auto manager = AFImageCacheManager::sharedManager();
    manager->diskQueue()->waitUntilAllOperationsAreFinished();
    bool cleared = false;
    manager->clearAllCacheWithCompletion([&](bool, const platform::OptionalError &) { cleared = true; });
    while (!cleared)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_ImageCacheCold(benchmark::State &state)
{
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearCache();
        state.ResumeTiming();
        double iterationStall = 0;
        const int fromDisk = loadAll(&iterationStall);
        stall = std::max(stall, iterationStall);
        if (fromDisk != 0) {
            state.SkipWithError(fromDisk < 0 ? "a load failed" : "a cold load came from the disk");
            break;
        }
    }
    state.counters["max_stall_ms"] = stall;
    state.counters["pictures"] = kPictures;
}
BENCHMARK(BM_ImageCacheCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ImageCacheWarm(benchmark::State &state)
{
    double stall = 0;
    clearCache();
    loadAll(&stall);
    AFImageCacheManager::sharedManager()->diskQueue()->waitUntilAllOperationsAreFinished();
    stall = 0;
    for (auto _ : state) {
        double iterationStall = 0;
        const int fromDisk = loadAll(&iterationStall);
        stall = std::max(stall, iterationStall);
        if (fromDisk != kPictures) {
            state.SkipWithError("a warm load did not come from the disk");
            break;
        }
    }
    state.counters["max_stall_ms"] = stall;
    state.counters["pictures"] = kPictures;
}
BENCHMARK(BM_ImageCacheWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    // The request client's per-request log lines would measure the terminal, not the cache.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const auto tree = standin::RemoteTree::of(service);
    const QString base = service.baseUrl(QStringLiteral("thumb")).toString();
    for (int i = 0; i < kPictures; ++i) {
        const QString sha1 = tree->entry(tree->addFile(QStringLiteral("0"), QStringLiteral("IMG_%1.jpg").arg(i), 1000))->sha1;
        g_sha1s << sha1;
        g_urls << QStringLiteral("%1/thumb/%2/%3/%4/%5_100?s=sig&t=1700000000")
                      .arg(base, sha1.mid(0, 1), sha1.mid(1, 2), sha1.mid(3, 2), sha1);
    }
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // One request first, so that neither side pays for the request client's start.
    double ignored = 0;
    loadAll(&ignored);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
