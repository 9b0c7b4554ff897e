#pragma once

// What the window screenshot tools share: a temporary home for preferences and caches, and
// letting the event loop settle before a picture is taken.
#include "platform/test_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace shots {

// Points HOME and the XDG folders at `home`, so that the user's own files are never touched.
inline void useTemporaryHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
}

// Runs the event loop for `milliseconds`.
inline void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The output folder of "<tool> <output folder> [<bundle folder>]", made when missing, with the
// bundle folder (for the icons) applied; nothing, after the usage line, when it is missing.
inline std::optional<QString> outputFolder(int argc, char **argv, const char *tool)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [<bundle folder>]\n", tool);
        return std::nullopt;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    if (argc > 2)
        platform::test_seams::setMainBundlePath(QString::fromLocal8Bit(argv[2]));
    return out;
}

} // namespace shots
