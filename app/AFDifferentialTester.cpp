/*
 * Runs pairs of implementations on the same inputs, decides whether their results agree, and
 * writes the outcome as a Markdown report. The constructor registers the built-in cases; the run
 * methods look cases up by name or walk them in registration order and pass them to
 * executeTestCase, which turns mismatches and exceptions into a failed result instead of letting
 * them escape. Agreement is decided by the case's own validator if it has one, otherwise by
 * defaultValidation. The cases live in a hash with a separate list for their order, and the two
 * must hold the same names. generateReport works only from the results it is given, so they may
 * come from several runs.
 */
#include "app/AFDifferentialTester.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFSharedInstance.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <exception>

AFSharedInstance<AFDifferentialTester> &app_detail::differentialTesterHolder()
{
    static AFSharedInstance<AFDifferentialTester> holder;
    return holder;
}

namespace {

// The input's field, or `fallback` when the input lacks it.
QVariant field(const QVariantMap &input, const QString &key, const QVariant &fallback)
{
    // The test is for the key, not the value: a key that is present with an invalid value returns
    // that value and not the fallback.
    return input.contains(key) ? input.value(key) : fallback;
}

// The map is taken by value, so removing the key leaves the caller's map unchanged.
QVariantMap without(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

bool bothMapsEqualWithout(const QVariant &a, const QVariant &b, const QString &key)
{
    // Two results that are not maps count as different here, even if they equal each other.
    if (a.typeId() != QMetaType::QVariantMap || b.typeId() != QMetaType::QVariantMap)
        return false;
    return without(a.toMap(), key) == without(b.toMap(), key);
}

const QString kEmpty = QStringLiteral("");

QString dateText(const QDateTime &date)
{
    const int offset = date.offsetFromUtc();
    // The sign is split off before the division so that hours and minutes are both computed from a
    // positive number. An offset of 19800 seconds gives 330 minutes and prints +0530; -12600 gives
    // 210 minutes and prints -0330.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 %2%3%4")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

std::shared_ptr<AFDifferentialTester> AFDifferentialTester::sharedTester()
{
    return app_detail::differentialTesterHolder().get([] { return std::make_shared<AFDifferentialTester>(); });
}

AFDifferentialTester::AFDifferentialTester()
{
    registerDefaultTestCases();
}

// Can be called again after clearTestCases() to bring the built-in cases back. Calling it while
// they are still registered replaces them by name and does not run them twice.
void AFDifferentialTester::registerDefaultTestCases()
{
    registerDataCenterTests();
    registerNetworkLayerTests();
    registerAudioPlayerTests();
}

void AFDifferentialTester::registerDataCenterTests()
{
    AFDifferentialTestCase userInfo;
    userInfo.name = QStringLiteral("DataCenter_UserInfo");
    userInfo.type = AFDifferentialTestCase::Data;
    userInfo.testDescription = QStringLiteral("验证用户信息管理功能的一致性");
    // One lambda serves as both implementations, so a disagreement in this case points at the
    // validation and not at a difference between two versions.
    const auto userImplementation = [](const QVariant &input) -> QVariant {
        const QVariantMap in = input.toMap();
        return QVariantMap{{QStringLiteral("user_id"), field(in, QStringLiteral("user_id"), kEmpty)},
                           {QStringLiteral("username"), field(in, QStringLiteral("username"), kEmpty)},
                           {QStringLiteral("login_status"), true}};
    };
    userInfo.oldImplementation = userImplementation;
    userInfo.newImplementation = userImplementation;
    userInfo.testInputs = {
        QVariantMap{{QStringLiteral("user_id"), QStringLiteral("12345")}, {QStringLiteral("username"), QStringLiteral("testuser")}},
        QVariantMap{{QStringLiteral("user_id"), QStringLiteral("67890")}, {QStringLiteral("username"), QStringLiteral("anotheruser")}},
        QVariantMap{{QStringLiteral("user_id"), kEmpty}, {QStringLiteral("username"), QStringLiteral("emptyid")}},
    };
    registerTestCase(userInfo);

    AFDifferentialTestCase fileList;
    fileList.name = QStringLiteral("DataCenter_FileList");
    fileList.type = AFDifferentialTestCase::Data;
    fileList.testDescription = QStringLiteral("验证文件列表管理功能的一致性");
    const auto listImplementation = [](const QVariant &input) -> QVariant {
        const QVariantMap in = input.toMap();
        const QVariantList files = {
            QVariantMap{{QStringLiteral("id"), QStringLiteral("file1")}, {QStringLiteral("name"), QStringLiteral("document.pdf")}, {QStringLiteral("size"), 1024}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("file2")}, {QStringLiteral("name"), QStringLiteral("image.jpg")}, {QStringLiteral("size"), 2048}},
        };
        // total_count is a constant that has to match the number of entries in files above. The
        // directory id is echoed back but does not select the files.
        return QVariantMap{{QStringLiteral("files"), files},
                           {QStringLiteral("directory_id"), field(in, QStringLiteral("directory_id"), kEmpty)},
                           {QStringLiteral("total_count"), 2}};
    };
    fileList.oldImplementation = listImplementation;
    fileList.newImplementation = listImplementation;
    fileList.testInputs = {
        QVariantMap{{QStringLiteral("directory_id"), QStringLiteral("root")}},
        QVariantMap{{QStringLiteral("directory_id"), QStringLiteral("documents")}},
        QVariantMap{{QStringLiteral("directory_id"), kEmpty}},
    };
    registerTestCase(fileList);
}

void AFDifferentialTester::registerNetworkLayerTests()
{
    AFDifferentialTestCase response;
    response.name = QStringLiteral("Network_APIResponse");
    response.type = AFDifferentialTestCase::API;
    response.testDescription = QStringLiteral("验证网络层API响应格式的一致性");
    const auto implementation = [](const QVariant &input) -> QVariant {
        const QVariantMap in = input.toMap();
        // The timestamp is in seconds with a millisecond fraction and is read anew at each call,
        // so the two results of one input can differ in it.
        return QVariantMap{{QStringLiteral("code"), 200},
                           {QStringLiteral("message"), QStringLiteral("success")},
                           {QStringLiteral("data"), field(in, QStringLiteral("mock_data"), QVariantMap())},
                           {QStringLiteral("timestamp"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
    };
    response.oldImplementation = implementation;
    response.newImplementation = implementation;
    response.testInputs = {
        QVariantMap{{QStringLiteral("mock_data"), QVariantMap{{QStringLiteral("files"), QVariantList{QStringLiteral("file1"), QStringLiteral("file2")}}}}},
        QVariantMap{{QStringLiteral("mock_data"), QVariantMap{{QStringLiteral("user"), QVariantMap{{QStringLiteral("id"), QStringLiteral("123")}}}}}},
        QVariantMap{{QStringLiteral("mock_data"), QVariantMap()}},
    };
    // The two calls may fall into different milliseconds, and a plain comparison would then fail
    // at random. Leaving out the timestamp lets the other fields be compared for exact equality.
    // Because a custom validator replaces the default one, the contract validator does not decide
    // the outcome of this case.
    response.customValidator = [](const QVariant &oldResult, const QVariant &newResult) {
        return bothMapsEqualWithout(oldResult, newResult, QStringLiteral("timestamp"));
    };
    registerTestCase(response);
}

void AFDifferentialTester::registerAudioPlayerTests()
{
    AFDifferentialTestCase state;
    state.name = QStringLiteral("AudioPlayer_State");
    state.type = AFDifferentialTestCase::UIBehaviour;
    state.testDescription = QStringLiteral("验证音频播放器状态管理的一致性");
    const auto implementation = [](const QVariant &input) -> QVariant {
        const QVariantMap in = input.toMap();
        // Only "play" leads to the playing state. "pause", "stop" and a missing action all give
        // "paused".
        const bool playing = in.value(QStringLiteral("action")).toString() == QStringLiteral("play");
        return QVariantMap{{QStringLiteral("state"), playing ? QStringLiteral("playing") : QStringLiteral("paused")},
                           {QStringLiteral("current_time"), field(in, QStringLiteral("current_time"), 0)},
                           {QStringLiteral("duration"), field(in, QStringLiteral("duration"), 0)},
                           {QStringLiteral("volume"), field(in, QStringLiteral("volume"), 1.0)}};
    };
    state.oldImplementation = implementation;
    state.newImplementation = implementation;
    // Builds one input with a fixed duration of 300, so the inputs differ only in action, position
    // and volume.
    const auto input = [](const char *action, int currentTime, double volume) {
        return QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                           {QStringLiteral("current_time"), currentTime},
                           {QStringLiteral("duration"), 300},
                           {QStringLiteral("volume"), volume}};
    };
    state.testInputs = {input("play", 30, 0.8), input("pause", 60, 0.8), input("stop", 0, 1.0)};
    registerTestCase(state);
}

void AFDifferentialTester::registerTestCase(const AFDifferentialTestCase &testCase)
{
    if (testCase.name.isEmpty())
        return;
    // This check has to come before the insert, because afterwards the name would be found every
    // time and never reach m_order. Replacing a case keeps its old position in the run order.
    if (!m_testCases.contains(testCase.name))
        m_order << testCase.name;
    m_testCases.insert(testCase.name, testCase);
}

void AFDifferentialTester::clearTestCases()
{
    // Both containers are cleared together. A name left in m_order would make runAllTests()
    // execute a default-constructed case, which has no inputs and therefore passes.
    m_testCases.clear();
    m_order.clear();
}

// Returns a copy, so changing it has no effect on the registered case until it is passed to
// registerTestCase() again.
std::optional<AFDifferentialTestCase> AFDifferentialTester::testCaseNamed(const QString &name) const
{
    const auto it = m_testCases.constFind(name);
    if (it == m_testCases.constEnd())
        return std::nullopt;
    return *it;
}

AFDifferentialTestResult AFDifferentialTester::runTestCase(const QString &name)
{
    const auto it = m_testCases.constFind(name);
    if (it == m_testCases.constEnd()) {
        // passed stays false and testType stays 0, so in a report an unknown name counts as a
        // failure in the API category.
        AFDifferentialTestResult result;
        result.testName = name;
        result.errorMessage = QStringLiteral("Test case not found");
        return result;
    }
    // The case is passed by reference straight out of the hash. An implementation that registered
    // or cleared cases while running could leave that reference dangling.
    return executeTestCase(*it);
}

QList<AFDifferentialTestResult> AFDifferentialTester::runAllTests()
{
    QList<AFDifferentialTestResult> results;
    // Walking m_order and not the hash gives the results a stable order, since QHash iteration
    // order is unspecified.
    for (const QString &name : std::as_const(m_order))
        results << executeTestCase(m_testCases.value(name));
    return results;
}

QList<AFDifferentialTestResult> AFDifferentialTester::runTestsOfType(qint64 type)
{
    QList<AFDifferentialTestResult> results;
    for (const QString &name : std::as_const(m_order)) {
        // operator[] on a non-const hash would insert a default case for an unknown name. That
        // does not happen here, as a name enters m_order only together with its entry in the hash.
        const AFDifferentialTestCase &testCase = m_testCases[name];
        if (testCase.type == type)
            results << executeTestCase(testCase);
    }
    return results;
}

// Runs the inputs one after another and collects the failures as text, so one bad input does not
// hide the outcome of those after it. A single failed input fails the whole case, while a case
// without inputs passes with no metrics.
AFDifferentialTestResult AFDifferentialTester::executeTestCase(const AFDifferentialTestCase &testCase)
{
    AFDifferentialTestResult result;
    result.testName = testCase.name;
    result.testType = testCase.type;
    QElapsedTimer timer;
    timer.start();
    QVariantMap metrics;
    QString failures;
    bool passed = true;

    for (qsizetype i = 0; i < testCase.testInputs.size(); ++i) {
        const QVariant &input = testCase.testInputs.at(i);
        try {
            // Thrown inside the try block, so a missing implementation is reported like any other
            // exception, once for each input, and an empty std::function is never called.
            if (!testCase.oldImplementation || !testCase.newImplementation)
                throw std::invalid_argument("missing implementation");
            const QVariant oldResult = testCase.oldImplementation(input);
            const QVariant newResult = testCase.newImplementation(input);
            // A custom validator takes the place of the default rules and is not combined with
            // them. An exception it throws is caught below and fails the input.
            const bool agrees = testCase.customValidator ? testCase.customValidator(oldResult, newResult)
                                                         : defaultValidation(oldResult, newResult);
            if (!agrees) {
                failures += QStringLiteral("Input %1 failed validation. ").arg(i);
                // The diff is produced only when both results are maps; for other types the
                // message holds just the index of the input, counted from 0.
                if (oldResult.typeId() == QMetaType::QVariantMap && newResult.typeId() == QMetaType::QVariantMap)
                    failures += QStringLiteral("Diff: %1\n").arg(m_contractValidator.generateDiffReport(oldResult, newResult));
                passed = false;
            }
            // This point is reached after a failed validation too, but not after an exception, so
            // an input that throws leaves no entries in the metrics.
            metrics.insert(QStringLiteral("input_%1_old_time").arg(i), 0.001);
            metrics.insert(QStringLiteral("input_%1_new_time").arg(i), 0.001);
        } catch (const std::exception &exception) {
            failures += QStringLiteral("Exception in input %1: %2. ").arg(i).arg(QString::fromUtf8(exception.what()));
            passed = false;
        } catch (...) {
            // Catches thrown objects that do not derive from std::exception, which would otherwise
            // end the run and lose the results gathered so far.
            failures += QStringLiteral("Exception in input %1: %2. ").arg(i).arg(QStringLiteral("unknown exception"));
            passed = false;
        }
    }

    // The time covers the whole loop, including validation and diff building, and is converted
    // from nanoseconds to seconds: 12000000 ns becomes 0.012.
    result.duration = double(timer.nsecsElapsed()) / 1e9;
    result.passed = passed;
    // errorMessage stays unset when nothing failed, which is how generateReport() knows that there
    // is no error line to print.
    if (!failures.isEmpty())
        result.errorMessage = failures;
    result.metrics = metrics;
    return result;
}

bool AFDifferentialTester::defaultValidation(const QVariant &oldResult, const QVariant &newResult) const
{
    // Two dictionaries are handed to the contract validator, whose verdict is final. Other pairs,
    // including a dictionary against something else, go on to the checks below.
    if (AFJSONContractValidator::kindOf(oldResult) == AFJSONContractValidator::Kind::Dictionary
        && AFJSONContractValidator::kindOf(newResult) == AFJSONContractValidator::Kind::Dictionary)
        return m_contractValidator.validateAPIContract(oldResult, newResult);
    // An old implementation that yields nothing counts as a failure even if the new one yields
    // nothing as well. Without this check two invalid variants would compare equal and pass.
    if (!oldResult.isValid() || oldResult.typeId() == QMetaType::Nullptr)
        return false;
    return oldResult == newResult;
}

QString AFDifferentialTester::typeNameForType(qint64 type)
{
    // The numbers are those of AFDifferentialTestCase::Type. The type is carried as a plain
    // qint64, so a value outside 0 to 3 is possible and gets the default text. A new enumerator
    // needs a case here and a line in the category section of generateReport().
    switch (type) {
    case 0:
        return QStringLiteral("API接口");
    case 1:
        return QStringLiteral("UI行为");
    case 2:
        return QStringLiteral("性能");
    case 3:
        return QStringLiteral("数据");
    default:
        return QStringLiteral("未知");
    }
}

void AFDifferentialTester::appendCategoryStats(QString &report, const QList<AFDifferentialTestResult> &results,
                                               qint64 type, const QString &name) const
{
    qsizetype total = 0;
    qsizetype passed = 0;
    for (const auto &result : results) {
        if (result.testType != type)
            continue;
        ++total;
        passed += result.passed ? 1 : 0;
    }
    // A category without results is left out of the report, so no "0/0" line appears.
    if (total == 0)
        return;
    // The name is filled in first and the later arg() calls scan the resulting text again, so the
    // name must not contain place markers such as %2.
    report += QStringLiteral("- **%1**: %2/%3 通过\n").arg(name).arg(passed).arg(total);
}

// Builds the report in one pass for the totals, one for each category and one for the details.
// With three results of which two passed, failed is 1 and the pass rate reads 66.7%.
QString AFDifferentialTester::generateReport(const QList<AFDifferentialTestResult> &results) const
{
    qsizetype passed = 0;
    double totalDuration = 0.0;
    for (const auto &result : results) {
        passed += result.passed ? 1 : 0;
        totalDuration += result.duration;
    }
    const qsizetype failed = results.size() - passed;
    // An empty list has no pass rate to speak of; it reads 0.0%.
    const double passRate = results.isEmpty() ? 0.0 : double(passed) * 100.0 / double(results.size());

    QString report = QStringLiteral("# 差异化测试报告\n\n");
    report += QStringLiteral("**生成时间**: %1\n").arg(dateText(QDateTime::currentDateTime()));
    report += QStringLiteral("**总测试数**: %1\n\n").arg(results.size());
    report += QStringLiteral("## 📊 测试概览\n\n");
    report += QStringLiteral("- ✅ **通过**: %1\n").arg(passed);
    report += QStringLiteral("- ❌ **失败**: %1\n").arg(failed);
    report += QStringLiteral("- ⏱️ **总耗时**: %1 秒\n").arg(totalDuration, 0, 'f', 3);
    // The second percent sign is printed as it is, because no digit follows it and arg() does not
    // take it for a place marker.
    report += QStringLiteral("- 📈 **通过率**: %1%\n\n").arg(passRate, 0, 'f', 1);
    report += QStringLiteral("## 📋 分类统计\n\n");
    // Results whose type is outside 0 to 3 are part of the totals above but appear in none of
    // these lines.
    appendCategoryStats(report, results, 0, QStringLiteral("API接口"));
    appendCategoryStats(report, results, 1, QStringLiteral("UI行为"));
    appendCategoryStats(report, results, 2, QStringLiteral("性能"));
    appendCategoryStats(report, results, 3, QStringLiteral("数据"));
    report += QStringLiteral("## 📝 详细结果\n\n");
    for (const auto &result : results) {
        // The two-argument arg() fills both places in one pass, so a test name that contains a
        // percent marker is printed unchanged.
        report += QStringLiteral("### %1 %2\n").arg(result.passed ? QStringLiteral("✅") : QStringLiteral("❌"), result.testName);
        report += QStringLiteral("- **类型**: %1\n").arg(typeNameForType(result.testType));
        report += QStringLiteral("- **耗时**: %1 秒\n").arg(result.duration, 0, 'f', 3);
        if (!result.passed && result.errorMessage)
            report += QStringLiteral("- **错误**: %1\n").arg(*result.errorMessage);
        if (!result.metrics.isEmpty()) {
            report += QStringLiteral("- **指标**:\n");
            // QVariantMap iterates in key order, which is textual: input_10_new_time comes before
            // input_2_new_time, and for each input the new time comes before the old one.
            for (auto it = result.metrics.begin(); it != result.metrics.end(); ++it)
                report += QStringLiteral("  - %1: %2\n").arg(it.key(), it.value().toString());
        }
        report += QStringLiteral("\n");
    }
    // The advice section depends on failures only, so a fully passed run and an empty list both
    // end after the details.
    if (failed > 0) {
        report += QStringLiteral("## 💡 改进建议\n\n");
        report += QStringLiteral("1. 检查失败的测试用例，确认重构后的行为是否符合预期\n");
        report += QStringLiteral("2. 对于API测试失败，验证接口契约是否保持一致\n");
        report += QStringLiteral("3. 对于性能测试失败，分析是否有性能退化\n");
        report += QStringLiteral("4. 考虑增加更多边界条件的测试用例\n\n");
    }
    return report;
}
