// The object-storage client on its own against the stand-in store: what it builds from, its error
// contract, which failures it sends again, part lists, aborts, its resumable upload's record and
// the auth-server provider's refresh.
#include "tests/upload/oss_test_support.h"

#include "platform/standard_paths.h"
#include "tests/support/main_loop.h"
#include "upload/AFOSSClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

using namespace osstest;

namespace {

constexpr qint64 kClientMiB = 1024 * 1024;

// Where a client completion leaves its answer for the test. The mutex is there because the
// completion may run on another thread. The tests hold it by shared pointer and completions
// capture a copy, so an answer arriving after a time-out still has somewhere to go.
template <typename Value>
struct Result {
    std::mutex mutex;
    bool done = false;
    Value value{};
    platform::OptionalError error;
};

// Keeps the main loop turning until the answer is in, for at most 60 seconds, and returns false on
// a time-out. Once it returns true, the lock taken here has made the stored value and error
// visible to the caller, which may then read them without locking.
template <typename Value>
bool wait(const std::shared_ptr<Result<Value>> &result)
{
    return tests::spinUntil([&] {
        std::lock_guard lock(result->mutex);
        return result->done;
    }, std::chrono::seconds(60));
}

// Fixture that calls the client without the bridge's state or credential fallback in between. It
// borrows only the bridge's default endpoint and client configuration, so retry counts seen here
// belong to the client.
class OSSClientTest : public BridgeTest {
protected:
    std::shared_ptr<AFOSSClient> makeClient()
    {
        auto fetched = std::make_shared<uploadtest::ReplyResult>();
        api()->getOSSSTSCredentialsWithCompletion(uploadtest::into(fetched));
        EXPECT_TRUE(uploadtest::waitFor(fetched));
        const QVariantMap c = fetched->value.value_or(QVariantMap());
        auto provider = std::make_shared<AFOSSStsTokenCredentialProvider>(
            c.value("AccessKeyId").toString(), c.value("AccessKeySecret").toString(), c.value("SecurityToken").toString());
        return AFOSSClient::create(AFAliyunOSSBridge::defaultEndpoint(), provider, AFAliyunOSSBridge::clientConfiguration());
    }
    // Returns an empty string when the initiate fails; the error itself is not handed on.
    QString initiateWith(AFOSSClient &client, const QString &key)
    {
        auto r = std::make_shared<Result<std::optional<QString>>>();
        client.initiateMultipartUpload(bucket(), key, "application/octet-stream", [r](const auto &id, const auto &error) {
            std::lock_guard lock(r->mutex);
            r->value = id;
            r->error = error;
            r->done = true;
        });
        EXPECT_TRUE(wait(r));
        return r->value.value_or(QString());
    }
    // Hands back the whole result, because the callers examine the error of a refused part as
    // closely as the ETag of an accepted one.
    std::shared_ptr<Result<std::optional<QString>>> putPart(AFOSSClient &client, const QString &key, const QString &uploadId,
                                                            int n, const QByteArray &data)
    {
        auto r = std::make_shared<Result<std::optional<QString>>>();
        client.uploadPart(bucket(), key, uploadId, n, data, nullptr, [r](const auto &eTag, const auto &error) {
            std::lock_guard lock(r->mutex);
            r->value = eTag;
            r->error = error;
            r->done = true;
        });
        EXPECT_TRUE(wait(r));
        return r;
    }
    // The directory given as records is where the client keeps its progress between calls. Passing
    // the same one again, with the same key and path, is what lets a second call continue the
    // first.
    std::shared_ptr<Result<std::optional<QMap<QString, QString>>>> resumable(AFOSSClient &client, const QString &key,
                                                                            const QString &path, const QString &records)
    {
        auto r = std::make_shared<Result<std::optional<QMap<QString, QString>>>>();
        client.resumableUpload({bucket(), key, path, kClientMiB, records, nullptr}, [r](const auto &fields, const auto &error) {
            std::lock_guard lock(r->mutex);
            r->value = fields;
            r->error = error;
            r->done = true;
        });
        EXPECT_TRUE(wait(r));
        return r;
    }
};

TEST_F(OSSClientTest, ClientsAreBuiltOnlyForHttpsEndpointsWithAProvider)
{
    auto provider = std::make_shared<AFOSSPlainKeyPairCredentialProvider>("id", "secret");
    const AFOSSClientConfiguration configuration;
    // Three retries mean up to four sends of one request, the number the tests on repeated
    // failures expect.
    EXPECT_EQ(configuration.maxRetryCount, 3);
    EXPECT_EQ(configuration.timeoutIntervalForRequest, 30);
    EXPECT_EQ(configuration.timeoutIntervalForResource, 86400);
    EXPECT_TRUE(AFOSSClient::create("https://oss.example.test", provider, configuration));
    EXPECT_TRUE(AFOSSClient::create("https://oss.example.test:8443", provider, configuration));
    // Each address has its own reason to be refused: plain http, no scheme, no host, a path, user
    // information, and a foreign scheme. A port is allowed, as the second accepted address shows.
    for (const char *endpoint : {"http://oss.example.test", "oss.example.test", "https://", "https://oss.example.test/path",
                                 "https://user@oss.example.test", "ftp://oss.example.test"}) {
        SCOPED_TRACE(endpoint);
        EXPECT_FALSE(AFOSSClient::create(QString::fromLatin1(endpoint), provider, configuration));
    }
    EXPECT_FALSE(AFOSSClient::create("https://oss.example.test", nullptr, configuration));
}

TEST_F(OSSClientTest, RefusalsCarryTheStoreCodeAndOnlyTransientFailuresAreSentAgain)
{
    const auto client = makeClient();
    ASSERT_TRUE(client);
    const QString key = QStringLiteral("client/retries.bin");
    const QString uploadId = initiateWith(*client, key);
    struct Case {
        const char *name;
        int status;
        const char *code;
        // How many times the store refuses the part before accepting it. Set above the number of
        // retries, it makes the client give up.
        int refusals;
        int expectedPuts;
        bool success;
    };
    // Two refusals and one acceptance make three PUTs. Ten refusals outlast the first attempt and
    // its three retries, so four PUTs are seen. The 4xx replies end the request after one PUT,
    // although a second would have been accepted.
    const Case cases[] = {
        {"503 twice, then accepted", 503, "ServiceUnavailable", 2, 3, true},
        {"500 more often than the retries", 500, "InternalError", 10, 4, false},
        {"400 once: never again", 400, "InvalidArgument", 1, 1, false},
        {"404 once: never again", 404, "NoSuchKey", 1, 1, false},
    };
    int partNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A number of its own for every case keeps the PUT counts apart. It also confines unused
        // refusals: of the ten for part 2, six are left over and must not hit the next case.
        ++partNumber;
        upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, c.status, QLatin1String(c.code),
                                        QStringLiteral("Scripted by the test."), c.refusals, partNumber);
        auto r = putPart(*client, key, uploadId, partNumber, "body");
        EXPECT_EQ(partPuts(uploadId, partNumber), c.expectedPuts);
        if (c.success) {
            EXPECT_FALSE(r->error);
            EXPECT_EQ(r->value, QStringLiteral("841A2D689AD86BD1611447453C22C6FC")) << "the MD5 of \"body\"";
            continue;
        }
        ASSERT_TRUE(r->error);
        EXPECT_FALSE(r->value);
        EXPECT_EQ(r->error->domain, AFOSSServerErrorDomain);
        // The HTTP status arrives negated as the error's code, for example 503 as -503, while the
        // store's own code and message travel in userInfo.
        EXPECT_EQ(r->error->code, -c.status);
        EXPECT_EQ(r->error->userInfo.value(AFOSSErrorCodeKey).toString(), QLatin1String(c.code));
        EXPECT_EQ(r->error->userInfo.value(AFOSSErrorMessageKey).toString(), QStringLiteral("Scripted by the test."));
        EXPECT_FALSE(r->error->userInfo.value(AFOSSErrorRequestIdKey).toString().isEmpty());
        EXPECT_TRUE(r->error->localizedDescription.contains(QLatin1String(c.code)));
    }
}

TEST_F(OSSClientTest, KeysTheStoreNeverIssuedAreRefusedAsInvalidAccessKeyId)
{
    // The client is built without complaint, because creating it does not check the keys with the
    // store. The refusal comes with the first request.
    auto provider = std::make_shared<AFOSSStsTokenCredentialProvider>("STS.MADEUP", "secret", "token");
    const auto client = AFOSSClient::create(AFAliyunOSSBridge::defaultEndpoint(), provider, AFAliyunOSSBridge::clientConfiguration());
    ASSERT_TRUE(client);
    auto r = std::make_shared<Result<std::optional<QString>>>();
    client->initiateMultipartUpload(bucket(), "client/unknown.bin", "application/octet-stream", [r](const auto &id, const auto &error) {
        std::lock_guard lock(r->mutex);
        r->value = id;
        r->error = error;
        r->done = true;
    });
    ASSERT_TRUE(wait(r));
    EXPECT_FALSE(r->value);
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->code, -403);
    EXPECT_EQ(r->error->userInfo.value(AFOSSErrorCodeKey).toString(), QStringLiteral("InvalidAccessKeyId"));
    // This provider holds fixed values and has nothing newer to offer, so repeating the request
    // would be pointless. Compare the auth-server provider, where the same kind of refusal leads
    // to a new fetch.
    EXPECT_EQ(storeRequests().size(), 1) << "a refusal is not sent again";
}

TEST_F(OSSClientTest, PartListsAndAbortsFollowTheStore)
{
    const auto client = makeClient();
    ASSERT_TRUE(client);
    const QString key = QStringLiteral("client/list.bin");
    const QString uploadId = initiateWith(*client, key);
    // Part 2 goes first and the sizes differ, 10 and 7 bytes. The listing can then be seen to
    // follow part numbers and not the order of arrival.
    ASSERT_TRUE(putPart(*client, key, uploadId, 2, QByteArray(10, 'b'))->value);
    ASSERT_TRUE(putPart(*client, key, uploadId, 1, QByteArray(7, 'a'))->value);

    auto listed = std::make_shared<Result<std::optional<QList<AFOSSPart>>>>();
    auto list = [&] {
        // A new result for every call: the previous one is already marked done, so waiting on it
        // would return at once with the old list. The completion captures its own copy of the
        // pointer and cannot write into a later result.
        listed = std::make_shared<Result<std::optional<QList<AFOSSPart>>>>();
        client->listParts(bucket(), key, uploadId, [listed](const auto &parts, const auto &error) {
            std::lock_guard lock(listed->mutex);
            listed->value = parts;
            listed->error = error;
            listed->done = true;
        });
        ASSERT_TRUE(wait(listed));
    };
    list();
    ASSERT_TRUE(listed->value) << uploadtest::describe(listed->error).toStdString();
    ASSERT_EQ(listed->value->size(), 2);
    EXPECT_EQ(listed->value->at(0).partNumber, 1);
    EXPECT_EQ(listed->value->at(0).size, 7);
    EXPECT_EQ(listed->value->at(1).partNumber, 2);
    EXPECT_EQ(listed->value->at(1).size, 10);
    EXPECT_EQ(listed->value->at(1).eTag, QString::fromLatin1(QCryptographicHash::hash(QByteArray(10, 'b'), QCryptographicHash::Md5).toHex().toUpper()));

    EXPECT_EQ(upload().openUploads(), 1);
    // An abort has no value to deliver, so success is simply the absence of an error. The bool is
    // there because the template needs some type.
    auto aborted = std::make_shared<Result<bool>>();
    client->abortMultipartUpload(bucket(), key, uploadId, [aborted](const platform::OptionalError &error) {
        std::lock_guard lock(aborted->mutex);
        aborted->error = error;
        aborted->done = true;
    });
    ASSERT_TRUE(wait(aborted));
    EXPECT_FALSE(aborted->error) << uploadtest::describe(aborted->error).toStdString();
    EXPECT_EQ(upload().openUploads(), 0);
    // Listing again asks the store itself whether the upload is gone, so the result does not rest
    // on the abort's reply alone.
    list();
    ASSERT_TRUE(listed->error);
    EXPECT_EQ(listed->error->code, -404);
    EXPECT_EQ(listed->error->userInfo.value(AFOSSErrorCodeKey).toString(), QStringLiteral("NoSuchUpload"));
}

TEST_F(OSSClientTest, AResumableUploadContinuesFromItsRecordWithoutSendingAcknowledgedPartsAgain)
{
    const auto client = makeClient();
    ASSERT_TRUE(client);
    // A directory of its own, so the counts of record files below include nothing from other
    // tests.
    QTemporaryDir records;
    const QByteArray bytes = patternedBytes(4 * kClientMiB + 10);
    const QString path = writeFile(QStringLiteral("resume.bin"), bytes);
    const QString key = QStringLiteral("client/resume.bin");

    // Part 3 of five is refused once with a status that is not retried. The first call therefore
    // fails midway, and the refusal is used up before the second call.
    upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 400, QStringLiteral("InvalidArgument"),
                                    QStringLiteral("Not now."), 1, 3);
    auto failed = resumable(*client, key, path, records.path());
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->code, -400);
    EXPECT_EQ(QDir(records.path()).entryList({QStringLiteral("*.ossrecord")}).size(), 1) << "the record stays";
    // All PUTs so far must share one upload id. That id is kept, because the second call has to
    // continue under it for the counts below to hold.
    const QStringList ids = [&] {
        QStringList out;
        for (const auto &r : storeRequests())
            if (r.method == QLatin1String("PUT") && !out.contains(r.queryValue("uploadId")))
                out << r.queryValue("uploadId");
        return out;
    }();
    ASSERT_EQ(ids.size(), 1);

    auto resumed = resumable(*client, key, path, records.path());
    ASSERT_FALSE(resumed->error) << uploadtest::describe(resumed->error).toStdString();
    ASSERT_TRUE(resumed->value);
    EXPECT_FALSE(AFOSSClient::headerValue(*resumed->value, QStringLiteral("Etag")).isEmpty());
    // Over both calls every part is sent once, except part 3, which was refused the first time.
    // That makes six PUTs for five parts; starting over would have repeated the acknowledged ones
    // or used another id.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(partPuts(ids.first(), n), n == 3 ? 2 : 1) << "part " << n;
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
    EXPECT_TRUE(QDir(records.path()).entryList({QStringLiteral("*.ossrecord")}).isEmpty()) << "the record goes with success";

    // A file changed since the record was written starts a new upload.
    upload().injectObjectStoreError(standin::ObjectStoreOperation::UploadPart, 400, QStringLiteral("InvalidArgument"),
                                    QStringLiteral("Not now."), 1, 2);
    // The earlier record went with the success, so this failure begins a new upload and leaves a
    // new record, with part 1 of the old content already acknowledged.
    ASSERT_TRUE(resumable(*client, key, path, records.path())->error);
    // Same path and key, but 3 MiB in place of 4 MiB and 10 bytes, and a different pattern. If the
    // old record were trusted, the object would mix old and new parts and the final hash would
    // differ.
    const QByteArray changed = patternedBytes(3 * kClientMiB, 99);
    writeFile(QStringLiteral("resume.bin"), changed);
    auto fresh = resumable(*client, key, path, records.path());
    ASSERT_FALSE(fresh->error) << uploadtest::describe(fresh->error).toStdString();
    EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(changed));
}

TEST_F(OSSClientTest, TheAuthServerProviderFetchesAgainWhenTheStoreRefusesItsCredentials)
{
    // Atomic because the provider may call the fetch from another thread than the one that reads
    // the count, and shared so that the fetch function holds a counter of its own right.
    auto fetches = std::make_shared<std::atomic<int>>(0);
    auto provider = std::make_shared<AFOSSAuthServerCredentialProvider>(
        AFAliyunOSSBridge::defaultTokenURL(), [this, fetches](const QString &url, AFOSSCredentialProvider::Completion completion) {
            ++*fetches;
            api()->getUploadTokenWithURL(url, [completion](const auto &id, const auto &secret, const auto &token, const auto &error) {
                // The error is checked first because the three values are optional. They are
                // dereferenced only when the fetch reported none.
                if (error)
                    return completion(std::nullopt, error);
                completion(AFOSSCredentials{*id, *secret, *token}, std::nullopt);
            });
        });
    const auto client = AFOSSClient::create(AFAliyunOSSBridge::defaultEndpoint(), provider, AFAliyunOSSBridge::clientConfiguration());
    ASSERT_TRUE(client);
    // Every set of credentials is good for one request. The initiate uses up the first set, so
    // part 1 is refused, the provider fetches again, and the second PUT is the one request the new
    // set allows: two fetches and two PUTs.
    upload().setCredentialRequestLimit(1);
    const QString key = QStringLiteral("client/auth.bin");
    const QString uploadId = initiateWith(*client, key);
    ASSERT_FALSE(uploadId.isEmpty());
    EXPECT_EQ(fetches->load(), 1);
    auto part = putPart(*client, key, uploadId, 1, "x");
    EXPECT_TRUE(part->value) << uploadtest::describe(part->error).toStdString();
    EXPECT_EQ(fetches->load(), 2) << "refused once, fetched once more";
    EXPECT_EQ(partPuts(uploadId, 1), 2);

    // Refused again with the new credentials too: the caller gets the refusal.
    upload().setCredentialLifetime(-60);
    // Drops the cached credentials so that the next request fetches some issued under the negative
    // lifetime, which have expired before they are used. The set fetched after the refusal has
    // expired as well.
    provider->invalidate();
    auto refused = putPart(*client, key, uploadId, 2, "y");
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->userInfo.value(AFOSSErrorCodeKey).toString(), QStringLiteral("SecurityTokenExpired"));
    // One renewal for a request is the limit. Without it, credentials that arrive already expired
    // would keep the client fetching and sending without end.
    EXPECT_EQ(partPuts(uploadId, 2), 2);
}

} // namespace
