// The client half of url_session_requests_vs_curl.sh: `count` small GETs of one address through a
// URL session, `inflight` at a time, each answer reported on the main queue (as the request
// client has them); with --request-client, through the request client (AFNetworkManager) instead,
// which prepares, logs and checks each request and its answer on top of the session. Prints the
// run's wall time and the process's CPU and context switches, each per request, on one line:
//
//   requests <n> failed <n> wall_s <s> user_us <us> system_us <us> voluntary <n> involuntary <n>
//
// With a pause (milliseconds), each lane waits that long after an answer before its next request.
//
//   url_session_requests_client [--request-client] <url> [count] [inflight] [pause]
#include "net/AFNetworkManager.h"
#include "platform/allocator.h"
#include "platform/log_output.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

struct Usage {
    double userSeconds = 0;
    double systemSeconds = 0;
    long voluntary = 0;
    long involuntary = 0;
};

Usage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Usage now;
    now.userSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    now.systemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    now.voluntary = usage.ru_nvcsw;
    now.involuntary = usage.ru_nivcsw;
    return now;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts: the request client's log lines are written in batches, not one
    // write each.
    platform::keepStreamingBuffersInHeap();
    platform::installBufferedLogOutput();
    QCoreApplication app(argc, argv);
    const bool throughClient = argc > 1 && qstrcmp(argv[1], "--request-client") == 0;
    if (throughClient) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--request-client] <url> [count] [inflight] [pause]\n", argv[0]);
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const int count = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int inflight = argc > 3 ? std::atoi(argv[3]) : 5;
    const int pauseMs = argc > 4 ? std::atoi(argv[4]) : 0;
    if (!url.isValid() || count <= 0 || inflight <= 0 || pauseMs < 0) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }

    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    auto session = platform::URLSession::create(configuration);
    // The request client answers with the body alone, and only a 2xx is an answer without an error.
    auto okResponse = std::make_shared<platform::URLResponse>();
    okResponse->statusCode = 200;
    const platform::URLResponsePtr answeredOk = okResponse;
    // A first request opens the connection and loads what the first use needs; the figures are of
    // the rest.
    int started = 0;
    int finished = 0;
    int failed = 0;
    bool measuring = false;
    QElapsedTimer wall;
    Usage before;
    std::function<void()> startNext;
    const auto done = [&](const QByteArray &, const platform::URLResponsePtr &response, const platform::OptionalError &error) {
        if (error || !response || response->statusCode != 200)
            ++failed;
        ++finished;
        if (!measuring) {
            measuring = true;
            before = usageNow();
            wall.start();
            for (int i = 0; i < inflight; ++i)
                startNext();
            return;
        }
        if (finished == count + 1) {
            app.quit();
            return;
        }
        if (pauseMs > 0)
            QTimer::singleShot(pauseMs, &app, [&] { startNext(); });
        else
            startNext();
    };
    const auto answered = [&](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        done(data.value_or(QByteArray()), error ? nullptr : answeredOk, error);
    };
    AFNetworkManager::RequestOptions options;
    options.canEcEncode = false; // as the upload host's requests: nothing to encode
    const QString address = url.toString();
    startNext = [&] {
        if (started >= count + 1)
            return;
        ++started;
        if (throughClient) {
            AFNetworkManager::sharedManager()->sendRequest(address, QStringLiteral("GET"), {}, std::nullopt,
                                                           options, answered);
            return;
        }
        auto task = session->dataTask(platform::URLRequest(url), platform::OperationQueue::mainQueue(), done);
        task->resume();
    };
    startNext();
    app.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const Usage after = usageNow();
    std::printf("requests %d failed %d wall_s %.3f user_us %.1f system_us %.1f voluntary %.2f involuntary %.2f\n", count,
                failed, seconds, (after.userSeconds - before.userSeconds) * 1e6 / count,
                (after.systemSeconds - before.systemSeconds) * 1e6 / count,
                double(after.voluntary - before.voluntary) / count, double(after.involuntary - before.involuntary) / count);
    session->invalidateAndCancel();
    return failed == 0 ? 0 : 1;
}
