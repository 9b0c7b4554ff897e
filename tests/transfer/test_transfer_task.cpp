/*
 * Checks the transfer task on its own, without a manager or a network: creation, status changes,
 * size and speed arithmetic, and the bookkeeping a folder download does for its children. A folder
 * task gets its children as file nodes and keeps their status, progress and errors in maps keyed
 * by file identifier, so the tests set the children first and report on them afterwards. Progress
 * reports feed the folder's transferred size, which only counts up once a total size is known.
 * Directory nodes serve to build each child's path below the local folder, with "r" as the root
 * identifier.
 */
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The size is set after creation because create() takes only identifier, parent, name and the
// directory flag, which is false here.
AFFileNodePtr node(const QString &id, const QString &parent, const QString &name, qint64 size = 0)
{
    auto n = AFFileNode::create(id, parent, name, false);
    n->setFileSize(size);
    return n;
}

// For tests that touch no disk; the path /d/F need not exist.
AFTransferTaskPtr folderTask()
{
    return AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("pc"), QStringLiteral("/d/F"));
}

} // namespace

TEST(TransferTask, CreationRefusesMissingInputAndFillsDefaults)
{
    // Null and empty strings are treated differently. A single file is refused for a null
    // argument, while a folder is refused for an empty name or local path as well.
    EXPECT_FALSE(AFTransferTask::downloadTaskWithName(QString(), QStringLiteral("u"), QStringLiteral("/l")));
    EXPECT_FALSE(AFTransferTask::uploadTaskWithName(QStringLiteral("n"), QString(), QStringLiteral("/r")));
    EXPECT_FALSE(AFTransferTask::folderDownloadTaskWithName(QStringLiteral(""), QStringLiteral("p"), QStringLiteral("/l")));
    EXPECT_FALSE(AFTransferTask::folderDownloadTaskWithName(QStringLiteral("n"), QStringLiteral("p"), QStringLiteral("")));

    // An empty name is accepted here, and the null URL is replaced by an empty string that is not
    // null, so later code can rely on a non-null URL.
    const auto empty = AFTransferTask::downloadTaskWithName(QStringLiteral(""), QString(), QStringLiteral("/l"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->remoteURL().isNull());
    EXPECT_TRUE(empty->remoteURL().isEmpty());

    const auto a = AFTransferTask::downloadTaskWithName(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("/l"));
    const auto b = AFTransferTask::downloadTaskWithName(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("/l"));
    // The length of a UUID written without braces: 32 hexadecimal digits and 4 hyphens, in
    // capitals.
    EXPECT_EQ(a->taskID().size(), 36);
    EXPECT_EQ(a->taskID(), a->taskID().toUpper());
    EXPECT_NE(a->taskID(), b->taskID());
    EXPECT_EQ(a->taskType(), AFTransferTask::Download);
    EXPECT_EQ(a->status(), AFTransferTask::Waiting);
    EXPECT_TRUE(a->supportsResume());
    EXPECT_TRUE(a->createTime().isValid());
    // The upload takes the local path before the remote one, the reverse of the download's order,
    // so swapped arguments would show up in the two checks below.
    const auto up = AFTransferTask::uploadTaskWithName(QStringLiteral("n"), QStringLiteral("/local"), QStringLiteral("/remote"));
    EXPECT_EQ(up->taskType(), AFTransferTask::Upload);
    EXPECT_EQ(up->localPath(), QStringLiteral("/local"));
    EXPECT_EQ(up->remoteURL(), QStringLiteral("/remote"));

    const auto folder = folderTask();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->itemType(), AFTransferTask::Folder);
    // A folder is identified by its pick code, and its remote URL stays empty.
    EXPECT_EQ(folder->folderPickCode(), QStringLiteral("pc"));
    EXPECT_EQ(folder->remoteURL(), QStringLiteral(""));
    EXPECT_TRUE(folder->childFileStatus().isEmpty());
}

TEST(TransferTask, LifecycleTransitions)
{
    // Each row puts a task into the from status, calls one operation through the member pointer
    // and expects the to status. Start, cancel and reset act from the finished states shown,
    // whereas pause changes a running task only and leaves waiting and verifying ones as they are.
    struct Row {
        const char *name;
        qint64 from;
        void (AFTransferTask::*op)();
        qint64 to;
    };
    const Row rows[] = {
        {"start waiting", AFTransferTask::Waiting, &AFTransferTask::start, AFTransferTask::Running},
        {"start completed", AFTransferTask::Completed, &AFTransferTask::start, AFTransferTask::Running},
        {"pause running", AFTransferTask::Running, &AFTransferTask::pause, AFTransferTask::Paused},
        {"pause waiting", AFTransferTask::Waiting, &AFTransferTask::pause, AFTransferTask::Waiting},
        {"pause verifying", AFTransferTask::Verifying, &AFTransferTask::pause, AFTransferTask::Verifying},
        {"cancel completed", AFTransferTask::Completed, &AFTransferTask::cancel, AFTransferTask::Cancelled},
        {"reset failed", AFTransferTask::Failed, &AFTransferTask::reset, AFTransferTask::Waiting},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto task = AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("/l"));
        // Set directly, so that a row can begin in any status without going through the operations
        // that lead there.
        task->setStatus(row.from);
        (task.get()->*row.op)();
        EXPECT_EQ(task->status(), row.to);
    }

    auto task = AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("/l"));
    task->start();
    const QDateTime first = task->startTime();
    ASSERT_TRUE(first.isValid());
    // Moved back by 100 seconds so that a start time taken anew could not be mistaken for the old
    // one, even if both calls fall into the same instant.
    task->setStartTime(first.addSecs(-100));
    task->start(); // already running: the start time stays
    EXPECT_EQ(task->startTime(), first.addSecs(-100));

    task->setTransferredSize(50);
    task->setTotalSize(100);
    task->setTransferSpeed(10);
    task->setRetryCount(2);
    task->setError(platform::Error(QStringLiteral("d"), 1));
    // Reset clears what belongs to one attempt: transferred size, speed, error and start time. The
    // total size and the retry count outlive it, so a caller that wants a fresh retry count has to
    // set it itself.
    task->reset();
    EXPECT_EQ(task->transferredSize(), 0);
    EXPECT_EQ(task->totalSize(), 100);
    EXPECT_EQ(task->retryCount(), 2);
    EXPECT_EQ(task->transferSpeed(), 0);
    EXPECT_FALSE(task->error());
    EXPECT_FALSE(task->startTime().isValid());

    auto folder = folderTask();
    folder->setFolderStructureWithFiles({node(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("a"), 10)}, {},
                                        QStringLiteral("r"));
    // Recording an error also marks the child as failed, which is where the failed status expected
    // below comes from.
    folder->setErrorForChildFile(platform::Error(QStringLiteral("d"), 2), QStringLiteral("a"));
    folder->updateChildFileProgress(0.5, QStringLiteral("a"));
    // For a folder, reset drops the children's errors but keeps their status and progress. The
    // child is therefore still counted as failed although its error is gone;
    // resetAllChildFilesStatus is the call that sets statuses back.
    folder->reset();
    EXPECT_TRUE(folder->childFileErrors().isEmpty());
    EXPECT_EQ(folder->childFileStatus().value(QStringLiteral("a")).toLongLong(), AFTransferTask::Failed);
    EXPECT_EQ(folder->failedChildCount(), 1);
    EXPECT_DOUBLE_EQ(folder->childFileProgress().value(QStringLiteral("a")).toDouble(), 0.5);
}

TEST(TransferTask, ProgressSizesAndSpeed)
{
    auto task = AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("/l"));
    // The total is still 0, and the progress must be 0 instead of a division by it.
    EXPECT_EQ(task->progress(), 0);
    // A single file's progress is not capped: 150 of 100 gives 1.5.
    task->updateTransferredSize(150, 100);
    EXPECT_DOUBLE_EQ(task->progress(), 1.5);
    // Negative sizes are ignored and both old values stay.
    task->updateTransferredSize(-1, -1);
    EXPECT_EQ(task->transferredSize(), 150);
    EXPECT_EQ(task->totalSize(), 100);
    // A total of 0 counts as unknown and leaves the old 100, while the transferred size is taken
    // even though it goes down from 150 to 10.
    task->updateTransferredSize(10, 0);
    EXPECT_EQ(task->transferredSize(), 10);
    EXPECT_EQ(task->totalSize(), 100);

    task->updateTransferSpeed(45);
    EXPECT_EQ(task->transferSpeed(), 45);
    // 90 bytes are left, and at 45 bytes per second that takes 2 seconds.
    EXPECT_DOUBLE_EQ(task->remainingTime(), 2.0);
    // At speed 0 the remaining time becomes 0 instead of an infinite value.
    task->updateTransferSpeed(0);
    EXPECT_EQ(task->transferSpeed(), 0);
    EXPECT_EQ(task->remainingTime(), 0);

    auto folder = folderTask();
    // A folder ignores speed reports made on the task itself.
    folder->updateTransferSpeed(500);
    EXPECT_EQ(folder->transferSpeed(), 0);

    // The unit changes exactly at 1024 and 1048576. Kilobytes are cut, not rounded: 1048575 / 1024
    // is 1023.999 and must not read "1024 KB/s". Megabytes show one decimal, so 1572864 / 1048576
    // gives 1.5.
    const std::pair<double, const char *> speeds[] = {
        {0, "0 B/s"},           {1023, "1023 B/s"},        {1024, "1 KB/s"},
        {1048575, "1023 KB/s"}, {1048576, "1.0 MB/s"},     {1572864, "1.5 MB/s"},
    };
    for (const auto &[speed, text] : speeds)
        EXPECT_EQ(AFTransferTask::formatTransferSpeed(speed), QString::fromLatin1(text)) << speed;
    task->setTransferSpeed(2048);
    EXPECT_EQ(task->formattedTransferSpeed(), QStringLiteral("2 KB/s"));
}

TEST(TransferTask, ChildStatusesCountsAndLists)
{
    auto folder = folderTask();
    EXPECT_EQ(folder->progress(), 0);
    // A folder without children counts as completed, so this answer alone does not prove that
    // anything was downloaded.
    EXPECT_TRUE(folder->isFolderDownloadCompleted());
    folder->calculateTransferredSize();
    EXPECT_EQ(folder->transferredSize(), 0);

    AFFileNodeList files;
    for (int i = 0; i < 8; ++i)
        files.append(node(QStringLiteral("f%1").arg(i), QStringLiteral("r"), QStringLiteral("n%1").arg(i), 10));
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("r"));
    EXPECT_EQ(folder->totalChildFileCount(), 8);
    EXPECT_EQ(folder->totalSize(), 80);
    // Child f0 gets status 0, f1 gets 1 and so on, so the identifiers in the lists below name the
    // statuses they accept: 0 and 3 are pending, 1 and 2 active, 4 completed and 5 failed. The
    // statuses 6 and 7 fall into none of the four lists.
    const qint64 statuses[] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 8; ++i)
        folder->updateChildFileStatus(statuses[i], QStringLiteral("f%1").arg(i));
    folder->updateChildFileStatus(4, QString()); // ignored
    EXPECT_EQ(folder->activeChildCount(), 2);
    EXPECT_EQ(folder->completedChildCount(), 1);
    EXPECT_EQ(folder->failedChildCount(), 1);
    EXPECT_TRUE(folder->hasFolderDownloadErrors());
    EXPECT_FALSE(folder->isFolderDownloadCompleted());

    // Reduces a list of nodes to identifiers, keeping the order, which the comparisons check as
    // well.
    auto ids = [](const AFFileNodeList &list) {
        QStringList out;
        for (const auto &n : list)
            out << n->fileID();
        return out;
    };
    EXPECT_EQ(ids(folder->pendingChildFiles()), (QStringList{"f0", "f3"}));
    EXPECT_EQ(ids(folder->activeChildFiles()), (QStringList{"f1", "f2"}));
    EXPECT_EQ(ids(folder->completedChildFiles()), (QStringList{"f4"}));
    EXPECT_EQ(ids(folder->failedChildFiles()), (QStringList{"f5"}));
    // Asking for the lists fills a cache, and a status change must make it invalid. Otherwise f0
    // would stay among the pending children after being completed.
    EXPECT_TRUE(folder->fileListCacheValid());
    folder->updateChildFileStatus(4, QStringLiteral("f0"));
    EXPECT_FALSE(folder->fileListCacheValid());
    // The list follows the order of the children, not the order in which they were completed: f0
    // came last but stands first.
    EXPECT_EQ(ids(folder->completedChildFiles()), (QStringList{"f0", "f4"}));

    // A second structure keeps every entry, also of files no longer listed.
    folder->setFolderStructureWithFiles({files[0], files[1]}, {}, QStringLiteral("r"));
    // The status map keeps all 8 entries, while the total size covers only the 2 children now
    // listed, 2 x 10.
    EXPECT_EQ(folder->childFileStatus().size(), 8);
    EXPECT_EQ(folder->totalSize(), 20);

    // A child without an entry is pending.
    auto other = folderTask();
    // Unlike setFolderStructureWithFiles, this sets the children without creating status entries
    // for them.
    other->setChildFiles(AFFileNodeList{node(QStringLiteral("x"), QStringLiteral("r"), QStringLiteral("x"))});
    EXPECT_EQ(ids(other->pendingChildFiles()), (QStringList{"x"}));

    folder->resetAllChildFilesStatus();
    EXPECT_EQ(folder->completedChildCount(), 0);
    EXPECT_EQ(folder->childFileStatus().value(QStringLiteral("f0")).toLongLong(), 0);
}

// Progress reports count only the reporting child's share; whatever else changes the children
// or their progress leads to a full count. After every step the size equals a full count's.
TEST(TransferTask, ChildProgressCountedByShareMatchesAFullCount)
{
    // One folder goes through all the steps in order, so each step starts from the children and
    // progress left by the ones before it.
    auto folder = folderTask();
    AFFileNodeList files;
    // Every size differs, from 1000 to 2443, so counting the wrong child's share changes the
    // result.
    for (int i = 0; i < 40; ++i)
        files.append(node(QStringLiteral("c%1").arg(i), QStringLiteral("r"), QStringLiteral("c%1").arg(i), 1000 + i * 37));
    // The identifier c3 now stands for two sizes, 1111 and 500, with a single progress entry. A
    // share found by identifier alone would be ambiguous.
    files.append(node(QStringLiteral("c3"), QStringLiteral("r"), QStringLiteral("twin"), 500)); // one ID twice
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("r"));
    // The size kept so far has to be read first, because calculateTransferredSize overwrites it.
    // The overwriting also means that each step begins with a fully counted size, so a difference
    // belongs to the step that caused it.
    const auto fullCount = [&] {
        const qint64 kept = folder->transferredSize();
        folder->calculateTransferredSize();
        return std::pair{kept, folder->transferredSize()};
    };
    const struct {
        const char *step;
        std::function<void()> apply;
    } steps[] = {
        {"reports", [&] { for (int i = 0; i < 40; i += 3) folder->updateChildFileProgress(0.1 * (i % 10), QStringLiteral("c%1").arg(i)); }},
        {"the twin ID", [&] { folder->updateChildFileProgress(0.5, QStringLiteral("c3")); }},
        {"a report again", [&] { folder->updateChildFileProgress(0.9, QStringLiteral("c6")); }},
        {"an unknown ID", [&] { folder->updateChildFileProgress(0.7, QStringLiteral("nobody")); }},
        {"recorded, then reported", [&] {
             // Recording is followed by a report for another child. If only the share of c2 were
             // added, the 1037 bytes of c1 would be missing.
             folder->recordChildFileProgress(1.0, QStringLiteral("c1"));
             folder->updateChildFileProgress(0.2, QStringLiteral("c2"));
         }},
        {"renamed child", [&] {
             // c9 was reported at 0.9 in the first step. Its progress moves to the new identifier
             // and is then replaced by 0.4, so the old share has to be taken out under the new
             // name.
             folder->updateChildFileID(QStringLiteral("c9"), QStringLiteral("n9"), QStringLiteral("n9"));
             folder->updateChildFileProgress(0.4, QStringLiteral("n9"));
         }},
        {"fewer children", [&] {
             // The children from c10 on disappear together with the progress some of them had, and
             // the report for c0 must not build on a size that still contains their shares.
             folder->setChildFiles(files.mid(0, 10));
             folder->updateChildFileProgress(1.0, QStringLiteral("c0"));
         }},
        {"progress map replaced", [&] {
             // Only c0 keeps an entry, now at 0.5, so the shares counted for the other children
             // are void before c1 reports.
             folder->setChildFileProgress({{QStringLiteral("c0"), 0.5}});
             folder->updateChildFileProgress(0.5, QStringLiteral("c1"));
         }},
        {"all reset", [&] {
             // The report for c4 comes right after the reset, so a size remembered from before it
             // would show.
             folder->resetAllChildFilesStatus();
             folder->updateChildFileProgress(0.3, QStringLiteral("c4"));
         }},
    };
    for (const auto &step : steps) {
        step.apply();
        const auto [kept, counted] = fullCount();
        EXPECT_EQ(kept, counted) << step.step;
    }
    // Guards the loop above: a size stuck at 0 would equal its full count in every step.
    EXPECT_GT(folder->transferredSize(), 0);
}

TEST(TransferTask, ChildProgressAndErrors)
{
    auto folder = folderTask();
    const AFFileNodeList files = {node(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("a"), 100),
                                  node(QStringLiteral("b"), QStringLiteral("r"), QStringLiteral("b"), 300)};
    // Sets the children but not the folder's total size, which is why the two reports below move
    // nothing.
    folder->setChildFiles(files);
    folder->updateChildFileProgress(0.5, QStringLiteral("a"));
    folder->updateChildFileProgress(0.25, QStringLiteral("b"));
    EXPECT_EQ(folder->transferredSize(), 0) << "the total is still 0";
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("r"));
    folder->updateChildFileProgress(0.5, QStringLiteral("a"));
    folder->updateChildFileProgress(0.25, QStringLiteral("b"));
    // 0.5 x 100 + 0.25 x 300 is 125, and 125 of 400 is 0.3125. Children weigh by size, not
    // equally.
    EXPECT_DOUBLE_EQ(folder->progress(), 0.3125);
    EXPECT_EQ(folder->transferredSize(), 125);

    // Out-of-range reports are pulled to the nearest limit before they are stored.
    const std::pair<double, double> clamps[] = {{1.7, 1.0}, {-0.2, 0.0}};
    for (const auto &[in, out] : clamps) {
        folder->updateChildFileProgress(in, QStringLiteral("a"));
        EXPECT_DOUBLE_EQ(folder->childFileProgress().value(QStringLiteral("a")).toDouble(), out) << in;
    }
    // Infinity is not treated as a value above 1: the entry stays at 0, where the clamped -0.2
    // left it. A NaN must not get in either, as it would spoil every sum it enters.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        folder->updateChildFileProgress(bad, QStringLiteral("a"));
        EXPECT_DOUBLE_EQ(folder->childFileProgress().value(QStringLiteral("a")).toDouble(), 0.0);
    }

    // A progress entry that is not a number is dropped by the next computation.
    QVariantMap progress = folder->childFileProgress();
    progress.insert(QStringLiteral("b"), QStringLiteral("half"));
    folder->setChildFileProgress(progress);
    // The report is for "a", but the computation it starts also goes over the entry of "b". With
    // that entry dropped, only the 100 bytes of "a" are counted.
    folder->updateChildFileProgress(1.0, QStringLiteral("a"));
    EXPECT_FALSE(folder->childFileProgress().contains(QStringLiteral("b")));
    EXPECT_EQ(folder->transferredSize(), 100);

    const platform::Error failure(QStringLiteral("AFDownloadError"), 404, QStringLiteral("gone"), {{"k", 1}});
    folder->setErrorForChildFile(failure, QStringLiteral("b"));
    EXPECT_EQ(folder->failedChildCount(), 1);
    ASSERT_TRUE(folder->errorForChildFile(QStringLiteral("b")));
    EXPECT_EQ(folder->errorForChildFile(QStringLiteral("b"))->code, 404);
    // A missing error removes the entry but does not touch the status, so a caller that retries
    // the child has to change its status separately.
    folder->setErrorForChildFile(std::nullopt, QStringLiteral("b"));
    EXPECT_FALSE(folder->errorForChildFile(QStringLiteral("b")));
    EXPECT_EQ(folder->failedChildCount(), 1) << "the child stays failed";

    // Renaming moves the map entries, overwriting those of the new identifier.
    folder->updateChildFileStatus(3, QStringLiteral("z"));
    folder->updateChildFileID(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("z.txt"));
    // The rename changes the node itself, and the list in this test shares that node with the
    // folder.
    EXPECT_EQ(files[1]->fileID(), QStringLiteral("z"));
    EXPECT_EQ(files[1]->fileName(), QStringLiteral("z.txt"));
    EXPECT_EQ(folder->childFileStatus().value(QStringLiteral("z")).toLongLong(), AFTransferTask::Failed);
    EXPECT_FALSE(folder->childFileStatus().contains(QStringLiteral("b")));
    const QVariantMap before = folder->childFileStatus();
    // With the same old and new identifier nothing happens at all; even the new file name is
    // ignored.
    folder->updateChildFileID(QStringLiteral("z"), QStringLiteral("z"), QStringLiteral("other"));
    EXPECT_EQ(folder->childFileStatus(), before);
    EXPECT_EQ(files[1]->fileName(), QStringLiteral("z.txt"));
}

TEST(TransferTask, HostileSavedProgressAndSizesStayInRange)
{
    // A saved list may hold any number: progress far above 1 and sizes that overflow when added.
    auto folder = folderTask();
    // This is 2^62, so two such sizes add up to 2^63, one more than a qint64 can hold.
    const qint64 huge = std::numeric_limits<qint64>::max() / 2 + 1;
    const AFFileNodeList files = {node(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("a"), huge),
                                  node(QStringLiteral("b"), QStringLiteral("r"), QStringLiteral("b"), huge),
                                  node(QStringLiteral("c"), QStringLiteral("r"), QStringLiteral("c"), -7)};
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("r"));
    // The sum stops at the largest value instead of wrapping to a negative one. The size of -7 is
    // left out, or the total would end below the maximum.
    EXPECT_EQ(folder->totalSize(), std::numeric_limits<qint64>::max());
    // The values arrive as a whole map, the way a saved list would supply them, and not through
    // single reports.
    folder->setChildFileProgress({{QStringLiteral("a"), 1e300}, {QStringLiteral("b"), -1e300}, {QStringLiteral("c"), 0.5}});
    const double progress = folder->progress();
    EXPECT_GE(progress, 0.0);
    EXPECT_LE(progress, 1.0);
}

TEST(TransferTask, RelativePathsAreSafe)
{
    // A real folder on disk is needed, because the last check depends on where a symbolic link
    // leads.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString local = root.path() + QStringLiteral("/F");
    ASSERT_TRUE(QDir().mkpath(local));
    QTemporaryDir outside;
    // A link inside the task's folder that points to a separate temporary folder; only the last
    // part of the test uses it.
    ASSERT_TRUE(QFile::link(outside.path(), local + QStringLiteral("/Out")));

    struct Row {
        const char *name;
        AFFileNodeList directories;
        AFFileNodePtr file;
        std::optional<QString> expected; // nullopt: refused
    };
    const auto dir = [](const char *id, const char *parent, const char *name) {
        return AFFileNode::create(QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name), true);
    };
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The path is built from the file's parent up towards the root, putting each directory in
    // front. In the loop, A is taken, then its parent B, and the walk stops when A comes up again,
    // giving B/A/f.txt. A parent missing from a list of directories becomes dir_ plus its
    // identifier, which is why an identifier with a slash is refused too. Without any directories
    // the file lands directly in the folder.
    const std::vector<Row> rows = {
        {"in the root", {dir("A", "r", "A")}, node("f", "r", "f.txt"), QStringLiteral("f.txt")},
        {"below A and B", {dir("A", "r", "A"), dir("B", "A", "B")}, node("f", "B", "f.txt"), QStringLiteral("A/B/f.txt")},
        {"parent not listed", {dir("A", "r", "A")}, node("f", "X9", "f.txt"), QStringLiteral("dir_X9/f.txt")},
        {"no directory list", {}, node("f", "B", "f.txt"), QStringLiteral("f.txt")},
        {"a loop", {dir("A", "B", "A"), dir("B", "A", "B")}, node("f", "A", "f.txt"), QStringLiteral("B/A/f.txt")},
        {"dot-dot name", {}, node("f", "r", ".."), std::nullopt},
        {"dot-dot directory", {dir("A", "r", "..")}, node("f", "A", "f.txt"), std::nullopt},
        {"slash in name", {}, node("f", "r", "a/b"), std::nullopt},
        {"empty name", {}, node("f", "r", ""), std::nullopt},
        {"NUL in name", {}, AFFileNode::create(QStringLiteral("f"), QStringLiteral("r"), nul, false), std::nullopt},
        {"slash in parent identifier", {dir("A", "r", "A")}, node("f", "../x", "f.txt"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("p"), local);
        folder->setFolderStructureWithFiles({row.file}, row.directories, QStringLiteral("r"));
        platform::OptionalError error;
        const auto path = folder->relativePathForFile(row.file, &error);
        EXPECT_EQ(path, row.expected);
        // An error is reported exactly when the path is refused, so callers may test either one.
        EXPECT_EQ(error.has_value(), !row.expected.has_value());
        if (error) {
            EXPECT_EQ(error->domain, AFTransferErrorDomain);
        }
        // The full path must accept and refuse the same rows as the relative one.
        const auto full = folder->localPathForChildFile(row.file);
        EXPECT_EQ(full.has_value(), row.expected.has_value());
        if (full && row.expected) {
            // Only the end is compared, which leaves open how the path of the temporary folder is
            // written. The added slash makes sure that the match begins at a whole path component.
            EXPECT_TRUE(full->endsWith(QLatin1Char('/') + *row.expected));
        }
    }

    auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("p"), local);
    // A null file gives an empty path, not a refusal, so a caller cannot use the missing value to
    // detect it.
    EXPECT_EQ(folder->relativePathForFile(nullptr), QStringLiteral(""));
    // A directory that is a symbolic link out of the folder: the name is fine, the place is not.
    const auto escaping = node("f", "O", "f.txt");
    folder->setFolderStructureWithFiles({escaping}, {AFFileNode::create("O", "r", "Out", true)}, QStringLiteral("r"));
    // The relative path is judged by its names alone, and "Out" is an ordinary name.
    EXPECT_EQ(folder->relativePathForFile(escaping), QStringLiteral("Out/f.txt"));
    platform::OptionalError error;
    // The full path also follows the link, finds that it leaves the task's folder and is refused.
    // Code that writes files therefore has to use localPathForChildFile and not join the relative
    // path itself.
    EXPECT_FALSE(folder->localPathForChildFile(escaping, &error));
    EXPECT_TRUE(error);
}
