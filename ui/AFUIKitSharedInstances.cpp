/*
 * Holds the UI kit's shared objects in function-local statics, so each is built on first use,
 * whatever order the program's globals start in. The two choices are copied in and out under one
 * mutex, while the HUD slot is handed out without a lock. Delayed work looks up the scheduler
 * choice at each call and goes to the main queue when none is set.
 */
#include "ui/AFUIKitSharedInstances_p.h"

#include "platform/dispatch.h"
#include "ui/AFImageCacheManager.h"
#include "ui/AFMainQueueScheduler.h"
#include "ui/AFProgressHUD.h"
#include "ui/AFToastManager.h"
#include "ui/AFUIKitTestSeams.h"

#include <cmath>
#include <mutex>

namespace afui {

namespace {

std::mutex choicesMutex;
Scheduler &schedulerSlot()
{
    static Scheduler scheduler;
    return scheduler;
}
std::optional<bool> &toastChoiceSlot()
{
    static std::optional<bool> choice;
    return choice;
}

} // namespace

AFSharedInstance<AFImageCacheManager> &imageCacheManagerInstance()
{
    static AFSharedInstance<AFImageCacheManager> instance;
    return instance;
}

AFSharedInstance<AFToastManager> &toastManagerInstance()
{
    static AFSharedInstance<AFToastManager> instance;
    return instance;
}

std::unique_ptr<AFProgressHUD> &progressHUDSlot()
{
    static std::unique_ptr<AFProgressHUD> slot;
    return slot;
}

// Returns a copy, so the caller runs the scheduler after the lock is released. Run under the lock,
// a scheduler that set a choice itself would block on this non-recursive mutex.
Scheduler mainQueueSchedulerOverride()
{
    std::lock_guard lock(choicesMutex);
    return schedulerSlot();
}

void setMainQueueSchedulerOverride(Scheduler scheduler)
{
    std::lock_guard lock(choicesMutex);
    schedulerSlot() = std::move(scheduler);
}

std::optional<bool> screenToastsAsWindows()
{
    std::lock_guard lock(choicesMutex);
    return toastChoiceSlot();
}

void setScreenToastsAsWindows(std::optional<bool> choice)
{
    std::lock_guard lock(choicesMutex);
    toastChoiceSlot() = choice;
}

} // namespace afui

void AFMainQueueScheduler::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (const afui::Scheduler scheduler = afui::mainQueueSchedulerOverride())
        return scheduler(delay, std::move(work));
    platform::DispatchQueue::main()->after(delay, std::move(work));
}

std::chrono::milliseconds AFMainQueueScheduler::fromSeconds(double seconds)
{
    // Rounds to the nearest millisecond, so 0.0016 s gives 2 ms. Zero, negative and NaN input fail
    // the comparison and give 0.
    return std::chrono::milliseconds(seconds > 0 ? std::llround(seconds * 1000) : 0);
}

namespace AFUIKitTestSeams {

void resetSharedState()
{
    afui::imageCacheManagerInstance().reset();
    afui::toastManagerInstance().reset();
    afui::progressHUDSlot().reset();
    afui::setMainQueueSchedulerOverride({});
    afui::setScreenToastsAsWindows(std::nullopt);
}

void setMainQueueScheduler(Scheduler scheduler) { afui::setMainQueueSchedulerOverride(std::move(scheduler)); }

void setScreenToastsAsWindows(std::optional<bool> asWindows) { afui::setScreenToastsAsWindows(asWindows); }

} // namespace AFUIKitTestSeams
