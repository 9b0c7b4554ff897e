/*
 * Holds the application's shared state in memory and keeps part of it in the user preferences.
 * Construction restores the user and the saved file lists, then stores defaults for absent
 * settings. After that, getters run as shared reads on the queue and setters as barriers, so a
 * getter sees a write completely or not at all. The current user sits under a mutex instead, which
 * lets code already inside a barrier replace it. The folder lists and the identifier index hold
 * pointers to the same records and are changed together inside barriers. List notifications go out
 * only after the barrier has ended.
 */
#include "app/AFDataCenter.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFUserInfo.h"
#include "model/AFConstants.h"
#include "model/AFSharedInstance.h"
#include "model/AFFileNode.h"
#include "model/AFFileNodeArchive.h"
#include "platform/dispatch.h"
#include "platform/keyed_archive.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QLoggingCategory>

AFSharedInstance<AFDataCenter> &app_detail::dataCenterHolder()
{
    // The holder is allocated once and never deleted, so it stays usable while other static
    // objects are being destroyed at exit.
    static auto *holder = new AFSharedInstance<AFDataCenter>();
    return *holder;
}

namespace {
Q_LOGGING_CATEGORY(lcDataCenter, "halvern.datacenter")

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

const QString kRootDirectory = QStringLiteral("0");
const QString kDownloadFolderName = QStringLiteral("Halvern下载");

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Only a null string becomes "(null)" in the log; an empty one is printed as empty.
QString nullable(const QString &value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

} // namespace

// ---- Creation ----------------------------------------------------------------------------------

std::shared_ptr<AFDataCenter> AFDataCenter::sharedDataCenter()
{
    return app_detail::dataCenterHolder().get([] { return std::make_shared<AFDataCenter>(); });
}

AFDataCenter::AFDataCenter()
    : m_dataQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.datacenter.rwqueue"),
                                                  platform::DispatchQueue::Kind::Concurrent)),
      m_thumbnailCache(QStringLiteral("com.halvern.thumbnails"), kThumbnailCountLimit, kThumbnailCostLimit)
{
    // The classes are registered before loadData(), which decodes archives containing them. The
    // queue already exists here, as the member initializers have run, and loadData() submits work
    // to it.
    AFUserInfo::registerCodableClass();
    AFFileNode::registerCodableClass();
    loadData();
    setupDefaults();
}

AFDataCenter::~AFDataCenter()
{
    // Let queued writes (clearAllFiles) finish before the state they touch goes away.
    m_dataQueue->syncBarrier([] {});
}

// Only absent keys are filled, so a stored value survives, even 0. The preferences are used
// without the queue, as no other thread can hold this object while its constructor runs.
void AFDataCenter::setupDefaults()
{
    auto &prefs = defaults();
    // The missing ones go to the file in one write, made by the preferences' writer: nothing here
    // waits for the disk before the first window.
    QVariantMap missing;
    if (!prefs.hasKey(AFUserDefaultsKeyDownloadPath)) {
        const QString path = defaultDownloadPath();
        missing.insert(AFUserDefaultsKeyDownloadPath, path);
        // The folder is created only in the run that stores the default path. Once a path is
        // stored, this whole block is skipped.
        if (!QDir(path).exists())
            QDir().mkpath(path); // a failure is not reported; the path stays stored
    }
    if (!prefs.hasKey(AFMaxConcurrentDownloads))
        missing.insert(AFMaxConcurrentDownloads, qint64(3));
    if (!prefs.hasKey(AFMaxConcurrentUploads))
        missing.insert(AFMaxConcurrentUploads, qint64(2));
    if (!missing.isEmpty())
        prefs.setObjects(missing);
}

void AFDataCenter::loadData()
{
    m_dataQueue->syncBarrier([this] {
        auto &prefs = defaults();
        const QByteArray userData = prefs.dataForKey(AFUserDefaultsKeyUserInfo);
        if (!userData.isEmpty()) {
            std::optional<platform::Error> error;
            auto user = platform::unarchivedObjectOfClass<AFUserInfo>(userData, {AFUserInfo::archiveClassName()}, &error);
            // A reported error outranks a returned object: the user is then cleared even if the
            // decoder delivered something. Calling the setter inside the barrier works because it
            // takes only m_publishedMutex and never enters the queue.
            setCurrentUser(error ? nullptr : user);
            if (error || !user) {
                qCWarning(lcDataCenter).noquote()
                    << QStringLiteral("[AFDataCenter] 反序列化用户信息失败: %1")
                           .arg(error ? error->localizedDescription : QStringLiteral("unexpected class"));
                // An archive that cannot be read never will be: drop it rather than retry at every launch.
                prefs.removeObject(AFUserDefaultsKeyUserInfo);
                prefs.synchronize();
            } else {
                qCInfo(lcDataCenter).noquote()
                    << QStringLiteral("[AFDataCenter] 成功加载用户信息: userID=%1, vipLevelName=%2, mark3=%3")
                           .arg(user->userIDString(), nullable(user->vipLevelName()))
                           .arg(user->mark3());
            }
        }

        const QByteArray cacheData = prefs.dataForKey(AFFileCacheData);
        if (!cacheData.isEmpty()) {
            const auto lists = AFFileListsFromArchivedValue(platform::unarchivedValue(cacheData, AFFileListArchiveClasses()));
            // If the lists cannot be read, the cache just starts empty, and the stored archive is
            // left in place, unlike the user archive above.
            if (lists) {
                for (auto it = lists->cbegin(); it != lists->cend(); ++it)
                    m_fileCache.insert(it.key(), it.value());
                // The index is not part of the saved data, so it is rebuilt from the restored
                // lists.
                for (const auto &list : std::as_const(m_fileCache))
                    indexListLocked(list);
            }
        }
    });
}

// ---- User record -------------------------------------------------------------------------------

AFDataCenter::UserPtr AFDataCenter::currentUser() const
{
    // The lock covers only the copying of the pointer. The caller's copy keeps the record alive
    // even if another thread replaces the user right afterwards.
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_currentUser;
}

// Changes the user in memory only; saveUserInfo() also writes the preferences. If the store held
// the last reference to the old record, its destructor runs after the mutex is released and cannot
// hold up readers.
void AFDataCenter::setCurrentUser(const UserPtr &user)
{
    UserPtr previous;
    {
        std::lock_guard<std::mutex> lock(m_publishedMutex);
        previous = std::exchange(m_currentUser, user);
    }
    // `previous` is released outside the lock.
}

QString AFDataCenter::currentCookie() const
{
    // One snapshot serves both the null test and the call, so a sign-out on another thread between
    // the two does no harm.
    const UserPtr user = currentUser();
    return user ? user->cookie() : QString();
}

QMap<QString, QString> AFDataCenter::currentLoginCookies() const
{
    const UserPtr user = currentUser();
    return user ? user->loginCookiesDictionary() : QMap<QString, QString>();
}

bool AFDataCenter::isLoggedIn() const
{
    bool loggedIn = false;
    // currentUser() alone would not need the queue. Going through it makes this call wait for a
    // sign-in or sign-out barrier that is still running.
    m_dataQueue->sync([&] { loggedIn = currentUser() != nullptr; });
    return loggedIn;
}

void AFDataCenter::saveUserInfo(const UserPtr &user)
{
    if (!user)
        return;
    // Capturing by reference is sound because syncBarrier() returns only after the block has run.
    // The user becomes current before archiving starts, so if archiving fails the session goes on
    // with the new user while the preferences keep the earlier record.
    m_dataQueue->syncBarrier([&] {
        setCurrentUser(user);
        qCInfo(lcDataCenter).noquote()
            << QStringLiteral("[AFDataCenter] 保存用户信息: userID=%1, vipLevelName=%2, mark3=%3, isExpired=%4")
                   .arg(user->userIDString(), nullable(user->vipLevelName()))
                   .arg(user->mark3())
                   .arg(yesNo(user->isExpired()));
        std::optional<platform::Error> error;
        const QByteArray data = platform::archivedData(*user, &error);
        if (error || data.isEmpty()) {
            qCWarning(lcDataCenter).noquote()
                << QStringLiteral("[AFDataCenter] 序列化用户信息失败: %1")
                       .arg(error ? error->localizedDescription : QString());
            return;
        }
        auto &prefs = defaults();
        prefs.setData(data, AFUserDefaultsKeyUserInfo);
        prefs.synchronize();
        qCInfo(lcDataCenter).noquote() << QStringLiteral("[AFDataCenter] 用户信息已保存到UserDefaults");
    });
}

void AFDataCenter::clearUserInfo()
{
    // One barrier covers the user, the preferences and the caches, so a read on the queue cannot
    // meet the old file lists together with the signed-out state.
    m_dataQueue->syncBarrier([this] {
        setCurrentUser(nullptr);
        auto &prefs = defaults();
        prefs.removeObject(AFUserDefaultsKeyUserInfo);
        prefs.removeObject(AFUserDefaultsKeyCookie);
        prefs.removeObject(AFHiddenModeEnabled);
        prefs.synchronize();
        m_isHiddenModeEnabled = false;
        m_fileCache.clear();
        m_fileIndex.clear();
        m_thumbnailCache.removeAllObjects();
    });
}

// ---- Settings ----------------------------------------------------------------------------------

QString AFDataCenter::defaultDownloadPath()
{
    return QDir(platform::downloadsDirectory()).filePath(kDownloadFolderName);
}

QString AFDataCenter::downloadPath() const
{
    QString path;
    m_dataQueue->sync([&] { path = defaults().stringForKey(AFUserDefaultsKeyDownloadPath); });
    return path;
}

void AFDataCenter::setDownloadPath(const QString &path)
{
    m_dataQueue->syncBarrier([&] {
        auto &prefs = defaults();
        // Null and empty differ: an empty path is stored as given, while null removes the key, and
        // the next construction of the store then writes the default path again.
        if (path.isNull())
            prefs.removeObject(AFUserDefaultsKeyDownloadPath);
        else
            prefs.setString(path, AFUserDefaultsKeyDownloadPath);
        prefs.synchronize();
    });
}

bool AFDataCenter::autoLogin() const
{
    bool value = false;
    m_dataQueue->sync([&] { value = defaults().boolForKey(AFUserDefaultsKeyAutoLogin); });
    return value;
}

void AFDataCenter::setAutoLogin(bool value)
{
    m_dataQueue->syncBarrier([&] {
        defaults().setBool(value, AFUserDefaultsKeyAutoLogin);
        defaults().synchronize();
    });
}

qint64 AFDataCenter::maxConcurrentDownloads() const
{
    qint64 value = 0;
    // The number is returned as stored, without the fallback that filesPerPage() has. For an
    // absent key, setupDefaults() has stored 3.
    m_dataQueue->sync([&] { value = defaults().integerForKey(AFMaxConcurrentDownloads); });
    return value;
}

void AFDataCenter::setMaxConcurrentDownloads(qint64 value)
{
    m_dataQueue->syncBarrier([&] {
        defaults().setInteger(value, AFMaxConcurrentDownloads);
        defaults().synchronize();
    });
}

qint64 AFDataCenter::maxConcurrentUploads() const
{
    qint64 value = 0;
    m_dataQueue->sync([&] { value = defaults().integerForKey(AFMaxConcurrentUploads); });
    return value;
}

void AFDataCenter::setMaxConcurrentUploads(qint64 value)
{
    m_dataQueue->syncBarrier([&] {
        defaults().setInteger(value, AFMaxConcurrentUploads);
        defaults().synchronize();
    });
}

// The fallback is applied on reading; the setter stores what it is given. A stored 20 gives 20,
// while 0 or -5 gives 50.
qint64 AFDataCenter::filesPerPage() const
{
    qint64 value = 0;
    m_dataQueue->sync([&] { value = defaults().integerForKey(AFUserDefaultsKeyFilesPerPage); });
    return effectiveFilesPerPage(value);
}

qint64 AFDataCenter::effectiveFilesPerPage(qint64 stored)
{
    return stored > 0 ? stored : kDefaultFilesPerPage;
}

void AFDataCenter::setFilesPerPage(qint64 value)
{
    m_dataQueue->syncBarrier([&] {
        defaults().setInteger(value, AFUserDefaultsKeyFilesPerPage);
        defaults().synchronize();
    });
}

bool AFDataCenter::showHiddenFiles() const
{
    bool value = false;
    m_dataQueue->sync([&] { value = defaults().boolForKey(AFShowHiddenFiles); });
    return value;
}

void AFDataCenter::setShowHiddenFiles(bool value)
{
    m_dataQueue->syncBarrier([&] {
        defaults().setBool(value, AFShowHiddenFiles);
        defaults().synchronize();
    });
    // Posted after the barrier, so a handler that calls filesInDirectory() gets the new setting
    // and does not enter the queue from inside its own work. No folder is named, because the
    // setting affects all lists.
    postFileListDidUpdate();
}

QString AFDataCenter::securityFlag() const
{
    QString flag;
    m_dataQueue->sync([&] { flag = defaults().stringForKey(AFSecurityFlag); });
    return flag;
}

void AFDataCenter::setSecurityFlag(const QString &flag)
{
    m_dataQueue->syncBarrier([&] {
        auto &prefs = defaults();
        // As with the download path, only a null flag removes the key; an empty one is stored.
        if (flag.isNull())
            prefs.removeObject(AFSecurityFlag);
        else
            prefs.setString(flag, AFSecurityFlag);
        prefs.synchronize();
    });
}

// ---- Hidden mode -------------------------------------------------------------------------------

bool AFDataCenter::isHiddenModeEnabled() const
{
    bool value = false;
    m_dataQueue->sync([&] { value = m_isHiddenModeEnabled; });
    return value;
}

// The flag is not written to the preferences and starts as false in each run. The notification is
// sent even when the value stays the same.
void AFDataCenter::setIsHiddenModeEnabled(bool enabled)
{
    m_dataQueue->syncBarrier([&] { m_isHiddenModeEnabled = enabled; });
    postFileListDidUpdate();
}

void AFDataCenter::getHiddenModeSetting(QString *flag, qint64 *showMode) const
{
    if (flag)
        *flag = securityFlag();
    if (showMode)
        *showMode = isHiddenModeEnabled() ? 1 : 0;
}

// Only 1 turns hidden mode on; 0, 2 or any other value turns it off. The flag is stored first, so
// it is already readable when the notification goes out.
void AFDataCenter::setHiddenModeSetting(const QString &flag, qint64 showMode)
{
    setSecurityFlag(flag);
    setIsHiddenModeEnabled(showMode == 1);
}

// ---- Cloud-download folder ---------------------------------------------------------------------

QString AFDataCenter::cloudDownloadDirectoryID() const
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_cloudDownloadDirectoryID;
}

void AFDataCenter::setCloudDownloadDirectoryID(const QString &directoryID)
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    m_cloudDownloadDirectoryID = directoryID;
}

// ---- File cache --------------------------------------------------------------------------------

QString AFDataCenter::directoryKey(const QString &directoryID)
{
    return directoryID.isEmpty() ? kRootDirectory : directoryID;
}

// Must run inside a barrier. It only adds or replaces: with a repeated identifier the last record
// wins, and entries missing from the list stay in the index. Records without an identifier cannot
// be looked up and are skipped.
void AFDataCenter::indexListLocked(const NodeList &files)
{
    for (const auto &node : files) {
        if (!node)
            continue;
        const QString id = node->fileID();
        if (!id.isEmpty())
            m_fileIndex.insert(id, node);
    }
}

AFDataCenter::NodeList AFDataCenter::filesInDirectory(const QString &directoryID) const
{
    // Read before the sync block below, because showHiddenFiles() enters the queue itself. Nested
    // inside the block, it could deadlock with a barrier waiting between the two reads.
    const bool showHidden = showHiddenFiles();
    NodeList files;
    // Only the list is copied on the queue, which is cheap as QList shares its data. The filtering
    // runs outside, so it does not delay writers.
    m_dataQueue->sync([&] { files = m_fileCache.value(directoryKey(directoryID)); });
    if (showHidden)
        return files;
    NodeList visible;
    visible.reserve(files.size());
    for (const auto &node : std::as_const(files)) {
        // A leading dot marks a hidden file: ".config" is dropped, "a.txt" stays.
        if (node && !node->fileName().startsWith(u'.'))
            visible << node;
    }
    return visible;
}

// Replaces the folder's whole list instead of merging into it. Null entries are left out, so the
// lists stored here hold real records only.
void AFDataCenter::updateFiles(const NodeList &files, const QString &directoryID)
{
    const QString key = directoryKey(directoryID);
    NodeList stored;
    for (const auto &node : files) {
        if (node)
            stored << node;
    }
    m_dataQueue->syncBarrier([&] {
        m_fileCache.insert(key, stored);
        indexListLocked(stored);
    });
    // Handlers get the normalized key, so an update made with an empty folder identifier arrives
    // as "0".
    postFileListDidUpdate({{QStringLiteral("directoryID"), key}});
}

// Looks in the index only, so it also returns files that filesInDirectory() filters out as hidden.
// An unknown identifier gives nullptr.
AFDataCenter::NodePtr AFDataCenter::fileWithID(const QString &fileID) const
{
    if (fileID.isNull())
        return nullptr;
    NodePtr node;
    m_dataQueue->sync([&] { node = m_fileIndex.value(fileID); });
    return node;
}

void AFDataCenter::addFile(const NodePtr &file)
{
    if (!file || file->fileID().isEmpty())
        return;
    m_dataQueue->syncBarrier([&] {
        const QString id = file->fileID();
        m_fileIndex.insert(id, file);
        const QString parentID = file->parentID();
        // Leaves only the queued block. A record without a parent is thus indexed but put in no
        // folder list.
        if (parentID.isEmpty())
            return;
        // Works on a copy that is put back below. With a list of A and B, adding a new B replaces
        // the entry in its place, while adding C appends it. If the parent had no list, value()
        // gives an empty one and a list holding just this file is created.
        NodeList list = m_fileCache.value(parentID);
        bool replaced = false;
        for (auto &entry : list) {
            if (entry && entry->fileID() == id) {
                entry = file;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            list << file;
        m_fileCache.insert(parentID, list);
    });
}

void AFDataCenter::removeFileWithID(const QString &fileID)
{
    if (fileID.isNull())
        return;
    m_dataQueue->syncBarrier([&] {
        // Each removal starts with an empty set, since it only has to detect repeats within one
        // walk.
        QSet<QString> visited;
        removeFileLocked(fileID, visited);
    });
}

// Must run inside a barrier. Removes the record from the index, the thumbnails and its parent's
// list, then does the same for the contents of a folder. If folder F lists folder G and G lists
// file x, removing F also removes G and x and drops the lists of F and G. An identifier missing
// from the index ends the walk at that point.
void AFDataCenter::removeFileLocked(const QString &fileID, QSet<QString> &visited)
{
    // A folder listed (directly or further down) inside itself is removed once, not walked for ever.
    if (visited.contains(fileID))
        return;
    // Marked before going deeper, so that a folder reached again through its own contents stops at
    // the test above.
    visited.insert(fileID);

    const NodePtr node = m_fileIndex.value(fileID);
    if (!node)
        return;
    // The local pointer `node` keeps the record alive after the index lets go of it; its parent
    // and type are still needed below.
    m_fileIndex.remove(fileID);
    m_thumbnailCache.removeObject(fileID);

    const QString parentID = node->parentID();
    if (!parentID.isEmpty()) {
        const auto parent = m_fileCache.find(parentID);
        if (parent != m_fileCache.end()) {
            NodeList remaining;
            for (const auto &entry : std::as_const(*parent)) {
                // Entries are compared by pointer, not by identifier, which relies on the index
                // and the lists sharing the same records.
                if (entry != node)
                    remaining << entry;
            }
            *parent = remaining;
        }
    }

    if (node->isDirectory()) {
        // A copy is needed: each recursive call may rewrite this folder's own list in m_fileCache,
        // as the child's parent is this folder. Looping over the stored list would break when it
        // is replaced.
        const NodeList children = m_fileCache.value(fileID);
        for (const auto &child : children) {
            if (child && !child->fileID().isEmpty())
                removeFileLocked(child->fileID(), visited);
        }
        m_fileCache.remove(fileID);
    }
}

void AFDataCenter::clearAllFiles()
{
    // Being asynchronous lets clearAllData() call this from inside its own barrier, where a
    // synchronous submission would wait for itself. The captured `this` stays valid because the
    // destructor waits for queued work.
    m_dataQueue->asyncBarrier([this] {
        m_fileCache.clear();
        m_fileIndex.clear();
        m_thumbnailCache.removeAllObjects();
    });
}

// Drops the thumbnails and every folder list except the root's. The index is left alone, so
// fileWithID() still finds records whose lists are gone.
void AFDataCenter::clearMemoryCache()
{
    m_dataQueue->syncBarrier([this] {
        m_thumbnailCache.removeAllObjects();
        const auto root = m_fileCache.constFind(kRootDirectory);
        if (root == m_fileCache.constEnd()) {
            m_fileCache.clear();
        } else {
            // Copied before clear(), which invalidates the iterator `root`.
            const NodeList rootList = *root;
            m_fileCache.clear();
            m_fileCache.insert(kRootDirectory, rootList);
        }
    });
}

// ---- Thumbnails --------------------------------------------------------------------------------

AFThumbnailImagePtr AFDataCenter::thumbnailForFileID(const QString &fileID) const
{
    if (fileID.isNull())
        return nullptr;
    AFThumbnailImagePtr image;
    m_dataQueue->sync([&] { image = m_thumbnailCache.objectForKey(fileID); });
    return image;
}

void AFDataCenter::setThumbnail(const AFThumbnailImagePtr &image, const QString &fileID)
{
    // A null image is ignored and does not remove a thumbnail already cached for that identifier.
    if (!image || fileID.isNull())
        return;
    m_dataQueue->syncBarrier(
        [&] { m_thumbnailCache.setObject(image, fileID, AFThumbnailCache::costForImage(*image)); });
}

AFThumbnailImagePtr AFDataCenter::cachedThumbnailForURL(const QString &url) const
{
    // URLs and file identifiers are keys of the same cache and share its limits.
    // removeFileWithID() drops only the entry under the identifier, not one stored under a URL.
    return thumbnailForFileID(url);
}

void AFDataCenter::cacheThumbnail(const AFThumbnailImagePtr &image, const QString &url)
{
    setThumbnail(image, url);
}

void AFDataCenter::clearThumbnailCache()
{
    m_dataQueue->syncBarrier([this] { m_thumbnailCache.removeAllObjects(); });
}

quint64 AFDataCenter::cacheSize() const
{
    quint64 size = 0;
    m_dataQueue->sync([&] {
        // Builds a complete archive of the file lists just to measure it, so the cost grows with
        // the cache, and writers wait until it is done. Unlike saveData(), it passes no selection
        // of folders.
        const QByteArray data = platform::archivedData(QVariant(AFArchivableFileLists(m_fileCache)));
        size = quint64(data.size()) + quint64(m_thumbnailCache.totalCostLimit());
    });
    return size;
}

// ---- Persistence -------------------------------------------------------------------------------

void AFDataCenter::saveData()
{
    m_dataQueue->syncBarrier([this] {
        // Just these three lists are named for saving; other folders have to be fetched again
        // after a restart.
        const QVariantMap toSave = AFArchivableFileLists(
            m_fileCache, {kRootDirectory, QStringLiteral("recent"), QStringLiteral("starred")});
        std::optional<platform::Error> error;
        const QByteArray data = platform::archivedData(QVariant(toSave), &error);
        auto &prefs = defaults();
        // If archiving fails, the lists saved earlier stay in the preferences instead of being
        // overwritten with nothing.
        if (!error && !data.isEmpty())
            prefs.setData(data, AFFileCacheData);
        prefs.synchronize();
    });
}

void AFDataCenter::clearAllData()
{
    // Settings such as the download path and the page size are kept. The file caches are emptied
    // by a separate barrier after this one, not by the time this block ends.
    m_dataQueue->syncBarrier([this] {
        clearAllFiles(); // queued behind this write
        setCurrentUser(nullptr);
        auto &prefs = defaults();
        prefs.removeObject(AFUserDefaultsKeyUserInfo);
        prefs.removeObject(AFUserDefaultsKeyCookie);
        prefs.removeObject(AFFileCacheData);
        prefs.synchronize();
    });
}

// ---- Notifications -----------------------------------------------------------------------------

void AFDataCenter::postFileListDidUpdate(const QVariantMap &userInfo)
{
    // The map is captured by value, as the block may run on the main thread after the caller has
    // returned.
    platform::runOnMain([userInfo] {
        platform::NotificationCenter::defaultCenter().post(AFFileListDidUpdateNotification, nullptr, userInfo);
    });
}
