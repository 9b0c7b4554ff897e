/*
 * Removes what a download leaves on disk, in two separate parts. One deletes the downloaded file
 * or folder: the path is first checked against the protected folders, then links, files and
 * folders each take their own way, with one shared helper doing the single removals and wording
 * their errors. The other clears a task's traces by its ID: preference, temporary entry, task-list
 * entry and resume data, in that order. It borrows the first part's recursive deletion for a
 * temporary folder. Neither part keeps state between calls beyond its options.
 */
#include "transferpages/AFDownloadDeletion.h"

#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"
#include "transfer/AFTransferTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

platform::Error deletionError(int code, const QString &description)
{
    return platform::Error(AFDownloadDeletion::kErrorDomain, code, description);
}

// Works on the text of the path alone: a relative path is taken from the current directory and "."
// and ".." are folded, but links are not resolved.
QString cleanAbsolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The path with its folders' links resolved, the last component kept as it is (a link stays a link).
QString resolvedParent(const QString &path)
{
    // With "/a/link/x" where "link" leads to "/b", the result is "/b/x". A parent that does not
    // exist has an empty canonical path, so the plain absolute path is used instead. The final
    // cleaning matters for a parent of "/", where the joined text starts with two slashes.
    const QFileInfo info(cleanAbsolute(path));
    const QString parent = info.dir().canonicalPath();
    return parent.isEmpty() ? info.absoluteFilePath() : QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
}

// Expects `path` already cleaned, without a trailing slash. The slash added before the prefix test
// makes it compare whole components: "/home/u" is above "/home/u/Downloads", while "/home/u/Down"
// is not.
bool isSameOrAbove(const QString &path, const QString &protectedFolder)
{
    if (protectedFolder.isEmpty())
        return false;
    // The protected folder is compared both as configured and with its links resolved, since
    // `path` may come in either form. The canonical form is empty when the folder does not exist,
    // and is then skipped.
    for (const QString &candidate : {cleanAbsolute(protectedFolder), QFileInfo(protectedFolder).canonicalFilePath()}) {
        if (candidate.isEmpty())
            continue;
        if (path == candidate || path == QLatin1String("/") || candidate.startsWith(path + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

// ---- local file ---------------------------------------------------------------------------------

AFDownloadDeletion::AFDownloadDeletion(Options options) : m_options(std::move(options))
{
    // An empty home folder is filled in here, so default options still protect the user's home. An
    // empty download folder stays empty and matches nothing in the check.
    if (m_options.homeFolder.isEmpty())
        m_options.homeFolder = platform::homeDirectory();
}

bool AFDownloadDeletion::isProtectedPath(const QString &path) const
{
    // An empty path counts as protected, so a caller refuses it instead of going on to a removal.
    if (path.isEmpty())
        return true;
    // Testing both forms catches a path that reaches a protected folder through a linked parent.
    // The last component is not resolved, so a link pointing at the home folder is not protected
    // itself: removing it takes away only the link.
    for (const QString &form : {cleanAbsolute(path), resolvedParent(path)}) {
        if (form == QLatin1String("/"))
            return true;
        if (isSameOrAbove(form, m_options.homeFolder) || isSameOrAbove(form, m_options.downloadFolder))
            return true;
    }
    return false;
}

bool AFDownloadDeletion::removeEntry(const QString &path, bool folder, std::optional<platform::Error> &error) const
{
    const bool refused = m_options.failRemoval && m_options.failRemoval(path);
    // rmdir removes empty folders only, so a folder's contents must be gone before this is called
    // with `folder` set. `error` is written on failure and left as it was on success.
    const bool removed = !refused && (folder ? QDir().rmdir(path) : QFile::remove(path));
    if (!removed)
        error = deletionError(RemovalFailed, QStringLiteral("无法删除“%1”").arg(path));
    return removed;
}

AFDownloadDeletion::Result AFDownloadDeletion::deleteLocalFileForTask(const AFTransferTask &task) const
{
    const QString path = task.localPath();
    if (path.isEmpty())
        return {false, deletionError(NoLocalPath, QStringLiteral("本地文件路径为空"))};
    // This comes before the look at the disk, so a protected path is refused whether or not
    // something exists there.
    if (isProtectedPath(path))
        return {false, deletionError(ProtectedPath, QStringLiteral("拒绝删除受保护的文件夹：%1").arg(path))};
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. The second test keeps
    // such a link from being taken for an empty place, so it still gets removed.
    if (!info.exists() && !info.isSymLink())
        return {true, std::nullopt};
    Result result;
    // Must come before the item type is looked at, because isDir() also follows links and would
    // report a link to a folder as a folder.
    if (info.isSymLink()) {
        result.success = removeEntry(path, false, result.error); // the link, never what it points at
    } else if (task.itemType() == AFTransferTask::File) {
        result.success = !info.isDir() && removeEntry(path, false, result.error);
        if (info.isDir())
            result.error = deletionError(NotAFolder, QStringLiteral("文件任务的本地路径是文件夹：%1").arg(path));
    } else if (task.itemType() == AFTransferTask::Folder) {
        result = deleteDirectoryRecursively(path);
    }
    return result;
}

AFDownloadDeletion::Result AFDownloadDeletion::deleteDirectoryRecursively(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir() || info.isSymLink())
        return {false, deletionError(NotAFolder, QStringLiteral("指定路径不是文件夹或不存在"))};
    // Checked here as well, because the clearing of temporary entries calls this method directly,
    // and the recursion passes through it at each level.
    if (isProtectedPath(path))
        return {false, deletionError(ProtectedPath, QStringLiteral("拒绝删除受保护的文件夹：%1").arg(path))};
    QDir folder(path);
    // An unreadable folder would give an empty listing, the same as a folder with nothing in it,
    // so it is told apart first.
    if (!folder.isReadable())
        return {false, deletionError(RemovalFailed, QStringLiteral("无法读取文件夹“%1”").arg(path))};
    // Hidden and System bring in dot files, broken links and special files; one left out would
    // stay behind and make the final rmdir fail. Without NoDotAndDotDot the walk would enter the
    // folder itself and its parent. Sorting by name fixes the order of removal.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
    Result result;
    for (const QFileInfo &entry : entries) {
        // A link to a folder answers true to isDir(), so the link test sends it to the plain
        // removal below and its target is not entered.
        if (entry.isDir() && !entry.isSymLink()) {
            result = deleteDirectoryRecursively(entry.filePath());
            if (!result.success)
                return result;
        } else if (!removeEntry(entry.filePath(), false, result.error)) {
            return result;
        }
    }
    // The folder itself goes last, once it is empty.
    result.success = removeEntry(path, true, result.error);
    return result;
}

// ---- traces ------------------------------------------------------------------------------------

AFDownloadTraces::AFDownloadTraces() : AFDownloadTraces(Options()) {}

AFDownloadTraces::AFDownloadTraces(Options options) : m_options(std::move(options)) {}

QString AFDownloadTraces::standardResumeDataFolder()
{
    return platform::applicationSupportBaseDirectory() + QStringLiteral("/Halvern_MacOS/ResumeData");
}

QString AFDownloadTraces::temporaryFolder() const
{
    return m_options.temporaryFolder.isEmpty() ? platform::temporaryDirectory() : m_options.temporaryFolder;
}

QString AFDownloadTraces::documentsFolder() const
{
    return m_options.documentsFolder.isEmpty() ? platform::documentsDirectory() : m_options.documentsFolder;
}

QString AFDownloadTraces::resumeDataFolder() const
{
    return m_options.resumeDataFolder.isEmpty() ? standardResumeDataFolder() : m_options.resumeDataFolder;
}

bool AFDownloadTraces::removeTaskFromPersistentStorage(const AFTransferTask &task) const
{
    const QString taskID = task.taskID();
    if (taskID.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 无效的任务，无法从持久化存储中删除");
        return false;
    }
    platform::UserDefaults &defaults = m_options.defaults ? *m_options.defaults : platform::UserDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("task_%1").arg(taskID));

    // The temporary entry: a link goes as a link, a folder with what it holds.
    if (const auto temporary = platform::safePathInFolder(temporaryFolder(), taskID)) {
        const QFileInfo info(*temporary);
        if (info.exists() || info.isSymLink()) {
            // Default options protect the home folder but no download folder.
            AFDownloadDeletion deletion{AFDownloadDeletion::Options()};
            const AFDownloadDeletion::Result removed = info.isDir() && !info.isSymLink()
                ? deletion.deleteDirectoryRecursively(*temporary)
                : AFDownloadDeletion::Result{QFile::remove(*temporary), std::nullopt};
            if (removed.success)
                qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 临时文件已清理: %1").arg(*temporary);
            else
                qCWarning(lcTransferPages).noquote() << QStringLiteral("[删除任务] 清理临时文件失败: %1")
                                                            .arg(removed.error ? removed.error->localizedDescription : *temporary);
        }
    }

    removeTaskFromDatabase(task);

    if (const auto resume = platform::safePathInFolder(resumeDataFolder(), taskID + QStringLiteral(".resume"))) {
        const QFileInfo info(*resume);
        if (info.exists() || info.isSymLink()) {
            if (QFile::remove(*resume))
                qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 断点数据已清理: %1").arg(*resume);
            else
                qCWarning(lcTransferPages).noquote() << QStringLiteral("[删除任务] 清理断点数据失败: %1").arg(*resume);
        }
    }
    defaults.synchronize();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 持久化存储清理完成: %1").arg(taskID);
    // True says that there was an ID and the steps were run, not that each trace is gone.
    return true;
}

bool AFDownloadTraces::removeTaskFromDatabase(const AFTransferTask &task) const
{
    const QString path = QDir(documentsFolder()).filePath(QStringLiteral("download_tasks.plist"));
    if (!QFileInfo(path).isFile())
        return false;
    const std::optional<QByteArray> data = platform::readWholeFile(path);
    if (!data)
        return false;
    // The reader gets the address of this variable and the writer its value, so the list is
    // written back in whatever form the reader sets; XML is the starting value.
    platform::PropertyListFormat format = platform::PropertyListFormat::XML;
    const std::optional<QVariant> list = platform::propertyListFromData(*data, &format);
    if (!list || list->typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList entries = list->toList();
    QVariantList kept;
    // An entry that is no map, or has no "taskID", reads as an empty ID and is kept for a task
    // whose ID is not empty.
    for (const QVariant &entry : entries)
        if (entry.toMap().value(QStringLiteral("taskID")).toString() != task.taskID())
            kept.append(entry);
    // Equal sizes mean that nothing matched, and the file is left untouched. With 5 entries of
    // which 2 match, 3 are kept and written.
    if (kept.size() == entries.size())
        return false;
    const std::optional<QByteArray> written = platform::dataFromPropertyList(kept, format);
    // The write returns something that tests true on failure, so this branch covers both a list
    // that could not be encoded and a file that could not be written.
    if (!written || platform::writeFileAtomically(path, *written)) {
        qCWarning(lcTransferPages).noquote() << QStringLiteral("[删除任务] 任务列表文件写入失败: %1").arg(path);
        return false;
    }
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 已从任务列表文件中删除: %1").arg(task.taskID());
    return true;
}
