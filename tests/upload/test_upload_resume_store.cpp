// The resume records of uploads and their store on disk: validity, compatibility, paths, the
// atomic user-only files, refusals, and records that cannot be used.
#include "platform/dispatch.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadResumeManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>
#include <optional>
#include <thread>

namespace {

AFUploadResumeDataPtr validRecord(const QString &taskID = QStringLiteral("task-1"), const QString &path = QStringLiteral("/tmp/f.bin"))
{
    auto record = std::make_shared<AFUploadResumeData>();
    record->taskID = taskID;
    record->fileName = QStringLiteral("f.bin");
    record->localPath = path;
    record->totalSize = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->totalSegments = 10;
    record->segmentSize = AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->currentSegment = 3;
    record->uploadedETags = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    record->transferredBytes = 3 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->uploadId = QStringLiteral("UP1");
    return record;
}

class ResumeStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::TempHome::reset();
        AFUploadEngineStartFresh();
        m_files = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override
    {
        store()->waitUntilIdle();
        AFUploadEngineStartFresh();
    }
    std::shared_ptr<AFUploadResumeManager> store() { return AFUploadResumeManager::sharedManager(); }
    QString writeFile(const QString &name, qint64 size)
    {
        const QString path = m_files->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    AFUploadResumeDataPtr load(const QString &identifier, platform::OptionalError *error = nullptr)
    {
        bool done = false;
        AFUploadResumeDataPtr loaded;
        store()->loadSingleFileResumeData(identifier, [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &e) {
            loaded = record;
            if (error)
                *error = e;
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return loaded;
    }
    std::unique_ptr<QTemporaryDir> m_files;
};

TEST(UploadResumeRecordTest, ValidityFollowsItsRulesInOrder)
{
    struct Case {
        const char *what;
        std::function<void(AFUploadResumeData &)> change;
        bool valid;
    };
    const qint64 mib16 = AFUploadResumeData::kMinimumRecordedSegmentSize;
    const QList<Case> cases{
        {"3 of 10 parts with tags, an upload ID and 16 MiB parts", [](AFUploadResumeData &) {}, true},
        {"8 MiB parts", [](AFUploadResumeData &r) { r.segmentSize = 8 * 1024 * 1024; }, false},
        {"1 byte parts", [](AFUploadResumeData &r) { r.segmentSize = 1; }, false},
        {"part size not recorded", [](AFUploadResumeData &r) { r.segmentSize = 0; }, true},
        {"no task", [](AFUploadResumeData &r) { r.taskID.clear(); }, false},
        {"no name", [](AFUploadResumeData &r) { r.fileName = QString(); }, false},
        {"no path", [](AFUploadResumeData &r) { r.localPath.clear(); }, false},
        {"no size", [](AFUploadResumeData &r) { r.totalSize = 0; }, false},
        {"no parts", [](AFUploadResumeData &r) { r.totalSegments = 0; }, false},
        {"more done than planned", [](AFUploadResumeData &r) { r.currentSegment = 11; }, false},
        {"tags and count differ", [](AFUploadResumeData &r) { r.uploadedETags.removeLast(); }, false},
        {"parts done without upload ID", [](AFUploadResumeData &r) { r.uploadId.clear(); }, false},
        {"nothing done needs no upload ID",
         [](AFUploadResumeData &r) {
             r.uploadId.clear();
             r.currentSegment = 0;
             r.uploadedETags.clear();
             r.transferredBytes = 0;
         },
         true},
        {"one part done without upload ID",
         [](AFUploadResumeData &r) {
             r.uploadId.clear();
             r.currentSegment = 1;
             r.uploadedETags = {QStringLiteral("A")};
         },
         false},
        {"more bytes than the file", [mib16](AFUploadResumeData &r) { r.transferredBytes = 11 * mib16; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AFUploadResumeDataPtr record = validRecord();
        c.change(*record);
        EXPECT_EQ(record->isValidResumeData(), c.valid);
    }
    AFUploadResumeDataPtr record = validRecord();
    EXPECT_DOUBLE_EQ(record->uploadProgress(), 0.3);
    EXPECT_TRUE(record->description().contains(QStringLiteral("fileName=f.bin, progress=30.0%, segments=3/10, uploadId=UP1")))
        << record->description().toStdString();
    record->uploadId.clear();
    EXPECT_TRUE(record->description().endsWith(QStringLiteral("uploadId=(null)")));
}

TEST_F(ResumeStoreTest, CompatibilityNeedsTheSamePathSizeAndModificationTime)
{
    const qint64 size = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    const QString path = writeFile(QStringLiteral("big.bin"), size);
    const QDateTime modified = QFileInfo(path).lastModified();
    struct Case {
        const char *what;
        QString recordPath;
        qint64 askedSize;
        QDateTime recordedTime;
        bool compatible;
    };
    const QList<Case> cases{
        {"same file, no time recorded", path, size, {}, true},
        {"same file and time", path, size, modified, true},
        {"file changed after the record", path, size, modified.addSecs(-30), false},
        {"another size", path, size + 1, {}, false},
        {"another path asked", path + QStringLiteral("x"), size, {}, false},
    };
    const QString gone = m_files->filePath(QStringLiteral("gone.bin"));
    EXPECT_FALSE(validRecord(QStringLiteral("t"), gone)->isCompatibleWithFile(gone, 10 * AFUploadResumeData::kMinimumRecordedSegmentSize));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AFUploadResumeDataPtr record = validRecord(QStringLiteral("t"), c.recordPath);
        record->fileModificationTime = c.recordedTime;
        EXPECT_EQ(record->isCompatibleWithFile(path, c.askedSize), c.compatible);
    }
}

TEST_F(ResumeStoreTest, RecordsGoToTheirTaskFoldersAndUnsafeIdentifiersAreRefused)
{
    const QString root = store()->resumeDataDirectory();
    EXPECT_EQ(root, platform::dataHomeDirectory() + QStringLiteral("/Halvern/UploadResumeData"));
    struct Case {
        QString identifier;
        QString expected; // relative to the root; empty: refused
    };
    const QList<Case> cases{
        {QStringLiteral("A"), QStringLiteral("A/main.upload.resumedata")},
        {QStringLiteral("A_upload_child_B"), QStringLiteral("A/B.upload.resumedata")},
        {QStringLiteral("A_upload_child_B_upload_child_C"), QStringLiteral("A/B_upload_child_C.upload.resumedata")},
        {QString(), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("../escape"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("_upload_child_B"), QString()},
        {QStringLiteral("A_upload_child_"), QString()},
        {QStringLiteral("A_upload_child_../x"), QString()},
        {QStringLiteral("bad\nname"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        const std::optional<QString> path = store()->singleFileResumeDataPath(c.identifier);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(path);
        } else {
            ASSERT_TRUE(path);
            EXPECT_EQ(*path, root + QLatin1Char('/') + c.expected);
            EXPECT_TRUE(QFileInfo(QFileInfo(*path).path()).isDir());
        }
    }
    ASSERT_TRUE(store()->folderResumeDataPath(QStringLiteral("A")));
    EXPECT_EQ(*store()->folderResumeDataPath(QStringLiteral("A")), root + QStringLiteral("/A/main.folder.upload.resumedata"));
    EXPECT_FALSE(store()->folderResumeDataPath(QStringLiteral("..")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/escape")));
}

TEST_F(ResumeStoreTest, ASavedRecordLoadsBackWithoutCredentialsAndReadableByTheUserOnly)
{
    const qint64 size = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    const QString path = writeFile(QStringLiteral("big.bin"), size);
    for (const QString &identifier : {QStringLiteral("task-7"), QStringLiteral("folder-1_upload_child_file-9")}) {
        SCOPED_TRACE(identifier.toStdString());
        AFUploadResumeDataPtr record = validRecord(identifier, path);
        record->fileModificationTime = QFileInfo(path).lastModified();
        record->fileSHA1 = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
        record->uploadTarget = std::make_shared<AFUploadTarget>(QStringLiteral("U_1_5"), QStringLiteral("a/b"));
        record->ossParams = {{QStringLiteral("bucket"), QStringLiteral("bk")},
                             {QStringLiteral("object"), QStringLiteral("k/o.bin")},
                             {QStringLiteral("AccessKeyId"), QStringLiteral("STS.secret-id")},
                             {QStringLiteral("AccessKeySecret"), QStringLiteral("very-secret")},
                             {QStringLiteral("SecurityToken"), QStringLiteral("token-value")}};
        bool saved = false;
        bool done = false;
        store()->saveSingleFileResumeData(record, [&](bool success, const platform::OptionalError &) {
            saved = success;
            done = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        ASSERT_TRUE(saved);
        const QString file = *store()->singleFileResumeDataPath(identifier);
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        const QByteArray bytes = *platform::readWholeFile(file);
        for (const char *secret : {"very-secret", "token-value", "STS.secret-id"})
            EXPECT_FALSE(bytes.contains(secret)) << secret;

        const AFUploadResumeDataPtr loaded = load(identifier);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->uploadId, record->uploadId);
        EXPECT_EQ(loaded->uploadedETags, record->uploadedETags);
        EXPECT_EQ(loaded->currentSegment, 3);
        EXPECT_EQ(loaded->totalSize, size);
        EXPECT_EQ(loaded->fileSHA1, record->fileSHA1);
        ASSERT_TRUE(loaded->uploadTarget);
        EXPECT_EQ(loaded->uploadTarget->target(), QStringLiteral("U_1_5"));
        EXPECT_EQ(loaded->ossParams.value(QStringLiteral("object")), QStringLiteral("k/o.bin"));
        EXPECT_FALSE(loaded->ossParams.contains(QStringLiteral("AccessKeySecret")));
        EXPECT_TRUE(store()->hasValidSingleFileResumeData(identifier, path, size));
        EXPECT_FALSE(store()->hasValidSingleFileResumeData(identifier, path, size + 1));
    }
}

TEST_F(ResumeStoreTest, ASparseFileAbove4GiBKeepsItsSizeThroughTheRecord)
{
    const qint64 size = 5LL * 1024 * 1024 * 1024 + 7;
    const QString path = writeFile(QStringLiteral("sparse.bin"), size);
    ASSERT_EQ(QFileInfo(path).size(), size);
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("sparse.bin"), path, QStringLiteral("0"));
    task->setTotalSize(QFileInfo(path).size());
    auto record = store()->buildSingleFileResumeDataFromTask(task, QStringLiteral("UP"), {QStringLiteral("E1")}, 1, {}, nullptr,
                                                             QStringLiteral("AB"), AFUploadResumeData::kMinimumRecordedSegmentSize,
                                                             321, AFUploadResumeData::kMinimumRecordedSegmentSize);
    ASSERT_TRUE(record && record->isValidResumeData());
    store()->saveSingleFileResumeDataImmediately(record);
    const AFUploadResumeDataPtr loaded = load(task->taskID());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->totalSize, size);
    EXPECT_TRUE(store()->hasValidSingleFileResumeData(task->taskID(), path, size));
    EXPECT_FALSE(store()->hasValidSingleFileResumeData(task->taskID(), path, size & 0xffffffff));
}

TEST_F(ResumeStoreTest, ARecordThatCannotBeUsedCountsAsMissing)
{
    const QString path = writeFile(QStringLiteral("big.bin"), 10 * AFUploadResumeData::kMinimumRecordedSegmentSize);
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("t"), path));
    const QString file = *store()->singleFileResumeDataPath(QStringLiteral("t"));
    const QByteArray good = *platform::readWholeFile(file);
    AFUploadResumeDataPtr invalid = validRecord(QStringLiteral("t"), path);
    invalid->segmentSize = 1024;
    std::optional<platform::Error> archiveError;
    const QByteArray invalidBytes = platform::archivedData(*invalid, &archiveError);
    ASSERT_FALSE(invalidBytes.isEmpty());
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const QList<Case> cases{{"empty", QByteArray()},
                            {"truncated", good.left(good.size() / 2)},
                            {"zero-filled", QByteArray(good.size(), '\0')},
                            {"not valid", invalidBytes}};
    ASSERT_TRUE(load(QStringLiteral("t")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(platform::writeFileAtomically(file, c.bytes, 0600));
        platform::OptionalError error;
        EXPECT_FALSE(load(QStringLiteral("t"), &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadResumeManagerErrorDomain, AFUploadResumeErrorFileLoadFailed));
        EXPECT_EQ(error->localizedDescription, QStringLiteral("加载单文件断点续传数据失败"));
        EXPECT_FALSE(store()->hasValidSingleFileResumeData(QStringLiteral("t"), path, invalid->totalSize));
    }
}

TEST_F(ResumeStoreTest, RefusalsAnswerAtOnceAndTouchNoFile)
{
    store()->setResumeEnabled(false);
    bool called = false;
    store()->loadSingleFileResumeData(QStringLiteral("x"), [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &error) {
        called = true;
        EXPECT_FALSE(record);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadResumeManagerErrorDomain, AFUploadResumeErrorFileLoadRefused));
        EXPECT_EQ(error->localizedDescription, QStringLiteral("断点续传已禁用或任务ID无效"));
    });
    EXPECT_TRUE(called);
    called = false;
    store()->saveSingleFileResumeData(validRecord(), [&](bool success, const platform::OptionalError &error) {
        called = true;
        EXPECT_FALSE(success);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, AFUploadResumeErrorFileSaveRefused);
    });
    EXPECT_TRUE(called);
    called = false;
    store()->loadFolderResumeData(QStringLiteral("x"), [&](const AFFolderUploadResumeDataPtr &, const platform::OptionalError &error) {
        called = true;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, AFUploadResumeErrorFolderLoadRefused);
    });
    EXPECT_TRUE(called);
    store()->waitUntilIdle();
    EXPECT_TRUE(QDir(store()->resumeDataDirectory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ResumeStoreTest, RemovingATaskRemovesItsFolderRecordAndChildRecordsButNeverTheRoot)
{
    const QString path = writeFile(QStringLiteral("big.bin"), 10 * AFUploadResumeData::kMinimumRecordedSegmentSize);
    auto folder = std::make_shared<AFFolderUploadResumeData>();
    folder->taskID = QStringLiteral("F");
    folder->taskName = QStringLiteral("photos");
    folder->localPath = m_files->path();
    folder->childFiles = {QVariantMap{{QStringLiteral("fileID"), QStringLiteral("c1")}}};
    store()->saveFolderResumeDataImmediately(folder);
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("F_upload_child_c1"), path));
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("other"), path));
    EXPECT_TRUE(store()->hasValidFolderResumeData(QStringLiteral("F"), m_files->path()));
    const QString legacy = store()->resumeDataDirectory() + QStringLiteral("/G.upload.resumedata");
    ASSERT_FALSE(platform::writeFileAtomically(legacy, "old"));

    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../UploadResumeData")})
        store()->removeResumeDataForTask(bad);
    store()->removeResumeDataForTask(QStringLiteral("F"));
    store()->removeResumeDataForTask(QStringLiteral("G"));
    store()->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/F")));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/other/main.upload.resumedata")));
    EXPECT_FALSE(store()->hasValidFolderResumeData(QStringLiteral("F"), m_files->path()));
}

TEST_F(ResumeStoreTest, FolderRecordsRoundTripAndReportTheirProgress)
{
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("photos"), m_files->path(), QStringLiteral("77"), AFTransferTask::Folder);
    ASSERT_TRUE(task);
    task->setCompletedChildCount(1);
    task->setActiveChildCount(1);
    task->setChildFileStatus({{QStringLiteral("b"), 1}, {QStringLiteral("a"), 4}});
    AFFileNodeList files;
    for (const char *id : {"a", "b", "c", "d"})
        files << std::make_shared<AFFileNode>(QLatin1String(id), QStringLiteral("77"), QStringLiteral("n_%1").arg(QLatin1String(id)), false);
    auto folder = store()->buildFolderResumeDataFromTask(task, files, {}, QVariantMap{{QStringLiteral("x/y"), QStringLiteral("U_1_9")}});
    ASSERT_TRUE(folder);
    AFUploadResumeDataPtr running = validRecord(task->taskID() + QStringLiteral("_upload_child_b"));
    running->currentSegment = 5;
    running->uploadedETags = {"1", "2", "3", "4", "5"};
    folder->setResumeDataForFile(running, QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(folder->folderUploadProgress(), 0.375);
    EXPECT_EQ(folder->childFiles.first().toMap().value(QStringLiteral("remotePath")), QString(""));
    EXPECT_EQ(folder->childFiles.first().toMap().size(), 8);

    store()->saveFolderResumeDataImmediately(folder);
    bool done = false;
    AFFolderUploadResumeDataPtr loaded;
    store()->loadFolderResumeData(task->taskID(), [&](const AFFolderUploadResumeDataPtr &record, const platform::OptionalError &) {
        loaded = record;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->totalFileCount(), 4);
    EXPECT_EQ(loaded->targetCache().value(QStringLiteral("x/y")), QStringLiteral("U_1_9"));
    ASSERT_TRUE(loaded->resumeDataForFile(QStringLiteral("b")));
    EXPECT_EQ(loaded->resumeDataForFile(QStringLiteral("b"))->currentSegment, 5);
    EXPECT_DOUBLE_EQ(loaded->folderUploadProgress(), 0.375);
    EXPECT_TRUE(loaded->description().contains(QStringLiteral("taskName=photos, progress=37.5%, files=4, completed=1, failed=0, active=1")));
}

TEST_F(ResumeStoreTest, ChildRecordsAreWrittenWithoutSyncsAndTheRecordsThatCarryThemWithThem)
{
    // A folder's record carries its children's records and is synced; a child record is replaced
    // whole but not synced on its own. Every write is still complete on disk when the save returns.
    const QString path = writeFile(QStringLiteral("big.bin"), 10 * AFUploadResumeData::kMinimumRecordedSegmentSize);
    std::mutex mutex;
    QList<platform::AtomicWriteStep> steps;
    QTemporaryDir root;
    auto own = std::make_shared<AFUploadResumeManager>(root.path(), [&](platform::AtomicWriteStep step) {
        std::lock_guard lock(mutex);
        steps << step;
        return false;
    });
    using Step = platform::AtomicWriteStep;
    const QList<Step> synced{Step::Write, Step::Sync, Step::Rename, Step::SyncFolder};
    const QList<Step> unsynced{Step::Write, Step::Rename};
    struct Case {
        const char *what;
        std::function<void()> save;
        QString file;
        QList<Step> expected;
    };
    auto folder = std::make_shared<AFFolderUploadResumeData>();
    folder->taskID = QStringLiteral("F");
    folder->taskName = QStringLiteral("photos");
    folder->localPath = m_files->path();
    folder->childFiles = {QVariantMap{{QStringLiteral("fileID"), QStringLiteral("c1")}}};
    const QList<Case> cases{
        {"a file upload's record",
         [&] { own->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("T"), path)); },
         QStringLiteral("T/main.upload.resumedata"), synced},
        {"a folder's record", [&] { own->saveFolderResumeDataImmediately(folder); },
         QStringLiteral("F/main.folder.upload.resumedata"), synced},
        {"a child's record, saved at once",
         [&] { own->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("F_upload_child_c1"), path)); },
         QStringLiteral("F/c1.upload.resumedata"), unsynced},
        {"a child's record, queued",
         [&] {
             own->saveSingleFileResumeData(validRecord(QStringLiteral("F_upload_child_c2"), path), nullptr);
             own->waitUntilIdle();
         },
         QStringLiteral("F/c2.upload.resumedata"), unsynced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            steps.clear();
        }
        c.save();
        std::lock_guard lock(mutex);
        EXPECT_EQ(steps, c.expected);
        EXPECT_TRUE(QFileInfo(root.filePath(c.file)).size() > 0);
    }
    // The unsynced child record reads back as saved.
    bool done = false;
    AFUploadResumeDataPtr loaded;
    own->loadSingleFileResumeData(QStringLiteral("F_upload_child_c1"), [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &) {
        loaded = record;
        done = true;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->uploadId, QStringLiteral("UP1"));
    own->waitUntilIdle();
}

} // namespace

TEST_F(ResumeStoreTest, AFolderFileListKeptApartReadsBackOnlyWhenItIsTheListTheRecordCounts)
{
    // The list is written once in its own file and each record after carries only its length; a
    // record with the list inside (as earlier saves wrote it) still reads as it did.
    const QString taskID = QStringLiteral("F");
    const QString folderPath = store()->resumeDataDirectory() + QStringLiteral("/F");
    const auto node = [](const char *id) {
        return QVariant(QVariantMap{{QStringLiteral("fileID"), QLatin1String(id)}, {QStringLiteral("fileSize"), 7}});
    };
    const QVariantList two{node("c1"), node("c2")};
    struct Case {
        const char *what;
        bool keptApart;
        std::function<void()> listOnDisk; // nothing, or what the list file holds
        qsizetype files;                  // files of the record read back, -1: no record
        bool onlyCount;                   // the record is written knowing the list's length only
    };
    const QList<Case> cases{
        {"the list inside the record", false, [] {}, 2, false},
        {"the list apart", true, [&] { EXPECT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two)); }, 2, false},
        {"the list apart, its length alone in memory", true,
         [&] { EXPECT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two)); }, 2, true},
        {"the list apart never written", true, [] {}, -1, false},
        {"a list of another length", true,
         [&] { EXPECT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two + QVariantList{node("c3")})); }, -1, false},
        {"a list of another length, its length alone in memory", true,
         [&] { EXPECT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two + QVariantList{node("c3")})); }, -1, true},
        {"a damaged list", true,
         [&] { ASSERT_FALSE(platform::writeFileAtomically(folderPath + QStringLiteral("/child.files"), "bplist00 cut")); }, -1,
         false},
        {"a list of another kind", true,
         [&] {
             ASSERT_FALSE(platform::writeFileAtomically(folderPath + QStringLiteral("/child.files"),
                                                        platform::archivedData(QVariant(QVariantMap{{"c1", 1}, {"c2", 2}}))));
         },
         -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store()->removeResumeDataForTask(taskID);
        store()->waitUntilIdle();
        auto folder = std::make_shared<AFFolderUploadResumeData>();
        folder->taskID = taskID;
        folder->taskName = QStringLiteral("photos");
        folder->localPath = m_files->path();
        folder->childFiles = c.onlyCount ? QVariantList() : two;
        folder->childFileCount = c.onlyCount ? two.size() : 0;
        folder->childFilesKeptApart = c.keptApart;
        folder->setChildFileStatus({{QStringLiteral("c1"), 4}});
        QDir().mkpath(folderPath);
        c.listOnDisk();
        store()->saveFolderResumeDataImmediately(folder);

        // What the record itself holds: the list, or only its length.
        const auto bytes = platform::readWholeFile(folderPath + QStringLiteral("/main.folder.upload.resumedata"));
        ASSERT_TRUE(bytes);
        const auto raw = platform::unarchivedObjectOfClass<AFFolderUploadResumeData>(
            *bytes, {AFFolderUploadResumeData::archiveClassName()});
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->childFiles.size(), c.keptApart ? 0 : 2);
        EXPECT_EQ(raw->childFileCount, c.keptApart ? 2 : 0);

        bool done = false;
        AFFolderUploadResumeDataPtr loaded;
        store()->loadFolderResumeData(taskID, [&](const AFFolderUploadResumeDataPtr &record, const platform::OptionalError &) {
            loaded = record;
            done = true;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        EXPECT_EQ(store()->hasValidFolderResumeData(taskID, m_files->path()), c.files >= 0);
        ASSERT_EQ(bool(loaded), c.files >= 0);
        if (!loaded)
            continue;
        EXPECT_EQ(loaded->childFiles, two);
        EXPECT_EQ(loaded->childFileStatus().value(QStringLiteral("c1")).toLongLong(), 4);
    }

    // The list goes with the record it belongs to.
    ASSERT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two));
    store()->deleteFolderResumeData(taskID);
    store()->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(folderPath + QStringLiteral("/child.files")));
    EXPECT_FALSE(QFileInfo::exists(folderPath + QStringLiteral("/main.folder.upload.resumedata")));
}

TEST_F(ResumeStoreTest, AFolderFileListFromCompactEntriesIsTheListOfItsDictionaries)
{
    // A large folder's list, archived into its file entry by entry (and in pieces), reads back as
    // the dictionaries of its records.
    const QString taskID = QStringLiteral("G");
    AFFileNodeList nodes;
    std::vector<AFUploadResumeManager::FileListEntry> entries;
    for (int i = 0; i < 6000; ++i) {
        auto node = AFFileNode::create(i % 2 ? QStringLiteral("id%1").arg(i) : QString(), QStringLiteral("P%1").arg(i % 10),
                                       QStringLiteral("文件 %1.bin").arg(i));
        node->setFileSize(4096 + i);
        node->setRemotePath(QStringLiteral("/Bench/d%1/f%2.bin").arg(i % 10).arg(i));
        nodes.append(node);
        entries.push_back(AFUploadResumeManager::fileListEntry(*node));
    }
    ASSERT_TRUE(store()->saveFolderChildFilesImmediately(taskID, entries));
    const auto bytes = platform::readWholeFile(store()->resumeDataDirectory() + QStringLiteral("/G/child.files"));
    ASSERT_TRUE(bytes);
    std::optional<platform::Error> error;
    const QVariant list = platform::unarchivedValue(
        *bytes, {QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSNumber")},
        &error);
    ASSERT_FALSE(error);
    EXPECT_EQ(list.toList(), AFUploadResumeManager::serializeFileNodes(nodes));
    // No list, no file: the record carries the empty list.
    EXPECT_FALSE(store()->saveFolderChildFilesImmediately(QStringLiteral("H"), std::vector<AFUploadResumeManager::FileListEntry>{}));
    EXPECT_FALSE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/H/child.files")));
}

TEST_F(ResumeStoreTest, WhatWaitsForTheQueuedSavesFindsThemWrittenOnTheMainThread)
{
    // Asked on the main thread with nothing queued, the saves are written already and the work
    // runs before the call returns; otherwise it runs on the main queue after them.
    struct Case {
        const char *what;
        bool saveFirst;
        bool fromWorker;
    };
    const Case cases[] = {
        {"nothing queued, asked on the main thread", false, false},
        {"a save queued, asked on the main thread", true, false},
        {"a save queued, asked from another thread", true, true},
        {"nothing queued, asked from another thread", false, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store()->waitUntilIdle();
        const QString identifier = QStringLiteral("task-after-%1").arg(++round);
        const QString path = *store()->singleFileResumeDataPath(identifier);
        if (c.saveFirst)
            store()->saveSingleFileResumeData(validRecord(identifier), nullptr);
        bool ran = false, onMain = false, written = false, returned = false, ranBeforeReturn = false;
        const auto completion = [&] {
            ran = true;
            onMain = platform::isMainThread();
            written = !c.saveFirst || QFileInfo::exists(path);
            ranBeforeReturn = !returned;
        };
        if (c.fromWorker) {
            std::thread worker([&] { store()->afterQueuedSaves(completion); });
            worker.join();
        } else {
            store()->afterQueuedSaves(completion);
        }
        returned = true;
        if (!c.saveFirst && !c.fromWorker) {
            EXPECT_TRUE(ranBeforeReturn);
        }
        if (c.fromWorker) {
            EXPECT_FALSE(ranBeforeReturn) << "another thread's work waits for the main queue";
        }
        ASSERT_TRUE(tests::spinUntil([&] { return ran; }));
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(written);
    }
}

TEST_F(ResumeStoreTest, AnIdleStoreWritesAChildRecordOrRemovesARecordBeforeTheCallReturnsAndABusyOneKeepsTheOrder)
{
    // Behind work of the queue, a save or removal waits its turn, in the order asked; with the
    // queue idle the caller does it at once (a child of a folder needs no worker per file).
    struct Case {
        const char *what;
        bool busy;
        bool child;
        std::optional<bool> writtenAtOnce; // whether the file stands when the save returns, when known
    };
    const Case cases[] = {
        {"a child's record, idle", false, true, true},
        {"a child's record, behind other work", true, true, false},
        {"a file task's record (synced), behind other work", true, false, false},
        {"a file task's record (synced), idle: a worker writes it", false, false, std::nullopt},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store()->waitUntilIdle();
        ++round;
        const QString identifier = c.child ? QStringLiteral("folder-%1%2file-%1").arg(round).arg(AFUploadResumeManager::kChildSeparator)
                                           : QStringLiteral("file-task-%1").arg(round);
        const QString path = *store()->singleFileResumeDataPath(identifier);
        platform::Semaphore release;
        if (c.busy) {
            store()->serialQueue()->async([&release] {
                platform::BlockingWaitScope waiting;
                release.wait();
            });
        }
        store()->saveSingleFileResumeData(validRecord(identifier), nullptr);
        if (c.writtenAtOnce) {
            EXPECT_EQ(QFileInfo::exists(path), *c.writtenAtOnce);
        }
        store()->deleteSingleFileResumeData(identifier);
        if (!c.busy && c.child) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "removed before the call returned";
        }
        if (c.busy)
            release.signal();
        store()->waitUntilIdle();
        EXPECT_FALSE(QFileInfo::exists(path)) << "the removal came after the save";
        EXPECT_FALSE(load(identifier)) << "and nothing loads";
    }
}
