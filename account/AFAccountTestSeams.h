#pragma once

#include "account/AFAuthenticationManager.h"

#include <chrono>
#include <memory>
#include <optional>

class AFSecretStore;

// What tests need to start from the state of a new process with the account engine. Product code
// never calls it.
namespace AFAccountTestSeams {

// Stops a running QR-code poll and drops the authentication manager (the next one restores the
// archived session), the credential manager (the next one uses the desktop secret service), the
// user service and the automatic-login manager; and puts the choices below, the relaunch's
// termination handler and the pid given by "--relaunched-from" back to those of a new process.
void resetSharedState();

// A restart with the same test setup: the shared instances above dropped (the next credential
// manager keeps the secret store chosen below); the choices below stay.
void restartSharedInstances();

// The next credential manager keeps its secrets in `store` (nullptr: the desktop secret service);
// drops the current one.
void useSecretStore(std::shared_ptr<AFSecretStore> store);
// The QR-code status interval instead of 5 s (<= 0: 5 s again).
void setQRCodePollInterval(std::chrono::milliseconds interval);
// The pid that relaunchedFromProcessId() reports, as "--relaunched-from" would have set it.
void setRelaunchedFromProcessId(std::optional<qint64> pid);
// How a relaunch starts the new process; empty: platform::launchDetached.
void setRelaunchLauncher(AFAuthenticationManager::Launcher launcher);

} // namespace AFAccountTestSeams
