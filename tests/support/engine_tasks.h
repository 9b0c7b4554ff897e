#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tests {

// A test's hold on the engine work it starts. Every callback the test hands to an engine goes
// through track(); the fixture's TearDown calls stopAndWait() before anything those callbacks
// touch goes away. stopAndWait() asks the engines to stop, then runs the main loop until the
// engines hold none of the tracked callbacks any more (each has run for the last time and was let
// go) and, when given, `settled` holds. No task of one test can then call into the next one, nor
// into a fixture that is gone.
class EngineTasks {
public:
    // The callback, holding a lease of this object for as long as any copy of it lives. An empty
    // callback stays empty.
    template <typename Callback>
    Callback track(Callback callback) const
    {
        if (!callback)
            return callback;
        return [lease = m_lease, callback = std::move(callback)](auto &&...args) {
            return callback(std::forward<decltype(args)>(args)...);
        };
    }

    // Tracked callbacks that an engine still holds.
    long outstanding() const { return m_lease.use_count() - 1; }

    // Calls `stop` (may be empty), then waits as said above. When that has not happened within
    // `limit` the running test fails with a line naming what is left, and the result is false:
    // a stuck engine shows as a failure of its own test instead of a hang of the suite.
    bool stopAndWait(const std::function<void()> &stop, const std::function<bool()> &settled = {},
                     std::chrono::milliseconds limit = std::chrono::minutes(2)) const;

private:
    std::shared_ptr<const int> m_lease = std::make_shared<const int>(0);
};

} // namespace tests
