#pragma once

// What the window screenshot tools share: a temporary home for preferences and caches, and
// letting the event loop settle before a picture is taken.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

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

} // namespace shots
