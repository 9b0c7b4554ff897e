// A family member's shared folder of 5,000 entries shown in the drive page's own table (listed
// page by page at 30 a request, every entry made a drive record and a row, the list reloaded and
// painted) against the drive browser's own folder of 5,000 entries (one page of 5,000: the reply
// read, the rows built, the list reloaded and painted), the stand-in in process, in one main
// window, in the same run.
//
// A third figure, the same 30-entry pages fetched by a bare QNetworkAccessManager loop (each reply
// parsed, its entries appended), shows what the round trips alone cost.
//
// Aim: the share folder ≤ 1.3× the browser's own folder.
// Run: QT_QPA_PLATFORM=offscreen ./bench_share_folder   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_bare_listing.h"
#include "bench/bench_home.h"
#include "bench/bench_stats.h"
#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "mainwindow/AFFamilyShareBrowsingPage.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kEntries = 5000;

using bench::percentile;
using bench::spinUntil;

double median(const QList<double> &values) { return percentile(values, 0.5); }

QString firstName(AFDrivePage &drive)
{
    const QVariantList rows = drive.fileDataArray();
    return rows.isEmpty() ? QString() : rows.first().toMap().value(QStringLiteral("name")).toString();
}

// Until the list holds every entry of the folder whose first entry is `first`, then one paint.
double timeUntilShown(AFDrivePage &drive, const QString &first, const std::function<void()> &start)
{
    platform::ui::TableView *table = drive.browserState().fileTableView;
    QElapsedTimer clock;
    clock.start();
    start();
    spinUntil([&] { return drive.fileDataArray().size() == kEntries && firstName(drive) == first && table->numberOfRows() == kEntries; });
    table->viewport()->repaint();
    const double elapsed = bench::msSince(clock);
    if (drive.fileDataArray().size() != kEntries)
        std::fprintf(stderr, "shown %lld rows\n", qint64(drive.fileDataArray().size()));
    return elapsed;
}

// The bare loop over the same 30-entry pages.
double runBare(const QString &shareID, const QString &folderID, const QString &cookie)
{
    return bench::bareShareListing(shareID, folderID, cookie, 30).milliseconds;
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

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const QString userID = QStringLiteral("1001");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), userID.toLongLong()}});
    const QString cookie = standin::authStandin(service).openSession(userID);
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    // The member's folder and the user's own, the same names and sizes.
    auto &family = standin::familyShareStandin(service);
    const auto memberDrive = family.addMember(QStringLiteral("2002"), QStringLiteral("小明"));
    const QString shared = memberDrive->addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    const QString memberFolder = memberDrive->addFolder(shared, QStringLiteral("全部"));
    const auto ownDrive = standin::RemoteTree::of(service);
    const QString ownFolder = ownDrive->addFolder(QStringLiteral("0"), QStringLiteral("全部"));
    for (int i = 0; i < kEntries; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        memberDrive->addFile(memberFolder, name, 1000 + i);
        ownDrive->addFile(ownFolder, name, 1000 + i);
    }
    const QString shareID = family.shareItem(QStringLiteral("2002"), shared, 1700000000);
    auto folderNode = std::make_shared<AFFileNode>();
    folderNode->setFileID(memberFolder);
    folderNode->setFileName(QStringLiteral("全部"));
    folderNode->setIsDirectory(true);
    folderNode->setShareID(shareID);
    folderNode->setIsOthersShare(true);

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    AFDrivePage &drive = window.page<AFDrivePage>();
    AFFamilyShareBrowsingPage &browsing = window.page<AFFamilyShareBrowsingPage>();
    spinUntil([&] { return !drive.fileDataArray().isEmpty(); }, 10000); // the root's first page
    // The browser's own folder in one page of every entry.
    center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), kEntries}});
    QApplication::processEvents();

    const auto showShare = [&] { browsing.openOthersShareSubFolder(folderNode); };
    const auto showOwn = [&] { drive.loadCloudDirectoryWithoutHistory(ownFolder); };
    const auto clear = [&] { drive.replaceDriveRows({}); };
    // Warm-up: connections, parsers, icons.
    timeUntilShown(drive, QStringLiteral("IMG_00000.jpg"), showShare);
    clear();
    timeUntilShown(drive, QStringLiteral("IMG_00000.jpg"), showOwn);
    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    QList<double> share, own, bare;
    runBare(shareID, memberFolder, cookie);
    for (int i = 0; i < runs; ++i) {
        bare << runBare(shareID, memberFolder, cookie);
        clear();
        share << timeUntilShown(drive, QStringLiteral("IMG_00000.jpg"), showShare);
        clear();
        own << timeUntilShown(drive, QStringLiteral("IMG_00000.jpg"), showOwn);
    }
    std::printf("%d entries, %d runs\n", kEntries, runs);
    std::printf("member's share folder in the drive table (30 a request): median %.2f ms (min %.2f)\n", median(share),
                *std::min_element(share.begin(), share.end()));
    std::printf("browser's own folder (one page of %d):                  median %.2f ms (min %.2f)\n", kEntries, median(own),
                *std::min_element(own.begin(), own.end()));
    std::printf("bare GET loop over the same pages (30 a request):         median %.2f ms (min %.2f)\n", median(bare),
                *std::min_element(bare.begin(), bare.end()));
    std::printf("ratio: %.2fx — aim ≤ 1.3x\n", median(own) > 0 ? median(share) / median(own) : 0.0);
    return 0;
}
