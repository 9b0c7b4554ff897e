// The alternative object-store service: credentials and their expiry, the retry limit and policy,
// data and file uploads through the whole-data upload to the stand-in's store (read back by
// SHA-1), retries that continue the same task and answer once, pause and cancel, the table and
// its clean-ups.
#include "tests/upload/oss_test_support.h"

#include "tests/support/engine_tasks.h"
#include "tests/support/main_loop.h"
#include "upload/AFOSSUploadService.h"
#include "upload/AFUploadEngine.h"

#include <QFile>
#include <QLoggingCategory>

#include <mutex>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using osstest::patternedBytes;

// What the caller's callbacks heard. The callbacks share its state, so one that comes after the
// test body gave up waiting touches nothing that is gone; the fixture's EngineTasks waits for
// each of them before the next test.
class Heard {
public:
    // Keeps a reference to the fixture's tasks, so a Heard must not outlive the test that made it.
    // The state is held separately and may live longer.
    explicit Heard(const tests::EngineTasks &tasks) : m_tasks(tasks) {}
    AFOSSUploadService::Completion completion() const
    {
        // The callback copies the shared pointer and not `this`, so it stays valid after the Heard
        // on the test's stack is gone. Passing it through track() is what lets TearDown wait for
        // it.
        return m_tasks.track(AFOSSUploadService::Completion([state = m_state](bool ok, const platform::OptionalError &e) {
            std::lock_guard lock(state->mutex);
            ++state->completions;
            state->success = ok;
            state->error = e;
        }));
    }
    AFOSSUploadService::Progress progress() const
    {
        // Keeps only the latest report: the first argument, the step since the last one, is
        // dropped, and later values overwrite earlier ones.
        return m_tasks.track(AFOSSUploadService::Progress([state = m_state](qint64, qint64 sent, qint64 total) {
            std::lock_guard lock(state->mutex);
            state->lastSent = sent;
            state->expected = total;
        }));
    }
    // Each reader locks for a single field. Two readers called in a row may see two different
    // moments, so tests wait for the completion count before they read the result.
    int count() const { return read(&State::completions); }
    bool success() const { return read(&State::success); }
    platform::OptionalError error() const { return read(&State::error); }
    qint64 expected() const { return read(&State::expected); }

private:
    // One mutex covers all the fields. The completion sets the count, the success flag and the
    // error under one lock, so a test that sees the count rise also finds the result that belongs
    // to it.
    struct State {
        std::mutex mutex;
        int completions = 0;
        bool success = false;
        platform::OptionalError error;
        qint64 lastSent = 0;
        qint64 expected = 0;
    };
    // Takes a pointer to a member, so one function serves every field, and returns a copy made
    // under the lock. A reference would be read after the lock was released.
    template <typename Value>
    Value read(Value State::*field) const
    {
        std::lock_guard lock(m_state->mutex);
        return (*m_state).*field;
    }
    const tests::EngineTasks &m_tasks;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Log lines of the service, captured.
QStringList g_lines;
// Qt calls the message handler on whichever thread logs, so the list is touched only with this
// lock held.
std::mutex g_linesMutex;
QtMessageHandler g_previous = nullptr;
// Keeps the lines of the service's own category and hands every message on to the handler that was
// there before, so the usual test output is not lost.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category can be null and is tested first. Wrapping it in a QByteArray compares the text,
    // where two bare pointers would compare addresses.
    if (context.category && QByteArray(context.category) == "halvern.upload.ossservice") {
        std::lock_guard lock(g_linesMutex);
        g_lines.append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

class OSSUploadServiceTest : public osstest::BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        // The lines the tests look for are logged at info level, so that level is switched on for
        // this one category.
        QLoggingCategory::setFilterRules(QStringLiteral("halvern.upload.ossservice.info=true"));
        {
            std::lock_guard lock(g_linesMutex);
            g_lines.clear();
        }
        // The list is emptied before this point, so each test sees only the lines logged since its
        // own set-up.
        g_previous = qInstallMessageHandler(capture);
        service()->configureWithEndpoint(upload().endpointHost(), bucket());
        // In seconds. The default of 2.0 would make the retry tests wait six seconds for three
        // retries; here they wait 0.15.
        service()->setRetryDelay(0.05);
    }
    // The order matters. The running uploads end first, while the service and the log capture are
    // still in place; then the earlier message handler returns, and the base fixture goes last.
    void TearDown() override
    {
        // The uploads a test started end, and their callbacks have run, before the service goes.
        tasks.stopAndWait([this] { service()->cancelAllUploadTasks(); });
        qInstallMessageHandler(g_previous);
        BridgeTest::TearDown();
    }
    std::shared_ptr<AFOSSUploadService> service() { return AFOSSUploadService::sharedService(); }
    tests::EngineTasks tasks;
    // `limit` only keeps a stuck upload from hanging the suite; it says nothing about speed.
    bool finished(const Heard &heard, std::chrono::milliseconds limit = 60s)
    {
        return tests::spinUntil([&] { return heard.count() > 0; }, limit);
    }
    // Lets retries and late completions come, then tells how often the completion ran.
    int settledCompletions(const Heard &heard)
    {
        // Six times the retry delay of 50 ms, so one retry too many has time to run and raise the
        // count.
        tests::spinFor(300ms);
        return heard.count();
    }
    static QStringList lines()
    {
        // Returns a copy taken under the lock, which callers can search while other threads go on
        // logging.
        std::lock_guard lock(g_linesMutex);
        return g_lines;
    }
};

TEST(OSSSTSCredentials, ExpiryAndTimeLeft)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    // Writes the one form the credentials accept: UTC with a literal T and Z. The quotes keep the
    // format from reading those letters as fields.
    auto at = [&](qint64 seconds) { return now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); };
    struct Case {
        const char *name;
        std::optional<QString> expiration;
        bool expired;
        double left;
    };
    // Credentials count as expired once fewer than 300 seconds remain, so 299 is expired although
    // its time left is still reported as 299. A date that cannot be read gives expired and 0. The
    // offset case would be 28200 seconds in the past if its zone were honoured, so its 0 shows
    // that the form itself is refused.
    const Case cases[] = {
        {"none", std::nullopt, true, 0},
        {"299 s", at(299), true, 299},
        {"300 s", at(300), false, 300},
        {"301 s", at(301), false, 301},
        {"past", at(-60), true, -60},
        {"unparsable", QStringLiteral("2026-03-01 12:10:00"), true, 0},
        {"with a zone offset", QStringLiteral("2026-03-01T12:10:00+08:00"), true, 0},
        {"not a date", QStringLiteral("2026-13-01T12:10:00Z"), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap dictionary{{QStringLiteral("AccessKeyId"), QStringLiteral("id")},
                               {QStringLiteral("AccessKeySecret"), QStringLiteral("secret")},
                               {QStringLiteral("SecurityToken"), QStringLiteral("token")}};
        if (c.expiration)
            dictionary.insert(QStringLiteral("Expiration"), *c.expiration);
        const AFOSSSTSCredentials credentials(dictionary);
        EXPECT_EQ(credentials.accessKeyId(), QStringLiteral("id"));
        EXPECT_EQ(credentials.securityToken(), QStringLiteral("token"));
        // The time is passed in, so the cases at 299 and 300 seconds do not depend on how fast the
        // test runs.
        EXPECT_EQ(credentials.isExpired(now), c.expired);
        EXPECT_DOUBLE_EQ(credentials.timeUntilExpiration(now), c.left);
    }
}

TEST_F(OSSUploadServiceTest, SettingsAndErrors)
{
    // Undoes what SetUp configured, so the values below are the service's own defaults and not the
    // fixture's short delay.
    AFUploadEngineStartFresh();
    EXPECT_EQ(service(), AFOSSUploadService::sharedService());
    EXPECT_EQ(service()->maxRetryCount(), 3);
    EXPECT_DOUBLE_EQ(service()->retryDelay(), 2.0);
    EXPECT_FALSE(service()->bucketName().isEmpty());
    EXPECT_FALSE(service()->endpoint().isEmpty());
    // The limit is held between 0 and 10: 25 is stored as 10 and -3 as 0, while values already in
    // range are kept as given.
    for (const auto &[given, stored] : {std::pair<qint64, qint64>{25, 10}, {-3, 0}, {10, 10}, {0, 0}, {4, 4}}) {
        SCOPED_TRACE(given);
        service()->setMaxRetryCount(given);
        EXPECT_EQ(service()->maxRetryCount(), stored);
    }
    const platform::Error error = AFOSSUploadService::errorWithCode(42, QStringLiteral("text"));
    EXPECT_EQ(error.domain, QStringLiteral("AFOSSUploadServiceErrorDomain"));
    EXPECT_EQ(error.code, 42);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("text"));
    service()->configureWithEndpoint(QStringLiteral("e.example"), QStringLiteral("b1"));
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 配置更新 - Endpoint: e.example, Bucket: b1")));
}

TEST_F(OSSUploadServiceTest, TheRetryPolicy)
{
    struct Case {
        const char *name;
        int code;
        qint64 retries;
        qint64 limit;
        bool retry;
    };
    // Three codes are final even with no retry used yet: 1001, 1006 and 1007. Any other code here
    // is retried while the count is below the limit, so 2 of 3 goes on, 3 of 3 stops, and a limit
    // of 0 stops at once.
    const Case cases[] = {
        {"1001", 1001, 0, 3, false}, {"1006", 1006, 0, 3, false}, {"1007", 1007, 0, 3, false},
        {"-403", -403, 0, 3, true},  {"500", 500, 2, 3, true},    {"at the limit", 500, 3, 3, false},
        {"no retries allowed", 500, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The task is built by hand and never registered, as the decision needs nothing but its
        // two counters and the error.
        auto task = std::make_shared<AFOSSUploadTask>();
        task->setRetryCount(c.retries);
        task->setMaxRetryCount(c.limit);
        // The made-up domain shows that the decision rests on the code alone.
        EXPECT_EQ(service()->shouldRetryTask(task, platform::Error(QStringLiteral("anyDomain"), c.code)), c.retry);
    }
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 任务已达最大重试次数: 3")));
}

TEST_F(OSSUploadServiceTest, DataAndFilesLandInTheStoreWithTheirSHA1)
{
    struct Case {
        const char *name;
        qint64 size;
        bool fromFile;
    };
    // All three stay far below 100 MiB, so the file is read whole and takes the same way as data.
    // The odd 7 bytes keep its size off a round number.
    const Case cases[] = {{"data", 300 * 1024, false}, {"a small file", 200 * 1024 + 7, true}, {"empty data", 0, false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patternedBytes(c.size, quint32(n + 3));
        // The counter moves on here, between its uses: the first round has seed 3 and key
        // object-0, and a file in that round would be named f1.
        const QString key = QStringLiteral("service/object-%1.bin").arg(n++);
        Heard heard{tasks};
        const AFOSSUploadTaskPtr task = c.fromFile
                                            ? service()->uploadFileAtPath(writeFile(QStringLiteral("f%1").arg(n), bytes), key,
                                                                          heard.progress(), heard.completion())
                                            : service()->uploadData(bytes, key, heard.progress(), heard.completion());
        ASSERT_TRUE(task);
        EXPECT_EQ(task->fileSize(), c.size);
        EXPECT_EQ(task->bucketName(), bucket());
        EXPECT_EQ(task->maxRetryCount(), 3);
        EXPECT_TRUE(task->filePath().isEmpty()) << "below 100 MiB a file goes as data";
        // The task can be found by its id as soon as the call returns, before anything has been
        // sent.
        EXPECT_EQ(service()->uploadTaskWithId(task->taskId()), task);
        ASSERT_TRUE(finished(heard));
        EXPECT_TRUE(heard.success()) << uploadtest::describe(heard.error()).toStdString();
        EXPECT_EQ(task->status(), AFOSSUploadTask::Completed);
        EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
        // With no bytes to send a progress report is not required, so the total and the fraction
        // are checked only for uploads that have some.
        if (c.size > 0) {
            EXPECT_EQ(heard.expected(), c.size);
            EXPECT_FLOAT_EQ(task->progress(), 1.0f);
        }
        EXPECT_EQ(settledCompletions(heard), 1);
        EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 上传成功 - 任务ID: %1").arg(task->taskId())));
    }
    // Credentials carry no expiration, so every upload fetched new ones.
    EXPECT_GE(upload().issuedCredentials(), 3);
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] STS凭证刷新成功")));
    // No secret reaches the log.
    for (const QString &secret : upload().issuedSecretValues()) {
        for (const QString &line : lines())
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(OSSUploadServiceTest, FilesThatCannotBeUsed)
{
    // An empty path or key is refused with no task at all, and the completion has run by the time
    // the call returns. The caller has to cope with a null task here.
    Heard missingArgument{tasks};
    EXPECT_FALSE(service()->uploadFileAtPath(QString(), QStringLiteral("k"), nullptr, missingArgument.completion()));
    ASSERT_EQ(missingArgument.count(), 1);
    EXPECT_EQ(missingArgument.error()->code, 1001);
    EXPECT_EQ(missingArgument.error()->localizedDescription, QStringLiteral("文件路径或对象键不能为空"));
    Heard missingKey{tasks};
    EXPECT_FALSE(service()->uploadFileAtPath(QStringLiteral("/tmp/x"), QString(), nullptr, missingKey.completion()));
    EXPECT_EQ(missingKey.error()->code, 1001);

    Heard missingFile{tasks};
    // A path that names no file is treated differently: the caller gets a task that has already
    // failed and carries its error, yet the table never holds it, so there is nothing to clean up.
    const AFOSSUploadTaskPtr task = service()->uploadFileAtPath(QStringLiteral("/no/such/file"), QStringLiteral("k"), nullptr,
                                                                missingFile.completion());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status(), AFOSSUploadTask::Failed);
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->code, 1006);
    EXPECT_EQ(task->error()->localizedDescription, QStringLiteral("文件不存在"));
    EXPECT_FALSE(service()->uploadTaskWithId(task->taskId())) << "not registered";
    EXPECT_EQ(settledCompletions(missingFile), 1);
    EXPECT_FALSE(missingFile.success());

    EXPECT_TRUE(storeRequests().isEmpty());
    if (::geteuid() == 0)
        return; // the superuser reads any file
    Heard unreadable{tasks};
    const QString path = writeFile(QStringLiteral("locked"), "secret");
    // Leaves the file in place but takes away the right to read it, so the existence check passes
    // and the failure comes from reading.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    const AFOSSUploadTaskPtr locked = service()->uploadFileAtPath(path, QStringLiteral("k"), nullptr, unreadable.completion());
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status(), AFOSSUploadTask::Failed);
    EXPECT_EQ(unreadable.count(), 1);
    EXPECT_TRUE(storeRequests().isEmpty());
}

TEST_F(OSSUploadServiceTest, ARetryContinuesTheSameTaskAndAnswersOnce)
{
    struct Case {
        const char *name;
        int failures;
        bool success;
        qint64 retryCount;
    };
    // The first attempt is not a retry, so a limit of 3 allows four attempts: three failures still
    // end in success, with a count of 3. The endless case stands last because its unused failures
    // would hit any upload after it.
    const Case cases[] = {
        {"no failure", 0, true, 0},
        {"one failure", 1, true, 1},
        {"three failures", 3, true, 3},
        {"always", 100, false, 3},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patternedBytes(64 * 1024, quint32(n + 11));
        const QString key = QStringLiteral("retry/%1.bin").arg(n++);
        // Small data goes as one object PUT; a 400 is not retried by the layers below.
        if (c.failures > 0)
            upload().injectObjectStoreError(standin::ObjectStoreOperation::PutObject, 400, QStringLiteral("InvalidArgument"),
                                            QStringLiteral("scripted"), c.failures);
        Heard heard{tasks};
        const AFOSSUploadTaskPtr task = service()->uploadData(bytes, key, nullptr, heard.completion());
        ASSERT_TRUE(finished(heard));
        EXPECT_EQ(heard.success(), c.success) << uploadtest::describe(heard.error()).toStdString();
        // The count is read from the task returned at the start, which proves that the retries ran
        // on that object and not on a new one.
        EXPECT_EQ(task->retryCount(), c.retryCount);
        EXPECT_EQ(task->status(), c.success ? AFOSSUploadTask::Completed : AFOSSUploadTask::Failed);
        EXPECT_EQ(settledCompletions(heard), 1);
        // The counter has already moved on, so it equals the uploads made so far. Finished and
        // failed tasks stay in the table until a clean-up removes them.
        EXPECT_EQ(service()->allUploadTasks().size(), n) << "one task per upload, whatever the retries";
        if (c.success) {
            EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
        } else {
            // Every attempt was refused, so no object may exist under the key.
            EXPECT_FALSE(upload().objectSize(bucket(), key));
        }
    }
}

TEST_F(OSSUploadServiceTest, AFileOfAHundredMebibytesIsReadAgainForItsRetry)
{
    const QByteArray head = patternedBytes(4096, 5);
    const QString path = writeFile(QStringLiteral("large.bin"), head);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Growing the file adds zeros after the 4096 patterned bytes without writing them, which
        // makes a 100 MiB file quick to prepare.
        ASSERT_TRUE(file.resize(AFOSSUploadService::kWholeReadLimit)); // sparse: 100 MiB exactly
    }
    QByteArray whole = head;
    // What the store must end up with: the 4096 patterned bytes and 104853504 zeros.
    whole.append(QByteArray(AFOSSUploadService::kWholeReadLimit - head.size(), '\0'));
    // A file this large goes as a multipart upload.
    upload().injectObjectStoreError(standin::ObjectStoreOperation::Initiate, 400, QStringLiteral("InvalidArgument"),
                                    QStringLiteral("scripted"), 1);
    Heard heard{tasks};
    const AFOSSUploadTaskPtr task = service()->uploadFileAtPath(path, QStringLiteral("big/large.bin"), nullptr, heard.completion());
    ASSERT_TRUE(task);
    // At the limit the task keeps the path, unlike the smaller file in the test above, whose path
    // is empty. The retry needs it to read the data again, so the file must stay in place until
    // the upload ends.
    EXPECT_EQ(task->filePath(), path);
    EXPECT_EQ(task->fileSize(), AFOSSUploadService::kWholeReadLimit);
    // 100 MiB is read, sent through TLS and hashed on both sides: about 12 s of processor time in
    // the optimised build, several times that under ThreadSanitizer on a busy machine.
    ASSERT_TRUE(finished(heard, 5min));
    EXPECT_TRUE(heard.success()) << uploadtest::describe(heard.error()).toStdString();
    // The single refused initiate costs exactly one retry, and the digest below shows that the
    // second attempt sent the file from its first byte.
    EXPECT_EQ(task->retryCount(), 1);
    EXPECT_EQ(upload().objectSHA1(bucket(), QStringLiteral("big/large.bin")), sha1Of(whole));
    EXPECT_EQ(settledCompletions(heard), 1);
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 分片上传功能待实现")));
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 重试上传任务 - ID: %1, 重试次数: 1/3").arg(task->taskId())));
}

TEST_F(OSSUploadServiceTest, WithoutASignedInUserTheTaskFailsOnceAndIsNotRetried)
{
    // With nobody signed in no credentials can be had. The error that comes of it carries 1001,
    // one of the codes the retry policy treats as final, so the count stays at 0.
    signOut();
    Heard heard{tasks};
    const AFOSSUploadTaskPtr task = service()->uploadData("bytes", QStringLiteral("nobody.bin"), nullptr, heard.completion());
    ASSERT_TRUE(finished(heard));
    EXPECT_FALSE(heard.success());
    ASSERT_TRUE(heard.error());
    EXPECT_EQ(heard.error()->code, 1001);
    EXPECT_EQ(task->status(), AFOSSUploadTask::Failed);
    EXPECT_EQ(task->retryCount(), 0);
    EXPECT_EQ(settledCompletions(heard), 1);
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] STS凭证刷新失败: 用户未登录")));
}

TEST_F(OSSUploadServiceTest, PauseWhileUploadingAndCancelBeforeTheCredentials)
{
    // Slows the store so that the test can catch the task while it is uploading; at full speed the
    // task could pass through that state unseen.
    upload().setUploadRateLimit(256 * 1024);
    Heard paused{tasks};
    const AFOSSUploadTaskPtr slow = service()->uploadData(patternedBytes(768 * 1024, 9), QStringLiteral("slow.bin"),
                                                          paused.progress(), paused.completion());
    ASSERT_TRUE(tests::spinUntil([&] { return slow->status() == AFOSSUploadTask::Uploading; }));
    EXPECT_EQ(service()->activeUploadTasks(), QList<AFOSSUploadTaskPtr>{slow});
    service()->pauseAllUploadTasks();
    // Pausing changes the status at once and takes the task off the active list, but it does not
    // stop the transfer. The completion later moves the task from idle to completed.
    EXPECT_EQ(slow->status(), AFOSSUploadTask::Idle);
    EXPECT_TRUE(service()->activeUploadTasks().isEmpty());
    slow->pause(); // only from uploading
    EXPECT_EQ(slow->status(), AFOSSUploadTask::Idle);
    ASSERT_TRUE(finished(paused));
    // The limit is lifted only after the slow upload has ended, so the second half of the test
    // runs at full speed.
    upload().setUploadRateLimit(0);
    EXPECT_TRUE(paused.success()) << "the upload already handed over runs on";
    EXPECT_EQ(slow->status(), AFOSSUploadTask::Completed);
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS上传] 任务已暂停: %1").arg(slow->taskId())));

    Heard cancelled{tasks};
    const AFOSSUploadTaskPtr early = service()->uploadData("never sent", QStringLiteral("cancelled.bin"), nullptr,
                                                           cancelled.completion());
    // The credentials arrive later, so a task is still only registered when the call returns.
    // Cancelling in this gap must keep its data from ever being sent.
    EXPECT_EQ(early->status(), AFOSSUploadTask::Registered) << "waiting for credentials";
    service()->cancelAllUploadTasks();
    EXPECT_EQ(early->status(), AFOSSUploadTask::Cancelled);
    ASSERT_TRUE(finished(cancelled));
    EXPECT_FALSE(cancelled.success());
    EXPECT_EQ(cancelled.error()->code, platform::URLErrorCancelled);
    // Checked again after the completion, because the late answer must not turn a cancelled task
    // into a failed one.
    EXPECT_EQ(early->status(), AFOSSUploadTask::Cancelled);
    EXPECT_FALSE(upload().objectSize(bucket(), QStringLiteral("cancelled.bin")));
    EXPECT_EQ(settledCompletions(cancelled), 1);
    EXPECT_EQ(slow->status(), AFOSSUploadTask::Completed) << "cancel leaves a finished task alone";

    // Resume acts on idle tasks only.
    auto idle = std::make_shared<AFOSSUploadTask>();
    // A new task starts out idle and needs no service for these steps. Resuming moves it to
    // uploading, cancelling ends it, and a second resume changes nothing, since cancelled is
    // final.
    idle->resume();
    EXPECT_EQ(idle->status(), AFOSSUploadTask::Uploading);
    idle->cancel();
    EXPECT_EQ(idle->status(), AFOSSUploadTask::Cancelled);
    idle->resume();
    EXPECT_EQ(idle->status(), AFOSSUploadTask::Cancelled);
}

TEST_F(OSSUploadServiceTest, CleanUps)
{
    // Without retries each scripted refusal ends one task. With a limit of 3 the first upload
    // would use up both refusals and then succeed, and no task would fail.
    service()->setMaxRetryCount(0);
    upload().injectObjectStoreError(standin::ObjectStoreOperation::PutObject, 400, QStringLiteral("InvalidArgument"), QString(), 2);
    QList<std::shared_ptr<Heard>> heard;
    for (int i = 0; i < 3; ++i) {
        heard.append(std::make_shared<Heard>(tasks));
        service()->uploadData(patternedBytes(1024, quint32(i)), QStringLiteral("clean/%1").arg(i), nullptr, heard.last()->completion());
        // Each upload ends before the next begins, so the two refusals fall on the first two and
        // the third gets through.
        ASSERT_TRUE(finished(*heard.last()));
    }
    QList<qint64> statuses;
    for (const AFOSSUploadTaskPtr &task : service()->allUploadTasks())
        statuses.append(task->status());
    // Sorted because the test does not count on any order in the table. One upload completed,
    // status 4, and two failed, status 5.
    std::sort(statuses.begin(), statuses.end());
    ASSERT_EQ(statuses, (QList<qint64>{4, 5, 5}));
    service()->cleanupFailedTasks();
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 清理了 2 个失败任务")));
    // Removing the failed tasks must leave the completed one, which the next clean-up then takes.
    ASSERT_EQ(service()->allUploadTasks().size(), 1);
    EXPECT_EQ(service()->allUploadTasks().first()->status(), AFOSSUploadTask::Completed);
    service()->cleanupCompletedTasks();
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 清理了 1 个已完成任务")));
    EXPECT_TRUE(service()->allUploadTasks().isEmpty());
    // Has no callbacks and is not waited for, so the clean-up may meet it in any state. Unlike the
    // two clean-ups above, this one empties the table whatever the status.
    service()->uploadData("x", QStringLiteral("clean/last"), nullptr, nullptr);
    service()->cleanupAllTasks();
    EXPECT_TRUE(service()->allUploadTasks().isEmpty());
    EXPECT_TRUE(lines().contains(QStringLiteral("[OSS服务] 清理了所有任务")));
}

} // namespace
