/*
 * Checks that the user service keeps its current user, the stored AFUserInfo entry, the login and
 * logout notifications and its log lines in step. The fixture puts the process back to a fresh
 * install around each test and takes the shared service from there. A test then saves, logs in or
 * logs out, and compares what the service holds with the preferences and with what was posted. The
 * notification observer and the log capture have to exist before the action they watch. A new
 * launch is imitated by dropping the shared instances while the stored preferences stay.
 */
#include "model/AFUserInfo.h"
#include "account/AFUserServiceImpl.h"
#include "model/AFConstants.h"
#include "app/AFFeatureFlagManager.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "platform/test_seams.h"
#include "account/AFAccountTestSeams.h"

#include <gtest/gtest.h>

namespace {

platform::UserDefaults &prefs()
{
    return platform::UserDefaults::standardUserDefaults();
}

// Records the login and logout notifications.
struct SessionObserver {
    // The handlers capture this, so the observer has to stay at one address while it is
    // subscribed; the tests keep it as a plain local.
    SessionObserver()
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {AFUserDidLoginNotification, AFUserDidLogoutNotification}) {
            tokens << center.addObserver(name, nullptr, nullptr,
                                         [this](const platform::Notification &n) { received.append(n); });
        }
    }
    // Without the removal, a later post would call a handler whose object is gone, since the
    // notification center outlives the test.
    ~SessionObserver()
    {
        for (auto token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    QList<platform::NotificationCenter::Token> tokens;
    // Kept in order of arrival, with login and logout mixed, so a test checks both the count and
    // the name of the entry.
    QList<platform::Notification> received;
};

// The id is a QVariant because the tests use both text and qint64 identifiers. Without a name
// argument the user gets a null QString.
AFUserInfoPtr user(const QVariant &id, const QString &name = {})
{
    auto u = std::make_shared<AFUserInfo>();
    u->setUserID(id);
    u->setUserName(name);
    return u;
}

class UserServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::startFromFreshInstall();
        service = AFUserServiceImpl::sharedService();
    }
    // Resetting here as well keeps a user stored by the last test from reaching whatever runs next
    // in the same process.
    void TearDown() override { tests::startFromFreshInstall(); }

    // Drops the account and platform instances but leaves the stored preferences, so the service
    // returned here has to load its user from them. The member named service still points at the
    // earlier instance; check the returned one.
    std::shared_ptr<AFUserServiceImpl> relaunch()
    {
        AFAccountTestSeams::restartSharedInstances();
        platform::test_seams::restartSharedInstances();
        return AFUserServiceImpl::sharedService();
    }

    std::shared_ptr<AFUserServiceImpl> service;
};

TEST_F(UserServiceTest, IsLoggedInNeedsAnIdentifier)
{
    EXPECT_FALSE(service->isLoggedIn());
    service->setCurrentUser(user(QStringLiteral("")));
    EXPECT_FALSE(service->isLoggedIn());
    service->setCurrentUser(user(QStringLiteral("12345")));
    EXPECT_TRUE(service->isLoggedIn());
    // A number counts as an identifier too: after the text "12345", the qint64 7 also gives a
    // logged-in state, while the empty text above does not.
    service->setCurrentUser(user(QVariant(qint64(7))));
    EXPECT_TRUE(service->isLoggedIn());
}

// The save changes the object it is given: u1 comes in with an empty name and leaves with its id
// "u1" as the name. The same object then becomes the current user and travels in the notification.
TEST_F(UserServiceTest, ValidatingSaveFillsTheNameAndPostsTheUser)
{
    SessionObserver observer;
    tests::LogCapture log;
    const auto u1 = user(QStringLiteral("u1"), QStringLiteral(""));
    service->saveUserInfo(u1);
    EXPECT_EQ(service->getCurrentUser(), u1);
    EXPECT_EQ(u1->userName(), QStringLiteral("u1"));
    EXPECT_TRUE(prefs().hasKey(QStringLiteral("AFUserInfo")));
    // The entry lives under the literal key AFUserInfo, and the key held by the constant must stay
    // unused.
    EXPECT_FALSE(prefs().hasKey(AFUserDefaultsKeyUserInfo));
    ASSERT_EQ(observer.received.size(), 1);
    EXPECT_EQ(observer.received[0].name, AFUserDidLoginNotification);
    EXPECT_EQ(observer.received[0].userInfo.value(QStringLiteral("user")).value<AFUserInfoPtr>(), u1);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ AFUserService: 用户名为空，使用用户ID作为默认值")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ AFUserService: 用户信息已保存 (用户ID: u1)")));
}

TEST_F(UserServiceTest, SaveWithoutIdentifierDependsOnTheFlag)
{
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced);
        // SetUp ran once for the whole test, but the loop makes two passes, so each pass resets
        // the state itself and fetches the service again. The flag is set after the reset and
        // before the save.
        tests::startFromFreshInstall();
        service = AFUserServiceImpl::sharedService();
        AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureEnhancedUserService, enhanced ? 1 : 0);
        // Declared inside the loop so that each pass counts from zero; the second pass expects
        // exactly one notification.
        SessionObserver observer;
        tests::LogCapture log;
        const auto anonymous = user(QStringLiteral(""), QStringLiteral("n"));
        service->saveUserInfo(anonymous);
        if (enhanced) {
            EXPECT_TRUE(log.contains(QStringLiteral("❌ AFUserService: 用户ID不能为空")));
            EXPECT_TRUE(observer.received.isEmpty());
            EXPECT_EQ(service->currentUser(), nullptr);
            EXPECT_FALSE(prefs().hasKey(QStringLiteral("AFUserInfo")));
        } else {
            ASSERT_EQ(observer.received.size(), 1);
            // With the flag off the user without an id is kept, stored and announced, but the
            // notification carries no user. Listeners therefore cannot count on the "user" entry.
            EXPECT_TRUE(observer.received[0].userInfo.isEmpty());
            EXPECT_EQ(service->currentUser(), anonymous);
            EXPECT_TRUE(prefs().hasKey(QStringLiteral("AFUserInfo")));
        }
    }
}

TEST_F(UserServiceTest, ValidatingSaveRefusesNoUser)
{
    SessionObserver observer;
    tests::LogCapture log;
    service->saveUserInfo(nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ AFUserService: 尝试保存空的用户信息")));
    EXPECT_TRUE(observer.received.isEmpty());
}

// Saving null through the legacy path works as a removal, yet it still posts the login
// notification, not the logout one.
TEST_F(UserServiceTest, LegacySaveOfNoUserRemovesTheStoredOne)
{
    service->saveUserInfoLegacy(user(QStringLiteral("5"), QStringLiteral("n")));
    // Proves that there is an entry to remove; otherwise the check after the null save would pass
    // without showing anything.
    ASSERT_TRUE(prefs().hasKey(QStringLiteral("AFUserInfo")));
    SessionObserver observer;
    service->saveUserInfoLegacy(nullptr);
    EXPECT_FALSE(prefs().hasKey(QStringLiteral("AFUserInfo")));
    EXPECT_EQ(service->currentUser(), nullptr);
    ASSERT_EQ(observer.received.size(), 1);
    EXPECT_EQ(observer.received[0].name, AFUserDidLoginNotification);
}

TEST_F(UserServiceTest, ANewInstancePicksUpTheStoredUser)
{
    service->saveUserInfo(user(QVariant(qint64(321)), QStringLiteral("stored")));
    // Started before the relaunch because the stored user is loaded, and the log line written,
    // while the new instance is being made.
    tests::LogCapture log;
    const auto next = relaunch();
    ASSERT_NE(next->currentUser(), nullptr);
    EXPECT_EQ(next->currentUser()->userID(), QVariant(qint64(321)));
    EXPECT_EQ(next->currentUser()->userName(), QStringLiteral("stored"));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ AFUserService: 已加载用户数据 (用户ID: 321)")));
}

// Bytes that cannot be unarchived are deleted, while a value of another kind under the same key is
// ignored and left as it was. Neither case gives a current user.
TEST_F(UserServiceTest, UnreadableStoredUserIsRemovedOtherKindsAreLeft)
{
    prefs().setData(QByteArray("garbage that is no archive"), QStringLiteral("AFUserInfo"));
    tests::LogCapture log;
    auto next = relaunch();
    EXPECT_EQ(next->currentUser(), nullptr);
    EXPECT_FALSE(prefs().hasKey(QStringLiteral("AFUserInfo")));
    // The text stops after the colon, so the test does not depend on the wording of the error that
    // follows.
    EXPECT_TRUE(log.contains(QStringLiteral("❌ AFUserService: 加载用户数据失败: ")));

    prefs().setString(QStringLiteral("a string is not a user"), QStringLiteral("AFUserInfo"));
    next = relaunch();
    EXPECT_EQ(next->currentUser(), nullptr);
    EXPECT_EQ(prefs().stringForKey(QStringLiteral("AFUserInfo")), QStringLiteral("a string is not a user"));
}

TEST_F(UserServiceTest, PlaceholderLoginCompletesOnTheMainQueue)
{
    SessionObserver observer;
    tests::LogCapture log;
    bool done = false;
    bool success = false;
    bool onMain = false;
    service->loginWithCompletion([&](bool ok, std::optional<platform::Error> error) {
        done = true;
        success = ok && !error;
        onMain = platform::isMainThread();
    });
    EXPECT_FALSE(done); // never synchronously
    // The completion arrives through the main queue, so the test has to run the loop itself. Going
    // on without it would check results that were never set.
    ASSERT_TRUE(tests::spinUntil([&] { return done; }));
    EXPECT_TRUE(success);
    EXPECT_TRUE(onMain);
    ASSERT_NE(service->currentUser(), nullptr);
    // Compared in text form, so the check holds whether the id is kept as a number or as text.
    EXPECT_EQ(service->currentUser()->userIDString(), QStringLiteral("12345"));
    EXPECT_EQ(service->currentUser()->userName(), QStringLiteral("测试用户"));
    EXPECT_EQ(observer.received.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("✅ AFUserService: 登录完成，用户信息已保存")));
}

TEST_F(UserServiceTest, LogoutClearsAndPostsWithoutReason)
{
    service->saveUserInfo(user(QStringLiteral("1"), QStringLiteral("n")));
    SessionObserver observer;
    tests::LogCapture log;
    bool completed = false;
    // Unlike login, logout calls its completion before it returns, which is why the result is
    // checked on the next line without running the loop.
    service->logoutWithCompletion([&](bool ok) { completed = ok; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(service->currentUser(), nullptr);
    EXPECT_FALSE(prefs().hasKey(QStringLiteral("AFUserInfo")));
    ASSERT_EQ(observer.received.size(), 1);
    EXPECT_EQ(observer.received[0].name, AFUserDidLogoutNotification);
    EXPECT_FALSE(observer.received[0].userInfo.contains(QStringLiteral("reason")));
    EXPECT_TRUE(log.contains(QStringLiteral("🧹 AFUserService: 清除用户信息")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ AFUserService: 登出完成")));
    // By now no user is left, so this also covers a logout when nobody is logged in.
    service->logoutWithCompletion(nullptr); // no completion is fine
}

} // namespace
