// The whole-data upload manager: its temporary file, the bridge reset on refused credentials, the
// hand-signed initiate, part and completion against the stand-in store with their checkpoint
// records, the seven-day pruning by an injected clock, and the requests it does not offer.
#include "tests/upload/oss_test_support.h"

#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace osstest;

namespace {

class OSSUploadManagerTest : public BridgeTest {
protected:
    // Asked for on every use, so a test that starts the engine afresh talks to the manager made by
    // that start and not to an earlier one.
    std::shared_ptr<AFOSSUploadManager> manager() { return AFOSSUploadManager::sharedManager(); }
    // Reads the file itself and never asks the manager, so it shows what a later start would find.
    // A missing file and one that does not parse both give nullopt, which is why tests assert the
    // value before they look inside.
    std::optional<QVariantMap> checkpointFile() const
    {
        const auto data = platform::readWholeFile(AFOSSUploadManager::checkpointsFilePath());
        const auto value = data ? platform::propertyListFromData(*data) : std::nullopt;
        if (!value)
            return std::nullopt;
        return value->toMap();
    }
};

TEST_F(OSSUploadManagerTest, TheTemporaryFileIsNamedAfterTheKeyAndTheTime)
{
    // Slashes in the key become underscores, since the name must stay a single file in the
    // temporary folder. The time is written with six decimals, so 5 turns into 5.000000.
    EXPECT_EQ(AFOSSUploadManager::temporaryFileName(QStringLiteral("a/b/c.txt"), 1700000000.123456),
              QStringLiteral("oss_upload_a_b_c.txt_1700000000.123456"));
    EXPECT_EQ(AFOSSUploadManager::temporaryFileName(QStringLiteral("k"), 5), QStringLiteral("oss_upload_k_5.000000"));
}

TEST_F(OSSUploadManagerTest, AnUnwritableTemporaryFileFailsAtOnceAndSendsNothing)
{
    const QByteArray saved = qgetenv("TMPDIR");
    // The folder is never created, so the manager cannot write its temporary file there and the
    // upload has to end before any request is made.
    qputenv("TMPDIR", (platform::homeDirectory() + QStringLiteral("/no-such-folder")).toUtf8());
    auto outcome = std::make_shared<SuccessOutcome>();
    manager()->uploadData("bytes", QStringLiteral("tmp/none.bin"), bucket(), nullptr, into(outcome));
    // Put back before the first assertion, so a failing check cannot leave the broken folder to
    // the tests that follow. This works only because the failure is reported inside the call.
    qputenv("TMPDIR", saved);
    ASSERT_TRUE(outcome->done()) << "before the call returned";
    EXPECT_FALSE(outcome->value);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_TRUE(storeRequests().isEmpty());
}

TEST_F(OSSUploadManagerTest, TheTemporaryFileIsTheUsersAloneAndGoesWhenTheUploadEnds)
{
    // Slows the store so that the 1.5 MiB upload is still under way when the folder is listed; at
    // full speed the file could be gone before the test looks.
    upload().setUploadRateLimit(1024 * 1024);
    auto outcome = std::make_shared<SuccessOutcome>();
    const QByteArray bytes = patternedBytes(1536 * 1024);
    manager()->uploadData(bytes, QStringLiteral("tmp/file.bin"), bucket(), nullptr, into(outcome));
    // The pattern leaves the time open and fixes the rest: the key tmp/file.bin appears as
    // tmp_file.bin. Exactly one match is needed, because the next lines take the first.
    const QStringList during = QDir(platform::temporaryDirectory()).entryList({QStringLiteral("oss_upload_tmp_file.bin_*")});
    ASSERT_EQ(during.size(), 1);
    const QFileInfo info(platform::temporaryDirectory() + during.first());
    // The mask keeps just the read and write bits of group and others, and all four must be clear.
    // The owner's bits and the execute bits are not looked at.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(waitFor(outcome));
    upload().setUploadRateLimit(0);
    EXPECT_TRUE(outcome->value) << uploadtest::describe(outcome->error).toStdString();
    // The static call asks the disk again, whereas the info object may answer from what it cached
    // while the file was still there.
    EXPECT_FALSE(QFileInfo::exists(info.absoluteFilePath())) << "removed once the upload ended";
    EXPECT_EQ(upload().objectSHA1(bucket(), QStringLiteral("tmp/file.bin")), sha1Of(bytes));
}

TEST_F(OSSUploadManagerTest, RefusedCredentialsResetTheBridgeAndStillFail)
{
    upload().setCredentialLifetime(-60); // every credential handed out has expired already
    auto outcome = std::make_shared<SuccessOutcome>();
    manager()->uploadData("bytes", QStringLiteral("expired.bin"), bucket(), nullptr, into(outcome));
    ASSERT_TRUE(waitFor(outcome));
    // Resetting the bridge while the upload is failing must not bring a second answer to the
    // caller.
    EXPECT_EQ(settledCalls(outcome), 1);
    EXPECT_FALSE(outcome->value);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, -403);
    EXPECT_TRUE(outcome->error->localizedDescription.contains(QLatin1String("SecurityTokenExpired")));
    // Both halves of the reset are checked: the flag is down and the provider with the expired
    // credentials is let go, so neither can be reused.
    EXPECT_FALSE(bridge()->isInitialized());
    EXPECT_FALSE(bridge()->credentialProvider()) << "the next whole-data upload builds anew";
    EXPECT_FALSE(upload().objectSize(bucket(), QStringLiteral("expired.bin")));
}

TEST_F(OSSUploadManagerTest, HandSignedInitiatePartsAndCompletionKeepTheirRecord)
{
    const QString key = QStringLiteral("signed/whole.bin");
    // One full part and a short one: 1048576 bytes, then 333.
    const QByteArray bytes = patternedBytes(1024 * 1024 + 333);
    auto id = std::make_shared<TextOutcome>();
    manager()->initiateMultipartUploadWithObjectKey(key, bucket(), into(id));
    ASSERT_TRUE(waitFor(id));
    ASSERT_TRUE(id->value) << uploadtest::describe(id->error).toStdString();
    // The initiate alone creates the record. It already holds the id, the names and the time, with
    // an empty part list that the later reports fill.
    auto record = manager()->getCheckpointForObjectKey(key, bucket());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("uploadId").toString(), *id->value);
    EXPECT_EQ(record->value("objectKey").toString(), key);
    EXPECT_EQ(record->value("bucketName").toString(), bucket());
    EXPECT_TRUE(record->value("uploadedParts").toList().isEmpty());
    EXPECT_TRUE(record->value("createTime").toDateTime().isValid());
    ASSERT_TRUE(checkpointFile());
    // On disk a record is filed under the bucket, an underscore and the object key. The pruning
    // test below writes its table by the same rule.
    EXPECT_TRUE(checkpointFile()->contains(bucket() + QLatin1Char('_') + key));

    QStringList eTags;
    for (int n = 1; n <= 2; ++n) {
        auto part = std::make_shared<TextOutcome>();
        // Part numbers start at 1 and offsets at 0, hence n - 1. For n = 2 the slice starts at
        // 1048576, and mid() stops at the end of the data, which leaves 333 bytes.
        manager()->uploadPartData(bytes.mid((n - 1) * 1024 * 1024, 1024 * 1024), n, *id->value, key, bucket(), into(part));
        ASSERT_TRUE(waitFor(part));
        ASSERT_TRUE(part->value) << uploadtest::describe(part->error).toStdString();
        // Each finished part is reported here by the test, with the number and tag the store
        // answered. The order of the reports is the order of the entries read back below.
        manager()->updateCheckpointForObjectKey(key, bucket(), n, *part->value);
        eTags << *part->value;
    }
    const QVariantList parts = checkpointFile()->value(bucket() + QLatin1Char('_') + key).toMap().value("uploadedParts").toList();
    ASSERT_EQ(parts.size(), 2) << "each reported part rewrote the file";
    EXPECT_EQ(parts.at(1).toMap().value("partNumber").toLongLong(), 2);
    EXPECT_EQ(parts.at(1).toMap().value("etag").toString(), eTags.at(1));

    auto done = std::make_shared<SuccessOutcome>();
    // The list must be in part order, as the completion takes a part's number from its place: the
    // tag at index 0 is sent as part 1.
    manager()->completeMultipartUploadWithUploadId(*id->value, key, bucket(), eTags, into(done));
    ASSERT_TRUE(waitFor(done));
    ASSERT_TRUE(done->value) << uploadtest::describe(done->error).toStdString();
    // A finished upload needs no resuming, so its record has to go from the manager and from the
    // file alike.
    EXPECT_FALSE(manager()->getCheckpointForObjectKey(key, bucket()));
    EXPECT_FALSE(checkpointFile()->contains(bucket() + QLatin1Char('_') + key));
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));

    // The completion document numbers the parts by position; an empty list sends only the tags.
    for (const auto &r : storeRequests()) {
        // The id in the query tells the completion from the initiate, which is also a POST but is
        // sent before any id exists.
        if (r.method == QLatin1String("POST") && r.queryValue("uploadId") == *id->value) {
            EXPECT_EQ(r.body, QStringLiteral("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>%1</ETag></Part>"
                                             "<Part><PartNumber>2</PartNumber><ETag>%2</ETag></Part></CompleteMultipartUpload>")
                                  .arg(eTags.at(0), eTags.at(1))
                                  .toUtf8());
        }
    }
    EXPECT_EQ(AFOSSUploadManager::completionDocument({}), QByteArray("<CompleteMultipartUpload></CompleteMultipartUpload>"));
}

TEST_F(OSSUploadManagerTest, UploadIdsAreReadBetweenTheFirstMarkers)
{
    // With two ids the first one wins. A missing marker, markers in the wrong order and nothing
    // between them all give no id, so a damaged reply is never taken for an upload id.
    const QList<QPair<QByteArray, std::optional<QString>>> cases = {
        {"<InitiateMultipartUploadResult><UploadId>ABC</UploadId></InitiateMultipartUploadResult>", QStringLiteral("ABC")},
        {"<UploadId>first</UploadId><UploadId>second</UploadId>", QStringLiteral("first")},
        {"<UploadId>ABC", std::nullopt},
        {"ABC</UploadId>", std::nullopt},
        {"</UploadId>ABC<UploadId>", std::nullopt},
        {"<UploadId></UploadId>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[body, expected] : cases) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(AFOSSUploadManager::uploadIdFromReply(body), expected);
    }
}

TEST_F(OSSUploadManagerTest, AReportForAnObjectWithoutARecordWritesNothing)
{
    // A report only adds to a record that an initiate has made. If it created one, that record
    // would have no upload id to continue with.
    manager()->updateCheckpointForObjectKey(QStringLiteral("none"), bucket(), 1, QStringLiteral("E"));
    EXPECT_FALSE(manager()->getCheckpointForObjectKey(QStringLiteral("none"), bucket()));
    // This relies on the fixture starting without a checkpoint file, and it shows that the ignored
    // report did not even write an empty table.
    EXPECT_FALSE(QFile::exists(AFOSSUploadManager::checkpointsFilePath()));
}

TEST_F(OSSUploadManagerTest, AbortAndListAreNotOfferedAndSendNothing)
{
    auto aborted = std::make_shared<SuccessOutcome>();
    manager()->abortMultipartUploadWithUploadId(QStringLiteral("U"), QStringLiteral("k"), bucket(), into(aborted));
    // There is no wait: the refusal comes before the call returns, as nothing has to be asked of a
    // server.
    ASSERT_TRUE(aborted->done());
    EXPECT_FALSE(aborted->value);
    ASSERT_TRUE(aborted->error);
    EXPECT_EQ(aborted->error->domain, AFOSSUploadManagerErrorDomain);
    EXPECT_EQ(aborted->error->code, AFOSSUploadManagerErrorUnsupported);

    // Starts out filled, so the empty value checked below can only have come from the callback.
    std::optional<QVariantList> parts = QVariantList{1};
    platform::OptionalError listError;
    int calls = 0;
    // The callback writes to locals by reference, which holds only while the manager answers
    // inside the call. The count read right after it proves that it does.
    manager()->listUploadedPartsWithUploadId(QStringLiteral("U"), QStringLiteral("k"), bucket(),
                                             [&](const std::optional<QVariantList> &p, const platform::OptionalError &e) {
                                                 parts = p;
                                                 listError = e;
                                                 ++calls;
                                             });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(parts);
    ASSERT_TRUE(listError);
    EXPECT_EQ(listError->code, AFOSSUploadManagerErrorUnsupported);
    // Looks at every request the service received and not just those for the store, so a fetch of
    // credentials would show as well.
    EXPECT_TRUE(service().requests().isEmpty());
}

TEST_F(OSSUploadManagerTest, RecordsOlderThanSevenDaysAreDroppedWhenTheManagerIsMade)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    // Seven days are 604800 seconds. A record of exactly that age stays and one a second older
    // goes; a record without a creation time has no age to judge and stays too.
    const QVariantMap table{
        {"b_kept", QVariantMap{{"uploadId", "K"}, {"createTime", now.addSecs(-604800)}}},
        {"b_dropped", QVariantMap{{"uploadId", "D"}, {"createTime", now.addSecs(-604801)}}},
        {"b_undated", QVariantMap{{"uploadId", "U"}}},
    };
    // The table has to be on disk before the engine starts afresh, because the manager prunes when
    // it is made.
    QDir().mkpath(platform::documentsDirectory());
    ASSERT_FALSE(platform::writeFileAtomically(AFOSSUploadManager::checkpointsFilePath(),
                                               *platform::dataFromPropertyList(table)));
    AFUploadEngineSettings settings;
    // The clock holds its own copy of the time and returns it on every call, so the ages do not
    // grow while the test runs.
    settings.clock = [now] { return now; };
    AFUploadEngineStartFresh(settings);

    EXPECT_TRUE(manager()->getCheckpointForObjectKey(QStringLiteral("kept"), QStringLiteral("b")));
    EXPECT_TRUE(manager()->getCheckpointForObjectKey(QStringLiteral("undated"), QStringLiteral("b")));
    EXPECT_FALSE(manager()->getCheckpointForObjectKey(QStringLiteral("dropped"), QStringLiteral("b")));
    const auto file = checkpointFile();
    ASSERT_TRUE(file);
    // A QVariantMap lists its keys in sorted order, so the comparison does not depend on the order
    // in which they were written.
    EXPECT_EQ(file->keys(), QStringList({"b_kept", "b_undated"})) << "the file was rewritten";

    // A clock a second later drops the next one too.
    settings.clock = [now] { return now.addSecs(1); };
    // One second on, the record that was exactly 604800 seconds old is 604801 and falls. The
    // undated one remains, which shows that it is kept by rule and not by its age.
    AFUploadEngineStartFresh(settings);
    EXPECT_FALSE(manager()->getCheckpointForObjectKey(QStringLiteral("kept"), QStringLiteral("b")));
    EXPECT_EQ(checkpointFile()->keys(), QStringList({"b_undated"}));
    // Starts once more with the default settings, so that the fixed clock does not outlast this
    // test.
    AFUploadEngineStartFresh();
}

} // namespace
