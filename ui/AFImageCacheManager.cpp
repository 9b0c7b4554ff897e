/*
 * Runs the loading side of the picture cache: it sets up the queues and folders, reads cached
 * files, joins callers that want the same picture and hands out results. A cached load reads its
 * file on the disk queue and, on a miss, continues on the main thread into downloadImageFromURL.
 * The waiters kept per cache key are the shared state: the first one starts a download, and
 * notifyDownloadCompletion takes them all out again. Queued work holds the manager weakly, so the
 * object must be owned by a shared_ptr.
 */
#include "ui/AFImageCacheManager.h"

#include "platform/application_notifications.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/operation_queue.h"
#include "platform/standard_paths.h"
#include "platform/url_session.h"
#include "ui/AFImageCacheNaming.h"
#include "ui/AFUIKitSharedInstances_p.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImageCache, "halvern.ui.imagecache")

namespace {

constexpr int kPreloadPriority = -4;

} // namespace

platform::Error AFImageCacheError(AFImageCacheErrorCode code)
{
    QString text;
    // There is no default case: a code outside these four keeps an empty text but still carries
    // its domain and number.
    switch (code) {
    case AFImageCacheErrorEmptyURL: text = QStringLiteral("图片URL为空"); break;
    case AFImageCacheErrorInvalidURL: text = QStringLiteral("无效的图片URL"); break;
    case AFImageCacheErrorEmptyData: text = QStringLiteral("图片数据为空"); break;
    case AFImageCacheErrorUndecodableData: text = QStringLiteral("无法解析图片数据"); break;
    }
    return platform::Error(AFImageCacheManagerErrorDomain, code, text);
}

std::shared_ptr<AFImageCacheManager> AFImageCacheManager::sharedManager()
{
    // make_shared matters here: the loads call weak_from_this(), which yields an empty pointer for
    // an object no shared_ptr owns, and their queued work would then do nothing.
    return afui::imageCacheManagerInstance().get([] { return std::make_shared<AFImageCacheManager>(); });
}

AFImageCacheManager::AFImageCacheManager() { setupCacheManager(); }

AFImageCacheManager::~AFImageCacheManager()
{
    // Comes first because the observer holds a plain pointer to this object and its handler uses
    // the disk queue, which is released below.
    platform::NotificationCenter::defaultCenter().removeObserver(m_terminationObserver);
    // The queues' destructors let running work end; what is still queued is dropped.
    m_downloadQueue.reset();
    m_diskQueue.reset();
    std::lock_guard lock(m_sessionLock);
    if (m_otherHostSession)
        m_otherHostSession->invalidateAndCancel();
}

void AFImageCacheManager::setupCacheManager()
{
    m_diskQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("AFImageCacheManager.DiskQueue"), 3);
    m_diskQueue->setQualityOfService(platform::OperationQueue::QualityOfService::Utility);
    m_downloadQueue = std::make_unique<platform::OperationQueue>(QStringLiteral("AFImageCacheManager.DownloadQueue"), 6);
    m_downloadQueue->setQualityOfService(platform::OperationQueue::QualityOfService::UserInitiated);
    // Set before createCacheFolders() asks for the type folders.
    m_cacheRootPath = QDir(platform::cachesDirectory()).filePath(QStringLiteral("Halvern/Images"));
    createCacheFolders();
    // The manager lives until exit; a released one (tests) has stopped observing in its destructor.
    AFImageCacheManager *self = this;
    // Registered last, since the handler needs the disk queue and the root path. A weak pointer is
    // no option here: setup runs inside the constructor, where weak_from_this() is still empty.
    m_terminationObserver = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationWillTerminateNotification, nullptr, nullptr,
        [self](const platform::Notification &notification) { self->handleApplicationWillTerminate(notification); });
}

void AFImageCacheManager::createCacheFolders() const
{
    // mkpath also creates missing parent folders and accepts a folder that already exists, so
    // repeated calls do no harm.
    for (int type : {AFImageCacheImageTypeListThumbnail, AFImageCacheImageTypeFullSize, AFImageCacheImageTypeVideoPoster})
        QDir().mkpath(cacheDirectoryPathForType(type));
}

// ---- loads ------------------------------------------------------------------------------------

void AFImageCacheManager::loadImageFromURL(const QString &url, const QString &sha1, int type,
                                           AFImageCacheCompletion completion)
{
    loadImageFromURL(url, sha1, type, 0, std::move(completion));
}

void AFImageCacheManager::loadImageFromURL(const QString &url, const QString &sha1, int type, int priority,
                                           AFImageCacheCompletion completion)
{
    // This completion runs on the caller's thread before the load returns, while results from the
    // disk go through runOnMain. Callers must be ready for both.
    if (url.isEmpty()) {
        if (completion)
            completion(QImage(), false, AFImageCacheError(AFImageCacheErrorEmptyURL));
        return;
    }
    // The key, not the address, identifies the picture from here on: it names the file and joins
    // the downloads, so different addresses that yield the same key share both.
    const QString key = AFImageCacheNaming::cacheKey(url, sha1, type);
    const QString path = cacheFilePathForKey(key, type);
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    auto read = makeDiskOperation(path, [weak, url, key, path, type, priority, completion] {
        QImage image;
        // Tells a plain miss from a damaged file: only the latter is logged, and both go on to the
        // download.
        if (QFileInfo::exists(path)) {
            image = QImage(path);
            if (image.isNull())
                qCWarning(lcImageCache).noquote()
                    << QStringLiteral("[AF] 图片加载异常: %1 - 文件路径: %2").arg(QStringLiteral("无法解码缓存文件"), path);
        }
        if (!image.isNull()) {
            if (completion)
                platform::runOnMain([completion, image] { completion(image, true, std::nullopt); });
            return;
        }
        // Passes the key on, so the download is filed under the same key that was just read. If
        // the manager is gone by then, the load ends without calling the completion.
        platform::runOnMain([weak, url, key, type, priority, completion] {
            if (auto self = weak.lock())
                self->downloadImageFromURL(url, key, type, priority, completion);
        });
    });
    m_diskQueue->addOperation(read);
}

void AFImageCacheManager::loadImageFromURL(const QString &url, int type, AFImageCacheCompletion completion)
{
    loadImageFromURL(url, type, 0, std::move(completion));
}

void AFImageCacheManager::loadImageFromURL(const QString &url, int type, int priority, AFImageCacheCompletion completion)
{
    if (url.isEmpty()) {
        if (completion)
            completion(QImage(), false, AFImageCacheError(AFImageCacheErrorEmptyURL));
        return;
    }
    // The address doubles as the cache key, so callers asking for the same address this way share
    // one download.
    downloadImageFromURL(url, url, type, priority, std::move(completion));
}

void AFImageCacheManager::preloadImagesFromURLs(const QStringList &urls, int type)
{
    // Empty addresses in the list are harmless: the load returns at once, and its error goes to
    // the empty completion.
    for (const QString &url : urls)
        loadImageFromURL(url, type, kPreloadPriority, [](const QImage &, bool, const platform::OptionalError &) {});
}

QImage AFImageCacheManager::cachedImageForURL(const QString &url, int type) const
{
    if (url.isEmpty())
        return {};
    // Bypasses the disk queue, so a picture whose write is still queued may not be found yet. A
    // file that does not decode gives a null image, just like a missing one.
    const QString path = cacheFilePathForURL(url, type);
    return QFileInfo::exists(path) ? QImage(path) : QImage();
}

// ---- joining and notifying --------------------------------------------------------------------

void AFImageCacheManager::downloadImageFromURL(const QString &url, const QString &cacheKey, int type, int priority,
                                               AFImageCacheCompletion completion)
{
    // Joining comes before queuing, so the waiter is registered by the time the download can
    // finish. The first caller's priority counts: if a preload at -4 opened the key, a later load
    // at 0 joins it without raising it. The later priority stays with its waiter, for the case
    // that it needs its own download.
    if (!m_pendingDownloads.join(cacheKey, {url, priority, std::move(completion)}))
        return; // the running download serves this caller too
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    auto start = platform::Operation::block([weak, url, cacheKey, type] {
        if (auto self = weak.lock())
            self->performDownloadFromURL(url, cacheKey, type);
    });
    start->setQueuePriority(priority);
    m_downloadQueue->addOperation(start);
}

void AFImageCacheManager::notifyDownloadCompletion(const QString &cacheKey, const QString &url, int type,
                                                   const QImage &image, const platform::OptionalError &error)
{
    // Taking the waiters also frees the key, so a caller arriving from now on starts a new
    // download, as do the retries below. An empty list means there is nobody left to serve.
    QList<AFImageDownloadWaiter> waiters = m_pendingDownloads.take(cacheKey);
    if (waiters.isEmpty())
        return;
    if (image.isNull()) {
        // A failed address says nothing of the others a waiter asked through (the grid's own
        // address and the list's signed one name one picture): those get a download of their own.
        QList<AFImageDownloadWaiter> failed;
        // Example: A asked through address 1, B and C through address 2, and address 1 fails. A
        // gets the error; B finds the key free and starts a download of address 2, which C joins.
        // If that fails too, both match the failed address and get the error, so the retries come
        // to an end.
        for (AFImageDownloadWaiter &waiter : waiters) {
            if (waiter.url == url)
                failed.append(std::move(waiter));
            else
                downloadImageFromURL(waiter.url, cacheKey, type, waiter.priority, std::move(waiter.completion));
        }
        waiters = std::move(failed);
        if (waiters.isEmpty())
            return;
    }
    // On success every waiter gets the picture, whichever address it asked through. The flag is
    // false because the picture did not come from the disk cache.
    platform::runOnMain([waiters = std::move(waiters), image, error] {
        for (const AFImageDownloadWaiter &waiter : waiters)
            waiter.completion(image, false, error);
    });
}

// ---- termination ------------------------------------------------------------------------------

void AFImageCacheManager::handleApplicationWillTerminate(const platform::Notification &)
{
    // Writes already queued would otherwise put files back after the removal.
    m_diskQueue->waitUntilAllOperationsAreFinished();
    // Removes "Images" with its contents; the parent folder "Halvern" stays.
    QDir root(m_cacheRootPath);
    if (root.exists())
        root.removeRecursively();
}
