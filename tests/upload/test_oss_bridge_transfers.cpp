// Parts through the bridge when things go wrong: credentials that expire before a part or during
// the completion, connections cut or silent in mid-body, refusals of single parts of the parallel
// road, and parts acknowledged out of order. No timing is asserted: the stand-in counts requests.
#include "tests/upload/oss_test_support.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "upload/AFOSSClient.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"

#include <QFile>

using namespace osstest;

namespace {

// The size by which the tests cut their parts by hand. The parallel road is expected to cut the
// same way: a file of 5 * kMiB is recorded with totalParts 5.
constexpr qint64 kMiB = 1024 * 1024;

class BridgeTransferTest : public BridgeTest {
protected:
    // Runs the parallel road from part 1 with no ETags carried over and returns once it has
    // reported. A successful run includes the completion, so callers find the finished object
    // without calling complete() themselves.
    std::shared_ptr<ETagListOutcome> parallel(const QString &path, const QString &key, const QString &uploadId)
    {
        auto outcome = std::make_shared<ETagListOutcome>();
        bridge()->doMultipartUpload(path, key, bucket(), uploadId, 1, {}, nullptr, into(outcome));
        EXPECT_TRUE(waitFor(outcome));
        return outcome;
    }
    QStringList uploadIdsOfParts() const
    {
        // Collects the distinct upload ids of the PUT requests in the order they first appear. A
        // single entry means that no part went into a second upload.
        QStringList ids;
        for (const auto &r : storeRequests()) {
            if (r.method == QLatin1String("PUT") && !ids.contains(r.queryValue("uploadId")))
                ids << r.queryValue("uploadId");
        }
        return ids;
    }
};

TEST_F(BridgeTransferTest, ExpiredCredentialsAreRenewedOnceOnTheSameUpload)
{
    // 4 MiB and 3 bytes make five parts, the last one 3 bytes long, because mid() stops at the end
    // of the data.
    const QByteArray bytes = patternedBytes(4 * kMiB + 3);
    struct Case {
        const char *name;
        int requestLimit;   // initiate + parts before the refusal
        int partSentTwice;  // 0: none (the completion is refused instead)
    };
    // Initiate is request 1: with a limit of 4, parts 1 to 3 pass and part 4 is refused (the new
    // credentials then carry parts 4, 5 and the completion); with a limit of 6 every part passes
    // and the completion is refused.
    const Case cases[] = {{"before part 4", 4, 4}, {"during the completion", 6, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFUploadEngineStartFresh();
        // Set before the initiate, so that the credentials which carry it are already limited. The
        // restart above means the bridge holds no client whose credentials were issued under the
        // previous case.
        upload().setCredentialRequestLimit(c.requestLimit);
        const int credentialsBefore = upload().issuedCredentials();
        const QString key = QStringLiteral("renew/%1.bin").arg(c.requestLimit);
        const QString uploadId = initiate(key);
        QStringList eTags;
        for (int n = 1; n <= 5; ++n) {
            auto part = uploadPart(bytes.mid((n - 1) * kMiB, kMiB), n, uploadId, key);
            ASSERT_TRUE(part->value) << uploadtest::describe(part->error).toStdString();
            eTags << *part->value;
        }
        auto done = complete(uploadId, key, eTags);
        ASSERT_TRUE(done->value) << uploadtest::describe(done->error).toStdString();
        EXPECT_EQ(upload().issuedCredentials(), credentialsBefore + 2) << "one fetch at the start, one renewal";
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(partPuts(uploadId, n), n == c.partSentTwice ? 2 : 1) << "part " << n;
        // In the second case the initiate and five parts use up all six requests. The completion
        // is the seventh, is refused, and goes out once more with the new credentials, hence two.
        EXPECT_EQ(completions(uploadId), c.partSentTwice ? 1 : 2);
        EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
        upload().setCredentialRequestLimit(0);
        upload().clearObjects();
        service().clearRequests();
    }
    // An upload left open would mean that a renewal had abandoned it and begun another one.
    EXPECT_EQ(upload().openUploads(), 0);
}

TEST_F(BridgeTransferTest, ARenewalThatFailsGivesThePartTheFetchErrorAndALaterCallContinues)
{
    const QByteArray bytes = patternedBytes(2 * kMiB + 9);
    const QString key = QStringLiteral("renew/failing.bin");
    upload().setCredentialRequestLimit(2); // initiate and part 1
    const QString uploadId = initiate(key);
    auto first = uploadPart(bytes.left(kMiB), 1, uploadId, key);
    ASSERT_TRUE(first->value);

    // Scripted after part 1, when the first credentials have already been fetched, so the bad
    // reply meets the renewal. Part 2 is the third request on credentials good for two; the store
    // refuses it and the bridge asks for new ones.
    tree().script(QStringLiteral("/3.0/gettoken.php"), {200, R"({"StatusCode":"403"})", {}, 1});
    auto refused = uploadPart(bytes.mid(kMiB, kMiB), 2, uploadId, key);
    EXPECT_EQ(settledCalls(refused), 1);
    EXPECT_FALSE(refused->value);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, AFVexoUploadAPIErrorDomain) << "the fetch's error, not the store's";
    EXPECT_EQ(refused->error->localizedDescription, QStringLiteral("获取Token失败，StatusCode: 403"));
    // The accessor could rebuild a client from a kept provider, so a null result shows that no
    // usable provider is left either. The next part has to go through the fallback.
    EXPECT_FALSE(bridge()->ossClient()) << "the refused client is gone";

    // The next call builds a new client through the fallback and goes on with the same upload.
    QStringList eTags{*first->value};
    // The new credentials are also good for two requests, which parts 2 and 3 use up; part 3 is
    // the 9-byte tail. The limit is therefore lifted before the completion, which would otherwise
    // need another renewal.
    for (int n = 2; n <= 3; ++n) {
        auto part = uploadPart(bytes.mid((n - 1) * kMiB, kMiB), n, uploadId, key);
        ASSERT_TRUE(part->value) << uploadtest::describe(part->error).toStdString();
        eTags << *part->value;
    }
    upload().setCredentialRequestLimit(0);
    ASSERT_TRUE(complete(uploadId, key, eTags)->value);
    EXPECT_EQ(partPuts(uploadId, 1), 1);
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
    EXPECT_EQ(uploadIdsOfParts(), QStringList{uploadId});
}

TEST_F(BridgeTransferTest, AConnectionCutInMidBodyIsRetried)
{
    const QString key = QStringLiteral("faults/reset.bin");
    const QByteArray bytes = patternedBytes(kMiB + 100);
    const QString uploadId = initiate(key);
    // One cut is arranged, so the repeat gets through. The caller sees an ordinary success, and
    // only the count of two PUTs reveals the failed attempt.
    upload().resetPartBodies(1);
    auto part = uploadPart(bytes.left(kMiB), 1, uploadId, key);
    ASSERT_TRUE(part->value) << uploadtest::describe(part->error).toStdString();
    EXPECT_EQ(partPuts(uploadId, 1), 2);
    auto tail = uploadPart(bytes.mid(kMiB), 2, uploadId, key);
    ASSERT_TRUE(tail->value);
    ASSERT_TRUE(complete(uploadId, key, {*part->value, *tail->value})->value);
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
}

TEST_F(BridgeTransferTest, APartSilentPastTheIdleTimeOutFailsWithTimedOutAfterBoundedAttempts)
{
    AFUploadEngineSettings settings;
    // A short limit keeps the test quick, because the part has to run into it on each of its four
    // attempts. It is an engine setting, so the restart must come before the initiate.
    settings.objectStoreIdleTimeout = 1;
    AFUploadEngineStartFresh(settings);
    const QString key = QStringLiteral("faults/stall.bin");
    const QString uploadId = initiate(key);
    upload().stallPartBodies(100, 3);
    auto part = uploadPart(patternedBytes(kMiB), 1, uploadId, key);
    EXPECT_EQ(settledCalls(part), 1);
    EXPECT_FALSE(part->value);
    ASSERT_TRUE(part->error);
    // The store gave no reply that could be turned into a server error. The caller gets the
    // time-out from the URL layer, under that layer's own domain.
    EXPECT_EQ(part->error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(part->error->code, platform::URLErrorTimedOut);
    EXPECT_EQ(partPuts(uploadId, 1), 4) << "the first attempt and three retries";
    EXPECT_EQ(completions(uploadId), 0);
    EXPECT_FALSE(upload().objectSize(bucket(), key)) << "nothing is complete";
    // Turns the stalling off again, so that it does not reach part bodies sent later.
    upload().stallPartBodies(0, 0);
}

TEST_F(BridgeTransferTest, RefusedPartsAreNotRetriedAndFailTheParallelRunOnce)
{
    struct Case {
        const char *name;
        int status;
        const char *code;
    };
    const Case cases[] = {{"PartAlreadyExist", 409, "PartAlreadyExist"}, {"PartNotSequential", 400, "PartNotSequential"}};
    const QByteArray bytes = patternedBytes(5 * kMiB);
    const QString path = writeFile(QStringLiteral("refused.bin"), bytes);
    bridge()->setMaxConcurrentPartUploads(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("faults/%1.bin").arg(QLatin1String(c.code));
        const QString uploadId = initiate(key);
        // The last two arguments refuse part 2 once. If the bridge sent it again, the second
        // attempt would be accepted and the run would succeed, so a wrong retry cannot go
        // unnoticed.
        upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, c.status, QLatin1String(c.code),
                                        QStringLiteral("Refused by the test."), 1, 2);
        auto outcome = parallel(path, key, uploadId);
        // With two parts under way at a time, another part may still finish after the refusal. It
        // must not lead to a second report.
        EXPECT_EQ(settledCalls(outcome), 1);
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_FALSE(outcome->value.success);
        // A failed run hands over no partial list. The parts that did succeed are found through
        // the checkpoint record instead.
        EXPECT_FALSE(outcome->value.eTags);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->code, -c.status);
        EXPECT_EQ(outcome->error->userInfo.value(AFOSSErrorCodeKey).toString(), QLatin1String(c.code));
        EXPECT_EQ(partPuts(uploadId, 2), 1) << "a refusal is not sent again";
        EXPECT_EQ(completions(uploadId), 0);
        // What finished before the refusal is in the checkpoint record.
        const auto record = bridge()->getCheckpointForKey(bucket() + QLatin1Char('_') + key);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->value("uploadId").toString(), uploadId);
        EXPECT_EQ(record->value("totalParts").toLongLong(), 5);
        // Which other parts had finished by then depends on timing, so only the absence of the
        // refused part can be checked.
        EXPECT_FALSE(record->value("uploadedETagDict").toMap().contains("2"));
    }
    // The file follows the table.
    ASSERT_TRUE(tests::spinUntil([&] {
        // The record was read from the bridge above, but the file may be written later, hence the
        // wait. Each case used its own key, so two entries are expected; a file that is missing or
        // cannot be parsed yet just prolongs the wait.
        const auto data = platform::readWholeFile(AFAliyunOSSBridge::checkpointsFilePath());
        const auto table = data ? platform::propertyListFromData(*data) : std::nullopt;
        return table && table->toMap().size() == 2;
    }));
}

TEST_F(BridgeTransferTest, PartsAcknowledgedOutOfOrderAreAssembledByNumber)
{
    const QByteArray bytes = patternedBytes(3 * kMiB + 77);
    const QString path = writeFile(QStringLiteral("order.bin"), bytes);
    const QString key = QStringLiteral("order/parts.bin");
    // Part 1 is answered last and part 2 before it. The file of 3 MiB and 77 bytes has four parts,
    // and with four allowed at once none has to wait for another's slot.
    upload().setPartReplyDelay(1, 1500);
    upload().setPartReplyDelay(2, 750);
    bridge()->setMaxConcurrentPartUploads(4);
    tests::LogCapture log;
    const QString uploadId = initiate(key);
    auto outcome = parallel(path, key, uploadId);
    ASSERT_TRUE(outcome->value.success) << uploadtest::describe(outcome->error).toStdString();
    EXPECT_EQ(settledCalls(outcome), 1);
    // The hash matches only if the completion names the parts by number. A list in order of
    // arrival would begin with part 3 or 4.
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));

    // The premise: part 1 was acknowledged after parts 3 and 4.
    const QStringList lines = log.messages();
    // Gives the position of the first success message for part n, or -1 if there is none. The cast
    // keeps both return statements of the same type, which the lambda's deduced return type
    // requires.
    auto ackIndex = [&](int n) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(QStringLiteral("[OSS Bridge] ✅ 分片%1上传成功").arg(n)))
                return i;
        }
        return qsizetype(-1);
    };
    ASSERT_GE(ackIndex(1), 0);
    EXPECT_GT(ackIndex(1), ackIndex(3));
    EXPECT_GT(ackIndex(1), ackIndex(4));
    // The checkpoint record of a run that completed is gone.
    EXPECT_FALSE(bridge()->getCheckpointForKey(bucket() + QLatin1Char('_') + key));
}

TEST_F(BridgeTransferTest, LogsOfAWholeUploadShowNoSecretNorAuthorization)
{
    tests::LogCapture log;
    const QByteArray bytes = patternedBytes(2 * kMiB + 1);
    ASSERT_TRUE(uploadOneByOne(bytes, QStringLiteral("logs/parts.bin"))->value);
    // A token setup is ignored while the bridge is ready, so the client used for the parts has to
    // go first. The log then covers both ways of obtaining credentials.
    bridge()->resetOSSClient();
    bridge()->setupWithTokenURL(std::nullopt, std::nullopt);
    auto resumable = std::make_shared<ETagOutcome>();
    bridge()->resumableUploadFile(writeFile("logs.bin", bytes), QStringLiteral("logs/whole.bin"), bucket(), QStringLiteral("U"),
                                  nullptr, into(resumable));
    ASSERT_TRUE(waitFor(resumable));
    ASSERT_TRUE(resumable->value.success);

    const QString text = log.joined();
    // These two checks come first because an empty log would pass every test for absence below.
    // The header's name may appear in the log; its signature may not.
    EXPECT_TRUE(text.contains(QLatin1String("[OSS] PUT"))) << "the client's own log is on";
    EXPECT_TRUE(text.contains(QLatin1String("Authorization")));
    const QStringList secrets = upload().issuedSecretValues();
    ASSERT_FALSE(secrets.isEmpty());
    for (const QString &secret : secrets)
        EXPECT_FALSE(text.contains(secret)) << "a key secret or security token was logged";
    int signatures = 0;
    for (const auto &r : storeRequests()) {
        const QString authorization = r.header("Authorization");
        if (authorization.isEmpty())
            continue;
        ++signatures;
        // The header value has the access key id before the colon and the signature after it.
        // Section 1 onwards is the signature, which is the part that must stay out of the log.
        EXPECT_FALSE(text.contains(authorization.section(QLatin1Char(':'), 1))) << "a signature was logged";
    }
    // Shows that the loop really compared signatures and did not skip every request for lack of a
    // header.
    EXPECT_GT(signatures, 4);
}

} // namespace
