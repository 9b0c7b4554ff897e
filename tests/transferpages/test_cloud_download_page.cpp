// The cloud-download page against the stand-in service: what it shows, the tabs and their scroll
// memory, the refresh timer, the cells and the hover menu, and replies that change nothing.
#include "tests/transferpages/cloud_download_fixture.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "tests/support/qstring_printer.h"
#include "tests/ui/ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>

using namespace std::chrono_literals;

namespace transferpagestest {
namespace {

// Seeds one task for each of five statuses and checks the first request, the fixed texts and the
// rows under every tab. Seeding changes only the service, so it comes before showPage, whose
// argument matches the number of rows the first tab then lists.
TEST_F(CloudDownloadPageTest, ShowsHeaderTabsColumnsAndTheFirstPage)
{
    seed(QStringLiteral("waiting.mp4"));
    const QString running = seed(QStringLiteral("running.mkv"), 1);
    offline().setTaskProgress(kUserID, running, 37.6);
    seed(QStringLiteral("finished.pdf"), 2);
    seed(QStringLiteral("failed.iso"), -1);
    // Status -996 belongs to no tab: the steps below never list refused.zip, though the service
    // still counts it.
    seed(QStringLiteral("refused.zip"), -996);
    showPage(2);

    const auto lists = taskRequests(QStringLiteral("task_lists"));
    // An assertion that stops the test, because first() on an empty list is not allowed.
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists.first().method, QStringLiteral("GET"));
    EXPECT_EQ(lists.first().queryValue(QStringLiteral("page")), QStringLiteral("0"));
    EXPECT_EQ(lists.first().queryValue(QStringLiteral("uid")), kUserID);

    EXPECT_EQ(find<QPushButton>(QStringLiteral("addCloudDownloadButton"))->text(), QStringLiteral("添加云下载"));
    QStringList tabs;
    for (int i = 0; i < 3; ++i)
        tabs << find<QPushButton>(QStringLiteral("cloudDownloadTab_%1").arg(i))->text();
    EXPECT_EQ(tabs, (QStringList{"正在下载", "下载失败", "完成记录"}));
    QStringList headers;
    for (int i = 0; i < table()->model()->columnCount(); ++i)
        headers << table()->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"文件名", "添加时间", "大小", "进度", "操作"}));
    // The newest task comes first: running.mkv was seeded after waiting.mp4. The rows are those of
    // the first tab only, here statuses 0 and 1.
    EXPECT_EQ(names(), (QStringList{"running.mkv", "waiting.mp4"}));
    // Five tasks fit one page: the page-number bar stays hidden.
    EXPECT_FALSE(page().state().linkTaskPaginationView->isVisible());
    // The total is the service's count and not a count of visible rows. The three tabs list 2 + 1
    // + 1 = 4 tasks; the fifth is refused.zip.
    EXPECT_EQ(page().state().totalLinkTaskCount, 5);
    tests::screenshot(window->window(), QStringLiteral("cloud-download-page"));

    struct Step {
        qint64 tab;
        QStringList rows;
    };
    // The order starts with tab 1 because tab 0 is already current and a click on the current tab
    // does nothing. Ending on tab 0 also covers the way back to it.
    for (const Step &step : {Step{1, {"failed.iso"}}, Step{2, {"finished.pdf"}}, Step{0, {"running.mkv", "waiting.mp4"}}}) {
        SCOPED_TRACE(step.tab);
        find<QPushButton>(QStringLiteral("cloudDownloadTab_%1").arg(step.tab))->click();
        EXPECT_EQ(names(), step.rows);
        tests::spinFor(400ms); // the underline slides in 0.25 s
        QWidget *underline = page().state().cloudDownloadTabUnderline;
        QPushButton *tab = page().state().cloudDownloadTabs.at(step.tab);
        // Position and width are both compared, since the tabs may differ in width and the
        // underline has to take the size of its new tab as well as move there.
        EXPECT_EQ(underline->geometry().left(), tab->geometry().left());
        EXPECT_EQ(underline->width(), tab->width());
        // Every tab is checked, so a tab that keeps its blue tint after losing the selection fails
        // the test too.
        for (QPushButton *other : page().state().cloudDownloadTabs)
            EXPECT_EQ(other->property("tint").value<QColor>(),
                      other == tab ? platform::ui::systemBlueColor() : platform::ui::labelColor());
    }
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    tests::screenshot(window->window(), QStringLiteral("cloud-download-finished-tab"));
}

// With 45 tasks at 20 a page, the pages hold 20, 20 and 5 tasks. The test follows the page number
// through the marked button, the state and the request's query.
TEST_F(CloudDownloadPageTest, PageBarForSeveralPagesAndItsPageMoves)
{
    for (int i = 0; i < 45; ++i)
        seed(QStringLiteral("file-%1.bin").arg(i, 2, 10, QLatin1Char('0')));
    showPage(20);
    QWidget *bar = page().state().linkTaskPaginationView;
    // The bar's visibility is polled, since it may follow the rows by a few turns of the event
    // loop. The rest of the test reads the bar, so a failure ends it here.
    ASSERT_TRUE(tests::spinUntil([&] { return bar->isVisible(); }));
    auto *total = bar->findChild<QLabel *>(QStringLiteral("pageTotalLabel"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text(), QStringLiteral("共 45 个任务"));
    EXPECT_EQ(total->parentWidget()->objectName(), QStringLiteral("pageButtonStrip")); // inside the strip
    EXPECT_EQ(total->parentWidget()->height(), 30);
    // The jump field sits directly in the bar, unlike the total label, which is a child of the
    // button strip.
    EXPECT_EQ(bar->findChild<QLineEdit *>(QStringLiteral("jumpField"))->parentWidget(), bar);
    tests::screenshot(window->window(), QStringLiteral("cloud-download-page-bar"));

    // The first load asks for page 0, which the service answers with its first page: the bar marks
    // "1", and choosing "1" (its button or a typed jump) loads nothing.
    EXPECT_EQ(taskRequests(QStringLiteral("task_lists")).last().queryValue(QStringLiteral("page")), QStringLiteral("0"));
    // Collects the text of every number button marked as current. Returning a list makes both no
    // mark and two marks fail, and searching again on each call avoids holding buttons that a page
    // change may have replaced.
    const auto currentButtons = [&] {
        QStringList out;
        for (QPushButton *button : bar->findChildren<QPushButton *>())
            if (button->objectName().startsWith(QLatin1String("pageButton_")) && button->property("current").toBool())
                out << button->text();
        return out;
    };
    EXPECT_EQ(currentButtons(), QStringList{QStringLiteral("1")});
    // The ticket stands for the load in progress or last made. If it is the same after the click
    // and the typed jump, neither of them started a load, and there is no need to wait for a
    // request that should not come.
    const quint64 ticket = page().state().loadTicket;
    bar->findChild<QPushButton *>(QStringLiteral("pageButton_1"))->click();
    page().linkTaskJumpToPage(QStringLiteral("1"));
    EXPECT_EQ(page().state().loadTicket, ticket) << "page 1 is the page on show";
    // The state keeps 0 and does not turn into 1, although the bar marks "1": both values mean the
    // first page.
    EXPECT_EQ(page().state().currentLinkTaskPage, 0);
    EXPECT_EQ(currentButtons(), QStringList{QStringLiteral("1")});

    // Page 3 through its button: the request asks for page 3 and the list shows its 5 tasks.
    bar->findChild<QPushButton *>(QStringLiteral("pageButton_3"))->click();
    // Pages 1 and 2 take 40 of the 45 tasks, so 5 rows can only be the last page. The request and
    // state are read after the rows have arrived.
    ASSERT_TRUE(tests::spinUntil([&] { return names().size() == 5; }));
    EXPECT_EQ(taskRequests(QStringLiteral("task_lists")).last().queryValue(QStringLiteral("page")), QStringLiteral("3"));
    EXPECT_EQ(page().state().currentLinkTaskPage, 3);
    EXPECT_EQ(currentButtons(), QStringList{QStringLiteral("3")});
    // The page is kept when the user leaves and comes back.
    window->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("最近上传"));
    // Five rows are expected because page 3 is loaded again. A return to the first page would
    // bring 20.
    showPage(5);
    EXPECT_EQ(taskRequests(QStringLiteral("task_lists")).last().queryValue(QStringLiteral("page")), QStringLiteral("3"));
}

// Checks two sides of a tab click: on the current tab it must leave scroll and requests alone, and
// on another tab it must store the old scroll position and bring back that tab's own.
TEST_F(CloudDownloadPageTest, CurrentTabDoesNothingAndEachTabKeepsItsScroll)
{
    for (int i = 0; i < 20; ++i)
        seed(QStringLiteral("w-%1.bin").arg(i, 2, 10, QLatin1Char('0')));
    // Seeded after the waiting tasks and therefore newer, these 20 fill the whole first page.
    for (int i = 0; i < 20; ++i)
        seed(QStringLiteral("f-%1.bin").arg(i, 2, 10, QLatin1Char('0')), 2);
    showPage(0); // the newest 20 are the finished ones: tab 0 is empty
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    ASSERT_EQ(names().size(), 20);
    QScrollBar *scroll = table()->verticalScrollBar();
    // A scroll bar clamps its value to its range, so without room beyond 200 the position set
    // below would not be 200 and the later comparisons would mean nothing.
    ASSERT_GT(scroll->maximum(), 200);
    scroll->setValue(200);

    const int requestsBefore = listRequests();
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    // Gives a wrongly sent request or a late scroll reset time to show up before the checks.
    tests::spinFor(200ms);
    EXPECT_EQ(scroll->value(), 200);
    EXPECT_EQ(listRequests(), requestsBefore);
    EXPECT_EQ(page().state().currentCloudDownloadTab, 2);

    find<QPushButton>(QStringLiteral("cloudDownloadTab_0"))->click();
    tests::spinFor(200ms);
    // The empty tab has nothing to scroll. The 200 of tab 2 must therefore be remembered apart
    // from the scroll bar, which both tabs share.
    EXPECT_EQ(scroll->value(), 0);
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    // Polled, because the position can only be restored once the table has its rows and scroll
    // range back.
    EXPECT_TRUE(tests::spinUntil([&] { return scroll->value() == 200; }));
    EXPECT_EQ(listRequests(), requestsBefore); // tabs filter the rows at hand
}

// Drives the refresh by a manual clock, so thirty seconds pass without waiting. Real spinning is
// still needed, as the requests themselves run through the event loop.
TEST_F(CloudDownloadPageTest, RefreshRunsEveryThirtySecondsOnlyWhileShown)
{
    // The page is given only the address of this local, which is destroyed when the test body
    // ends. The fixture's window lives longer than that, so the last line of the test has to
    // destroy it first.
    uitest::ManualTimerSource clock;
    open();
    // Set after the page exists but before it is first shown, so that the first refresh timer
    // already comes from this clock.
    page().setTimerSource(&clock);
    seed(QStringLiteral("a.bin"));
    showPage(1);
    EXPECT_EQ(clock.pendingCount(), 1);
    showPage(1); // showing twice leaves one timer
    EXPECT_EQ(clock.pendingCount(), 1);

    // Each round goes to 29 seconds, where nothing may be sent, and then to 30, where exactly one
    // request must follow. The second round proves that the timer is set again after it fires.
    for (int tick = 1; tick <= 2; ++tick) {
        SCOPED_TRACE(tick);
        const int before = listRequests();
        clock.advance(29);
        tests::spinFor(100ms);
        EXPECT_EQ(listRequests(), before);
        clock.advance(1);
        EXPECT_TRUE(tests::spinUntil([&] { return listRequests() == before + 1; }));
        EXPECT_EQ(clock.pendingCount(), 1);
    }

    // Any other page stops it.
    for (const char *other : {"最近上传", "回收站"}) {
        SCOPED_TRACE(other);
        // The previous round left the page and stopped the timer, so the page is shown again to
        // have one to stop.
        showPage(1);
        window->commonFunctionsViewDidClickFunction(nullptr, QString::fromUtf8(other));
        EXPECT_EQ(clock.pendingCount(), 0);
        EXPECT_FALSE(page().state().isShowingCloudDownload);
        const int before = listRequests();
        // 120 seconds would be four refreshes if a timer were still running.
        clock.advance(120);
        tests::spinFor(150ms);
        EXPECT_EQ(listRequests(), before);
    }
    window.reset(); // before the clock goes
}

// Looks into the table's cell widgets by object name, first for the two unfinished statuses, then
// for a finished and a failed task.
TEST_F(CloudDownloadPageTest, CellsShowProgressStatusAndButtonsPerStatus)
{
    seed(QStringLiteral("waiting.mp4"));
    const QString running = seed(QStringLiteral("running.mkv"), 1);
    offline().setTaskProgress(kUserID, running, 37.6);
    showPage(2);
    // running.mkv is the newer: row 0.
    QWidget *progress = cell(0, QStringLiteral("progress"));
    ASSERT_NE(progress, nullptr);
    // Lets the layout give the track and the fill their widths before these are measured.
    tests::spinFor(50ms);
    QWidget *track = progress->findChild<QWidget *>(QStringLiteral("linkTaskProgressTrack"));
    QWidget *fill = progress->findChild<QWidget *>(QStringLiteral("linkTaskProgressFill"));
    ASSERT_TRUE(track && fill);
    EXPECT_EQ(track->width(), 70);
    // 70 * 0.376 = 26.32, so the tolerance admits the whole widths 26 and 27. The label rounds the
    // same 37.6 to 38%.
    EXPECT_NEAR(fill->width(), 70 * 0.376, 1.0);
    EXPECT_EQ(progress->findChild<QLabel *>(QStringLiteral("linkTaskProgressLabel"))->text(), QStringLiteral("下载中 38%"));
    QWidget *waiting = cell(1, QStringLiteral("progress"));
    EXPECT_EQ(waiting->findChild<QLabel *>(QStringLiteral("linkTaskStatusLabel"))->text(), QStringLiteral("等待下载"));
    EXPECT_EQ(waiting->findChild<QWidget *>(QStringLiteral("linkTaskStatusIcon"))->property("iconName").toString(),
              QStringLiteral("status_wait"));
    EXPECT_EQ(buttonsOf(0), (QStringList{"CopyButton", "DeleteButton"}));
    EXPECT_EQ(cell(0, QStringLiteral("fileName"))->findChild<QLabel *>(QStringLiteral("linkTaskName"))->text(), QStringLiteral("running.mkv"));

    seed(QStringLiteral("done.pdf"), 2);
    seed(QStringLiteral("broken.iso"), -1);
    // The page still holds the list it read before the two new tasks were seeded; without this
    // load the other tabs would be empty and have no row 0.
    reload();
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    tests::spinFor(50ms);
    // The suffix marks a button that exists but is not visible. A finished row has both Open and
    // View, and shows View until the pointer enters the cell.
    EXPECT_EQ(buttonsOf(0), (QStringList{"OpenButton(hidden)", "ViewButton", "CopyButton", "DeleteButton"}));
    QWidget *done = cell(0, QStringLiteral("progress"));
    QLabel *doneLabel = done->findChild<QLabel *>(QStringLiteral("linkTaskStatusLabel"));
    EXPECT_EQ(doneLabel->text(), QStringLiteral("下载成功"));
    EXPECT_EQ(doneLabel->palette().color(QPalette::WindowText), platform::ui::systemGreenColor());
    find<QPushButton>(QStringLiteral("cloudDownloadTab_1"))->click();
    tests::spinFor(50ms);
    EXPECT_EQ(buttonsOf(0), (QStringList{"RetryButton", "CopyButton", "DeleteButton"}));
    QLabel *failedLabel = cell(0, QStringLiteral("progress"))->findChild<QLabel *>(QStringLiteral("linkTaskStatusLabel"));
    EXPECT_EQ(failedLabel->text(), QStringLiteral("下载失败"));
    EXPECT_EQ(failedLabel->palette().color(QPalette::WindowText), platform::ui::systemRedColor());
}

// Sends hover events straight to the dispatcher, so the result does not depend on the real
// pointer. The progress cell and the actions cell react separately, each to its own key in the
// event data.
TEST_F(CloudDownloadPageTest, HoverFadesTheMenuAndSwapsViewForOpen)
{
    seed(QStringLiteral("done.pdf"), 2);
    showPage(0);
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    tests::spinFor(50ms);
    QWidget *progress = cell(0, QStringLiteral("progress"));
    QWidget *actions = cell(0, QStringLiteral("actions"));
    ASSERT_TRUE(progress && actions);
    // The cells carry their parts as QObject pointers in dynamic properties. A missing property
    // gives null here, which the assertion below catches before any use.
    auto *menu = qobject_cast<QWidget *>(progress->property("hoverMenuView").value<QObject *>());
    auto *open = qobject_cast<QWidget *>(actions->property("openButton").value<QObject *>());
    auto *view = qobject_cast<QWidget *>(actions->property("viewButton").value<QObject *>());
    ASSERT_TRUE(menu && open && view);
    QStringList menuTitles;
    for (QPushButton *button : menu->findChildren<QPushButton *>())
        menuTitles << button->text();
    EXPECT_EQ(menuTitles, (QStringList{"查看", "复制", "删除"}));
    const auto opacity = [](QWidget *w) { return platform::ui::Layer::of(w)->opacity(); };
    EXPECT_FALSE(menu->isVisible());

    context().dispatchHover({{QStringLiteral("linkTaskCell"), QVariant::fromValue<QObject *>(progress)}}, true);
    EXPECT_TRUE(menu->isVisible());
    // Visibility is checked at once but opacity is polled: the menu must be shown first, or its
    // fade in could not be seen.
    EXPECT_TRUE(tests::spinUntil([&] { return opacity(menu) == 1.0; }));
    tests::screenshot(window->window(), QStringLiteral("cloud-download-hover-menu"));
    context().dispatchHover({{QStringLiteral("linkTaskCell"), QVariant::fromValue<QObject *>(progress)}}, false);
    EXPECT_TRUE(menu->isVisible()); // it fades before it hides
    EXPECT_TRUE(tests::spinUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(opacity(menu), 0.0);

    context().dispatchHover({{QStringLiteral("cellView"), QVariant::fromValue<QObject *>(actions)}}, true);
    // All three conditions stand in one poll, since Open appearing and View disappearing need not
    // end in the same turn of the event loop.
    EXPECT_TRUE(tests::spinUntil([&] { return open->isVisible() && opacity(open) == 1.0 && !view->isVisible(); }));
    EXPECT_EQ(open->geometry().left(), 0); // the first, 30-wide slot
    EXPECT_EQ(open->width(), 30);
    context().dispatchHover({{QStringLiteral("cellView"), QVariant::fromValue<QObject *>(actions)}}, false);
    EXPECT_TRUE(tests::spinUntil([&] { return !open->isVisible() && view->isVisible() && opacity(view) == 1.0; }));
}

// A refused reply must leave both the rows and the total as they were, while an accepted reply
// without tasks still updates the total.
TEST_F(CloudDownloadPageTest, RepliesThatChangeNothingAndAReplyWithoutTasks)
{
    seed(QStringLiteral("a.bin"));
    seed(QStringLiteral("b.pdf"), 2);
    showPage(1);
    // The total is 2, as b.pdf counts although the first tab lists only a.bin.
    const qint64 count = page().state().totalLinkTaskCount;
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray type;
    };
    // The two JSON cases carry count 0 and an empty list. Accepting either would clear the row and
    // turn the total from 2 to 0, so the checks below notice it.
    const Case cases[] = {
        {"not JSON", "<html>busy</html>", "text/html"},
        {"state false", R"({"state":false,"count":0,"tasks":[]})", "application/json"},
        {"state missing", R"({"count":0,"tasks":[]})", "application/json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted body serves only the next list request, so each case sets it anew just
        // before its own load.
        offline().scriptNext(QStringLiteral("task_lists"), c.body, c.type);
        reload();
        EXPECT_EQ(names(), QStringList{"a.bin"});
        EXPECT_EQ(page().state().totalLinkTaskCount, count);
    }
    // A reply without a task list empties the table; the other tabs still show the last list.
    offline().scriptNext(QStringLiteral("task_lists"), R"({"state":true,"count":9})");
    reload();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(page().state().totalLinkTaskCount, 9);
    find<QPushButton>(QStringLiteral("cloudDownloadTab_2"))->click();
    EXPECT_EQ(names(), QStringList{"b.pdf"});
}

// Lets an older load be answered after a newer one and checks that the older reply is dropped.
TEST_F(CloudDownloadPageTest, OnlyTheLatestLoadIsShown)
{
    seed(QStringLiteral("first.bin"));
    showPage(1);
    offline().delayNext(QStringLiteral("task_lists"), 800);
    page().loadLinkTaskList(); // answered late, with the list as it is now
    // One request came from showPage and one is the delayed load. Waiting until the service has it
    // keeps the order fixed: that load takes the delay, and its list is made before second.bin
    // exists.
    ASSERT_TRUE(tests::spinUntil([&] { return listRequests() == 2; }));
    seed(QStringLiteral("second.bin"));
    page().loadLinkTaskList();
    ASSERT_TRUE(tests::spinUntil([&] { return names().size() == 2; }));
    // 1200 ms is longer than the 800 ms delay. If the late reply were applied, the list would
    // shrink back to first.bin alone.
    tests::spinFor(1200ms); // the late reply has arrived by now
    EXPECT_EQ(names(), (QStringList{"second.bin", "first.bin"}));
}

} // namespace
} // namespace transferpagestest
