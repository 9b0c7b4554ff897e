/*
 * Compares an old and a new response through a validator chosen by type name and collects a text
 * entry per run for a report. One mutex guards both the validator map and the results. It is held
 * for the map and list accesses but not while a validator works, so a slow comparison does not
 * block other callers.
 */
#include "app/AFContractTestSuite.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFSharedInstance.h"

AFSharedInstance<AFContractTestSuite> &app_detail::contractTestSuiteHolder()
{
    static AFSharedInstance<AFContractTestSuite> holder;
    return holder;
}
std::shared_ptr<AFContractTestSuite> AFContractTestSuite::sharedSuite()
{
    return app_detail::contractTestSuiteHolder().get([] { return std::make_shared<AFContractTestSuite>(); });
}

AFContractTestSuite::AFContractTestSuite()
{
    m_validators.insert(QStringLiteral("json"), std::make_shared<AFJSONContractValidator>());
    m_validators.insert(QStringLiteral("model"), std::make_shared<AFModelContractValidator>());
}

// Registering a type again replaces its validator, including the built-in "json" and "model" ones.
void AFContractTestSuite::registerValidator(std::shared_ptr<AFContractValidator> validator, const QString &type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_validators.insert(type, std::move(validator));
}

std::shared_ptr<AFContractValidator> AFContractTestSuite::validatorForType(const QString &type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown type gives null. The returned shared pointer keeps the validator alive even if
    // another thread replaces it after the lock is released.
    return m_validators.value(type);
}

bool AFContractTestSuite::runContractTest(const QString &name, const QVariant &oldResponse, const QVariant &newResponse,
                                          const QString &type)
{
    // Called without holding m_mutex, because validatorForType() locks it and a std::mutex cannot
    // be locked twice by one thread.
    const auto validator = validatorForType(type);
    if (!validator) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A missing validator counts as a failure and is recorded, so the report shows the test
        // was asked for.
        m_testResults << QStringLiteral("❌ %1: No validator for type '%2'").arg(name, type);
        return false;
    }
    const bool passed = validator->validateAPIContract(oldResponse, newResponse);
    QString line = QStringLiteral("%1 %2: %3")
                       .arg(passed ? QStringLiteral("✅") : QStringLiteral("❌"), name,
                            passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"));
    if (!passed)
        line += QStringLiteral("\n%1").arg(validator->generateDiffReport(oldResponse, newResponse));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_testResults << line;
    return passed;
}

QString AFContractTestSuite::generateTestReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString report = QStringLiteral("=== Contract Test Suite Report ===\n\n");
    for (const QString &line : m_testResults)
        report += QStringLiteral("%1\n\n").arg(line);
    return report;
}

QStringList AFContractTestSuite::testResults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_testResults;
}
