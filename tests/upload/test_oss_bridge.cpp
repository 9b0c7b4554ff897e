// The object-store bridge against the stand-in object store: its states and setups, the
// credential fallback, completions and their 409 rule, the resumable upload's marker, the
// parallel road's limits and the checkpoint table.
#include "tests/upload/oss_test_support.h"

#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "tests/support/main_loop.h"
#include "upload/AFOSSClient.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFUploadEngine.h"

#include <QFile>
#include <QTemporaryDir>

using namespace osstest;

namespace {

class BridgeStateTest : public BridgeTest {
protected:
    // Temporary credentials from the stand-in's token service.
    QVariantMap credentials()
    {
        auto result = std::make_shared<uploadtest::ReplyResult>();
        api()->getOSSSTSCredentialsWithCompletion(uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        // A fetch that ends with an error still finishes the wait and leaves no value. The caller
        // then gets an empty map, whose missing entries read as empty strings.
        return result->value.value_or(QVariantMap());
    }
    void setupExplicitly(const QString &endpoint, const std::optional<QString> &token = std::nullopt)
    {
        const QVariantMap c = credentials();
        // An absent token argument means the security token just fetched, while an empty string is
        // handed on as it is. The two differ for the bridge: an empty token makes it choose the
        // plain key pair provider.
        bridge()->setupWithEndpoint(endpoint, c.value("AccessKeyId").toString(), c.value("AccessKeySecret").toString(),
                                    token ? token : std::optional<QString>(c.value("SecurityToken").toString()));
    }
    // A part through the bridge into a fresh upload made by the upload API's own signed request.
    std::shared_ptr<TextOutcome> partIntoNewUpload(const QString &key)
    {
        auto id = std::make_shared<uploadtest::TextResult>();
        api()->getUploadIdWithOSSParams({{"bucket", bucket()}, {"object", key}}, uploadtest::into(id));
        EXPECT_TRUE(uploadtest::waitFor(id));
        return uploadPart("part", 1, id->value.value_or(QString()), key);
    }
};

enum class ProviderKind { None, SecurityToken, KeyPair, AuthServer };

// Null gives None, the two key-holding classes are recognised by a cast, and whatever remains is
// reported as AuthServer without being checked.
ProviderKind kindOf(const std::shared_ptr<AFOSSCredentialProvider> &provider)
{
    if (!provider)
        return ProviderKind::None;
    if (std::dynamic_pointer_cast<AFOSSStsTokenCredentialProvider>(provider))
        return ProviderKind::SecurityToken;
    if (std::dynamic_pointer_cast<AFOSSPlainKeyPairCredentialProvider>(provider))
        return ProviderKind::KeyPair;
    return ProviderKind::AuthServer;
}

// Each step moves the bridge from the state the previous one left; the state after it is checked
// through the public accessors (the accessor's rebuild included).
TEST_F(BridgeStateTest, SetupsAccessorAndResetMoveBetweenTheStates)
{
    // The steps that expect a client need an https endpoint, because no client is built for plain
    // http. Stopping here gives a clearer failure than a table full of missing clients.
    const QString endpoint = AFAliyunOSSBridge::defaultEndpoint();
    ASSERT_TRUE(endpoint.startsWith(QLatin1String("https://")));
    // Filled in by the third step and captured by reference, so it is declared before the table.
    // Holding the pointer keeps the client alive, so an equal address later really means the same
    // object.
    std::shared_ptr<AFOSSClient> readyClient;
    // One row of the walk through the states. The provider is checked apart from the client
    // because a setup can store its provider and endpoint and still end without a client.
    struct Step {
        const char *name;
        std::function<void()> action;
        bool initialized;
        bool client; // the accessor yields one
        ProviderKind provider;
        QString endpoint;
    };
    // The host would do, but the scheme is refused. A setup with this address therefore stores
    // provider and endpoint and fails at building the client.
    const QString plainHttp = QStringLiteral("http://oss-standin.test");
    const Step steps[] = {
        {"created", [] {}, false, false, ProviderKind::None, endpoint},
        {"explicit setup with a security token", [&] { setupExplicitly(endpoint); }, true, true, ProviderKind::SecurityToken, endpoint},
        {"token setup while ready: nothing changes",
         [&] {
             readyClient = bridge()->ossClient();
             // Both addresses differ from those in force, so a setup that was not ignored would
             // show up in the endpoint column or as another client.
             bridge()->setupWithTokenURL(QStringLiteral("https://elsewhere.test/token"), QStringLiteral("https://other-store.test"));
             EXPECT_EQ(bridge()->ossClient(), readyClient);
         },
         true, true, ProviderKind::SecurityToken, endpoint},
        {"explicit setup with an empty token: a plain key pair", [&] { setupExplicitly(endpoint, QString()); }, true, true,
         ProviderKind::KeyPair, endpoint},
        {"reset: nothing kept, the accessor cannot rebuild", [&] { bridge()->resetOSSClient(); }, false, false,
         ProviderKind::None, endpoint},
        {"explicit setup whose client cannot be built (plain http): the provider stays",
         [&] { setupExplicitly(plainHttp); }, false, false, ProviderKind::SecurityToken, plainHttp},
        {"token setup with a plain-http endpoint: https only", [&] { bridge()->setupWithTokenURL(std::nullopt, plainHttp); },
         false, false, ProviderKind::AuthServer, plainHttp},
        {"reset, then the token setup's defaults",
         [&] {
             // The step before left an auth-server provider and the http endpoint. The reset drops
             // the provider, and the absent arguments then select the default token address and
             // default endpoint instead of the http one that was stored.
             bridge()->resetOSSClient();
             bridge()->setupWithTokenURL(std::nullopt, std::nullopt);
         },
         true, true, ProviderKind::AuthServer, endpoint},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        // Read before ossClient(), because that accessor may try to rebuild a client from a kept
        // provider. Read only afterwards, the flag could not tell the step's own effect from the
        // accessor's.
        EXPECT_EQ(bridge()->isInitialized(), step.initialized);
        EXPECT_EQ(bool(bridge()->ossClient()), step.client);
        EXPECT_EQ(kindOf(bridge()->credentialProvider()), step.provider);
        EXPECT_EQ(bridge()->endpoint(), step.endpoint);
        EXPECT_EQ(bridge()->isInitialized(), step.initialized) << "the accessor never changes the state";
    }
    // kindOf() reports AuthServer by elimination, so the class is confirmed here by a real cast.
    // That also gives access to the address chosen when the last step passed no token URL.
    const auto provider = std::dynamic_pointer_cast<AFOSSAuthServerCredentialProvider>(bridge()->credentialProvider());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->address(), AFServiceHosts::address(AFServiceHosts::Role::Upload, "/3.0/gettoken.php"));
    EXPECT_TRUE(AFServiceHosts::defaultBaseAddress(AFServiceHosts::Role::Upload).startsWith(QLatin1String("https://")))
        << "the product's upload host is reached over https";
}

TEST_F(BridgeStateTest, AResumableUploadAfterATokenSetupWhileReadyRunsOnTheReadyClient)
{
    // This helper makes the one token request counted at the end of the test. The token setup
    // below comes while the bridge is ready, so it must add neither a second request nor a new
    // client.
    setupExplicitly(AFAliyunOSSBridge::defaultEndpoint());
    const auto client = bridge()->ossClient();
    bridge()->setupWithTokenURL(QStringLiteral("https://elsewhere.test/token"), QStringLiteral("https://other-store.test"));
    // 3 * 1048576 + 17 = 3145745 bytes, which is no whole number of MiB. A short tail that was
    // lost or sent twice would change the SHA-1 compared below.
    const QByteArray bytes = patternedBytes(3 * 1024 * 1024 + 17);
    const QString path = writeFile(QStringLiteral("ready.bin"), bytes);
    auto uploaded = std::make_shared<ETagOutcome>();
    bridge()->resumableUploadFile(path, QStringLiteral("state/ready.bin"), bucket(), std::nullopt, nullptr, into(uploaded));
    ASSERT_TRUE(waitFor(uploaded));
    ASSERT_TRUE(uploaded->value.success) << uploadtest::describe(uploaded->error).toStdString();
    EXPECT_TRUE(uploaded->onMainThread);
    EXPECT_EQ(bridge()->ossClient(), client);
    EXPECT_EQ(upload().objectSHA1(bucket(), QStringLiteral("state/ready.bin")), sha1Of(bytes));
    EXPECT_EQ(requests("upload", "/3.0/gettoken.php").size(), 1) << "only the explicit setup's credentials were fetched";
    // The ignored setup named other-store.test, so one request to that host would fail here. The
    // leading dot demands a label in front of the endpoint's host, as when the bucket name is part
    // of the host name.
    for (const auto &r : storeRequests())
        EXPECT_TRUE(r.header("Host").endsWith(QLatin1String(".oss-standin.test"))) << "the ready client's endpoint";
}

TEST_F(BridgeStateTest, TheFallbackFetchesOnceAndTheNextPartReusesTheClient)
{
    // The counter is compared by differences. With b issued at the start, the initiate makes it b
    // + 1, the first part b + 2, the second part leaves it there, and the part after the reset
    // makes it b + 3.
    const int before = upload().issuedCredentials();
    const QString key = QStringLiteral("state/reuse.bin");
    auto id = std::make_shared<uploadtest::TextResult>();
    // The upload API draws credentials for its own signed request and does not hand them to the
    // bridge. The bridge is therefore still without a client when the first part arrives, and that
    // part has to use the fallback.
    api()->getUploadIdWithOSSParams({{"bucket", bucket()}, {"object", key}}, uploadtest::into(id));
    ASSERT_TRUE(uploadtest::waitFor(id));
    const int afterInitiate = upload().issuedCredentials();
    EXPECT_EQ(afterInitiate, before + 1);

    auto first = uploadPart("one", 1, *id->value, key);
    ASSERT_FALSE(first->error) << uploadtest::describe(first->error).toStdString();
    EXPECT_TRUE(first->onMainThread);
    EXPECT_EQ(upload().issuedCredentials(), afterInitiate + 1) << "the first part fetched credentials";
    EXPECT_TRUE(bridge()->isInitialized());
    EXPECT_EQ(bridge()->endpoint(), AFAliyunOSSBridge::defaultEndpoint());
    // Keeping this pointer holds the first client in memory past the reset. A new client then
    // cannot get the same address, which the inequality at the end relies on.
    const auto client = bridge()->ossClient();

    auto second = uploadPart("two", 2, *id->value, key);
    ASSERT_FALSE(second->error);
    EXPECT_EQ(upload().issuedCredentials(), afterInitiate + 1) << "the second part reused the client";
    EXPECT_EQ(bridge()->ossClient(), client);

    // Reset, then a part: nothing to rebuild from, so the fallback makes a new client.
    bridge()->resetOSSClient();
    auto third = uploadPart("three", 3, *id->value, key);
    ASSERT_FALSE(third->error) << uploadtest::describe(third->error).toStdString();
    EXPECT_EQ(upload().issuedCredentials(), afterInitiate + 2);
    EXPECT_NE(bridge()->ossClient(), client);
}

TEST_F(BridgeStateTest, FallbackFailuresReachThePartAsErrors)
{
    // Each case prepares the bridge in its own way and then sends the same part. Domain and code
    // tell which layer failed: the bridge itself, or the upload API that fetches the credentials.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString domain;
        int code;
        QString description;
    };
    const Case cases[] = {
        {"the fetch answers neither credentials nor an error",
         [] {
             AFUploadEngineSettings settings;
             // The replacement fetch answers at once with neither value nor error. There is no
             // error to pass on, so the bridge has to supply one of its own.
             settings.temporaryCredentials = [](AFUploadEngineSettings::CredentialsCompletion completion) {
                 completion(std::nullopt, std::nullopt);
             };
             AFUploadEngineStartFresh(settings);
         },
         AFOSSBridgeErrorDomain, AFOSSBridgeErrorCode, QStringLiteral("获取STS凭证失败")},
        {"credentials from which no client can be built",
         [this] {
             AFUploadEngineStartFresh();
             // This setup serves only to store the http endpoint, which outlives the reset. The
             // part then fetches usable credentials, but the client built from them would have to
             // use that endpoint, so the build fails.
             setupExplicitly(QStringLiteral("http://oss-standin.test"));
             bridge()->resetOSSClient(); // no provider, the http endpoint stays
         },
         AFOSSBridgeErrorDomain, AFOSSBridgeErrorCode, QStringLiteral("OSS客户端初始化失败")},
        {"the fetch fails",
         [this] {
             AFUploadEngineStartFresh();
             // The HTTP status is 200, so the failure can be seen only from StatusCode in the
             // body. Its value, 500, is repeated in the expected description.
             tree().script(QStringLiteral("/3.0/gettoken.php"), {200, R"({"StatusCode":"500"})", {}, 1});
         },
         AFVexoUploadAPIErrorDomain, AFVexoUploadAPIErrorUnusableReply, QStringLiteral("获取Token失败，StatusCode: 500")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto outcome = std::make_shared<TextOutcome>();
        // U1 was never issued by the store. That does not matter here, since the expected errors
        // arise while the client is being obtained, before a part could be sent.
        bridge()->uploadPartData("part", 1, QStringLiteral("U1"), QStringLiteral("state/fail"), bucket(), into(outcome));
        ASSERT_TRUE(waitFor(outcome));
        // Guards against a failure reported twice, for instance once for the fetch and once more
        // for the client that is missing because of it.
        EXPECT_EQ(settledCalls(outcome), 1);
        EXPECT_FALSE(outcome->value);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain, c.domain);
        EXPECT_EQ(outcome->error->code, c.code);
        EXPECT_EQ(outcome->error->localizedDescription, c.description);
    }
    AFUploadEngineStartFresh();
}

TEST_F(BridgeStateTest, CompletionWithoutAClientAnswersAtOnce)
{
    auto outcome = std::make_shared<SuccessOutcome>();
    bridge()->completeMultipartUpload(QStringLiteral("U1"), QStringLiteral("k"), bucket(), {QStringLiteral("E")}, into(outcome));
    // There is no wait before this check, so an answer posted to the main loop would fail it.
    // Unlike a part, a completion does not fetch credentials when the client is missing; it
    // reports the error directly.
    ASSERT_TRUE(outcome->done()) << "reported before the call returned";
    EXPECT_FALSE(outcome->value);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, AFOSSBridgeErrorDomain);
    EXPECT_EQ(outcome->error->localizedDescription, QStringLiteral("OSS客户端未初始化"));
    EXPECT_TRUE(storeRequests().isEmpty());

    auto resumable = std::make_shared<ETagOutcome>();
    // The file really exists, so the error can only come from the missing client and not from a
    // path that cannot be read.
    bridge()->resumableUploadFile(writeFile("x", "x"), QStringLiteral("k"), bucket(), std::nullopt, nullptr, into(resumable));
    ASSERT_TRUE(resumable->done());
    EXPECT_FALSE(resumable->value.success);
    EXPECT_EQ(resumable->error->localizedDescription, QStringLiteral("OSS客户端未初始化"));
}

TEST_F(BridgeStateTest, CompletionsAnswered409CountAsSuccessOnlyWhenTheObjectExists)
{
    struct Case {
        const char *name;
        std::function<void(standin::UploadStandin &)> arrange;
        bool success;
        int code; // of the error on failure
    };
    // Success takes both status 409 and a reply that tells of an existing object. The third case
    // has the status without such a reply, the fourth has the message with status 400. A failure
    // carries the negated status, so 409 becomes -409.
    const Case cases[] = {
        {"409 FileAlreadyExists (the store forbids overwriting)",
         [](standin::UploadStandin &store) { store.setForbidOverwrite(true); }, true, 0},
        {"409 without Code, the message says already exists",
         [](standin::UploadStandin &store) {
             store.injectObjectStoreError(standin::ObjectStoreOperation::Complete, 409, QString(),
                                               QStringLiteral("The object already exists."));
         },
         true, 0},
        {"409 with another message",
         [](standin::UploadStandin &store) {
             store.injectObjectStoreError(standin::ObjectStoreOperation::Complete, 409, QStringLiteral("Conflict"),
                                               QStringLiteral("Another operation is in progress."));
         },
         false, -409},
        {"another status with an already-exists message",
         [](standin::UploadStandin &store) {
             store.injectObjectStoreError(standin::ObjectStoreOperation::Complete, 400, QStringLiteral("InvalidArgument"),
                                               QStringLiteral("The object already exists."));
         },
         false, -400},
    };
    const QString key = QStringLiteral("state/conflict.bin");
    // The object exists already.
    ASSERT_TRUE(uploadOneByOne("first", key)->value);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged before the upload begins, yet it affects only the last request: the injected
        // errors name the Complete operation, and forbidding overwrites still lets the part
        // through, as the assertion on it shows.
        c.arrange(upload());
        const QString uploadId = initiate(key);
        auto part = uploadPart("second", 1, uploadId, key);
        ASSERT_TRUE(part->value);
        auto outcome = complete(uploadId, key, {*part->value});
        EXPECT_EQ(settledCalls(outcome), 1);
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_EQ(outcome->value, c.success);
        if (c.success) {
            EXPECT_FALSE(outcome->error);
        } else {
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->domain, AFOSSServerErrorDomain);
            EXPECT_EQ(outcome->error->code, c.code);
        }
        // Undoes the first case. Left on, the store could refuse later completions for its own
        // reason instead of giving the injected reply.
        upload().setForbidOverwrite(false);
    }
    // Every completion above carried the bytes "second", including those reported as successes. A
    // 409 turned into success thus means that an object exists under the key, not that the new
    // bytes were stored.
    EXPECT_EQ(upload().objectBytes(bucket(), key), QByteArray("first")) << "no completion overwrote the object";
}

TEST_F(BridgeStateTest, AnEmptyETagListSendsACompletionWithoutParts)
{
    const QString key = QStringLiteral("state/empty.bin");
    const QString uploadId = initiate(key);
    auto outcome = complete(uploadId, key, {});
    EXPECT_TRUE(outcome->value) << uploadtest::describe(outcome->error).toStdString();
    QByteArray sent;
    for (const auto &r : storeRequests()) {
        // An initiate is a POST too, but cannot carry an upload id that its reply has yet to give.
        // Method and id together therefore pick out the completion.
        if (r.method == QLatin1String("POST") && r.queryValue("uploadId") == uploadId) {
            sent = r.body;
        }
    }
    EXPECT_EQ(sent, QByteArray("<CompleteMultipartUpload></CompleteMultipartUpload>"));
    EXPECT_EQ(upload().objectSize(bucket(), key), 0);
}

TEST_F(BridgeStateTest, TheResumableMarkerIsWrittenOnlyWithAnUploadIdAndAlwaysRemovedOnSuccess)
{
    // A resumable upload reports an error when there is no client, so one has to be set up
    // beforehand.
    bridge()->setupWithTokenURL(std::nullopt, std::nullopt);
    const QByteArray bytes = patternedBytes(2 * 1024 * 1024 + 5);
    const QString path = writeFile(QStringLiteral("marker.bin"), bytes);
    for (const bool withUploadId : {false, true}) {
        SCOPED_TRACE(withUploadId ? "with an upload id" : "without");
        const QString key = withUploadId ? QStringLiteral("m/with.bin") : QStringLiteral("m/without.bin");
        // The same name serves as the key in the bridge's task list and as the source of the
        // marker's path. For the key m/with.bin it is the bucket name followed by
        // "_m/with.bin.checkpoint".
        const QString name = bucket() + QLatin1Char('_') + key + QStringLiteral(".checkpoint");
        const std::optional<QString> marker = AFAliyunOSSBridge::markerFilePath(name);
        ASSERT_TRUE(marker);
        // The search text is a prefix of both keys, since "m/without.bin" also begins with
        // "m/with", so one check covers both passes.
        EXPECT_FALSE(marker->contains(QLatin1String("m/with"))) << "the key's slash stays inside one file name";
        if (!withUploadId) {
            // A marker from an earlier run is put in place by hand. It must keep its content while
            // an upload without an id runs, and must still be gone after success.
            ASSERT_FALSE(platform::writeFileAtomically(*marker, "left over"));
        }
        // Slow enough to look at the marker while the upload runs.
        upload().setUploadRateLimit(2 * 1024 * 1024);
        auto outcome = std::make_shared<ETagOutcome>();
        bridge()->resumableUploadFile(path, key, bucket(), withUploadId ? std::optional<QString>("U-marker") : std::nullopt,
                                      nullptr, into(outcome));
        // Nothing has run the main loop since the call, so the task has to be registered before
        // resumableUploadFile() returns.
        EXPECT_TRUE(bridge()->uploadTaskNames().contains(name));
        if (withUploadId) {
            const auto plist = platform::readWholeFile(*marker);
            ASSERT_TRUE(plist);
            // No initiate returned this id, yet the upload succeeds below. The marker records the
            // caller's id without the store having to know it.
            EXPECT_EQ(platform::propertyListFromData(*plist)->toMap().value("uploadId").toString(), QStringLiteral("U-marker"));
        } else {
            EXPECT_EQ(platform::readWholeFile(*marker), QByteArray("left over")) << "no marker written";
        }
        ASSERT_TRUE(waitFor(outcome));
        upload().setUploadRateLimit(0);
        ASSERT_TRUE(outcome->value.success) << uploadtest::describe(outcome->error).toStdString();
        EXPECT_TRUE(outcome->value.eTag && !outcome->value.eTag->isEmpty());
        EXPECT_FALSE(QFile::exists(*marker));
        EXPECT_FALSE(bridge()->uploadTaskNames().contains(name));
        EXPECT_EQ(upload().objectSHA1(bucket(), key), sha1Of(bytes));
    }
}

TEST_F(BridgeStateTest, ConcurrencyIsClampedAndAFirstPartBeyondTheCountSendsNothing)
{
    EXPECT_EQ(bridge()->maxConcurrentPartUploads(), 3);
    // Values from 1 to 10 are kept, larger ones become 10, and zero or less gives the default 3.
    // The order matters for the last pair: the value before it is 10, so getting 3 for -5 shows a
    // return to the default and not an ignored call.
    const QList<QPair<qint64, qint64>> cases = {{0, 3}, {1, 1}, {10, 10}, {11, 10}, {-5, 3}};
    for (const auto &[given, stored] : cases) {
        SCOPED_TRACE(given);
        bridge()->setMaxConcurrentPartUploads(given);
        EXPECT_EQ(bridge()->maxConcurrentPartUploads(), stored);
    }

    auto outcome = std::make_shared<ETagListOutcome>();
    // Two parts in total, starting at part 3, leave nothing to send. The ETags passed in come back
    // unchanged as the result, and the bridge, which has no client here, does not fetch
    // credentials to find that out.
    bridge()->uploadRemainingParts(QByteArray(2 * 1024 * 1024, 'x'), QStringLiteral("k"), bucket(), QStringLiteral("U1"),
                                   AFAliyunOSSBridge::kPartSize, 2, 3, {QStringLiteral("E1"), QStringLiteral("E2")}, nullptr,
                                   into(outcome));
    ASSERT_TRUE(outcome->done()) << "at once";
    EXPECT_TRUE(outcome->value.success);
    EXPECT_EQ(outcome->value.eTags, QStringList({"E1", "E2"}));
    EXPECT_TRUE(storeRequests().isEmpty());
    EXPECT_EQ(upload().issuedCredentials(), 0);
}

} // namespace
