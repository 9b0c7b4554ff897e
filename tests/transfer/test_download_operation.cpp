// The download operation against the stand-in's download host: both modes, refused and broken
// replies, resuming after a failure or a pause, and verification.
#include "tests/transfer/download_fixture.h"

#include "platform/url_session.h"
#include "transfer/AFDownloadResumeFile.h"
#include "tests/support/main_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace tests {
namespace {

using Fault = standin::DownloadHost::Fault;
// 3 * 1024 * 1024 + 17 is 3145745, which neither 2 nor 3 divides, so in every segmented run the
// last range is longer than the others and a mistake in handing out the remainder shows.
constexpr qint64 kOperationFileSize = 3 * 1024 * 1024 + 17;
constexpr qint64 kOperationMiB = 1024 * 1024;

TEST_F(DownloadOperationTest, BothModesFetchTheRightBytesAndLeaveNothingBehind)
{
    for (qint64 threads : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        // The request count and ranges below must belong to this pass alone, so what earlier
        // passes asked for is dropped first.
        service.clearRequests();
        const auto task = makeTask(kOperationFileSize, quint32(threads), QStringLiteral("file%1.bin").arg(threads));
        const auto operation = download(task, threads);
        ASSERT_FALSE(operation->error()) << operation->error()->localizedDescription.toStdString();
        EXPECT_EQ(task->status(), AFTransferTask::Completed);
        EXPECT_EQ(task->transferredSize(), kOperationFileSize);
        EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
        EXPECT_EQ(filesUnder(destination()), QStringList{QFileInfo(task->localPath()).fileName()} + QStringList());
        EXPECT_TRUE(filesUnder(resumeRoot()).isEmpty()) << filesUnder(resumeRoot()).join(", ").toStdString();
        // One request per range, each asking for its own bytes.
        const auto requests = fileRequests();
        ASSERT_EQ(requests.size(), threads);
        const QStringList ranges = askedRanges();
        if (threads == 1) {
            // A fresh single stream asks for the whole file without a Range header, which shows up
            // as one empty entry.
            EXPECT_EQ(ranges, QStringList{QString()});
        } else {
            const qint64 length = kOperationFileSize / threads;
            QStringList expected;
            // The last range ends at the file's last byte and so takes the remainder. For 3
            // threads the length is 3145745 / 3 = 1048581, giving 0-1048580, 1048581-2097161 and
            // 2097162-3145744; the last one holds 1048583 bytes.
            for (qint64 i = 0; i < threads; ++i)
                expected.append(QStringLiteral("bytes=%1-%2").arg(i * length).arg(i == threads - 1 ? kOperationFileSize - 1 : (i + 1) * length - 1));
            // Ranges run side by side and may reach the host in any order, so both lists are
            // compared in sorted text order, not in order of arrival.
            expected.sort();
            EXPECT_EQ(ranges, expected);
        }
        for (const auto &request : requests)
            EXPECT_TRUE(request.header("User-Agent").contains(QStringLiteral("Halvern/")));
        // The next pass expects its own file to be the only one in the destination, so this one
        // has to go.
        QFile::remove(task->localPath());
    }
}

// Each status is played in both modes. The error must carry the HTTP status itself as its code,
// except where a single stream gets a 200 and nothing but the size gives the page away.
TEST_F(DownloadOperationTest, RefusedRepliesNeverReachTheFile)
{
    struct Row {
        int status;
        bool keptForRetry; // a server error may pass, a refused address may be renewed: the segmented files stay
    };
    // 200 is a refusal for a segmented download too: a range request needs a partial reply, and a
    // 200 means the body is not the range that was asked for.
    const std::vector<Row> rows = {{401, true}, {403, true},  {410, true},  {404, false},
                                   {416, false}, {500, true}, {503, true}, {200, false}};
    for (qint64 threads : {1, 2}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << threads << " threads, status " << row.status);
            const auto task = makeTask(kOperationFileSize, 7);
            Fault fault;
            fault.kind = Fault::Kind::Status; // an HTML page with that status
            fault.status = row.status;
            // A count of -1 never runs out, so all the ranges of a segmented download meet the
            // page, and so does any repeated request.
            fault.remaining = -1;
            host->addFault(fileID(), fault);
            const auto operation = download(task, threads);
            const auto error = operation->error();
            ASSERT_TRUE(error);
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
            if (row.status == 200 && threads == 1) {
                // A whole HTML page answered 200: the size check refuses it.
                EXPECT_EQ(error->domain, AFMultiThreadDownloadError);
                EXPECT_EQ(error->code, AFDownloadErrorIncomplete);
            } else {
                // Segmented downloads answered 200 also come here, so the expected code can be 200
                // even though the operation failed.
                EXPECT_EQ(error->domain, AFDownloadError);
                EXPECT_EQ(error->code, row.status);
            }
            const bool temporaryKept = QFileInfo::exists(task->localPath() + QStringLiteral(".downloading"));
            // Only a segmented download leaves its temporary file after a refused reply. With 2
            // threads a 503 keeps it and a 404 does not; with 1 thread neither does.
            EXPECT_EQ(temporaryKept, threads > 1 && row.keptForRetry);
            if (temporaryKept) { // what is there is the preallocated file, never the page
                EXPECT_FALSE(contentOf(task->localPath() + QStringLiteral(".downloading")).contains("<html>"));
            }
            // Kept temporary files would be found by the next row, which downloads to the same
            // name. The call removes the folder itself as well, so it has to be made again.
            QDir(destination()).removeRecursively();
            QDir().mkpath(destination());
        }
    }
}

TEST_F(DownloadOperationTest, ARangeReplyThatDoesNotFitIsRefusedBeforeAByteIsWritten)
{
    struct Row {
        const char *name;
        Fault fault;
        int code;
    };
    // Builds a fault that puts the given Content-Range on the host's replies and never runs out,
    // so neither range gets a fitting reply.
    auto contentRange = [](const char *value) {
        Fault f;
        f.kind = Fault::Kind::ContentRange;
        f.contentRange = QString::fromLatin1(value);
        f.remaining = -1;
        return f;
    };
    Fault ignore;
    ignore.kind = Fault::Kind::IgnoreRange;
    ignore.remaining = -1;
    const QString total = QString::number(kOperationFileSize);
    // With 2 threads the first range is 0-1572871, so the reply that fits it reads "bytes
    // 0-1572871/3145745". The rows depart from that in start, unit or total. A whole body answered
    // 200 is told apart by its code, which is the status and not AFDownloadErrorBadContentRange.
    const std::vector<Row> rows = {
        {"whole file answered 200", ignore, 200},
        {"wrong start", contentRange("bytes 1-1572865/3145745"), AFDownloadErrorBadContentRange},
        {"wrong unit", contentRange("items 0-1572871/3145745"), AFDownloadErrorBadContentRange},
        {"total changed", contentRange("bytes 0-1572871/9999999"), AFDownloadErrorBadContentRange},
        {"no Content-Range", contentRange(""), AFDownloadErrorBadContentRange},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto task = makeTask(kOperationFileSize, 9);
        host->addFault(fileID(), row.fault);
        // Two threads make the download send Range headers from the start; a fresh single stream
        // sends none, so there would be no range for the reply to contradict.
        const auto operation = download(task, 2);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->domain, AFDownloadError);
        EXPECT_EQ(operation->error()->code, row.code);
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        // The file as it stands is refused: neither the final name, nor a temporary or resume file.
        EXPECT_TRUE(filesUnder(destination()).isEmpty()) << filesUnder(destination()).join(", ").toStdString();
        EXPECT_TRUE(filesUnder(resumeRoot()).isEmpty());
    }
}

TEST_F(DownloadOperationTest, OneStreamAcceptsAWholeBodyForAnIgnoredRange)
{
    // A server that ignores the continuation's Range sends the whole file with 200: it is
    // written again from byte 0 and the download still completes with the right bytes.
    const auto task = makeTask(kOperationFileSize, 11);
    // The first attempt has to break partway: only with some bytes kept does the retry send a
    // Range that the host can ignore.
    Fault reset;
    reset.kind = Fault::Kind::ResetAfter;
    reset.afterBytes = kOperationMiB;
    host->addFault(fileID(), reset);
    download(task, 1);
    ASSERT_EQ(task->status(), AFTransferTask::Failed);
    Fault ignore;
    ignore.kind = Fault::Kind::IgnoreRange;
    host->addFault(fileID(), ignore);
    const auto retry = download(task, 1);
    ASSERT_FALSE(retry->error()) << retry->error()->localizedDescription.toStdString();
    // Comparing the whole content matters here. Had the 200 body been added after the kept bytes,
    // the file would be too long and its start would appear twice.
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
}

TEST_F(DownloadOperationTest, ABrokenConnectionKeepsTheFilesAndARetryFetchesOnlyWhatIsMissing)
{
    for (qint64 threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const auto task = makeTask(kOperationFileSize, 13 + quint32(threads), QStringLiteral("broken%1.bin").arg(threads));
        // The download address came with a cookie of the download host.
        platform::HTTPCookie cookie;
        cookie.name = QStringLiteral("dl_token");
        cookie.value = QStringLiteral("secret-token");
        cookie.domain = QStringLiteral("127.0.0.1");
        task->setDownloadCookies({cookie});
        Fault reset;
        reset.kind = Fault::Kind::ResetAfter;
        // The break comes after 1048576 bytes, short of the 1572872 in the smaller of two ranges,
        // so no range can finish before its reset.
        reset.afterBytes = kOperationMiB;
        reset.remaining = int(threads); // every range breaks once
        host->addFault(fileID(), reset);
        const auto failed = download(task, threads);
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->domain, platform::kURLErrorDomain);
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_FALSE(QFileInfo::exists(task->localPath()));
        ASSERT_FALSE(task->resumeDataPath().isEmpty());
        ASSERT_TRUE(QFileInfo::exists(task->resumeDataPath()));
        // The mask leaves just the read bits of group and others, and both must be clear: the
        // resume file is readable by its owner alone.
        EXPECT_EQ(QFileInfo(task->resumeDataPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Credentials never go into a resume file.
        EXPECT_FALSE(contentOf(task->resumeDataPath()).contains("secret-token"));

        // What the retry may fetch: all but what the resume file says was written (bytes that
        // were served but still in flight when the connection broke are fetched again).
        qint64 missing = kOperationFileSize - 1; // one stream: at least its first bytes are kept (checked below)
        // A segmented download records how much it wrote, so the limit can be exact: with 2097152
        // bytes recorded, the retry may be served at most 3145745 - 2097152 = 1048593. A single
        // stream gets the loose limit of one byte less than the whole file.
        if (threads > 1) {
            const auto plan = AFDownloadResumeFile::read(task->resumeDataPath());
            ASSERT_TRUE(plan);
            EXPECT_GT(plan->totalDownloadedBytes, 0);
            missing = kOperationFileSize - plan->totalDownloadedBytes;
        }
        host->clearFaults(fileID()); // a range cancelled before it reached the host left its reset
        service.clearRequests();
        // The host's counter keeps running across downloads, so the retry's share is the
        // difference between two readings.
        const qint64 servedBefore = host->bytesServed();
        const auto retry = download(task, threads);
        ASSERT_FALSE(retry->error()) << retry->error()->localizedDescription.toStdString();
        EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
        // The ranges continue from their resume file.
        EXPECT_LE(host->bytesServed() - servedBefore, missing);
        for (const auto &request : fileRequests()) {
            EXPECT_FALSE(request.header("Range").isEmpty());
            // Just the single stream is held to this. With two threads, the first range may have
            // been cut off before anything was written, and then it rightly starts at byte 0
            // again.
            if (threads == 1) {
                EXPECT_FALSE(request.header("Range").startsWith(QStringLiteral("bytes=0-"))) << request.header("Range").toStdString();
            }
            // The cookie was kept out of the resume file, so the retry can only have it from the
            // task, which still holds it.
            EXPECT_TRUE(request.header("Cookie").contains(QStringLiteral("dl_token=secret-token")));
        }
        // A finished download must clear its resume file, or a later one could try to continue
        // from a temporary file that is gone.
        EXPECT_FALSE(QFileInfo::exists(task->resumeDataPath()));
    }
}

TEST_F(DownloadOperationTest, AStallPastTheIdleLimitFailsAndKeepsTheFiles)
{
    idleTimeout = 1;
    const auto task = makeTask(kOperationFileSize, 17);
    // The stall has to last longer than the idle limit set above; a shorter one would end and the
    // download would simply go on.
    stallRequests(1, kOperationMiB, 2500);
    const auto failed = download(task, 2);
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(failed->error()->code, platform::URLErrorTimedOut);
    // A timeout is treated like a broken connection: the temporary file and the resume file both
    // stay, so that a retry can continue.
    EXPECT_TRUE(QFileInfo::exists(task->localPath() + QStringLiteral(".downloading")));
    EXPECT_TRUE(QFileInfo::exists(task->resumeDataPath()));
    // The tight limit is meant for the first attempt alone; under it a slow machine could fail the
    // retry as well.
    idleTimeout = 10;
    const auto retry = download(task, 2);
    ASSERT_FALSE(retry->error()) << retry->error()->localizedDescription.toStdString();
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
}

TEST_F(DownloadOperationTest, ARangeThatEndsCleanlyButShortIsAskedForAgain)
{
    const auto task = makeTask(kOperationFileSize, 19);
    Fault early;
    early.kind = Fault::Kind::CloseEarly;
    early.afterBytes = 300 * 1024;
    // Two early ends are played in all. Each closes after 307200 bytes, well inside a range of at
    // least 1572872, so the remainder has to be asked for again.
    early.remaining = 2;
    host->addFault(fileID(), early);
    const auto operation = download(task, 2);
    ASSERT_FALSE(operation->error()) << operation->error()->localizedDescription.toStdString();
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
    // Two first requests and one more for each early end make four. More are allowed, as the count
    // of repeats is not what matters.
    EXPECT_GE(fileRequests().size(), 4);

    // A range that keeps ending without a byte gives up instead of asking for ever.
    const auto stubborn = makeTask(kOperationFileSize, 20, QStringLiteral("stubborn.bin"));
    // Without a single byte gained, asking again makes no progress. The operation must notice this
    // itself, since the fault now never runs out.
    early.afterBytes = 0;
    early.remaining = -1;
    host->addFault(fileID(), early);
    const auto failed = download(stubborn, 2);
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(failed->error()->domain, AFMultiThreadDownloadError);
    EXPECT_EQ(failed->error()->code, AFDownloadErrorIncomplete);
    EXPECT_FALSE(QFileInfo::exists(stubborn->localPath()));
}

TEST_F(DownloadOperationTest, ASameSizeSwapIsCaughtBySHA1AndNothingIsKept)
{
    // A small file is checked against the hash taken while it was written, a large one by reading
    // it back.
    const std::pair<qint64, qint64> rows[] = {{kOperationFileSize, 1}, {kOperationFileSize, 2}, {64 * 1024 + 5, 1}};
    // The rows cover both modes at the large size and one small file of 65541 bytes, so that both
    // ways of taking the hash are reached.
    for (const auto &[size, threads] : rows) {
        SCOPED_TRACE(testing::Message() << size << " bytes, " << threads << " threads");
        const auto task = makeTask(size, 23);
        // The content is swapped after the task was made from seed 23, so the task still expects
        // the old hash. The size stays the same, which lets each length check pass and leaves the
        // difference to the hash.
        host->replaceContent(fileID(), standin::DownloadHost::contentFor(size, 24));
        const auto operation = download(task, threads);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->domain, AFMultiThreadDownloadError);
        EXPECT_EQ(operation->error()->code, AFDownloadErrorCorrupted);
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_TRUE(filesUnder(destination()).isEmpty()) << filesUnder(destination()).join(", ").toStdString();
        // Nothing may remain to continue from: resuming would only complete the same wrong bytes
        // again.
        EXPECT_TRUE(filesUnder(resumeRoot()).filter(QStringLiteral(".resumedata")).isEmpty());
    }
}

TEST_F(DownloadOperationTest, PausingSavesTheRangesAndTheNextOperationContinuesThem)
{
    const auto task = makeTask(kOperationFileSize, 29);
    // Both ranges have their first bytes and wait for more.
    const auto [operation, finished] = startStalledMidway(task, 512 * 1024, 4000);
    operation->pauseOperation();
    // Pausing is not assumed to be complete when the call returns. The saved files and the segment
    // counts are read only after the operation has reported its end.
    ASSERT_TRUE(spinUntil([&] { return finished->load(); }));
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    // A pause leaves the error empty, unlike cancelling a waiting operation, which ends in the
    // same Paused state but with a cancellation error.
    EXPECT_FALSE(operation->error());
    EXPECT_TRUE(QFileInfo::exists(task->resumeDataPath()));
    QStringList expected;
    // The expected requests are built from what each segment had written at the pause. If the
    // first range had 524288 bytes, it must continue as bytes=524288-1572871.
    for (const AFDownloadSegment &segment : operation->segments()) {
        EXPECT_GT(segment.downloadedBytes, 0);
        expected.append(QStringLiteral("bytes=%1-%2").arg(segment.nextByte()).arg(segment.endByte));
    }
    expected.sort();

    service.clearRequests();
    const auto next = download(task, 2);
    ASSERT_FALSE(next->error()) << next->error()->localizedDescription.toStdString();
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
    // The ranges must match exactly: starting earlier would fetch bytes twice, and starting later
    // would leave a hole in the file.
    EXPECT_EQ(askedRanges(), expected);
}

TEST_F(DownloadOperationTest, ResumeFilesForAnotherPlanOrOtherBytesAreNotUsed)
{
    struct Row {
        const char *name;
        std::function<void(const AFTransferTaskPtr &)> tamper;
    };
    // The first row needs no tampering, since the retry runs with 2 threads against a plan saved
    // for 3. In the second the plan fits, but the temporary file that held its bytes is gone.
    const std::vector<Row> rows = {
        {"saved for 3 threads", [](const AFTransferTaskPtr &) {}},
        {"temporary file made anew", [](const AFTransferTaskPtr &t) { QFile::remove(t->localPath() + ".downloading"); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto task = makeTask(kOperationFileSize, 31);
        Fault reset;
        reset.kind = Fault::Kind::ResetAfter;
        reset.afterBytes = kOperationMiB;
        // The row's name decides the thread count: a digit 3 anywhere in it means three threads.
        // Renaming a row can therefore change what it tests.
        const bool threeThreads = std::string(row.name).find('3') != std::string::npos;
        // One reset for each range. Even the shortest third, 1048581 bytes, is longer than the
        // 1048576 after which the reset comes, so none of them can finish first.
        reset.remaining = threeThreads ? 3 : 2;
        host->addFault(fileID(), reset);
        download(task, threeThreads ? 3 : 2);
        ASSERT_TRUE(QFileInfo::exists(task->resumeDataPath()));
        // A range cancelled once another had failed may never have reached the host, leaving its
        // reset unplayed: the retry must meet a sound host.
        host->clearFaults(fileID());
        // The order matters: the resume file must exist before it is made stale, and it must be
        // stale before the retry reads it.
        row.tamper(task);
        service.clearRequests();
        const auto retry = download(task, 2);
        ASSERT_FALSE(retry->error()) << retry->error()->localizedDescription.toStdString();
        EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
        // A fresh plan: both ranges from their first byte.
        EXPECT_EQ(askedRanges(), (QStringList{QStringLiteral("bytes=0-%1").arg(kOperationFileSize / 2 - 1),
                                       QStringLiteral("bytes=%1-%2").arg(kOperationFileSize / 2).arg(kOperationFileSize - 1)}));
        // The next row downloads to the same name and has to find it free.
        QFile::remove(task->localPath());
    }
}

TEST_F(DownloadOperationTest, BadInputFailsClearlyWithNothingUnderTheFinalName)
{
    struct Row {
        const char *name;
        std::function<void(const AFTransferTaskPtr &)> spoil;
        qint64 threads;
        QString domain;
        int code;
    };
    // A code of 0 means that only the error's domain is checked. Putting a 9 in front of the
    // file's ID in the address makes it one the host does not know, and both modes must report
    // that as a 404.
    const std::vector<Row> rows = {
        {"size 0", [](const AFTransferTaskPtr &t) { t->setTotalSize(0); }, 2, AFMultiThreadDownloadError, AFDownloadErrorInvalidFile},
        {"not an address", [](const AFTransferTaskPtr &t) { t->setRemoteURL("::nonsense"); }, 1, platform::kURLErrorDomain, 0},
        {"unknown file", [](const AFTransferTaskPtr &t) { t->setRemoteURL(t->remoteURL().replace("/file/", "/file/9")); }, 2,
         AFDownloadError, 404},
        {"unknown file, one stream", [](const AFTransferTaskPtr &t) { t->setRemoteURL(t->remoteURL().replace("/file/", "/file/9")); },
         1, AFDownloadError, 404},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto task = makeTask(kOperationFileSize, 37);
        row.spoil(task);
        const auto operation = download(task, row.threads);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->domain, row.domain);
        if (row.code != 0) {
            EXPECT_EQ(operation->error()->code, row.code);
        }
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_EQ(task->transferredSize(), 0) << "an error page's bytes are none of the file's";
        EXPECT_TRUE(filesUnder(destination()).isEmpty());
    }
}

TEST_F(DownloadOperationTest, AFolderThatCannotTakeTheFileFailsBeforeAnyRequest)
{
    struct Row {
        const char *name;
        // Receives the path of the folder the file should go into, which does not exist yet, and
        // puts something unusable there.
        std::function<bool(const QString &folder)> prepare; // false: the row cannot be played here
    };
    const std::vector<Row> rows = {
        {"the folder is a file", [](const QString &folder) {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         }},
        {"a read-only folder", [](const QString &folder) {
             QDir().mkpath(folder);
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             return !QFileInfo(folder).isWritable(); // privileges that write anywhere cannot play it
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        service.clearRequests();
        const auto task = makeTask(kOperationFileSize, 41);
        const QString folder = destination() + QStringLiteral("/target");
        task->setLocalPath(folder + QStringLiteral("/file.bin"));
        const bool playable = row.prepare(folder);
        // A row that cannot be played skips its checks but still goes through the cleanup below,
        // so nothing is left in the way of the next row.
        if (playable) {
            const auto operation = download(task, 2);
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            EXPECT_TRUE(fileRequests().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
        }
        // Write permission comes back first, because the contents of a read-only folder could not
        // be deleted. Of the two removals, the first serves the row that made a plain file and the
        // second the row that made a folder.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    }
}

// A folder that refuses every file, whatever the privileges (a system one): the segmented
// download cannot make its file and says so in the interface's words, not the system's.
TEST_F(DownloadOperationTest, AFolderThatRefusesEveryFileFailsInTheInterfacesWords)
{
    const auto task = makeTask(kOperationFileSize, 43);
    task->setLocalPath(QStringLiteral("/proc/halvern-download.bin"));
    const auto operation = download(task, 2);
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain, AFMultiThreadDownloadError);
    EXPECT_EQ(operation->error()->code, AFDownloadErrorInvalidFile);
    // The text is compared too, because the code alone does not tell the cause: a task of size 0
    // fails with the same AFDownloadErrorInvalidFile.
    EXPECT_EQ(operation->error()->localizedDescription, QStringLiteral("无法创建临时文件"));
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    EXPECT_TRUE(fileRequests().isEmpty());
}

// A file-size limit stands in for a full disk: the segmented download meets it when it reserves
// the file, the single stream after some bytes.
TEST_F(DownloadOperationTest, AFullDiskFailsWithNothingUnderTheFinalName)
{
    // By default, writing past the file-size limit ends the whole process with this signal.
    // Ignored, it lets the write fail with an error that the operation can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (qint64 threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        service.clearRequests();
        const auto task = makeTask(kOperationFileSize, 59);
        // Starting from the saved limits keeps the hard limit as it was. Only the soft one is
        // lowered, and that can be raised again without privileges.
        rlimit limited = saved;
        limited.rlim_cur = kOperationMiB;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto operation = download(task, threads);
        // The limit holds for the whole process, so it is lifted before the first assertion that
        // could leave the test early and carry it into other tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_FALSE(QFileInfo::exists(task->localPath()));
        // Reserving all 3145745 bytes at once exceeds the limit of 1048576 before any request is
        // made. The single stream finds out only while writing, so its requests and its exact
        // error are not checked.
        if (threads > 1) {
            EXPECT_EQ(operation->error()->domain, AFMultiThreadDownloadError);
            EXPECT_EQ(operation->error()->code, AFDownloadErrorInvalidFile);
            EXPECT_TRUE(fileRequests().isEmpty());
        }
    }
}

// A folder standing under the final name stays: the file takes the next free name beside it.
// (A move that fails for want of any free name cannot be arranged here: the tests run as root,
// and the temporary name is longer than any numbered one.)
TEST_F(DownloadOperationTest, AFolderUnderTheFinalNameStaysAndTheFileTakesTheNextName)
{
    for (qint64 threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const auto task = makeTask(kOperationFileSize, 53);
        // The wanted path is copied now because the operation changes the task's local path to the
        // name it really used.
        const QString wanted = task->localPath();
        // The inner folder makes the standing one non-empty, so replacing or emptying it would be
        // noticed.
        QDir().mkpath(wanted + QStringLiteral("/inside"));
        const auto operation = download(task, threads);
        EXPECT_FALSE(operation->error());
        EXPECT_TRUE(QFileInfo(wanted + QStringLiteral("/inside")).isDir());
        EXPECT_FALSE(QFileInfo::exists(wanted + QStringLiteral(".downloading")));
        EXPECT_EQ(QFileInfo(task->localPath()).fileName(), QStringLiteral("file (1).bin"));
        EXPECT_EQ(contentOf(task->localPath()), expectedContent());
        QFile::remove(task->localPath());
        QDir(wanted).removeRecursively();
    }
}

// A stale file under the temporary name is replaced; a link there that leads out of the folder is
// refused before anything is fetched, and what it leads to is left as it was.
TEST_F(DownloadOperationTest, WhatStandsUnderTheTemporaryNameIsReplacedAndALinkNeverFollowed)
{
    // This folder lies outside the destination and lives as long as the test, so the link's target
    // is there for every row.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.txt"));
    const std::pair<const char *, bool> rows[] = {{"a stale file", false}, {"a link to a file outside", true}};
    quint32 seed = 61;
    for (const auto &[name, link] : rows) {
        SCOPED_TRACE(name);
        {
            // The inner scope closes the file before the download starts, so its content is on
            // disk when it is compared later.
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep");
        }
        const auto task = makeTask(64 * 1024 + 5, seed++);
        const QString temporary = task->localPath() + QStringLiteral(".downloading");
        if (link) {
            ASSERT_TRUE(QFile::link(outside, temporary));
        } else {
            QFile stale(temporary);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale bytes");
        }
        const auto operation = download(task, 1);
        // Checked for both rows before they part: writing through the link would have replaced
        // these four bytes.
        EXPECT_EQ(contentOf(outside), QByteArray("keep"));
        if (link) {
            ASSERT_TRUE(operation->error());
            EXPECT_FALSE(QFileInfo::exists(task->localPath()));
            EXPECT_TRUE(QFileInfo(temporary).isSymLink());
            // The link was left standing by the refused download, so the test takes it away; this
            // removes the link and not the file it points to.
            QFile::remove(temporary);
            continue;
        }
        ASSERT_FALSE(operation->error()) << operation->error()->localizedDescription.toStdString();
        EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
        EXPECT_FALSE(QFileInfo::exists(temporary));
        QFile::remove(task->localPath());
    }
}

TEST_F(DownloadOperationTest, ACancelledWaitingOperationEndsPausedWithTheCancellationError)
{
    const auto task = makeTask(kOperationFileSize, 43);
    auto operation = makeOperation(task, 2);
    // The operation has not been queued yet, so the error and the Paused state must come from
    // cancelling itself and not from a download that was stopped.
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, platform::URLErrorCancelled);
    EXPECT_EQ(operation->error()->localizedDescription, QStringLiteral("下载已暂停"));
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    // A cancelled operation must still run to its end when queued; if it never finished, whoever
    // waits for it would wait for ever.
    EXPECT_TRUE(runToEnd(operation)); // the queue drops it without a request
    EXPECT_TRUE(fileRequests().isEmpty());
}

TEST_F(DownloadOperationTest, ASecondOperationForAClaimedPathGetsAUniqueTemporaryName)
{
    const auto task = makeTask(kOperationFileSize, 47);
    // Neither operation is started, so the temporary name is already claimed when an operation is
    // made. The first takes the plain name, and the second falls back to one with the task's ID
    // and a further part in it.
    auto first = makeOperation(task, 2);
    auto second = makeOperation(task, 2);
    const QString plain = task->localPath() + QStringLiteral(".downloading");
    EXPECT_EQ(first->temporaryFilePath(), plain);
    const QString other = second->temporaryFilePath();
    EXPECT_NE(other, plain);
    EXPECT_TRUE(other.startsWith(task->localPath() + QStringLiteral(".") + task->taskID() + QStringLiteral("_")));
    EXPECT_TRUE(other.endsWith(QStringLiteral(".downloading")));
    first->pauseOperation(); // finishing lets the plain name go
    // The first operation object still exists here, so the plain name was released by its
    // finishing and not by its destruction.
    auto third = makeOperation(task, 2);
    EXPECT_EQ(third->temporaryFilePath(), plain);
}

} // namespace
} // namespace tests
