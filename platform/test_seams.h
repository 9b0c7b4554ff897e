#pragma once

class QString;

// What tests need to start from the state of a new process with the platform layer. Product code
// never calls it.
namespace platform::test_seams {

// The state of a new process: the standard preferences written and dropped (the next use reads
// the file again), the shared cookie store emptied in memory (its file is left as it is), and no
// bundle override.
void resetSharedState();

// A restart with the same test setup: the standard preferences written and dropped and the
// shared cookies read again from their file; the bundle override stays.
void restartSharedInstances();

// The folder that Bundle::mainBundle() returns, before HALVERN_BUNDLE_DIR and the executable's
// folder; an empty path clears it.
void setMainBundlePath(const QString &bundlePath);

} // namespace platform::test_seams
