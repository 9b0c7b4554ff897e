#pragma once

// Runs one AFMultiThreadDownloadOperation to its end outside the download manager: what the
// download probe of the crash tests and the ranged-download benchmark run.

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>

#include <atomic>
#include <csignal>

namespace downloadprobe {

struct Download {
    QString url;
    qint64 size = 0;
    QString path;
    qint64 threads = 1;
    QString sha1;        // empty: not verified
    QString resumeRoot;  // empty: "<folder of path>/.resume"
    QString taskID;      // empty: one made from the path, the same for every run
    // The process kills itself (SIGKILL) once the finished file is being verified: a crash after
    // the last byte and before the rename into place.
    bool killWhenVerifying = false;
};

// Downloads as the application does; the error text, or an empty one on success. A run that was
// killed is continued from its resume files, as the saved task list makes it after a restart.
inline QString runDownload(const Download &download)
{
    const QString path = download.path;
    auto task = AFTransferTask::downloadTaskWithName(QFileInfo(path).fileName(), download.url, path);
    task->setTaskID(!download.taskID.isEmpty()
                        ? download.taskID
                        : QString::fromLatin1(QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                                       QCryptographicHash::Sha1).toHex()));
    task->setTotalSize(download.size);
    task->setExpectedSHA1(download.sha1);
    AFMultiThreadDownloadOperation::Options options;
    const QString resume = !download.resumeRoot.isEmpty() ? download.resumeRoot
                                                           : QFileInfo(path).absolutePath() + QStringLiteral("/.resume");
    options.resumeFolders = {resume + QStringLiteral("/TransferResumeData"), resume + QStringLiteral("/FolderDownloadResumeData")};
    auto operation = std::make_shared<AFMultiThreadDownloadOperation>(task, download.threads, options);
    if (download.killWhenVerifying) {
        // Progress arrives on the main queue before the end of the check, which is delivered there
        // too and only then starts the rename: nothing can be renamed yet.
        operation->setProgressBlock([task](qint64, qint64, double) {
            if (task->status() == AFTransferTask::Verifying)
                ::raise(SIGKILL);
        });
    }
    std::atomic<bool> done{false};
    // Set on the main queue, so that the wait below wakes for it.
    operation->setCompletionBlock([&] { platform::runOnMain([&] { done.store(true); }); });
    platform::OperationQueue queue(QStringLiteral("probe.download"), 1);
    queue.addOperation(operation);
    // The check's progress and result arrive on the main queue: keep it turning.
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto error = operation->error();
    return error ? QStringLiteral("%1 %2: %3").arg(error->domain).arg(error->code).arg(error->localizedDescription) : QString();
}

} // namespace downloadprobe
