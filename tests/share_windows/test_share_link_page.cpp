// The share links page against the stand-in service: loading and paging, sorting, late replies,
// failures, and what the rows show.
#include "tests/share_windows/share_link_page_fixture.h"
#include "tests/support/screenshot.h"

#include "share/windows/AFShareLinkCellView.h"

#include "app/AFDataCenter.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sharetest::ShareLinkPageTest;

// One path serves requestCount, delayNextReply and script, so the counts, the delays and the
// scripted bodies in these tests concern the same list request.
const QString kLinkPageList = QStringLiteral("/share/slist");

// Looks a button up by an object name built from its tag. Page numbers are their own tags, -1 is
// "<" and -2 is ">". The tests look a button up again for each check instead of keeping the
// pointer across a page load. An unknown tag gives null.
platform::ui::Button *pagingButton(QWidget *bar, int tag)
{
    return bar->findChild<platform::ui::Button *>(QStringLiteral("paginationButton_%1").arg(tag));
}

// The titles of the bar's elements, left to right.
QStringList barTitles(QWidget *bar)
{
    QStringList titles;
    QWidget *inner = bar->findChild<QWidget *>(QStringLiteral("paginationButtons"));
    // A bar without its inner container yields an empty list, which then fails the comparison in
    // the caller instead of crashing here.
    if (!inner)
        return titles;
    // Direct children only: a label nested inside a button would otherwise be listed as an element
    // of its own.
    QList<QWidget *> children = inner->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // findChildren returns the children in the order Qt holds them, which need not be the order on
    // screen, so the x position decides.
    std::sort(children.begin(), children.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    // Children that are neither a button nor a label, such as a line edit, add nothing to the
    // list.
    for (QWidget *w : children) {
        if (auto *button = qobject_cast<platform::ui::Button *>(w))
            titles << button->title();
        else if (auto *label = qobject_cast<QLabel *>(w))
            titles << label->text();
    }
    return titles;
}

// Walks one page object through the next arrow, the jump field and the current page's button. 45
// links at 20 a page make pages of 20, 20 and 5. Each settle() lets the pending reply come in
// before the next check.
TEST_F(ShareLinkPageTest, FortyFiveLinksMakeThreePagesAndTheBarFollowsThePage)
{
    // Links of every kind, so that the picture shows the states and colours.
    seed(45, [this](int i, standin::ShareLink &l) {
        if (i % 7 == 3)
            l.expireTime = now - kDay;
        if (i % 11 == 2)
            l.offending = true;
        if (i % 5 == 1)
            l.receiveUserLimit = 5;
        if (i % 6 == 4) {
            l.skipLogin = true;
            // 3 MiB used of a 1 GiB allowance.
            l.skipLoginFlow = 3 * 1048576;
            l.skipLoginFlowLimit = qint64(1) << 30;
        }
        if (i % 9 == 5)
            l.accessUserIDs = {QStringLiteral("7"), QStringLiteral("8")};
        // This step runs after the expired one above, so where both match the permanent setting
        // wins: link 10 (10 % 7 = 3, 10 % 4 = 2) ends up without an expiry.
        if (i % 4 == 2) {
            l.duration = -1;
            l.expireTime = 0;
        }
        if (i % 8 == 6) {
            l.fileCount = 0;
            l.folderCount = 2;
        }
    });
    open();
    EXPECT_EQ(page->totalCount(), 45);
    EXPECT_EQ(page->totalPages(), 3);
    EXPECT_EQ(page->currentPage(), 1);
    ASSERT_EQ(page->shareListData().size(), 20);
    EXPECT_EQ(titles().first(), QStringLiteral("文件44.txt")); // newest first
    // The whole query is compared, so the order of the parameters is fixed here as well as their
    // values.
    EXPECT_EQ(lastListQuery().toString(), QStringLiteral("offset=0&limit=20&order=create_time&is_asc=0"));

    QWidget *bar = child<QWidget>(QStringLiteral("paginationView"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(barTitles(bar), QStringList({"<", "1", "2", "3", ">"}));
    EXPECT_FALSE(pagingButton(bar, -1)->isEnabled());
    EXPECT_TRUE(pagingButton(bar, -2)->isEnabled());
    EXPECT_TRUE(pagingButton(bar, 1)->property("selected").toBool());
    EXPECT_FALSE(pagingButton(bar, 2)->property("selected").toBool());
    tests::screenshot(page->view(), QStringLiteral("share_links_page"));

    QTest::mouseClick(pagingButton(bar, -2), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->currentPage(), 2);
    // Page 1 held links 44 to 25, so the page at offset 20 starts with link 24.
    EXPECT_EQ(titles().first(), QStringLiteral("文件24.txt"));
    EXPECT_EQ(lastListQuery().queryItemValue(QStringLiteral("offset")), QStringLiteral("20"));
    EXPECT_TRUE(pagingButton(bar, -1)->isEnabled());
    EXPECT_TRUE(pagingButton(bar, 2)->property("selected").toBool());

    // The jump field is clamped to the last page and emptied.
    auto *field = child<QLineEdit>(QStringLiteral("jumpField"));
    // 99 lies beyond the three pages, so the jump is expected to end on page 3, which holds the
    // last 45 - 40 = 5 links.
    field->setText(QStringLiteral("99"));
    child<QPushButton>(QStringLiteral("jumpButton"))->click();
    // Checked before settle(): the field is emptied by the click itself, not by the reply.
    EXPECT_TRUE(field->text().isEmpty());
    settle();
    EXPECT_EQ(page->currentPage(), 3);
    EXPECT_EQ(page->shareListData().size(), 5);
    EXPECT_FALSE(pagingButton(bar, -2)->isEnabled());
    // The field is searched for again, because the pointer taken above belongs to the bar as it
    // was before the load.
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("jumpField"))->text().isEmpty()); // a new, empty field

    // The current page's button loads it again; "<" on page 1 does nothing.
    const qsizetype before = requestCount(kLinkPageList);
    QTest::mouseClick(pagingButton(bar, 3), Qt::LeftButton);
    settle();
    EXPECT_EQ(requestCount(kLinkPageList), before + 1);
    page->loadShareListForPage(1);
    settle();
    // The handler is called directly, since a disabled button would swallow a mouse click and the
    // check for the first page inside the handler would not be reached.
    page->paginationButtonClicked(-1);
    settle();
    EXPECT_EQ(requestCount(kLinkPageList), before + 2);
}

// 20 is the largest count that still fits one page, so it marks the edge at which the bar stays
// hidden.
TEST_F(ShareLinkPageTest, OnePageOrNoneHidesTheBar)
{
    for (const int count : {0, 20}) {
        SCOPED_TRACE(count);
        // Links already held for this user are set to state 0 before seeding, so that the count
        // expected below comes from this round's seed alone.
        for (const auto &l : standin::shareStandin(signedIn.service).links(QStringLiteral("1001")))
            standin::shareStandin(signedIn.service).changeLink(l.shareCode, [](standin::ShareLink &x) { x.state = 0; });
        seed(count);
        open();
        EXPECT_EQ(page->shareListData().size(), count);
        // An empty list has zero pages, not one empty page.
        EXPECT_EQ(page->totalPages(), count == 0 ? 0 : 1);
        EXPECT_FALSE(child<QWidget>(QStringLiteral("paginationView"))->isVisible());
        // The bar keeps its place at the foot of the page.
        EXPECT_EQ(child<QWidget>(QStringLiteral("paginationSlot"))->height(), 44);
    }
}

TEST_F(ShareLinkPageTest, SortChoicesReachTheServiceAndReloadPageOne)
{
    // Updated in the opposite order of creation: the oldest link changed last.
    seed(25, [this](int i, standin::ShareLink &l) { l.updateTime = now - i * 60; });
    open();
    // Starting from page 2 makes the return to page 1 visible after the sort changes.
    page->loadShareListForPage(2);
    settle();
    ASSERT_EQ(page->currentPage(), 2);

    auto *sort = child<QComboBox>(QStringLiteral("sortPopUp"));
    EXPECT_EQ(sort->itemText(0), QStringLiteral("按创建时间"));
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sets
    // the index first and then emits the signal itself.
    sort->setCurrentIndex(1);
    emit sort->activated(1);
    settle();
    EXPECT_EQ(page->currentPage(), 1);
    EXPECT_EQ(lastListQuery().queryItemValue(QStringLiteral("order")), QStringLiteral("update_time"));
    EXPECT_EQ(lastListQuery().queryItemValue(QStringLiteral("is_asc")), QStringLiteral("0"));
    EXPECT_EQ(standin::shareLinksStandin(signedIn.service).appliedSorts().last(), qMakePair(QStringLiteral("update_time"), false));
    // Link 0 was updated at now and link 24 was updated 24 minutes earlier, so the latest update
    // first puts link 0 on top.
    EXPECT_EQ(titles().first(), QStringLiteral("文件00.txt"));

    auto *order = child<QPushButton>(QStringLiteral("orderButton"));
    EXPECT_EQ(order->text(), QStringLiteral("↓"));
    // Back to page 2, so that the order button has to reset the page too.
    page->loadShareListForPage(2);
    settle();
    order->click();
    // The arrow turns at the click, before the reply has arrived.
    EXPECT_EQ(order->text(), QStringLiteral("↑"));
    settle();
    EXPECT_EQ(page->currentPage(), 1);
    EXPECT_EQ(lastListQuery().queryItemValue(QStringLiteral("is_asc")), QStringLiteral("1"));
    EXPECT_EQ(standin::shareLinksStandin(signedIn.service).appliedSorts().last(), qMakePair(QStringLiteral("update_time"), true));
    // Ascending by update time begins with the earliest update, now - 24 * 60, which is link 24.
    EXPECT_EQ(titles().first(), QStringLiteral("文件24.txt"));
}

TEST_F(ShareLinkPageTest, OnlyTheReplyToTheLatestRequestApplies)
{
    seed(45);
    open();
    // The delay applies to the next reply, so it has to be set before the two loads: page 2 then
    // answers after page 3 although it was asked for first.
    standin::shareLinksStandin(signedIn.service).delayNextReply(kLinkPageList, std::chrono::milliseconds(500));
    page->loadShareListForPage(2); // answered last
    page->loadShareListForPage(3);
    // The late reply for page 2 must have come in as well before the checks, or they would show
    // nothing about dropping it.
    settle();
    EXPECT_EQ(page->currentPage(), 3);
    ASSERT_EQ(page->shareListData().size(), 5);
    // Page 3 starts at offset 40, and 44 - 40 = 4.
    EXPECT_EQ(titles().first(), QStringLiteral("文件04.txt"));
    EXPECT_TRUE(pagingButton(child<QWidget>(QStringLiteral("paginationView")), 3)->property("selected").toBool());
}

TEST_F(ShareLinkPageTest, RepliesAfterTheViewOrThePageWentAwayAreDropped)
{
    seed(3);
    open();
    // The window takes the view out and deletes it while the page is still held.
    standin::shareLinksStandin(signedIn.service).delayNextReply(kLinkPageList, std::chrono::milliseconds(200));
    // The refresh leaves a request on its way while the view is deleted, so its reply arrives at a
    // page whose widgets are gone.
    page->refreshButtonClicked();
    delete page->view();
    settle();
    EXPECT_EQ(page->shareListData().size(), 3); // the reply was handled without its table
    // The page itself goes first.
    standin::shareLinksStandin(signedIn.service).delayNextReply(kLinkPageList, std::chrono::milliseconds(200));
    page->refreshButtonClicked();
    // From here on page is empty, so what is left to check is that the reply does no harm and how
    // many requests the service saw.
    page.reset();
    settle();
    // One request from open() and one from each of the two refreshes.
    EXPECT_EQ(requestCount(kLinkPageList), 3);
}

TEST_F(ShareLinkPageTest, AClientErrorEmptiesTheTableOtherFailuresLeaveIt)
{
    seed(25);
    open();
    ASSERT_EQ(page->shareListData().size(), 20);
    // The cases share one page and run in order. The server error stands last because it empties
    // the table: the cases before it expect the 20 rows from open() to be still there.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        qsizetype rows;
    } cases[] = {
        {"refused", 200, R"({"state":false,"error":"系统繁忙"})", 20},
        {"not JSON", 200, "<html>busy</html>", 20},
        {"no state", 200, R"({"list":[]})", 20},
        {"server error", 500, "{}", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        // The reply is scripted before the refresh, because it has to be in place when the request
        // arrives.
        signedIn.tree->script(kLinkPageList, reply);
        page->refreshButtonClicked();
        settle();
        EXPECT_EQ(page->shareListData().size(), c.rows);
        // 25 links make two pages, and the page keeps that number even when the rows are cleared.
        EXPECT_EQ(page->totalPages(), 2); // the counters stay
        // The table's model is checked next to the page's own data, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(child<QTableView>(QStringLiteral("shareLinkTable"))->model()->rowCount(), int(c.rows));
    }
}

TEST_F(ShareLinkPageTest, WithoutAUserNothingIsSent)
{
    seed(3);
    // The user is removed before open(), which is where the first load would start. The links
    // seeded above make sure that the empty result does not come from an empty service.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    open();
    EXPECT_EQ(requestCount(kLinkPageList), 0);
    EXPECT_TRUE(page->shareListData().isEmpty());
}

TEST_F(ShareLinkPageTest, OddEntriesAreSkippedAndAnOddListStillCounts)
{
    open();
    standin::ScriptedReply reply;
    // Two of the four entries are objects and stay. The text and the number are skipped, while the
    // page number follows count: 45 links make 3 pages.
    reply.body = R"({"state":true,"list":[{"share_code":"a","share_title":"甲"},"x",3,{"share_code":"b","share_title":"乙"}],"count":45})";
    signedIn.tree->script(kLinkPageList, reply);
    page->refreshButtonClicked();
    settle();
    EXPECT_EQ(titles(), QStringList({"甲", "乙"}));
    EXPECT_EQ(page->totalPages(), 3);
    // The list is an object instead of an array. It gives no rows, yet count is still taken over,
    // so the bar stays visible under an empty table.
    reply.body = R"({"state":true,"list":{"share_code":"a"},"count":45})";
    signedIn.tree->script(kLinkPageList, reply);
    page->refreshButtonClicked();
    settle();
    EXPECT_TRUE(page->shareListData().isEmpty());
    EXPECT_EQ(page->totalPages(), 3);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("paginationView"))->isVisible());
}

TEST_F(ShareLinkPageTest, TheTableHasTenColumnsAndCellsAreRefilledCompletely)
{
    // The two links differ in almost every column, so that anything left over from one row would
    // show up when the same cell is filled for the other.
    seed(2, [this](int i, standin::ShareLink &l) {
        if (i == 0) { // shown second
            l.title = QStringLiteral("电影.1080p.mp4");
            l.receiveUserLimit = 5;
            l.accessUserIDs = {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")};
            l.expireTime = now - 3600; // expired
            l.skipLogin = true;
            l.skipLoginFlow = 2048;
            l.skipLoginFlowLimit = 1048576;
        } else {
            l.title = QStringLiteral("资料");
            l.fileCount = 0;
            l.folderCount = 1;
            l.offending = true;
            l.duration = -1;
            l.expireTime = 0;
        }
    });
    open();
    auto *table = child<QTableView>(QStringLiteral("shareLinkTable"));
    QHeaderView *header = table->horizontalHeader();
    ASSERT_EQ(header->count(), 10);
    const QStringList expectedTitles = {"文件名", "分享状态", "免登录下载状态", "接收次数", "免登录下载流量统计",
                                        "访问账号", "分享到期时间", "分享时间", "大小", "已接收次数"};
    // Widths of columns 1 to 9. The title column has no fixed width and is missing here, hence the
    // index i - 1 below.
    const QList<int> widths = {80, 100, 80, 130, 80, 140, 140, 80, 80};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->model()->headerData(i, Qt::Horizontal).toString(), expectedTitles.at(i));
        if (i > 0) {
            EXPECT_EQ(header->sectionSize(i), widths.at(i - 1));
        }
    }
    EXPECT_GE(header->sectionSize(0), 250); // the title column takes the spare width
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 60);

    // Expected content of one column for both rows. An empty second text means that the text is
    // not compared, as for the expiry, which depends on the clock. QColor() stands for a cell
    // without a colour of its own.
    struct Cell {
        const char *column;
        QString first, second; // rows 0 and 1
        QColor firstColor, secondColor;
    } cells[] = {
        {"status", "违规", "已过期", platform::ui::systemRedColor(), platform::ui::systemOrangeColor()},
        {"skipLogin", "未开启", "正常", platform::ui::secondaryLabelColor(), platform::ui::systemGreenColor()},
        {"receiveLimit", "无限制", "限5人", platform::ui::labelColor(), platform::ui::systemYellowColor()},
        {"accessUser", "不限制", "限3人", platform::ui::labelColor(), platform::ui::systemYellowColor()},
        {"expireTime", "永久", {}, platform::ui::systemGreenColor(), platform::ui::systemRedColor()},
        {"skipLoginFlow", "0 B", "2.00 KB/1.00 MB", QColor(), QColor()},
        {"size", "2.00 KB", "1.00 KB", QColor(), QColor()},
    };
    for (const Cell &c : cells) {
        SCOPED_TRACE(c.column);
        AFShareLinkCellView *first = page->tableViewForTableColumn(QString::fromLatin1(c.column), 0);
        ASSERT_NE(first, nullptr);
        // The first row must be checked before row 1 is requested: both calls return the same
        // view, and the second one overwrites its text and colour.
        EXPECT_EQ(first->text(), c.first);
        EXPECT_EQ(first->textColor(), c.firstColor);
        AFShareLinkCellView *second = page->tableViewForTableColumn(QString::fromLatin1(c.column), 1);
        EXPECT_EQ(second, first); // the same cell, refilled
        if (!c.second.isEmpty()) {
            EXPECT_EQ(second->text(), c.second);
        }
        EXPECT_EQ(second->textColor(), c.secondColor);
    }
    AFShareLinkCellView *title = page->tableViewForTableColumn(QStringLiteral("title"), 0);
    // The link holds one folder and no files, which gives the folder icon.
    EXPECT_EQ(title->iconName(), QStringLiteral("folder"));
    EXPECT_FALSE(title->image().isNull());
    title = page->tableViewForTableColumn(QStringLiteral("title"), 1);
    EXPECT_EQ(title->text(), QStringLiteral("电影.1080p.mp4"));
    // The icon follows the "1080p" in the title, not the mp4 extension.
    EXPECT_EQ(title->iconName(), QStringLiteral("1080p"));
    // Two links fill rows 0 and 1, so row 2 must give null and not the cell as it was last filled.
    EXPECT_EQ(page->tableViewForTableColumn(QStringLiteral("title"), 2), nullptr); // beyond the rows
}

} // namespace
