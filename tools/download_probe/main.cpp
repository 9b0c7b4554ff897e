// download_probe <url> <size> <local path> <threads> <resume folder> <task id> <sha1>
//
// Runs one download operation for a task of that identifier, with its resume files under
// <resume folder>, and exits 0 when the file is complete and verified (1 with the error on
// stderr otherwise). Tests kill it midway and start it again.

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferTask.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s <url> <size> <path> <threads> <resume folder> <task id> <sha1>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[3]);
    auto task = AFTransferTask::downloadTaskWithName(QFileInfo(path).fileName(), QString::fromLocal8Bit(argv[1]), path);
    task->setTotalSize(QByteArray(argv[2]).toLongLong());
    task->setTaskID(QString::fromLocal8Bit(argv[6]));
    task->setExpectedSHA1(QString::fromLocal8Bit(argv[7]));
    AFMultiThreadDownloadOperation::Options options;
    const QString resume = QString::fromLocal8Bit(argv[5]);
    options.resumeFolders = {resume + QStringLiteral("/TransferResumeData"), resume + QStringLiteral("/FolderDownloadResumeData")};
    auto operation = std::make_shared<AFMultiThreadDownloadOperation>(task, QByteArray(argv[4]).toLongLong(), options);
    std::atomic<bool> done{false};
    operation->setCompletionBlock([&] { platform::runOnMain([&] { done.store(true); }); });
    platform::OperationQueue queue(QStringLiteral("probe.download"), 1);
    queue.addOperation(operation);
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (const auto error = operation->error()) {
        std::fprintf(stderr, "%s %d: %s\n", error->domain.toLocal8Bit().constData(), error->code,
                     error->localizedDescription.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
