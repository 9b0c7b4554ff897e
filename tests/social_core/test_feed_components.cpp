// The feed's widget-free parts: the card's text, pictures and height, the recommendation rules
// with a seeded source, and the page's tab, load and like state.
#include "social/core/AFRecommendUser.h"
#include "social/core/AFZadididCardLayout.h"
#include "social/core/AFZadididFeedState.h"
#include "social/core/AFZadididLegend.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Takes the JSON root as an object. Text that is not an object would give an empty one, and its
// case would then run as a post without fields, so each literal must be a valid object.
AFZadididLegend legendOf(const char *json) { return AFZadididLegend(QJsonDocument::fromJson(json).object()); }

// Sets the text through the setter, so a string of exact length reaches the layout without going
// through the post reader and its fallbacks.
AFZadididLegend legendWithContent(const QString &content)
{
    AFZadididLegend legend;
    legend.setContent(content);
    return legend;
}

// The expected heights fit 128 plus the text height, plus 128 for a picture element, with a floor
// of 150. So 40 high text gives 168, the same text with a type-2 element gives 296, and a picture
// element without text gives 256. The room depends on the element and not on a usable address:
// type-1 data of 5 still takes it.
TEST(ZadididCardLayout, HeightWithAFakeMeasurer)
{
    const struct {
        const char *name;
        const char *post;
        // The 999 in the rows without text is a trap: if empty text were measured and added, the
        // height would be far above 150 or 256.
        double measured; // what the fake measurer answers for any text
        double height;
    } cases[] = {
        {"empty text", R"({})", 999, 150},
        {"20.2 high", R"({"content": "x"})", 20.2, 150},
        {"40 high", R"({"content": "x"})", 40, 168},
        {"empty with a picture element", R"({"elements": [{"type": 1, "data": "http://p/1.png"}]})", 999, 256},
        {"type-1 data not text", R"({"elements": [{"type": 1, "data": 5}]})", 999, 256},
        {"type-2 list and text", R"({"content": "x", "elements": [{"type": 2, "data": []}]})", 40, 296},
        {"only a location", R"({"content": "x", "elements": [{"type": 6, "data": {}}]})", 40, 168},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Collects the widths in a list and not in one variable, so a second measuring call with
        // another width would be noticed too.
        QList<double> widths;
        const auto measure = [&](const QString &, double width) {
            widths << width;
            return c.measured;
        };
        EXPECT_DOUBLE_EQ(AFZadididCardLayout::heightForLegend(legendOf(c.post), 680, measure), c.height);
        // Text gets 632 of the 680 wide card. The loop passes without a check when the measurer
        // was not called, as may happen for empty text.
        for (double w : widths)
            EXPECT_DOUBLE_EQ(w, 680 - 48);
    }
}

TEST(ZadididCardLayout, TextIsCutAt300UnitsNeverInsideAPair)
{
    // The emoji takes two UTF-16 units. After 299 letters it fills units 300 and 301, so a cut at
    // 300 would leave half of it; the whole emoji goes and 299 letters stay. After 298 letters it
    // ends exactly at 300 and is kept.
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        const char *name;
        QString content;
        QString shown;
    } cases[] = {
        {"300", QString(300, QLatin1Char('a')), QString(300, QLatin1Char('a'))},
        {"301", QString(301, QLatin1Char('a')), QString(300, QLatin1Char('a')) + QStringLiteral("...")},
        {"emoji across 300", QString(299, QLatin1Char('a')) + emoji + QStringLiteral("b"), QString(299, QLatin1Char('a')) + QStringLiteral("...")},
        {"emoji ending at 300", QString(298, QLatin1Char('a')) + emoji + QStringLiteral("b"), QString(298, QLatin1Char('a')) + emoji + QStringLiteral("...")},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = AFZadididCardLayout::displayText(legendWithContent(c.content));
        EXPECT_EQ(shown, c.shown);
        // The height measures the text as shown.
        QString measured;
        // Width 500 and height 10 are arbitrary, since the interest is in the text handed over.
        // Were the uncut content measured, a long post would get a card taller than its visible
        // text. For empty content `measured` stays empty even if no call comes.
        AFZadididCardLayout::heightForLegend(legendWithContent(c.content), 500, [&](const QString &t, double) {
            measured = t;
            return 10.0;
        });
        EXPECT_EQ(measured, c.shown);
    }
}

// A type-1 element carries one address and a type-2 element a list of them, and the result follows
// the order of the elements. Entries that are not text, elements without a type and a type-2 value
// that is not a list are passed over without stopping the rest.
TEST(ZadididCardLayout, PictureAddressesFromTypeOneAndTwo)
{
    const struct {
        const char *elements;
        QStringList addresses;
    } cases[] = {
        {R"([{"type": 2, "data": [5, "http://a/1", "http://a/2"]}])", {"http://a/1", "http://a/2"}},
        {R"([{"type": 1, "data": "http://a/0"}, {"type": 0, "data": "text"}, {"type": 2, "data": ["http://a/1"]}])", {"http://a/0", "http://a/1"}},
        {R"([{"type": 1, "data": 7}, {"data": "http://no-type"}, {"type": 2, "data": "not a list"}])", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elements);
        // The literals have a list as their root, so array() is needed here; object() would give
        // an empty result.
        EXPECT_EQ(AFZadididCardLayout::pictureAddresses(QJsonDocument::fromJson(c.elements).array()), c.addresses);
    }
}

// A positive count replaces the word after the icon. The like title is tried with zero and the
// comment title with -1, so neither may show as a number.
TEST(ZadididCardLayout, ButtonTitles)
{
    EXPECT_EQ(AFZadididCardLayout::likeTitle(0), QStringLiteral("👍 赞"));
    EXPECT_EQ(AFZadididCardLayout::likeTitle(5), QStringLiteral("👍 5"));
    EXPECT_EQ(AFZadididCardLayout::commentTitle(-1), QStringLiteral("💬 评论"));
    EXPECT_EQ(AFZadididCardLayout::commentTitle(12), QStringLiteral("💬 12"));
}

// A seeded source: the same draws on every run.
AFRecommendSelection::RandomSource seeded(quint32 seed)
{
    // The generator is held by pointer because drawing changes it while the lambda's captures are
    // const. Copies of the returned source also share it, so they continue one sequence and do not
    // each restart it.
    auto generator = std::make_shared<QRandomGenerator>(seed);
    // The source's range includes both ends, but bounded() leaves out its upper one. A request for
    // 0 to 9999 therefore becomes bounded(0, 10000).
    return [generator](qint64 low, qint64 high) { return generator->bounded(low, high + 1); };
}

// Reduces the rows to their ids in row order, so one comparison checks both who was chosen and
// where they stand.
QStringList idsOf(const AFRecommendUserList &users)
{
    QStringList ids;
    for (const auto &u : users)
        ids << u->userId();
    return ids;
}

// Checks the order rules of a row list made from `all`.
void expectOrderRules(const AFRecommendUserList &rows, const AFRecommendUserList &all, bool withAuthor)
{
    // Covers the whole list, so a user who qualifies as author, hot and newcomer at once must
    // still take a single row.
    QSet<QString> seen;
    for (const auto &row : rows) {
        EXPECT_FALSE(seen.contains(row->userId())) << "repeated " << row->userId().toStdString();
        seen.insert(row->userId());
    }
    // The author, when there is one, fills row 0 and moves the hot group down by one.
    const qsizetype first = withAuthor ? 1 : 0;
    // Guards the index reads below. A failure here returns from this helper and not from the test
    // that called it.
    ASSERT_GE(rows.size(), first + 6);
    // The six hot users: the six most-liked of the others.
    AFRecommendUserList others;
    // Users are compared by pointer, so `all` must be the very list the rows were made from. An
    // equal list from a second sampling would not match.
    for (const auto &u : all) {
        if (!withAuthor || u != rows.first())
            others << u;
    }
    // Stable sorting keeps list order among equal like counts, which is the tie rule that
    // EqualCountsKeepListOrder expects of the selection.
    std::stable_sort(others.begin(), others.end(), [](const auto &a, const auto &b) { return a->likeCount() > b->likeCount(); });
    for (qsizetype i = 0; i < 6; ++i) {
        EXPECT_EQ(rows.at(first + i), others.at(i)) << i;
        EXPECT_EQ(rows.at(first + i)->recommendType(), AFRecommendUser::Hot);
    }
    // Then newcomers (at most 999 followers, most likes first), at most three, then hot users.
    qsizetype i = first + 6;
    qint64 lastLikes = std::numeric_limits<qint64>::max();
    int newcomers = 0;
    // Leaves `i` at the first row after the newcomers. With no newcomers it stays at the seventh
    // row of the group order and the last loop takes over from there.
    while (i < rows.size() && rows.at(i)->recommendType() == AFRecommendUser::Newcomer) {
        EXPECT_LE(rows.at(i)->fansCount(), 999);
        EXPECT_LE(rows.at(i)->likeCount(), lastLikes);
        lastLikes = rows.at(i)->likeCount();
        ++newcomers;
        ++i;
    }
    EXPECT_LE(newcomers, 3);
    // The limit starts again because the tail is a new descending run. Its first user may have
    // more likes than the last newcomer: in NewcomersAndFixedCounts, 1007 with 5000 likes follows
    // 1010 with 2000.
    lastLikes = std::numeric_limits<qint64>::max();
    for (; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i)->recommendType(), AFRecommendUser::Hot);
        EXPECT_LE(rows.at(i)->likeCount(), lastLikes);
        lastLikes = rows.at(i)->likeCount();
    }
}

TEST(RecommendSelection, SampleUsersAndTheirCounts)
{
    const AFRecommendUserList users = AFRecommendSelection::sampleUsers(seeded(7));
    // Stops the test on a wrong size, since the loop reads indexes 0 to 11.
    ASSERT_EQ(users.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(users.at(i)->userId(), QString::number(1000 + i));
        EXPECT_FALSE(users.at(i)->userName().isEmpty());
        EXPECT_EQ(users.at(i)->signature(), QStringLiteral("这是一个签名"));
        EXPECT_GE(users.at(i)->fansCount(), 0);
        EXPECT_LE(users.at(i)->fansCount(), 9999);
        EXPECT_LE(users.at(i)->likeCount(), 49999);
        EXPECT_FALSE(users.at(i)->isFollowed());
    }
    // The bounds of the source are those of the counts.
    QList<QPair<qint64, qint64>> asked;
    // This source records the bounds it is asked for and answers the lowest value; the users it
    // produces are dropped.
    AFRecommendSelection::sampleUsers([&](qint64 low, qint64 high) {
        asked << qMakePair(low, high);
        return low;
    });
    // The first draw is for followers and the second for likes. The scripted source in
    // NewcomersAndFixedCounts relies on two draws per user.
    EXPECT_EQ(asked.first(), qMakePair(qint64(0), qint64(9999)));
    EXPECT_EQ(asked.at(1), qMakePair(qint64(0), qint64(49999)));
}

TEST(RecommendSelection, RowsForSeveralSeeds)
{
    for (quint32 seed : {1u, 2u, 3u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        const AFRecommendUserList all = AFRecommendSelection::sampleUsers(seeded(seed));
        const AFRecommendUserList rows = AFRecommendSelection::recommendations(all, QString());
        EXPECT_EQ(rows.size(), 10);
        expectOrderRules(rows, all, false);

        // Samples again from the same seed instead of reusing `all`. Rows are the same user
        // objects as in the list and carry the recommendation type, so fresh objects keep the two
        // selections apart.
        const AFRecommendUserList withAuthor = AFRecommendSelection::recommendations(AFRecommendSelection::sampleUsers(seeded(seed)), QStringLiteral("1003"));
        ASSERT_EQ(withAuthor.size(), 10);
        EXPECT_EQ(withAuthor.first()->userId(), QStringLiteral("1003"));
        EXPECT_EQ(withAuthor.first()->recommendType(), AFRecommendUser::Author);
        // The info line takes its prefix from the type set by the selection, so it has to be read
        // after recommendations() has run.
        EXPECT_TRUE(AFRecommendSelection::infoLine(*withAuthor.first()).startsWith(QStringLiteral("[作者] ")));
    }
}

TEST(RecommendSelection, NewcomersAndFixedCounts)
{
    // Likes 12000, 11000, ... 1000; users 1006, 1008 and 1010 have few followers.
    qint64 draws = 0;
    const AFRecommendUserList all = AFRecommendSelection::sampleUsers([&](qint64, qint64 high) -> qint64 {
        // Two draws belong to each user, so halving the running number gives the user's index:
        // draws 0 and 1 are user 0, draws 12 and 13 are user 6.
        const qint64 user = draws++ / 2;
        // The upper bound tells a follower draw from a like draw. User 1 also gets 500 followers,
        // but 11000 likes put that user among the six hot ones, who are chosen before the
        // newcomers.
        if (high == 9999)
            return (user == 6 || user == 8 || user == 10 || user == 1) ? 500 : 5000;
        return (12 - user) * 1000;
    });
    const AFRecommendUserList rows = AFRecommendSelection::recommendations(all, QString());
    // Likes from 12000 down to 7000 make 1000 to 1005 hot. The newcomers 1006, 1008 and 1010
    // follow, and the best user left is 1007 with 5000 likes. That makes ten rows, so 1009 and
    // 1011 drop out.
    EXPECT_EQ(idsOf(rows), (QStringList{"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1008", "1010", "1007"}));
    EXPECT_EQ(AFRecommendSelection::infoLine(*rows.at(6)), QStringLiteral("[新人] 500粉丝"));
    EXPECT_EQ(AFRecommendSelection::infoLine(*rows.at(0)), QStringLiteral("5000粉丝"));
    EXPECT_EQ(AFRecommendSelection::infoLine(*rows.at(9)), QStringLiteral("5000粉丝"));

    // An author id that nobody has adds no author row and costs no place: there are still ten
    // rows, beginning with a hot user.
    EXPECT_EQ(AFRecommendSelection::recommendations(all, QStringLiteral("9999")).size(), 10);
    EXPECT_EQ(AFRecommendSelection::recommendations(all, QStringLiteral("9999")).first()->recommendType(), AFRecommendUser::Hot);
}

TEST(RecommendSelection, EqualCountsKeepListOrder)
{
    const AFRecommendUserList all = AFRecommendSelection::sampleUsers([](qint64, qint64) { return qint64(7); });
    const AFRecommendUserList rows = AFRecommendSelection::recommendations(all, QString());
    // Everyone has 7 followers (a newcomer) and 7 likes: six hot users, three newcomers, one more.
    EXPECT_EQ(idsOf(rows), (QStringList{"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009"}));
    EXPECT_EQ(rows.at(6)->recommendType(), AFRecommendUser::Newcomer);
    // User 1009 also has few enough followers for a newcomer, but three are already taken, so this
    // row is filled as a hot one.
    EXPECT_EQ(rows.at(9)->recommendType(), AFRecommendUser::Hot);
}

TEST(RecommendSelection, FollowedAndExcludedUsersAreLeftOut)
{
    const AFRecommendUserList all = AFRecommendSelection::sampleUsers(seeded(5));
    // The list is const but its elements are pointers, so the user itself can still be changed.
    all.at(0)->setIsFollowed(true);
    // Twelve users less one followed and one excluded leave ten. The limit of 100 is an upper
    // bound, so a shortage just gives a shorter list.
    const AFRecommendUserList hot = AFRecommendSelection::hotUsers(all, {all.at(1)}, 100);
    EXPECT_EQ(hot.size(), 10);
    EXPECT_FALSE(hot.contains(all.at(0)));
    EXPECT_FALSE(hot.contains(all.at(1)));
    EXPECT_TRUE(AFRecommendSelection::hotUsers(all, {}, 0).isEmpty());
    EXPECT_EQ(AFRecommendSelection::findUserById(QStringLiteral("1005"), all), all.at(5));
    EXPECT_EQ(AFRecommendSelection::findUserById(QStringLiteral("x"), all), nullptr);
}

TEST(ZadididFeedState, TabsAndLoads)
{
    AFZadididFeedState state;
    ASSERT_EQ(AFZadididFeedState::tabs().size(), 4);
    EXPECT_EQ(state.selectedType(), QStringLiteral("homepage"));
    // Tab 0 is already selected, so choosing it changes nothing, and 4 is past the last of the
    // four tabs. Both are answered with false.
    EXPECT_FALSE(state.selectTab(0));
    EXPECT_FALSE(state.selectTab(4));

    const auto first = state.beginLoad();
    // beginLoad() gives nothing when a load may not start, so the result is checked before it is
    // dereferenced.
    ASSERT_TRUE(first);
    EXPECT_TRUE(state.isLoading());
    EXPECT_FALSE(state.beginLoad()); // the same tab's load runs

    // A switch during the load: the new tab loads, the old reply is dropped.
    EXPECT_TRUE(state.selectTab(2));
    const auto second = state.beginLoad();
    ASSERT_TRUE(second);
    EXPECT_FALSE(state.acceptReply(*first));
    // Dropping the old reply must not end the loading state, because the second load is still
    // unanswered.
    EXPECT_TRUE(state.isLoading());
    EXPECT_TRUE(state.acceptReply(*second));
    EXPECT_FALSE(state.isLoading());

    // Back and forth before the reply: the reply of the tab shown again is wanted.
    EXPECT_TRUE(state.selectTab(0));
    const auto third = state.beginLoad();
    EXPECT_TRUE(state.selectTab(1));
    const auto fourth = state.beginLoad();
    EXPECT_TRUE(state.selectTab(0));
    const auto fifth = state.beginLoad();
    ASSERT_TRUE(third && fourth && fifth);
    // The third and fifth loads are for the same tab, yet the third reply is refused. A load must
    // therefore be told apart by more than its tab.
    EXPECT_FALSE(state.acceptReply(*third));
    EXPECT_FALSE(state.acceptReply(*fourth));
    EXPECT_TRUE(state.acceptReply(*fifth));
}

TEST(ZadididFeedState, LikeAnswers)
{
    const struct {
        bool liked;
        qint64 count;
        bool newState;
        bool success;
        bool likedAfter;
        qint64 countAfter;
        QString toast;
    } cases[] = {
        {false, 4, true, true, true, 5, QStringLiteral("点赞成功")},
        {true, 5, false, true, false, 4, QStringLiteral("取消点赞")},
        {false, 4, true, false, false, 4, QStringLiteral("操作失败")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        AFZadididLegend legend;
        legend.setIsLiked(c.liked);
        legend.setLikeCount(c.count);
        // The count moves by one with the new state, 4 to 5 or 5 to 4, and a failed request leaves
        // both the flag and the count as they were.
        const auto outcome = AFZadididFeedState::applyLikeAnswer(legend, c.newState, c.success);
        EXPECT_EQ(outcome.changed, c.success);
        EXPECT_EQ(outcome.toast, c.toast);
        EXPECT_EQ(legend.isLiked(), c.likedAfter);
        EXPECT_EQ(legend.likeCount(), c.countAfter);
    }
}

TEST(ZadididFeedState, OnlyTheFirstPostsAuthorRefreshesThePanel)
{
    auto first = std::make_shared<AFZadididLegend>();
    first->setUserId(QStringLiteral("1003"));
    auto second = std::make_shared<AFZadididLegend>();
    second->setUserId(QStringLiteral("1004"));
    // The decision compares the followed user with the author of the first post. Author 1004 is in
    // the list but second, so the answer is false, and an empty list gives false as well.
    EXPECT_TRUE(AFZadididFeedState::followRefreshesPanel({first, second}, QStringLiteral("1003")));
    EXPECT_FALSE(AFZadididFeedState::followRefreshesPanel({first, second}, QStringLiteral("1004")));
    EXPECT_FALSE(AFZadididFeedState::followRefreshesPanel({}, QStringLiteral("1003")));
}

} // namespace
