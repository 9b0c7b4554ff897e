#pragma once

// The holders of the upload engine's stand-alone shared instances (rate limiter, alternative
// object-store service, large-folder optimiser, the registry of named upload queues); reset with
// the rest of the engine by AFUploadEngineStartFresh. Not for use outside upload/.

#include "model/AFSharedInstance.h"

class AFInitUploadRateLimiter;
class AFOSSUploadService;
class AFLargeFolderOptimizer;

namespace afupload {
AFSharedInstance<AFInitUploadRateLimiter> &rateLimiterHolder();
AFSharedInstance<AFOSSUploadService> &ossUploadServiceHolder();
AFSharedInstance<AFLargeFolderOptimizer> &largeFolderOptimizerHolder();
// Drops the instances above and destroys every registered upload queue.
void resetExtraInstances();
} // namespace afupload
