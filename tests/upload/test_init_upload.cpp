// The user key and the init upload against the stand-in: form, signature, token, EC wrapping,
// replies, the second check and its byte ranges.
#include "tests/upload/upload_test_support.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/user_defaults.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tools/standin/codec.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using uploadtest::ReplyResult;
using uploadtest::TextResult;
using uploadtest::UploadServiceTest;

namespace {

const QString kInitPath = QStringLiteral("/4.0/initupload.php");
const QString kUserInfoPath = QStringLiteral("/os_mac/user/info");

// Splits a form body at "&" and then at the first "=" of a piece. Order and duplicates are kept
// and nothing is percent-decoded, so tests can check both the field order and the exact encoding
// that was sent.
QList<QPair<QString, QString>> formPairs(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        pairs.append({QString::fromUtf8(pair.left(eq)), QString::fromUtf8(pair.mid(eq + 1))});
    }
    return pairs;
}

// Keeps order and repeats, so comparing the result with an expected list also catches a field that
// moved or was sent twice.
QStringList names(const QList<QPair<QString, QString>> &pairs)
{
    QStringList out;
    for (const auto &p : pairs)
        out << p.first;
    return out;
}

// Returns the first match. The "<absent>" marker separates a missing field from one sent empty: a
// check against QString() passes for "path=" but fails when path is not in the form at all.
QString value(const QList<QPair<QString, QString>> &pairs, const QString &name)
{
    for (const auto &p : pairs) {
        if (p.first == name)
            return p.second;
    }
    return QStringLiteral("<absent>");
}

// The lower case matters because the signature hashes the hex text of an inner digest again;
// upper-case digits there would give a different outer hash.
QString sha1Lower(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The SHA-1 of bytes as OpenSSL computes it, upper-case.
QString opensslSha1(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Sets length to 20 for SHA-1, which becomes 40 hex digits. Hashing here through OpenSSL
    // directly gives the range tests an expected value that does not come from the upload code
    // under test.
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha1(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex().toUpper());
}

// The body and the HTTP status are independent, so a test can pair a well-formed body with a
// failing status, or an unreadable body with 200.
standin::ScriptedReply json(const QByteArray &body, int status = 200) { return standin::ScriptedReply{status, body, {}, 1}; }

// Turns the callback-based upload calls into straight-line steps: a helper starts the request,
// waits until the completion has filled a ReplyResult, and returns it for the test to inspect.
class InitUploadTest : public UploadServiceTest {
protected:
    void SetUp() override
    {
        UploadServiceTest::SetUp();
        // The application version is process-wide state that the form's appversion field follows.
        // The token check in the first test repeats this same text, so the two must change
        // together.
        QCoreApplication::setApplicationVersion(QStringLiteral("35.1.0"));
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationVersion(QString());
        // One test installs a handler that captures a local counter by reference. Clearing it
        // here, which also happens after a failed ASSERT, keeps that handler from reaching the
        // next test.
        AFNetworkManager::setSessionSignOutHandler({});
        UploadServiceTest::TearDown();
    }

    // With a null path the bytes are written to a file and that file is uploaded; a path that is
    // empty but not null is passed on as it is. The wait uses EXPECT because ASSERT cannot be used
    // in a function that returns a value, so callers still have to check the result.
    std::shared_ptr<ReplyResult> initUpload(const QString &name, const QByteArray &bytes, const QString &target,
                                            const QString &path = QString())
    {
        auto result = std::make_shared<ReplyResult>();
        const QString local = path.isNull() ? writeFile(QStringLiteral("local.bin"), bytes) : path;
        api()->initUploadWithFileName(name, bytes.size(), sha1Of(bytes), target, QString(), local, 0, uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        return result;
    }
    // Goes through the call that turns the reply into upload parameters, where initUpload hands
    // back the decoded reply itself. Note the argument order: here the hash comes before the size,
    // in initUploadWithFileName after it.
    std::shared_ptr<ReplyResult> credentials(const QString &name, const QByteArray &bytes)
    {
        auto result = std::make_shared<ReplyResult>();
        api()->getOSSUploadCredentialsForFile(name, sha1Of(bytes), bytes.size(), QStringLiteral("U_1_0"),
                                              writeFile(QStringLiteral("c.bin"), bytes), uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        return result;
    }
};

TEST_F(InitUploadTest, FormFieldsInOrderWithSignatureAndTokenWithAndWithoutTheCodec)
{
    for (const bool codec : {false, true}) {
        SCOPED_TRACE(codec ? "with libecvexo" : "without libecvexo");
        useEcVexo(codec);
        // Without this the second pass would also see the first pass's request, and the count of
        // one below would fail.
        service().clearRequests();
        const QByteArray bytes = QByteArray("new content ") + (codec ? "1" : "2");
        // The name holds the characters that would break a form if sent raw: "&" and "=" would
        // split it, and "+" can be read as a blank. The target is left empty to show that "U_1_0"
        // takes its place.
        const auto result = initUpload(QStringLiteral("C++ & a=b 中.txt"), bytes, QString());
        ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
        // The reply arrives decoded: the stand-in asks for the content.
        EXPECT_EQ(result->value->value(QStringLiteral("status")).toInt(), 1);
        EXPECT_EQ(result->value->value(QStringLiteral("bucket")).toString(), upload().bucket());

        const auto sent = requests(QStringLiteral("upload"), kInitPath);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].query.hasQueryItem(QStringLiteral("k_ec")), codec);
        // plainBody gives the readable form whether or not the codec wrapped the request, so the
        // field checks below serve both passes.
        const auto form = formPairs(plainBody(sent[0]));
        QStringList expected{"userid", "filename", "filesize", "target", "path",  "fileid",     "quickid", "pickcode",
                             "sig",    "appid",    "appversion", "json", "isp",   "t"};
        // The token sits between t and topupload, and without the codec it is missing rather than
        // empty.
        if (codec)
            expected << "token";
        expected << "topupload";
        EXPECT_EQ(names(form), expected);
        EXPECT_EQ(value(form, "userid"), userID);
        // A blank becomes %20, not "+", and the Chinese character becomes its three UTF-8 bytes,
        // %E4%B8%AD. formPairs does not decode, so this compares the text as sent.
        EXPECT_EQ(value(form, "filename"), QStringLiteral("C%2B%2B%20%26%20a%3Db%20%E4%B8%AD.txt"));
        EXPECT_EQ(value(form, "filesize"), QString::number(bytes.size()));
        EXPECT_EQ(value(form, "target"), QStringLiteral("U_1_0"));
        EXPECT_EQ(value(form, "path"), QString());
        EXPECT_EQ(value(form, "fileid"), sha1Of(bytes));
        EXPECT_EQ(value(form, "quickid"), QString());
        EXPECT_EQ(value(form, "pickcode"), QString());
        EXPECT_EQ(value(form, "appid"), QStringLiteral("0"));
        EXPECT_EQ(value(form, "appversion"), QStringLiteral("35.1.0"));
        EXPECT_EQ(value(form, "json"), QStringLiteral("json"));
        EXPECT_EQ(value(form, "isp"), QStringLiteral("0"));
        EXPECT_EQ(value(form, "topupload"), QStringLiteral("0"));
        // The signature, computed here from its definition, with "U_1_0" for the empty target.
        const QString key = upload().userKey(userID);
        ASSERT_FALSE(key.isEmpty());
        // The init upload needs the user's key for the signature; this shows that the key it used
        // was also stored on the current user.
        EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser()->userKey(), key);
        // The signature is built in two steps. The inner hash covers the user, the file's SHA-1,
        // the target and "0"; the outer one covers the key, the inner hex text and the constant.
        // The pieces are joined without separators, so their order is part of the result.
        const QString inner = sha1Lower(userID + sha1Of(bytes) + QStringLiteral("U_1_0") + QStringLiteral("0"));
        EXPECT_EQ(value(form, "sig"), sha1Lower(key + inner + AFUploadSigConstantDefault));
        if (codec) {
            // The time is taken from the form's own t field, not from the clock, so the expected
            // token matches whatever second the request was made in.
            const std::string token = standin::codec::uploadToken(
                quint32(userID.toLongLong()), quint32(value(form, "t").toLongLong()), bytes.size(),
                sha1Of(bytes).toStdString(), std::string(), "35.1.0");
            EXPECT_EQ(value(form, "token").toStdString(), token);
        }
        EXPECT_EQ(upload().rejectedForms(), 0);
    }
}

TEST_F(InitUploadTest, AbsentValuesLeaveTheirFieldsOutAndTheSignatureConstantIsAPreference)
{
    // Undoes the version the fixture set, so that the form is built with no version to report.
    QCoreApplication::setApplicationVersion(QString());
    const auto plain = initUpload(QStringLiteral("a.txt"), "abc", QStringLiteral("U_1_0"));
    ASSERT_FALSE(plain->error) << uploadtest::describe(plain->error).toStdString();
    const auto form = formPairs(plainBody(requests(QStringLiteral("upload"), kInitPath).last()));
    // appversion and token disappear from the form when there is nothing to send, unlike path and
    // pickcode, which the test before this one expects to be present and empty.
    EXPECT_FALSE(names(form).contains(QStringLiteral("appversion")));
    EXPECT_FALSE(names(form).contains(QStringLiteral("token")));

    // A constant the service does not know makes a signature it refuses.
    platform::UserDefaults::standardUserDefaults().setString(QStringLiteral("zzzzzz"), AFUploadSigConstantKey);
    const auto refused = initUpload(QStringLiteral("a.txt"), "abc", QStringLiteral("U_1_0"));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, AFVexoUploadAPIErrorDomain);
    EXPECT_EQ(refused->error->code, 990005);
    EXPECT_EQ(upload().rejectedForms(), 1);
    // Once the service is given the same constant, an identical upload goes through, so the
    // refusal came from the constant alone. An upload had already run with the default before the
    // preference was set, so the preference has to be read again for later requests.
    upload().setSigConstant(QStringLiteral("zzzzzz"));
    const auto agreed = initUpload(QStringLiteral("a.txt"), "abc", QStringLiteral("U_1_0"));
    EXPECT_FALSE(agreed->error) << uploadtest::describe(agreed->error).toStdString();
}

TEST_F(InitUploadTest, RepliesAreReadLenientlyAndBecomeUploadParameters)
{
    // Twenty bytes make the last valid offset 19, which the range "19-19" below uses.
    const QByteArray bytes = "0123456789abcdefghij"; // 20 bytes
    const QString sha1 = sha1Of(bytes);
    // One row scripts one or two replies and states the outcome: an error code with its message,
    // or the exact parameters when the code is 0.
    struct Case {
        const char *name;
        QList<QByteArray> replies; // scripted in order
        int requests;              // init-upload requests sent
        int errorCode;             // 0: success
        const char *message;
        QVariantMap parameters;    // expected on success
    };
    // Shared by the rows for content that needs no transfer. The status is expected as a number
    // although those replies carry it as the text "2".
    const QVariantMap instant{{"quickUpload", true}, {"pickcode", "pc1"}, {"status", 2}};
    // Status 2 means an instant upload; otherwise the reply yields storage parameters. Top-level
    // values win over the oss object: with "old" inside and "b2" outside, the bucket is b2, while
    // region still comes from inside. That row expects no object key, whereas a reply with neither
    // oss nor object gets the default bucket and "<sha1>/f.bin". A non-zero statuscode is an
    // error, except that 701 with a non-empty sign_check leads to a second request; a second 701
    // ends it.
    const Case cases[] = {
        {"instant, numbers as text", {R"({"statuscode":"0","status":"2","pickcode":"pc1"})"}, 1, 0, "", instant},
        {"instant without pickcode", {R"({"statuscode":0,"status":2})"}, 1, 0, "", {{"quickUpload", true}, {"pickcode", ""}, {"status", 2}}},
        {"content needed", {R"({"statuscode":0,"status":1,"bucket":"b1","object":"k/1","callback":"cb","callback_var":"cv"})"}, 1, 0, "",
         {{"bucket", "b1"}, {"object", "k/1"}, {"callback", "cb"}, {"callback_var", "cv"}}},
        {"content needed, defaults", {R"({"statuscode":"0","status":"1"})"}, 1, 0, "",
         {{"bucket", "fhnimg"}, {"object", sha1 + "/f.bin"}}},
        {"oss object with top-level values over it",
         {R"({"statuscode":0,"status":1,"bucket":"b2","oss":{"bucket":"old","region":"r1","callback_url":"http://c/"}})"}, 1, 0, "",
         {{"bucket", "b2"}, {"region", "r1"}, {"callback_url", "http://c/"}}},
        {"oss that is not an object", {R"({"statuscode":0,"status":1,"oss":"x","bucket":"b3","object":"o"})"}, 1, 0, "",
         {{"bucket", "b3"}, {"object", "o"}}},
        {"no statuscode, no status", {R"({})"}, 1, 0, "", {{"bucket", "fhnimg"}, {"object", sha1 + "/f.bin"}}},
        {"refused with statusmsg", {R"({"statuscode":"5003","statusmsg":"空间不足"})"}, 1, 5003, "空间不足", {}},
        {"refused without statusmsg", {R"({"statuscode":5003})"}, 1, 5003, "请求失败，statuscode: 5003", {}},
        {"701 without sign_check", {R"({"statuscode":701,"statusmsg":"校验"})"}, 1, 701, "校验", {}},
        {"701 with an empty sign_check", {R"({"statuscode":"701","sign_check":""})"}, 1, 701, "请求失败，statuscode: 701", {}},
        {"701 twice", {R"({"statuscode":701,"sign_key":"k1","sign_check":"0-3"})", R"({"statuscode":701,"sign_key":"k2","sign_check":"0-3"})"},
         2, 701, "二次验证失败，statuscode: 701", {}},
        {"701 then refused with statusmsg", {R"({"statuscode":701,"sign_check":"2-5"})", R"({"statuscode":"10","statusmsg":"错了"})"}, 2, 10, "错了", {}},
        {"701 then content needed", {R"({"statuscode":701,"sign_key":"k","sign_check":"2-5"})", R"({"statuscode":0,"status":1,"bucket":"b4","object":"o4"})"},
         2, 0, "", {{"bucket", "b4"}, {"object", "o4"}}},
        {"701 then instant", {R"({"statuscode":701,"sign_key":"k","sign_check":"19-19"})", R"({"statuscode":0,"status":"2","pickcode":"pc1"})"},
         2, 0, "", instant},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        // The replies are queued before the call because the second request, if there is one, is
        // sent without the test stepping in between.
        for (const QByteArray &reply : c.replies)
            tree().script(kInitPath, json(reply));
        const auto result = credentials(QStringLiteral("f.bin"), bytes);
        // The caller hears back once, even when two requests were needed.
        EXPECT_EQ(result->calls, 1);
        EXPECT_EQ(requests(QStringLiteral("upload"), kInitPath).size(), c.requests);
        if (c.errorCode) {
            ASSERT_TRUE(result->error);
            EXPECT_EQ(result->error->domain, AFVexoUploadAPIErrorDomain);
            EXPECT_EQ(result->error->code, c.errorCode);
            EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.message));
            EXPECT_FALSE(result->value);
        } else {
            ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
            // The whole map is compared, so an additional key fails the case as much as a wrong
            // value.
            EXPECT_EQ(*result->value, c.parameters);
        }
        if (c.requests == 2) {
            // The second request repeats the form with the proof of the range the first reply named.
            const auto sent = requests(QStringLiteral("upload"), kInitPath);
            const auto first = formPairs(plainBody(sent[0]));
            const auto second = formPairs(plainBody(sent[1]));
            const QString range = value(second, "sign_check");
            const qint64 from = range.section('-', 0, 0).toLongLong();
            const qint64 to = range.section('-', 1, 1).toLongLong();
            // Both ends of the range are included: "2-5" covers 5 - 2 + 1 = 4 bytes, here "2345",
            // and "19-19" covers the single last byte, "j".
            EXPECT_EQ(value(second, "sign_val"), opensslSha1(bytes.mid(from, to - from + 1)));
            // Names only: the second form starts with the same fields in the same order, and the
            // proof fields come after them. Values are not compared here.
            EXPECT_EQ(names(second).mid(0, names(first).size()), names(first));
            const QString signKey = QJsonDocument::fromJson(c.replies[0]).object().value("sign_key").toString();
            // A first reply without sign_key, as in the row with "701 then refused", must leave
            // the field out of the second form instead of sending it empty.
            EXPECT_EQ(value(second, "sign_key"), signKey.isEmpty() ? QStringLiteral("<absent>") : signKey);
            EXPECT_EQ(range, QJsonDocument::fromJson(c.replies[0]).object().value("sign_check").toString());
        }
        // Nothing scripted is left over for the next case.
        while (tree().takeScripted(kInitPath)) {
        }
    }
}

TEST_F(InitUploadTest, ByteRangesHashLikeOpenSSLOrEndWith704)
{
    QByteArray bytes;
    // Neighbouring bytes differ by 7 modulo 256, so a range that is off by one position gives a
    // different hash.
    for (int i = 0; i < 40000; ++i)
        bytes += char(i * 7 + 3);
    const QString path = writeFile(QStringLiteral("range.bin"), bytes);
    struct Case {
        const char *range;
        qint64 from; // -1: not hashable
        qint64 to;
    };
    // The last valid offset is 39999, so an end of 40000 is refused. "10-9" has length 9 - 10 + 1
    // = 0 and gives the hash of no bytes, while "20-10" would be negative and is refused. Parts
    // that are not numbers read as 0, so "a-b" equals "0-0", and a leading blank is accepted. Text
    // without exactly two parts around "-" is refused, which covers "10", "-5-9", "1-2-3" and the
    // empty string.
    const Case cases[] = {
        {"0-0", 0, 0},       {"10-9", 10, 9},         {"0-39999", 0, 39999}, {"16383-16385", 16383, 16385},
        {"39999-39999", 39999, 39999}, {"a-b", 0, 0},  {" 7-8", 7, 8},
        {"0-40000", -1, 0},  {"40000-40000", -1, 0},  {"10", -1, 0},         {"-5-9", -1, 0},
        {"1-2-3", -1, 0},    {"20-10", -1, 0},        {"", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        const QString hash = AFVexoUploadAPI::calculatePartFileHashForFile(path, QString::fromLatin1(c.range));
        if (c.from < 0) {
            EXPECT_TRUE(hash.isEmpty());
        } else {
            EXPECT_EQ(hash, opensslSha1(bytes.mid(c.from, c.to - c.from + 1)));
        }
    }
    // A missing file gives the same empty string as a bad range. The calling protocol tells them
    // apart, as the codes 703 and 704 in the next table show.
    EXPECT_TRUE(AFVexoUploadAPI::calculatePartFileHashForFile(path + QStringLiteral(".missing"), QStringLiteral("0-0")).isEmpty());

    // In the protocol: an unhashable range, a missing path or file end with one error and no
    // further request.
    struct Refusal {
        const char *name;
        const char *range;
        bool withPath;
        bool fileExists;
        int code;
        const char *message;
    };
    // Problems with the file itself give 703 and a range that cannot be hashed gives 704; the two
    // file cases differ only in their message.
    const Refusal refusals[] = {
        {"range beyond the end", "0-40000", true, true, 704, "无法计算文件部分哈希"},
        {"leading minus", "-5-9", true, true, 704, "无法计算文件部分哈希"},
        {"no path", "0-1", false, true, 703, "文件路径无效"},
        {"no file", "0-1", true, false, 703, "文件不存在"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        service().clearRequests();
        tree().script(kInitPath, json(QStringLiteral(R"({"statuscode":701,"sign_key":"k","sign_check":"%1"})").arg(r.range).toUtf8()));
        const QString local = !r.withPath ? QString() : r.fileExists ? path : path + QStringLiteral(".gone");
        auto result = std::make_shared<ReplyResult>();
        // Called directly and not through the initUpload helper, because that helper replaces a
        // null path with a file it writes, and the "no path" row would then have a file after all.
        api()->initUploadWithFileName(QStringLiteral("range.bin"), bytes.size(), sha1Of(bytes), QStringLiteral("U_1_0"),
                                      QString(), local, 0, uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code, r.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(r.message));
        // The only request is the one that was answered with 701: without a proof, the second form
        // must not go out.
        EXPECT_EQ(requests(QStringLiteral("upload"), kInitPath).size(), 1);
    }
}

TEST_F(InitUploadTest, UserKeyRepliesGiveTheirMessages)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        QString domain;
        int code; // 0: the key
        // Doubles as the expected key when code is 0. A null pointer means the text is not
        // compared, as for the JSON parser's own error.
        const char *message;
    };
    const QString api = AFVexoUploadAPIErrorDomain;
    // The rows fix which sign of failure wins. An errcode of 401, as number or text, beats state
    // and errno; error beats message; a non-zero errno fails even with state true; and an HTTP 500
    // is reported before the body is considered.
    const Case cases[] = {
        {"key", R"({"state":true,"userkey":"AbCd1"})", 200, QString(), 0, "AbCd1"},
        {"empty key, nothing else", R"({"userkey":""})", 200, api, 1003, "响应中未找到userkey"},
        {"errno", R"({"state":true,"errno":990})", 200, api, 1003, "错误码: 990"},
        {"state false with error", R"({"state":false,"error":"E1","message":"M1"})", 200, api, 1003, "服务器返回错误: E1"},
        {"state false with message", R"({"state":false,"message":"M1"})", 200, api, 1003, "服务器返回错误: M1"},
        {"state false alone", R"({"state":false})", 200, api, 1003, "服务器返回错误: 未知错误"},
        {"errcode 401", R"({"state":false,"errcode":401})", 200, api, 1003, "登录状态失效，请重新登录"},
        {"errcode 401 as text", R"({"errcode":"401","errno":5})", 200, api, 1003, "登录状态失效，请重新登录"},
        {"empty body", "", 200, api, 1004, "响应数据为空"},
        {"HTML", "<html><body>maintenance</body></html>", 200, QStringLiteral("NSCocoaErrorDomain"), 3840, nullptr},
        {"server error", R"({"state":false})", 500, AFErrorDomain, 1002, "服务器错误: 500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree().script(kUserInfoPath, json(c.body, c.status));
        auto result = std::make_shared<TextResult>();
        // The local constant named api hides the fixture's method, hence the explicit this.
        this->api()->getUserKeyWithCompletion(uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        if (!c.code) {
            ASSERT_FALSE(result->error);
            EXPECT_EQ(*result->value, QString::fromUtf8(c.message));
            const auto user = AFDataCenter::sharedDataCenter()->currentUser();
            EXPECT_EQ(user->userKey(), QStringLiteral("AbCd1"));
            // The time of the fetch is recorded with the key. The bound is a time in seconds since
            // 1970, so a timestamp left at zero fails.
            EXPECT_GT(user->userKeyTimestamp(), 1.7e9);
            continue;
        }
        ASSERT_TRUE(result->error);
        EXPECT_FALSE(result->value);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        if (c.message) {
            EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.message));
        }
        // The domain is tested along with the code because 1003 also occurs in AFErrorDomain. An
        // empty body has its own code, 1004, and no reply to carry.
        if (c.code == 1003 && c.domain == api) {
            // The whole reply rides along.
            EXPECT_EQ(QJsonObject::fromVariantMap(result->error->userInfo.value(QStringLiteral("response")).toMap()),
                      QJsonDocument::fromJson(c.body).object());
        }
    }
}

TEST_F(InitUploadTest, HttpFailuresArePassedOnAndA401SignsOutOnce)
{
    int signOuts = 0;
    AFNetworkManager::setSessionSignOutHandler([&signOuts] { ++signOuts; });
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString domain;
        int code;
        int signOuts;
    };
    const Case cases[] = {
        {"401", 401, "{}", AFErrorDomain, 1003, 1},
        {"500", 500, "{}", AFErrorDomain, 1002, 0},
        {"HTML", 200, "<html>busy</html>", QStringLiteral("NSCocoaErrorDomain"), 3840, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler stays installed across the rows, so the counter has to start again for each
        // of them.
        signOuts = 0;
        // Only the init path is scripted, so the failure meets the init request itself and not the
        // fetching of the user key.
        tree().script(kInitPath, json(c.body, c.status));
        const auto result = initUpload(QStringLiteral("x.bin"), "xyz", QStringLiteral("U_1_0"));
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(signOuts, c.signOuts);
    }
}

TEST_F(InitUploadTest, WithoutASignedInUserNothingIsSent)
{
    signOut();
    // Cleared after signing out, so that the final check for no requests covers just the calls
    // made below.
    service().clearRequests();
    auto init = std::make_shared<ReplyResult>();
    api()->initUploadWithFileName(QStringLiteral("a"), 1, sha1Of("a"), QString(), QString(), QString(), 0, uploadtest::into(init));
    auto key = std::make_shared<TextResult>();
    api()->getUserKeyWithCompletion(uploadtest::into(key));
    auto credentials = std::make_shared<ReplyResult>();
    api()->getOSSUploadCredentialsForFile(QStringLiteral("a"), sha1Of("a"), 1, QString(), QString(), uploadtest::into(credentials));
    // Answered at once, on this thread.
    for (const auto &r : {init, credentials}) {
        // There was no wait before this check, so done can be true only if the completion ran
        // inside the call itself.
        EXPECT_TRUE(r->done);
        ASSERT_TRUE(r->error);
        EXPECT_EQ(r->error->code, AFVexoUploadAPIErrorNotLoggedIn);
        EXPECT_EQ(r->error->localizedDescription, QStringLiteral("用户未登录"));
        EXPECT_EQ(uploadtest::settledCalls(r), 1);
    }
    EXPECT_TRUE(key->done);
    EXPECT_EQ(key->error->code, AFVexoUploadAPIErrorNotLoggedIn);
    // A user whose key cannot be had gets no form.
    QString postData = QStringLiteral("untouched");
    // The empty return value is the sign of failure. The output argument starts with a marker text
    // so that even clearing it would be noticed.
    EXPECT_TRUE(api()->getUploadRequestURLWithName(QStringLiteral("a"), 1, sha1Of("a"), QString(), QString(), QString(),
                                                   QString(), postData, QString(), 0).isEmpty());
    EXPECT_EQ(postData, QStringLiteral("untouched"));
    EXPECT_TRUE(service().requests().isEmpty());
}

TEST_F(InitUploadTest, TheLogCarriesNoSecret)
{
    // With the codec on, the request carries both a token and a k_ec value, which gives the search
    // below more secrets to look for.
    useEcVexo(true);
    tests::LogCapture log;
    const QByteArray bytes = "secretive content";
    const auto result = initUpload(QStringLiteral("s.txt"), bytes, QStringLiteral("U_1_0"));
    ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
    const auto form = formPairs(plainBody(requests(QStringLiteral("upload"), kInitPath).last()));
    const QString text = log.joined();
    // Proves that the request was logged at all; without it the test would also pass on an empty
    // log.
    EXPECT_TRUE(text.contains(QStringLiteral("curl -X POST"))) << text.toStdString();
    QStringList secrets{value(form, "sig"), value(form, "token"), upload().userKey(userID), AFUploadSigConstantDefault};
    // section with a start of 1 returns everything after the first "=", so a cookie value that
    // itself ends in "=" is searched for whole.
    for (const QString &piece : cookie.split(QStringLiteral("; ")))
        secrets << piece.section('=', 1);
    const QString k_ec = requests(QStringLiteral("upload"), kInitPath).last().queryValue(QStringLiteral("k_ec"));
    secrets << k_ec;
    for (const QString &secret : secrets) {
        SCOPED_TRACE(secret.toStdString());
        // An empty string is contained in every text and a very short one could occur by chance,
        // so a secret that was not really collected stops the test here.
        ASSERT_GE(secret.size(), 6);
        EXPECT_FALSE(text.contains(secret));
    }
}

TEST_F(InitUploadTest, ThePerformingFormUsesTheKeyOnRecordAndTheSmallOperationsSendNothing)
{
    // With a key on the record the init upload goes without fetching one.
    auto key = std::make_shared<TextResult>();
    api()->getUserKeyWithCompletion(uploadtest::into(key));
    ASSERT_TRUE(uploadtest::waitFor(key));
    // Drops the key request just made, so that the check on the user info path below sees only
    // what the upload itself sends.
    service().clearRequests();
    auto result = std::make_shared<ReplyResult>();
    const QByteArray bytes = "performed";
    api()->performInitUploadWithFileName(QStringLiteral("p.txt"), bytes.size(), sha1Of(bytes), QStringLiteral("U_1_0"),
                                         QStringLiteral("sub/dir"), writeFile(QStringLiteral("p.txt"), bytes), 2,
                                         uploadtest::into(result));
    ASSERT_TRUE(uploadtest::waitFor(result));
    ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
    EXPECT_TRUE(requests(QStringLiteral("proapi"), kUserInfoPath).isEmpty());
    const auto form = formPairs(plainBody(requests(QStringLiteral("upload"), kInitPath).first()));
    // The slash inside the path is encoded as well, so "sub/dir" travels as one field value.
    EXPECT_EQ(value(form, "path"), QStringLiteral("sub%2Fdir"));
    // The number passed after the local path ends up in topupload; the tests that pass 0 there
    // expect "0".
    EXPECT_EQ(value(form, "topupload"), QStringLiteral("2"));

    // Reporting a finished upload and making a token send nothing.
    service().clearRequests();
    auto reported = std::make_shared<uploadtest::SuccessResult>();
    api()->notifyOSSUploadComplete({{"bucket", "b"}, {"object", "o"}}, sha1Of(bytes), bytes.size(), uploadtest::into(reported));
    // Checked without waiting: reporting completes inside the call, and with success.
    EXPECT_TRUE(reported->done);
    EXPECT_TRUE(reported->success);
    EXPECT_FALSE(reported->error);
    for (const bool codec : {false, true}) {
        SCOPED_TRACE(codec ? "with libecvexo" : "without libecvexo");
        useEcVexo(codec);
        // The time is fixed at 1700000000, so both sides make the token from the same input.
        // Without the codec the result is an empty string, not an error.
        const QString token = AFVexoUploadAPI::generateECVexoTokenWithUserId(userID, 1700000000.0, 5, sha1Of("x"),
                                                                            QStringLiteral("pre"), QStringLiteral("9.9"));
        EXPECT_EQ(token.toStdString(), codec ? standin::codec::uploadToken(quint32(userID.toLongLong()), 1700000000u, 5,
                                                                            sha1Of("x").toStdString(), "pre", "9.9")
                                             : std::string());
    }
    EXPECT_TRUE(service().requests().isEmpty());
}

} // namespace

// The login cookie header of upload requests is kept between requests: it must follow every change
// of the user's cookie, whichever user record carries it.
TEST(UploadCookieHeaderTest, TheHeaderFollowsTheCookieOfTheUserAsked)
{
    const auto first = std::make_shared<AFUserInfo>();
    const auto second = std::make_shared<AFUserInfo>();
    // The order of the steps matters, since a kept header can only go stale from one step to the
    // next. They repeat a request, change a value, switch users and back, and remove and restore a
    // cookie. CID is expected ahead of UID although the cookie lists it second, and the trailing
    // "=" of "abc=" stays. A null and an empty cookie both give an empty header.
    struct Step {
        const char *name;
        std::shared_ptr<AFUserInfo> user;
        QString cookie;
        QString header;
    } steps[] = {
        {"two cookies", first, QStringLiteral("UID=1_A; CID=abc="), QStringLiteral("CID=abc=; UID=1_A")},
        {"asked again", first, QStringLiteral("UID=1_A; CID=abc="), QStringLiteral("CID=abc=; UID=1_A")},
        {"a new value", first, QStringLiteral("UID=1_B; CID=abc="), QStringLiteral("CID=abc=; UID=1_B")},
        {"another user", second, QStringLiteral("SEID=xyz"), QStringLiteral("SEID=xyz")},
        {"the first user again", first, QStringLiteral("UID=1_B; CID=abc="), QStringLiteral("CID=abc=; UID=1_B")},
        {"no cookie", second, QString(), QString()},
        {"a cookie after none", second, QStringLiteral("SEID=xyz"), QStringLiteral("SEID=xyz")},
        {"an empty one", first, QStringLiteral(""), QString()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Set again even when the value is unchanged, so the steps cover both a real change and a
        // repeated one on the same record.
        step.user->setCookie(step.cookie);
        EXPECT_EQ(afupload::loginCookieHeader(*step.user), step.header);
    }
}
