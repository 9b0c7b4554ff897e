// The download queue's task file, automatic retries and Wi-Fi-only wait.
#include "tests/transfer/download_queue_fixture.h"

#include "net/AFNetworkStatusChecker.h"
#include "platform/application_notifications.h"
#include "platform/file_util.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "transfer/AFDownloadQueueTaskFile.h"
#include "transfer/AFMultiThreadDownloadOperation.h"

#include <QFile>
#include <QFileInfo>

namespace tests {
namespace {

// Covers the queue's saved task list, its automatic retries and its wait for Wi-Fi. A relaunch is
// imitated by resetting the queue and calling makeQueue again on the same folder; saving is
// asynchronous, so waitForPendingSaves comes before a test reads or replaces the file. This helper
// decodes the file independently of the queue and gives an empty list when it cannot be read.
// Retry delays are not waited out: they are recorded in retries as pairs of delay and callback,
// and the test runs the callback itself. For Wi-Fi, a fake link feeds a real status checker.
QList<AFTransferTaskPtr> readTasksFile(const QString &path)
{
    const auto data = platform::readWholeFile(path);
    return data ? AFDownloadQueueTaskFile::decode(*data) : QList<AFTransferTaskPtr>{};
}

TEST_F(DownloadQueueTest, TheTaskFileKeepsTheActiveListAcrossLaunches)
{
    makeQueue();
    // With one slot only the first task runs, so the saved list holds a running, a failed and a
    // waiting task.
    queue->setMaxConcurrentDownloadCount(1);
    auto running = fileTask(QStringLiteral("running"));
    auto failed = fileTask(QStringLiteral("failed"));
    auto waiting = fileTask(QStringLiteral("waiting"));
    queue->checkAndAddTaskArray({running, failed, waiting});
    ASSERT_TRUE(waitStarted(running));
    failed->setStatus(AFTransferTask::Failed); // failed and due for a retry
    queue->saveDownloadingTasks();
    queue->waitForPendingSaves();

    // Only the user may read the file: it holds download addresses.
    EXPECT_EQ(QFileInfo(tasksFile()).permissions() & 0x0077, 0);
    // Exact equality also rules out group and other rights. Qt reports the current user's rights
    // in flags separate from the owner's, so both sets have to be listed.
    EXPECT_EQ(QFileInfo(tasksFolder()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                          | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
        << "a folder the queue made";

    // A task the validation refuses is dropped at load.
    auto refused = fileTask(QStringLiteral("too-big"), 107374182401LL);
    auto saved = readTasksFile(tasksFile());
    ASSERT_EQ(saved.size(), 3);
    // Adding the task through the queue would refuse it, so it is put into the file by encoding
    // the list directly.
    saved.append(refused);
    const auto data = AFDownloadQueueTaskFile::encode(saved);
    ASSERT_TRUE(data);
    // The function returns an error when it fails, so a false result means the file was written.
    ASSERT_FALSE(platform::writeFileAtomically(tasksFile(), *data));

    queue->cancelAllDownloadTask(); // ends the operations; the file is written again below
    queue->waitForPendingSaves();
    // Cancelling has just saved an emptied list over the file. Without the wait above, that save
    // could land after this write and undo it.
    ASSERT_FALSE(platform::writeFileAtomically(tasksFile(), *data));
    queue.reset();

    makeQueue();
    queue->stopProgressUpdateTimer();
    const auto loaded = queue->downloadTasks();
    // Four tasks were in the file; the one above the size limit is dropped and the others keep
    // their order.
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0]->taskName(), QStringLiteral("running"));
    // No operation survives a relaunch, so a task restored as running would never be started
    // again.
    EXPECT_EQ(loaded[0]->status(), AFTransferTask::Waiting) << "a running task comes back waiting";
    EXPECT_EQ(loaded[1]->status(), AFTransferTask::Failed) << "a failed one keeps its status";
    EXPECT_EQ(loaded[2]->remoteURL(), waiting->remoteURL());
    EXPECT_TRUE(retries.isEmpty()) << "nothing is retried or started on load";
    EXPECT_EQ(queue->gainDownloadingTaskCount(), 0);
}

TEST_F(DownloadQueueTest, ADamagedOrTruncatedFileLoadsNothing)
{
    makeQueue();
    queue->setMaxConcurrentDownloadCount(0);
    queue->checkAndAddTaskArray({fileTask(QStringLiteral("a")), fileTask(QStringLiteral("b"))});
    queue->waitForPendingSaves();
    const auto whole = platform::readWholeFile(tasksFile());
    ASSERT_TRUE(whole);
    queue.reset();

    // Each row breaks a different layer: bytes that do not parse, a valid property list with the
    // wrong root, an array whose elements are not data, and an array whose data looks like a
    // property list but decodes to no task.
    const QList<QPair<const char *, QByteArray>> damaged{
        {"truncated", whole->left(whole->size() / 2)},
        {"garbage", QByteArray("not a property list")},
        {"dictionary root", *platform::dataFromPropertyList(QVariantMap{{QStringLiteral("a"), 1}})},
        {"no blobs", *platform::dataFromPropertyList(QVariantList{QStringLiteral("x"), 2})},
        {"foreign blob", *platform::dataFromPropertyList(QVariantList{QByteArray("bplist00junk")})},
    };
    for (const auto &[name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // The file must be in place before makeQueue, because the queue reads it while being
        // created.
        ASSERT_FALSE(platform::writeFileAtomically(tasksFile(), bytes));
        makeQueue();
        EXPECT_TRUE(queue->downloadTasks().isEmpty());
        // Drops the queue before the next round replaces the file it works on.
        queue.reset();
    }
    // An empty list writes a property list holding an empty array.
    makeQueue();
    queue->saveDownloadingTasks();
    queue->waitForPendingSaves();
    const auto empty = platform::propertyListFromData(*platform::readWholeFile(tasksFile()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->toList().size(), 0);
}

TEST_F(DownloadQueueTest, MiniaturisingAWindowOrPoweringOffWritesTheFile)
{
    for (const QString &name : {platform::kWindowDidMiniaturizeNotification, platform::kWorkspaceWillPowerOffNotification}) {
        SCOPED_TRACE(name.toStdString());
        // Clears what the previous round wrote, so this queue starts with an empty list.
        QFile::remove(tasksFile());
        makeQueue();
        queue->setMaxConcurrentDownloadCount(0);
        // Lets any save caused by the setup finish before the file is deleted; after that, only
        // the notification can bring it back.
        queue->waitForPendingSaves();
        QFile::remove(tasksFile());
        // Any address will do as the sender; the int is never read.
        int window = 0;
        platform::NotificationCenter::defaultCenter().post(name, &window);
        queue->waitForPendingSaves();
        EXPECT_TRUE(QFileInfo::exists(tasksFile()));
        queue.reset();
    }
}

// Four time-outs: retried after 2, 4 and 8 s, then final.
TEST_F(DownloadQueueTest, TransientFailuresAreRetriedThreeTimes)
{
    makeQueue();
    auto task = fileTask(QStringLiteral("flaky"));
    queue->checkAndAddTaskArray({task});
    const platform::Error timeout(platform::kURLErrorDomain, platform::URLErrorTimedOut, QStringLiteral("timed out"));
    QList<double> delays;
    // Four failures for three retries: the last pass takes no callback and leads to the final
    // checks.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        // Each retry starts the download anew, so the test waits for it to be running before
        // failing it again.
        ASSERT_TRUE(waitStarted(task));
        failDownload(task, timeout);
        if (attempt < 3) {
            ASSERT_EQ(retries.size(), attempt + 1);
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            EXPECT_TRUE(queue->downloadTasks().contains(task)) << "stays for the retry";
            delays.append(retries.last().first);
            // Runs the scheduled retry at once. The task's count rises only here, not when the
            // retry is scheduled.
            retries.last().second(); // the delay has passed
            EXPECT_EQ(task->retryCount(), attempt + 1);
        }
    }
    // The delay doubles with each attempt. The parentheses keep the macro from splitting the list
    // at its commas.
    EXPECT_EQ(delays, (QList<double>{2, 4, 8}));
    EXPECT_EQ(retries.size(), 3);
    EXPECT_TRUE(queue->failedTasks().contains(task)) << "the fourth failure is final";
    EXPECT_FALSE(queue->downloadTasks().contains(task));
}

TEST_F(DownloadQueueTest, RetryRuleTable)
{
    struct Case {
        const char *name;
        QString domain;
        int code;
        qint64 retryCount;
        bool retried;
    };
    // A retry needs both a passing kind of error and a count below 3: a count of 2 is still
    // retried, 3 is not. The code -1001 qualifies in either domain, while being offline or an HTTP
    // 404 is final from the start.
    const Case cases[] = {
        {"time-out", platform::kURLErrorDomain, -1001, 0, true},
        {"cannot connect", platform::kURLErrorDomain, -1004, 2, true},
        {"connection lost", platform::kURLErrorDomain, -1005, 1, true},
        {"queue's own missing identifiers", AFDownloadError, -1001, 0, true},
        {"not connected", platform::kURLErrorDomain, -1009, 0, false},
        {"after three retries", platform::kURLErrorDomain, -1001, 3, false},
        {"http 404", AFDownloadError, 404, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = fileTask(QStringLiteral("rule"));
        task->setRetryCount(c.retryCount);
        // The decision needs only the task's count and the error, so no queue is created here.
        EXPECT_EQ(AFDownloadQueueManager::shouldRetryTask(task, platform::Error(c.domain, c.code)), c.retried);
    }
}

TEST_F(DownloadQueueTest, AFinalFailureAtOnceAndARetryThatFindsTheTaskPaused)
{
    makeQueue();
    auto offline = fileTask(QStringLiteral("offline"));
    queue->checkAndAddTaskArray({offline});
    ASSERT_TRUE(waitStarted(offline));
    failDownload(offline, platform::Error(platform::kURLErrorDomain, platform::URLErrorNotConnectedToInternet));
    EXPECT_TRUE(retries.isEmpty());
    EXPECT_TRUE(queue->failedTasks().contains(offline));

    // The queue's own -1001 (no identifiers to ask an address for) is retried like a time-out.
    auto anonymous = fileTask(QStringLiteral("anonymous"));
    // The task must have an address to be accepted, so it is added while nothing can start and
    // stripped of address and identifiers afterwards.
    queue->setMaxConcurrentDownloadCount(0);
    queue->checkAndAddTaskArray({anonymous});
    anonymous->setRemoteURL(QString());
    anonymous->setFileID(QString());
    anonymous->setPickCode(QString());
    queue->setMaxConcurrentDownloadCount(3);
    // With nothing to request an address by, the start fails within this call, and its retry is
    // already recorded when it returns.
    queue->startNextWaitingTask();
    ASSERT_EQ(retries.size(), 1);
    EXPECT_EQ(anonymous->error()->code, AFDownloadQueueErrorMissingIdentifiers);
    queue->pauseTask(anonymous);
    // Pausing does not withdraw the scheduled callback. It still runs, and has to look at the
    // task's status then; the count staying at 0 shows that it did nothing.
    retries.first().second();
    EXPECT_EQ(anonymous->status(), AFTransferTask::Paused) << "a paused task is not retried";
    EXPECT_EQ(anonymous->retryCount(), 0);
}

// The machine as a Wi-Fi test wants it.
struct FakeLink {
    // The mutex and the flag are held by shared pointers so that the function from source() can
    // outlive this object and be called from another thread.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<bool> wifi = std::make_shared<bool>(false);
    AFNetworkSystemStateSource source() const
    {
        // Copies the shared pointers, not the object, so each call reads the flag's current value.
        return [mutex = mutex, wifi = wifi] {
            std::lock_guard lock(*mutex);
            AFNetworkInterfaceState link;
            // Without Wi-Fi the machine is on Ethernet and still online, so a queue that waits
            // does so for lack of Wi-Fi, not for lack of a network.
            link.name = *wifi ? QStringLiteral("wlan0") : QStringLiteral("eth0");
            link.kind = *wifi ? AFNetworkInterfaceKind::WiFi : AFNetworkInterfaceKind::Ethernet;
            link.isUp = link.isRunning = link.hasAddress = true;
            AFNetworkSystemState state;
            state.reachabilityReadable = state.reachable = true;
            state.interfaces = QList<AFNetworkInterfaceState>{link};
            return state;
        };
    }
};

TEST_F(DownloadQueueTest, TheQueueWaitsForWiFiOnlyWhenBothSwitchesAreOn)
{
    struct Case {
        bool wifiOnly;
        bool checkerMode;
        bool onWiFi;
        bool waits;
    };
    // Waiting needs the queue's switch and the checker's mode on and no Wi-Fi, so only the fourth
    // row waits.
    const Case cases[] = {
        {false, false, false, false}, {false, true, false, false}, {true, false, false, false},
        {true, true, false, true},    {true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("wifiOnly %1 checker %2 wifi %3").arg(c.wifiOnly).arg(c.checkerMode).arg(c.onWiFi).toStdString());
        // The flag is set before any checker exists to read it, so that write needs no lock.
        FakeLink link;
        *link.wifi = c.onWiFi;
        AFNetworkStatusCheckerOptions checkerOptions;
        checkerOptions.stateSource = link.source();
        // Both probes point at the local machine, so the test does not depend on an outside
        // network.
        checkerOptions.latencyProbeHost = QStringLiteral("127.0.0.1:9");
        checkerOptions.bandwidthProbeURL = QStringLiteral("http://127.0.0.1:9");
        const auto checker = AFNetworkStatusChecker::create(checkerOptions);
        checker->setWifiOnlyMode(c.checkerMode);
        // The checker learns the state asynchronously. Waiting for the connection first matters in
        // rows without Wi-Fi, where "not on Wi-Fi" could also hold before anything has been read.
        ASSERT_TRUE(spinUntil([&] { return checker->isNetworkConnected(); }));
        ASSERT_TRUE(spinUntil([&] { return checker->isWiFiConnected() == c.onWiFi; }));

        makeQueue([&](AFDownloadQueueManager::Options &options) { options.networkChecker = checker; });
        queue->setDownloadWiFiOnly(c.wifiOnly);
        EXPECT_EQ(queue->shouldWaitForWiFi(), c.waits);
        auto task = fileTask(QStringLiteral("w%1%2%3").arg(c.wifiOnly).arg(c.checkerMode).arg(c.onWiFi));
        queue->checkAndAddTaskArray({task});
        // Adding tries to start the task, so the Wi-Fi rule has already been applied when the call
        // returns.
        EXPECT_EQ(task->status(), c.waits ? AFTransferTask::WaitingForWiFi : AFTransferTask::Running);
        if (c.waits) {
            spinFor(std::chrono::milliseconds(5));
            EXPECT_EQ(recorder->statusesOf(task->taskName()).last(), AFTransferTask::WaitingForWiFi);
            // The queue's own switch is enough to release the task, although the checker's mode
            // stays on.
            queue->setDownloadWiFiOnly(false);
            EXPECT_EQ(task->status(), AFTransferTask::Running) << "turning the switch off starts waiting tasks";
        } else if (c.wifiOnly) {
            ASSERT_TRUE(waitStarted(task));
            // The loss of Wi-Fi is reported directly, without changing the fake link. In the third
            // row the checker's mode is off and the task still stops.
            queue->handleNetworkStateChanged(false);
            EXPECT_EQ(task->status(), AFTransferTask::WaitingForWiFi) << "losing Wi-Fi stops running tasks";
        }
        // Ends this round's queue before its checker and link go out of scope; the new recorder
        // below starts the next round with no statuses.
        TearDown();
        recorder = std::make_shared<QueueRecorder>();
    }
}

TEST(DownloadQueueTaskFile, RoundTripKeepsOrderAndFields)
{
    auto a = AFTransferTask::downloadTaskWithName(QStringLiteral("a"), QStringLiteral("http://127.0.0.1:9/a"), QStringLiteral("/tmp/a"));
    // Only a gets a SHA-1 and a size, so the two entries differ in more than their names.
    a->setFileSHA1(QStringLiteral("ABC"));
    a->setTotalSize(12);
    auto b = AFTransferTask::downloadTaskWithName(QStringLiteral("b"), QStringLiteral("http://127.0.0.1:9/b"), QStringLiteral("/tmp/b"));
    const auto data = AFDownloadQueueTaskFile::encode({a, b});
    ASSERT_TRUE(data);
    // "bplist00" is the header of a binary property list, so this pins the binary form and not the
    // XML one.
    EXPECT_TRUE(data->startsWith("bplist00"));
    const auto back = AFDownloadQueueTaskFile::decode(*data);
    ASSERT_EQ(back.size(), 2);
    // The identifier has to come from the file; a newly generated one would break the link between
    // a task and its earlier self.
    EXPECT_EQ(back[0]->taskID(), a->taskID());
    EXPECT_EQ(back[0]->fileSHA1(), QStringLiteral("ABC"));
    EXPECT_EQ(back[0]->totalSize(), 12);
    EXPECT_EQ(back[1]->taskName(), QStringLiteral("b"));
}

} // namespace
} // namespace tests
