// Hidden mode end to end against the stand-in service: the toggle's paths (no key, cancelled,
// wrong key, refused switch, entering, leaving), the refresh after login, and no secret in the log.
#include "tests/browser/drive_page_fixture.h"

#include "account/windows/AFSecurityVerifyWindowController.h"
#include "files/AFFileOperationManager.h"
#include "model/AFServiceHosts.h"
#include "platform/crypto.h"
#include "tests/app/log_capture.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_hidden.h"

#include <QLineEdit>
#include <QMenu>
#include <QLoggingCategory>

namespace {

using drivetest::DrivePageTest;
using namespace std::chrono_literals;

const QString kUser = QStringLiteral("1001");
// The characters + & = have a meaning in form-encoded text, while the plain k3y prefix survives
// percent-encoding and cannot occur in a hex digest.
const QString kKey = QStringLiteral("k3y-Secret+&=");

// The mode has two sides that the tests compare: flag() reads what the app believes,
// hidden().isShown() what the service holds. A refused or cancelled toggle must leave both off.
class HiddenModeTest : public DrivePageTest {
protected:
    standin::HiddenModeStandin &hidden() { return standin::hiddenModeStandin(service); }
    // Counts what the service has recorded since the last clearRequests(), so a test either clears
    // first and expects exact numbers, or saves the count and looks for growth.
    int count(const QString &role, const QString &path) const { return int(requests(role, path).size()); }
    int keyChecks() const { return count(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check")); }
    int switches() const { return count(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/hiddenswitch")); }
    bool flag() const { return AFDataCenter::sharedDataCenter()->isHiddenModeEnabled(); }

    // Waits for the settings refresh that opening the window starts.
    void openSynced()
    {
        open();
        ASSERT_TRUE(tests::spinUntil([&] { return count(QStringLiteral("proapi"), QStringLiteral("/os_mac/user/setting")) > 0; }));
        // The count only shows that the request went out. This pause gives the reply time to be
        // applied, so that it does not change the flag or the list in the middle of a test.
        tests::spinFor(50ms);
    }

    // Answers the security-key window: types `key` and confirms, or cancels when it is null.
    void answerKeyWindow(const QString &key)
    {
        // The callback returns false until the window is visible, and true once it has been
        // answered. It can run after this method has returned, so the key is captured by value.
        // Call this before hiddenMode().
        whenReady([key] {
            AFSecurityVerifyWindowController *controller = AFSecurityVerifyWindowController::current();
            if (!controller || !controller->window() || !controller->window()->isVisible())
                return false;
            // Tests for null, not for empty: QString() cancels, while an empty but non-null string
            // would be typed and confirmed.
            if (key.isNull()) {
                controller->cancelButtonClicked();
                return true;
            }
            controller->window()->findChild<QLineEdit *>()->setText(key);
            controller->confirmButtonClicked();
            return true;
        });
    }
};

TEST_F(HiddenModeTest, WithoutASecurityKeyTheNoticeOpensTheSafetySettings)
{
    openSynced();
    for (const char *button : {"取消", "立即设置"}) {
        SCOPED_TRACE(button);
        QStringList texts;
        answerAlert(QString::fromUtf8(button), &texts);
        drive().hiddenMode(nullptr);
        // There is no wait between the call and this check, so the notice has to be answered
        // before hiddenMode() returns.
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.first().startsWith(QStringLiteral("信息提示|您还没有设置安全密钥\n\n安全密钥是账号")));
    }
    // The list of opened pages is not cleared between the two rounds: cancelling adds nothing and
    // the second button adds one, which gives 1.
    ASSERT_EQ(openedURLs.size(), 1) << "only 立即设置 opens the page";
    EXPECT_EQ(openedURLs.first(), AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/setting/safe")));
    EXPECT_TRUE(openedURLs.first().toString().startsWith(service.baseUrl(QStringLiteral("site")).toString()));
    EXPECT_EQ(keyChecks(), 0);
    EXPECT_EQ(switches(), 0);
    EXPECT_FALSE(flag());
}

TEST_F(HiddenModeTest, EnteringPathsAndLeaving)
{
    // The key has to exist before the toggle is used, or hiddenMode() shows the notice about a
    // missing key instead of the key window.
    hidden().setSecurityKey(kUser, kKey);
    const QString secret = tree().addFile(QStringLiteral("0"), QStringLiteral("secret.txt"), 10, {}, true);
    tree().addFile(QStringLiteral("0"), QStringLiteral("plain.txt"), 10);
    openSynced();
    // Reads the rows afresh on each call, so it can serve as a condition while the list reloads.
    auto rowNames = [&] {
        QStringList names;
        for (const QVariant &row : drive().fileDataArray())
            names << row.toMap().value(QStringLiteral("name")).toString();
        return names;
    };
    EXPECT_FALSE(rowNames().contains(QStringLiteral("secret.txt")));

    struct Case {
        const char *name;
        QString typed;         // null: the key window is cancelled
        QString refusal;       // the service refuses the switch with this text
        QString alert;         // the error alert's text, empty for none
        int checks, switches;  // requests sent
    };
    // Each case gets one step further: cancelling sends nothing (0, 0), a wrong key stops after
    // the check (1, 0), and a refused switch has passed the check (1, 1).
    const Case cases[] = {
        {"cancelled", QString(), {}, {}, 0, 0},
        {"wrong key", QStringLiteral("wrong"), {}, QStringLiteral("错误|安全密钥错误"), 1, 0},
        {"switch refused", kKey, QStringLiteral("服务暂不可用"), QStringLiteral("错误|服务暂不可用"), 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        hidden().refuseSwitches(c.refusal);
        QStringList alerts;
        // The answers are set up before the toggle, since the windows they respond to appear
        // because of it.
        answerKeyWindow(c.typed);
        if (!c.alert.isEmpty())
            answerAlert(QStringLiteral("确定"), &alerts);
        drive().hiddenMode(nullptr);
        if (!c.alert.isEmpty()) {
            // The waiting answer writes into alerts, which lives only for this round, so the round
            // must not go on before the text has arrived.
            ASSERT_TRUE(tests::spinUntil([&] { return !alerts.isEmpty(); }));
        }
        // Gives a surplus request time to show up; without the pause, the expected zeros could
        // pass merely because they were checked too early.
        tests::spinFor(50ms);
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        EXPECT_EQ(keyChecks(), c.checks);
        EXPECT_EQ(switches(), c.switches);
        EXPECT_FALSE(flag());
        EXPECT_FALSE(hidden().isShown(kUser));
    }
    // The last case left the refusal in place, and the right key would run into it too.
    hidden().refuseSwitches({});

    // The right key: the service switches, the flag follows and the list shows hidden files.
    service.clearRequests();
    answerKeyWindow(kKey);
    drive().hiddenMode(nullptr);
    // Waits for the list as well as the flag, because the listing request examined below must have
    // been made in hidden mode.
    ASSERT_TRUE(tests::spinUntil([&] { return flag() && rowNames().contains(QStringLiteral("secret.txt")); }));
    EXPECT_TRUE(hidden().isShown(kUser));
    snapshot(QStringLiteral("drivepage-hidden-mode"));
    const auto check = requests(QStringLiteral("passport"), QStringLiteral("/app/1.0/os_mac/21.6.0/user/security_key_check"));
    ASSERT_EQ(check.size(), 1);
    EXPECT_FALSE(QString::fromUtf8(check.first().body).contains(QStringLiteral("k3y"))) << "only the digest is sent";
    const auto listed = requests(QStringLiteral("webapi"), QStringLiteral("/files"));
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.last().queryValue(QStringLiteral("hidden")), QStringLiteral("1"));
    std::unique_ptr<QMenu> menu(drive().buildMoreMenu());
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("退出隐藏模式"));

    // Leaving asks for no key.
    service.clearRequests();
    drive().hiddenMode(nullptr);
    // A list that is empty during a reload lacks secret.txt too; requiring rows makes sure that
    // the new listing, with plain.txt, has arrived.
    ASSERT_TRUE(tests::spinUntil([&] { return !flag() && !rowNames().contains(QStringLiteral("secret.txt")) && !rowNames().isEmpty(); }));
    EXPECT_EQ(keyChecks(), 0);
    EXPECT_FALSE(hidden().isShown(kUser));
    EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/hiddenswitch")).last().queryValue(QStringLiteral("show")),
              QStringLiteral("0"));
    Q_UNUSED(secret);
}

TEST_F(HiddenModeTest, RefreshFollowsTheServiceAndReloadsOnlyOnADifference)
{
    hidden().setSecurityKey(kUser, kKey);
    openSynced();
    EXPECT_FALSE(flag());
    // The order matters, as each case starts from the flag the previous one left: off to off, off
    // to on, on to on, on to off. Only the second and fourth are a difference, so only they
    // reload.
    const struct {
        const char *name;
        bool serviceShows;
        bool reloads;
    } cases[] = {{"both off", false, false}, {"the service turned it on", true, true}, {"both on", true, false},
                 {"the service turned it off", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hidden().setShown(kUser, c.serviceShows);
        const int settings = count(QStringLiteral("proapi"), QStringLiteral("/os_mac/user/setting"));
        const int before = listings();
        drive().updateHiddenModeSetting();
        ASSERT_TRUE(tests::spinUntil([&] { return count(QStringLiteral("proapi"), QStringLiteral("/os_mac/user/setting")) > settings; }));
        // When the flag already matches, this passes at once; the later pause is then what gives
        // an unwanted reload the chance to appear.
        ASSERT_TRUE(tests::spinUntil([&] { return flag() == c.serviceShows; }));
        if (c.reloads) {
            ASSERT_TRUE(tests::spinUntil([&] { return listings() > before; }));
        }
        tests::spinFor(50ms);
        EXPECT_EQ(listings() > before, c.reloads);
        QString securityFlag;
        AFDataCenter::sharedDataCenter()->getHiddenModeSetting(&securityFlag, nullptr);
        // Stays "1" in all four cases: it follows from the key set at the start, not from whether
        // hidden files are shown.
        EXPECT_EQ(securityFlag, QStringLiteral("1"));
    }
}

TEST_F(HiddenModeTest, KeyDigestTokenAndCookiesStayOutOfTheLog)
{
    // Turns on debug messages for all categories, so that the search for secrets covers the most
    // detailed output. The capture starts before the window opens and thus includes its first
    // requests.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    hidden().setSecurityKey(kUser, kKey);
    tests::LogCapture log;
    openSynced();
    answerKeyWindow(kKey);
    drive().hiddenMode(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return flag(); }));
    drive().hiddenMode(nullptr);
    ASSERT_TRUE(tests::spinUntil([&] { return !flag(); }));
    QLoggingCategory::setFilterRules(QString());
    const QString digest = platform::crypto::md5Hex(kKey.toUtf8());
    const auto switched = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/hiddenswitch"));
    QString token;
    // Not every switch request needs to carry a token, so empty values are skipped and the last
    // non-empty one is kept.
    for (const auto &request : switched)
        if (!request.queryValue(QStringLiteral("safe_pwd")).isEmpty())
            token = request.queryValue(QStringLiteral("safe_pwd"));
    ASSERT_FALSE(token.isEmpty());
    const QString cookie = AFDataCenter::sharedDataCenter()->currentUser()->cookie();
    // Takes the text after "SEID=" up to the next semicolon: "A=1; SEID=abc; B=2" gives "abc; B=2"
    // and then "abc".
    const QString seid = cookie.section(QStringLiteral("SEID="), 1).section(QLatin1Char(';'), 0, 0);
    ASSERT_FALSE(seid.isEmpty());
    // These two positive checks show that the capture works; an empty log would pass the search
    // for secrets without proving anything.
    EXPECT_TRUE(log.contains(QStringLiteral("[隐藏模式] 成功进入隐藏模式")));
    EXPECT_TRUE(log.contains(QStringLiteral("hiddenswitch"))) << "the requests themselves are in the log";
    for (const QString &secret : {kKey, digest, token, seid})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(HiddenModeTest, RequestsRefuseWithoutAUserOrAKey)
{
    openSynced();
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    // Each stays empty until its callback delivers an error. As nothing spins before the
    // assertion, it also requires that the refusals arrive during the calls themselves.
    std::optional<platform::Error> settingError, switchError, keyError;
    AFFileOperationManager::sharedManager()->getUserSetting(
        [&](const QString &, qint64, const platform::OptionalError &error) { settingError = error; });
    AFFileOperationManager::sharedManager()->switchHiddenMode(
        true, QStringLiteral("t"), [&](bool, const platform::OptionalError &error) { switchError = error; });
    // No user is set here either, yet the empty key is the error expected.
    AFFileOperationManager::sharedManager()->verifySecurityPassword(
        QString(), [&](const QString &, const platform::OptionalError &error) { keyError = error; });
    ASSERT_TRUE(settingError && switchError && keyError);
    EXPECT_EQ(settingError->localizedDescription, QStringLiteral("用户未登录"));
    EXPECT_EQ(switchError->localizedDescription, QStringLiteral("用户未登录"));
    EXPECT_EQ(keyError->localizedDescription, QStringLiteral("安全密钥不能为空"));
    tests::spinFor(30ms);
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(keyChecks() + switches(), 0);
}

} // namespace
