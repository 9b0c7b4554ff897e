// Folder downloads that share children with another folder task (the same cloud folder twice, a
// folder and one of its sub-folders) and folders started again after their children ended.
#include "tests/transfer/folder_download_fixture.h"

#include "tests/support/main_loop.h"

#include <QDateTime>
#include <QFileInfo>

namespace tests {
namespace {

constexpr qint64 kTwinKiB = 1024;

bool ended(const AFTransferTaskPtr &task)
{
    const qint64 s = task->status();
    return s == AFTransferTask::Completed || s == AFTransferTask::Failed || s == AFTransferTask::PartiallyCompleted;
}

// Each folder task has its own children: the events of one never reach the other, and both end.
TEST_F(FolderDownloadTest, TwoFolderTasksSharingChildIdentifiersBothFinish)
{
    const struct {
        const char *name;
        bool secondIsSubFolder; // the second task takes the sub-folder, not the whole folder again
    } rows[] = {
        {"the same folder twice", false},
        {"a folder and its sub-folder", true},
    };
    quint32 seed = 500;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("Twice%1").arg(seed);
        const QString folder = tree().addFolder(QStringLiteral("0"), name);
        const QString sub = tree().addFolder(folder, QStringLiteral("Inner"));
        for (int i = 0; i < 4; ++i) {
            addFile(folder, QStringLiteral("top%1.bin").arg(i), (8 + i) * kTwinKiB, ++seed);
            addFile(sub, QStringLiteral("inner%1.bin").arg(i), (12 + i) * kTwinKiB, ++seed);
        }
        const AFTransferTaskPtr first = addFolderTask(folder, name + QStringLiteral("-a"));
        const AFTransferTaskPtr second =
            addFolderTask(row.secondIsSubFolder ? sub : folder, name + QStringLiteral("-b"));
        manager->startTask(first);
        manager->startTask(second);
        ASSERT_TRUE(spinUntil([&] { return ended(first) && ended(second); }, std::chrono::seconds(60)))
            << "first " << first->status() << ", second " << second->status();
        EXPECT_EQ(first->status(), AFTransferTask::Completed);
        EXPECT_EQ(second->status(), AFTransferTask::Completed);
        EXPECT_EQ(mismatchedFiles(folder, first->localPath()), QStringList());
        EXPECT_EQ(mismatchedFiles(row.secondIsSubFolder ? sub : folder, second->localPath()), QStringList());
        EXPECT_EQ(scheduler->activeChildDownloads(), 0) << "no slot is held after both ended";
    }
}

// A folder whose children all ended, some failed, started again: its failed children are tried
// again, or, with nothing left to fetch, it is decided at once; it never stays running.
TEST_F(FolderDownloadTest, AFailedFolderStartedAgainRetriesItsFailedChildrenOrEndsAtOnce)
{
    enum class Then { LiftRefusal, KeepRefusal, RemoveFromCloud };
    const struct {
        const char *name;
        bool allRefused; // every child fails (status 5) or only one (status 7)
        Then then;
        qint64 firstEnd, secondEnd;
    } rows[] = {
        {"partly completed, the refusal lifted", false, Then::LiftRefusal, AFTransferTask::PartiallyCompleted,
         AFTransferTask::Completed},
        {"failed, the refusal lifted", true, Then::LiftRefusal, AFTransferTask::Failed, AFTransferTask::Completed},
        {"partly completed, still refused", false, Then::KeepRefusal, AFTransferTask::PartiallyCompleted,
         AFTransferTask::PartiallyCompleted},
        {"partly completed, the failed file gone from the cloud", false, Then::RemoveFromCloud,
         AFTransferTask::PartiallyCompleted, AFTransferTask::Completed},
    };
    quint32 seed = 600;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QStringLiteral("Again%1").arg(seed);
        const QString folder = tree().addFolder(QStringLiteral("0"), name);
        const QString good = addFile(folder, QStringLiteral("good.bin"), 10 * kTwinKiB, ++seed);
        const QString bad = addFile(folder, QStringLiteral("bad.bin"), 11 * kTwinKiB, ++seed);
        refuseFile(bad, 404);
        if (row.allRefused)
            refuseFile(good, 404);
        const AFTransferTaskPtr task = addFolderTask(folder, name);
        ASSERT_TRUE(runToEnd(task));
        ASSERT_EQ(task->status(), row.firstEnd);

        if (row.then != Then::KeepRefusal) {
            host->clearFaults(bad);
            host->clearFaults(good);
        }
        if (row.then == Then::RemoveFromCloud) {
            ASSERT_TRUE(tree().recycle(bad));
        }
        // Started as the page's start does (not its retry); the scheduler's start stamps it anew.
        const QDateTime firstStart = task->startTime();
        manager->startTask(task);
        ASSERT_TRUE(spinUntil([&] { return task->startTime() != firstStart; }));
        ASSERT_TRUE(spinUntil([&] { return ended(task); }, std::chrono::seconds(30))) << "status " << task->status();
        EXPECT_EQ(task->status(), row.secondEnd);
        EXPECT_EQ(QFileInfo::exists(task->localPath() + QStringLiteral("/bad.bin")), row.then == Then::LiftRefusal);
        EXPECT_EQ(scheduler->activeChildDownloads(), 0);
    }
}

} // namespace
} // namespace tests
