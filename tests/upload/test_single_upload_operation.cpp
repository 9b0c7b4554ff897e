// One file through the single-file upload operation against the stand-in service and object
// store: parts, instant upload, pause and resume, adoption of a stored record, the listing of
// stored parts, completion fallback, cancels and files that change under the upload.
#include "tests/upload/single_upload_test_support.h"

#include "tests/support/main_loop.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

using uploadtest::OperationLog;
using uploadtest::SingleUploadTest;

namespace {

using uploadtest::kPart;
// More than two parts' worth and not divisible by three, so an upload of this size takes three
// parts and the last is shorter than the others.
constexpr qint64 kForty = 40'000'000;

// Adds to the base fixture a way to run one upload to its end. Tests that must step in between, by
// a pause, a cancel or an edit, build their operation themselves with operationFor() and hooks.
class SingleUploadOperationTest : public SingleUploadTest {
protected:
    QString writeBytes(const QString &name, const QByteArray &bytes) { return writeFile(name, bytes); }

    // One file's upload on a queue of its own, run to its end.
    struct Run {
        std::shared_ptr<AFTransferTask> task;
        std::shared_ptr<OperationLog> log = std::make_shared<OperationLog>();
        // Kept after the queue is gone, because tests read fileSHA1() and isFinished() from it
        // once the run is over.
        OperationPtr operation;
        bool ended = false; // it reported an outcome in time
    };
    // Starts the upload through a queue instead of calling start() directly, and returns once the
    // queue has let go of the operation. A run that reports no outcome in time comes back with
    // ended false, so callers assert ended before they look at the log.
    Run runUpload(const QString &path)
    {
        Run run;
        run.task = taskFor(path);
        run.operation = operationFor(run.task, run.log);
        platform::OperationQueue queue(QStringLiteral("uploads"), 1);
        queue.addOperation(run.operation);
        run.ended = waitForOutcome(run.log);
        // An operation that never reports an outcome would leave the wait below without an end, so
        // it is cancelled first.
        if (!run.ended)
            queue.cancelAllOperations();
        // The queue is local to this function: its operation must have finished before the queue
        // goes out of scope.
        queue.waitUntilAllOperationsAreFinished();
        return run;
    }
};

TEST_F(SingleUploadOperationTest, SmallAndLargerFilesReportTheirHashingBeforeTheUploadGoesOn)
{
    // A small file is hashed on the main thread, a larger one on a worker: the reports are the
    // same, in the same order, and the upload goes on with the file's own SHA-1.
    const struct {
        const char *what;
        qint64 size;
    } rows[] = {{"a few kilobytes", 4096}, {"past the main thread's share", 300 * 1024}};
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The seeds are 41 and 42, so the second file's content is new to the service. With the
        // first file's bytes it would complete by instant upload.
        const QByteArray bytes = osstest::patternedBytes(row.size, 40 + ++n);
        const Run run = runUpload(writeBytes(QStringLiteral("hashed-%1.bin").arg(n), bytes));
        ASSERT_TRUE(run.ended);
        const OperationLog &log = *run.log;
        ASSERT_EQ(log.statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log.lastError()).toStdString();
        // mid() returns a shorter list without complaint when there are too few reports; this
        // check makes a missing report show up as such.
        ASSERT_GE(log.statuses.size(), 3);
        // The first Running is the start, Verifying is the hashing, and the second Running says
        // that the hash is known and the upload goes on.
        EXPECT_EQ(log.statuses.mid(0, 3),
                  QList<qint64>({AFTransferTask::Running, AFTransferTask::Verifying, AFTransferTask::Running}));
        EXPECT_EQ(log.count(AFTransferTask::Verifying), 1);
        EXPECT_EQ(run.operation->fileSHA1(), sha1Of(bytes));
    }
}

TEST_F(SingleUploadOperationTest, FortyMillionBytesLandInThreePartsWithTheirSHA1)
{
    // With 0 the credentials hold for the whole upload. With 2 they run out on the way, and the
    // same three parts must still arrive, at the price of repeated requests.
    for (const int requestLimit : {0, 2}) {
        SCOPED_TRACE(requestLimit ? "credentials expire every two requests" : "credentials last");
        // Other bytes each time: the service holds the first file's content afterwards.
        const QByteArray bytes = osstest::patternedBytes(kForty, 3 + requestLimit);
        upload().setCredentialRequestLimit(requestLimit);
        // The counts below read the recorded requests, so what the previous round sent is dropped
        // first.
        service().clearRequests();
        const Run run = runUpload(writeBytes(QStringLiteral("forty-%1.bin").arg(requestLimit), bytes));
        ASSERT_TRUE(run.ended);
        // The names are bound by position, so they must follow the order of Run's members: task,
        // log, operation, ended.
        const auto &[task, log, operation, ended] = run;
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_EQ(log->statuses.first(), AFTransferTask::Running);
        EXPECT_TRUE(log->reported(AFTransferTask::Verifying));
        EXPECT_EQ(task->status(), AFTransferTask::Completed);
        EXPECT_TRUE(task->finishTime().isValid());
        const QList<double> fractions = log->partFractions();
        ASSERT_EQ(fractions.size(), 4); // three parts, then the success report
        // These fractions count parts, not bytes: one part of three is exactly 1/3, although the
        // last part is shorter than the first two.
        EXPECT_DOUBLE_EQ(fractions[0], 1.0 / 3.0);
        EXPECT_DOUBLE_EQ(fractions[1], 2.0 / 3.0);
        EXPECT_DOUBLE_EQ(fractions[2], 1.0);
        EXPECT_EQ(log->progress.last().transferred, kForty);

        const QString uploadId = lastUploadId();
        ASSERT_FALSE(uploadId.isEmpty());
        // A part refused for expired credentials is sent once more with new ones.
        for (int part = 1; part <= 3; ++part) {
            // A part goes once while the credentials last. With the limit of two, one PUT may be
            // refused and repeated, which makes two at the most; a third would mean that the retry
            // does not stop.
            EXPECT_GE(partPuts(uploadId, part), 1) << part;
            EXPECT_LE(partPuts(uploadId, part), requestLimit ? 2 : 1) << part;
        }
        EXPECT_EQ(partPuts(uploadId, 4), 0);
        // Even a fresh upload asks the store for its parts once, before the part loop. The
        // adoption and conflict tests count their further listings on top of this one.
        EXPECT_EQ(listings(uploadId), 1);
        EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
        EXPECT_EQ(operation->fileSHA1(), sha1Of(bytes));
        EXPECT_FALSE(recordExists(task->taskID()));
        EXPECT_TRUE(operation->isFinished());
    }
}

// The same 300,000 bytes already lie in the drive under another name. The match is made on the
// content, so the upload ends before the object store is asked for anything.
TEST_F(SingleUploadOperationTest, HeldContentCompletesByInstantUploadWithoutAPart)
{
    const QByteArray held = osstest::patternedBytes(300'000, 9);
    upload().addContent(QStringLiteral("0"), QStringLiteral("original.bin"), held);
    // Cleared after the content is put in place, so that whatever is recorded from here on comes
    // from the upload.
    service().clearRequests();
    auto task = taskFor(writeBytes(QStringLiteral("copy.bin"), held));
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log);
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    EXPECT_TRUE(storeRequests().isEmpty());
    // Nothing was sent, yet the task and the last progress report show the full 300,000 bytes, as
    // they would after a real transfer.
    EXPECT_EQ(task->transferredSize(), held.size());
    ASSERT_FALSE(log->progress.isEmpty());
    EXPECT_EQ(log->progress.last().transferred, held.size());
    EXPECT_DOUBLE_EQ(log->progress.last().fraction, 1.0);
    EXPECT_TRUE(operation->isFinished());
}

// Pauses at the first part report and resumes the same operation object. One initiation and one
// PUT for each of the three parts show that the resume continues the upload it left.
TEST_F(SingleUploadOperationTest, PauseThenResumeGoesOnWithTheNextPartAndReportsTheSuccess)
{
    const QByteArray bytes = osstest::patternedBytes(kForty, 4);
    auto task = taskFor(writeBytes(QStringLiteral("paused.bin"), bytes));
    auto log = std::make_shared<OperationLog>();
    // The log keeps the first run's fractions, so the hook's second condition stays true after the
    // resume. Without this flag the hook would pause the resumed run as well, and it would never
    // complete.
    bool pausedOnce = false;
    auto operation = operationFor(task, log, {}, [&](AFSingleThreadUploadOperation &op, OperationLog &l) {
        if (!pausedOnce && !l.partFractions().isEmpty()) {
            pausedOnce = true;
            op.pauseOperation();
        }
    });
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Paused);
    EXPECT_EQ(task->status(), AFTransferTask::Paused);
    EXPECT_TRUE(operation->isFinished()); // its queue lets go of it
    EXPECT_TRUE(recordExists(task->taskID()));
    // Checked with the identifier, path and size together: a record on disk is of use only if it
    // still fits the file that is to be resumed.
    EXPECT_TRUE(store()->hasValidSingleFileResumeData(task->taskID(), task->localPath(), kForty));
    operation->pauseOperation(); // already paused: nothing
    EXPECT_EQ(log->count(AFTransferTask::Paused), 1);

    // Paused counts as an outcome and is still the last report. The wait after the resume
    // therefore looks only at reports from this index on; otherwise it could end at the old
    // Paused.
    const int before = int(log->statuses.size());
    operation->resumeOperation();
    ASSERT_TRUE(waitForOutcome(log, before));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    operation->resumeOperation(); // not paused: nothing
    const QString uploadId = lastUploadId();
    EXPECT_EQ(initiations(), 1);
    for (int part = 1; part <= 3; ++part)
        EXPECT_EQ(partPuts(uploadId, part), 1) << part;
    EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
    EXPECT_FALSE(recordExists(task->taskID()));
}

// Stops a first operation after one part, makes the engine's shared instances anew, and starts a
// second operation with the same task identifier and path. The second must find the record and
// send just parts 2 and 3.
TEST_F(SingleUploadOperationTest, ANewProcessAdoptsTheRecordListsThePartsAndContinuesTheUpload)
{
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child file of a folder upload" : "a file task");
        service().clearRequests();
        const QByteArray bytes = osstest::patternedBytes(kForty, child ? 15 : 5);
        const QString path = writeBytes(QStringLiteral("adopted-%1.bin").arg(child), bytes);
        const QString taskID = QStringLiteral("adopted-task-%1").arg(child);
        // A child's record is kept, found and removed under its child identifier only.
        const QString childID = child ? QStringLiteral("folder-7_upload_child_file-3") : QString();
        // The identifier the record is filed under: the child's when there is one, the task's
        // otherwise.
        const QString recordID = child ? childID : taskID;
        {
            // The first run has a block of its own, so this test's references to its operation,
            // task and log are dropped before the restart is played.
            auto log = std::make_shared<OperationLog>();
            auto operation = operationFor(taskFor(path, taskID), log, {}, [](AFSingleThreadUploadOperation &op, OperationLog &l) {
                if (l.partFractions().size() == 1)
                    op.pauseOperation();
            });
            // Set before start() on both operations. If the second lacked it, it would look for
            // the record under the task identifier, where a child file has none.
            operation->setChildTaskID(childID);
            operation->start();
            ASSERT_TRUE(waitForOutcome(log));
            ASSERT_EQ(log->statuses.last(), AFTransferTask::Paused);
            EXPECT_TRUE(recordExists(recordID));
            if (child) {
                EXPECT_FALSE(recordExists(taskID));
            }
        }
        const QString uploadId = lastUploadId();
        // What a restart leaves: the engine's shared instances made anew, the record on disk.
        store()->waitUntilIdle();
        AFUploadEngineStartFresh();
        auto task = taskFor(path, taskID);
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log);
        operation->setChildTaskID(childID);
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_FALSE(log->reported(AFTransferTask::Verifying)); // the record's hash, no second hashing
        ASSERT_FALSE(log->progress.isEmpty());
        // The first progress report comes from the record, before the second run has sent
        // anything: one part is done. Its fraction is taken from bytes, kPart / kForty, and not
        // from the count of parts, which would give 1/3.
        EXPECT_EQ(log->progress.first().transferred, kPart);
        EXPECT_DOUBLE_EQ(log->progress.first().fraction, double(kPart) / double(kForty));
        // One initiation over both runs means that the second one took the recorded UploadId
        // instead of beginning an upload of its own.
        EXPECT_EQ(initiations(), 1);
        EXPECT_EQ(listings(uploadId), 2); // once per part loop: first run, adopted run
        for (int part = 1; part <= 3; ++part)
            EXPECT_EQ(partPuts(uploadId, part), 1) << part;
        EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
        EXPECT_FALSE(recordExists(recordID));
    }
}

// A record written by an earlier run, for an upload the test starts itself.
struct PreparedUpload {
    // The reply to the init request. Its "object" entry is the key the parts are sent to, and
    // saveRecord() stores the whole map so that the operation can go on without a new init.
    QVariantMap parameters;
    QString uploadId;
    QStringList eTags; // of the parts sent, by part number - 1 ("" where none was sent)
};

// Builds by hand what an interrupted run leaves behind, so that the record and the store can be
// made to disagree. The order matters: write the file, set m_path, call prepare(), call
// saveRecord(), then start the operation.
class StoredPartsTest : public SingleUploadOperationTest {
protected:
    // Takes the upload as far as a real run would: init request, initiation, and a PUT for each
    // part named in partsSent. These requests are recorded like the operation's own, so later
    // counts include them.
    PreparedUpload prepare(const QString &name, const QByteArray &bytes, const QList<int> &partsSent)
    {
        PreparedUpload prepared;
        auto parameters = std::make_shared<uploadtest::ReplyResult>();
        api()->getOSSUploadCredentialsForFile(name, sha1Of(bytes), bytes.size(), QStringLiteral("U_1_0"),
                                              m_path, uploadtest::into(parameters));
        // EXPECT rather than ASSERT, since an ASSERT can only leave a function that returns void.
        // On a failure the parameters stay an empty map.
        EXPECT_TRUE(uploadtest::waitFor(parameters));
        EXPECT_TRUE(parameters->value);
        prepared.parameters = parameters->value.value_or(QVariantMap());
        const QString key = prepared.parameters.value(QStringLiteral("object")).toString();
        prepared.uploadId = initiate(key);
        // Rounds up, so a remainder gets a part of its own: 3 * kPart + 1000 bytes make 4 parts,
        // and kPart + 10 make 2.
        const qint64 parts = (bytes.size() + kPart - 1) / kPart;
        for (int part = 1; part <= parts; ++part) {
            // Stays empty for a part that is not sent but is appended all the same, so that the
            // tag of part n is found at index n - 1 even after a gap.
            QString eTag;
            if (partsSent.contains(part)) {
                auto sent = uploadPart(bytes.mid((part - 1) * kPart, kPart), part, prepared.uploadId, key);
                eTag = sent->value.value_or(QString());
            }
            prepared.eTags << eTag;
        }
        return prepared;
    }
    // Takes the tags apart from prepared, so that a record can claim fewer parts than were sent,
    // or parts that never were.
    void saveRecord(const QString &taskID, const QByteArray &bytes, const PreparedUpload &prepared, const QStringList &eTags)
    {
        auto record = std::make_shared<AFUploadResumeData>();
        record->taskID = taskID;
        record->fileName = QFileInfo(m_path).fileName();
        record->localPath = m_path;
        record->totalSize = bytes.size();
        record->segmentSize = kPart;
        record->totalSegments = (bytes.size() + kPart - 1) / kPart;
        record->uploadId = prepared.uploadId;
        record->uploadedETags = eTags;
        // Both values follow from the number of tags, true or not: three tags claim three finished
        // parts and 3 * kPart bytes. This fits as long as the short last part has no tag, as in
        // the cases of this fixture.
        record->currentSegment = eTags.size();
        record->transferredBytes = eTags.size() * kPart;
        record->ossParams = prepared.parameters;
        record->fileSHA1 = sha1Of(bytes);
        // Read from the file as it is now. The file must not be written again between this call
        // and the start, or the record no longer describes it.
        record->fileModificationTime = QFileInfo(m_path).lastModified();
        store()->saveSingleFileResumeDataImmediately(record);
    }
    // The file under test. prepare() and saveRecord() both read it, so it is set before either is
    // called.
    QString m_path;
};

// Starts from a record and a store that disagree, and counts the PUTs per part to see which of the
// two was believed.
TEST_F(StoredPartsTest, TheListingDecidesWhichPartsAreKeptUpToItsFirstGap)
{
    struct Case {
        const char *what;
        qint64 size;
        QList<int> inStore;    // parts sent before the start
        QList<int> inRecord;   // of those, the ones whose tags the record holds ("BOGUS" for 0)
        QList<int> putsAfter;  // PUTs of parts 1, 2, ... in all
    };
    // In the first case the listing shows 1, 2 and 4. Part 3 is the gap, so 1 and 2 stay, the
    // record's BOGUS tag is dropped, and 3 and 4 are sent; part 4 had one PUT from prepare(),
    // which makes two. In the second case part 2 is kept although the record names only part 1,
    // and part 3 alone is sent.
    const QList<Case> cases{
        {"the record claims three, the store holds 1, 2 and 4", 3 * kPart + 1000, {1, 2, 4}, {1, 2, 0}, {1, 1, 1, 2}},
        {"the store holds a part beyond the record", 2 * kPart + 10, {1, 2}, {1}, {1, 1, 1}},
    };
    quint32 seed = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = osstest::patternedBytes(c.size, ++seed);
        m_path = writeBytes(QStringLiteral("stored-%1.bin").arg(seed), bytes);
        const PreparedUpload prepared = prepare(QFileInfo(m_path).fileName(), bytes, c.inStore);
        auto task = taskFor(m_path);
        QStringList eTags;
        // An entry of 0 takes the place of a part the store never received: the record then holds
        // a tag that no listing can confirm.
        for (const int part : c.inRecord)
            eTags << (part ? prepared.eTags[part - 1] : QStringLiteral("BOGUS"));
        saveRecord(task->taskID(), bytes, prepared, eTags);
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log);
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        for (int part = 1; part <= c.putsAfter.size(); ++part)
            EXPECT_EQ(partPuts(prepared.uploadId, part), c.putsAfter[part - 1]) << "part " << part;
        EXPECT_EQ(storedSHA1(prepared.uploadId), sha1Of(bytes));
    }
}

// The record of an earlier run names an upload the store refuses to list, or no longer knows (a
// store drops unfinished uploads after some days). A forgotten upload of a file that is not in its
// folder is sent again at once, as a new upload, but only once; a refused listing fails the start
// and keeps the record for the next one.
TEST_F(StoredPartsTest, AnUploadTheStoreForgotIsSentAgainOnceAndARefusedListingFails)
{
    // Forgotten really removes the upload from the store. ForgottenTwice only answers the listings
    // as if it were gone, because the second upload does not exist yet when the test sets this up.
    enum class Listing { Refused, Forgotten, ForgottenTwice };
    struct Case {
        const char *what;
        Listing listing;
        bool completes;    // in this start; otherwise -1009 "OSS分片验证失败", and the next start completes
        int newUploads;    // multipart uploads (and init uploads) this start begins
        bool recordKept;   // after this start
    };
    const QList<Case> cases{
        {"the listing is refused", Listing::Refused, false, 0, true},
        {"the store forgot the upload", Listing::Forgotten, true, 1, false},
        {"the store forgets the new upload as well", Listing::ForgottenTwice, false, 1, false},
    };
    quint32 seed = 70;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = osstest::patternedBytes(kPart + 10, ++seed);
        m_path = writeBytes(QStringLiteral("listed-%1.bin").arg(seed), bytes);
        // The file has two parts and the first is sent, so a resume that works has exactly one
        // part left to send.
        PreparedUpload prepared = prepare(QFileInfo(m_path).fileName(), bytes, {1});
        switch (c.listing) {
        case Listing::Refused:
            upload().injectObjectStoreError(standin::ObjectStoreOperation::ListParts, 403, QStringLiteral("AccessDenied"),
                                            QStringLiteral("Access denied."));
            break;
        case Listing::Forgotten:
            ASSERT_TRUE(upload().forgetUpload(prepared.uploadId));
            break;
        case Listing::ForgottenTwice:
            // Answers two listings with 404. The first is for the recorded upload and leads to a
            // new one; the second is for that new upload, before its parts are sent, and ends the
            // start with a failure instead of a third upload.
            upload().injectObjectStoreError(standin::ObjectStoreOperation::ListParts, 404, QStringLiteral("NoSuchUpload"),
                                            QStringLiteral("The specified upload does not exist."), 2);
            break;
        }
        auto task = taskFor(m_path);
        saveRecord(task->taskID(), bytes, prepared, {prepared.eTags[0]});
        // prepare() has already made one init request and one initiation. The test compares
        // differences, so that only what this start adds is counted.
        const int initiationsBefore = initiations();
        const int initsBefore = int(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).size());
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log);
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        EXPECT_EQ(initiations() - initiationsBefore, c.newUploads);
        EXPECT_EQ(int(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).size()) - initsBefore, c.newUploads);
        EXPECT_EQ(recordExists(task->taskID()), c.recordKept);
        if (c.completes) {
            ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
            // Beginning again happens inside the same start: the owner sees no failure in between,
            // just the completion.
            EXPECT_FALSE(log->reported(AFTransferTask::Failed));
            EXPECT_FALSE(log->reported(AFTransferTask::Verifying)); // the record's hash serves the new upload
            const QString uploadId = lastUploadId();
            EXPECT_NE(uploadId, prepared.uploadId);
            // Part 1 goes again although the forgotten upload had it, since parts belong to one
            // UploadId and the new upload begins empty.
            EXPECT_EQ(partPuts(uploadId, 1), 1);
            EXPECT_EQ(partPuts(uploadId, 2), 1);
            EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
            EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
            EXPECT_EQ(task->transferredSize(), bytes.size());
            continue;
        }
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Failed);
        const platform::OptionalError error = log->lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadErrorDomain, AFUploadErrorMergeFailed)) << uploadtest::describe(error).toStdString();
        EXPECT_EQ(error->localizedDescription, QStringLiteral("OSS分片验证失败"));
        EXPECT_EQ(task->status(), AFTransferTask::Failed);
        // The failed start must not have filed the content. This also keeps the next start honest,
        // as a held content would complete without any upload.
        EXPECT_FALSE(upload().contentOf(sha1Of(bytes)));

        // The next start: the kept record goes on now that the store answers; without one the
        // file is uploaded afresh.
        auto retryLog = std::make_shared<OperationLog>();
        // The same task identifier lets the next start find the record where one was kept, which
        // is the refused listing's case.
        auto retry = operationFor(taskFor(m_path, task->taskID()), retryLog);
        retry->start();
        ASSERT_TRUE(waitForOutcome(retryLog));
        ASSERT_EQ(retryLog->statuses.last(), AFTransferTask::Completed)
            << uploadtest::describe(retryLog->lastError()).toStdString();
        EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
    }
}

// A paused upload whose upload the store forgot meanwhile (a pause of some days, or a part
// conflict) is sent again as a new upload when it is resumed, and completes.
TEST_F(SingleUploadOperationTest, APausedUploadTheStoreForgotIsSentAgainWhenResumed)
{
    const struct {
        const char *what;
        bool conflict; // paused by a part conflict rather than by the user
    } rows[] = {{"paused by the user", false}, {"paused by a part conflict", true}};
    quint32 seed = 80;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray bytes = osstest::patternedBytes(2 * kPart + 1000, ++seed);
        if (row.conflict) {
            // The last two arguments limit the refusal to one time and to part 2, so part 1 goes
            // through and the repeated part 2 is accepted.
            upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 409, QStringLiteral("PartAlreadyExist"),
                                            QStringLiteral("The part already exists."), 1, 2);
        }
        auto task = taskFor(writeBytes(QStringLiteral("forgotten-paused-%1.bin").arg(seed), bytes));
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log, {}, [&](AFSingleThreadUploadOperation &op, OperationLog &l) {
            if (!row.conflict && l.partFractions().size() == 1)
                op.pauseOperation();
        });
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        if (row.conflict) {
            // A conflict reports Paused and then Failed, and the wait above may already end at
            // Paused. Unless Failed is awaited here, it could arrive after the count below is
            // taken and pass for the outcome of the resume.
            ASSERT_TRUE(tests::spinUntil([&] { return log->statuses.last() == AFTransferTask::Failed; }));
        }
        // Holds in the conflict row too, where the last report is Failed: the operation itself
        // stays paused and can be resumed.
        ASSERT_TRUE(operation->isPaused());
        const QString forgotten = lastUploadId();
        ASSERT_TRUE(upload().forgetUpload(forgotten));
        const int initiationsBefore = initiations();

        const int before = int(log->statuses.size());
        operation->resumeOperation();
        ASSERT_TRUE(waitForOutcome(log, before));
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_EQ(initiations() - initiationsBefore, 1);
        const QString uploadId = lastUploadId();
        EXPECT_NE(uploadId, forgotten);
        for (int part = 1; part <= 3; ++part)
            EXPECT_EQ(partPuts(uploadId, part), 1) << part;
        EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
        EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
        EXPECT_FALSE(recordExists(task->taskID()));
    }
}

TEST_F(SingleUploadOperationTest, ARefusedBridgeCompletionFallsBackToTheSignedOne)
{
    const QByteArray bytes = osstest::patternedBytes(100'000, 10);
    // Refuses one completion request. The content of 100,000 bytes is already stored as a part by
    // then, so the upload needs another completion and no further PUT.
    upload().injectObjectStoreError(standin::ObjectStoreOperation::Complete, 400, QStringLiteral("MalformedXML"),
                                    QStringLiteral("The XML you provided was not well-formed."));
    auto task = taskFor(writeBytes(QStringLiteral("fallback.bin"), bytes));
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log);
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    const QString uploadId = lastUploadId();
    // The refused completion and the one that succeeds after it, both for the same UploadId.
    EXPECT_EQ(completions(uploadId), 2);
    EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
}

// A conflict on part 2 ends in two reports, Paused and then Failed with the conflict error, while
// the task stays resumable. The resume checks the stored parts before it sends part 2 again.
TEST_F(SingleUploadOperationTest, APartConflictPausesAndAResumeListsThePartsAgain)
{
    const QByteArray bytes = osstest::patternedBytes(kForty, 14);
    upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 409, QStringLiteral("PartAlreadyExist"),
                                    QStringLiteral("The part already exists."), 1, 2);
    auto task = taskFor(writeBytes(QStringLiteral("conflict.bin"), bytes));
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log);
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_TRUE(tests::spinUntil([&] { return log->statuses.last() == AFTransferTask::Failed; }));
    // Guards the index size() - 2 in the next check.
    ASSERT_GE(log->statuses.size(), 2);
    EXPECT_EQ(log->statuses[log->statuses.size() - 2], AFTransferTask::Paused);
    const platform::OptionalError conflict = log->lastError();
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->is(AFUploadStateErrorDomain, AFUploadStateErrorPartConflict));
    EXPECT_EQ(conflict->userInfo.value(QStringLiteral("needsRevalidation")), true);
    EXPECT_EQ(conflict->userInfo.value(QStringLiteral("reason")).toString(), QStringLiteral("NeedETagVerification"));
    EXPECT_EQ(task->status(), AFTransferTask::Paused); // the owner decides
    EXPECT_TRUE(operation->needsRevalidation());
    EXPECT_TRUE(recordExists(task->taskID()));

    const int before = int(log->statuses.size());
    operation->resumeOperation();
    ASSERT_TRUE(waitForOutcome(log, before));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    // The resume adds the completion and nothing else. A resume after a pause during hashing
    // differs: it reports Running first.
    EXPECT_EQ(log->statuses.size(), before + 1); // no report of running of its own
    const QString uploadId = lastUploadId();
    EXPECT_EQ(listings(uploadId), 3); // before the loop, the revalidation, before the loop again
    EXPECT_EQ(partPuts(uploadId, 1), 1);
    // The refused PUT and its repetition. Part 1 was stored before the conflict, so the new
    // listing keeps it from being sent again.
    EXPECT_EQ(partPuts(uploadId, 2), 2);
    EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
}

TEST_F(SingleUploadOperationTest, APauseWhileHashingResumesFromTheHash)
{
    // Resumed at once, the paused run's hashing is still going on and ends after the resume: it
    // must not start an upload of its own beside the resumed run's.
    for (const int waitMs : {200, 0}) {
        SCOPED_TRACE(testing::Message() << "resumed after " << waitMs << " ms");
        // Contents of their own: a content the service has seen is filed at once, without parts.
        const QByteArray bytes = osstest::patternedBytes(kForty, waitMs > 0 ? 11 : 12);
        service().clearRequests();
        auto task = taskFor(writeBytes(QStringLiteral("hashing-%1.bin").arg(waitMs), bytes));
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log, [](AFSingleThreadUploadOperation &op, OperationLog &l) {
            // The count of Paused lets the hook act once. Should the resumed run hash the file
            // again and report Verifying, it must not be paused a second time.
            if (l.statuses.last() == AFTransferTask::Verifying && l.count(AFTransferTask::Paused) == 0)
                op.pauseOperation();
        });
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Paused);
        // Only the round that waits can check the silence of a paused upload; in the other round
        // the resume follows at once and its requests may begin.
        if (waitMs > 0) {
            tests::spinFor(std::chrono::milliseconds(waitMs));
            EXPECT_TRUE(storeRequests().isEmpty());
            EXPECT_TRUE(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).isEmpty());
        }

        const int before = int(log->statuses.size());
        operation->resumeOperation();
        ASSERT_TRUE(waitForOutcome(log, before));
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_EQ(log->statuses[before], AFTransferTask::Running);
        tests::spinFor(std::chrono::milliseconds(300)); // a second run would have gone on by now
        // One upload filed, every part sent to it: the paused run's answers went nowhere.
        QStringList filed;
        // A set, so many PUTs to one upload leave one entry, and a second run with an upload of
        // its own would add another.
        QSet<QString> partsTo;
        for (const standin::RecordedRequest &r : storeRequests()) {
            if (r.method == QLatin1String("POST") && r.query.hasQueryItem(QStringLiteral("uploadId")))
                filed << r.queryValue(QStringLiteral("uploadId"));
            if (r.method == QLatin1String("PUT") && r.query.hasQueryItem(QStringLiteral("partNumber")))
                partsTo << r.queryValue(QStringLiteral("uploadId"));
        }
        // Asserted, because the checks below use the first entry.
        ASSERT_EQ(filed.size(), 1);
        EXPECT_EQ(partsTo, QSet<QString>{filed.first()});
        EXPECT_EQ(storedSHA1(filed.first()), sha1Of(bytes));
        EXPECT_EQ(log->count(AFTransferTask::Completed), 1);
    }
}

TEST_F(SingleUploadOperationTest, ACancelEndsTheUploadOnceAndSendsNothingFurther)
{
    const QByteArray bytes = osstest::patternedBytes(1'000'000, 12);
    struct Case {
        const char *what;
        int runningReport; // cancel at this status-1 report (1: start, 2: after hashing)
    };
    // In the first case the cancel comes before the file is hashed, in the second after the hash
    // is known. Neither may lead to an init request or to any request to the store.
    for (const Case c : {Case{"at the start", 1}, Case{"before the init upload", 2}}) {
        SCOPED_TRACE(c.what);
        service().clearRequests();
        auto task = taskFor(writeBytes(QStringLiteral("cancel.bin"), bytes));
        auto log = std::make_shared<OperationLog>();
        // The cancel is called from inside the operation's own status report. The equality makes
        // it fire once, at the chosen Running report.
        auto operation = operationFor(task, log, [&](AFSingleThreadUploadOperation &op, OperationLog &l) {
            if (l.statuses.last() == AFTransferTask::Running && l.count(AFTransferTask::Running) == c.runningReport)
                op.cancel();
        });
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        // Gives work already under way, such as the hashing, time to end. A late answer that was
        // not discarded would show up as a further status or request.
        tests::spinFor(std::chrono::milliseconds(300));
        EXPECT_EQ(log->count(AFTransferTask::Cancelled), 1);
        EXPECT_EQ(log->statuses.last(), AFTransferTask::Cancelled);
        EXPECT_FALSE(log->reported(AFTransferTask::Completed));
        EXPECT_FALSE(log->reported(AFTransferTask::Failed));
        EXPECT_EQ(task->status(), AFTransferTask::Cancelled);
        EXPECT_TRUE(operation->isFinished());
        EXPECT_TRUE(storeRequests().isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).isEmpty());
    }
}

TEST_F(SingleUploadOperationTest, AFileThatChangesUnderTheUploadIsNeverCompleted)
{
    // One content serves all three rounds, which works because no round completes: a filed content
    // would turn the next round into an instant upload.
    const QByteArray bytes = osstest::patternedBytes(kForty, 13);
    enum class Change { Truncated, CutWhileAPartIsSent, RewrittenWhilePaused };
    for (const Change change : {Change::Truncated, Change::CutWhileAPartIsSent, Change::RewrittenWhilePaused}) {
        SCOPED_TRACE(change == Change::Truncated             ? "truncated between parts"
                     : change == Change::CutWhileAPartIsSent ? "cut while the second part is on its way"
                                                             : "rewritten at the same size while paused");
        service().clearRequests();
        const QString path = writeBytes(QStringLiteral("changing.bin"), bytes);
        auto task = taskFor(path);
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log, {}, [&](AFSingleThreadUploadOperation &op, OperationLog &l) {
            // Acts at the first progress report alone, when part 1 is stored and two parts are
            // still to go.
            if (l.partFractions().size() != 1)
                return;
            if (change == Change::Truncated) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Leaves 100 bytes where the second part should be, so its full length can no
                // longer be read.
                ASSERT_TRUE(file.resize(kPart + 100));
            } else if (change == Change::CutWhileAPartIsSent) {
                // The store takes the parts slowly (far less of one in half a second than the
                // connection's buffers hold): the rest of the second part can no longer be read.
                QTimer::singleShot(500, [path] { QFile::resize(path, kPart); });
            } else {
                op.pauseOperation();
            }
        });
        // Set before the start, so that the slow rate already holds for the second part; the other
        // two changes need no limit and run at full speed.
        upload().setUploadRateLimit(change == Change::CutWhileAPartIsSent ? 4 * 1024 * 1024 : 0);
        operation->start();
        ASSERT_TRUE(waitForOutcome(log));
        upload().setUploadRateLimit(0);
        if (change == Change::RewrittenWhilePaused) {
            ASSERT_EQ(log->statuses.last(), AFTransferTask::Paused);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(osstest::patternedBytes(kForty, 99));
            // Closed before the time is set, because a buffered write that reached the file later
            // would move the modification time again.
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // The rewritten file has the size it had before, so the time must be what differs. Ten
            // seconds ahead is a clear change even on a file system that keeps times coarsely.
            ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(10), QFileDevice::FileModificationTime));
            file.close();
            const int before = int(log->statuses.size());
            operation->resumeOperation();
            ASSERT_TRUE(waitForOutcome(log, before));
        }
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Failed);
        const platform::OptionalError error = log->lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFUploadErrorDomain, AFUploadErrorReadFailed)) << uploadtest::describe(error).toStdString();
        const QString uploadId = lastUploadId();
        EXPECT_EQ(completions(uploadId), 0);
        if (change == Change::RewrittenWhilePaused) {
            // The record describes the old content. Had it stayed, a later start could mix stored
            // parts of the old file with parts of the new one.
            EXPECT_FALSE(recordExists(task->taskID()));
        }
        if (change != Change::CutWhileAPartIsSent)
            continue;
        // Only what the store acknowledged was ever reported sent.
        EXPECT_EQ(upload().storedParts(uploadId), QList<int>{1});
        // Part 2 was partly on the wire when the file was cut, but those bytes do not count: the
        // task stands at exactly one part.
        EXPECT_EQ(task->transferredSize(), kPart);
        for (const OperationLog::Progress &progress : log->progress)
            EXPECT_LE(progress.transferred, kPart);
    }
}

// A file without bytes has no part to send, yet the upload must still end as completed and not
// wait for a part report that never comes.
TEST_F(SingleUploadOperationTest, AnEmptyFileCompletesWithoutPartsOrRecord)
{
    auto task = taskFor(writeBytes(QStringLiteral("empty.bin"), QByteArray()));
    auto log = std::make_shared<OperationLog>();
    auto operation = operationFor(task, log);
    EXPECT_EQ(operation->totalSegments(), 0);
    operation->start();
    ASSERT_TRUE(waitForOutcome(log));
    ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
    // Looks for part requests alone; whether the store is contacted for anything else is left
    // open.
    for (const standin::RecordedRequest &r : storeRequests())
        EXPECT_FALSE(r.query.hasQueryItem(QStringLiteral("partNumber")));
    EXPECT_FALSE(recordExists(task->taskID()));
}

// A pause that comes while the operation still waits to begin is not lost: it begins paused,
// sends nothing, and a resume uploads the file from its start. A resume before it began cancels
// the pause.
TEST_F(SingleUploadOperationTest, APauseBeforeTheOperationBeginsIsHonouredWhenItBegins)
{
    const struct {
        const char *name;
        bool resumedBeforeBegin;
    } rows[] = {{"paused while queued", false}, {"paused and resumed while queued", true}};
    quint32 seed = 30;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = osstest::patternedBytes(kPart + 1000, ++seed);
        auto task = taskFor(writeBytes(QStringLiteral("queued%1.bin").arg(seed), bytes));
        auto log = std::make_shared<OperationLog>();
        auto operation = operationFor(task, log);
        const int initiationsBefore = initiations();
        operation->start(); // begins on the main queue, which has not turned yet
        // Called in the same turn of the main loop as start(), so the operation has not begun yet.
        operation->pauseOperation();
        if (row.resumedBeforeBegin)
            operation->resumeOperation();
        ASSERT_TRUE(waitForOutcome(log));
        if (!row.resumedBeforeBegin) {
            // The whole list is compared: a Running before the Paused would mean that the
            // operation had begun its work first.
            ASSERT_EQ(log->statuses, QList<qint64>{AFTransferTask::Paused});
            EXPECT_EQ(task->status(), AFTransferTask::Paused);
            EXPECT_TRUE(operation->isFinished()); // its queue lets go of it
            tests::spinFor(std::chrono::milliseconds(200));
            EXPECT_EQ(initiations(), initiationsBefore);
            // Looks at every init request since the test began, as nothing clears them here. It
            // holds because the paused row comes first, before any upload was let through.
            EXPECT_TRUE(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).isEmpty());
            const int before = int(log->statuses.size());
            operation->resumeOperation();
            ASSERT_TRUE(waitForOutcome(log, before));
        }
        ASSERT_EQ(log->statuses.last(), AFTransferTask::Completed) << uploadtest::describe(log->lastError()).toStdString();
        EXPECT_EQ(log->count(AFTransferTask::Paused), row.resumedBeforeBegin ? 0 : 1);
        // Each row begins one upload, whether the pause was taken back before the start or ended
        // by a later resume.
        EXPECT_EQ(initiations(), initiationsBefore + 1);
        EXPECT_EQ(storedSHA1(lastUploadId()), sha1Of(bytes));
    }
}

} // namespace
