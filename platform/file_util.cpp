#include "platform/file_util.h"
#include "platform/atomic_file.h"
#include "platform/never_destroyed.h"
#include "platform/unique_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QHash>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxNameBytes = 255;
constexpr int kMaxUniqueAttempts = 10000;

QFileDevice::Permissions permissionsFromMode(int mode)
{
    QFileDevice::Permissions p;
    if (mode & 0400) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040) p |= QFileDevice::ReadGroup;
    if (mode & 0020) p |= QFileDevice::WriteGroup;
    if (mode & 0010) p |= QFileDevice::ExeGroup;
    if (mode & 0004) p |= QFileDevice::ReadOther;
    if (mode & 0002) p |= QFileDevice::WriteOther;
    if (mode & 0001) p |= QFileDevice::ExeOther;
    return p;
}

// The device and inode a path leads to (links followed), if it exists.
std::optional<std::pair<dev_t, ino_t>> identityOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// Folders resolved before, with the object their resolved form named then. Resolving walks
// every component of the path (a readlink each); a folder asked again, whose own path and whose
// resolved form still lead to the same object, is answered from here.
struct ResolvedFolders {
    struct Entry {
        QString canonical;
        std::pair<dev_t, ino_t> identity;
    };
    static constexpr qsizetype kMaxEntries = 64;
    std::mutex mutex;
    QHash<QString, Entry> entries;
};

ResolvedFolders &resolvedFolders()
{
    static NeverDestroyed<ResolvedFolders> cache;
    return cache.get();
}

// The folder with symbolic links resolved (when it exists), else its clean absolute form.
QString resolvedFolder(const QString &folder)
{
    const auto identity = identityOf(folder);
    ResolvedFolders &cache = resolvedFolders();
    if (identity) {
        std::optional<QString> known;
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            const auto it = cache.entries.constFind(folder);
            if (it != cache.entries.cend() && it->identity == *identity)
                known = it->canonical;
        }
        // The resolved form must still name the same object: a folder moved away and replaced
        // by another of the same path is resolved again. A folder named by its resolved form
        // already (the usual case) was just looked at.
        if (known && (*known == folder || identityOf(*known) == identity))
            return *known;
    }
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    if (identity && identityOf(canonical) == identity) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.entries.size() >= ResolvedFolders::kMaxEntries)
            cache.entries.clear();
        cache.entries.insert(folder, {canonical, *identity});
    }
    return canonical;
}

bool isInside(const QString &folder, const QString &path)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// Anything at the path, a symbolic link too (whatever it leads to, or nothing).
bool entryExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString numberedName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) // no extension, or a leading dot only
        return QStringLiteral("%1 (%2)").arg(name).arg(n);
    return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

} // namespace

std::optional<Error> writeFileAtomically(const QString &path, const QByteArray &data, int mode)
{
    AtomicWriteOptions options;
    options.mode = mode;
    return writeFileAtomically(path, data, options);
}

std::optional<Error> writeFileAtomically(const QString &path, const QByteArray &data, const AtomicWriteOptions &options)
{
    AtomicFileWriter file(path, options);
    file.write(data);
    return file.commit();
}

std::optional<QString> moveCorruptFileAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; entryExists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    // rename() moves a symbolic link itself, never what it points to.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return std::nullopt;
    return aside;
}

std::optional<QByteArray> readWholeFile(const QString &path, std::optional<Error> *error, qint64 maxSize)
{
    auto fail = [&](int code, const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = Error(kCocoaErrorDomain, code, why);
        return std::nullopt;
    };
    // Opened first and then looked at, so that the answer is about the file that is read, even
    // when another process replaces or removes the path meanwhile. O_NONBLOCK keeps a pipe in its
    // place from holding the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return fail(kFileReadNoSuchFileError, QStringLiteral("%1 does not exist").arg(path));
        return fail(kFileReadUnknownError, QStringLiteral("could not open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(kFileReadUnknownError, QStringLiteral("%1 is not a regular file").arg(path));
    if (maxSize >= 0 && st.st_size > maxSize)
        return fail(kFileReadUnknownError, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    // The size is a hint: the file may grow or shrink while it is read.
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (maxSize >= 0 && filled > maxSize)
                return fail(kFileReadUnknownError, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
            data.resize(data.size() * 2);
        }
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(kFileReadUnknownError, QStringLiteral("could not read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (got == 0)
            break;
        filled += got;
    }
    data.resize(filled);
    if (maxSize >= 0 && filled > maxSize)
        return fail(kFileReadUnknownError, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    if (error)
        error->reset();
    return data;
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The name's length in UTF-8 is counted as it is checked (a name is checked for every file).
    // Unpaired surrogates do not survive UTF-8 and would name a different file.
    qsizetype utf8Bytes = 0;
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = name.at(i).unicode();
        if (u == u'/' || u < 0x20 || u == 0x7f)
            return false;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 == size || !QChar::isLowSurrogate(name.at(i + 1).unicode()))
                return false;
            ++i;
            utf8Bytes += 4;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        } else {
            utf8Bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return utf8Bytes <= kMaxNameBytes;
}

namespace {

// <resolved folder>/<name> for a safe name, without looking at what the entry is.
std::optional<QString> candidatePath(const QString &folder, const QString &name, QString *base)
{
    if (folder.isEmpty() || !isSafeFileName(name))
        return std::nullopt;
    *base = resolvedFolder(folder);
    const QString path = *base + QLatin1Char('/') + name;
    if (!isInside(*base, QDir::cleanPath(path)))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> safePathInFolder(const QString &folder, const QString &name)
{
    QString base;
    const auto candidate = candidatePath(folder, name, &base);
    if (!candidate)
        return std::nullopt;
    const QString path = *candidate;
    // An existing entry must not lead outside (a symbolic link to elsewhere). One lstat: most
    // entries are missing or plain, and a QFileInfo costs several allocations more.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).canonicalFilePath();
        if (target.isEmpty() || !isInside(base, target))
            return std::nullopt;
    }
    return path;
}

std::optional<QString> safeRelativePathInFolder(const QString &folder, const QString &relativePath)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QStringList components = relativePath.split(QLatin1Char('/'));
    for (const QString &component : components) {
        if (!isSafeFileName(component))
            return std::nullopt;
    }
    const QString base = resolvedFolder(folder);
    QString path = base;
    QString deepestExisting = base;
    bool throughLink = false;
    bool missing = false;
    for (const QString &component : components) {
        path += QLatin1Char('/') + component;
        if (missing)
            continue; // nothing exists below a missing entry
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            missing = true;
            continue;
        }
        deepestExisting = path;
        throughLink = throughLink || S_ISLNK(st.st_mode);
    }
    if (!isInside(base, QDir::cleanPath(path)))
        return std::nullopt;
    // Whatever exists of the path, links resolved, must stay inside; a dangling link is refused.
    // Without a link among the existing entries the path resolves to itself: nothing to resolve.
    if (throughLink && deepestExisting != base) {
        const QString resolved = QFileInfo(deepestExisting).canonicalFilePath();
        if (resolved.isEmpty() || !isInside(base, resolved))
            return std::nullopt;
    }
    return path;
}

std::optional<QString> uniqueSafePathInFolder(const QString &folder, const QString &name)
{
    return uniqueSafePathInFolder(folder, name, nullptr);
}

std::optional<QString> uniqueSafePathInFolder(const QString &folder, const QString &name,
                                              const std::function<bool(const QString &path)> &isTaken)
{
    // Existing entries (a symbolic link to anywhere included) are only ever skipped, never used.
    const auto taken = [&isTaken](const QString &path) { return entryExists(path) || (isTaken && isTaken(path)); };
    QString base;
    auto path = candidatePath(folder, name, &base);
    if (!path)
        return std::nullopt;
    if (!taken(*path))
        return path;
    for (int n = 1; n <= kMaxUniqueAttempts; ++n) {
        const QString candidate = numberedName(name, n);
        auto next = candidatePath(folder, candidate, &base);
        if (!next)
            return std::nullopt; // e.g. the numbered name grew past the length limit
        if (!taken(*next))
            return next;
    }
    return std::nullopt;
}

std::optional<QString> createUniqueFile(const QString &folder, const QString &name, int mode)
{
    for (int attempt = 0; attempt < kMaxUniqueAttempts; ++attempt) {
        auto path = uniqueSafePathInFolder(folder, name);
        if (!path)
            return std::nullopt;
        QFile file(*path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissionsFromMode(mode)))
            return path;
        if (entryExists(*path))
            continue; // taken between the look and the create: pick again
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform

namespace platform {

std::optional<Error> preallocateFile(const QString &path, qint64 size)
{
    const auto posixError = [](int code) {
        return Error(QStringLiteral("NSPOSIXErrorDomain"), code, QString::fromLocal8Bit(std::strerror(code)));
    };
    if (size < 0)
        return posixError(EINVAL);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return posixError(errno);
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) != 0)
        failure = errno;
    else if (!S_ISREG(info.st_mode))
        failure = EINVAL;
    else if (info.st_size > size && ::ftruncate(fd, size) != 0)
        failure = errno;
    else if (size > 0) {
        failure = ::posix_fallocate(fd, 0, size);
        // File systems without block reservation: a sparse file of the right length will do.
        if (failure == EOPNOTSUPP || failure == ENOSYS)
            failure = ::ftruncate(fd, size) == 0 ? 0 : errno;
    }
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        return posixError(failure);
    return std::nullopt;
}

} // namespace platform
