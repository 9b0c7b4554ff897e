#pragma once

// What tests need to start from the state of a new process with the backup engine. Product code
// never calls it.
namespace AFBackupTestSeams {

// Drops the shared backup manager (its timer stops); the next use makes a new one.
void resetSharedState();

} // namespace AFBackupTestSeams
