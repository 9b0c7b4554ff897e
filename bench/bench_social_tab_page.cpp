// The native social page, offscreen, against the stand-in service on 127.0.0.1 in the process:
//
//   page:          AFSocialMainViewController from creation to its first paint in a window, with
//                  its four pages loaded (topics and conversations shown, both activity lines
//                  written, the community web page's load started),
//   against bare:  the same four pages made and loaded without the page around them, the web
//                  page's view alone in a window of the same size, to the same point.
//   500 conversations: the chat contacts page from refreshData() to the rows drawn, against a
//                  QListView fed by the same request and parse with the same texts.
//
// Aims: the page within 1.5 × the bare pages; the conversations within 3 × the list view.
//   bench_social_tab_page [runs]
#include "bench/bench_home.h"
#include "bench/bench_paint.h"
#include "bench/bench_stats.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/table_view.h"
#include "social/AFCommunityViewController.h"
#include "social/AFSocialChatViewController.h"
#include "social/AFSocialGamesViewController.h"
#include "social/AFSocialMainViewController.h"
#include "social/AFZadididWebViewController.h"
#include "social/core/AFSocialPageReplies.h"
#include "tools/standin/endpoints_socialpage.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kConversations = 500;

bool activityLinesWritten(QWidget *games)
{
    for (const AFSocialActivity *activity : {&AFSocialActivity::first(), &AFSocialActivity::second()}) {
        auto *label = games->findChild<QLabel *>(activity->infoIdentifier);
        if (!label || label->text() == QStringLiteral("加载中..."))
            return false;
    }
    return true;
}

// Waits for `loaded`, then paints the window at once: milliseconds from `clock`'s start, or -1
// when the loads did not end.
double loadedAndPainted(QWidget *window, const QElapsedTimer &clock, const std::function<bool()> &loaded)
{
    if (!bench::spinUntil(loaded))
        return -1;
    window->repaint();
    return bench::msSince(clock);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    standin::VexoService service({.tcpNoDelay = true});
    if (!bench::startSignedIn(service))
        return 1;
    standin::SocialPageStandin &social = standin::socialPageStandin(service);

    QList<double> pageRuns;
    QList<double> bareRuns;
    // Each round measures both, in turns first, so that neither always follows the other's teardown.
    const auto measurePage = [&](bool counted) {
        QElapsedTimer clock;
        clock.start();
        QWidget window;
        window.resize(1200, 800);
        AFSocialMainViewController page;
        QWidget *view = page.view();
        view->setParent(&window);
        view->setGeometry(0, 0, 1200, 800);
        window.show();
        const double ms = loadedAndPainted(&window, clock, [&] {
            return page.communityVC()->communities().size() == social.topics().size()
                && !page.chatVC()->chatList().isEmpty() && activityLinesWritten(page.gamesVC()->view());
        });
        if (ms < 0)
            return false;
        if (counted)
            pageRuns << ms;
        return true;
    };
    const auto measureBare = [&](bool counted) {
        QElapsedTimer clock;
        clock.start();
        QWidget window;
        window.resize(1200, 800);
        AFZadididWebViewController web;
        AFCommunityViewController community;
        AFSocialChatViewController chat;
        AFSocialGamesViewController games;
        // As in the page: every view made and loaded, the web page's in the window.
        community.view();
        chat.view();
        games.view();
        QWidget *webView = web.view();
        webView->setParent(&window);
        webView->setGeometry(0, 0, 1200, 800);
        window.show();
        const double ms = loadedAndPainted(&window, clock, [&] {
            return community.communities().size() == social.topics().size() && !chat.chatList().isEmpty()
                && activityLinesWritten(games.view());
        });
        if (ms < 0)
            return false;
        if (counted)
            bareRuns << ms;
        return true;
    };
    for (int r = 0; r <= runs; ++r) { // the first round warms the engine up and is not counted
        const bool pageFirst = r % 2 == 0;
        if (!(pageFirst ? measurePage(r > 0) : measureBare(r > 0)))
            return 2;
        bench::spinUntil([] { return AFNetworkManager::sharedManager()->activeRequestCount() == 0; });
        if (!(pageFirst ? measureBare(r > 0) : measurePage(r > 0)))
            return 3;
        bench::spinUntil([] { return AFNetworkManager::sharedManager()->activeRequestCount() == 0; });
    }

    // 500 conversations: the page's refresh to the rows drawn.
    QList<QJsonObject> conversations;
    for (int i = 0; i < kConversations; ++i)
        conversations << QJsonObject{
            {QStringLiteral("name"), QStringLiteral("联系人%1").arg(i)},
            {QStringLiteral("message"), QStringLiteral("周末的照片已经传到共享文件夹了 %1").arg(i)},
            {QStringLiteral("time"), QStringLiteral("10:%1").arg(i % 60, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("unread"), i % 7 == 0 ? i : 0}};
    social.setConversations(QStringLiteral("1001"), conversations);
    AFSocialChatViewController chat;
    QWidget *chatView = chat.view();
    chatView->show();
    if (!bench::spinUntil([&] { return chat.chatList().size() == kConversations; }))
        return 4;
    QList<double> chatRuns;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        chat.loadMockData();
        chat.refreshData();
        if (!bench::spinUntil([&] { return chat.chatList().size() == kConversations; }))
            return 5;
        chat.tableView()->viewport()->repaint();
        chatRuns << bench::msSince(clock);
    }

    // The baseline: the same request and parse into a QListView of the same texts.
    QListView list;
    list.resize(1120, 750);
    QStandardItemModel model;
    list.setModel(&model);
    list.show();
    const QString url
        = AFServiceHosts::address(AFServiceHosts::Role::PrivateMessage, QStringLiteral("/api/1.0/web/2.0/contact/ls"));
    QList<double> listRuns;
    for (int r = 0; r < runs; ++r) {
        model.clear();
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        AFNetworkManager::sharedManager()->sendRequest(
            url, QStringLiteral("GET"), {}, std::nullopt,
            [&](const std::optional<QByteArray> &data, const platform::OptionalError &) {
                for (const QJsonValue &row :
                     AFSocialListReply::rows(data.value_or(QByteArray())).value_or(QJsonArray())) {
                    const AFConversationRow c = AFConversationRow::fromValue(row);
                    model.appendRow(new QStandardItem(c.name + QLatin1Char('\n') + c.message + QLatin1Char(' ') + c.time
                                                      + QLatin1Char(' ')
                                                      + AFSocialBadge::text(c.unread).value_or(QString())));
                }
                done = true;
            });
        if (!bench::spinUntil([&] { return done; }))
            return 6;
        list.viewport()->repaint();
        listRuns << bench::msSince(clock);
    }

    const double page = bench::percentile(pageRuns, 0.5);
    const double bare = bench::percentile(bareRuns, 0.5);
    const double rows = bench::percentile(chatRuns, 0.5);
    const double plain = bench::percentile(listRuns, 0.5);
    std::printf("runs %d\n", runs);
    std::printf("social page, creation to loaded paint: median %.2f ms, p90 %.2f ms\n", page,
                bench::percentile(pageRuns, 0.9));
    std::printf("four bare pages, creation to loaded paint: median %.2f ms, p90 %.2f ms\n", bare,
                bench::percentile(bareRuns, 0.9));
    std::printf("ratio (median): %.2fx (aim <= 1.5x)\n", bare > 0 ? page / bare : 0.0);
    std::printf("%d conversations, refresh to rows drawn: median %.2f ms, p90 %.2f ms\n", kConversations, rows,
                bench::percentile(chatRuns, 0.9));
    std::printf("QListView, reply to list drawn: median %.2f ms, p90 %.2f ms\n", plain,
                bench::percentile(listRuns, 0.9));
    std::printf("ratio (median): %.2fx (aim <= 3x)\n", plain > 0 ? rows / plain : 0.0);
    return 0;
}
