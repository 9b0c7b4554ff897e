// Another member's shared folder of 5,000 entries listed page by page (30 a request) by the family
// share page until it posts ShowOthersShareFolderNotification with every entry, against the same
// GETs looped on a bare QNetworkAccessManager (each reply parsed, its entries appended), the
// stand-in in process, in the same run.
//
// Aim: the page ≤ 1.3× the bare loop.
// Run: QT_QPA_PLATFORM=offscreen ./bench_family_share   (HALVERN_BENCH_RUNS sets the runs, 10)
#include "bench/bench_bare_listing.h"
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "share/AFFamilyShareNotifications.h"
#include "share/AFFamilyShareRules.h"
#include "share/windows/AFFamilyShareViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kEntries = 5000;
// At 30 a request, 5,000 entries take 167 requests: 166 full ones cover 4,980 and the last brings
// 20. This value goes to the bare loop and the printed summary; the page is not given it.
constexpr qint64 kPage = 30;

using bench::percentile;
using bench::spinUntil;

double median(const QList<double> &values) { return percentile(values, 0.5); }

// The bare loop: GET, parse, append, next offset, until the announced count is reached.
double runBare(const QString &shareID, const QString &folderID, const QString &cookie)
{
    const bench::BareListing listing = bench::bareShareListing(shareID, folderID, cookie, kPage);
    if (listing.entries != kEntries)
        std::fprintf(stderr, "bare loop listed %lld entries\n", qint64(listing.entries));
    return listing.milliseconds;
}

double runPage(AFFamilyShareViewController &page, const QString &shareID, const QString &folderID,
               const AFFamilyShareItemPtr &item)
{
    // -1 means no notification yet. 0 cannot serve for that, since an empty listing is a possible
    // result and must end the wait too.
    qsizetype listed = -1;
    // The observer is added before the folder is opened, so a notification cannot be missed. It
    // writes to a local variable by reference, so it has to be removed before this function
    // returns.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        ShowOthersShareFolderNotification, nullptr, nullptr, [&listed](const platform::Notification &n) {
            // A missing data or list key reads as an empty list, so listed becomes 0 and the
            // mismatch is reported below instead of the wait going on.
            listed = n.userInfo.value(QStringLiteral("data")).toMap().value(QStringLiteral("list")).toList().size();
        });
    QElapsedTimer clock;
    clock.start();
    page.openOthersShareFolderWithShareID(shareID, folderID, item);
    spinUntil([&] { return listed >= 0; });
    // The clock is read before the observer is removed and the count checked, which keeps that
    // work out of the figure.
    const double elapsed = clock.nsecsElapsed() / 1e6;
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (listed != kEntries)
        std::fprintf(stderr, "page listed %lld entries\n", qint64(listed));
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared first and so destroyed last: the directory outlives the application, the service
    // and the page.
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));

    // Without TCP_NODELAY, small writes can be held back waiting for acknowledgements, and over
    // 167 requests such waits could swamp the difference being measured.
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    // The service's environment and domain are set before the page is created and before either
    // side sends a request.
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const QString userID = QStringLiteral("1001");
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), userID.toLongLong()}});
    // The session is opened for the same id as the current user, and its cookie serves both the
    // page and the bare loop, so the two ask as the same user.
    const QString cookie = standin::authStandin(service).openSession(userID);
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    auto &family = standin::familyShareStandin(service);
    // The folder belongs to member 2002 while the signed-in user is 1001, which makes it someone
    // else's share.
    const auto drive = family.addMember(QStringLiteral("2002"), QStringLiteral("小明"));
    const QString folder = drive->addFolder(QStringLiteral("0"), QStringLiteral("照片"));
    // Numbers are padded to five digits, so i = 42 gives IMG_00042.jpg with size 1042, and name
    // order matches creation order.
    for (int i = 0; i < kEntries; ++i)
        drive->addFile(folder, QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')), 1000 + i);
    const QString shareID = family.shareItem(QStringLiteral("2002"), folder, 1700000000);
    auto item = std::make_shared<AFFamilyShareItem>();
    item->setShareID(shareID);
    item->setShareFID(folder);
    item->setShareUID(QStringLiteral("2002"));
    item->setFileName(QStringLiteral("照片"));

    // One page serves the warm-up and the measured runs, so its construction is in none of the
    // figures.
    std::unique_ptr<AFFamilyShareViewController> page(AFFamilyShareViewController::familyShareViewController());
    const int runs = qEnvironmentVariableIsSet("HALVERN_BENCH_RUNS") ? qEnvironmentVariableIntValue("HALVERN_BENCH_RUNS") : 10;
    runBare(shareID, folder, cookie); // warm-up: connections, parsers
    runPage(*page, shareID, folder, item);
    QList<double> bare, ours;
    // The two sides alternate, so a slow spell on the machine tends to fall on both rather than
    // skew the ratio.
    for (int i = 0; i < runs; ++i) {
        bare << runBare(shareID, folder, cookie);
        ours << runPage(*page, shareID, folder, item);
    }
    std::printf("%d entries, %lld a request, %d runs\n", kEntries, kPage, runs);
    std::printf("family share page, listed to the notification: median %.2f ms (min %.2f)\n", median(ours),
                *std::min_element(ours.begin(), ours.end()));
    std::printf("bare QNetworkAccessManager loop:               median %.2f ms (min %.2f)\n", median(bare),
                *std::min_element(bare.begin(), bare.end()));
    // The ratio compares medians: 120 ms against 100 ms prints 1.20x. A bare median of 0 prints
    // 0.00x instead of dividing by zero.
    std::printf("ratio: %.2fx — aim ≤ 1.3x\n", median(bare) > 0 ? median(ours) / median(bare) : 0.0);
    return 0;
}
