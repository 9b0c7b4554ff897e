// folder_download_probe <folder name> <pick code> <local path>
//
// Downloads one cloud folder with the application's download manager, as the application does,
// in the home and against the service hosts of its environment. It first prints "mkey=<key>"
// (the stand-in service needs the key of this process) and waits for a line on stdin; then it
// takes the folder task of that pick code from the saved download list, or adds one, starts it
// and exits 0 when the folder completed (1 with the final status on stderr otherwise). Tests
// kill it midway and start it again.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "platform/dispatch.h"
#include "transfer/AFTransferManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder name> <pick code> <local path>\n", argv[0]);
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString pickCode = QString::fromLocal8Bit(argv[2]);
    const QString localPath = QString::fromLocal8Bit(argv[3]);
    if (!AFCryptoUtility::mVexoEncode("key")) {
        std::fprintf(stderr, "no M codec\n");
        return 2;
    }
    std::printf("mkey=%s\n", AFCryptoUtility::currentMKey().toLatin1().constData());
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("42"));
    user->setCookie(QStringLiteral("UID=42_a1; CID=c1; SEID=s1; KID=k1"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    auto manager = AFTransferManager::sharedManager();
    AFTransferTaskPtr task;
    for (const AFTransferTaskPtr &saved : manager->allTasks()) {
        if (saved->itemType() == AFTransferTask::Folder && saved->folderPickCode() == pickCode)
            task = saved;
    }
    if (!task)
        task = manager->addFolderDownloadTaskWithName(name, pickCode, localPath);
    if (!task) {
        std::fprintf(stderr, "the folder task could not be made\n");
        return 2;
    }
    std::printf("task=%s status=%lld\n", task->taskID().toLocal8Bit().constData(), static_cast<long long>(task->status()));
    std::fflush(stdout);
    platform::runOnMain([manager, task] { manager->startTask(task); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 status = task->status();
        if (status == AFTransferTask::Completed || status == AFTransferTask::Failed
            || status == AFTransferTask::PartiallyCompleted) {
            poll.stop();
            manager->waitForPendingSaves(std::chrono::seconds(10));
            if (status != AFTransferTask::Completed)
                std::fprintf(stderr, "the folder ended with status %lld\n", static_cast<long long>(status));
            QCoreApplication::exit(status == AFTransferTask::Completed ? 0 : 1);
        }
    });
    poll.start(50);
    return app.exec();
}
