// The folder upload scheduler under a folder of 1,000 and 10,000 small files: a manager stand-in
// that reports each file completed as soon as it is handed on (no network), so the run measures
// the scheduler alone: its passes, outcomes and progress. Reports the time per file, and the time
// of one tick over a paused folder of the same size. The folder record's save is held off (its delay is
// longer than the run), so the user's resume folder is not touched.
//
// The check is a ratio within one run: the cost per file at 10,000 files against that at 1,000
// shows how the whole-tree pass after every outcome grows with the folder.
#include "platform/dispatch.h"
#include "upload/AFFolderUploadScheduler.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

class Completion : public AFUploadSchedulerDelegate {
public:
    void uploadSchedulerDidCompleteFolderUpload(AFUploadScheduler *, const AFTransferTaskPtr &) override { done = true; }
    bool done = false;
};

AFTransferTaskPtr folderOf(qint64 files, const QString &name)
{
    auto root = AFFileNode::create(name + QStringLiteral("-root"), QString(), name, true);
    root->setNodeType(1);
    root->setRemotePath(QStringLiteral("12345/") + name);
    AFFileNodeList children;
    for (qint64 i = 0; i < files; ++i) {
        auto file = AFFileNode::create(QStringLiteral("%1-%2").arg(name).arg(i), QString(),
                                       QStringLiteral("f%1.bin").arg(i));
        file->setNodeType(0);
        file->setFileSize(4096);
        root->addChild(file);
        file->setRemotePath(root->remotePath() + QLatin1Char('/') + file->fileName());
        children.append(file);
    }
    auto task = AFTransferTask::uploadTaskWithName(name, QStringLiteral("/nonexistent/") + name, QStringLiteral("12345"),
                                                   AFTransferTask::Folder);
    task->setFileTree(root);
    task->setChildFiles(children);
    return task;
}

void BM_FolderUploadScheduling(benchmark::State &state)
{
    const qint64 files = state.range(0);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto delegate = std::make_shared<Completion>();
        std::weak_ptr<AFFolderUploadScheduler> weakScheduler;
        AFFolderUploadScheduler::Options options;
        options.uploadChildFile = [&weakScheduler](const AFFileNodePtr &file, const AFTransferTaskPtr &, bool,
                                                   AFFolderUploadScheduler::TargetBlock,
                                                   AFFolderUploadScheduler::ChildCompletion) {
            if (auto scheduler = weakScheduler.lock())
                scheduler->childFileDidComplete(file);
        };
        options.pauseChildFileUpload = [](const QString &) {};
        options.cancelChildFileUpload = [](const QString &) {};
        options.initUploadQueue = [](const AFTransferTaskPtr &) { return nullptr; };
        options.ossUploadQueue = [](const AFTransferTaskPtr &) { return nullptr; };
        options.inFlightLimit = [](const AFTransferTaskPtr &) { return 5; };
        options.createFolder = [](const QString &, const QString &, AFFolderUploadScheduler::FolderCompletion done) {
            platform::runOnMain([done] { done(QStringLiteral("1"), std::nullopt); });
        };
        options.folderSaveDelay = std::chrono::hours(1);
        auto scheduler = AFFolderUploadScheduler::create(delegate, options);
        weakScheduler = scheduler;
        auto task = folderOf(files, QStringLiteral("bench%1").arg(++round));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        scheduler->scheduleFolderUpload(task);
        while (!delegate->done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        state.counters["us_per_file"] = seconds * 1e6 / double(files);
        state.counters["files_per_s"] = double(files) / seconds;
        // One tick over a paused folder of this size (its progress and status from its tree).
        auto waiting = folderOf(files, QStringLiteral("tick%1").arg(round));
        scheduler->scheduleFolderUpload(waiting);
        scheduler->pauseUploadForTask(waiting);
        scheduler->syncOnQueue([] {});
        const auto tickStart = std::chrono::steady_clock::now();
        scheduler->tick();
        state.counters["ms_per_tick"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tickStart).count();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FolderUploadScheduling)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
