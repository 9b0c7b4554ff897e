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
// With --raw, no HTTP library at all: each lane is a thread with one kept-alive socket that writes
// the request, reads the answer to its announced length and sleeps through the pause. That is what
// the kernel and the machine charge for a request at that pace, the floor under any client.
//
//   url_session_requests_client [--request-client | --raw] <url> [count] [inflight] [pause]
#include "net/AFNetworkManager.h"
#include "platform/allocator.h"
#include "platform/log_output.h"
#include "platform/operation_queue.h"
#include "platform/url_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

void printLine(int count, int failed, double seconds, const Usage &before, const Usage &after)
{
    std::printf("requests %d failed %d wall_s %.3f user_us %.1f system_us %.1f voluntary %.2f involuntary %.2f\n", count,
                failed, seconds, (after.userSeconds - before.userSeconds) * 1e6 / count,
                (after.systemSeconds - before.systemSeconds) * 1e6 / count,
                double(after.voluntary - before.voluntary) / count, double(after.involuntary - before.involuntary) / count);
}

// One lane of --raw: `count` GETs over one connection to an http address with an IPv4 host; false
// when the connection or an answer fails. The answer's length comes from its Content-Length (the
// bench's server always sends it).
bool rawLane(const QUrl &url, int count, int pauseMs)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(url.port(80)));
    if (url.scheme() != QLatin1String("http")
        || ::inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr) != 1)
        return false; // plain HTTP to an IPv4 address only
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string request = "GET " + url.path(QUrl::FullyEncoded).toStdString() + " HTTP/1.1\r\nHost: "
                                + url.authority().toStdString() + "\r\nAccept: */*\r\n\r\n";
    std::vector<char> buffer(65536);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = ::write(fd, request.data(), request.size()) == ssize_t(request.size());
        std::string answer;
        std::size_t whole = 0;
        while (ok && (whole == 0 || answer.size() < whole)) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            ok = got > 0;
            if (!ok)
                break;
            answer.append(buffer.data(), std::size_t(got));
            const std::size_t headEnd = answer.find("\r\n\r\n");
            if (whole == 0 && headEnd != std::string::npos) {
                static constexpr QByteArrayView kLength("\r\ncontent-length:");
                const QByteArray head = QByteArray::fromStdString(answer.substr(0, headEnd)).toLower();
                const qsizetype at = head.indexOf(kLength);
                ok = at >= 0;
                if (ok)
                    whole = headEnd + 4
                            + std::size_t(head.mid(at + kLength.size()).split('\r').first().trimmed().toLongLong());
            }
        }
        if (ok && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    ::close(fd);
    return ok;
}

int runRaw(const QUrl &url, int count, int lanes, int pauseMs)
{
    std::atomic<int> failedLanes{0};
    const Usage before = usageNow();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&, lane] {
            const int share = count / lanes + (lane < count % lanes ? 1 : 0);
            if (!rawLane(url, share, pauseMs))
                ++failedLanes;
        });
    for (std::thread &thread : threads)
        thread.join();
    printLine(count, failedLanes.load(), double(wall.nsecsElapsed()) / 1e9, before, usageNow());
    return failedLanes.load() == 0 ? 0 : 1;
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
    const bool raw = argc > 1 && qstrcmp(argv[1], "--raw") == 0;
    if (throughClient || raw) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--request-client | --raw] <url> [count] [inflight] [pause]\n", argv[0]);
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
    if (raw)
        return runRaw(url, count, inflight, pauseMs);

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
    printLine(count, failed, seconds, before, usageNow());
    session->invalidateAndCancel();
    return failed == 0 ? 0 : 1;
}
