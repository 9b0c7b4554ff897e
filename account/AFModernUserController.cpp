/*
 * Connects user actions to the user and file services and writes the results to the log.
 * viewDidLoad fetches both services and the flag manager; until that has happened, or the setters
 * have been used, the handlers return early. A successful login leads to a profile refresh, which
 * in turn can start a file refresh. Completions go through the main thread and check that the
 * controller still exists before they go on.
 */
#include "account/AFModernUserController.h"

#include "model/AFUserInfo.h"
#include "model/AFUserService.h"
#include "model/AFConstants.h"
#include "app/AFDependencyContainer.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFFileService.h"
#include "platform/dispatch.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {
Q_LOGGING_CATEGORY(lcModernUser, "halvern.account.modernuser")
}

AFModernUserController::AFModernUserController(QObject *parent) : QObject(parent) {}

AFModernUserController::~AFModernUserController() = default;

void AFModernUserController::viewDidLoad()
{
    configureWithDependencyContainer();
}

// Running this again replaces whatever the setters put in place, so substitutes have to be set
// after it.
void AFModernUserController::configureWithDependencyContainer()
{
    const auto container = AFDependencyContainer::sharedContainer();
    m_userService = container->resolveProtocol<AFUserService>(AFUserService::protocolName());
    m_fileService = container->resolveProtocol<AFFileService>(AFFileService::protocolName());
    m_featureManager = AFFeatureFlagManager::sharedManager();
    qCInfo(lcModernUser).noquote() << QStringLiteral("✅ 现代化控制器已配置，使用解耦后的服务架构");
}

// With no flag manager each flag reads as off, so an unconfigured controller takes the "not
// enabled" branch in its handlers.
bool AFModernUserController::isFlagOn(const QString &name) const
{
    return m_featureManager && m_featureManager->isFeatureEnabled(name);
}

void AFModernUserController::handleUserLogin()
{
    if (!isFlagOn(AFFeatureEnhancedUserService)) {
        qCInfo(lcModernUser).noquote() << QStringLiteral("⚠️ 增强用户服务未启用，使用传统登录流程");
        return;
    }
    if (!m_userService)
        return;
    // The service may answer after the controller has been deleted. The QPointer then reads as
    // null, where a captured this would dangle.
    QPointer<AFModernUserController> guard(this);
    m_userService->loginWithCompletion([guard](bool success, std::optional<platform::Error> error) {
        // The guard is tested inside the main-thread block, not before the hop, since the
        // controller could be deleted while the block is queued.
        platform::runOnMain([guard, success, error] {
            if (!guard)
                return;
            if (success) {
                qCInfo(lcModernUser).noquote() << QStringLiteral("🚀 用户登录成功 - 通过新架构");
                // Reads the user back from the service, so it relies on the service storing the
                // user before it calls the completion, as AFUserServiceImpl does.
                guard->refreshUserProfile();
            } else {
                qCWarning(lcModernUser).noquote()
                    << QStringLiteral("❌ 登录失败: %1").arg(error ? error->localizedDescription : QString());
            }
        });
    });
}

void AFModernUserController::handleUserLogout()
{
    if (!isFlagOn(AFFeatureEnhancedUserService)) {
        qCInfo(lcModernUser).noquote() << QStringLiteral("⚠️ 增强用户服务未启用，使用传统登出流程");
        return;
    }
    if (!m_userService)
        return;
    QPointer<AFModernUserController> guard(this);
    m_userService->logoutWithCompletion([guard](bool success) {
        platform::runOnMain([guard, success] {
            if (guard && success)
                qCInfo(lcModernUser).noquote() << QStringLiteral("🚀 用户登出成功 - 通过新架构");
        });
    });
}

void AFModernUserController::refreshUserProfile()
{
    if (!isFlagOn(AFFeatureEnhancedUserService)) {
        qCInfo(lcModernUser).noquote() << QStringLiteral("⚠️ 增强用户服务未启用");
        return;
    }
    if (!m_userService)
        return;
    const auto user = m_userService->getCurrentUser();
    if (!user)
        return;
    qCInfo(lcModernUser).noquote()
        << QStringLiteral("👤 用户信息已刷新: %1 (ID: %2)").arg(user->userName(), user->userIDString());
    // File refresh needs a second flag on top of the one checked above. refreshUserFiles itself
    // checks no flag, so a direct call goes past both.
    if (isFlagOn(AFFeatureEnhancedFileIndexing))
        refreshUserFiles();
}

void AFModernUserController::refreshUserFiles()
{
    if (!m_fileService)
        return;
    QPointer<AFModernUserController> guard(this);
    m_fileService->getUserFilesWithCompletion(
        [guard](const AFFileService::NodeList &files, std::optional<platform::Error> error) {
            // The list arrives by reference, and the capture copies it so that it outlives the
            // service's callback.
            platform::runOnMain([guard, files, error] {
                if (!guard)
                    return;
                if (!error)
                    qCInfo(lcModernUser).noquote() << QStringLiteral("📁 用户文件已刷新，共 %1 个文件").arg(files.size());
                else
                    qCWarning(lcModernUser).noquote()
                        << QStringLiteral("❌ 文件刷新失败: %1").arg(error->localizedDescription);
            });
        });
}
