#include "app/AFContractTestSuite.h"
#include "app/AFDifferentialTester.h"
#include "app/windows/AFAppDelegate.h"
#include "app/AFAppTestSeams.h"

#include <gtest/gtest.h>

TEST(SelfTestLaunchRun, ContractChecksAppendTwoPassedLines)
{
    AFAppTestSeams::resetSharedState();
    const QStringList lines = AFAppDelegate::runStartupContractTests();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("✅ StartupUserInfoTest: PASSED"),
                                  QStringLiteral("✅ StartupNetworkTest: PASSED")}));
    // The whole report is compared, so a result left over from an earlier case would break the
    // match.
    EXPECT_EQ(AFContractTestSuite::sharedSuite()->generateTestReport(),
              QStringLiteral("=== Contract Test Suite Report ===\n\n✅ StartupUserInfoTest: PASSED\n\n"
                             "✅ StartupNetworkTest: PASSED\n\n"));
}

TEST(DifferentialLaunchRun, SixCasesAllPassWithSixMetricsEach)
{
    AFAppTestSeams::resetSharedState();
    const QString report = AFAppDelegate::runDifferentialTests();
    const auto tester = AFDifferentialTester::sharedTester();
    ASSERT_EQ(tester->testCaseNames().size(), 6);
    // The launch run has registered the six cases; running them again gives the single results
    // that the report only sums up.
    const auto results = tester->runAllTests();
    ASSERT_EQ(results.size(), 6);
    for (const auto &result : results) {
        SCOPED_TRACE(result.testName.toStdString());
        EXPECT_TRUE(result.passed);
        EXPECT_FALSE(result.errorMessage.has_value());
        EXPECT_EQ(result.metrics.size(), 6);
        for (const QVariant &value : result.metrics)
            EXPECT_DOUBLE_EQ(value.toDouble(), 0.001);
    }
    // The categories add up to the six cases: 1 + 1 + 4, hence 100.0%. A category without cases
    // gets no line, and a run without failures gets no suggestions.
    EXPECT_TRUE(report.contains(QStringLiteral("- **API接口**: 1/1 通过\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("- **UI行为**: 1/1 通过\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("- **数据**: 4/4 通过\n")));
    EXPECT_FALSE(report.contains(QStringLiteral("**性能**")));
    EXPECT_FALSE(report.contains(QStringLiteral("改进建议")));
    EXPECT_TRUE(report.contains(QStringLiteral("- 📈 **通过率**: 100.0%\n")));
}
