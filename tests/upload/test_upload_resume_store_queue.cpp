// The resume store's queue: what waits for the queued saves, and saves and removals that an idle
// store does at once and a busy one keeps in order.
#include "tests/upload/resume_store_fixture.h"

#include "platform/dispatch.h"

#include <QFileInfo>

#include <optional>
#include <thread>

using namespace resumestoretest;

namespace {

TEST_F(ResumeStoreTest, WhatWaitsForTheQueuedSavesFindsThemWrittenOnTheMainThread)
{
    // Asked on the main thread with nothing queued, the saves are written already and the work
    // runs before the call returns; otherwise it runs on the main queue after them.
    struct Case {
        const char *what;
        bool saveFirst;
        bool fromWorker;
    };
    const Case cases[] = {
        {"nothing queued, asked on the main thread", false, false},
        {"a save queued, asked on the main thread", true, false},
        {"a save queued, asked from another thread", true, true},
        {"nothing queued, asked from another thread", false, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store()->waitUntilIdle();
        const QString identifier = QStringLiteral("task-after-%1").arg(++round);
        const QString path = *store()->singleFileResumeDataPath(identifier);
        if (c.saveFirst)
            store()->saveSingleFileResumeData(validRecord(identifier), nullptr);
        bool ran = false, onMain = false, written = false, returned = false, ranBeforeReturn = false;
        const auto completion = [&] {
            ran = true;
            onMain = platform::isMainThread();
            written = !c.saveFirst || QFileInfo::exists(path);
            ranBeforeReturn = !returned;
        };
        if (c.fromWorker) {
            std::thread worker([&] { store()->afterQueuedSaves(completion); });
            worker.join();
        } else {
            store()->afterQueuedSaves(completion);
        }
        returned = true;
        if (!c.saveFirst && !c.fromWorker) {
            EXPECT_TRUE(ranBeforeReturn);
        }
        if (c.fromWorker) {
            EXPECT_FALSE(ranBeforeReturn) << "another thread's work waits for the main queue";
        }
        ASSERT_TRUE(tests::spinUntil([&] { return ran; }));
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(written);
    }
}

TEST_F(ResumeStoreTest, AnIdleStoreWritesAChildRecordOrRemovesARecordBeforeTheCallReturnsAndABusyOneKeepsTheOrder)
{
    // Behind work of the queue, a save or removal waits its turn, in the order asked; with the
    // queue idle the caller does it at once (a child of a folder needs no worker per file).
    struct Case {
        const char *what;
        bool busy;
        bool child;
        std::optional<bool> writtenAtOnce; // whether the file stands when the save returns, when known
    };
    const Case cases[] = {
        {"a child's record, idle", false, true, true},
        {"a child's record, behind other work", true, true, false},
        {"a file task's record (synced), behind other work", true, false, false},
        {"a file task's record (synced), idle: a worker writes it", false, false, std::nullopt},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store()->waitUntilIdle();
        ++round;
        const QString identifier = c.child ? QStringLiteral("folder-%1%2file-%1").arg(round).arg(AFUploadResumeManager::kChildSeparator)
                                           : QStringLiteral("file-task-%1").arg(round);
        const QString path = *store()->singleFileResumeDataPath(identifier);
        platform::Semaphore release;
        if (c.busy) {
            store()->serialQueue()->async([&release] {
                platform::BlockingWaitScope waiting;
                release.wait();
            });
        }
        store()->saveSingleFileResumeData(validRecord(identifier), nullptr);
        if (c.writtenAtOnce) {
            EXPECT_EQ(QFileInfo::exists(path), *c.writtenAtOnce);
        }
        store()->deleteSingleFileResumeData(identifier);
        if (!c.busy && c.child) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "removed before the call returned";
        }
        if (c.busy)
            release.signal();
        store()->waitUntilIdle();
        EXPECT_FALSE(QFileInfo::exists(path)) << "the removal came after the save";
        EXPECT_FALSE(load(identifier)) << "and nothing loads";
    }
}

} // namespace
