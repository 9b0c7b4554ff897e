// The cloud-download page with a reply of 2,000 tasks on one page, from the stand-in service in
// process, offscreen, against a plain QTableView over a QStandardItemModel of the same rows, in
// the same run.
//
//   reply    the list asked for until its 2,000 rows are in the table and painted (the request
//            to the stand-in, the reply read into row records, the tab filter, the paint)
//   tab      a tab switch (the filter, the table's reload) and its paint
//   peer     the same request sent to the same stand-in with QNetworkAccessManager, the reply read
//            with QJsonDocument into the model and painted; a switch is the model refilled with
//            the other tab's rows and painted
//
// 20 runs each; median and p95. Aim: reply ≤ 3× the peer's, a tab switch p95 under 50 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_cloud_download_page
#include "bench/bench_stats.h"
#include "tools/mainwindowshots/shot_support.h"
#include "app/AFDataCenter.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "model/AFUserInfo.h"
#include "platform/notification_center.h"
#include "platform/ui/table_view.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_offline.h"
#include "tools/standin/service.h"
#include "transferpages/AFCloudDownloadPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTasks = 2000;
constexpr int kRuns = 20;

using bench::percentile;

using bench::msSince;

QByteArray replyOfTasks()
{
    QJsonArray tasks;
    for (int i = 0; i < kTasks; ++i) {
        const int status = i % 4 == 0 ? 2 : i % 4 == 1 ? -1 : i % 4 == 2 ? 1 : 0;
        tasks.append(QJsonObject{{"name", QStringLiteral("video-%1.mp4").arg(i, 4, 10, QLatin1Char('0'))},
                                 {"size", 1048576.0 * (i + 1)},
                                 {"add_time", 1700000000 + i},
                                 {"status", status},
                                 {"percentDone", status == 1 ? 37.6 : status == 2 ? 100 : 0},
                                 {"info_hash", QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'))},
                                 {"url", QStringLiteral("https://files.example.com/%1.mp4").arg(i)},
                                 {"file_id", QString::number(100000 + i)},
                                 {"wp_path_id", "0"}});
    }
    return QJsonDocument(QJsonObject{{"state", true}, {"count", kTasks}, {"page_row", kTasks}, {"tasks", tasks}})
        .toJson(QJsonDocument::Compact);
}

void fillPeer(QStandardItemModel &model, const QJsonArray &tasks, int tab)
{
    model.removeRows(0, model.rowCount());
    for (const QJsonValue &value : tasks) {
        const QJsonObject task = value.toObject();
        const int status = task.value("status").toInt();
        const bool kept = tab == 0 ? (status == 0 || status == 1 || status == 3) : tab == 1 ? status == -1 : status == 2;
        if (!kept)
            continue;
        model.appendRow({new QStandardItem(task.value("name").toString()), new QStandardItem(QString::number(task.value("add_time").toInt())),
                         new QStandardItem(QString::number(task.value("size").toDouble())),
                         new QStandardItem(QString::number(task.value("percentDone").toDouble())), new QStandardItem(QStringLiteral("复制 删除"))});
    }
}

void report(const char *name, const QList<double> &values)
{
    std::printf("%-28s median %8.2f ms   p95 %8.2f ms\n", name, percentile(values, 0.5), percentile(values, 0.95));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shots::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    standin::VexoService service;
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(QStringLiteral("1001"));
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    platform::NotificationCenter center;
    AFMainWindowController::Options options;
    options.notificationCenter = &center;
    options.processOnce = std::make_shared<AFMainWindowProcessOnce>();
    AFMainWindowController window(std::move(options));
    window.windowDidLoad();
    window.window()->resize(1200, 750);
    window.window()->show();
    shots::settle(500);
    window.commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("云下载"));
    shots::settle(300);
    AFCloudDownloadPage &page = window.page<AFCloudDownloadPage>();
    const QByteArray body = replyOfTasks();
    const int onTab0 = kTasks / 2;

    QList<double> replies;
    for (int run = 0; run < kRuns; ++run) {
        page.createMockLinkTaskData(); // no rows on show: the reply's are awaited
        standin::offlineStandin(service).scriptNext(QStringLiteral("task_lists"), body);
        QElapsedTimer clock;
        clock.start();
        page.loadLinkTaskList();
        while (page.state().linkTaskDataArray.size() != onTab0)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        page.state().linkTaskTableView->viewport()->repaint();
        replies << msSince(clock);
    }

    QList<double> switches;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        page.cloudDownloadTabClicked(run % 2 ? 0 : 2);
        page.state().linkTaskTableView->viewport()->repaint();
        switches << msSince(clock);
        shots::settle(120); // the scroll memory's turn
    }

    // The peer asks the same host for the same list, with the page's own request (address, query
    // and cookie as the stand-in received them), over a warmed-up QNetworkAccessManager.
    standin::RecordedRequest asked;
    for (const standin::RecordedRequest &request : service.requests())
        if (request.query.queryItemValue(QStringLiteral("ac")) == QLatin1String("task_lists"))
            asked = request;
    QUrl address = service.baseUrl(asked.role.isEmpty() ? QStringLiteral("offline") : asked.role);
    if (!asked.path.startsWith(address.path()))
        address.setPath(address.path() + asked.path); // the role's prefix on a shared server
    else
        address.setPath(asked.path);
    address.setQuery(asked.query);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy); // loopback; no system proxy lookup per request
    const auto fetch = [&] {
        QNetworkRequest request(address);
        request.setRawHeader("Cookie", asked.header(QStringLiteral("cookie")).toUtf8());
        // With Qt's own "gzip, deflate" the compressed reply took about a second to arrive here
        // (curl and the page's transport take milliseconds): the peer asks for it plain.
        request.setRawHeader("Accept-Encoding", "identity");
        standin::offlineStandin(service).scriptNext(QStringLiteral("task_lists"), body);
        QNetworkReply *reply = asked.method == QLatin1String("POST")
                                   ? network.post(request, asked.body)
                                   : network.get(request);
        while (!reply->isFinished())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        return bytes;
    };
    shots::settle(1500); // the page's idle connections close first (the stand-in keeps them 1 s)
    const QByteArray warmUp = fetch();
    if (QJsonDocument::fromJson(warmUp).object().value("tasks").toArray().size() != kTasks) {
        std::fprintf(stderr, "the peer's request did not get the list (%s)\n", address.toString().toUtf8().constData());
        return 1;
    }

    const QJsonArray tasks = QJsonDocument::fromJson(body).object().value("tasks").toArray();
    QStandardItemModel model(0, 5);
    QTableView peer;
    peer.setModel(&model);
    peer.verticalHeader()->setDefaultSectionSize(60);
    peer.resize(1100, 600);
    peer.show();
    shots::settle(100);
    QList<double> peerReplies;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QJsonArray parsed = QJsonDocument::fromJson(fetch()).object().value("tasks").toArray();
        fillPeer(model, parsed, 0);
        peer.viewport()->repaint();
        peerReplies << msSince(clock);
    }
    QList<double> peerSwitches;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        fillPeer(model, tasks, run % 2 ? 0 : 2);
        peer.viewport()->repaint();
        peerSwitches << msSince(clock);
    }

    std::printf("%d tasks, one page\n", kTasks);
    report("reply to rows painted", replies);
    report("peer: ask, parse, fill, paint", peerReplies);
    report("tab switch", switches);
    report("peer: tab switch", peerSwitches);
    std::printf("reply median / peer median: %.2f\n", percentile(replies, 0.5) / std::max(0.001, percentile(peerReplies, 0.5)));
    return 0;
}
