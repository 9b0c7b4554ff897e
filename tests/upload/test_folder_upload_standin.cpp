// Folder uploads end to end: the upload manager with the folder upload scheduler and real upload
// operations against the stand-in service on 127.0.0.1.
#include "tests/upload/single_upload_test_support.h"

#include "tests/support/main_loop.h"
#include "tests/upload/oss_test_support.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadScheduler.h"
#include "upload/AFUploadManager.h"
#include "upload/AFUploadResumeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr qint64 kLarge = 20LL * 1024 * 1024; // exactly the large-file size

class FolderUploadStandinTest : public uploadtest::SingleUploadTest {
protected:
    void TearDown() override
    {
        manager.reset();
        SingleUploadTest::TearDown();
    }
    std::shared_ptr<AFUploadManager> launch()
    {
        AFUploadManager::Options options;
        options.schedulerFactory = AFFolderUploadScheduler::factory();
        manager = AFUploadManager::create(options);
        return manager;
    }
    // Photos/{a.txt, 2023/{b.txt, big.bin, Jan/{c.txt, d.txt}}} on disk; name -> bytes.
    QHash<QString, QByteArray> writePhotos()
    {
        const QHash<QString, QByteArray> contents{
            {QStringLiteral("Photos/a.txt"), osstest::patternedBytes(3000, 1)},
            {QStringLiteral("Photos/2023/b.txt"), osstest::patternedBytes(5000, 2)},
            {QStringLiteral("Photos/2023/big.bin"), osstest::patternedBytes(kLarge, 3)},
            {QStringLiteral("Photos/2023/Jan/c.txt"), osstest::patternedBytes(7000, 4)},
            {QStringLiteral("Photos/2023/Jan/d.txt"), osstest::patternedBytes(9000, 5)},
        };
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const QString path = local.filePath(it.key());
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        localRoot = local.filePath(QStringLiteral("Photos"));
        return contents;
    }
    AFTransferTaskPtr addPhotos(const QString &destination)
    {
        const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(localRoot);
        AFDragUploadHandler::setupRemotePathForFileTree(tree, QStringLiteral("Photos"));
        manager->addFolderUploadTask(QStringLiteral("Photos"), localRoot, destination, tree);
        return manager->allTasks().isEmpty() ? nullptr : manager->allTasks().last();
    }
    std::optional<standin::RemoteEntry> child(const QString &folderID, const QString &name)
    {
        for (const auto &entry : tree().children(folderID)) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    }
    // The remote entry at "Photos/2023/b.txt" under `destination`.
    std::optional<standin::RemoteEntry> at(const QString &destination, const QString &path)
    {
        QString folder = destination;
        std::optional<standin::RemoteEntry> entry;
        for (const QString &part : path.split(QLatin1Char('/'))) {
            entry = child(folder, part);
            if (!entry)
                return std::nullopt;
            folder = entry->id;
        }
        return entry;
    }

    std::shared_ptr<AFUploadManager> manager;
    QTemporaryDir local;
    QString localRoot;
};

TEST_F(FolderUploadStandinTest, TreeIsMadeInOrderAndEveryFileLandsInItsFolder)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    launch();
    const AFTransferTaskPtr task = addPhotos(destination);
    ASSERT_TRUE(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, std::chrono::seconds(120)))
        << "status " << task->status();
    EXPECT_EQ(task->failedChildCount(), 0);
    EXPECT_EQ(task->completedChildCount(), 5);
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
    // The folders were asked for parents first, each once.
    const auto made = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/add_path"));
    EXPECT_EQ(made.size(), 3);
    EXPECT_EQ(tree().children(destination).size(), 1);
}

TEST_F(FolderUploadStandinTest, RefusedDirectoryFailsItsFilesAndARetryPlacesThem)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().refuseFolderCreation(QStringLiteral("2023"), 1);
    launch();
    const AFTransferTaskPtr task = addPhotos(destination);
    ASSERT_TRUE(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, std::chrono::seconds(120)));
    EXPECT_EQ(task->failedChildCount(), 4);
    EXPECT_TRUE(at(destination, QStringLiteral("Photos/a.txt")));
    EXPECT_FALSE(child(destination, QStringLiteral("Jan"))) << "nothing of 2023 lands higher up";
    EXPECT_EQ(tree().children(at(destination, QStringLiteral("Photos"))->id).size(), 1);

    manager->retryTask(task);
    ASSERT_TRUE(tests::spinUntil([&] { return at(destination, QStringLiteral("Photos/2023/Jan/d.txt")).has_value()
                                              && at(destination, QStringLiteral("Photos/2023/big.bin")).has_value(); },
                                 std::chrono::seconds(120)));
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
}

TEST_F(FolderUploadStandinTest, ANewProcessGoesOnWithoutSendingFinishedFilesAgain)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().setPartReplyDelay(2, 8000); // time to stop the process in the large file's middle
    launch();
    const AFTransferTaskPtr task = addPhotos(destination);
    ASSERT_TRUE(task);
    const QString taskID = task->taskID();
    // Each file starts a multipart upload: the large one's is the fifth, begun after the others.
    ASSERT_TRUE(tests::spinUntil([&] { return initiations() == 5 && upload().filedObjects() == 4; },
                                 std::chrono::seconds(60)))
        << "initiations " << initiations() << " filed " << upload().filedObjects();
    // The folder's record is written within its save delay after the last change.
    tests::spinFor(std::chrono::milliseconds(1500));
    manager->saveResumeDataImmediately();
    AFUploadResumeManager::sharedManager()->waitUntilIdle();
    launch(); // the old manager goes with its operations, as at a quit
    upload().setPartReplyDelay(2, 0);
    ASSERT_EQ(manager->allTasks().size(), 1);
    const AFTransferTaskPtr restored = manager->allTasks().first();
    EXPECT_EQ(restored->taskID(), taskID);
    if (restored->status() != AFTransferTask::Running)
        manager->startTask(restored);
    ASSERT_TRUE(tests::spinUntil([&] { return restored->status() == AFTransferTask::Completed; }, std::chrono::seconds(120)))
        << "status " << restored->status();
    EXPECT_EQ(upload().filedObjects(), 5) << "no finished file is filed again";
    EXPECT_EQ(initiations(), 5) << "the large file's multipart upload went on";
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
}

} // namespace
