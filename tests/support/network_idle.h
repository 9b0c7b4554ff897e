#pragma once

// Header only (the test binary links the net folder).
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"

#include <chrono>

namespace tests {

// Runs the main loop until no request of the shared network manager is under way three looks in a
// row, 20 ms of main loop apart: a reply's handling may start the next request (a list after an
// add, a folder's pages after its details) from its turn of the main queue. False when requests
// were still under way after `timeout`.
inline bool waitForIdleNetwork(std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto idle = [] { return AFNetworkManager::sharedManager()->activeRequestCount() == 0; };
    for (int quiet = 0; quiet < 3;) {
        if (!spinUntil(idle, timeout))
            return false;
        spinFor(std::chrono::milliseconds(20));
        quiet = idle() ? quiet + 1 : 0;
    }
    return true;
}

} // namespace tests
