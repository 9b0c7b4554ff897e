/*
 * Lets a test wait on the main thread without freezing it: the event loop runs in short slices
 * with 1 ms sleeps between them.
 */
#include "tests/support/main_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tests {

bool spinUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() by itself does not deliver deleteLater() requests when no event loop is
        // running, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            QThread::msleep(1);
        else
            break;
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace tests
