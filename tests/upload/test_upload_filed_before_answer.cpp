// An upload whose object the store filed while its answer was lost (the process ended in between)
// leaves a record naming an upload the store has completed and no longer knows. The next start
// looks for the file in its target folder: there with the same SHA-1, the upload ends completed
// without sending or completing anything again; gone, or of other content, the file is sent again
// as a new upload (as a retry by hand would), and the old upload is left alone.
#include "tests/upload/single_upload_test_support.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadedFileLookup.h"

using uploadtest::OperationLog;
using uploadtest::SingleUploadTest;

namespace {

constexpr qint64 kSmallestPart = 16 * 1024 * 1024; // the smallest part a record may name

enum class Record { EveryPart, FirstSave };
enum class Drive { Filed, Removed, OtherContent };

class UploadFiledBeforeAnswerTest : public SingleUploadTest {
protected:
    QList<standin::RemoteEntry> rootEntriesNamed(const QString &name)
    {
        QList<standin::RemoteEntry> found;
        for (const standin::RemoteEntry &entry : tree().children(QStringLiteral("0"))) {
            if (entry.name == name)
                found << entry;
        }
        return found;
    }
};

TEST_F(UploadFiledBeforeAnswerTest, ARecordOfAnUploadTheStoreFiledEndsAtOnceWhenTheFileIsInItsFolderAndIsSentAgainOtherwise)
{
    struct Case {
        const char *what;
        Record record;
        Drive drive;
    };
    const QList<Case> cases{
        {"every part recorded, the file in its folder", Record::EveryPart, Drive::Filed},
        {"no part recorded yet, the file in its folder", Record::FirstSave, Drive::Filed},
        {"every part recorded, the file deleted since", Record::EveryPart, Drive::Removed},
        {"no part recorded yet, the file deleted since", Record::FirstSave, Drive::Removed},
        {"every part recorded, another content under its name", Record::EveryPart, Drive::OtherContent},
    };
    quint32 seed = 500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = osstest::patternedBytes(kSmallestPart + 3000, ++seed);
        const QString path = writeFile(QStringLiteral("filed-%1.bin").arg(seed), bytes);
        const QString name = QStringLiteral("filed-%1.bin").arg(seed);
        const QString taskID = QStringLiteral("filed-task-%1").arg(seed);

        // The first run to its end, keeping the record it held when its success was reported.
        AFUploadResumeDataPtr held;
        auto firstLog = std::make_shared<OperationLog>();
        auto first = operationFor(taskFor(path, taskID), firstLog, [&](AFSingleThreadUploadOperation &operation, OperationLog &log) {
            if (log.statuses.last() == AFTransferTask::Completed)
                held = operation.buildCurrentResumeData();
        });
        first->start();
        ASSERT_TRUE(waitForOutcome(firstLog));
        ASSERT_EQ(firstLog->statuses.last(), AFTransferTask::Completed);
        ASSERT_TRUE(held);
        ASSERT_EQ(held->totalSegments, 2);
        ASSERT_EQ(held->uploadedETags.size(), 2);
        const QString uploadId = held->uploadId;
        ASSERT_EQ(completions(uploadId), 1);
        const QList<standin::RemoteEntry> filed = rootEntriesNamed(name);
        ASSERT_EQ(filed.size(), 1);
        ASSERT_EQ(filed.first().sha1, sha1Of(bytes));
        ASSERT_FALSE(recordExists(taskID));

        // The record as a process killed before the answer left it.
        auto record = std::make_shared<AFUploadResumeData>(*held);
        if (c.record == Record::FirstSave) {
            record->uploadedETags.clear();
            record->currentSegment = 0;
            record->transferredBytes = 0;
        }
        store()->saveSingleFileResumeDataImmediately(record);
        ASSERT_TRUE(recordExists(taskID));
        if (c.drive == Drive::Removed) {
            ASSERT_TRUE(tree().recycle(filed.first().id));
        } else if (c.drive == Drive::OtherContent) {
            tree().update(filed.first().id, [](standin::RemoteEntry &entry) { entry.sha1 = QString(40, QLatin1Char('A')); });
        }
        const int initiationsBefore = initiations();
        const int putsBefore = partPuts(uploadId, 1) + partPuts(uploadId, 2);

        auto log = std::make_shared<OperationLog>();
        auto next = operationFor(taskFor(path, taskID), log);
        next->start();
        ASSERT_TRUE(waitForOutcome(log));
        tests::spinFor(std::chrono::milliseconds(200)); // nothing more may follow
        EXPECT_EQ(completions(uploadId), 1) << "the completed upload was completed again";
        EXPECT_EQ(partPuts(uploadId, 1) + partPuts(uploadId, 2), putsBefore);
        EXPECT_FALSE(recordExists(taskID));
        EXPECT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_EQ(log->count(AFTransferTask::Completed), 1);
        EXPECT_FALSE(log->reported(AFTransferTask::Failed));
        EXPECT_EQ(next->task()->transferredSize(), qint64(bytes.size()));
        const QList<standin::RemoteEntry> after = rootEntriesNamed(name);
        int ofThisContent = 0;
        for (const standin::RemoteEntry &entry : after)
            ofThisContent += entry.sha1 == sha1Of(bytes) ? 1 : 0;
        EXPECT_EQ(ofThisContent, 1) << "one entry for the file";
        if (c.drive == Drive::Filed) {
            EXPECT_EQ(initiations(), initiationsBefore) << "the file was sent again";
            EXPECT_EQ(after.size(), 1);
        } else {
            EXPECT_EQ(initiations(), initiationsBefore + 1) << "the file was not sent again";
            EXPECT_NE(lastUploadId(), uploadId);
            EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
            EXPECT_EQ(after.size(), c.drive == Drive::OtherContent ? 2 : 1);
        }
    }
}

// The completion is what makes the store file the object, so it goes only once the upload's
// record is on disk: a process ended before the answer then always leaves a record to look up.
// Here the record store's queue is held from the end of hashing (before the first record is
// queued) until every part is stored.
TEST_F(UploadFiledBeforeAnswerTest, TheCompletionWaitsUntilTheUploadsRecordIsWritten)
{
    const QByteArray bytes = osstest::patternedBytes(kSmallestPart + 3000, 520);
    const QString taskID = QStringLiteral("gated-task");
    auto gate = std::make_shared<platform::Semaphore>();
    struct Opener {
        std::shared_ptr<platform::Semaphore> gate;
        ~Opener() { gate->signal(); }
    } opener{gate};
    bool held = false;
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(taskFor(writeFile(QStringLiteral("gated.bin"), bytes), taskID), log,
                                  [&](AFSingleThreadUploadOperation &, OperationLog &l) {
                                      // Running again after hashing: the record is not yet queued.
                                      if (!held && l.statuses.last() == AFTransferTask::Running && l.count(AFTransferTask::Running) == 2) {
                                          held = true;
                                          store()->serialQueue()->async([gate] { gate->wait(); });
                                      }
                                  });
    operation->start();
    ASSERT_TRUE(tests::spinUntil([&] {
        const QString uploadId = lastUploadId();
        return !uploadId.isEmpty() && partPuts(uploadId, 1) == 1 && partPuts(uploadId, 2) == 1;
    }));
    ASSERT_TRUE(held);
    const QString uploadId = lastUploadId();
    EXPECT_FALSE(tests::spinUntil([&] { return completions(uploadId) > 0; }, std::chrono::seconds(2)))
        << "the completion went before the record was written";
    EXPECT_FALSE(log->reported(AFTransferTask::Completed));

    gate->signal();
    ASSERT_TRUE(waitForOutcome(log));
    EXPECT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    EXPECT_EQ(completions(uploadId), 1);
    EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
    EXPECT_FALSE(recordExists(taskID));
}

// The folder listing is read page by page: a file far down a large folder is found, one that is
// not there ends the walk at the listing's end, and a folder that cannot be listed is an error.
TEST_F(UploadFiledBeforeAnswerTest, TheLookupWalksTheWholeFolderAndMatchesNameAndSHA1)
{
    const QString folder = tree().seedLargeFolder(QStringLiteral("0"), QStringLiteral("Many"), 250);
    const QString sha1 = QString(40, QLatin1Char('B'));
    tree().addFile(folder, QStringLiteral("zz-last.bin"), 10, sha1);
    tree().addFile(folder, QStringLiteral("zz-other.bin"), 10, QString(40, QLatin1Char('C')));
    struct Case {
        const char *what;
        QString folderID;
        QString name;
        QString sha1;
        bool found;
        bool error;
    };
    const QList<Case> cases{
        {"past the first pages, SHA-1 in lower case", folder, QStringLiteral("zz-last.bin"), sha1.toLower(), true, false},
        {"the name with another SHA-1", folder, QStringLiteral("zz-other.bin"), sha1, false, false},
        {"the SHA-1 under another name", folder, QStringLiteral("zz-absent.bin"), sha1, false, false},
        {"a folder that does not exist", QStringLiteral("987654"), QStringLiteral("zz-last.bin"), sha1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int listingsBefore = tree().listRequests();
        int calls = 0;
        bool found = false;
        platform::OptionalError error;
        AFUploadedFileLookup::findFile(c.folderID, c.name, c.sha1, [&](bool f, const platform::OptionalError &e) {
            ++calls;
            found = f;
            error = e;
        });
        ASSERT_TRUE(tests::spinUntil([&] { return calls > 0; }));
        tests::spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(bool(error), c.error) << uploadtest::describe(error).toStdString();
        if (!c.error && !c.found) {
            EXPECT_EQ(tree().listRequests() - listingsBefore, 3) << "every page of 252 entries was read";
        }
    }
    EXPECT_EQ(AFUploadedFileLookup::folderOfTarget(QStringLiteral("U_1_42")), std::optional<QString>(QStringLiteral("42")));
    EXPECT_EQ(AFUploadedFileLookup::folderOfTarget(QStringLiteral("42")), std::nullopt);
}

} // namespace
