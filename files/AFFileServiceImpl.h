#pragma once

#include "model/AFFileService.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace platform {
class DispatchQueue;
}

// The process-wide file cache service: cached folder lists with an index by file identifier,
// worked on the service's own serial file-operation queue. It never asks the service over the
// network.
class AFFileServiceImpl : public AFFileService, public std::enable_shared_from_this<AFFileServiceImpl> {
public:
    static std::shared_ptr<AFFileServiceImpl> sharedService();

    AFFileServiceImpl();
    ~AFFileServiceImpl() override;

    NodeList filesInDirectory(const QString &directoryID) const override;
    // With "enhanced_file_indexing" on, index entries of records that left the folder are dropped
    // too; off, the new records are only added to the index.
    void updateFiles(const NodeList &files, const QString &directoryID) override;
    NodePtr fileWithID(const QString &fileID) const override;
    void addFile(const NodePtr &file) override;
    void removeFileWithID(const QString &fileID) override;
    void clearAllFiles() override;
    // The cached list of the cloud-download folder ("0" when unset); the completion runs on the
    // main queue with no error.
    void getUserFilesWithCompletion(FilesCompletion completion) override;
    QString cloudDownloadDirectoryID() const override;
    void setCloudDownloadDirectoryID(const QString &directoryID) override;

private:
    std::shared_ptr<platform::DispatchQueue> m_fileOperationQueue;
    // Guarded by m_fileOperationQueue.
    QHash<QString, NodeList> m_fileCache;
    QHash<QString, NodePtr> m_fileIndex;

    mutable std::mutex m_directoryMutex;
    QString m_cloudDownloadDirectoryID;
};
