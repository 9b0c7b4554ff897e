/*
 * Hands out the credentials that requests are signed with. Two providers answer at once from fixed
 * values; the third fetches them from an address, caches them and lets callers that arrive during
 * a fetch wait for its answer. There, credentials either answers from the cache or queues the
 * caller, finish stores the result and empties the queue, and invalidate clears the cache so that
 * the next call fetches again. One mutex guards the cache, the queue and the fetching flag.
 */
#include "upload/AFOSSCredentialProvider.h"

#include "net/AFLogRedaction.h"
#include "upload/AFOSSClient.h"

AFOSSStsTokenCredentialProvider::AFOSSStsTokenCredentialProvider(QString accessKeyId, QString accessKeySecret,
                                                                 QString securityToken)
    : m_credentials{std::move(accessKeyId), std::move(accessKeySecret), std::move(securityToken)}
{
}

void AFOSSStsTokenCredentialProvider::credentials(Completion completion)
{
    if (completion)
        completion(m_credentials, std::nullopt);
}

QString AFOSSStsTokenCredentialProvider::description() const
{
    return QStringLiteral("<AFOSSStsTokenCredentialProvider %1>").arg(m_credentials.accessKeyId);
}

AFOSSPlainKeyPairCredentialProvider::AFOSSPlainKeyPairCredentialProvider(QString accessKeyId, QString accessKeySecret)
    : m_credentials{std::move(accessKeyId), std::move(accessKeySecret), QString()}
{
}

void AFOSSPlainKeyPairCredentialProvider::credentials(Completion completion)
{
    if (completion)
        completion(m_credentials, std::nullopt);
}

QString AFOSSPlainKeyPairCredentialProvider::description() const
{
    return QStringLiteral("<AFOSSPlainKeyPairCredentialProvider %1>").arg(m_credentials.accessKeyId);
}

AFOSSAuthServerCredentialProvider::AFOSSAuthServerCredentialProvider(QString address, Fetch fetch)
    : m_address(std::move(address)), m_fetch(std::move(fetch))
{
}

void AFOSSAuthServerCredentialProvider::credentials(Completion completion)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_cached) {
            const AFOSSCredentials cached = *m_cached;
            // Unlocked before the callback, which may call this provider again and would otherwise
            // block on the mutex.
            lock.unlock();
            if (completion)
                completion(cached, std::nullopt);
            return;
        }
        m_waiting.append(std::move(completion));
        // The first caller starts the fetch; later ones are only queued, and finish answers them
        // together.
        if (m_fetching)
            return;
        m_fetching = true;
    }
    if (!m_fetch) {
        finish(std::nullopt, platform::Error(AFOSSClientErrorDomain, AFOSSClientErrorNoCredentials,
                                             QStringLiteral("没有获取凭证的方法")));
        return;
    }
    // A weak pointer, so a pending fetch does not keep the provider alive.
    std::weak_ptr<AFOSSAuthServerCredentialProvider> weak = weak_from_this();
    m_fetch(m_address, [weak](const std::optional<AFOSSCredentials> &credentials, const platform::OptionalError &error) {
        if (const auto self = weak.lock())
            self->finish(credentials, error);
    });
}

void AFOSSAuthServerCredentialProvider::finish(const std::optional<AFOSSCredentials> &credentials,
                                               const platform::OptionalError &error)
{
    // A security token is not required, but both key fields must be filled.
    const bool usable = credentials && !credentials->accessKeyId.isEmpty() && !credentials->accessKeySecret.isEmpty();
    QList<Completion> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_fetching = false;
        if (usable && !error)
            m_cached = credentials;
        // Takes the whole queue while locked, then calls back unlocked. A caller that arrives
        // later finds the flag cleared and starts from the cache or a new fetch.
        waiting.swap(m_waiting);
    }
    platform::OptionalError failure = error;
    if (!failure && !usable)
        failure = platform::Error(AFOSSClientErrorDomain, AFOSSClientErrorNoCredentials, QStringLiteral("凭证服务未返回可用凭证"));
    for (const Completion &completion : waiting) {
        // credentials queues empty completions too, because such a call still fills the cache.
        if (!completion)
            continue;
        if (failure)
            completion(std::nullopt, failure);
        else
            completion(credentials, std::nullopt);
    }
}

bool AFOSSAuthServerCredentialProvider::invalidate()
{
    std::lock_guard lock(m_mutex);
    m_cached.reset();
    return true;
}

QString AFOSSAuthServerCredentialProvider::description() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral("<AFOSSAuthServerCredentialProvider %1%2>")
        .arg(AFLogRedaction::url(m_address), m_cached ? QStringLiteral(" ") + m_cached->accessKeyId : QString());
}
