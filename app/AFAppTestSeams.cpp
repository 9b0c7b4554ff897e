/*
 * Drops the application core's shared instances in one call by resetting their holders one after
 * another.
 */
#include "app/AFAppTestSeams.h"

#include "app/AFAppSharedInstances_p.h"
#include "app/AFContractTestSuite.h"
#include "app/AFDataCenter.h"
#include "app/AFDependencyContainer.h"
#include "app/AFDifferentialTester.h"
#include "app/AFFeatureFlagManager.h"
#include "app/AFPerformanceProfiler.h"
#include "app/AFProductionLogger.h"

namespace AFAppTestSeams {

void resetSharedState()
{
    // The logger's holder is reset last, so the logger is still held while the other instances are
    // dropped.
    app_detail::differentialTesterHolder().reset();
    app_detail::contractTestSuiteHolder().reset();
    app_detail::performanceProfilerHolder().reset();
    app_detail::dependencyContainerHolder().reset();
    app_detail::featureFlagManagerHolder().reset();
    app_detail::dataCenterHolder().reset();
    app_detail::productionLoggerHolder().reset();
}

} // namespace AFAppTestSeams
