#pragma once

// What tests need to start from the state of a new process with the media engine. Product code
// never calls it.
namespace AFMediaTestSeams {

// Drops the audio engine (the next request makes a fresh one) and gives it the module's back end again.
void resetSharedState();

} // namespace AFMediaTestSeams
