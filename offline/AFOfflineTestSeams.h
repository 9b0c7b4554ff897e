#pragma once

// What tests need to start from the state of a new process with the cloud-download engine.
// Product code never calls it.
namespace AFOfflineTestSeams {

// Drops the cloud download client and the extraction manager; the next use makes new ones.
void resetSharedState();

} // namespace AFOfflineTestSeams
