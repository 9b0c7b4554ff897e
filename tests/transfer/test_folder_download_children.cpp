// Folder children against hostile listings and replies, an address outstanding at a pause, the
// segment resume files of large children, the wording of repeated failures and the clean-up.
#include "tests/transfer/folder_download_fixture.h"

#include "platform/file_util.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "transfer/AFTransferConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tests {
namespace {

// Being a qint64, it makes the sizes computed from it 64-bit as well.
constexpr qint64 KiB = 1024;

// Every entry written below `root`, links resolved, lies inside `root`.
QStringList escapingEntries(const QString &root)
{
    // The entries are compared with their links resolved, so the root must be resolved too. If it
    // lay behind a link itself, every entry would otherwise seem to be outside.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QStringList out;
    // Hidden and System bring dot files and broken links into the listing. Links to directories
    // are listed but not entered, as FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString resolved = QFileInfo(path).canonicalFilePath();
        // A link whose target is missing resolves to an empty path and counts as escaping. The
        // slash added on both sides keeps /a/rootx from passing as part of /a/root, and lets the
        // root match itself.
        if (resolved.isEmpty() || !(resolved + QLatin1Char('/')).startsWith(canonicalRoot + QLatin1Char('/')))
            out << path;
    }
    return out;
}

// Mixes two children that must arrive with many whose file or directory name must be refused, then
// looks for traces in three places: the task's folder, the directory outside it and the downloads
// folder.
TEST_F(FolderDownloadTest, NamesThatCannotMakeASafePathFailTheirChildAndWriteNothingOutside)
{
    // The directory exists beforehand, so a write that slipped through the link would succeed and
    // be seen at the end.
    const QString outside = TempHome::path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Hostile"));
    const QString fine = addFile(folder, QStringLiteral("fine.txt"), 10, 100);
    const QString backslashes = addFile(folder, QStringLiteral("a\\..\\b"), 10, 101);
    // Covers parent steps, absolute paths, empty names and control characters. An embedded null
    // would cut the name short for functions that take C strings. The last name has 150 characters
    // of two UTF-8 bytes each; its 300 bytes exceed the usual limit of 255 for one name.
    const QStringList unsafeFileNames = {
        QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../x"), QStringLiteral("a/../../x"),
        QStringLiteral("/abs"), QStringLiteral("trail/"), QString(""), QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
        QStringLiteral("ctl\x01x"), QStringLiteral("tab\tx"), QString(150, QChar(0x00E9)) /* 300 bytes */,
    };
    QStringList unsafeIDs;
    quint32 seed = 200;
    for (const QString &name : unsafeFileNames)
        unsafeIDs << addFile(folder, name, 10, ++seed);
    // Directories with unsafe names, and one named like a link that the root holds.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("../up"), QString(""), QStringLiteral("link")}) {
        const QString directory = tree().addFolder(folder, name);
        // The file name itself is harmless here, so a failure can only come from the directory
        // above it.
        unsafeIDs << addFile(directory, QStringLiteral("inner.txt"), 10, ++seed);
    }
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Hostile"));
    // The link must stand before the run starts, because the listing's directory of the same name
    // would otherwise be created as a real one. Followed, it would carry inner.txt out of the
    // task's folder.
    ASSERT_TRUE(QFile::link(outside, task->localPath() + QStringLiteral("/link")));

    ASSERT_TRUE(runToEnd(task));
    // Refused names fail only their own children, and the two good files still complete, hence the
    // partial result.
    EXPECT_EQ(task->status(), AFTransferTask::PartiallyCompleted);
    EXPECT_EQ(childState(task, fine), AFTransferTask::Completed);
    EXPECT_EQ(childState(task, backslashes), AFTransferTask::Completed) << "a backslash is an ordinary character here";
    for (const QString &id : std::as_const(unsafeIDs)) {
        SCOPED_TRACE(tree().entry(id)->name.toStdString());
        EXPECT_EQ(childState(task, id), AFTransferTask::Failed);
        const platform::OptionalError error = task->errorForChildFile(id);
        ASSERT_TRUE(error);
        // Domain and code are both checked, so a child that failed for another reason, such as a
        // write error, does not pass for a refused one.
        EXPECT_EQ(error->domain, AFTransferErrorDomain);
        EXPECT_EQ(error->code, AFTransferErrorUnsafeChildPath);
    }
    EXPECT_EQ(escapingEntries(task->localPath()), QStringList{task->localPath() + QStringLiteral("/link")})
        << "only the link placed by the test points out";
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // Names such as "../x" would have landed beside the task's folder, so that folder must be the
    // only entry here.
    EXPECT_EQ(QDir(downloadsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Hostile")});
    EXPECT_EQ(sha1Of(task->localPath() + QStringLiteral("/fine.txt")).toUpper(), tree().entry(fine)->sha1);
    // Nothing was fetched for a child that failed its path check.
    for (const QString &id : std::as_const(unsafeIDs))
        EXPECT_TRUE(fileRequests(id).isEmpty()) << id.toStdString();
    EXPECT_EQ(fileRequests(fine).size(), 1);
}

// The address reply brings an identifier and a name of its own, which replace those from the
// listing. They therefore need the same path checks as the listing's, and a reply that fails them
// must leave the child under its old identifier.
TEST_F(FolderDownloadTest, TheAddressReplyRefreshesTheChildOrFailsItWhenUnsafe)
{
    struct Row {
        const char *name;
        QString replyID;
        QString replyName;
        bool completes;
        QByteArray body; // a reply of its own instead of an address
    };
    // In the rows without a body the address is a working one, so only the identifier or the name
    // can decide the result.
    const std::vector<Row> rows = {
        {"another identifier moves the state", QStringLiteral("7777"), QStringLiteral("renamed.bin"), true, {}},
        {"an identifier that is a path", QStringLiteral("../evil"), QStringLiteral("x.bin"), false, {}},
        {"a name that is a path", QStringLiteral("8888"), QStringLiteral("../../escape.bin"), false, {}},
        {"a name with a control character", QStringLiteral("9999"), QStringLiteral("bad\nname"), false, {}},
        {"a refused address", {}, {}, false, R"({"state":false,"errno":50003,"msg":"文件不存在"})"},
        {"an empty address", QStringLiteral("1"), QStringLiteral("x.bin"), false, "empty"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The counter gives each row its own folder name and seed, so no row meets files left by
        // an earlier one.
        const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Reply%1").arg(++n));
        const QString id = addFile(folder, QStringLiteral("original.bin"), 20 * KiB, quint32(300 + n));
        // The word "empty" is a marker that asks for a well-formed reply with an empty address.
        // Any other body is sent as it stands, and without one the reply points to the real file.
        const QByteArray body = row.body == "empty" ? encodedAddressReply(row.replyID, row.replyName, QString())
                                : !row.body.isEmpty() ? row.body
                                                      : encodedAddressReply(row.replyID, row.replyName, host->addressOf(id));
        tree().script(QStringLiteral("/os_mac/ufile/downurl"), standin::ScriptedReply{200, body, {}, 1});
        const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Reply%1").arg(n));
        ASSERT_TRUE(runToEnd(task));
        if (row.completes) {
            EXPECT_EQ(task->status(), AFTransferTask::Completed);
            EXPECT_EQ(childState(task, row.replyID), AFTransferTask::Completed);
            // The old identifier must have no state left, otherwise the child would be counted
            // twice, once under each identifier.
            EXPECT_EQ(childState(task, id), -1) << "the state moved to the new identifier";
            EXPECT_EQ(task->childFiles()->first()->fileID(), row.replyID);
            // The file is stored under the name from the reply, but its content is still that of
            // the listed entry, so the hash is looked up by the old identifier.
            EXPECT_EQ(sha1Of(task->localPath() + QLatin1Char('/') + row.replyName).toUpper(), tree().entry(id)->sha1);
        } else {
            EXPECT_EQ(task->status(), AFTransferTask::Failed);
            // The error is looked up under the listing's identifier, as the one in a refused reply
            // is not taken over.
            ASSERT_TRUE(task->errorForChildFile(id));
            // Rows with a body of their own fail for want of an address, not because of a path, so
            // their code is left open.
            if (row.body.isEmpty()) {
                EXPECT_EQ(task->errorForChildFile(id)->code, AFTransferErrorUnsafeChildPath);
            }
            EXPECT_TRUE(fileRequests(id).isEmpty());
            // The check comes before anything is created, so not even a partial file or a
            // directory may remain.
            EXPECT_TRUE(entriesUnder(task->localPath()).isEmpty()) << entriesUnder(task->localPath()).join(',').toStdString();
        }
        EXPECT_TRUE(entriesUnder(TempHome::path() + QStringLiteral("/Downloads")).filter(QStringLiteral("escape")).isEmpty());
    }
}

// An address reply that comes after its folder was paused makes nothing, queues nothing and holds
// nothing: a child of the same content in another folder is not kept waiting by it.
TEST_F(FolderDownloadTest, TwoQueuedStartsRunTheFolderOnce)
{
    // The add's start and the user's can both be queued before the first run has begun: the second
    // is the same start, not a second listing and a second run of every child.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Twice"));
    const QStringList children{addFile(folder, QStringLiteral("a.bin"), 20 * KiB, 901), addFile(folder, QStringLiteral("b.bin"), 20 * KiB, 902)};
    const QString pickCode = tree().entry(folder)->pickCode;
    // Counts only listing requests that carry this folder's pick code, so a listing of another
    // folder would not disturb the number.
    const auto listings = [&] {
        qint64 n = 0;
        for (const standin::RecordedRequest &r : requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfolders")))
            n += r.queryValue(QStringLiteral("pickcode")) == pickCode ? 1 : 0;
        return n;
    };
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Twice"));
    manager->startTask(task);
    ASSERT_TRUE(runToEnd(task)); // starts it once more
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    spinFor(std::chrono::milliseconds(300)); // room for a stray second run to show itself
    EXPECT_EQ(listings(), 1);
    // Two children need one address request each. A second run of the folder would raise this to
    // as many as four.
    EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size(), 2);
    for (const QString &id : children)
        EXPECT_EQ(fileRequests(id).size(), 1) << id.toStdString();
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_TRUE(mismatchedFiles(folder, task->localPath()).isEmpty());
}

// Pauses the folder between a child's address request and its reply, which is when the child has
// no operation yet that could be cancelled. The late reply must find the pause and stop there.
TEST_F(FolderDownloadTest, AFolderPausedWhileAnAddressIsOutstandingQueuesNothingAndHoldsNoContent)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Late"));
    const QString id = addFile(folder, QStringLiteral("late.bin"), 20 * KiB, 400);
    const QString other = tree().addFolder(QStringLiteral("0"), QStringLiteral("Other"));
    // The same size and seed give the same content as late.bin. The test depends on this, so the
    // equal hashes are asserted before anything starts.
    const QString twin = addFile(other, QStringLiteral("twin.bin"), 20 * KiB, 400);
    ASSERT_EQ(tree().entry(id)->sha1, tree().entry(twin)->sha1);
    constexpr auto kReplyDelay = std::chrono::milliseconds(1500);
    // The reply is a valid one, so nothing but the pause can keep the child from being queued when
    // it arrives.
    standin::ScriptedReply slow{200, encodedAddressReply(id, QStringLiteral("late.bin"), host->addressOf(id)), {}, 1};
    slow.delay = kReplyDelay;
    tree().script(QStringLiteral("/os_mac/ufile/downurl"), slow);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Late"));
    manager->startTask(task);
    // Running comes first and the request follows, so the state alone does not show that an
    // address is outstanding. The next wait looks for the request itself.
    ASSERT_TRUE(spinUntil([&] { return childState(task, id) == AFTransferTask::Running; }));
    // The admitted child has sent its address request, which the stand-in holds back.
    ASSERT_TRUE(spinUntil([&] { return !requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).isEmpty(); }));
    manager->pauseTask(task);
    // The folder's own status changes within the call, while the child's is waited for because it
    // follows later.
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    ASSERT_TRUE(spinUntil([&] { return childState(task, id) == AFTransferTask::Paused; }));
    // The held reply arrives meanwhile.
    spinFor(kReplyDelay + std::chrono::milliseconds(500));
    // A child's operation is filed under the task identifier, "_child_" and the file identifier.
    // Finding none there shows that the late reply queued nothing.
    EXPECT_FALSE(manager->operationForTaskID(task->taskID() + QStringLiteral("_child_") + id));
    EXPECT_TRUE(fileRequests(id).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(task->localPath() + QStringLiteral("/late.bin")));

    // The twin in another folder downloads: the paused folder holds its content back for nobody.
    const AFTransferTaskPtr otherTask = addFolderTask(other, QStringLiteral("Other"));
    // If the paused folder still held the shared content, the twin would wait for it and this
    // would run into the 20 s limit. The twin's state is then printed.
    ASSERT_TRUE(runToEnd(otherTask, std::chrono::seconds(20))) << "twin " << childState(otherTask, twin);
    EXPECT_EQ(otherTask->status(), AFTransferTask::Completed);
    // Started again, the paused folder completes.
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // The pause must not have spoiled the child: a new start fetches it whole.
    EXPECT_EQ(sha1Of(task->localPath() + QStringLiteral("/late.bin")).toUpper(), tree().entry(id)->sha1);
}

TEST_F(FolderDownloadTest, TwoLargeChildrenKeepSeparateSegmentResumeFiles)
{
    // Lowers the limit below the 2 MiB of each child, so both are fetched in ranges.
    config->setMultiThreadThreshold(512 * KiB);
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Large"));
    const QString first = addFile(folder, QStringLiteral("one.bin"), 2 * 1024 * KiB, 500);
    const QString second = addFile(folder, QStringLiteral("two.bin"), 2 * 1024 * KiB + 7, 501);
    // The two ranges of each file stall in the first run.
    stallFile(first, 128 * KiB, 3000, 2);
    // Two files with two stalled ranges each make four requests, each held after 128 KiB.
    stallFile(second, 128 * KiB, 3000, 2);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Large"));
    manager->startTask(task);
    // 4 * 128 KiB is 512 KiB, reached only when all four requests have sent their share. No range
    // is left untouched at the pause.
    ASSERT_TRUE(spinUntil([&] { return host->bytesServed() >= 4 * 128 * KiB; }));
    // The host counts bytes when it sends them; this gives the client time to read them as well.
    spinFor(std::chrono::milliseconds(100));
    manager->pauseTask(task);
    ASSERT_TRUE(spinUntil([&] {
        return childState(task, first) == AFTransferTask::Paused && childState(task, second) == AFTransferTask::Paused;
    }));
    const QString resumeFolder = manager->folderResumeDataFolder() + QLatin1Char('/') + task->taskID();
    // Waits for two files, since with a shared name the second child would overwrite the first
    // one's data and only one file would ever be there.
    ASSERT_TRUE(spinUntil([&] {
        return QDir(resumeFolder).entryList({QStringLiteral("*.resumedata")}, QDir::Files).size() == 2;
    }));
    const QStringList files = QDir(resumeFolder).entryList({QStringLiteral("*.resumedata")}, QDir::Files);
    // The file names carry the child's identifier, which ties each one to its child and not just
    // to a count.
    EXPECT_TRUE(files.join(',').contains(first)) << files.join(',').toStdString();
    EXPECT_TRUE(files.join(',').contains(second)) << files.join(',').toStdString();
    // The second run starts from both resume files. Had they been mixed up, ranges would be
    // wrongly taken as done and the comparison of contents below would fail.
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
}

// The counterpart for children small enough for a single request. Their resume data has a fixed
// file name, so it is the directory that must keep the children apart.
TEST_F(FolderDownloadTest, OneStreamChildrenKeepTheirOwnResumeData)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Streams"));
    const QString first = addFile(folder, QStringLiteral("one.bin"), 1024 * KiB, 520);
    const QString second = addFile(folder, QStringLiteral("two.bin"), 1024 * KiB + 3, 521);
    // Each child's first request stalls after 128 KiB, long enough for a busy machine to start
    // the other child before the first one's connection drops.
    stallFile(first, 128 * KiB, kStallMs);
    stallFile(second, 128 * KiB, kStallMs);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Streams"));
    manager->startTask(task);
    // Paused once both children hold bytes in their partial files: the host's count of bytes sent
    // runs ahead of what the client has read, and a child paused before its first byte arrived
    // has nothing to resume from.
    ASSERT_TRUE(spinUntil([&] {
        int started = 0;
        // The partial files are hidden, so the listing has to ask for them. One that exists but is
        // still empty does not count as started.
        for (const QFileInfo &partial :
             QDir(task->localPath()).entryInfoList({QStringLiteral("HalvernDownload_*")}, QDir::Files | QDir::Hidden))
            started += partial.size() > 0 ? 1 : 0;
        return started == 2;
    }));
    manager->pauseTask(task);
    // Both children must have settled before their resume data is looked for.
    ASSERT_TRUE(spinUntil([&] {
        return childState(task, first) == AFTransferTask::Paused && childState(task, second) == AFTransferTask::Paused;
    }));
    // Each child's resume data stands in a folder of its own, naming its own partial file.
    const QString resumeFolder = manager->folderResumeDataFolder() + QLatin1Char('/') + task->taskID();
    for (const QString &id : {first, second}) {
        SCOPED_TRACE(id.toStdString());
        // The data may be written after the state has changed, so the file is waited for.
        EXPECT_TRUE(spinUntil([&] { return QFileInfo(resumeFolder + QLatin1Char('/') + id + QStringLiteral("/native.resumedata")).isFile(); }));
    }
    // The second run should not meet the old stalls, so they are left to run out, with 100 ms to
    // spare.
    spinFor(std::chrono::milliseconds(kStallMs + 100)); // the stalled requests end
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
}

// Lets a child fail for real, then reports further failures by hand and reads the stored text
// after each. The rows build on one another, so their order matters.
TEST_F(FolderDownloadTest, ARepeatedFailureIsWordedOnlyWhenTheReasonChanged)
{
    // One child fails for good while another holds the folder running.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Flaky"));
    const QString bad = addFile(folder, QStringLiteral("bad.bin"), 20 * KiB, 600);
    const QString held = addFile(folder, QStringLiteral("held.bin"), 64 * KiB, 601);
    refuseFile(bad, 404);
    // Held after 1 KiB for 4 s, this child keeps the folder from finishing while the reports are
    // made.
    stallFile(held, 1024, 4000);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Flaky"));
    manager->startTask(task);
    ASSERT_TRUE(spinUntil([&] { return childState(task, bad) == AFTransferTask::Failed; }));
    // The text of the real failure is kept, because the first row expects to find it quoted as the
    // earlier reason.
    const QString first = task->errorForChildFile(bad)->localizedDescription;
    ASSERT_FALSE(first.isEmpty());
    AFFileNodePtr child;
    const auto children = task->childFiles();
    ASSERT_TRUE(children);
    // Keeps the node found so far and replaces it only on a match, so it stays null if the child
    // is not listed, which the assertion below catches.
    for (const AFFileNodePtr &c : *children)
        child = c->fileID() == bad ? c : child;
    ASSERT_TRUE(child);

    struct Row {
        QString reason;
        QString stored; // what the child then holds
    };
    // A new reason is stored with the previous one in brackets. The same reason again is stored
    // plain, which drops the brackets and keeps the text from growing with every retry. The last
    // row differs once more and quotes only the reason directly before it.
    const std::vector<Row> rows = {
        {QStringLiteral("连接中断"), QStringLiteral("重试失败: 连接中断 (原因: %1)").arg(first)},
        {QStringLiteral("连接中断"), QStringLiteral("连接中断")},
        {QStringLiteral("连接中断"), QStringLiteral("连接中断")},
        {QStringLiteral("磁盘已满"), QStringLiteral("重试失败: 磁盘已满 (原因: 连接中断)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        manager->childFileDownloadFailed(child, platform::Error(QStringLiteral("test"), 7, row.reason), task);
        // The report is handled by the scheduler, so the stored error is read only after it has
        // become idle. Read earlier, it could still be the previous one.
        scheduler->waitUntilIdle();
        const platform::OptionalError stored = task->errorForChildFile(bad);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->localizedDescription, row.stored);
        // Only the wording is adapted; domain and code are those of the latest error.
        EXPECT_EQ(stored->domain, QStringLiteral("test"));
        EXPECT_EQ(stored->code, 7);
    }
}

// Uses the finished operation of a failed child as a marker: it must outlast nine completions and
// vanish after the tenth.
TEST_F(FolderDownloadTest, TheOperationCleanUpWaitsForTheTenthCompletedChild)
{
    // A failed child leaves its operation in the map.
    const QString broken = tree().addFolder(QStringLiteral("0"), QStringLiteral("Broken"));
    const QString bad = addFile(broken, QStringLiteral("bad.bin"), 20 * KiB, 700);
    refuseFile(bad, 404);
    const AFTransferTaskPtr failing = addFolderTask(broken, QStringLiteral("Broken"));
    ASSERT_TRUE(runToEnd(failing));
    const QString leftKey = failing->taskID() + QStringLiteral("_child_") + bad;
    // The operation must be seen in the map and finished first, otherwise its absence at the end
    // could mean that it had never been there.
    ASSERT_TRUE(spinUntil([&] { return manager->operationForTaskID(leftKey) && manager->operationForTaskID(leftKey)->isFinished(); }));

    // Nine completed children (empty files) leave it there; the tenth runs the clean-up.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Nine"));
    QStringList empties;
    // Empty files have no bytes to wait for, so nine completions come quickly.
    for (int i = 0; i < 9; ++i)
        empties << addFile(folder, QStringLiteral("e%1.txt").arg(i), 0, quint32(710 + i));
    // This tenth child is stalled for 4 s, so that the count stands at nine when the marker is
    // checked.
    const QString held = addFile(folder, QStringLiteral("held.bin"), 64 * KiB, 720);
    stallFile(held, 1024, 4000);
    const AFTransferTaskPtr nine = addFolderTask(folder, QStringLiteral("Nine"));
    manager->startTask(nine);
    // Waits for every one of the nine, as a check made at fewer completions would say nothing
    // about the ninth.
    ASSERT_TRUE(spinUntil([&] {
        for (const QString &id : std::as_const(empties)) {
            if (childState(nine, id) != AFTransferTask::Completed)
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(manager->operationForTaskID(leftKey)) << "nine completions do not clean up";
    // The tenth completion is brought by a different folder while held.bin still stalls the first
    // one.
    const QString other = tree().addFolder(QStringLiteral("0"), QStringLiteral("Tenth"));
    addFile(other, QStringLiteral("tenth.bin"), 0, 730);
    const AFTransferTaskPtr tenth = addFolderTask(other, QStringLiteral("Tenth"));
    ASSERT_TRUE(runToEnd(tenth));
    // The removal may follow the end of the task, so it is waited for and not tested at once.
    EXPECT_TRUE(spinUntil([&] { return !manager->operationForTaskID(leftKey); }));
}

} // namespace
} // namespace tests
