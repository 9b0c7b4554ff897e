#pragma once

// The UI kit's shared instances and process-wide choices, one holder each; shared between the
// folder's source files only. AFUIKitTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AFImageCacheManager;

namespace afui {

AFSharedInstance<AFImageCacheManager> &imageCacheManagerInstance();

using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
// The scheduler that takes the delayed steps instead of the main queue; empty: none.
Scheduler mainQueueSchedulerOverride();
void setMainQueueSchedulerOverride(Scheduler scheduler);

} // namespace afui
