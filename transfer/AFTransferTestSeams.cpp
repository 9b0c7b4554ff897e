#include "transfer/AFTransferTestSeams.h"

#include "transfer/AFFolderDownloadScheduler.h"
#include "transfer/AFTransferConfig.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferShared.h"

namespace AFTransferTestSeams {

void resetSharedState()
{
    // A maker that makes nothing: only looks at the current instance.
    if (auto current = transfer_detail::sharedManagerHolder().get([] { return nullptr; }))
        current->waitForPendingSaves(std::chrono::seconds(10));
    transfer_detail::sharedManagerHolder().reset();
    transfer_detail::sharedSchedulerHolder().reset();
    transfer_detail::sharedConfigHolder().reset();
    transfer_detail::resetDownloadQueues();
}

} // namespace AFTransferTestSeams
