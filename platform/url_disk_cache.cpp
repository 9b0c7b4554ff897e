// The URL session's disk cache (see the header).
#include "platform/url_disk_cache.h"

#include <QDirIterator>

#include <algorithm>

namespace platform {

// The index and the pending table both use this key, so "a.html#one" and "a.html#two" count as one
// entry.
QByteArray FreshnessOnlyCache::keyOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePassword | QUrl::RemoveFragment).toEncoded();
}

// False spares the disk look-up; true only means an entry was there when last known. The first
// question, or a changed cache directory, rebuilds the index from the folder.
bool FreshnessOnlyCache::mayHold(const QUrl &url)
{
    if (!m_indexed || m_indexedFolder != cacheDirectory()) {
        m_held.clear();
        m_indexedFolder = cacheDirectory();
        m_indexed = true;
        if (!m_indexedFolder.isEmpty()) {
            QDirIterator files(m_indexedFolder, {QStringLiteral("*.d")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QNetworkCacheMetaData kept = fileMetaData(files.next());
                // Files whose metadata cannot be read as valid stay out of the index.
                if (kept.isValid())
                    m_held.insert(keyOf(kept.url()));
            }
        }
    }
    return m_held.contains(keyOf(url));
}

QNetworkCacheMetaData FreshnessOnlyCache::metaData(const QUrl &url)
{
    if (!mayHold(url))
        return {};
    QNetworkCacheMetaData kept = QNetworkDiskCache::metaData(url);
    if (!kept.isValid())
        m_held.remove(keyOf(url)); // expired and removed to make room
    return kept;
}

QIODevice *FreshnessOnlyCache::data(const QUrl &url)
{
    return mayHold(url) ? QNetworkDiskCache::data(url) : nullptr;
}

bool FreshnessOnlyCache::remove(const QUrl &url)
{
    // A removal also abandons an entry prepared and not inserted (its device goes with it).
    const QByteArray key = keyOf(url);
    // The table is keyed by device, so the address has to be searched among its values. A prepared
    // entry is not in m_held yet and must still reach the base class.
    const bool prepared = std::find(m_pending.cbegin(), m_pending.cend(), key) != m_pending.cend();
    if (!prepared && !mayHold(url))
        return false;
    m_held.remove(key);
    return QNetworkDiskCache::remove(url);
}

// A null result means the reply is not stored. A refusing directive wins wherever it stands among
// the headers, while a sign of freshness only sets the flag and the loop goes on.
QIODevice *FreshnessOnlyCache::prepare(const QNetworkCacheMetaData &metaData)
{
    bool fresh = false;
    for (const auto &[name, value] : metaData.rawHeaders()) {
        const QByteArray lower = name.toLower();
        const QByteArray v = value.toLower();
        if (lower == "cache-control") {
            if (v.contains("no-store") || v.contains("no-cache") || v.contains("private"))
                return nullptr;
            const int at = v.indexOf("max-age=");
            // Skips the 8 characters of "max-age=" and reads up to the next comma: "public,
            // max-age=600, immutable" gives 600. Zero or text that is no number gives 0 and does
            // not count as fresh.
            if (at >= 0 && v.mid(at + 8).split(',').first().trimmed().toLongLong() > 0)
                fresh = true;
        } else if (lower == "expires") {
            fresh = true;
        }
    }
    QIODevice *device = fresh ? QNetworkDiskCache::prepare(metaData) : nullptr;
    if (device) {
        // insert() receives only the device, so its address is noted here.
        m_pending.insert(device, keyOf(metaData.url()));
        // A device the caller drops instead of inserting leaves nothing behind here.
        connect(device, &QObject::destroyed, this, [this, device] { m_pending.remove(device); });
    }
    return device;
}

void FreshnessOnlyCache::insert(QIODevice *device)
{
    // Taken before the base class gets the device, whose destruction would remove the pending
    // entry and lose the key.
    const QByteArray key = m_pending.take(device);
    mayHold(QUrl()); // the folder is read before the first store adds to what it holds
    QNetworkDiskCache::insert(device);
    if (!key.isEmpty())
        m_held.insert(key);
}

void FreshnessOnlyCache::clear()
{
    QNetworkDiskCache::clear();
    // m_indexed is left as it is: the emptied folder and the empty set agree, so no new scan is
    // needed.
    m_held.clear();
}

} // namespace platform
