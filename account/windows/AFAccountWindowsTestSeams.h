#pragma once

#include <QUrl>

#include <chrono>
#include <functional>

// What tests need to start from the state of a new process with the login windows, and to run
// their delayed steps and links when they choose. Product code never calls it.
namespace AFAccountWindowsTestSeams {

// The country-code list back to its starting state, and the two choices below cleared.
void resetSharedState();

// Takes over the login window's delayed work (the error line's hiding): `scheduler` gets each
// delay and its work. Empty: the main queue again.
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
void setLoginWindowScheduler(Scheduler scheduler);
// Receives the agreement, help and register pages instead of the desktop's browser. Empty: the
// browser again.
void setLoginWindowURLOpener(std::function<void(const QUrl &)> opener);

} // namespace AFAccountWindowsTestSeams
