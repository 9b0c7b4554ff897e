/*
 * Asks a test's engines to stop, then spins the main loop until no tracked callback is held and
 * the engines have settled, or the limit passes.
 */
#include "tests/support/engine_tasks.h"

#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace tests {

bool EngineTasks::stopAndWait(const std::function<void()> &stop, const std::function<bool()> &settled,
                              std::chrono::milliseconds limit) const
{
    if (stop)
        stop();
    const bool done = spinUntil([&] { return outstanding() == 0 && (!settled || settled()); }, limit);
    if (!done) {
        // Non-fatal, so the caller's teardown continues and gets false.
        ADD_FAILURE() << "engine work still running at the end of the test: " << outstanding()
                      << " callbacks held" << (settled && !settled() ? ", and the engine has not settled" : "");
    }
    return done;
}

} // namespace tests
