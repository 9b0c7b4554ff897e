#pragma once

#include <chrono>
#include <functional>

// The UI kit's delayed steps on the main queue (how long a toast stays), in one place so that a
// test can take them over and run them when it chooses (AFUIKitTestSeams).
class AFMainQueueScheduler {
public:
    // Runs `work` on the main queue no earlier than `delay` from now.
    static void after(std::chrono::milliseconds delay, std::function<void()> work);
    // Seconds as the toasts state them, rounded to milliseconds; negative counts as 0.
    static std::chrono::milliseconds fromSeconds(double seconds);
};
