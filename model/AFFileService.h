#pragma once

#include "platform/error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AFFileNode;

// The file cache service of the dependency container, registered under the protocol name
// "AFFileService". A null or empty folder identifier names no folder (never the root "0"): reads
// answer an empty list and updates are refused. An empty list passed to updateFiles() removes
// the folder's entry.
class AFFileService {
public:
    using NodePtr = std::shared_ptr<AFFileNode>;
    using NodeList = QList<NodePtr>;
    using FilesCompletion = std::function<void(const NodeList &files, std::optional<platform::Error> error)>;

    static QString protocolName() { return QStringLiteral("AFFileService"); }

    virtual ~AFFileService() = default;
    virtual NodeList filesInDirectory(const QString &directoryID) const = 0;
    virtual void updateFiles(const NodeList &files, const QString &directoryID) = 0;
    virtual NodePtr fileWithID(const QString &fileID) const = 0;
    virtual void addFile(const NodePtr &file) = 0;
    virtual void removeFileWithID(const QString &fileID) = 0;
    virtual void clearAllFiles() = 0;
    virtual void getUserFilesWithCompletion(FilesCompletion completion) = 0;
    virtual QString cloudDownloadDirectoryID() const = 0;
    virtual void setCloudDownloadDirectoryID(const QString &directoryID) = 0;
};
