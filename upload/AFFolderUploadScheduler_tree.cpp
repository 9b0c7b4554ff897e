// The folder's directories in the cloud and the upload targets learned from them.
#include "upload/AFFolderUploadScheduler.h"

#include "platform/dispatch.h"

#include <QDebug>

#include <algorithm>

namespace {

// Folder targets carry this prefix before the folder id, while m_pathToIdCache holds ids as the
// service gave them; code moving a value between the two caches must add or strip it.
const QString kTargetPrefix = QStringLiteral("U_1_");

// Adding the prefix twice is harmless: "55" becomes "U_1_55", and "U_1_55" stays as it is.
QString withTargetPrefix(const QString &folderID)
{
    return folderID.startsWith(kTargetPrefix) ? folderID : kTargetPrefix + folderID;
}

// "0/photos/2024" gives "0/photos"; a path without a slash has no parent and gives an empty
// string.
QString parentPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString lastComponentOf(const QString &path)
{
    // Without a slash lastIndexOf answers -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Only the ASCII digits count, and an empty string is not numeric. relativePath depends on the
// latter: a path starting with a slash has an empty first part and is left unchanged.
bool AFFolderUploadScheduler::isNumericString(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Drops a leading all-digit component, the id of the folder the paths start from, so that cache
// keys do not depend on it: "77/photos/a.jpg" gives "photos/a.jpg", a bare "77" gives an empty
// string, and "photos/a.jpg" is unchanged.
QString AFFolderUploadScheduler::relativePath(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return isNumericString(path) ? QString() : path;
    return isNumericString(path.left(slash)) ? path.mid(slash + 1) : path;
}

// ---- collecting and ordering ----------------------------------------------------------------------

QStringList AFFolderUploadScheduler::collectDirectoryPaths(const AFFileNodePtr &tree, const QString &basePath)
{
    // A set, so two nodes that yield the same path lead to one directory. Its order is
    // unspecified, which is why the caller sorts the result.
    QSet<QString> paths;
    std::function<void(const AFFileNodePtr &, const QString &)> collect = [&](const AFFileNodePtr &node,
                                                                             const QString &base) {
        // Only nodes of type 1 are followed; files end the recursion here.
        if (!node || node->nodeType() != 1)
            return;
        const QString name = node->fileName();
        // A node with no name, or named "/", adds no level: its children are placed directly under
        // the base path, and the base itself is never listed for creation.
        const QString path = name.isEmpty() || name == QLatin1String("/") ? base : base + QLatin1Char('/') + name;
        if (path != base)
            paths.insert(path);
        if (node->children()) {
            for (const auto &child : *node->children())
                collect(child, path);
        }
    };
    collect(tree, basePath);
    return QStringList(paths.cbegin(), paths.cend());
}

// Puts every parent before its children, which createDirectoriesSequentially needs since it looks
// up the parent's id when it reaches the child. Depth is the number of components, so "0/b" (2)
// comes before "0/a/c" (3); equal depths are ordered by name to keep the sequence stable between
// runs.
QStringList AFFolderUploadScheduler::sortDirectoryPathsByDepth(QStringList paths)
{
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const qsizetype depthA = a.split(QLatin1Char('/')).size();
        const qsizetype depthB = b.split(QLatin1Char('/')).size();
        if (depthA != depthB)
            return depthA < depthB;
        return a.compare(b) < 0;
    });
    return paths;
}

// ---- creating ---------------------------------------------------------------------------------------

void AFFolderUploadScheduler::createRemoteDirectoryStructureForTask(const AFTransferTaskPtr &task,
                                                                    std::function<void(bool)> completion)
{
    // Nothing to create counts as success, and completion then runs before this method returns.
    // Otherwise it runs after the last directory was tried, with false if one of them failed.
    if (!task->fileTree()) {
        qInfo().noquote() << QStringLiteral("[文件夹结构] 任务没有fileTree，跳过目录创建");
        completion(true);
        return;
    }
    const QStringList paths = sortDirectoryPathsByDepth(collectDirectoryPaths(task->fileTree(), task->remoteURL()));
    qInfo().noquote() << QStringLiteral("[文件夹结构] 收集到 %1 个需要创建的目录").arg(paths.size());
    if (paths.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[文件夹结构] 没有需要创建的目录，直接开始上传");
        completion(true);
        return;
    }
    createDirectoriesSequentially(paths, 0, task->taskID(), [completion](bool allCreated) {
        qInfo().noquote() << (allCreated ? QStringLiteral("[文件夹结构] 所有目录创建完成")
                                         : QStringLiteral("[文件夹结构] 部分目录创建失败，但继续上传流程"));
        completion(allCreated);
    });
}

// Handles the path at index, then calls itself with index + 1 once the answer is in, so one
// request is out at a time and a parent's id is cached before its children need it. If the
// scheduler is destroyed meanwhile, the chain stops and completion is not called.
void AFFolderUploadScheduler::createDirectoriesSequentially(QStringList paths, int index, QString taskID,
                                                            std::function<void(bool)> completion)
{
    if (index >= paths.size()) {
        completion(true);
        return;
    }
    const QString path = paths.at(index);
    const QString parentPath = parentPathOf(path);
    // A directory whose parent could not be made is not made either: its files fail instead of
    // landing higher up in the tree.
    bool parentMissing = false;
    {
        std::lock_guard lock(m_cacheMutex);
        // A parent without a slash, such as "0" for "0/photos", is the starting folder and needs
        // no cached id. For "0/photos/2024" the parent "0/photos" must already be in the cache.
        // Without this check getParentIdForPath would fall back to "0" and the directory would be
        // created there.
        parentMissing = parentPath.contains(QLatin1Char('/')) && !m_pathToIdCache.contains(parentPath);
    }
    std::weak_ptr<AFFolderUploadScheduler> weakSelf = weak_from_this();
    auto next = [weakSelf, paths, index, taskID, completion](bool created) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // A failure does not end the chain; it is only carried into the result. With three paths
        // of which the second fails, the third is still tried and completion gets true && (false
        // && true), which is false.
        self->createDirectoriesSequentially(paths, index + 1, taskID, [created, completion](bool rest) {
            completion(created && rest);
        });
    };
    if (parentMissing) {
        next(false);
        return;
    }
    const QString parentID = getParentIdForPath(parentPath);
    // The service is asked from the main queue, where it answers too.
    if (!platform::isMainThread()) {
        // The same index is started again on the main queue, so nothing may have been created or
        // recorded before this point.
        toMain([weakSelf, paths, index, taskID, completion] {
            if (auto self = weakSelf.lock())
                self->createDirectoriesSequentially(paths, index, taskID, completion);
        });
        return;
    }
    m_options.createFolder(lastComponentOf(path), parentID,
                           [weakSelf, path, taskID, next](const std::optional<QString> &folderID,
                                                          const platform::OptionalError &error) {
                               auto self = weakSelf.lock();
                               if (!self)
                                   return;
                               if (folderID && !folderID->isEmpty()) {
                                   // Called without the lock held, since cachePathToIdMapping
                                   // takes m_cacheMutex itself.
                                   self->cachePathToIdMapping(path, *folderID, taskID);
                               } else {
                                   std::lock_guard lock(self->m_cacheMutex);
                                   // Keyed by relative path, the form directoryErrorForFile
                                   // compares with. The fallback error covers an answer that has
                                   // neither a usable id nor an error, so the files below still
                                   // get a reason.
                                   self->m_failedDirectories[taskID].insert(
                                       relativePath(path),
                                       error.value_or(platform::Error(QStringLiteral("AFUploadError"), -1,
                                                                      QStringLiteral("创建文件夹失败"))));
                               }
                               next(folderID.has_value());
                           });
}

// Finds the error of a failed directory at any level above the file. Directories skipped because
// their parent was missing have no entry of their own; their files match through the failed
// ancestor's path.
platform::OptionalError AFFolderUploadScheduler::directoryErrorForFile(const AFFileNodePtr &file,
                                                                      const AFTransferTaskPtr &task) const
{
    const QString relative = relativePath(file->remotePath());
    std::lock_guard lock(m_cacheMutex);
    const auto failed = m_failedDirectories.constFind(task->taskID());
    if (failed == m_failedDirectories.constEnd())
        return std::nullopt;
    for (auto it = failed->cbegin(); it != failed->cend(); ++it) {
        // The added slash keeps the match to whole components: a failed "photos" covers
        // "photos/2024/a.jpg" but not "photos2/a.jpg".
        if (relative.startsWith(it.key() + QLatin1Char('/')))
            return it.value();
    }
    return std::nullopt;
}

// Clears only the errors; the ids and targets learned for the task stay cached.
void AFFolderUploadScheduler::forgetFailedDirectories(const QString &taskID)
{
    std::lock_guard lock(m_cacheMutex);
    m_failedDirectories.remove(taskID);
}

// Resolves a path to a bare folder id, without the target prefix. The exact path cache comes
// first, then the targets of the tasks, then whatever id can be read from the path itself; "0" is
// the answer when nothing fits.
QString AFFolderUploadScheduler::getParentIdForPath(const QString &path) const
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return QStringLiteral("0");
    {
        std::lock_guard lock(m_cacheMutex);
        const auto cached = m_pathToIdCache.constFind(path);
        if (cached != m_pathToIdCache.constEnd())
            return *cached;
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        const QString head = slash < 0 ? QString() : path.left(slash);
        // Target keys have no starting id, so "77/photos" is looked up as "photos".
        const QString key = slash >= 0 && (head.isEmpty() || isNumericString(head)) ? path.mid(slash + 1) : path;
        for (const auto &targets : m_multiLevelTargetCache) {
            const QString value = targets.value(key);
            // "CREATING" is not a folder id and must not be returned as one. A real target loses
            // its prefix: "U_1_55" gives "55".
            if (!value.isEmpty() && value != QLatin1String("CREATING"))
                return value.startsWith(kTargetPrefix) ? value.mid(kTargetPrefix.size()) : value;
        }
    }
    // A lone number is already a folder id.
    if (!path.contains(QLatin1Char('/')) && isNumericString(path))
        return path;
    // An uncached path falls back to the folder it starts from: "77/photos" gives "77", and
    // "/photos" gives "0".
    const QString first = path.section(QLatin1Char('/'), 0, 0);
    if (path.contains(QLatin1Char('/')) && (first.isEmpty() || isNumericString(first)))
        return first.isEmpty() ? QStringLiteral("0") : first;
    if (path.startsWith(kTargetPrefix)) {
        // Splitting "U_1_55" at the underscores gives "U", "1" and "55", so the id is the third
        // part.
        const QStringList parts = path.split(QLatin1Char('_'));
        return parts.size() >= 3 ? parts.at(2) : QStringLiteral("0");
    }
    return QStringLiteral("0");
}

// Feeds both caches from one created folder. For path "0/photos" and id "55", m_pathToIdCache gets
// "0/photos" -> "55", used to find parents, and the task's targets get "photos" -> "U_1_55", used
// to place files. Without a task id only the first is filled.
void AFFolderUploadScheduler::cachePathToIdMapping(const QString &path, const QString &folderID, const QString &taskID)
{
    if (path.isEmpty() || folderID.isEmpty())
        return;
    std::lock_guard lock(m_cacheMutex);
    m_pathToIdCache.insert(path, folderID);
    if (taskID.isEmpty())
        return;
    const QString key = relativePath(path);
    const QString value = withTargetPrefix(folderID);
    m_multiLevelTargetCache[taskID].insert(key, value);
    qInfo().noquote() << QStringLiteral("[缓存更新] multiLevelTargetCache: %1 -> %2 (taskID: %3)").arg(key, value, taskID);
}

// ---- targets of files -----------------------------------------------------------------------------

QVariantMap AFFolderUploadScheduler::findBestTargetForFile(const AFFileNodePtr &file, const AFTransferTaskPtr &task)
{
    auto answer = [](const QString &target, const QString &newPath, bool isFirstFile) {
        return QVariantMap{{QStringLiteral("target"), target},
                           {QStringLiteral("newPath"), newPath},
                           {QStringLiteral("isFirstFile"), isFirstFile}};
    };
    // Held to the end, because firstUnder and the targets reference below both work on shared maps
    // without locking.
    std::lock_guard lock(m_cacheMutex);
    const QString taskID = task->taskID();
    // The first file asked for under a path key is the first file of its directory.
    auto firstUnder = [this, &taskID](const QString &key) {
        QSet<QString> &started = m_folderFirstFileStarted[taskID];
        if (started.contains(key))
            return false;
        started.insert(key);
        return true;
    };
    const QString relative = relativePath(file->remotePath());
    if (relative.isEmpty() || relative == QLatin1String("/"))
        return answer(QString(), QString(), firstUnder(QString()));
    QHash<QString, QString> &targets = m_multiLevelTargetCache[taskID];
    const QStringList components = relative.split(QLatin1Char('/'));
    if (components.size() == 1) {
        const QString known = targets.value(relative);
        if (!known.isEmpty())
            return answer(known, QString(), false);
        return answer(QString(), QString(), firstUnder(relative));
    }
    const QStringList directories = components.mid(0, components.size() - 1);
    // Tries the full directory path first, then drops one level at a time. For "photos/2024/a.jpg"
    // with only "photos" known, length 2 finds nothing and length 1 answers that target with
    // newPath "2024".
    for (qsizetype length = directories.size(); length >= 1; --length) {
        const QString known = targets.value(directories.mid(0, length).join(QLatin1Char('/')));
        if (known.isEmpty())
            continue;
        return answer(known, directories.mid(length).join(QLatin1Char('/')), false);
    }
    // No level is known yet. The first-file mark uses the full directory path, so "photos/2024"
    // and "photos/2025" each get their own first file.
    return answer(QString(), directories.first(), firstUnder(directories.join(QLatin1Char('/'))));
}

void AFFolderUploadScheduler::intelligentCacheMultiLevelTargets(const QVariantMap &targets, const AFFileNodePtr &file,
                                                                const AFTransferTaskPtr &task)
{
    if (!file || !task)
        return;
    std::lock_guard lock(m_cacheMutex);
    QHash<QString, QString> &cache = m_multiLevelTargetCache[task->taskID()];
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QString value = it.value().toString();
        // An empty value is skipped so that it cannot replace a target already known.
        if (!value.isEmpty())
            cache.insert(it.key(), value);
    }
}

// Stores the target under the file's directory, not the file: "0/photos/2024/a.jpg" is cached as
// "photos/2024", where findBestTargetForFile looks for its siblings. A file with no directory uses
// the empty key.
void AFFolderUploadScheduler::intelligentCacheMultiLevelTarget(const QString &target, const AFFileNodePtr &file,
                                                               const AFTransferTaskPtr &task)
{
    if (!file || !task || target.isEmpty() || file->remotePath().isEmpty())
        return;
    std::lock_guard lock(m_cacheMutex);
    QHash<QString, QString> &cache = m_multiLevelTargetCache[task->taskID()];
    const QStringList components = relativePath(file->remotePath()).split(QLatin1Char('/'));
    cache.insert(components.size() >= 2 ? components.mid(0, components.size() - 1).join(QLatin1Char('/')) : QString(),
                 target);
}

// Searches the targets of every task, so the path must be in the relative form the cache uses,
// without the starting id.
std::optional<QString> AFFolderUploadScheduler::getCachedTargetForPath(const QString &directoryPath)
{
    if (directoryPath.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_cacheMutex);
    for (const auto &targets : std::as_const(m_multiLevelTargetCache)) {
        const auto it = targets.constFind(directoryPath);
        if (it != targets.constEnd())
            return *it;
    }
    return std::nullopt;
}

// Returns a copy, so the caller can go through it without the lock while uploads add targets. An
// unknown task gives an empty hash and no entry is created for it.
QHash<QString, QString> AFFolderUploadScheduler::targetCacheForTask(const QString &taskID) const
{
    std::lock_guard lock(m_cacheMutex);
    return m_multiLevelTargetCache.value(taskID);
}

// Merges instead of replacing: a saved target overwrites the one under the same key, and targets
// learned under other keys remain.
void AFFolderUploadScheduler::restoreTargetCacheForTask(const QString &taskID, const QHash<QString, QString> &targets)
{
    std::lock_guard lock(m_cacheMutex);
    QHash<QString, QString> &cache = m_multiLevelTargetCache[taskID];
    for (auto it = targets.cbegin(); it != targets.cend(); ++it)
        cache.insert(it.key(), it.value());
}
