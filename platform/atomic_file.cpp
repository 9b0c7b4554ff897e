#include "platform/atomic_file.h"

#include "platform/spare_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isFolder(const QByteArray &path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString &path, const AtomicWriteOptions &options)
    : m_path(path), m_options(options)
{
    const QFileInfo info(path);
    m_target = QFile::encodeName(info.absoluteFilePath());
    m_folder = QFile::encodeName(info.absolutePath());
    mode_t bits = 0644;
    struct stat existing {};
    if (options.mode >= 0)
        bits = mode_t(options.mode) & 07777;
    else if (::lstat(m_target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        bits = existing.st_mode & 07777;

    if (options.spares)
        takeSpare();
    if (m_fd < 0) {
        // mkstemp creates the file exclusively and readable by the user only.
        m_temporary = m_folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
        m_fd = ::mkstemp(m_temporary.data());
    }
    if (m_fd < 0) {
        m_temporary.clear();
        fail(QStringLiteral("could not open"), errno);
        return;
    }
    if (::fchmod(m_fd, bits) != 0) {
        fail(QStringLiteral("could not set the mode of"), errno);
        return;
    }
    if (failed(AtomicWriteStep::Write))
        fail(QStringLiteral("could not write"), errno);
}

void AtomicFileWriter::takeSpare()
{
    // A spare is this process's own file in the folder; anything else found under its name (a
    // link, a pipe) is not written through but removed. It is written over from its start and cut
    // to what was written at the commit, not emptied here: emptying a file whose last content the
    // system is still writing out waits for that write (about half a millisecond a record here,
    // on the thread that saves), and a record mostly replaces one of its own size.
    for (QByteArray spare = m_options.spares->take(m_folder); !spare.isEmpty(); spare = m_options.spares->take(m_folder)) {
        const int fd = ::open(spare.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
            m_fd = fd;
            m_temporary = spare;
            m_spareSize = status.st_size;
            return;
        }
        if (fd >= 0)
            ::close(fd);
        ::unlink(spare.constData());
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

bool AtomicFileWriter::failed(AtomicWriteStep step) const
{
    if (m_options.failStep && m_options.failStep(step)) {
        errno = EIO;
        return true;
    }
    return false;
}

void AtomicFileWriter::fail(const QString &what, int err)
{
    if (!m_error)
        m_error = Error(kCocoaErrorDomain, kFileWriteUnknownError,
                        QStringLiteral("%1 %2: %3").arg(what, m_path, QString::fromLocal8Bit(strerror(err))));
    abandon();
}

void AtomicFileWriter::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

bool AtomicFileWriter::write(QByteArrayView bytes)
{
    if (m_error)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(QStringLiteral("could not write"), n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    m_written += quint64(done);
    return true;
}

bool AtomicFileWriter::readBack(quint64 offset, char *into, qsizetype size) const
{
    if (m_fd < 0)
        return false;
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, into + done, size_t(size - done), off_t(offset + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<Error> AtomicFileWriter::commit()
{
    if (m_error)
        return m_error;
    // A spare's old bytes past the new content.
    if (m_spareSize > m_written && ::ftruncate(m_fd, off_t(m_written)) != 0) {
        fail(QStringLiteral("could not write"), errno);
        return m_error;
    }
    if (m_options.sync && (failed(AtomicWriteStep::Sync) || ::fsync(m_fd) != 0)) {
        fail(QStringLiteral("could not sync"), errno);
        return m_error;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(QStringLiteral("could not write"), errno);
        return m_error;
    }
    // rename() replaces the entry itself, never the target of a link standing in its place. With
    // spares the two are exchanged instead, as atomically, and what stood there is the next spare.
    if (failed(AtomicWriteStep::Rename)) {
        fail(QStringLiteral("could not replace"), errno);
        return m_error;
    }
    const auto renameAt = [this](unsigned int flags) {
        return ::renameat2(AT_FDCWD, m_temporary.constData(), AT_FDCWD, m_target.constData(), flags) == 0;
    };
    if (m_options.spares && renameAt(RENAME_NOREPLACE)) {
        // Nothing stood there.
    } else if (m_options.spares && errno == EEXIST && !isFolder(m_target) && renameAt(RENAME_EXCHANGE)) {
        m_options.spares->keep(m_folder, m_temporary);
    } else if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        fail(QStringLiteral("could not replace"), errno);
        return m_error;
    }
    m_temporary.clear();
    if (!m_options.sync)
        return std::nullopt;
    // The rename is durable only once the folder holding the entry is on disk too.
    const int dirFd = failed(AtomicWriteStep::SyncFolder) ? -1 : ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        fail(QStringLiteral("could not sync the folder of"), errno);
        return m_error;
    }
    const bool synced = ::fsync(dirFd) == 0;
    const int err = errno;
    ::close(dirFd);
    if (!synced)
        fail(QStringLiteral("could not sync the folder of"), err);
    return m_error;
}

} // namespace platform
