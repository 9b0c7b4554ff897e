#pragma once

// The UI kit's shared instances and process-wide choices, one holder each; shared between the
// folder's source files only. AFUIKitTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AFImageCacheManager;
class AFProgressHUD;
class AFToastManager;

namespace afui {

AFSharedInstance<AFImageCacheManager> &imageCacheManagerInstance();
AFSharedInstance<AFToastManager> &toastManagerInstance();
// The HUD holds widgets: made and dropped on the main thread only.
std::unique_ptr<AFProgressHUD> &progressHUDSlot();

using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
// The scheduler that takes the delayed steps instead of the main queue; empty: none.
Scheduler mainQueueSchedulerOverride();
void setMainQueueSchedulerOverride(Scheduler scheduler);

// Screen toasts as windows (true) or overlays (false) whatever the window system; empty: ask it.
std::optional<bool> screenToastsAsWindows();
void setScreenToastsAsWindows(std::optional<bool> choice);

} // namespace afui
