#pragma once

// What tests need to start from the state of a new process with the extraction engine.
// Product code never calls it.
namespace AFCloudExtractTestSeams {

// Drops the installed presenter.
void resetSharedState();

} // namespace AFCloudExtractTestSeams
