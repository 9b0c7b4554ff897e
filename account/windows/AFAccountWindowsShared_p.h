#pragma once

// The login windows' process-wide state; shared between the folder's source files only.
// AFAccountWindowsTestSeams::resetSharedState() puts it back.

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class AFCountryCodeManager;

namespace account_windows_detail {

// The country-code list shown by the pickers; made on first use, on the main thread only.
std::unique_ptr<AFCountryCodeManager> &countryCodeManagerSlot();

using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
// Runs the delayed work of the login window instead of the main queue; empty: none.
Scheduler loginWindowScheduler();
void setLoginWindowScheduler(Scheduler scheduler);
// Opens the agreement, help and register pages instead of the desktop's browser; empty: none.
std::function<void(const QUrl &)> loginWindowURLOpener();
void setLoginWindowURLOpener(std::function<void(const QUrl &)> opener);

} // namespace account_windows_detail
