#pragma once

// The URL session's disk cache: Qt's disk cache that keeps only replies saying how long they stay
// fresh, and that knows in memory which addresses it holds.
//
// The session asks the cache about every request it sends (a GET whether the cache could answer
// it, a POST or PUT to drop what it holds for its address), and almost every answer is "nothing":
// asked of Qt's disk cache, each is a file look-up on the network thread. The addresses held are
// read from the cache folder once, at the first question, and kept up to date by this cache's own
// stores and removals; only an address it may hold goes to the disk. The folder belongs to one
// cache at a time (what another writes into it meanwhile is not seen).

#include <QHash>
#include <QNetworkDiskCache>
#include <QSet>

namespace platform {

class FreshnessOnlyCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    QIODevice *data(const QUrl &url) override;
    bool remove(const QUrl &url) override;
    // Nothing for a reply without a freshness lifetime (Cache-Control max-age or Expires), or one
    // marked no-store, no-cache or private: it must be asked again, or a later error or change
    // would be hidden behind an old answer.
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;
    void clear() override;

private:
    // The address as the disk cache names its file (without password and fragment).
    static QByteArray keyOf(const QUrl &url);
    bool mayHold(const QUrl &url);

    bool m_indexed = false;
    QString m_indexedFolder;
    QSet<QByteArray> m_held;                  // every address stored, perhaps some expired since
    QHash<QIODevice *, QByteArray> m_pending; // prepared, not yet inserted
};

} // namespace platform
