// The file-state cache's refresh from the service and its check against fresh listings.
#include "files/AFFileStateManager.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"

// ---- refresh and validation --------------------------------------------------------------------

void AFFileStateManager::refreshFromServer(const QString &directoryID, FilesCompletion completion)
{
    // Held weakly so that a waiting request does not keep the manager alive. The completion is
    // captured separately and still gets the answer if the manager is gone; only the caching is
    // skipped.
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    platform::runOnMain([weak, directoryID, completion] {
        AFFileOperationManager::sharedManager()->getFileListInDirectory(
            directoryID, 0, [weak, completion](const AFFileNodeList &files, qint64, const platform::OptionalError &error) {
                // An answer without files, with or without an error, leaves the cached states
                // untouched.
                if (const auto self = weak.lock(); self && !files.isEmpty())
                    self->cacheFileStates(files);
                if (completion)
                    completion(files, error);
            });
    });
}

void AFFileStateManager::smartRefreshFileList(const QString &directoryID, bool forceRefresh, FilesCompletion completion)
{
    // A null ID stands for "0", and the cache lookup and the request both use the replaced value.
    const QString directory = directoryID.isNull() ? QStringLiteral("0") : directoryID;
    if (forceRefresh) {
        refreshFromServer(directory, std::move(completion));
        return;
    }
    // A strong reference keeps the manager alive until the lookup on the global queue has
    // finished.
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, directory, completion] {
        const AFFileNodeList cached = self->getCachedFilesForDirectory(directory);
        if (cached.isEmpty()) {
            self->refreshFromServer(directory, completion);
            return;
        }
        // The caller gets the cached list on the main thread. The validation started afterwards
        // does not call the completion again, so this branch answers once.
        platform::runOnMain([completion, cached] {
            if (completion)
                completion(cached, std::nullopt);
        });
        self->validateAndUpdateCachedFiles(cached, directory);
    });
}

// Absent labels and an empty list count as different. The list comparison respects order, so [a,
// b] does not equal [b, a].
bool AFFileStateManager::isLabelsEqual(const std::optional<QVariantList> &labels, const std::optional<QVariantList> &other)
{
    if (!labels && !other)
        return true;
    if (!labels || !other)
        return false;
    return *labels == *other;
}

void AFFileStateManager::validateFileStatesConsistency(const AFFileNodeList &files, ConsistencyCompletion completion)
{
    // With no files the completion runs on the calling thread before this method returns;
    // otherwise it is handed to the main thread later.
    if (files.isEmpty()) {
        if (completion)
            completion(true, {});
        return;
    }
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, files, completion] {
        QStringList inconsistent;
        for (const AFFileNodePtr &file : files) {
            if (!file || file->fileID().isEmpty())
                continue;
            // A file without a cached state has nothing to contradict and is not reported.
            const AFFileNodePtr cached = self->getCachedFileState(file->fileID());
            if (!cached)
                continue;
            // Only the star and the labels are compared; a difference in other file data goes
            // unreported.
            if (cached->isStarred() != file->isStarred() || !isLabelsEqual(cached->labelNames(), file->labelNames()))
                inconsistent << file->fileID();
        }
        platform::runOnMain([completion, inconsistent] {
            if (completion)
                completion(inconsistent.isEmpty(), inconsistent);
        });
    });
}

void AFFileStateManager::validateAndUpdateCachedFiles(const AFFileNodeList &files, const QString &)
{
    std::weak_ptr<AFFileStateManager> weak = weak_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([weak, files] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->validateFileStatesConsistency(files, [weak](bool consistent, const QStringList &ids) {
            if (const auto s = weak.lock(); s && !consistent) {
                // Differing entries are removed, not overwritten.
                for (const QString &id : ids)
                    s->clearCachedFileState(id);
            }
        });
    });
}
