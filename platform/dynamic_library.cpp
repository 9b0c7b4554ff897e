#include "platform/dynamic_library.h"

#include <QFile>
#include <QLoggingCategory>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcDynamicLibrary, "halvern.platform.dl")

namespace platform {

namespace {

QString loaderError(const QString &fallback)
{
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
    if (!address) {
        if (errorText)
            *errorText = loaderError(QStringLiteral("%1: undefined symbol: %2").arg(m_path, QLatin1String(name)));
        return nullptr;
    }
    if (errorText)
        errorText->clear();
    return address;
}

} // namespace platform
