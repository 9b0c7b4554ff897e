// Where a download operation's progress block runs: on the main queue, or where the report is made
// (a folder's children take theirs there, with no hop to the main queue). Either way every report
// arrives, the last one tells the whole file, and a block taken where the report is made has heard
// that last report before the operation's completion block runs.
#include "tests/transfer/download_fixture.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"

#include <mutex>

namespace tests {
namespace {

struct ProgressLog {
    std::mutex mutex;
    int reports = 0;
    int onMain = 0;
    qint64 lastTransferred = -1;
    qint64 lastTotal = -1;
    // What the block had heard when the completion block ran.
    qint64 transferredAtCompletion = -1;
    bool completed = false;
};

TEST_F(DownloadOperationTest, ProgressRunsWhereItsBlockAsksAndTheLastReportTellsTheWholeFile)
{
    enum class Main { All, None, Any }; // the reports expected on the main thread
    struct Row {
        const char *what;
        qint64 size;
        qint64 threads;
        bool onReportingThread;
        Main main;
    };
    // A file larger than what is checked in place may be read back by a hash whose reports come
    // from the main queue: those run there either way.
    const Row rows[] = {
        {"a small file, block on the main queue", 64 * 1024, 1, false, Main::All},
        {"a small file, block where reported", 64 * 1024, 1, true, Main::None},
        {"one stream of several MiB, block where reported", 3 * 1024 * 1024 + 5, 1, true, Main::Any},
        {"two ranges, block where reported", 3 * 1024 * 1024 + 5, 2, true, Main::Any},
    };
    platform::OperationQueue queue(QStringLiteral("test.progress"), 2);
    quint32 seed = 300;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ++seed;
        const auto task = makeTask(row.size, seed, QStringLiteral("progress%1.bin").arg(seed));
        const auto operation = makeOperation(task, row.threads);
        const auto log = std::make_shared<ProgressLog>();
        AFDownloadOperation::ProgressBlock block = [log](qint64 transferred, qint64 total, double) {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->reports;
            log->onMain += platform::isMainThread() ? 1 : 0;
            log->lastTransferred = transferred;
            log->lastTotal = total;
        };
        if (row.onReportingThread)
            operation->setProgressBlockOnReportingThread(std::move(block));
        else
            operation->setProgressBlock(std::move(block));
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        operation->setCompletionBlock([log, finished] {
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                log->transferredAtCompletion = log->lastTransferred;
                log->completed = true;
            }
            finished->store(true);
        });
        queue.addOperation(operation);
        ASSERT_TRUE(spinUntil([&] { return finished->load(); }, std::chrono::seconds(60)));
        ASSERT_FALSE(operation->error()) << operation->error()->localizedDescription.toStdString();
        EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
        if (!row.onReportingThread) {
            // Posted before the end: they reach the main queue in its next turns.
            ASSERT_TRUE(spinUntil([&] {
                std::lock_guard<std::mutex> lock(log->mutex);
                return log->lastTransferred == row.size;
            }));
        }
        std::lock_guard<std::mutex> lock(log->mutex);
        EXPECT_GT(log->reports, 0);
        if (row.main == Main::All) {
            EXPECT_EQ(log->onMain, log->reports);
        } else if (row.main == Main::None) {
            EXPECT_EQ(log->onMain, 0);
        }
        EXPECT_EQ(log->lastTransferred, row.size);
        EXPECT_EQ(log->lastTotal, row.size);
        if (row.onReportingThread) {
            EXPECT_EQ(log->transferredAtCompletion, row.size);
        }
        QFile::remove(task->localPath());
    }
}

} // namespace
} // namespace tests
