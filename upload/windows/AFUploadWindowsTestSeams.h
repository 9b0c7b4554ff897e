#pragma once

// What tests need to start from the state of a new process with the upload windows. Product code
// never calls it.
namespace AFUploadWindowsTestSeams {

// Drops the shared drop target (and its highlight); the next use makes a new one.
void resetSharedState();

} // namespace AFUploadWindowsTestSeams
