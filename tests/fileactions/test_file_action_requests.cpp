// The pin, label, remark and hidden-mode requests end to end against the stand-in service: what
// each sends (address, headers, exact body), what each reply becomes, the errors found before
// sending, round trips through the stand-in's state, and a log without secrets.
#include "app/AFDataCenter.h"
#include "files/AFFileOperationManager.h"
#include "model/AFErrors.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/fileactions/expected_error.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/endpoints_labels.h"

#include <QLoggingCategory>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// What a completion received, whatever its result type.
struct Outcome {
    // Polled by the waiting loop; false afterwards means that no completion arrived.
    bool done = false;
    // Recorded inside the completion, the only place where the thread it runs on can be observed.
    bool onMain = false;
    // Null when the call delivered nothing, which the adapters below also use for the failure of
    // most calls.
    QVariant result;
    platform::OptionalError error;
};

class FileActionRequestsTest : public ::testing::Test, protected tests::SignedInService {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without a
    // service and a user.
    void SetUp() override { ASSERT_TRUE(start()); }

    static auto net() { return AFNetworkManager::sharedManager(); }
    static auto files() { return AFFileOperationManager::sharedManager(); }

    // Runs `call` with a completion that fills the outcome, and waits for it.
    using Call = std::function<void(const std::function<void(const QVariant &, const platform::OptionalError &)> &)>;
    // Starts the call, then keeps the main loop running until the completion has been seen,
    // because the replies are delivered through that loop. The returned copy is independent of any
    // completion that comes later.
    static Outcome run(const Call &call)
    {
        // The completion holds its own reference. If the wait gives up and this function returns,
        // a late reply still writes to living memory and not to a dead stack frame.
        auto outcome = std::make_shared<Outcome>();
        call([outcome](const QVariant &result, const platform::OptionalError &error) {
            outcome->done = true;
            outcome->onMain = platform::isMainThread();
            outcome->result = result;
            outcome->error = error;
        });
        // Not fatal, because the fatal macros can only be used in functions returning void. After
        // a failed wait the caller gets an outcome whose done is still false.
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // Every method under test, by name, as a Call with fixed arguments.
    static std::map<std::string, Call> calls(const QString &hostile);
};

using Done = std::function<void(const QVariant &, const platform::OptionalError &)>;

// Turns methods with different completion types into one map of equal callables, so that the
// request test and the reply test can drive the same calls by name. The hostile text goes to the
// calls that take free text; the others use fixed arguments. It is captured by value because the
// map outlives the argument, which may be a temporary.
std::map<std::string, FileActionRequestsTest::Call> FileActionRequestsTest::calls(const QString &hostile)
{
    return {
        {"pin", [](const Done &d) { net()->setFileTopStatus(QStringLiteral("f&1"), true, d); }},
        {"label list", [hostile](const Done &d) {
             // The limit of 0 leaves the choice to the method; the request test shows which number
             // is then sent. A missing list becomes a null variant, so it cannot be confused with
             // an empty list.
             net()->getLabelListWithKeyword(hostile, 0, [d](const std::optional<QVariantList> &l, const platform::OptionalError &e) {
                 d(l ? QVariant(*l) : QVariant(), e);
             });
         }},
        {"add labels", [hostile](const Done &d) { net()->addLabels({QStringLiteral("C++"), hostile}, d); }},
        {"set labels", [](const Done &d) {
             // The flag is passed on even on failure, so a refusal arrives as false and not as
             // null. The reply tests allow for both forms.
             net()->setFileLabels(QStringLiteral("1"), QStringLiteral("3,4"), [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
         }},
        {"files by label", [](const Done &d) { net()->getFilesWithLabelID(QStringLiteral("7"), 0, 0, d); }},
        {"get remarks", [](const Done &d) {
             // The optional keeps "no remark read" apart from "the remark is empty": only the
             // first becomes null.
             net()->getFileRemarks(QStringLiteral("1"), [d](const std::optional<QString> &r, const platform::OptionalError &e) {
                 d(r ? QVariant(*r) : QVariant(), e);
             });
         }},
        {"set remarks", [hostile](const Done &d) {
             net()->setFileRemarks(QStringLiteral("1"), hostile, [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
         }},
        {"user setting", [](const Done &d) {
             // Two values arrive at once, so they are packed into a string list for comparison. On
             // an error both are dropped, since they carry no meaning then.
             files()->getUserSetting([d](const QString &v, qint64 s, const platform::OptionalError &e) {
                 d(e ? QVariant() : QVariant(QStringList{v, QString::number(s)}), e);
             });
         }},
        {"hidden-mode setting", [](const Done &d) {
             // The first value comes as a variant and is compared through its text form, so a
             // number and a string with the same digits count as equal.
             files()->getUserHiddenModeSettingWithCompletion([d](const QVariant &f, qint64 m, const platform::OptionalError &e) {
                 d(e ? QVariant() : QVariant(QStringList{f.toString(), QString::number(m)}), e);
             });
         }},
        {"key check", [hostile](const Done &d) {
             files()->verifySecurityPassword(hostile, [d](const QString &t, const platform::OptionalError &e) { d(e ? QVariant() : QVariant(t), e); });
         }},
        {"switch on", [hostile](const Done &d) {
             files()->switchHiddenMode(true, hostile, [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
         }},
        {"switch off", [](const Done &d) {
             // Passes a token although the mode is being switched off; the request test expects it
             // not to be sent.
             files()->switchHiddenMode(false, QStringLiteral("tok"), [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
         }},
        {"token check", [hostile](const Done &d) {
             // The answer only counts without an error, so a failure is turned into null and
             // cannot be read as "no password needed".
             files()->checkHiddenModeStatusWithToken(hostile, [d](bool need, const platform::OptionalError &e) { d(e ? QVariant() : QVariant(need), e); });
         }},
        {"hide", [](const Done &d) {
             // Two ids are used so that the way they are joined becomes visible in the body.
             files()->switchFileHiddenStatus({QStringLiteral("1"), QStringLiteral("2")}, true,
                                            [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
         }},
    };
}

// Holds the characters that break a query or form when they are not encoded: the separators "&"
// and "=", the "+" that forms read as a space, a bare "%", a space and a character outside ASCII.
const QString kHostile = QStringLiteral("a&b+c=d%e f中");
// The same text as a single encoded value: a space becomes %20 and not "+", and the last character
// becomes its three UTF-8 bytes.
const QString kHostileEncoded = QStringLiteral("a%26b%2Bc%3Dd%25e%20f%E4%B8%AD");
const QString kForm = QStringLiteral("application/x-www-form-urlencoded");
// Differs from the plain form type only in the charset. Headers are compared exactly, so each case
// has to name the variant its request uses.
const QString kFormUTF8 = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");

// Runs each named call once and compares the one request the service recorded with the table. The
// reply plays no part beyond having to arrive on the main thread.
TEST_F(FileActionRequestsTest, EveryRequestSendsItsAddressHeadersAndExactBody)
{
    const QString cookie = AFDataCenter::sharedDataCenter()->currentUser()->cookie();
    // Leaves scheme, host and port. The origin header uses this form without a slash at the end,
    // while the referer adds one.
    const QString site = service.baseUrl(QStringLiteral("site")).adjusted(QUrl::RemovePath).toString();
    // The key check sends the MD5 of the key's UTF-8 bytes in hex, so the key as typed does not
    // appear in the expected body.
    const QString digest = platform::crypto::md5Hex(kHostile.toUtf8());
    struct Case {
        std::string call;
        QString method;
        QString path;
        QString query;   // as sent, fully encoded
        QByteArray body; // exact
        // Only the headers listed are compared; a request may carry others without failing.
        QMap<QString, QString> headers;
    };
    // Shows the two layers of a remark in order. "&" first becomes "&amp;" inside the paragraph,
    // then the markup is percent-encoded, which gives %26amp%3B. The Chinese character stays as
    // raw UTF-8, unlike in the other requests, where it is written as %E4%B8%AD.
    const QByteArray remarkBody = "fid=1&file_desc=%3Cp%3Ea%26amp%3Bb%2Bc%3Dd%25e%20f" + QStringLiteral("中").toUtf8() + "%3C%2Fp%3E";
    // Some values are filled in by the methods: a limit of 0 becomes 11150 for the label list and
    // 50 for the files of a label. The comma between ids is sent as it is when setting labels but
    // as %2C when hiding files. Several new labels repeat the name[] field. Switching hidden mode
    // off carries no safe_pwd, although the call passes a token. The user_id is that of the
    // signed-in user.
    const Case cases[] = {
        {"pin", "POST", "/files/top", {}, "top=1&file_id=f%261",
         {{"content-type", kFormUTF8}, {"accept", "application/json, text/javascript, */*; q=0.01"}, {"origin", site}, {"referer", site + "/"}}},
        {"label list", "GET", "/label/list", "keyword=" + kHostileEncoded + "&limit=11150", {}, {{"cookie", cookie}}},
        {"add labels", "POST", "/label/add_multi", {}, "name[]=C%2B%2B&name[]=" + kHostileEncoded.toUtf8(),
         {{"content-type", kFormUTF8}, {"cookie", cookie}}},
        {"set labels", "POST", "/files/edit", {}, "fid=1&file_label=3,4", {{"content-type", kFormUTF8}, {"cookie", cookie}}},
        {"files by label", "GET", "/label/files", "label_id=7&offset=0&limit=50&o=user_ptime&asc=0&fc_mix=0&format=json", {},
         {{"cookie", cookie}}},
        {"get remarks", "GET", "/files/desc", "file_id=1&format=json&compat=1&new_html=1", {}, {{"cookie", cookie}}},
        {"set remarks", "POST", "/files/edit", {}, remarkBody, {{"content-type", kFormUTF8}, {"cookie", cookie}}},
        {"user setting", "GET", "/os_mac/user/setting", {}, {}, {}},
        {"hidden-mode setting", "GET", "/os_mac/user/setting", {}, {}, {}},
        {"key check", "POST", "/app/1.0/os_mac/21.6.0/user/security_key_check", {}, ("passwd=" + digest + "&client=mac").toUtf8(),
         {{"content-type", kForm}}},
        {"switch on", "GET", "/os_mac/ufile/hiddenswitch", "user_id=1001&show=1&safe_pwd=" + kHostileEncoded, {}, {}},
        {"switch off", "GET", "/os_mac/ufile/hiddenswitch", "user_id=1001&show=0", {}, {}},
        {"token check", "GET", "/proapi/3.0/index.php",
         "method=check_secret_token&token=" + kHostileEncoded + "&client=ios&column=file_hidden", {}, {}},
        {"hide", "POST", "/os_mac/ufile/hiddenfiles", {}, "user_id=1001&fid=1%2C2&hidden=1", {{"content-type", kForm}}},
    };
    const auto all = calls(kHostile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // Forgets earlier traffic. Several calls share an address, so without this the count below
        // would include requests of previous cases.
        service.clearRequests();
        const Outcome outcome = run(all.at(c.call));
        EXPECT_TRUE(outcome.onMain);
        const auto sent = requests(c.path);
        // Exactly one: none means that the request went elsewhere, two mean that it was sent
        // twice. Fatal because first() needs an element.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().method, c.method);
        // Compared in encoded form, because a decoded query would hide whether "&" was sent as a
        // separator or as %26.
        EXPECT_EQ(sent.first().query.query(QUrl::FullyEncoded), c.query);
        EXPECT_EQ(sent.first().body, c.body);
        for (auto it = c.headers.cbegin(); it != c.headers.cend(); ++it)
            EXPECT_EQ(sent.first().header(it.key()), it.value()) << it.key().toStdString();
    }
}

// Scripts a reply for the address of each call and checks what the caller receives. Together the
// rows fix which domain, code and text each method uses for the same kinds of failure.
TEST_F(FileActionRequestsTest, RepliesBecomeResultsOrErrors)
{
    struct Case {
        std::string call;
        QString path;
        int status;
        QByteArray reply;
        QVariant result; // null: none
        QString domain;  // empty: no error
        int code;
        QString text;    // empty: not checked
    };
    // The file operation methods report their errors under this domain, while the network
    // manager's label and remark methods use domains of their own. A 401 ends up here even for the
    // label list.
    const QString general = AFErrorDomain;
    const QString json = QStringLiteral("NSCocoaErrorDomain");
    // Points that are easy to break: a refused pin is still a result, as its reply is handed over
    // unread. A refused key check is reported as not being signed in. The token check needs en to
    // be 1: with en 0 it fails although state is true. For the user setting, {"show":1} gives
    // {"0", "1"}, because the missing first value reads as 0. An empty array is valid JSON but no
    // usable reply, so switching reports a refusal and not a parse error.
    const Case cases[] = {
        {"label list", "/label/list", 200, R"({"state":false})", {}, AFNetworkManagerDomain, 0, "获取标签列表失败"},
        {"label list", "/label/list", 200, "not json", {}, json, 3840, {}},
        {"label list", "/label/list", 200, "", {}, json, 3840, {}},
        {"label list", "/label/list", 401, R"({"state":false})", {}, general, AFErrorNotLoggedIn, {}},
        {"add labels", "/label/add_multi", 200, R"({"state":false,"message":"重名","code":5})", {}, AFNetworkManagerDomain, 5, "重名"},
        {"set labels", "/files/edit", 200, R"({"state":false})", false, AFNetworkManagerDomain, -1, "设置文件标签失败"},
        {"pin", "/files/top", 200, R"({"state":false,"error":"不能置顶"})", QVariantMap{{"state", false}, {"error", "不能置顶"}}, {}, 0, {}},
        {"files by label", "/label/files", 200, "<html>", {}, json, 3840, {}},
        {"get remarks", "/files/desc", 200, "", {}, AFNetworkManagerErrorDomain, -1, "服务器返回空数据"},
        {"get remarks", "/files/desc", 200, R"({"state":false})", {}, AFNetworkManagerErrorDomain, -1, "获取文件备注失败"},
        {"set remarks", "/files/edit", 200, R"({"state":0,"error":"太长"})", false, AFNetworkManagerErrorDomain, -1, "太长"},
        {"user setting", "/os_mac/user/setting", 200, "", {}, general, AFErrorEmptyReply, "服务器返回数据为空"},
        {"user setting", "/os_mac/user/setting", 200, R"({"state":true,"data":[]})", {}, general, AFErrorEmptyReply, "数据格式错误"},
        {"user setting", "/os_mac/user/setting", 200, R"({"state":false})", {}, general, AFErrorServiceReported, "获取用户设置失败"},
        {"user setting", "/os_mac/user/setting", 200, R"({"state":true,"data":{"show":1}})", QStringList{"0", "1"}, {}, 0, {}},
        {"hidden-mode setting", "/os_mac/user/setting", 200, R"({"state":false,"error":"维护中"})", {}, general, AFErrorServiceReported, "维护中"},
        {"hidden-mode setting", "/os_mac/user/setting", 200, R"({"state":true,"data":{"hide_flag":"1","file_show_mode":2}})",
         QStringList{"1", "2"}, {}, 0, {}},
        {"key check", "/app/1.0/os_mac/21.6.0/user/security_key_check", 200, R"({"state":false})", {}, general, AFErrorNotLoggedIn,
         "安全密钥验证失败"},
        {"switch on", "/os_mac/ufile/hiddenswitch", 200, R"({"state":false,"message":"令牌失效"})", false, general, AFErrorServiceRefused, "令牌失效"},
        {"switch off", "/os_mac/ufile/hiddenswitch", 200, "[]", false, general, AFErrorServiceRefused, "切换隐藏模式失败"},
        {"token check", "/proapi/3.0/index.php", 200, R"({"state":true,"en":0,"need_passwd":1})", {}, general, AFErrorServiceRefused,
         "获取隐藏模式状态失败"},
        {"token check", "/proapi/3.0/index.php", 200, R"({"state":true,"en":1,"need_passwd":1})", true, {}, 0, {}},
        {"hide", "/os_mac/ufile/hiddenfiles", 200, R"({"state":false})", false, general, AFErrorServiceRefused, "切换文件隐藏状态失败"},
        {"hide", "/os_mac/ufile/hiddenfiles", 200, "{", false, json, 3840, {}},
    };
    // A harmless argument is enough here, since only the replies are under test.
    const auto all = calls(QStringLiteral("k"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call + " " + c.reply.toStdString() + " " + std::to_string(c.status));
        // The 401 case signs the user out. Without signing in again, later calls that need a user
        // would fail before sending and their scripted replies would not be reached.
        if (!AFDataCenter::sharedDataCenter()->currentUser()) {
            ASSERT_TRUE(start()) << "signed in again after a 401";
        }
        // Each reply is labelled as JSON, even the HTML and the empty ones, so the error has to
        // come from reading the body and not from the content type.
        tree->script(c.path, standin::ScriptedReply{c.status, c.reply, {{"Content-Type", "application/json"}}});
        const Outcome outcome = run(all.at(c.call));
        EXPECT_TRUE(outcome.onMain);
        // A null expectation stands for "nothing usable". Methods that complete with a flag
        // deliver false in that case, so both forms are accepted.
        if (c.result.isNull()) {
            EXPECT_TRUE(outcome.result.isNull() || outcome.result == QVariant(false)) << outcome.result.toString().toStdString();
        } else {
            EXPECT_EQ(outcome.result, c.result);
        }
        fileactionstest::expectError(outcome.error, c.domain, c.code, c.text);
    }
}

// Arguments and the signed-in user are checked before any request exists. Such errors must be
// reported synchronously, on whichever thread made the call, unlike replies, which arrive on the
// main thread.
TEST_F(FileActionRequestsTest, ErrorsBeforeSendingArriveAtOnceOnTheCallersThread)
{
    struct Case {
        std::string name;
        // False signs the user out before the call is made.
        bool signedIn;
        // Written out per case because the arguments differ from the shared table. The adapters
        // pass an empty result on, as only the error is checked here.
        Call call;
        QString domain;
        int code;
        QString text;
    };
    // The same message goes with different errors, so callers cannot rely on the text. Without a
    // user, hiding files and reading the setting give AFErrorNotLoggedIn; switching and the
    // hidden-mode setting give AFErrorNoCurrentUser; the remark methods give -1 in the network
    // manager's error domain. The remark methods must also return a null request, which shows that
    // nothing was started.
    const Case cases[] = {
        {"empty key", true, [](const Done &d) { files()->verifySecurityPassword(QString(), [d](const QString &, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorInvalidArgument, "安全密钥不能为空"},
        {"empty list", true, [](const Done &d) { files()->switchFileHiddenStatus({}, true, [d](bool, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorInvalidArgument, "文件ID列表不能为空"},
        {"null token", true, [](const Done &d) { files()->checkHiddenModeStatusWithToken(QString(), [d](bool, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorInvalidArgument, "Token不能为空"},
        {"hide without user", false, [](const Done &d) { files()->switchFileHiddenStatus({"1"}, true, [d](bool, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorNotLoggedIn, "用户未登录"},
        {"setting without user", false, [](const Done &d) { files()->getUserSetting([d](const QString &, qint64, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorNotLoggedIn, "用户未登录"},
        {"switch without user", false, [](const Done &d) { files()->switchHiddenMode(false, {}, [d](bool, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorNoCurrentUser, "用户未登录"},
        {"hidden-mode setting without user", false,
         [](const Done &d) { files()->getUserHiddenModeSettingWithCompletion([d](const QVariant &, qint64, const platform::OptionalError &e) { d({}, e); }); },
         AFErrorDomain, AFErrorNoCurrentUser, "用户未登录"},
        {"remarks without user", false,
         [](const Done &d) { EXPECT_EQ(net()->getFileRemarks("1", [d](const std::optional<QString> &, const platform::OptionalError &e) { d({}, e); }), nullptr); },
         AFNetworkManagerErrorDomain, -1, "用户未登录"},
        {"saving remarks without user", false,
         [](const Done &d) { EXPECT_EQ(net()->setFileRemarks("1", "x", [d](bool, const platform::OptionalError &e) { d({}, e); }), nullptr); },
         AFNetworkManagerErrorDomain, -1, "用户未登录"},
    };
    // The shared instances exist before a worker thread uses them.
    files();
    net();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.signedIn)
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
        // Called from a worker thread: the completion must run there, before the call returns.
        Outcome outcome;
        // Written by the completion and compared on the worker itself, so the test learns where
        // the completion ran, not just that it ran.
        Qt::HANDLE completionThread = nullptr;
        // The worker uses the local variables by reference. That works because the loop waits for
        // the thread to finish before these variables go out of scope.
        QThread *worker = QThread::create([&] {
            c.call([&](const QVariant &, const platform::OptionalError &error) {
                outcome.done = true;
                outcome.error = error;
                completionThread = QThread::currentThreadId();
            });
            // Checked directly after the call, still on the worker. A completion that had been
            // queued for later would not have run yet and would fail here.
            EXPECT_TRUE(outcome.done) << "reported before the call returned";
            EXPECT_EQ(completionThread, QThread::currentThreadId());
        });
        worker->start();
        // Waits by running the main loop instead of blocking it, so a call that wrongly hands work
        // to the main thread shows up as a failed check and not as a hang.
        ASSERT_TRUE(tests::spinUntil([&] { return worker->isFinished(); }));
        // Only allowed once the thread has finished; destroying a running QThread ends the
        // program.
        delete worker;
        // Fatal, because the following lines read through the error.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, c.domain);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->localizedDescription, c.text);
        // Restores the user for the next case, which may need one to get as far as its own check.
        if (!c.signedIn) {
            ASSERT_TRUE(start());
        }
    }
    // Gives a request that was sent by mistake time to arrive. Looking at once could find the list
    // empty just because the service had not seen it yet.
    tests::spinFor(30ms);
    // Covers the addresses of all the methods called above, so one early error that still sends
    // its request is enough to fail.
    for (const QString path : {"/app/1.0/os_mac/21.6.0/user/security_key_check", "/os_mac/ufile/hiddenfiles", "/proapi/3.0/index.php",
                               "/os_mac/user/setting", "/os_mac/ufile/hiddenswitch", "/files/desc", "/files/edit"})
        EXPECT_TRUE(requests(path).isEmpty()) << path.toStdString();
}

// ---- round trips through the stand-in's state ---------------------------------------------------

TEST_F(FileActionRequestsTest, RemarksComeBackAsTyped)
{
    // A real entry in the tree is needed, since the remark is stored on it and read back from
    // there.
    const QString file = tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    // Chosen to stress both layers: markup and a typed "&amp;" for the HTML escaping, "+", "=" and
    // "%" for the form encoding, and an empty text for clearing a remark.
    const QString texts[] = {QStringLiteral("a < b & c"), QStringLiteral("<b>粗体</b> &amp; \"引号\""), QString(),
                             QStringLiteral("1+1=2 100% 中文")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const Outcome saved = run([&](const Done &d) { net()->setFileRemarks(file, text, [d](bool ok, const platform::OptionalError &e) { d(ok, e); }); });
        // Fatal, because after a failed save the read would return the previous text and report a
        // misleading difference.
        ASSERT_FALSE(saved.error) << saved.error->localizedDescription.toStdString();
        EXPECT_EQ(saved.result, QVariant(true));
        // Reads through a second request, so the text has passed the encoding, the service's
        // storage and the decoding, not just a local copy.
        const Outcome read = run([&](const Done &d) {
            net()->getFileRemarks(file, [d](const std::optional<QString> &r, const platform::OptionalError &e) { d(r ? QVariant(*r) : QVariant(), e); });
        });
        ASSERT_FALSE(read.error);
        // Compared as a string, so an empty remark matches whether it comes back null or empty.
        EXPECT_EQ(read.result.toString(), text);
    }
    // After the loop the entry holds the last text. It is stored as a paragraph with no %XX left
    // in it, so the form encoding was undone once and only the HTML form remains.
    EXPECT_EQ(tree->entry(file)->description, QStringLiteral("<p>1+1=2 100% 中文</p>"));
}

// Follows two entries through labels, pin and hiding, and checks the service's own state after
// each step, not just the reply. The steps build on each other: the label ids come from the first
// one, and hiding comes last because it removes the entries from the normal listing.
TEST_F(FileActionRequestsTest, LabelsPinAndHiddenItemsReachTheStandInState)
{
    const QString first = tree->addFile(QStringLiteral("0"), QStringLiteral("one.txt"), 1);
    const QString second = tree->addFolder(QStringLiteral("0"), QStringLiteral("two"));
    // Labels: "C++" arrives with its plus signs, a coloured one with its colour.
    Outcome added = run([](const Done &d) { net()->addLabels({QStringLiteral("C++"), QStringLiteral("红色") + QChar(7) + "#ff0000"}, d); });
    ASSERT_FALSE(added.error);
    const auto labels = standin::labelStandin(service).labels();
    // Fatal because both labels are accessed by index below.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.at(0).name, QStringLiteral("C++"));
    // The second label was sent as name, character 7 and colour in one string. The name must end
    // before that character, and the rest must arrive as the colour.
    EXPECT_EQ(labels.at(1).name, QStringLiteral("红色"));
    EXPECT_EQ(labels.at(1).color, QStringLiteral("#ff0000"));
    // The plus sign is the point of this keyword: if it were decoded as a space, it would no
    // longer be part of the name "C++".
    Outcome listed = run([](const Done &d) {
        net()->getLabelListWithKeyword(QStringLiteral("C+"), 0, [d](const std::optional<QVariantList> &l, const platform::OptionalError &e) { d(l ? QVariant(*l) : QVariant(), e); });
    });
    // One of the two labels has to be left out, which shows that the keyword really filters.
    ASSERT_EQ(listed.result.toList().size(), 1);
    EXPECT_EQ(listed.result.toList().first().toMap().value("name").toString(), QStringLiteral("C++"));
    // The ids are those the service assigned, joined by a comma into the single value that the
    // method expects.
    Outcome set = run([&](const Done &d) {
        net()->setFileLabels(first, labels.at(0).id + "," + labels.at(1).id, [d](bool ok, const platform::OptionalError &e) { d(ok, e); });
    });
    EXPECT_EQ(set.result, QVariant(true));
    // Two separate entries in the given order show that the comma was read as a separator.
    EXPECT_EQ(tree->entry(first)->labels, (QStringList{labels.at(0).id, labels.at(1).id}));

    // Pin: kept and listed.
    Outcome pinned = run([&](const Done &d) { net()->setFileTopStatus(first, true, d); });
    // The pin call returns the reply as a map without judging it, so the state has to be looked up
    // here.
    EXPECT_TRUE(pinned.result.toMap().value("state").toBool());
    EXPECT_TRUE(tree->entry(first)->pinned);
    // Checks the form in which a listing would show the pin, in addition to the flag kept in the
    // tree.
    EXPECT_EQ(standin::RemoteTree::entryJson(*tree->entry(first)).value("is_top").toInt(), 1);

    // Hidden: two items hidden, then listed only in hidden mode.
    Outcome hidden = run([&](const Done &d) { files()->switchFileHiddenStatus({first, second}, true, [d](bool ok, const platform::OptionalError &e) { d(ok, e); }); });
    ASSERT_FALSE(hidden.error);
    EXPECT_TRUE(tree->entry(first)->hidden);
    EXPECT_TRUE(tree->entry(second)->hidden);
    // The two hidden entries are the only ones in this folder, so the normal view must be empty
    // while the view including hidden items has both.
    EXPECT_TRUE(tree->children(QStringLiteral("0"), false).isEmpty());
    EXPECT_EQ(tree->children(QStringLiteral("0"), true).size(), 2);
    // Stays null until the completion runs. An empty list is the expected answer, so the list
    // alone could not show whether a reply has come.
    std::shared_ptr<AFFileNodeList> shown;
    files()->getFileListInDirectory(QStringLiteral("0"), 0, [&](const AFFileNodeList &list, qint64, const platform::OptionalError &) {
        shown = std::make_shared<AFFileNodeList>(list);
    });
    ASSERT_TRUE(tests::spinUntil([&] { return shown != nullptr; }));
    EXPECT_TRUE(shown->isEmpty()) << "hidden items stay out of the normal listing";
}

// Runs the calls that handle a key, a token or the cookie with full logging on, then searches the
// captured text for every one of those values.
TEST_F(FileActionRequestsTest, TheKeyCheckAndRemarkLogsHoldNoSecret)
{
    const QString key = QStringLiteral("my-security-key");
    // The service has to know the key for this user; otherwise the check would be refused and
    // there would be no token to look for.
    standin::hiddenModeStandin(service).setSecurityKey(QStringLiteral("1001"), key);
    const QString file = tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    // Switches on all levels of these categories, so detailed messages that are normally off are
    // searched as well.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=true"));
    // Exists before the first call, so the key check, which handles the key itself, is captured
    // from its start.
    tests::LogCapture log;
    const Outcome token = run([&](const Done &d) {
        files()->verifySecurityPassword(key, [d](const QString &t, const platform::OptionalError &e) { d(e ? QVariant() : QVariant(t), e); });
    });
    ASSERT_FALSE(token.error);
    const QString tokenText = token.result.toString();
    // An empty token would be skipped by the length check below, and the test would pass without
    // having looked for it.
    ASSERT_FALSE(tokenText.isEmpty());
    // The results of this and the following calls are not checked; they are made for the log lines
    // they leave behind.
    run([&](const Done &d) { files()->switchHiddenMode(true, tokenText, [d](bool ok, const platform::OptionalError &e) { d(ok, e); }); });
    run([&](const Done &d) { files()->checkHiddenModeStatusWithToken(tokenText, [d](bool n, const platform::OptionalError &e) { d(n, e); }); });
    run([&](const Done &d) { net()->setFileRemarks(file, QStringLiteral("备注"), [d](bool ok, const platform::OptionalError &e) { d(ok, e); }); });
    run([&](const Done &d) {
        net()->getFileRemarks(file, [d](const std::optional<QString> &r, const platform::OptionalError &e) { d(r ? QVariant(*r) : QVariant(), e); });
    });
    // Empty rules remove the filter again, so the extra output does not spread to other tests.
    QLoggingCategory::setFilterRules(QString());
    // Proves that logging was on and captured. With an empty log every check for an absent secret
    // would pass.
    EXPECT_TRUE(log.contains(QStringLiteral("[安全验证API] 表单参数")));
    EXPECT_TRUE(log.contains(QStringLiteral("[获取备注]")));
    const QString cookie = AFDataCenter::sharedDataCenter()->currentUser()->cookie();
    // The digest is listed next to the key, because it is what the key check sends and would be
    // just as revealing in a log.
    QStringList secrets{key, platform::crypto::md5Hex(key.toUtf8()), tokenText};
    // Takes everything after the first "=", so a value that contains "=" itself stays whole:
    // "a=b=c" gives "b=c".
    for (const QString &pair : cookie.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        secrets << pair.section(QLatin1Char('='), 1).trimmed();
    // Three entries are fixed, so a fourth shows that the cookie contributed at least one.
    ASSERT_GE(secrets.size(), 4) << "the cookie has values";
    // Searched one by one, so a failure names the value that was found.
    for (const QString &secret : secrets) {
        if (secret.size() < 6)
            continue; // too short to tell apart from other text
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }
}

} // namespace
