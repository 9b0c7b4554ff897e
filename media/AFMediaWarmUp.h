#pragma once

#include <chrono>

// Loads and starts the media framework off the main thread, so that the first player does not
// wait for it: on the background-priority global queue, asks the media back end which formats it
// decodes, for a fixed placeholder .mp4 address (never opened, never played). Nothing waits for
// the result.
void InitializeAVFoundation();

// The same, once the application's first window is on screen (or after `fallback` when none
// appears): loading the media back end competes with the start-up for the processor and for Qt's
// plug-in loader, and no player can open before a window has. Main thread.
void InitializeAVFoundationAfterFirstWindow(std::chrono::milliseconds fallback = std::chrono::seconds(5));

// How many warm-ups this process has started.
int AFMediaWarmUpsStarted();

// Whether a warm-up has loaded the media back-end module and had its answer. The executable does
// not link the multimedia libraries: the module does, and the warm-up is what loads it.
bool AFMediaBackendStarted();

// Waits (at most `timeout`) until a warm-up started by InitializeAVFoundation has finished; the
// process calls it before it tears the application down, so that the back end is never being
// started while the process ends. True when no warm-up is running.
bool AFMediaWarmUpWaitUntilFinished(std::chrono::milliseconds timeout);

// The placeholder address the warm-up names.
const char *AFMediaWarmUpPlaceholderAddress();
