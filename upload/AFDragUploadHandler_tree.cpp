// The local tree of a dropped folder and the remote paths of its nodes.
#include "upload/AFDragUploadHandler.h"

#include "upload/AFUploadManager.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcDragUpload)

namespace {

struct ItemAttributes {
    bool isDirectory = false;
    bool isRegular = false; // a plain file: what has a content to upload
    qint64 size = 0;
    QDateTime created;
    QDateTime modified;
};

QDateTime fromTimestamp(const struct statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// The attributes of `name` in the folder `dirfd` (or of a path when dirfd is AT_FDCWD). Inside a
// folder a symbolic link is looked through only when it leads to a file.
std::optional<ItemAttributes> attributesOf(int dirfd, const QByteArray &name, bool insideFolder)
{
    struct statx info {};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME;
    if (statx(dirfd, name.constData(), 0, mask, &info) != 0) // follows links
        return std::nullopt;
    if (insideFolder && S_ISDIR(info.stx_mode)) {
        struct statx own {};
        if (statx(dirfd, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) != 0 || S_ISLNK(own.stx_mode))
            return std::nullopt; // a link to a folder: not followed
    }
    ItemAttributes attributes;
    attributes.isDirectory = S_ISDIR(info.stx_mode);
    attributes.isRegular = S_ISREG(info.stx_mode);
    attributes.size = qint64(info.stx_size);
    if (info.stx_mask & STATX_BTIME)
        attributes.created = fromTimestamp(info.stx_btime);
    if (info.stx_mask & STATX_MTIME)
        attributes.modified = fromTimestamp(info.stx_mtime);
    return attributes;
}

QString lowerCaseExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

AFFileNodePtr makeNode(const QString &path, const QString &name, const ItemAttributes &attributes, const QDateTime &now)
{
    auto node = AFFileNode::create(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QString(), name,
                                   attributes.isDirectory);
    node->setLocalPath(path);
    node->setFileSize(attributes.size);
    node->setNodeType(attributes.isDirectory ? 1 : 0);
    node->setCreateTime(attributes.created.isValid() ? attributes.created : now);
    node->setModifyTime(attributes.modified.isValid() ? attributes.modified : now);
    if (!attributes.isDirectory)
        node->setFileExtension(lowerCaseExtension(name));
    return node;
}

// Why an entry that is neither a folder nor a plain file is left out (its content would be endless,
// blocking or none).
QString kindOf(int dirfd, const QByteArray &name)
{
    struct statx info {};
    if (statx(dirfd, name.constData(), 0, STATX_TYPE, &info) != 0)
        return QStringLiteral("unknown");
    const mode_t mode = info.stx_mode;
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    return QStringLiteral("unknown");
}

// Fills a folder node with its entries, in the order the file system lists them. Entries that are
// neither folders nor plain files are left out, logged and counted in `skipped`.
void fillFolder(const AFFileNodePtr &folder, const QString &path, const QDateTime &now, int &skipped)
{
    // A folder that cannot be listed keeps no children and carries why: the folder upload then
    // fails for it, instead of making it empty in the cloud without a word.
    const auto unreadable = [&](int code) {
        qCWarning(lcDragUpload).noquote()
            << QStringLiteral("[上传过滤] 无法读取文件夹: %1 (%2)").arg(path, QString::fromLocal8Bit(::strerror(code)));
        folder->setUploadError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), 257,
                                               QStringLiteral("无法读取文件夹: %1").arg(path),
                                               {{QStringLiteral("NSFilePath"), path}}));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        unreadable(errno);
        return;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        unreadable(errno);
        ::close(fd);
        return;
    }
    AFFileNodeList children;
    qint64 total = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray rawName(entry->d_name);
        if (rawName == "." || rawName == "..")
            continue;
        const QString name = QFile::decodeName(rawName);
        if (AFDragUploadHandler::shouldSkipFile(name)) {
            qCDebug(lcDragUpload).noquote() << QStringLiteral("[上传过滤] 跳过文件: %1").arg(name);
            continue;
        }
        const std::optional<ItemAttributes> attributes = attributesOf(::dirfd(dir), rawName, true);
        if (!attributes)
            continue;
        const QString childPath = path.endsWith(QLatin1Char('/')) ? path + name : path + QLatin1Char('/') + name;
        if (!attributes->isDirectory && !attributes->isRegular) {
            qCInfo(lcDragUpload).noquote()
                << QStringLiteral("[上传过滤] 跳过非普通文件: %1 (%2)").arg(childPath, kindOf(::dirfd(dir), rawName));
            ++skipped;
            continue;
        }
        AFFileNodePtr child = makeNode(childPath, name, *attributes, now);
        if (attributes->isDirectory)
            fillFolder(child, childPath, now, skipped);
        child->setParentID(folder->fileID());
        child->setParent(folder);
        total += child->fileSize();
        children.append(std::move(child));
    }
    ::closedir(dir);
    folder->setChildren(children);
    folder->setFileSize(total);
}

} // namespace

AFFileNodePtr AFDragUploadHandler::buildFileTreeFromLocalPath(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    const std::optional<ItemAttributes> attributes = attributesOf(AT_FDCWD, encoded, false);
    if (!attributes)
        return nullptr;
    if (!attributes->isDirectory && !attributes->isRegular) {
        qCInfo(lcDragUpload).noquote()
            << QStringLiteral("[上传过滤] 跳过非普通文件: %1 (%2)").arg(path, kindOf(AT_FDCWD, encoded));
        return nullptr;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AFFileNodePtr root = makeNode(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), *attributes, now);
    int skipped = 0;
    if (attributes->isDirectory)
        fillFolder(root, path, now, skipped);
    if (skipped > 0)
        qCInfo(lcDragUpload).noquote() << QStringLiteral("[上传过滤] %1: 跳过 %2 个非普通文件（管道、设备或套接字）").arg(path).arg(skipped);
    return root;
}

void AFDragUploadHandler::setupRemotePathForFileTree(const AFFileNodePtr &root, const QString &baseFolderName)
{
    if (!root || baseFolderName.isEmpty())
        return;
    qCInfo(lcDragUpload).noquote() << QStringLiteral("[文件夹结构映射] 开始为文件树设置远程路径，基础文件夹: %1").arg(baseFolderName);
    AFUploadManager::setupRemotePathForFileTree(root, baseFolderName);
    if (lcDragUpload().isDebugEnabled()) {
        root->enumerateAllNodesWithBlock([](const AFFileNodePtr &node, bool *) {
            qCDebug(lcDragUpload).noquote()
                << QStringLiteral("[文件夹结构映射] 节点: %1, remotePath: %2, 类型: %3")
                       .arg(node->fileName(), node->remotePath(),
                            node->nodeType() == 1 ? QStringLiteral("文件夹") : QStringLiteral("文件"));
        });
    }
}

void AFDragUploadHandler::setupRemotePathForNode(const AFFileNodePtr &node, const QString &parentRemotePath)
{
    AFUploadManager::setupRemotePathForNode(node, parentRemotePath);
}
