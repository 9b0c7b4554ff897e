#pragma once

#include <QString>

#include <optional>

class QLoggingCategory;

namespace platform {

// A shared library loaded with dlopen(RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE). Libraries are
// never unloaded, so symbols stay valid for the life of the process and copies of this object
// are cheap handles.
class DynamicLibrary {
public:
    // `path` is a file path or a bare name that the loader searches (e.g. "libz.so.1").
    // std::nullopt with the loader's error text (dlerror) in `errorText` on failure.
    static std::optional<DynamicLibrary> open(const QString &path, QString *errorText = nullptr);

    // The address of `name`, or nullptr with the loader's error text.
    void *symbol(const char *name, QString *errorText = nullptr) const;
    template <class Fn>
    Fn function(const char *name, QString *errorText = nullptr) const
    {
        return reinterpret_cast<Fn>(symbol(name, errorText));
    }

    QString path() const { return m_path; }

private:
    DynamicLibrary(void *handle, QString path) : m_handle(handle), m_path(std::move(path)) {}
    void *m_handle = nullptr;
    QString m_path;
};

// True when nobody but the user (or root) can change what `file` is: the file and every folder
// from its own up to and including `root` belong to the user or to root and no one else may write
// them, so no one else can swap the file or a folder on the way to it. Symbolic links are
// resolved first. A file that resolves outside `root` has every folder up to "/" checked, where a
// sticky folder owned by root (such as /tmp) passes. `problem` names the first offender.
bool isTrustedLibraryPath(const QString &file, const QString &root, QString *problem = nullptr);

// The entry `symbol` of one of the application's own modules, `fileName`, looked for beside the
// executable in the bundle (<executable's folder>/../Frameworks/), then at `buildPath` (this
// build's copy; may be empty). The module is loaded local to itself with every symbol bound at
// once, so that one that does not fit fails here, not mid-call. Null when no candidate loads and
// has the entry; each failure is logged to `log` as a warning naming `moduleName` (e.g. "网页模块").
void *loadModuleEntry(const char *fileName, const QString &buildPath, const char *symbol, const QString &moduleName,
                      const QLoggingCategory &log);

} // namespace platform
