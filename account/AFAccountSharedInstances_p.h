#pragma once

// The account engine's shared instances and process-wide choices; shared between the folder's
// source files only. AFAccountTestSeams::resetSharedState() puts them back.

#include "account/AFAuthenticationManager.h"
#include "model/AFSharedInstance.h"
#include "platform/user_defaults.h"

#include <chrono>
#include <memory>
#include <optional>

class AFAutoLoginManager;
class AFCredentialManager;
class AFSecretStore;
class AFUserServiceImpl;

namespace account_detail {

inline platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

AFSharedInstance<AFAuthenticationManager> &authenticationManagerHolder();
AFSharedInstance<AFAutoLoginManager> &autoLoginManagerHolder();
AFSharedInstance<AFCredentialManager> &credentialManagerHolder();
AFSharedInstance<AFUserServiceImpl> &userServiceHolder();

// Stops a running poll and drops the shared authentication manager; the next sharedManager()
// makes a new one (which restores the archived session).
void resetAuthenticationManager();
// Drops the shared credential manager; the next one is built with `store` (nullptr: the desktop
// secret service).
void resetCredentialManager(std::shared_ptr<AFSecretStore> store);
// The QR-code status interval (<= 0: the product's 5 s).
void setQRCodePollInterval(std::chrono::milliseconds interval);
void setRelaunchedFromProcessId(std::optional<qint64> pid);
// How a relaunch starts the new process; empty: platform::launchDetached.
void setRelaunchLauncher(AFAuthenticationManager::Launcher launcher);

} // namespace account_detail
