// folder_resume_probe save-loop <folder> | load <folder>
//   save-loop: saves the resume file of folder task "probe" (2,000 children) into <folder> again
//              and again, each time with one more child done, and prints "ready" once the first
//              save is on disk. Stops by itself after 30 s.
//   load:      loads the file into a fresh task "probe" and checks that it is whole: every child
//              with a status. Prints "loaded <children done>" and exits 0, or 2 with the fault.
#include "transfer/AFFolderDownloadScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kChildren = 2000;

AFTransferTaskPtr probeTask(bool withChildren)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("probe"), QStringLiteral("pc"),
                                                           QStringLiteral("/nonexistent/probe"));
    task->setTaskID(QStringLiteral("probe"));
    if (withChildren) {
        AFFileNodeList files;
        for (int i = 0; i < kChildren; ++i) {
            auto file = AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("root"),
                                           QStringLiteral("file-%1.bin").arg(i));
            file->setFileSize(1000 + i);
            file->setPickCode(QStringLiteral("p%1").arg(i));
            files.append(file);
        }
        task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    }
    return task;
}

std::shared_ptr<AFFolderDownloadScheduler> makeScheduler(const QString &folder)
{
    AFFolderDownloadScheduler::Options options;
    options.resumeDataDirectory = folder;
    return std::make_shared<AFFolderDownloadScheduler>(options);
}

int saveLoop(const QString &folder)
{
    auto scheduler = makeScheduler(folder);
    auto task = probeTask(true);
    scheduler->scheduleFolderDownload(task);
    scheduler->waitUntilIdle();
    QElapsedTimer timer;
    timer.start();
    bool announced = false;
    for (int n = 0; timer.elapsed() < 30000; n = (n + 1) % kChildren) {
        task->updateChildFileProgress(0.5, QStringLiteral("c%1").arg(n));
        scheduler->saveResumeDataImmediately();
        scheduler->waitUntilIdle();
        if (!announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
    }
    return 0;
}

int load(const QString &folder)
{
    auto scheduler = makeScheduler(folder);
    auto task = probeTask(false);
    if (!scheduler->loadResumeDataForTask(task)) {
        std::printf("not loaded\n");
        return 2;
    }
    const qint64 children = task->totalChildFileCount();
    if (children != kChildren || task->childFileStatus().size() != kChildren
        || task->childFileProgress().size() != kChildren) {
        std::printf("partial %lld\n", static_cast<long long>(children));
        return 2;
    }
    qint64 halfDone = 0;
    for (const QVariant &value : task->childFileProgress())
        halfDone += value.toDouble() > 0 ? 1 : 0;
    std::printf("loaded %lld\n", static_cast<long long>(halfDone));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("save-loop"))
        return saveLoop(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("load"))
        return load(args[2]);
    std::fprintf(stderr, "usage: folder_resume_probe save-loop|load <folder>\n");
    return 64;
}
