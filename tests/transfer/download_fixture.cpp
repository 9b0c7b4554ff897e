/*
 * Runs real download operations against an in-process service, with a fresh service address, host
 * and operation queue set up for each test. A test makes a task with makeTask(), which also puts
 * the matching file on the host, then wraps it in an operation and either runs it to its end or
 * stalls it midway. Completion is reported through a shared flag that the waiting helpers poll
 * while the main loop runs. The last helpers read back what the service was asked for and what was
 * left on disk.
 */
#include "tests/transfer/download_fixture.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "tests/support/main_loop.h"
#include "tools/standin/remote_tree.h"
#include "app/AFAppTestSeams.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace tests {

void DownloadOperationTest::SetUp()
{
    AFAppTestSeams::resetSharedState();
    ASSERT_TRUE(service.start());
    // Each host role gets its own variable, filled once the service is running, so that the
    // client's requests go to it.
    for (AFServiceHosts::Role role : AFServiceHosts::allRoles()) {
        qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(),
                service.baseUrl(AFServiceHosts::roleName(role)).toString().toUtf8());
    }
    host = standin::DownloadHost::of(service);
    m_queue = std::make_unique<platform::OperationQueue>(QStringLiteral("test.downloads"), 4);
}

void DownloadOperationTest::TearDown()
{
    // The order matters: cancel first, let work already queued for the main loop run while the
    // queue still exists, then drop the queue and only after that the shared state.
    m_queue->cancelAllOperations();
    spinFor(std::chrono::milliseconds(1));
    m_queue.reset();
    AFAppTestSeams::resetSharedState();
}

AFTransferTaskPtr DownloadOperationTest::makeTask(qint64 size, quint32 seed, const QString &name)
{
    m_size = size;
    m_seed = seed;
    // m_fileID names the file of the latest task only, and stallRequests() acts on that file. With
    // two tasks, add the stalls for the first before making the second.
    m_fileID = host->addFile(QStringLiteral("0"), name, size, seed);
    auto task = AFTransferTask::downloadTaskWithName(name, host->addressOf(m_fileID), destination() + QLatin1Char('/') + name);
    task->setTotalSize(size);
    // The expected hash comes from the entry the host holds, in lower case, so size and hash both
    // describe the content that was seeded.
    task->setExpectedSHA1(standin::RemoteTree::of(service)->entry(m_fileID)->sha1.toLower());
    return task;
}

AFMultiThreadDownloadOperation::Options DownloadOperationTest::options() const
{
    AFMultiThreadDownloadOperation::Options o;
    o.resumeFolders = {resumeRoot() + QStringLiteral("/TransferResumeData"),
                       resumeRoot() + QStringLiteral("/FolderDownloadResumeData")};
    // Both limits are copied when the options are built; a test that changes them has to do so
    // before makeOperation().
    o.idleTimeout = idleTimeout;
    o.minimumRateWindow = minimumRateWindow;
    return o;
}

std::shared_ptr<AFMultiThreadDownloadOperation> DownloadOperationTest::makeOperation(const AFTransferTaskPtr &task,
                                                                                     qint64 threads)
{
    return std::make_shared<AFMultiThreadDownloadOperation>(task, threads, options());
}

std::shared_ptr<std::atomic<bool>> DownloadOperationTest::start(const std::shared_ptr<AFMultiThreadDownloadOperation> &operation)
{
    // Owned jointly by the completion block and the caller, so the block can still store into it
    // after the test has let go. Atomic, as the block need not run on the thread that polls it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Set before the operation is queued, since it could otherwise finish before the block is in
    // place.
    operation->setCompletionBlock([finished] { finished->store(true); });
    m_queue->addOperation(operation);
    return finished;
}

DownloadOperationTest::Started DownloadOperationTest::startStalledMidway(const AFTransferTaskPtr &task, qint64 afterBytes,
                                                                        int stallMs)
{
    // The fault has to be in place before the operation sends its first request. It covers two
    // requests, matching the two threads below.
    stallRequests(2, afterBytes, stallMs);
    Started started;
    started.operation = makeOperation(task, 2);
    started.finished = start(started.operation);
    // Both ranges together: with afterBytes at 65536 this waits for 131072 bytes.
    EXPECT_TRUE(waitUntilServed(2 * afterBytes));
    // The host has sent them; the client has taken them once every range holds bytes.
    const auto operation = started.operation;
    EXPECT_TRUE(spinUntil([&operation] {
        // all_of() is true for an empty list, so the emptiness check keeps the wait from ending
        // before the ranges exist.
        const QList<AFDownloadSegment> segments = operation->segments();
        return !segments.isEmpty()
               && std::all_of(segments.begin(), segments.end(), [](const AFDownloadSegment &segment) { return segment.downloadedBytes > 0; });
    })) << "the ranges' first bytes never reached the operation";
    return started;
}

void DownloadOperationTest::cancelEveryOperation()
{
    // Does not wait for the operations to end; a test that needs that polls the flag from start().
    m_queue->cancelAllOperations();
}

bool DownloadOperationTest::runToEnd(const std::shared_ptr<AFMultiThreadDownloadOperation> &operation)
{
    const auto finished = start(operation);
    const bool ended = spinUntil([&] { return finished->load(); }, std::chrono::seconds(60));
    spinFor(std::chrono::milliseconds(1)); // progress posted before the end reaches the main queue
    return ended;
}

std::shared_ptr<AFMultiThreadDownloadOperation> DownloadOperationTest::download(const AFTransferTaskPtr &task,
                                                                                qint64 threads)
{
    auto operation = makeOperation(task, threads);
    // Not fatal, so the caller gets the operation back even after a timeout and can look at its
    // state.
    EXPECT_TRUE(runToEnd(operation));
    return operation;
}

void DownloadOperationTest::stallRequests(int requests, qint64 afterBytes, int stallMs)
{
    standin::DownloadHost::Fault stall;
    stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
    stall.afterBytes = afterBytes;
    stall.stallMs = stallMs;
    stall.remaining = requests;
    host->addFault(m_fileID, stall);
}

bool DownloadOperationTest::waitUntilServed(qint64 bytes)
{
    if (!spinUntil([&] { return host->bytesServed() >= bytes; }))
        return false;
    // The count is taken on the host's side, so the loop runs on a little for bytes still on their
    // way to the client.
    spinFor(std::chrono::milliseconds(300));
    return true;
}

QList<standin::RecordedRequest> DownloadOperationTest::fileRequests() const
{
    QList<standin::RecordedRequest> out;
    for (const auto &request : service.requests()) {
        // Keeps only requests for file content; the same service also records those to its other
        // paths.
        if (request.path.contains(QStringLiteral("/file/")))
            out.append(request);
    }
    return out;
}

QStringList DownloadOperationTest::askedRanges() const
{
    QStringList ranges;
    for (const auto &request : fileRequests())
        ranges.append(request.header(QStringLiteral("Range")));
    // Parallel ranges arrive in no fixed order. The sort is by text, so "bytes=1000-" comes before
    // "bytes=200-", and expected lists must follow that.
    ranges.sort();
    return ranges;
}

QByteArray DownloadOperationTest::contentOf(const QString &path) const
{
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList DownloadOperationTest::filesUnder(const QString &folder) const
{
    QStringList out;
    // Hidden files are included, so leftovers whose names start with a dot show up too. Folders
    // are not listed, even empty ones.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

} // namespace tests
