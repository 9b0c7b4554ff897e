// The transfer page's download table with 5,000 rows, 5 of them running at 10 updates per second
// each (simulated ticks of 100 ms), offscreen, against a plain QTableView over a text model
// updated the same way, in the same run.
//
//   update     main-thread time of one single-row update: the row rebuilt and its cells made
//              again (the next main-queue turn after the engine's call), p95
//   rebuild    a full rebuild of the 5,000 rows and the table's reload (median of 7)
//   frame      painting the table after a tick's five updates, p95
//   thumbnails thumbnail downloads served per task that asked for one (each row carries a
//              thumbnail address of its own)
//   rebuild, half checked  a full rebuild while every other row is checked (median of 3)
//   last rows  the same updates for the five rows at the list's end (where new downloads go),
//              scrolled into sight: the time of finding a task's row far down the list
//   announced  a thousand more completions announced a turn apart: the time until all are listed
//   peer       the same updates as setData on a QStandardItemModel row shown by a QTableView
//
// Aim: update p95 ≤ 3× the peer's and under 4 ms, rebuild under 100 ms, one thumbnail request
// per task.
// Run: QT_QPA_PLATFORM=offscreen ./bench_transfer_page
#include "bench/bench_stats.h"
#include "tools/mainwindowshots/shot_support.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "tools/standin/image_server.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/TransferPageState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRows = 5000;
constexpr int kRunning = 5;
constexpr int kTicks = 100; // 10 s at 10 updates per second
constexpr int kAnnounced = 1000;
constexpr int kRebuilds = 7;

using bench::percentile;

using bench::msSince;

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    standin::ImageServer images;
    if (!images.start())
        return 1;

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    shots::settle(100);

    // The list as a reload finds it: tasks put in without announcing each.
    const auto manager = AFTransferManager::sharedManager();
    manager->setDelegate({});
    QList<AFTransferTaskPtr> running;
    for (int i = 0; i < kRows; ++i) {
        auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("video-%1.mp4").arg(i, 4, 10, QLatin1Char('0')),
                                                         QStringLiteral("http://127.0.0.1:9/%1").arg(i),
                                                         home.path() + QStringLiteral("/d/%1.mp4").arg(i));
        task->setTotalSize(100'000'000);
        task->setFileCategory(QStringLiteral("video"));
        task->setVideoType(4);
        task->setThumbnailURL(images.url(QStringLiteral("/images/t%1.png").arg(i)).toString());
        if (i < kRunning) {
            task->setStatus(AFTransferTask::Running);
            running << task;
        } else {
            task->setStatus(AFTransferTask::Completed);
            task->setTransferredSize(100'000'000);
        }
        manager->addTask(task);
    }
    // The announcements find no delegate; then the window binds again and rebuilds once.
    manager->waitForPendingSaves(std::chrono::seconds(60));
    shots::settle(200);
    window.page<AFTransferPage>().setupTransferManager();
    window.switchToTransferListWithDownloadTab();
    while (window.page<AFTransferPage>().downloadDataArray().size() < kRows)
        QApplication::processEvents();
    shots::settle(300);
    platform::ui::TableView *table = window.page<AFTransferPage>().transferPageState().downloadTableView;
    if (!table)
        return 1;

    // Ticks of the running tasks' updates, each update's next main-queue turn timed, then a frame.
    const auto runTicks = [&](const QList<AFTransferTaskPtr> &tasks, QList<double> &updateTimes, QList<double> &frameTimes) {
        qint64 bytes = 0;
        for (int tick = 0; tick < kTicks; ++tick) {
            bytes += 1'000'000;
            for (const AFTransferTaskPtr &task : tasks) {
                task->setTransferredSize(bytes);
                task->setTransferSpeed(10'000'000);
                window.page<AFTransferPage>().transferManagerDidUpdateTask(task);
                QElapsedTimer clock;
                clock.start();
                QCoreApplication::sendPostedEvents(); // the next main-queue turn: the row's update
                updateTimes << msSince(clock);
            }
            QElapsedTimer clock;
            clock.start();
            table->viewport()->repaint();
            frameTimes << msSince(clock);
            QApplication::processEvents();
        }
    };

    // Updates and frames of the page.
    QList<double> updates;
    QList<double> frames;
    runTicks(running, updates, frames);
    shots::settle(300);
    const qint64 thumbnailRequests = window.page<AFTransferPage>().transferPageState().thumbnailRequestCount;
    const QList<standin::RecordedRequest> servedRequests = images.requests();
    const qint64 served = servedRequests.size();
    QSet<QString> askedTasks; // each task's thumbnail has an address of its own
    for (const standin::RecordedRequest &request : servedRequests)
        askedTasks.insert(request.path);
    const qint64 visibleRows = table->visibleRowRange().second + 1;

    QList<double> rebuilds;
    for (int run = 0; run < kRebuilds; ++run) {
        QElapsedTimer clock;
        clock.start();
        window.page<AFTransferPage>().reloadDownloadRows();
        rebuilds << msSince(clock);
    }

    QList<double> checkedRebuilds;
    {
        QList<qint64> everyOther;
        for (qint64 row = 0; row < kRows; row += 2)
            everyOther << row;
        table->selectRows(everyOther, false);
        QCoreApplication::sendPostedEvents();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            window.page<AFTransferPage>().reloadDownloadRows();
            checkedRebuilds << msSince(clock);
        }
        table->deselectAll();
        QCoreApplication::sendPostedEvents();
    }

    // The same updates for the five last rows, scrolled into sight.
    QList<double> lastUpdates;
    {
        const QList<AFTransferTaskPtr> all = manager->allTasks();
        QList<AFTransferTaskPtr> last;
        for (qsizetype i = all.size() - kRunning; i < all.size(); ++i) {
            all.at(i)->setStatus(AFTransferTask::Running);
            all.at(i)->setTransferredSize(0);
            last << all.at(i);
        }
        window.page<AFTransferPage>().refreshDownloadTable();
        QCoreApplication::sendPostedEvents();
        table->scrollToBottom();
        shots::settle(100);
        QList<double> lastFrames;
        runTicks(last, lastUpdates, lastFrames);
    }

    // A thousand more downloads announced one by one, a turn of the event loop apart (a folder's
    // files completing): the main thread's time until the list shows them all. Each announcement
    // asks for the whole list; the rebuilds coalesce.
    double announcedMs = 0;
    {
        const auto delegate = manager->delegate();
        manager->setDelegate({});
        QList<AFTransferTaskPtr> announced;
        for (int i = 0; i < kAnnounced; ++i) {
            auto task = AFTransferTask::downloadTaskWithName(QStringLiteral("more-%1.bin").arg(i), QStringLiteral("http://127.0.0.1:9/m%1").arg(i),
                                                             home.path() + QStringLiteral("/d/m%1.bin").arg(i));
            task->setStatus(AFTransferTask::Completed);
            manager->addTask(task);
            announced << task;
        }
        manager->setDelegate(delegate);
        QElapsedTimer clock;
        clock.start();
        for (const AFTransferTaskPtr &task : announced) {
            window.page<AFTransferPage>().transferManagerDidCompleteTask(task);
            QApplication::processEvents();
        }
        while (window.page<AFTransferPage>().downloadDataArray().size() < kRows + kAnnounced)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        announcedMs = msSince(clock);
    }

    // The peer: the same rows as text, the same updates as setData on one row.
    QStandardItemModel model(kRows, 5);
    for (int row = 0; row < kRows; ++row) {
        model.setItem(row, 0, new QStandardItem());
        model.setItem(row, 1, new QStandardItem(QStringLiteral("video-%1.mp4").arg(row)));
        model.setItem(row, 2, new QStandardItem(QStringLiteral("95.37 MB/95.37 MB")));
        model.setItem(row, 3, new QStandardItem(QStringLiteral("已完成")));
        model.setItem(row, 4, new QStandardItem(QString()));
    }
    QTableView peer;
    peer.setModel(&model);
    peer.verticalHeader()->setDefaultSectionSize(60);
    peer.resize(table->size());
    peer.show();
    shots::settle(100);
    QList<double> peerUpdates;
    QList<double> peerFrames;
    for (int tick = 0; tick < kTicks; ++tick) {
        for (int row = 0; row < kRunning; ++row) {
            QElapsedTimer clock;
            clock.start();
            model.item(row, 2)->setText(QStringLiteral("%1 MB/95.37 MB").arg(tick));
            model.item(row, 3)->setText(QStringLiteral("%1.0%").arg(tick));
            model.item(row, 4)->setText(QStringLiteral("9.5 MB/s"));
            QCoreApplication::sendPostedEvents();
            peerUpdates << msSince(clock);
        }
        QElapsedTimer clock;
        clock.start();
        peer.viewport()->repaint();
        peerFrames << msSince(clock);
        QApplication::processEvents();
    }

    const double update = percentile(updates, 0.95);
    const double peerUpdate = percentile(peerUpdates, 0.95);
    std::printf("transfer page, %d download rows, %d running at 10 updates/s (%d ticks)\n", kRows, kRunning, kTicks);
    std::printf("  update p95            %8.3f ms   (peer %8.3f ms, ratio %.1f; aim <= 3 and < 4 ms)\n", update, peerUpdate,
                peerUpdate > 0 ? update / peerUpdate : 0);
    std::printf("  update median         %8.3f ms   (peer %8.3f ms)\n", percentile(updates, 0.5), percentile(peerUpdates, 0.5));
    std::printf("  update p95, last rows %8.3f ms   (median %8.3f ms)\n", percentile(lastUpdates, 0.95), percentile(lastUpdates, 0.5));
    std::printf("  frame p95             %8.3f ms   (peer %8.3f ms)\n", percentile(frames, 0.95), percentile(peerFrames, 0.95));
    std::printf("  full rebuild median   %8.3f ms   (max %8.3f ms; aim < 100 ms)\n", percentile(rebuilds, 0.5),
                percentile(rebuilds, 1.0));
    std::printf("  rebuild, half checked %8.3f ms\n", percentile(checkedRebuilds, 0.5));
    std::printf("  %d completions announced a turn apart, until all are listed: %.0f ms\n", kAnnounced, announcedMs);
    std::printf("  thumbnail requests    %lld asked by the page, %lld served for %lld tasks (%lld rows visible); per task: %.2f\n",
                static_cast<long long>(thumbnailRequests), static_cast<long long>(served),
                static_cast<long long>(askedTasks.size()), static_cast<long long>(visibleRows),
                askedTasks.isEmpty() ? 0.0 : double(served) / double(askedTasks.size()));
    return 0;
}
