// The delegate's launch self-checks: the contract checks and the differential tests.
#include "app/windows/AFAppDelegate.h"

#include "app/AFContractTestSuite.h"
#include "app/AFDifferentialTester.h"

namespace {

// The map comes in by value, so the removal changes a copy of this function's own and the caller's
// map keeps its key. A key that is not there leaves the copy as it was.
QVariantMap withoutKey(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

// Two maps match when they agree on every key but the given one. With the key "method", {saved:
// true, method: "legacy"} and {saved: true, method: "new"} both reduce to {saved: true} and match.
// The type checks come first because toMap() turns a value that is not a map into an empty map,
// which would make two unrelated values look equal.
bool equalWithout(const QVariant &a, const QVariant &b, const QString &key)
{
    return a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap
           && withoutKey(a.toMap(), key) == withoutKey(b.toMap(), key);
}

QVariant inputField(const QVariantMap &input, const QString &key)
{
    return input.contains(key) ? input.value(key) : QVariant(QStringLiteral(""));
}

} // namespace

QStringList AFAppDelegate::runStartupContractTests()
{
    const auto suite = AFContractTestSuite::sharedSuite();
    const QVariantMap user{{QStringLiteral("user_id"), QStringLiteral("test123")},
                           {QStringLiteral("username"), QStringLiteral("testuser")},
                           {QStringLiteral("login_status"), true}};
    const QVariantMap network{{QStringLiteral("code"), 200},
                              {QStringLiteral("message"), QStringLiteral("success")},
                              {QStringLiteral("data"), QVariantMap()}};
    suite->runContractTest(QStringLiteral("StartupUserInfoTest"), user, user, QStringLiteral("json"));
    suite->runContractTest(QStringLiteral("StartupNetworkTest"), network, network, QStringLiteral("json"));
    suite->generateTestReport();
    return suite->testResults();
}

// Both cases have to be registered before runAllTests(), whose results are then turned into the
// returned report.
QString AFAppDelegate::runDifferentialTests()
{
    const auto tester = AFDifferentialTester::sharedTester();
    registerUserServiceDifferentialTests(*tester);
    registerFileServiceDifferentialTests(*tester);
    const auto results = tester->runAllTests();
    return tester->generateReport(results);
}

void AFAppDelegate::registerUserServiceDifferentialTests(AFDifferentialTester &tester)
{
    AFDifferentialTestCase testCase;
    testCase.name = QStringLiteral("UserService_SaveUserInfo");
    testCase.type = AFDifferentialTestCase::Data;
    testCase.testDescription = QStringLiteral("对比新旧用户服务的保存行为");
    // Makes one implementation per tag. The closure keeps only the pointer to the tag, and the
    // tester calls it after this method has moved on, so the tag has to be a string literal or
    // something else that lives as long.
    const auto implementation = [](const char *method) {
        return [method](const QVariant &input) -> QVariant {
            const QVariantMap in = input.toMap();
            return QVariantMap{{QStringLiteral("user_id"), inputField(in, QStringLiteral("user_id"))},
                               {QStringLiteral("username"), inputField(in, QStringLiteral("username"))},
                               {QStringLiteral("saved"), true},
                               {QStringLiteral("method"), QString::fromLatin1(method)}};
        };
    };
    testCase.oldImplementation = implementation("legacy");
    testCase.newImplementation = implementation("new");
    // The inputs are borrowed from a case registered under another name, so that case must already
    // be in the tester. If the lookup finds nothing, this case keeps the inputs it was constructed
    // with.
    if (const auto userCase = tester.testCaseNamed(QStringLiteral("DataCenter_UserInfo")))
        testCase.testInputs = userCase->testInputs;
    // The two results carry different "method" tags by construction, so a plain comparison would
    // report a difference for each input.
    testCase.customValidator = [](const QVariant &a, const QVariant &b) { return equalWithout(a, b, QStringLiteral("method")); };
    tester.registerTestCase(testCase);
}

void AFAppDelegate::registerFileServiceDifferentialTests(AFDifferentialTester &tester)
{
    AFDifferentialTestCase testCase;
    testCase.name = QStringLiteral("FileService_UpdateFiles");
    testCase.type = AFDifferentialTestCase::Data;
    testCase.testDescription = QStringLiteral("对比新旧文件服务的文件列表更新行为");
    const auto implementation = [](const char *indexing) {
        return [indexing](const QVariant &input) -> QVariant {
            const QVariantMap in = input.toMap();
            // The count is derived from the input list: "photos" below gives 3 and "documents"
            // gives 0. A missing "files" entry also gives 0, since toList() then returns an empty
            // list.
            return QVariantMap{{QStringLiteral("directory_id"), inputField(in, QStringLiteral("directory_id"))},
                               {QStringLiteral("file_count"), qint64(in.value(QStringLiteral("files")).toList().size())},
                               {QStringLiteral("updated"), true},
                               {QStringLiteral("indexing"), QString::fromLatin1(indexing)}};
        };
    };
    testCase.oldImplementation = implementation("basic");
    testCase.newImplementation = implementation("enhanced");
    const auto file = [](const char *id, const char *name) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("name"), QString::fromLatin1(name)}};
    };
    // The three inputs hold two, zero and three files, so the empty directory is covered as well.
    testCase.testInputs = {
        QVariantMap{{QStringLiteral("directory_id"), QStringLiteral("root")},
                    {QStringLiteral("files"), QVariantList{file("file1", "document.pdf"), file("file2", "image.jpg")}}},
        QVariantMap{{QStringLiteral("directory_id"), QStringLiteral("documents")}, {QStringLiteral("files"), QVariantList()}},
        QVariantMap{{QStringLiteral("directory_id"), QStringLiteral("photos")},
                    {QStringLiteral("files"), QVariantList{file("photo1", "vacation.jpg"), file("photo2", "family.png"),
                                                           file("photo3", "sunset.jpg")}}},
    };
    // "indexing" is "basic" on one side and "enhanced" on the other, so it is left out while the
    // directory, the count and the flag must agree.
    testCase.customValidator = [](const QVariant &a, const QVariant &b) { return equalWithout(a, b, QStringLiteral("indexing")); };
    tester.registerTestCase(testCase);
}
