/*
 * Lets tests begin from the state of a new process by forwarding to the account engine's internal
 * setters. The full reset builds on the restart: it first drops the shared instances, then puts
 * back the process-wide choices, which a restart alone leaves as the test set them.
 */
#include "account/AFAccountTestSeams.h"

#include "account/AFAccountSharedInstances_p.h"
#include "account/AFAutoLoginManager.h"
#include "account/AFCredentialManager.h"
#include "account/AFUserServiceImpl.h"

namespace AFAccountTestSeams {

void restartSharedInstances()
{
    // The manager goes first, because its reset also stops a running poll before the instances
    // beside it are dropped.
    account_detail::resetAuthenticationManager();
    account_detail::userServiceHolder().reset();
    account_detail::autoLoginManagerHolder().reset();
    account_detail::credentialManagerHolder().reset();
}

void resetSharedState()
{
    restartSharedInstances();
    account_detail::resetCredentialManager(nullptr);
    account_detail::setQRCodePollInterval(std::chrono::milliseconds(0));
    account_detail::setRelaunchedFromProcessId(std::nullopt);
    account_detail::setRelaunchLauncher({});
    AFAuthenticationManager::setTerminationHandler({});
}

void useSecretStore(std::shared_ptr<AFSecretStore> store) { account_detail::resetCredentialManager(std::move(store)); }

void setQRCodePollInterval(std::chrono::milliseconds interval) { account_detail::setQRCodePollInterval(interval); }

void setRelaunchedFromProcessId(std::optional<qint64> pid) { account_detail::setRelaunchedFromProcessId(pid); }

void setRelaunchLauncher(AFAuthenticationManager::Launcher launcher)
{
    account_detail::setRelaunchLauncher(std::move(launcher));
}

} // namespace AFAccountTestSeams
