#include "transfer/AFDownloadPlacement.h"

#include "platform/creation_mask.h"
#include "platform/file_util.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxAttempts = 100;

// rename(2) that fails with EEXIST instead of replacing the destination.
bool renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the flag: a new link never replaces anything either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

namespace AFDownloadPlacement {

std::optional<QString> moveToFreeName(const QString &from, const QString &wanted)
{
    const QFileInfo info(wanted);
    const QByteArray source = QFile::encodeName(from);
    // A downloaded file gets the user's usual mode, whichever road wrote it (a partial file is
    // kept to the user alone while it grows). Set on our own file before it is moved.
    ::chmod(source.constData(), 0666 & ~platform::fileCreationMask());
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::optional<QString> path = platform::uniqueSafePathInFolder(info.absolutePath(), info.fileName());
        if (!path) {
            errno = EEXIST;
            return std::nullopt;
        }
        if (renameWithoutReplacing(source, QFile::encodeName(*path)))
            return path;
        if (errno != EEXIST)
            return std::nullopt;
        // Taken between the look and the move: look again.
    }
    return std::nullopt;
}

std::optional<QString> createEmptyAtFreeName(const QString &wanted)
{
    const QFileInfo info(wanted);
    return platform::createUniqueFile(info.absolutePath(), info.fileName(), 0666);
}

} // namespace AFDownloadPlacement
