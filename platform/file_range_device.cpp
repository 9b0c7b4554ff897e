// A read-only device over one byte range of a file.
#include "platform/file_range_device.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// A negative offset or length becomes 0, so the later sums start from non-negative values;
// clamping the offset does not shorten the length.
FileRangeDevice::FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent)
    : QIODevice(parent), m_path(path), m_offset(qMax<qint64>(offset, 0)), m_length(qMax<qint64>(length, 0)) {}

FileRangeDevice::~FileRangeDevice() { close(); }

bool FileRangeDevice::open(OpenMode mode) {
    if ((mode & WriteOnly) || isOpen()) {
        setErrorString(QStringLiteral("a file range is read only"));
        return false;
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Looks at the descriptor just opened, not at the path again, so the answer holds for the file
    // the reads will use. A range at offset 100 of length 50 needs at least 150 bytes.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || qint64(info.st_size) < m_offset + m_length) {
        ::close(fd);
        m_shrank = true;
        setErrorString(QStringLiteral("the file is shorter than the range to send"));
        return false;
    }
    ::posix_fadvise(fd, off_t(m_offset), off_t(m_length), POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_shrank = false;
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so bytes go directly
    // from pread to the caller.
    return QIODevice::open(mode | Unbuffered);
}

void FileRangeDevice::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // m_shrank is left as it is, so fileShrank() still answers after closing, until the next
        // successful open.
        m_fd = -1;
    }
    if (isOpen())
        QIODevice::close();
}

bool FileRangeDevice::seek(qint64 pos) {
    if (pos < 0 || pos > m_length)
        return false;
    return QIODevice::seek(pos);
}

qint64 FileRangeDevice::readData(char *data, qint64 maxSize) {
    if (m_fd < 0)
        return -1;
    const qint64 at = pos();
    // With offset 100, length 50, position 30 and maxSize 64, want is 20 and reading starts at
    // file byte 130.
    const qint64 want = qMin(maxSize, m_length - at);
    if (want <= 0)
        return at >= m_length ? -1 : 0;
    qint64 done = 0;
    // pread may return fewer bytes than asked for, so the loop goes on until the request is
    // filled.
    while (done < want) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(want - done), off_t(m_offset + at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setErrorString(QString::fromLocal8Bit(strerror(errno)));
            return -1;
        }
        if (n == 0) { // the file ends inside the range
            m_shrank = true;
            setErrorString(QStringLiteral("the file became shorter while it was being sent"));
            return -1;
        }
        done += n;
    }
    return done;
}

} // namespace platform
