#pragma once
// The benchmarks' own home: HOME and the XDG cache, config and data folders inside a temporary
// folder, so that a run never reads or writes the user's files.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace bench {

inline void useTemporaryHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
}

} // namespace bench
