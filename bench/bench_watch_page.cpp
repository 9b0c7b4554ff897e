// The "我看" page with a tab of 20 videos whose covers are already in the image cache, offscreen,
// the stand-in in process (its watch lists over videos of the drive, covers on its picture host),
// against a plain QListView in icon mode over a QStandardItemModel with the same texts and the
// same pictures, in the same run:
//   - reply to cards drawn: from the tab's list request to the first paint of the grid showing
//     the reply's cards (the page also builds itself meanwhile);
//   - memory: resident size before and after 50 tab switches between the four filled tabs.
//
// Aim: request-to-paint ≤ 3× the peer's; resident size flat within 5 MiB over the switches.
// Run: QT_QPA_PLATFORM=offscreen ./bench_watch_page   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMyWatchViewRevised.h"
#include "media/windows/AFWatchPageRules.h"
#include "media/windows/AFWatchVideoCardView.h"

#include "net/AFNetworkManager.h"
#include "platform/test_seams.h"
#include "tools/standin/endpoints_watch.h"
#include "tools/standin/image_server.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "ui/AFImageCacheManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Seeds an in-process service with videos, collections and covers, then times how long a list
// reply takes to be painted by the watch page and by a plain QListView. The covers are fetched
// once up front; the peer takes its pixmaps from that map, while the page loads its own. Both
// timed runs build fresh widgets, filter their viewport's events and spin the event loop until a
// paint that shows the cards. A last part switches tabs on one long-lived page and compares
// resident memory. kPerTab ties these together: the seeding produces that many entries and both
// paint tests wait for exactly that count.
constexpr int kPerTab = 20;

using bench::PaintWatch;
using bench::residentMiB;
using bench::spinUntil;

double median(const QList<double> &values)
{
    return bench::percentile(values, 0.5);
}

// The drive's videos: 20 opened (recent), 20 never opened, each with its own cover; 20
// collections over them.
void seed(standin::VexoService &service, const standin::ImageServer &images)
{
    auto tree = standin::RemoteTree::of(service);
    standin::WatchStandin &watch = standin::watchStandin(service);
    QStringList ids;
    for (int i = 0; i < 2 * kPerTab; ++i) {
        const QString id = tree->addFile(QStringLiteral("0"), QStringLiteral("视频 %1.mp4").arg(i, 2, 10, QLatin1Char('0')), 1 << 20);
        tree->update(id, [i](standin::RemoteEntry &e) {
            e.playLength = 60 + i * 37;
            e.createTime = 1700000000 + i * 60;
            e.modifyTime = e.createTime;
            // The first half gets distinct open times and the second half 0: video 19 has
            // 1700100019, video 20 has 0. This split fills the recent list and the never-opened
            // one from the same drive.
            e.openTime = i < kPerTab ? 1700100000 + i : 0;
        });
        watch.setCover(id, images.url(QStringLiteral("/images/cover%1.png").arg(i)).toString());
        ids << id;
    }
    for (int i = 0; i < kPerTab; ++i) {
        standin::WatchCollection collection;
        collection.title = QStringLiteral("合集 %1").arg(i);
        // Neighbouring collections overlap: the first holds videos 0 to 2, the second 1 to 3. The
        // last takes 19 to 21, which exist because twice kPerTab videos were made.
        collection.fileIDs = ids.mid(i, 3);
        collection.addedTime = 1700000000 + i;
        collection.coverURL = images.url(QStringLiteral("/images/collection%1.png").arg(i)).toString();
        watch.addCollection(QStringLiteral("1001"), collection);
    }
}

// Every cover of the four tabs, read once through the image cache (what "covers cached" means).
QHash<QString, QPixmap> warmCovers()
{
    QHash<QString, QPixmap> pictures;
    int pending = 0;
    for (qint64 tab = 0; tab < AFWatchTabs::kTabCount; ++tab) {
        bool done = false;
        AFNetworkManager::sharedManager()->sendRequest(AFWatchTabs::addressForTab(tab), QStringLiteral("GET"), {}, std::nullopt,
                                                       [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
                                                           for (const QVariant &v : AFWatchReplies::read(tab, data).entries) {
                                                               const auto cover = AFWatchCardRules::coverAddress(v.toMap());
                                                               if (!cover || pictures.contains(*cover))
                                                                   continue;
                                                               // The empty entry goes in before the load starts, so
                                                               // a cover that appears again, in this tab or a later
                                                               // one, is skipped and requested once.
                                                               pictures.insert(*cover, QPixmap());
                                                               // Counted before the load is requested, so the count
                                                               // stays right even if the callback runs at once.
                                                               ++pending;
                                                               AFImageCacheManager::sharedManager()->loadImageFromURL(
                                                                   *cover, AFImageCacheImageTypeListThumbnail,
                                                                   [&pictures, &pending, address = *cover](const QImage &image, bool,
                                                                                                            const platform::OptionalError &) {
                                                                       // A load that yields no image leaves a null pixmap
                                                                       // here and still lowers the count, so one failed
                                                                       // cover does not hold up the wait.
                                                                       pictures[address] = QPixmap::fromImage(image);
                                                                       --pending;
                                                                   });
                                                           }
                                                           done = true;
                                                       });
        spinUntil([&] { return done; });
    }
    // Each tab's reply has been handled by now, so pending already includes every cover requested.
    // The callbacks write to locals of this function, which therefore has to wait for them before
    // returning.
    spinUntil([&] { return pending == 0; });
    return pictures;
}

// Times the peer from sending the request to the paint of its filled list, in milliseconds. The
// view is built and shown before the clock starts, so its construction is left out, whereas
// runPage counts the page's.
double runPeer(const QHash<QString, QPixmap> &pictures)
{
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    // At 1000 by 700 these cells give four columns and a little over three rows, so the timed
    // paint draws only the items in sight, not all 20.
    view.setGridSize(QSize(216, 216));
    view.setIconSize(QSize(184, 120));
    view.setUniformItemSizes(true);
    view.resize(1000, 700);
    view.show();
    QStandardItemModel model;
    view.setModel(&model);
    // Lets the empty view be shown and laid out first, which keeps that work out of the measured
    // time.
    QCoreApplication::processEvents();
    PaintWatch watch;
    watch.ready = [&model] { return model.rowCount() == kPerTab; };
    view.viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    AFNetworkManager::sharedManager()->sendRequest(
        AFWatchTabs::addressForTab(0), QStringLiteral("GET"), {}, std::nullopt,
        [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
            // All rows are appended within one callback, without returning to the event loop, so
            // the next paint finds the whole list. The model takes ownership of the items.
            for (const QVariant &v : AFWatchReplies::read(0, data).entries) {
                const QVariantMap entry = v.toMap();
                const auto cover = AFWatchCardRules::coverAddress(entry);
                const QPixmap picture = cover ? pictures.value(*cover) : AFWatchVideoCardView::defaultThumbnail();
                model.appendRow(new QStandardItem(QIcon(picture), AFWatchCardRules::titleText(entry) + QLatin1Char('\n')
                                                                      + AFWatchCardRules::durationText(entry) + QLatin1Char('\n')
                                                                      + AFWatchCardRules::dateText(entry)));
            }
            done = true;
        });
    spinUntil([&] { return done && watch.painted; });
    return clock.nsecsElapsed() / 1e6;
}

double runPage()
{
    QWidget window;
    window.resize(1000, 700);
    QElapsedTimer clock;
    clock.start();
    // Built after the clock starts, so construction and first layout are part of the figure. The
    // window owns the page and deletes it on return.
    auto *page = new AFMyWatchViewRevised(&window);
    page->setGeometry(window.rect());
    auto *grid = page->findChild<AFListenGridView *>(QStringLiteral("watchGrid"));
    PaintWatch watch;
    // The item count alone could be met before any card widget exists, so at least one live card
    // is required too.
    watch.ready = [grid] { return grid->numberOfItems() == kPerTab && grid->liveCardCount() > 0; };
    grid->viewport()->installEventFilter(&watch);
    window.show();
    page->loadDataForCurrentTab(); // what loadInitialData does after its half second
    spinUntil([&] { return watch.painted; });
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin. A value
    // given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
#ifdef HALVERN_SOURCE_DIR
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); // the placeholder cover
#endif

    standin::VexoService service({.tcpNoDelay = true});
    standin::ImageServer images;
    if (!bench::startSignedIn(service) || !images.start())
        return 1;
    seed(service, images);
    const QHash<QString, QPixmap> pictures = warmCovers();

    // A value that is not a number reads as 0, and then the measured loop does not run.
    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    QList<double> peer, ours;
    runPeer(pictures); // warm-up: fonts, pictures, connections
    runPage();
    // Peer and page alternate, so a drift in machine load affects both medians alike.
    for (int i = 0; i < runs; ++i) {
        peer << runPeer(pictures);
        ours << runPage();
    }
    std::printf("%d cards a tab, covers cached, %d runs\n", kPerTab, runs);
    std::printf("watch page: request to cards drawn %.2f ms (median; page built too)\n", median(ours));
    std::printf("plain QListView: request to items drawn %.2f ms (median)\n", median(peer));
    // The ratio is taken between the two medians, not per run: 30 ms against 12 ms prints 2.50x. A
    // peer median of 0 prints 0 instead of dividing.
    std::printf("ratio: %.2fx — aim ≤ 3x\n", median(peer) > 0 ? median(ours) / median(peer) : 0.0);

    // Memory over 50 tab switches once every tab is filled.
    QWidget window;
    window.resize(1000, 700);
    auto *page = new AFMyWatchViewRevised(&window);
    page->setGeometry(window.rect());
    window.show();
    page->loadDataForCurrentTab();
    spinUntil([&] { return !page->isLoading() && !page->getDataArrayForTab(0).isEmpty(); });
    for (qint64 tab : {1, 2, 3}) {
        page->switchToTab(tab);
        // Both conditions are needed: a tab can be idle with no data before its load begins. The
        // seeding gives every tab entries, so the wait can end.
        spinUntil([&] { return !page->isLoading() && !page->getDataArrayForTab(tab).isEmpty(); });
    }
    // The condition never holds, so this just runs the event loop for its time limit and lets
    // leftover work settle before the reading.
    spinUntil([] { return false; }, 100);
    const double before = residentMiB();
    for (int i = 0; i < 50; ++i) {
        // Filling ended on tab 3, so the first switch, to tab 0, is already a real change, and so
        // is each one after it. The last, i = 49, lands on tab 1.
        page->switchToTab(i % 4);
        spinUntil([] { return false; }, 5);
        // Objects passed to deleteLater are not reliably freed by processEvents alone, and
        // app.exec() is never entered here. Without this step discarded widgets could pile up and
        // be counted as growth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    spinUntil([] { return false; }, 100);
    const double after = residentMiB();
    std::printf("resident size: %.1f MiB before 50 tab switches, %.1f MiB after (%+.1f MiB) — aim within 5 MiB\n", before, after,
                after - before);
    return 0;
}
