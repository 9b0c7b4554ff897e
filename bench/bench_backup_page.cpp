// The backup page, offscreen, against the stand-in service on 127.0.0.1:
//
//   card grid   1,000 albums: from the request to the grid drawn (the reply parsed, one card per
//               row built, the grid painted), median of 5, against a QListView in icon mode over a
//               QStandardItemModel of the same 1,000 items fed from the same reply
//   csv         the CSV writer on 10,000 contact rows, median of 9, and the process's resident
//               memory before and after 50 runs
//
// Aim: the grid within 3× the list view; the CSV under 200 ms with the memory flat.
// Run: QT_QPA_PLATFORM=offscreen ./bench_backup_page
#include "backup/windows/AFBackupFlowView.h"
#include "backup/windows/AFBackupPageRows.h"
#include "backup/windows/AFBackupViewController.h"
#include "bench/bench_home.h"
#include "bench/bench_stats.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/remote_tree.h"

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

#include <cstdio>

namespace {

constexpr int kAlbums = 1000;
constexpr int kRepeats = 5;

using bench::msSince;
using bench::percentile;

// Replies and paints arrive through the event loop, so the wait has to keep it turning; a plain
// sleep would hold up what it waits for. The condition is tested before the clock, and false means
// that 30 seconds went by without it.
bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The second field of statm is the resident size in pages, counted here as 4096 bytes each: 25600
// pages give 100 MB. The result is 0 when the file cannot be opened or has too few fields.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / 1048576 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application, so the directory is removed only after the application
    // object is gone.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    // Keeps the program's own log output out of the timings.
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    tests::SignedInService stand;
    if (!stand.start())
        return 1;
    // The page asks for 30 albums at a time: the stand-in answers every album request with all
    // 1,000 at once.
    QJsonArray albums;
    // Each album has its own id, name, count, size and time, so no two rows are alike.
    for (int i = 0; i < kAlbums; ++i)
        albums.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("name"), QStringLiteral("相册 %1").arg(i)},
                                  {QStringLiteral("count"), i}, {QStringLiteral("size"), qint64(i) * 1048576},
                                  {QStringLiteral("ct"), 1700000000 + i}});
    standin::ScriptedReply every;
    every.body = QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), albums}}}})
                     .toJson(QJsonDocument::Compact);
    every.remaining = -1;
    stand.tree->script(QStringLiteral("/android/2.0/ufile/getalbums"), every);

    AFBackupViewController page;
    page.backupView()->resize(1200, 800);
    page.backupView()->show();
    // Handles the events queued by showing the page, so that they do not fall into the first timed
    // round.
    QApplication::processEvents();

    QList<double> ours, theirs;
    for (int r = 0; r < kRepeats; ++r) {
        // Done before the clock starts, so its cost is not part of the figure.
        page.switchToTableViewMode();
        QElapsedTimer clock;
        clock.start();
        page.setCurrentPhotoTab(3);
        page.loadPhotoDataForCurrentTab();
        auto *grid = page.backupView()->findChild<AFBackupFlowView *>(QStringLiteral("cardCollectionView"));
        // The grid counts as filled only with all 1,000 cards. If the lookup found no grid, the
        // wait runs into its time limit and the program ends with code 2.
        if (!spinUntil([&] { return grid && grid->numberOfItems() == kAlbums; }))
            return 2;
        // repaint() draws before it returns, where update() would only queue the work, so the
        // painting falls inside the measured time.
        grid->parentWidget()->repaint();
        ours << msSince(clock);
    }

    // The peer: the same reply into a plain model shown as icons.
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/android/2.0/ufile/getalbums")) +
                        QStringLiteral("?offset=0&limit=%1&is_asc=0&order=ct").arg(kAlbums);
    // The view and its icon are made once, outside the clock; a round pays for the request, the
    // parsing, the items, attaching the model and the painting.
    QListView list;
    list.setViewMode(QListView::IconMode);
    list.setGridSize(QSize(256, 196));
    list.setIconSize(QSize(48, 48));
    list.resize(700, 750);
    list.show();
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    for (int r = 0; r < kRepeats; ++r) {
        QStandardItemModel model;
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        // The handler fills this round's model and flag by reference, so the round has to wait for
        // the flag before it goes on.
        AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt,
                                                       [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
                                                           const auto reply = AFBackupPageRows::replyObject(data.value_or(QByteArray()));
                                                           const QVariantList rows = AFBackupPageRows::parsePhotoAlbumsData(reply.value_or(QVariantMap()));
                                                           for (const QVariant &row : rows) {
                                                               const QVariantMap album = row.toMap();
                                                               model.appendRow(new QStandardItem(
                                                                   folder, album.value(QStringLiteral("name")).toString() + QLatin1Char('\n') +
                                                                               QStringLiteral("%1 张照片").arg(album.value(QStringLiteral("count")).toLongLong())));
                                                           }
                                                           // Attached only once it is full, so the view takes
                                                           // in all rows at one go instead of following 1,000
                                                           // separate insertions.
                                                           list.setModel(&model);
                                                           done = true;
                                                       });
        if (!spinUntil([&] { return done; }))
            return 3;
        list.viewport()->repaint();
        theirs << msSince(clock);
        // Detached after the time is taken and before the model goes out of scope, so the next
        // round again starts with a view that has no model.
        list.setModel(nullptr);
    }

    // The CSV writer.
    QVariantList contacts;
    // Each name contains a comma, the separator of the format, so that case is part of every row.
    // The phone number is padded to a fixed length: 42 gives 13800000042.
    for (int i = 0; i < 10000; ++i)
        contacts << QVariantMap{{QStringLiteral("name"), QStringLiteral("联系人,%1").arg(i)},
                                {QStringLiteral("phone"), QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'))},
                                {QStringLiteral("location"), QStringLiteral("北京 移动")},
                                {QStringLiteral("group"), QStringLiteral("朋友")}};
    QList<double> csv;
    qsizetype bytes = 0;
    for (int r = 0; r < 9; ++r) {
        QElapsedTimer clock;
        clock.start();
        // The text is a temporary that ends with this statement, so the time covers freeing it as
        // well as building it. Its size is kept for the report.
        bytes = AFBackupPageRows::contactsCsv(contacts).size();
        csv << msSince(clock);
    }
    // Read after the nine timed runs, so that memory the writer takes on first use is already
    // counted and the difference shows only growth over the next 50.
    const double before = residentMegabytes();
    for (int r = 0; r < 50; ++r)
        bytes = AFBackupPageRows::contactsCsv(contacts).size();
    const double after = residentMegabytes();

    std::printf("backup page (offscreen, stand-in on 127.0.0.1)\n");
    // The ratio is that of the two medians, not the median of the rounds' ratios: 90 ms against 45
    // ms prints 2.00. The lower bound of 0.001 keeps a zero time from being a divisor.
    std::printf("  card grid, %d albums, request to drawn: ours %.1f ms, QListView icons %.1f ms, ratio %.2f (median of %d)\n",
                kAlbums, percentile(ours, 0.5), percentile(theirs, 0.5), percentile(ours, 0.5) / std::max(0.001, percentile(theirs, 0.5)),
                kRepeats);
    std::printf("  csv, 10,000 contacts: %.1f ms (median of 9, %lld bytes); resident %.1f MB before 50 more runs, %.1f MB after\n",
                percentile(csv, 0.5), static_cast<long long>(bytes), before, after);
    // The aims are not checked here: a slow run still ends with 0. Other codes mean that the
    // service did not start (1), the grid did not fill (2) or the peer's reply did not come (3).
    return 0;
}
