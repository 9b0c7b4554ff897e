// The folder scheduler's rules: admission order, small-file queries, outcome, texts and the
// relative paths of child folders.
#include "tests/transfer/folder_scheduler_fixture.h"

#include "transfer/AFFolderSchedulerRules.h"

#include <QFileInfo>

#include <random>

using namespace tests;
using namespace folder_rules;

namespace {

// The node gets no pick code, so a test that wants it started must set one first: the scheduler
// fails a child without a pick code instead of starting it. The name is the identifier plus
// ".bin", which is why the expected block reason further down reads "f0.bin".
AFFileNodePtr sized(const QString &id, qint64 size)
{
    auto node = AFFileNode::create(id, QStringLiteral("root"), id + QStringLiteral(".bin"));
    node->setFileSize(size);
    return node;
}

constexpr qint64 MiB = 1024 * 1024;

} // namespace

TEST(FolderRules, ChildrenToAdmitSmallestFirstSkippingThoseInFlight)
{
    // The list is deliberately out of order, with identifiers whose alphabetical order equals
    // their size order, so the expected sequences can only come out right if the children are
    // sorted by size.
    const AFFileNodeList pending{sized("e", 5), sized("a", 1), sized("d", 4), sized("b", 2), sized("c", 3)};
    struct Row {
        qint64 freeSlots;
        QSet<QString> inFlight;
        QStringList expected;
    };
    // A child in flight is passed over without using up a place: with two places and "a" in flight
    // the answer is "b" and "c", not "b" alone. A negative number of free places counts as none.
    const Row rows[] = {
        {5, {}, {"a", "b", "c", "d", "e"}},
        {2, {}, {"a", "b"}},
        {2, {"a"}, {"b", "c"}},
        {0, {}, {}},
        {-3, {}, {}},
        {9, {"a", "b", "c", "d", "e"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.freeSlots);
        QStringList chosen;
        for (const auto &node : childrenToAdmit(pending, row.freeSlots, [&](const QString &id) { return row.inFlight.contains(id); }))
            chosen.append(node->fileID());
        EXPECT_EQ(chosen, row.expected);
    }
}

TEST(FolderRules, SmallFileQueries)
{
    struct Row {
        const char *name;
        QList<qint64> inFlight;
        qint64 candidate;
        bool canStart;
        QString reason;
    };
    // A large candidate is blocked by another large file but may run beside a small one. A small
    // candidate has two limits, five files and 20 MiB together: four of 4 MiB plus 1 MiB make 17
    // and pass, 15 plus 6 make 21 and do not. Five of 4 MiB plus 1 MiB break both limits, and the
    // expected text shows that the number of files is reported before the total. "未知原因" is the
    // answer when nothing blocks the candidate.
    const Row rows[] = {
        {"large while a large one runs", {25 * MiB}, 30 * MiB, false, QStringLiteral("已有大文件正在下载: f0.bin")},
        {"large alone", {1 * MiB}, 30 * MiB, true, QStringLiteral("未知原因")},
        {"small beside four of 4 MiB", {4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB}, 1 * MiB, true, QStringLiteral("未知原因")},
        {"small beside five of 4 MiB", {4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB}, 1 * MiB, false,
         QStringLiteral("小文件并发数已满(5/5)")},
        {"small over the total", {15 * MiB}, 6 * MiB, false,
         QStringLiteral("小文件总大小超限(当前:15.0MB + 新增:6.0MB > 阈值:20.0MB)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QHash<QString, AFFileNodePtr> active;
        for (int i = 0; i < row.inFlight.size(); ++i)
            active.insert(QStringLiteral("f%1").arg(i), sized(QStringLiteral("f%1").arg(i), row.inFlight[i]));
        SmallFileRules rules({}, active);
        const auto candidate = sized(QStringLiteral("new"), row.candidate);
        EXPECT_EQ(rules.canStartNewDownload(candidate), row.canStart);
        EXPECT_EQ(rules.downloadBlockReasonForFile(candidate), row.reason);
        // A child already in flight is never started twice.
        EXPECT_FALSE(rules.canStartNewDownload(active.value(QStringLiteral("f0"))));
        // In the first row f0 is itself large, yet the reason is that it is already active, so
        // this check has to come before the one for large files.
        EXPECT_EQ(rules.downloadBlockReasonForFile(active.value(QStringLiteral("f0"))), QStringLiteral("文件已在活跃下载中"));
    }
    // One small and one large file in flight: the large one must stay out of the count, the total
    // and the places left, giving 1 file, 3 MiB and 5 - 1 = 4 places.
    QHash<QString, AFFileNodePtr> active{{"a", sized("a", 3 * MiB)}, {"b", sized("b", 30 * MiB)}};
    SmallFileRules rules({}, active);
    // The threshold itself already counts as large; a small file is strictly below 20 MiB.
    EXPECT_TRUE(rules.isSmallFile(sized("x", 20 * MiB - 1)));
    EXPECT_FALSE(rules.isSmallFile(sized("x", 20 * MiB)));
    EXPECT_EQ(rules.activeSmallFileCount(), 1);
    EXPECT_EQ(rules.currentSmallFilesSize(), 3 * MiB);
    EXPECT_EQ(rules.availableSmallFileConcurrency(), 4);
}

TEST(FolderRules, FinalStatusAndPredicates)
{
    struct Row {
        FolderCounts counts;
        std::optional<qint64> status;
        bool full, partial, failed;
    };
    // Counts are total, completed, failed. With {3, 1, 1} one child is still open, so there is no
    // final status yet, although the partial predicate already holds because it needs just one
    // success and one failure. A folder without children counts as a full success, not as a
    // failure.
    const Row rows[] = {
        {{3, 3, 0}, AFTransferTask::Completed, true, false, false},
        {{3, 2, 1}, AFTransferTask::PartiallyCompleted, false, true, false},
        {{3, 0, 3}, AFTransferTask::Failed, false, false, true},
        {{3, 1, 1}, std::nullopt, false, true, false},
        {{0, 0, 0}, AFTransferTask::Completed, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(row.counts.total).arg(row.counts.completed).arg(row.counts.failed).toStdString());
        EXPECT_EQ(finalFolderStatus(row.counts), row.status);
        EXPECT_EQ(isFullySuccessful(row.counts), row.full);
        EXPECT_EQ(isPartiallySuccessful(row.counts), row.partial);
        EXPECT_EQ(isCompletelyFailed(row.counts), row.failed);
    }
}

TEST(FolderRules, StatusTexts)
{
    struct Row {
        qint64 status;
        const char *toString;
        const char *forStatus;
    };
    // The two functions differ on purpose in this table: their words for 1 and 3 are not the same,
    // 7 is known to the first alone, and for a value it does not know the second adds the number.
    const Row rows[] = {{0, "等待中", "等待中"}, {1, "进行中", "运行中"}, {2, "校验中", "校验中"}, {3, "已暂停", "暂停"},
                        {4, "已完成", "已完成"}, {5, "失败", "失败"},     {6, "已取消", "已取消"}, {7, "部分完成", "未知(7)"},
                        {8, "未知", "未知(8)"},   {-2, "未知", "未知(-2)"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(AFFolderDownloadScheduler::statusToString(row.status), QString::fromUtf8(row.toString));
        EXPECT_EQ(AFFolderDownloadScheduler::statusStringForStatus(row.status), QString::fromUtf8(row.forStatus));
    }
}

TEST(FolderRules, StatusDescription)
{
    struct Row {
        FolderDescriptionInput input;
        const char *text;
    };
    // The waiting number is what remains of the total after completed, failed and running
    // children: 10 - 3 - 0 - 2 = 5, and 10 - 0 - 1 - 2 = 7. A failure without any success does not
    // yet make the text "partly successful". The last row has status 1 with nothing in flight and
    // no outcome, which no other text covers.
    const Row rows[] = {
        {{false, {}, 0, false, 0}, "无任务"},
        {{true, {4, 4, 0}, 0, true, 1}, "全部成功 (4/4)"},
        {{true, {4, 2, 1}, 0, true, 1}, "部分成功 (成功:2 失败:1)"},
        {{true, {4, 0, 4}, 0, false, 5}, "全部失败 (4个文件)"},
        {{true, {10, 3, 0}, 2, true, 1}, "下载中 (进行:2 等待:5)"},
        {{true, {10, 0, 1}, 2, true, 1}, "下载中 (进行:2 等待:7)"},
        {{true, {10, 0, 0}, 0, false, 0}, "等待开始 (10个文件)"},
        {{true, {10, 3, 0}, 0, false, 3}, "已暂停 (已完成:3)"},
        {{true, {10, 3, 0}, 0, false, 6}, "已取消"},
        {{true, {10, 3, 0}, 0, false, 1}, "未知状态"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(folderDownloadStatusDescription(row.input), QString::fromUtf8(row.text));
    }
}

TEST(FolderRules, FailureStatisticsCountFailedChildrenByDomainAndCode)
{
    AFChildErrorMap errors{{"a", platform::Error("D", 1)}, {"b", platform::Error("D", 1)}, {"c", platform::Error("", 9)},
                           {"d", platform::Error("D", 1)}};
    // Child "d" still has an error record but its status is 0, not failed, so "D_1" is 2 and not
    // 3. An error left over from an earlier attempt must not be counted.
    const QVariantMap statuses{{"a", 5}, {"b", 5}, {"c", 5}, {"d", 0}};
    const QVariantMap expected{{"D_1", 2}, {"Unknown_9", 1}};
    const QVariantMap statistics = failureStatistics(errors, statuses);
    ASSERT_EQ(statistics.keys(), expected.keys());
    // Compared as 64-bit integers, so the result does not depend on which integer type each
    // QVariant holds.
    for (const QString &key : expected.keys())
        EXPECT_EQ(statistics.value(key).toLongLong(), expected.value(key).toLongLong()) << key.toStdString();
}

// Child folders a ⊃ b ⊃ c under the root, and the damaged shapes the service might send.
TEST(FolderRules, RelativePathOfChildFolders)
{
    auto dir = [](const QString &id, const QString &parent, const QString &name) {
        return AFFileNode::create(id, parent, name, true);
    };
    const AFFileNodeList tree{dir("A", "root", "a"), dir("B", "A", "b"), dir("C", "B", "c")};
    const AFFileNodeList loop{dir("L1", "L2", "one"), dir("L2", "L1", "two")};
    // "V" has a harmless name of its own; what makes it unacceptable is the ".." one level up.
    const AFFileNodeList unsafeParent{dir("U", "root", ".."), dir("V", "U", "v")};
    struct Row {
        const char *name;
        AFFileNodePtr directory;
        AFFileNodeList directories;
        std::optional<QString> expected;
    };
    // The path is built by going from the folder up through its parents. The climb ends at the
    // root, at a parent that is not in the list, or at a folder already visited: from "L1" it
    // takes "two" above "one", meets "L1" again and stops. A gap shortens the path to the known
    // part, so "n" under "b" gives "b/n" when "a" is missing. A name that is unsafe anywhere on
    // the way rejects the whole path rather than being dropped from it.
    const Row rows[] = {
        {"three deep", tree[2], tree, QStringLiteral("a/b/c")},
        {"directly under the root", tree[0], tree, QStringLiteral("a")},
        {"missing parent", dir("M", "nowhere", "m"), tree, QStringLiteral("m")},
        {"parent chain with a gap", dir("N", "B", "n"), {tree[1], tree[2]}, QStringLiteral("b/n")},
        {"loop", loop[0], loop, QStringLiteral("two/one")},
        {"dot-dot name", dir("D", "root", ".."), tree, std::nullopt},
        {"name with a slash", dir("S", "A", "x/y"), tree, std::nullopt},
        {"unsafe parent", unsafeParent[1], unsafeParent, std::nullopt},
        {"no folder records", tree[2], {}, QStringLiteral("c")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty list in a row is passed as no list at all, so the last row stands for a task
        // without folder records.
        const std::optional<AFFileNodeList> list = row.directories.isEmpty() ? std::nullopt : std::optional(row.directories);
        EXPECT_EQ(relativePathForDirectory(row.directory, list, QStringLiteral("root")), row.expected);
    }
}

// The local tree is made inside the task's folder only.
TEST_F(FolderSchedulerTest, LocalTreeStaysInsideTheFolder)
{
    auto task = makeFolder(QStringLiteral("tree"), {10});
    auto dir = [](const QString &id, const QString &parent, const QString &name) {
        return AFFileNode::create(id, parent, name, true);
    };
    // If ".." were followed, "escape" would appear beside the task's folder, which is where the
    // check below looks. If "x/y" were taken as a path, "x" would appear inside it.
    const AFFileNodeList directories{dir("A", "tree-root", "a"), dir("B", "A", "b"), dir("C", "B", "c"),
                                     dir("D", "tree-root", ".."), dir("E", "D", "escape"),
                                     dir("F", "tree-root", "x/y")};
    task->setFolderStructureWithFiles(*task->childFiles(), directories, QStringLiteral("tree-root"));
    scheduler->createLocalDirectoryStructureForTask(task);
    const QString base = task->localPath();
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b/c")).isDir());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(base).path() + QStringLiteral("/escape")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/x")));
    // A link planted inside the folder does not carry the tree outside it.
    const QString outside = TempHome::path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    // Asserted because without the link "linked" would become an ordinary folder and the last
    // check would pass without testing anything. The link can be made because the first call has
    // already created the base folder.
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/linked")));
    task->setFolderStructureWithFiles(*task->childFiles(), {dir("G", "tree-root", "linked"), dir("H", "G", "inner")},
                                      QStringLiteral("tree-root"));
    scheduler->createLocalDirectoryStructureForTask(task);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/inner")));
}

TEST_F(FolderSchedulerTest, StatusQueriesDescribeTheCurrentFolder)
{
    EXPECT_EQ(scheduler->folderDownloadStatusDescription(), QStringLiteral("无任务"));
    EXPECT_FALSE(scheduler->isFolderDownloadFullySuccessful());
    EXPECT_TRUE(scheduler->pendingChildFiles().isEmpty());
    auto task = makeFolder(QStringLiteral("q"), QList<qint64>(10, 100));
    start(task);
    // Completions count for children in flight only, so children 0 to 3 must have been admitted by
    // the time their events arrive. The negative code must keep its sign in the statistics key.
    scheduler->childFileDidFailWithError(child(task, childID(QStringLiteral("q"), 0)),
                                         platform::Error(QStringLiteral("Net"), -1001), task);
    for (int i = 1; i < 4; ++i)
        scheduler->childFileDidComplete(child(task, childID(QStringLiteral("q"), i)));
    drain();
    // Three completed and one failed; the pass refilled the five places from the six waiting.
    EXPECT_EQ(scheduler->activeChildDownloads(), 5);
    // The partial outcome takes precedence over the "downloading" text even with five children in
    // flight, while the folder's status itself stays Running.
    EXPECT_EQ(scheduler->folderDownloadStatusDescription(), QStringLiteral("部分成功 (成功:3 失败:1)"));
    EXPECT_TRUE(scheduler->isFolderDownloadPartiallySuccessful());
    EXPECT_EQ(scheduler->currentFolderStatus(), AFTransferTask::Running);
    EXPECT_EQ(scheduler->completedChildFiles().size(), 3);
    EXPECT_EQ(scheduler->failedChildFiles().size(), 1);
    EXPECT_EQ(scheduler->activeChildFiles().size(), 5);
    EXPECT_EQ(scheduler->pendingChildFiles().size(), 1);
    EXPECT_EQ(scheduler->totalTransferredBytes(), 300);
    // With equal sizes, 300 of 1000 bytes and 3 of 10 children give the same 0.3, so this does not
    // tell which of the two the progress is based on.
    EXPECT_DOUBLE_EQ(scheduler->currentFolderProgress(), 0.3);
    const QVariantMap statistics = scheduler->failureStatistics();
    EXPECT_EQ(statistics.keys(), QStringList{"Net_-1001"});
    EXPECT_EQ(statistics.value(QStringLiteral("Net_-1001")).toLongLong(), 1);
}

// The task's counts follow single status changes step by step; after a direct write of the map or
// a count they are recounted in full. Either way they match a count made from the map.
TEST(FolderRules, ChildCountsMatchTheStatusMapThroughEveryChange)
{
    auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("n"), QStringLiteral("p"), QStringLiteral("/tmp/n"));
    AFFileNodeList files;
    for (int i = 0; i < 20; ++i)
        files.append(sized(QStringLiteral("c%1").arg(i), i));
    task->setFolderStructureWithFiles(files, {}, QStringLiteral("root"));
    // The fixed seed gives the same sequence on each run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const QString id = QStringLiteral("c%1").arg(random() % 22); // two ids of no listed child
        const auto kind = random() % 10;
        // Writes a count that usually contradicts the map and goes on unchecked; the next single
        // status change must recount instead of adding to the wrong number.
        if (kind == 0) {
            task->setCompletedChildCount(qint64(random() % 5));
            continue;
        }
        if (kind == 1) {
            QVariantMap map = task->childFileStatus();
            map.insert(id, qint64(random() % 9));
            task->setChildFileStatus(map);
            continue;
        }
        task->updateChildFileStatus(qint64(random() % 9), id);
        qint64 active = 0, completed = 0, failed = 0;
        const QVariantMap statuses = task->childFileStatus();
        // Counted over the map and not over the file list, so an entry for an unlisted child has
        // to be in the task's counts too. Running (1) and verifying (2) both count as active.
        for (const QVariant &value : statuses) {
            const qint64 status = value.toLongLong();
            active += status == 1 || status == 2;
            completed += status == 4;
            failed += status == 5;
        }
        ASSERT_EQ(task->activeChildCount(), active);
        ASSERT_EQ(task->completedChildCount(), completed);
        ASSERT_EQ(task->failedChildCount(), failed);
    }
}

// A folder whose child list was replaced between two starts is scheduled from the new list.
TEST_F(FolderSchedulerTest, ReplacedChildListIsScheduledAfresh)
{
    auto task = makeFolder(QStringLiteral("re"), {1, 2});
    start(task);
    // The old children have to be out of flight first, since starting a folder with children in
    // flight keeps those children.
    scheduler->pauseDownloadForTask(task);
    drain();
    QDir(resumeFolder()).removeRecursively(); // a fresh fetch, no saved state
    AFFileNodeList replacement{sized(QStringLiteral("new-a"), 5), sized(QStringLiteral("new-b"), 3)};
    for (const auto &file : replacement)
        file->setPickCode(QStringLiteral("pc"));
    // The counts follow the status map, so entries of the two old children left in it would still
    // be counted for the new list.
    task->setChildFileStatus({});
    task->setChildFileProgress({});
    task->setFolderStructureWithFiles(replacement, {}, QStringLiteral("root"));
    delegate->m_events.clear();
    start(task);
    // "new-b" has 3 bytes and "new-a" 5, so the order is by size and not the order of the list.
    EXPECT_EQ(delegate->children("startChild"), (QStringList{"new-b", "new-a"}));
    scheduler->childFileDidComplete(replacement[0]);
    scheduler->childFileDidComplete(replacement[1]);
    drain();
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
}
