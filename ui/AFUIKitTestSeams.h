#pragma once

#include <chrono>
#include <functional>
#include <optional>

// What tests need to start from a clean state with the UI kit's services and to run its delayed
// steps when they choose. Product code never calls it.
namespace AFUIKitTestSeams {

// Drops the image cache manager (after its running disk and download work), the toast manager
// (closing its toasts) and the progress HUD, and clears the two choices below.
void resetSharedState();

// Takes over the delayed steps (how long toasts stay): `scheduler` gets each delay and its work
// and runs the work on the main thread when it likes. Empty: the main queue again.
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
void setMainQueueScheduler(Scheduler scheduler);

// Shows screen toasts as windows (true) or as overlays in the active window (false) whatever the
// window system says; std::nullopt asks the window system again.
void setScreenToastsAsWindows(std::optional<bool> asWindows);

} // namespace AFUIKitTestSeams
