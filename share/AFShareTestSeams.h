#pragma once

// What tests need to start from the state of a new process with the sharing and notes engine.
// Product code never calls it.
namespace AFShareTestSeams {

// Drops the notes client; the next sharedManager() makes a new one from the cached notes.
void resetSharedState();

} // namespace AFShareTestSeams
