#include "transfer/AFDownloadQueueManager.h"

#include <QHash>

#include <mutex>

namespace {
struct Queues {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<AFDownloadQueueManager>> byIdentifier;
};

Queues &queues()
{
    static Queues instance;
    return instance;
}
} // namespace

AFDownloadQueueManager::AFDownloadQueueManager(QString identifier) : m_identifier(std::move(identifier)) {}

std::shared_ptr<AFDownloadQueueManager> AFDownloadQueueManager::queueWithIdentifier(const QString &identifier)
{
    Queues &all = queues();
    std::lock_guard lock(all.mutex);
    auto &queue = all.byIdentifier[identifier];
    if (!queue)
        queue.reset(new AFDownloadQueueManager(identifier));
    return queue;
}

std::shared_ptr<AFDownloadQueueManager> AFDownloadQueueManager::currentQueue()
{
    return queueWithIdentifier(QString::fromLatin1(kDefaultIdentifier));
}

void AFDownloadQueueManager::resetSharedInstances()
{
    QHash<QString, std::shared_ptr<AFDownloadQueueManager>> old;
    {
        Queues &all = queues();
        std::lock_guard lock(all.mutex);
        old.swap(all.byIdentifier);
    }
}

void AFDownloadQueueManager::setDelegate(const std::weak_ptr<AFDownloadTaskDelegate> &delegate)
{
    m_delegate = delegate;
}

std::shared_ptr<AFDownloadTaskDelegate> AFDownloadQueueManager::delegate() const
{
    return m_delegate.lock();
}
