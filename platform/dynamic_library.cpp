/*
 * Loads shared libraries with dlopen, looks up symbols in them, and checks who could alter a
 * library file on disk. `open` and `symbol` report failure through an optional error text, which
 * they clear on success. The path check resolves symbolic links first, then inspects the file and
 * its folders upwards. `loadModuleEntry` works apart from these: it tries a short list of places
 * for a module and logs its failures instead of returning them.
 */
#include "platform/dynamic_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDynamicLibrary, "halvern.platform.dl")

namespace platform {

namespace {

QString loaderError(const QString &fallback)
{
    // dlerror() also clears the message it returns, so it is called once and the result kept; a
    // second call would give null.
    const char *text = dlerror(); // per thread in glibc
    return text ? QString::fromLocal8Bit(text) : fallback;
}

} // namespace

std::optional<DynamicLibrary> DynamicLibrary::open(const QString &path, QString *errorText)
{
    if (path.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("no library path given");
        return std::nullopt;
    }
    dlerror(); // clear a stale message
    // RTLD_GLOBAL offers the library's symbols to libraries loaded later. RTLD_NODELETE keeps it
    // mapped even after dlclose, so addresses obtained from it stay valid.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle) {
        const QString why = loaderError(QStringLiteral("%1: cannot be loaded").arg(path));
        qCInfo(lcDynamicLibrary) << "dlopen failed:" << why;
        if (errorText)
            *errorText = why;
        return std::nullopt;
    }
    if (errorText)
        errorText->clear();
    return DynamicLibrary(handle, path);
}

void *DynamicLibrary::symbol(const char *name, QString *errorText) const
{
    if (!m_handle || !name) {
        if (errorText)
            *errorText = QStringLiteral("no library or symbol name");
        return nullptr;
    }
    dlerror();
    void *address = dlsym(m_handle, name);
    // A symbol whose value really is null also counts as a failure; dlerror() then has no message
    // and the fallback text is used.
    if (!address) {
        if (errorText)
            *errorText = loaderError(QStringLiteral("%1: undefined symbol: %2").arg(m_path, QLatin1String(name)));
        return nullptr;
    }
    if (errorText)
        errorText->clear();
    return address;
}

namespace {

enum class Trust { Trusted, Untrusted, Missing };

Trust trustOf(const QString &path, bool acceptStickyRootFolder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Trust::Missing;
    const bool ownerTrusted = st.st_uid == ::geteuid() || st.st_uid == 0;
    // Group write counts as well as world write: mode 0755 passes, 0775 does not, even when the
    // owner is right.
    const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (ownerTrusted && !othersMayWrite)
        return Trust::Trusted;
    // Covers folders such as a root-owned /tmp with mode 1777: others may create entries there,
    // but the sticky bit stops them renaming or deleting entries they do not own.
    if (acceptStickyRootFolder && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX))
        return Trust::Trusted;
    return Trust::Untrusted;
}

bool isInsideOrSame(const QString &path, const QString &folder)
{
    // The added slash makes the match end at a folder boundary: /opt/app contains /opt/app/lib but
    // not /opt/application.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

bool isTrustedLibraryPath(const QString &file, const QString &root, QString *problem)
{
    auto refuse = [&](const QString &why) {
        if (problem)
            *problem = why;
        return false;
    };
    // Gives the real path without links or "..", so the walk below covers the folders that
    // actually hold the file. It is empty when the file does not exist.
    const QString resolved = QFileInfo(file).canonicalFilePath();
    if (resolved.isEmpty())
        return refuse(QStringLiteral("%1 does not exist").arg(file));
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    // A root that cannot be resolved counts as not containing the file, so the walk goes up to
    // "/".
    const bool inside = !resolvedRoot.isEmpty() && isInsideOrSame(resolved, resolvedRoot);
    if (trustOf(resolved, false) != Trust::Trusted)
        return refuse(QStringLiteral("%1 may be changed by others").arg(resolved));
    QString folder = QFileInfo(resolved).absolutePath();
    // For root /opt/app and file /opt/app/lib/x.so this checks /opt/app/lib, then /opt/app, and
    // stops. The sticky-folder exception applies only to files outside the root.
    for (;;) {
        // Up to the root when the file lies inside it; otherwise up to "/".
        if (trustOf(folder, !inside) != Trust::Trusted)
            return refuse(QStringLiteral("%1 may be changed by others").arg(folder));
        if ((inside && folder == resolvedRoot) || folder == QLatin1String("/"))
            break;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (problem)
        problem->clear();
    return true;
}

void *loadModuleEntry(const char *fileName, const QString &buildPath, const char *symbol, const QString &moduleName,
                      const QLoggingCategory &log)
{
    // Order matters: the copy beside the application is tried before the build path, and the first
    // one that yields the symbol wins.
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/") + QLatin1String(fileName);
    if (!buildPath.isEmpty())
        candidates << buildPath;
    for (const QString &path : std::as_const(candidates)) {
        if (!QFileInfo::exists(path))
            continue;
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, rather than at a later call.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(log).noquote() << QStringLiteral("%1无法加载: %2").arg(moduleName, QString::fromLocal8Bit(dlerror()));
            continue;
        }
        // The handle is deliberately left open on success, since closing it could unmap the code
        // the entry points to.
        if (void *entry = dlsym(handle, symbol))
            return entry;
        qCWarning(log).noquote() << QStringLiteral("%1缺少入口: %2").arg(moduleName, path);
        dlclose(handle);
    }
    qCWarning(log).noquote() << QStringLiteral("找不到%1 %2").arg(moduleName, QLatin1String(fileName));
    return nullptr;
}

} // namespace platform
