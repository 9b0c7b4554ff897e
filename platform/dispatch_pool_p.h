#pragma once

#include <functional>

// The worker threads behind the dispatch queues; for platform/dispatch*.cpp only.

namespace platform {

// Priorities of the pool's tasks, highest first.
constexpr int kPoolPriorities = 4;

// Runs `task` on a pool worker, before the tasks of lower priorities and after those of its own
// priority that came first.
void poolSubmit(std::function<void()> task, int priority);

} // namespace platform
