// The folder upload scheduler's resume record: restored statuses, a damaged record, and the save
// made off the main thread with its child records.
#include "tests/upload/folder_scheduler_test_support.h"

#include "upload/AFFolderUploadResumeData.h"
#include "upload/AFUploadResumeData.h"
#include "upload/AFUploadResumeManager.h"

#include <QFile>
#include <QTemporaryDir>

using namespace folderschedulertest;

namespace {

// ---- the folder's resume record -----------------------------------------------------------------

class FolderUploadResumeTest : public FolderUploadSchedulerTest {
protected:
    // A folder task on a real local folder (the record is checked against it).
    AFTransferTaskPtr localFolder(const AFFileNodePtr &root)
    {
        // The store's record checks compare the record with the task's local path, so the path has
        // to be a folder that exists, not an invented name.
        auto folder = folderTask(root);
        folder->setLocalPath(local.path());
        return folder;
    }
    void saveRecord(const AFTransferTaskPtr &folder, const QVariantMap &statuses)
    {
        // The record starts with no child upload records and gets its statuses afterwards, so a
        // test decides exactly what each file was doing when the folder stopped. The closing
        // validity check makes a record that was not stored show up here, before the scheduler is
        // blamed for ignoring it.
        auto record = store()->buildFolderResumeDataFromTask(folder, folder->childFiles().value_or(AFFileNodeList()), {},
                                                             std::nullopt);
        ASSERT_TRUE(record);
        record->setChildFileStatus(statuses);
        store()->saveFolderResumeDataImmediately(record);
        ASSERT_TRUE(store()->hasValidFolderResumeData(folder->taskID(), folder->localPath()));
    }
    static std::shared_ptr<AFUploadResumeManager> store() { return AFUploadResumeManager::sharedManager(); }
    QTemporaryDir local;
};

TEST_F(FolderUploadResumeTest, SavedStatusesAreRestoredAndARetryWinsOverASavedFailure)
{
    auto root = folderTree(QStringLiteral("R"));
    addNode(root, QStringLiteral("running"), 10);
    addNode(root, QStringLiteral("paused"), 20);
    addNode(root, QStringLiteral("done"), 30);
    addNode(root, QStringLiteral("failed"), 40);
    addNode(root, QStringLiteral("new"), 50);
    auto folder = localFolder(root);
    // Statuses are keyed by file ID, which is the name with "-id" added. "new" is left out on
    // purpose: a file the record does not know must be uploaded like one never tried.
    saveRecord(folder, {{"running-id", 1}, {"paused-id", 3}, {"done-id", 4}, {"failed-id", 5}});

    start(folder);
    // The record is read off the main queue before the tree is made; a slow machine takes a while.
    ASSERT_TRUE(tests::spinUntil([&] {
        settleTree();
        return world->handedOn.size() >= 3;
    }));
    // The saved states decide the order: the paused file goes first, then the one that was
    // running, then the unknown one. The files saved as done and failed are not handed on.
    EXPECT_EQ(world->handedOn, QStringList({"paused", "running", "new"}));
    const struct {
        const char *name;
        qint64 uploadStatus;
    } restored[] = {{"done", 3}, {"failed", 4}};
    root->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        for (const auto &r : restored) {
            if (node->fileName() == QLatin1String(r.name)) {
                EXPECT_EQ(node->uploadStatus(), r.uploadStatus) << r.name;
            }
        }
    });
    // The loop walks a copy because completing a file can make the scheduler hand on another one,
    // which appends to handedOn during the loop.
    for (const QString &name : QStringList(world->handedOn))
        complete(name);
    tick();
    EXPECT_EQ(world->events.count(QStringLiteral("fail")), 1) << "a restored failure fails the folder";
    EXPECT_EQ(world->events.count(QStringLiteral("complete")), 0);
    EXPECT_EQ(task->failedChildCount(), 1);

    // The retry reads the record again: the saved failure does not hold the file back.
    scheduler->retryUploadForTask(task);
    // The retry reads the record again, off the main queue as well.
    ASSERT_TRUE(tests::spinUntil([&] {
        settleTree();
        return world->handedOn.contains(QStringLiteral("failed"));
    }));
    EXPECT_EQ(world->handedOn.last(), QStringLiteral("failed"));
    // handedOn covers both runs, so a count of zero means the file saved as done was sent neither
    // at the first start nor by the retry.
    EXPECT_EQ(world->handedOn.count(QStringLiteral("done")), 0) << "a finished file is never sent again";
}

TEST_F(FolderUploadResumeTest, DamagedFolderRecordIsIgnored)
{
    auto root = folderTree(QStringLiteral("D"));
    addNode(root, QStringLiteral("a"), 10);
    addNode(root, QStringLiteral("b"), 20);
    auto folder = localFolder(root);
    saveRecord(folder, {{"a-id", 4}});
    const auto path = store()->folderResumeDataPath(folder->taskID());
    ASSERT_TRUE(path);
    QFile file(*path);
    // Truncating leaves a file at the expected path with none of the valid record in it, so the
    // scheduler finds a record but cannot read it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a record at all");
    file.close();

    start(folder);
    // File "a" was saved with status 4, which holds a file back when the record is readable. Its
    // being handed on shows that nothing of the old record was used.
    EXPECT_EQ(world->handedOn, QStringList({"a", "b"}));
}

TEST_F(FolderUploadResumeTest, SaveCalledOnTheMainThreadHoldsTheChildRecords)
{
    auto root = folderTree(QStringLiteral("M"));
    auto child = addNode(root, QStringLiteral("part.bin"), 1000);
    const QString path = local.filePath(QStringLiteral("part.bin"));
    {
        QFile data(path);
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        // The file's size has to agree with the record's totalSize of 1000 and with the size given
        // to the validity check below.
        data.write(QByteArray(1000, 'x'));
    }
    child->setLocalPath(path);
    auto folder = localFolder(root);
    auto record = std::make_shared<AFUploadResumeData>();
    // The child's record must be stored under the ID the scheduler derives from the file and its
    // folder, or the folder save would not find it.
    record->taskID = Scheduler::childTaskIDForFile(child, folder);
    record->fileName = child->fileName();
    record->localPath = path;
    record->totalSize = 1000;
    // The numbers describe an upload stopped halfway: one of two segments is stored, with its one
    // ETag and 500 of the 1000 bytes.
    record->totalSegments = 2;
    record->currentSegment = 1;
    record->uploadedETags = {QStringLiteral("etag-1")};
    record->uploadId = QStringLiteral("upload-1");
    record->transferredBytes = 500;
    store()->saveSingleFileResumeDataImmediately(record);
    ASSERT_TRUE(store()->hasValidSingleFileResumeData(record->taskID, path, 1000));

    scheduler->saveFolderUploadResumeData(folder); // on the main thread: it must not wait here
    QString savedUploadId;
    // The save returns before its work is done, so the record is loaded again and again until it
    // holds the child's upload ID.
    ASSERT_TRUE(tests::spinUntil([&] {
        if (!store()->hasValidFolderResumeData(folder->taskID(), folder->localPath()))
            return false;
        bool loaded = false;
        store()->loadFolderResumeData(folder->taskID(), [&](const AFFolderUploadResumeDataPtr &saved,
                                                            const platform::OptionalError &) {
            if (saved && saved->singleFileResumeData().contains(child->fileID()))
                savedUploadId = saved->singleFileResumeData().value(child->fileID())->uploadId;
            // Set whether or not the child was found, so the inner wait ends with the answer and
            // the outer one can try a fresh load.
            loaded = true;
        });
        return tests::spinUntil([&] { return loaded; }) && !savedUploadId.isEmpty();
    }));
    EXPECT_EQ(savedUploadId, QStringLiteral("upload-1"));
}

} // namespace
