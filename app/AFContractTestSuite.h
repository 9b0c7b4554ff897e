#pragma once

#include "app/AFContractValidators.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

// Runs named contract checks with validators kept by type name ("json", "model"), and keeps
// one result line per check run since the suite was created.
class AFContractTestSuite {
public:
    static std::shared_ptr<AFContractTestSuite> sharedSuite();

    AFContractTestSuite(); // registers the JSON validator as "json" and the model validator as "model"

    void registerValidator(std::shared_ptr<AFContractValidator> validator, const QString &type);
    std::shared_ptr<AFContractValidator> validatorForType(const QString &type) const;

    // Appends the check's line to testResults(); returns whether the check passed.
    bool runContractTest(const QString &name, const QVariant &oldResponse, const QVariant &newResponse,
                         const QString &type);
    QString generateTestReport() const;
    QStringList testResults() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<AFContractValidator>> m_validators;
    QStringList m_testResults;
};
