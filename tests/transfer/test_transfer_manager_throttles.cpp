// The manager's throttles of progress events on an injected clock: a download's progress at most
// every 0.3 s, its verification every 0.1 s or on a change of 0.05, and its completion, failure and
// the end of its verification always; a folder's own progress at most once a second.
#include "tests/transfer/manager_fixture.h"

#include <atomic>

namespace tests {
namespace {

// The manager reads its time from m_now through the lambda given in SetUp, so a test moves time by
// storing a value and nothing has to wait. It is atomic so that the clock may be read on another
// thread than the test's.
class ManagerThrottleTest : public ManagerTest {
protected:
    void SetUp() override
    {
        // Must come before makeManager, so that the manager finds no files left there by an
        // earlier test.
        QDir(supportFolder()).removeRecursively();
        AFTransferManager::Options options;
        options.clock = [this] { return m_now.load(); };
        makeManager(options);
    }
    void setClock(double offset) { m_now.store(kBase + offset); }

private:
    // A large base keeps offset 0 far from a last-sent time that starts at zero, so the first
    // report is due.
    static constexpr double kBase = 1'000'000.0;
    std::atomic<double> m_now{kBase};
};

TEST_F(ManagerThrottleTest, ADownloadsProgressAndVerificationReachTheDelegateThrottled)
{
    const AFTransferTaskPtr task = addDownload(QStringLiteral("throttled"), 1000);
    const auto operation = startRunning(task);
    ASSERT_TRUE(operation);
    settle();
    enum class Then { Nothing, Completes };
    // Intervals run from the last update sent, not the last report: 0.31 passes because 0.00 was
    // sent and 0.29 was held back. Verification at 0.47 passes on time alone, 0.11 s after 0.36,
    // though its fraction moved only from 0.07 to 0.10.
    const struct {
        const char *name;
        double at;    // seconds on the clock
        double speed; // < 0: verification at -speed; -999: failure
        Then then;
        bool sent;
    } steps[] = {
        {"the first report", 0.00, 100, Then::Nothing, true},
        {"0.1 s later", 0.10, 100, Then::Nothing, false},
        {"0.29 s after the last sent", 0.29, 100, Then::Nothing, false},
        {"0.31 s after the last sent", 0.31, 100, Then::Nothing, true},
        {"verifying, a small step soon after", 0.33, -0.01, Then::Nothing, false},
        {"verifying, a step of 0.07", 0.36, -0.07, Then::Nothing, true},
        {"verifying, 0.04 s and 0.02 later", 0.40, -0.09, Then::Nothing, false},
        {"verifying, 0.11 s later", 0.47, -0.10, Then::Nothing, true},
        {"verification ended", 0.48, -1.0, Then::Nothing, true},
        {"completed, at once", 0.49, 100, Then::Completes, true},
        {"failed, at once", 0.50, -999, Then::Nothing, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        setClock(step.at);
        // Set before the report, which must find the task completed: at 0.49 only 0.18 s have
        // passed since the progress sent at 0.31.
        if (step.then == Then::Completes)
            task->setStatus(AFTransferTask::Completed);
        const int before = delegate->countFor("update", task);
        operation->report(500, 1000, step.speed);
        settle();
        EXPECT_EQ(delegate->countFor("update", task) - before, step.sent ? 1 : 0);
    }
}

TEST_F(ManagerThrottleTest, AFoldersOwnProgressReachesTheDelegateAtMostOnceASecond)
{
    const AFTransferTaskPtr folder = AFTransferTask::folderDownloadTaskWithName(
        QStringLiteral("F"), QStringLiteral("pick"), TempHome::path() + QStringLiteral("/F"));
    ASSERT_TRUE(folder);
    // Held-back reports do not restart the second: 1.01 is only 0.02 after 0.99 but 1.01 after the
    // update sent at 0.0.
    const struct {
        double at;
        bool sent;
    } steps[] = {{0.0, true}, {0.5, false}, {0.99, false}, {1.01, true}, {1.6, false}, {2.02, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.at);
        setClock(step.at);
        const int before = delegate->countFor("update", folder);
        manager->folderSchedulerDidUpdateFolderProgress(nullptr, 0.5, folder);
        settle();
        EXPECT_EQ(delegate->countFor("update", folder) - before, step.sent ? 1 : 0);
    }
}

} // namespace
} // namespace tests
