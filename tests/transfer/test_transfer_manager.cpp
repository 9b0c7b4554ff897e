#include "transfer/AFTransferManager.h"

#include "platform/notification_center.h"
#include "tests/support/file_watch.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

AFTransferTaskPtr task(qint64 type, const QString &localPath, qint64 status)
{
    auto t = type == AFTransferTask::Upload
                 ? AFTransferTask::uploadTask(QStringLiteral("n"), localPath, QStringLiteral("/cloud"))
                 : AFTransferTask::downloadTask(QStringLiteral("n"), QStringLiteral("http://127.0.0.1/f"), localPath);
    t->setStatus(status);
    return t;
}

// A manager that starts from no list at all, whatever earlier cases in this process left.
std::shared_ptr<AFTransferManager> freshManager()
{
    AFTransferManager::resetForTesting();
    const QString path = AFTransferManager::sharedManager()->tasksFilePath();
    AFTransferManager::resetForTesting();
    QFile::remove(path);
    return AFTransferManager::sharedManager();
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
    const auto manager = freshManager();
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
    auto manager = freshManager();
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
    auto manager = freshManager();
    manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/a"), AFTransferTask::Running));
    manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/b"), AFTransferTask::Verifying));
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    AFTransferManager::resetForTesting();
    manager = AFTransferManager::sharedManager();
    EXPECT_EQ(manager->runningTasksCount(), 0);
    EXPECT_EQ(manager->waitingTasksCount(), 2);
}

TEST(TransferManager, UnreadableListStartsEmptyAndIsMovedAside)
{
    const QByteArray deep = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><!--") +
                            QByteArray("</dict>").repeated(300000) + "-->" + QByteArray("<dict>").repeated(300000) +
                            "</plist>";
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"not an archive", QByteArray("not an archive")},
        {"deep nesting behind a comment", deep},
        {"truncated binary", QByteArray("bplist00\xd1\x01\x02", 11)},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        AFTransferManager::resetForTesting();
        const QString path = AFTransferManager::sharedManager()->tasksFilePath();
        AFTransferManager::resetForTesting();
        for (const QString &old : QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("TransferTasks.plist.corrupt-*")}))
            QFile::remove(QFileInfo(path).absolutePath() + QLatin1Char('/') + old);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto manager = AFTransferManager::sharedManager();
        EXPECT_TRUE(manager->allTasks().isEmpty());
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("TransferTasks.plist.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
        EXPECT_FALSE(QFileInfo::exists(path));

        // The next start finds a sound list again.
        manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/a"), AFTransferTask::Paused));
        ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
        AFTransferManager::resetForTesting();
        EXPECT_EQ(AFTransferManager::sharedManager()->allTasks().size(), 1);
    }
}

TEST(TransferManager, ListIsWrittenInPlaceOfALinkAndOnlyEverReadableByTheUser)
{
    AFTransferManager::resetForTesting();
    const QString path = AFTransferManager::sharedManager()->tasksFilePath();
    AFTransferManager::resetForTesting();
    QFile::remove(path);
    const QString victim = tests::TempHome::path() + QStringLiteral("/victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(victim, path));

    const mode_t savedMask = ::umask(0);
    tests::FolderModeWatch watch(QFileInfo(path).absolutePath());
    ASSERT_TRUE(watch.isWatching());
    const auto manager = AFTransferManager::sharedManager();
    for (int i = 0; i < 30; ++i)
        manager->addTask(task(AFTransferTask::Download, QStringLiteral("/d/%1").arg(i), AFTransferTask::Paused));
    ASSERT_TRUE(manager->waitForPendingSaves(std::chrono::seconds(10)));
    int sightings = 0;
    const unsigned int modes = watch.stop(&sightings);
    ::umask(savedMask);

    QFile target(victim);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("precious")) << "the link's target was replaced";
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_GT(sightings, 0);
    EXPECT_EQ(modes & 0077, 0u) << "the list was seen with mode " << std::oct << modes;
    AFTransferManager::resetForTesting();
    EXPECT_EQ(AFTransferManager::sharedManager()->allTasks().size(), 30);
}
