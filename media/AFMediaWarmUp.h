#pragma once

#include <chrono>

// Loads and starts the media framework off the main thread, so that the first player does not
// wait for it: on the background-priority global queue, asks the media back end which formats it
// decodes, for a fixed placeholder .mp4 address (never opened, never played). Nothing waits for
// the result.
void InitializeAVFoundation();

// Waits (at most `timeout`) until a warm-up started by InitializeAVFoundation has finished; the
// process calls it before it tears the application down, so that the back end is never being
// started while the process ends. True when no warm-up is running.
bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout);

// The placeholder address the warm-up names.
const char *AFMediaWarmUpPlaceholderAddress();
