#pragma once

// The application core's shared instances, one holder each; shared between the folder's source
// files only. AFAppTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFContractTestSuite;
class AFDataCenter;
class AFDependencyContainer;
class AFDifferentialTester;
class AFFeatureFlagManager;
class AFPerformanceProfiler;
class AFProductionLogger;

namespace app_detail {

AFSharedInstance<AFDataCenter> &dataCenterHolder();
AFSharedInstance<AFFeatureFlagManager> &featureFlagManagerHolder();
AFSharedInstance<AFDependencyContainer> &dependencyContainerHolder();
AFSharedInstance<AFContractTestSuite> &contractTestSuiteHolder();
AFSharedInstance<AFDifferentialTester> &differentialTesterHolder();
AFSharedInstance<AFPerformanceProfiler> &performanceProfilerHolder();
AFSharedInstance<AFProductionLogger> &productionLoggerHolder();

} // namespace app_detail
