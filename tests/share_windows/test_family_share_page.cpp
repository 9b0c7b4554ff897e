// The family share page: its tabs, what each tab asks the stand-in, the rows and cells it shows,
// the empty label for each failure, and its look.
#include "tests/share_windows/family_share_page_fixture.h"

#include "app/AFDataCenter.h"
#include "platform/ui/colors.h"
#include "platform/ui/table_view.h"
#include "share/windows/AFFamilyShareTabButton.h"
#include "tests/support/screenshot.h"
#include "ui/AFIconManager.h"

#include <QUrlQuery>

namespace sharetest {
namespace {

// Every request count, scripted reply and delay in these tests is keyed on this one path,
// whichever tab is asking.
const QString kPageList = QStringLiteral("/usershare/list");

// Seeds one share of the user's own and two from a member, so that each type has a list of its
// own: two names for "others", one for "mine", three for "all". A tab that asked for the wrong
// type would therefore show the wrong names as well.
TEST_F(FamilySharePageTest, EachTabAsksForItsTypeAndShowsWhatTheServiceReturns)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    shareMemberFolder(QStringLiteral("家庭视频"), 3);
    shareMemberFile(QStringLiteral("菜谱.pdf"));
    open();
    struct Case {
        int tab;
        QString type;
        QStringList names;
    };
    // The page opens on tab 0, so that case stands last. Each click then moves to a different tab,
    // and the names expected before the first click can be taken from cases.last().
    const QList<Case> cases = {
        {1, "others", {"家庭视频", "菜谱.pdf"}},
        {2, "mine", {"我的相册"}},
        {0, "all", {"我的相册", "家庭视频", "菜谱.pdf"}},
    };
    EXPECT_EQ(shownNames(), cases.last().names);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        clickTab(c.tab);
        settle();
        // Requests of the earlier tabs are still in this list, so only the last one is looked at.
        // Had the click sent nothing, the last type would be the previous tab's and the check
        // below would fail.
        const auto requests = signedIn.requests(kPageList);
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().query.queryItemValue(QStringLiteral("type")), c.type);
        EXPECT_EQ(requests.last().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
        EXPECT_EQ(requests.last().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
        EXPECT_EQ(page->currentTabType(), c.tab);
        EXPECT_EQ(shownNames(), c.names);
        for (int other = 0; other < 3; ++other) {
            auto *button = page->view()->findChild<AFFamilyShareTabButton *>(QStringLiteral("familyShareTab_%1").arg(other));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->isSelected(), other == c.tab);
            auto *line = button->findChild<QWidget *>(QStringLiteral("tabBottomLine"));
            ASSERT_NE(line, nullptr);
            // isVisibleTo asks whether the line would show if its button did, so the answer does
            // not depend on the button itself being on screen.
            EXPECT_EQ(line->isVisibleTo(button), other == c.tab);
            EXPECT_EQ(button->palette().color(QPalette::ButtonText),
                      other == c.tab ? platform::ui::systemBlueColor() : platform::ui::labelColor());
        }
    }
}

TEST_F(FamilySharePageTest, CellsShowNameSharerCountSizeAndJoinTime)
{
    shareOwnFolder(QStringLiteral("我的相册"), 2);
    shareMemberFile(QStringLiteral("movie.mkv"), 1536);
    open();
    // Rows are looked up by name, so the cases do not rest on the order of the list. Both must be
    // found before they serve as row numbers below.
    const qint64 folder = rowOf(QStringLiteral("我的相册"));
    const qint64 file = rowOf(QStringLiteral("movie.mkv"));
    ASSERT_GE(folder, 0);
    ASSERT_GE(file, 0);
    struct Case {
        qint64 row;
        QString column, text;
    };
    // Formatted here from the same seconds in local time, so that the expected text is right in
    // whatever time zone the test runs.
    const QString joined = QDateTime::fromSecsSinceEpoch(kJoinTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The member's file of 1536 bytes reads 1.50 KB, since 1536 / 1024 = 1.5. A file has no count
    // of its own and shows "--", where the folder shows 2.
    for (const Case &c : QList<Case>{{folder, "creator", "演示用户"},
                                     {folder, "count", "2"},
                                     {folder, "size", "1.95 KB"},
                                     {folder, "time", joined},
                                     {file, "name", "movie.mkv"},
                                     {file, "creator", "小明"},
                                     {file, "count", "--"},
                                     {file, "size", "1.50 KB"}}) {
        SCOPED_TRACE((c.column + QLatin1Char(' ') + QString::number(c.row)).toStdString());
        EXPECT_EQ(cellText(c.row, c.column), c.text);
    }
}

TEST_F(FamilySharePageTest, IconsComeFromTheFileTypeAndPNGWhenForced)
{
    shareOwnFolder(QStringLiteral("资料"), 1);
    shareMemberFile(QStringLiteral("movie.mkv"));
    shareMemberFile(QStringLiteral("README"));
    shareMemberFile(QStringLiteral("data.zzqx"));
    struct Case {
        bool forcePNG;
        QString name, iconFile;
    };
    // README has no extension and data.zzqx has one without an icon; both fall back to the same
    // unknown icon. Forcing PNG changes the ending but not the choice, so mkv.svg becomes mkv.png.
    const QList<Case> cases = {
        {false, "资料", "folder.svg"}, {false, "movie.mkv", "mkv.svg"},  {false, "README", "unknow.svg"}, {false, "data.zzqx", "unknow.svg"},
        {true, "资料", "folder.png"},  {true, "movie.mkv", "mkv.png"},   {true, "README", "unknow.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.name + (c.forcePNG ? QStringLiteral(" png") : QString())).toStdString());
        // Set before open(), so that the page and its cells are built with the switch already in
        // place.
        AFIconManager::setForceUsePNG(c.forcePNG);
        open();
        auto *table = page->view()->findChild<platform::ui::TableView *>(QStringLiteral("familyShareTable"));
        ASSERT_NE(table, nullptr);
        QWidget *cell = table->cellView(rowOf(c.name), QStringLiteral("name"));
        ASSERT_NE(cell, nullptr);
        auto *icon = cell->findChild<QLabel *>(QStringLiteral("cellIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        // A pixmap does not tell which file it was drawn from, so the label's iconName property is
        // read instead. Only the ending is compared, which leaves the folder in front of it free.
        EXPECT_TRUE(icon->property("iconName").toString().endsWith(c.iconFile)) << icon->property("iconName").toString().toStdString();
    }
    // The switch belongs to the class and not to a page, so it would stay on for later tests in
    // the same process.
    AFIconManager::setForceUsePNG(false);
}

TEST_F(FamilySharePageTest, FailuresAndEmptyListsShowTheirLabel)
{
    struct Case {
        const char *name;
        QByteArray scripted; // empty: the stand-in's own answer
        bool signedOut;
        QString label;
        bool requested;
    };
    const QList<Case> cases = {
        {"signed out", {}, true, "请先登录", false},
        {"not JSON", "<html>busy</html>", false, "数据解析失败", true},
        {"refused with error", R"({"state": false, "error": "家庭不存在"})", false, "家庭不存在", true},
        {"refused without error", R"({"state": false})", false, "加载失败", true},
        {"empty", {}, false, "暂无共享内容", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count below would include the requests of the cases before it.
        signedIn.service.clearRequests();
        if (!c.scripted.isEmpty()) {
            standin::ScriptedReply reply;
            reply.body = c.scripted;
            signedIn.tree->script(kPageList, reply);
        }
        // Kept so that the same user can be put back right after open(); otherwise the cases that
        // follow the signed-out one would run signed out too and send nothing.
        const auto user = AFDataCenter::sharedDataCenter()->currentUser();
        if (c.signedOut)
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
        open();
        AFDataCenter::sharedDataCenter()->setCurrentUser(user);
        // Signed out, the page settles on its label without asking the service at all. In the
        // other cases it asks once and does not try again after a bad reply.
        EXPECT_EQ(requestCount(kPageList), c.requested ? 1 : 0);
        EXPECT_TRUE(emptyLabelShown());
        EXPECT_EQ(emptyLabelText(), c.label);
        EXPECT_FALSE(page->isLoading());
        EXPECT_FALSE(page->view()->findChild<QWidget *>(QStringLiteral("familyShareTable"))->isVisibleTo(page->view()));
    }
}

TEST_F(FamilySharePageTest, TwentyFiveSharesShowTheFirstTwentyAndAskNoMore)
{
    // The number is padded to two digits, giving 文件00.txt to 文件24.txt.
    for (int i = 0; i < 25; ++i)
        shareMemberFile(QStringLiteral("文件%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    open();
    EXPECT_EQ(requestCount(kPageList), 1);
    EXPECT_EQ(page->currentItems().size(), 20);
    // The offset moves on by the rows received, so after the first 20 it is also the offset the
    // next request has to carry.
    EXPECT_EQ(page->currentOffset(), 20);
    EXPECT_TRUE(page->hasMore());
    EXPECT_FALSE(emptyLabelShown());
    EXPECT_EQ(shownNames().first(), QStringLiteral("文件00.txt"));
    // The page asks for the rest only when told to (after an ended share).
    page->loadData();
    settle();
    EXPECT_EQ(page->currentItems().size(), 25);
    EXPECT_EQ(signedIn.requests(kPageList).last().query.queryItemValue(QStringLiteral("offset")), QStringLiteral("20"));
    // The second page brings 5 rows, 20 + 5 = 25, and with that the page knows it has reached the
    // end.
    EXPECT_FALSE(page->hasMore());
    // With nothing more to fetch, loadData() sends no request, so the count stays at two: offset 0
    // and offset 20.
    page->loadData();
    settle();
    EXPECT_EQ(requestCount(kPageList), 2);
}

TEST_F(FamilySharePageTest, ATabClickDuringADelayedReplyShowsOnlyTheNewTab)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    shareMemberFolder(QStringLiteral("家庭视频"), 1);
    family->delayNextReply(kPageList, std::chrono::milliseconds(400));
    // Built by hand and not through open(), because the click has to come while the first request
    // is still waiting, as isLoading() confirms.
    page.reset(AFFamilyShareViewController::familyShareViewController());
    page->view()->resize(900, 600);
    page->view()->show();
    ASSERT_TRUE(page->isLoading());
    clickTab(2);
    settle();
    // Outlasts the 400 ms delay, so the late reply for "all" has been sent by now. If the page
    // took it, both names would be shown under tab 2.
    tests::spinFor(std::chrono::milliseconds(450));
    settle();
    EXPECT_EQ(page->currentTabType(), 2);
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("我的相册")});
    const auto requests = signedIn.requests(kPageList);
    QStringList types;
    for (const auto &request : requests)
        types << request.query.queryItemValue(QStringLiteral("type"));
    // Sorted because the point is which requests were sent, not the order in which the service
    // noted them.
    types.sort();
    EXPECT_EQ(types, (QStringList{"all", "mine"})); // the delayed first one, and the new tab's at once
    EXPECT_FALSE(page->isLoading());
}

TEST_F(FamilySharePageTest, Screenshot)
{
    shareOwnFolder(QStringLiteral("我的相册"), 4);
    shareMemberFolder(QStringLiteral("家庭视频"), 3);
    shareMemberFile(QStringLiteral("movie.mkv"), 734003200);
    shareMemberFile(QStringLiteral("song.mp3"), 5242880);
    shareMemberFile(QStringLiteral("菜谱.pdf"), 204800);
    open();
    clickTab(1);
    settle();
    // Four of the five shares come from the member. The user's own folder does not belong under
    // this tab, which asks for "others".
    ASSERT_EQ(page->currentItems().size(), 4);
    tests::screenshot(page->view(), QStringLiteral("family_share_page"));
    signedIn.service.clearRequests();
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    open();
    tests::screenshot(page->view(), QStringLiteral("family_share_page_signed_out"));
    EXPECT_EQ(emptyLabelText(), QStringLiteral("请先登录"));
}

} // namespace
} // namespace sharetest
