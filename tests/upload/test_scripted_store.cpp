// The hand-signed object-store requests against a scripted store: what they send and how they
// read each kind of reply, and bucket hosts whose certificate does not hold.
#include "tests/upload/upload_test_support.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/error.h"
#include "tests/support/main_loop.h"
#include "tools/standin/certificates.h"
#include "tools/standin/http_server.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadConstants.h"
#include "net/AFNetTestSeams.h"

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
// ---- against a scripted store ---------------------------------------------------------------------

// An https store for "scripted-store.test" and its buckets, trusted alongside the stand-in's.
class ScriptedStoreTest : public UploadServiceTest {
protected:
    // The order matters: the base class comes first because its service supplies one of the
    // trusted authorities, the store must run before its port can go into the host map, and the
    // engine starts fresh once hosts and certificates are in place.
    void SetUp() override
    {
        UploadServiceTest::SetUp();
        // The authority gets its files from this folder's path, so the folder is a member and
        // lasts as long as the test does.
        m_folder = std::make_unique<QTemporaryDir>();
        m_authority = standin::CertificateAuthority::create(m_folder->path());
        ASSERT_TRUE(m_authority);
        standin::HttpServer::Options options;
        options.https = true;
        options.keepAliveSeconds = 1;
        // A wildcard stands for exactly one label: it covers bucket1.scripted-store.test but not
        // scripted-store.test itself, so both names are issued.
        options.certificate = m_authority->issue({QStringLiteral("scripted-store.test"), QStringLiteral("*.scripted-store.test")},
                                                 QStringLiteral("store"));
        m_store = std::make_unique<standin::HttpServer>(options);
        // Both methods and every path get the same scripted answer. The request is ignored here;
        // tests look at what was sent through received().
        m_store->route(QStringLiteral("POST"), QStringLiteral("/.*"), [this](const httplib::Request &, httplib::Response &r) { answer(r); });
        m_store->route(QStringLiteral("PUT"), QStringLiteral("/.*"), [this](const httplib::Request &, httplib::Response &r) { answer(r); });
        ASSERT_TRUE(m_store->start());
        qputenv("HALVERN_HOST_OSS", "https://scripted-store.test");
        // Bucket hosts under .test do not resolve, so the map leads all of them to the local port
        // that the store was given.
        qputenv("HALVERN_HOST_MAP", QStringLiteral("*.scripted-store.test=127.0.0.1:%1").arg(m_store->port()).toUtf8());
        // The authority of the base class stays in the list, so requests to its service still
        // verify next to those to this store.
        AFNetTestSeams::setTrustedCertificates({upload().authorityPem(), m_authority->certificatePem()});
        AFUploadEngineStartFresh();
    }
    // The handlers use the mutex and the reply fields, which are declared after m_store and so
    // destroyed before it. Stopping the store here keeps a handler from running once they are
    // gone.
    void TearDown() override
    {
        m_store->stop();
        UploadServiceTest::TearDown();
    }
    // The reply stays in force for all later requests until the next call replaces it; it is not a
    // queue. Leaving out the headers clears those of the previous script.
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
    // Runs on the server's side while the test may be setting the next reply, so status, headers
    // and body are read under the same lock that script() takes.
    void answer(httplib::Response &response)
    {
        std::lock_guard lock(m_mutex);
        response.status = m_status;
        for (const auto &[name, value] : m_headers)
            response.set_header(name, value);
        // An empty body sets no content, and so no content type either: the reply is then just the
        // status and the scripted headers.
        if (!m_body.isEmpty())
            response.set_content(m_body.toStdString(), "application/octet-stream");
    }
    std::unique_ptr<QTemporaryDir> m_folder;
    std::optional<standin::CertificateAuthority> m_authority;
    // Guards the status, body and headers below.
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
    // A tag that is empty once its quotes are gone counts as missing, so the two rows of bare
    // quotes end like the row without a header. The letter case of the value is kept, while that
    // of the header name does not matter.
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
        // The same reply is read by two separate paths, and both have to treat the tag alike. The
        // script is set once per row because it answers any number of requests.
        for (const bool passThrough : {false, true}) {
            SCOPED_TRACE(passThrough ? "whole-data manager" : "hand-signed");
            auto result = std::make_shared<TextResult>();
            if (passThrough)
                api()->uploadSegment("data", 1, QStringLiteral("U1"), QStringLiteral("bucket1"), QStringLiteral("k"), uploadtest::into(result));
            else
                api()->uploadSegmentOriginal("data", 1, QStringLiteral("U1"), QStringLiteral("bucket1"), QStringLiteral("k"), {},
                                             uploadtest::into(result));
            ASSERT_TRUE(uploadtest::waitFor(result));
            // Besides the outcome, the callback has to fire exactly once; a second call would not
            // show in the stored result.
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
    // The oldest request comes from the first row with passThrough false, so it is the hand-signed
    // one. The bucket is the first label of the host and does not appear in the path.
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
    // With two IDs the last one wins. In the row with the closing tag first both tags are present
    // but enclose nothing, which has to give 1004 and not a piece of the text between them.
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
            // The success rows end here; what follows reads an error that they do not have.
            continue;
        }
        ASSERT_TRUE(result->error);
        // A reply that arrives but cannot be read belongs to the upload API's domain, while a
        // refusal by status keeps the network manager's domain with the status as its code, 403
        // here.
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        if (c.code == 1004) {
            // A parse failure still delivers a value, an empty string, along with the error.
            EXPECT_EQ(result->value, QString());
            EXPECT_EQ(result->error->localizedDescription, QStringLiteral("解析UploadId失败"));
        } else {
            // The store's own code is taken out of the XML body, so callers can tell refusals with
            // the same status apart.
            EXPECT_EQ(result->error->userInfo.value(QStringLiteral("OSSErrorCode")).toString(), QStringLiteral("AccessDenied"));
        }
    }
    // Each row sends the same request, so looking at the first is enough. Both query items are
    // bare names without a value or an equals sign.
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
    // A 200 alone does not decide. JSON with "state" follows that value, and without it counts as
    // success; text that reports an error gives 1011 even below 400; bytes that are not UTF-8
    // pass, although "error" follows them. With state false, a missing code becomes 0 and a
    // missing message the default text.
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
        // The 404 row names no message, so its text is left open and only domain, code and store
        // code are checked.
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
        // No address and an empty address differ. The second row passes an empty string and still
        // expects the callback header; the third passes none and expects neither header, although
        // it has variables.
        std::optional<QString> callbackUrl;
        std::optional<QString> callbackBody;
        QVariantMap vars;
        QByteArray body;
        bool callback;
        bool callbackVar;
    };
    // Part numbers follow the position in the list and start at 1. Tags go into the XML as given,
    // so the quotes around e2 stay, and a list without parts still produces the enclosing element.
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
        // Clearing the record makes first() below the request of this row and not one left from an
        // earlier row or from the replies above.
        m_store->clearRequests();
        auto result = std::make_shared<SuccessResult>();
        // The upload ID and the object key both contain a space, and the key a slash, to show how
        // each is encoded on its way out.
        api()->mergeUploadWithUploadId(QStringLiteral("U 1"), q.eTags, QStringLiteral("bucket1"), QStringLiteral("dir/k 1"),
                                       q.callbackUrl, q.callbackBody, q.vars, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        ASSERT_TRUE(result->success) << uploadtest::describe(result->error).toStdString();
        const standin::RecordedRequest sent = received().first();
        EXPECT_EQ(sent.method, QStringLiteral("POST"));
        // The recorded path is in decoded form: the slash of the key still separates two segments,
        // and the space is back.
        EXPECT_EQ(sent.path, QStringLiteral("/dir/k 1"));
        // The query is compared in encoded form, where the space has to be %20 and not a plus
        // sign.
        EXPECT_EQ(sent.query.query(QUrl::FullyEncoded), QStringLiteral("uploadId=U%201"));
        EXPECT_EQ(sent.body, q.body);
        EXPECT_EQ(sent.header("Content-Type"), QStringLiteral("application/xml"));
        EXPECT_EQ(sent.header("Content-Length"), QString::number(q.body.size()));
        EXPECT_EQ(sent.headers.contains("x-oss-callback"), q.callback);
        EXPECT_EQ(sent.headers.contains("x-oss-callback-var"), q.callbackVar);
        if (q.callback) {
            // The callback travels as base64 of a JSON object, which keeps quotes and line breaks
            // out of the header; it is decoded before its fields are compared.
            const QJsonObject callback = QJsonDocument::fromJson(QByteArray::fromBase64(sent.header("x-oss-callback").toLatin1())).object();
            EXPECT_EQ(callback.value("callbackUrl").toString(), q.callbackUrl.value());
            // Without a body of its own the callback gets a default one, whose ${...} placeholders
            // are sent as they are and not filled in on this side.
            EXPECT_EQ(callback.value("callbackBody").toString(),
                      q.callbackBody.value_or(QStringLiteral("filename=${object}&size=${size}&etag=${etag}&mimeType=${mimeType}")));
            EXPECT_EQ(callback.value("callbackBodyType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        }
        if (q.callbackVar) {
            // Comparing parsed objects leaves the order of the keys in the JSON text open.
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromBase64(sent.header("x-oss-callback-var").toLatin1())).object(),
                      QJsonObject::fromVariantMap(q.vars));
        }
    }
}

TEST_F(ScriptedStoreTest, BucketHostsWithoutAValidCertificateAreRefused)
{
    QTemporaryDir folder;
    // This authority is never put on the trusted list; only the one in the last row depends on it.
    const auto stranger = standin::CertificateAuthority::create(folder.path() + QStringLiteral("/stranger"));
    const auto trusted = standin::CertificateAuthority::create(folder.path() + QStringLiteral("/trusted"));
    ASSERT_TRUE(stranger && trusted);
    // This list leaves out the fixture's own store authority. As in SetUp(), the engine starts
    // fresh after the change.
    AFNetTestSeams::setTrustedCertificates({upload().authorityPem(), trusted->certificatePem()});
    AFUploadEngineStartFresh();
    const QStringList names{QStringLiteral("scripted-store.test"), QStringLiteral("*.scripted-store.test")};
    struct Case {
        const char *name;
        std::optional<standin::Certificate> certificate;
    };
    // Each certificate has a single defect. The self-signed and expired ones carry the right
    // names, the third has a valid issuer but the wrong names, and the last is right except for
    // its issuer. The expired one was valid from 172,800 to 86,400 seconds ago.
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
        // The certificate is part of the options a server is built with, so each row needs a
        // server of its own.
        standin::HttpServer store(options);
        // The reply would be a good one: if a connection went through, the call would succeed with
        // U and the error check below would fail.
        store.route(QStringLiteral("POST"), QStringLiteral("/.*"), [](const httplib::Request &, httplib::Response &r) {
            r.set_content("<R><UploadId>U</UploadId></R>", "application/xml");
        });
        ASSERT_TRUE(store.start());
        // Each server has a new port, known only after its start, so the map is rewritten for
        // every row.
        qputenv("HALVERN_HOST_MAP", QStringLiteral("*.scripted-store.test=127.0.0.1:%1").arg(store.port()).toUtf8());
        auto result = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams({{"bucket", "bucket1"}, {"object", "k"}}, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, platform::kURLErrorDomain);
        EXPECT_EQ(result->error->code, platform::URLErrorServerCertificateUntrusted);
        // The refusal has to come while the connection is being set up: no request, and so no
        // signature or token in its headers, reaches a host that failed the check.
        EXPECT_TRUE(store.requests().isEmpty());
    }
}

} // namespace
