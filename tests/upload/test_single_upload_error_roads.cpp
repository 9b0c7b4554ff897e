// The single-file upload operation's failures: replies that carry nothing usable, a file that
// vanishes before its parts are read, and a resume whose check of the stored parts fails. Each
// ends the upload once, with its own error, and completes nothing in the store.
#include "tests/upload/single_upload_test_support.h"

#include "tests/support/main_loop.h"
#include "upload/AFOSSClient.h"
#include "upload/AFUploadConstants.h"

#include <QFile>
#include <QFileInfo>

using uploadtest::OperationLog;
using uploadtest::SingleUploadTest;

namespace {

using uploadtest::kPart;
const QString kInitPath = QStringLiteral("/4.0/initupload.php");

class SingleUploadErrorRoadsTest : public SingleUploadTest {};

// What the service or the store answered wrongly, and the error the upload must end with. An
// answer with no ETag or no UploadId is refused by the store clients themselves, so the
// operation's own codes for those (-1008, -2003) only stand behind them; the same holds for
// -2001 (the init step never answers without parameters and without an error).
TEST_F(SingleUploadErrorRoadsTest, RepliesThatCarryNothingUsableFailTheUploadOnceAndCompleteNothing)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString domain;
        int code;
        QString description;
        int initiations; // multipart uploads the store saw begin
    };
    const QList<Case> cases{
        {"the init reply names no bucket and no object",
         [this] {
             tree().script(kInitPath, standin::ScriptedReply{200, R"({"statuscode":0,"status":1,"oss":{"callback":"e30="}})", {}, 1});
         },
         AFUploadErrorDomain, AFUploadErrorIncompleteParameters, QStringLiteral("OSS参数不完整"), 0},
        {"the store begins the upload without an UploadId",
         [this] {
             upload().injectObjectStoreError(standin::ObjectStoreOperation::Initiate, 200, QString(), QString());
         },
         AFVexoUploadAPIErrorDomain, AFVexoUploadAPIErrorUnusableReply, QStringLiteral("解析UploadId失败"), 1},
        {"the store takes a part without an ETag",
         [this] {
             upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 200, QString(), QString(), 1, 2);
         },
         AFOSSClientErrorDomain, AFOSSClientErrorUnusableReply, QString(), 1},
    };
    quint32 seed = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service().clearRequests();
        const QByteArray bytes = osstest::patternedBytes(kPart + 5000, ++seed);
        auto task = taskFor(writeFile(QStringLiteral("road-%1.bin").arg(seed), bytes));
        c.arrange();
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log);
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        tests::spinFor(std::chrono::milliseconds(200)); // nothing more may follow
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Failed);
        EXPECT_EQ(log->count(AFTransferTask::Failed), 1);
        EXPECT_FALSE(log->reported(AFTransferTask::Completed));
        const platform::OptionalError error = log->lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.domain, c.code)) << uploadtest::describe(error).toStdString();
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error->localizedDescription, c.description);
        }
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        EXPECT_TRUE(task->error());
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(initiations(), c.initiations);
        for (const standin::RecordedRequest &r : storeRequests())
            EXPECT_FALSE(r.method == QLatin1String("POST") && r.query.hasQueryItem(QStringLiteral("uploadId")))
                << "a completion was sent";
    }
}

// The tests run as root, for whom no permission keeps a file from being opened: a file removed
// after it was hashed is what cannot be opened here.
TEST_F(SingleUploadErrorRoadsTest, AFileRemovedAfterHashingFailsAsOneThatCannotBeOpened)
{
    const QByteArray bytes = osstest::patternedBytes(2'000'000, 220);
    const QString path = writeFile(QStringLiteral("vanishing.bin"), bytes);
    auto task = taskFor(path);
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log, [&](AFSingleThreadUploadOperation &, OperationLog &l) {
        if (l.statuses.last() == AFTransferTask::Running && l.count(AFTransferTask::Running) == 2)
            QFile::remove(path);
    });
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Failed);
    const platform::OptionalError error = log->lastError();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFUploadErrorDomain, AFUploadErrorCannotOpenFile)) << uploadtest::describe(error).toStdString();
    EXPECT_EQ(error->localizedDescription, QStringLiteral("无法打开文件"));
    EXPECT_EQ(completions(lastUploadId()), 0);
    EXPECT_TRUE(log->partFractions().isEmpty());
}

// A part conflict pauses the upload for a check of the stored parts when it resumes; when the
// store refuses that check, the upload reports the failed check and sends nothing more. (A store
// that no longer knows the upload gets it again: see the single upload operation's tests.)
TEST_F(SingleUploadErrorRoadsTest, AResumeWhoseCheckOfTheStoredPartsIsRefusedReportsItAndSendsNothing)
{
    const QByteArray bytes = osstest::patternedBytes(kPart + 1000, 232);
    upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 409, QStringLiteral("PartAlreadyExist"),
                                    QStringLiteral("The part already exists."), 1, 2);
    auto task = taskFor(writeFile(QStringLiteral("revalidate.bin"), bytes));
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log);
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_TRUE(tests::spinUntil([&] { return log->statuses.last() == AFTransferTask::Failed; }));
    ASSERT_TRUE(operation->needsRevalidation());
    const QString uploadId = lastUploadId();
    const int putsBefore = partPuts(uploadId, 1) + partPuts(uploadId, 2);
    const int initiationsBefore = initiations();
    upload().injectObjectStoreError(standin::ObjectStoreOperation::ListParts, 403, QStringLiteral("AccessDenied"),
                                    QStringLiteral("Access denied."));

    const int before = int(log->statuses.size());
    operation->resumeOperation();
    ASSERT_TRUE(tests::spinUntil([&] { return log->statuses.size() > before; }));
    tests::spinFor(std::chrono::milliseconds(200));
    ASSERT_EQ(log->statuses.size(), before + 1);
    EXPECT_EQ(log->statuses.last(), AFTransferTask::Failed);
    const platform::OptionalError error = log->lastError();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFUploadStateErrorDomain, AFUploadStateErrorVerificationFailed)) << uploadtest::describe(error).toStdString();
    EXPECT_EQ(error->localizedDescription, QStringLiteral("OSS状态验证失败"));
    EXPECT_EQ(partPuts(uploadId, 1) + partPuts(uploadId, 2), putsBefore);
    EXPECT_EQ(completions(uploadId), 0);
    EXPECT_EQ(initiations(), initiationsBefore);
    // A refused listing may be tried again.
    EXPECT_TRUE(recordExists(task->taskID()));
}

// An edit that keeps the size and puts the modification time back (or lands within a coarse file
// system's 2 s) passes every look at the file's identity: the content sent is what tells.
TEST_F(SingleUploadErrorRoadsTest, AFileEditedWithItsSizeAndTimePutBackIsNeverCompleted)
{
    const struct {
        const char *what;
        bool whilePaused;
    } rows[] = {{"edited between two parts", false}, {"edited while paused", true}};
    quint32 seed = 240;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        service().clearRequests();
        const qint64 size = 2 * kPart + 3000;
        const QByteArray bytes = osstest::patternedBytes(size, ++seed);
        const QString path = writeFile(QStringLiteral("edited-%1.bin").arg(seed), bytes);
        const QDateTime modified = QFileInfo(path).lastModified();
        auto edit = [&] {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(size - 100));
            file.write(QByteArray(100, 'x'));
            ASSERT_TRUE(file.flush());
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        auto task = taskFor(path);
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log, {}, [&](AFSingleThreadUploadOperation &op, OperationLog &l) {
            if (l.partFractions().size() != 1)
                return;
            if (row.whilePaused)
                op.pauseOperation();
            else
                edit();
        });
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        if (row.whilePaused) {
            ASSERT_EQ(log->statuses.last(), AFTransferTask::Paused);
            edit();
            // A new process adopts the record and sends the rest from the edited file.
            auto resumedLog = std::make_shared<OperationLog>();
            auto resumed = operationFor(taskFor(path, task->taskID()), resumedLog);
            resumed->start();
            ASSERT_TRUE(waitForOutcome(resumedLog));
            log = resumedLog;
        }
        ASSERT_EQ(QFileInfo(path).lastModified(), modified);
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Failed);
        const platform::OptionalError error = log->lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadErrorDomain, AFUploadErrorReadFailed)) << uploadtest::describe(error).toStdString();
        EXPECT_EQ(completions(lastUploadId()), 0);
        EXPECT_EQ(partPuts(lastUploadId(), 3), 1) << "every part was sent before the check";
        EXPECT_FALSE(recordExists(task->taskID()));
    }
}

} // namespace
