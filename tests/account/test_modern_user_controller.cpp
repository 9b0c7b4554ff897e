/*
 * Drives the user controller with either strict mocks or the real services behind it. Registration
 * in the shared dependency container comes first, then viewDidLoad, which is where the controller
 * looks its services up; after that the tests call its login, logout and refresh handlers. The
 * handlers report their outcome in the log, so a captured log is compared with the expected lines.
 * Feature flags switch the user-service calls and the file refresh on and off.
 */
#include "account/AFModernUserController.h"
#include "model/AFUserInfo.h"
#include "model/AFUserService.h"
#include "account/AFUserServiceImpl.h"
#include "model/AFConstants.h"
#include "app/AFDependencyContainer.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFFileNode.h"
#include "model/AFFileService.h"
#include "files/AFFileServiceImpl.h"
#include "tests/app/fresh_state.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::_;

class MockUserService : public AFUserService {
public:
    MOCK_METHOD(void, saveUserInfo, (const UserPtr &), (override));
    MOCK_METHOD(void, clearUserInfo, (), (override));
    MOCK_METHOD(UserPtr, getCurrentUser, (), (const, override));
    MOCK_METHOD(void, loginWithCompletion, (LoginCompletion), (override));
    MOCK_METHOD(void, logoutWithCompletion, (LogoutCompletion), (override));
    MOCK_METHOD(UserPtr, currentUser, (), (const, override));
    MOCK_METHOD(void, setCurrentUser, (const UserPtr &), (override));
    MOCK_METHOD(bool, isLoggedIn, (), (const, override));
};

class MockFileService : public AFFileService {
public:
    MOCK_METHOD(NodeList, filesInDirectory, (const QString &), (const, override));
    MOCK_METHOD(void, updateFiles, (const NodeList &, const QString &), (override));
    MOCK_METHOD(NodePtr, fileWithID, (const QString &), (const, override));
    MOCK_METHOD(void, addFile, (const NodePtr &), (override));
    MOCK_METHOD(void, removeFileWithID, (const QString &), (override));
    MOCK_METHOD(void, clearAllFiles, (), (override));
    MOCK_METHOD(void, getUserFilesWithCompletion, (FilesCompletion), (override));
    MOCK_METHOD(QString, cloudDownloadDirectoryID, (), (const, override));
    MOCK_METHOD(void, setCloudDownloadDirectoryID, (const QString &), (override));
};

class ModernUserControllerTest : public ::testing::Test {
protected:
    void SetUp() override { tests::startFromFreshInstall(); }
    void TearDown() override { tests::startFromFreshInstall(); }

    // Has to run before viewDidLoad. A test that skips it works with an empty container, because
    // the fresh install in SetUp leaves neither service registered.
    void registerMocks()
    {
        const auto container = AFDependencyContainer::sharedContainer();
        container->registerProtocol<AFUserService>(AFUserService::protocolName(), users);
        container->registerProtocol<AFFileService>(AFFileService::protocolName(), files);
    }

    // Strict, so that a call without a matching expectation fails the test; that is how the tests
    // prove that a service was left alone.
    std::shared_ptr<MockUserService> users = std::make_shared<::testing::StrictMock<MockUserService>>();
    std::shared_ptr<MockFileService> files = std::make_shared<::testing::StrictMock<MockFileService>>();
};

TEST_F(ModernUserControllerTest, ConfiguresFromTheContainer)
{
    registerMocks();
    // Started before viewDidLoad, since the line checked below is written while the controller
    // configures itself.
    tests::LogCapture log;
    AFModernUserController controller;
    controller.viewDidLoad();
    EXPECT_EQ(controller.userService(), users);
    EXPECT_EQ(controller.fileService(), files);
    EXPECT_EQ(controller.featureManager(), AFFeatureFlagManager::sharedManager());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ 现代化控制器已配置，使用解耦后的服务架构")));
}

TEST_F(ModernUserControllerTest, UnregisteredServicesLeaveThePropertiesEmpty)
{
    AFModernUserController controller;
    controller.viewDidLoad();
    EXPECT_EQ(controller.userService(), nullptr);
    EXPECT_EQ(controller.fileService(), nullptr);
    // Nothing to call: these do nothing rather than crash.
    controller.handleUserLogin();
    controller.handleUserLogout();
    controller.refreshUserProfile();
    controller.refreshUserFiles();
}

TEST_F(ModernUserControllerTest, WithTheFlagOffItOnlyLogs)
{
    registerMocks(); // strict mocks: any call fails the test
    AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureEnhancedUserService, 0);
    AFModernUserController controller;
    controller.viewDidLoad();
    tests::LogCapture log;
    controller.handleUserLogin();
    controller.handleUserLogout();
    controller.refreshUserProfile();
    // Gives work that a handler might have posted to the main loop a chance to run, so a late call
    // to a mock would still be caught.
    tests::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ 增强用户服务未启用，使用传统登录流程")));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ 增强用户服务未启用，使用传统登出流程")));
    // Two of the three lines are the login and logout lines above; the third comes from
    // refreshUserProfile.
    EXPECT_EQ(log.count(QStringLiteral("⚠️ 增强用户服务未启用")), 3);
}

TEST_F(ModernUserControllerTest, LoginRefreshesProfileAndFilesThroughTheRealServices)
{
    const auto container = AFDependencyContainer::sharedContainer();
    const auto fileService = AFFileServiceImpl::sharedService();
    container->registerProtocol<AFUserService>(AFUserService::protocolName(), AFUserServiceImpl::sharedService());
    container->registerProtocol<AFFileService>(AFFileService::protocolName(), fileService);
    // Two files in directory 0 are the source of the count of 2 in the log lines below.
    fileService->updateFiles({AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("a")),
                              AFFileNode::create(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("b"))},
                             QStringLiteral("0"));

    AFModernUserController controller;
    controller.viewDidLoad();
    tests::LogCapture log;
    controller.handleUserLogin();
    // Login leads to the profile refresh and that to the file refresh. This line is the last of
    // the chain, so once it appears the earlier ones can be checked without waiting.
    ASSERT_TRUE(tests::spinUntil([&] { return log.contains(QStringLiteral("📁 用户文件已刷新，共 2 个文件")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("🚀 用户登录成功 - 通过新架构")));
    EXPECT_TRUE(log.contains(QStringLiteral("👤 用户信息已刷新: 测试用户 (ID: 12345)")));
    EXPECT_TRUE(log.contains(QStringLiteral("📁 AFFileService: 获取用户文件完成，共 2 个文件")));

    controller.handleUserLogout();
    ASSERT_TRUE(tests::spinUntil([&] { return log.contains(QStringLiteral("🚀 用户登出成功 - 通过新架构")); }));
    EXPECT_FALSE(AFUserServiceImpl::sharedService()->isLoggedIn());
}

TEST_F(ModernUserControllerTest, FileIndexingFlagOffSkipsTheFileRefresh)
{
    registerMocks();
    AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureEnhancedFileIndexing, 0);
    auto someone = std::make_shared<AFUserInfo>();
    someone->setUserID(QStringLiteral("9"));
    someone->setUserName(QStringLiteral("nine"));
    // Exactly one read of the current user is allowed, and the file mock has no expectation at
    // all, so a file refresh despite the flag would fail the test.
    EXPECT_CALL(*users, getCurrentUser()).WillOnce(::testing::Return(someone));
    AFModernUserController controller;
    controller.viewDidLoad();
    tests::LogCapture log;
    controller.refreshUserProfile();
    EXPECT_TRUE(log.contains(QStringLiteral("👤 用户信息已刷新: nine (ID: 9)")));
}

TEST_F(ModernUserControllerTest, FailuresAreLoggedAndGoNoFurther)
{
    registerMocks();
    // The mock completes at once, inside the call, with false and an error whose text must turn up
    // in the log.
    EXPECT_CALL(*users, loginWithCompletion(_)).WillOnce([](AFUserService::LoginCompletion completion) {
        completion(false, platform::Error(QStringLiteral("LoginError"), 1, QStringLiteral("密码错误")));
    });
    // WillOnce also counts: the single permitted call is the direct refreshUserFiles below, so a
    // failed login that went on to the files would be one call too many.
    EXPECT_CALL(*files, getUserFilesWithCompletion(_)).WillOnce([](AFFileService::FilesCompletion completion) {
        completion({}, platform::Error(QStringLiteral("AFFileError"), 2, QStringLiteral("列表失败")));
    });
    AFModernUserController controller;
    controller.viewDidLoad();
    tests::LogCapture log;
    controller.handleUserLogin();
    controller.refreshUserFiles();
    ASSERT_TRUE(tests::spinUntil([&] { return log.contains(QStringLiteral("❌ 文件刷新失败: 列表失败")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ 登录失败: 密码错误")));
    // This mark opens the profile line, so its absence shows that the failed login did not refresh
    // the profile.
    EXPECT_FALSE(log.contains(QStringLiteral("👤")));
}

} // namespace
