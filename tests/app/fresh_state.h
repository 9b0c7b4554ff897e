#pragma once

#include "account/AFAutoLoginManager.h"
#include "account/AFCredentialManager.h"
#include "account/AFUserServiceImpl.h"
#include "app/AFDataCenter.h"
#include "app/AFDependencyContainer.h"
#include "app/AFFeatureFlagManager.h"
#include "files/AFFileServiceImpl.h"
#include "platform/user_defaults.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

#include <chrono>

namespace tests {

// Every shared instance of the application core and the account stores dropped, with an empty
// home and empty preferences: the state of a first launch.
inline void startFromFreshInstall()
{
    // Let work queued for the main loop by an earlier case run before its objects go.
    spinFor(std::chrono::milliseconds(1));
    AFDataCenter::resetForTesting();
    AFFeatureFlagManager::resetForTesting();
    AFDependencyContainer::resetForTesting();
    AFUserServiceImpl::resetForTesting();
    AFFileServiceImpl::resetForTesting();
    AFAutoLoginManager::resetForTesting();
    AFCredentialManager::resetForTesting();
    platform::UserDefaults::resetStandardForTesting();
    TempHome::reset();
    platform::UserDefaults::resetStandardForTesting();
}

} // namespace tests
