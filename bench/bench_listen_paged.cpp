// The older paged listen page paged to 600 cards (40 pages of 15 from the stand-in in process,
// offscreen), against a plain QListView in icon mode over a QStandardItemModel with the same
// titles, counts, dates and placeholder picture:
//   - a full scroll from top to bottom, 60 points a frame, each frame painted at once: the
//     longest frame and the p95;
//   - resident size per 100 cards while paging, and after the page is gone.
//
// Aim: the longest frame ≤ 2× the peer's and under 16 ms; resident size flat after leaving.
// Run: QT_QPA_PLATFORM=offscreen ./bench_listen_paged
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "media/windows/AFAudioListenItem.h"
#include "media/windows/AFListenGridView.h"
#include "media/windows/AFMyListenViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/test_seams.h"
#include "platform/ui/image.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_listen.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kCards = 600;

using bench::residentMiB;

using bench::scrollFrames;

} // namespace

// The page is measured first and destroyed, and the resident size is read before the peer is
// built, so the peer's 600 items do not appear in the figure for leaving the page.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folders are redirected before QApplication exists, so nothing it starts can pick up the
    // user's own paths.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
#ifdef HALVERN_SOURCE_DIR
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
#endif
    standin::VexoService service({.tcpNoDelay = true});
    if (!bench::startSignedIn(service))
        return 1;
    auto tree = standin::RemoteTree::of(service);
    // The times rise by one second per list, and the peer below repeats the same titles and added
    // times, so both sides show matching text.
    for (int i = 0; i < kCards; ++i) {
        standin::ListenCollection list;
        list.title = QStringLiteral("听单 %1").arg(i);
        list.addedTime = 1700000000 + i;
        list.visitedTime = 1700100000 + i;
        standin::listenStandin(service).addList(QStringLiteral("1001"), list);
    }

    const double start = residentMiB();
    QList<double> ours;
    QList<QPair<int, double>> perHundred;
    {
        // This scope ends the life of the window and the widgets it owns, which the reading after
        // it relies on.
        QWidget window;
        window.resize(1200, 800);
        auto *page = new AFMyListenViewController(QVariant(), &window);
        // The view joins the window before show(), because a child added to a window already
        // visible stays hidden until it is shown itself.
        page->view()->setParent(&window);
        page->view()->setGeometry(window.rect());
        window.show();
        auto *grid = page->view()->findChild<AFListenGridView *>(QStringLiteral("listenPagedGrid"));
        // Paging: scrolling to the end makes the third-last card, which asks the next page.
        int next = 100;
        // Each round scrolls to the end and waits for the count to grow. The first round may start
        // with no cards and then simply waits for the first page. A round that brings nothing
        // within 10 seconds ends the paging instead of repeating for ever.
        while (grid->numberOfItems() < kCards) {
            const qint64 before = grid->numberOfItems();
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            if (qEnvironmentVariableIsSet("HALVERN_BENCH_VERBOSE"))
                std::fprintf(stderr, "cards %lld\n", qlonglong(before));
            if (!bench::spinUntil([&] { return grid->numberOfItems() > before; }, 10000))
                break;
            // The count moves in pages, so a sample is taken at the first count on or past each
            // hundred: with pages of 15 that is 105, 210, 300, 405, 510 and 600. The real count is
            // stored with the size for the printout.
            if (grid->numberOfItems() >= next) {
                perHundred << qMakePair(int(grid->numberOfItems()), residentMiB());
                next += 100;
            }
        }
        // A condition that is never true turns the call into a pause of 300 ms during which events
        // are still handled, so late cover work does not fall into the scroll frames.
        bench::spinUntil([] { return false; }, 300); // covers settle
        if (qEnvironmentVariableIsSet("HALVERN_BENCH_VERBOSE"))
            std::fprintf(stderr, "paged to %lld cards, scrolling\n", qlonglong(grid->numberOfItems()));
        ours = scrollFrames(grid);
        if (qEnvironmentVariableIsSet("HALVERN_BENCH_VERBOSE"))
            std::fprintf(stderr, "scrolled %lld frames\n", qlonglong(ours.size()));
    }
    // Objects given to deleteLater() wait for a DeferredDelete event, which processEvents() does
    // not deliver when no event loop is running, as here. Without this line they would still count
    // in the size read below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::spinUntil([] { return false; }, 200);
    const double after = residentMiB();

    QList<double> peer;
    {
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setResizeMode(QListView::Adjust);
        view.setGridSize(QSize(260, 300));
        view.setIconSize(QSize(240, 200));
        // Equal sizes let the view reuse one item's measurement instead of asking for all 600.
        view.setUniformItemSizes(true);
        view.resize(1200, 716);
        QStandardItemModel model;
        // One icon is made for all the rows; QIcon is implicitly shared, so the items do not each
        // hold a copy of the picture.
        const QIcon cover(platform::ui::imageNamed(QStringLiteral("audioshelf_default_thumbnail_horizontal")));
        for (int i = 0; i < kCards; ++i) {
            // The page's own item type formats the count and date, so the peer draws the same kind
            // of text; this happens before any frame is timed.
            AFAudioListenItem item(QJsonObject{{"title", QStringLiteral("听单 %1").arg(i)}, {"files_count", 0}, {"created_time", 1700000000 + i}});
            model.appendRow(new QStandardItem(cover, item.title + QLatin1Char('\n') + item.formattedFileCount() + QLatin1Char(' ')
                                                         + item.formattedCreateTime()));
        }
        // The model is attached once it is full, so the view does not have to react to 600
        // separate insertions.
        view.setModel(&model);
        view.show();
        // The first layout and paint are handled here and stay out of the scroll frames.
        QCoreApplication::processEvents();
        peer = scrollFrames(&view);
    }

    // An empty list gives 0, since max_element() would return the end iterator, which must not be
    // dereferenced. The same 0 makes the ratio below print as 0 instead of dividing by it.
    const auto longest = [](const QList<double> &v) { return v.isEmpty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("%d cards; scroll of the paged page: longest frame %.2f ms, p95 %.2f ms (%lld frames)\n", kCards, longest(ours),
                bench::percentile(ours, 0.95), qlonglong(ours.size()));
    std::printf("plain QListView: longest frame %.2f ms, p95 %.2f ms\n", longest(peer), bench::percentile(peer, 0.95));
    std::printf("ratio (longest): %.2fx — aim ≤ 2x and under 16 ms\n", longest(peer) > 0 ? longest(ours) / longest(peer) : 0.0);
    std::printf("resident size: %.1f MiB at start", start);
    for (const auto &[cards, mib] : perHundred)
        std::printf(", %d cards %.1f MiB", cards, mib);
    std::printf(", %.1f MiB after leaving the page\n", after);
    return 0;
}
