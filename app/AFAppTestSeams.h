#pragma once

// What tests need to start from the state of a new process with the application core. Product
// code never calls it.
namespace AFAppTestSeams {

// Drops the global store, the feature flags, the dependency container, the contract and
// differential test suites, the performance profiler and the production logger; the next use of
// each builds a new one from what is on disk, as a new launch would.
void resetSharedState();

} // namespace AFAppTestSeams
