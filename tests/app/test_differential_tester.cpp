/*
 * Runs an old and a new implementation on the same inputs and checks how the tester judges, times
 * and reports the differences. A small builder supplies cases whose old side is fixed, so each
 * test only chooses the new side and the inputs. The tests go through the built-in cases, then
 * failing, throwing, empty and unknown ones, and finally replacement by name and the helper
 * functions.
 */
#include "app/AFDifferentialTester.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Builds a case whose old side wraps the input in a map, so input 2 becomes {"value": 2}. The new
// side has to return an equal map to pass. The default inputs 1, 2, 3 sit at indexes 0, 1, 2, and
// messages and metric keys use the index.
AFDifferentialTestCase makeCase(const QString &name, AFDifferentialTestCase::Implementation newImplementation,
                                QVariantList inputs = {1, 2, 3})
{
    AFDifferentialTestCase testCase;
    testCase.name = name;
    testCase.type = AFDifferentialTestCase::API;
    testCase.oldImplementation = [](const QVariant &input) {
        return QVariant(QVariantMap{{QStringLiteral("value"), input}});
    };
    testCase.newImplementation = std::move(newImplementation);
    testCase.testInputs = std::move(inputs);
    return testCase;
}

} // namespace

TEST(DifferentialTester, BuiltInCasesAllPass)
{
    AFDifferentialTester tester;
    EXPECT_EQ(tester.testCaseNames(), (QStringList{QStringLiteral("DataCenter_UserInfo"), QStringLiteral("DataCenter_FileList"),
                                                   QStringLiteral("Network_APIResponse"), QStringLiteral("AudioPlayer_State")}));
    for (const auto &result : tester.runAllTests()) {
        SCOPED_TRACE(result.testName.toStdString());
        EXPECT_TRUE(result.passed);
        EXPECT_EQ(result.metrics.size(), 6);
    }
    EXPECT_EQ(tester.runTestsOfType(AFDifferentialTestCase::Data).size(), 2);
    // A type without cases gives an empty list rather than a failed result.
    EXPECT_EQ(tester.runTestsOfType(AFDifferentialTestCase::Performance).size(), 0);
}

TEST(DifferentialTester, FailuresExceptionsAndEmptyCases)
{
    AFDifferentialTester tester;
    // Drops the built-in cases so that the name count below covers only what this test registers.
    tester.clearTestCases();
    // One key more than the old result: every input fails with the validator's diff.
    tester.registerTestCase(makeCase(QStringLiteral("extraKey"), [](const QVariant &input) {
        return QVariant(QVariantMap{{QStringLiteral("value"), input}, {QStringLiteral("extra"), 1}});
    }));
    // Throws on input 1 only.
    tester.registerTestCase(makeCase(QStringLiteral("throws"), [](const QVariant &input) -> QVariant {
        if (input.toInt() == 2)
            throw std::runtime_error("boom");
        return QVariantMap{{QStringLiteral("value"), input}};
    }));
    tester.registerTestCase(makeCase(QStringLiteral("empty"), [](const QVariant &) { return QVariant(); }, {}));
    AFDifferentialTestCase unnamed = makeCase(QString(), [](const QVariant &v) { return v; });
    tester.registerTestCase(unnamed);
    // Four cases were registered, but the one with an empty name is dropped.
    EXPECT_EQ(tester.testCaseNames().size(), 3);

    const auto extra = tester.runTestCase(QStringLiteral("extraKey"));
    EXPECT_FALSE(extra.passed);
    ASSERT_TRUE(extra.errorMessage.has_value());
    const QString diff = QStringLiteral("Diff: === API Contract Diff Report ===\n❌ Contract validation failed\n+ Added: extra\n\n");
    // A failed input does not stop the run. Each one appends its own sentence to the message, in
    // input order and with its trailing separator.
    EXPECT_EQ(*extra.errorMessage, QStringLiteral("Input 0 failed validation. ") + diff
                                       + QStringLiteral("Input 1 failed validation. ") + diff
                                       + QStringLiteral("Input 2 failed validation. ") + diff);
    // Three inputs with an old and a new timing each give six entries, even though validation
    // failed for all of them.
    EXPECT_EQ(extra.metrics.size(), 6);

    const auto thrown = tester.runTestCase(QStringLiteral("throws"));
    EXPECT_FALSE(thrown.passed);
    // The value 2 that triggers the throw is at index 1, hence "input 1". The exception is caught
    // per input, so input 2 still runs and gets its timings.
    EXPECT_EQ(thrown.errorMessage.value_or(QString()), QStringLiteral("Exception in input 1: boom. "));
    EXPECT_TRUE(thrown.metrics.contains(QStringLiteral("input_0_old_time")));
    // Only the new side throws, yet the old side's timing is missing as well: an input that throws
    // leaves no old timing behind.
    EXPECT_FALSE(thrown.metrics.contains(QStringLiteral("input_1_old_time")));
    EXPECT_TRUE(thrown.metrics.contains(QStringLiteral("input_2_new_time")));

    const auto empty = tester.runTestCase(QStringLiteral("empty"));
    // With no inputs nothing can fail, so the case passes, and the error stays absent instead of
    // being an empty text.
    EXPECT_TRUE(empty.passed);
    EXPECT_TRUE(empty.metrics.isEmpty());
    EXPECT_FALSE(empty.errorMessage.has_value());

    const auto missing = tester.runTestCase(QStringLiteral("nope"));
    EXPECT_FALSE(missing.passed);
    EXPECT_EQ(missing.errorMessage.value_or(QString()), QStringLiteral("Test case not found"));
    // The result for an unknown name is still printable: it carries the API type label and a zero
    // duration, and the metrics heading is left out because there are none.
    const QString report = tester.generateReport({missing});
    EXPECT_TRUE(report.contains(QStringLiteral("### ❌ nope\n- **类型**: API接口\n- **耗时**: 0.000 秒\n- **错误**: Test case not found\n\n")));
    EXPECT_FALSE(report.contains(QStringLiteral("**指标**")));
    EXPECT_TRUE(report.contains(QStringLiteral("## 💡 改进建议\n\n")));
    EXPECT_TRUE(report.startsWith(QStringLiteral("# 差异化测试报告\n\n**生成时间**: ")));
}

TEST(DifferentialTester, ReplacingCasesAndTypeNames)
{
    AFDifferentialTester tester;
    auto replacement = makeCase(QStringLiteral("DataCenter_UserInfo"), [](const QVariant &) { return QVariant(); });
    tester.registerTestCase(replacement);
    // Registering under an existing name replaces that case, so the count stays at the four
    // built-ins. The run then fails because the new side returns an invalid QVariant where the old
    // one returns a map.
    EXPECT_EQ(tester.testCaseNames().size(), 4);
    EXPECT_FALSE(tester.runTestCase(QStringLiteral("DataCenter_UserInfo")).passed);

    // 4 and -1 lie just outside the known range 0 to 3 and fall back to the "unknown" label.
    const std::pair<qint64, const char *> names[] = {{0, "API接口"}, {1, "UI行为"}, {2, "性能"}, {3, "数据"}, {4, "未知"}, {-1, "未知"}};
    for (const auto &[type, name] : names)
        EXPECT_EQ(AFDifferentialTester::typeNameForType(type), QString::fromUtf8(name)) << type;

    // Plain values: equality, and an absent old result agrees with nothing.
    EXPECT_TRUE(tester.defaultValidation(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(tester.defaultValidation(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_FALSE(tester.defaultValidation(QVariant(), QVariant()));
    // No results would make the pass rate 0/0; the report prints 0.0% instead.
    EXPECT_TRUE(tester.generateReport({}).contains(QStringLiteral("**通过率**: 0.0%")));
}
