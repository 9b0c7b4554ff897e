// The share links page with a reply of 500 links (the stand-in ignores `limit`), offscreen, the
// stand-in in process, against a plain QTableView over a QStandardItemModel with the same ten
// columns, 60-point rows and the same texts, in the same run:
//   - reply to rows painted: from the list request to the first paint of the table with every row,
//     the same request and reply on both sides (the page also builds itself meanwhile); the round
//     trip alone, as the peer sees it, is reported beside;
//   - a full scroll from top to bottom, one row (60 points) a frame, each frame painted at once:
//     the frame times' p95.
//
// Aim: the page's request-to-paint ≤ 3× the peer's; scroll p95 under 16 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_share_links   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "share/windows/AFShareLinkRules.h"
#include "share/windows/AFShareLinkViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/test_seams.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_share.h"
#include "tools/standin/endpoints_sharelinks.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Measures how long the share links page takes from its list request to a full paint, and how
// smoothly it scrolls, next to a bare table fed the same reply. main starts the in-process
// service, signs a user in, seeds the links, then alternates runPeer and runPage and prints
// medians, p95s and ratios. Both runs wait on a PaintWatch whose ready condition is the full row
// count, so kLinks ties the seeding and both waits together. One warm-up of each comes first, and
// its figures are dropped.
constexpr int kLinks = 500;

using bench::percentile;

double median(const QList<double> &values) { return percentile(values, 0.5); }

using bench::PaintWatch;
using bench::spinUntil;

using bench::scrollFrames;

QString listAddress()
{
    // Asks for page 1 sorted by create_time through the rules' own query builder, so a change to
    // the query there reaches the peer as well.
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QStringLiteral("/share/slist?")
                                                                     + QString::fromLatin1(AFShareLinkRules::listQuery(1, QStringLiteral("create_time"), false)));
}

// The peer: the same request, its rows as plain texts in a standard model.
struct PeerRun {
    // Milliseconds from sending the request to entry into the reply callback, before any parsing.
    // It is a part of total, not an addition to it.
    double network = 0;
    double total = 0;
    QList<double> frames;
};

PeerRun runPeer()
{
    PeerRun run;
    QTableView table;
    table.resize(1200, 750);
    table.verticalHeader()->setDefaultSectionSize(60);
    table.verticalHeader()->hide();
    table.show();
    QStandardItemModel model(0, int(AFShareLinkRules::columns().size()));
    QStringList headers;
    for (const auto &column : AFShareLinkRules::columns())
        headers << column.title;
    model.setHorizontalHeaderLabels(headers);
    table.setModel(&model);
    for (int i = 0; i < AFShareLinkRules::columns().size(); ++i)
        table.horizontalHeader()->resizeSection(i, AFShareLinkRules::columns().at(i).width);
    // The empty table gets its show and layout events here, before the clock starts, so the peer's
    // total holds no widget building.
    QCoreApplication::processEvents();

    PaintWatch watch;
    watch.ready = [&model] { return model.rowCount() == kLinks; };
    // A scroll area draws its contents in the viewport, so paint events must be watched there and
    // not on the table itself.
    table.viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    AFNetworkManager::sharedManager()->sendRequest(listAddress(), QStringLiteral("GET"), {}, std::nullopt,
                                                   [&](const std::optional<QByteArray> &body, const platform::OptionalError &) {
                                                       run.network = clock.nsecsElapsed() / 1e6;
                                                       const auto reply = AFShareLinkRules::listReply(body, std::nullopt);
                                                       const qint64 now = QDateTime::currentSecsSinceEpoch();
                                                       // All rows are inserted in one step and the cells
                                                       // filled afterwards. The ready condition already
                                                       // holds from here, but the paint event comes only
                                                       // once the callback has returned to the event loop,
                                                       // so the table is first painted with its texts in
                                                       // place.
                                                       model.setRowCount(int(reply.rows.size()));
                                                       for (int r = 0; r < reply.rows.size(); ++r) {
                                                           for (int c = 0; c < AFShareLinkRules::columns().size(); ++c) {
                                                               const auto cell = AFShareLinkRules::cellContent(
                                                                   AFShareLinkRules::columns().at(c).identifier, reply.rows.at(r), now);
                                                               model.setItem(r, c, new QStandardItem(cell.text));
                                                           }
                                                       }
                                                       done = true;
                                                   });
    spinUntil([&] { return done && watch.painted; });
    run.total = clock.nsecsElapsed() / 1e6;
    table.viewport()->removeEventFilter(&watch);
    run.frames = scrollFrames(&table);
    return run;
}

struct OurRun {
    // No network figure here: the page sends its request itself, so only the whole span can be
    // timed from outside.
    double total = 0;
    QList<double> frames;
};

OurRun runPage()
{
    OurRun run;
    std::unique_ptr<AFShareLinkViewController> page(AFShareLinkViewController::shareLinkViewController());
    PaintWatch watch;
    watch.ready = [&page] { return page->shareListData().size() == kLinks; };
    QElapsedTimer clock;
    clock.start();
    QWidget *view = page->view(); // builds the page and asks for page 1
    // The table is found by its object name, which the page must keep for this lookup to work. The
    // filter goes on before show(), so the first paint cannot slip past.
    auto *table = view->findChild<QTableView *>(QStringLiteral("shareLinkTable"));
    table->viewport()->installEventFilter(&watch);
    view->resize(1200, 750);
    view->show();
    spinUntil([&] { return watch.painted; });
    run.total = clock.nsecsElapsed() / 1e6;
    table->viewport()->removeEventFilter(&watch);
    run.frames = scrollFrames(table);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this has to come before
    // it. A value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
#ifdef HALVERN_SOURCE_DIR
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); // the icons of the source tree
#endif

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const QString userID = QStringLiteral("1001");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), userID.toLongLong()}});
    user->setCookie(standin::authStandin(service).openSession(userID));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The index alone decides the mix. Link 0 is swb0000, an mp4 of 1 MiB that expired an hour
    // ago, with limit 0. Link 499 is swb0499, a pdf of 500 MiB created 29,940 seconds ago, still
    // valid, with limit 4.
    for (int i = 0; i < kLinks; ++i) {
        standin::ShareLink link;
        link.shareCode = QStringLiteral("swb%1").arg(i, 4, 10, QLatin1Char('0'));
        link.ownerID = userID;
        link.title = QStringLiteral("分享文件%1.%2").arg(i).arg(i % 3 == 0 ? QStringLiteral("mp4") : QStringLiteral("pdf"));
        link.totalSize = 1024LL * 1024 * (i + 1);
        link.fileCount = 1;
        link.sysReceiveCode = QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
        link.createTime = now - i * 60;
        link.expireTime = i % 7 == 0 ? now - 3600 : now + 86400 * 10;
        link.receiveUserLimit = i % 5;
        standin::shareStandin(service).addLink(link);
    }
    // Both ready conditions ask for exactly kLinks rows; a reply cut to a shorter page would never
    // meet them.
    standin::shareLinksStandin(service).setIgnoreLimit(true);

    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    QList<double> peerTotal, peerNetwork, peerFrames, ourTotal, ourFrames;
    runPeer(); // warm-up: fonts, icons, connections
    runPage();
    for (int i = 0; i < runs; ++i) {
        const PeerRun peer = runPeer();
        peerTotal << peer.total;
        peerNetwork << peer.network;
        // This appends every frame of the run, so the p95 is taken over the frames of all runs
        // together and not per run.
        peerFrames << peer.frames;
        const OurRun ours = runPage();
        ourTotal << ours.total;
        ourFrames << ours.frames;
    }
    const double network = median(peerNetwork);
    std::printf("%d links, %d runs; request round trip with the reply read (median): %.2f ms\n", kLinks, runs, network);
    std::printf("share links page: request to painted %.2f ms (page built too), scroll frame p95 %.2f ms, median %.2f ms\n",
                median(ourTotal), percentile(ourFrames, 0.95), median(ourFrames));
    std::printf("plain QTableView: request to painted %.2f ms, scroll frame p95 %.2f ms, median %.2f ms\n", median(peerTotal),
                percentile(peerFrames, 0.95), median(peerFrames));
    // Each ratio falls back to 0 when the peer's figure is 0. For 30 ms against 12 ms it prints
    // 2.50x. The aims are only printed; the exit code does not depend on them.
    std::printf("ratio (request to painted): %.2fx; scroll p95 ratio %.2fx — aim ≤ 3x and p95 under 16 ms\n",
                median(peerTotal) > 0 ? median(ourTotal) / median(peerTotal) : 0.0,
                percentile(peerFrames, 0.95) > 0 ? percentile(ourFrames, 0.95) / percentile(peerFrames, 0.95) : 0.0);
    return 0;
}
