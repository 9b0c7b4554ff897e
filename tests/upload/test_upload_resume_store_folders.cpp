// The folder records of the resume store: their round trip and progress, the writes that are
// synced and those that are not, and the folder's file list kept in a file of its own.
#include "tests/upload/resume_store_fixture.h"

#include "platform/file_util.h"
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <mutex>
#include <optional>
#include <vector>

using namespace resumestoretest;

namespace {

// Saves records through the fixture's store, or through a private AFUploadResumeManager on a
// temporary directory, then checks them both by loading them back and by looking at the files on
// disk. A child's identifier such as F_upload_child_c1 lands in F/c1.upload.resumedata, beside the
// folder's own main.folder.upload.resumedata and, when the list is kept apart, child.files. Folder
// loads answer through a callback, so the tests spin the main loop until it has run. Queued saves
// and removals need waitUntilIdle before the disk is inspected.
TEST_F(ResumeStoreTest, FolderRecordsRoundTripAndReportTheirProgress)
{
    auto task = AFTransferTask::uploadTaskWithName(QStringLiteral("photos"), m_files->path(), QStringLiteral("77"), AFTransferTask::Folder);
    ASSERT_TRUE(task);
    task->setCompletedChildCount(1);
    task->setActiveChildCount(1);
    // Only a and b get a status; c and d stay without one, yet they still count among the four
    // files that progress is divided by.
    task->setChildFileStatus({{QStringLiteral("b"), 1}, {QStringLiteral("a"), 4}});
    AFFileNodeList files;
    for (const char *id : {"a", "b", "c", "d"})
        files << std::make_shared<AFFileNode>(QLatin1String(id), QStringLiteral("77"), QStringLiteral("n_%1").arg(QLatin1String(id)), false);
    auto folder = store()->buildFolderResumeDataFromTask(task, files, {}, QVariantMap{{QStringLiteral("x/y"), QStringLiteral("U_1_9")}});
    ASSERT_TRUE(folder);
    // The child's identifier is the folder task's ID, the _upload_child_ separator and the file's
    // ID, the form by which the store tells a child's record from that of a file uploaded on its
    // own.
    AFUploadResumeDataPtr running = validRecord(task->taskID() + QStringLiteral("_upload_child_b"));
    running->currentSegment = 5;
    running->uploadedETags = {"1", "2", "3", "4", "5"};
    folder->setResumeDataForFile(running, QStringLiteral("b"));
    // Over four files, 0.375 is the worth of one and a half: one for the completed child and a
    // half for b with its five segments, (1 + 0.5) / 4.
    EXPECT_DOUBLE_EQ(folder->folderUploadProgress(), 0.375);
    EXPECT_EQ(folder->childFiles.first().toMap().value(QStringLiteral("remotePath")), QString(""));
    // No remote path was set on the nodes, yet the entry still has the key with an empty string.
    // The count of eight fails if a key is added or dropped, which would change what is stored on
    // disk.
    EXPECT_EQ(folder->childFiles.first().toMap().size(), 8);

    store()->saveFolderResumeDataImmediately(folder);
    bool done = false;
    AFFolderUploadResumeDataPtr loaded;
    // The callback fills locals by reference, and the loop below must run until it has been called
    // before they are read.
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
    // Progress is worked out again from the loaded record, so equality with the value before the
    // save shows that the statuses, the file list and b's own record all survived.
    EXPECT_DOUBLE_EQ(loaded->folderUploadProgress(), 0.375);
    EXPECT_TRUE(loaded->description().contains(QStringLiteral("taskName=photos, progress=37.5%, files=4, completed=1, failed=0, active=1")));
}

TEST_F(ResumeStoreTest, ChildRecordsAreWrittenWithoutSyncsAndTheRecordsThatCarryThemWithThem)
{
    // A folder's record carries its children's records and is synced; a child record is replaced
    // whole but not synced on its own. Every write is still complete on disk when the save returns.
    const QString path = writeFile(QStringLiteral("big.bin"), 10 * AFUploadResumeData::kMinimumRecordedSegmentSize);
    // The step hook runs on whichever thread does the write, which for a queued save may be a
    // worker, so the list it appends to is guarded.
    std::mutex mutex;
    QList<platform::AtomicWriteStep> steps;
    QTemporaryDir root;
    // The hook is told of each step of an atomic write. It returns false throughout, and the
    // writes run to their end.
    auto own = std::make_shared<AFUploadResumeManager>(root.path(), [&](platform::AtomicWriteStep step) {
        std::lock_guard lock(mutex);
        steps << step;
        return false;
    });
    using Step = platform::AtomicWriteStep;
    // Syncing before the rename keeps the final name from pointing at data that has not reached
    // the disk, and syncing the folder afterwards makes the rename itself last. Without the syncs,
    // the rename still replaces the old record whole, but a power loss may undo it.
    const QList<Step> synced{Step::Write, Step::Sync, Step::Rename, Step::SyncFolder};
    const QList<Step> unsynced{Step::Write, Step::Rename};
    // The steps are compared as soon as save returns, so a case that queues its write has to wait
    // for it inside save. The file is relative to the manager's root.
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
             // Without this wait the steps could be compared before the queued write has taken
             // them.
             own->waitUntilIdle();
         },
         QStringLiteral("F/c2.upload.resumedata"), unsynced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The lock is let go before the save, because the hook takes the same mutex; holding
            // it across a write on this thread would deadlock.
            std::lock_guard lock(mutex);
            steps.clear();
        }
        c.save();
        std::lock_guard lock(mutex);
        EXPECT_EQ(steps, c.expected);
        // QFileInfo gives a size of 0 for a file that is not there, so this checks both that the
        // record exists and that it has content.
        EXPECT_TRUE(QFileInfo(root.filePath(c.file)).size() > 0);
    }
    // The unsynced child record reads back as saved.
    const AFUploadResumeDataPtr loaded = load(*own, QStringLiteral("F_upload_child_c1"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->uploadId, QStringLiteral("UP1"));
    // The hook refers to the mutex and the list on this stack, so no work may be left in the queue
    // when the test ends.
    own->waitUntilIdle();
}

TEST_F(ResumeStoreTest, AFolderTasksRecordsReuseTheFilesOfTheOnesRemovedAndLeaveNothingWhenTheFolderEnds)
{
    const QString path = writeFile(QStringLiteral("small.bin"), 4096);
    QTemporaryDir root;
    auto own = std::make_shared<AFUploadResumeManager>(root.path());
    // The inode number tells a reused file from a new one, since a rename keeps it. A file that
    // cannot be read gives 0, and the check that the first number is not 0 keeps two missing files
    // from passing as a match.
    auto inodeOf = [&](const QString &file) {
        struct stat st {};
        return ::lstat(QFile::encodeName(root.filePath(file)).constData(), &st) == 0 ? quint64(st.st_ino) : quint64(0);
    };
    // Hidden and system entries are listed too, so a spare under a dotted name cannot go
    // unnoticed. A folder that no longer exists also gives an empty list.
    auto entriesOf = [&](const QString &folder) {
        return QDir(root.filePath(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    };

    own->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("F_upload_child_c1"), path));
    const quint64 first = inodeOf(QStringLiteral("F/c1.upload.resumedata"));
    ASSERT_NE(first, 0u);
    // Removing a child's record leaves its file behind as a spare, and the next child saved in
    // that folder takes it over. The name c1 must be gone while its inode turns up again under c2.
    own->deleteSingleFileResumeData(QStringLiteral("F_upload_child_c1"));
    own->saveSingleFileResumeData(validRecord(QStringLiteral("F_upload_child_c2"), path), nullptr);
    own->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("F/c1.upload.resumedata"))));
    EXPECT_EQ(inodeOf(QStringLiteral("F/c2.upload.resumedata")), first) << "the removed child's file was not reused";
    const AFUploadResumeDataPtr loaded = load(*own, QStringLiteral("F_upload_child_c2"));
    ASSERT_TRUE(loaded);
    // The reused file held c1's record before, so reading c2's identifier back shows that the old
    // content was replaced.
    EXPECT_EQ(loaded->taskID, QStringLiteral("F_upload_child_c2"));
    EXPECT_EQ(own->childRecordKeys(QStringLiteral("F")), QSet<QString>{QStringLiteral("c2")}) << "a spare is not a child's record";

    // A file upload's record is removed as before: its folder keeps nothing to reuse.
    own->saveSingleFileResumeDataImmediately(validRecord(QStringLiteral("T"), path));
    own->deleteSingleFileResumeData(QStringLiteral("T"));
    own->waitUntilIdle();
    EXPECT_TRUE(entriesOf(QStringLiteral("T")).isEmpty()) << entriesOf(QStringLiteral("T")).join(u' ').toStdString();

    // The folder's end takes its spares with its records.
    auto folder = std::make_shared<AFFolderUploadResumeData>();
    folder->taskID = QStringLiteral("F");
    folder->taskName = QStringLiteral("photos");
    folder->localPath = m_files->path();
    folder->childFiles = {QVariantMap{{QStringLiteral("fileID"), QStringLiteral("c2")}}};
    own->saveFolderResumeDataImmediately(folder);
    // The second save replaces a record that already stands instead of creating one. Together with
    // c2's removal below, this gives the folder leftovers of both kinds of record to clear at its
    // end.
    own->saveFolderResumeDataImmediately(folder);
    own->deleteSingleFileResumeData(QStringLiteral("F_upload_child_c2"));
    own->deleteFolderResumeData(QStringLiteral("F"));
    own->waitUntilIdle();
    EXPECT_TRUE(entriesOf(QStringLiteral("F")).isEmpty()) << entriesOf(QStringLiteral("F")).join(u' ').toStdString();
}

TEST_F(ResumeStoreTest, AFolderFileListKeptApartReadsBackOnlyWhenItIsTheListTheRecordCounts)
{
    // The list is written once in its own file and each record after carries only its length; a
    // record with the list inside (as earlier saves wrote it) still reads as it did.
    const QString taskID = QStringLiteral("F");
    const QString folderPath = store()->resumeDataDirectory() + QStringLiteral("/F");
    // Builds a list entry with just an ID and a size; the size is a number so that the round trip
    // covers more than strings.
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
             // This archive is sound and has two entries, the very count the record expects, but
             // it is a dictionary and not an array. The count alone must not be enough to accept
             // it.
             ASSERT_FALSE(platform::writeFileAtomically(folderPath + QStringLiteral("/child.files"),
                                                        platform::archivedData(QVariant(QVariantMap{{"c1", 1}, {"c2", 2}}))));
         },
         -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. Otherwise the case whose list was never written
        // would find an earlier case's list of the right length and load.
        store()->removeResumeDataForTask(taskID);
        store()->waitUntilIdle();
        auto folder = std::make_shared<AFFolderUploadResumeData>();
        folder->taskID = taskID;
        folder->taskName = QStringLiteral("photos");
        folder->localPath = m_files->path();
        folder->childFiles = c.onlyCount ? QVariantList() : two;
        // The count is set only when the list is absent from memory. With the list present it
        // stays 0, and saving a record kept apart has to take the length, 2, from the list itself.
        folder->childFileCount = c.onlyCount ? two.size() : 0;
        folder->childFilesKeptApart = c.keptApart;
        folder->setChildFileStatus({{QStringLiteral("c1"), 4}});
        // Two of the cases write child.files directly and not through the store, so the folder has
        // to exist before they run.
        QDir().mkpath(folderPath);
        c.listOnDisk();
        store()->saveFolderResumeDataImmediately(folder);

        // What the record itself holds: the list, or only its length.
        const auto bytes = platform::readWholeFile(folderPath + QStringLiteral("/main.folder.upload.resumedata"));
        ASSERT_TRUE(bytes);
        // Unarchiving the bytes directly goes round the store's loading, which would put the
        // separate list back into the record and hide what the file really holds.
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
        // The quick validity check has to agree with the full load, or a folder could be offered
        // for resuming and then fail to load.
        EXPECT_EQ(store()->hasValidFolderResumeData(taskID, m_files->path()), c.files >= 0);
        ASSERT_EQ(bool(loaded), c.files >= 0);
        if (!loaded)
            continue;
        // The caller gets the full list either way and need not know whether it came from the
        // record or from child.files.
        EXPECT_EQ(loaded->childFiles, two);
        EXPECT_EQ(loaded->childFileStatus().value(QStringLiteral("c1")).toLongLong(), 4);
    }

    // The list goes with the record it belongs to.
    ASSERT_TRUE(store()->saveFolderChildFilesImmediately(taskID, two));
    store()->deleteFolderResumeData(taskID);
    store()->waitUntilIdle();
    // A list left behind could be taken for that of a later record with the same task ID and the
    // same number of files.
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
        // Odd entries get an ID and even ones an empty one: i = 3 gives id3 under P3, with size
        // 4099 and path /Bench/d3/f3.bin. Sizes and names differ from entry to entry, so a lost or
        // swapped one shows, and the names include text outside ASCII.
        auto node = AFFileNode::create(i % 2 ? QStringLiteral("id%1").arg(i) : QString(), QStringLiteral("P%1").arg(i % 10),
                                       QStringLiteral("文件 %1.bin").arg(i));
        node->setFileSize(4096 + i);
        node->setRemotePath(QStringLiteral("/Bench/d%1/f%2.bin").arg(i % 10).arg(i));
        nodes.append(node);
        // Both forms are built from the same node in the same order, so the two lists can be
        // compared entry by entry.
        entries.push_back(AFUploadResumeManager::fileListEntry(*node));
    }
    ASSERT_TRUE(store()->saveFolderChildFilesImmediately(taskID, entries));
    const auto bytes = platform::readWholeFile(store()->resumeDataDirectory() + QStringLiteral("/G/child.files"));
    ASSERT_TRUE(bytes);
    std::optional<platform::Error> error;
    // Only these four classes may appear in the archive, so an entry written as some other type
    // would set the error.
    const QVariant list = platform::unarchivedValue(
        *bytes, {QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSNumber")},
        &error);
    ASSERT_FALSE(error);
    // The dictionary form is the reference: the compact path must give the same keys, value types
    // and order, or lists written by the two would not be interchangeable.
    EXPECT_EQ(list.toList(), AFUploadResumeManager::serializeFileNodes(nodes));
    // No list, no file: the record carries the empty list.
    EXPECT_FALSE(store()->saveFolderChildFilesImmediately(QStringLiteral("H"), std::vector<AFUploadResumeManager::FileListEntry>{}));
    EXPECT_FALSE(QFileInfo::exists(store()->resumeDataDirectory() + QStringLiteral("/H/child.files")));
}

} // namespace
