// Opening the local-downloads page on a download folder of 20,000 entries, offscreen, against
// `ls -l` of the same warm folder in the same run.
//
//   open     showLocalDownloadsPage called → folder read and rows built on a worker → table
//            reloaded and painted (median of 7)
//   stall    the longest the main thread is busy in one go during an opening, from a 1 ms
//            heartbeat on its event loop (max of 7)
//   ls -l    the same folder listed by `ls -l` into /dev/null (median of 7)
//
// Aim: open ≤ 3× ls -l; no stall of the main thread above 100 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_local_downloads
#include "tools/mainwindowshots/shot_support.h"
#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "platform/notification_center.h"
#include "transferpages/AFLocalDownloadsPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kEntries = 20000;
constexpr int kRuns = 7;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Longest busy stretch of the main thread: a 1 ms heartbeat on the main thread's event loop, and
// the longest gap between two of its beats. An idle loop (waiting for the worker's read) beats on
// time; only work that keeps the loop from turning delays a beat.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(1);
        QObject::connect(&m_beat, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_beat.start();
    }
    // The longest gap so far, counting the stretch since the last beat.
    double longestMs() const
    {
        const qint64 open = m_last > 0 ? m_clock.nsecsElapsed() - m_last : 0;
        return std::max(m_longest, open) / 1e6;
    }

private:
    QTimer m_beat;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    const QString folder = home.path() + QStringLiteral("/Downloads/Halvern下载");
    QDir().mkpath(folder);
    for (int i = 0; i < kEntries; ++i) {
        QFile file(folder + QStringLiteral("/download-%1.bin").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(i % 64, 'x'));
    }
    AFDataCenter::sharedDataCenter()->setDownloadPath(folder);

    QList<double> ls;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
        process.waitForFinished(-1);
        ls << clock.nsecsElapsed() / 1e6;
    }

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    QApplication::processEvents();

    StallWatch watch;
    QList<double> opens;
    double stall = 0;
    QList<double> stalls;
    for (int run = 0; run < kRuns; ++run) {
        watch.start();
        QElapsedTimer clock;
        clock.start();
        AFLocalDownloadsPage &page = window.page<AFLocalDownloadsPage>();
        QElapsedTimer call;
        call.start();
        page.showLocalDownloadsPage();
        const double calling = call.nsecsElapsed() / 1e6;
        // Shown: this opening's read has landed, its rows are in the table and a frame has been
        // painted (the rows of the run before stay on show until the read lands).
        while (page.state().loading || !page.state().localDownloadsTableView
               || page.state().localDownloadsTableView->numberOfRows() < kEntries)
            QApplication::processEvents();
        page.state().localDownloadsTableView->repaint();
        opens << clock.nsecsElapsed() / 1e6;
        // The call that builds the page is one busy stretch outside the event loop; the folder is
        // read on a worker, and the rows are shown by an event the watch sees.
        const double longest = std::max(watch.longestMs(), calling);
        stalls << longest;
        stall = std::max(stall, longest);
        QApplication::processEvents();
    }

    const double open = median(opens);
    const double peer = median(ls);
    std::printf("local downloads page, %d entries\n", kEntries);
    std::printf("  open (median of %d)   %8.1f ms\n", kRuns, open);
    std::printf("  ls -l (median of %d)  %8.1f ms\n", kRuns, peer);
    std::printf("  ratio                 %8.2f (aim <= 3)\n", peer > 0 ? open / peer : 0);
    std::printf("  longest stall         %8.1f ms (limit 100; median of the openings' %.1f ms)\n", stall, median(stalls));
    return 0;
}
