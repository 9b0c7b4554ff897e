// The hand-signed object-store requests against the stand-in object store, which checks every
// signature it receives.
#include "tests/upload/upload_test_support.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/error.h"
#include "tests/support/main_loop.h"
#include "tools/standin/certificates.h"
#include "tools/standin/http_server.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadConstants.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <mutex>

using uploadtest::ReplyResult;
using uploadtest::SuccessResult;
using uploadtest::TextResult;
using uploadtest::UploadServiceTest;

namespace {

using Headers = AFVexoUploadAPI::Headers;

// ---- against the stand-in object store ------------------------------------------------------------

class ObjectStoreTest : public UploadServiceTest {
protected:
    // Asks the token service for temporary credentials and waits for the answer. The expectation
    // does not stop the test, so a failure hands back an empty map and the caller then reads empty
    // strings from it.
    QVariantMap credentials()
    {
        auto result = std::make_shared<ReplyResult>();
        api()->getOSSSTSCredentialsWithCompletion(uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        return result->value.value_or(QVariantMap());
    }
    QString initiate(const QString &key)
    {
        auto result = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams({{"bucket", upload().bucket()}, {"object", key}}, uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        EXPECT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
        return result->value.value_or(QString());
    }
    // What came back for one request. The completion fills all of it under the lock that send()
    // makes, and sets done last.
    struct Sent {
        bool done = false;
        QByteArray body;
        AFNetworkManager::Headers fields;
        platform::OptionalError error;
    };
    // Sends a ready-made request as it is, without signing it, and blocks until the completion has
    // run. The result and its mutex are shared with the completion, so one that arrives after the
    // wait has given up still writes to live memory.
    Sent send(const QString &address, const QString &method, const Headers &headers, const QByteArray &body)
    {
        auto sent = std::make_shared<Sent>();
        auto mutex = std::make_shared<std::mutex>();
        AFNetworkManager::sharedManager()->sendRequestWithHeaders(
            address, method, headers, body,
            [sent, mutex](const QByteArray &data, const AFNetworkManager::Headers &fields, const platform::OptionalError &error) {
                std::lock_guard lock(*mutex);
                sent->body = data;
                sent->fields = fields;
                sent->error = error;
                sent->done = true;
            });
        // The lock is taken anew for each look and dropped in between. Holding it across the whole
        // wait would keep the completion from ever setting done.
        EXPECT_TRUE(tests::spinUntil([&] {
            std::lock_guard lock(*mutex);
            return sent->done;
        }));
        // Needed for the copy as well: if the wait gave up, the completion may be writing at this
        // very moment.
        std::lock_guard lock(*mutex);
        return *sent;
    }
};

// Each case signs one set of values and sends another that differs in a single field, so the
// signature the store works out from the request cannot match the one it receives. The unchanged
// case comes first and shows that the request is otherwise acceptable.
TEST_F(ObjectStoreTest, AOneByteChangeToAnySignedPartIsRefused)
{
    // The space, the Chinese characters, the # and the ? are escaped in the address but signed as
    // they stand, so the unchanged case also checks that both sides agree on the raw key.
    const QString key = QStringLiteral("dir/报 告 #1?.bin");
    const QString uploadId = initiate(key);
    ASSERT_FALSE(uploadId.isEmpty());
    const QVariantMap c = credentials();
    const QByteArray data = "part data";
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64());
    const QString date = AFVexoUploadAPI::currentGMTDateString();

    // The values that go into both the signature and the request. Those without a default depend
    // on the run and are filled in below.
    struct Parts {
        QString method = QStringLiteral("PUT");
        QString md5;
        QString type = QStringLiteral("application/octet-stream");
        QString date;
        QString note = QStringLiteral("a");
        QString bucket;
        QString key;
        QString partNumber = QStringLiteral("1");
        QString uploadId;
    };
    Parts sent;
    sent.md5 = md5;
    sent.date = date;
    sent.bucket = upload().bucket();
    sent.key = key;
    sent.uploadId = uploadId;
    // Flips the lowest bit of the last character and keeps the length: PUT becomes PUU, and a date
    // ending in GMT ends in GMU. The text must not be empty, as back() has no character to give
    // then.
    auto change = [](QString text) {
        text[text.size() - 1] = QChar(text.back().unicode() ^ 1);
        return text;
    };
    struct Case {
        const char *name;
        std::function<void(Parts &)> mutate; // applied to what is signed
    };
    // The part number does not go through change(), which would turn 1 into 0; 2 is another number
    // that a part can have.
    const Case cases[] = {
        {"nothing changed", [](Parts &) {}},
        {"method", [&](Parts &p) { p.method = change(p.method); }},
        {"Content-MD5", [&](Parts &p) { p.md5 = change(p.md5); }},
        {"Content-Type", [&](Parts &p) { p.type = change(p.type); }},
        {"Date", [&](Parts &p) { p.date = change(p.date); }},
        {"an x-oss header", [&](Parts &p) { p.note = change(p.note); }},
        {"bucket", [&](Parts &p) { p.bucket = change(p.bucket); }},
        {"object key", [&](Parts &p) { p.key = change(p.key); }},
        {"part number", [&](Parts &p) { p.partNumber = QStringLiteral("2"); }},
        {"upload id", [&](Parts &p) { p.uploadId = change(p.uploadId); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Parts signedParts = sent;
        k.mutate(signedParts);
        // Both the signed and the sent headers are built here, so they differ just where the case
        // changed a part. The security token comes from the credentials and is the same in both.
        auto headersOf = [&](const Parts &p) {
            return Headers{{"Content-Type", p.type}, {"Content-MD5", p.md5}, {"Date", p.date},
                           {"x-oss-security-token", c.value("SecurityToken").toString()}, {"x-oss-meta-note", p.note}};
        };
        const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
            signedParts.method, signedParts.md5, signedParts.type, signedParts.date, headersOf(signedParts),
            signedParts.bucket, signedParts.key, {{"partNumber", signedParts.partNumber}, {"uploadId", signedParts.uploadId}},
            c.value("AccessKeySecret").toString());
        ASSERT_TRUE(signature);
        // From here on the unchanged values are used. Authorization is added after signing because
        // it carries the signature and is no part of the signed text.
        Headers headers = headersOf(sent);
        headers.insert("Authorization", QStringLiteral("OSS %1:%2").arg(c.value("AccessKeyId").toString(), *signature));
        const std::optional<QString> address =
            AFVexoUploadAPI::objectAddress(sent.bucket, sent.key, {{"partNumber", sent.partNumber}, {"uploadId", sent.uploadId}});
        ASSERT_TRUE(address);
        // The count grows with every refused case, so it is compared with its value just before
        // this request and not with a fixed number.
        const int rejectedBefore = upload().rejectedSignatures();
        const Sent reply = send(*address, sent.method, headers, data);
        // QByteArray compares the characters; comparing the two const char pointers would depend
        // on how the literals are stored.
        if (QByteArray(k.name) == "nothing changed") {
            EXPECT_FALSE(reply.error) << uploadtest::describe(reply.error).toStdString();
            // The store's ETag is the MD5 of the body in upper-case hex, inside double quotes.
            EXPECT_EQ(reply.fields.value("ETag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(
                                                      QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper())));
            continue;
        }
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->domain, AFNetworkManagerErrorDomain);
        EXPECT_EQ(reply.error->code, 403);
        EXPECT_EQ(reply.error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QStringLiteral("SignatureDoesNotMatch"));
        // A rise of exactly one also shows that the refused request was not sent a second time.
        EXPECT_EQ(upload().rejectedSignatures(), rejectedBefore + 1);
    }
}

// A refusal by the store must reach the caller of a part upload with the HTTP status as the
// error's code and the store's own code in userInfo.
TEST_F(ObjectStoreTest, StoreRefusalsArriveAsNetworkManagerErrors)
{
    const QString key = QStringLiteral("refusals.bin");
    const QString uploadId = initiate(key);
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString uploadId;
        int status;
        const char *code;
    };
    // The order matters: the negative lifetime stays in force once set, so the expired case comes
    // last. Its upload id was obtained earlier, while credentials were still valid.
    const Case cases[] = {
        {"unknown upload", [] {}, QStringLiteral("NOSUCHUPLOAD"), 404, "NoSuchUpload"},
        {"expired credentials", [&] { upload().setCredentialLifetime(-60); }, uploadId, 403, "SecurityTokenExpired"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        auto result = std::make_shared<TextResult>();
        api()->uploadSegmentOriginal("abc", 1, c.uploadId, upload().bucket(), key, {}, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, AFNetworkManagerErrorDomain);
        EXPECT_EQ(result->error->code, c.status);
        EXPECT_EQ(result->error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QString::fromLatin1(c.code));
        // Just the start of the text is fixed, for example "OSS HTTP错误: 404 (" for the unknown
        // upload; what follows the bracket is left open.
        EXPECT_TRUE(result->error->localizedDescription.startsWith(QStringLiteral("OSS HTTP错误: %1 (").arg(c.status)));
    }
}

// Input that cannot lead to a request must still call the completion once, with an error that
// tells which check failed. The request counts show how far the call got before it stopped.
TEST_F(ObjectStoreTest, BadInputEndsOnceAndSendsNothingFurther)
{
    struct Case {
        const char *name;
        QVariantMap parameters;
        QByteArray tokenReply; // scripted, when not empty
        int code;
        const char *message;
        int tokenRequests;
    };
    // The first three fail on their parameters, before credentials are asked for. The last has
    // good parameters, but its scripted reply lacks the SecurityToken, so one token request is
    // made and the call ends there with 1005.
    const Case cases[] = {
        {"no bucket", {{"object", "k"}}, "", 1003, "OSS参数不完整", 0},
        {"no object", {{"bucket", "halvern-standin"}}, "", 1003, "OSS参数不完整", 0},
        {"bucket that is not a label", {{"bucket", "evil.test/x"}, {"object", "k"}}, "", 1003, "OSS参数不完整", 0},
        {"incomplete credentials", {{"bucket", "halvern-standin"}, {"object", "k"}},
         R"({"StatusCode":"200","AccessKeyId":"a","AccessKeySecret":"s"})", 1005, "STS凭证信息不完整", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets what earlier cases sent, so that the counts below belong to this case alone.
        service().clearRequests();
        if (!c.tokenReply.isEmpty())
            tree().script(QStringLiteral("/3.0/gettoken.php"), standin::ScriptedReply{200, c.tokenReply, {}, 1});
        auto result = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams(c.parameters, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.message));
        EXPECT_EQ(requests(QStringLiteral("upload"), QStringLiteral("/3.0/gettoken.php")).size(), c.tokenRequests);
        EXPECT_TRUE(requests(QStringLiteral("objectstore")).isEmpty());
    }
}

// Follows one part to the store and back: digest, host, progress and result. After that, both
// forms of uploadSegment have to give the same kind of result for the same upload.
TEST_F(ObjectStoreTest, PartUploadsCarryTheirDigestAndReportProgress)
{
    const QString key = QStringLiteral("parts/中文 name.bin");
    const QString uploadId = initiate(key);
    const QByteArray data(300000, 'p');
    // The counters are atomic and shared with the progress callback, which may run on another
    // thread if the rule under test is broken, and may still report after the completion.
    auto progressed = std::make_shared<std::atomic<qint64>>(0);
    auto offMain = std::make_shared<std::atomic<int>>(0);
    auto result = std::make_shared<TextResult>();
    api()->uploadSegmentOriginal(data, 2, uploadId, upload().bucket(), key,
                                 [progressed, offMain](const AFNetworkManager::ProgressRecord &p) {
                                     if (!platform::isMainThread())
                                         ++*offMain;
                                     progressed->store(p.completedUnitCount);
                                 },
                                 uploadtest::into(result));
    ASSERT_TRUE(uploadtest::waitFor(result));
    ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
    // The caller gets the digest without the double quotes that the ETag header has around it.
    EXPECT_EQ(*result->value, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper()));
    // The last progress report may come later than the completion, so the full 300000 bytes are
    // waited for and not compared at once.
    EXPECT_TRUE(tests::spinUntil([&] { return progressed->load() == data.size(); }));
    EXPECT_EQ(offMain->load(), 0);
    // The initiation reached the store before the part did, so the part is the last request on
    // record.
    const standin::RecordedRequest put = requests(QStringLiteral("objectstore")).last();
    EXPECT_EQ(put.method, QStringLiteral("PUT"));
    // The same MD5 appears in two forms: Base64 of the raw digest in the request header,
    // upper-case hex in the result.
    EXPECT_EQ(put.header("Content-MD5"), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64()));
    EXPECT_EQ(put.header("Host"), upload().bucket() + QLatin1Char('.') + upload().endpointHost());

    // The pass-throughs reach the store through the whole-data manager.
    for (const bool withProgress : {false, true}) {
        SCOPED_TRACE(withProgress ? "with progress" : "without progress");
        auto through = std::make_shared<TextResult>();
        if (withProgress)
            api()->uploadSegment("xyz", 3, uploadId, upload().bucket(), key, [](const auto &) {}, uploadtest::into(through));
        else
            api()->uploadSegment("xyz", 3, uploadId, upload().bucket(), key, uploadtest::into(through));
        ASSERT_TRUE(uploadtest::waitFor(through));
        ASSERT_FALSE(through->error) << uploadtest::describe(through->error).toStdString();
        EXPECT_EQ(*through->value, QString::fromLatin1(QCryptographicHash::hash("xyz", QCryptographicHash::Md5).toHex().toUpper()));
    }
    // Only the manager's own initiation makes checkpoint records.
    EXPECT_FALSE(api()->ossManager()->getCheckpointForObjectKey(key, upload().bucket()));
}

} // namespace
