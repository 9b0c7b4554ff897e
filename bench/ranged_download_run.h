#pragma once

// Runs one AFMultiThreadDownloadOperation to its end outside the download manager: what the
// ranged-download benchmark and its command-line client measure.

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

namespace bench {

// Downloads `url` (of `size` bytes) to `path` over `threads` connections; the error text, or an
// empty one on success. With `sha1` the file is verified as the application does.
inline QString runRangedDownload(const QString &url, qint64 size, const QString &path, qint64 threads,
                                 const QString &sha1 = QString())
{
    auto task = AFTransferTask::downloadTaskWithName(QFileInfo(path).fileName(), url, path);
    // The same task for the same output, as the saved task list gives after a restart: a run that
    // was killed is continued from its resume file.
    task->setTaskID(QString::fromLatin1(QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                                 QCryptographicHash::Sha1).toHex()));
    task->setTotalSize(size);
    task->setExpectedSHA1(sha1);
    AFMultiThreadDownloadOperation::Options options;
    const QString resume = QFileInfo(path).absolutePath() + QStringLiteral("/.resume");
    options.resumeFolders = {resume + QStringLiteral("/TransferResumeData"), resume + QStringLiteral("/FolderDownloadResumeData")};
    auto operation = std::make_shared<AFMultiThreadDownloadOperation>(task, threads, options);
    std::atomic<bool> done{false};
    // Set on the main queue, so that the wait below wakes for it.
    operation->setCompletionBlock([&] { platform::runOnMain([&] { done.store(true); }); });
    platform::OperationQueue queue(QStringLiteral("bench.download"), 1);
    queue.addOperation(operation);
    // The check's progress and result arrive on the main queue: keep it turning.
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto error = operation->error();
    return error ? QStringLiteral("%1 %2: %3").arg(error->domain).arg(error->code).arg(error->localizedDescription) : QString();
}

} // namespace bench
