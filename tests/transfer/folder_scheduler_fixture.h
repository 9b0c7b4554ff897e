/*
 * Drives a folder download scheduler without real time and without a real manager. The scheduler
 * takes its timers from FakeTimers and its clock from a number the test sets, reads its tasks from
 * a list in the fixture and reports to a recording delegate. A test makes a folder, starts it,
 * fires timers or moves the clock, and drains both queues before it looks at the recorded events.
 * Mutexes guard the timer and task lists, which the scheduler may reach from its own queue, while
 * the events are kept to the main thread.
 */
#pragma once

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "transfer/AFFolderDownloadScheduler.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tests {

// A timer that fires only when the test says so.
class FakeTimer : public platform::DispatchTimer {
public:
    FakeTimer(std::chrono::milliseconds interval, std::function<void()> handler, bool repeats)
        : m_interval(interval), m_handler(std::move(handler)), m_repeats(repeats) {}
    // Does nothing, so a timer counts as live from the moment it is made, resumed or not.
    void resume() override {}
    void cancel() override { m_cancelled = true; }
    bool isCancelled() const override { return m_cancelled; }
    std::chrono::milliseconds interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    // Runs the handler as the timer would; a one-shot timer is spent afterwards.
    bool fire()
    {
        if (m_cancelled)
            return false;
        // Marked as spent before the handler runs, so a handler that arms a new timer of the same
        // interval does not leave two live ones.
        if (!m_repeats)
            m_cancelled = true;
        // Runs on the thread of the caller, and has returned by the time fire does.
        m_handler();
        return true;
    }

private:
    std::chrono::milliseconds m_interval;
    std::function<void()> m_handler;
    bool m_repeats;
    // Atomic because the scheduler may cancel on its own queue while the test asks on the main
    // thread.
    std::atomic<bool> m_cancelled{false};
};

// Keeps each timer the scheduler asks for, so that a test can find it by its interval. The factory
// captures this object, which must therefore outlive the schedulers that were given it.
class FakeTimers {
public:
    AFFolderDownloadScheduler::TimerFactory factory()
    {
        return [this](std::chrono::milliseconds interval, std::function<void()> handler, bool repeats) {
            auto timer = std::make_shared<FakeTimer>(interval, std::move(handler), repeats);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_made.push_back(timer);
            return timer;
        };
    }
    // Timers of the interval made so far (live or not).
    std::vector<std::shared_ptr<FakeTimer>> withInterval(std::chrono::milliseconds interval) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The caller gets a copy and fires its timers after the lock is gone. A handler that makes
        // another timer can then take the mutex in the factory without a deadlock.
        std::vector<std::shared_ptr<FakeTimer>> result;
        for (const auto &timer : m_made) {
            if (timer->interval() == interval)
                result.push_back(timer);
        }
        return result;
    }
    std::vector<std::shared_ptr<FakeTimer>> liveWithInterval(std::chrono::milliseconds interval) const
    {
        // No lock is taken here: withInterval has taken and released it, and the copy belongs to
        // this call. Of three timers of 1000 ms with two cancelled, one is left.
        auto all = withInterval(interval);
        std::erase_if(all, [](const auto &timer) { return timer->isCancelled(); });
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeTimer>> m_made;
};

// These intervals pick out the scheduler's timers, and withInterval compares them exactly. They
// have to equal what the scheduler asks for, or the search finds nothing.
inline constexpr std::chrono::milliseconds kTick{2000};
inline constexpr std::chrono::milliseconds kSaveDelay{1000};
inline constexpr std::chrono::milliseconds kRecheck{500};

// Records the scheduler's callbacks (main queue) as "<kind>" or "<kind>:<child fileID>".
class RecordingSchedulerDelegate : public AFFolderDownloadSchedulerDelegate {
public:
    // The fileID is empty for events about the folder itself, value is filled in for the two
    // progress kinds, and error for a failed child.
    struct Event {
        std::string kind;
        QString fileID;
        AFTransferTaskPtr task;
        double value = 0;
        platform::OptionalError error;
    };
    void folderSchedulerDidStartFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &t) override { add("startFolder", QString(), t); }
    void folderSchedulerDidPauseFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &t) override { add("pauseFolder", QString(), t); }
    void folderSchedulerDidCancelFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &t) override { add("cancelFolder", QString(), t); }
    void folderSchedulerDidStartChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &c, const AFTransferTaskPtr &t) override
    {
        add("startChild", c->fileID(), t);
    }
    void folderSchedulerDidUpdateChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &c, double p, const AFTransferTaskPtr &t) override
    {
        add("progressChild", c->fileID(), t, p);
    }
    void folderSchedulerDidCompleteChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &c, const AFTransferTaskPtr &t) override
    {
        add("completeChild", c->fileID(), t);
    }
    void folderSchedulerDidFailChildFile(AFFolderDownloadScheduler *, const AFFileNodePtr &c, const platform::Error &e,
                                         const AFTransferTaskPtr &t) override
    {
        add("failChild", c->fileID(), t, 0, e);
    }
    void folderSchedulerDidCompleteFolderDownload(AFFolderDownloadScheduler *, const AFTransferTaskPtr &t) override { add("completeFolder", QString(), t); }
    void folderSchedulerDidUpdateFolderProgress(AFFolderDownloadScheduler *, double p, const AFTransferTaskPtr &t) override
    {
        add("folderProgress", QString(), t, p);
    }

    void add(const char *kind, const QString &fileID, const AFTransferTaskPtr &task, double value = 0,
             platform::OptionalError error = std::nullopt)
    {
        // The list of events has no mutex and relies on this rule. A callback on another thread
        // fails the test under the name of its kind.
        EXPECT_TRUE(platform::isMainThread()) << kind;
        m_events.push_back(Event{kind, fileID, task, value, std::move(error)});
    }
    int count(const std::string &kind, const AFTransferTaskPtr &task = nullptr) const
    {
        int n = 0;
        // Without a task the events of all folders count: two folders that each started one child
        // give 2 for "startChild".
        for (const Event &e : m_events)
            n += e.kind == kind && (!task || e.task == task) ? 1 : 0;
        return n;
    }
    // The fileIDs of the events of a kind, in order.
    QStringList children(const std::string &kind, const AFTransferTaskPtr &task = nullptr) const
    {
        QStringList ids;
        for (const Event &e : m_events) {
            if (e.kind == kind && (!task || e.task == task))
                ids.append(e.fileID);
        }
        return ids;
    }
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> list;
        for (const Event &e : m_events)
            list.push_back(e.kind);
        return list;
    }
    std::vector<Event> m_events;
};

// A scheduler on a fresh resume folder, fake timers and clock, a recording delegate and a task list
// of the test's own.
class FolderSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is emptied before the scheduler is made, so it finds no resume data of an
        // earlier test.
        TempHome::reset();
        makeScheduler();
    }

    void TearDown() override
    {
        if (scheduler)
            drain();
        // Released here rather than with the members: listMutex and managerList are declared after
        // the scheduler and would be destroyed before it, while its task source still refers to
        // them.
        scheduler.reset();
    }

    void makeScheduler(std::function<bool(platform::AtomicWriteStep)> failStep = {})
    {
        AFFolderDownloadScheduler::Options options;
        options.resumeDataDirectory = resumeFolder();
        options.clock = [this] { return clockSeconds.load(); };
        options.makeTimer = timers.factory();
        options.failResumeWriteStep = std::move(failStep);
        scheduler = std::make_shared<AFFolderDownloadScheduler>(options);
        delegate = std::make_shared<RecordingSchedulerDelegate>();
        scheduler->setDelegate(delegate);
        scheduler->setTaskListSource([this] {
            // The copy made under the lock lets the scheduler walk the list while the test adds
            // folders to it.
            std::lock_guard<std::mutex> lock(listMutex);
            return managerList;
        });
    }

    // A fresh scheduler on an empty home (a case's next row). The old one goes first: a scheduler
    // that dies with a save due writes it.
    void restart(std::function<bool(platform::AtomicWriteStep)> failStep = {})
    {
        drain();
        scheduler.reset();
        TempHome::reset();
        {
            // The new scheduler must not be shown the old folders. The fake timers are not
            // cleared, so withInterval still returns those of the scheduler before.
            std::lock_guard<std::mutex> lock(listMutex);
            managerList.clear();
        }
        makeScheduler(std::move(failStep));
    }

    static QString resumeFolder() { return TempHome::path() + QStringLiteral("/support/FolderDownloadResumeData"); }

    // A folder task "<name>" whose children "<name>-<i>" have the sizes given (bytes) and pick
    // codes, directly under the root folder "<name>-root". It is also put into the manager's list.
    AFTransferTaskPtr makeFolder(const QString &name, const QList<qint64> &sizes, bool withPickCodes = true)
    {
        auto task = AFTransferTask::folderDownloadTaskWithName(name, QStringLiteral("pc-") + name,
                                                               TempHome::path() + QStringLiteral("/Downloads/") + name);
        task->setTaskID(QStringLiteral("id-") + name);
        AFFileNodeList files;
        // For the name "a" and the sizes 10 and 20 this makes "a-0" (file-0.bin, pick-0, 10 bytes)
        // and "a-1" (file-1.bin, pick-1, 20 bytes). File names and pick codes repeat from folder
        // to folder; only the file IDs tell the children of two folders apart.
        for (int i = 0; i < sizes.size(); ++i) {
            auto file = AFFileNode::create(childID(name, i), name + QStringLiteral("-root"),
                                           QStringLiteral("file-%1.bin").arg(i));
            file->setFileSize(sizes[i]);
            if (withPickCodes)
                file->setPickCode(QStringLiteral("pick-%1").arg(i));
            files.append(file);
        }
        task->setFolderStructureWithFiles(files, {}, name + QStringLiteral("-root"));
        // The task is listed last, so a scheduler that asks for the list does not meet a folder
        // still without its children.
        std::lock_guard<std::mutex> lock(listMutex);
        managerList.append(task);
        return task;
    }
    static QString childID(const QString &name, int i) { return QStringLiteral("%1-%2").arg(name).arg(i); }

    static AFFileNodePtr child(const AFTransferTaskPtr &task, const QString &fileID)
    {
        for (const AFFileNodePtr &file : task->childFiles().value_or(AFFileNodeList())) {
            if (file->fileID() == fileID)
                return file;
        }
        // ADD_FAILURE does not stop the test, so the caller has to check for null before it uses
        // the result.
        ADD_FAILURE() << "no child " << fileID.toStdString();
        return nullptr;
    }
    static qint64 statusOf(const AFTransferTaskPtr &task, const QString &fileID)
    {
        return task->childFileStatus().value(fileID, -1).toLongLong();
    }

    // Lets the scheduler queue run dry and the main queue deliver what it sent.
    void drain()
    {
        // One round is not enough when a callback on the main thread gives the scheduler new work,
        // which then sends callbacks of its own. Three rounds follow such a chain three steps
        // deep; a longer one needs another drain.
        for (int round = 0; round < 3; ++round) {
            scheduler->waitUntilIdle();
            bool delivered = false;
            // Posted once the scheduler is idle, so this marker comes after the callbacks it has
            // already sent. When it has run, they have been delivered.
            platform::runOnMain([&delivered] { delivered = true; });
            ASSERT_TRUE(spinUntil([&] { return delivered; }));
        }
    }

    // Starts a folder and waits for what the first pass sends.
    void start(const AFTransferTaskPtr &task)
    {
        scheduler->scheduleFolderDownload(task);
        drain();
    }

    void fireSaveTimer()
    {
        auto live = timers.liveWithInterval(kSaveDelay);
        // Exactly one save may be due. None means that no change asked for a save, and two that a
        // second timer was armed while the first was still live.
        ASSERT_EQ(live.size(), 1u);
        live.front()->fire();
        drain();
    }

    // Time stands still until the test changes this: storing 1700000002.0 lets two seconds pass
    // for the scheduler. It is atomic because the scheduler may read it from its own queue.
    std::atomic<double> clockSeconds{1'700'000'000.0};
    FakeTimers timers;
    std::shared_ptr<AFFolderDownloadScheduler> scheduler;
    std::shared_ptr<RecordingSchedulerDelegate> delegate;
    std::mutex listMutex;
    QList<AFTransferTaskPtr> managerList;
};

} // namespace tests
