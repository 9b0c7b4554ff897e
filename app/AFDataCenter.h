#pragma once

#include "app/AFThumbnailCache.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

class AFUserInfo;
class AFFileNode;
namespace platform {
class DispatchQueue;
}

// The process-wide store of shared application state: the signed-in user, the settings kept in
// the preferences, hidden mode, the folder that receives cloud downloads, a per-folder cache of
// file records with an index by identifier, and a thumbnail cache.
//
// Threading: the guarded state (hidden mode, file cache and index, thumbnails) is read inside
// synchronous submissions to the concurrent queue "com.halvern.datacenter.rwqueue" (reads run in
// parallel) and written inside barrier submissions (exclusive). The current user and the
// cloud-download folder are published under their own small lock: readers on any thread get a
// consistent snapshot (a shared_ptr to the record, which guards its own fields).
// No operation may be called from inside this store's own queue work.
class AFDataCenter {
public:
    using UserPtr = std::shared_ptr<AFUserInfo>;
    using NodePtr = std::shared_ptr<AFFileNode>;
    using NodeList = QList<NodePtr>;

    static constexpr int kThumbnailCountLimit = 500;
    static constexpr qint64 kThumbnailCostLimit = 52428800; // 50 MiB
    static constexpr qint64 kDefaultFilesPerPage = 50;

    static std::shared_ptr<AFDataCenter> sharedDataCenter();

    AFDataCenter();
    ~AFDataCenter();
    AFDataCenter(const AFDataCenter &) = delete;
    AFDataCenter &operator=(const AFDataCenter &) = delete;

    // ---- User record ----
    // Safe from any thread: a snapshot of the current user (nullptr when signed out).
    UserPtr currentUser() const;
    void setCurrentUser(const UserPtr &user);
    // The current user's login cookie string and its cookies by name (empty when signed out).
    QString currentCookie() const;
    QMap<QString, QString> currentLoginCookies() const;
    bool isLoggedIn() const;
    // nullptr is ignored.
    void saveUserInfo(const UserPtr &user);
    // Signs the store out: user, cookie and hidden-mode preferences and all caches; keeps
    // AFSecurityFlag.
    void clearUserInfo();

    // ---- Settings (preferences, written through) ----
    QString downloadPath() const;
    // The folder downloads go to until another is chosen: "Halvern下载" in the Downloads folder.
    static QString defaultDownloadPath();
    void setDownloadPath(const QString &path); // a null path removes it
    bool autoLogin() const;
    void setAutoLogin(bool value);
    qint64 maxConcurrentDownloads() const;
    void setMaxConcurrentDownloads(qint64 value);
    qint64 maxConcurrentUploads() const;
    void setMaxConcurrentUploads(qint64 value);
    // The stored page size, or 50 when it is absent, 0 or negative (a page size is divided by).
    qint64 filesPerPage() const;
    // The one page-size rule, for values read elsewhere: `stored` when positive, otherwise 50.
    static qint64 effectiveFilesPerPage(qint64 stored);
    void setFilesPerPage(qint64 value);
    bool showHiddenFiles() const;
    void setShowHiddenFiles(bool value);
    QString securityFlag() const;             // null when absent
    void setSecurityFlag(const QString &flag); // a null flag removes it

    // ---- Hidden mode (memory only) ----
    bool isHiddenModeEnabled() const;
    void setIsHiddenModeEnabled(bool enabled);
    // Either out-parameter may be null.
    void getHiddenModeSetting(QString *flag, qint64 *showMode) const;
    void setHiddenModeSetting(const QString &flag, qint64 showMode);

    // ---- Folder receiving cloud downloads (safe from any thread) ----
    QString cloudDownloadDirectoryID() const;
    void setCloudDownloadDirectoryID(const QString &directoryID);

    // ---- File cache (a null or empty folder identifier means the root "0") ----
    NodeList filesInDirectory(const QString &directoryID) const;
    void updateFiles(const NodeList &files, const QString &directoryID);
    NodePtr fileWithID(const QString &fileID) const;
    void addFile(const NodePtr &file);
    void removeFileWithID(const QString &fileID);
    // Queued; returns without waiting.
    void clearAllFiles();
    void clearMemoryCache();

    // ---- Thumbnails ----
    AFThumbnailImagePtr thumbnailForFileID(const QString &fileID) const;
    void setThumbnail(const AFThumbnailImagePtr &image, const QString &fileID);
    AFThumbnailImagePtr cachedThumbnailForURL(const QString &url) const;
    void cacheThumbnail(const AFThumbnailImagePtr &image, const QString &url);
    void clearThumbnailCache();
    quint64 cacheSize() const;
    const AFThumbnailCache &thumbnailCache() const { return m_thumbnailCache; }

    // ---- Persistence ----
    void saveData();
    void clearAllData();

private:
    void loadData();
    void setupDefaults();
    void removeFileLocked(const QString &fileID, QSet<QString> &visited);
    void indexListLocked(const NodeList &files);
    static QString directoryKey(const QString &directoryID);
    static void postFileListDidUpdate(const QVariantMap &userInfo = {});

    std::shared_ptr<platform::DispatchQueue> m_dataQueue;

    mutable std::mutex m_publishedMutex;
    UserPtr m_currentUser;
    QString m_cloudDownloadDirectoryID;

    // Guarded by m_dataQueue.
    bool m_isHiddenModeEnabled = false;
    QHash<QString, NodeList> m_fileCache;
    QHash<QString, NodePtr> m_fileIndex;
    mutable AFThumbnailCache m_thumbnailCache;
};
