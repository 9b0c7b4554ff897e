#include "ui/AFUIKitSharedInstances_p.h"

#include "platform/dispatch.h"
#include "ui/AFImageCacheManager.h"
#include "ui/AFMainQueueScheduler.h"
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

} // namespace

AFSharedInstance<AFImageCacheManager> &imageCacheManagerInstance()
{
    static AFSharedInstance<AFImageCacheManager> instance;
    return instance;
}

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

} // namespace afui

void AFMainQueueScheduler::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (const afui::Scheduler scheduler = afui::mainQueueSchedulerOverride())
        return scheduler(delay, std::move(work));
    platform::DispatchQueue::main()->after(delay, std::move(work));
}

std::chrono::milliseconds AFMainQueueScheduler::fromSeconds(double seconds)
{
    return std::chrono::milliseconds(seconds > 0 ? std::llround(seconds * 1000) : 0);
}

namespace AFUIKitTestSeams {

void resetSharedState()
{
    afui::imageCacheManagerInstance().reset();
    afui::setMainQueueSchedulerOverride({});
}

void setMainQueueScheduler(Scheduler scheduler) { afui::setMainQueueSchedulerOverride(std::move(scheduler)); }

} // namespace AFUIKitTestSeams
