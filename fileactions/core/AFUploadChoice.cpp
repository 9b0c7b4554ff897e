/*
 * Reduces chosen URLs to existing local entries and turns chosen folders into trees of upload
 * nodes. Both ways of filling a tree end in one recursive scan that reads each folder through an
 * open descriptor. Two strings travel down together: the local path and the remote prefix, each
 * extended by one name per level. The scan also keeps a stack of the folders it is currently
 * inside, which must be started with the top folder before the first listing. Entries that fail
 * are skipped without an error being reported.
 */
#include "fileactions/core/AFUploadChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace AFUploadChoice {

namespace {

const QStringList kOwnTaskListNames = {QStringLiteral("upload_tasks.plist"), QStringLiteral("upload_tasks.plist.archive"),
                                       QStringLiteral("download_tasks.plist"),
                                       QStringLiteral("download_tasks.plist.archive")};

using FolderIdentity = std::pair<dev_t, ino_t>;

QString joined(const QString &prefix, const QString &name)
{
    return prefix + QLatin1Char('/') + name;
}

// The folders on the path being scanned, by device and inode; a folder found again below itself
// (through a link) is not entered a second time.
class Scan {
public:
    // Children are gathered and set at once (adding them one by one would compare each new child
    // with all before it).
    void folder(int dirfd, const QString &path, const AFFileNodePtr &node, const QString &prefix)
    {
        // On success the stream owns dirfd and closedir() closes it; on failure it is still ours
        // and has to be closed here.
        DIR *dir = ::fdopendir(dirfd);
        if (!dir) {
            ::close(dirfd);
            return;
        }
        // Begins with the children the node already has, so scanning the same node twice appends
        // the entries again.
        AFFileNodeList children = node->children().value_or(AFFileNodeList());
        while (const dirent *entry = ::readdir(dir)) {
            const char *raw = entry->d_name;
            // Drops only "." and ".."; other names with a leading dot, such as ".config", are
            // uploaded.
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
                continue;
            const QString name = QFile::decodeName(raw);
            if (name.isEmpty())
                continue;
            struct stat info {};
            // The raw bytes are used here and in openat(), so finding the entry does not depend on
            // how its name was decoded.
            if (::fstatat(::dirfd(dir), raw, &info, 0) != 0) // follows links; a dangling one is skipped
                continue;
            const QString childPath = joined(path, name);
            if (S_ISDIR(info.st_mode)) {
                const FolderIdentity identity{info.st_dev, info.st_ino};
                // Only ancestors count, not every folder seen: if x and y in one folder both link
                // to the same folder elsewhere, x is popped before y is read and both are filled.
                if (onPath(identity))
                    continue;
                const int childFd = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // A folder gets the bare prefix and hands the extended one down: with prefix
                // "0/A", B is given "0/A" and its contents are scanned under "0/A/B".
                AFFileNodePtr child = makeUploadNode(name, childPath, prefix, true);
                child->setParent(node);
                children.append(child);
                if (childFd < 0)
                    continue; // a folder that cannot be listed stays empty
                // Push and pop must enclose the recursive call exactly, otherwise later siblings
                // would be compared with folders that are not above them.
                m_path.push_back(identity);
                folder(childFd, childPath, child, joined(prefix, name));
                m_path.pop_back();
            } else {
                AFFileNodePtr child = makeUploadNode(name, childPath, joined(prefix, name), false, qint64(info.st_size));
                child->setParent(node);
                children.append(std::move(child));
            }
        }
        ::closedir(dir);
        node->setChildren(children);
    }

    bool start(const QString &path)
    {
        struct stat info {};
        // stat() follows links, so a link to a folder can itself be scanned. Its target's identity
        // goes on the stack, which lets a link back to the top be recognised.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        m_path.push_back({info.st_dev, info.st_ino});
        return true;
    }

private:
    bool onPath(const FolderIdentity &identity) const
    {
        for (const FolderIdentity &ancestor : m_path)
            if (ancestor == identity)
                return true;
        return false;
    }

    std::vector<FolderIdentity> m_path;
};

} // namespace

bool isOwnTaskList(const QString &path, const QString &documentsFolder)
{
    if (path.isEmpty() || documentsFolder.isEmpty())
        return false;
    // Without a slash lastIndexOf() gives -1, so mid(0) takes the whole path as the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!kOwnTaskListNames.contains(name))
        return false;
    const QString folder = QDir::cleanPath(documentsFolder);
    const QString cleaned = QDir::cleanPath(path);
    // The root needs its own case: "/" plus a slash would be "//", which a cleaned local path does
    // not start with.
    return folder == QStringLiteral("/") || cleaned.startsWith(folder + QLatin1Char('/'));
}

QList<Item> uploadableItems(const QList<QUrl> &urls, const QString &documentsFolder)
{
    QList<Item> items;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString local = url.toLocalFile();
        const QString path = local.isEmpty() ? QString() : QDir::cleanPath(local); // "A/" names A
        // The name of "/" is empty, so the file system root cannot be chosen.
        const QString name = QFileInfo(path).fileName();
        if (path.isEmpty() || name.isEmpty() || isOwnTaskList(path, documentsFolder))
            continue;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        items.append({name, path, S_ISDIR(info.st_mode)});
    }
    return items;
}

AFFileNodePtr makeUploadNode(const QString &name, const QString &localPath, const QString &remotePath,
                             bool isDirectory, qint64 size)
{
    auto node = AFFileNode::create(QUuid::createUuid().toString(QUuid::WithoutBraces), QString(), name, isDirectory);
    node->setLocalPath(localPath);
    node->setRemotePath(remotePath);
    node->setNodeType(isDirectory ? 1 : 0);
    // A folder has an empty child list from the start, and `size` is ignored for it.
    if (isDirectory)
        node->setChildren(AFFileNodeList());
    else
        node->setFileSize(size);
    return node;
}

AFFileNodePtr buildFolderTree(const QString &name, const QString &path, const QString &targetID)
{
    if (name.isEmpty() || path.isEmpty() || targetID.isEmpty())
        return nullptr;
    AFFileNodePtr root = makeUploadNode(name, path, targetID, true);
    scanFolderContents(path, root, joined(targetID, name));
    return root;
}

void scanFolderContents(const QString &path, const AFFileNodePtr &node, const QString &parentPrefix)
{
    if (path.isEmpty() || !node || parentPrefix.isEmpty())
        return;
    Scan scan;
    if (!scan.start(path))
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // joined() adds its own slash, so a trailing one is cut: "/d/A/" would otherwise give
    // "/d/A//f".
    scan.folder(fd, path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.chopped(1) : path, node, parentPrefix);
}

} // namespace AFUploadChoice
