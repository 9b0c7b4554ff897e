// The folder download scheduler under a folder of 1,000 and 10,000 children: a delegate that
// reports progress and completion for each child as soon as it is started. Reports the time per
// child event (progress and completion each count as one), the number of resume-file saves in the
// run (bounded by the one-second delay) and the time of one save of the whole folder.
//
// The check is a ratio within one run: the cost per event at 10,000 children is to stay within
// twice that at 1,000.
#include "platform/dispatch.h"
#include "transfer/AFFolderDownloadScheduler.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

QTemporaryDir *g_dir = nullptr;

class CompletingDelegate : public AFFolderDownloadSchedulerDelegate {
public:
    void folderSchedulerDidStartChildFile(AFFolderDownloadScheduler *scheduler, const AFFileNodePtr &child,
                                          const AFTransferTaskPtr &) override
    {
        scheduler->childFileDidUpdateProgress(child, 0.5);
        scheduler->childFileDidComplete(child);
        m_events += 2;
    }
    void folderSchedulerDidCompleteFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &) override
    {
        m_done = true;
    }
    qint64 m_events = 0;
    bool m_done = false;
};

AFTransferTaskPtr folderOf(qint64 children, const QString &id)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(id, QStringLiteral("pc"), g_dir->path() + QStringLiteral("/dl/") + id);
    task->setTaskID(id);
    AFFileNodeList files;
    for (qint64 i = 0; i < children; ++i) {
        auto file = AFFileNode::create(QStringLiteral("%1-%2").arg(id).arg(i), QStringLiteral("root"),
                                       QStringLiteral("f%1.bin").arg(i));
        file->setFileSize(1000 + (i * 7919) % 100000);
        file->setPickCode(QStringLiteral("p%1").arg(i));
        files.append(file);
    }
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    return task;
}

void BM_FolderChildEvents(benchmark::State &state)
{
    const qint64 children = state.range(0);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AFFolderDownloadScheduler::Options options;
        options.resumeDataDirectory = g_dir->path() + QStringLiteral("/resume");
        auto scheduler = std::make_shared<AFFolderDownloadScheduler>(options);
        auto delegate = std::make_shared<CompletingDelegate>();
        scheduler->setDelegate(delegate);
        auto task = folderOf(children, QStringLiteral("bench-%1-%2").arg(children).arg(++round));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        scheduler->scheduleFolderDownload(task);
        while (!delegate->m_done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        scheduler->waitUntilIdle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        state.counters["us_per_event"] = seconds * 1e6 / double(delegate->m_events);
        state.counters["saves"] = double(scheduler->resumeDataWriteCount());
        // What the one-second delay allows in a run of this length.
        state.counters["saves_allowed"] = std::floor(seconds) + 1;
        state.counters["run_s"] = seconds;
        // One save of the whole folder, timed on its own.
        auto saved = folderOf(children, QStringLiteral("save-%1-%2").arg(children).arg(round));
        const auto saveStart = std::chrono::steady_clock::now();
        scheduler->saveResumeDataForTask(saved);
        scheduler->waitUntilIdle();
        state.counters["ms_per_save"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - saveStart).count();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FolderChildEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    // The scheduler is given its resume folder; nothing reads the home.
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    QTemporaryDir work;
    g_dir = &work;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
