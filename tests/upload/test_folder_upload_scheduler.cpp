// The folder upload scheduler against a recorded manager and folder service: order and gating
// of the files, outcomes, progress, status, completion, pause, resume, retry, cancel, the remote
// tree and the target caches.
#include "tests/upload/folder_scheduler_test_support.h"

#include "tests/support/main_loop.h"

using namespace folderschedulertest;

namespace {

// The threshold is 20 MiB, 20 * 1024 * 1024 = 20971520 bytes. A file of exactly that size is
// already large; one byte less is still small, and so is an empty file.
TEST_F(FolderUploadSchedulerTest, SizeRuleAtTheThreshold)
{
    const struct {
        qint64 size;
        bool small;
    } cases[] = {{20971519, true}, {20971520, false}, {0, true}, {40 * kMiB, false}};
    for (const auto &c : cases) {
        auto file = addNode(nullptr, QStringLiteral("f"), c.size);
        EXPECT_EQ(Scheduler::isSmallFile(file), c.small) << c.size;
    }
}

// Two rules show in the table. Some names are skipped whatever the hidden flag says, such as
// .DS_Store, Thumbs.db and .env. Other names are skipped only when the flag is set, as the two
// desktop.ini rows show. A leading dot alone is not enough: .gitignore and .htaccess are uploaded.
TEST_F(FolderUploadSchedulerTest, HiddenFileTable)
{
    const struct {
        const char *name;
        bool hidden;
        bool skipped;
    } cases[] = {{".DS_Store", false, true},  {"._.DS_Store", false, true}, {"Thumbs.db", false, true},
                 {".env", false, true},       {".gitignore", false, false}, {".htaccess", false, false},
                 {"desktop.ini", false, false}, {"desktop.ini", true, true}, {"a.jpg", false, false},
                 {".", false, false},         {".", true, true}};
    for (const auto &c : cases) {
        auto file = addNode(nullptr, QString::fromLatin1(c.name), 1);
        file->setIsHidden(c.hidden);
        EXPECT_EQ(Scheduler::shouldSkipHiddenFile(file), c.skipped) << c.name << " hidden=" << c.hidden;
    }
}

TEST_F(FolderUploadSchedulerTest, SmallFilesTogetherThenLargeOnesAloneSmallestFirst)
{
    auto root = folderTree(QStringLiteral("Photos"));
    // The large files are added in the wrong order, 30 MiB before 20 MiB, so the expected order
    // can only come from sorting by size. b.jpg is one byte under the threshold and must go with
    // the small files, while big1.mov sits exactly on it and must wait.
    addNode(root, QStringLiteral("big2.mov"), 30 * kMiB);
    addNode(root, QStringLiteral("a.jpg"), 10);
    addNode(root, QStringLiteral("big1.mov"), 20 * kMiB);
    addNode(root, QStringLiteral("b.jpg"), 20971519);
    addNode(root, QStringLiteral(".env"), 5);
    start(folderTask(root));

    EXPECT_EQ(world->handedOn, QStringList({"a.jpg", "b.jpg"}));
    complete(QStringLiteral("a.jpg"));
    EXPECT_EQ(world->handedOn.size(), 2) << "a large file waits for every small file";
    complete(QStringLiteral("b.jpg"));
    EXPECT_EQ(world->handedOn.last(), QStringLiteral("big1.mov"));
    // A tick also looks for work to start, so it must respect the limit of one large file just as
    // an outcome does.
    tick();
    EXPECT_EQ(world->handedOn.size(), 3) << "one large file at a time";
    complete(QStringLiteral("big1.mov"));
    EXPECT_EQ(world->handedOn.last(), QStringLiteral("big2.mov"));
    complete(QStringLiteral("big2.mov"));
    EXPECT_FALSE(world->handedOn.contains(QStringLiteral(".env")));
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 1);
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // Five files are in the tree but four are counted: the skipped .env must not be part of the
    // total, or the folder could never be complete.
    EXPECT_EQ(task->completedChildCount(), 4);
}

TEST_F(FolderUploadSchedulerTest, InFlightBoundWithFiftySmallFiles)
{
    world->inFlightLimit = 5;
    auto root = folderTree(QStringLiteral("Many"));
    // The padded names and the growing sizes both follow the order of adding, so the files keep
    // one clear order whichever of these is used to sort them.
    for (int i = 0; i < 50; ++i)
        addNode(root, QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), 100 + i);
    start(folderTask(root));

    EXPECT_EQ(world->handedOn.size(), 5);
    qint64 inFlight = 0;
    for (int done = 0; done < 50; ++done) {
        // The count belongs to the scheduler's queue, so it is read there and not directly from
        // the test's thread.
        scheduler->syncOnQueue([&] { inFlight = scheduler->activeChildUploadsForTask(task->taskID()); });
        ASSERT_LE(inFlight, 5);
        // Completing by position also checks the refill: entry 5 exists only if the completion of
        // an earlier file handed on a sixth one. A scheduler that stopped refilling would leave
        // this index past the end of the list.
        complete(world->handedOn.at(done));
    }
    EXPECT_EQ(world->handedOn.size(), 50);
    // The set drops duplicates, so 50 names here together with 50 entries above mean that no file
    // was handed on twice.
    EXPECT_EQ(QSet<QString>(world->handedOn.cbegin(), world->handedOn.cend()).size(), 50);
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 1);
}

// An outcome reported twice counts once; a folder whose last file fails is completed by the next
// tick, and every folder is completed once.
TEST_F(FolderUploadSchedulerTest, OutcomesCountOnceAndTheTickEndsAFolderOnceFailedIfAFileFailed)
{
    const struct {
        bool lastFails;
        qint64 completed;
        qint64 failed;
    } cases[] = {{false, 2, 0}, {true, 1, 1}};
    for (const auto &c : cases) {
        auto root = folderTree(QStringLiteral("F"));
        addNode(root, QStringLiteral("first.txt"), 10);
        addNode(root, QStringLiteral("last.txt"), 20);
        // Both rounds share one recorded world, so the first round's "complete" would otherwise be
        // counted in the second.
        world->events.clear();
        start(folderTask(root));
        complete(QStringLiteral("first.txt"));
        complete(QStringLiteral("first.txt"));
        EXPECT_EQ(task->completedChildCount(), 1);
        // The last file's outcome is reported twice too. In the failing round this must give one
        // failed child, not two.
        for (int report = 0; report < 2; ++report)
            c.lastFails ? fail(QStringLiteral("last.txt")) : complete(QStringLiteral("last.txt"));
        // A last file that succeeds ends the folder at once, without a tick. One that fails leaves
        // the folder open until the tick below.
        EXPECT_EQ(world->events.count(QStringLiteral("complete")), c.lastFails ? 0 : 1) << c.lastFails;
        // The first tick ends the folder with the failure; the second shows that an ended folder
        // is not reported again.
        tick();
        tick();
        // A folder with a file that failed is failed, never completed.
        EXPECT_EQ(world->events.count(QStringLiteral("complete")), c.lastFails ? 0 : 1) << c.lastFails;
        EXPECT_EQ(world->events.count(QStringLiteral("fail")), c.lastFails ? 1 : 0) << c.lastFails;
        EXPECT_EQ(task->status(), c.lastFails ? AFTransferTask::Failed : AFTransferTask::Completed);
        // A failure without a description is named as a failed upload, not as a folder not made.
        EXPECT_EQ(task->error().value_or(platform::Error()).localizedDescription,
                  c.lastFails ? QStringLiteral("1 个文件上传失败：上传失败") : QString());
        EXPECT_EQ(task->completedChildCount(), c.completed);
        EXPECT_EQ(task->failedChildCount(), c.failed);
    }
}

TEST_F(FolderUploadSchedulerTest, FolderWithoutCountedFilesCompletesOnTheFirstTick)
{
    auto root = folderTree(QStringLiteral("Empty"));
    addNode(root, QStringLiteral(".DS_Store"), 10);
    start(folderTask(root));
    EXPECT_TRUE(world->handedOn.isEmpty());
    // The only file is skipped, so no outcome will ever arrive to end the folder. The tick has to
    // notice that nothing is left to wait for.
    tick();
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 1);
    EXPECT_EQ(task->transferredSize(), 0);
    bool running = true;
    scheduler->syncOnQueue([&] { running = scheduler->isRunning(); });
    // With its last folder ended, the scheduler must stop running and not go on ticking for
    // nothing.
    EXPECT_FALSE(running);
}

TEST_F(FolderUploadSchedulerTest, PauseKeepsTheFolderAcrossTicksAndResumeStartsPausedFilesFirst)
{
    auto root = folderTree(QStringLiteral("P"));
    // At 25 MiB this file is large, so it is handed on only after both small ones are done. That
    // makes it the one upload in flight when the pause comes.
    addNode(root, QStringLiteral("big.mov"), 25 * kMiB);
    addNode(root, QStringLiteral("a.txt"), 10);
    addNode(root, QStringLiteral("b.txt"), 10);
    start(folderTask(root));
    complete(QStringLiteral("a.txt"));
    complete(QStringLiteral("b.txt"));
    ASSERT_EQ(world->handedOn.last(), QStringLiteral("big.mov"));
    // A new small file appears waiting behind the paused large one.
    auto late = addNode(root, QStringLiteral("c.txt"), 10);
    task->setChildFiles(task->childFiles().value_or(AFFileNodeList()) << late);

    task->setStatus(AFTransferTask::Paused); // as the manager does
    scheduler->pauseUploadForTask(task);
    settle();
    // A paused upload reports back through an error named AFUploadPaused. It must leave the file
    // with status 2, paused, and must not count as a failure.
    scheduler->childFileDidPauseWithError(world->files.value(QStringLiteral("big.mov")),
                                          platform::Error(QStringLiteral("AFUploadPaused"), 0));
    settle();
    EXPECT_EQ(world->paused.size(), 1);
    EXPECT_EQ(world->files.value(QStringLiteral("big.mov"))->uploadStatus(), 2);
    // Ticks normally start waiting files and end folders with nothing in flight. Here they may do
    // neither: c.txt stays waiting, and handedOn stays at three entries.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_EQ(task->failedChildCount(), 0);
    EXPECT_EQ(world->handedOn.size(), 3);

    scheduler->resumeUploadForTask(task);
    settleTree();
    // Only one file starts. The small c.txt would normally go before a large file, but the paused
    // upload takes precedence and c.txt waits for it to finish.
    EXPECT_EQ(world->handedOn.size(), 4);
    EXPECT_EQ(world->handedOn.last(), QStringLiteral("big.mov")) << "the paused file comes first";
    complete(QStringLiteral("big.mov"));
    EXPECT_EQ(world->handedOn.last(), QStringLiteral("c.txt"));
}

TEST_F(FolderUploadSchedulerTest, CancelStopsEveryChildInFlight)
{
    auto root = folderTree(QStringLiteral("C"));
    addNode(root, QStringLiteral("a.txt"), 10);
    addNode(root, QStringLiteral("b.txt"), 10);
    start(folderTask(root));
    scheduler->cancelUploadForTask(task);
    settle();
    // Both files were in flight, so each must be cancelled under its own child task ID, the ID by
    // which the manager knows the upload.
    EXPECT_EQ(world->cancelled.size(), 2);
    EXPECT_TRUE(world->cancelled.contains(Scheduler::childTaskIDForFile(world->files.value("a.txt"), task)));
    EXPECT_EQ(world->events.count(QStringLiteral("cancel")), 1);
    // A late success only sets the file; a late failure still counts on the folder.
    complete(QStringLiteral("a.txt"));
    fail(QStringLiteral("b.txt"));
    EXPECT_EQ(task->completedChildCount(), 0);
    EXPECT_EQ(task->failedChildCount(), 1);
    // By now every file has an outcome, which would end a running folder. A cancelled one must not
    // turn into a completed one.
    tick();
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 0);
}

TEST_F(FolderUploadSchedulerTest, SpeedSamplesCloserThanHalfASecondAreIgnored)
{
    auto root = folderTree(QStringLiteral("S"));
    auto file = addNode(root, QStringLiteral("big.bin"), 1000000);
    start(folderTask(root));
    // The first tick stores the starting point for the speed: 0 bytes at time 1000.0. Without it
    // the next sample would have nothing to be measured against.
    tick(); // first sample at 1000.0
    world->now += 1.0;
    scheduler->childFileDidUpdateProgress(world->files.value("big.bin"), 0.5);
    settle();
    // Half of 1,000,000 bytes in 1.0 s gives 500,000 bytes per second.
    EXPECT_NEAR(task->transferSpeed(), 500000.0, 1e-3);
    world->now += 0.3;
    scheduler->childFileDidUpdateProgress(file, 0.9);
    settle();
    EXPECT_NEAR(task->transferSpeed(), 500000.0, 1e-3) << "a sample 0.3 s later changes nothing";
    world->now += 0.3; // 0.6 s after the kept sample
    tick();
    // The ignored sample must not move the base. The speed runs from the kept 500,000 bytes to
    // 900,000 over the full 0.6 s, about 666,667 bytes per second; measured from the ignored
    // sample it would be 0, since no bytes were added after it.
    EXPECT_NEAR(task->transferSpeed(), 400000.0 / 0.6, 1.0);
}

// The folder's bytes after each step, as the files' states give them: a completed file counts
// whole, any other its progress (a failed or paused one too), a skipped one not at all; across
// outcomes, a pause and resume, the folder's end and a retry.
TEST_F(FolderUploadSchedulerTest, FolderBytesFollowEveryFilesStateAcrossOutcomesPauseAndRetry)
{
    // With two places, a.txt and b.txt start and c.txt waits until a.txt is done. This lets the
    // steps mix a finished, a partly sent and an untouched file.
    world->inFlightLimit = 2;
    auto root = folderTree(QStringLiteral("T"));
    addNode(root, QStringLiteral("a.txt"), 100);
    addNode(root, QStringLiteral("b.txt"), 200);
    addNode(root, QStringLiteral("c.txt"), 300);
    addNode(root, QStringLiteral(".env"), 5);
    start(folderTask(root));
    auto progress = [this](const char *name, double fraction) {
        scheduler->childFileDidUpdateProgress(world->files.value(QString::fromLatin1(name)), fraction);
        settle();
    };
    // The sums, file by file: a quarter of b adds 50 to a's 100, and b keeps those 50 when it
    // fails. A third of c adds 100, giving 250, and all of c gives 100 + 50 + 300 = 450. The retry
    // starts b from zero, so the total drops to 400, and b's 200 bytes then bring it to 600.
    const struct {
        const char *step;
        std::function<void()> action;
        qint64 transferred;
    } steps[] = {
        {"started", [] {}, 0},
        {"a half", [&] { progress("a.txt", 0.5); }, 50},
        {"a done", [&] { complete(QStringLiteral("a.txt")); }, 100},
        {"b a quarter", [&] { progress("b.txt", 0.25); }, 150},
        {"paused", [&] { scheduler->pauseUploadForTask(task); settle(); }, 150},
        {"resumed", [&] { scheduler->resumeUploadForTask(task); settleTree(); }, 150},
        {"b failed", [&] { fail(QStringLiteral("b.txt")); }, 150},
        {"c a third", [&] { progress("c.txt", 1.0 / 3); }, 250},
        {"c done, the folder ends", [&] { complete(QStringLiteral("c.txt")); }, 450},
        {"retried", [&] { scheduler->retryUploadForTask(task); settleTree(); }, 400},
        {"b done", [&] { complete(QStringLiteral("b.txt")); }, 600},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        step.action();
        // The tick after each step must not change the bytes. After "c done" it is also what ends
        // the folder as failed, which the retry step then starts from.
        tick();
        EXPECT_EQ(task->transferredSize(), step.transferred);
        // 100 + 200 + 300; the 5 bytes of the skipped .env are left out of the total at every
        // step.
        EXPECT_EQ(task->totalSize(), 600);
    }
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
}

// ---- remote tree and targets ----------------------------------------------------------------

TEST_F(FolderUploadSchedulerTest, TreeIsCreatedParentsFirstBeforeAnyFile)
{
    auto root = folderTree(QStringLiteral("Photos"));
    // 2023 is added before 2022 but requested after it, so the requests do not simply follow the
    // order of adding.
    auto y2023 = addNode(root, QStringLiteral("2023"));
    auto y2022 = addNode(root, QStringLiteral("2022"));
    auto jan = addNode(y2023, QStringLiteral("Jan"));
    addNode(jan, QStringLiteral("c.jpg"), 10);
    addNode(y2022, QStringLiteral("d.jpg"), 10);
    start(folderTask(root));

    // Photos=100, 2022=101, 2023=102, Jan=103.
    EXPECT_EQ(world->requests, QStringList({"Photos@12345", "2022@100", "2023@100", "Jan@102"}));
    const auto targets = scheduler->targetCacheForTask(task->taskID());
    // The cache is keyed by the path from the uploaded folder down, without the destination's ID,
    // and each target ends in the ID of the remote folder.
    EXPECT_EQ(targets.value("Photos"), "U_1_100");
    EXPECT_EQ(targets.value("Photos/2023"), "U_1_102");
    EXPECT_EQ(targets.value("Photos/2023/Jan"), "U_1_103");
    EXPECT_EQ(world->handedOn.size(), 2);
    EXPECT_EQ(world->files.value("c.jpg")->cachedTarget(), "U_1_103");
    EXPECT_EQ(scheduler->getCachedTargetForPath("Photos/2022"), std::optional<QString>("U_1_101"));
}

TEST_F(FolderUploadSchedulerTest, UploadIntoTheRootAndFolderWithoutSubfolders)
{
    auto root = folderTree(QStringLiteral("Flat"), QStringLiteral("0"));
    addNode(root, QStringLiteral("a.txt"), 10);
    start(folderTask(root, QStringLiteral("0")));
    // "0" is the drive's root. The uploaded folder is still created there, even though it has no
    // subfolders, and its file goes into it.
    EXPECT_EQ(world->requests, QStringList({"Flat@0"}));
    EXPECT_EQ(world->handedOn, QStringList({"a.txt"}));
}

TEST_F(FolderUploadSchedulerTest, TargetOfAFileFromWhatIsKnown)
{
    auto root = folderTree(QStringLiteral("Photos"));
    // This local task hides the fixture's and is never started, so the only targets known are
    // those each row restores.
    auto task = folderTask(root);
    // A leading destination ID is dropped, so the first two rows give the same answer. When only a
    // parent is known, its target is returned with the missing rest as newPath: Photos is known,
    // so "2023" remains. With nothing known the target is empty. For files lying directly in the
    // destination the first-file mark is kept per file: top2.txt is still first after top.txt, and
    // only its second lookup is not.
    const struct {
        QHash<QString, QString> known;
        const char *remotePath;
        const char *target;
        const char *newPath;
        bool first;
    } cases[] = {
        {{{"Photos", "U_1_1"}, {"Photos/2023", "U_1_2"}}, "12345/Photos/2023/a.jpg", "U_1_2", "", false},
        {{{"Photos", "U_1_1"}, {"Photos/2023", "U_1_2"}}, "Photos/2023/a.jpg", "U_1_2", "", false},
        {{{"Photos", "U_1_1"}}, "12345/Photos/2023/a.jpg", "U_1_1", "2023", false},
        {{}, "12345/Photos/2023/a.jpg", "", "Photos", true},
        {{}, "12345/Photos/2023/b.jpg", "", "Photos", false},
        {{}, "12345/top.txt", "", "", true},
        {{}, "12345/top2.txt", "", "", true},
        {{}, "12345/top2.txt", "", "", false},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A new scheduler per row keeps the known targets and first-file marks of one row out of
        // the next.
        auto fresh = Scheduler::create(world, world->options());
        if (index >= 3) // the later rows go on from the earlier ones' first-file marks
            fresh = scheduler;
        fresh->restoreTargetCacheForTask(task->taskID(), c.known);
        auto file = addNode(nullptr, QStringLiteral("x"), 1);
        file->setRemotePath(QString::fromLatin1(c.remotePath));
        const QVariantMap answer = fresh->findBestTargetForFile(file, task);
        EXPECT_EQ(answer.value("target").toString(), QString::fromLatin1(c.target)) << index;
        EXPECT_EQ(answer.value("newPath").toString(), QString::fromLatin1(c.newPath)) << index;
        EXPECT_EQ(answer.value("isFirstFile").toBool(), c.first) << index;
        ++index;
    }
    // The first file without a known target marks its directory.
    auto first = addNode(nullptr, QStringLiteral("y"), 1);
    // Photos/2023 was marked by the rows above, yet Photos/2024 still has its own first file. The
    // mark therefore belongs to the file's directory and not to the missing top folder they share.
    first->setRemotePath(QStringLiteral("12345/Photos/2024/a.jpg"));
    EXPECT_TRUE(scheduler->findBestTargetForFile(first, task).value("isFirstFile").toBool());
    EXPECT_FALSE(scheduler->findBestTargetForFile(first, task).value("isFirstFile").toBool());
}

TEST_F(FolderUploadSchedulerTest, AllDigitFolderNameIsStrippedLikeADestination)
{
    auto root = folderTree(QStringLiteral("2023"), QString());
    addNode(root, QStringLiteral("a.jpg"), 10);
    start(folderTask(root));
    EXPECT_EQ(scheduler->targetCacheForTask(task->taskID()).value("2023"), "U_1_100");
    auto file = world->files.value("a.jpg");
    ASSERT_TRUE(file);
    // The leading part of a path is taken for a destination ID when it is all digits, so
    // "2023/a.jpg" becomes "a.jpg". No directory is left to look up, although the cache holds a
    // target under "2023".
    EXPECT_EQ(file->cachedTarget(), QString()) << "a.jpg's relative path has one part and no cached target";
    EXPECT_EQ(file->topUploadFlag(), 1);
}

TEST_F(FolderUploadSchedulerTest, RefusedDirectoryFailsItsFilesAndARetryPlacesThem)
{
    world->refused.insert(QStringLiteral("2023"));
    auto root = folderTree(QStringLiteral("Photos"));
    addNode(root, QStringLiteral("top.jpg"), 10);
    auto y2023 = addNode(root, QStringLiteral("2023"));
    addNode(y2023, QStringLiteral("b.jpg"), 10);
    auto jan = addNode(y2023, QStringLiteral("Jan"));
    addNode(jan, QStringLiteral("c.jpg"), 10);
    start(folderTask(root));

    EXPECT_EQ(world->requests, QStringList({"Photos@12345", "2023@100"})) << "Jan is not made";
    // Only the files below the refused folder are held back. top.jpg lies in Photos, which was
    // made, so it is uploaded as usual.
    EXPECT_EQ(world->handedOn, QStringList({"top.jpg"}));
    EXPECT_TRUE(world->events.contains("child-fail b.jpg"));
    EXPECT_TRUE(world->events.contains("child-fail c.jpg"));
    // b.jpg lies in the refused folder itself and c.jpg one level deeper, in a folder that was
    // never asked for. Both have to be counted as failed, or the folder would wait for them
    // forever.
    EXPECT_EQ(task->failedChildCount(), 2);
    complete(QStringLiteral("top.jpg"));
    tick();
    // Two files could not be placed: the folder fails, and says why.
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 0);
    EXPECT_EQ(world->events.count(QStringLiteral("fail")), 1);
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    // The reason is the service's own answer, put after the number of files it cost.
    EXPECT_EQ(world->folderError, QStringLiteral("2 个文件上传失败：refused"));
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->localizedDescription, world->folderError);

    world->refused.clear();
    // Cleared so that the list below holds the retry's requests alone; handedOn is not cleared and
    // still begins with top.jpg from the first run.
    world->requests.clear();
    scheduler->retryUploadForTask(task);
    settleTree();
    EXPECT_EQ(world->handedOn, QStringList({"top.jpg", "b.jpg", "c.jpg"}));
    // The retry asks for the whole tree again, Photos included. The refused request used up no ID,
    // so Photos now gets 101, 2023 gets 102 and Jan gets 103, and the files' targets must follow
    // these new IDs.
    EXPECT_EQ(world->requests, QStringList({"Photos@12345", "2023@101", "Jan@102"}));
    EXPECT_EQ(world->files.value("c.jpg")->cachedTarget(), "U_1_103");
    EXPECT_EQ(world->files.value("b.jpg")->cachedTarget(), "U_1_102");
    // top.jpg was already completed in the first run; reporting it again must not disturb the
    // count.
    for (const char *name : {"top.jpg", "b.jpg", "c.jpg"})
        complete(QString::fromLatin1(name));
    tick();
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 1) << "the retried folder completes";
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
}

// The top folder itself refused (the service went away and came back): no file is sent, and the
// folder ends failed with the service's reason, not completed with nothing sent.
TEST_F(FolderUploadSchedulerTest, AFolderWhoseTopCouldNotBeMadeFails)
{
    world->refused.insert(QStringLiteral("badfolder"));
    auto root = folderTree(QStringLiteral("badfolder"));
    addNode(root, QStringLiteral("a.txt"), 4);
    addNode(root, QStringLiteral("b.txt"), 6);
    start(folderTask(root));
    // No file was handed on, so no upload will report an outcome, and the tick has to end the
    // folder. Unlike a folder without counted files, this one has two failed files and must end as
    // failed.
    tick();
    EXPECT_TRUE(world->handedOn.isEmpty());
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 0);
    EXPECT_EQ(world->events.count(QStringLiteral("fail")), 1);
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    // Files that were never handed on still count as failed when their folder could not be made.
    EXPECT_EQ(task->failedChildCount(), 2);
}

} // namespace
