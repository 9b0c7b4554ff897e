// The sign step, the password and SMS logins, the request routine's form and the device identity.
#include "account/AFDeviceIdentity.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "model/AFConstants.h"
#include "app/AFDataCenter.h"
#include "platform/crypto.h"
#include "platform/user_defaults.h"
#include "tests/account/test_auth_support.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <httplib.h>

using namespace authtest;

namespace {

// Looks a field up by a linear scan and returns the first match, so a repeated name hides its
// later values. A missing field yields the marker "<absent>" rather than an empty string, which
// keeps "not sent" apart from "sent empty" and shows up plainly in a failed expectation.
QString formValue(const QList<QPair<QString, QString>> &form, const QString &name)
{
    for (const auto &f : form) {
        if (f.first == name)
            return f.second;
    }
    return QStringLiteral("<absent>");
}

// Presence is judged by the marker from formValue, so a field sent with an empty value still
// counts as present.
bool hasField(const QList<QPair<QString, QString>> &form, const QString &name)
{
    return formValue(form, name) != QLatin1String("<absent>");
}

} // namespace

// ---- helpers ---------------------------------------------------------------------------------------

TEST(AuthHelpers, StandardizesTheUIDCookie)
{
    // The middle part becomes P2 only when at least three underscore-separated parts exist:
    // "123_A1_456" changes, while "123_A1" has just two and stays as it is. Parts after the third
    // are kept, and a UID already in P2 form comes back unchanged, so running the function twice
    // does no harm.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"123_A1_456", "123_P2_456"},
        {"123_A1_456_x_y", "123_P2_456_x_y"},
        {"123_A1", "123_A1"},
        {"123", "123"},
        {"", ""},
        {"9_P2_1", "9_P2_1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AFAuthenticationManager::standardizeUIDFormat(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }
}

TEST(AuthHelpers, FormValuesUseTheStrictEscaper)
{
    // Only letters, digits and "-", ".", "_", "~" pass through unescaped. The others matter to a
    // form decoder: a raw "+" would be read as a space, and the raw "&" in "x&y=z" would end the
    // value after "x".
    const struct {
        const char *value;
        const char *sent;
    } cases[] = {
        {"a+b@example.com", "a%2Bb%40example.com"},
        {"one two", "one%20two"},
        {"x&y=z", "x%26y%3Dz"},
        {"100%", "100%25"},
        {"a/b?c", "a%2Fb%3Fc"},
        {"Az09-._~", "Az09-._~"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AFAuthenticationManager::formBody({{QStringLiteral("k"), QString::fromUtf8(c.value)}}),
                  QByteArray("k=") + c.sent);
    }
    // Escaping works on UTF-8 bytes, not characters: each of the two characters takes three bytes,
    // so 张 becomes %E5%BC%A0, with upper-case hex digits.
    EXPECT_EQ(AFAuthenticationManager::formBody({{QStringLiteral("name"), QStringLiteral("张三")}}),
              QByteArray("name=%E5%BC%A0%E4%B8%89"));
}

TEST(AuthHelpers, CookieStringFromALoginReply)
{
    // The id is given as a double, the way a JSON number may be decoded, and must still print as
    // 1001 with no decimal part. A QVariantMap iterates in key order (CID, KID, SEID, UID), so the
    // order expected below has to come from the function itself.
    const QVariantMap data{{QStringLiteral("user_id"), 1001.0},
                           {QStringLiteral("cookie"), QVariantMap{{QStringLiteral("UID"), QStringLiteral("1001_A1_77")},
                                                                  {QStringLiteral("SEID"), QStringLiteral("s")},
                                                                  {QStringLiteral("CID"), QStringLiteral("c")},
                                                                  {QStringLiteral("KID"), QStringLiteral("k")}}}};
    EXPECT_EQ(AFAuthenticationManager::cookieStringFromLoginData(data),
              QStringLiteral("UID=1001_P2_77; SEID=s; CID=c; KID=k; user_id=1001;"));
    // Without a cookie map there is no result at all, rather than a partial string holding just
    // the user_id.
    EXPECT_FALSE(AFAuthenticationManager::cookieStringFromLoginData({{QStringLiteral("user_id"), 1}}).has_value());
}

// ---- device identity -------------------------------------------------------------------------------

TEST(DeviceIdentity, PicksAUsableInterfaceAddress)
{
    using I = AFDeviceIdentity::Interface;
    // The three flags after the address are loopback, up and virtual. Several cases list the
    // losing interface first, so taking the first entry would fail: docker0 precedes wlp2s0 both
    // in the list and by name, and loses because it is virtual. Likewise eth0 would win by name
    // over eth1 but is down. The "dummy" entry is no loopback, so its zero address alone must rule
    // it out. Eight octets instead of six make an address malformed, and with no usable candidate
    // the result is an empty string.
    const struct {
        const char *name;
        QList<I> interfaces;
        const char *expected;
    } cases[] = {
        {"lower case, colons removed", {I{"eth0", "aa:bb:cc:dd:ee:0f", false, true, false}}, "AABBCCDDEE0F"},
        {"loopback and zero addresses skipped",
         {I{"lo", "00:00:00:00:00:00", true, true, false}, I{"dummy", "00:00:00:00:00:00", false, true, false},
          I{"enp3s0", "02:11:22:33:44:55", false, true, false}},
         "021122334455"},
        {"physical before virtual",
         {I{"docker0", "02:42:ac:11:00:02", false, true, true}, I{"wlp2s0", "10:20:30:40:50:60", false, true, false}},
         "102030405060"},
        {"up before down",
         {I{"eth0", "11:11:11:11:11:11", false, false, false}, I{"eth1", "22:22:22:22:22:22", false, true, false}},
         "222222222222"},
        {"by name when equal",
         {I{"eth1", "22:22:22:22:22:22", false, true, false}, I{"eth0", "11:11:11:11:11:11", false, true, false}},
         "111111111111"},
        {"malformed ignored", {I{"ib0", "80:00:02:08:fe:80:00:00", false, true, false}}, ""},
        {"nothing", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFDeviceIdentity::hardwareAddressFromInterfaces(c.interfaces), QString::fromLatin1(c.expected));
    }
}

TEST(DeviceIdentity, FallbackIsFreshSixteenHexDigitsAndTheAddressKeepsItsForm)
{
    // Length tells the two kinds of identity apart: a fallback has 16 hex digits, a hardware
    // address 12.
    const QRegularExpression sixteen(QStringLiteral("^[0-9A-F]{16}$"));
    const QString a = AFDeviceIdentity::randomFallbackAddress();
    const QString b = AFDeviceIdentity::randomFallbackAddress();
    EXPECT_TRUE(sixteen.match(a).hasMatch()) << qPrintable(a);
    EXPECT_TRUE(sixteen.match(b).hasMatch()) << qPrintable(b);
    // Two consecutive calls must differ, so a constant or cached fallback would fail here.
    EXPECT_NE(a, b);

    const QString address = AFDeviceIdentity::hardwareAddress();
    // The machine running the test decides which branch below is checked, since a host or
    // container may have no usable interface. Asking the same selection function about the
    // system's interfaces tells which form to expect.
    const QString fromSystem = AFDeviceIdentity::hardwareAddressFromInterfaces(AFDeviceIdentity::systemInterfaces());
    if (fromSystem.isEmpty()) {
        // Only the form is checked here; that repeated reads agree is asserted just for a real
        // address.
        EXPECT_TRUE(sixteen.match(address).hasMatch()) << qPrintable(address);
    } else {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{12}$")).match(address).hasMatch()) << qPrintable(address);
        EXPECT_EQ(AFDeviceIdentity::hardwareAddress(), address) << "a real address is read the same every time";
    }
    EXPECT_FALSE(AFDeviceIdentity::hostName().isEmpty());
}

// ---- the sign step against scripted replies --------------------------------------------------------

using AuthSignTest = StubAuthTest;

TEST_F(AuthSignTest, SignStepFailuresReachTheLoginCompletion)
{
    // Nine bytes encode to twelve base64 characters without padding, so this sign is valid base64
    // and must be turned down for the blob it holds, unlike the "***not base64***" case.
    const QString nineBytes = QString::fromLatin1(QByteArray(9, 'x').toBase64());
    // The code tells how far the sign step got: 1000 for an accepted reply without a sign, 1001
    // for a refusal, 1002 for a sign the library cannot be set up with. A refusal may arrive as
    // the number 0 or as false, and its message, when present, replaces the default text. A body
    // that is not JSON keeps the parser's own domain and code instead of becoming an AuthError.
    const struct {
        const char *name;
        QString reply;
        const char *domain;
        int code;
        const char *description;
    } cases[] = {
        {"no sign", QStringLiteral(R"({"state":1,"data":{}})"), "AuthError", 1000, "Failed to parse sign data from response."},
        {"refused with message", QStringLiteral(R"({"state":0,"message":"稍后再试"})"), "AuthError", 1001, "稍后再试"},
        {"refused without message", QStringLiteral(R"({"state":false})"), "AuthError", 1001, "Failed to get login sign."},
        {"not base64", QStringLiteral(R"({"state":1,"data":{"sign":"***not base64***"}})"), "AuthError", 1002,
         "Failed to initialize sigvexo library."},
        {"blob of nine bytes", QStringLiteral(R"({"state":1,"data":{"sign":"%1"}})").arg(nineBytes), "AuthError", 1002,
         "Failed to initialize sigvexo library."},
        {"not JSON", QStringLiteral("<html>"), "NSCocoaErrorDomain", 3840, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case, so the check on login/login below speaks for
        // this case alone.
        server.clearRequests();
        server.on(QStringLiteral("POST"), at(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/1.0/login/getSign")),
                  tests::StubReply::json(c.reply.toUtf8()));
        // The lambda is called on the spot: it starts the login and hands waitFor the shared
        // result that the completion fills in.
        auto result = waitFor([&] {
            auto r = std::make_shared<UserResult>();
            auth()->loginWithAccount(QStringLiteral("someone"), QStringLiteral("pw"), recordInto(r));
            return r;
        }());
        ASSERT_TRUE(result->error.has_value());
        EXPECT_EQ(result->error->domain, QString::fromLatin1(c.domain));
        EXPECT_EQ(result->error->code, c.code);
        // A null description means the parser's wording is not pinned, only its domain and code.
        if (c.description) {
            EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.description));
        }
        EXPECT_EQ(result->user, nullptr);
        // A failed sign step must end the login before the account and password are sent.
        EXPECT_TRUE(server.requests(at(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/1.0/login/login"))).isEmpty());
        // Keeps the loop running a little after the first completion, so that a second call of the
        // callback would be counted and fail the next check.
        tests::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(result->calls, 1);
    }
    // No case may leave a session behind or trigger the relaunch that follows a successful login.
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(AuthSignTest, WithoutTheSignatureLibraryEverySignedOperationFailsWith1002)
{
    // The scripted sign is well-formed base64, 64 characters that decode to 48 bytes, so it does
    // not fail for the reason the "***not base64***" case does.
    useBundle(false, false);
    // A real blob: the library is what is missing.
    server.on(QStringLiteral("POST"), at(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/1.0/login/getSign")),
              tests::StubReply::json(QByteArray(R"({"state":1,"data":{"sign":")") + QByteArray(64, 'A') + "\"}}"));
    // Password login, SMS login and the code request are all started before the loop is spun, so
    // this also covers signed operations that are pending at the same time. Each needs its own
    // result holder.
    auto password = std::make_shared<UserResult>();
    auth()->loginWithAccount(QStringLiteral("someone"), QStringLiteral("pw"), recordInto(password));
    auto sms = std::make_shared<UserResult>();
    auth()->loginWithMobile(QStringLiteral("13800000000"), QStringLiteral("123456"), recordInto(sms));
    bool codeDone = false;
    platform::OptionalError codeError;
    auth()->sendSMSCodeToMobile(QStringLiteral("13800000000"), QString(), [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(ok);
        codeError = e;
        codeDone = true;
    });
    // The callback above writes to locals by reference, so the test has to wait for it as well as
    // for the two logins before reading the errors.
    ASSERT_TRUE(tests::spinUntil([&] { return password->done() && sms->done() && codeDone; }));
    for (const platform::OptionalError &e : {password->error, sms->error, codeError}) {
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->is(QStringLiteral("AuthError"), 1002)) << qPrintable(e->domain) << e->code;
    }
    EXPECT_FALSE(auth()->isSigVexoInitialized());
}

TEST_F(AuthSignTest, LoginRefusalsCarryTheServiceCodeAndMessage)
{
    // The sign step needs a blob the real library accepts: take one from the stand-in.
    standin::VexoService blobs;
    // This second service runs beside the scripted server and only supplies the blob; the logins
    // below go to the scripted one.
    ASSERT_TRUE(blobs.start());
    QByteArray signReply;
    {
        // The client is built from host and port alone, so the path part of the base URL has to be
        // put in front of the request path by hand.
        httplib::Client client(blobs.baseUrl(QStringLiteral("passport")).host().toStdString(),
                               blobs.baseUrl(QStringLiteral("passport")).port());
        auto res = client.Post((blobs.baseUrl(QStringLiteral("passport")).path() + QStringLiteral("/app/1.0/os_mac/1.0/login/getSign")).toStdString(),
                               "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        signReply = QByteArray::fromStdString(res->body);
    }
    // One captured reply serves all the cases below, so each login signs with the same blob and
    // reaches the login request itself.
    server.on(QStringLiteral("POST"), at(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/1.0/login/getSign")),
              tests::StubReply::json(signReply));
    // The service code is read from a JSON number and from a string alike: "40009" must arrive as
    // 40009. Without a message the text depends on the kind of login, which is why both kinds are
    // tried.
    const struct {
        const char *name;
        bool sms;
        const char *reply;
        int code;
        const char *description;
    } cases[] = {
        {"password with message", false, R"({"state":0,"code":40001,"message":"账号或密码错误"})", 40001, "账号或密码错误"},
        {"password without message", false, R"({"state":0,"code":"40009"})", 40009, "登录失败"},
        {"sms without message", true, R"({"state":false,"code":40003})", 40003, "短信登录失败"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.sms ? QStringLiteral("/app/1.0/os_mac/1.0/login/sms") : QStringLiteral("/app/1.0/os_mac/1.0/login/login");
        server.on(QStringLiteral("POST"), at(QStringLiteral("passport"), path), tests::StubReply::json(c.reply));
        auto result = std::make_shared<UserResult>();
        if (c.sms)
            auth()->loginWithMobile(QStringLiteral("13800000000"), QStringLiteral("1"), recordInto(result));
        else
            auth()->loginWithAccount(QStringLiteral("a"), QStringLiteral("b"), recordInto(result));
        waitFor(result);
        ASSERT_TRUE(result->error.has_value());
        // The domain separates the two steps: LoginError means the sign step passed and the login
        // request was refused, while sign failures carry AuthError.
        EXPECT_EQ(result->error->domain, QStringLiteral("LoginError"));
        EXPECT_EQ(result->error->code, c.code);
        EXPECT_EQ(result->error->localizedDescription, QString::fromUtf8(c.description));
    }
    // A refusal must leave nothing that a later start could take for a session: no current user,
    // no stored user info and no relaunch.
    EXPECT_FALSE(auth()->isLoggedIn());
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().hasKey(AFUserDefaultsKeyUserInfo));
    EXPECT_TRUE(launches.isEmpty());
}

// ---- end to end against the stand-in with the real signature library --------------------------------

using AuthLoginTest = StandinAuthTest;

TEST_F(AuthLoginTest, PasswordLoginSignsTheFormAndCompletesTheSession)
{
    standin::AuthUser user = standin::AuthStandin::demoUser();
    user.userID = QStringLiteral("2002");
    user.account = QStringLiteral("a+b@example.com"); // arrives as typed only when escaped
    user.password = QStringLiteral("p&ss=w+rd 1");
    user.userName = QStringLiteral("加号");
    standin().addUser(user);
    // The capture has to exist before the login starts, or the lines checked at the end would be
    // missed.
    tests::LogCapture log;

    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithAccount(user.account, user.password, QStringLiteral("CN"), QString(), recordInto(r));
        return r;
    }());
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    ASSERT_NE(result->user, nullptr);
    EXPECT_EQ(standin().rejectedSignatures(), 0);
    EXPECT_TRUE(auth()->isSigVexoInitialized());

    const auto form = standin().lastForm(QStringLiteral("login/login"));
    EXPECT_EQ(formValue(form, QStringLiteral("account")), user.account);
    // The password travels as the hex SHA-1 of its UTF-8 bytes, so its "&", "=" and "+" test what
    // gets hashed, not the form escaping.
    EXPECT_EQ(formValue(form, QStringLiteral("passwd")), platform::crypto::sha1Hex(user.password.toUtf8()));
    EXPECT_EQ(formValue(form, QStringLiteral("country")), QStringLiteral("CN"));
    // The string passed after the country was empty; the field is then left out altogether rather
    // than sent empty.
    EXPECT_FALSE(hasField(form, QStringLiteral("code_id")));
    EXPECT_EQ(formValue(form, QStringLiteral("from_browser")), QStringLiteral("0"));
    EXPECT_EQ(formValue(form, QStringLiteral("app")), QStringLiteral("Mac"));
    // Accepts 12 digits or 16, since a machine without a usable interface sends the random
    // fallback.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{12}([0-9A-F]{4})?$"))
                    .match(formValue(form, QStringLiteral("device_id")))
                    .hasMatch());

    // The session: cookie string with the standardized UID, the manager, the archive and the store.
    const QString cookie = result->user->cookie();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^UID=2002_P2_\\d+; SEID=\\w+; CID=\\w+; KID=\\w+; user_id=2002;$"))
                    .match(cookie)
                    .hasMatch())
        << qPrintable(cookie);
    // This compares pointers: the manager must hold the very user object given to the completion.
    // The data center is compared by cookie text only.
    EXPECT_EQ(auth()->currentUser(), result->user);
    EXPECT_EQ(result->user->userName(), QStringLiteral("加号"));
    ASSERT_NE(AFDataCenter::sharedDataCenter()->currentUser(), nullptr);
    EXPECT_EQ(AFDataCenter::sharedDataCenter()->currentUser()->cookie(), cookie);
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().hasKey(AFUserDefaultsKeyUserInfo));

    // Relaunch half a second later, through an argument vector.
    ASSERT_TRUE(tests::spinUntil([&] { return !launches.isEmpty(); }));
    // Each recorded launch pairs the program with its argument list. The program path is taken
    // from the bundle in use.
    EXPECT_EQ(launches.first().first, bundle->path() + QStringLiteral("/bin/Halvern"));
    // The flag and the process id are separate arguments, and the id is that of this process, the
    // one being replaced.
    EXPECT_EQ(launches.first().second,
              QStringList({QStringLiteral("--relaunched-from"), QString::number(QCoreApplication::applicationPid())}));
    EXPECT_TRUE(tests::spinUntil([&] { return terminations == 1; }));

    // Secrets stay out of the log.
    const QString seid = auth()->currentUser()->loginCookiesDictionary().value(QStringLiteral("SEID"));
    // Searching the log for an empty string would say nothing about the secret, so the value must
    // be known to be there first.
    ASSERT_FALSE(seid.isEmpty());
    EXPECT_FALSE(log.contains(seid));
    EXPECT_FALSE(log.contains(user.password));
    // Also proves that the capture works; otherwise the two absence checks above would pass on an
    // empty log.
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [登录] 密码登录成功: userName=加号, userID=2002")));
}

TEST_F(AuthLoginTest, PasswordLoginWorksOverTheEncodedRoad)
{
    // The bundle is switched before the login, because the road its request takes depends on it.
    useBundle(true, true);
    const standin::AuthUser demo = standin::AuthStandin::demoUser();
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithAccount(demo.account, demo.password, recordInto(r));
        return r;
    }());
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    EXPECT_EQ(result->user->userIDString(), demo.userID);
    // A login that succeeds does not show which road it took, so the recorded requests are
    // searched for a login with a non-empty k_ec query value. If there were several, the last one
    // would decide.
    bool encoded = false;
    for (const auto &request : service.requests()) {
        if (request.path.endsWith(QLatin1String("/login/login")))
            encoded = !request.queryValue(QStringLiteral("k_ec")).isEmpty();
    }
    EXPECT_TRUE(encoded) << "the form travelled EC-encoded and the service decoded it";
}

TEST_F(AuthLoginTest, WrongPasswordIsALoginError)
{
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithAccount(standin::AuthStandin::demoUser().account, QStringLiteral("wrong"), recordInto(r));
        return r;
    }());
    ASSERT_TRUE(result->error.has_value());
    EXPECT_TRUE(result->error->is(QStringLiteral("LoginError"), 40001));
    EXPECT_EQ(result->error->localizedDescription, QStringLiteral("账号或密码错误"));
    // Shows that the refusal is about the password: a bad signature would have been counted here.
    EXPECT_EQ(standin().rejectedSignatures(), 0);
    EXPECT_FALSE(auth()->isLoggedIn());
}

TEST_F(AuthLoginTest, SmsLoginSendsTheCountryOfTheCodeRequest)
{
    // A copy of the demo user with its own id and mobile number, so the id 3003 after the login
    // can only belong to this account.
    standin::AuthUser hk = standin::AuthStandin::demoUser();
    hk.userID = QStringLiteral("3003");
    hk.mobile = QStringLiteral("91234567");
    standin().addUser(hk);

    bool sent = false;
    auth()->sendSMSCodeToMobile(hk.mobile, QStringLiteral("HK"), [&](bool ok, const platform::OptionalError &error) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(error.has_value());
        sent = true;
    });
    // The code request must finish before the login starts: it creates the code that is read back
    // below and sets the country the login falls back on.
    ASSERT_TRUE(tests::spinUntil([&] { return sent; }));
    EXPECT_EQ(standin().smsCountry(hk.mobile), QStringLiteral("HK"));
    const auto codeForm = standin().lastForm(QStringLiteral("code/sms/mobile"));
    EXPECT_EQ(formValue(codeForm, QStringLiteral("tpl")), QStringLiteral("login_from_sms"));
    EXPECT_EQ(formValue(codeForm, QStringLiteral("cv21")), QStringLiteral("2"));

    // The window's short form passes no country: the one of the code request goes.
    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        auth()->loginWithMobile(hk.mobile, standin().smsCode(hk.mobile), recordInto(r));
        return r;
    }());
    ASSERT_FALSE(result->error.has_value()) << qPrintable(result->error->localizedDescription);
    EXPECT_EQ(result->user->userIDString(), QStringLiteral("3003"));
    const auto loginForm = standin().lastForm(QStringLiteral("login/sms"));
    EXPECT_EQ(formValue(loginForm, QStringLiteral("country")), QStringLiteral("HK"));
    // An SMS login has no password, yet the field is still sent, with this text instead of a hash.
    EXPECT_EQ(formValue(loginForm, QStringLiteral("passwd")), QStringLiteral("tobav"));
    EXPECT_EQ(standin().rejectedSignatures(), 0);
}

TEST_F(AuthLoginTest, SmsCodeDefaultsToChinaAndAMismatchedCountryIsRefused)
{
    const QString mobile = standin::AuthStandin::demoUser().mobile;
    bool sent = false;
    // The flag takes the value of ok, so a refused request leaves it false and the wait below
    // fails instead of passing on a mere completion.
    auth()->sendSMSCodeToMobile(mobile, QString(), [&](bool ok, const platform::OptionalError &) { sent = ok; });
    ASSERT_TRUE(tests::spinUntil([&] { return sent; }));
    EXPECT_EQ(standin().smsCountry(mobile), QStringLiteral("CN"));

    auto result = waitFor([&] {
        auto r = std::make_shared<UserResult>();
        // A country passed explicitly wins over the remembered one: the code was requested for CN,
        // the login says US, and the service answers 40003 although the code itself is right.
        auth()->loginWithMobile(mobile, standin().smsCode(mobile), QStringLiteral("US"), QString(), recordInto(r));
        return r;
    }());
    ASSERT_TRUE(result->error.has_value());
    EXPECT_TRUE(result->error->is(QStringLiteral("LoginError"), 40003));
}

// The request client reports a session the service refuses; the account engine installed its
// sign-out there when it was created, so the user is signed out before the client's own notice.
TEST_F(AuthSignTest, AnUnauthorizedReplyElsewhereSignsOutThroughTheInstalledHandler)
{
    // The engine has to exist before the request goes out, because its creation is what installs
    // the handler.
    ASSERT_TRUE(auth());
    server.on("GET", at("proapi", "/me"), tests::StubReply::json(R"({"state":false})", 401));
    // Starts listening before the request, so that neither of the two notices can be missed.
    NotificationLog logouts(AFUserDidLogoutNotification);
    bool done = false;
    platform::OptionalError error;
    AFNetworkManager::sharedManager()->sendRequest(
        server.baseUrl().toString() + at("proapi", "/me"), QStringLiteral("GET"), {}, std::nullopt,
        [&](const std::optional<QByteArray> &, const platform::OptionalError &e) {
            error = e;
            done = true;
        });
    // Waits for the request's completion and both logout notices, so the test does not depend on
    // which of them arrives last.
    ASSERT_TRUE(tests::spinUntil([&] { return done && logouts.count() >= 2; }));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFErrorDomain, 1003));
    // The two notices differ in their user info: the engine's logout carries none, the client's
    // carries the reason. Reading them by index is what checks their order.
    EXPECT_TRUE(logouts.userInfos().at(0).isEmpty()) << "the account engine's own logout comes first";
    EXPECT_EQ(logouts.userInfos().at(1).value(QStringLiteral("reason")).toString(), QStringLiteral("cookie_expired"));
    EXPECT_FALSE(auth()->isLoggedIn());
}
