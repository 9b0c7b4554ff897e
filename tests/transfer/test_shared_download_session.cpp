// One-stream downloads that share one URL session: each writes its own file from its own events,
// and one download's pause or end leaves the session serving the others.
#include "tests/support/main_loop.h"
#include "tests/transfer/download_fixture.h"
#include "transfer/AFDownloadSessionBridge.h"

#include <QFileInfo>

#include <algorithm>

namespace tests {
namespace {

std::shared_ptr<AFMultiThreadDownloadOperation> sharedOperation(const AFTransferTaskPtr &task,
                                                                AFMultiThreadDownloadOperation::Options options,
                                                                const std::shared_ptr<AFSharedDownloadSession> &shared)
{
    options.sharedSession = shared;
    return std::make_shared<AFMultiThreadDownloadOperation>(task, 1, std::move(options));
}

TEST_F(DownloadOperationTest, DownloadsSharingOneSessionAtOnceEachWriteTheirOwnFile)
{
    struct Row {
        const char *name;
        qint64 size;
        quint32 seed;
    };
    // As many as the fixture's queue runs at once, of sizes that end in one read or in many.
    const Row rows[] = {
        {"one.bin", 1, 61},
        {"small.bin", 64 * 1024, 62},
        {"large.bin", 3 * 1024 * 1024 + 17, 63},
        {"odd.bin", 100 * 1024 + 1, 64},
    };
    const auto shared = AFSharedDownloadSession::create(idleTimeout);
    struct Running {
        const Row *row;
        AFTransferTaskPtr task;
        std::shared_ptr<AFMultiThreadDownloadOperation> operation;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Running> running;
    for (const Row &row : rows) {
        const AFTransferTaskPtr task = makeTask(row.size, row.seed, QString::fromLatin1(row.name));
        running.push_back({&row, task, sharedOperation(task, options(), shared), nullptr});
    }
    for (Running &r : running)
        r.finished = start(r.operation);
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(running.cbegin(), running.cend(), [](const Running &r) { return r.finished->load(); });
    }, std::chrono::seconds(60)));
    for (const Running &r : running) {
        SCOPED_TRACE(r.row->name);
        EXPECT_FALSE(r.operation->error()) << r.operation->error()->localizedDescription.toStdString();
        EXPECT_EQ(r.task->status(), AFTransferTask::Completed);
        EXPECT_TRUE(contentOf(r.task->localPath()) == standin::DownloadHost::contentFor(r.row->size, r.row->seed));
    }
    EXPECT_EQ(fileRequests().size(), qsizetype(std::size(rows))) << "one request each";
}

TEST_F(DownloadOperationTest, APauseOnASharedSessionKeepsItsResumeDataWhileTheSessionServesOthers)
{
    constexpr qint64 kSlowSize = 2 * 1024 * 1024;
    constexpr qint64 kBeforeStall = 256 * 1024;
    const auto shared = AFSharedDownloadSession::create(idleTimeout);
    const AFTransferTaskPtr slowTask = makeTask(kSlowSize, 71, QStringLiteral("slow.bin"));
    stallRequests(1, kBeforeStall, 4000);
    const auto slow = sharedOperation(slowTask, options(), shared);
    const auto slowFinished = start(slow);
    ASSERT_TRUE(waitUntilServed(kBeforeStall));
    slow->pauseOperation();
    ASSERT_TRUE(spinUntil([&] { return slowFinished->load(); }));
    EXPECT_EQ(slowTask->status(), AFTransferTask::Paused);
    EXPECT_FALSE(slow->error());
    ASSERT_TRUE(QFileInfo::exists(slowTask->resumeDataPath())) << "the paused download's own resume data";

    // The pause ended one request only: the same session downloads another file whole.
    const AFTransferTaskPtr quickTask = makeTask(100 * 1024, 72, QStringLiteral("quick.bin"));
    const auto quick = sharedOperation(quickTask, options(), shared);
    ASSERT_TRUE(runToEnd(quick));
    EXPECT_FALSE(quick->error());
    EXPECT_TRUE(contentOf(quickTask->localPath()) == standin::DownloadHost::contentFor(100 * 1024, 72));

    // And continues the paused one from the bytes it kept.
    service.clearRequests();
    const auto again = sharedOperation(slowTask, options(), shared);
    ASSERT_TRUE(runToEnd(again));
    ASSERT_FALSE(again->error()) << again->error()->localizedDescription.toStdString();
    EXPECT_EQ(slowTask->status(), AFTransferTask::Completed);
    EXPECT_TRUE(contentOf(slowTask->localPath()) == standin::DownloadHost::contentFor(kSlowSize, 71));
    const QList<standin::RecordedRequest> requests = fileRequests();
    ASSERT_EQ(requests.size(), 1);
    const QString range = requests.first().header(QStringLiteral("Range"));
    EXPECT_TRUE(range.startsWith(QStringLiteral("bytes=")) && range != QStringLiteral("bytes=0-")) << range.toStdString();
}

TEST(SharedDownloadSessionsTest, TheSessionWithFewestDownloadsIsTakenAndEqualsTakeTurns)
{
    struct Row {
        QList<qsizetype> running;
        int from;
        int expected;
    };
    const Row rows[] = {
        {{0, 0}, 0, 0}, {{0, 0}, 1, 1}, {{0, 0}, 2, 0}, // equals: the one whose turn it is
        {{1, 0}, 0, 1}, {{0, 1}, 1, 0},                 // the fewer, whoever's turn it is
        {{3, 1, 1}, 0, 1}, {{3, 1, 1}, 2, 2},           // the first of the fewest from the turn on
        {{1, 1, 1}, 1, 1}, {{2, 5, 0}, 1, 2},
        {{4}, 3, 0}, {{}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::vector<qsizetype>(row.running.cbegin(), row.running.cend()))
                                        << " from " << row.from);
        EXPECT_EQ(AFSharedDownloadSessions::leastBusy(row.running, row.from), row.expected);
    }
}

TEST_F(DownloadOperationTest, ADownloadTakesTheSharedSessionWithFewestDownloadsRunning)
{
    AFSharedDownloadSessions sessions(idleTimeout);
    const auto first = sessions.take();
    const auto second = sessions.take();
    ASSERT_NE(first, second) << "downloads started together take turns";

    // While a download runs on the first session, the next ones go to the other, turn or not.
    constexpr qint64 kBeforeStall = 128 * 1024;
    const AFTransferTaskPtr slowTask = makeTask(1024 * 1024, 81, QStringLiteral("slow.bin"));
    stallRequests(1, kBeforeStall, 4000);
    const auto slow = sharedOperation(slowTask, options(), first);
    const auto slowFinished = start(slow);
    ASSERT_TRUE(waitUntilServed(kBeforeStall));
    EXPECT_EQ(first->runningCount(), 1);
    EXPECT_EQ(sessions.take(), second);
    EXPECT_EQ(sessions.take(), second);

    // The other session downloads beside it; once the slow one has ended, turns come back.
    const AFTransferTaskPtr quickTask = makeTask(100 * 1024, 82, QStringLiteral("quick.bin"));
    const auto quick = sharedOperation(quickTask, options(), second);
    ASSERT_TRUE(runToEnd(quick));
    EXPECT_FALSE(quick->error());
    EXPECT_TRUE(contentOf(quickTask->localPath()) == standin::DownloadHost::contentFor(100 * 1024, 82));
    slow->pauseOperation();
    ASSERT_TRUE(spinUntil([&] { return slowFinished->load(); }));
    ASSERT_TRUE(spinUntil([&] { return first->runningCount() == 0 && second->runningCount() == 0; }));
    EXPECT_EQ(sessions.take(), first);
    EXPECT_EQ(sessions.take(), second);
}

} // namespace
} // namespace tests
