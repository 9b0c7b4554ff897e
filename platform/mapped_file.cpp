/*
 * Maps a regular file read-only with mmap and gives out bounded views of it. Once open() has
 * checked the file, the descriptor belongs to the object, and the destructor does the cleanup from
 * there on. Views point straight into the mapping, so none may be used after its MappedFile is
 * gone.
 */
#include "platform/mapped_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
Error fileError(int code, const QString &path, const QString &text)
{
    return Error(QStringLiteral("NSCocoaErrorDomain"), code, text, {{QStringLiteral("NSFilePath"), path}});
}
} // namespace

std::unique_ptr<MappedFile> MappedFile::open(const QString &path, std::optional<Error> *error)
{
    auto fail = [&](int code, const QString &text) -> std::unique_ptr<MappedFile> {
        if (error)
            *error = fileError(code, path, text);
        return nullptr;
    };
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? fail(260, QStringLiteral("文件不存在: %1").arg(path))
                               : fail(257, QStringLiteral("无法读取文件: %1").arg(path));
    struct stat info {};
    // A directory can also be opened read-only, so a successful open() is not enough. No object
    // owns the descriptor yet, hence the explicit close.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(257, QStringLiteral("不是普通文件: %1").arg(path));
    }
    std::unique_ptr<MappedFile> file(new MappedFile());
    file->m_fd = fd;
    file->m_size = qint64(info.st_size);
    // mmap() refuses a length of zero, so an empty file keeps a null m_data and still counts as
    // opened.
    if (file->m_size > 0) {
        void *mapped = ::mmap(nullptr, size_t(file->m_size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            return fail(256, QStringLiteral("无法映射文件: %1").arg(path));
        ::madvise(mapped, size_t(file->m_size), MADV_SEQUENTIAL);
        file->m_data = static_cast<const char *>(mapped);
    }
    return file;
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<char *>(m_data), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArrayView MappedFile::view(qint64 offset, qint64 length) const
{
    if (offset < 0 || length <= 0 || offset >= m_size)
        return {};
    return QByteArrayView(m_data + offset, std::min(length, m_size - offset));
}

void MappedFile::release(qint64 offset, qint64 length) const
{
    if (!m_data || offset < 0 || length <= 0 || offset >= m_size)
        return;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // Rounds inward so that bytes of neighbouring pieces stay resident: with 4096-byte pages,
    // offset 5000 and length 10000 inside a larger file give 8192 to 12288, one page.
    qint64 begin = (offset + page - 1) / page * page;
    qint64 end = std::min(offset + length, m_size);
    if (end == m_size)
        end = (m_size + page - 1) / page * page; // the last page belongs to this piece alone
    else
        end = end / page * page;
    if (end > begin)
        ::madvise(const_cast<char *>(m_data) + begin, size_t(end - begin), MADV_DONTNEED);
}

} // namespace platform
