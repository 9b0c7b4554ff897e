// Turning a 100,000-entry listing reply into file records, against the raw JSON parse of the same
// bytes (the floor: the application parses every reply whole, whatever reads the entries). The
// records are read as the application reads them (from the reply's bytes, beside the parse) and,
// for comparison, from the parsed array. Reports time per reply, entries per second, page faults
// per reply, and the peak memory growth of one parse (measured in a forked child, which first
// gives its free heap back, so that the growth is the work's own). At the end, the records' median
// time and peak against the raw parse's, both from this process.
//
// Each case runs under two memory conditions, the same for every case:
// - fresh_heap: before each timed run the free heap is given back to the system, so every run
//   faults in all the memory it touches, as the first large listing of a session does. A page
//   fault costs some microseconds here: the fault count is given beside the time.
// - warm_heap: the runs reuse the heap that the one before them grew, as a later listing does;
//   only memory taken afresh from the system faults (the records' chunks, mapped per listing).
// Either way, one untimed run comes first: after the fork that measures the peak, every page of
// this process is copy-on-write, and the first write to each would fault, in whichever run came
// next (this once made a case's figure swing between two values from one process to the next).
// The iteration count is fixed, so that no case's first run decides how its faults are spread.
//
// The allocator is set up as the application sets it up. Unless told otherwise, each case runs
// five times, the runs of all cases interleaved in random order, and the medians count.
// With --glibc-allocator the C library's allocator keeps its defaults instead: the peer that the
// application's setting is judged against.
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
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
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

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

enum class Heap { Fresh, Warm };

// Times `work` under the memory condition `heap` (see the top of the file). The peak does not
// depend on the condition (the child gives its free heap back first): it is measured once a case.
void measure(benchmark::State &state, const char *caseName, Heap heap, const std::function<void()> &work)
{
    static std::map<std::string, double> peaks;
    const auto peak = peaks.try_emplace(caseName, 0.0);
    if (peak.second)
        peak.first->second = peakGrowthMiB(work);
    state.counters["peak_MiB"] = peak.first->second;
    work(); // takes the copy-on-write faults that a fork left behind, and warms the heap
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        if (heap == Heap::Fresh) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
        work();
    }
    state.counters["faults"] = double(minorFaults() - faultsBefore) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(state.iterations() * listingReply().size());
}

void BM_RawJsonParse(benchmark::State &state, Heap heap)
{
    const QByteArray &bytes = listingReply();
    measure(state, "raw", heap, [&] {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        const QJsonArray data = document.object().value(QLatin1String("data")).toArray();
        qint64 touched = 0;
        for (const QJsonValue &entry : data)
            touched += entry.toObject().size();
        benchmark::DoNotOptimize(touched);
    });
}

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

void recordsCase(benchmark::State &state, const char *caseName, Heap heap, AFFileNodeList (*toRecords)(const QByteArray &))
{
    const QByteArray &bytes = listingReply();
    measure(state, caseName, heap, [&] {
        const AFFileNodeList nodes = toRecords(bytes);
        if (nodes.size() != kEntries)
            state.SkipWithError("not every entry became a record");
        benchmark::DoNotOptimize(nodes.size());
    });
}

void BM_ListingReplyToRecords(benchmark::State &state, Heap heap) { recordsCase(state, "reply", heap, replyToRecords); }
void BM_ListingArrayToRecords(benchmark::State &state, Heap heap) { recordsCase(state, "array", heap, arrayToRecords); }

constexpr int kIterations = 2;
BENCHMARK_CAPTURE(BM_RawJsonParse, fresh_heap, Heap::Fresh)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_RawJsonParse, warm_heap, Heap::Warm)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_ListingReplyToRecords, fresh_heap, Heap::Fresh)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_ListingReplyToRecords, warm_heap, Heap::Warm)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_ListingArrayToRecords, fresh_heap, Heap::Fresh)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK_CAPTURE(BM_ListingArrayToRecords, warm_heap, Heap::Warm)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The console's report, and at the end each records case's time and peak against the raw parse's
// under the same memory condition: the ratio of the medians, and the ratios within each round of
// the interleaved runs (the runs of one round are closest in time, so the load is most alike).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median))
                continue;
            // "BM_Case/condition"
            const std::string &name = run.run_name.function_name;
            const std::size_t slash = name.find('/');
            Figures &figures = m_figures[name.substr(0, slash)][slash == std::string::npos ? std::string() : name.substr(slash + 1)];
            if (median || run.repetitions <= 1) { // one run without repetitions is its own median
                const auto peak = run.counters.find("peak_MiB");
                figures.medianMs = run.GetAdjustedRealTime();
                figures.peakMiB = peak == run.counters.end() ? 0.0 : double(peak->second);
            }
            if (!median)
                figures.msByRound[run.repetition_index] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        std::ostream &out = GetOutputStream();
        const auto raw = m_figures.find("BM_RawJsonParse");
        for (const auto &[name, byHeap] : m_figures) {
            if (raw == m_figures.end() || name == raw->first)
                continue;
            for (const auto &[heap, figures] : byHeap) {
                const auto peer = raw->second.find(heap);
                if (peer == raw->second.end() || peer->second.medianMs <= 0 || peer->second.peakMiB <= 0)
                    continue;
                std::vector<double> ratios;
                for (const auto &[round, ms] : figures.msByRound) {
                    const auto peerMs = peer->second.msByRound.find(round);
                    if (peerMs != peer->second.msByRound.end() && peerMs->second > 0)
                        ratios.push_back(ms / peerMs->second);
                }
                std::sort(ratios.begin(), ratios.end());
                out << std::fixed << std::setprecision(2) << name << " against BM_RawJsonParse, " << heap << ": time "
                    << figures.medianMs / peer->second.medianMs << "x (medians " << std::setprecision(0)
                    << figures.medianMs << " / " << peer->second.medianMs << " ms";
                if (!ratios.empty())
                    out << std::setprecision(2) << "; round by round " << ratios[ratios.size() / 2] << "x, "
                        << ratios.front() << "x to " << ratios.back() << "x";
                out << std::setprecision(2) << "), peak memory " << figures.peakMiB / peer->second.peakMiB << "x\n";
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    struct Figures {
        double medianMs = 0;
        double peakMiB = 0;
        std::map<std::int64_t, double> msByRound;
    };
    std::map<std::string, std::map<std::string, Figures>> m_figures;
};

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
    // The ratios go with the console's report; another format asked for is left as it is.
    const bool console = !given("--benchmark_format=") || given("--benchmark_format=console");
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
    if (!console) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
