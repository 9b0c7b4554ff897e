#include "upload/AFUploadResumeFolders.h"

#include "platform/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace afupload {

namespace {

// Enough for every task with records at once; past it the folders are simply checked afresh.
constexpr qsizetype kMaxKnownFolders = 256;

// What is at the path itself, a symbolic link not followed.
bool entryAt(const QString &path, struct stat &st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

ResumeFolders::ResumeFolders(QString root) : m_root(std::move(root)) {}

bool ResumeFolders::makeUserOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

std::optional<ResumeFolders::Known> ResumeFolders::knownFolder(const QString &name) const
{
    Known folder;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_known.constFind(name);
        if (it == m_known.cend())
            return std::nullopt;
        folder = *it;
    }
    struct stat st {};
    if (!entryAt(folder.path, st) || !S_ISDIR(st.st_mode) || st.st_dev != folder.device || st.st_ino != folder.inode)
        return std::nullopt;
    return folder;
}

std::optional<QString> ResumeFolders::known(const QString &name) const
{
    const std::optional<Known> folder = knownFolder(name);
    return folder ? std::optional<QString>(folder->path) : std::nullopt;
}

bool ResumeFolders::createdHere(const QString &name) const
{
    const std::optional<Known> folder = knownFolder(name);
    return folder && folder->createdHere;
}

void ResumeFolders::remember(const QString &name, const QString &path, bool created)
{
    // Only a real folder: one reached through a link is checked every time.
    struct stat st {};
    if (!entryAt(path, st) || !S_ISDIR(st.st_mode))
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_known.constFind(name);
    // Checked again (it was forgotten, or swapped and back): still the folder made here.
    if (it != m_known.cend() && it->createdHere && it->device == st.st_dev && it->inode == st.st_ino)
        created = true;
    if (m_known.size() >= kMaxKnownFolders)
        m_known.clear();
    m_known.insert(name, {path, st.st_dev, st.st_ino, created});
}

std::optional<QString> ResumeFolders::checkFolder(const QString &name, bool create)
{
    const std::optional<QString> path = platform::safePathInFolder(m_root, name);
    if (!path)
        return std::nullopt;
    const bool created = create && !QFileInfo(*path).isDir() && makeUserOnlyFolder(*path);
    remember(name, *path, created);
    return path;
}

std::optional<QString> ResumeFolders::folder(const QString &name, bool create)
{
    if (!platform::isSafeFileName(name))
        return std::nullopt;
    if (std::optional<QString> path = known(name))
        return path;
    return checkFolder(name, create);
}

std::optional<ResumeFolders::Entry> ResumeFolders::entry(const QString &folderName, const QString &name, bool createFolder)
{
    if (!platform::isSafeFileName(folderName) || !platform::isSafeFileName(name))
        return std::nullopt;
    if (const std::optional<QString> folderPath = known(folderName)) {
        // A real folder inside the root, just seen: what remains is that the entry is no link
        // leading out of it, and whether it is there.
        Entry found{*folderPath + QLatin1Char('/') + name};
        struct stat st {};
        if (!entryAt(found.path, st))
            return found;
        if (S_ISLNK(st.st_mode)) {
            const QString target = QFileInfo(found.path).canonicalFilePath();
            if (target.isEmpty() || !target.startsWith(*folderPath + QLatin1Char('/')))
                return std::nullopt;
        }
        found.exists = true;
        return found;
    }
    const std::optional<QString> folderPath = checkFolder(folderName, createFolder);
    if (!folderPath)
        return std::nullopt;
    const std::optional<QString> path = platform::safePathInFolder(*folderPath, name);
    if (!path)
        return std::nullopt;
    return Entry{*path, QFileInfo::exists(*path)};
}

} // namespace afupload
