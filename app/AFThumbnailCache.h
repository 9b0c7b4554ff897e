#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <list>
#include <memory>
#include <mutex>

// An image kept by the thumbnail cache: its size in points and the image itself, which the
// engine does not look into (views put a QImage or QPixmap in `image`).
struct AFThumbnailImage {
    QSizeF size;
    QVariant image;
};
using AFThumbnailImagePtr = std::shared_ptr<const AFThumbnailImage>;

// A bounded memory cache of images by key, in the manner of a platform memory cache: at most
// `countLimit` entries and `totalCostLimit` cost units; the least recently used entries go first,
// and an entry may be evicted at any time. Thread-safe.
class AFThumbnailCache {
public:
    AFThumbnailCache(QString name, int countLimit, qint64 totalCostLimit);

    QString name() const { return m_name; }
    int countLimit() const { return m_countLimit; }
    qint64 totalCostLimit() const { return m_totalCostLimit; }

    // The cost of an image: width times height (points) times 4, truncated to a whole number.
    static qint64 costForImage(const AFThumbnailImage &image);

    AFThumbnailImagePtr objectForKey(const QString &key);
    void setObject(const AFThumbnailImagePtr &image, const QString &key, qint64 cost);
    void removeObject(const QString &key);
    void removeAllObjects();

    int count() const;
    qint64 totalCost() const;

private:
    struct Entry {
        QString key;
        AFThumbnailImagePtr image;
        qint64 cost = 0;
    };
    void evictLocked();

    const QString m_name;
    const int m_countLimit;
    const qint64 m_totalCostLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_byKey;
    qint64 m_totalCost = 0;
};
