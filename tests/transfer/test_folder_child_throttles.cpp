// A running child's progress on an injected clock: it reaches the folder scheduler at most every
// 0.1 s and the folder's row at most every 0.5 s. With the clock standing still, the bytes of a
// stalled child reach neither; with a clock on which every report is due, they reach both.
#include "tests/transfer/folder_download_fixture.h"

#include <atomic>

namespace tests {
namespace {

class FolderChildThrottleTest : public FolderDownloadTest {
protected:
    void SetUp() override
    {
        FolderDownloadTest::SetUp();
        manager.reset();
        clock = [now = m_now, step = m_step] { return now->fetch_add(step->load()); };
        makeManager();
    }
    std::shared_ptr<std::atomic<double>> m_now = std::make_shared<std::atomic<double>>(1'000'000.0);
    std::shared_ptr<std::atomic<double>> m_step = std::make_shared<std::atomic<double>>(0.0);
};

TEST_F(FolderChildThrottleTest, AChildsProgressReachesTheSchedulerAndTheFolderRowOnlyWhenDue)
{
    constexpr qint64 kSize = 8 * 1024 * 1024;
    constexpr qint64 kBeforeStall = 2 * 1024 * 1024;
    const struct {
        const char *what;
        double step; // seconds the clock moves on at every reading
        bool handedOn;
    } rows[] = {
        {"the clock stands still", 0.0, false},
        {"every reading is a second later", 1.0, true},
    };
    quint32 seed = 70;
    int folderUpdates[2] = {0, 0};
    int row = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        m_step->store(r.step);
        const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("throttled-%1").arg(seed));
        const QString child = addFile(folder, QStringLiteral("big.bin"), kSize, ++seed);
        stallFile(child, kBeforeStall, 20'000, -1);
        const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("throttled-%1").arg(seed));
        ASSERT_TRUE(task);
        const qint64 servedBefore = host->bytesServed();
        const int updatesBefore = delegate->countFor("update", task);
        manager->startTask(task);
        ASSERT_TRUE(spinUntil([&] { return host->bytesServed() - servedBefore >= kBeforeStall; }));
        spinFor(std::chrono::milliseconds(400)); // every report of those bytes has been made
        EXPECT_EQ(childState(task, child), AFTransferTask::Running);
        const double recorded = task->childFileProgress().value(child, 0.0).toDouble();
        if (r.handedOn) {
            EXPECT_GT(recorded, 0.0);
            EXPECT_LT(recorded, 1.0);
        } else {
            EXPECT_EQ(recorded, 0.0) << "a report reached the scheduler within 0.1 s of the start";
        }
        folderUpdates[row++] = delegate->countFor("update", task) - updatesBefore;
        manager->pauseTask(task);
        ASSERT_TRUE(waitForStatus(task, AFTransferTask::Paused));
    }
    // The folder's row: the same start, status changes and pause in both; with the still clock the
    // child's reports add at most the first update, with a due one each report adds one.
    EXPECT_GT(folderUpdates[1], folderUpdates[0]) << folderUpdates[0] << " / " << folderUpdates[1];
}

} // namespace
} // namespace tests
