#include "tests/app_windows/delegate_fixture.h"

#include "account/windows/AFLoginWindowController.h"
#include "model/AFConstants.h"
#include "mainwindow/AFMainWindowController.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/single_instance.h"
#include "platform/user_defaults.h"
#include "settings/windows/AFUpgradeWindowController.h"
#include "transfer/AFTaskListFile.h"
#include "transfer/AFTransferManager.h"
#include "tests/support/refusing_port.h"

#include <QFile>

using tests::DelegateFixture;
using tests::spinFor;
using tests::spinUntil;

namespace {

// Has to match the key the delegate itself writes, because cases both seed this date and read it
// back.
const QString kLastUpdatePromptDate = QStringLiteral("LastUpdatePromptDate");

// Posts with no sender, so only observers that accept a notification from any object are reached.
void post(const QString &name, const QVariantMap &userInfo = {})
{
    platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

} // namespace

// ---- the launch-time upgrade checks ------------------------------------------------------------

struct UpgradeCase {
    // Also becomes the suffix of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *label;
    // The table relies on 9.0.0 being newer than the running version and 1.0.0 not being newer.
    const char *offeredVersion;
    // Type 2 forces the upgrade, but only together with a newer version; type 0 is the one that
    // allows a daily prompt window.
    qint64 upgradeType;
    // When true the test returns early, so expectDailyPromptWindow is not read for that row.
    bool expectForcedWindowOnly;
    // Raises the expected request count from 2 to 3, since an opened update window asks for the
    // version itself.
    bool expectDailyPromptWindow;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type;
// without it a failure prints the raw bytes of the struct.
void PrintTo(const UpgradeCase &c, std::ostream *os) { *os << c.label; }

class AppDelegateUpgradeTypes : public DelegateFixture, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(AppDelegateUpgradeTypes, LaunchShowsWhatTheTypeAsksFor)
{
    const UpgradeCase c = GetParam();
    // Must come before the launch, whose first check already reads the offer.
    offerVersion(QString::fromLatin1(c.offeredVersion), c.upgradeType);
    ASSERT_TRUE(launchAndWaitForChecks());
    // Let the window creations queued by the answers run.
    spinFor(std::chrono::milliseconds(100));

    // A stored date marks a prompt that opened a window; a fresh install starts with none.
    const bool dated = platform::UserDefaults::standardUserDefaults().dateForKey(kLastUpdatePromptDate).isValid();
    if (c.expectForcedWindowOnly) {
        ASSERT_NE(delegate->upgradeWindowController(), nullptr);
        EXPECT_TRUE(delegate->upgradeWindowController()->window()->isVisible());
        // The flag tells that a forced upgrade was found, not that a check ran: in the other rows
        // the check finishes too and the flag stays false.
        EXPECT_TRUE(delegate->hasCheckedForceUpgrade());
        // Past the moment the daily prompt would have asked: nothing else happened.
        spinFor(std::chrono::milliseconds(2500));
        EXPECT_EQ(delegate->loginWindowController(), nullptr);
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        // The launch check and the update window's own check; no daily prompt.
        EXPECT_EQ(versionRequests(), 2);
        EXPECT_FALSE(dated);
        // The counts below assume a login window and a daily prompt, and a forced upgrade reaches
        // neither.
        return;
    }
    EXPECT_FALSE(delegate->hasCheckedForceUpgrade());
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() != nullptr; }));
    EXPECT_TRUE(delegate->loginWindowController()->window()->isVisible());
    // The launch check, the daily prompt and, when a window opened, its own check.
    const int expected = c.expectDailyPromptWindow ? 3 : 2;
    // The result of the wait is ignored on purpose: the equality after it reports a shortfall with
    // both numbers and also catches a request too many.
    spinUntil([&] { return versionRequests() >= expected; }, std::chrono::seconds(3));
    EXPECT_EQ(versionRequests(), expected);
    // Even a newer version of type 0 opens nothing here, because the login window is already up.
    EXPECT_EQ(delegate->upgradeWindowController() != nullptr, c.expectDailyPromptWindow);
    // The date is written only when a window opens, so a suppressed prompt does not use up the
    // day.
    EXPECT_EQ(dated, c.expectDailyPromptWindow);
}

// The rows run under names such as
// Table/AppDelegateUpgradeTypes.LaunchShowsWhatTheTypeAsksFor/forced. The row forcedButNotNewer
// keeps type 2 but offers 1.0.0, so it must launch like an ordinary one with 2 requests.
INSTANTIATE_TEST_SUITE_P(
    Table, AppDelegateUpgradeTypes,
    ::testing::Values(UpgradeCase{"forced", "9.0.0", 2, true, false}, UpgradeCase{"normalNotOverTheLoginWindow", "9.0.0", 0, false, false},
                      UpgradeCase{"manualOnly", "9.0.0", 1, false, false},
                      UpgradeCase{"otherType", "9.0.0", 5, false, false},
                      UpgradeCase{"forcedButNotNewer", "1.0.0", 2, false, false}),
    [](const auto &info) { return std::string(info.param.label); });

// An unreachable version service must count as "no forced upgrade", or a network failure would
// keep the user from logging in.
TEST_F(DelegateFixture, AppDelegateUpgradeCheckFailureStillShowsLoginWindow)
{
    // A port that refuses connections: the version check fails at once.
    const tests::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    qputenv("HALVERN_HOST_VERSION", dead.url().toUtf8());
    // Starts as true, so finding false later also proves that the signal arrived.
    bool forced = true;
    QObject::connect(delegate.get(), &AFAppDelegate::forceUpgradeCheckFinished, [&](bool f) { forced = f; });
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() != nullptr; }));
    EXPECT_FALSE(forced);
    EXPECT_EQ(delegate->upgradeWindowController(), nullptr);
}

struct DailyPromptCase {
    const char *label;
    // 23 and 25 lie on either side of one day.
    int hoursSinceLastPrompt;
    qint64 upgradeType;
    // False means the stored date alone stops the prompt, before anything is sent.
    bool expectRequest;
    // Needs expectRequest as well: the window depends on the type in the answer.
    bool expectWindow;
};
void PrintTo(const DailyPromptCase &c, std::ostream *os) { *os << c.label; }

class AppDelegateDailyPrompt : public DelegateFixture, public ::testing::WithParamInterface<DailyPromptCase> {};

// Calls the daily check directly, without a launch. No launch check adds to the request count and
// no login window is up, which is why type 0 opens a window here and not in the launch table.
TEST_P(AppDelegateDailyPrompt, PromptsAtMostOnceADay)
{
    const DailyPromptCase c = GetParam();
    offerVersion(QStringLiteral("9.0.0"), c.upgradeType);
    // For 25 hours this is 90000 seconds back.
    const QDateTime last = QDateTime::currentDateTime().addSecs(-3600 * c.hoursSinceLastPrompt);
    platform::UserDefaults::standardUserDefaults().setDate(last, kLastUpdatePromptDate);

    bool finished = false;
    // Connected before the call, so an answer given during the call is seen too.
    QObject::connect(delegate.get(), &AFAppDelegate::autoUpgradeCheckFinished, [&] { finished = true; });
    delegate->checkForAutoUpgrade();
    ASSERT_TRUE(spinUntil([&] { return finished; }));

    // The prompt's check, and the window's own check when it opened.
    const int expected = (c.expectRequest ? 1 : 0) + (c.expectWindow ? 1 : 0);
    // With 0 expected the condition holds from the start; the finished signal awaited above is
    // what gives a count of 0 its meaning.
    spinUntil([&] { return versionRequests() >= expected; }, std::chrono::seconds(3));
    EXPECT_EQ(versionRequests(), expected);
    EXPECT_EQ(delegate->upgradeWindowController() != nullptr, c.expectWindow);
    const QDateTime stored = platform::UserDefaults::standardUserDefaults().dateForKey(kLastUpdatePromptDate);
    if (c.expectWindow) {
        // The new date is close to now, about 25 hours after the old one, so a margin of one hour
        // proves the renewal without depending on the exact clock.
        EXPECT_GT(stored, last.addSecs(3600));
    } else {
        // Compared in whole seconds, so fractions lost in storage do not matter.
        EXPECT_EQ(stored.toSecsSinceEpoch(), last.toSecsSinceEpoch());
    }
}

// Expected requests are 0 for h23, 1 + 1 = 2 for h25Normal and 1 + 0 = 1 for h25ManualOnly, where
// the answer is fetched but opens nothing.
INSTANTIATE_TEST_SUITE_P(Table, AppDelegateDailyPrompt,
                         ::testing::Values(DailyPromptCase{"h23", 23, 0, false, false},
                                           DailyPromptCase{"h25Normal", 25, 0, true, true},
                                           DailyPromptCase{"h25ManualOnly", 25, 1, true, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- window switching ----------------------------------------------------------------------------

TEST_F(DelegateFixture, AppDelegateShowMainWindowWhileVisibleMakesNoSecondController)
{
    // Normally a launch step; this case skips the launch and with it the upgrade checks.
    delegate->setupApplicationMenu();
    delegate->showLoginWindow();
    delegate->showMainWindow();
    // Kept to compare identity later: a second controller would have another address.
    AFMainWindowController *first = delegate->mainWindowController();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isWindowVisible());
    EXPECT_EQ(delegate->loginWindowController(), nullptr);

    // A login window opened meanwhile is closed by the second call; the controller stays.
    delegate->showLoginWindow();
    // Turns null by itself once the controller is deleted, which the last check of this case
    // relies on.
    QPointer<AFLoginWindowController> login = delegate->loginWindowController();
    delegate->showMainWindow();
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() == nullptr; }));
    EXPECT_EQ(delegate->mainWindowController(), first);
    EXPECT_TRUE(first->isWindowVisible());
    EXPECT_TRUE(!login || !login->window() || !login->window()->isVisible());
}

struct LogoutCase {
    const char *label;
    // Null leaves the reason key out altogether, so the second logout looks like the first.
    const char *reason;
    // Covers the login mode only. The expiry message follows from having a reason:
    // chat_cookie_expired shows the message but does not switch.
    bool switchesToQRCode;
};
void PrintTo(const LogoutCase &c, std::ostream *os) { *os << c.label; }

class AppDelegateLogoutReasons : public DelegateFixture, public ::testing::WithParamInterface<LogoutCase> {};

// Goes from login window to main window and back, then posts a second logout while the login
// window is already open. That second post must update the existing window.
TEST_P(AppDelegateLogoutReasons, SwitchesToQRCodeOnlyForSessionEndings)
{
    const LogoutCase c = GetParam();
    ASSERT_TRUE(launchAndWaitForChecks());
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() != nullptr; }));

    post(AFUserDidLoginNotification);
    // The main window has to be up first, or the logout would have nothing to replace.
    ASSERT_TRUE(spinUntil([&] { return delegate->mainWindowController() && delegate->mainWindowController()->isWindowVisible(); }));

    // The request client posts the logout twice: first without a reason, then with one. In
    // between the user has moved the login window to SMS.
    post(AFUserDidLogoutNotification);
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() != nullptr; }));
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    // Leaves QR code mode, so that a switch back can be observed and a reason that must not switch
    // has a different mode to preserve.
    delegate->loginWindowController()->switchToSMSLogin();

    QVariantMap info;
    if (c.reason)
        info.insert(QStringLiteral("reason"), QString::fromLatin1(c.reason));
    post(AFUserDidLogoutNotification, info);
    if (c.switchesToQRCode) {
        // Polled, because the switch comes about half a second after the notification.
        ASSERT_TRUE(spinUntil([&] {
            return delegate->loginWindowController()->currentMode() == AFLoginWindowController::QRCodeMode;
        }));
    } else {
        spinFor(std::chrono::milliseconds(900)); // past the half second of the switch
        EXPECT_EQ(delegate->loginWindowController()->currentMode(), AFLoginWindowController::SMSMode);
    }
    // A session the service ended says so; a logout without a reason says nothing.
    if (c.reason) {
        ASSERT_TRUE(spinUntil([&] { return !delegate->loginWindowController()->errorMessage().isEmpty(); }));
        EXPECT_EQ(delegate->loginWindowController()->errorMessage(), QStringLiteral("登录已过期，请重新登录"));
    } else {
        EXPECT_TRUE(delegate->loginWindowController()->errorMessage().isEmpty());
    }
    EXPECT_TRUE(delegate->loginWindowController()->window()->isVisible());
    // The switches never left the application without a window.
    EXPECT_FALSE(exitCode.has_value());
    // Closing the last window quits, so a moment without windows would queue a termination; the
    // exit code alone would miss one that has not run yet.
    EXPECT_FALSE(delegate->isTerminationQueued());
}

// For chatCookieExpired the test waits 900 ms, still finds SMSMode and then expects the message;
// for noReason the mode stays as well and the message stays empty.
INSTANTIATE_TEST_SUITE_P(Table, AppDelegateLogoutReasons,
                         ::testing::Values(LogoutCase{"cookieExpired", "cookie_expired", true},
                                           LogoutCase{"sessionInvalid", "session_invalid", true},
                                           LogoutCase{"webviewCookieExpired", "webview_cookie_expired", true},
                                           LogoutCase{"sessionExpired", "session_expired", true},
                                           LogoutCase{"chatCookieExpired", "chat_cookie_expired", false},
                                           LogoutCase{"noReason", nullptr, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// Session expiry has its own notification and carries no reason, yet must end in QR code mode with
// the same message as a logout that has one.
TEST_F(DelegateFixture, AppDelegateSessionExpiryShowsLoginWithMessage)
{
    delegate->applicationDidFinishLaunching();
    delegate->showMainWindow();
    post(AFUserSessionExpiredNotification);
    // Waits for the message as well as the controller, since the window may exist before its text
    // is set.
    ASSERT_TRUE(spinUntil([&] {
        return delegate->loginWindowController() && !delegate->loginWindowController()->errorMessage().isEmpty();
    }));
    EXPECT_EQ(delegate->loginWindowController()->errorMessage(), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_EQ(delegate->loginWindowController()->currentMode(), AFLoginWindowController::QRCodeMode);
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    EXPECT_FALSE(delegate->isTerminationQueued());
}

// Nobody has logged in, so closing the login window leaves no window open. The quit ends in the
// fixture's exit handler, which records 0 while the test process goes on.
TEST_F(DelegateFixture, AppDelegateClosingTheLastWindowQuits)
{
    ASSERT_TRUE(launchAndWaitForChecks());
    ASSERT_TRUE(spinUntil([&] { return delegate->loginWindowController() != nullptr; }));
    delegate->loginWindowController()->window()->close();
    ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
}

// ---- quit ------------------------------------------------------------------------------------------

TEST_F(DelegateFixture, AppDelegateQuitLeavesPausedTaskListOnDisk)
{
    ASSERT_TRUE(delegate->applicationWillFinishLaunching());
    ASSERT_TRUE(launchAndWaitForChecks());
    const auto manager = AFTransferManager::sharedManager();
    auto task = AFTransferTask::downloadTask(QStringLiteral("movie.mkv"), QStringLiteral("http://127.0.0.1/x"),
                                             QStringLiteral("/tmp/movie.mkv"));
    // Started and never paused by the test, so a saved status of Paused comes from the quit.
    task->start();
    manager->addTask(task);
    const QString lockPath = platform::singleInstanceLockPath();
    // Checked before the quit, so that the missing file afterwards shows that quitting removed it.
    ASSERT_TRUE(QFile::exists(lockPath));

    bool forceStatePosted = false;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The lambda refers to a local flag; the guard is declared after that flag and so is destroyed
    // before it.
    platform::ObserverGuard guard(center, center.addObserver(AFForceStateAllDownloadTasks, nullptr, nullptr,
                                                             [&](const platform::Notification &) { forceStatePosted = true; }));
    delegate->terminate();
    // The exit code marks the end of the quit sequence, so the lock and the task file can be
    // examined from here on.
    ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }));
    EXPECT_TRUE(forceStatePosted);
    EXPECT_FALSE(QFile::exists(lockPath));

    // Read the file as the process leaves it, without waiting for anything.
    QFile file(manager->tasksFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto list = AFTaskListFile::decode(file.readAll()).tasks;
    // Stops the case when the file cannot be decoded, before the list is dereferenced.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    const auto saved = list->first();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->taskID(), task->taskID());
    EXPECT_EQ(saved->status(), AFTransferTask::Paused);
}

// ---- restoration -----------------------------------------------------------------------------------

TEST_F(DelegateFixture, AppDelegateRestorationAnswersFromExistingControllersOnly)
{
    struct Row {
        const char *identifier;
        bool withControllers;
        int expectedCode; // 0: a window
    };
    // The rows without controllers must come first, because controllers stay once created.
    // MainWindow, for example, gives 1001 in the first row and a window in the fourth, while an
    // unknown identifier gives 1000 either way.
    const Row rows[] = {{"MainWindow", false, 1001}, {"LoginWindow", false, 1002}, {"Preferences", false, 1000},
                        {"MainWindow", true, 0},     {"LoginWindow", true, 0},     {"Other", true, 1000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.identifier) + (row.withControllers ? " with" : " without"));
        if (row.withControllers && !delegate->mainWindowController()) {
            // The main window goes first: showing it closes an open login window, so the reverse
            // order would leave the LoginWindow row without a controller.
            delegate->showMainWindow();
            delegate->showLoginWindow();
        }
        int calls = 0;
        QWidget *window = nullptr;
        platform::OptionalError error;
        AFAppDelegate::restoreWindowWithIdentifier(QString::fromLatin1(row.identifier),
                                                   [&](QWidget *w, const platform::OptionalError &e) {
                                                       ++calls;
                                                       window = w;
                                                       error = e;
                                                   });
        // Checked without spinning, so the callback must have run exactly once before the call
        // returned.
        EXPECT_EQ(calls, 1);
        if (row.expectedCode == 0) {
            EXPECT_NE(window, nullptr);
            EXPECT_FALSE(error.has_value());
        } else {
            EXPECT_EQ(window, nullptr);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->domain, QStringLiteral("com.vexo.Halvern-MacOS"));
            EXPECT_EQ(error->code, row.expectedCode);
        }
    }
}
