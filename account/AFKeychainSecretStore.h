#pragma once

#include "account/AFSecretStore.h"

#include <chrono>

// Secrets in the desktop secret service (through qtkeychain) under one service name, keyed by
// account. No insecure fallback: when the service is missing, writes fail and reads find nothing.
// Each call waits for the service's answer with a time-out; off the main thread the job runs on
// the main thread's event loop.
class AFKeychainSecretStore : public AFSecretStore {
public:
    explicit AFKeychainSecretStore(QString serviceName = QStringLiteral("com.vexo.Halvern-MacOS"),
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    bool isAvailable() override;
    std::optional<QString> readSecret(const QString &account) override;
    bool writeSecret(const QString &account, const QString &secret) override;
    bool deleteSecret(const QString &account) override;

    QString serviceName() const { return m_serviceName; }

private:
    const QString m_serviceName;
    const std::chrono::milliseconds m_timeout;
};
