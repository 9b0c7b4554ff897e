/*
 * Resolves the user's folders and the application bundle from the environment, falling back step
 * by step to fixed names. Environment variables pass through absoluteEnv(), which turns an unset
 * or relative value into an empty string, and callers read empty as "try the next source". The
 * home folder is the base of the later fallbacks. Only applicationSupportDirectory() and
 * runtimeDirectory() create folders. The bundle override is shared between threads under a mutex;
 * a Bundle holds just a path and looks at files when asked.
 */
#include "platform/standard_paths.h"
#include "platform/file_util.h"
#include "platform/property_list.h"
#include "platform/shared_state_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The result is either empty or cleaned, so callers can compare paths as text: "/data//x/" becomes
// "/data/x".
QString absoluteEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString homeRelative(const char *name, const char *fallback)
{
    const QString value = absoluteEnv(name);
    return value.isEmpty() ? homeDirectory() + QLatin1Char('/') + QLatin1String(fallback) : value;
}

// The value of XDG_<key>_DIR in <config home>/user-dirs.dirs, e.g. "$HOME/Downloads".
QString userDirsEntry(const QString &key)
{
    QFile file(configHomeDirectory() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression line(QStringLiteral("^\\s*XDG_([A-Z]+)_DIR\\s*=\\s*\"(.*)\"\\s*$"));
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine(4096)).trimmed();
        const auto match = line.match(text);
        if (!match.hasMatch() || match.captured(1) != key)
            continue;
        QString path = match.captured(2);
        // mid(5) skips the five characters of "$HOME" and keeps the slash: with a home of /home/u,
        // "$HOME/Files" becomes /home/u/Files.
        if (path.startsWith(QLatin1String("$HOME")))
            path = homeDirectory() + path.mid(5);
        return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
    }
    return {};
}

// Both sides of the home comparison are cleaned, so an entry of "$HOME/" also equals the home
// folder and gets the usual name.
QString userFolder(const char *envName, const QString &key, const char *fallback)
{
    QString path = absoluteEnv(envName);
    if (path.isEmpty())
        path = userDirsEntry(key);
    // user-dirs.dirs points a folder at $HOME itself to disable it; use the usual name then.
    if (path.isEmpty() || path == homeDirectory())
        path = homeDirectory() + QLatin1Char('/') + QLatin1String(fallback);
    return path;
}

QMutex bundleMutex;
QString bundleOverride;

// `path` as a folder that only this user can enter: created with mode 0700 when missing; an
// existing one must be a real folder (not a link) owned by this user, and is narrowed to 0700.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // O_NOFOLLOW makes a link at the last part of the path fail to open. The checks and the mode
    // change then go through the descriptor, so they concern the same folder even if the name is
    // pointed elsewhere meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The order matters: fchmod() runs only on a folder owned by this user, and only when needed.
    // For mode 0755 the group and other bits are 0755 & 077 = 055, so it is narrowed; 0700 gives 0
    // and is left.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
                      && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
}

} // namespace

QString homeDirectory()
{
    const QString home = absoluteEnv("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir));
    return QStringLiteral("/");
}

QString dataHomeDirectory() { return homeRelative("XDG_DATA_HOME", ".local/share"); }
QString configHomeDirectory() { return homeRelative("XDG_CONFIG_HOME", ".config"); }
QString cacheHomeDirectory() { return homeRelative("XDG_CACHE_HOME", ".cache"); }

QString applicationSupportDirectory()
{
    const QString path = dataHomeDirectory() + QLatin1Char('/') + kApplicationFolderName;
    // An existing folder is returned with the mode it has; the permissions below are set only
    // after this call had to create the path.
    if (QFileInfo(path).isDir())
        return path;
    if (!QDir().mkpath(path))
        return {};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString documentsDirectory() { return userFolder("XDG_DOCUMENTS_DIR", QStringLiteral("DOCUMENTS"), "Documents"); }
QString downloadsDirectory() { return userFolder("XDG_DOWNLOAD_DIR", QStringLiteral("DOWNLOAD"), "Downloads"); }
QString picturesDirectory() { return userFolder("XDG_PICTURES_DIR", QStringLiteral("PICTURES"), "Pictures"); }

QString temporaryDirectory()
{
    QString path = absoluteEnv("TMPDIR");
    if (path.isEmpty())
        path = QStringLiteral("/tmp");
    // absoluteEnv() strips a trailing slash, so /var/tmp/ arrives as /var/tmp and gets it back. A
    // value of "/" keeps its slash and must not get a second.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString runtimeDirectory()
{
    const QString runtime = absoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    // The temporary folder is shared by every user: take a folder of our own inside it.
    const QString perUser = temporaryDirectory() + QStringLiteral("halvern-%1").arg(::getuid());
    if (ensurePrivateFolder(perUser))
        return perUser;
    // Someone else holds that name: fall back to a folder in our own cache home.
    const QString cache = cacheHomeDirectory() + QLatin1Char('/') + kApplicationFolderName;
    // ensurePrivateFolder() creates a single level, so the parents must exist first; a failure
    // here shows up as its mkdir() failing.
    QDir().mkpath(cache);
    const QString inCache = cache + QStringLiteral("/run");
    return ensurePrivateFolder(inCache) ? inCache : QString();
}

// ---- Bundle -------------------------------------------------------------------------------------

Bundle Bundle::mainBundle()
{
    {
        QMutexLocker lock(&bundleMutex);
        if (!bundleOverride.isEmpty())
            return Bundle(bundleOverride);
    }
    const QString fromEnv = absoluteEnv("HALVERN_BUNDLE_DIR");
    if (!fromEnv.isEmpty())
        return Bundle(fromEnv);
    // The binary sits one level below the bundle: for /opt/h/bin/Halvern the folder is /opt/h/bin,
    // and adding "/.." and cleaning leaves /opt/h. The fallback needs an application object.
    QString binDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    if (binDir.isEmpty() && QCoreApplication::instance())
        binDir = QCoreApplication::applicationDirPath();
    return Bundle(QDir::cleanPath(binDir + QStringLiteral("/..")));
}

void detail::setMainBundleOverride(const QString &bundlePath)
{
    QMutexLocker lock(&bundleMutex);
    // The path is made absolute now, so a later change of the working directory does not move the
    // bundle.
    bundleOverride = bundlePath.isEmpty() ? QString() : QDir::cleanPath(QDir(bundlePath).absolutePath());
}

QString Bundle::executablePath() const
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!exe.isEmpty())
        return exe;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString Bundle::frameworksPath() const { return m_path + QStringLiteral("/Frameworks"); }
QString Bundle::resourcesPath() const { return m_path + QStringLiteral("/Resources"); }

QVariantMap Bundle::infoDictionary() const
{
    const auto data = readWholeFile(resourcesPath() + QStringLiteral("/Info.plist"), nullptr, 1 << 20);
    if (!data)
        return {};
    const auto parsed = propertyListFromData(*data);
    return parsed && parsed->typeId() == QMetaType::QVariantMap ? parsed->toMap() : QVariantMap();
}

QString Bundle::shortVersionString() const
{
    QString version = QCoreApplication::instance() ? QCoreApplication::applicationVersion() : QString();
    if (version.isEmpty())
        version = infoDictionary().value(QStringLiteral("CFBundleShortVersionString")).toString();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString Bundle::bundleVersion() const
{
    const QString build = infoDictionary().value(QStringLiteral("CFBundleVersion")).toString();
    return build.isEmpty() ? QStringLiteral("1") : build;
}

QString Bundle::pathForResource(const QString &name, const QString &extension) const
{
    // A slash in either part would let the joined path reach other folders, and ".." alone would
    // name the bundle folder itself.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || extension.contains(QLatin1Char('/')))
        return {};
    const QString file = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    const QString path = resourcesPath() + QLatin1Char('/') + file;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace platform
