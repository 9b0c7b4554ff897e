#pragma once

// What tests need to start from the state of a new process with the file engine. Product code
// never calls it.
namespace AFFilesTestSeams {

// Drops the search manager, the file list manager, the file state manager, the file operation
// manager and the file service; the next use of each makes a new one.
void resetSharedState();

} // namespace AFFilesTestSeams
