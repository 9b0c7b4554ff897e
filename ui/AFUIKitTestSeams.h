#pragma once

#include <chrono>
#include <functional>
#include <optional>

// What tests need to start from a clean state with the UI kit's services and to run its delayed
// steps when they choose. Product code never calls it.
namespace AFUIKitTestSeams {

// Drops the image cache manager (after its running disk and download work) and clears the
// choice below.
void resetSharedState();

// Takes over the delayed steps (how long toasts stay): `scheduler` gets each delay and its work
// and runs the work on the main thread when it likes. Empty: the main queue again.
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
void setMainQueueScheduler(Scheduler scheduler);

} // namespace AFUIKitTestSeams
