/*
 * Turns a drop of local files and folders into upload tasks for the remote directory that is
 * current at that moment. canAcceptDrop answers whether a drop can be taken, and performDrop
 * filters the URLs, asks for the directory and passes both to uploadFiles. There a dropped folder
 * becomes one folder task, and files become single tasks unless enough of one directory was
 * dropped to send that directory whole. Folder trees get their remote paths on a worker and are
 * then added on the main queue. The directory comes from a callback, so until setCallbacks has
 * supplied one, no drop is accepted.
 */
#include "upload/AFDragUploadHandler.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/dispatch.h"
#include "upload/AFDragUploadHandler_p.h"
#include "upload/AFUploadManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

Q_LOGGING_CATEGORY(lcDragUpload, "halvern.upload.drag")

namespace afupload {

AFSharedInstance<AFDragUploadHandler> &dragUploadHandlerHolder()
{
    // Allocated once and never deleted here, so the holder stays usable while other static objects
    // are destroyed at exit.
    static auto *holder = new AFSharedInstance<AFDragUploadHandler>();
    return *holder;
}

} // namespace afupload

namespace {

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a name without a slash gives an empty string.
QString parentPathOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString &path)
{
    // Without a slash lastIndexOf returns -1, so mid(0) yields the whole string.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Used only to count a directory's entries: a .DS_Store beside the user's files must not lower the
// share that was dropped.
bool isIgnoredEntryName(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) || name == QLatin1String("desktop.ini") || name == QLatin1String("Thumbs.db");
}

} // namespace

std::shared_ptr<AFDragUploadHandler> AFDragUploadHandler::sharedHandler()
{
    return afupload::dragUploadHandlerHolder().get([] { return std::make_shared<AFDragUploadHandler>(); });
}

void AFDragUploadHandler::setCallbacks(DirectoryBlock getCurrentDirectory, SwitchBlock switchToUploadList)
{
    std::lock_guard lock(m_mutex);
    m_getCurrentDirectory = std::move(getCurrentDirectory);
    m_switchToUploadList = std::move(switchToUploadList);
}

// Returns a copy, so that the callback is later called with the lock released.
AFDragUploadHandler::DirectoryBlock AFDragUploadHandler::getCurrentDirectoryBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_getCurrentDirectory;
}

AFDragUploadHandler::SwitchBlock AFDragUploadHandler::switchToUploadListBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_switchToUploadList;
}

// A missing callback and an empty answer both mean that there is no directory to upload to.
std::optional<QString> AFDragUploadHandler::currentDirectory() const
{
    const DirectoryBlock block = getCurrentDirectoryBlock();
    if (!block)
        return std::nullopt;
    const QString directory = block();
    if (directory.isEmpty())
        return std::nullopt;
    return directory;
}

bool AFDragUploadHandler::isUserSignedIn()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    // A user without an ID counts as signed out.
    return user && !user->userIDString().isEmpty();
}

QList<QUrl> AFDragUploadHandler::fileURLs(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        // Drops web links and file URLs without a path, since the later steps work on local paths.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

bool AFDragUploadHandler::canAcceptDrop(const QList<QUrl> &urls) const
{
    // The callback is asked last, only when someone is signed in and the drop holds a local file.
    return isUserSignedIn() && !fileURLs(urls).isEmpty() && currentDirectory().has_value();
}

// No value means that nothing could be started. A value of 0 means the drop was handled but no
// item was counted. The directory is asked for again here, as it may have changed since
// canAcceptDrop.
std::optional<qint64> AFDragUploadHandler::performDrop(const QList<QUrl> &urls)
{
    const QList<QUrl> files = fileURLs(urls);
    const std::optional<QString> directory = currentDirectory();
    if (files.isEmpty() || !directory)
        return std::nullopt;
    return uploadFiles(files, *directory);
}

// ---- the drop ------------------------------------------------------------------------------------

qint64 AFDragUploadHandler::uploadFiles(const QList<QUrl> &urls, const QString &remoteDirectory)
{
    const auto manager = AFUploadManager::sharedManager();
    const QMap<QString, QList<QUrl>> groups = intelligentGroupFilesByParentDirectory(urls);
    // The app's own task lists are left out only inside the manager's documents folder; a file of
    // the same name elsewhere is uploaded.
    static const QSet<QString> ownTaskLists = {
        QStringLiteral("upload_tasks.plist"), QStringLiteral("upload_tasks.plist.archive"),
        QStringLiteral("download_tasks.plist"), QStringLiteral("download_tasks.plist.archive")};
    qint64 count = 0;
    // Directories already sent whole during this drop. Later files from them must not get a second
    // task.
    QStringList folderTaskDirectories;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        const QString name = lastComponentOf(path);
        if (shouldSkipFile(name)) {
            qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] 跳过拖拽的文件: %1").arg(name);
            continue;
        }
        if (ownTaskLists.contains(name) && pathIsInsideDirectory(path, manager->documentsFolder()))
            continue;
        const QFileInfo item(path);
        if (!item.exists())
            continue;
        if (item.isDir()) {
            // Without a tree there is no task, and the folder is not counted.
            if (const AFFileNodePtr tree = buildFileTreeFromLocalPath(path)) {
                addFolderTaskAfterRemotePaths(name, path, remoteDirectory, tree);
                ++count;
            }
            continue;
        }
        const QString parent = parentPathOf(path);
        const QList<QUrl> group = groups.value(parent);
        // A file goes alone if it is the only one from its directory, if the directory was already
        // sent, or if too little of it was dropped. The last test reads the disk, so it comes
        // last.
        if (group.size() < 2 || folderTaskDirectories.contains(parent)
            || !shouldCreateFolderTaskForDirectory(parent, group)) {
            const bool covered = std::any_of(folderTaskDirectories.cbegin(), folderTaskDirectories.cend(),
                                             [&path](const QString &directory) {
                                                 return pathIsInsideDirectory(path, directory);
                                             });
            // A covered file gets no task of its own but is still counted. Dropping all 3 files of
            // a directory makes one folder task on the first, and the other two bring the count to
            // 2.
            if (!covered)
                manager->addUploadTask(name, path, remoteDirectory, 0);
            ++count;
        } else {
            // The whole directory goes as one folder task; the file that triggers it is not counted.
            folderTaskDirectories.append(parent);
            createFolderTaskForDirectory(parent, remoteDirectory);
        }
    }
    return count;
}

QMap<QString, QList<QUrl>> AFDragUploadHandler::intelligentGroupFilesByParentDirectory(const QList<QUrl> &urls)
{
    QMap<QString, QList<QUrl>> groups;
    for (const QUrl &url : urls)
        groups[parentPathOf(url.toLocalFile())].append(url);
    return groups;
}

bool AFDragUploadHandler::shouldCreateFolderTaskForDirectory(const QString &directory, const QList<QUrl> &files)
{
    const QFileInfo info(directory);
    if (!info.exists() || !info.isDir())
        return false;
    QDir dir(directory);
    if (!dir.isReadable())
        return false;
    // Hidden and system entries are listed too, so isIgnoredEntryName alone decides what counts. A
    // subfolder counts as one entry.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    qint64 counted = 0;
    for (const QString &entry : entries) {
        if (!isIgnoredEntryName(entry))
            ++counted;
    }
    const qint64 dropped = files.size();
    // Without a counted entry every drop is the whole directory (the ratio has no bound).
    if (counted == 0 || double(dropped) / double(counted) >= 0.7)
        return true;
    if (counted > 3)
        return dropped >= 5;
    return dropped == counted || dropped >= 5;
}

// Compares cleaned paths as text, without following symbolic links. The directory counts as inside
// itself.
bool AFDragUploadHandler::pathIsInsideDirectory(const QString &path, const QString &directory)
{
    if (directory.isEmpty() || path.isEmpty())
        return false;
    const QString base = QDir::cleanPath(directory);
    const QString candidate = QDir::cleanPath(path);
    if (candidate == base)
        return true;
    // The slash keeps "/a/bc" from passing as inside "/a/b". The root already ends in one, and a
    // second would match nothing.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return candidate.startsWith(prefix);
}

void AFDragUploadHandler::createFolderTaskForDirectory(const QString &directory, const QString &remoteDirectory)
{
    const QString name = lastComponentOf(directory);
    if (const AFFileNodePtr tree = buildFileTreeFromLocalPath(directory))
        addFolderTaskAfterRemotePaths(name, directory, remoteDirectory, tree);
}

void AFDragUploadHandler::addFolderTaskAfterRemotePaths(const QString &name, const QString &localPath,
                                                        const QString &remoteDirectory, const AFFileNodePtr &tree)
{
    platform::DispatchQueue::global()->async([name, localPath, remoteDirectory, tree] {
        // Walks the whole tree, hence the worker. The task is added only afterwards, so the
        // manager gets a tree whose remote paths are set.
        setupRemotePathForFileTree(tree, name);
        platform::runOnMain([name, localPath, remoteDirectory, tree] {
            AFUploadManager::sharedManager()->addFolderUploadTask(name, localPath, remoteDirectory, tree);
        });
    });
}

// ---- skip rules ----------------------------------------------------------------------------------

bool AFDragUploadHandler::shouldSkipFile(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        return true;
    // Names are compared with their case, which is why "Thumbs.db" and "thumbs.db" are both
    // listed.
    static const QSet<QString> systemNames = {
        QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db"),    QStringLiteral("thumbs.db"),
        QStringLiteral(".DS_Store"),   QStringLiteral("$RECYCLE.BIN"), QStringLiteral("System Volume Information")};
    if (systemNames.contains(fileName))
        return true;
    if (fileName.endsWith(QLatin1String(".downloading"))) {
        qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] ⚠️ 检测到下载临时文件，已跳过: %1").arg(fileName);
        return true;
    }
    // Only the end of the name counts, case included: "report.tmp" and "notes.txt~" are skipped,
    // "a.tmp.zip" is uploaded.
    static const QStringList temporarySuffixes = {
        QStringLiteral(".tmp"),        QStringLiteral(".temp"), QStringLiteral(".bak"),      QStringLiteral(".cache"),
        QStringLiteral(".crdownload"), QStringLiteral(".part"), QStringLiteral(".download"), QStringLiteral(".partial"),
        QStringLiteral("~")};
    for (const QString &suffix : temporarySuffixes) {
        if (fileName.endsWith(suffix)) {
            qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] 检测到临时文件，已跳过: %1").arg(fileName);
            return true;
        }
    }
    if (fileName.startsWith(QLatin1String("~$")) || fileName.startsWith(QLatin1String(".~"))) {
        qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] 检测到锁文件，已跳过: %1").arg(fileName);
        return true;
    }
    static const QRegularExpression uuidStamp(
        QStringLiteral("-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_[0-9]+"));
    // Only logged: a name such as "x-1A2B-3C4D-5E6F-0123456789AB_17" matches, but the file is
    // still uploaded.
    if (uuidStamp.match(fileName).hasMatch())
        qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] ⚠️ 检测到包含UUID时间戳的可能临时文件: %1").arg(fileName);
    return false;
}
