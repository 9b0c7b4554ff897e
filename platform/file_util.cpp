#include "platform/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// The folder with symbolic links resolved (when it exists), else its clean absolute form.
QString resolvedFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString &folder, const QString &path)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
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
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    auto fail = [&](const QString &what, int err) {
        return Error(kCocoaErrorDomain, kFileWriteUnknownError, QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(err))));
    };

    // The permissions the new file gets before any byte is in it: the caller's, else those of the
    // regular file it replaces (never those of a link's target), else 0644.
    mode_t bits = 0644;
    struct stat existing {};
    if (mode >= 0)
        bits = mode_t(mode) & 07777;
    else if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        bits = existing.st_mode & 07777;

    // mkstemp creates the file 0600 and exclusively, so no one else can have it open.
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail(QStringLiteral("could not open"), errno);
    auto abandon = [&](const QString &what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(what, err);
    };
    if (::fchmod(fd, bits) != 0)
        return abandon(QStringLiteral("could not set the mode of"));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(QStringLiteral("could not write"));
        done += n;
    }
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("could not write"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("could not write"), err);
    }
    // rename() replaces the directory entry itself: a symbolic link put where the file belongs is
    // replaced by the file, and whatever it pointed to is left untouched.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("could not replace"), err);
    }
    return std::nullopt;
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
    const QFileInfo info(path);
    if (!info.exists())
        return fail(kFileReadNoSuchFileError, QStringLiteral("%1 does not exist").arg(path));
    if (!info.isFile())
        return fail(kFileReadUnknownError, QStringLiteral("%1 is not a regular file").arg(path));
    if (maxSize >= 0 && info.size() > maxSize)
        return fail(kFileReadUnknownError, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(kFileReadUnknownError, QStringLiteral("could not open %1: %2").arg(path, file.errorString()));
    QByteArray data = maxSize >= 0 ? file.read(maxSize + 1) : file.readAll();
    if (maxSize >= 0 && data.size() > maxSize)
        return fail(kFileReadUnknownError, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    if (file.error() != QFileDevice::NoError)
        return fail(kFileReadUnknownError, QStringLiteral("could not read %1: %2").arg(path, file.errorString()));
    if (error)
        error->reset();
    return data;
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u < 0x20 || u == 0x7f)
            return false;
    }
    const QByteArray utf8 = name.toUtf8();
    // Unpaired surrogates do not survive UTF-8 and would name a different file.
    return utf8.size() <= kMaxNameBytes && QString::fromUtf8(utf8) == name;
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
    // An existing entry must not lead outside (a symbolic link to elsewhere).
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (target.isEmpty() || !isInside(base, target))
            return std::nullopt;
    }
    return path;
}

std::optional<QString> uniqueSafePathInFolder(const QString &folder, const QString &name)
{
    // Existing entries (a symbolic link to anywhere included) are only ever skipped, never used.
    QString base;
    auto path = candidatePath(folder, name, &base);
    if (!path)
        return std::nullopt;
    if (!entryExists(*path))
        return path;
    for (int n = 1; n <= kMaxUniqueAttempts; ++n) {
        const QString candidate = numberedName(name, n);
        auto next = candidatePath(folder, candidate, &base);
        if (!next)
            return std::nullopt; // e.g. the numbered name grew past the length limit
        if (!entryExists(*next))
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
