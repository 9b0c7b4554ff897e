// folder_upload_probe start <localFolder> <destinationID>
// folder_upload_probe resume
//   Runs the upload manager with the folder scheduler for the signed-in user named by
//   HALVERN_PROBE_USER and HALVERN_PROBE_COOKIE, trusting the authority in HALVERN_PROBE_CA_FILE,
//   with the hosts of the environment. "start" adds the local folder as a folder task into the
//   destination; "resume" takes the task list a killed run left and starts what is not running.
//   Prints "task <taskID>" once the task is known and "folder <status> completed <n> failed <n>"
//   at the end; exits 0 when every file landed, 1 when some failed, 2 when nothing ends within ten
//   minutes or the arguments are wrong.
#include "tools/upload_probe/probe_session.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadScheduler.h"
#include "upload/AFUploadManager.h"
#include "upload/AFUploadResumeManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool start = args.size() == 4 && args[1] == QLatin1String("start");
    if (!start && !(args.size() == 2 && args[1] == QLatin1String("resume")))
        return 2;

    signInFromProbeEnvironment();

    AFUploadManager::Options options;
    options.schedulerFactory = AFFolderUploadScheduler::factory();
    const std::shared_ptr<AFUploadManager> manager = AFUploadManager::create(options);
    if (start) {
        const QString localRoot = QFileInfo(args[2]).absoluteFilePath();
        const QString name = QFileInfo(localRoot).fileName();
        const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(localRoot);
        AFDragUploadHandler::setupRemotePathForFileTree(tree, name);
        manager->addFolderUploadTask(name, localRoot, args[3], tree);
    }
    if (manager->allTasks().size() != 1)
        return 2;
    const AFTransferTaskPtr task = manager->allTasks().first();
    std::printf("task %s\n", qPrintable(task->taskID()));
    std::fflush(stdout);
    if (!start && task->status() != AFTransferTask::Running)
        manager->startTask(task);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const qint64 status = task->status();
        if (status != AFTransferTask::Completed && status != AFTransferTask::Failed
            && status != AFTransferTask::Cancelled)
            return;
        poll.stop();
        std::printf("folder %lld completed %lld failed %lld\n", static_cast<long long>(status),
                    static_cast<long long>(task->completedChildCount()), static_cast<long long>(task->failedChildCount()));
        AFUploadResumeManager::sharedManager()->waitUntilIdle();
        std::fflush(stdout);
        // What the process leaves at exit is not under test.
        std::_Exit(status == AFTransferTask::Completed && task->failedChildCount() == 0 ? 0 : 1);
    });
    poll.start(100);
    QTimer::singleShot(std::chrono::minutes(10), &app, [&] { app.exit(2); });
    return app.exec();
}
