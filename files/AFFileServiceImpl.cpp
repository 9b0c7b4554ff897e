#include "files/AFFileServiceImpl.h"
#include "files/AFFilesSharedInstances_p.h"

#include "model/AFConstants.h"
#include "app/AFFeatureFlagManager.h"
#include "model/AFSharedInstance.h"
#include "model/AFFileNode.h"
#include "platform/dispatch.h"

#include <QLoggingCategory>
#include <QSet>

AFSharedInstance<AFFileServiceImpl> &files_detail::fileServiceHolder()
{
    static auto *holder = new AFSharedInstance<AFFileServiceImpl>();
    return *holder;
}

namespace {
Q_LOGGING_CATEGORY(lcFileService, "halvern.files.service")

QString directoryKey(const QString &directoryID)
{
    return directoryID.isEmpty() ? QStringLiteral("0") : directoryID;
}
} // namespace

std::shared_ptr<AFFileServiceImpl> AFFileServiceImpl::sharedService()
{
    return files_detail::fileServiceHolder().get([] { return std::make_shared<AFFileServiceImpl>(); });
}

AFFileServiceImpl::AFFileServiceImpl()
    : m_fileOperationQueue(platform::DispatchQueue::create(QStringLiteral("com.halvern.fileservice.queue")))
{
}

AFFileServiceImpl::~AFFileServiceImpl()
{
    m_fileOperationQueue->sync([] {}); // queued work touching the cache finishes first
}

AFFileService::NodeList AFFileServiceImpl::filesInDirectory(const QString &directoryID) const
{
    NodeList files;
    m_fileOperationQueue->sync([&] { files = m_fileCache.value(directoryKey(directoryID)); });
    return files;
}

void AFFileServiceImpl::updateFiles(const NodeList &files, const QString &directoryID)
{
    const bool enhanced = AFFeatureFlagManager::sharedManager()->isFeatureEnabled(AFFeatureEnhancedFileIndexing);
    const QString key = directoryKey(directoryID);
    m_fileOperationQueue->sync([&] {
        if (enhanced) {
            QSet<QString> kept;
            for (const auto &node : files) {
                if (node && !node->fileID().isEmpty())
                    kept.insert(node->fileID());
            }
            for (const auto &old : m_fileCache.value(key)) {
                if (old && !kept.contains(old->fileID()) && m_fileIndex.value(old->fileID()) == old)
                    m_fileIndex.remove(old->fileID());
            }
        }
        NodeList stored;
        for (const auto &node : files) {
            if (!node)
                continue;
            stored << node;
            if (!node->fileID().isEmpty())
                m_fileIndex.insert(node->fileID(), node);
        }
        m_fileCache.insert(key, stored);
    });
}

AFFileService::NodePtr AFFileServiceImpl::fileWithID(const QString &fileID) const
{
    NodePtr node;
    if (fileID.isEmpty())
        return node;
    m_fileOperationQueue->sync([&] { node = m_fileIndex.value(fileID); });
    return node;
}

void AFFileServiceImpl::addFile(const NodePtr &file)
{
    if (!file || file->fileID().isEmpty())
        return;
    m_fileOperationQueue->sync([&] {
        m_fileIndex.insert(file->fileID(), file);
        const QString parentID = file->parentID();
        if (parentID.isEmpty())
            return;
        NodeList &list = m_fileCache[parentID];
        for (auto &entry : list) {
            if (entry && entry->fileID() == file->fileID()) {
                entry = file;
                return;
            }
        }
        list << file;
    });
}

void AFFileServiceImpl::removeFileWithID(const QString &fileID)
{
    if (fileID.isEmpty())
        return;
    m_fileOperationQueue->sync([&] {
        const NodePtr node = m_fileIndex.take(fileID);
        if (!node)
            return;
        const auto parent = m_fileCache.find(node->parentID());
        if (parent != m_fileCache.end())
            parent->removeAll(node);
        if (node->isDirectory())
            m_fileCache.remove(fileID);
    });
}

void AFFileServiceImpl::clearAllFiles()
{
    m_fileOperationQueue->sync([&] {
        m_fileCache.clear();
        m_fileIndex.clear();
    });
}

void AFFileServiceImpl::getUserFilesWithCompletion(FilesCompletion completion)
{
    const QString directoryID = directoryKey(cloudDownloadDirectoryID());
    std::weak_ptr<AFFileServiceImpl> weak = weak_from_this();
    m_fileOperationQueue->async([weak, directoryID, completion = std::move(completion)] {
        NodeList files;
        if (const auto self = weak.lock())
            files = self->m_fileCache.value(directoryID);
        platform::runOnMain([files, completion] {
            if (completion)
                completion(files, std::nullopt);
            qCInfo(lcFileService).noquote()
                << QStringLiteral("📁 AFFileService: 获取用户文件完成，共 %1 个文件").arg(files.size());
        });
    });
}

QString AFFileServiceImpl::cloudDownloadDirectoryID() const
{
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    return m_cloudDownloadDirectoryID;
}

void AFFileServiceImpl::setCloudDownloadDirectoryID(const QString &directoryID)
{
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    m_cloudDownloadDirectoryID = directoryID;
}
