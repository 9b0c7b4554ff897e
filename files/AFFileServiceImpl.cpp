/*
 * Holds drive listings in two maps that must change together, one from folder to records and one
 * from identifier to record. Changes check their arguments on the caller's thread and then pass
 * through write(), which runs them one at a time on the queue; a folder update takes one of two
 * variants that meet in storeAndIndex. The look-ups block until the queue has answered, while the
 * completion-based read returns at once and reports on the main thread. The cloud-download folder
 * stands outside the queue under its own mutex, so code already running on the queue can use it.
 */
#include "files/AFFileServiceImpl.h"

#include "app/AFFeatureFlagManager.h"
#include "model/AFConstants.h"
#include "model/AFFileNode.h"
#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileService, "halvern.files.service")

namespace {

// The holder is allocated once and never deleted, so no static destructor takes the service away
// at process exit while queued work may still be using it.
AFSharedInstance<AFFileServiceImpl> &sharedHolder()
{
    static auto *holder = new AFSharedInstance<AFFileServiceImpl>();
    return *holder;
}

} // namespace

// The service has to be owned by a shared_ptr: write() and getUserFilesWithCompletion call
// shared_from_this(), which throws std::bad_weak_ptr on an object without such an owner.
std::shared_ptr<AFFileServiceImpl> AFFileServiceImpl::sharedService()
{
    return sharedHolder().get([] { return std::make_shared<AFFileServiceImpl>(); });
}

// Work queued earlier keeps its own reference, so it still runs on the old service after the
// holder has let go of it.
void AFFileServiceImpl::resetForTesting()
{
    sharedHolder().reset();
}

AFFileServiceImpl::AFFileServiceImpl()
    : m_fileOperationQueue(
          platform::DispatchQueue::create(QStringLiteral("com.vexo.file-service"), platform::DispatchQueue::Kind::Concurrent))
{
    // Loading touches the maps without the queue, which is sound only because no other thread can
    // know the object yet. It could not go through write() either, since shared_from_this() does
    // not work inside a constructor.
    loadPersistedData();
}

// Every queued change holds the service, so nothing queued outlives it.
AFFileServiceImpl::~AFFileServiceImpl() = default;

// Returns before the work has run. The barrier waits for reads already started and holds back
// later ones, so no reader sees one map changed and the other not. The work must not call
// filesInDirectory or fileWithID, whose synchronous wait would be for the barrier itself.
void AFFileServiceImpl::write(std::function<void(AFFileServiceImpl &self)> work)
{
    m_fileOperationQueue->asyncBarrier([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

// ---- reads -------------------------------------------------------------------------------------

AFFileService::NodeList AFFileServiceImpl::filesInDirectory(const QString &directoryID) const
{
    NodeList files;
    if (directoryID.isEmpty())
        return files;
    // Capturing the local by reference works because sync returns only after the block has run. An
    // unknown folder gives an empty list and, as value() is used, adds no entry to the map.
    m_fileOperationQueue->sync([&] { files = m_fileCache.value(directoryID); });
    return files;
}

// Answers null both for an empty identifier and for one that is not indexed.
AFFileService::NodePtr AFFileServiceImpl::fileWithID(const QString &fileID) const
{
    NodePtr node;
    if (fileID.isEmpty())
        return node;
    m_fileOperationQueue->sync([&] { node = m_fileIndex.value(fileID); });
    return node;
}

void AFFileServiceImpl::getUserFilesWithCompletion(FilesCompletion completion)
{
    // The folder is chosen when this block runs, not at the call, so a folder set in between is
    // the one listed.
    m_fileOperationQueue->async([self = shared_from_this(), completion = std::move(completion)] {
        QString directoryID = self->cloudDownloadDirectoryID();
        if (directoryID.isEmpty())
            directoryID = QStringLiteral("0");
        // Already on the queue: read the map directly rather than through a synchronous read.
        const NodeList files = self->m_fileCache.value(directoryID);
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
    // A mutex serves here because clearAllFiles calls the setter inside a barrier, where a
    // synchronous trip through the queue would never return.
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    return m_cloudDownloadDirectoryID;
}

void AFFileServiceImpl::setCloudDownloadDirectoryID(const QString &directoryID)
{
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    m_cloudDownloadDirectoryID = directoryID;
}

// ---- changes -----------------------------------------------------------------------------------

void AFFileServiceImpl::updateFiles(const NodeList &files, const QString &directoryID)
{
    if (directoryID.isEmpty()) {
        qCWarning(lcFileService).noquote() << QStringLiteral("❌ AFFileService: 目录ID不能为空");
        return;
    }
    write([files, directoryID](AFFileServiceImpl &self) {
        // The flag is read when the barrier runs, so switching it also affects updates that are
        // already queued.
        if (AFFeatureFlagManager::sharedManager()->isFeatureEnabled(AFFeatureEnhancedFileIndexing))
            self.updateFilesWithEnhancedIndexing(files, directoryID);
        else
            self.updateFilesLegacy(files, directoryID);
    });
}

// The old entries must go before the new list is indexed; in the reverse order, a record present
// in both lists would lose its fresh entry.
void AFFileServiceImpl::updateFilesWithEnhancedIndexing(const NodeList &files, const QString &directoryID)
{
    // The previous records leave the index, unless the entry is already another record (one that
    // moved into a folder updated since keeps its entry).
    for (const auto &old : m_fileCache.value(directoryID)) {
        // Records are compared by pointer, not by identifier. If folder 2 has already indexed a
        // new record for file 7, updating folder 1, which held the old one, leaves the new entry
        // alone.
        if (old && !old->fileID().isEmpty() && m_fileIndex.value(old->fileID()) == old)
            m_fileIndex.remove(old->fileID());
    }
    const NodeList stored = storeAndIndex(files, directoryID);
    persistFileData();
    qCInfo(lcFileService).noquote()
        << QStringLiteral("✅ AFFileService: 已更新目录 %1 的 %2 个文件 (增强索引)").arg(directoryID).arg(stored.size());
    // Posted within the barrier, so an observer called on this thread must not use the synchronous
    // look-ups. The count is of stored records: a list of two records and one null reports 2.
    platform::NotificationCenter::defaultCenter().post(
        AFFileListDidUpdateNotification, nullptr,
        {{QStringLiteral("directoryID"), directoryID}, {QStringLiteral("fileCount"), quint64(stored.size())}});
}

AFFileService::NodeList AFFileServiceImpl::storeAndIndex(const NodeList &files, const QString &directoryID)
{
    NodeList stored;
    stored.reserve(files.size());
    for (const auto &node : files) {
        if (!node)
            continue;
        // A record without an identifier is listed in its folder but cannot be found by
        // fileWithID. If two share an identifier, both are listed and the index keeps the later
        // one.
        stored << node;
        if (!node->fileID().isEmpty())
            m_fileIndex.insert(node->fileID(), node);
    }
    if (stored.isEmpty())
        m_fileCache.remove(directoryID);
    else
        m_fileCache.insert(directoryID, stored);
    return stored;
}

// Works in memory only: with nothing saved here, the new list reaches the preferences at the next
// change that saves.
void AFFileServiceImpl::updateFilesLegacy(const NodeList &files, const QString &directoryID)
{
    const NodeList stored = storeAndIndex(files, directoryID);
    qCInfo(lcFileService).noquote()
        << QStringLiteral("✅ AFFileService: 已更新目录 %1 的 %2 个文件").arg(directoryID).arg(stored.size());
}

void AFFileServiceImpl::addFile(const NodePtr &file)
{
    if (!file || file->fileID().isEmpty()) {
        qCWarning(lcFileService).noquote() << QStringLiteral("❌ AFFileService: 文件或文件ID不能为空");
        return;
    }
    write([file](AFFileServiceImpl &self) {
        const QString fileID = file->fileID();
        self.m_fileIndex.insert(fileID, file);
        const QString parentID = file->parentID();
        // A record without a parent enters the index alone; since the archive holds just the
        // folder map, it does not come back after a restart.
        if (!parentID.isEmpty()) {
            NodeList list = self.m_fileCache.value(parentID);
            const auto same = std::find_if(list.begin(), list.end(),
                                           [&](const NodePtr &entry) { return entry && entry->fileID() == fileID; });
            // Matching is by identifier, so a new object can replace an old one in its place: with
            // files 1 and 2 listed, adding 2 swaps the second slot, while adding 3 appends it.
            if (same != list.end())
                *same = file;
            else
                list << file;
            self.m_fileCache.insert(parentID, list);
        }
        self.persistFileData();
        qCInfo(lcFileService).noquote()
            << QStringLiteral("✅ AFFileService: 已添加文件 %1 (ID: %2)").arg(file->fileName(), fileID);
    });
}

void AFFileServiceImpl::removeFileWithID(const QString &fileID)
{
    if (fileID.isEmpty())
        return;
    write([fileID](AFFileServiceImpl &self) {
        // The local pointer keeps the record alive after it has left both maps, as its parent and
        // name are still needed below. A second removal of the same identifier finds nothing, so
        // it logs and skips the save.
        const NodePtr node = self.m_fileIndex.value(fileID);
        if (!node) {
            qCWarning(lcFileService).noquote() << QStringLiteral("⚠️ AFFileService: 文件 %1 不存在，无法删除").arg(fileID);
            return;
        }
        self.m_fileIndex.remove(fileID);
        const QString parentID = node->parentID();
        if (!parentID.isEmpty()) {
            // find() lets the stored list be edited in place and, unlike operator[], creates no
            // entry for a folder that is not cached.
            const auto parent = self.m_fileCache.find(parentID);
            if (parent != self.m_fileCache.end())
                parent->removeAll(node);
        }
        self.persistFileData();
        qCInfo(lcFileService).noquote()
            << QStringLiteral("🗑️ AFFileService: 已删除文件 %1 (ID: %2)").arg(node->fileName(), fileID);
    });
}

void AFFileServiceImpl::clearAllFiles()
{
    // Changes queued before this call run first and are then wiped; those queued after it survive.
    // The notification goes last, when the maps, the folder setting and the saved state have been
    // dealt with.
    write([](AFFileServiceImpl &self) {
        self.m_fileCache.clear();
        self.m_fileIndex.clear();
        self.setCloudDownloadDirectoryID(QString());
        self.clearPersistedData();
        qCInfo(lcFileService).noquote() << QStringLiteral("🧹 AFFileService: 已清除所有文件数据");
        platform::NotificationCenter::defaultCenter().post(AFFileDataDidClearNotification);
    });
}
