// The resume records of uploads and their store on disk: validity, compatibility, paths, the
// atomic user-only files, refusals, and records that cannot be used.
#include "tests/upload/resume_store_fixture.h"

#include "platform/file_util.h"
#include "platform/standard_paths.h"
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

using namespace resumestoretest;

namespace {

// Each row takes a fresh valid record, changes it in place and asks for the verdict, so no change
// carries over to the next row. The text of a record is checked at the end.
TEST(UploadResumeRecordTest, ValidityFollowsItsRulesInOrder)
{
    struct Case {
        const char *what;
        std::function<void(AFUploadResumeData &)> change;
        bool valid;
    };
    // The smallest part size that a valid record may state. The valid record plans ten such parts,
    // 160 MiB, with three of them done.
    const qint64 mib16 = AFUploadResumeData::kMinimumRecordedSegmentSize;
    // A part size of 0 stands for "not recorded" and passes, while 1 byte or 8 MiB is a recorded
    // size below the minimum and fails. The upload ID is needed only once a part is done: the row
    // with one part keeps its tag and count in step, so the missing ID is what fails it. In the
    // last row, 11 parts of 16 MiB make 176 MiB, more than the 160 MiB of the file.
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
    // Three of ten parts give 0.3, which the description prints as 30.0% with one decimal.
    EXPECT_DOUBLE_EQ(record->uploadProgress(), 0.3);
    EXPECT_TRUE(record->description().contains(QStringLiteral("fileName=f.bin, progress=30.0%, segments=3/10, uploadId=UP1")))
        << record->description().toStdString();
    record->uploadId.clear();
    // An empty upload ID is printed as (null). The check also fixes the ID as the last item of the
    // description.
    EXPECT_TRUE(record->description().endsWith(QStringLiteral("uploadId=(null)")));
}

// The real file on disk and the path asked for stay the same in the table; the rows vary the
// record and the size asked for.
TEST_F(ResumeStoreTest, CompatibilityNeedsTheSamePathSizeAndModificationTime)
{
    const qint64 size = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    const QString path = writeFile(QStringLiteral("big.bin"), size);
    const QDateTime modified = QFileInfo(path).lastModified();
    // The default QDateTime is invalid and stands for a record that holds no modification time.
    struct Case {
        const char *what;
        QString recordPath;
        qint64 askedSize;
        QDateTime recordedTime;
        bool compatible;
    };
    // Without a recorded time only path and size decide, so the first row passes. In the third row
    // the record's time lies 30 seconds before that of the file, which means the file was written
    // after the record was made.
    const QList<Case> cases{
        {"same file, no time recorded", path, size, {}, true},
        {"same file and time", path, size, modified, true},
        {"file changed after the record", path, size, modified.addSecs(-30), false},
        {"another size", path, size + 1, {}, false},
        {"another path asked", path + QStringLiteral("x"), size, {}, false},
    };
    // Path and size agree with the record here, but there is no such file on disk, and that alone
    // makes it incompatible.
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
    // An identifier is split at its first "_upload_child_": what stands before names the folder
    // and the rest names the file, so the third row gives folder A and file B_upload_child_C.
    // Without that marker the file is called main. An empty part on either side is refused, and so
    // is a part with a separator, dot-dot or a control character.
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
            // The inner path() gives the folder of the record. It must exist once the path has
            // been handed out, so that a caller can write there directly.
            EXPECT_TRUE(QFileInfo(QFileInfo(*path).path()).isDir());
        }
    }
    ASSERT_TRUE(store()->folderResumeDataPath(QStringLiteral("A")));
    // The folder record lies in the same task folder as main.upload.resumedata, under its own
    // name, so the two do not overwrite each other.
    EXPECT_EQ(*store()->folderResumeDataPath(QStringLiteral("A")), root + QStringLiteral("/A/main.folder.upload.resumedata"));
    EXPECT_FALSE(store()->folderResumeDataPath(QStringLiteral("..")));
    // "../escape" would have landed beside the root; the refusal must come before any folder is
    // made.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root).path() + QStringLiteral("/escape")));
}

TEST_F(ResumeStoreTest, ASavedRecordLoadsBackWithoutCredentialsAndReadableByTheUserOnly)
{
    const qint64 size = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    const QString path = writeFile(QStringLiteral("big.bin"), size);
    // Covers both layouts, a record of its own in task-7 and a child record in folder-1.
    for (const QString &identifier : {QStringLiteral("task-7"), QStringLiteral("folder-1_upload_child_file-9")}) {
        SCOPED_TRACE(identifier.toStdString());
        AFUploadResumeDataPtr record = validRecord(identifier, path);
        // With the time recorded, the check at the end of the loop passes only if it survives
        // saving and loading unchanged enough to match the file.
        record->fileModificationTime = QFileInfo(path).lastModified();
        record->fileSHA1 = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
        record->uploadTarget = std::make_shared<AFUploadTarget>(QStringLiteral("U_1_5"), QStringLiteral("a/b"));
        // Mixes what is needed to find the object again with the credentials. Bucket and object
        // may be kept; the key ID, the secret and the token must not reach the disk.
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
        // An accepted save answers later through the main loop, unlike the refusals, which answer
        // during the call.
        ASSERT_TRUE(tests::spinUntil([&] { return done; }));
        ASSERT_TRUE(saved);
        const QString file = *store()->singleFileResumeDataPath(identifier);
        // Neither group nor others may read or write the file; the mask leaves the owner's own
        // bits out of the comparison.
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        // Reads the raw file and not the loaded record, because loading could drop the credentials
        // itself and hide that they had been written.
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
        // The object name above is kept while the secret is gone: the parameters are filtered and
        // not dropped as a whole.
        EXPECT_FALSE(loaded->ossParams.contains(QStringLiteral("AccessKeySecret")));
        EXPECT_TRUE(store()->hasValidSingleFileResumeData(identifier, path, size));
        // One byte more than recorded is enough for the record to be no longer usable for the
        // file.
        EXPECT_FALSE(store()->hasValidSingleFileResumeData(identifier, path, size + 1));
    }
}

// Guards against a size that is cut to 32 bits somewhere between the task, the record and its
// file.
TEST_F(ResumeStoreTest, ASparseFileAbove4GiBKeepsItsSizeThroughTheRecord)
{
    // 5 GiB and 7 bytes, 5368709127. The low 32 bits of it are 1073741831, still a plausible size,
    // so a cut would not stand out without the comparison below.
    const qint64 size = 5LL * 1024 * 1024 * 1024 + 7;
    const QString path = writeFile(QStringLiteral("sparse.bin"), size);
    // Makes sure the file system really reports the full size before the rest relies on it.
    ASSERT_EQ(QFileInfo(path).size(), size);
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("sparse.bin"), path, QStringLiteral("0"));
    task->setTotalSize(QFileInfo(path).size());
    auto record = store()->buildSingleFileResumeDataFromTask(task, QStringLiteral("UP"), {QStringLiteral("E1")}, 1, {}, nullptr,
                                                             QStringLiteral("AB"), AFUploadResumeData::kMinimumRecordedSegmentSize,
                                                             321, AFUploadResumeData::kMinimumRecordedSegmentSize);
    ASSERT_TRUE(record && record->isValidResumeData());
    // Takes no callback; the load right after it must already find the record.
    store()->saveSingleFileResumeDataImmediately(record);
    const AFUploadResumeDataPtr loaded = load(task->taskID());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->totalSize, size);
    EXPECT_TRUE(store()->hasValidSingleFileResumeData(task->taskID(), path, size));
    // Asks with the size cut to its low 32 bits, which must not match the full size in the record.
    EXPECT_FALSE(store()->hasValidSingleFileResumeData(task->taskID(), path, size & 0xffffffff));
}

TEST_F(ResumeStoreTest, ARecordThatCannotBeUsedCountsAsMissing)
{
    const QString path = writeFile(QStringLiteral("big.bin"), 10 * AFUploadResumeData::kMinimumRecordedSegmentSize);
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("t"), path));
    const QString file = *store()->singleFileResumeDataPath(QStringLiteral("t"));
    const QByteArray good = *platform::readWholeFile(file);
    // Part size 1024 is below the minimum, so this record can be archived and read back but fails
    // its validity check. It covers the case where decoding succeeds and the content is still
    // refused.
    AFUploadResumeDataPtr invalid = validRecord(QStringLiteral("t"), path);
    invalid->segmentSize = 1024;
    std::optional<platform::Error> archiveError;
    // Archived directly and not through the store, so that the test can put the bytes of an
    // invalid record in place itself.
    const QByteArray invalidBytes = platform::archivedData(*invalid, &archiveError);
    // Empty bytes would turn the last row into a repeat of the first.
    ASSERT_FALSE(invalidBytes.isEmpty());
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const QList<Case> cases{{"empty", QByteArray()},
                            {"truncated", good.left(good.size() / 2)},
                            {"zero-filled", QByteArray(good.size(), '\0')},
                            {"not valid", invalidBytes}};
    // The untouched record loads, so the failures in the loop come from the bytes written there.
    ASSERT_TRUE(load(QStringLiteral("t")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Returns an error on failure, so false means the write went well. Mode 0600 keeps the
        // file as private as the store's own.
        ASSERT_FALSE(platform::writeFileAtomically(file, c.bytes, 0600));
        platform::OptionalError error;
        EXPECT_FALSE(load(QStringLiteral("t"), &error));
        ASSERT_TRUE(error);
        // A damaged record is reported as a failed load, a different code from the one for a
        // refused request, so callers can tell the two apart.
        EXPECT_TRUE(error->is(AFUploadResumeManagerErrorDomain, AFUploadResumeErrorFileLoadFailed));
        EXPECT_EQ(error->localizedDescription, QStringLiteral("加载单文件断点续传数据失败"));
        // Path and size are those of the real file, so only the unusable record can make the
        // answer false.
        EXPECT_FALSE(store()->hasValidSingleFileResumeData(QStringLiteral("t"), path, invalid->totalSize));
    }
}

TEST_F(ResumeStoreTest, RefusalsAnswerAtOnceAndTouchNoFile)
{
    // From here on, saving and loading are refused for identifiers that are otherwise fine.
    store()->setResumeEnabled(false);
    bool called = false;
    store()->loadSingleFileResumeData(QStringLiteral("x"), [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &error) {
        // Set before the assertions, because a failed ASSERT leaves the lambda early and the check
        // after the call would then also complain that it was not called.
        called = true;
        EXPECT_FALSE(record);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadResumeManagerErrorDomain, AFUploadResumeErrorFileLoadRefused));
        EXPECT_EQ(error->localizedDescription, QStringLiteral("断点续传已禁用或任务ID无效"));
    });
    // Checked without spinning the main loop: the refusal has to arrive before the call returns.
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
    // Waits so that any work queued despite the refusal would have reached the disk before the
    // folder is listed.
    store()->waitUntilIdle();
    // The dot entries are left out, since they would keep the list from being empty.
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
    // Stored as F/c1.upload.resumedata, next to the folder record, so removing F has to take both.
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("F_upload_child_c1"), path));
    // Belongs to another task and must survive all the removals below.
    store()->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("other"), path));
    // Shows that the record is valid before the removal, which gives the same question at the end
    // its meaning.
    EXPECT_TRUE(store()->hasValidFolderResumeData(QStringLiteral("F"), m_files->path()));
    // A record that lies directly in the root instead of in a task folder. Removing task G must
    // find it by its name; its content "old" is not a record at all.
    const QString legacy = store()->resumeDataDirectory() + QStringLiteral("/G.upload.resumedata");
    ASSERT_FALSE(platform::writeFileAtomically(legacy, "old"));

    // Joined to the root, these would name the root itself or its parent: "../UploadResumeData"
    // goes up and straight back down into the root. Each must be ignored and not removed.
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../UploadResumeData")})
        store()->removeResumeDataForTask(bad);
    store()->removeResumeDataForTask(QStringLiteral("F"));
    store()->removeResumeDataForTask(QStringLiteral("G"));
    // The removals report nothing back, so the disk is looked at only when the store is idle.
    store()->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/F")));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // This file is the proof that neither a bad identifier nor the removal of F and G took the
    // root with it.
    EXPECT_TRUE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/other/main.upload.resumedata")));
    EXPECT_FALSE(store()->hasValidFolderResumeData(QStringLiteral("F"), m_files->path()));
}

} // namespace
