// The extraction destination window with a folder of 1,000 sub-folders, offscreen, against a
// QListView over a model of the same names, in the same run (stand-in service in process):
//   rows: from the listing's records to the rows painted (showFolders), 20 runs;
//   highlight: one single-click change of the highlighted row, painted, 20 runs;
// median and p95 in milliseconds.
//
// Aim: rows ≤ 3× the peer; a highlight change under 16 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_extract_destination
#include "bench/bench_stats.h"
#include "files/AFFileOperationManager.h"
#include "offline/windows/AFExtractDestinationWindowController.h"
#include "tests/support/signed_in_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QLoggingCategory>
#include <QStringListModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 20;
constexpr int kFolders = 1000;

using bench::percentile;

// Notes a paint of the watched widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Milliseconds from `change` to the next paint of `watched`.
double timeToPaint(QWidget *watched, const std::function<void()> &change)
{
    PaintWatch watch;
    watched->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    change();
    while (!watch.painted && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = clock.nsecsElapsed() / 1e6;
    watched->removeEventFilter(&watch);
    return ms;
}

void report(const char *what, const QList<double> &mine, const QList<double> &peer)
{
    std::printf("%-10s window median %8.2f ms  p95 %8.2f ms | QListView median %8.2f ms  p95 %8.2f ms | ratio %.2f\n",
                what, percentile(mine, 0.5), percentile(mine, 0.95), percentile(peer, 0.5), percentile(peer, 0.95),
                percentile(mine, 0.5) / std::max(1e-6, percentile(peer, 0.5)));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    tests::SignedInService service;
    if (!service.start())
        return 1;
    for (int i = 0; i < kFolders; ++i)
        service.tree->addFolder(QStringLiteral("0"), QStringLiteral("文件夹 %1").arg(i, 4, 10, QLatin1Char('0')));
    // The listing the window gets, asked once through the file API.
    AFFileNodeList records;
    bool listed = false;
    AFFileOperationManager::sharedManager()->getFileListInDirectory(
        QStringLiteral("0"), 0, 1000, QStringLiteral("file_name"), true, 0,
        [&](const AFFileNodeList &files, qint64, const platform::OptionalError &) {
            records = files;
            listed = true;
        });
    QElapsedTimer wait;
    wait.start();
    while (!listed && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (records.size() != kFolders) {
        std::fprintf(stderr, "listing gave %lld records\n", qlonglong(records.size()));
        return 1;
    }
    QStringList names;
    for (const AFFileNodePtr &node : records)
        names << QStringLiteral("📁 %1").arg(node->fileName());

    auto *controller = new AFExtractDestinationWindowController(QStringLiteral("pc"), {}, QString());
    QWidget *window = controller->window();
    window->show();
    QWidget *container = window->findChild<QWidget *>(QStringLiteral("folderListContainer"));
    QListView peer;
    QStringListModel model;
    peer.setModel(&model);
    peer.resize(560, 380);
    peer.show();

    QList<double> rows, peerRows, highlight, peerHighlight;
    for (int run = -2; run < kRuns; ++run) { // two warm-up runs
        const double mine = timeToPaint(container, [&] { controller->showFolders(records); });
        const double theirs = timeToPaint(peer.viewport(), [&] { model.setStringList(names); });
        const int index = 1 + (run + 2) % 7;
        const double pick = timeToPaint(container, [&] { controller->selectFolderAtIndex(index, records.at(index)); });
        const double peerPick = timeToPaint(peer.viewport(), [&] { peer.setCurrentIndex(model.index(index)); });
        if (run < 0)
            continue;
        rows << mine;
        peerRows << theirs;
        highlight << pick;
        peerHighlight << peerPick;
    }
    report("rows", rows, peerRows);
    report("highlight", highlight, peerHighlight);
    window->close();
    QCoreApplication::processEvents();
    return 0;
}
