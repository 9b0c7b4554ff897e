// The older community feed page, offscreen, against the stand-in service on 127.0.0.1: paging to
// 500 rows by scrolling to the end (a first page of 20, further pages of 10; every row's height is
// asked at every reload), then a full scroll frame by frame (a scroll step and the viewport's
// repaint) against a QListView over the same texts; and the resident memory after leaving the page
// (the page made, paged to 500 rows and deleted, three times).
//   bench_zadidid_older_feed
#include "bench/bench_stats.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "social/AFZadididViewController.h"
#include "social/core/AFZadididPostText.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_community.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QListView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

// Exactly the rows paged to: the full scroll then asks for nothing more (the last page is empty).
constexpr int kPosts = 500;
// Must not exceed kPosts: with more rows asked for than posts seeded, pageTo runs out of pages and
// the run ends with exit code 3.
constexpr int kRows = 500;

// The condition is tested before the clock and before any event is handled, so one that already
// holds returns at once. Otherwise events run in slices of up to 5 ms, and the wait gives up with
// false after a minute.
bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The second field of statm counts resident pages, so it is scaled by the page size: 25,600 pages
// of 4,096 bytes give 100 MiB. A file that can't be opened or has too few fields gives 0.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Scrolls the page's table to its end until it holds `rows` rows; false when paging stops short.
bool pageTo(AFZadididViewController *page, int rows)
{
    AFZadididTableView *table = page->tableView();
    while (page->legends().size() < rows) {
        const qsizetype before = page->legends().size();
        // Aims at the last row held, so the first page must already be there: an empty page would
        // ask for row -1.
        table->scrollRowToVisible(before - 1);
        QCoreApplication::processEvents();
        // Ends on new rows or on the end of the data, since waiting for rows alone would sit out
        // the full timeout once the pages are used up. The size check below tells the two apart.
        if (!spinUntil([&] { return page->legends().size() > before || !page->paging().hasMoreData(); }))
            return false;
        if (page->legends().size() == before)
            return false;
    }
    return true;
}

// Steps 60 pixels at a time, so a maximum of 150 gives three frames, at 0, 60 and 120. The maximum
// is read again at every step, so a range that changes during the scroll is followed.
QList<double> fullScroll(QAbstractScrollArea *area)
{
    QList<double> frames;
    area->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    for (int y = 0; y <= area->verticalScrollBar()->maximum(); y += 60) {
        QElapsedTimer clock;
        clock.start();
        area->verticalScrollBar()->setValue(y);
        // repaint() draws before it returns, which puts the drawing inside the timed span;
        // update() would leave it to the event loop, after the clock is read.
        area->viewport()->repaint();
        frames << bench::msSince(clock);
        QCoreApplication::processEvents();
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    // Has to be set before the QApplication is constructed, as that is when the platform plugin is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    standin::CommunityStandin &community = standin::communityStandin(service);
    const QString line = QStringLiteral("今天去爬山了，山顶的风景很好，大家有空一起来 #户外# ");
    for (int i = 0; i < kPosts; ++i) {
        // Texts run from one to six repeats of the line (post 0 has one, post 5 six, post 6 one
        // again), so neighbouring rows differ in height.
        community.addPost(QJsonObject{
            {"elements", QJsonArray{QJsonObject{{"type", 0}, {"data", line.repeated(1 + i % 6) + QString::number(i)}}}},
            {"user", QJsonObject{{"uid", 1000 + i % 12}, {"uname", QStringLiteral("用户%1").arg(i % 12)}}},
            {"gender", i % 2 ? "1" : "0"},
            {"mark3", i % 1500},
            {"like_count", i % 17},
            {"reply_count", i % 5}});
    }

    // Entry 0 is taken before any page exists; each cycle appends one more, giving the four values
    // printed at the end.
    QList<double> memory{residentMiB()};
    QList<double> pagingRuns;
    QList<double> frames;
    QList<double> reloads;
    QStringList texts;
    for (int cycle = 0; cycle < 3; ++cycle) {
        auto window = std::make_unique<QWidget>();
        window->resize(1120, 750);
        // The window owns the page as its child, so resetting the window deletes both.
        auto *page = new AFZadididViewController(window.get());
        page->setGeometry(0, 0, 1120, 750);
        window->show();
        // Waits for the first load to finish as well, so the paging clock starts on an idle page
        // holding 20 rows.
        if (!spinUntil([&] { return page->legends().size() == 20 && !page->paging().isLoading(); }))
            return 2;
        QElapsedTimer clock;
        clock.start();
        if (!pageTo(page, kRows))
            return 3;
        pagingRuns << bench::msSince(clock);
        if (cycle == 0) {
            // The rows can be in place while the page still counts as loading; the scroll starts
            // only after that.
            if (!spinUntil([&] { return !page->paging().isLoading(); }))
                return 4;
            frames = fullScroll(page->tableView());
            // A reload as each arriving page causes: every row's height measured again.
            for (int r = 0; r < 5; ++r) {
                QElapsedTimer reload;
                reload.start();
                page->tableView()->reloadData();
                reloads << bench::msSince(reload);
            }
            // Copied out as strings because the page is gone by the time the baseline list is
            // built.
            for (const AFZadididLegendPtr &legend : page->legends())
                texts << AFZadididPostText::simpleTitle(*legend) + QLatin1Char('\n') + AFZadididPostText::simpleText(*legend)
                             + QLatin1Char('\n') + AFZadididPostText::authorLine(*legend);
        }
        window.reset();
        // processEvents() does not carry out deleteLater() requests made outside a running event
        // loop, so they are flushed by hand before memory is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        memory << residentMiB();
    }

    // The baseline: a QListView of the same texts, word-wrapped, scrolled the same way.
    QListView list;
    list.resize(1120, 570);
    list.setWordWrap(true);
    list.setUniformItemSizes(false);
    list.setSpacing(5);
    // Makes the scroll bar count pixels, as fullScroll assumes; by item, one step of 60 would jump
    // 60 rows.
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QStandardItemModel model;
    for (const QString &text : texts)
        model.appendRow(new QStandardItem(text));
    list.setModel(&model);
    list.show();
    QCoreApplication::processEvents();
    const QList<double> listFrames = fullScroll(&list);

    std::printf("older feed: %d rows (first page 20, then pages of 10)\n", kRows);
    std::printf("paging 20 -> %d rows by scrolling: %.1f / %.1f / %.1f ms (3 page objects)\n", kRows, pagingRuns.value(0),
                pagingRuns.value(1), pagingRuns.value(2));
    std::printf("full scroll, feed table: %lld frames, median %.2f ms, p95 %.2f ms, longest %.2f ms\n", qint64(frames.size()),
                bench::percentile(frames, 0.5), bench::percentile(frames, 0.95), bench::percentile(frames, 1.0));
    std::printf("full scroll, QListView:  %lld frames, median %.2f ms, p95 %.2f ms, longest %.2f ms\n", qint64(listFrames.size()),
                bench::percentile(listFrames, 0.5), bench::percentile(listFrames, 0.95), bench::percentile(listFrames, 1.0));
    const double listLongest = bench::percentile(listFrames, 1.0);
    // A frame of 12 ms against the list's 8 ms prints 1.50x; a list time of zero prints 0 instead
    // of dividing by it.
    std::printf("longest frame ratio: %.2fx\n", listLongest > 0 ? bench::percentile(frames, 1.0) / listLongest : 0.0);
    std::printf("reload of %d rows (every height measured): median %.2f ms\n", kRows, bench::percentile(reloads, 0.5));
    std::printf("RSS MiB: before %.1f, after leaving the page: %.1f, %.1f, %.1f\n", memory.value(0), memory.value(1), memory.value(2),
                memory.value(3));
    return 0;
}
