#pragma once

// What tests need to start from the state of a new process with the viewers. Product code never
// calls it.
namespace AFViewersTestSeams {

// Drops the file openers and the windows they kept; the next use makes a new one.
void resetSharedState();

} // namespace AFViewersTestSeams
