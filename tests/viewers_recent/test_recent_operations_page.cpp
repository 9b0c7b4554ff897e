// The recent-operations page against the stand-in's history: loading, paging, filters, rows,
// the folder link, selection, alerts and the empty state.
#include "tests/viewers_recent/recent_operations_fixture.h"

#include "tests/support/screenshot.h"

using namespace recenttest;

namespace {

class Delegate : public AFRecentOperationViewControllerDelegate {
public:
    void recentOperationViewController(AFRecentOperationViewController *, const QString &fileId) override
    {
        selected << fileId;
    }
    QStringList selected;
};

TEST_F(RecentOperationsTest, FirstPageWithTheSpinnerThenGroupedRows)
{
    seed(3, {QStringLiteral("jpg"), QStringLiteral("mp4"), QStringLiteral("pdf")});
    open();
    // The spinner is checked before settled() runs the event loop, because an arriving reply hides
    // it.
    auto *spinner = child<platform::ui::ProgressIndicator>("loadingIndicator");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isVisible()) << "the first page shows the spinner";
    EXPECT_TRUE(spinner->isAnimating());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(spinner->isVisible());

    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests().first().queryValue(QStringLiteral("start")), QStringLiteral("0"));
    EXPECT_EQ(requests().first().queryValue(QStringLiteral("limit")), QStringLiteral("30"));
    EXPECT_TRUE(requests().first().header(QStringLiteral("cookie")).contains(QStringLiteral("=")))
        << "the signed-in user's session travels";

    const auto &groups = m_controller->history().dataGroups();
    // The seeded times count back from the real clock, so around midnight the three files can fall
    // on two days. The expected groups are therefore computed from the loaded records with the
    // same clock and zone instead of being written out.
    const auto expected = AFRecentOperationGrouping::regroupRecords(m_controller->history().allRecords(),
                                                                   QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    ASSERT_EQ(groups.size(), expected.size());
    ASSERT_EQ(table()->numberOfRows(), m_controller->history().rows().count());
    // Each group adds a date row and a summary row to its operations: 5 rows for one group, 7 for
    // two.
    EXPECT_EQ(table()->numberOfRows(), 3 + 2 * groups.size());

    // What the rows show, top to bottom.
    const auto *date = dynamic_cast<const recent_operations::DateCell *>(table()->cellOfRow(0));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->title(), expected.first().dateTitle);
    const auto *summary = dynamic_cast<const recent_operations::SummaryCell *>(table()->cellOfRow(1));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->summary(), expected.first().records.first().fileName);
    EXPECT_EQ(summary->time(), expected.first().records.first().formattedCreateTime());
    // The three kinds of row differ in height: date 30, summary 40, operation 45.
    EXPECT_EQ(table()->rectOfRow(0).height(), 30);
    EXPECT_EQ(table()->rectOfRow(1).height(), 40);
    EXPECT_EQ(table()->rectOfRow(2).height(), 45);
    EXPECT_EQ(shownFileNames(), (QStringList{QStringLiteral("file-000.jpg"), QStringLiteral("file-001.mp4"),
                                             QStringLiteral("file-002.pdf")}))
        << "newest first";
    const auto *operation = dynamic_cast<const recent_operations::OperationCell *>(table()->cellOfRow(2));
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->fileName(), QStringLiteral("file-000.jpg"));
    EXPECT_EQ(operation->folderText(), QStringLiteral("旅行"));
    EXPECT_FALSE(child("emptyStateLabel")->isVisible());
}

TEST_F(RecentOperationsTest, PagesOfNineteenEndAndOfTwentyGoOnByEntries)
{
    // `starts` lists the offsets requested by the end of the case. 19 entries end the history at
    // once, so scrolling sends nothing more; 20 entries cause a second request from 20, which
    // returns an empty page and ends it.
    const struct {
        int entries;
        int bare;
        QStringList starts;
    } cases[] = {
        {19, 0, {QStringLiteral("0")}},
        {20, 0, {QStringLiteral("0"), QStringLiteral("20")}},
        {20, 12, {QStringLiteral("0"), QStringLiteral("20")}}, // entries without items count too
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 entries, %2 without items").arg(c.entries).arg(c.bare).toStdString());
        // The service outlives the single case, and starts() reads all recorded requests, so both
        // its history and its request log are emptied before the page is opened anew.
        history().clear(QStringLiteral("1001"));
        m_signedIn.service.clearRequests();
        seed(c.entries, {QStringLiteral("jpg")}, c.bare);
        open();
        ASSERT_TRUE(settled());
        EXPECT_EQ(m_controller->history().allRecords().size(), c.entries - c.bare);
        EXPECT_EQ(m_controller->history().currentOffset(), c.entries);
        // With 12 bare entries only 8 operation rows remain, about 430 pixels on one day, which is
        // too short to scroll. The helper then sends a wheel turn, and that has to load the next
        // page as well.
        scrollToEnd();
        ASSERT_TRUE(settled());
        // After 19 entries nothing is loading and settled() returns at once; the extra time gives
        // an unwanted request the chance to show up in the log.
        tests::spinFor(20ms);
        EXPECT_EQ(starts(), c.starts);
        EXPECT_FALSE(m_controller->history().hasMoreData()) << "the last page, or an empty one after it";
    }
}

TEST_F(RecentOperationsTest, VideosOnAPageWithoutVideosStillAdvanceTheOffset)
{
    // Images and documents alternate, ten of each, so the video filter matches nothing on a page
    // that does have entries.
    seed(20, {QStringLiteral("jpg"), QStringLiteral("pdf")});
    open();
    ASSERT_TRUE(settled());
    clickSegment(2);
    EXPECT_EQ(m_controller->history().filterType(), 8);
    ASSERT_TRUE(settled());
    EXPECT_EQ(starts(), (QStringList{QStringLiteral("0"), QStringLiteral("0")})) << "a filter change is a refresh";
    EXPECT_EQ(table()->numberOfRows(), 0);
    EXPECT_EQ(m_controller->history().currentOffset(), 20);
    // The label depends on the entries received, not on the rows shown: 20 entries came back,
    // though the filter dropped all of them.
    EXPECT_FALSE(child("emptyStateLabel")->isVisible()) << "the first page had entries";
    // The table has no rows here, so the wheel turn is the only way to reach the next page.
    scrollToEnd();
    ASSERT_TRUE(settled());
    EXPECT_EQ(starts().last(), QStringLiteral("20"));

    // A new filter starts again from 0, whatever offset the previous one had reached.
    clickSegment(3);
    ASSERT_TRUE(settled());
    EXPECT_EQ(starts().last(), QStringLiteral("0"));
    clickSegment(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownFileNames().size(), 10);
    for (const QString &name : shownFileNames())
        EXPECT_TRUE(name.endsWith(QStringLiteral(".jpg"))) << name.toStdString();
}

TEST_F(RecentOperationsTest, AFilterChangeWhileAPageIsOutShowsOnlyTheNewFiltersFirstPage)
{
    seed(4, {QStringLiteral("mp4")});
    // The first request gets a late answer of images only.
    QJsonArray late;
    // Five images under ids that were not seeded. If this page were accepted, it would show as
    // .jpg names and as a different offset.
    for (int i = 0; i < 5; ++i)
        late.append(QJsonObject{{QStringLiteral("items"),
                                 QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("late%1").arg(i)},
                                                        {QStringLiteral("file_name"), QStringLiteral("late%1.jpg").arg(i)},
                                                        {QStringLiteral("type"), 7},
                                                        {QStringLiteral("create_time"), double(QDateTime::currentSecsSinceEpoch())}}}}});
    standin::ScriptedReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), late}}}})
                     .toJson();
    reply.delay = 400ms;
    // The script answers the first request only; the one sent by the filter change gets the seeded
    // videos.
    tree().script(kPath, reply);
    open();
    // Waits until the service has recorded the first request, so that the delayed reply goes to it
    // and not to the request caused by the click.
    ASSERT_TRUE(tests::spinUntil([&] { return requests().size() == 1; }));
    clickSegment(2);
    // Both conditions are needed: the second request must have reached the service and its reply
    // must have been taken in.
    ASSERT_TRUE(tests::spinUntil([&] { return requests().size() == 2 && !m_controller->history().isLoading(); }));
    // 700 ms outlasts the 400 ms delay, so the late reply has come in before the checks below.
    tests::spinFor(700ms); // the late answer of the first request lands meanwhile
    EXPECT_EQ(starts(), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(shownFileNames().size(), 4);
    for (const QString &name : shownFileNames())
        EXPECT_TRUE(name.endsWith(QStringLiteral(".mp4"))) << name.toStdString();
    // The four seeded videos alone; adding the late page's five entries would give 9.
    EXPECT_EQ(m_controller->history().currentOffset(), 4) << "the late page's entries are not counted";
}

TEST_F(RecentOperationsTest, TheFolderLinkOpensTheFolderAndSelectsTheFile)
{
    const QString root = tree().addFile(QStringLiteral("0"), QStringLiteral("根下.jpg"), 10);
    // Created 5 seconds ago, while the first seeded file is 60 seconds old, so the root file is
    // listed first.
    history().addEntry(QStringLiteral("1001"), tree(), {{root, double(QDateTime::currentSecsSinceEpoch() - 5), 0}});
    const QStringList files = seed(1);
    open();
    QStringList navigated;
    QWidget other;
    // The same click is made twice with a different window given to the navigator. The link is
    // followed only when the page lies inside that window, and `other` does not contain it.
    const struct {
        const char *name;
        QWidget *window;
    } cases[] = {{"a page outside its window follows nothing", &other}, {"inside it", m_window.get()}};
    ASSERT_TRUE(settled());
    ASSERT_EQ(shownFileNames(), (QStringList{QStringLiteral("根下.jpg"), QStringLiteral("file-000.jpg")}));
    const auto *rootCell = dynamic_cast<const recent_operations::OperationCell *>(table()->cellOfRow(2));
    ASSERT_TRUE(rootCell);
    EXPECT_FALSE(rootCell->hasLink()) << "files in the root have no link";
    // With both files on one day, rows 0 and 1 are the date and the summary, row 2 is the root
    // file and row 3 the file in the folder.
    const qint64 row = 3;
    const auto *cell = dynamic_cast<const recent_operations::OperationCell *>(table()->cellOfRow(row));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->hasLink());
    // The cell computes its link and name areas from the row's rectangle, so the click point and
    // both tool tips below use the same rectangle.
    const QPoint link = cell->linkRect(table()->rectOfRow(row)).center();
    EXPECT_EQ(cell->toolTip(link, table()->rectOfRow(row)), QStringLiteral("旅行")) << "the link's tip is its folder";
    EXPECT_EQ(cell->toolTip(cell->nameRect(table()->rectOfRow(row)).center(), table()->rectOfRow(row)),
              QStringLiteral("file-000.jpg"));
    EXPECT_GT(cell->linkRect(table()->rectOfRow(row)).left(), cell->nameRect(table()->rectOfRow(row)).right() + 10);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        navigated.clear();
        m_controller->setDirectoryNavigator(c.window, [&](const QString &folder, const QString &file) {
            navigated << folder << file;
        });
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, link);
        if (c.window == m_window.get()) {
            EXPECT_EQ(navigated, (QStringList{m_folder, files.first()}));
        } else {
            EXPECT_TRUE(navigated.isEmpty());
        }
        // Checked in both cases: even a link that is not followed keeps the click from selecting
        // its row.
        EXPECT_EQ(table()->selectedRow(), -1) << "the link takes its own click";
    }
}

TEST_F(RecentOperationsTest, SelectingAFileTellsTheDelegateAndOnlyFilesCanBeSelected)
{
    const QStringList files = seed(2);
    open();
    auto delegate = std::make_shared<Delegate>();
    m_controller->setDelegate(delegate);
    ASSERT_TRUE(settled());
    // `told` is cumulative, as the delegate's list is not cleared between the cases. Row 2 holds
    // files.at(0) and row 3 files.at(1). The last click, on the date row, must neither clear the
    // selection of row 2 nor notify again.
    const struct {
        qint64 row;
        qint64 selected;
        QStringList told;
    } cases[] = {
        {0, -1, {}},                                  // the date row
        {1, -1, {}},                                  // the summary row
        {3, 3, {files.at(1)}},
        {2, 2, {files.at(1), files.at(0)}},
        {0, 2, {files.at(1), files.at(0)}},           // a date row leaves the selection as it is
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The click goes to the left part of the row, since one on the folder link would be taken
        // by the link and select nothing.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(60, table()->rectOfRow(c.row).center().y()));
        EXPECT_EQ(table()->selectedRow(), c.selected);
        EXPECT_EQ(delegate->selected, c.told);
    }
}

TEST_F(RecentOperationsTest, FailuresShowTheAlertAndKeepTheRows)
{
    const struct {
        const char *name;
        int status;
        QByteArray body;
        const char *alert;
    } cases[] = {
        {"not JSON", 200, "<html>busy</html>", "加载失败|数据解析失败"},
        {"refused with a message", 200, R"({"state": false, "message": "操作太频繁"})", "加载失败|操作太频繁"},
        {"refused without one", 200, R"({"state": false})", "加载失败|数据解析失败"},
        {"a server error", 500, "", "加载失败|加载失败，请重试"},
    };
    // 25 entries leave more to load and make a list taller than the window, so scrolling to the
    // end asks for the page from 25.
    seed(25);
    tests::AlertAnswerer answerer;
    open();
    ASSERT_TRUE(settled());
    const qint64 rows = table()->numberOfRows();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a size of 1 below means this case's alert and not an
        // earlier one.
        answerer.shown.clear();
        standin::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        tree().script(kPath, reply);
        const qsizetype before = requests().size();
        scrollToEnd();
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
        EXPECT_EQ(answerer.shown.first(), QString::fromUtf8(c.alert));
        EXPECT_EQ(requests().size(), before + 1);
        // Each failure leaves the offset alone, so all four cases and the final retry ask from 25
        // again.
        EXPECT_EQ(requests().last().queryValue(QStringLiteral("start")), QStringLiteral("25"));
        EXPECT_EQ(table()->numberOfRows(), rows) << "the rows stay";
        EXPECT_EQ(m_controller->history().currentOffset(), 25) << "the same page is asked again next time";
        // Back to the top, so that the next scrollToEnd() really moves the bar; at the end
        // already, it would send a wheel turn instead.
        table()->verticalScrollBar()->setValue(0);
    }
    // No scripted reply is left, so the service answers from the seeded history. Nothing lies
    // beyond 25, and the empty page ends the paging.
    scrollToEnd();
    ASSERT_TRUE(settled());
    EXPECT_EQ(starts().last(), QStringLiteral("25"));
    EXPECT_FALSE(m_controller->history().hasMoreData());
}

TEST_F(RecentOperationsTest, TheFirstPageFailingLeavesThePageEmptyWithTheAlertOnly)
{
    standin::ScriptedReply reply;
    reply.body = R"({"state": false, "message": "请先登录"})";
    tree().script(kPath, reply);
    tests::AlertAnswerer answerer;
    open();
    // Waits for the alert itself rather than for the end of loading, because the alert is what the
    // failed reply has to produce.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() == 1; }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("加载失败|请先登录"));
    EXPECT_FALSE(child("loadingIndicator")->isVisible());
    // The empty state stands for a page that was read and had no entries; a refusal shows no rows
    // but must not claim that there are no records.
    EXPECT_FALSE(child("emptyStateLabel")->isVisible());
    EXPECT_EQ(table()->numberOfRows(), 0);
}

TEST_F(RecentOperationsTest, TheEmptyStateComesWithAnEmptyFirstPageAndGoesWithRows)
{
    open();
    ASSERT_TRUE(settled());
    auto *empty = child<QLabel>("emptyStateLabel");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("暂无最近操作记录"));
    // The distance adds the horizontal and vertical offsets, so 2 allows a pixel in each
    // direction, as when an odd size is halved.
    EXPECT_LE((empty->geometry().center() - m_controller->view()->rect().center()).manhattanLength(), 2);
    EXPECT_FALSE(m_controller->history().hasMoreData());
    tests::screenshot(m_window.get(), QStringLiteral("recent-operations-empty"));

    seed(2);
    // Paging has ended with the empty page, so scrolling would not load the new files; the click
    // on a segment refreshes from the start.
    clickSegment(0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownFileNames().size(), 2);
    EXPECT_FALSE(empty->isVisible());
    // The label is hidden and kept, not created anew for each load, which is also why the pointer
    // taken before the refresh can still be used above.
    EXPECT_EQ(m_window->findChildren<QLabel *>(QStringLiteral("emptyStateLabel")).size(), 1);
}

TEST_F(RecentOperationsTest, TheLookOfTheListSavedForComparison)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QStringList names{QStringLiteral("海边日落.jpg"), QStringLiteral("旅行记录.mp4"), QStringLiteral("播客第十二期.mp3"),
                            QStringLiteral("年度报告_最终版本_修订稿_第三次修改.pdf"), QStringLiteral("notes.txt"),
                            QStringLiteral("archive.7z")};
    const QString sub = tree().addFolder(m_folder, QStringLiteral("一个名字非常长的文件夹用来看看链接如何截断显示"));
    // Odd indexes go into the folder with the very long name, so short and cut-off links
    // alternate. Files 3 to 5 are a further day older: file 3 is 3600 * 3 + 86400 = 97200 seconds
    // old. The picture thus shows more than one date group.
    for (int i = 0; i < names.size(); ++i) {
        const QString id = tree().addFile(i % 2 ? sub : m_folder, names.at(i), 1000);
        history().addEntry(QStringLiteral("1001"), tree(), {{id, double(now - 3600 * i - 86400 * (i / 3)), 0}});
    }
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(child("toolbarView")->height(), 50);
    EXPECT_EQ(child("filterControl")->x(), 20);
    // One row is selected so that the saved picture includes the look of a selection; the short
    // wait after it lets the table repaint first.
    table()->selectRow(3);
    tests::spinFor(20ms);
    tests::screenshot(m_window.get(), QStringLiteral("recent-operations-list"));
    EXPECT_EQ(shownFileNames().size(), names.size());
}

} // namespace
