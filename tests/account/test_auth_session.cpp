// Session archive and restore, automatic login at login_info, the relaunch hand-over, base_info,
// logout and the session check.
#include "account/AFAutoLoginManager.h"
#include "model/AFConstants.h"
#include "model/AFLoginCookie.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "platform/user_defaults.h"
#include "tests/account/test_auth_support.h"
#include "tests/support/main_loop.h"
#include "tests/support/refusing_port.h"
#include "account/AFAccountTestSeams.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace authtest;

namespace {

platform::UserDefaults &prefs() { return platform::UserDefaults::standardUserDefaults(); }

// Builds a new object on each call, so a test may change its copy, for instance by emptying the
// cookie, without touching another's. Marks, sizes, expiry and email are left unset, so that
// values found there later must come from the reply.
AFUserInfoPtr savedUser()
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    user->setUserName(QStringLiteral("saved name"));
    user->setAvatarURL(QStringLiteral("https://127.0.0.1/saved.png"));
    user->setMobile(QStringLiteral("13900000000"));
    user->setCookie(QStringLiteral("UID=1001_P2_1; SEID=s; CID=c; KID=k; user_id=1001;"));
    return user;
}

} // namespace

// ---- login_info parsing ----------------------------------------------------------------------------

TEST(SessionLoginInfo, BuildsTheVerifiedUserFromTheReply)
{
    // A fixed time is passed in, so expiry and the last login date do not depend on the clock of
    // the machine running the test.
    const qint64 now = 1'750'000'000;
    const QVariantMap spaceOne{{QStringLiteral("1"), QVariantMap{{QStringLiteral("size_total"), QStringLiteral("300")},
                                                                 {QStringLiteral("size_used"), QStringLiteral("100")}}}};
    // Numbers that differ from the first set show which of the two keys was read when both are
    // present.
    const QVariantMap spaceTwo{{QStringLiteral("1"), QVariantMap{{QStringLiteral("size_total"), QStringLiteral("999")},
                                                                 {QStringLiteral("size_used"), QStringLiteral("888")}}}};
    // A mark3 other than zero wins over mark: "007" gives 7 although mark is " 2", while "-0"
    // reads as 0 and lets mark supply 2. The level is 1 or 2 for those marks and 0 for 7 and 1023.
    // Sizes count only as strings, read by their leading digits, so "1024 B" gives 1024 and the
    // number 300 gives 0.
    const struct {
        const char *name;
        QVariantMap data;
        qint64 mark3;
        qint64 vipLevel;
        bool expired;
        qint64 total;
        qint64 used;
        const char *userName;
    } cases[] = {
        {"mark3 0 falls back to mark 1023", {{"mark3", 0}, {"mark", 1023}, {"expire", now + 60}}, 1023, 0, false, 0, 0, "saved name"},
        {"mark3 1 is monthly", {{"mark3", 1}, {"mark", 1023}, {"expire", now + 60}}, 1, 1, false, 0, 0, "saved name"},
        {"marks as strings", {{"mark3", "2"}, {"expire", QString::number(now + 60)}}, 2, 2, false, 0, 0, "saved name"},
        {"mark of another kind", {{"mark3", QVariantList{}}, {"mark", QVariantMap{}}}, 0, 0, true, 0, 0, "saved name"},
        {"missing expire means expired", {{"mark3", 1}}, 1, 1, true, 0, 0, "saved name"},
        {"expire in the past", {{"mark3", 1}, {"expire", now - 1}}, 1, 1, true, 0, 0, "saved name"},
        {"sapce wins over space", {{"sapce", spaceOne}, {"space", spaceTwo}}, 0, 0, true, 300, 100, "saved name"},
        {"space alone", {{"space", spaceTwo}}, 0, 0, true, 999, 888, "saved name"},
        {"size_total as a number is ignored",
         {{"sapce", QVariantMap{{"1", QVariantMap{{"size_total", 300}, {"size_used", "7"}}}}}}, 0, 0, true, 0, 7, "saved name"},
        {"user_name from the reply", {{"user_name", "新名字"}}, 0, 0, true, 0, 0, "新名字"},
        {"marks with leading zeros and white space", {{"mark3", "007"}, {"mark", " 2"}}, 7, 0, true, 0, 0, "saved name"},
        {"mark3 \"-0\" falls back to mark \" 2\"", {{"mark3", "-0"}, {"mark", " 2"}}, 2, 2, true, 0, 0, "saved name"},
        {"sizes read by their leading digits",
         {{"space", QVariantMap{{"1", QVariantMap{{"size_total", " 2199023255552"}, {"size_used", "1024 B"}}}}}}, 0, 0, true,
         2199023255552LL, 1024, "saved name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFUserInfoPtr user = AFAuthenticationManager::userFromLoginInfo(savedUser(), c.data, now);
        EXPECT_EQ(user->mark3(), c.mark3);
        EXPECT_EQ(user->vipLevel(), c.vipLevel);
        EXPECT_EQ(user->isExpired(), c.expired);
        EXPECT_EQ(user->totalSpace(), c.total);
        EXPECT_EQ(user->usedSpace(), c.used);
        EXPECT_EQ(user->userName(), QString::fromUtf8(c.userName));
        // From here on come the fields that these replies do not hold. They have to be carried
        // over from the saved user, the cookie above all, as the next request needs it.
        EXPECT_EQ(user->userIDString(), QStringLiteral("1001"));
        EXPECT_EQ(user->cookie(), savedUser()->cookie());
        EXPECT_EQ(user->mobile(), QStringLiteral("13900000000"));
        EXPECT_EQ(user->lastLoginDate(), QDateTime::fromSecsSinceEpoch(now));
        EXPECT_TRUE(user->email().isEmpty());
    }
}

// The verification reply's "state" is read by the general boolean rule: white space, a sign and
// leading zeros are skipped.
using SessionStubTest = StubAuthTest;

TEST_F(SessionStubTest, VerificationStateIsReadByTheGeneralBooleanRule)
{
    // The entries are pieces of JSON, pasted in unquoted, so R"("1")" is the string and "1" the
    // number. A sign does not matter but the digits do: "-1" is true and "-0" is false.
    const struct {
        const char *state;
        bool verified;
    } cases[] = {
        {"1", true},     {"true", true},    {R"("1")", true},  {R"("007")", true}, {R"(" 1")", true},
        {R"("-1")", true}, {R"("yes")", true}, {"0", false},     {"false", false},   {R"("0")", false},
        {R"("-0")", false}, {R"("no")", false}, {R"("")", false}, {"null", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        server.on(QStringLiteral("GET"), at(QStringLiteral("proapi"), QStringLiteral("/os_mac/user/login_info")),
                  tests::StubReply::json(QByteArray(R"({"state":)") + c.state + R"(,"data":{"mark3":1}})"));
        // A result of its own for each row, so an answer from an earlier row cannot satisfy this
        // wait.
        auto result = std::make_shared<UserResult>();
        auth()->verifyAutoLoginUserInfo(savedUser(), recordInto(result));
        waitFor(result);
        if (c.verified) {
            EXPECT_FALSE(result->error.has_value());
            ASSERT_NE(result->user, nullptr);
            EXPECT_EQ(result->user->mark3(), 1);
        } else {
            ASSERT_TRUE(result->error.has_value());
            // A reply that arrives but does not confirm the cookie gives 1003, with no user beside
            // the error.
            EXPECT_TRUE(result->error->is(QStringLiteral("AFAuthenticationError"), 1003))
                << qPrintable(result->error->domain) << result->error->code;
            EXPECT_EQ(result->user, nullptr);
        }
    }
}

// A saved automatic login goes only when the service judged it: without the service's answer
// (no connection, a server error) the record serves the next launch.
TEST_F(SessionStubTest, AnAutomaticLoginTheServiceNeverJudgedKeepsItsRecord)
{
    // Provides an address at which connections are refused, so that the first row fails at once
    // and without depending on the network.
    const tests::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QByteArray unreachable = (refusing.url() + QStringLiteral("/proapi")).toLatin1();
    // Remembers the address the fixture has set, because the loop overwrites the variable and the
    // later rows need the stub server back.
    const QByteArray reachable = qgetenv(AFServiceHosts::environmentVariable(AFServiceHosts::Role::ProAPI).toLatin1().constData());
    // The two upper rows fail without a judgement, by a refused connection and by status 503; the
    // two lower ones are answers. An answer with state true but no user data counts as a judgement
    // too, and removes the record.
    const struct {
        const char *name;
        bool serviceUp;
        tests::StubReply reply;
        bool recordKept;
    } cases[] = {
        {"the service cannot be reached", false, tests::StubReply::json("{}"), true},
        {"the service fails", true, tests::StubReply::text("busy", 503), true},
        {"the service refuses the cookie", true, tests::StubReply::json(R"({"state":false,"message":"未登录"})"), false},
        {"the service answers with no user", true, tests::StubReply::json(R"({"state":true})"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The address is switched while the manager lives on, so the test relies on the variable
        // being read again for the request. In the unreachable row the registered reply is never
        // meant to be fetched.
        qputenv(AFServiceHosts::environmentVariable(AFServiceHosts::Role::ProAPI).toLatin1().constData(),
                c.serviceUp ? reachable : unreachable);
        server.on(QStringLiteral("GET"), at(QStringLiteral("proapi"), QStringLiteral("/os_mac/user/login_info")), c.reply);
        // Saved again for each row, since a row whose record is removed would leave nothing for
        // the next one to try.
        AFAutoLoginManager::sharedManager()->saveAutoLoginInfo(savedUser());
        ASSERT_TRUE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
        auto result = std::make_shared<UserResult>();
        auth()->attemptAutoLoginWithCompletion(recordInto(result));
        waitFor(result);
        ASSERT_TRUE(result->error.has_value());
        EXPECT_EQ(prefs().hasKey(AF_AUTO_LOGIN_INFO), c.recordKept);
        // The record and its time are kept or removed as a pair; one without the other would be a
        // half-cleared state.
        EXPECT_EQ(prefs().hasKey(AF_AUTO_LOGIN_TIME), c.recordKept);
    }
}

TEST(SessionLoginInfo, CookieHeaderComesFromTheCookieDictionary)
{
    struct Case {
        const char *name;
        QString cookie;
        AFCookieHeaderForm form;
        QString header;
    };
    const QString saved = savedUser()->cookie();
    // The dictionary form puts the pairs in key order and drops the closing semicolon: a text that
    // begins with UID comes out beginning with CID. Pairs are split at the first "=", so "UID=1=2"
    // keeps "1=2" as its value. CookieText leaves the string alone.
    const QList<Case> cases = {
        {"pairs of the dictionary", saved, AFCookieHeaderForm::LoginCookiePairs,
         QStringLiteral("CID=c; KID=k; SEID=s; UID=1001_P2_1; user_id=1001")},
        {"text without pairs stays as it is", QStringLiteral("justtext"), AFCookieHeaderForm::LoginCookiePairs,
         QStringLiteral("justtext")},
        {"a second '=' stays in the value", QStringLiteral("UID=1=2; SEID=s"), AFCookieHeaderForm::LoginCookiePairs,
         QStringLiteral("SEID=s; UID=1=2")},
        {"no cookie, no header", QString(), AFCookieHeaderForm::LoginCookiePairs, QString()},
        {"the cookie text as it stands", saved, AFCookieHeaderForm::CookieText, saved},
        {"the cookie text, no cookie", QString(), AFCookieHeaderForm::CookieText, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto user = std::make_shared<AFUserInfo>();
        user->setCookie(c.cookie);
        // The overloads for a reference and for a shared pointer have to agree; only the pointer
        // form can be null, and that gives an empty header.
        EXPECT_EQ(AFLoginCookieHeader(*user, c.form), c.header);
        EXPECT_EQ(AFLoginCookieHeader(user, c.form), c.header);
    }
    EXPECT_TRUE(AFLoginCookieHeader(std::shared_ptr<AFUserInfo>()).isEmpty());
}

// ---- against the stand-in ---------------------------------------------------------------------------

class SessionTest : public StandinAuthTest {
protected:
    // A password login as the demo user; returns the user.
    AFUserInfoPtr signIn()
    {
        const standin::AuthUser demo = standin::AuthStandin::demoUser();
        auto result = waitFor([&] {
            auto r = std::make_shared<UserResult>();
            auth()->loginWithAccount(demo.account, demo.password, recordInto(r));
            return r;
        }());
        EXPECT_FALSE(result->error.has_value());
        // Waits for the relaunch that follows a login, so that it cannot fall into a later step of
        // the test. The count is compared with 1, which suits one sign-in for each test.
        EXPECT_TRUE(tests::spinUntil([&] { return terminations == 1; }));
        return result->user;
    }
    // Starts an automatic login and returns once its completion has run; the result may hold an
    // error, which the caller has to check.
    std::shared_ptr<UserResult> autoLogin()
    {
        return waitFor([&] {
            auto r = std::make_shared<UserResult>();
            auth()->attemptAutoLoginWithCompletion(recordInto(r));
            return r;
        }());
    }
};

TEST_F(SessionTest, TheArchivedSessionIsRestoredByTheNextProcess)
{
    const AFUserInfoPtr user = signIn();
    restartProcess();
    ASSERT_TRUE(auth()->isLoggedIn());
    // The restored user is a new object read from the archive, so contents are compared and not
    // pointers.
    EXPECT_EQ(auth()->currentUser()->cookie(), user->cookie());
    EXPECT_EQ(auth()->currentUser()->userName(), user->userName());

    // Clearing has to reach the archive as well as the memory, otherwise the next start would
    // bring the session back.
    auth()->clearUserSession();
    restartProcess();
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_FALSE(auth()->restoreSession());
}

TEST_F(SessionTest, AutomaticLoginIsVerifiedAtLoginInfo)
{
    const AFUserInfoPtr user = signIn();
    // The first argument stands for the automatic-login choice; with true, the user is stored as
    // the record that the next process tries.
    auth()->saveAutoLoginInfo(true, user);
    restartProcess();

    NotificationLog logins(AFUserDidLoginNotification);
    const auto result = autoLogin();
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    EXPECT_EQ(result->user->userIDString(), QStringLiteral("1001"));
    EXPECT_EQ(result->user->cookie(), user->cookie());
    // The size comes from the service's reply, so this shows that login_info was really asked and
    // its data merged into the saved user.
    EXPECT_EQ(result->user->totalSpace(), standin::AuthStandin::demoUser().sizeTotal);
    EXPECT_FALSE(result->user->isExpired());
    EXPECT_EQ(auth()->currentUser(), result->user);
    ASSERT_EQ(logins.count(), 1);
    // An automatic login names the manager as the sender, unlike the QR-code login, which posts
    // with none.
    EXPECT_EQ(logins.objects().first(), auth().get());
    EXPECT_EQ(logins.userInfos().first().value(QStringLiteral("user")).value<AFUserInfoPtr>(), result->user);
    EXPECT_TRUE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
}

TEST_F(SessionTest, RefusedVerificationClearsTheRecordAndKeepsTheUser)
{
    const AFUserInfoPtr user = signIn();
    auth()->saveAutoLoginInfo(true, user);
    // Makes the saved cookie worthless at the service while everything stored locally stays as it
    // was, so the refusal can only come from the verification.
    standin().endAllSessions();
    restartProcess();
    // Taken after the restart and before the attempt: this is the user restored from the archive,
    // and the refusal must leave that very object in place.
    const AFUserInfoPtr before = auth()->currentUser();

    const auto result = autoLogin();
    ASSERT_TRUE(result->error.has_value());
    EXPECT_TRUE(result->error->is(QStringLiteral("AFAuthenticationError"), 1003));
    EXPECT_EQ(result->error->localizedDescription, QStringLiteral("Cookie验证失败: 未登录"));
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_TIME));
    EXPECT_EQ(auth()->currentUser(), before);
}

TEST_F(SessionTest, MissingOrBrokenRecords)
{
    // No record: 1001, nothing written.
    auto none = autoLogin();
    ASSERT_TRUE(none->error.has_value());
    EXPECT_TRUE(none->error->is(QStringLiteral("AFAuthenticationError"), 1001));
    EXPECT_EQ(none->error->localizedDescription, QStringLiteral("没有保存的自动登录信息"));
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_TIME));

    // A record without cookie string: 1002 and the record goes.
    auto noCookie = savedUser();
    // A user without a cookie can still be saved, as the next ASSERT shows; it is the attempt to
    // log in that finds the record unusable and removes it.
    noCookie->setCookie(QString());
    AFAutoLoginManager::sharedManager()->saveAutoLoginInfo(noCookie);
    ASSERT_TRUE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
    auto broken = autoLogin();
    ASSERT_TRUE(broken->error.has_value());
    EXPECT_TRUE(broken->error->is(QStringLiteral("AFAuthenticationError"), 1002));
    EXPECT_EQ(broken->error->localizedDescription, QStringLiteral("保存的登录信息无效"));
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_INFO));

    // Without a completion nothing happens at all.
    auth()->attemptAutoLoginWithCompletion({});
    auto verify = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        // Verification asked for directly with the same user reports the missing cookie in its own
        // words, so the check does not depend on the record having been looked at first.
        auth()->verifyAutoLoginUserInfo(noCookie, recordInto(r));
        return r;
    }());
    EXPECT_EQ(verify->error->localizedDescription, QStringLiteral("Cookie信息无效"));
}

// The hand-over lets a relaunched process sign in without an automatic-login record. It is tied to
// the old process's id, is used up by the first success and leaves no lasting record behind.
TEST_F(SessionTest, TheRelaunchedProcessTakesOverTheFreshSessionOnce)
{
    // An interactive login without the automatic-login box, then the relaunch.
    const AFUserInfoPtr user = signIn();
    ASSERT_EQ(launches.size(), 1);
    // restartProcess does not change the real process id, so the current one can serve as the old
    // process's id throughout this test.
    const qint64 oldPid = QCoreApplication::applicationPid();
    EXPECT_EQ(prefs().dictionaryForKey(AFRelaunchSessionHandoffKey).value(QStringLiteral("pid")).toLongLong(), oldPid);

    // A process that was not relaunched by us does not take it.
    restartProcess();
    // One off from the recorded id: the hand-over is refused but stays stored, because the process
    // it is meant for may still come.
    AFAccountTestSeams::setRelaunchedFromProcessId(oldPid + 1);
    auto stranger = autoLogin();
    ASSERT_TRUE(stranger->error.has_value());
    EXPECT_TRUE(stranger->error->is(QStringLiteral("AFAuthenticationError"), 1001));
    EXPECT_TRUE(prefs().hasKey(AFRelaunchSessionHandoffKey));

    // The relaunched one signs in, verified at login_info, without an automatic-login record.
    restartProcess();
    AFAccountTestSeams::setRelaunchedFromProcessId(oldPid);
    NotificationLog logins(AFUserDidLoginNotification);
    auto relaunched = autoLogin();
    ASSERT_FALSE(relaunched->error.has_value()) << qPrintable(relaunched->error->localizedDescription);
    EXPECT_EQ(relaunched->user->cookie(), user->cookie());
    EXPECT_EQ(logins.count(), 1);
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
    // Removed once taken; if it stayed, a further launch could sign in with it although the user
    // never chose automatic login.
    EXPECT_FALSE(prefs().hasKey(AFRelaunchSessionHandoffKey));
    const int loginInfoRequests = [&] {
        int n = 0;
        for (const auto &r : service.requests())
            n += r.path == QLatin1String("/os_mac/user/login_info") ? 1 : 0;
        return n;
    }();
    EXPECT_EQ(loginInfoRequests, 1);

    // Once only: the next launch shows the login window.
    restartProcess();
    auto again = autoLogin();
    ASSERT_TRUE(again->error.has_value());
    EXPECT_TRUE(again->error->is(QStringLiteral("AFAuthenticationError"), 1001));
}

TEST_F(SessionTest, AStaleHandOverIsIgnoredAndRemoved)
{
    signIn();
    const qint64 oldPid = QCoreApplication::applicationPid();
    // The process id is right and the time lies 5 seconds beyond the permitted age, so age alone
    // can be the reason for refusal. Unlike a hand-over for another process, a stale one is
    // deleted, as nobody can use it any more.
    prefs().setObject(QVariantMap{{QStringLiteral("pid"), oldPid},
                                  {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()
                                                               - AFAuthenticationManager::kHandoffMaxAgeSeconds - 5}},
                      AFRelaunchSessionHandoffKey);
    restartProcess();
    AFAccountTestSeams::setRelaunchedFromProcessId(oldPid);
    auto result = autoLogin();
    ASSERT_TRUE(result->error.has_value());
    EXPECT_TRUE(result->error->is(QStringLiteral("AFAuthenticationError"), 1001));
    EXPECT_FALSE(prefs().hasKey(AFRelaunchSessionHandoffKey));
}

TEST_F(SessionTest, LogoutEndsTheServiceSessionAndClearsEverything)
{
    const AFUserInfoPtr user = signIn();
    auth()->saveAutoLoginInfo(true, user);
    ASSERT_EQ(standin().activeSessionCount(), 1);
    NotificationLog logouts(AFUserDidLogoutNotification);
    auth()->logout();
    // Checked directly after the call without spinning: the local side of the logout is finished
    // when logout() returns, and only the service's side is waited for at the end.
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_EQ(logouts.count(), 1);
    EXPECT_TRUE(logouts.userInfos().first().isEmpty());
    EXPECT_EQ(logouts.objects().first(), nullptr);
    for (const QString &key : {AFUserDefaultsKeyUserInfo, AF_AUTO_LOGIN_INFO, AF_AUTO_LOGIN_TIME, AFRelaunchSessionHandoffKey})
        EXPECT_FALSE(prefs().hasKey(key)) << qPrintable(key);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    // The request left with the user's cookies before they were cleared, and ended the session.
    ASSERT_TRUE(tests::spinUntil([&] { return standin().activeSessionCount() == 0; }));
}

TEST_F(SessionTest, LogoutWithNobodySignedInStillClearsAndPosts)
{
    // A record may exist while nobody is signed in, for example before an automatic login has run.
    // Logging out has to remove it too, or the next launch would sign in again.
    AFAutoLoginManager::sharedManager()->saveAutoLoginInfo(savedUser());
    NotificationLog logouts(AFUserDidLogoutNotification);
    ASSERT_FALSE(auth()->isLoggedIn());
    auth()->logout();
    EXPECT_EQ(logouts.count(), 1);
    EXPECT_FALSE(prefs().hasKey(AF_AUTO_LOGIN_INFO));
    // Gives a stray request time to arrive. Without a signed-in user there is no session to end,
    // so no path with "logout" may show up.
    tests::spinFor(std::chrono::milliseconds(100));
    for (const auto &request : service.requests())
        EXPECT_FALSE(request.path.contains(QLatin1String("logout"))) << qPrintable(request.path);
}

TEST_F(SessionTest, SessionCheckFollowsTheServiceState)
{
    struct Check {
        bool done = false;
        bool success = false;
        QString message;
        platform::OptionalError error;
    };
    auto check = [&] {
        Check c;
        // The callback writes through a reference to the local c, so the helper must not return
        // before the callback has run; the spin below sees to that.
        auth()->checkLoginStatusWithCompletion([&](bool ok, const QString &message, const platform::OptionalError &e) {
            c = {true, ok, message, e};
        });
        EXPECT_TRUE(tests::spinUntil([&] { return c.done; }));
        return c;
    };
    const Check signedOut = check();
    EXPECT_FALSE(signedOut.success);
    EXPECT_EQ(signedOut.message, QStringLiteral("未登录"));
    // With nobody signed in the check ends with the local code 1010. Further down the service's
    // own refusal has the same message but code 40101, so the two can be told apart only by code.
    EXPECT_TRUE(signedOut.error->is(QStringLiteral("AFAuthenticationError"), 1010));

    signIn();
    const Check valid = check();
    EXPECT_TRUE(valid.success);
    EXPECT_FALSE(valid.error.has_value());

    // The user stays signed in locally while the service forgets the session, so this result has
    // to come from asking the service.
    standin().endAllSessions();
    const Check ended = check();
    EXPECT_FALSE(ended.success);
    ASSERT_TRUE(ended.error.has_value());
    EXPECT_EQ(ended.error->code, 40101);
    EXPECT_EQ(ended.message, QStringLiteral("未登录"));
}

TEST_F(SessionTest, BaseInfoNeedsAValidCookie)
{
    struct Fetch {
        bool done = false;
        std::optional<QVariantMap> dictionary;
        platform::OptionalError error;
    };
    auto fetch = [&](const QString &cookie) {
        Fetch f;
        // Same rule as in the session check: f is captured by reference, and the spin keeps it
        // alive until the answer has been stored.
        auth()->fetchUserBaseInfoWithCookie(cookie, [&](const std::optional<QVariantMap> &d, const platform::OptionalError &e) {
            f = {true, d, e};
        });
        EXPECT_TRUE(tests::spinUntil([&] { return f.done; }));
        return f;
    };
    const Fetch empty = fetch(QString());
    // An empty cookie is reported as 1001 in the AFAuthError domain, apart from the 1002 that a
    // refusal by the service gives.
    EXPECT_TRUE(empty.error->is(QStringLiteral("AFAuthError"), 1001));
    EXPECT_EQ(empty.error->localizedDescription, QStringLiteral("Cookie为空"));

    const AFUserInfoPtr user = signIn();
    const Fetch good = fetch(user->cookie());
    ASSERT_TRUE(good.dictionary.has_value());
    EXPECT_EQ(good.dictionary->value(QStringLiteral("user_name")).toString(), QStringLiteral("演示用户"));

    // The right shape and the right user number, but a SEID the service never issued. The refusal
    // passes on the service's message, which shows that the cookie was judged there and not by its
    // form.
    const Fetch bad = fetch(QStringLiteral("UID=1001_P2_1; SEID=forged; CID=c; KID=k; user_id=1001;"));
    ASSERT_TRUE(bad.error.has_value());
    EXPECT_TRUE(bad.error->is(QStringLiteral("AFAuthError"), 1002));
    EXPECT_EQ(bad.error->localizedDescription, QStringLiteral("未登录"));
}
