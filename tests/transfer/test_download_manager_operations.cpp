// The manager with its own download operations against the stand-in: events in order, pause and
// continue, failure.
#include "tests/transfer/download_fixture.h"

#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace tests {
namespace {

using Fault = standin::DownloadHost::Fault;
// Runs whole downloads through AFTransferManager and checks what the task, its listeners and the
// destination folder show afterwards. The fixture hangs one event log on the manager both as
// delegate and behind two notification observers, so the order between the two channels can be
// compared. Each test adds a task, starts it and spins the main loop until the log or the task's
// state shows the awaited end. Tests that stop a transfer midway first stall the host's replies,
// then wait until the expected bytes were served before they pause or cancel.
constexpr qint64 kManagedFileSize = 3 * 1024 * 1024 + 5;

// Notifications and delegate calls of one task, in the order they arrived (main queue).
class EventLog : public AFTransferManagerDelegate {
public:
    void transferManagerDidUpdateTask(AFTransferManager *, const AFTransferTaskPtr &) override { add("didUpdate"); }
    void transferManagerDidCompleteTask(AFTransferManager *, const AFTransferTaskPtr &) override { add("didComplete"); }
    void transferManagerDidFailTask(AFTransferManager *, const AFTransferTaskPtr &, const platform::Error &) override
    {
        add("didFail");
    }
    // Delegate calls and notification observers both end here, so their relative order is simply
    // the order in the list.
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(event);
    }
    // Hands out a copy made under the lock, so a caller can search or loop over it while further
    // events are being added.
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The events without repeated updates.
    QStringList milestones() const
    {
        QStringList out;
        for (const QString &event : events()) {
            // Compares only with the last entry kept, so back-to-back repeats collapse but later
            // ones stay: didUpdate, didUpdate, didComplete, didUpdate becomes didUpdate,
            // didComplete, didUpdate.
            if (out.isEmpty() || out.last() != event)
                out.append(event);
        }
        return out;
    }

private:
    // Mutable because the const reader events() has to lock it too.
    mutable std::mutex m_mutex;
    QStringList m_events;
};

class ManagerDownloadTest : public DownloadOperationTest {
protected:
    void SetUp() override
    {
        DownloadOperationTest::SetUp();
        auto config = std::make_shared<AFTransferConfig>();
        config->setMaxConcurrentTasks(2);
        config->setMultiThreadThreshold(1024 * 1024); // the test files take the segmented road
        AFTransferManager::Options options;
        options.supportFolder = resumeRoot();
        options.config = config;
        options.folderScheduler = std::make_shared<AFFolderDownloadScheduler>();
        options.loadTasksOnCreation = false;
        manager = AFTransferManager::create(options);
        log = std::make_shared<EventLog>();
        manager->setDelegate(log);
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {AFTransferManagerTaskCompletedNotification, AFTransferManagerTaskFailedNotification}) {
            // The observer is bound to this manager as sender, and its callback reaches the log
            // through the fixture, so the guard must be released before either goes away.
            m_guards.emplace_back(center, center.addObserver(name, manager.get(), nullptr,
                                                             [this, name](const platform::Notification &) { log->add(name); }));
        }
    }
    void TearDown() override
    {
        // Observers go first, while the manager they were registered for still exists; only then
        // are pending saves waited for and the manager released.
        m_guards.clear();
        manager->waitForPendingSaves(std::chrono::seconds(10));
        spinFor(std::chrono::milliseconds(5));
        manager.reset();
        DownloadOperationTest::TearDown();
    }
    // The task from makeTask only supplies the address, path and checksum. Tests must use the
    // returned task, which is the one the manager runs.
    AFTransferTaskPtr addTask(quint32 seed, const QString &name)
    {
        const auto made = makeTask(kManagedFileSize, seed, name);
        AFTransferManager::DownloadDetails details;
        details.totalSize = kManagedFileSize;
        details.expectedSHA1 = made->expectedSHA1();
        return manager->addDownloadTask(name, made->remoteURL(), made->localPath(), 0, details);
    }

    std::shared_ptr<AFTransferManager> manager;
    std::shared_ptr<EventLog> log;

private:
    std::vector<platform::ObserverGuard> m_guards;
};

TEST_F(ManagerDownloadTest, ACompletedDownloadIsAnnouncedNotificationFirst)
{
    const auto task = addTask(61, QStringLiteral("done.bin"));
    manager->startTask(task);
    ASSERT_TRUE(spinUntil([&] { return log->events().contains("didComplete"); }, std::chrono::seconds(30)));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
    const QStringList milestones = log->milestones();
    const auto notification = milestones.indexOf(AFTransferManagerTaskCompletedNotification);
    // A missing notification gives index -1, which would make the next check compare against 0, so
    // the test stops here instead.
    ASSERT_GE(notification, 0);
    // Adjacent even in the milestones: an update between the notification and the delegate call
    // would fail this.
    EXPECT_EQ(milestones.indexOf("didComplete"), notification + 1);
    EXPECT_FALSE(milestones.contains("didFail"));
    EXPECT_FALSE(manager->operationForTaskID(task->taskID()));
    ASSERT_FALSE(task->resumeDataPath().isEmpty());
    const QString resumeFolder = QFileInfo(task->resumeDataPath()).absolutePath();
    EXPECT_TRUE(resumeFolder.endsWith(task->taskID()));
    // Waited for rather than checked once, since the folder may still be there when didComplete
    // arrives.
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(resumeFolder); })) << "no empty resume folder is left for the finished task";
}

TEST_F(ManagerDownloadTest, APausedDownloadContinuesWhereItStopped)
{
    const auto task = addTask(67, QStringLiteral("paused.bin"));
    // Two requests get 256 KiB each and then stall, which leaves time to pause with 524,288 bytes
    // served and the file unfinished.
    stallRequests(2, 256 * 1024, 3000);
    manager->startTask(task);
    ASSERT_TRUE(waitUntilServed(2 * 256 * 1024));
    manager->pauseTask(task);
    // The status alone is not enough: the old operation must also be gone before the task is
    // started again.
    ASSERT_TRUE(spinUntil([&] { return task->status() == AFTransferTask::Paused && !manager->operationForTaskID(task->taskID()); }));
    const qint64 servedBefore = host->bytesServed();
    manager->startTask(task);
    ASSERT_TRUE(spinUntil([&] { return log->events().contains("didComplete"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(contentOf(task->localPath()) == expectedContent());
    // Starting again from zero would serve at least the full 3,145,733 bytes, so anything less
    // shows that kept bytes were used.
    EXPECT_LT(host->bytesServed() - servedBefore, kManagedFileSize);
    EXPECT_FALSE(log->events().contains("didFail"));
}

// A cancelled download is never continued: its partial file goes with its resume data, whether
// its operation runs or the task was paused before (then the saved plan names the file).
TEST_F(ManagerDownloadTest, ACancelledDownloadLeavesNoPartialFile)
{
    for (const bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst ? "paused, then cancelled" : "cancelled while running");
        const auto task = addTask(pausedFirst ? 73 : 74, pausedFirst ? QStringLiteral("paused.bin") : QStringLiteral("running.bin"));
        stallRequests(2, 256 * 1024, 1500);
        manager->startTask(task);
        ASSERT_TRUE(waitUntilServed(2 * 256 * 1024));
        if (pausedFirst) {
            manager->pauseTask(task);
            ASSERT_TRUE(spinUntil([&] { return task->status() == AFTransferTask::Paused && !manager->operationForTaskID(task->taskID()); }));
        }
        // Proves that a partial file was there, so that its absence after the cancel means
        // something.
        ASSERT_TRUE(QFileInfo::exists(task->localPath() + QStringLiteral(".downloading")));
        manager->cancelTask(task);
        ASSERT_TRUE(spinUntil([&] { return !manager->operationForTaskID(task->taskID())
                                           && !QFileInfo::exists(task->localPath() + QStringLiteral(".downloading")); },
                              std::chrono::seconds(10)))
            << filesUnder(destination()).join(u' ').toStdString();
        // The stopped ranges may end after the cancel stopped waiting for them: they make nothing again.
        spinFor(std::chrono::milliseconds(2000));
        // Checks the whole destination folder, so the second round also fails if the first left
        // anything behind.
        EXPECT_TRUE(filesUnder(destination()).isEmpty()) << filesUnder(destination()).join(u' ').toStdString();
    }
}

TEST_F(ManagerDownloadTest, AFailureReachesTheTaskWithItsError)
{
    const auto task = addTask(71, QStringLiteral("gone.bin"));
    Fault missing;
    missing.kind = Fault::Kind::Status;
    missing.status = 404;
    missing.remaining = -1;
    host->addFault(fileID(), missing);
    manager->startTask(task);
    ASSERT_TRUE(spinUntil([&] { return log->events().contains("didFail"); }, std::chrono::seconds(30)));
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->domain, AFDownloadError);
    EXPECT_EQ(task->error()->code, 404);
    const QStringList events = log->events();
    // Uses the raw events, not the milestones: the delegate call must directly follow the
    // notification.
    EXPECT_EQ(events.indexOf("didFail"), events.indexOf(AFTransferManagerTaskFailedNotification) + 1);
    // Several ranges may each meet the 404, yet the delegate is told of the failure once.
    EXPECT_EQ(events.count("didFail"), 1);
    EXPECT_FALSE(QFileInfo::exists(task->localPath()));
}

} // namespace
} // namespace tests
