// The image cache's files: names and paths, the PNG writes, clearing, sizes and statistics.
#include "ui/AFImageCacheManager.h"

#include "platform/dispatch.h"
#include "platform/operation_queue.h"
#include "ui/AFImageCacheNaming.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Seven days come to 604800 seconds; an entry's age is measured by its modification time.
constexpr qint64 kExpirySeconds = 7 * 24 * 3600;

// Clearing runs on the disk queue, so the result is copied into a block for the main thread. An
// empty completion drops the report.
void reportOnMain(const AFImageCacheClearCompletion &completion, bool success, const platform::OptionalError &error)
{
    if (completion)
        platform::runOnMain([completion, success, error] { completion(success, error); });
}

platform::Error removalError(const QString &path)
{
    return platform::Error(QStringLiteral("NSCocoaErrorDomain"), 512, QStringLiteral("无法删除“%1”").arg(path));
}

// Replaces the file atomically (a new file renamed over the entry, so a reader sees the old picture
// or the new one, never a part; a link standing there is replaced itself). Not synced to the disk:
// the cache lasts one run, and a file a crash cut short only fails to decode and is fetched again.
bool writeCacheFile(const QString &path, const QByteArray &data)
{
    // The temporary file takes the entry's own path plus a random ending, so both lie in one
    // folder and the rename below stays within one file system, which an atomic replacement needs.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    // A short write or a failed flush leaves here with auto-removal still on, so the partial file
    // is deleted and the old entry stays as it was.
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return false;
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // The temporary name no longer exists after the rename, so the destructor must not try to
    // remove it.
    file.setAutoRemove(false);
    return true;
}

// Removes a file, a link or a folder with everything in it, never following a link.
bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder also answers true; the second test sends it to
    // QFile::remove, which drops the link and leaves its target alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

// ---- names and paths --------------------------------------------------------------------------

QString AFImageCacheManager::cacheDirectoryPathForType(int type) const
{
    return QDir(m_cacheRootPath).filePath(AFImageCacheNaming::folderForType(type));
}

// The address is always hashed here. A file saved under a SHA-1 key is therefore found through
// cacheFilePathForKey, while for a key that is itself an address both methods give the same path.
QString AFImageCacheManager::cacheFilePathForURL(const QString &url, int type) const
{
    return QDir(cacheDirectoryPathForType(type)).filePath(AFImageCacheNaming::cacheFileName(fileNameForURL(url)));
}

QString AFImageCacheManager::cacheFilePathForKey(const QString &key, int type) const
{
    return QDir(cacheDirectoryPathForType(type)).filePath(AFImageCacheNaming::cacheFileName(fileNameForKey(key)));
}

QString AFImageCacheManager::fileNameForURL(const QString &url) { return AFImageCacheNaming::fileNameForURL(url); }

QString AFImageCacheManager::fileNameForKey(const QString &key) { return AFImageCacheNaming::fileNameForKey(key); }

// An empty result stands for a null picture or a failed encoding; queueWrite takes it as nothing
// to write and leaves the existing file alone.
QByteArray AFImageCacheManager::imageDataFromImage(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return data;
}

// ---- writes -----------------------------------------------------------------------------------

void AFImageCacheManager::cacheImageForURL(const QImage &image, const QString &url, int type)
{
    if (!image.isNull() && !url.isEmpty())
        saveToDiskForURL(image, url, type);
}

void AFImageCacheManager::cacheImageForKey(const QImage &image, const QString &key, int type)
{
    if (!image.isNull() && !key.isEmpty())
        saveToDiskForKey(image, key, type);
}

void AFImageCacheManager::saveToDiskForURL(const QImage &image, const QString &url, int type)
{
    queueWrite(image, cacheFilePathForURL(url, type));
}

void AFImageCacheManager::saveToDiskForKey(const QImage &image, const QString &key, int type)
{
    queueWrite(image, cacheFilePathForKey(key, type));
}

void AFImageCacheManager::queueWrite(const QImage &image, const QString &path)
{
    // The PNG encoding runs inside the operation, not on the caller's thread. makeDiskOperation
    // must come before the insertion below: it looks up the earlier write of this path, and would
    // otherwise find this very operation and make it depend on itself. It also takes m_writesLock,
    // so the lock cannot be held around the call.
    auto write = makeDiskOperation(path, [image, path] {
        const QByteArray data = imageDataFromImage(image);
        if (data.isEmpty())
            return;
        // The folder comes back after a clearing or the removal at termination; failures are ignored.
        QDir().mkpath(QFileInfo(path).path());
        writeCacheFile(path, data);
    });
    {
        std::lock_guard lock(m_writesLock);
        m_pendingWrites.insert(path, write);
    }
    // The operation holds its completion block, so a strong pointer to itself in there would keep
    // it alive for good. The manager is held weakly too, so a queued write does not prolong its
    // life.
    std::weak_ptr<platform::Operation> weakWrite = write;
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    write->setCompletionBlock([weak, weakWrite, path] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_writesLock);
        auto it = self->m_pendingWrites.find(path);
        // Only this write's entry: a newer write of the same file keeps its own.
        if (it != self->m_pendingWrites.end() && (it->expired() || it->lock() == weakWrite.lock()))
            self->m_pendingWrites.erase(it);
    });
    // Queued last, so the operation cannot finish before its entry is recorded and its completion
    // block is set.
    m_diskQueue->addOperation(write);
}

// Makes an operation that waits for the pending write of the same path, so that work on a file
// just saved sees that write finished. A path without an entry gives an empty weak pointer, whose
// lock() is null, and no dependency is added.
std::shared_ptr<platform::Operation> AFImageCacheManager::makeDiskOperation(const QString &path,
                                                                            std::function<void()> work)
{
    auto operation = platform::Operation::block(std::move(work));
    std::lock_guard lock(m_writesLock);
    if (auto pending = m_pendingWrites.value(path).lock())
        operation->addDependency(pending);
    return operation;
}

// ---- clearing ---------------------------------------------------------------------------------

void AFImageCacheManager::clearCacheForType(int type, AFImageCacheClearCompletion completion)
{
    // The path is worked out before queueing, so the block needs nothing from the manager and
    // finishes even if the manager has gone.
    const QString folder = cacheDirectoryPathForType(type);
    m_diskQueue->addOperation([folder, completion] {
        // A folder that does not exist counts as cleared and is not created.
        if (!QFileInfo(folder).exists()) {
            reportOnMain(completion, true, std::nullopt);
            return;
        }
        platform::OptionalError error;
        if (!removeItem(folder))
            error = removalError(folder);
        // Made again even after a failed removal; the reported error concerns the removal alone.
        QDir().mkpath(folder);
        reportOnMain(completion, !error, error);
    });
}

void AFImageCacheManager::clearAllCacheWithCompletion(AFImageCacheClearCompletion completion)
{
    std::weak_ptr<AFImageCacheManager> weak = weak_from_this();
    const QString root = m_cacheRootPath;
    m_diskQueue->addOperation([weak, root, completion] {
        if (!QFileInfo(root).exists()) {
            reportOnMain(completion, true, std::nullopt);
            return;
        }
        platform::OptionalError error;
        if (!removeItem(root))
            error = removalError(root);
        // Without a living manager the root is still cleared and reported, but its folders are not
        // set up again.
        if (auto self = weak.lock())
            self->createCacheFolders();
        reportOnMain(completion, !error, error);
    });
}

void AFImageCacheManager::clearExpiredCacheWithCompletion(AFImageCacheClearCompletion completion)
{
    QStringList folders;
    // These three folders cover every type, because folderForType sends any other number to the
    // thumbnail folder.
    for (int type : {AFImageCacheImageTypeListThumbnail, AFImageCacheImageTypeFullSize, AFImageCacheImageTypeVideoPoster})
        folders << cacheDirectoryPathForType(type);
    m_diskQueue->addOperation([folders, completion] {
        // With the clock at 1000000 the cutoff is 395200: an entry modified at 395199 is removed,
        // one modified at exactly 395200 stays.
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kExpirySeconds);
        for (const QString &folder : folders) {
            // Hidden and system entries are included so that stray items age out as well. A
            // missing folder gives an empty list.
            const QFileInfoList entries =
                QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                // The entry's own time: a link counts by itself, not by what it points at.
                struct stat status {};
                // An entry that cannot be examined, for instance because it vanished after the
                // listing, is passed over.
                if (::lstat(QFile::encodeName(entry.filePath()).constData(), &status) != 0)
                    continue;
                if (qint64(status.st_mtime) < cutoff.toSecsSinceEpoch())
                    removeItem(entry.filePath());
            }
        }
        reportOnMain(completion, true, std::nullopt);
    });
}

// ---- sizes ------------------------------------------------------------------------------------

quint64 AFImageCacheManager::directorySizeAtPath(const QString &path)
{
    quint64 total = 0;
    // Subdirectories without FollowSymlinks walks real folders only, so a link cannot lead the
    // count outside the tree or into a loop.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat status {};
        // Only regular files count, by their length in bytes rather than the blocks they occupy;
        // links and folders add nothing.
        if (::lstat(QFile::encodeName(entry).constData(), &status) == 0 && S_ISREG(status.st_mode))
            total += quint64(status.st_size);
    }
    return total;
}

quint64 AFImageCacheManager::cacheSizeForType(int type) const
{
    // Walks the folder on the calling thread, not through m_diskQueue, so the time grows with the
    // number of files and writes still queued are not yet counted.
    return directorySizeAtPath(cacheDirectoryPathForType(type));
}

quint64 AFImageCacheManager::totalCacheSize() const { return directorySizeAtPath(m_cacheRootPath); }

QVariantMap AFImageCacheManager::diskCacheStatistics() const
{
    QVariantMap statistics;
    for (int type : {AFImageCacheImageTypeListThumbnail, AFImageCacheImageTypeFullSize, AFImageCacheImageTypeVideoPoster})
        statistics.insert(AFImageCacheNaming::statisticsKeyForType(type), QVariant::fromValue(cacheSizeForType(type)));
    // Measured by a separate walk of the whole root, not by adding the three values, so it
    // includes files outside the type folders and can differ from their sum.
    statistics.insert(QStringLiteral("total"), QVariant::fromValue(totalCacheSize()));
    return statistics;
}

QVariantMap AFImageCacheManager::memoryCacheStatistics() const
{
    return {{QStringLiteral("count"), 0}, {QStringLiteral("currentCount"), 0}, {QStringLiteral("totalCostLimit"), 0}};
}
