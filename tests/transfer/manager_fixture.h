/*
 * Runs a real AFTransferManager on fake download operations, so that a test decides when a
 * download ends. SetUp empties the support folder and builds the manager; addDownload and
 * startRunning then spin the main loop until the recording delegate or a fake shows the effect.
 * RecordingDelegate keeps the calls in the order they arrive, and TearDown finishes the fakes
 * before it releases the manager.
 */
#pragma once

#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tests/transfer/fake_download_operation.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"

#include <QDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tests {

// Records the manager's delegate calls (main queue) as "add", "update", "complete", "fail",
// "remove" with their task.
class RecordingDelegate : public AFTransferManagerDelegate {
public:
    struct Event {
        std::string kind;
        AFTransferTaskPtr task;
    };
    void transferManagerDidAddTask(AFTransferManager *, const AFTransferTaskPtr &t) override { m_events.push_back({"add", t}); }
    void transferManagerDidUpdateTask(AFTransferManager *, const AFTransferTaskPtr &t) override { m_events.push_back({"update", t}); }
    void transferManagerDidCompleteTask(AFTransferManager *, const AFTransferTaskPtr &t) override { m_events.push_back({"complete", t}); }
    // The error itself is not kept; a test sees only which task failed.
    void transferManagerDidFailTask(AFTransferManager *, const AFTransferTaskPtr &t, const platform::Error &) override
    {
        m_events.push_back({"fail", t});
    }
    void transferManagerDidRemoveTask(AFTransferManager *, const AFTransferTaskPtr &t) override { m_events.push_back({"remove", t}); }

    // task is compared only when anyTask is false, so count("add") counts the adds of all tasks. A
    // null task with anyTask false would match only events without a task, which is why countFor
    // passes the flag explicitly.
    int count(const std::string &kind, const AFTransferTaskPtr &task = nullptr, bool anyTask = true) const
    {
        int n = 0;
        for (const Event &e : m_events)
            n += e.kind == kind && (anyTask || e.task == task) ? 1 : 0;
        return n;
    }
    int countFor(const std::string &kind, const AFTransferTaskPtr &task) const { return count(kind, task, false); }
    std::vector<Event> m_events;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cases of one process share the home: each starts without the files of the one before.
        QDir(supportFolder()).removeRecursively();
        makeManager();
    }

    void TearDown() override
    {
        // A test may have released the manager itself; then there is nothing to wind down.
        if (manager) {
            // The order matters: the fakes complete while the manager still exists, pending saves
            // then get up to ten seconds, and the short spin lets main-queue work run before the
            // release.
            for (const auto &operation : fakes.made())
                operation->complete();
            manager->waitForPendingSaves(std::chrono::seconds(10));
            spinFor(std::chrono::milliseconds(5));
            manager.reset();
        }
    }

    QString supportFolder() const { return TempHome::path() + QStringLiteral("/support"); }

    void makeManager(AFTransferManager::Options options = {})
    {
        // The config is made once per test, so a second makeManager call keeps its settings and,
        // by default, the same support folder, much like a restart of the program.
        if (!config) {
            config = std::make_shared<AFTransferConfig>();
            config->setMaxConcurrentTasks(3);
        }
        if (options.supportFolder.isEmpty())
            options.supportFolder = supportFolder();
        // The config and the scheduler replace whatever the caller put in the options.
        options.config = config;
        options.folderScheduler = std::make_shared<AFFolderDownloadScheduler>();
        manager = AFTransferManager::create(options);
        fakes.clear();
        fakes.install(manager);
        // Each manager gets a new recorder, so counts start again at zero.
        delegate = std::make_shared<RecordingDelegate>();
        manager->setDelegate(delegate);
    }

    AFTransferTaskPtr addDownload(const QString &name, qint64 size = 100)
    {
        AFTransferManager::DownloadDetails details;
        details.totalSize = size;
        auto task = manager->addDownloadTask(name, QStringLiteral("http://127.0.0.1/%1").arg(name),
                                             TempHome::path() + QLatin1Char('/') + name, 0, details);
        // The add call arrives on the main queue, hence the spin. On return the event is already
        // recorded, and tests can count from there.
        EXPECT_TRUE(spinUntil([&] { return delegate->countFor("add", task) == 1; }));
        return task;
    }

    // Starts a task and waits until its (fake) operation runs.
    std::shared_ptr<FakeDownloadOperation> startRunning(const AFTransferTaskPtr &task)
    {
        // A restarted task may still have the fake of its earlier run. Remembering it makes the
        // wait hold out for a different operation; on a first start this is null and the first
        // started fake will do.
        const auto previous = fakes.forTask(task);
        manager->startTask(task);
        std::shared_ptr<FakeDownloadOperation> operation;
        EXPECT_TRUE(spinUntil([&] {
            operation = fakes.forTask(task);
            return operation && operation != previous && operation->hasStarted();
        }));
        return operation;
    }

    // Lets everything queued on the task queue and then the main queue run.
    void settle()
    {
        // Two rounds, because work on the main queue can put new work on the task queue, which in
        // turn may post to the main queue again.
        manager->allTasks(); // waits for the task queue
        spinFor(std::chrono::milliseconds(20));
        manager->allTasks();
        spinFor(std::chrono::milliseconds(20));
    }

    std::shared_ptr<AFTransferConfig> config;
    std::shared_ptr<AFTransferManager> manager;
    FakeOperations fakes;
    std::shared_ptr<RecordingDelegate> delegate;
};

} // namespace tests
