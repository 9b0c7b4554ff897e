/*
 * Keeps images in a list ordered by use, with a hash from key to list position, so lookup,
 * reordering and removal avoid a search. List, hash and total cost change together under one
 * mutex. Each insertion ends with eviction from the back of the list.
 */
#include "app/AFThumbnailCache.h"

#include <cmath>

AFThumbnailCache::AFThumbnailCache(QString name, int countLimit, qint64 totalCostLimit)
    : m_name(std::move(name)), m_countLimit(countLimit), m_totalCostLimit(totalCostLimit)
{
}

qint64 AFThumbnailCache::costForImage(const AFThumbnailImage &image)
{
    const double cost = image.size.width() * image.size.height() * 4.0;
    // Written as a negation so that NaN also costs 0.
    if (!(cost > 0))
        return 0;
    // Converting a double beyond the qint64 range is undefined, so huge costs are capped first.
    if (cost >= 9.0e18)
        return qint64(9e18);
    return qint64(std::trunc(cost));
}

AFThumbnailImagePtr AFThumbnailCache::objectForKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_byKey.constFind(key);
    if (found == m_byKey.constEnd())
        return nullptr;
    // Splicing moves the node without invalidating its iterator, so the hash stays correct.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return m_entries.front().image;
}

void AFThumbnailCache::setObject(const AFThumbnailImagePtr &image, const QString &key, qint64 cost)
{
    if (!image || key.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        m_totalCost -= (*found)->cost;
        m_entries.erase(*found);
        m_byKey.erase(found);
    }
    m_entries.push_front(Entry{key, image, qMax<qint64>(cost, 0)});
    m_byKey.insert(key, m_entries.begin());
    m_totalCost += m_entries.front().cost;
    evictLocked();
}

void AFThumbnailCache::removeObject(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end())
        return;
    m_totalCost -= (*found)->cost;
    m_entries.erase(*found);
    m_byKey.erase(found);
}

void AFThumbnailCache::removeAllObjects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_byKey.clear();
    m_totalCost = 0;
}

int AFThumbnailCache::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_entries.size());
}

qint64 AFThumbnailCache::totalCost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalCost;
}

void AFThumbnailCache::evictLocked()
{
    // A limit of 0 or less is off. An entry that alone exceeds the cost limit is evicted right
    // after its insertion.
    while (!m_entries.empty()
           && ((m_countLimit > 0 && int(m_entries.size()) > m_countLimit)
               || (m_totalCostLimit > 0 && m_totalCost > m_totalCostLimit))) {
        // This refers into the list node, so its key must be used before pop_back.
        const Entry &last = m_entries.back();
        m_totalCost -= last.cost;
        m_byKey.remove(last.key);
        m_entries.pop_back();
    }
}
