#pragma once

#include "ui/AFImageCacheTypes.h"
#include "ui/AFImageDownloadWaiters.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace platform {
class Operation;
class OperationQueue;
class URLSession;
struct Notification;
} // namespace platform

// Thumbnails, full-size pictures and video posters for the views: a disk cache first (for loads
// keyed by a file's SHA-1), one download per key, the picture re-encoded as PNG into the cache and
// handed to every waiting caller on the main thread. Decoded pictures are not kept in memory. The
// disk cache, "Halvern/Images" under the caches folder, lasts one run: it is removed when the
// application terminates and made again on the next use.
//
// cached load:  empty address → -1 at once | disk queue: file of the key → (image, fromDisk) |
//               main queue: downloadImageFromURL
// download:     join the key's waiters → first one queues performDownloadFromURL on the download
//               queue → service host: request client | other host: own session, no cookies →
//               decode off the main thread → cacheImageForKey (disk queue) → notify the waiters
//
// Addresses of the service's own hosts (by the request client's login-cookie rule, after its https
// upgrade of the service's domain) go through the request client, which adds the login cookie and
// reads a 401 as a sign-out. Every other address goes through a session of the cache's own that
// keeps and sends no cookies; its failures, a 401 included, are ordinary picture failures.
class AFImageCacheManager : public std::enable_shared_from_this<AFImageCacheManager> {
public:
    static std::shared_ptr<AFImageCacheManager> sharedManager();

    AFImageCacheManager(); // runs setupCacheManager
    ~AFImageCacheManager();
    AFImageCacheManager(const AFImageCacheManager &) = delete;
    AFImageCacheManager &operator=(const AFImageCacheManager &) = delete;

    // "AFImageCacheManager.DiskQueue": 3 at once, utility; every file-system step.
    platform::OperationQueue *diskQueue() const { return m_diskQueue.get(); }
    // "AFImageCacheManager.DownloadQueue": 6 at once, user-initiated; the start of each download.
    platform::OperationQueue *downloadQueue() const { return m_downloadQueue.get(); }
    QString cacheRootPath() const { return m_cacheRootPath; }
    // The keys whose download runs, with their waiters.
    const AFImageDownloadWaiters &pendingDownloads() const { return m_pendingDownloads; }

    // ---- loads (any thread) ------------------------------------------------------------------
    // The cached load at the normal priority.
    void loadImageFromURL(const QString &url, const QString &sha1, int type, AFImageCacheCompletion completion);
    void loadImageFromURL(const QString &url, const QString &sha1, int type, int priority,
                          AFImageCacheCompletion completion);
    // A download keyed by the address that does not look at the disk first (its result is still
    // cached).
    void loadImageFromURL(const QString &url, int type, AFImageCacheCompletion completion);
    void loadImageFromURL(const QString &url, int type, int priority, AFImageCacheCompletion completion);
    // Downloads at the low priority (-4), behind ordinary loads, with a completion that does nothing.
    void preloadImagesFromURLs(const QStringList &urls, int type);
    // The picture cached for an address, read on the calling thread; null when there is none.
    QImage cachedImageForURL(const QString &url, int type) const;

    // ---- the disk cache ----------------------------------------------------------------------
    void cacheImageForURL(const QImage &image, const QString &url, int type);
    void cacheImageForKey(const QImage &image, const QString &key, int type);
    void saveToDiskForURL(const QImage &image, const QString &url, int type);
    void saveToDiskForKey(const QImage &image, const QString &key, int type);

    void clearCacheForType(int type, AFImageCacheClearCompletion completion);
    void clearAllCacheWithCompletion(AFImageCacheClearCompletion completion);
    // Removes entries of the three type folders last changed more than seven days ago.
    void clearExpiredCacheWithCompletion(AFImageCacheClearCompletion completion);

    quint64 cacheSizeForType(int type) const;
    quint64 totalCacheSize() const;
    // "thumbnailList", "originalFull", "videoPoster" and "total", in bytes.
    QVariantMap diskCacheStatistics() const;
    // {"count": 0, "currentCount": 0, "totalCostLimit": 0}: there is no memory cache.
    QVariantMap memoryCacheStatistics() const;

    QString cacheDirectoryPathForType(int type) const;
    QString cacheFilePathForURL(const QString &url, int type) const;
    QString cacheFilePathForKey(const QString &key, int type) const;
    static QString fileNameForURL(const QString &url);
    static QString fileNameForKey(const QString &key);
    // PNG bytes of the picture; empty for a null picture.
    static QByteArray imageDataFromImage(const QImage &image);
    // Bytes of the regular files under the folder, however deep (links not followed); 0 when it
    // is missing.
    static quint64 directorySizeAtPath(const QString &path);

    // ---- the download ------------------------------------------------------------------------
    void downloadImageFromURL(const QString &url, const QString &cacheKey, int type, int priority,
                              AFImageCacheCompletion completion);
    void performDownloadFromURL(const QString &url, const QString &cacheKey, int type);
    // Hands the result to the key's waiters, in joining order, on the main queue.
    void notifyDownloadCompletion(const QString &cacheKey, const QString &url, int type, const QImage &image,
                                  const platform::OptionalError &error);

    // Removes the cache root (after the disk work already queued).
    void handleApplicationWillTerminate(const platform::Notification &notification);

private:
    void setupCacheManager();
    void createCacheFolders() const;
    // The ready-to-run disk read of a key: waits for a write of the same file still queued.
    std::shared_ptr<platform::Operation> makeDiskOperation(const QString &path, std::function<void()> work);
    void queueWrite(const QImage &image, const QString &path);
    void finishDownload(const QString &cacheKey, const QString &url, int type, const QByteArray &data,
                        const platform::OptionalError &error);
    void sendThroughService(const QString &url, const QString &cacheKey, int type);
    void sendToOtherHost(const QString &url, const QString &cacheKey, int type);
    std::shared_ptr<platform::URLSession> otherHostSession();

    std::unique_ptr<platform::OperationQueue> m_diskQueue;
    std::unique_ptr<platform::OperationQueue> m_downloadQueue;
    QString m_cacheRootPath;
    AFImageDownloadWaiters m_pendingDownloads;
    quint64 m_terminationObserver = 0;

    std::mutex m_writesLock;
    QHash<QString, std::weak_ptr<platform::Operation>> m_pendingWrites; // by file path

    std::mutex m_sessionLock;
    std::shared_ptr<platform::URLSession> m_otherHostSession;
};
