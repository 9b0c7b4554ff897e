/*
 * Checks what becomes of transfer tasks when AFTaskListFile turns them into an archive and back.
 * The first cases pass a single task through encode() and decode() in memory and look at what is
 * kept, what is dropped and what falls back to a default. A hand-written record with missing or
 * damaged keys then shows which faults are repaired and which refuse the whole list. The last
 * cases archive a folder while threads change it, and compare lists written to a file with lists
 * encoded in memory.
 */
#include "transfer/AFTaskListFile.h"
#include "transfer/AFTransferTask.h"

#include "platform/file_util.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Uses expectations because assertions that return cannot stand in a function with a result. A
// list that does not hold exactly one task gives null, so callers assert the result before they
// use it.
AFTransferTaskPtr roundTrip(const AFTransferTaskPtr &task)
{
    platform::OptionalError error;
    const QByteArray data = AFTaskListFile::encode({task}, &error);
    EXPECT_FALSE(error);
    const auto result = AFTaskListFile::decode(data);
    EXPECT_TRUE(result.tasks) << (result.error ? result.error->localizedDescription.toStdString() : "");
    return result.tasks && result.tasks->size() == 1 ? result.tasks->first() : nullptr;
}

// A folder with its children in different states: c0 running at one half, c1 and c2 completed, c3
// with an error, c4 left as it was created. The counts expected after a round trip, two completed
// and one failed, follow from this.
AFTransferTaskPtr runningFolder()
{
    auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("pc"), QStringLiteral("/d/F"));
    AFFileNodeList files;
    for (int i = 0; i < 5; ++i) {
        auto file = AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("D"), QStringLiteral("c%1.bin").arg(i));
        file->setFileSize(100);
        files.append(file);
    }
    // The files name D as their parent and D lies under the root R, so a relative path has to be
    // built through the folder node.
    folder->setFolderStructureWithFiles(files, {AFFileNode::create("D", "R", "Sub", true)}, QStringLiteral("R"));
    folder->updateChildFileStatus(AFTransferTask::Running, QStringLiteral("c0"));
    folder->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("c1"));
    folder->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("c2"));
    folder->updateChildFileProgress(0.5, QStringLiteral("c0"));
    // The error carries non-ASCII text and a map with both a string and a number, so the archive
    // has to keep more than a domain and a code.
    folder->setErrorForChildFile(platform::Error(QStringLiteral("AFMultiThreadDownloadError"), -1003,
                                                 QStringLiteral("校验失败"), {{QStringLiteral("expected"), QStringLiteral("AB")},
                                                                          {QStringLiteral("size"), 42}}),
                                 QStringLiteral("c3"));
    folder->start();
    // Speed, error and finish time are set only so that a round trip can show that they do not
    // come back.
    folder->setTransferSpeed(99);
    folder->setError(platform::Error(QStringLiteral("x"), 1));
    folder->setFinishTime(QDateTime::currentDateTime());
    return folder;
}

} // namespace

TEST(TaskArchive, RunningFolderTaskComesBackWithItsChildren)
{
    const auto folder = runningFolder();
    const auto back = roundTrip(folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->taskID(), folder->taskID());
    EXPECT_EQ(back->status(), AFTransferTask::Running);
    EXPECT_EQ(back->itemType(), AFTransferTask::Folder);
    EXPECT_EQ(back->folderPickCode(), QStringLiteral("pc"));
    EXPECT_EQ(back->rootFolderID(), QStringLiteral("R"));
    EXPECT_EQ(back->totalChildFileCount(), 5);
    EXPECT_EQ(back->completedChildCount(), 2);
    EXPECT_EQ(back->failedChildCount(), 1);
    // The number of active children is not restored, although c0 still has the status Running in
    // the map.
    EXPECT_EQ(back->activeChildCount(), 0);
    EXPECT_EQ(back->childFileStatus().value(QStringLiteral("c0")).toLongLong(), AFTransferTask::Running);
    EXPECT_DOUBLE_EQ(back->childFileProgress().value(QStringLiteral("c0")).toDouble(), 0.5);
    // From here to the error check: values that belong to one run of the task. The copy has none
    // of them, even though its status still says Running.
    EXPECT_EQ(back->transferSpeed(), 0);
    EXPECT_FALSE(back->startTime().isValid());
    EXPECT_FALSE(back->finishTime().isValid());
    EXPECT_FALSE(back->error());
    // Compared in whole seconds, so a lost fraction of a second does not count as a difference.
    EXPECT_EQ(back->createTime().toSecsSinceEpoch(), folder->createTime().toSecsSinceEpoch());
    EXPECT_FALSE(back->fileListCacheValid());
    // The path is worked out from the decoded nodes: c0 has the parent D, named Sub, and the root
    // itself is left out of the path.
    EXPECT_EQ(back->relativePathForFile(back->childFiles()->at(0)), QStringLiteral("Sub/c0.bin"));
    // The child's error value comes back whole.
    const auto error = back->errorForChildFile(QStringLiteral("c3"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("AFMultiThreadDownloadError"));
    EXPECT_EQ(error->code, -1003);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("校验失败"));
    EXPECT_EQ(error->userInfo.value(QStringLiteral("expected")).toString(), QStringLiteral("AB"));
    // Read as a 64-bit number, so the check does not depend on the integer type in which the
    // archive gives 42 back.
    EXPECT_EQ(error->userInfo.value(QStringLiteral("size")).toLongLong(), 42);
}

TEST(TaskArchive, FileTaskKeepsItsArchivedFieldsOnly)
{
    auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("movie.mkv"), QStringLiteral("https://h/x"),
                                                     QStringLiteral("/d/movie.mkv"));
    task->setExpectedSHA1(QStringLiteral("SHA"));
    task->setFileCategory(QStringLiteral("video"));
    task->setVideoType(3);
    task->setThumbnailURL(QStringLiteral("https://t"));
    task->setFileSHA1(QStringLiteral("FSHA"));
    task->setResumeDataPath(QStringLiteral("/r/native.resumedata"));
    task->setRetryCount(2);
    // 2^40 does not fit into 32 bits, and one byte less for the transferred size would be lost in
    // single precision, so both show that sizes are kept exactly.
    task->setTotalSize(1LL << 40);
    task->setTransferredSize((1LL << 40) - 1);
    // This field and the two after it are set but not archived; the copy has to show their
    // defaults, not these values.
    task->setFileID(QStringLiteral("not archived"));
    task->setIsVideo(true);
    task->setDownloadCookies({platform::HTTPCookie()});
    const auto back = roundTrip(task);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->expectedSHA1(), QStringLiteral("SHA"));
    EXPECT_EQ(back->fileCategory(), QStringLiteral("video"));
    EXPECT_EQ(back->videoType(), 3);
    EXPECT_EQ(back->thumbnailURL(), QStringLiteral("https://t"));
    EXPECT_EQ(back->fileSHA1(), QStringLiteral("FSHA"));
    EXPECT_EQ(back->resumeDataPath(), QStringLiteral("/r/native.resumedata"));
    EXPECT_EQ(back->retryCount(), 2);
    EXPECT_EQ(back->totalSize(), 1LL << 40);
    EXPECT_EQ(back->transferredSize(), (1LL << 40) - 1);
    // Never set in this case: the task got it when it was created as a download, and the archive
    // carries it. A record without the key decodes to false, as a case below shows.
    EXPECT_TRUE(back->supportsResume());
    EXPECT_TRUE(back->fileID().isNull());
    EXPECT_FALSE(back->isVideo());
    EXPECT_TRUE(back->downloadCookies().isEmpty());
    EXPECT_TRUE(back->childFileStatus().isEmpty());
}

// The pick code is kept only by a file download, with or without address: a start of it asks an
// address by that code when it has none or its own expired. Every other task's archive is what it
// always was.
TEST(TaskArchive, OnlyAFileDownloadKeepsItsPickCode)
{
    // One kind of task per row, and whether its pick code is expected to survive.
    struct Row {
        const char *name;
        AFTransferTaskPtr task;
        bool keeps;
    };
    const std::vector<Row> rows = {
        {"file download without address",
         AFTransferTask::downloadTaskWithName(QStringLiteral("a.bin"), QString(), QStringLiteral("/d/a.bin")), true},
        {"file download with address",
         AFTransferTask::downloadTaskWithName(QStringLiteral("b.bin"), QStringLiteral("https://h/b"), QStringLiteral("/d/b.bin")),
         true},
        {"folder download",
         AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("fpc"), QStringLiteral("/d/F")), false},
        {"file upload", AFTransferTask::uploadTaskWithName(QStringLiteral("c.bin"), QStringLiteral("/l/c.bin"), QString()),
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.task);
        // Every task gets the same code here, so a difference after the round trip can come only
        // from archiving. The folder's own code from its creation is a separate field,
        // folderPickCode.
        row.task->setPickCode(QStringLiteral("pc-kept"));
        const auto back = roundTrip(row.task);
        ASSERT_TRUE(back);
        if (row.keeps)
            EXPECT_EQ(back->pickCode(), QStringLiteral("pc-kept"));
        else
            EXPECT_TRUE(back->pickCode().isNull());
    }
}

// An archived task written by hand: lets a case leave out or damage single keys.
class HandWrittenTask : public platform::Codable {
public:
    explicit HandWrittenTask(std::function<void(platform::KeyedArchiver &)> write) : m_write(std::move(write)) {}
    // The archive records this name, so the decoder reads the record as an AFTransferTask and not
    // as this class.
    QString className() const override { return QStringLiteral("AFTransferTask"); }
    // Writes just the keys the row asks for and adds none of its own, which leaves every other key
    // missing.
    void encodeWithCoder(platform::KeyedArchiver &coder) const override { m_write(coder); }

private:
    std::function<void(platform::KeyedArchiver &)> m_write;
};

TEST(TaskArchive, DecodingRepairsAndRefusals)
{
    // A row that must be refused has no check function; it is called only for rows that decode.
    struct Row {
        const char *name;
        std::function<void(platform::KeyedArchiver &)> write;
        bool decodes;
        std::function<void(const AFTransferTask &)> check;
    };
    const std::vector<Row> rows = {
        {"no supportsResume, no remoteURL, no taskID",
         [](platform::KeyedArchiver &c) {
             c.encodeString(QStringLiteral("taskName"), QStringLiteral("n"));
             c.encodeInt64(QStringLiteral("itemType"), 1);
         },
         true,
         [](const AFTransferTask &t) {
             // Missing keys are no error: a flag becomes false, and strings become null rather
             // than empty.
             EXPECT_FALSE(t.supportsResume());
             EXPECT_TRUE(t.remoteURL().isNull());
             EXPECT_TRUE(t.taskID().isNull());
             EXPECT_TRUE(t.pickCode().isNull());
             EXPECT_TRUE(t.childFileStatus().isEmpty());
         }},
        {"child maps with entries of the wrong kind",
         [](platform::KeyedArchiver &c) {
             c.encodeInt64(QStringLiteral("itemType"), 1);
             // The map itself has the right kind and only one entry in it is wrong. The good entry
             // survives and the task still decodes.
             c.encodeValue(QStringLiteral("childFileStatus"), QVariantMap{{"a", 4}, {"b", QStringLiteral("x")}});
             c.encodeValue(QStringLiteral("childFileErrors"), QVariantMap{{"a", QStringLiteral("not an error")}});
         },
         true,
         [](const AFTransferTask &t) {
             EXPECT_EQ(t.childFileStatus().value(QStringLiteral("a")).toLongLong(), 4);
             EXPECT_TRUE(t.childFileErrors().isEmpty());
         }},
        {"taskName holding a number", [](platform::KeyedArchiver &c) { c.encodeValue(QStringLiteral("taskName"), 5); },
         false, nullptr},
        {"status holding a string",
         [](platform::KeyedArchiver &c) { c.encodeString(QStringLiteral("status"), QStringLiteral("1")); }, false, nullptr},
        {"childFiles holding strings",
         [](platform::KeyedArchiver &c) { c.encodeValue(QStringLiteral("childFiles"), QStringList{"a"}); }, false, nullptr},
        {"childFileStatus holding a list",
         [](platform::KeyedArchiver &c) { c.encodeValue(QStringLiteral("childFileStatus"), QVariantList{1}); }, false,
         nullptr},
        {"createTime holding a string",
         [](platform::KeyedArchiver &c) { c.encodeString(QStringLiteral("createTime"), QStringLiteral("today")); }, false,
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The record is wrapped in a list because decode() expects a list of tasks at the top; a
        // bare record would test something else.
        const QByteArray data = platform::archivedData(
            QVariant(QVariantList{QVariant::fromValue(platform::CodablePtr(std::make_shared<HandWrittenTask>(row.write)))}));
        ASSERT_FALSE(data.isEmpty());
        const auto result = AFTaskListFile::decode(data);
        // An assertion, because the branches below read either the tasks or the error, and only
        // one of them is there to read.
        ASSERT_EQ(result.tasks.has_value(), row.decodes);
        if (row.decodes) {
            ASSERT_EQ(result.tasks->size(), 1);
            row.check(*result.tasks->first());
        } else {
            ASSERT_TRUE(result.error);
            // All refusals report the same domain and code, whichever key was damaged.
            EXPECT_EQ(result.error->domain, QStringLiteral("NSCocoaErrorDomain"));
            EXPECT_EQ(result.error->code, 4864);
        }
    }
}

// Eight threads change child statuses while another archives the task again and again: each
// archive must be one state of the record, its counts matching its own status map.
TEST(TaskArchive, ArchivesAreConsistentWhileChildrenChange)
{
    // Declared before the threads, which use it by reference: they are joined before it goes away,
    // also when an assertion leaves the case early.
    auto folder = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("F"), QStringLiteral("p"), QStringLiteral("/d"));
    constexpr int kThreads = 8;
    constexpr int kChildrenPerThread = 40;
    AFFileNodeList files;
    for (int i = 0; i < kThreads * kChildrenPerThread; ++i)
        files.append(AFFileNode::create(QStringLiteral("c%1").arg(i), QStringLiteral("R"), QStringLiteral("c%1").arg(i)));
    folder->setFolderStructureWithFiles(files, {}, QStringLiteral("R"));

    // Asked to stop and joined when the case ends, a failed assertion included.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t; the stop
        // token comes from the jthread itself.
        writers.emplace_back([&, t](std::stop_token stop) {
            for (int round = 0; !stop.stop_requested(); ++round) {
                for (int i = 0; i < kChildrenPerThread; ++i) {
                    // Each thread has 40 children of its own, so thread 3 with i = 5 changes c125.
                    // No two threads write the same child; what they share is the folder's record
                    // and its counts.
                    const QString id = QStringLiteral("c%1").arg(t * kChildrenPerThread + i);
                    // The status moves on by one each round and wraps after 5: child 2 of a thread
                    // gets 5 in round 3 and 0 in round 4. So the completed and failed counts keep
                    // changing while the archive is made.
                    folder->updateChildFileStatus((round + i) % 6, id);
                    folder->updateChildFileProgress(double(i) / kChildrenPerThread, id);
                    // Setting an error is a second way to change a child's record, used here for
                    // six of a thread's 40 children: 0, 7, 14, 21, 28 and 35.
                    if (i % 7 == 0)
                        folder->setErrorForChildFile(platform::Error(QStringLiteral("d"), round), id);
                }
                // The result is dropped; the call only mixes a reading of the children in between
                // the writes.
                folder->completedChildFiles();
            }
        });
    }
    int checked = 0;
    for (; checked < 60; ++checked) {
        const auto result = AFTaskListFile::decode(AFTaskListFile::encode({folder}));
        ASSERT_TRUE(result.tasks);
        // The checks compare the copy with itself. The folder has already moved on by now, so its
        // present counts say nothing about this archive.
        const AFTransferTaskPtr copy = result.tasks->first();
        qint64 completed = 0, failed = 0;
        const QVariantMap statuses = copy->childFileStatus();
        for (const QVariant &value : statuses) {
            // The comparison adds 1 or 0, so the counts are worked out afresh from the status map
            // that came with the same archive.
            completed += value.toLongLong() == AFTransferTask::Completed;
            failed += value.toLongLong() == AFTransferTask::Failed;
        }
        // 320 entries: a child has a status in the map even if its thread has not reached it yet.
        ASSERT_EQ(statuses.size(), kThreads * kChildrenPerThread);
        ASSERT_EQ(copy->completedChildCount(), completed) << "archive " << checked;
        ASSERT_EQ(copy->failedChildCount(), failed) << "archive " << checked;
    }
    // Destroying a jthread asks it to stop and joins it, so no writer is left after this line.
    writers.clear();
}

// The task list written into its file task by task is the archive encode() makes: byte for byte
// while small, the same tasks once a large folder makes it go to the file in pieces.
TEST(TaskArchive, TheListWrittenIntoItsFileIsTheEncodedList)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("TransferTasks.plist"));
    auto large = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("L"), QStringLiteral("pl"), QStringLiteral("/d/L"));
    AFFileNodeList files;
    // Three thousand children with non-ASCII names make the record large, and sizes that equal the
    // index make a mixed-up or lost child visible.
    for (int i = 0; i < 3000; ++i) {
        auto file = AFFileNode::create(QStringLiteral("l%1").arg(i), QStringLiteral("R"), QStringLiteral("文件 %1.bin").arg(i));
        file->setFileSize(i);
        files.append(file);
    }
    large->setFolderStructureWithFiles(files, {}, QStringLiteral("R"));
    // Every third child from l0 to l2997 is completed, 1000 in all, so both archives have a count
    // other than zero to agree on.
    for (int i = 0; i < 3000; i += 3)
        large->updateChildFileStatus(AFTransferTask::Completed, QStringLiteral("l%1").arg(i));
    const std::vector<std::pair<const char *, QList<AFTransferTaskPtr>>> cases = {
        {"no task", {}},
        {"a running folder", {runningFolder()}},
        {"a folder of three thousand files and another", {large, runningFolder()}},
    };
    for (const auto &[name, tasks] : cases) {
        SCOPED_TRACE(name);
        // write() returns an error, so false means success. The path is the same for all cases,
        // and each has to find its own list there and not the one before.
        ASSERT_FALSE(AFTaskListFile::write(path, tasks, {}));
        const QByteArray file = platform::readWholeFile(path).value_or(QByteArray());
        const QByteArray encoded = AFTaskListFile::encode(tasks);
        const auto written = AFTaskListFile::decode(file);
        const auto whole = AFTaskListFile::decode(encoded);
        // Both lists have to decode before they are compared; the checks below would otherwise
        // read tasks that are not there.
        ASSERT_TRUE(written.tasks && whole.tasks);
        ASSERT_EQ(written.tasks->size(), tasks.size());
        // The empty list and the single small folder have to match byte for byte. The list with
        // the large folder may be laid out differently, so it is compared only by its decoded
        // tasks.
        if (tasks.size() < 2) {
            EXPECT_EQ(file, encoded);
        }
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            // One copy comes from the file and one from memory. They are compared with each other,
            // while the task ID is also held against the original to show that the order was kept.
            const AFTransferTaskPtr a = written.tasks->at(i), b = whole.tasks->at(i);
            EXPECT_EQ(a->taskID(), tasks[i]->taskID());
            EXPECT_EQ(a->childFileStatus(), b->childFileStatus());
            EXPECT_EQ(a->completedChildCount(), b->completedChildCount());
            // An assertion, because the loop below uses the same index for both lists.
            ASSERT_EQ(a->childFiles()->size(), b->childFiles()->size());
            for (qsizetype c = 0; c < a->childFiles()->size(); ++c) {
                EXPECT_EQ(a->childFiles()->at(c)->fileName(), b->childFiles()->at(c)->fileName());
                EXPECT_EQ(a->childFiles()->at(c)->fileSize(), b->childFiles()->at(c)->fileSize());
            }
        }
    }
}

// The records of a folder are archived from snapshots made while its task is encoded, which go
// when it is done: the next folder's snapshots, made at the same addresses, were taken for them,
// and a list of several folders came back with the first folder's children in the others.
TEST(TaskArchive, EachFolderOfAListKeepsItsOwnChildren)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("TransferTasks.plist"));
    QList<AFTransferTaskPtr> tasks;
    // Four folders of equal size under the same root ID: only the names and IDs of their files
    // tell them apart, so a mix-up cannot show as a wrong count and has to be looked for in the
    // names.
    for (int t = 0; t < 4; ++t) {
        auto task = AFTransferTask::folderDownloadTaskWithName(QStringLiteral("T%1").arg(t), QStringLiteral("p%1").arg(t),
                                                               QStringLiteral("/d/T%1").arg(t));
        AFFileNodeList files;
        for (int i = 0; i < 300; ++i)
            files.append(AFFileNode::create(QStringLiteral("t%1-%2").arg(t).arg(i), QStringLiteral("R"),
                                            QStringLiteral("task %1 file %2").arg(t).arg(i)));
        task->setFolderStructureWithFiles(files, {}, QStringLiteral("R"));
        tasks.append(task);
    }
    ASSERT_FALSE(AFTaskListFile::write(path, tasks, {}));
    // The same tasks through both ways of archiving, since each encodes the folders one after
    // another.
    const std::vector<std::pair<const char *, QByteArray>> files = {
        {"encoded whole", AFTaskListFile::encode(tasks)},
        {"written task by task", platform::readWholeFile(path).value_or(QByteArray())},
    };
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        const auto back = AFTaskListFile::decode(file);
        ASSERT_TRUE(back.tasks);
        ASSERT_EQ(back.tasks->size(), 4);
        for (int t = 0; t < 4; ++t) {
            const auto children = back.tasks->at(t)->childFiles();
            // The pointer is tested before the size, and a failure ends the case before the loop
            // reads 300 entries.
            ASSERT_TRUE(children && children->size() == 300);
            // Wrong names are counted and reported once for each folder, instead of up to 300
            // times.
            int others = 0;
            for (int i = 0; i < 300; ++i)
                others += children->at(i)->fileName() != QStringLiteral("task %1 file %2").arg(t).arg(i);
            // A folder that got another one's children would give 300 here: in folder 2, file 17
            // has to be "task 2 file 17" and not "task 0 file 17".
            EXPECT_EQ(others, 0) << "folder " << t;
        }
    }
}
