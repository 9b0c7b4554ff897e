#pragma once

// What the widget benchmarks share: timing a view until it has painted what they wait for, the
// process's resident size, and a signed-in user of a stand-in service started in process.
#include "app/AFDataCenter.h"
#include "bench/bench_stats.h"
#include "model/AFUserInfo.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/service.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QScrollBar>

#include <functional>
#include <unistd.h>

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

// Scrolls the area from top to bottom `step` points at a time, painting each frame at once:
// milliseconds a frame.
inline QList<double> scrollFrames(QAbstractScrollArea *area, int step = 60)
{
    QList<double> frames;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    for (int value = 0; value <= bar->maximum(); value += step) {
        clock.start();
        bar->setValue(value);
        area->viewport()->repaint();
        frames << clock.nsecsElapsed() / 1e6;
    }
    return frames;
}

// The process's resident size in MiB (0 when it cannot be read).
inline double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Starts `service`, points the client's hosts at it and signs user 1001 in; false when it did not start.
inline bool startSignedIn(standin::VexoService &service)
{
    if (!service.start())
        return false;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    return true;
}

} // namespace bench
