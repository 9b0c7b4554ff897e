/*
 * Stores the replaceable scheduler and link opener of the login windows and gives tests a way to
 * set them. The internal functions read and write two shared choices, and the test functions
 * forward to them. An empty function stands for "no replacement".
 */
#include "account/windows/AFAccountWindowsTestSeams.h"

#include "account/windows/AFAccountWindowsShared_p.h"
#include "account/windows/AFCountryCodeManager.h"
#include "model/AFSharedInstance.h"

namespace account_windows_detail {

namespace {

// A function-local static is made on first use, so it doesn't depend on the initialisation order
// of other source files.
AFSharedChoice<Scheduler> &schedulerChoice()
{
    static AFSharedChoice<Scheduler> choice;
    return choice;
}

AFSharedChoice<std::function<void(const QUrl &)>> &openerChoice()
{
    static AFSharedChoice<std::function<void(const QUrl &)>> choice;
    return choice;
}

} // namespace

Scheduler loginWindowScheduler() { return schedulerChoice().get(); }

void setLoginWindowScheduler(Scheduler scheduler) { schedulerChoice().set(std::move(scheduler)); }

std::function<void(const QUrl &)> loginWindowURLOpener() { return openerChoice().get(); }

void setLoginWindowURLOpener(std::function<void(const QUrl &)> opener) { openerChoice().set(std::move(opener)); }

} // namespace account_windows_detail

namespace AFAccountWindowsTestSeams {

void resetSharedState()
{
    // Destroys the manager, so references taken earlier from sharedManager() become invalid. The
    // next call there builds a new one with the default rows.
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
