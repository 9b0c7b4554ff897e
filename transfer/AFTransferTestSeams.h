#pragma once

// What tests need to start from the state of a new process with the download engine. Product
// code never calls it.
namespace AFTransferTestSeams {

// Drops the shared manager, configuration and folder scheduler after the manager's pending saves,
// and every download queue: the next use starts from the files on disk, as a new process would.
void resetSharedState();

} // namespace AFTransferTestSeams
