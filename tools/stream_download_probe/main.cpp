// stream_download_probe <pick code> <local path>
//
// Runs one single-stream download operation for the file of that pick code, with the service
// hosts taken from the environment (HALVERN_HOST_*), and exits 0 when the file is in place (1
// with the error on stderr otherwise). Tests kill it midway and resume in another process.

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "transfer/AFSingleStreamDownloadOperation.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <pick code> <local path>\n", argv[0]);
        return 2;
    }
    platform::DispatchQueue::main();
    auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("probe"), QString::fromLocal8Bit(argv[1]),
                                                     QString::fromLocal8Bit(argv[2]));
    auto operation = std::make_shared<AFSingleStreamDownloadOperation>(task);
    operation->setCompletionBlock([] { platform::runOnMain([] { QCoreApplication::quit(); }); });
    platform::OperationQueue queue(QStringLiteral("stream.probe"), 1);
    queue.addOperation(operation);
    app.exec();
    if (task->status() != AFTransferTask::Completed) {
        std::fprintf(stderr, "%s\n", task->error() ? task->error()->localizedDescription.toLocal8Bit().constData() : "not completed");
        return 1;
    }
    return 0;
}
