#pragma once

#include "model/AFFileService.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
}

// Posted (no object, no user information) on the file-service queue after clearAllFiles().
inline const QString AFFileDataDidClearNotification = QStringLiteral("AFFileDataDidClearNotification");
// Preference keys of the file cache service.
inline const QString AFFileServiceCacheKey = QStringLiteral("AFFileCache");
inline const QString AFFileServiceCloudDownloadDirectoryKey = QStringLiteral("AFCloudDownloadDirectoryID");

// The process-wide, persistent cache of drive listings: each folder's list of records, an index
// by file identifier, and the folder that cloud downloads go to. It never asks the service.
//
// Queue: "com.vexo.file-service", concurrent. The two look-ups are synchronous reads that may run
// in parallel; every change is an asynchronous barrier, so a read issued after a change from the
// same thread sees it. Saving and the notifications happen inside the barrier, on the queue's
// thread (observers that touch a view move to the main queue themselves).
//
// Saved state (preferences): "AFFileCache", a keyed archive of the whole folder map (folder
// identifier to list of AFFileNode), and "AFCloudDownloadDirectoryID". The index is rebuilt on
// loading. The archive is read with the class allow-list, so data naming any other class leaves
// the cache empty.
//
// Records are shared with the callers, not copied. A null or empty folder identifier names no
// folder: reads answer an empty list, a folder update is refused with a log line.
class AFFileServiceImpl : public AFFileService, public std::enable_shared_from_this<AFFileServiceImpl> {
public:
    static std::shared_ptr<AFFileServiceImpl> sharedService();
    static void resetForTesting();

    // Loads the saved state.
    AFFileServiceImpl();
    ~AFFileServiceImpl() override;
    AFFileServiceImpl(const AFFileServiceImpl &) = delete;
    AFFileServiceImpl &operator=(const AFFileServiceImpl &) = delete;

    NodeList filesInDirectory(const QString &directoryID) const override;
    // Runs the enhanced update when "enhanced_file_indexing" is on, the legacy one otherwise.
    void updateFiles(const NodeList &files, const QString &directoryID) override;
    NodePtr fileWithID(const QString &fileID) const override;
    // Indexes the record and puts it into its parent folder's list (in place of the record with
    // the same identifier, or at the end), then saves.
    void addFile(const NodePtr &file) override;
    void removeFileWithID(const QString &fileID) override;
    // Empties everything, removes both preference keys, posts AFFileDataDidClearNotification.
    void clearAllFiles() override;
    // The list of the cloud-download folder ("0" when none is set); the completion runs on the
    // main queue with no error.
    void getUserFilesWithCompletion(FilesCompletion completion) override;
    QString cloudDownloadDirectoryID() const override;
    // Memory only; the value reaches the preferences with the next save.
    void setCloudDownloadDirectoryID(const QString &directoryID) override;

    // The two update variants, run inside a barrier of the queue. Enhanced: the previous
    // records leave the index, the new list is indexed and saved, AFFileListDidUpdateNotification
    // ("directoryID", "fileCount") is posted. Legacy: the new list is stored and indexed only.
    void updateFilesWithEnhancedIndexing(const NodeList &files, const QString &directoryID);
    void updateFilesLegacy(const NodeList &files, const QString &directoryID);

    // The saved folder map of "AFFileCache", read with the class allow-list; nullopt (with the
    // reason in *failure) for data that is not an archive of a map or names another class.
    static std::optional<QHash<QString, NodeList>> decodeFileCache(const QByteArray &data, QString *failure);
    static QByteArray encodeFileCache(const QHash<QString, NodeList> &cache, QString *failure);

private:
    // Persistence steps; the last three run where the cache may be touched (queue or creation).
    void loadPersistedData();
    void rebuildFileIndex();
    void persistFileData();
    void clearPersistedData();

    // Stores the list (without empty slots; an empty list removes the folder's entry) and indexes
    // its records; returns what was stored.
    NodeList storeAndIndex(const NodeList &files, const QString &directoryID);
    // Runs `work` as an asynchronous barrier that keeps the service alive until it has run.
    void write(std::function<void(AFFileServiceImpl &self)> work);

    std::shared_ptr<platform::DispatchQueue> m_fileOperationQueue;
    // Guarded by m_fileOperationQueue.
    QHash<QString, NodeList> m_fileCache;
    QHash<QString, NodePtr> m_fileIndex;

    mutable std::mutex m_directoryMutex;
    QString m_cloudDownloadDirectoryID;
};
