// Folder uploads end to end: the upload manager with the folder upload scheduler and real upload
// operations against the stand-in service on 127.0.0.1.
#include "tests/upload/folder_upload_standin_support.h"

#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadResumeManager.h"

#include <QFile>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using uploadtest::FolderUploadStandinTest;
using uploadtest::kLarge;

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

// The folder is sent again by the engine's retry (the bulk start) or by its start (the row's
// button): either way its failed files go back to waiting and land.
class FolderUploadAgainTest : public FolderUploadStandinTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FolderUploadAgainTest, RefusedDirectoryFailsItsFilesAndARetryPlacesThem)
{
    const bool byStart = GetParam();
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().refuseFolderCreation(QStringLiteral("2023"), 1);
    launch();
    const AFTransferTaskPtr task = addPhotos(destination);
    ASSERT_TRUE(task);
    // Files that could not be placed fail the folder, with the reason on its row.
    // The status is set before the reason is: both, however slow the machine.
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Failed && task->error(); },
                                 std::chrono::seconds(120)));
    EXPECT_EQ(task->failedChildCount(), 4);
    EXPECT_TRUE(task->error()->localizedDescription.startsWith(QStringLiteral("4 个文件上传失败：")))
        << task->error()->localizedDescription.toStdString();
    EXPECT_TRUE(at(destination, QStringLiteral("Photos/a.txt")));
    EXPECT_FALSE(child(destination, QStringLiteral("Jan"))) << "nothing of 2023 lands higher up";
    EXPECT_EQ(tree().children(at(destination, QStringLiteral("Photos"))->id).size(), 1);

    byStart ? manager->startTask(task) : manager->retryTask(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, std::chrono::seconds(120)))
        << "status " << task->status() << " "
        << task->error().value_or(platform::Error()).localizedDescription.toStdString();
    EXPECT_EQ(task->failedChildCount(), 0);
    EXPECT_EQ(task->completedChildCount(), 5);
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RetryOrStart, FolderUploadAgainTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Start" : "Retry"; });

// A sub-folder the walk cannot read (here: its path has grown past the longest path name the
// system takes) is not made an empty folder in silence: the folder upload ends failed, saying which
// folder, and every file it could read still lands.
TEST_F(FolderUploadStandinTest, AnUnreadableSubFolderFailsTheFolderUploadVisibly)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    // Folders made one inside the other by descriptor, 17 × 250 bytes deep; the deepest holds a file.
    const QByteArray name(250, 'd');
    int fd = ::open(QFile::encodeName(localRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 17; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "unseen.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    ::close(fd);
    const auto removeDeep = [&] { // the temporary folder's own removal goes by path names
        const std::function<void(int, const char *)> remove = [&](int parent, const char *entry) {
            const int dir = ::openat(parent, entry, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::unlinkat(dir, "unseen.txt", 0);
                remove(dir, name.constData());
                ::close(dir);
            }
            ::unlinkat(parent, entry, AT_REMOVEDIR);
        };
        remove(AT_FDCWD, QFile::encodeName(localRoot + QLatin1Char('/') + QString::fromLatin1(name)).constData());
    };

    launch();
    const AFTransferTaskPtr task = addPhotos(destination);
    ASSERT_TRUE(task);
    const bool ended = tests::spinUntil([&] { return task->status() == AFTransferTask::Failed && task->error(); },
                                        std::chrono::seconds(120));
    removeDeep();
    ASSERT_TRUE(ended) << "status " << task->status();
    EXPECT_TRUE(task->error()->localizedDescription.startsWith(QStringLiteral("无法读取文件夹: ")))
        << task->error()->localizedDescription.toStdString();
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

// Two bad children: one gone from disk after the folder was chosen, one whose node lost its local
// path with no stored record to fill it. Each fails alone; the folder still finishes.
TEST_F(FolderUploadStandinTest, BadChildrenFailAloneAndTheFolderEndsFailed)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    writePhotos();
    launch();
    const AFFileNodePtr root = AFDragUploadHandler::buildFileTreeFromLocalPath(localRoot);
    AFDragUploadHandler::setupRemotePathForFileTree(root, QStringLiteral("Photos"));
    AFFileNodePtr gone;
    AFFileNodePtr pathless;
    root->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (node->fileName() == QLatin1String("c.txt"))
            gone = node;
        else if (node->fileName() == QLatin1String("d.txt"))
            pathless = node;
    });
    ASSERT_TRUE(gone && pathless);
    ASSERT_TRUE(QFile::remove(gone->localPath()));
    pathless->setLocalPath(QString());
    manager->addFolderUploadTask(QStringLiteral("Photos"), localRoot, destination, root);
    ASSERT_EQ(manager->allTasks().size(), 1);
    const AFTransferTaskPtr task = manager->allTasks().last();
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Failed; }, std::chrono::seconds(120)))
        << "status " << task->status() << " completed " << task->completedChildCount() << " failed "
        << task->failedChildCount();
    EXPECT_EQ(task->completedChildCount(), 3);
    EXPECT_EQ(task->failedChildCount(), 2);
    const platform::OptionalError pathError = task->errorForChildFile(pathless->fileID());
    ASSERT_TRUE(pathError);
    EXPECT_EQ(pathError->domain, AFUploadErrorDomain);
    EXPECT_EQ(pathError->code, -1);
    EXPECT_EQ(pathError->localizedDescription, QStringLiteral("文件路径为空"));
    EXPECT_TRUE(task->errorForChildFile(gone->fileID()));
    for (const char *landed : {"Photos/a.txt", "Photos/2023/b.txt", "Photos/2023/big.bin"})
        EXPECT_TRUE(at(destination, QString::fromLatin1(landed))) << landed;
    EXPECT_FALSE(at(destination, QStringLiteral("Photos/2023/Jan/c.txt")));
    EXPECT_FALSE(at(destination, QStringLiteral("Photos/2023/Jan/d.txt")));
}

} // namespace
