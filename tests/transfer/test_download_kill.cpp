// A download process killed at any moment and started again: the file ends whole and verified,
// a kill after bytes arrived continues from them, and nothing stands under the final name before
// that.
#include "tests/transfer/download_fixture.h"

#include "tests/support/main_loop.h"
#include "transfer/AFDownloadResumeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tests {
namespace {

constexpr qint64 kKillFileSize = 3 * 1024 * 1024 + 11;

// Bytes the Range header of a request asks for ("bytes=a-b", "bytes=a-"; none: the whole file).
qint64 askedBytes(const standin::RecordedRequest &request)
{
    const QString range = request.header(QStringLiteral("Range"));
    if (!range.startsWith(QLatin1String("bytes=")))
        return kKillFileSize;
    const QString first = range.mid(6).section(QLatin1Char('-'), 0, 0);
    const QString last = range.mid(6).section(QLatin1Char('-'), 1, 1);
    return (last.isEmpty() ? kKillFileSize - 1 : last.toLongLong()) - first.toLongLong() + 1;
}

// The bytes the resume file in `path` says are on disk (0 while it is missing or unreadable).
qint64 savedBytes(const QString &path, qint64 threads)
{
    if (threads >= 2) {
        const auto plan = AFDownloadResumeFile::read(path);
        return plan ? plan->totalDownloadedBytes : 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const auto info = platform::parseDownloadResumeData(file.readAll());
    return info ? info->bytesReceived : 0;
}

TEST_F(DownloadOperationTest, AKilledDownloadStartedAgainEndsWithTheRightBytes)
{
    enum class Kill {
        OnceServed,        // SIGKILL once the requests had `stallAfter` bytes each
        DuringResumeWrite, // the same, leaving what the resume writer had half written
        WhenVerifying,     // the probe kills itself once the whole file is being verified
        WhileTrickling,    // `stallAfter` bytes a request, then a trickle; killed once saved
    };
    struct Row {
        const char *name;
        Kill kill;
        qint64 stallAfter;  // body bytes each request gets before the server stalls
        bool continues;     // the second run asks for less than the whole file
    };
    const std::vector<Row> rows = {
        {"before the first byte", Kill::OnceServed, 0, false},
        {"mid-range", Kill::OnceServed, 700 * 1024, true},
        {"at a range boundary", Kill::OnceServed, kKillFileSize / 2, true},
        {"during the resume write", Kill::DuringResumeWrite, 700 * 1024, true},
        {"before the rename", Kill::WhenVerifying, -1, false},
        {"while bytes still trickle in, after a snapshot", Kill::WhileTrickling, 700 * 1024, true},
    };
    int seed = 83;
    for (qint64 threads : {1, 2}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << threads << " connections");
            service.clearRequests();
            const QString name = QStringLiteral("killed%1.bin").arg(++seed);
            const auto task = makeTask(kKillFileSize, quint32(seed), name);
            const QString resumeFolder = *AFDownloadResumeFile::directoryForTask(options().resumeFolders, task->taskID());
            const QString resumeFile = resumeFolder + QLatin1Char('/')
                                       + (threads == 1 ? AFDownloadResumeFile::kNativeResumeFileName
                                                       : *AFDownloadResumeFile::segmentFileName(task->taskID()));
            QStringList arguments{task->remoteURL(), QString::number(kKillFileSize), task->localPath(),
                                  QString::number(threads), resumeRoot(), task->taskID(), task->expectedSHA1()};
            if (row.kill == Kill::WhenVerifying) {
                arguments.append(QStringLiteral("kill-when-verifying"));
            } else if (row.kill == Kill::WhileTrickling) {
                standin::DownloadHost::Fault fault;
                fault.kind = standin::DownloadHost::Fault::Kind::Trickle;
                fault.afterBytes = row.stallAfter;
                fault.stallMs = 100;
                fault.remaining = int(threads);
                host->addFault(fileID(), fault);
            } else {
                stallRequests(int(threads), row.stallAfter, 3000);
            }
            const auto partials = [&] {
                return QDir(destination()).entryList({QStringLiteral("HalvernDownload_*.tmp")}, QDir::Files).size();
            };
            const qsizetype partialsBefore = partials();
            QProcess probe;
            probe.start(QStringLiteral(DOWNLOAD_PROBE_PATH), arguments);
            ASSERT_TRUE(probe.waitForStarted());
            if (row.kill == Kill::WhenVerifying) {
                ASSERT_TRUE(probe.waitForFinished(60000));
                EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardError().toStdString();
            } else {
                // Every request has had what the server sends before it stalls.
                const qint64 expectedServed = threads == 1 ? row.stallAfter : 2 * qMin(row.stallAfter, kKillFileSize / 2);
                ASSERT_TRUE(spinUntil([&] { return fileRequests().size() >= threads; }));
                ASSERT_TRUE(waitUntilServed(expectedServed));
                if (row.continues) {
                    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(resumeFile); }));
                }
                // While bytes keep coming, what every range has is written down within seconds.
                if (row.kill == Kill::WhileTrickling) {
                    ASSERT_TRUE(spinUntil([&] { return savedBytes(resumeFile, threads) >= expectedServed; },
                                          std::chrono::seconds(30)));
                }
                // The one stream's partial file lies beside the destination.
                if (threads == 1 && row.stallAfter > 0) {
                    EXPECT_EQ(partials(), partialsBefore + 1);
                }
                probe.kill();
                ASSERT_TRUE(probe.waitForFinished());
                host->clearFaults(fileID());
            }
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
            if (row.kill == Kill::DuringResumeWrite) {
                // The resume writer writes a temporary file beside the resume file and renames it
                // over; a kill in between leaves the temporary file half written.
                QFile whole(resumeFile);
                ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
                const QByteArray bytes = whole.readAll();
                QFile half(resumeFolder + QStringLiteral("/.") + QFileInfo(resumeFile).fileName()
                           + QStringLiteral(".k1LLed"));
                ASSERT_TRUE(half.open(QIODevice::WriteOnly));
                half.write(bytes.left(bytes.size() / 2));
            }

            const qsizetype before = fileRequests().size();
            QProcess again;
            again.start(QStringLiteral(DOWNLOAD_PROBE_PATH), arguments.mid(0, 7));
            ASSERT_TRUE(again.waitForFinished(60000));
            EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
            EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
            EXPECT_EQ(filesUnder(destination()).filter(name), QStringList{name});
            if (row.continues) {
                EXPECT_EQ(partials(), partialsBefore); // the partial file was continued and moved into place
            }
            if (row.continues) {
                qint64 asked = 0;
                const auto requests = fileRequests();
                for (qsizetype i = before; i < requests.size(); ++i)
                    asked += askedBytes(requests[i]);
                EXPECT_GT(requests.size(), before);
                EXPECT_LT(asked, kKillFileSize);
                if (row.kill == Kill::WhileTrickling) {
                    EXPECT_LE(asked, kKillFileSize - threads * row.stallAfter + 64 * 1024) << "the saved ranges were fetched again";
                }
            }
        }
    }
}

} // namespace
} // namespace tests
