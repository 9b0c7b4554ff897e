#pragma once

#include "app/AFContractValidators.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// One comparison of an earlier and a replacement implementation of the same operation.
struct AFDifferentialTestCase {
    enum Type : qint64 { API = 0, UIBehaviour = 1, Performance = 2, Data = 3 };
    using Implementation = std::function<QVariant(const QVariant &input)>;
    using Validator = std::function<bool(const QVariant &oldResult, const QVariant &newResult)>;

    QString name;
    qint64 type = API;
    QString testDescription;
    Implementation oldImplementation;
    Implementation newImplementation;
    QVariantList testInputs;
    Validator customValidator; // empty: the default validation
};

struct AFDifferentialTestResult {
    bool passed = false;
    QString testName;
    qint64 testType = 0;
    std::optional<QString> errorMessage;
    QVariantMap metrics;
    QDateTime executionTime = QDateTime::currentDateTime();
    double duration = 0.0;
};

// Feeds every input of a case to both implementations, compares the results, and reports in
// Markdown. Registering cases while a run is in progress is not allowed.
class AFDifferentialTester {
public:
    static std::shared_ptr<AFDifferentialTester> sharedTester();

    AFDifferentialTester(); // registers the four built-in cases

    void registerDefaultTestCases();
    void registerDataCenterTests();
    void registerNetworkLayerTests();
    void registerAudioPlayerTests();

    // A case without a name is ignored; a case of the same name is replaced.
    void registerTestCase(const AFDifferentialTestCase &testCase);
    void clearTestCases();
    // The registered names, in the order of first registration.
    QStringList testCaseNames() const { return m_order; }
    std::optional<AFDifferentialTestCase> testCaseNamed(const QString &name) const;

    AFDifferentialTestResult runTestCase(const QString &name);
    QList<AFDifferentialTestResult> runAllTests();
    QList<AFDifferentialTestResult> runTestsOfType(qint64 type);
    AFDifferentialTestResult executeTestCase(const AFDifferentialTestCase &testCase);

    bool defaultValidation(const QVariant &oldResult, const QVariant &newResult) const;
    QString generateReport(const QList<AFDifferentialTestResult> &results) const;
    void appendCategoryStats(QString &report, const QList<AFDifferentialTestResult> &results, qint64 type,
                             const QString &name) const;
    static QString typeNameForType(qint64 type);

    const AFJSONContractValidator &contractValidator() const { return m_contractValidator; }

private:
    QHash<QString, AFDifferentialTestCase> m_testCases;
    QStringList m_order;
    AFJSONContractValidator m_contractValidator;
};
