#pragma once

// What the widget benchmarks share to time a view until it has painted what they wait for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <functional>

namespace bench {

// Notes a paint of the watched widget once `ready` holds.
class PaintWatch : public QObject {
public:
    std::function<bool()> ready;
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ready && ready())
            painted = true;
        return false;
    }
};

// Runs the event loop until `done` holds or the time-out has passed; whether it holds.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

} // namespace bench
