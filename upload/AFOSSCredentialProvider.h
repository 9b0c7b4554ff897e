#pragma once

#include "platform/error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Credentials the object-storage client signs its requests with. The security token is empty for
// a plain key pair.
struct AFOSSCredentials {
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
};

// Where a client's credentials come from. Answers may come on any thread, possibly before
// `credentials` returns. Descriptions name the kind and the key identifier, never a secret.
class AFOSSCredentialProvider {
public:
    using Completion = std::function<void(const std::optional<AFOSSCredentials> &credentials,
                                          const platform::OptionalError &error)>;

    virtual ~AFOSSCredentialProvider() = default;
    virtual void credentials(Completion completion) = 0;
    // Forgets credentials the store refused; true when the next call may bring different ones.
    virtual bool invalidate() { return false; }
    virtual QString description() const = 0;
};

// Key identifier, key secret and security token, as given.
class AFOSSStsTokenCredentialProvider final : public AFOSSCredentialProvider {
public:
    AFOSSStsTokenCredentialProvider(QString accessKeyId, QString accessKeySecret, QString securityToken);
    void credentials(Completion completion) override;
    QString description() const override;

private:
    AFOSSCredentials m_credentials;
};

// Key identifier and key secret, as given.
class AFOSSPlainKeyPairCredentialProvider final : public AFOSSCredentialProvider {
public:
    AFOSSPlainKeyPairCredentialProvider(QString accessKeyId, QString accessKeySecret);
    void credentials(Completion completion) override;
    QString description() const override;

private:
    AFOSSCredentials m_credentials;
};

// Temporary credentials fetched from an auth-server address and kept until the store refuses them
// (invalidate). Concurrent callers share one fetch. `fetch` reads the address's reply (the token
// service's JSON: StatusCode "200", AccessKeyId, AccessKeySecret, SecurityToken).
class AFOSSAuthServerCredentialProvider final : public AFOSSCredentialProvider,
                                                public std::enable_shared_from_this<AFOSSAuthServerCredentialProvider> {
public:
    using Fetch = std::function<void(const QString &address, Completion completion)>;

    AFOSSAuthServerCredentialProvider(QString address, Fetch fetch);
    void credentials(Completion completion) override;
    bool invalidate() override;
    QString description() const override;
    QString address() const { return m_address; }

private:
    void finish(const std::optional<AFOSSCredentials> &credentials, const platform::OptionalError &error);

    const QString m_address;
    const Fetch m_fetch;
    mutable std::mutex m_mutex;
    std::optional<AFOSSCredentials> m_cached;
    bool m_fetching = false;
    QList<Completion> m_waiting;
};
