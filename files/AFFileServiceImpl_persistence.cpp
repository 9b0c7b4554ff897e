// Loading and saving the file cache service's state in the preferences.

#include "files/AFFileServiceImpl.h"

#include "model/AFFileNode.h"
#include "model/AFFileNodeArchive.h"
#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"

#include <QLoggingCategory>

// Moves the file lists and the cloud download folder ID between memory and the user defaults.
// Saving archives m_fileCache and writes it together with the folder ID; loading restores the
// folder ID first, then unarchives the lists and derives m_fileIndex from them. The index itself
// is not saved, so it has to be rebuilt whenever loading replaces m_fileCache. Loading and saving
// report trouble through the log, not to the caller.
Q_DECLARE_LOGGING_CATEGORY(lcFileService)

std::optional<QHash<QString, AFFileService::NodeList>> AFFileServiceImpl::decodeFileCache(const QByteArray &data,
                                                                                          QString *failure)
{
    std::optional<platform::Error> error;
    const QVariant root = platform::unarchivedValue(data, AFFileListArchiveClasses(), &error);
    if (error) {
        if (failure)
            *failure = error->localizedDescription;
        return std::nullopt;
    }
    return AFFileListsFromArchivedValue(root);
}

QByteArray AFFileServiceImpl::encodeFileCache(const QHash<QString, NodeList> &cache, QString *failure)
{
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(QVariant(AFArchivableFileLists(cache)), &error);
    if (error && failure)
        *failure = error->localizedDescription;
    return error ? QByteArray() : data;
}

void AFFileServiceImpl::loadPersistedData()
{
    auto &prefs = platform::UserDefaults::standardUserDefaults();
    // Restored before the cache is looked at, so the folder ID comes back even when no lists were
    // saved or they cannot be decoded.
    setCloudDownloadDirectoryID(prefs.stringForKey(AFFileServiceCloudDownloadDirectoryKey));
    if (!prefs.hasKey(AFFileServiceCacheKey))
        return;
    QString failure;
    const auto cache = decodeFileCache(prefs.dataForKey(AFFileServiceCacheKey), &failure);
    // The warning needs a failure text; a decode that gives no value without one returns silently.
    // Either way m_fileCache and m_fileIndex keep what they held.
    if (!cache) {
        if (!failure.isEmpty())
            qCWarning(lcFileService).noquote() << QStringLiteral("❌ AFFileService: 加载文件缓存失败: %1").arg(failure);
        return;
    }
    m_fileCache = *cache;
    rebuildFileIndex();
    qCInfo(lcFileService).noquote() << QStringLiteral("✅ AFFileService: 已加载文件缓存数据");
}

void AFFileServiceImpl::rebuildFileIndex()
{
    m_fileIndex.clear();
    for (const auto &list : std::as_const(m_fileCache)) {
        for (const auto &node : list) {
            // Insert replaces, so a file ID found in several lists ends with one index entry, the
            // node visited last. Nodes without an ID stay in their list but cannot be looked up.
            if (node && !node->fileID().isEmpty())
                m_fileIndex.insert(node->fileID(), node);
        }
    }
    qCInfo(lcFileService).noquote() << QStringLiteral("🔄 AFFileService: 已重建文件索引，共 %1 个文件").arg(m_fileIndex.size());
}

void AFFileServiceImpl::persistFileData()
{
    QString failure;
    const QByteArray data = encodeFileCache(m_fileCache, &failure);
    QVariantMap values{{AFFileServiceCacheKey, data}};
    // An unset folder writes nothing: a saved value stays until clearAllFiles().
    const QString directoryID = cloudDownloadDirectoryID();
    if (!directoryID.isEmpty())
        values.insert(AFFileServiceCloudDownloadDirectoryKey, directoryID);
    auto &prefs = platform::UserDefaults::standardUserDefaults();
    // The failure text gates the steps: when archiving has set it, neither key is written and the
    // values saved earlier remain; a refused write likewise skips synchronize().
    if (failure.isEmpty() && !prefs.setObjects(values))
        failure = QStringLiteral("preferences refused the values");
    if (failure.isEmpty() && !prefs.synchronize())
        failure = QStringLiteral("preferences could not be written");
    if (!failure.isEmpty())
        qCWarning(lcFileService).noquote() << QStringLiteral("❌ AFFileService: 持久化文件数据失败: %1").arg(failure);
}

void AFFileServiceImpl::clearPersistedData()
{
    auto &prefs = platform::UserDefaults::standardUserDefaults();
    // Both keys go in one call. The lists and the index in memory are not touched here.
    prefs.setObjects({{AFFileServiceCloudDownloadDirectoryKey, QVariant()}, {AFFileServiceCacheKey, QVariant()}});
    prefs.synchronize();
}
