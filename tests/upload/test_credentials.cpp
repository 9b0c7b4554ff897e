// Temporary credentials (upload information, then the token service), folder creation and the
// upload configuration, against the stand-in.
#include "tests/upload/upload_test_support.h"

#include "net/AFNetworkManager.h"
#include "tests/app/log_capture.h"
#include "tests/support/stub_server.h"
#include "upload/AFUploadConstants.h"

#include <QRegularExpression>

using uploadtest::ReplyResult;
using uploadtest::TextResult;
using uploadtest::UploadServiceTest;

namespace {

const QString kInfoPath = QStringLiteral("/3.0/getuploadinfo.php");
const QString kTokenPath = QStringLiteral("/3.0/gettoken.php");
const QString kAddPath = QStringLiteral("/os_mac/ufile/add_path");

standin::ScriptedReply json(const QByteArray &body, int status = 200) { return standin::ScriptedReply{status, body, {}, 1}; }

// Turns the callback calls of the upload API into results that can be checked in line. The results
// are shared pointers, so the completion and the test hold them together.
class CredentialsTest : public UploadServiceTest {
protected:
    std::shared_ptr<ReplyResult> fetchCredentials()
    {
        auto result = std::make_shared<ReplyResult>();
        api()->getOSSSTSCredentialsWithCompletion(uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        // Queued work gets a chance to run before the count, so a second call of the completion
        // would be noticed here.
        EXPECT_EQ(uploadtest::settledCalls(result), 1);
        return result;
    }
    std::shared_ptr<TextResult> createFolder(const QString &name, const QString &parent)
    {
        auto result = std::make_shared<TextResult>();
        api()->createFolderWithName(name, parent, uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        return result;
    }
    void TearDown() override
    {
        // The handler is set through a static function and outlives the test body, while a test
        // may have captured a local counter in it by reference. It is dropped before the base
        // class tears down the service.
        AFNetworkManager::setSessionSignOutHandler({});
        UploadServiceTest::TearDown();
    }
};

// Nothing is cached: each fetch asks for the upload information and then for a token, so changed
// upload information shows in the very next result.
TEST_F(CredentialsTest, CredentialsAreFetchedAnewEveryTime)
{
    const auto first = fetchCredentials();
    ASSERT_FALSE(first->error) << uploadtest::describe(first->error).toStdString();
    const QVariantMap credentials = *first->value;
    // QVariantMap sorts its keys and capitals come before small letters, which puts endPoint last.
    EXPECT_EQ(credentials.keys(), (QStringList{"AccessKeyId", "AccessKeySecret", "SecurityToken", "endPoint"}));
    EXPECT_TRUE(credentials.value("AccessKeyId").toString().startsWith(QStringLiteral("STS.")));
    // Without an endpoint in the upload information: the configured region endpoint host.
    EXPECT_EQ(credentials.value("endPoint").toString(), upload().endpointHost());

    upload().setUploadInfo(QStringLiteral("oss-elsewhere.test"), std::nullopt);
    const auto second = fetchCredentials();
    ASSERT_FALSE(second->error);
    EXPECT_EQ(second->value->value("endPoint").toString(), QStringLiteral("oss-elsewhere.test"));
    // A different key ID shows that the second token was newly issued and not kept from the first
    // fetch.
    EXPECT_NE(second->value->value("AccessKeyId"), credentials.value("AccessKeyId"));

    // Two fetches, four requests.
    EXPECT_EQ(requests(QStringLiteral("upload"), kInfoPath).size(), 2);
    EXPECT_EQ(requests(QStringLiteral("upload"), kTokenPath).size(), 2);
    EXPECT_EQ(upload().issuedCredentials(), 2);

    // The upload information goes as a POST with an empty body, a time stamp and its headers.
    const standin::RecordedRequest info = requests(QStringLiteral("upload"), kInfoPath).first();
    EXPECT_EQ(info.method, QStringLiteral("POST"));
    EXPECT_TRUE(info.body.isEmpty());
    // Thirteen digits are a time in milliseconds since 1970; a time in seconds would have ten.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{13}$")).match(info.queryValue(QStringLiteral("_"))).hasMatch());
    EXPECT_EQ(info.header(QStringLiteral("Accept")), QStringLiteral("application/json, text/plain, */*"));
    QUrl referer(service().baseUrl(QStringLiteral("site")));
    // The Referer is expected with the plain http scheme and a closing slash, whatever scheme the
    // service itself runs on.
    referer.setScheme(QStringLiteral("http"));
    EXPECT_EQ(info.header(QStringLiteral("Referer")), referer.toString() + QLatin1Char('/'));
    EXPECT_TRUE(info.header(QStringLiteral("User-Agent")).startsWith(QStringLiteral("Mozilla/5.0; Mac OS X/10.15; Halvern/")));
    EXPECT_TRUE(info.header(QStringLiteral("Cookie")).contains(QStringLiteral("SEID=")));
}

// Each row breaks one of the two steps. A failure in the upload information ends the fetch before
// any token request, and a failure in the token reply comes after exactly one. Every failing row
// must give an error and no value.
TEST_F(CredentialsTest, UploadInformationAndTokenRepliesEndWithTheirErrors)
{
    int signOuts = 0;
    AFNetworkManager::setSessionSignOutHandler([&signOuts] { ++signOuts; });
    struct Case {
        const char *name;
        QByteArray info;  // scripted upload information; empty: the stand-in's own
        int infoStatus;
        QByteArray token; // scripted token reply; empty: the stand-in's own
        int tokenRequests;
        QString domain;
        // 0 marks a row that must succeed.
        int code;
        // Null where the text is not compared, as for JSON parse errors, which are known by domain
        // and code alone.
        const char *message;
    };
    const QString api = AFVexoUploadAPIErrorDomain;
    const QString cocoa = QStringLiteral("NSCocoaErrorDomain");
    // StatusCode is accepted as the text "200" and as the number 200. Any other value is put into
    // the message, and a missing one appears there as "(null)". A missing and an empty credential
    // field give the same error 1005.
    const Case cases[] = {
        {"empty gettokenurl", R"({"gettokenurl":"","endpoint":"e"})", 200, "", 0, api, 1003, "响应中未找到gettokenurl"},
        {"no gettokenurl", R"({"endpoint":"e"})", 200, "", 0, api, 1003, "响应中未找到gettokenurl"},
        {"upload information not JSON", "<html>", 200, "", 0, cocoa, 3840, nullptr},
        {"upload information 401", "{}", 401, "", 0, AFErrorDomain, 1003, "登录已失效，请重新登录"},
        {"token without SecurityToken", "", 200, R"({"StatusCode":"200","AccessKeyId":"a","AccessKeySecret":"s"})", 1, api, 1005, "STS凭证信息不完整"},
        {"token with an empty secret", "", 200, R"({"StatusCode":"200","AccessKeyId":"a","AccessKeySecret":"","SecurityToken":"t"})", 1, api, 1005, "STS凭证信息不完整"},
        {"token refused, number", "", 200, R"({"StatusCode":403})", 1, api, 1004, "获取Token失败，StatusCode: 403"},
        {"token refused, text", "", 200, R"({"StatusCode":"500","AccessKeyId":"a"})", 1, api, 1004, "获取Token失败，StatusCode: 500"},
        {"token without StatusCode", "", 200, R"({"AccessKeyId":"a"})", 1, api, 1004, "获取Token失败，StatusCode: (null)"},
        {"token not JSON", "", 200, "busy", 1, cocoa, 3840, nullptr},
        {"token 200 as a number", "", 200, R"({"StatusCode":200,"AccessKeyId":"a","AccessKeySecret":"s","SecurityToken":"t"})", 1, QString(), 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and sign-outs are counted per row, so what earlier rows left behind is cleared
        // first.
        service().clearRequests();
        signOuts = 0;
        if (!c.info.isEmpty())
            tree().script(kInfoPath, json(c.info, c.infoStatus));
        if (!c.token.isEmpty())
            tree().script(kTokenPath, json(c.token));
        const auto result = fetchCredentials();
        EXPECT_EQ(requests(QStringLiteral("upload"), kTokenPath).size(), c.tokenRequests);
        // An HTTP 401 signs the user out exactly once. The other failures, among them a token
        // reply with StatusCode 403 in its body, leave the session alone.
        EXPECT_EQ(signOuts, c.infoStatus == 401 ? 1 : 0);
        if (!c.code) {
            ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
            EXPECT_EQ(result->value->value("SecurityToken"), QStringLiteral("t"));
            continue;
        }
        ASSERT_TRUE(result->error);
        EXPECT_FALSE(result->value);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code);
        if (c.message) {
            EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.message));
        }
    }
}

// The upload information names the token address, so it can point to any host. The login cookies
// may go along only when that host belongs to the service.
TEST_F(CredentialsTest, NoLoginCookieReachesAForeignTokenHost)
{
    tests::StubServer foreign;
    foreign.on("GET", "/sts", tests::StubReply::json(R"({"StatusCode":"200","AccessKeyId":"a","AccessKeySecret":"s","SecurityToken":"t"})"));
    // The endpoint stays unset and the token address points to a second local server that is no
    // part of the service.
    upload().setUploadInfo(std::nullopt, foreign.url("/sts").toString());
    const auto result = fetchCredentials();
    ASSERT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
    // Shows that the request really arrived there; without it there would be no header to look at.
    ASSERT_EQ(foreign.requests("/sts").size(), 1);
    EXPECT_TRUE(foreign.requests("/sts").first().header(QStringLiteral("Cookie")).isEmpty());
    // The service's own token host gets them.
    upload().setUploadInfo(std::nullopt, std::nullopt);
    ASSERT_FALSE(fetchCredentials()->error);
    // The last request is the one made after the address was reset, and it shows that the cookies
    // are held back by host and not dropped altogether.
    EXPECT_TRUE(requests(QStringLiteral("upload"), kTokenPath).last().header(QStringLiteral("Cookie")).contains(QStringLiteral("SEID=")));
}

// The capture covers one successful fetch, the case in which every secret passes through the
// client.
TEST_F(CredentialsTest, TheLogCarriesNoCredentialSecret)
{
    tests::LogCapture log;
    const auto result = fetchCredentials();
    ASSERT_FALSE(result->error);
    const QString text = log.joined();
    EXPECT_FALSE(text.contains(result->value->value("AccessKeySecret").toString()));
    EXPECT_FALSE(text.contains(result->value->value("SecurityToken").toString()));
    // Takes the cookie text apart into its values: "SEID=x=1" gives "x=1", as section() keeps
    // everything after the first equals sign. Each cookie needs a value, since every text contains
    // the empty string and the check would then fail.
    for (const QString &piece : cookie.split(QStringLiteral("; ")))
        EXPECT_FALSE(text.contains(piece.section('=', 1)));
}

TEST_F(CredentialsTest, WithoutASignedInUserNothingIsSent)
{
    signOut();
    // Cleared after the sign-out, so that requests sent until then do not count against the check
    // at the end.
    service().clearRequests();
    auto credentials = std::make_shared<ReplyResult>();
    api()->getOSSSTSCredentialsWithCompletion(uploadtest::into(credentials));
    bool infoDone = false;
    platform::OptionalError infoError;
    api()->getUploadInfoWithCompletion([&](const auto &, const auto &, const platform::OptionalError &e) {
        infoDone = true;
        infoError = e;
    });
    bool tokenDone = false;
    platform::OptionalError tokenError;
    // The address is well formed, so the error has to come from the missing login and not from the
    // URL.
    api()->getUploadTokenWithURL(QStringLiteral("http://127.0.0.1:1/x"), [&](const auto &, const auto &, const auto &,
                                                                             const platform::OptionalError &e) {
        tokenDone = true;
        tokenError = e;
    });
    auto folder = std::make_shared<TextResult>();
    api()->createFolderWithName(QStringLiteral("f"), QString(), uploadtest::into(folder));
    auto unnamed = std::make_shared<TextResult>();
    // Both the login and the name are missing here. The answer is the one about the name, so the
    // name is checked first.
    api()->createFolderWithName(QString(), QStringLiteral("5"), uploadtest::into(unnamed));
    // All answered at once, on this thread.
    ASSERT_TRUE(credentials->done && infoDone && tokenDone && folder->done && unnamed->done);
    // The codes depend on the call: 1001 means no login for the credential calls but an empty name
    // for folder creation, where a missing login is 1002. The messages are therefore compared as
    // well.
    EXPECT_EQ(credentials->error->code, 1001);
    EXPECT_EQ(infoError->code, 1001);
    EXPECT_EQ(tokenError->code, 1001);
    EXPECT_EQ(folder->error->code, 1002);
    EXPECT_EQ(folder->error->localizedDescription, QStringLiteral("用户未登录"));
    EXPECT_EQ(unnamed->error->code, 1001);
    EXPECT_EQ(unnamed->error->localizedDescription, QStringLiteral("文件夹名称不能为空"));
    // Lets queued work run before the request list is checked, so a request sent late would still
    // be found.
    EXPECT_EQ(uploadtest::settledCalls(credentials), 1);
    EXPECT_TRUE(service().requests().isEmpty());
}

// Runs once with plain and once with encoded requests, because the name takes a different way to
// the server in each.
TEST_F(CredentialsTest, FolderNamesArriveAsTypedAndExistingNamesAnswerTheirFolder)
{
    for (const bool codec : {false, true}) {
        SCOPED_TRACE(codec ? "with libecvexo" : "without libecvexo");
        useEcVexo(codec);
        // Characters that form encoding gives a meaning to: unescaped, "+" would arrive as a space
        // and "&" would end the field.
        const QString name = codec ? QStringLiteral("C++ & a=b 100%") : QStringLiteral("C++ & a=b");
        const auto created = createFolder(name, QString());
        ASSERT_FALSE(created->error) << uploadtest::describe(created->error).toStdString();
        // The folder is looked up by the returned ID, which proves that the ID belongs to the new
        // entry and not just that the call succeeded.
        const auto entry = tree().entry(*created->value);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isDirectory);
        EXPECT_EQ(entry->name, name);
        // An empty parent means the root folder, whose ID is "0".
        EXPECT_EQ(entry->parentID, QStringLiteral("0"));
        // The k_ec item marks an encoded request, so this shows that the intended variant really
        // ran.
        EXPECT_EQ(requests(QStringLiteral("proapi"), kAddPath).last().query.hasQueryItem(QStringLiteral("k_ec")), codec);

        // Empty and "0" name the same parent, so this asks for the same folder again and must get
        // the first ID back instead of an error or a second folder.
        const auto again = createFolder(name, QStringLiteral("0"));
        ASSERT_FALSE(again->error);
        EXPECT_EQ(*again->value, *created->value);

        const auto child = createFolder(QStringLiteral("子目录"), *created->value);
        ASSERT_FALSE(child->error);
        EXPECT_EQ(tree().entry(*child->value)->parentID, *created->value);
    }
}

TEST_F(CredentialsTest, FolderCreationRepliesEndWithTheirErrors)
{
    struct Case {
        const char *name;
        QByteArray reply; // empty: the stand-in's own answer
        const char *parent;
        int code;         // -1: success
        const char *message;
        const char *cid;
    };
    // errCode counts as success both as the number 0 and as the text "0", and a numeric cid is
    // turned into text. A reply without errCode is a failure that carries code 0, which is why
    // success needs the separate mark -1 here. The server's errMsg becomes the message if there is
    // one, otherwise a general text does.
    const Case cases[] = {
        {"missing parent", "", "987654", 20001, "父目录不存在", nullptr},
        {"no cid", R"({"errCode":0,"cid":""})", "0", 1003, "创建成功但未返回文件夹ID", nullptr},
        {"cid as a number", R"({"errCode":"0","cid":12345})", "0", -1, nullptr, "12345"},
        {"no errCode", R"({"cid":"1"})", "0", 0, "创建文件夹失败", nullptr},
        {"no errCode with errMsg", R"({"errMsg":"不行"})", "0", 0, "不行", nullptr},
        {"refused", R"({"errCode":20004,"errMsg":"名称重复"})", "0", 20004, "名称重复", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.reply.isEmpty())
            tree().script(kAddPath, json(c.reply));
        const auto result = createFolder(QStringLiteral("新建"), QString::fromLatin1(c.parent));
        if (c.code < 0) {
            ASSERT_FALSE(result->error);
            EXPECT_EQ(*result->value, QString::fromLatin1(c.cid));
            continue;
        }
        ASSERT_TRUE(result->error);
        // Refusals by the server and errors found by the client share this domain, so the code has
        // to tell them apart.
        EXPECT_EQ(result->error->domain, AFVexoUploadAPIErrorDomain);
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.message));
    }
}

// A body that is not JSON is read as lines of key=value. Finding no usable line is no error: the
// result then has neither a value nor an error. An empty reply is one.
TEST_F(CredentialsTest, UploadConfigurationReadsJSONOrKeyValueLines)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool hasValue;
        QVariantMap value;
        int errorCode;
    };
    // In the second row the blanks around keys and values go, "bad" is dropped for want of an
    // equals sign and "c=d=e" for having two, which leaves a and b.
    const Case cases[] = {
        {"JSON", R"({"endpoint":"e","n":1})", true, {{"endpoint", "e"}, {"n", 1}}, 0},
        {"lines", "a = 1\n b=2 \nbad\nc=d=e\n", true, {{"a", "1"}, {"b", "2"}}, 0},
        {"nothing usable", "nothing here", false, {}, 0},
        {"empty", "", false, {}, AFUploadErrorEmptyReply},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted even when the body is empty, unlike in the other tables, because the empty
        // reply is itself one of the cases.
        tree().script(kInfoPath, json(c.body));
        auto result = std::make_shared<ReplyResult>();
        api()->getOSSConfigInfo(uploadtest::into(result));
        ASSERT_TRUE(uploadtest::waitFor(result));
        EXPECT_EQ(result->value.has_value(), c.hasValue);
        if (c.hasValue) {
            EXPECT_EQ(*result->value, c.value);
        }
        EXPECT_EQ(result->error ? result->error->code : 0, c.errorCode);
        if (c.errorCode) {
            EXPECT_EQ(result->error->domain, AFUploadErrorDomain);
        }
    }
    // The configuration is read with GET, although the credentials fetch the same path with POST.
    EXPECT_EQ(requests(QStringLiteral("upload"), kInfoPath).first().method, QStringLiteral("GET"));
}

} // namespace
