#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// A memory cache in the manner of NSCache: values by string key, a name, and a count limit past
// which the oldest stored entries are evicted. The platform may empty it at any time
// (removeAllObjects under memory pressure), so callers treat every lookup as possibly missing.
// Not thread-safe: one owner thread.

namespace platform {

template <class Value>
class MemoryCache {
public:
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // 0: no limit.
    int countLimit() const { return m_countLimit; }
    void setCountLimit(int limit)
    {
        m_countLimit = limit;
        trim();
    }

    std::optional<Value> objectForKey(const QString &key) const
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.cend())
            return std::nullopt;
        return *found;
    }
    void setObject(const QString &key, const Value &value)
    {
        if (m_values.contains(key))
            m_order.removeOne(key);
        m_values.insert(key, value);
        m_order.append(key);
        trim();
    }
    void removeObjectForKey(const QString &key)
    {
        if (m_values.remove(key))
            m_order.removeOne(key);
    }
    void removeAllObjects()
    {
        m_values.clear();
        m_order.clear();
    }
    int count() const { return int(m_values.size()); }

private:
    void trim()
    {
        while (m_countLimit > 0 && m_order.size() > m_countLimit)
            m_values.remove(m_order.takeFirst());
    }

    QString m_name;
    int m_countLimit = 0;
    QHash<QString, Value> m_values;
    QList<QString> m_order;
};

} // namespace platform
