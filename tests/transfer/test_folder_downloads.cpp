// Folder downloads end to end against the stand-in service: structure, children, SHA-1 gate,
// pause, resume, cancel, retry and the errors of bad replies.
#include "tests/transfer/folder_download_fixture.h"

#include "platform/notification_center.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

namespace tests {
namespace {

constexpr qint64 kFolderKiB = 1024;

// The tree covers nested folders, an empty folder, an empty file and two files of equal content,
// and one run has to bring all of them down. The result is judged against the cloud tree through
// mismatchedFiles, whose empty list means that no file differs; the checks after it cover what
// that comparison leaves out: folders, sizes, callbacks and the requests made.
TEST_F(FolderDownloadTest, AFolderTreeEndsCompletedWithEveryFileHashEqual)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Photos"));
    const QString sub = tree().addFolder(folder, QStringLiteral("2024"));
    const QString deeper = tree().addFolder(sub, QStringLiteral("May"));
    tree().addFolder(folder, QStringLiteral("empty"));
    addFile(folder, QStringLiteral("a.jpg"), 40 * kFolderKiB, 1);
    addFile(sub, QStringLiteral("b.jpg"), 70 * kFolderKiB + 3, 2);
    addFile(deeper, QStringLiteral("c.jpg"), 5 * kFolderKiB, 3);
    // Two children with the same content in one folder: each lands at its own path.
    addFile(folder, QStringLiteral("same-1.bin"), 300 * kFolderKiB, 9);
    // Same size and seed as same-1.bin, so the two have one SHA-1 and count as twins, though their
    // names and folders differ.
    addFile(sub, QStringLiteral("same-2.bin"), 300 * kFolderKiB, 9);
    addFile(deeper, QStringLiteral("zero.txt"), 0, 4);

    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Photos"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status(), AFTransferTask::Waiting);
    EXPECT_TRUE(QFileInfo(task->localPath()).isDir()) << "the local root is made when the task is added";
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
    // No file lies in this folder, so no child download can bring it into being; it has to be made
    // from the folder list itself.
    EXPECT_TRUE(QFileInfo(task->localPath() + QStringLiteral("/empty")).isDir());
    EXPECT_EQ(QFileInfo(task->localPath() + QStringLiteral("/2024/May/zero.txt")).size(), 0);
    // The total counts equal content twice, since both twins are written: 40 + 70 + 5 + 600 = 715
    // KiB, plus the 3 odd bytes of b.jpg, is 732,163 bytes. The empty file adds nothing.
    EXPECT_EQ(task->totalSize(), 40 * kFolderKiB + 70 * kFolderKiB + 3 + 5 * kFolderKiB + 600 * kFolderKiB);
    // The delegate may hear of the end a little after the status has changed, so the count is
    // waited for, not read once.
    EXPECT_TRUE(spinUntil([&] { return delegate->countFor("complete", task) == 1; }));
    // Both stages asked 5,000 a page; every child asked for its address once.
    const auto dirs = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfolders"));
    const auto files = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfiles"));
    // Calling first() on an empty list is invalid, so these two stop the test before the queries
    // below are read.
    ASSERT_FALSE(dirs.isEmpty());
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(QUrlQuery(files.first().query).queryItemValue(QStringLiteral("per_page")), QStringLiteral("5000"));
    EXPECT_EQ(QUrlQuery(dirs.first().query).queryItemValue(QStringLiteral("per_page")), QStringLiteral("5000"));
    // Every child asked for its address; a child held back by its twin asked again.
    EXPECT_GE(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size(), 6);
    // No download temporary or stray file was left beside the children.
    for (const QString &entry : entriesUnder(task->localPath()))
        EXPECT_FALSE(entry.endsWith(QStringLiteral(".downloading"))) << entry.toStdString();
}

TEST_F(FolderDownloadTest, AnAddressAnsweredTwiceStartsOneDownloadOfTheChild)
{
    // A child's address can be asked on two roads (its own start, and the start that follows its
    // twin's end). The second answer, reaching a child that downloads or has ended, starts nothing:
    // a second download of the child failed beside the first, or wrote the file again and left a
    // temporary behind.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Twice"));
    const QString slow = addFile(folder, QStringLiteral("slow.bin"), 256 * kFolderKiB, 61);
    // The slow reply keeps the child downloading while the second address is asked. Of 256 KiB,
    // 192 KiB remain after the first 64; in pieces of 32 KiB that makes six, and at 150 ms each
    // about 0.9 seconds.
    standin::DownloadHost::Fault trickle;
    trickle.kind = standin::DownloadHost::Fault::Kind::Trickle;
    trickle.afterBytes = 64 * kFolderKiB;
    trickle.pieceBytes = 32 * kFolderKiB;
    trickle.stallMs = 150;
    host->addFault(slow, trickle);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Twice"));
    manager->startTask(task);
    // Once the file itself is requested, the child's own start has had its address answered, so
    // the count taken below already includes that first request.
    ASSERT_TRUE(spinUntil([&] { return !fileRequests(slow).isEmpty(); }));

    const auto entry = tree().entry(slow);
    ASSERT_TRUE(entry);
    // The second start gets a node object of its own with the same file ID, so a guard that
    // compared node pointers would not recognise the child; it has to be known by its identifier.
    auto again = std::make_shared<AFFileNode>();
    again->setFileID(entry->id);
    again->setPickCode(entry->pickCode);
    again->setFileName(entry->name);
    again->setFileSize(entry->size);
    again->setSha1(entry->sha1);
    const auto addresses = [&] { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size(); };
    const qsizetype asked = addresses();
    manager->startActualChildFileDownload(again, task);
    // The second request has to be on its way before the folder is run to its end, or the test
    // could finish without the case it is about.
    ASSERT_TRUE(spinUntil([&] { return addresses() > asked; }));
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    // Whether the second answer came while the child downloaded or after it had ended.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(addresses(), asked + 1) << "the second download failed and its retry asked again";
    EXPECT_EQ(fileRequests(slow).size(), 1);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
    // The exact list rules out a leftover temporary as well as a second copy under a free name
    // such as "slow (1).bin".
    EXPECT_EQ(entriesUnder(task->localPath()), QStringList{QStringLiteral("slow.bin")});
}

TEST_F(FolderDownloadTest, AFolderWiderThanItsQueueAsksEachAddressOnceAhead)
{
    // More children than run at once: the addresses of the next ones are asked while others
    // download, and still once per child.
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Wide"));
    QStringList ids;
    for (int i = 0; i < 17; ++i)
        ids.append(addFile(folder, QStringLiteral("f%1.bin").arg(i), (3 + i % 5) * kFolderKiB, quint32(700 + i)));
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Wide"));
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
    const auto addresses = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl"));
    // An exact count is possible here because there are no twins: 17 children, 17 address
    // requests. More would mean that an address asked ahead was thrown away and asked again.
    EXPECT_EQ(addresses.size(), ids.size());
    for (const QString &id : std::as_const(ids))
        EXPECT_EQ(fileRequests(id).size(), 1) << id.toStdString();
}

// Equal content in two folder tasks must not be merged into one file: shared.bin and copy.bin have
// the same size and seed, yet each has to land in its own tree under its own name.
TEST_F(FolderDownloadTest, OneContentInTwoFoldersDownloadsIntoEachTree)
{
    const QString first = tree().addFolder(QStringLiteral("0"), QStringLiteral("One"));
    const QString second = tree().addFolder(QStringLiteral("0"), QStringLiteral("Two"));
    addFile(first, QStringLiteral("shared.bin"), 900 * kFolderKiB, 21);
    addFile(first, QStringLiteral("own.bin"), 10 * kFolderKiB, 22);
    addFile(second, QStringLiteral("copy.bin"), 900 * kFolderKiB, 21);
    const AFTransferTaskPtr one = addFolderTask(first, QStringLiteral("One"));
    const AFTransferTaskPtr two = addFolderTask(second, QStringLiteral("Two"));
    // The first folder is already started when the second is run to its end, so the two can meet
    // on the shared content.
    manager->startTask(one);
    ASSERT_TRUE(runToEnd(two));
    ASSERT_TRUE(runToEnd(one));
    EXPECT_EQ(one->status(), AFTransferTask::Completed);
    EXPECT_EQ(two->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(first, one->localPath()), QStringList());
    EXPECT_EQ(mismatchedFiles(second, two->localPath()), QStringList());
}

// While one task downloads a content, a child with the same SHA-1 in another task waits for it.
// Pausing the holder has to release the content and wake the waiter, or the second folder would
// hang for as long as the first stays paused.
TEST_F(FolderDownloadTest, AChildWaitingForItsTwinStartsWhenTheTwinsFolderIsPaused)
{
    const QString first = tree().addFolder(QStringLiteral("0"), QStringLiteral("Holder"));
    const QString second = tree().addFolder(QStringLiteral("0"), QStringLiteral("Waiter"));
    const QString held = addFile(first, QStringLiteral("shared.bin"), 600 * kFolderKiB, 77);
    const QString twin = addFile(second, QStringLiteral("twin.bin"), 600 * kFolderKiB, 77);
    // The stall of 8 seconds keeps the content taken through the steps below; without it the
    // holder could finish first and the waiter would start for the wrong reason.
    stallFile(held, 16 * kFolderKiB, 8000);
    const AFTransferTaskPtr holder = addFolderTask(first, QStringLiteral("Holder"));
    const AFTransferTaskPtr waiter = addFolderTask(second, QStringLiteral("Waiter"));
    manager->startTask(holder);
    // The holder must be fetching bytes before the waiter starts, otherwise the twin could take
    // the content first and the roles would be swapped.
    ASSERT_TRUE(spinUntil([&] { return !fileRequests(held).isEmpty(); }));
    manager->startTask(waiter);
    // The twin asked for its address and waits for the content to be free.
    ASSERT_TRUE(spinUntil([&] { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size() >= 2; }));
    // A child that wrongly ignores its twin gets this time to request the file, so the empty list
    // below means that it really waits.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(fileRequests(twin).isEmpty());
    manager->pauseTask(holder);
    // The limit of 6 seconds is below the 8-second stall, so the waiter cannot pass merely because
    // the holder's stall ran out; the pause has to be what sets it going.
    ASSERT_TRUE(spinUntil([&] { return waiter->status() == AFTransferTask::Completed; }, std::chrono::seconds(6)))
        << "status " << waiter->status() << ", twin " << childState(waiter, twin);
    EXPECT_EQ(mismatchedFiles(second, waiter->localPath()), QStringList());
}

// The structure is all or nothing: when a later page is refused, the pages already received start
// no child, and what the user keeps in the local folder stays.
TEST_F(FolderDownloadTest, AStructureErrorOnPageThreeFailsTheTaskAndDeletesNothing)
{
    const QString folder = tree().seedLargeFolder(QStringLiteral("0"), QStringLiteral("Big"), 10001);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Big"));
    // The local root exists as soon as the task is added, so a file can be put there before the
    // start. It stands for the user's own data.
    QFile kept(task->localPath() + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("mine");
    kept.close();
    standin::ScriptedReply refusal{200, R"({"state":false,"errno":500,"error":"第3页失败"})", {}, 1};
    // 10,001 files at 5,000 a page make pages of 5,000, 5,000 and 1. The first two pass and the
    // refusal meets the third.
    refusal.passFirst = 2;
    tree().script(QStringLiteral("/os_mac/ufile/downfiles"), refusal);
    int failedNotifications = 0;
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        AFTransferManagerTaskFailedNotification, nullptr, nullptr,
        [&](const platform::Notification &) { ++failedNotifications; });
    ASSERT_TRUE(runToEnd(task));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(task->status(), AFTransferTask::Failed);
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->localizedDescription, QStringLiteral("第3页失败"));
    // Three requests are the two good pages and the refused one: the error ends the listing and
    // the page is not asked again.
    EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfiles")).size(), 3);
    EXPECT_TRUE(spinUntil([&] { return delegate->countFor("fail", task) == 1; }));
    // The failure is told through the delegate, once; the failed notification is not posted for it
    // during the run.
    EXPECT_EQ(failedNotifications, 0);
    EXPECT_EQ(entriesUnder(task->localPath()), QStringList{QStringLiteral("kept.txt")});
    EXPECT_TRUE(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).isEmpty());
}

// A cancel can arrive while the structure is still being fetched, when no child exists yet. The
// late reply must neither put the task back among the active ones nor overwrite its Cancelled
// status.
TEST_F(FolderDownloadTest, CancelDuringTheStructureRequestKeepsTheTaskUnscheduled)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Slow"));
    addFile(folder, QStringLiteral("a.bin"), 10 * kFolderKiB, 5);
    const AFTransferTaskPtr task = addFolderTask(folder, QStringLiteral("Slow"));
    // The structure's first page is held back; the task is cancelled meanwhile.
    standin::ScriptedReply slow{200, R"({"state":true,"data":{"list":[],"has_next_page":false,"root":{"fid":"x"}}})", {}, 1};
    // The delay leaves a window of 800 ms between the request being seen and its reply, in which
    // the cancel below has to land.
    slow.delay = std::chrono::milliseconds(800);
    tree().script(QStringLiteral("/os_mac/ufile/downfolders"), slow);
    manager->startTask(task);
    ASSERT_TRUE(spinUntil([&] { return !requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfolders")).isEmpty(); }));
    manager->cancelTask(task);
    // The reply comes, and is dropped: nothing is scheduled.
    ASSERT_TRUE(spinUntil([&] { return requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downfiles")).size() == 1; }));
    // Extra time for a wrongly scheduled child to show itself, since the checks below are for
    // things that must not happen.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(scheduler->activeTasks().contains(task));
    EXPECT_EQ(task->status(), AFTransferTask::Cancelled);
    EXPECT_TRUE(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(task->localPath() + QStringLiteral("/a.bin")));
}

TEST_F(FolderDownloadTest, PauseResumeKeepsChildStatesAndNewCloudChildrenWait)
{
    // The folder is paused with the big child at work (its bytes held back) and the small one done.
    // The hold is on the file, not on an address reply: the children's addresses are asked side by
    // side, so the service sees them in either order.
    const StalledFolder f = startWithAStalledChild(QStringLiteral("Resume"), 31);
    const QString folder = f.folder, small = f.small, big = f.big;
    const AFTransferTaskPtr task = f.task;
    ASSERT_EQ(childState(task, big), AFTransferTask::Running);
    manager->pauseTask(task);
    ASSERT_TRUE(waitForStatus(task, AFTransferTask::Paused));
    // The child's state can change after the task's own, so it is waited for separately; the file
    // is added to the cloud only once both are at rest.
    ASSERT_TRUE(spinUntil([&] { return childState(task, big) == AFTransferTask::Paused; }));
    const QString added = addFile(folder, QStringLiteral("new.bin"), 12 * kFolderKiB, 33);
    // Counted while the folder is paused, so the difference taken at the end holds just the
    // requests of the resumed run: one for big and one for new.bin.
    const int addressesBefore = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size();
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task->status(), AFTransferTask::Completed);
    EXPECT_EQ(mismatchedFiles(folder, task->localPath()), QStringList());
    // The completed child kept its state: only the paused and the new child asked again.
    EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/downurl")).size() - addressesBefore, 2);
    EXPECT_EQ(childState(task, added), AFTransferTask::Completed);
    // One file request over both runs shows that the finished child's bytes were not fetched a
    // second time.
    EXPECT_EQ(fileRequests(small).size(), 1);
}

// A cancel removes what is needed to resume, the saved data and the child's operation, but keeps
// the finished file on disk and the task in the manager's list.
TEST_F(FolderDownloadTest, CancelKeepsDownloadedFilesAndDropsResumeData)
{
    const StalledFolder f = startWithAStalledChild(QStringLiteral("Cancel"), 41);
    manager->cancelTask(f.task);
    ASSERT_TRUE(waitForStatus(f.task, AFTransferTask::Cancelled));
    // Running work and pending saves are let finish before the folder is looked for, because a
    // save written later could bring it back after the check.
    scheduler->waitUntilIdle();
    manager->waitForPendingSaves(std::chrono::seconds(10));
    const QString resumeFolder = manager->folderResumeDataFolder() + QLatin1Char('/') + f.task->taskID();
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(resumeFolder); }))
        << "left: " << qPrintable(entriesUnder(resumeFolder).join(QLatin1Char(' ')));
    EXPECT_EQ(sha1Of(f.task->localPath() + QStringLiteral("/small.bin")).toUpper(), tree().entry(f.small)->sha1);
    EXPECT_TRUE(manager->allTasks().contains(f.task));
    // A child's operation is registered under the task ID, "_child_" and the file ID, so task T
    // with file 42 gives "T_child_42". Nothing may be left under that key after the cancel.
    EXPECT_FALSE(manager->operationForTaskID(f.task->taskID() + QStringLiteral("_child_") + f.big));
}

// With room for a single task, the second folder can start only when the first gives up its slot.
// Ending partly completed has to free it just as a full completion does.
TEST_F(FolderDownloadTest, AFolderEndedPartiallyCompletedFreesItsSlotForTheNextTask)
{
    config->setMaxConcurrentTasks(1);
    const QString first = tree().addFolder(QStringLiteral("0"), QStringLiteral("Partly"));
    addFile(first, QStringLiteral("ok.bin"), 10 * kFolderKiB, 50);
    refuseFile(addFile(first, QStringLiteral("gone.bin"), 10 * kFolderKiB, 51), 404);
    // The one-second stall keeps the first folder running after its other children have ended, so
    // the next task is started while the slot is still taken.
    stallFile(addFile(first, QStringLiteral("slow.bin"), 64 * kFolderKiB, 52), 1024, 1000);
    const QString second = tree().addFolder(QStringLiteral("0"), QStringLiteral("Next"));
    addFile(second, QStringLiteral("next.bin"), 10 * kFolderKiB, 53);
    const AFTransferTaskPtr partly = addFolderTask(first, QStringLiteral("Partly"));
    const AFTransferTaskPtr next = addFolderTask(second, QStringLiteral("Next"));
    manager->startTask(partly);
    // Starting the second folder only now makes certain that the first holds the slot; started
    // together, the order would be open.
    ASSERT_TRUE(waitForStatus(partly, AFTransferTask::Running));
    manager->startTask(next);
    ASSERT_TRUE(spinUntil([&] { return partly->status() == AFTransferTask::PartiallyCompleted; }, std::chrono::seconds(60)));
    EXPECT_TRUE(spinUntil([&] { return next->status() == AFTransferTask::Completed; }, std::chrono::seconds(30)))
        << "the waiting folder started once the first one ended";
    EXPECT_EQ(mismatchedFiles(second, next->localPath()), QStringList());
}

} // namespace
} // namespace tests
