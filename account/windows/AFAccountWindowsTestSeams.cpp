#include "account/windows/AFAccountWindowsTestSeams.h"

#include "account/windows/AFAccountWindowsShared_p.h"
#include "account/windows/AFCountryCodeManager.h"

#include <mutex>

namespace account_windows_detail {

namespace {

std::mutex g_choicesMutex;

Scheduler &schedulerSlot()
{
    static Scheduler scheduler;
    return scheduler;
}

std::function<void(const QUrl &)> &openerSlot()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

} // namespace

Scheduler loginWindowScheduler()
{
    std::lock_guard lock(g_choicesMutex);
    return schedulerSlot();
}

void setLoginWindowScheduler(Scheduler scheduler)
{
    std::lock_guard lock(g_choicesMutex);
    schedulerSlot() = std::move(scheduler);
}

std::function<void(const QUrl &)> loginWindowURLOpener()
{
    std::lock_guard lock(g_choicesMutex);
    return openerSlot();
}

void setLoginWindowURLOpener(std::function<void(const QUrl &)> opener)
{
    std::lock_guard lock(g_choicesMutex);
    openerSlot() = std::move(opener);
}

} // namespace account_windows_detail

namespace AFAccountWindowsTestSeams {

void resetSharedState()
{
    account_windows_detail::countryCodeManagerSlot().reset();
    account_windows_detail::setLoginWindowScheduler({});
    account_windows_detail::setLoginWindowURLOpener({});
}

void setLoginWindowScheduler(Scheduler scheduler)
{
    account_windows_detail::setLoginWindowScheduler(std::move(scheduler));
}

void setLoginWindowURLOpener(std::function<void(const QUrl &)> opener)
{
    account_windows_detail::setLoginWindowURLOpener(std::move(opener));
}

} // namespace AFAccountWindowsTestSeams
