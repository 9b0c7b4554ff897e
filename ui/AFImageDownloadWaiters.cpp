/*
 * Lets callers that want the same key share one download. The first join opens the key and tells
 * its caller to start; later ones only queue up. Finding and removing happen under one lock in
 * take, so a caller joining at that moment is either in the returned list or opens a new download.
 */
#include "ui/AFImageDownloadWaiters.h"

bool AFImageDownloadWaiters::join(const QString &key, AFImageDownloadWaiter waiter)
{
    std::lock_guard lock(m_lock);
    auto it = m_pending.find(key);
    const bool starts = it == m_pending.end();
    if (starts)
        it = m_pending.insert(key, {});
    if (waiter.completion)
        it->append(std::move(waiter));
    return starts;
}

QList<AFImageDownloadWaiter> AFImageDownloadWaiters::take(const QString &key)
{
    std::lock_guard lock(m_lock);
    return m_pending.take(key);
}

bool AFImageDownloadWaiters::isPending(const QString &key) const
{
    std::lock_guard lock(m_lock);
    return m_pending.contains(key);
}

int AFImageDownloadWaiters::waiterCount(const QString &key) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_pending.constFind(key);
    return it == m_pending.cend() ? 0 : int(it->size());
}

int AFImageDownloadWaiters::pendingKeyCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_pending.size());
}
