// Hosts that lie about the body of a one-stream download: one that never stops sending, and one
// that answers in a content coding that was not asked for. Neither may write past the file's size
// or leave anything behind; each fails at once.
#include "tests/transfer/download_fixture.h"

#include "platform/creation_mask.h"
#include "tests/support/main_loop.h"
#include "transfer/AFTransferRetryManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

namespace tests {
namespace {

using Fault = standin::DownloadHost::Fault;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSize = 3 * kMiB + 5;

TEST_F(DownloadOperationTest, ABodyLongerThanTheFileOrEncodedFailsAtOnceAndLeavesNothing)
{
    const struct {
        const char *what;
        Fault::Kind kind;
        qint64 afterBytes;
    } rows[] = {
        {"an endless body without a length", Fault::Kind::Overlong, 1024 * kMiB},
        {"a gzip-coded reply", Fault::Kind::Encoded, 0},
    };
    quint32 seed = 90;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto task = makeTask(kSize, ++seed);
        Fault fault;
        fault.kind = row.kind;
        fault.afterBytes = row.afterBytes;
        fault.remaining = -1;
        host->addFault(fileID(), fault);
        const qint64 servedBefore = host->bytesServed();
        const auto operation = download(task, 1);
        const auto error = operation->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        if (row.kind == Fault::Kind::Overlong) {
            EXPECT_EQ(error->domain, AFMultiThreadDownloadError) << error->localizedDescription.toStdString();
            EXPECT_EQ(error->code, AFDownloadErrorIncomplete);
            // Refused while the body came in, not found too long once all of it was on disk.
            EXPECT_EQ(error->localizedDescription, QStringLiteral("下载数据超出文件大小"));
        }
        // A coded reply fails whether the session would decode it (and cannot) or hands it on.
        EXPECT_LE(task->transferredSize(), kSize + 4 * kMiB) << "the bytes written stopped near the file's size";
        if (row.kind == Fault::Kind::Overlong) {
            // How far the host got before the cancel reached the connection depends on how busy the
            // machine is (some 10 to 30 MiB on a quiet one, 260 MiB once under heavy load); a client
            // that went on would take the whole gibibyte.
            EXPECT_LT(host->bytesServed() - servedBefore, row.afterBytes) << "the client went on taking the body";
        }
        EXPECT_FALSE(QFileInfo::exists(task->localPath()));
        EXPECT_TRUE(spinUntil([&] { return filesUnder(destination()).isEmpty(); })) << filesUnder(destination()).join(u' ').toStdString();
        const auto asked = fileRequests();
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.last().header(QStringLiteral("Accept-Encoding")), QStringLiteral("identity"));
        host->clearFaults(fileID());
    }
}

// A host that sends a few bytes every tenth of a second never trips the idle time-out: a transfer
// that stays under 1 KiB/s for a whole window fails as timed out, to be tried again, and the next
// run goes on from the bytes it had.
TEST_F(DownloadOperationTest, ATrickleFailsAsTimedOutAndTheNextRunGoesOnFromWhereItWas)
{
    minimumRateWindow = 2;
    constexpr qint64 head = 512 * 1024;
    quint32 seed = 120;
    for (const qint64 threads : {qint64(1), qint64(2)}) {
        SCOPED_TRACE(testing::Message() << threads << " connections");
        const auto task = makeTask(kSize, ++seed);
        Fault fault;
        fault.kind = Fault::Kind::Trickle;
        fault.afterBytes = head;
        fault.stallMs = 100;
        fault.remaining = -1;
        host->addFault(fileID(), fault);
        const auto slow = makeOperation(task, threads);
        ASSERT_TRUE(runToEnd(slow)) << "the trickle held the download open";
        const auto error = slow->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, platform::kURLErrorDomain);
        EXPECT_EQ(error->code, platform::URLErrorTimedOut);
        EXPECT_TRUE(AFTransferRetryManager::isRetryableError(error));
        EXPECT_EQ(task->status(), AFTransferTask::Failed);

        host->clearFaults(fileID());
        const qint64 servedBefore = host->bytesServed();
        task->setStatus(AFTransferTask::Waiting);
        const auto again = download(task, threads);
        EXPECT_FALSE(again->error());
        EXPECT_EQ(contentOf(task->localPath()), expectedContent());
        EXPECT_LE(host->bytesServed() - servedBefore, kSize - head * threads / 2) << "the next run started again from zero";
    }
}

// A redirect to a scheme the session refuses to follow ends the download with an error in both
// modes; before, a two-connection download whose ranges met one stayed running for good.
TEST_F(DownloadOperationTest, ARedirectToARefusedSchemeEndsTheDownloadWithAnError)
{
    const QStringList locations{QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/file.bin"),
                                QStringLiteral("data:,hello")};
    quint32 seed = 95;
    for (const qint64 threads : {qint64(2), qint64(1)}) {
        for (const QString &location : locations) {
            SCOPED_TRACE(testing::Message() << threads << " connections, to " << location.toStdString());
            const auto task = makeTask(kSize, ++seed);
            Fault fault;
            fault.kind = Fault::Kind::Redirect;
            fault.status = 302;
            fault.location = location;
            fault.remaining = -1;
            host->addFault(fileID(), fault);
            const auto operation = makeOperation(task, threads);
            ASSERT_TRUE(runToEnd(operation)) << "the download never ended";
            const auto error = operation->error();
            ASSERT_TRUE(error);
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            EXPECT_EQ(error->domain, AFDownloadError);
            EXPECT_EQ(error->code, 302);
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
            host->clearFaults(fileID());
        }
    }
}

// Both roads leave the file with the user's usual mode, 0666 less the umask (the one-stream road
// once left its partial file's 0600).
TEST_F(DownloadOperationTest, ADownloadedFileGetsTheUsersUsualMode)
{
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    const mode_t previous = platform::fileCreationMask();
    quint32 seed = 110;
    for (const Case &c : {Case{007, 0660}, Case{077, 0600}, Case{022, 0644}}) {
        platform::setFileCreationMask(c.mask);
        for (const qint64 threads : {qint64(1), qint64(2)}) {
            SCOPED_TRACE(testing::Message() << "mask " << std::oct << c.mask << std::dec << ", " << threads << " connections");
            const auto task = makeTask(kSize, ++seed);
            const auto operation = download(task, threads);
            EXPECT_FALSE(operation->error());
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(task->localPath()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, c.mode);
        }
    }
    platform::setFileCreationMask(previous);
}

// The resume data path of a task comes from the saved list: a path that names a file outside the
// task's own resume folder is neither read nor, when the download ends, removed.
TEST_F(DownloadOperationTest, AResumeDataPathOutsideTheResumeFolderIsNeverRemoved)
{
    quint32 seed = 130;
    // Small enough for the one-stream download to end before it keeps resume data of its own.
    for (const auto &[threads, size] : {std::pair{qint64(1), qint64(64 * 1024)}, std::pair{qint64(2), kSize}}) {
        SCOPED_TRACE(testing::Message() << threads << " connections");
        for (const bool throughResumeFolder : {false, true}) {
            SCOPED_TRACE(throughResumeFolder ? "named through the task's resume folder" : "named as it is");
            ++seed;
            const auto task = makeTask(size, seed, QStringLiteral("file-%1.bin").arg(seed));
            const QString victim = QFileInfo(task->localPath()).absolutePath() + QStringLiteral("/keep-%1.txt").arg(seed);
            {
                QFile file(victim);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("the user's own file");
            }
            const QString resumeFolder = resumeRoot() + QStringLiteral("/TransferResumeData/") + task->taskID();
            task->setResumeDataPath(throughResumeFolder
                                        ? resumeFolder + QLatin1Char('/') + QDir(resumeFolder).relativeFilePath(victim)
                                        : victim);
            const auto operation = download(task, threads);
            EXPECT_FALSE(operation->error());
            EXPECT_EQ(task->status(), AFTransferTask::Completed);
            EXPECT_TRUE(QFileInfo::exists(victim));
        }
    }
}

// A host whose reply is not HTTP, or whose head never ends: both modes end with the same protocol
// error (-1005 or -1011), never "服务器返回错误: 0" and never a wait.
TEST_F(DownloadOperationTest, AReplyThatIsNotHTTPEndsBothModesWithTheSameProtocolError)
{
    QByteArray manyFields = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    for (int i = 0; i < 2000; ++i)
        manyFields += "X-Field-" + QByteArray::number(i) + ": " + QByteArray(40, 'v') + "\r\n";
    manyFields += "\r\nhello";
    const struct {
        const char *what;
        QByteArray reply;
    } rows[] = {
        {"a garbage status line", "HELLO THERE\r\n\r\nsome bytes"},
        {"a status that is not a number", "HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nhi"},
        {"2,000 header fields", manyFields},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QTcpServer raw;
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw, reply = row.reply] {
            while (QTcpSocket *socket = raw.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
                    socket->readAll();
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            }
        });
        QList<int> codes;
        for (const qint64 threads : {qint64(1), qint64(2)}) {
            SCOPED_TRACE(testing::Message() << threads << " connections");
            const auto task = makeTask(kSize, 120);
            task->setRemoteURL(QStringLiteral("http://127.0.0.1:%1/file/x").arg(raw.serverPort()));
            const auto operation = makeOperation(task, threads);
            ASSERT_TRUE(runToEnd(operation)) << "the download never ended";
            const auto error = operation->error();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, platform::kURLErrorDomain) << error->localizedDescription.toStdString();
            EXPECT_TRUE(error->code == platform::URLErrorNetworkConnectionLost || error->code == platform::URLErrorBadServerResponse)
                << error->code << " " << error->localizedDescription.toStdString();
            codes << error->code;
        }
        EXPECT_EQ(codes.value(0), codes.value(1)) << "the two modes report it alike";
    }
}

} // namespace
} // namespace tests
