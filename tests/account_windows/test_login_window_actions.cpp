// The login window's actions: agreement gating, empty fields, the error line, the SMS code and
// its countdown, the automatic-login and remember rules, and logins against the stand-in.
#include "account/AFAuthenticationManager.h"
#include "account/AFAutoLoginManager.h"
#include "account/AFCredentialManager.h"
#include "account/AFSecretStore.h"
#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/layer.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "account/AFAccountTestSeams.h"
#include "account/windows/AFAccountWindowsTestSeams.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <deque>

using namespace logintest;
using platform::ui::Layer;

namespace {

// Collects one notification name while it lives.
class NotificationCount {
public:
    explicit NotificationCount(const QString &name)
    {
        // The callback holds this object's address, so the counter has to stay where it was built
        // and must not be copied: a copy would also remove the same token a second time.
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this](const platform::Notification &) { ++count; });
    }
    // Removing the observer here ends the captured pointer's use, so a notification posted after
    // the test's scope closes does not write to a dead counter.
    ~NotificationCount() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count = 0;

private:
    quint64 m_token = 0;
};

// Keeps secrets in a public map, so a test can read what a login stored, or empty the map without
// going through deleteSecret().
class MemorySecretStore : public AFSecretStore {
public:
    bool isAvailable() override { return true; }
    std::optional<QString> readSecret(const QString &account) override
    {
        // A missing account gives nullopt, while an account stored with an empty secret gives an
        // empty string; the two stay distinct.
        return secrets.contains(account) ? std::optional<QString>(secrets.value(account)) : std::nullopt;
    }
    bool writeSecret(const QString &account, const QString &secret) override
    {
        // QHash::insert replaces the value of an existing key, so saving twice for one account
        // leaves the later secret.
        secrets.insert(account, secret);
        return true;
    }
    bool deleteSecret(const QString &account) override
    {
        // Deleting an account that is not there counts as success too.
        secrets.remove(account);
        return true;
    }
    QHash<QString, QString> secrets;
};

} // namespace

using LoginWindowActions = LoginWindowFixture;

TEST_F(LoginWindowActions, TheLoginButtonRefusesUntilTheAgreementIsTicked)
{
    auto login = makeWindow();
    // Both login modes go through the same steps by pointer to member. All four fields are filled
    // in both passes, so the unticked agreement is what remains to refuse the login.
    for (auto enter : {&AFLoginWindowController::switchToSMSLogin, &AFLoginWindowController::switchToAccountLogin}) {
        (login.get()->*enter)();
        login->phoneField()->setText(QStringLiteral("13800000000"));
        login->smsCodeField()->setText(QStringLiteral("123456"));
        login->accountField()->setText(QStringLiteral("demo@example.com"));
        login->passwordField()->setText(QStringLiteral("halvern-demo"));
        login->loginButton()->click();
        // Checked straight after the click with no event loop in between: the refusal must come
        // synchronously, before any request is started.
        EXPECT_EQ(login->errorMessage(), QStringLiteral("请先阅读并同意用户协议"));
        EXPECT_TRUE(login->loginButton()->isEnabled());
        // The box blinks: its layer down to 0.3 and back to 1.
        platform::ui::Layer *box = platform::ui::Layer::of(login->agreementCheckbox());
        // The threshold is 0.9 rather than the low point of 0.3, because polling may miss the
        // bottom of the blink. Seeing the dip first matters: a box that had not begun to fade
        // would pass the wait for 1.0 at once.
        EXPECT_TRUE(tests::spinUntil([&] { return box->opacity() < 0.9; }));
        EXPECT_TRUE(tests::spinUntil([&] { return box->opacity() == 1.0; })) << "back to full opacity";
        // A QWidget holds one graphics effect at a time, so the blink must not leave one behind on
        // the box.
        EXPECT_EQ(login->agreementCheckbox()->graphicsEffect(), nullptr);
    }
    // Gives a wrongly sent request time to arrive. Without the wait, the zero counts could be read
    // before the request got there.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(requestCount(QStringLiteral("/login/sms")), 0);
    EXPECT_EQ(requestCount(QStringLiteral("/login/login")), 0);
}

TEST_F(LoginWindowActions, EmptyFieldsAreNamedAndNothingIsSent)
{
    auto login = makeWindow();
    // Ticked up front so that the agreement check passes and each row reaches the check of its
    // fields.
    login->agreementCheckbox()->setChecked(true);
    struct Row {
        const char *name;
        AFLoginWindowController::LoginMode mode;
        QString account, password, phone, code;
        bool getCode; // the get-code button instead of the login button
        QString message;
    };
    const QString phone = QStringLiteral("13800000000");
    // The "both empty" row fixes the order of the checks: with phone and code both missing, the
    // message is about the phone. The last row expects the same phone message from the get-code
    // button.
    const Row rows[] = {
        {"account empty", AFLoginWindowController::AccountMode, {}, QStringLiteral("pw"), {}, {}, false, QStringLiteral("请输入账号和密码")},
        {"password empty", AFLoginWindowController::AccountMode, QStringLiteral("demo"), {}, {}, {}, false, QStringLiteral("请输入账号和密码")},
        {"phone empty", AFLoginWindowController::SMSMode, {}, {}, {}, QStringLiteral("1234"), false, QStringLiteral("请输入正确的手机号")},
        {"code empty", AFLoginWindowController::SMSMode, {}, {}, phone, {}, false, QStringLiteral("请输入验证码")},
        {"both empty", AFLoginWindowController::SMSMode, {}, {}, {}, {}, false, QStringLiteral("请输入正确的手机号")},
        {"code request without phone", AFLoginWindowController::SMSMode, {}, {}, {}, {}, true, QStringLiteral("请输入正确的手机号")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.mode == AFLoginWindowController::AccountMode)
            login->switchToAccountLogin();
        else
            login->switchToSMSLogin();
        // One window serves all the rows, so every field is set each time, empty values included;
        // otherwise the phone number of "code empty" would still be there for "both empty".
        login->accountField()->setText(row.account);
        login->passwordField()->setText(row.password);
        login->phoneField()->setText(row.phone);
        login->smsCodeField()->setText(row.code);
        (row.getCode ? static_cast<QAbstractButton *>(login->getSMSButton()) : login->loginButton())->click();
        EXPECT_EQ(login->errorMessage(), row.message);
        EXPECT_TRUE(login->loginButton()->isEnabled());
        // Neither button may be left in its waiting state, since no answer will come to release
        // it.
        EXPECT_TRUE(login->getSMSButton()->isEnabled());
    }
    tests::spinFor(std::chrono::milliseconds(50));
    // The signing path is in the list as well, so a refused click must stop before asking for a
    // signature, not just before the login itself.
    for (const char *path : {"/login/sms", "/login/login", "/code/sms/mobile", "/login/getSign"})
        EXPECT_EQ(requestCount(QString::fromLatin1(path)), 0) << path;
}

TEST_F(LoginWindowActions, ALaterMessageIsNotHiddenByTheEarlierOnesTimer)
{
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };
    // A deque keeps references to its elements valid across push_back, so work that schedules more
    // work while it runs does not move the entry being run.
    std::deque<Pending> pending;
    // Takes the place of real delays: work is queued here and the test runs it by hand, in the
    // order it wants. Set before the window is made, so delays asked for during opening are caught
    // as well.
    AFAccountWindowsTestSeams::setLoginWindowScheduler(
        [&](std::chrono::milliseconds delay, std::function<void()> work) { pending.push_back({delay, std::move(work)}); });
    auto login = makeWindow();
    // Drops whatever opening the window queued, so that pending[0] below belongs to the first
    // message.
    pending.clear();

    login->showError(QStringLiteral("第一条"));
    login->showError(QStringLiteral("第二条")); // replaces the first before its 5 s are up
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].delay, std::chrono::seconds(5));
    pending[0].work(); // the first message's 5 s
    // The first timer has fired while the second message shows, and must leave it alone.
    EXPECT_EQ(login->errorMessage(), QStringLiteral("第二条"));
    pending[1].work(); // the second's
    EXPECT_TRUE(login->errorMessage().isEmpty());
    pending.clear();

    // The same message twice goes 5 s after its first showing.
    login->showError(QStringLiteral("同一条"));
    // Two entries are queued although the text is the same, and running the first is enough to
    // clear the line.
    login->showError(QStringLiteral("同一条"));
    ASSERT_EQ(pending.size(), 2u);
    pending[0].work();
    EXPECT_TRUE(login->errorMessage().isEmpty());
    pending.clear();

    // A message cleared by a mode change is not brought back or touched by its timer.
    login->showError(QStringLiteral("第三条"));
    login->switchToSMSLogin();
    login->showError(QStringLiteral("第四条"));
    // pending[0] is still the third message's work, queued before the mode change; it runs while
    // the fourth message shows.
    pending[0].work();
    EXPECT_EQ(login->errorMessage(), QStringLiteral("第四条"));
}

// Ticks are called by hand, so the test takes no real minute. The start shows 60, the next 59
// ticks show 59 down to 1, and the 60th restores the button, so 0 is not shown.
TEST_F(LoginWindowActions, TheCountdownRunsFromSixtyToOneThenEnablesTheButton)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->startSMSCountdown();
    AFTextButton *button = login->getSMSButton();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("60秒"));
    ASSERT_NE(login->smsCountdownTimer(), nullptr);
    EXPECT_EQ(login->smsCountdownTimer()->interval(), 1000);
    for (int left = 59; left >= 1; --left) {
        login->smsCountdownTick();
        // ASSERT stops at the first wrong number instead of reporting a failure for every tick
        // after it.
        ASSERT_EQ(button->text(), QStringLiteral("%1秒").arg(left));
        ASSERT_FALSE(button->isEnabled());
    }
    login->smsCountdownTick();
    EXPECT_EQ(button->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button->isEnabled());
    // A null timer is how the end of the countdown shows; while it ran, the pointer was set.
    EXPECT_EQ(login->smsCountdownTimer(), nullptr);
}

TEST_F(LoginWindowActions, DiallingCodesMapToTheCountrySentWithTheCodeRequest)
{
    // The last two rows cover the fallback: +7, and an empty code, both give CN.
    const std::pair<const char *, const char *> rows[] = {
        {"+86", "CN"}, {"+852", "HK"}, {"+853", "MO"}, {"+886", "TW"}, {"+1", "US"},
        {"+81", "JP"}, {"+82", "KR"},  {"+44", "GB"},  {"+7", "CN"},   {"", "CN"},
    };
    for (const auto &[code, country] : rows)
        EXPECT_EQ(AFLoginWindowController::countryForDiallingCode(QString::fromLatin1(code)), QString::fromLatin1(country))
            << code;
}

TEST_F(LoginWindowActions, SMSLoginAgainstTheStandInSavesTheAutomaticLoginAndCloses)
{
    auto login = makeWindow();
    NotificationCount logins(AFUserDidLoginNotification);
    login->switchToSMSLogin();
    // Calls the picker's delegate method directly with no picker, as if Hong Kong had been chosen.
    // The +852 must come out as HK in the code request checked below.
    login->countryCodeWindowControllerDidSelectCountry(nullptr, QStringLiteral("香港(中国)"), QStringLiteral("+852"));
    const QString mobile = standin::AuthStandin::demoUser().mobile;
    login->phoneField()->setText(mobile);
    login->getSMSButton()->click(); // needs no agreement
    // The waiting text is set before click() returns; the countdown text replaces it once the
    // request has succeeded.
    EXPECT_EQ(login->getSMSButton()->text(), QStringLiteral("发送中..."));
    ASSERT_TRUE(tests::spinUntil([&] { return login->getSMSButton()->text() == QStringLiteral("60秒"); }))
        << qPrintable(login->errorMessage());
    EXPECT_FALSE(login->getSMSButton()->isEnabled());
    EXPECT_EQ(auth().smsCountry(mobile), QStringLiteral("HK"));

    // The code is read back from the service, which issued it for this number in the request
    // above.
    login->smsCodeField()->setText(auth().smsCode(mobile));
    // click() emits clicked as a user's press does, whereas setChecked() emits just toggled.
    login->autoLoginCheckbox()->click();
    EXPECT_TRUE(login->rememberCheckbox()->isChecked()) << "automatic login ticks remember";
    login->agreementCheckbox()->setChecked(true);
    login->loginButton()->click();
    EXPECT_EQ(login->loginButton()->text(), QStringLiteral("登录中..."));
    EXPECT_FALSE(login->loginButton()->isEnabled());
    // The window going away marks the end of a successful login. If it stays, the error line is
    // printed as the reason.
    ASSERT_TRUE(tests::spinUntil([&] { return !login->window()->isVisible(); })) << qPrintable(login->errorMessage());
    // At least one, since the number of posts per login is not part of what is checked.
    EXPECT_GE(logins.count, 1);
    EXPECT_TRUE(AFAutoLoginManager::sharedManager()->hasValidAutoLoginInfo());
    EXPECT_EQ(auth().rejectedSignatures(), 0);
}

TEST_F(LoginWindowActions, AWrongSMSCodeShowsTheServiceMessageAndFreesTheButton)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->phoneField()->setText(standin::AuthStandin::demoUser().mobile);
    // No code was requested in this test, so this one cannot match an issued code.
    login->smsCodeField()->setText(QStringLiteral("000000"));
    login->agreementCheckbox()->setChecked(true);
    login->loginButton()->click();
    // The click disables the button before it returns, as the successful SMS login checks, so
    // finding it enabled again means the attempt has ended.
    ASSERT_TRUE(tests::spinUntil([&] { return login->loginButton()->isEnabled(); }));
    EXPECT_EQ(login->loginButton()->text(), QStringLiteral("登录"));
    EXPECT_FALSE(login->errorMessage().isEmpty());
    EXPECT_TRUE(login->window()->isVisible());
    EXPECT_FALSE(AFAutoLoginManager::sharedManager()->hasValidAutoLoginInfo());
}

TEST_F(LoginWindowActions, AFailedCodeRequestFreesTheButtonAtOnce)
{
    useBundle(false); // without libsigvexo the code request cannot be signed
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->phoneField()->setText(QStringLiteral("13800000000"));
    login->getSMSButton()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return login->getSMSButton()->isEnabled(); }));
    EXPECT_EQ(login->getSMSButton()->text(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(login->errorMessage().isEmpty());
    // The countdown must not have started: it would hold the button for 60 seconds after a request
    // that sent no code.
    EXPECT_EQ(login->smsCountdownTimer(), nullptr);
}

// A transport failure reaches the Chinese interface in Chinese.
using LoginWindowActionsOffline = OfflineLoginWindowFixture;
TEST_F(LoginWindowActionsOffline, ATransportFailureIsShownInChinese)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->phoneField()->setText(QStringLiteral("13800000000"));
    login->getSMSButton()->click();
    ASSERT_TRUE(tests::spinUntil([&] { return login->getSMSButton()->isEnabled(); }));
    // The whole sentence is compared here, unlike the signing failure above, where any non-empty
    // message will do.
    EXPECT_EQ(login->errorMessage(), QStringLiteral("未能连接到服务器。"));
}

TEST_F(LoginWindowActions, AccountLoginStoresOrClearsTheRememberedPassword)
{
    auto store = std::make_shared<MemorySecretStore>();
    AFAccountTestSeams::useSecretStore(store);
    const standin::AuthUser demo = standin::AuthStandin::demoUser();
    // The order matters: the first pass leaves a password in the shared store, so the second shows
    // that logging in with the box unticked removes it.
    for (bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remember" : "forget");
        // Starts each pass with new managers while the store keeps its contents, much like an
        // application restart.
        AFAccountTestSeams::restartSharedInstances();
        auto login = makeWindow();
        login->switchToAccountLogin();
        login->accountField()->setText(demo.account);
        login->passwordField()->setText(demo.password);
        // Set explicitly in both passes, because the second window may open with the box ticked
        // from the remembered login.
        login->rememberCheckbox()->setChecked(remember);
        login->agreementCheckbox()->setChecked(true);
        login->loginButton()->click();
        ASSERT_TRUE(tests::spinUntil([&] { return !login->window()->isVisible(); })) << qPrintable(login->errorMessage());
        auto credentials = AFCredentialManager::sharedManager();
        EXPECT_EQ(credentials->shouldRememberPassword(), remember);
        EXPECT_EQ(credentials->hasStoredCredentials(), remember);
        // QHash::value returns a null QString for a missing account, which compares equal to
        // QString(), so the forget pass holds once the entry is gone.
        EXPECT_EQ(store->secrets.value(demo.account), remember ? demo.password : QString());
    }
}

TEST_F(LoginWindowActions, RememberedCredentialsFillTheAccountForm)
{
    auto store = std::make_shared<MemorySecretStore>();
    AFAccountTestSeams::useSecretStore(store);
    auto credentials = AFCredentialManager::sharedManager();
    credentials->setRememberPassword(true);
    credentials->saveCredentialsWithAccount(QStringLiteral("someone"), QStringLiteral("secret-pw"));
    {
        // The inner scope destroys this window before the store is emptied, so the next window has
        // to load the credentials afresh.
        auto login = makeWindow();
        EXPECT_EQ(login->accountField()->text(), QStringLiteral("someone"));
        EXPECT_EQ(login->passwordField()->text(), QStringLiteral("secret-pw"));
        EXPECT_TRUE(login->rememberCheckbox()->isChecked());
    }
    // Only the account left (the password cannot be read): nothing is filled.
    store->secrets.clear();
    auto login = makeWindow();
    EXPECT_TRUE(login->accountField()->text().isEmpty());
    EXPECT_TRUE(login->passwordField()->text().isEmpty());
    // The box is unticked even though setRememberPassword(true) was called above: without a
    // readable password the form opens as if nothing were remembered.
    EXPECT_FALSE(login->rememberCheckbox()->isChecked());
}

TEST_F(LoginWindowActions, AutomaticLoginTicksRememberButUntickingLeavesIt)
{
    auto login = makeWindow();
    EXPECT_FALSE(login->rememberCheckbox()->isChecked());
    login->autoLoginCheckbox()->click();
    EXPECT_TRUE(login->rememberCheckbox()->isChecked());
    // The link runs one way: ticking automatic login ticks remember, but this second click clears
    // automatic login alone.
    login->autoLoginCheckbox()->click();
    EXPECT_FALSE(login->autoLoginCheckbox()->isChecked());
    EXPECT_TRUE(login->rememberCheckbox()->isChecked());
}

TEST_F(LoginWindowActions, AnyLoginNotificationClosesTheWindowAndSavesTheRecordOnlyWhenTicked)
{
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        // Both passes start without a record, so one found at the end was saved during that pass.
        AFAutoLoginManager::sharedManager()->clearAutoLoginInfo();
        auto user = std::make_shared<AFUserInfo>();
        user->setUserID(QStringLiteral("1001"));
        user->setCookie(QStringLiteral("UID=1001_A1_1; SEID=s; CID=c; KID=k;"));
        // The notification posted below carries no data, so the logged-in user has to be in the
        // authentication manager beforehand.
        AFAuthenticationManager::sharedManager()->setCurrentUser(user);
        auto login = makeWindow();
        login->switchToSMSLogin();
        login->autoLoginCheckbox()->setChecked(ticked);
        platform::NotificationCenter::defaultCenter().post(AFUserDidLoginNotification);
        ASSERT_TRUE(tests::spinUntil([&] { return !login->window()->isVisible(); }));
        EXPECT_EQ(AFAutoLoginManager::sharedManager()->hasValidAutoLoginInfo(), ticked);
    }
}

TEST_F(LoginWindowActions, LoginFailedNotificationsGoToTheErrorLineOrTheQRPicture)
{
    auto login = makeWindow();
    const QString name = QStringLiteral("AFUserLoginFailedNotification");
    platform::NotificationCenter::defaultCenter().post(name, nullptr, {{QStringLiteral("error"), QStringLiteral("服务器错误")}});
    EXPECT_TRUE(tests::spinUntil([&] { return login->errorMessage() == QStringLiteral("服务器错误"); }));
    // Posted without an "error" entry, so the general text for a failed login appears.
    platform::NotificationCenter::defaultCenter().post(name);
    EXPECT_TRUE(tests::spinUntil([&] { return login->errorMessage() == QStringLiteral("登录失败"); }));
    platform::NotificationCenter::defaultCenter().post(name, nullptr, {{QStringLiteral("error"), QStringLiteral("二维码已过期")}});
    EXPECT_TRUE(tests::spinUntil([&] { return login->qrPicture() == AFLoginWindowController::QRPicture::Expired; }));
    // The line still holds the previous message, which shows that the expired-code text went to
    // the QR picture instead of here.
    EXPECT_EQ(login->errorMessage(), QStringLiteral("登录失败"));
}

// An error object in the notification speaks through its description.
TEST_F(LoginWindowActions, LoginFailedNotificationsTakeAnErrorObjectsDescription)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    const QString name = QStringLiteral("AFUserLoginFailedNotification");
    struct Row {
        const char *label;
        QVariant error;
        QString shown;
    };
    // Covers the forms an error may take: a plain value, one wrapped in an optional, one with no
    // description, which falls back to the general text, and a dictionary read by its
    // NSLocalizedDescription key.
    const Row rows[] = {
        {"error value", QVariant::fromValue(platform::Error(QStringLiteral("LoginError"), 40101, QStringLiteral("账号已被冻结"))),
         QStringLiteral("账号已被冻结")},
        {"optional error",
         QVariant::fromValue(platform::OptionalError(platform::Error(QStringLiteral("SMSError"), 7, QStringLiteral("验证码错误")))),
         QStringLiteral("验证码错误")},
        {"error without description", QVariant::fromValue(platform::Error(QStringLiteral("LoginError"), 1)),
         QStringLiteral("登录失败")},
        {"error dictionary", QVariantMap{{QStringLiteral("NSLocalizedDescription"), QStringLiteral("服务暂不可用")}},
         QStringLiteral("服务暂不可用")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Empties the line so that a row cannot pass on the text left by the row before.
        login->clearError();
        platform::NotificationCenter::defaultCenter().post(name, nullptr, {{QStringLiteral("error"), row.error}});
        EXPECT_TRUE(tests::spinUntil([&] { return login->errorMessage() == row.shown; })) << qPrintable(login->errorMessage());
    }
}

TEST_F(LoginWindowActions, AgreementLinksAndTheHelpButtonOpenTheirPages)
{
    auto login = makeWindow();
    EXPECT_TRUE(login->agreementTextView()->text().contains(AFLoginWindowController::agreementURL().toString()));
    EXPECT_TRUE(login->agreementTextView()->text().contains(AFLoginWindowController::privacyURL().toString()));
    EXPECT_TRUE(login->textViewClickedOnLink(QStringLiteral("https://www.vexo.com/agreement.html")));
    EXPECT_TRUE(login->textViewClickedOnLink(QUrl(QStringLiteral("https://www.vexo.com/privacy.html"))));
    // A value that is neither a string nor a URL is refused and opens nothing, so it adds no entry
    // to openedURLs.
    EXPECT_FALSE(login->textViewClickedOnLink(42));
    // Emits the label's own signal, which tests that it is connected; the calls above went
    // straight to the handler.
    emit login->agreementTextView()->linkActivated(AFLoginWindowController::agreementURL().toString());
    login->switchToAccountLogin();
    login->forgetPasswordButton()->click();
    // Four pages: entries 0 and 1 from the direct calls, 2 from the label's signal, 3 from the
    // help button. An ASSERT, because the indexing below relies on the size.
    ASSERT_EQ(openedURLs.size(), 4);
    EXPECT_EQ(openedURLs[0], QUrl(QStringLiteral("https://www.vexo.com/agreement.html")));
    EXPECT_TRUE(openedURLs[2].path().endsWith(QStringLiteral("/agreement.html")));
    EXPECT_EQ(openedURLs[3], AFLoginWindowController::helpURL());
}
