// The folder upload scheduler's operations for callers outside its passes: admission queries
// over all folders, the direct and the blocking hand-over of one file, the tree queries and the
// target caches.
#include "tests/upload/folder_scheduler_test_support.h"

#include "tests/support/main_loop.h"
#include "upload/AFUploadManager.h"

#include <atomic>
#include <thread>

using namespace folderschedulertest;

namespace {

// A scheduler whose manager keeps what each hand-over came with and answers it as the test says.
class DirectHandOverTest : public FolderUploadSchedulerTest {
protected:
    // Nothing never calls the completion, so the file stays handed over. Failure and Pause both
    // complete with false; only the error that Failure brings along tells the scheduler which of
    // the two it was.
    enum class Answer { Nothing, Success, Failure, Pause };
    struct HandOver {
        QString name;
        bool isFirstFile = false;
        // True when the scheduler passed a callable block; whether the block was ever called is
        // not recorded.
        bool hasTargetBlock = false;
    };
    void SetUp() override
    {
        // The hand-over callback is replaced in the options before the scheduler is created from
        // them, so every hand-over of this scheduler goes through the lambda below.
        world = std::make_shared<World>();
        Scheduler::Options options = world->options();
        options.uploadChildFile = [this](const AFFileNodePtr &file, const AFTransferTaskPtr &, bool isFirstFile,
                                         Scheduler::TargetBlock targetBlock, Scheduler::ChildCompletion completion) {
            handOvers.append({file->fileName(), isFirstFile, bool(targetBlock)});
            // The shared world gets its records too, so that its lists of names and nodes match
            // what this fixture handed over.
            world->handedOn << file->fileName();
            world->files.insert(file->fileName(), file);
            lastTargetBlock = targetBlock;
            // Targets are reported before the completion, within the same call. A file handed over
            // without a block skips this even if the test has set targets.
            if (targetBlock && !reportedTargets.isEmpty())
                targetBlock(reportedTargets);
            switch (answer) {
            case Answer::Nothing:
                break;
            case Answer::Success:
                completion(true, std::nullopt);
                break;
            case Answer::Failure:
                completion(false, platform::Error(QStringLiteral("AFUploadError"), 9));
                break;
            case Answer::Pause:
                completion(false, std::nullopt);
                break;
            }
        };
        scheduler = Scheduler::create(world, options);
    }
    // Runs the blocking hand-over on a thread of its own while the main queue turns.
    void executeSerialized(const AFFileNodePtr &file)
    {
        // Written by the calling thread and polled by the main thread, hence atomic.
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            scheduler->executeSerializedUploadForFile(file, task);
            returned.store(true);
        });
        // The blocking call gets its own thread because the main thread has to keep turning its
        // queue meanwhile. Called from here directly, it would hold up the very queue it may be
        // waiting for.
        const bool inTime = tests::spinUntil([&] { return returned.load(); }, std::chrono::seconds(30));
        EXPECT_TRUE(inTime);
        // The thread may still wait for the main queue: it keeps turning until the thread is done,
        // however late (a hang is the case watch's to report), so that joining cannot lock up.
        while (!inTime && !returned.load())
            tests::spinUntil([&] { return returned.load(); }, std::chrono::seconds(1));
        // The thread uses this function's locals by reference, so it must have ended before they
        // go out of scope.
        caller.join();
        settle();
    }
    qint64 uploadStatusOf(const AFFileNodePtr &file)
    {
        // Stays -1 if the block never ran, which matches none of the expected states. The status
        // is read on the scheduler's queue, so no change made there can fall in the middle of the
        // read.
        qint64 status = -1;
        scheduler->syncOnQueue([&] { status = file->uploadStatus(); });
        return status;
    }

    Answer answer = Answer::Nothing;
    QVariantMap reportedTargets;
    QList<HandOver> handOvers;
    // Outlives the hand-over that brought it, so a test can report targets long after the callback
    // has returned.
    Scheduler::TargetBlock lastTargetBlock;
};

// Takes the same reading in three states, each with less in flight than the one before, so that a
// changed answer can be put down to the one upload that went away.
TEST_F(FolderUploadSchedulerTest, AdmissionQueriesLookAtEveryFolderInFlight)
{
    auto first = folderTree(QStringLiteral("A"));
    const auto big = addNode(first, QStringLiteral("big.bin"), 25 * kMiB);
    auto second = folderTree(QStringLiteral("B"));
    addNode(second, QStringLiteral("s.bin"), kMiB);
    const auto waitingLarge = addNode(second, QStringLiteral("bl.bin"), 30 * kMiB);
    const AFTransferTaskPtr firstTask = folderTask(first);
    const AFTransferTaskPtr secondTask = folderTask(second);
    start(firstTask);
    start(secondTask);
    // Both folders have handed on one file each; bl.bin is held back behind s.bin and serves below
    // as the large file that waits.
    ASSERT_EQ(world->handedOn, (QStringList{QStringLiteral("big.bin"), QStringLiteral("s.bin")}));
    // Neither of these two nodes hangs in a folder. For the small file that is no obstacle, as the
    // later readings show; for the large one it is the reason for refusal.
    const auto freshSmall = addNode(nullptr, QStringLiteral("fresh.bin"), 10);
    const auto stranger = addNode(nullptr, QStringLiteral("stranger.bin"), 30 * kMiB);

    struct Reading {
        qint64 smallInFlight;
        bool smallMayStart, largeOfBMayStart, strangerMayStart;
    };
    const auto read = [&] {
        Reading r{};
        // All queries run in one block on the scheduler's queue, so that they describe a single
        // state and no upload can start or end between them.
        scheduler->syncOnQueue([&] {
            // This is the limit, not the number of free places: it stays 5 in all three readings
            // while the count in flight goes 1, 1, 0.
            EXPECT_EQ(Scheduler::availableSmallFileConcurrency(), 5);
            r.smallInFlight = scheduler->currentSmallFileCount();
            r.smallMayStart = scheduler->canStartNewSmallFileUpload(freshSmall);
            r.largeOfBMayStart = scheduler->canStartNewLargeFileUpload(waitingLarge);
            r.strangerMayStart = scheduler->canStartNewLargeFileUpload(stranger);
            EXPECT_FALSE(scheduler->canStartNewSmallFileUpload(stranger)) << "a large file is never small";
        });
        return r;
    };
    {
        SCOPED_TRACE("a large file of A and a small one of B in flight");
        const Reading r = read();
        EXPECT_EQ(r.smallInFlight, 1);
        EXPECT_FALSE(r.smallMayStart) << "a large file is in flight somewhere";
        EXPECT_FALSE(r.largeOfBMayStart) << "a small file of B is in flight";
        EXPECT_FALSE(r.strangerMayStart) << "no folder holds it";
    }
    complete(QStringLiteral("big.bin")); // A has nothing left and completes
    {
        SCOPED_TRACE("only the small file of B in flight");
        const Reading r = read();
        EXPECT_EQ(r.smallInFlight, 1);
        EXPECT_TRUE(r.smallMayStart);
        // With big.bin gone the answer is still no, so B's own small file is enough to hold its
        // large one back.
        EXPECT_FALSE(r.largeOfBMayStart);
    }
    // Pausing takes s.bin out of the count. The large file of B is then admitted although its
    // folder is paused: the query looks at what is in flight, not at the folder's state.
    scheduler->pauseUploadForTask(secondTask);
    settle();
    {
        SCOPED_TRACE("B paused: nothing in flight");
        const Reading r = read();
        EXPECT_EQ(r.smallInFlight, 0);
        EXPECT_TRUE(r.smallMayStart);
        EXPECT_TRUE(r.largeOfBMayStart);
    }
}

TEST_F(DirectHandOverTest, ADirectHandOverFollowsTheFlagAndCachesReportedTargetsLevelByLevel)
{
    // Flag 0 gets no target block, 1 gets one and counts as first file, 2 gets one without being
    // first.
    const struct {
        qint64 flag;
        bool isFirstFile, hasTargetBlock;
    } rows[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    auto tree = folderTree(QStringLiteral("D"));
    task = folderTask(tree);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flag);
        const auto file = addNode(tree, QStringLiteral("f%1.bin").arg(row.flag), 10);
        file->setTopUploadFlag(row.flag);
        // Emptied for each row, so that the size of 1 checked below means exactly one hand-over
        // for this file.
        handOvers.clear();
        scheduler->executeUploadForFile(file, task);
        settle();
        ASSERT_EQ(handOvers.size(), 1);
        EXPECT_EQ(handOvers[0].isFirstFile, row.isFirstFile);
        EXPECT_EQ(handOvers[0].hasTargetBlock, row.hasTargetBlock);
    }
    ASSERT_TRUE(lastTargetBlock);
    // A path and its value are split side by side: a/b/c with T1/T2 gives T1 for a and T2 for a/b,
    // and nothing for a/b/c as there is no third part. The target keep, given for a itself, is not
    // replaced by T1, and the empty value of y is dropped.
    lastTargetBlock({{QStringLiteral("a"), QStringLiteral("keep")},
                     {QStringLiteral("a/b/c"), QStringLiteral("T1/T2")},
                     {QStringLiteral("x"), QStringLiteral("TX")},
                     {QStringLiteral("y"), QString()}});
    settle();
    const QHash<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("keep")},
                                           {QStringLiteral("a/b"), QStringLiteral("T2")},
                                           {QStringLiteral("x"), QStringLiteral("TX")}};
    EXPECT_EQ(scheduler->targetCacheForTask(task->taskID()), expected);
}

// Each row blocks until its file is answered, then compares the state the scheduler gave the file.
// The last row shows that a first file without reported targets still returns within the helper's
// 30 seconds and completes.
TEST_F(DirectHandOverTest, ABlockingHandOverReportsTheOutcomeToTheScheduler)
{
    const struct {
        const char *name;
        Answer answer;
        qint64 flag;
        bool pausedBefore;
        bool reportsTargets;
        qint64 uploadStatus; // 3 completed, 4 failed, 2 paused
        bool handedOn;
    } rows[] = {
        {"a success", Answer::Success, 2, false, false, 3, true},
        {"a failure", Answer::Failure, 2, false, false, 4, true},
        {"a failure without error is a pause", Answer::Pause, 2, false, false, 2, true},
        {"a paused file is not sent", Answer::Success, 2, true, false, 2, false},
        {"a first file with its targets", Answer::Success, 1, false, true, 3, true},
        {"a first file whose targets never come", Answer::Success, 1, false, false, 3, true},
    };
    auto tree = folderTree(QStringLiteral("S"));
    QList<AFFileNodePtr> files;
    for (int i = 0; i < int(std::size(rows)); ++i)
        files.append(addNode(tree, QStringLiteral("s%1.bin").arg(i), 10));
    // The folder is not scheduled: no pass hands its files on, and outcomes set the files' states.
    task = folderTask(tree);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const auto &row = rows[i];
        SCOPED_TRACE(row.name);
        const AFFileNodePtr file = files[i];
        file->setTopUploadFlag(row.flag);
        // Set on the scheduler's queue, where the state is also read. The row's answer would be a
        // success, so a final state of 2 shows that the file was never sent.
        if (row.pausedBefore)
            scheduler->syncOnQueue([&] { file->setUploadStatus(2); });
        answer = row.answer;
        reportedTargets = row.reportsTargets ? QVariantMap{{QStringLiteral("S"), QStringLiteral("TS")}} : QVariantMap();
        handOvers.clear();
        executeSerialized(file);
        // The row's answer holds for its own hand-over only; a later one would get no answer
        // instead of this row's outcome.
        answer = Answer::Nothing;
        // The paused file leaves the list empty, and last() must not be called on an empty list.
        EXPECT_EQ(!handOvers.isEmpty() && handOvers.last().name == file->fileName(), row.handedOn);
        EXPECT_EQ(uploadStatusOf(file), row.uploadStatus);
        if (row.reportsTargets) {
            EXPECT_EQ(scheduler->targetCacheForTask(task->taskID()).value(QStringLiteral("S")), QStringLiteral("TS"));
        }
    }
}

// The two queries are not opposites: for a null node both say false, so a caller cannot take
// "contains no file" to mean "is an empty directory".
TEST_F(FolderUploadSchedulerTest, TreeQueriesTellFilesFromEmptyDirectories)
{
    auto withFile = folderTree(QStringLiteral("W"));
    addNode(addNode(withFile, QStringLiteral("deep")), QStringLiteral("f.txt"), 1);
    auto onlyEmpty = folderTree(QStringLiteral("E"));
    addNode(addNode(onlyEmpty, QStringLiteral("a")), QStringLiteral("b"));
    const struct {
        const char *name;
        AFFileNodePtr node;
        bool containsFile, isEmpty;
    } rows[] = {
        {"a file", addNode(nullptr, QStringLiteral("x.txt"), 3), true, false},
        {"an empty folder", folderTree(QStringLiteral("N")), false, true},
        {"folders holding only empty folders", onlyEmpty, false, true},
        {"a file two levels down", withFile, true, false},
        {"nothing", nullptr, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Scheduler::containsAnyFile(row.node), row.containsFile);
        EXPECT_EQ(Scheduler::isEmptyDirectory(row.node), row.isEmpty);
    }
}

TEST_F(FolderUploadSchedulerTest, TargetCachesKeepPlaceholdersRunsAndOneTargetPerFolder)
{
    auto tree = folderTree(QStringLiteral("C"));
    // The file's path is C/d/f.bin, which makes C/d the directory whose target is waited for
    // below.
    const auto file = addNode(addNode(tree, QStringLiteral("d")), QStringLiteral("f.bin"), 10);
    const AFTransferTaskPtr folder = folderTask(tree);

    // One target per folder, gone when the folder completes.
    scheduler->cacheTarget(QStringLiteral("T"), folder);
    EXPECT_EQ(scheduler->getCachedTargetForTask(folder), QStringLiteral("T"));
    // Another folder's task finds nothing, so the target belongs to the task it was cached for.
    EXPECT_FALSE(scheduler->getCachedTargetForTask(folderTask(folderTree(QStringLiteral("Other")))));

    // A directory being made answers nothing until its target comes.
    scheduler->setCreatingPlaceholderForPath(QStringLiteral("C/d"), folder->taskID());
    EXPECT_EQ(scheduler->getCachedTargetForPath(QStringLiteral("C/d")), Scheduler::kCreatingPlaceholder);
    // The plain lookup returns the placeholder itself, while the wait does not count it as a
    // target and gives up empty after its 250 ms.
    EXPECT_FALSE(scheduler->waitForCachedTargetForPath(QStringLiteral("C/d"), std::chrono::milliseconds(250)));
    // The wait below holds this thread, so the target has to come from another one. The 200 ms
    // give the wait time to begin first and meet the placeholder; its own limit of 10 s leaves
    // ample room.
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scheduler->cacheMultiLevelTargetDict({{QStringLiteral("C/d"), QStringLiteral("TD")}, {QStringLiteral("n"), 5}},
                                             file, folder);
    });
    EXPECT_EQ(scheduler->waitForCachedTargetForPath(QStringLiteral("C/d"), std::chrono::seconds(10)), QStringLiteral("TD"));
    maker.join();
    EXPECT_FALSE(scheduler->targetCacheForTask(folder->taskID()).contains(QStringLiteral("n"))) << "not a string";

    // The leading runs of the file's path take their values; the whole path does not.
    QHash<QString, QString> runs;
    // For A/B/f the leading runs are A and A/B. The key A/B/f is the whole path and Z is no part
    // of it, so two of the four entries remain.
    Scheduler::parseAndCacheMultiLevelTargets({{QStringLiteral("A"), QStringLiteral("t1")},
                                               {QStringLiteral("A/B"), QStringLiteral("t2")},
                                               {QStringLiteral("A/B/f"), QStringLiteral("whole")},
                                               {QStringLiteral("Z"), QStringLiteral("tz")}},
                                              QStringLiteral("A/B/f"), runs);
    EXPECT_EQ(runs, (QHash<QString, QString>{{QStringLiteral("A"), QStringLiteral("t1")}, {QStringLiteral("A/B"), QStringLiteral("t2")}}));
    // Here the file and its task are given instead of a path string, and the key is kept as it
    // stands, with 12345 in front of C.
    scheduler->cacheMultiLevelTarget({{QStringLiteral("12345"), QStringLiteral("t0")}, {QStringLiteral("12345/C"), QStringLiteral("tc")}},
                                     file, folder);
    EXPECT_EQ(scheduler->targetCacheForTask(folder->taskID()).value(QStringLiteral("12345/C")), QStringLiteral("tc"));

    // Only now is the folder scheduled; everything cached so far was stored without a pass. Its
    // single file ends it, and the event checked below proves the completion before the lookup
    // shows that the folder's target went with it.
    start(folder);
    complete(QStringLiteral("f.bin"));
    tick();
    EXPECT_TRUE(world->events.contains(QStringLiteral("complete")));
    EXPECT_FALSE(scheduler->getCachedTargetForTask(folder));
}

} // namespace
