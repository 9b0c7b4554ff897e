// The client half of folder_upload_vs_curl.sh: uploads one local folder into the stand-in's root
// with the upload manager and the folder scheduler, as the application does, and prints two lines:
//
//   files=<completed> failed=<n> seconds=<s> status=<final status>
//   heap_peak=<bytes> heap_end=<bytes>
//
// The heap figures count every block the process allocated (heap_counter.cpp): the most in use at
// once over the whole run, and what is still in use when the event loop has ended. They are
// counted only with HALVERN_BENCH_COUNT_HEAP=1 (a run of its own, as counting costs CPU), and
// are -1 otherwise.
//
// Reads the hosts from the environment (the stand-in's env
// file) and signs in from HALVERN_BENCH_SESSION and HALVERN_BENCH_CA.
//
//   folder_upload_client FOLDER
#include "bench/bench_session.h"
#include "bench/heap_counter.h"
#include "platform/allocator.h"
#include "platform/log_output.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadScheduler.h"
#include "upload/AFUploadManager.h"
#include "upload/AFUploadResumeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    // As the application starts.
    platform::keepStreamingBuffersInHeap();
    platform::installBufferedLogOutput();
    QCoreApplication app(argc, argv);
    if (argc != 2 || !bench::signInFromEnvironment()) {
        std::fprintf(stderr, "folder_upload_client FOLDER (needs HALVERN_BENCH_SESSION and HALVERN_BENCH_CA)\n");
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    AFUploadManager::Options options;
    options.schedulerFactory = AFFolderUploadScheduler::factory();
    const std::shared_ptr<AFUploadManager> manager = AFUploadManager::create(options);
    QElapsedTimer clock;
    clock.start();
    const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(folder);
    AFDragUploadHandler::setupRemotePathForFileTree(tree, QFileInfo(folder).fileName());
    manager->addFolderUploadTask(QFileInfo(folder).fileName(), folder, QStringLiteral("0"), tree);
    // A large folder's task is added once its files are collected off the main thread.
    AFTransferTaskPtr task;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!task && !manager->allTasks().isEmpty())
            task = manager->allTasks().first();
        if (!task)
            return;
        const qint64 status = task->status();
        if (status != AFTransferTask::Completed && status != AFTransferTask::Failed
            && status != AFTransferTask::Cancelled)
            return;
        poll.stop();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        AFUploadResumeManager::sharedManager()->waitUntilIdle();
        std::printf("files=%lld failed=%lld seconds=%.3f status=%lld\n",
                    static_cast<long long>(task->completedChildCount()),
                    static_cast<long long>(task->failedChildCount()), seconds, static_cast<long long>(status));
        std::fflush(stdout);
        QCoreApplication::exit(status == AFTransferTask::Completed && task->failedChildCount() == 0 ? 0 : 1);
    });
    poll.start(20);
    const int result = app.exec();
    // After the last saves, which the folder's completion starts.
    if (bench::heapCounted())
        std::printf("heap_peak=%lld heap_end=%lld\n", bench::heapPeak(), bench::heapInUse());
    else
        std::printf("heap_peak=-1 heap_end=-1\n");
    return result;
}
