#pragma once

// What tests need to start from the state of a new process with the cloud-download engine.
// Product code never calls it.
namespace AFOfflineTestSeams {

// Drops the extraction manager; the next use makes a new one.
void resetSharedState();

} // namespace AFOfflineTestSeams
