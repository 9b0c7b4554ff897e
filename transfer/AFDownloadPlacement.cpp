#include "transfer/AFDownloadPlacement.h"

#include "platform/file_util.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The process's file-creation mask, read without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files). Read on every call, as the
// mask may change while the process runs, so read plainly: this runs once per downloaded file,
// and a QFile with the status split into lines cost more than the rest of the file's placement.
mode_t currentUmask()
{
    constexpr mode_t kUsual = 022;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kUsual;
    char buffer[4096];
    ssize_t filled = 0;
    while (filled < ssize_t(sizeof buffer) - 1) {
        const ssize_t got = ::read(fd, buffer + filled, sizeof buffer - 1 - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    buffer[filled] = '\0';
    // "Umask:\t0022" (tabs or spaces after the colon, octal digits).
    const char *at = std::strstr(buffer, "\nUmask:");
    if (!at)
        return kUsual;
    at += 7;
    while (*at == '\t' || *at == ' ')
        ++at;
    mode_t mask = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '7'; ++at, ++digits)
        mask = mode_t(mask * 8 + mode_t(*at - '0'));
    return digits > 0 ? mode_t(mask & 0777) : kUsual;
}

} // namespace

namespace AFDownloadPlacement {

std::optional<QString> moveToFreeName(const QString &from, const QString &wanted)
{
    const QFileInfo info(wanted);
    const QByteArray source = QFile::encodeName(from);
    // A downloaded file gets the user's usual mode, whichever road wrote it (a partial file is
    // kept to the user alone while it grows). Set on our own file before it is moved.
    ::chmod(source.constData(), 0666 & ~currentUmask());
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
