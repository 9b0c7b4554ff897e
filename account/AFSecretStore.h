#pragma once

#include <QString>

#include <optional>

// Where secrets are kept, by account: the desktop secret service in the application
// (AFKeychainSecretStore), an in-memory stand-in in tests. Calls block until the store answered
// (or gave up); none of them may hand a secret to the log.
class AFSecretStore {
public:
    virtual ~AFSecretStore() = default;
    // False when no secret store can be reached (nothing is then kept anywhere).
    virtual bool isAvailable() = 0;
    virtual std::optional<QString> readSecret(const QString &account) = 0;
    virtual bool writeSecret(const QString &account, const QString &secret) = 0;
    // True when no secret remains for the account (also when there was none).
    virtual bool deleteSecret(const QString &account) = 0;
};
