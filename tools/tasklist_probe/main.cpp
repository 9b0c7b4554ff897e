// tasklist_probe save-loop | load
//   save-loop: loads the list, then appends folder tasks "task-<n>" of 500 children one by one,
//              saving after each, and prints "ready" once the first save is on disk. Stops by
//              itself after 30 s.
//   load:      loads the list and checks that it is whole: tasks "task-1" ... "task-<n>" in order,
//              each with its 500 children. Prints "tasks <n>" and exits 0, or 2 with the fault.
#include "platform/dispatch.h"
#include "transfer/AFTransferManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kChildren = 500;

AFTransferTaskPtr folderTask(qint64 n)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("task-%1").arg(n), QStringLiteral("pc%1").arg(n),
                                                           QStringLiteral("/downloads/task-%1").arg(n));
    AFFileNodeList files;
    for (int i = 0; i < kChildren; ++i) {
        auto file = AFFileNode::create(QStringLiteral("%1-%2").arg(n).arg(i), QStringLiteral("root"),
                                       QStringLiteral("file-%1.bin").arg(i));
        file->setFileSize(1000 + i);
        files.append(file);
    }
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    task->setStatus(AFTransferTask::Paused);
    return task;
}

int saveLoop()
{
    auto manager = AFTransferManager::sharedManager();
    qint64 n = manager->allTasks().size();
    QElapsedTimer timer;
    timer.start();
    bool announced = false;
    while (timer.elapsed() < 30000) {
        manager->addTask(folderTask(++n));
        manager->saveTasks();
        manager->waitForPendingSaves(std::chrono::seconds(10));
        if (!announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
    }
    return 0;
}

int load()
{
    const auto tasks = AFTransferManager::sharedManager()->allTasks();
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const auto &task = tasks[i];
        const QString expected = QStringLiteral("task-%1").arg(i + 1);
        if (task->taskName() != expected || task->totalChildFileCount() != kChildren
            || task->childFileStatus().size() != kChildren) {
            std::printf("broken %lld %s\n", qlonglong(i), qPrintable(task->taskName()));
            return 2;
        }
    }
    std::printf("tasks %lld\n", qlonglong(tasks.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DispatchQueue::main();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("save-loop"))
        return saveLoop();
    if (mode == QLatin1String("load"))
        return load();
    std::fprintf(stderr, "usage: tasklist_probe save-loop | load\n");
    return 1;
}
