/*
 * Holds the stand-alone shared instances in function-local statics, each built on its first call,
 * and resets them together with the named queues.
 */
#include "upload/AFUploadExtrasInstances_p.h"

#include "upload/AFInitUploadRateLimiter.h"
#include "upload/AFLargeFolderOptimizer.h"
#include "upload/AFOSSUploadService.h"
#include "upload/AFUploadQueueManager.h"

namespace afupload {

AFSharedInstance<AFInitUploadRateLimiter> &rateLimiterHolder()
{
    static AFSharedInstance<AFInitUploadRateLimiter> holder;
    return holder;
}

AFSharedInstance<AFOSSUploadService> &ossUploadServiceHolder()
{
    static AFSharedInstance<AFOSSUploadService> holder;
    return holder;
}

AFSharedInstance<AFLargeFolderOptimizer> &largeFolderOptimizerHolder()
{
    static AFSharedInstance<AFLargeFolderOptimizer> holder;
    return holder;
}

void resetExtraInstances()
{
    rateLimiterHolder().reset();
    ossUploadServiceHolder().reset();
    largeFolderOptimizerHolder().reset();
    // The queues have no holder here; their own class keeps the registry and empties it.
    AFUploadQueueManager::destroyAll();
}

} // namespace afupload
