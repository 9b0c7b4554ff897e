#pragma once

namespace tests {

// Calls the fresh-state call (<Folder>TestSeams::resetSharedState) of every project folder linked
// into the test binary, top layer first. Generated for each binary by halvern_test
// (cmake/Halvern.cmake).
void resetLinkedSharedState();

// What the test main does before every case: lets the work already queued for the main loop run,
// drops the shared instances of every linked folder and empties the temporary home.
void startLikeNewProcess();

} // namespace tests
