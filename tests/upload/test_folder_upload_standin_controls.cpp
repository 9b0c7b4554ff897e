// The user's controls on a folder upload against the stand-in, through the upload manager's own
// roads: a pause stops every transfer of the folder and a resume goes on without sending a
// finished file again (the large file continues its multipart upload); a cancel stops every
// transfer for good.
#include "tests/upload/folder_upload_standin_support.h"

#include "tests/support/main_loop.h"
#include "upload/AFUploadManager.h"

namespace {

using uploadtest::FolderUploadStandinTest;

// How long the answer to the large file's second part waits: the controls arrive meanwhile.
constexpr int kPartDelayMs = 3000;

class FolderUploadControlsTest : public FolderUploadStandinTest {
protected:
    // Starts Photos into a new destination and waits until the four small files are filed and the
    // large one's first part is stored (the answer to its second is held back).
    AFTransferTaskPtr startUntilTheLargeFileIsInFlight()
    {
        destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
        contents = writePhotos();
        upload().setPartReplyDelay(2, kPartDelayMs);
        launch();
        const AFTransferTaskPtr task = addPhotos(destination);
        if (!task)
            return nullptr;
        const bool inFlight = tests::spinUntil(
            [&] {
                return initiations() == 5 && upload().filedObjects() == 4
                       && upload().storedParts(lastUploadId()).contains(1);
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(inFlight) << "initiations " << initiations() << " filed " << upload().filedObjects();
        largeUpload = lastUploadId();
        return inFlight ? task : nullptr;
    }

    // No child operation of the folder is held by the manager any more.
    bool noChildOperationHeld(const AFTransferTaskPtr &task) const
    {
        const QString prefix = AFUploadManager::childTaskIdentifier(task->taskID(), QString());
        for (const QString &key : manager->activeOperationKeys()) {
            if (key.startsWith(prefix) && manager->activeOperation(key))
                return false;
        }
        return true;
    }

    // Waits past the held answer (the stand-in records the part held back once it answers it),
    // then tells whether the object store saw any request after that other than an abort of an
    // upload (a cancel may give up the large file's parts), and whether anything was filed.
    bool quietPastTheHeldAnswer()
    {
        const int filedBefore = upload().filedObjects();
        tests::spinFor(std::chrono::milliseconds(kPartDelayMs + 1500));
        const qsizetype storeBefore = storeRequests().size();
        tests::spinFor(std::chrono::milliseconds(2000));
        QStringList sent;
        const auto after = storeRequests();
        for (qsizetype i = storeBefore; i < after.size(); ++i) {
            if (after.at(i).method != QLatin1String("DELETE"))
                sent << after.at(i).method + QLatin1Char(' ') + after.at(i).path;
        }
        EXPECT_TRUE(sent.isEmpty()) << "sent while stopped: " << sent.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(upload().filedObjects(), filedBefore);
        return sent.isEmpty() && upload().filedObjects() == filedBefore;
    }

    QString destination;
    QHash<QString, QByteArray> contents;
    QString largeUpload;
};

TEST_F(FolderUploadControlsTest, PauseStopsEveryTransferAndResumeGoesOnWithoutSendingFinishedFilesAgain)
{
    const AFTransferTaskPtr task = startUntilTheLargeFileIsInFlight();
    ASSERT_TRUE(task);

    manager->pauseTask(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Paused; }, std::chrono::seconds(30)))
        << "status " << task->status();
    EXPECT_TRUE(quietPastTheHeldAnswer());
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_FALSE(at(destination, QStringLiteral("Photos/2023/big.bin")));

    upload().setPartReplyDelay(2, 0);
    manager->startTask(task); // the resume of the transfer page
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, std::chrono::seconds(120)))
        << "status " << task->status();
    EXPECT_EQ(task->completedChildCount(), 5);
    EXPECT_EQ(task->failedChildCount(), 0);
    EXPECT_EQ(upload().filedObjects(), 5) << "no finished file is filed again";
    EXPECT_EQ(initiations(), 5) << "the large file went on with its multipart upload";
    EXPECT_EQ(partPuts(largeUpload, 1), 1) << "the stored first part is not sent again";
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
}

TEST_F(FolderUploadControlsTest, CancelStopsEveryTransferForGood)
{
    const AFTransferTaskPtr task = startUntilTheLargeFileIsInFlight();
    ASSERT_TRUE(task);

    manager->cancelTask(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Cancelled && noChildOperationHeld(task); },
                                 std::chrono::seconds(30)))
        << "status " << task->status();
    EXPECT_TRUE(quietPastTheHeldAnswer());
    EXPECT_EQ(task->status(), AFTransferTask::Cancelled);
    EXPECT_EQ(task->completedChildCount(), 4);
    EXPECT_FALSE(at(destination, QStringLiteral("Photos/2023/big.bin")));
    for (const char *landed : {"Photos/a.txt", "Photos/2023/b.txt", "Photos/2023/Jan/c.txt", "Photos/2023/Jan/d.txt"}) {
        const auto entry = at(destination, QString::fromLatin1(landed));
        ASSERT_TRUE(entry) << landed;
        EXPECT_EQ(entry->sha1, sha1Of(contents.value(QString::fromLatin1(landed)))) << landed;
    }
}

} // namespace
