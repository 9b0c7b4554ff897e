// "分享" on one selected drive file until the new link's settings window is on screen, offscreen,
// with the stand-in service in this process on 127.0.0.1: three requests ("/share/send", then
// "/share/access_user_list" and "/share/shareinfo" together), the replies judged, the window
// built and shown. The peer sends the same three requests with a bare QNetworkAccessManager
// (the send, then the two detail requests together) and only waits for the bodies.
// 20 of each, alternating, after two of each to warm up; median and p95 in milliseconds, plus
// the action's time to the window's first paint.
//
// Aim: the action's median ≤ the bare requests' median + 50 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_share_action
#include "bench/bench_home.h"
#include "bench/bench_stats.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFDriveFileActions.h"
#include "fileactions/AFFileActionsState.h"
#include "browser/AFDrivePage.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/test_seams.h"
#include "share/windows/AFShareDetailWindow.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 20;

using bench::percentile;

bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes the first paint of a settings window (watching the whole application, since the window
// does not exist yet when the action starts).
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window()->objectName() == QLatin1String("shareDetailWindow"))
            painted = true;
        return false;
    }
};

struct ActionTimes {
    double shown = 0;
    double painted = 0;
};

// "分享" until the settings window is shown, and until it has painted; closes it afterwards.
ActionTimes shareOnce(AFDriveFileActions &actions)
{
    AFFileActionsState &state = actions.fileActionsState();
    state.shareDetailWindow.reset();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    actions.shareFiles();
    ActionTimes times;
    const bool shown = spinUntil([&] { return state.shareDetailWindow && state.shareDetailWindow->window()->isVisible(); });
    if (shown)
        times.shown = clock.nsecsElapsed() / 1e6;
    if (shown && spinUntil([&] { return watch.painted; }))
        times.painted = clock.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&watch);
    if (!state.shareDetailWindow)
        return times;
    state.shareDetailWindow->window()->close();
    state.shareDetailWindow.reset();
    QCoreApplication::processEvents();
    return times;
}

// The same three requests, bare: the send, then both detail requests together.
double bareOnce(QNetworkAccessManager &network, const QUrl &webapi, const QString &cookie, const QString &fileID)
{
    const auto request = [&](const QString &path, const QUrlQuery &query = {}) {
        QUrl url = webapi;
        url.setPath(webapi.path() + path);
        url.setQuery(query);
        QNetworkRequest r(url);
        r.setRawHeader("Cookie", cookie.toUtf8());
        r.setRawHeader("Accept", "application/json, text/javascript, */*; q=0.01");
        return r;
    };
    QElapsedTimer clock;
    clock.start();
    QNetworkRequest send = request(QStringLiteral("/share/send"));
    send.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    QNetworkReply *created = network.post(send, QStringLiteral("user_id=1001&file_ids=%1&ignore_warn=0&is_asc=0&order=file_size")
                                                    .arg(fileID)
                                                    .toUtf8());
    spinUntil([&] { return created->isFinished(); });
    const QString code = QJsonDocument::fromJson(created->readAll()).object().value(QStringLiteral("data")).toObject()
                             .value(QStringLiteral("share_code")).toString();
    created->deleteLater();
    const QUrlQuery query{{QStringLiteral("share_code"), code}};
    QNetworkReply *users = network.get(request(QStringLiteral("/share/access_user_list"), query));
    QNetworkReply *info = network.get(request(QStringLiteral("/share/shareinfo"), query));
    spinUntil([&] { return users->isFinished() && info->isFinished(); });
    const bool ok = !code.isEmpty() && !QJsonDocument::fromJson(users->readAll()).isNull()
                    && !QJsonDocument::fromJson(info->readAll()).isNull();
    users->deleteLater();
    info->deleteLater();
    return ok ? clock.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));

    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const QString fileID = standin::RemoteTree::of(service)->addFile(QStringLiteral("0"), QStringLiteral("报告.pdf"), 4096);
    const QString cookie = standin::authStandin(service).openSession(QStringLiteral("1001"));
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
    user->setCookie(cookie);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    AFDrivePage &drive = window.page<AFDrivePage>();
    if (!spinUntil([&] { return drive.fileDataArray().size() == 1; }))
        return 2;
    drive.browserState().fileTableView->selectRows({0}, false);
    AFDriveFileActions &actions = window.page<AFDriveFileActions>();
    QNetworkAccessManager network;
    const QUrl webapi = service.baseUrl(QStringLiteral("webapi"));

    for (int warm = 0; warm < 2; ++warm) {
        shareOnce(actions);
        bareOnce(network, webapi, cookie, fileID);
    }
    QList<double> shown;
    QList<double> painted;
    QList<double> bare;
    for (int run = 0; run < kRuns; ++run) {
        const ActionTimes times = shareOnce(actions);
        const double raw = bareOnce(network, webapi, cookie, fileID);
        if (times.shown <= 0 || times.painted <= 0 || raw < 0) {
            std::fprintf(stderr, "run %d failed\n", run);
            return 3;
        }
        shown << times.shown;
        painted << times.painted;
        bare << raw;
    }
    const double oursMedian = percentile(shown, 0.5);
    const double bareMedian = percentile(bare, 0.5);
    std::printf("分享 → settings window shown:   median %7.2f ms, p95 %7.2f ms\n", oursMedian, percentile(shown, 0.95));
    std::printf("分享 → settings window painted: median %7.2f ms, p95 %7.2f ms\n", percentile(painted, 0.5), percentile(painted, 0.95));
    std::printf("bare QNetworkAccessManager:    median %7.2f ms, p95 %7.2f ms\n", bareMedian, percentile(bare, 0.95));
    std::printf("difference (median): %+.2f ms — aim ≤ +50 ms\n", oursMedian - bareMedian);
    return 0;
}
