#pragma once

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "platform/test_seams.h"
#include "app/AFAppTestSeams.h"
#include "account/AFAccountTestSeams.h"
#include "files/AFFilesTestSeams.h"

#include <chrono>

namespace tests {

// Every shared instance of the application core and the account stores dropped, with an empty
// home and empty preferences: the state of a first launch.
inline void startFromFreshInstall()
{
    // Let work queued for the main loop by an earlier case run before its objects go.
    spinFor(std::chrono::milliseconds(1));
    AFAccountTestSeams::restartSharedInstances();
    AFAccountTestSeams::useSecretStore(nullptr);
    AFFilesTestSeams::resetSharedState();
    AFAppTestSeams::resetSharedState();
    platform::test_seams::restartSharedInstances();
    TempHome::reset();
    platform::test_seams::restartSharedInstances();
}

} // namespace tests
