#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Work for the main queue from a thread that hands over several pieces in a row (a progress
// report and the completion after it; an outcome and the next start): a piece handed over while
// the batch already waits on the main queue joins it instead of waking the main thread again.
// Pieces run in the order they were handed over, each on the main queue, never inside add().
class MainQueueBatch : public std::enable_shared_from_this<MainQueueBatch> {
public:
    static std::shared_ptr<MainQueueBatch> create();

    // Any thread, the main one included.
    void add(std::function<void()> work);
    // How many times the batch has asked the main queue to run it (what add() saved shows here).
    int posts() const;

private:
    MainQueueBatch() = default;
    void run();

    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_work;
    bool m_posted = false;
    int m_posts = 0;
};

} // namespace platform
