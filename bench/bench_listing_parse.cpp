// Turning a 100,000-entry listing reply into file records, against the raw JSON parse of the same
// bytes (the floor: the application parses every reply whole, whatever reads the entries). The
// records are read as the application reads them (from the reply's bytes, beside the parse) and,
// for comparison, from the parsed array. Reports time per reply,
// entries per second, and the peak memory growth of one parse (measured in a forked child so
// that each case starts from the same heap).
//
// The allocator is set up as the application sets it up. Both cases fault in the same pages on
// every run (about 200,000 in a run, the same count for both whatever ran before): what swings a
// case's time from one run to the next is the rest of the machine. So the two are compared in the
// same stretch of time: unless told otherwise, each runs five times, the runs of both cases
// interleaved in random order, and the medians count.
//
// With --glibc-allocator the C library's allocator keeps its defaults instead: the peer that the
// application's setting is judged against. That setting was measured to cost a large parse
// nothing: both settings fault in the same pages and spend the same time, run for run.
#include "model/AFFileNode.h"
#include "files/AFFileOperationManager.h"
#include "platform/allocator.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 100000;

const QByteArray &listingReply()
{
    static const QByteArray bytes = [] {
        QJsonArray data;
        const char *extensions[] = {"jpg", "mp4", "txt", "zip", "mp3", "pdf", "psd"};
        for (int i = 0; i < kEntries; ++i) {
            if (i % 10 == 0) {
                data.append(QJsonObject{{"cid", QString::number(2000000 + i)}, {"pid", "1234"},
                                        {"n", QStringLiteral("文件夹 %1").arg(i)}, {"pc", QStringLiteral("pcf%1").arg(i)},
                                        {"t", QString::number(1700000000 + i)}, {"te", QString::number(1700000100 + i)},
                                        {"m", 0}, {"fc", "0"}, {"fl", QJsonArray()}});
                continue;
            }
            const char *ext = extensions[i % 7];
            QJsonObject o{{"fid", QString::number(3000000000LL + i)}, {"cid", "1234"}, {"pid", "1234"},
                          {"n", QStringLiteral("IMG_%1.%2").arg(i).arg(QLatin1String(ext))}, {"s", 1024LL * i},
                          {"sha", QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('A')).toUpper()},
                          {"pc", QStringLiteral("pc%1").arg(i)}, {"ico", QLatin1String(ext)},
                          {"t", QString::number(1700000000 + i)}, {"te", QString::number(1700000100 + i)},
                          {"m", i % 3 == 0 ? 1 : 0}, {"fc", "1"}, {"fl", QJsonArray{QJsonObject{{"id", "7"}, {"name", "red"}}}},
                          {"u", QStringLiteral("https://thumb.example/%1_100").arg(i)}};
            if (i % 7 == 1)
                o.insert("play_long", 120 + i % 60);
            if (i % 7 == 0)
                o.insert("w", 4000), o.insert("h", 3000);
            data.append(o);
        }
        const QJsonObject reply{{"state", true}, {"errno", 0}, {"count", kEntries}, {"data", data}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Peak resident growth (MiB) of one run of `work`, in a child process: the peak is reset, the
// work runs, and the high-water mark is compared with the resident size before it.
double peakGrowthMiB(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        malloc_trim(0); // hand freed heap back, so that the growth is the work's own
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = statusKiB("VmRSS:");
        work();
        const qint64 peak = statusKiB("VmHWM:");
        const double mib = (peak - before) / 1024.0;
        (void)!write(fds[1], &mib, sizeof mib);
        _exit(0);
    }
    close(fds[1]);
    double mib = -1;
    (void)!read(fds[0], &mib, sizeof mib);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return mib;
}

void BM_RawJsonParse(benchmark::State &state)
{
    const QByteArray &bytes = listingReply();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        const QJsonArray data = document.object().value(QLatin1String("data")).toArray();
        qint64 touched = 0;
        for (const QJsonValue &entry : data)
            touched += entry.toObject().size();
        benchmark::DoNotOptimize(touched);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["peak_MiB"] = peakGrowthMiB([&] {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.object().value(QLatin1String("data")).toArray().size());
    });
}
BENCHMARK(BM_RawJsonParse)->Unit(benchmark::kMillisecond);

// What a listing reply costs the application: the parse that the reply's other members need, and
// the records read from the reply's bytes.
AFFileNodeList replyToRecords(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return AFFileOperationManager::fileNodesFromReply(bytes, document.object().value(QLatin1String("data")).toArray());
}

// The records read from the parsed array instead (the reading when the bytes are not at hand).
AFFileNodeList arrayToRecords(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return AFFileOperationManager::fileNodesFromArray(document.object().value(QLatin1String("data")).toArray());
}

void recordsCase(benchmark::State &state, AFFileNodeList (*toRecords)(const QByteArray &))
{
    const QByteArray &bytes = listingReply();
    for (auto _ : state) {
        const AFFileNodeList nodes = toRecords(bytes);
        if (nodes.size() != kEntries)
            state.SkipWithError("not every entry became a record");
        benchmark::DoNotOptimize(nodes.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["peak_MiB"] = peakGrowthMiB([&] {
        const AFFileNodeList nodes = toRecords(bytes);
        benchmark::DoNotOptimize(nodes.size());
    });
}

void BM_ListingReplyToRecords(benchmark::State &state) { recordsCase(state, replyToRecords); }
BENCHMARK(BM_ListingReplyToRecords)->Unit(benchmark::kMillisecond);

void BM_ListingArrayToRecords(benchmark::State &state) { recordsCase(state, arrayToRecords); }
BENCHMARK(BM_ListingArrayToRecords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    const auto glibcDefaults = std::find_if(args.begin(), args.end(),
                                            [](const char *a) { return std::strcmp(a, "--glibc-allocator") == 0; });
    if (glibcDefaults != args.end())
        args.erase(glibcDefaults);
    else
        platform::keepStreamingBuffersInHeap();
    auto given = [&](const char *flag) {
        return std::any_of(args.begin(), args.end(), [flag](const char *a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleaved);
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
