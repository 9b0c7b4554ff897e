/*
 * Returns the engine's shared holders and queues to empty, once the manager's pending saves have
 * had up to ten seconds to finish.
 */
#include "transfer/AFTransferTestSeams.h"

#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferShared.h"
#include "transfer/AFTransferSingletons_p.h"

namespace AFTransferTestSeams {

void resetSharedState()
{
    // A maker that makes nothing: only looks at the current instance.
    if (auto current = transfer_detail::sharedManagerHolder().get([] { return nullptr; }))
        current->waitForPendingSaves(std::chrono::seconds(10));
    // The wait comes first: after this reset the holder no longer leads to the manager whose saves
    // are still running.
    transfer_detail::sharedManagerHolder().reset();
    transfer_detail::sharedSchedulerHolder().reset();
    transfer_detail::sharedConfigHolder().reset();
    transfer_detail::resetDownloadQueues();
    transfer_detail::sharedRetryManagerHolder().reset();
    transfer_detail::sharedConfigurationHolder().reset();
    transfer_detail::sharedStatisticsHolder().reset();
}

} // namespace AFTransferTestSeams
