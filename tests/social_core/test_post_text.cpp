// The older feed's widget-free parts: the author line, the markup stripper, the title and text
// rules, the three views' cuts and heights, the paging state and the like and star answers.
#include "social/core/AFZadididLegend.h"
#include "social/core/AFZadididPagingState.h"
#include "social/core/AFZadididPostText.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Serves both as the parse time of the posts and as the current time of the calls, so no result
// here depends on the real clock.
const QDateTime kNow = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

// Passes kNow as the parse time, which makes a post without a creation time exactly zero seconds
// old at kNow.
AFZadididLegend textLegendOf(const char *json) { return AFZadididLegend(QJsonDocument::fromJson(json).object(), kNow); }

// A measurer that answers a fixed height and remembers the width it was asked for.
struct FakeMeasurer {
    double height = 0;
    // Points at a variable of the caller, so the width can be read after the call even if the
    // measurer was copied on the way. It may be null when the width is of no interest; otherwise
    // the variable must outlive the call.
    double *askedWidth = nullptr;
    // Can be const although it reports a width, because it writes through the pointer and leaves
    // its own members alone. A second call would overwrite the first width.
    double operator()(const QString &, double width) const
    {
        if (askedWidth)
            *askedWidth = width;
        return height;
    }
};

// The name is followed by the gender sign, the mark3 badge, the manager sign and the edit note;
// then come the time, the place and the counts, each set off by a dot. Parts without a value
// vanish together with their dot.
TEST(ZadididPostText, AuthorLine)
{
    // The mark3 rows sit on both sides of each step: 0 has no badge, 1 and 99 the star, 100 and
    // 999 the diamond, 1000 the crown. The saved mark belongs to the counts, so a starred post
    // without likes or comments shows nothing for it.
    const struct {
        const char *name;
        const char *post;
        const char *line;
    } cases[] = {
        {"male", R"({"gender": "1", "user": {"uname": "A"}, "time": "t"})", "A ♂ · t"},
        {"female", R"({"gender": "0", "user": {"uname": "A"}, "time": "t"})", "A ♀ · t"},
        {"gender -1", R"({"gender": "-1", "user": {"uname": "A"}, "time": "t"})", "A · t"},
        {"mark3 0", R"({"mark3": 0, "user": {"uname": "A"}, "time": "t"})", "A · t"},
        {"mark3 1", R"({"mark3": 1, "user": {"uname": "A"}, "time": "t"})", "A ⭐ · t"},
        {"mark3 99", R"({"mark3": 99, "user": {"uname": "A"}, "time": "t"})", "A ⭐ · t"},
        {"mark3 100", R"({"mark3": 100, "user": {"uname": "A"}, "time": "t"})", "A 💎 · t"},
        {"mark3 999", R"({"mark3": 999, "user": {"uname": "A"}, "time": "t"})", "A 💎 · t"},
        {"mark3 1000", R"({"mark3": 1000, "user": {"uname": "A"}, "time": "t"})", "A 👑 · t"},
        {"manager and edited", R"({"gender": "1", "mark3": 5, "is_manager": 1, "user": {"uname": "A"}, "is_edit": 1, "time": "t"})",
         "A ♂ ⭐ 🔧 (已编辑) · t"},
        {"a place", R"({"user": {"uname": "A"}, "time": "t", "elements": [{"type": 6, "data": {"location": "西湖"}}]})",
         "A · t · 📍西湖"},
        {"3 likes with a star", R"({"user": {"uname": "A"}, "time": "t", "like_count": 3, "is_star": 1})",
         "A · t · 👍 3 ⭐ 已收藏"},
        {"likes and comments", R"({"user": {"uname": "A"}, "time": "t", "like_count": 2, "reply_count": 4})",
         "A · t · 👍 2 💬 4"},
        {"a star without counts", R"({"user": {"uname": "A"}, "time": "t", "is_star": 1})", "A · t"},
        {"violation", R"({"user": {"uname": "A"}, "time": "t", "like_count": 1, "is_violation": 1})", "A · t · 👍 1 ⚠️违规"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFZadididLegend legend = textLegendOf(c.post);
        EXPECT_EQ(AFZadididPostText::authorLine(legend, kNow), QString::fromUtf8(c.line));
    }
    // A post built without the reader has no creation time at all, so the line has to supply the
    // 刚刚 itself.
    AFZadididLegend timeless;
    timeless.setUserName(QStringLiteral("B"));
    EXPECT_EQ(AFZadididPostText::authorLine(timeless, kNow), QStringLiteral("B · 刚刚"));
}

// The order matters: were entities decoded first, "&lt;b&gt;" would turn into a tag and be
// stripped, but here it must survive as visible text. A single decoding pass turns "&amp;lt;" into
// "&lt;" and stops. Tags vanish in any letter case without leaving a space, and &copy; is left as
// it stands.
TEST(ZadididPostText, StripsMarkupThenDecodesEntitiesOnce)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"<p>a&nbsp;b</p>", "a b"},
        {"x &lt; y", "x < y"},
        {"&amp;lt;", "&lt;"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"<DIV class=\"x\">one<BR/>two</div>", "onetwo"},
        {"say &quot;hi&quot; &copy;", "say \"hi\" &copy;"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AFZadididPostText::stripHTML(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// The title comes from subjects, then from the first tag, then from a fixed text, and an empty
// subjects counts as missing. The text is list_content with its markup removed where the post has
// one. Hash tags stay in the text even when the title is made from a tag.
TEST(ZadididPostText, TitleAndTextRules)
{
    const struct {
        const char *name;
        const char *post;
        const char *title;
        const char *text;
    } cases[] = {
        {"subjects", R"({"subjects": "旅行", "content": "#a# 走", "tags": ["a"]})", "#旅行#", "#a# 走"},
        {"first tag", R"({"subjects": "", "tags": ["a", "b"], "content": "c"})", "#a#", "c"},
        {"neither", R"({"content": "c"})", "江湖传说", "c"},
        {"list content stripped", R"({"content": "raw", "list_content": "<p>x &lt; y</p>"})", "江湖传说", "x < y"},
        {"empty content stays empty", R"({"content": ""})", "江湖传说", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFZadididLegend legend = textLegendOf(c.post);
        EXPECT_EQ(AFZadididPostText::simpleTitle(legend), QString::fromUtf8(c.title));
        EXPECT_EQ(AFZadididPostText::simpleText(legend), QString::fromUtf8(c.text));
    }
}

// The simple and table views cut at 200 units and the collection view at 150. With 199 letters
// before it, the emoji lies across the 200 limit, so 199 units remain. With 149 letters before it,
// the text is 151 units long: whole in the first two views, cut to 149 in the third.
TEST(ZadididPostText, CutsByViewNeverInsideAPair)
{
    const QString emoji = QStringLiteral("😀");
    const struct {
        const char *name;
        QString content;
        qsizetype simpleAndTable; // units kept before "..."; -1 whole
        qsizetype collection;
    } cases[] = {
        {"150", QString(150, QLatin1Char('a')), -1, -1},
        {"151", QString(151, QLatin1Char('a')), -1, 150},
        {"200", QString(200, QLatin1Char('a')), -1, 150},
        {"201", QString(201, QLatin1Char('a')), 200, 150},
        {"emoji across 200", QString(199, QLatin1Char('a')) + emoji + QStringLiteral("b"), 199, 150},
        {"emoji across 150", QString(149, QLatin1Char('a')) + emoji, -1, 149},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFZadididLegend legend;
        legend.setContent(c.content);
        // Builds the expected text from the number of kept units. A plain left() is enough because
        // no number in the table falls inside the emoji.
        const auto expected = [&](qsizetype kept) {
            return kept < 0 ? c.content : c.content.left(kept) + QStringLiteral("...");
        };
        EXPECT_EQ(AFZadididPostText::simpleText(legend), expected(c.simpleAndTable));
        EXPECT_EQ(AFZadididPostText::tableCellText(legend), expected(c.simpleAndTable));
        EXPECT_EQ(AFZadididPostText::collectionText(legend), expected(c.collection));
    }
    // The table and collection views fill an empty post with a notice, each with its own wording,
    // whereas simpleText() leaves it empty.
    AFZadididLegend empty;
    EXPECT_EQ(AFZadididPostText::tableCellText(empty), QStringLiteral("[此传说暂无内容]"));
    EXPECT_EQ(AFZadididPostText::collectionText(empty), QStringLiteral("此传说暂无内容"));
    // Without an id the title simply ends at the hash sign.
    EXPECT_EQ(AFZadididPostText::collectionTitle(empty), QStringLiteral("传说 #"));
    empty.setLegendId(QStringLiteral("42"));
    EXPECT_EQ(AFZadididPostText::collectionTitle(empty), QStringLiteral("传说 #42"));
    // The post brings its own time text, so the line shows it unchanged instead of working out an
    // age from kNow.
    const AFZadididLegend timed = textLegendOf(R"({"user": {"uname": "A"}, "time": "3分钟前"})");
    EXPECT_EQ(AFZadididPostText::collectionUserLine(timed, kNow), QStringLiteral("A · 3分钟前"));
}

// The expected heights fit 105 plus the text height rounded up and held between 20 and 160. So 17
// counts as 20 and gives 125, 39.2 counts as 40 and gives 145, and 900 counts as 160 and gives
// 265. Empty text gets the smallest height.
TEST(ZadididPostText, SimpleCellHeights)
{
    const struct {
        const char *name;
        QString content;
        double measured;
        // Text is measured 50 narrower than the cell, 550 for 600. Cells of 40 and 50 leave no
        // room after that, so 700 is used in place of a zero or negative width.
        double width;
        double height;
        double measureWidth; // -1: not measured
    } cases[] = {
        {"empty", QString(), 999, 600, 125, -1},
        {"one line of 17", QStringLiteral("x"), 17, 600, 125, 550},
        {"40 high", QStringLiteral("x"), 39.2, 600, 145, 550},
        {"too tall", QStringLiteral("x"), 900, 600, 265, 550},
        {"width 40", QStringLiteral("x"), 17, 40, 125, 700},
        {"width 50", QStringLiteral("x"), 17, 50, 125, 700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFZadididLegend legend;
        legend.setContent(c.content);
        // No real width is negative, so -1 still being there afterwards proves that empty text was
        // not measured.
        double asked = -1;
        EXPECT_EQ(AFZadididPostText::simpleCellHeight(legend, c.width, FakeMeasurer{c.measured, &asked}), c.height);
        EXPECT_EQ(asked, c.measureWidth);
    }
}

// Every row measures 17, so the differences come from the other blocks: text alone takes 137, a
// row of tags adds 30 and the four pictures add 110, which makes 277 with both.
TEST(ZadididPostText, RichCellHeights)
{
    const struct {
        const char *name;
        const char *post;
        double height;
    } cases[] = {
        {"text only", R"({"content": "x"})", 137},
        {"pictures and tags", R"({"content": "#a# x", "pic": [{"url": "http://p/1"}, {"url": "http://p/2"}, {"url": "http://p/3"}, {"url": "http://p/4"}]})", 277},
        {"tags only", R"({"content": "#a# #b#"})", 167},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double asked = -1;
        const AFZadididLegend legend = textLegendOf(c.post);
        EXPECT_EQ(AFZadididPostText::richCellHeight(legend, 500, FakeMeasurer{17, &asked}), c.height);
        // The text width is 30 less than the 500 of the cell, not 50 less as in the simple cell.
        EXPECT_EQ(asked, 470);
    }
}

// Makes ids that count down, as a page from newest to oldest would: ids(100, 20) runs from 100 to
// 81. A count of zero gives an empty page.
QStringList ids(int from, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(from - i);
    return list;
}

// A first page needs 20 posts for paging to go on, a further page 10. The cursor is the last id
// that arrived: ten posts from 80 leave 71, and nine leave 72. An empty further page keeps the old
// cursor 81 but still ends paging.
TEST(ZadididPagingState, PagesDecidePaging)
{
    const struct {
        const char *name;
        int first;
        int more; // -1: no further page
        bool hasMore;
        const char *cursor;
    } cases[] = {
        {"20", 20, -1, true, "81"},
        {"19", 19, -1, false, "82"},
        {"0", 0, -1, false, ""},
        {"20 then 10", 20, 10, true, "71"},
        {"20 then 9", 20, 9, false, "72"},
        {"20 then empty", 20, 0, false, "81"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFZadididPagingState state;
        const auto first = state.beginFirstPage(false);
        ASSERT_TRUE(first);
        EXPECT_TRUE(state.isLoading());
        EXPECT_FALSE(state.beginFirstPage(false)); // one first page at a time
        // A further page is refused too while the first one is on its way.
        EXPECT_FALSE(state.beginMorePage());
        // The reply is accepted before its ids are handed over. This step ends the loading state
        // and tells whether the page is still wanted.
        ASSERT_TRUE(state.accept(*first));
        state.firstPageArrived(ids(100, c.first));
        if (c.more >= 0) {
            // With 20 rows the trigger is row 17, and the first page was full, so both conditions
            // for a further page are met.
            ASSERT_TRUE(state.shouldLoadMore(20, 17));
            const auto more = state.beginMorePage();
            ASSERT_TRUE(more);
            // Starting the request does not move the cursor; it still names the last post of the
            // first page.
            EXPECT_EQ(state.maxTid(), QStringLiteral("81"));
            ASSERT_TRUE(state.accept(*more));
            state.morePageArrived(ids(80, c.more));
        }
        EXPECT_EQ(state.hasMoreData(), c.hasMore);
        EXPECT_EQ(state.maxTid(), QString::fromUtf8(c.cursor));
    }
}

TEST(ZadididPagingState, RowThreeFromTheEndAndRefresh)
{
    AFZadididPagingState state;
    ASSERT_TRUE(state.accept(*state.beginFirstPage(false)));
    state.firstPageArrived(ids(100, 20));
    for (qsizetype row : {16, 17, 18}) {
        SCOPED_TRACE(row);
        // The row must match exactly: 20 less 3 is 17, and neither the row before nor the one
        // after asks for a page.
        EXPECT_EQ(state.shouldLoadMore(20, row), row == 17);
    }

    // "刷新" during a further page: that page is dropped, the first page loads.
    const auto more = state.beginMorePage();
    ASSERT_TRUE(more);
    // Unlike beginFirstPage(false), a refresh starts although a load is running. It clears the
    // cursor and makes the earlier request stale.
    const auto refresh = state.refresh();
    ASSERT_TRUE(refresh);
    EXPECT_TRUE(state.maxTid().isEmpty());
    EXPECT_FALSE(state.accept(*more));
    // The refused page must not end the loading state, since the refresh is still waiting for its
    // answer.
    EXPECT_TRUE(state.isLoading());
    // And during a first page, the later one wins.
    const auto again = state.refresh();
    EXPECT_FALSE(state.accept(*refresh));
    ASSERT_TRUE(state.accept(*again));
    EXPECT_FALSE(state.isLoading());

    // A further page never starts without a cursor or after paging ended.
    AFZadididPagingState fresh;
    EXPECT_FALSE(fresh.beginMorePage());
    ASSERT_TRUE(fresh.accept(*fresh.beginFirstPage(false)));
    fresh.firstPageArrived(ids(10, 5));
    // Row 2 of 5 is the trigger row, yet the answer is false because a first page of five posts
    // has ended paging.
    EXPECT_FALSE(fresh.shouldLoadMore(5, 2));
    // The cursor is set by now, to 6, so it is the end of paging that refuses the request and not
    // a missing cursor.
    EXPECT_FALSE(fresh.beginMorePage());
}

// The post takes the state that was asked for and does not toggle, so a repeated answer does no
// harm: a second "like" on a liked post leaves the count at 4. A refused request changes neither
// the flag nor the count.
TEST(ZadididPostActions, TheStateAskedForAndTheCountOnlyOnAChange)
{
    const struct {
        const char *name;
        bool liked;
        qint64 count;
        bool requested;
        bool success;
        bool likedAfter;
        qint64 countAfter;
    } cases[] = {
        {"like", false, 3, true, true, true, 4},
        {"unlike", true, 5, false, true, false, 4},
        {"refused unlike", true, 5, false, false, true, 5},
        {"second like answer", true, 4, true, true, true, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFZadididLegend legend;
        legend.setIsLiked(c.liked);
        legend.setLikeCount(c.count);
        AFZadididPostActions::applyLike(legend, c.requested, c.success);
        EXPECT_EQ(legend.isLiked(), c.likedAfter);
        EXPECT_EQ(legend.likeCount(), c.countAfter);
    }
    AFZadididLegend starred;
    // The result tells whether the post changed. A refused request gives false, the first success
    // true, and the same success again false, with the star still set.
    EXPECT_FALSE(AFZadididPostActions::applyStar(starred, true, false));
    EXPECT_FALSE(starred.isStarred());
    EXPECT_TRUE(AFZadididPostActions::applyStar(starred, true, true));
    EXPECT_FALSE(AFZadididPostActions::applyStar(starred, true, true));
    EXPECT_TRUE(starred.isStarred());
}

} // namespace
