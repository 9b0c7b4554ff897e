// Throughput of the download engine's operation with 1, 2 and 4 connections (one stream, ranges
// into one preallocated file) against a local server. The address and size come from
// HALVERN_BENCH_DOWNLOAD_URL and HALVERN_BENCH_DOWNLOAD_SIZE; without them the benchmark serves
// 512 MiB from an in-process loopback server that honours Range.
//
//   bench_ranged_download --benchmark_repetitions=3
//   bench/ranged_download_vs_aria2.sh    (nginx, against curl -o and aria2c, capped and uncapped)

#include "platform/allocator.h"
#include "tools/download_probe/run_download.h"
#include "tools/standin/http_server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>


namespace {

QString g_url;
qint64 g_size = 0;

void BM_RangedDownload(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blob.bin"));
    qint64 total = 0;
    for (auto _ : state) {
        downloadprobe::Download download;
        download.url = g_url;
        download.size = g_size;
        download.path = path;
        download.threads = state.range(0);
        const QString error = downloadprobe::runDownload(download);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        total += g_size;
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(total);
    state.counters["MiB_per_s"] = benchmark::Counter(double(total) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RangedDownload)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    platform::keepStreamingBuffersInHeap(); // as the application does
    QCoreApplication app(argc, argv);
    g_url = qEnvironmentVariable("HALVERN_BENCH_DOWNLOAD_URL");
    g_size = qEnvironmentVariable("HALVERN_BENCH_DOWNLOAD_SIZE").toLongLong();

    // Without an address: 512 MiB from a loopback server of the stand-in's kind.
    standin::HttpServer server;
    if (g_url.isEmpty() || g_size <= 0) {
        g_size = qint64(512) << 20;
        static const std::string block = [] {
            std::string b(1 << 20, '\0');
            for (size_t i = 0; i < b.size(); ++i)
                b[i] = char(i * 131 + 7);
            return b;
        }();
        server.route(QStringLiteral("GET"), QStringLiteral("/blob"), [](const httplib::Request &, httplib::Response &res) {
            // cpp-httplib applies a single Range itself to a provider of known length.
            res.set_content_provider(size_t(g_size), "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const size_t at = offset % block.size();
                                         return sink.write(block.data() + at, std::min(length, block.size() - at));
                                     });
        });
        if (!server.start())
            return 1;
        g_url = server.baseUrl().toString() + QStringLiteral("/blob");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
