// upload_probe <file> <taskID> <hook>
//   Uploads one file as the task <taskID> (into the root folder) with the signed-in user named by
//   HALVERN_PROBE_USER and HALVERN_PROBE_COOKIE, trusting the authority in HALVERN_PROBE_CA_FILE,
//   with the hosts of the environment. Hooks:
//     run                      to the end
//     kill-before-save:<n>     SIGKILL right after part <n> is reported, once the earlier saves are
//                              written and before any save for part <n>
//     kill-after-save:<n>      SIGKILL after part <n> is reported and its record is on disk
//     kill-after-completion    SIGKILL when the success is reported
//   Prints "status <s> <domain> <code>" for every status report; exits 0 after success, 1 after
//   a failure, 2 when nothing ends within ten minutes or the arguments are wrong.
#include "net/AFNetworkManager.h"
#include "tools/upload_probe/probe_session.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFSingleThreadUploadOperation.h"
#include "upload/AFUploadResumeManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstdio>

namespace {

void killSelf()
{
    std::fflush(stdout);
    std::raise(SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QString path = args[1];
    const QString hook = args[3];
    const qint64 hookPart = hook.section(QLatin1Char(':'), 1).toLongLong();

    signInFromProbeEnvironment();

    auto task = AFTransferTask::uploadTaskWithName(QFileInfo(path).fileName(), path, QStringLiteral("0"));
    task->setTaskID(args[2]);
    task->setTotalSize(QFileInfo(path).size());
    auto operation = AFSingleThreadUploadOperation::initWithTask(task);
    std::weak_ptr<AFSingleThreadUploadOperation> weak = operation;
    int exitCode = 2;
    operation->setStatusBlock([&](qint64 status, const platform::OptionalError &error) {
        std::printf("status %lld %s %d\n", static_cast<long long>(status),
                    error ? qPrintable(error->domain) : "-", error ? error->code : 0);
        std::fflush(stdout);
        if (status == AFTransferTask::Completed && hook == QLatin1String("kill-after-completion"))
            killSelf();
        if (status == AFTransferTask::Completed || status == AFTransferTask::Failed || status == AFTransferTask::Cancelled) {
            exitCode = status == AFTransferTask::Completed ? 0 : 1;
            QTimer::singleShot(0, &app, [&] {
                AFUploadResumeManager::sharedManager()->waitUntilIdle();
                std::fflush(stdout);
                // The record is on disk; what the process leaves at exit is not under test.
                std::_Exit(exitCode);
            });
        }
    });
    operation->setProgressBlock([&](qint64 transferred, qint64, double) {
        const auto op = weak.lock();
        if (!op || transferred == 0 || op->currentSegment() != hookPart)
            return;
        if (hook.startsWith(QLatin1String("kill-before-save:"))) {
            // The saves asked for before this part are written; the one for this part is not.
            AFUploadResumeManager::sharedManager()->waitUntilIdle();
            killSelf();
        }
        if (hook.startsWith(QLatin1String("kill-after-save:"))) {
            op->saveResumeDataImmediately();
            killSelf();
        }
    });
    QTimer::singleShot(std::chrono::minutes(10), &app, [&] { app.exit(2); });
    operation->start();
    return app.exec();
}
