#include "tests/support/temp_home.h"

#include "platform/deferred_writes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace tests {
namespace {

QTemporaryDir *processHome()
{
    static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/halvern-test-XXXXXX"));
        d->setAutoRemove(true);
        std::atexit([] { delete processHome(); });
        return d;
    }();
    return dir;
}

void setPaths(const QString &home)
{
    const QString tmp = home + QStringLiteral("/tmp");
    const QString runtime = home + QStringLiteral("/run");
    for (const QString &sub : {QStringLiteral("/.config"), QStringLiteral("/.local/share"), QStringLiteral("/.cache"),
                               QStringLiteral("/tmp"), QStringLiteral("/run"), QStringLiteral("/Documents"),
                               QStringLiteral("/Downloads")})
        QDir().mkpath(home + sub);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home + QStringLiteral("/Downloads")).toUtf8());
    qputenv("TMPDIR", tmp.toUtf8());
}

} // namespace

void TempHome::installProcessHome()
{
    // GStreamer's plugin registry describes what is installed, not anything of a test: one file for
    // every process of a test binary, beside the binary in the build folder (where nobody else
    // writes: a registry names the plugin files to load), so that a process that plays media does
    // not scan every plugin again in its fresh home (about a second of processor time each).
    const QString binaryFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY") && !binaryFolder.isEmpty())
        qputenv("GST_REGISTRY", (binaryFolder + QStringLiteral("/gstreamer-registry.bin")).toUtf8());
    setPaths(processHome()->path());
}

QString TempHome::path() { return processHome()->path(); }

void TempHome::reset()
{
    // Writes still queued from the previous case would land in the fresh home, or fail half-way
    // while it is cleared.
    platform::waitForDeferredWrites();
    QDir home(path());
    for (const QString &entry : home.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFileInfo info(home.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
    setPaths(path());
}

} // namespace tests
