// The collection detail view's 50-row list, offscreen, the stand-in in process: from refreshData
// to the table drawn with the reply's rows (the rows are made anew, as every reload does),
// against a plain QTableView over a QStandardItemModel filled with the same names and detail
// lines from the same reply, in the same run.
//
// Aim: ≤ 2× the peer's.
// Run: QT_QPA_PLATFORM=offscreen ./bench_collection_detail   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "media/windows/AFCollectionDetailRules.h"
#include "media/windows/AFCollectionDetailView.h"

#include "net/AFNetworkManager.h"
#include "platform/test_seams.h"
#include "platform/ui/table_view.h"
#include "tools/standin/endpoints_watch.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The seed makes this many files, and both ready tests compare against it exactly, so a reply with
// fewer or more rows never counts as drawn. The peer's request passes its own literal 50, to be
// kept in step with this.
constexpr int kRows = 50;

using bench::PaintWatch;
using bench::spinUntil;

double median(const QList<double> &values)
{
    return bench::percentile(values, 0.5);
}

QString seed(standin::VexoService &service)
{
    auto tree = standin::RemoteTree::of(service);
    standin::WatchCollection collection;
    collection.title = QStringLiteral("五十集");
    for (int i = 0; i < kRows; ++i) {
        // The number is padded to two digits: i = 0 gives 第 01 集.mp4 and i = 49 gives 第 50 集.mp4.
        const QString id = tree->addFile(QStringLiteral("0"), QStringLiteral("第 %1 集.mp4").arg(i + 1, 2, 10, QLatin1Char('0')), 1 << 20);
        // Play lengths run from 600 to 649, so no two rows carry the same value.
        tree->update(id, [i](standin::RemoteEntry &e) { e.playLength = 600 + i; });
        collection.fileIDs << id;
    }
    return standin::watchStandin(service).addCollection(QStringLiteral("1001"), collection);
}

// Builds a new view and an empty model for each run, before the clock starts. The time covers the
// request, reading the reply, filling the model and the paint that follows.
double runPeer(const QString &id)
{
    QTableView view;
    view.resize(1000, 700);
    // At 90 pixels a row, the 700-pixel view shows about eight of the 50 rows, so the paint covers
    // those and not the whole list.
    view.verticalHeader()->setDefaultSectionSize(90);
    view.show();
    QStandardItemModel model(0, 2);
    view.setModel(&model);
    // Lets the events of showing the empty table run before the clock starts.
    QCoreApplication::processEvents();
    PaintWatch watch;
    watch.ready = [&model] { return model.rowCount() == kRows; };
    view.viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    // The callback refers to the local model, so it has to run before this function returns; the
    // wait below gives it that time.
    AFNetworkManager::sharedManager()->sendRequest(AFCollectionDetailRules::filesAddress(id, 50, 0), QStringLiteral("GET"), {}, std::nullopt,
                                                   [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
                                                       const auto reply = AFCollectionDetailRules::readFilesReply(data);
                                                       for (const QVariant &v : reply.entries) {
                                                           const QVariantMap entry = v.toMap();
                                                           model.appendRow({new QStandardItem(entry.value("n").toString()),
                                                                            new QStandardItem(AFCollectionDetailRules::rowDetails(entry))});
                                                       }
                                                   });
    spinUntil([&] { return watch.painted; });
    return clock.nsecsElapsed() / 1e6;
}

// Times a reload of the one view that main keeps for the whole process, so building the window is
// not part of the figure.
double runView(AFCollectionDetailView &view)
{
    auto *table = view.findChild<platform::ui::TableView *>(QStringLiteral("collectionFilesTable"));
    PaintWatch watch;
    // The rows of an earlier load are there already: only a paint after this reply counts.
    watch.ready = [table, &view] { return !view.isLoading() && table->numberOfRows() == kRows && table->liveCellViewCount() > 0; };
    table->viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    view.refreshData();
    spinUntil([&] { return watch.painted; });
    // The table lives on after this run while the watch is local, and the next run installs its
    // own.
    table->viewport()->removeEventFilter(&watch);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the QApplication is constructed, so this has to come first. A
    // platform the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
#ifdef HALVERN_SOURCE_DIR
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR)); // the placeholder pictures
#endif
    standin::VexoService service({.tcpNoDelay = true});
    if (!bench::startSignedIn(service))
        return 1;
    const QString id = seed(service);
    AFCollectionDetailView view(id, {{"title", QStringLiteral("五十集")}});
    view.resize(1000, 700);
    view.show();

    // A value that is set but is not a number reads as 0, and then only the warm-up pair runs.
    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    QList<double> peer, ours;
    runPeer(id); // warm-up
    runView(view);
    // The two sides take turns, so a slow spell of the machine tends to touch both medians and not
    // just one.
    for (int i = 0; i < runs; ++i) {
        peer << runPeer(id);
        ours << runView(view);
    }
    std::printf("%d rows, %d runs\n", kRows, runs);
    std::printf("collection detail view: reload to rows drawn %.2f ms (median)\n", median(ours));
    std::printf("plain QTableView: request to rows drawn %.2f ms (median)\n", median(peer));
    // Medians of 30 ms here and 20 ms for the peer print 1.50x; a peer median of zero prints 0.00x
    // instead of dividing by it.
    std::printf("ratio: %.2fx — aim ≤ 2x\n", median(peer) > 0 ? median(ours) / median(peer) : 0.0);
    return 0;
}
