#pragma once

#include "model/AFSharedInstance.h"

class AFTransferRetryManager;
class AFTransferConfiguration;
class AFTransferStatistics;

// The holders of the transfer engine's stand-alone singletons (retry policy, configuration store,
// statistics), dropped by AFTransferTestSeams::resetSharedState().
namespace transfer_detail {
AFSharedInstance<AFTransferRetryManager> &sharedRetryManagerHolder();
AFSharedInstance<AFTransferConfiguration> &sharedConfigurationHolder();
AFSharedInstance<AFTransferStatistics> &sharedStatisticsHolder();
} // namespace transfer_detail
