#pragma once

#include <QtGlobal>

#include <functional>

// What tests need to start from the state of a new process with the viewers. Product code never
// calls it.
namespace AFViewersTestSeams {

// Drops the file openers and the windows they kept; the next use makes a new one.
void resetSharedState();

// The clock (seconds since the epoch) the simple image viewer signs originals by; an empty
// function gives the real clock back.
void setSigningClock(std::function<qint64()> clock);

} // namespace AFViewersTestSeams
