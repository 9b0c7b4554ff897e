#pragma once

#include <chrono>
#include <functional>

namespace tests {

// Spins the Qt event loop until `condition` holds; returns false after `timeout`.
// Use as ASSERT_TRUE(spinUntil([&] { return done; })).
bool spinUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Spins the Qt event loop for `duration` (to let queued work run; never for timing assertions).
void spinFor(std::chrono::milliseconds duration);

} // namespace tests
