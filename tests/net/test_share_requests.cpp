// The share-link requests of AFNetworkManager against the stand-in service, every role on a port
// of its own so that the Origin of the site and of the static-resource host can be told apart.
#include "tests/net/net_test_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/cookie_store.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_share.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Completion = AFNetworkManager::ResultCompletion;

// done is kept apart from result because a finished request can leave result invalid, as a reply
// that is not JSON does.
struct Outcome {
    bool done = false;
    QVariant result;
    platform::OptionalError error;
};

// "a=1&b=%2B" → pairs, each value decoded exactly ("+" stays "+": the client escapes it).
QList<QPair<QString, QString>> decodeForm(const QByteArray &body)
{
    // The body is split before anything is decoded, so an escaped separator stays inside its
    // value: "receive_code=a%26b%2Bc%3D" becomes one pair with the value "a&b+c=".
    QList<QPair<QString, QString>> out;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    return out;
}

// Leaves scheme, host and port, with no slash at the end. Two roles on the same host therefore
// differ by port alone, and the Referer check has to add the slash back.
QString origin(const QUrl &url) { return url.adjusted(QUrl::RemovePath).toString(QUrl::StripTrailingSlash); }

// Each test gets a freshly started service holding a logged-in user, two files and one share link.
// Tests send through run(), then look at the reply, at the request the service recorded (last())
// or at the link as the service stores it.
class ShareRequests : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test body be skipped, so no request is sent when the
        // service did not start.
        ASSERT_TRUE(service.start());
        service.exportEnvironment();
        qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
        // The cookie store is shared by the whole process; cookies left by earlier tests would
        // otherwise go out with these requests.
        platform::sharedCookieStore()->deleteAllCookies();
        tree = standin::RemoteTree::of(service);
        auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001},
                                                        {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
        // The session is opened in the service for the same id as the user above, so the cookie
        // belongs to the account that owns the link. The user becomes the current one after the
        // cookie is in place.
        user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        fileA = tree->addFile(QStringLiteral("0"), QStringLiteral("报告.pdf"), 2048);
        fileB = tree->addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
        // The link holds fileA alone. Its code "swcode1" is the one most tests address, and "ab12"
        // is the value the log test searches for.
        standin::ShareLink link;
        link.shareCode = QStringLiteral("swcode1");
        link.ownerID = QStringLiteral("1001");
        link.fileIDs = {fileA};
        link.title = QStringLiteral("报告.pdf");
        link.sysReceiveCode = QStringLiteral("ab12");
        standin::shareStandin(service).addLink(link);
    }

    // Runs one operation and waits for its completion.
    Outcome run(const std::function<void(Completion)> &operation)
    {
        // Shared with the callback, so a reply that comes after the wait has given up still writes
        // to live memory.
        auto outcome = std::make_shared<Outcome>();
        operation([outcome](const QVariant &result, const platform::OptionalError &error) {
            outcome->done = true;
            outcome->result = result;
            outcome->error = error;
        });
        // A function that returns a value cannot use ASSERT. After a time-out the test is marked
        // failed but goes on with an Outcome that has neither result nor error, so an empty error
        // alone does not prove that a reply came.
        EXPECT_TRUE(tests::spinUntil([outcome] { return outcome->done; }));
        return *outcome;
    }

    // Later matches overwrite earlier ones, so the newest request to the path is returned. If
    // there was none, the record is default-constructed, and checks on its method or body have to
    // notice that.
    standin::RecordedRequest last(const QString &path) const
    {
        standin::RecordedRequest found;
        for (const auto &r : service.requests())
            if (r.path == path)
                found = r;
        return found;
    }

    // Static because it runs in the initialiser of service, while the fixture is still being
    // built.
    static standin::VexoService::Options separatePorts()
    {
        standin::VexoService::Options options;
        options.separatePorts = true;
        return options;
    }

    // Declared ahead of tree, so it is destroyed after it.
    standin::VexoService service{separatePorts()};
    std::shared_ptr<standin::RemoteTree> tree;
    QString fileA;
    QString fileB;
    // One manager serves all tests of the process; what it keeps between requests carries over
    // from one test to the next.
    std::shared_ptr<AFNetworkManager> manager = AFNetworkManager::sharedManager();
};

TEST_F(ShareRequests, EachOperationSendsItsPathBodyAndHeaders)
{
    const QString site = origin(service.baseUrl(QStringLiteral("site")));
    const QString cdn = origin(service.baseUrl(QStringLiteral("cdnres")));
    // If both roles shared a port, the Origin checks below could not tell a right host from a
    // wrong one.
    ASSERT_NE(site, cdn);
    struct Case {
        const char *name;
        std::function<void(AFNetworkManager &, Completion)> call;
        QString method;
        QString path;
        QList<QPair<QString, QString>> form; // body fields in order, or the query for a GET
        bool contentType;
        QString origin; // empty: neither Origin nor Referer
    };
    const QString ids = fileA + QLatin1Char(',') + fileB;
    // Expected values are the text on the wire: the number 7 is sent as "7" and the boolean true
    // as "1". Creating a share names the site as Origin, changing the receive code names none, and
    // the other operations name the static-resource host.
    const QList<Case> cases = {
        {"send", [ids](AFNetworkManager &m, Completion c) { m.createShareWithUserID(QStringLiteral("1001"), ids, 1, c); },
         QStringLiteral("POST"), QStringLiteral("/share/send"),
         {{QStringLiteral("user_id"), QStringLiteral("1001")}, {QStringLiteral("file_ids"), ids},
          {QStringLiteral("ignore_warn"), QStringLiteral("1")}, {QStringLiteral("is_asc"), QStringLiteral("0")},
          {QStringLiteral("order"), QStringLiteral("file_size")}},
         true, site},
        {"access users", [](AFNetworkManager &m, Completion c) { m.getShareAccessUserListWithShareCode(QStringLiteral("swcode1"), c); },
         QStringLiteral("GET"), QStringLiteral("/share/access_user_list"), {{QStringLiteral("share_code"), QStringLiteral("swcode1")}},
         false, cdn},
        {"share info", [](AFNetworkManager &m, Completion c) { m.getShareInfoWithShareCode(QStringLiteral("swcode1"), c); },
         QStringLiteral("GET"), QStringLiteral("/share/shareinfo"), {{QStringLiteral("share_code"), QStringLiteral("swcode1")}},
         false, cdn},
        {"settings",
         [](AFNetworkManager &m, Completion c) {
             m.updateShareWithShareCode(QStringLiteral("swcode1"), QVariantMap{{QStringLiteral("auto_fill_recvcode"), true}}, c);
         },
         QStringLiteral("POST"), QStringLiteral("/share/updateshare"),
         {{QStringLiteral("share_code"), QStringLiteral("swcode1")}, {QStringLiteral("auto_fill_recvcode"), QStringLiteral("1")}},
         true, cdn},
        {"duration", [](AFNetworkManager &m, Completion c) { m.updateShareDurationWithShareCode(QStringLiteral("swcode1"), 7, c); },
         QStringLiteral("POST"), QStringLiteral("/share/updateshare"),
         {{QStringLiteral("share_code"), QStringLiteral("swcode1")}, {QStringLiteral("share_duration"), QStringLiteral("7")}},
         true, cdn},
        {"receive code",
         [](AFNetworkManager &m, Completion c) { m.updateShareReceiveCodeWithShareCode(QStringLiteral("swcode1"), QStringLiteral("a&b+c="), c); },
         QStringLiteral("POST"), QStringLiteral("/share/updateReceiveCode"),
         {{QStringLiteral("share_code"), QStringLiteral("swcode1")}, {QStringLiteral("receive_code"), QStringLiteral("a&b+c=")},
          {QStringLiteral("is_custom_code"), QStringLiteral("1")}},
         true, QString()},
        {"skip login", [](AFNetworkManager &m, Completion c) { m.setSkipLoginDownloadWithShareCode(QStringLiteral("swcode1"), 0, c); },
         QStringLiteral("POST"), QStringLiteral("/share/skip_login_down"),
         {{QStringLiteral("share_code"), QStringLiteral("swcode1")}, {QStringLiteral("skip_login"), QStringLiteral("0")}},
         true, cdn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases post to /share/updateshare. Without clearing, the second could be judged by
        // the request of the first.
        service.clearRequests();
        const Outcome outcome = run([&](Completion done) { c.call(*manager, done); });
        EXPECT_FALSE(outcome.error) << (outcome.error ? outcome.error->localizedDescription.toStdString() : "");
        // A map here means the reply was parsed as a JSON object before it was handed over.
        EXPECT_EQ(outcome.result.metaType().id(), QMetaType::QVariantMap);
        const standin::RecordedRequest request = last(c.path);
        // Fatal, because an empty record from last() has no method, and the branch below would
        // then compare the wrong things.
        ASSERT_EQ(request.method, c.method);
        // The request goes to the API role in each case, even where Origin names the site or the
        // static-resource host.
        EXPECT_EQ(request.role, QStringLiteral("webapi"));
        if (c.method == QLatin1String("GET")) {
            EXPECT_TRUE(request.body.isEmpty());
            QList<QPair<QString, QString>> query;
            // Items keep the order of the URL, so the comparison covers the order of the
            // parameters as well as their values.
            for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
                query.append(item);
            EXPECT_EQ(query, c.form);
        } else {
            EXPECT_EQ(decodeForm(request.body), c.form);
        }
        EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json, text/javascript, */*; q=0.01"));
        if (c.contentType) {
            EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        } else {
            // contains() tells a header that was not sent from one sent with an empty value.
            EXPECT_FALSE(request.headers.contains(QStringLiteral("content-type")));
        }
        if (c.origin.isEmpty()) {
            EXPECT_FALSE(request.headers.contains(QStringLiteral("origin")));
            EXPECT_FALSE(request.headers.contains(QStringLiteral("referer")));
        } else {
            EXPECT_EQ(request.header(QStringLiteral("Origin")), c.origin);
            EXPECT_EQ(request.header(QStringLiteral("Referer")), c.origin + QLatin1Char('/'));
        }
        // Shows that the session cookie set up for the user travels with the request.
        EXPECT_FALSE(request.header(QStringLiteral("Cookie")).isEmpty());
    }
}

// A QVariantMap sorts its keys, so the order in which a caller adds them is lost, and the sorted
// order is not the expected one either. In the case with all ten keys, access_user_ids sorts first
// but is sent ninth after share_code. The order must therefore come from a list inside
// shareSettingsBody.
TEST_F(ShareRequests, SettingsBodyKeepsTheFixedKeyOrder)
{
    struct Case {
        const char *name;
        // Absent and empty are separate inputs with the same outcome: a body of share_code alone.
        std::optional<QVariantMap> parameters;
        QByteArray body;
    };
    // Keys outside the fixed list are left out without an error, as is_no_password shows. Booleans
    // are written as 0 or 1, -1 passes as a plain number, and separators inside a value are
    // percent-encoded so that they cannot start a new field.
    const QList<Case> cases = {
        {"cancel drops unknown keys",
         QVariantMap{{QStringLiteral("action"), QStringLiteral("cancel")}, {QStringLiteral("is_no_password"), 1}},
         "share_code=sw1&action=cancel"},
        {"code before limit", QVariantMap{{QStringLiteral("receive_user_limit"), 5}, {QStringLiteral("receive_code"), QStringLiteral("abcd")}},
         "share_code=sw1&receive_code=abcd&receive_user_limit=5"},
        {"none", std::nullopt, "share_code=sw1"},
        {"empty map", QVariantMap{}, "share_code=sw1"},
        {"no expiry", QVariantMap{{QStringLiteral("share_duration"), -1}}, "share_code=sw1&share_duration=-1"},
        {"truth values", QVariantMap{{QStringLiteral("auto_renewal"), false}, {QStringLiteral("is_custom_code"), true}},
         "share_code=sw1&auto_renewal=0&is_custom_code=1"},
        {"all ten in order",
         QVariantMap{{QStringLiteral("skip_login_down_flow_limit"), 10}, {QStringLiteral("access_user_ids"), QStringLiteral("7")},
                     {QStringLiteral("receive_user_limit"), 3}, {QStringLiteral("action"), QStringLiteral("x")},
                     {QStringLiteral("is_custom_code"), 0}, {QStringLiteral("share_duration"), 15},
                     {QStringLiteral("auto_fill_recvcode"), 1}, {QStringLiteral("auto_renewal"), 1},
                     {QStringLiteral("share_channel"), QStringLiteral("c")}, {QStringLiteral("receive_code"), QStringLiteral("q")}},
         "share_code=sw1&receive_code=q&share_channel=c&auto_renewal=1&auto_fill_recvcode=1&share_duration=15&is_custom_code=0"
         "&action=x&receive_user_limit=3&access_user_ids=7&skip_login_down_flow_limit=10"},
        {"escaped values", QVariantMap{{QStringLiteral("receive_code"), QStringLiteral("a&b+c=")}},
         "share_code=sw1&receive_code=a%26b%2Bc%3D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // shareSettingsBody is static and returns the bytes, so the table needs no request.
        EXPECT_EQ(AFNetworkManager::shareSettingsBody(QStringLiteral("sw1"), c.parameters), c.body);
    }
    // And on the wire: the cancel case, sent.
    run([&](Completion done) {
        manager->updateShareWithShareCode(QStringLiteral("swcode1"),
                                          QVariantMap{{QStringLiteral("action"), QStringLiteral("cancel")}, {QStringLiteral("is_no_password"), 1}},
                                          done);
    });
    // Compared as raw bytes rather than decoded pairs, so order and escaping both count.
    EXPECT_EQ(last(QStringLiteral("/share/updateshare")).body, QByteArray("share_code=swcode1&action=cancel"));
    // A cancelled link can still be looked up in the service; it is its state that becomes 0.
    EXPECT_EQ(standin::shareStandin(service).link(QStringLiteral("swcode1"))->state, 0);
}

TEST_F(ShareRequests, CodesArriveAsTyped)
{
    // One code with a plus sign, which form decoding commonly turns into a space, one outside
    // ASCII, and one made of the characters that separate form fields.
    for (const QString &code : {QStringLiteral("a1b+"), QStringLiteral("密码12"), QStringLiteral("x=y&")}) {
        SCOPED_TRACE(code.toStdString());
        const Outcome outcome = run([&](Completion done) {
            manager->updateShareWithShareCode(QStringLiteral("swcode1"),
                                              QVariantMap{{QStringLiteral("receive_code"), code}, {QStringLiteral("is_custom_code"), 1}}, done);
        });
        // A refused code is not an error for the client: the request succeeded, and the refusal is
        // state false in the result.
        ASSERT_FALSE(outcome.error);
        const auto link = standin::shareStandin(service).link(QStringLiteral("swcode1"));
        // Enough for the three codes above, of which just the second is acceptable. A new sample
        // with some other forbidden character, such as a lone "&", would need this condition
        // widened.
        const bool acceptable = !code.contains(QLatin1Char('=')) && !code.contains(QLatin1Char('+'));
        // The service refuses codes that are not letters and numbers; those it accepts are stored as typed.
        EXPECT_EQ(outcome.result.toMap().value(QStringLiteral("state")).toBool(), acceptable);
        if (acceptable) {
            EXPECT_EQ(link->customReceiveCode, code);
        }
        // Index 1 is the field after share_code, so this relies on the fixed key order. It runs
        // for refused codes too, since they must also leave the client unchanged.
        EXPECT_EQ(decodeForm(last(QStringLiteral("/share/updateshare")).body).value(1).second, code);
    }
    // The dedicated receive-code request has a path of its own, so its encoding is checked
    // separately with a code outside ASCII.
    run([&](Completion done) { manager->updateShareReceiveCodeWithShareCode(QStringLiteral("swcode1"), QStringLiteral("密码34"), done); });
    EXPECT_EQ(standin::shareStandin(service).link(QStringLiteral("swcode1"))->receiveCode, QStringLiteral("密码34"));
}

// The client reports an error when the HTTP status is bad or the body is not JSON. Any JSON value
// in a good reply goes to the caller as it is, so a caller has to read state itself.
TEST_F(ShareRequests, RepliesAreHandedOverUnjudged)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        bool expectError;
        // Compared when an error is present; the 0 in the successful rows is never looked at.
        int errorCode;
        // UnknownType is the type of an invalid QVariant: a failed request hands over no partial
        // result.
        int resultType;
    };
    // The last row has a body that would parse, so its failure can come from the status 500 alone.
    const QList<Case> cases = {
        {"refusal is an object", 200, R"({"state":false,"error":"分享不存在"})", false, 0, QMetaType::QVariantMap},
        {"any JSON value", 200, "[1,2]", false, 0, QMetaType::QVariantList},
        {"not JSON", 200, "<html>busy</html>", true, 3840, QMetaType::UnknownType},
        {"server error", 500, "{}", true, 1002, QMetaType::UnknownType},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        // Replaces the service's own answer for this path, so the reply does not depend on the
        // link that SetUp added.
        tree->script(QStringLiteral("/share/shareinfo"), reply);
        const Outcome outcome = run([&](Completion done) { manager->getShareInfoWithShareCode(QStringLiteral("swcode1"), done); });
        EXPECT_EQ(bool(outcome.error), c.expectError);
        if (outcome.error) {
            EXPECT_EQ(outcome.error->code, c.errorCode);
        }
        EXPECT_EQ(outcome.result.metaType().id(), c.resultType);
    }
}

TEST_F(ShareRequests, ConfirmationSwitchAsksForAgreementFirst)
{
    standin::shareStandin(service).setConfirmationRequired(true);
    // The last argument is what goes out as ignore_warn. With 0 the service answers state true but
    // gives no share_code, so state alone does not tell a caller that a link was created.
    Outcome first = run([&](Completion done) { manager->createShareWithUserID(QStringLiteral("1001"), fileA, 0, done); });
    ASSERT_FALSE(first.error);
    EXPECT_TRUE(first.result.toMap().value(QStringLiteral("state")).toBool());
    EXPECT_FALSE(first.result.toMap().value(QStringLiteral("data")).toMap().contains(QStringLiteral("share_code")));
    // The same request with 1 counts as agreement and creates the link.
    Outcome second = run([&](Completion done) { manager->createShareWithUserID(QStringLiteral("1001"), fileA, 1, done); });
    const QString code = second.result.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("share_code")).toString();
    ASSERT_FALSE(code.isEmpty());
    // The new code is used at once to show that the link exists in the service; its title is the
    // name of the single shared file.
    Outcome info = run([&](Completion done) { manager->getShareInfoWithShareCode(code, done); });
    EXPECT_EQ(info.result.toMap().value(QStringLiteral("data")).toMap().value(QStringLiteral("share_title")).toString(),
              QStringLiteral("报告.pdf"));
}

TEST_F(ShareRequests, LoggedRepliesCarryNoAccessCode)
{
    // Capturing has to begin before the first request, or its log lines would be missed.
    nettest::LogCapture log;
    const QString code = QStringLiteral("Zq7Kx9");
    run([&](Completion done) {
        manager->updateShareWithShareCode(QStringLiteral("swcode1"),
                                          QVariantMap{{QStringLiteral("receive_code"), code}, {QStringLiteral("is_custom_code"), 1}}, done);
    });
    run([&](Completion done) { manager->setSkipLoginDownloadWithShareCode(QStringLiteral("swcode1"), 0, done); });
    // Fatal, because the search for the code below proves nothing unless the code really reached
    // the service and was stored.
    ASSERT_EQ(standin::shareStandin(service).link(QStringLiteral("swcode1"))->receiveCode, code);
    const QString all = log.lines().join(QLatin1Char('\n'));
    // The whole reply was logged (its names are there) …
    EXPECT_TRUE(all.contains(QStringLiteral("custom_receive_code")));
    // Names the second operation, so its reply is known to be among the captured lines as well.
    EXPECT_TRUE(all.contains(QStringLiteral("setSkipLoginDownload响应:")));
    // … but neither the custom code nor the service's own.
    EXPECT_FALSE(all.contains(code));
    // The system code that SetUp gave the link. It is separate from the custom one, so hiding one
    // does not hide the other.
    EXPECT_FALSE(all.contains(QStringLiteral("ab12")));
}

} // namespace
