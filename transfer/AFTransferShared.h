#pragma once

#include "model/AFSharedInstance.h"

class AFTransferConfig;
class AFTransferManager;
class AFFolderDownloadScheduler;

// The process-wide instances of the download engine, dropped together by
// AFTransferTestSeams::resetSharedState().
namespace transfer_detail {
AFSharedInstance<AFTransferConfig> &sharedConfigHolder();
AFSharedInstance<AFTransferManager> &sharedManagerHolder();
AFSharedInstance<AFFolderDownloadScheduler> &sharedSchedulerHolder();
// Drops every download queue (AFDownloadQueueManager); the next request makes a fresh one.
void resetDownloadQueues();
} // namespace transfer_detail
