// The community feed page, offscreen, against the stand-in service on 127.0.0.1: 200 posts from
// the request to the grid drawn (the grid asks every item's height at every layout, uncached),
// against a QListView fed by the same request and parse with the same texts and pictures, the two
// measured in turns; then a full scroll of the grid, frame by frame (a scroll step and the
// viewport's repaint), with the longest frame, told apart by whether a card came into view.
//   bench_zadidid_feed [runs] [picture.png]
// With a file name, the grid's picture at the top is saved there (to compare the look before and
// after a change).
#include "bench/bench_stats.h"
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "social/AFZadididGridView.h"
#include "social/AFZadididSimpleViewController.h"
#include "social/core/AFZadididAPI.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_community.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kPosts = 200;

// The main thread's processor time so far, in milliseconds: a frame's own work, without the time
// the machine gave to other processes meanwhile.
double threadCPUms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void seed(standin::CommunityStandin &community)
{
    const QString line = QStringLiteral("今天去爬山了，山顶的风景很好，大家有空一起来 #户外# ");
    for (int i = 0; i < kPosts; ++i) {
        QJsonArray elements{QJsonObject{{"type", 0}, {"data", line.repeated(1 + i % 6) + QString::number(i)}}};
        if (i % 3 == 0) {
            elements.append(QJsonObject{{"type", 2},
                                        {"data", QJsonArray{AFServiceHosts::address(AFServiceHosts::Role::Thumb, QStringLiteral("/face/p%1.png").arg(i)),
                                                            AFServiceHosts::address(AFServiceHosts::Role::Thumb, QStringLiteral("/face/q%1.png").arg(i))}}});
        }
        community.addPost(QJsonObject{{"elements", elements},
                                      {"user", QJsonObject{{"uid", 1000 + i % 12}, {"uname", QStringLiteral("用户%1").arg(i % 12)},
                                                           {"face", AFServiceHosts::address(AFServiceHosts::Role::Thumb, QStringLiteral("/face/u%1.png").arg(i % 12))},
                                                           {"is_vip", i % 4 == 0 ? 1 : 0}}},
                                      {"like_count", i % 17},
                                      {"reply_count", i % 5}});
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    standin::CommunityStandin &community = standin::communityStandin(service);
    seed(community);
    // The community host pages by 20; the benchmark's reply holds all 200 posts as listed for the user.
    QJsonArray all;
    for (const QString &tid : community.postIDs())
        all.append(community.post(tid, QStringLiteral("1001")));
    const QByteArray reply = QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", all}}}}).toJson(QJsonDocument::Compact);
    standin::RemoteTree::of(service)->script(QStringLiteral("/api/1.0/web/1.0/topic/index"), standin::ScriptedReply{200, reply, {}, -1});

    // The page: a reload through the page's own path (request, parse, grid reload), then drawn.
    QWidget window;
    window.resize(1100, 760);
    auto *page = new AFZadididSimpleViewController(&window);
    page->setGeometry(0, 0, 1100, 760);
    window.show();
    if (!spinUntil([&] { return page->legends().size() == kPosts; }))
        return 2;
    auto *grid = page->findChild<AFZadididGridView *>(QStringLiteral("collectionView"));
    // Between runs the pictures of the cards in view finish loading (they share the request
    // client's connections with the list request), as they would before a user refreshes.
    const auto settle = [] {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    if (argc > 2) {
        settle();
        if (!grid->grab().save(QString::fromLocal8Bit(argv[2])))
            return 5;
    }

    // The baseline: the same request and parse into a QListView of the same texts and pictures.
    QListView list;
    list.resize(770, 710);
    list.setWordWrap(true);
    list.setIconSize(QSize(120, 120));
    list.setUniformItemSizes(false);
    list.show();
    QStandardItemModel model;
    list.setModel(&model);
    const QImage picture(120, 120, QImage::Format_RGB32);
    AFZadididAPI api;

    QList<double> pageRuns;
    QList<double> listRuns;
    for (int r = 0; r < runs; ++r) {
        settle();
        page->resetCollectionViewWithNewData({});
        QElapsedTimer clock;
        clock.start();
        page->refreshData();
        if (!spinUntil([&] { return page->legends().size() == kPosts && grid->numberOfItems() == kPosts; }))
            return 3;
        grid->viewport()->repaint();
        pageRuns << bench::msSince(clock);

        settle();
        model.clear();
        clock.start();
        bool done = false;
        api.fetchLegendsWithPage(1, QStringLiteral("homepage"), [&](const std::optional<AFZadididAPI::LegendList> &legends, const auto &) {
            for (const AFZadididLegendPtr &legend : legends.value_or(AFZadididAPI::LegendList())) {
                auto *item = new QStandardItem(legend->userName() + QLatin1Char('\n') + legend->content());
                if (!legend->elements().isEmpty())
                    item->setData(QPixmap::fromImage(picture), Qt::DecorationRole);
                model.appendRow(item);
            }
            done = true;
        });
        if (!spinUntil([&] { return done; }))
            return 4;
        list.viewport()->repaint();
        listRuns << bench::msSince(clock);
    }

    // The grid's own share: the same 200 posts handed to the grid again, laid out and drawn.
    QList<double> reloadRuns;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        page->performSafeReloadData();
        grid->viewport()->repaint();
        reloadRuns << bench::msSince(clock);
        QCoreApplication::processEvents();
    }

    // A full scroll of the grid, 60 points a frame.
    QList<double> frames;
    QList<double> frameCPU;
    QList<double> enteringFrames; // a card came into view: configured, its pictures asked for
    QList<double> movingFrames;   // the same cards, moved
    grid->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    for (int y = 0; y <= grid->verticalScrollBar()->maximum(); y += 60) {
        const QList<qint64> before = grid->visibleIndexes();
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCPUms();
        grid->verticalScrollBar()->setValue(y);
        grid->viewport()->repaint();
        const double ms = bench::msSince(clock);
        frames << ms;
        frameCPU << threadCPUms() - cpu;
        const QList<qint64> after = grid->visibleIndexes();
        const bool entered = std::any_of(after.cbegin(), after.cend(), [&](qint64 i) { return !before.contains(i); });
        (entered ? enteringFrames : movingFrames) << ms;
        QCoreApplication::processEvents(); // pictures arriving meanwhile are drawn on their own turn
    }

    const double pageMedian = bench::percentile(pageRuns, 0.5);
    const double listMedian = bench::percentile(listRuns, 0.5);
    std::printf("posts %d, runs %d\n", kPosts, runs);
    std::printf("feed page, reply to grid drawn: median %.2f ms, p90 %.2f ms\n", pageMedian, bench::percentile(pageRuns, 0.9));
    std::printf("QListView, reply to list drawn: median %.2f ms, p90 %.2f ms\n", listMedian, bench::percentile(listRuns, 0.9));
    std::printf("feed page, posts to grid drawn (no request): median %.2f ms\n", bench::percentile(reloadRuns, 0.5));
    QList<double> ratios;
    for (qsizetype r = 0; r < pageRuns.size() && r < listRuns.size(); ++r)
        ratios << (listRuns.at(r) > 0 ? pageRuns.at(r) / listRuns.at(r) : 0.0);
    std::printf("ratio (medians): %.2fx, median of the runs' ratios %.2fx\n", listMedian > 0 ? pageMedian / listMedian : 0.0,
                bench::percentile(ratios, 0.5));
    std::printf("full scroll: %lld frames, median %.2f ms, p95 %.2f ms, longest %.2f ms\n", qint64(frames.size()),
                bench::percentile(frames, 0.5), bench::percentile(frames, 0.95), bench::percentile(frames, 1.0));
    std::printf("  main thread's processor time a frame: median %.2f ms, p95 %.2f ms, longest %.2f ms\n",
                bench::percentile(frameCPU, 0.5), bench::percentile(frameCPU, 0.95), bench::percentile(frameCPU, 1.0));
    std::printf("  a card entering: %lld frames, median %.2f ms, longest %.2f ms\n", qint64(enteringFrames.size()),
                bench::percentile(enteringFrames, 0.5), bench::percentile(enteringFrames, 1.0));
    std::printf("  cards moving only: %lld frames, median %.2f ms, longest %.2f ms\n", qint64(movingFrames.size()),
                bench::percentile(movingFrames, 0.5), bench::percentile(movingFrames, 1.0));
    return 0;
}
