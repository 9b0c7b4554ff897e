// The hand-signed object-store requests: the signer, addresses, and the requests against the
// stand-in object store (which checks every signature) and against a scripted store.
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

TEST(ObjectStoreSigner, StringsToSignFollowTheVersionOneRules)
{
    struct Case {
        const char *name;
        QString method, md5, type;
        Headers headers;
        QString bucket, key;
        QMap<QString, QString> parameters;
        QString expected;
    };
    const QString date = QStringLiteral("Mon, 02 Jan 2006 15:04:05 GMT");
    const Case cases[] = {
        {"initiation: sequential before uploads", "POST", "", "", {{"Date", date}, {"x-oss-security-token", "T"}},
         "b", "k/1.bin", {{"uploads", ""}, {"sequential", ""}},
         "POST\n\n\n" + date + "\nx-oss-security-token:T\n/b/k/1.bin?sequential&uploads"},
        {"part 3", "PUT", "MD5==", "application/octet-stream", {{"x-oss-security-token", "T"}}, "b", "k",
         {{"partNumber", "3"}, {"uploadId", "U1"}},
         "PUT\nMD5==\napplication/octet-stream\n" + date + "\nx-oss-security-token:T\n/b/k?partNumber=3&uploadId=U1"},
        {"mixed-case callback header sorted before the token", "POST", "", "application/xml",
         {{"X-OSS-Callback", "cb"}, {"x-oss-security-token", "T"}, {"Content-Length", "9"}}, "b", "k", {{"uploadId", "U"}},
         "POST\n\napplication/xml\n" + date + "\nx-oss-callback:cb\nx-oss-security-token:T\n/b/k?uploadId=U"},
        {"unsigned parameters left out, raw key", "GET", "", "", {}, "b", "报 告/#1?.bin", {{"foo", "1"}, {"acl", ""}},
         "GET\n\n\n" + date + "\n/b/报 告/#1?.bin?acl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = AFVexoUploadAPI::stringToSignWithMethod(c.method, c.md5, c.type, date, c.headers, c.bucket,
                                                                     c.key, c.parameters);
        EXPECT_EQ(text, c.expected);
        const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
            c.method, c.md5, c.type, date, c.headers, c.bucket, c.key, c.parameters, QStringLiteral("secret"));
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->toLatin1(),
                  QMessageAuthenticationCode::hash(c.expected.toUtf8(), "secret", QCryptographicHash::Sha1).toBase64());
    }
    // Without method, date, bucket, key or secret there is no signature.
    const QString all[] = {"PUT", date, "b", "k", "s"};
    for (int missing = 0; missing < 5; ++missing) {
        QString v[5];
        for (int i = 0; i < 5; ++i)
            v[i] = i == missing ? QString() : all[i];
        EXPECT_FALSE(AFVexoUploadAPI::generateOSSSignatureWithMethod(v[0], {}, {}, v[1], {}, v[2], v[3], {}, v[4]));
    }
    // The whole-data manager's variant: only names written "x-oss-..." count, lines sorted whole.
    EXPECT_EQ(AFOSSUploadManager::generateSignatureForMethod(QStringLiteral("PUT"), {}, {}, date, QStringLiteral("/b/k"),
                                                             {{"X-OSS-Meta", "1"}, {"x-oss-b", "2"}}, QStringLiteral("s")),
              QString::fromLatin1(QMessageAuthenticationCode::hash(("PUT\n\n\n" + date + "\nx-oss-b:2\n/b/k").toUtf8(), "s",
                                                                   QCryptographicHash::Sha1).toBase64()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                    .match(AFVexoUploadAPI::currentGMTDateString()).hasMatch());
    EXPECT_EQ(AFVexoUploadAPI::hexStringFromData({}), QString());
    EXPECT_EQ(AFVexoUploadAPI::calculateMD5OfString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(AFVexoUploadAPI::base64EncodeString(QStringLiteral("中")), QStringLiteral("5Lit"));
    EXPECT_EQ(AFVexoUploadAPI::urlEncodeString(QStringLiteral("a b&c/?")), QStringLiteral("a%20b&c/?"));
}

TEST(ObjectStoreSigner, AddressesEscapeKeysAndRefuseBucketsThatAreNotLabels)
{
    qputenv("HALVERN_HOST_OSS", "https://oss-standin.test");
    EXPECT_EQ(AFVexoUploadAPI::objectAddress(QStringLiteral("my-bucket"), QStringLiteral("a b/c+d/中#?.txt"),
                                             {{QStringLiteral("uploadId"), QStringLiteral("x&y")}}),
              QStringLiteral("https://my-bucket.oss-standin.test/a%20b/c%2Bd/%E4%B8%AD%23%3F.txt?uploadId=x%26y"));
    EXPECT_EQ(AFVexoUploadAPI::objectAddress(QStringLiteral("b01"), QStringLiteral("k"),
                                             {{QStringLiteral("uploads"), QString()}, {QStringLiteral("sequential"), QString()}}),
              QStringLiteral("https://b01.oss-standin.test/k?uploads&sequential"));
    for (const char *bucket : {"", "ab", "Bad", "-ab", "ab-", "evil.test/x", "evil.test#", "a_b", "attacker.test:1@x"}) {
        SCOPED_TRACE(bucket);
        EXPECT_FALSE(AFVexoUploadAPI::objectAddress(QString::fromLatin1(bucket), QStringLiteral("k"), {}));
    }
    EXPECT_FALSE(AFVexoUploadAPI::objectAddress(QStringLiteral("b01"), QString(), {}));
    qunsetenv("HALVERN_HOST_OSS");
}

TEST(ObjectStoreSigner, UploadIdsAreTakenFromTheLastElementOrTheFirstTagPair)
{
    struct Case {
        const char *reply;
        const char *expected; // nullptr: none
    };
    const Case cases[] = {
        {"<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>", "U1"},
        {"<R><UploadId>first</UploadId><UploadId>second</UploadId></R>", "second"},
        {"<R><UploadId>a<b>c</b>&amp;d</UploadId></R>", "ac&d"},
        {"<R><UploadId></UploadId></R>", nullptr},
        {"<R><Other>x</Other></R>", nullptr},
        {"<UploadId>u1</UploadId><broken", "u1"},
        {"</UploadId>x<UploadId>", nullptr},
        {"<UploadId>never closed", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<QString> id = AFVexoUploadAPI::extractUploadIdFromOSSResponse(QString::fromUtf8(c.reply));
        ASSERT_EQ(id.has_value(), c.expected != nullptr);
        if (id) {
            EXPECT_EQ(*id, QString::fromUtf8(c.expected));
        }
    }
}

// ---- against the stand-in object store ------------------------------------------------------------

class ObjectStoreTest : public UploadServiceTest {
protected:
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
    struct Sent {
        bool done = false;
        QByteArray body;
        AFNetworkManager::Headers fields;
        platform::OptionalError error;
    };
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
        EXPECT_TRUE(tests::spinUntil([&] {
            std::lock_guard lock(*mutex);
            return sent->done;
        }));
        std::lock_guard lock(*mutex);
        return *sent;
    }
};

TEST_F(ObjectStoreTest, AOneByteChangeToAnySignedPartIsRefused)
{
    const QString key = QStringLiteral("dir/报 告 #1?.bin");
    const QString uploadId = initiate(key);
    ASSERT_FALSE(uploadId.isEmpty());
    const QVariantMap c = credentials();
    const QByteArray data = "part data";
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64());
    const QString date = AFVexoUploadAPI::currentGMTDateString();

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
    auto change = [](QString text) {
        text[text.size() - 1] = QChar(text.back().unicode() ^ 1);
        return text;
    };
    struct Case {
        const char *name;
        std::function<void(Parts &)> mutate; // applied to what is signed
    };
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
        auto headersOf = [&](const Parts &p) {
            return Headers{{"Content-Type", p.type}, {"Content-MD5", p.md5}, {"Date", p.date},
                           {"x-oss-security-token", c.value("SecurityToken").toString()}, {"x-oss-meta-note", p.note}};
        };
        const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
            signedParts.method, signedParts.md5, signedParts.type, signedParts.date, headersOf(signedParts),
            signedParts.bucket, signedParts.key, {{"partNumber", signedParts.partNumber}, {"uploadId", signedParts.uploadId}},
            c.value("AccessKeySecret").toString());
        ASSERT_TRUE(signature);
        Headers headers = headersOf(sent);
        headers.insert("Authorization", QStringLiteral("OSS %1:%2").arg(c.value("AccessKeyId").toString(), *signature));
        const std::optional<QString> address =
            AFVexoUploadAPI::objectAddress(sent.bucket, sent.key, {{"partNumber", sent.partNumber}, {"uploadId", sent.uploadId}});
        ASSERT_TRUE(address);
        const int rejectedBefore = upload().rejectedSignatures();
        const Sent reply = send(*address, sent.method, headers, data);
        if (QByteArray(k.name) == "nothing changed") {
            EXPECT_FALSE(reply.error) << uploadtest::describe(reply.error).toStdString();
            EXPECT_EQ(reply.fields.value("ETag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(
                                                      QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper())));
            continue;
        }
        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->domain, AFNetworkManagerErrorDomain);
        EXPECT_EQ(reply.error->code, 403);
        EXPECT_EQ(reply.error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QStringLiteral("SignatureDoesNotMatch"));
        EXPECT_EQ(upload().rejectedSignatures(), rejectedBefore + 1);
    }
}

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
        EXPECT_TRUE(result->error->localizedDescription.startsWith(QStringLiteral("OSS HTTP错误: %1 (").arg(c.status)));
    }
}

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
    const Case cases[] = {
        {"no bucket", {{"object", "k"}}, "", 1003, "OSS参数不完整", 0},
        {"no object", {{"bucket", "halvern-standin"}}, "", 1003, "OSS参数不完整", 0},
        {"bucket that is not a label", {{"bucket", "evil.test/x"}, {"object", "k"}}, "", 1003, "OSS参数不完整", 0},
        {"incomplete credentials", {{"bucket", "halvern-standin"}, {"object", "k"}},
         R"({"StatusCode":"200","AccessKeyId":"a","AccessKeySecret":"s"})", 1005, "STS凭证信息不完整", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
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

TEST_F(ObjectStoreTest, PartUploadsCarryTheirDigestAndReportProgress)
{
    const QString key = QStringLiteral("parts/中文 name.bin");
    const QString uploadId = initiate(key);
    const QByteArray data(300000, 'p');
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
    EXPECT_EQ(*result->value, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper()));
    EXPECT_TRUE(tests::spinUntil([&] { return progressed->load() == data.size(); }));
    EXPECT_EQ(offMain->load(), 0);
    const standin::RecordedRequest put = requests(QStringLiteral("objectstore")).last();
    EXPECT_EQ(put.method, QStringLiteral("PUT"));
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

// ---- against a scripted store ---------------------------------------------------------------------

// An https store for "scripted-store.test" and its buckets, trusted alongside the stand-in's.
class ScriptedStoreTest : public UploadServiceTest {
protected:
    void SetUp() override
    {
        UploadServiceTest::SetUp();
        m_folder = std::make_unique<QTemporaryDir>();
        m_authority = standin::CertificateAuthority::create(m_folder->path());
        ASSERT_TRUE(m_authority);
        standin::HttpServer::Options options;
        options.https = true;
        options.keepAliveSeconds = 1;
        options.certificate = m_authority->issue({QStringLiteral("scripted-store.test"), QStringLiteral("*.scripted-store.test")},
                                                 QStringLiteral("store"));
        m_store = std::make_unique<standin::HttpServer>(options);
        m_store->route(QStringLiteral("POST"), QStringLiteral("/.*"), [this](const httplib::Request &, httplib::Response &r) { answer(r); });
        m_store->route(QStringLiteral("PUT"), QStringLiteral("/.*"), [this](const httplib::Request &, httplib::Response &r) { answer(r); });
        ASSERT_TRUE(m_store->start());
        qputenv("HALVERN_HOST_OSS", "https://scripted-store.test");
        qputenv("HALVERN_HOST_MAP", QStringLiteral("*.scripted-store.test=127.0.0.1:%1").arg(m_store->port()).toUtf8());
        AFNetworkManager::setTrustedCertificatesForTesting({upload().authorityPem(), m_authority->certificatePem()});
        AFNetworkManager::resetForTesting();
        AFVexoUploadAPI::resetForTesting();
        AFOSSUploadManager::resetForTesting();
    }
    void TearDown() override
    {
        m_store->stop();
        UploadServiceTest::TearDown();
    }
    void script(int status, QByteArray body, QList<QPair<std::string, std::string>> headers = {})
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
        m_headers = std::move(headers);
    }
    QList<standin::RecordedRequest> received() const { return m_store->requests(); }

    std::unique_ptr<standin::HttpServer> m_store;

private:
    void answer(httplib::Response &response)
    {
        std::lock_guard lock(m_mutex);
        response.status = m_status;
        for (const auto &[name, value] : m_headers)
            response.set_header(name, value);
        if (!m_body.isEmpty())
            response.set_content(m_body.toStdString(), "application/octet-stream");
    }
    std::unique_ptr<QTemporaryDir> m_folder;
    std::optional<standin::CertificateAuthority> m_authority;
    std::mutex m_mutex;
    int m_status = 200;
    QByteArray m_body;
    QList<QPair<std::string, std::string>> m_headers;
};

TEST_F(ScriptedStoreTest, ETagsLoseTheirQuotesAndMissingOnesAreErrors)
{
    struct Case {
        const char *name;
        QList<QPair<std::string, std::string>> headers;
        const char *eTag; // nullptr: 1009
    };
    const Case cases[] = {
        {"quoted", {{"ETag", "\"ABC\""}}, "ABC"},
        {"bare", {{"ETag", "abc"}}, "abc"},
        {"lower-case name", {{"etag", "\"lower\""}}, "lower"},
        {"two quotes only", {{"ETag", "\"\""}}, nullptr},
        {"one quote only", {{"ETag", "\""}}, nullptr},
        {"none", {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script(200, QByteArray(), c.headers);
        for (const bool passThrough : {false, true}) {
            SCOPED_TRACE(passThrough ? "whole-data manager" : "hand-signed");
            auto result = std::make_shared<TextResult>();
            if (passThrough)
                api()->uploadSegment("data", 1, QStringLiteral("U1"), QStringLiteral("bucket1"), QStringLiteral("k"), uploadtest::into(result));
            else
                api()->uploadSegmentOriginal("data", 1, QStringLiteral("U1"), QStringLiteral("bucket1"), QStringLiteral("k"), {},
                                             uploadtest::into(result));
            ASSERT_TRUE(uploadtest::waitFor(result));
            EXPECT_EQ(uploadtest::settledCalls(result), 1);
            if (c.eTag) {
                ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
                EXPECT_EQ(*result->value, QString::fromLatin1(c.eTag));
            } else {
                ASSERT_TRUE(result->error);
                EXPECT_EQ(result->error->code, AFVexoUploadAPIErrorNoETag);
                EXPECT_EQ(result->error->localizedDescription, QStringLiteral("响应头中未找到ETag"));
            }
        }
    }
    const standin::RecordedRequest put = received().first();
    EXPECT_EQ(put.header("Host"), QStringLiteral("bucket1.scripted-store.test"));
    EXPECT_EQ(put.path, QStringLiteral("/k"));
    EXPECT_EQ(put.query.toString(), QStringLiteral("partNumber=1&uploadId=U1"));
}

TEST_F(ScriptedStoreTest, InitiationRepliesGiveTheUploadIdOr1004)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        const char *uploadId; // nullptr: an error
        QString domain;
        int code;
    };
    const Case cases[] = {
        {"one", 200, "<InitiateMultipartUploadResult><UploadId>U7</UploadId></InitiateMultipartUploadResult>", "U7", {}, 0},
        {"two", 200, "<R><UploadId>U1</UploadId><UploadId>U2</UploadId></R>", "U2", {}, 0},
        {"none", 200, "<R/>", nullptr, AFVexoUploadAPIErrorDomain, 1004},
        {"closing tag first", 200, "</UploadId>U<UploadId>", nullptr, AFVexoUploadAPIErrorDomain, 1004},
        {"refused", 403, "<Error><Code>AccessDenied</Code></Error>", nullptr, AFNetworkManagerErrorDomain, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.status, c.body);
        auto result = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams({{"bucket", "bucket1"}, {"object", "a/b.bin"}}, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        if (c.uploadId) {
            ASSERT_FALSE(result->error);
            EXPECT_EQ(*result->value, QString::fromLatin1(c.uploadId));
            continue;
        }
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        if (c.code == 1004) {
            EXPECT_EQ(result->value, QString());
            EXPECT_EQ(result->error->localizedDescription, QStringLiteral("解析UploadId失败"));
        } else {
            EXPECT_EQ(result->error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QStringLiteral("AccessDenied"));
        }
    }
    const standin::RecordedRequest initiation = received().first();
    EXPECT_EQ(initiation.method, QStringLiteral("POST"));
    EXPECT_EQ(initiation.query.toString(), QStringLiteral("uploads&sequential"));
    EXPECT_TRUE(initiation.body.isEmpty());
    EXPECT_FALSE(initiation.header("Authorization").isEmpty());
    EXPECT_FALSE(initiation.header("x-oss-security-token").isEmpty());
}

TEST_F(ScriptedStoreTest, CompletionsSendTheirBodyAndCallbackAndReadTheReply)
{
    struct Reply {
        const char *name;
        int status;
        QByteArray body;
        bool success;
        QString domain;
        int code;
        const char *message;
    };
    const Reply replies[] = {
        {"empty", 200, "", true, {}, 0, nullptr},
        {"state true", 200, R"({"state":true})", true, {}, 0, nullptr},
        {"state false with code and message", 200, R"({"state":false,"code":10,"message":"回调失败了"})", false,
         AFVexoUploadAPIErrorDomain, 10, "回调失败了"},
        {"state false alone", 200, R"({"state":false})", false, AFVexoUploadAPIErrorDomain, 0, "Vexo网盘回调失败"},
        {"JSON without state", 200, R"({"ok":1})", true, {}, 0, nullptr},
        {"XML error below 400", 203, "<Error><Code>CallbackFailed</Code></Error>", false, AFVexoUploadAPIErrorDomain, 1011, "OSS返回错误响应"},
        {"text with error", 200, "an error happened", false, AFVexoUploadAPIErrorDomain, 1011, "OSS返回错误响应"},
        {"plain text", 200, "all fine", true, {}, 0, nullptr},
        {"not UTF-8", 200, QByteArray("\xff\xfe\xfd error", 10), true, {}, 0, nullptr},
        {"404", 404, "<Error><Code>NoSuchUpload</Code></Error>", false, AFNetworkManagerErrorDomain, 404, nullptr},
    };
    for (const Reply &r : replies) {
        SCOPED_TRACE(r.name);
        script(r.status, r.body);
        auto result = std::make_shared<SuccessResult>();
        api()->mergeUploadWithUploadId(QStringLiteral("U1"), {QStringLiteral("e1")}, QStringLiteral("bucket1"), QStringLiteral("k"),
                                       QStringLiteral("http://127.0.0.1/cb"), std::nullopt, {}, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        EXPECT_EQ(result->success, r.success);
        if (r.success) {
            EXPECT_FALSE(result->error);
            continue;
        }
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, r.domain);
        EXPECT_EQ(result->error->code, r.code);
        if (r.message) {
            EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(r.message));
        }
        if (r.code == 404) {
            EXPECT_EQ(result->error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QStringLiteral("NoSuchUpload"));
        }
    }

    // What a completion sends, with and without callback address and variables.
    script(200, QByteArray());
    struct Request {
        const char *name;
        QStringList eTags;
        std::optional<QString> callbackUrl;
        std::optional<QString> callbackBody;
        QVariantMap vars;
        QByteArray body;
        bool callback;
        bool callbackVar;
    };
    const Request requestsSent[] = {
        {"no parts, callback with default body", {}, QStringLiteral("http://127.0.0.1/cb"), std::nullopt, {},
         "<CompleteMultipartUpload>\n</CompleteMultipartUpload>", true, false},
        {"two parts with variables", {QStringLiteral("e1"), QStringLiteral("\"e2\"")}, QString(), QStringLiteral("a=${x:v}"),
         {{"x:v", "1"}},
         "<CompleteMultipartUpload>\n<Part>\n<PartNumber>1</PartNumber>\n<ETag>e1</ETag>\n</Part>\n"
         "<Part>\n<PartNumber>2</PartNumber>\n<ETag>\"e2\"</ETag>\n</Part>\n</CompleteMultipartUpload>",
         true, true},
        {"variables without callback address", {QStringLiteral("e1")}, std::nullopt, std::nullopt, {{"x:v", "1"}},
         "<CompleteMultipartUpload>\n<Part>\n<PartNumber>1</PartNumber>\n<ETag>e1</ETag>\n</Part>\n</CompleteMultipartUpload>",
         false, false},
    };
    for (const Request &q : requestsSent) {
        SCOPED_TRACE(q.name);
        m_store->clearRequests();
        auto result = std::make_shared<SuccessResult>();
        api()->mergeUploadWithUploadId(QStringLiteral("U 1"), q.eTags, QStringLiteral("bucket1"), QStringLiteral("dir/k 1"),
                                       q.callbackUrl, q.callbackBody, q.vars, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        ASSERT_TRUE(result->success) << uploadtest::describe(result->error).toStdString();
        const standin::RecordedRequest sent = received().first();
        EXPECT_EQ(sent.method, QStringLiteral("POST"));
        EXPECT_EQ(sent.path, QStringLiteral("/dir/k 1"));
        EXPECT_EQ(sent.query.query(QUrl::FullyEncoded), QStringLiteral("uploadId=U%201"));
        EXPECT_EQ(sent.body, q.body);
        EXPECT_EQ(sent.header("Content-Type"), QStringLiteral("application/xml"));
        EXPECT_EQ(sent.header("Content-Length"), QString::number(q.body.size()));
        EXPECT_EQ(sent.headers.contains("x-oss-callback"), q.callback);
        EXPECT_EQ(sent.headers.contains("x-oss-callback-var"), q.callbackVar);
        if (q.callback) {
            const QJsonObject callback = QJsonDocument::fromJson(QByteArray::fromBase64(sent.header("x-oss-callback").toLatin1())).object();
            EXPECT_EQ(callback.value("callbackUrl").toString(), q.callbackUrl.value());
            EXPECT_EQ(callback.value("callbackBody").toString(),
                      q.callbackBody.value_or(QStringLiteral("filename=${object}&size=${size}&etag=${etag}&mimeType=${mimeType}")));
            EXPECT_EQ(callback.value("callbackBodyType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        }
        if (q.callbackVar) {
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromBase64(sent.header("x-oss-callback-var").toLatin1())).object(),
                      QJsonObject::fromVariantMap(q.vars));
        }
    }
}

TEST_F(ScriptedStoreTest, BucketHostsWithoutAValidCertificateAreRefused)
{
    QTemporaryDir folder;
    const auto stranger = standin::CertificateAuthority::create(folder.path() + QStringLiteral("/stranger"));
    const auto trusted = standin::CertificateAuthority::create(folder.path() + QStringLiteral("/trusted"));
    ASSERT_TRUE(stranger && trusted);
    AFNetworkManager::setTrustedCertificatesForTesting({upload().authorityPem(), trusted->certificatePem()});
    AFNetworkManager::resetForTesting();
    AFVexoUploadAPI::resetForTesting();
    const QStringList names{QStringLiteral("scripted-store.test"), QStringLiteral("*.scripted-store.test")};
    struct Case {
        const char *name;
        std::optional<standin::Certificate> certificate;
    };
    const Case cases[] = {
        {"self-signed", trusted->selfSigned(names, QStringLiteral("self"))},
        {"expired", trusted->issue(names, QStringLiteral("expired"), {-2 * 24 * 3600, -24 * 3600})},
        {"another name", trusted->issue({QStringLiteral("other.test"), QStringLiteral("*.other.test")}, QStringLiteral("other"))},
        {"an authority not trusted", stranger->issue(names, QStringLiteral("stranger"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.certificate);
        standin::HttpServer::Options options;
        options.https = true;
        options.keepAliveSeconds = 1;
        options.certificate = c.certificate;
        standin::HttpServer store(options);
        store.route(QStringLiteral("POST"), QStringLiteral("/.*"), [](const httplib::Request &, httplib::Response &r) {
            r.set_content("<R><UploadId>U</UploadId></R>", "application/xml");
        });
        ASSERT_TRUE(store.start());
        qputenv("HALVERN_HOST_MAP", QStringLiteral("*.scripted-store.test=127.0.0.1:%1").arg(store.port()).toUtf8());
        auto result = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams({{"bucket", "bucket1"}, {"object", "k"}}, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, platform::kURLErrorDomain);
        EXPECT_EQ(result->error->code, platform::URLErrorServerCertificateUntrusted);
        EXPECT_TRUE(store.requests().isEmpty());
    }
}

} // namespace
