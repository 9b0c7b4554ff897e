// The older single-stream download operation against the stand-in: the address, resume by Range,
// the replies it accepts and the ones it refuses without writing.
#include "transfer/AFSingleStreamDownloadOperation.h"

#include "app/AFAppTestSeams.h"
#include "model/AFServiceHosts.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order of declaration, so the observer guards go first and the
// service last, after the queue and the host that were made for it.
class SingleStreamDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // The addresses go in through the environment, before a case creates its task or
        // operation. A child process started later inherits them too.
        for (AFServiceHosts::Role role : AFServiceHosts::allRoles())
            qputenv(AFServiceHosts::environmentVariable(role).toLatin1().constData(),
                    service.baseUrl(AFServiceHosts::roleName(role)).toString().toUtf8());
        host = standin::DownloadHost::of(service);
        queue = std::make_unique<platform::OperationQueue>(QStringLiteral("test.stream"), 2);
        auto &center = platform::NotificationCenter::defaultCenter();
        // Both outcomes go into one list by name, so comparing it with a one-element list also
        // shows that the other outcome was not posted and that nothing was posted twice.
        for (const QString &name : {AFTransferTaskDidFinishNotification, AFTransferTaskDidFailNotification}) {
            guards.push_back(platform::ObserverGuard(center, center.addObserver(name, nullptr, nullptr,
                                                                                [this](const platform::Notification &n) {
                                                                                    std::lock_guard lock(mutex);
                                                                                    posted.append(n.name);
                                                                                })));
        }
    }
    void TearDown() override
    {
        // The order matters: operations are cancelled and waited for while the observers still
        // stand, and the shared state is reset only when neither an operation nor an observer is
        // left to touch it.
        queue->cancelAllOperations();
        queue->waitUntilAllOperationsAreFinished();
        guards.clear();
        AFAppTestSeams::resetSharedState();
    }

    // A file of the tree and a task for it (its pick code in remoteURL).
    AFTransferTaskPtr makeTask(qint64 size, quint32 seed, qint64 knownSize = 0)
    {
        // The tree entry and the expected bytes come from the same size and seed, so a case can
        // compare a result with content without asking the host for it.
        fileID = host->addFile(QStringLiteral("0"), QStringLiteral("f.bin"), size, seed);
        content = standin::DownloadHost::contentFor(size, seed);
        const QString pickCode = standin::RemoteTree::of(service)->entry(fileID)->pickCode;
        auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("f.bin"), pickCode, dir.path() + QStringLiteral("/f.bin"));
        // With the default of 0 the task starts without a known size, and the operation has to
        // learn it from the reply.
        task->setTotalSize(knownSize);
        return task;
    }
    // Plays the part of an earlier, broken run: the operation looks for its partial data beside
    // the target, under the same name with .tmp added. Call it before run().
    void writeTemp(const AFTransferTaskPtr &task, const QByteArray &bytes)
    {
        QFile file(task->localPath() + QStringLiteral(".tmp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Runs an operation to its end; the operation is kept (its release removes a leftover .tmp).
    std::shared_ptr<AFSingleStreamDownloadOperation> run(const AFTransferTaskPtr &task)
    {
        auto operation = std::make_shared<AFSingleStreamDownloadOperation>(task);
        queue->addOperation(operation);
        // An expectation, not an assertion: after a timeout the case still gets its operation back
        // and its own checks tell how far it came.
        EXPECT_TRUE(tests::spinUntil([&] { return operation->isFinished(); }));
        return operation;
    }
    QByteArray read(const QString &path)
    {
        // A file that is missing or cannot be opened reads as empty, which then fails the
        // comparison with any non-empty content.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList fileRanges() const
    {
        QStringList ranges;
        for (const auto &request : service.requests()) {
            // Address requests are left out. A file request without a Range header still adds an
            // empty entry, so the length of the list is also the number of file requests.
            if (request.role == QStringLiteral("download"))
                ranges.append(request.header(QStringLiteral("Range")));
        }
        return ranges;
    }

    standin::VexoService service;
    std::shared_ptr<standin::DownloadHost> host;
    std::unique_ptr<platform::OperationQueue> queue;
    QTemporaryDir dir;
    QString fileID;
    QByteArray content;
    std::mutex mutex;
    QStringList posted;
    std::vector<platform::ObserverGuard> guards;
};

// A file that stands at the path is the user's: it stays, and the download takes the next free name.
TEST_F(SingleStreamDownloadTest, AFreshDownloadAsksWithoutRangeAndKeepsAnExistingFile)
{
    auto task = makeTask(5000, 7);
    const QString wanted = task->localPath();
    QFile old(wanted);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    const auto operation = run(task);
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(read(wanted), QByteArray("old content"));
    const QFileInfo info(wanted);
    // For f.bin the free name is "f (1).bin": the number goes between base name and extension.
    EXPECT_EQ(task->localPath(), info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (1).")
                                     + info.suffix());
    // The task now names the file it really wrote, so the path is read from it again after the
    // run.
    EXPECT_EQ(read(task->localPath()), content);
    EXPECT_FALSE(QFileInfo::exists(wanted + QStringLiteral(".tmp")));
    EXPECT_EQ(fileRanges(), QStringList{QString()});
    EXPECT_EQ(task->totalSize(), 5000) << "taken from the reply";
    EXPECT_EQ(posted, QStringList{AFTransferTaskDidFinishNotification});
    // Kept in a local so that both iterators of the search belong to the same list.
    const auto requests = service.requests();
    const auto address = std::find_if(requests.cbegin(), requests.cend(), [](const standin::RecordedRequest &r) {
        return r.path == QStringLiteral("/files/download");
    });
    ASSERT_NE(address, requests.cend());
    EXPECT_EQ(address->query.queryItemValue(QStringLiteral("pickcode")), task->remoteURL());
}

TEST_F(SingleStreamDownloadTest, APartialFileResumesByRangeAndIsAppended)
{
    auto task = makeTask(5000, 8, 0);
    writeTemp(task, content.left(1200));
    const auto operation = run(task);
    // The offset is the size of the temporary file: 1200 bytes on disk are bytes 0 to 1199, so the
    // next one wanted is 1200.
    EXPECT_EQ(fileRanges(), QStringList{QStringLiteral("bytes=1200-")});
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // The reply to the range carries 3800 bytes; 3800 + 1200 gives 5000.
    EXPECT_EQ(task->totalSize(), 5000) << "the rest's length plus what was on disk";
    EXPECT_EQ(read(task->localPath()), content);
}

// Answers to a resumed request: only a 206 that continues at the offset is appended.
TEST_F(SingleStreamDownloadTest, RepliesToAResumedRequest)
{
    using Fault = standin::DownloadHost::Fault;
    // The code is compared only for cases that do not complete; for the others it is a filler.
    struct Case {
        const char *name;
        Fault fault;
        bool completes;
        int code;
    };
    Fault whole;
    whole.kind = Fault::Kind::IgnoreRange;
    Fault elsewhere;
    elsewhere.kind = Fault::Kind::ContentRange;
    // A well-formed range that starts at 0 although byte 1000 was asked for; appending it would
    // put the head of the file after the partial data.
    elsewhere.contentRange = QStringLiteral("bytes 0-4999/5000");
    Fault noRange;
    noRange.kind = Fault::Kind::ContentRange;
    noRange.contentRange = QString();
    Fault missing;
    missing.kind = Fault::Kind::Status;
    missing.status = 404;
    const Case cases[] = {
        {"200 restarts from 0", whole, true, 0},
        {"206 elsewhere", elsewhere, false, AFSingleStreamDownloadErrorUnexpectedReply},
        {"206 without Content-Range", noRange, false, AFSingleStreamDownloadErrorUnexpectedReply},
        {"404", missing, false, 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets fileID and content anew for this case, so the fault below has to be added after it.
        auto task = makeTask(5000, 9, 5000);
        const QByteArray partial = content.left(1000);
        writeTemp(task, partial);
        host->addFault(fileID, c.fault);
        auto operation = run(task);
        // Taken now because the path is still needed after the operation has been released.
        const QString temp = operation->tempFilePath();
        if (c.completes) {
            EXPECT_EQ(task->status(), AFTransferTask::Completed);
            // Appending the whole reply to the partial data would have given 6000 bytes instead of
            // 5000.
            EXPECT_EQ(read(task->localPath()), content) << "rewritten, not spliced";
        } else {
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            ASSERT_TRUE(task->error());
            EXPECT_EQ(task->error()->code, c.code);
            EXPECT_EQ(read(temp), partial) << "nothing of the reply was written";
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
        }
        // The operation deletes its temporary file when it is released, which its session may do
        // after the failure was reported: the next case writes the same file only after that.
        const std::weak_ptr<AFSingleStreamDownloadOperation> released = operation;
        operation.reset();
        ASSERT_TRUE(tests::spinUntil([&] { return released.expired(); }));
        EXPECT_FALSE(QFileInfo::exists(temp));
        // A finished file left here would make the next download take another name, and would
        // break the check that a failed case leaves no file at the path.
        QFile::remove(task->localPath());
    }
}

TEST_F(SingleStreamDownloadTest, DataBeyondTheKnownSizeIsCut)
{
    auto task = makeTask(5000, 10, 3000); // the task expects less than the host sends
    const auto operation = run(task);
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // The known size wins over the reply: of the 5000 bytes sent, the last 2000 never reach the
    // file, and the task still completes.
    EXPECT_EQ(read(task->localPath()), content.left(3000));
    EXPECT_EQ(task->transferredSize(), 3000);
}

TEST_F(SingleStreamDownloadTest, CancelFinishesAtOnceAndReportsNothing)
{
    auto task = makeTask(4 * 1024 * 1024, 11, 4 * 1024 * 1024);
    standin::DownloadHost::Fault stall;
    stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
    // The host sends 1024 bytes and then pauses for two seconds, which leaves time to cancel in
    // the middle of the transfer.
    stall.afterBytes = 1024;
    stall.stallMs = 2000;
    host->addFault(fileID, stall);
    auto operation = std::make_shared<AFSingleStreamDownloadOperation>(task);
    queue->addOperation(operation);
    ASSERT_TRUE(tests::spinUntil([&] { return task->transferredSize() >= 1024; }));
    operation->cancel();
    // Checked without spinning first: cancel() itself has to finish the operation, not a later
    // callback.
    EXPECT_TRUE(operation->isFinished());
    // Gives a late callback of the cancelled session time to arrive. The mutex is taken only
    // afterwards, since the observer needs it to record a notification.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(task->status(), AFTransferTask::Running) << "the task keeps its status";
    std::lock_guard lock(mutex);
    EXPECT_TRUE(posted.isEmpty()) << "the session's cancellation error is ignored";
}

// A process killed in the middle leaves its temporary file; a new operation continues from it.
TEST_F(SingleStreamDownloadTest, AKilledDownloadResumesInANewOperation)
{
    constexpr qint64 kSize = 3 * 1024 * 1024;
    constexpr qint64 kBeforeStall = 1024 * 1024;
    auto task = makeTask(kSize, 12, kSize);
    standin::DownloadHost::Fault stall;
    stall.kind = standin::DownloadHost::Fault::Kind::StallAfter;
    stall.afterBytes = kBeforeStall;
    stall.stallMs = 3000;
    host->addFault(fileID, stall);

    QProcess probe; // inherits the HALVERN_HOST_* addresses of the stand-in
    probe.start(QStringLiteral(STREAM_DOWNLOAD_PROBE_PATH), {task->remoteURL(), task->localPath()});
    ASSERT_TRUE(probe.waitForStarted());
    const QString temp = task->localPath() + QStringLiteral(".tmp");
    // The other process does the transfer, so its progress shows only in the file. A new QFileInfo
    // is made at each look because one instance caches the size.
    ASSERT_TRUE(tests::spinUntil([&] { return QFileInfo(temp).size() >= kBeforeStall; }, std::chrono::seconds(20)));
    // A kill runs no destructors, so the temporary file that a released operation would delete
    // stays behind.
    probe.kill();
    // Once the process is gone nothing can write any more, and the size read next is final.
    ASSERT_TRUE(probe.waitForFinished());
    const qint64 left = QFileInfo(temp).size();
    EXPECT_EQ(left, kBeforeStall);
    EXPECT_FALSE(QFileInfo::exists(task->localPath()));

    const auto operation = run(task);
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // Only the last entry belongs to the new operation; the request of the killed process was
    // recorded before it.
    EXPECT_EQ(fileRanges().last(), QStringLiteral("bytes=%1-").arg(left));
    // Digests are compared so that a failure does not print three megabytes of content.
    EXPECT_EQ(QCryptographicHash::hash(read(task->localPath()), QCryptographicHash::Sha1),
              QCryptographicHash::hash(content, QCryptographicHash::Sha1));
}

TEST_F(SingleStreamDownloadTest, AnUnknownPickCodeFails)
{
    // No file was added to the tree, so this code has no entry there and the operation fails
    // before it has an address to download from.
    auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("x"), QStringLiteral("nosuchpick"), dir.path() + QStringLiteral("/x"));
    const auto operation = run(task);
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    EXPECT_EQ(task->error()->code, AFSingleStreamDownloadErrorNoAddress);
    EXPECT_EQ(posted, QStringList{AFTransferTaskDidFailNotification});
}

} // namespace
