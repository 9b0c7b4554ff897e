#pragma once

#include "account/AFSecretStore.h"

#include <map>

namespace tests {

// A secret store in memory, for tests of code that keeps secrets; `available` false makes it
// refuse every write and find nothing.
class MemorySecretStore : public AFSecretStore {
public:
    bool available = true;
    std::map<QString, QString> secrets;

    bool isAvailable() override { return available; }
    std::optional<QString> readSecret(const QString &account) override
    {
        if (!available)
            return std::nullopt;
        const auto it = secrets.find(account);
        return it == secrets.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    bool writeSecret(const QString &account, const QString &secret) override
    {
        if (!available)
            return false;
        secrets[account] = secret;
        return true;
    }
    bool deleteSecret(const QString &account) override
    {
        if (!available)
            return false;
        secrets.erase(account);
        return true;
    }
};

} // namespace tests
