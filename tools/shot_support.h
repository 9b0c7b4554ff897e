#pragma once

// What the screenshot tools and the window benchmarks share: a temporary home for the process's
// preferences, data and caches (so the user's own are never touched), and letting the event
// loop run for a while so that a window settles.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace tools {

// Points HOME and the XDG config, data and cache homes into a temporary folder while it lives.
// Make it before the application object, which reads the environment.
class TemporaryHome {
public:
    TemporaryHome()
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/cache")).toLocal8Bit());
    }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

inline void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace tools
