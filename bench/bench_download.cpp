// Download throughput of the URL session: fetches one address with a download task (the way the
// download engine does) and reports bytes per second. The address comes from the environment
// variable HALVERN_BENCH_DOWNLOAD_URL or the first argument that is not a benchmark flag; without
// one the benchmark serves 256 MiB from an in-process loopback server.
//
//   bench_download http://127.0.0.1:8080/blob.bin --benchmark_repetitions=3
//   bench/download_vs_curl.sh        (compares with curl on a 1 GiB file served by nginx)

#include "platform/allocator.h"
#include "platform/url_session.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QUrl g_url;

struct Result {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    qint64 bytes = 0;
    QString error;
};

void BM_DownloadTask(benchmark::State &state) {
    auto config = platform::URLSessionConfiguration::ephemeralConfiguration();
    config.timeoutIntervalForRequest = 60;
    auto session = platform::URLSession::create(config);
    qint64 total = 0;
    for (auto _ : state) {
        Result result;
        auto task = session->downloadTask(
            g_url, [&](const QString &location, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
                std::lock_guard lock(result.mutex);
                if (error)
                    result.error = error->localizedDescription;
                else if (!response || response->statusCode != 200)
                    result.error = QStringLiteral("status %1").arg(response ? response->statusCode : 0);
                else
                    result.bytes = QFile(location).size();
                result.done = true;
                result.cv.notify_all();
            });
        task->resume();
        std::unique_lock lock(result.mutex);
        result.cv.wait(lock, [&] { return result.done; });
        if (!result.error.isEmpty()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        total += result.bytes;
    }
    state.SetBytesProcessed(total);
    state.counters["MiB_per_s"] = benchmark::Counter(double(total) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DownloadTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    platform::keepStreamingBuffersInHeap(); // as the application does
    QCoreApplication app(argc, argv);
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && argv[i][0] != '-' && g_url.isEmpty())
            g_url = QUrl(QString::fromLocal8Bit(argv[i]));
        else
            args.push_back(argv[i]);
    }
    if (g_url.isEmpty())
        g_url = QUrl(qEnvironmentVariable("HALVERN_BENCH_DOWNLOAD_URL"));

    // Without an address: a loopback server with 256 MiB of zeros.
    std::unique_ptr<httplib::Server> server;
    std::thread serverThread;
    if (g_url.isEmpty()) {
        server = std::make_unique<httplib::Server>();
        static const std::string block(1 << 20, '\0');
        server->Get("/blob", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(256) << 20, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const size_t n = std::min(length, block.size() - (offset % block.size()));
                                         return sink.write(block.data(), n);
                                     });
        });
        const int port = server->bind_to_any_port("127.0.0.1");
        serverThread = std::thread([&] { server->listen_after_bind(); });
        g_url = QUrl(QStringLiteral("http://127.0.0.1:%1/blob").arg(port));
    }

    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (server) {
        server->stop();
        serverThread.join();
    }
    return 0;
}
