// The "我听" page with a reply of 200 listen lists, offscreen, the stand-in in process, against a
// plain QListView in icon mode over a QStandardItemModel with the same titles, artists, durations
// and the same placeholder picture, in the same run:
//   - reply to cards painted: from the list request to the first paint of the grid showing the
//     reply's cards (the page also builds itself meanwhile);
//   - memory: resident size before and after 50 tab switches between four filled tabs (the grid
//     reloads on each switch; the cards of the items it no longer shows must go).
//
// Aim: request-to-paint ≤ 3× the peer's; resident size flat within 5 MiB over the switches.
// Run: QT_QPA_PLATFORM=offscreen ./bench_listen_page   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "media/windows/AFListenAudioCardView.h"
#include "media/windows/AFListenCardRules.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFListenPageRules.h"
#include "media/windows/AFMyListenViewRevised.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/test_seams.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kEntries = 200;

using bench::percentile;

double median(const QList<double> &values) { return percentile(values, 0.5); }

using bench::PaintWatch;
using bench::spinUntil;

using bench::residentMiB;

QByteArray listReply(const QString &prefix)
{
    QJsonArray list;
    for (int i = 0; i < kEntries; ++i)
        list.append(QJsonObject{{"id", 1000 + i},
                                {"title", QStringLiteral("%1听单 %2").arg(prefix).arg(i)},
                                {"n", QStringLiteral("%1听单 %2").arg(prefix).arg(i)},
                                {"artist", QStringLiteral("主播 %1").arg(i % 17)},
                                {"d", 60 + i * 7}});
    return QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", list}}}}).toJson(QJsonDocument::Compact);
}

double runPeer()
{
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setGridSize(QSize(196, 260));
    view.setIconSize(QSize(156, 156));
    view.setUniformItemSizes(true);
    view.resize(1000, 700);
    view.show();
    QStandardItemModel model;
    view.setModel(&model);
    QCoreApplication::processEvents();
    const QIcon cover(AFListenAudioCardView::defaultCoverImage());
    PaintWatch watch;
    watch.ready = [&model] { return model.rowCount() == kEntries; };
    view.viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    AFNetworkManager::sharedManager()->sendRequest(
        AFListenTabs::addressForTab(0), QStringLiteral("GET"), {}, std::nullopt,
        [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
            const AFListenReply reply = AFListenReplies::read(QJsonDocument::fromJson(data.value_or(QByteArray())));
            for (const QVariant &entry : reply.entries) {
                const QVariantMap item = entry.toMap();
                auto *row = new QStandardItem(cover, AFListenCardRules::titleText(item) + QLatin1Char('\n')
                                                         + AFListenCardRules::artistText(item) + QLatin1Char('\n')
                                                         + AFListenCardRules::durationText(item));
                model.appendRow(row);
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
    auto *page = new AFMyListenViewRevised(&window); // asks for tab 0
    page->setGeometry(window.rect());
    auto *grid = page->findChild<AFListenGridView *>(QStringLiteral("listenGrid"));
    PaintWatch watch;
    watch.ready = [grid] { return grid->numberOfItems() == kEntries && grid->liveCardCount() > 0; };
    grid->viewport()->installEventFilter(&watch);
    window.show();
    spinUntil([&] { return watch.painted; });
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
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
    if (!bench::startSignedIn(service))
        return 1;
    auto tree = standin::RemoteTree::of(service);
    auto script = [&tree](const QString &path, const QByteArray &body) {
        standin::ScriptedReply reply;
        reply.body = body;
        reply.remaining = -1;
        tree->script(path, reply);
    };
    script(QStringLiteral("/multimedia/listen"), listReply(QStringLiteral("未听")));
    script(QStringLiteral("/multimedia/collection_listen"), listReply(QStringLiteral("自建")));
    script(QStringLiteral("/multimedia/recent_listen"), listReply(QStringLiteral("在听")));

    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    QList<double> peer, ours;
    runPeer(); // warm-up: fonts, pictures, connections
    runPage();
    for (int i = 0; i < runs; ++i) {
        peer << runPeer();
        ours << runPage();
    }
    std::printf("%d entries, %d runs\n", kEntries, runs);
    std::printf("listen page: request to cards painted %.2f ms (median; page built too)\n", median(ours));
    std::printf("plain QListView: request to items painted %.2f ms (median)\n", median(peer));
    std::printf("ratio: %.2fx — aim ≤ 3x\n", median(peer) > 0 ? median(ours) / median(peer) : 0.0);

    // Memory over 50 tab switches once every tab is filled.
    QWidget window;
    window.resize(1000, 700);
    auto *page = new AFMyListenViewRevised(&window);
    page->setGeometry(window.rect());
    window.show();
    for (qint64 tab : {0, 1, 2, 3}) {
        QThread::msleep(520); // past the half-second rule
        page->switchToTab(tab);
        spinUntil([&] { return !page->isLoading() && !page->getDataArrayForTab(tab).isEmpty(); });
    }
    spinUntil([] { return false; }, 100);
    const double before = residentMiB();
    for (int i = 0; i < 50; ++i) {
        page->switchToTab(i % 4);
        spinUntil([] { return false; }, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    spinUntil([] { return false; }, 100);
    const double after = residentMiB();
    std::printf("resident size: %.1f MiB before 50 tab switches, %.1f MiB after (%+.1f MiB) — aim within 5 MiB\n", before, after,
                after - before);
    return 0;
}
