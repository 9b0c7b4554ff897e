// A folder upload killed in a process of its own in the middle of its large file, after the small
// files landed, then started again by a new process on the same home: no finished file is sent
// again, the large file goes on with its multipart upload, and the drive ends with the source's
// bytes.
#include "tests/upload/folder_upload_standin_support.h"

#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "transfer/AFTaskListFile.h"
#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

namespace {

using uploadtest::FolderUploadStandinTest;

class FolderUploadKillTest : public FolderUploadStandinTest {
protected:
    // The folder record on disk holds `finished` completed files and the child record of the
    // upload in flight: what a new process needs to go on where this one stopped.
    bool recordHoldsTheMiddle(const QString &taskID, int finished, const QString &uploadInFlight)
    {
        AFFolderUploadResumeDataPtr record;
        bool answered = false;
        store()->loadFolderResumeData(taskID, [&](const AFFolderUploadResumeDataPtr &loaded, const platform::OptionalError &) {
            record = loaded;
            answered = true;
        });
        if (!tests::spinUntil([&] { return answered; }) || !record)
            return false;
        int completed = 0;
        for (const QVariant &status : record->childFileStatus())
            completed += status.toLongLong() == AFTransferTask::Completed ? 1 : 0;
        bool inFlight = false;
        const auto children = record->singleFileResumeData();
        for (auto it = children.cbegin(); it != children.cend(); ++it)
            inFlight = inFlight || (it.value() && it.value()->uploadId == uploadInFlight);
        return completed >= finished && inFlight;
    }

    // The task as the upload task list on disk holds it now, if it holds it.
    static AFTransferTaskPtr savedTask(const QString &taskID)
    {
        const QString archive = QDir(platform::documentsDirectory()).filePath(QStringLiteral("upload_tasks.plist.archive"));
        const auto data = platform::readWholeFile(archive);
        if (!data)
            return nullptr;
        const AFTaskListFile::ReadResult read = AFTaskListFile::decode(*data);
        for (const AFTransferTaskPtr &task : read.tasks.value_or(QList<AFTransferTaskPtr>())) {
            if (task && task->taskID() == taskID)
                return task;
        }
        return nullptr;
    }

    // The destination holds one entry per source file, at its path, with the source's SHA-1.
    void expectOneEntryPerFileWithItsBytes(const QString &destination, const QHash<QString, QByteArray> &contents)
    {
        int files = 0;
        for (const standin::RemoteEntry &entry : tree().descendants(destination, true))
            files += entry.isDirectory ? 0 : 1;
        EXPECT_EQ(files, contents.size()) << "one entry per file";
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const auto entry = at(destination, it.key());
            ASSERT_TRUE(entry) << it.key().toStdString();
            EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
        }
    }
};

TEST_F(FolderUploadKillTest, AKilledFolderUploadGoesOnInTheNextProcessWithoutSendingFinishedFilesAgain)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().setPartReplyDelay(2, 30000); // the large file's second part waits until the kill
    QString largeUpload;
    const ProbeRun killed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH),
                                     {QStringLiteral("start"), localRoot, destination}, [&](const QString &output) {
        // Every small file filed, the large one's first part stored, and all of it on disk.
        const QString taskID = output.section(QStringLiteral("task "), 1).section(QLatin1Char('\n'), 0, 0);
        if (taskID.isEmpty() || initiations() != 5 || upload().filedObjects() != 4)
            return false;
        largeUpload = lastUploadId();
        return upload().storedParts(largeUpload).contains(1) && recordHoldsTheMiddle(taskID, 4, largeUpload);
    });
    upload().setPartReplyDelay(2, 0);
    ASSERT_TRUE(killed.crashed) << killed.output.toStdString();
    ASSERT_FALSE(largeUpload.isEmpty());
    EXPECT_EQ(partPuts(largeUpload, 1), 1);

    const ProbeRun resumed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH), {QStringLiteral("resume")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
    EXPECT_EQ(upload().filedObjects(), 5) << "no finished file is filed again";
    EXPECT_EQ(initiations(), 5) << "the large file's multipart upload went on";
    EXPECT_EQ(partPuts(largeUpload, 1), 1) << "its stored part was not sent again (the store lists it)";
    EXPECT_EQ(storedSHA1(largeUpload), sha1Of(contents.value(QStringLiteral("Photos/2023/big.bin"))));
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto entry = at(destination, it.key());
        ASSERT_TRUE(entry) << it.key().toStdString();
        EXPECT_EQ(entry->sha1, sha1Of(it.value())) << it.key().toStdString();
    }
    EXPECT_EQ(tree().children(destination).size(), 1) << "one Photos folder";
}

// Killed the moment the last small file is noted as finished, before the folder's record (saved a
// second or more after a change) says so: the next process neither fails them ("OSS分片验证失败"
// for an upload the store has completed) nor sends them again (a second entry each). The kill
// comes when no small file is between its completion and its note (see the note of issue 96).
TEST_F(FolderUploadKillTest, FilesFinishedJustBeforeAKillAreNeitherFailedNorSentAgain)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().setPartReplyDelay(2, 30000); // the large file keeps the folder running until the kill
    const ProbeRun killed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH),
                                     {QStringLiteral("start"), localRoot, destination}, [&](const QString &output) {
        const QString taskID = output.section(QStringLiteral("task "), 1).section(QLatin1Char('\n'), 0, 0);
        if (taskID.isEmpty() || upload().filedObjects() < 4)
            return false;
        const std::optional<QString> record = store()->folderResumeDataPath(taskID);
        if (!record)
            return false;
        QFile noted(QFileInfo(*record).absolutePath() + QStringLiteral("/finished.children"));
        return noted.open(QIODevice::ReadOnly) && noted.readAll().count('\n') >= 4;
    });
    upload().setPartReplyDelay(2, 0);
    ASSERT_TRUE(killed.crashed) << killed.output.toStdString();

    const ProbeRun resumed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH), {QStringLiteral("resume")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
    EXPECT_EQ(upload().filedObjects(), 5) << "no finished file is filed again";
    expectOneEntryPerFileWithItsBytes(destination, contents);
}

// Killed while the store has filed small files and holds back its answers: their records name
// uploads the store has completed (and forgotten), and nothing noted them finished. The next
// process finds each of them in its folder of the drive: it neither fails them
// ("OSS分片验证失败") nor sends them again.
TEST_F(FolderUploadKillTest, FilesTheStoreFiledJustBeforeAKillAreFoundInTheDriveNeitherFailedNorSentAgain)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    upload().setCompletionReplyDelay(30000); // each object is filed, its answer held until the kill
    QString taskID;
    const ProbeRun killed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH),
                                     {QStringLiteral("start"), localRoot, destination}, [&](const QString &output) {
        taskID = output.section(QStringLiteral("task "), 1).section(QLatin1Char('\n'), 0, 0);
        const int filed = upload().filedObjects();
        return !taskID.isEmpty() && filed >= 2 && store()->childRecordKeys(taskID).size() >= filed;
    });
    upload().setCompletionReplyDelay(0);
    ASSERT_TRUE(killed.crashed) << killed.output.toStdString();
    const int filedBeforeResume = upload().filedObjects();
    ASSERT_GE(filedBeforeResume, 2);
    ASSERT_LE(filedBeforeResume, 4) << "only small files go before the large one";
    EXPECT_TRUE(store()->finishedChildren(taskID).isEmpty()) << "the kill came before any answer";

    const ProbeRun resumed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH), {QStringLiteral("resume")});
    EXPECT_FALSE(resumed.output.contains(QStringLiteral("OSS分片验证失败"))) << resumed.output.toStdString();
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
    EXPECT_EQ(upload().filedObjects(), 5) << "no filed file is filed again";
    expectOneEntryPerFileWithItsBytes(destination, contents);
    EXPECT_EQ(tree().children(destination).size(), 1) << "one Photos folder";
}

// Killed after the small files landed, while the large one is on its way: the task list follows
// the folder's children while it runs, so a new manager brings the folder back paused with the
// finished files counted and their bytes, as its row showed them, not as it was when it started.
TEST_F(FolderUploadKillTest, AFolderKilledMidwayComesBackWithItsFinishedFilesCountedAndTheirBytes)
{
    const QString destination = tree().addFolder(QStringLiteral("0"), QStringLiteral("Dest"));
    const auto contents = writePhotos();
    qint64 smallBytes = 0;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        smallBytes += it.value().size() == uploadtest::kLarge ? 0 : it.value().size();
    upload().setPartReplyDelay(2, 30000); // the large file keeps the folder running until the kill
    QString taskID;
    const ProbeRun killed = runProbe(QStringLiteral(FOLDER_UPLOAD_PROBE_PATH),
                                     {QStringLiteral("start"), localRoot, destination}, [&](const QString &output) {
        taskID = output.section(QStringLiteral("task "), 1).section(QLatin1Char('\n'), 0, 0);
        if (taskID.isEmpty() || upload().filedObjects() != 4)
            return false;
        const AFTransferTaskPtr saved = savedTask(taskID);
        return saved && saved->completedChildCount() == 4;
    });
    upload().setPartReplyDelay(2, 0);
    ASSERT_TRUE(killed.crashed) << "the task list never counted the finished files: "
                                << killed.output.toStdString();

    launch();
    ASSERT_EQ(manager->allTasks().size(), 1);
    const AFTransferTaskPtr task = manager->allTasks().first();
    EXPECT_EQ(task->taskID(), taskID);
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_EQ(task->completedChildCount(), 4);
    EXPECT_EQ(task->failedChildCount(), 0);
    EXPECT_GE(task->transferredSize(), smallBytes) << "the finished files' bytes";
    EXPECT_LT(task->transferredSize(), task->totalSize()) << "the large file is not through";
}

} // namespace
