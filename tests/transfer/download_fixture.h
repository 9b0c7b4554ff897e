#pragma once

#include "platform/operation_queue.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/download_host.h"
#include "tools/standin/http_server.h"
#include "tools/standin/service.h"
#include "transfer/AFMultiThreadDownloadOperation.h"
#include "transfer/AFTransferTask.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tests {

// A stand-in service with its download host, a destination folder, and download operations run on
// a queue of their own until they finish.
class DownloadOperationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of `size` bytes made from `seed` on the host, and a task that downloads it into the
    // destination folder with its SHA-1 expected.
    AFTransferTaskPtr makeTask(qint64 size, quint32 seed, const QString &name = QStringLiteral("file.bin"));
    AFMultiThreadDownloadOperation::Options options() const;
    std::shared_ptr<AFMultiThreadDownloadOperation> makeOperation(const AFTransferTaskPtr &task, qint64 threads);
    // Adds the operation to the fixture's queue; the flag turns true once it has finished.
    std::shared_ptr<std::atomic<bool>> start(const std::shared_ptr<AFMultiThreadDownloadOperation> &operation);
    void cancelEveryOperation();
    struct Started {
        std::shared_ptr<AFMultiThreadDownloadOperation> operation;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Starts a two-range download whose requests each get `afterBytes` and then stall, and waits
    // until the client has them.
    Started startStalledMidway(const AFTransferTaskPtr &task, qint64 afterBytes, int stallMs);
    // Runs the operation to its end (false when it did not finish in time).
    bool runToEnd(const std::shared_ptr<AFMultiThreadDownloadOperation> &operation);
    std::shared_ptr<AFMultiThreadDownloadOperation> download(const AFTransferTaskPtr &task, qint64 threads);

    // The next `requests` requests for the file get `afterBytes` bytes, then the server stalls
    // for `stallMs` and drops them.
    void stallRequests(int requests, qint64 afterBytes, int stallMs);
    // Waits until the host sent `bytes` over all and the client had a moment to take them.
    bool waitUntilServed(qint64 bytes);
    // The requests for files the host received, oldest first.
    QList<standin::RecordedRequest> fileRequests() const;
    // The Range headers of those requests, sorted.
    QStringList askedRanges() const;
    QByteArray contentOf(const QString &path) const;
    QByteArray expectedContent() const { return standin::DownloadHost::contentFor(m_size, m_seed); }
    // Every file below `folder` (relative paths), sorted.
    QStringList filesUnder(const QString &folder) const;
    QString destination() const { return m_destination.path(); }
    QString resumeRoot() const { return m_resume.path(); }
    QString fileID() const { return m_fileID; }

    standin::VexoService service;
    std::shared_ptr<standin::DownloadHost> host;
    double idleTimeout = 10;
    double minimumRateWindow = 60; // the operations' slow-transfer window (at 1 KiB/s)

private:
    QTemporaryDir m_destination;
    QTemporaryDir m_resume;
    std::unique_ptr<platform::OperationQueue> m_queue;
    QString m_fileID;
    qint64 m_size = 0;
    quint32 m_seed = 0;
};

} // namespace tests
