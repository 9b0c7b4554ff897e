#include "transfer/AFTransferManager.h"

#include "platform/notification_center.h"
#include "tests/support/main_loop.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

AFTransferTaskPtr task(qint64 type, const QString &localPath, qint64 status)
{
    auto t = type == AFTransferTask::Upload
                 ? AFTransferTask::uploadTask(QStringLiteral("n"), localPath, QStringLiteral("/cloud"))
                 : AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("http://127.0.0.1/f"), localPath);
    t->setStatus(status);
    return t;
}

} // namespace

TEST(TransferManager, TemporaryFileNames)
{
    const std::pair<const char *, bool> rows[] = {
        {"a.downloading", true}, {"a.tmp", true},     {"a.temp", true},  {"a.bak", true},     {"a.cache", true},
        {"a.crdownload", true},  {"a.part", true},    {"a.download", true}, {"a.partial", true}, {"~$doc.docx", true},
        {".~lock.odt#", true},   {"a.TMP", false},    {"", false},       {"movie.mp4", false}, {"tmp", false},
    };
    for (const auto &[name, skip] : rows)
        EXPECT_EQ(AFTransferManager::shouldSkipTempFile(QString::fromLatin1(name)), skip) << name;
}

TEST(TransferManager, CleanupRemovesOnlyUploadsOfTemporaryFiles)
{
    AFTransferManager::resetForTesting();
    const auto manager = AFTransferManager::sharedManager();
    const auto runningTemp = task(AFTransferTask::Upload, QStringLiteral("/home/u/x.part"), AFTransferTask::Running);
    const auto pausedTemp = task(AFTransferTask::Upload, QStringLiteral("/home/u/~$y.doc"), AFTransferTask::Paused);
    const auto keptUpload = task(AFTransferTask::Upload, QStringLiteral("/home/u/z.mp4"), AFTransferTask::Waiting);
    const auto keptDownload = task(AFTransferTask::Download, QStringLiteral("/home/u/w.tmp"), AFTransferTask::Running);
    for (const auto &t : {runningTemp, pausedTemp, keptUpload, keptDownload})
        manager->addTask(t);

    int removedPosts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    platform::ObserverGuard guard(center, center.addObserver(AFTransferManagerTaskRemovedNotification, nullptr, nullptr,
                                                             [&](const platform::Notification &) { ++removedPosts; }));
    EXPECT_EQ(manager->cleanupTempFileUploadTasks(), 2);
    EXPECT_EQ(manager->allTasks(), (QList<AFTransferTaskPtr>{keptUpload, keptDownload}));
    EXPECT_EQ(runningTemp->status(), AFTransferTask::Cancelled);
    EXPECT_EQ(pausedTemp->status(), AFTransferTask::Paused);
    ASSERT_TRUE(tests::spinUntil([&] { return removedPosts == 1; }));

    EXPECT_EQ(manager->cleanupTempFileUploadTasks(), 0);
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(removedPosts, 1);
}

TEST(TransferManager, CountsPauseAndSaveRoundTrip)
{
    AFTransferManager::resetForTesting();
    auto manager = AFTransferManager::sharedManager();
    const qint64 statuses[] = {AFTransferTask::Waiting, AFTransferTask::Running, AFTransferTask::Verifying,
                               AFTransferTask::Paused, AFTransferTask::Waiting, AFTransferTask::Completed};
    for (qint64 status : statuses)
        manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/f"), status));
    EXPECT_EQ(manager->runningTasksCount(), 2);
    EXPECT_EQ(manager->waitingTasksCount(), 2);

    manager->pauseAllRunningTasks();
    manager->saveTasks();
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    EXPECT_EQ(manager->runningTasksCount(), 0);
    const QList<AFTransferTaskPtr> before = manager->allTasks();

    // A new process reads the list back; nothing was running any more.
    AFTransferManager::resetForTesting();
    manager = AFTransferManager::sharedManager();
    const QList<AFTransferTaskPtr> after = manager->allTasks();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i]->taskID(), before[i]->taskID());
        EXPECT_EQ(after[i]->status(), before[i]->status());
        EXPECT_EQ(after[i]->localPath(), before[i]->localPath());
    }
    EXPECT_EQ(QFile::permissions(manager->tasksFilePath()) & 0x0077, QFileDevice::Permissions());
}

TEST(TransferManager, RunningTasksComeBackWaitingAfterRestart)
{
    AFTransferManager::resetForTesting();
    auto manager = AFTransferManager::sharedManager();
    manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/a"), AFTransferTask::Running));
    manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/b"), AFTransferTask::Verifying));
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    AFTransferManager::resetForTesting();
    manager = AFTransferManager::sharedManager();
    EXPECT_EQ(manager->runningTasksCount(), 0);
    EXPECT_EQ(manager->waitingTasksCount(), 2);
}

TEST(TransferManager, CorruptListStartsEmpty)
{
    AFTransferManager::resetForTesting();
    const QString path = AFTransferManager::sharedManager()->tasksFilePath();
    AFTransferManager::resetForTesting();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
    file.close();
    EXPECT_TRUE(AFTransferManager::sharedManager()->allTasks().isEmpty());
}
