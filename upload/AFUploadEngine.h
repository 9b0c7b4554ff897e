#pragma once

// The upload engine's shared instances as one family: the upload API, the whole-data upload
// manager and the target cache. Each is made on first use and kept until exit.

// Drops them all at once; the next use of each makes a new one (with the shared network manager
// of that time). The fresh start of the family, for tests.
void AFUploadEngineStartFresh();
