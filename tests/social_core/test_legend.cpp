// The community post record: every reading of a post object, its fallbacks, the time texts against
// a fixed clock, and copies.
#include "social/core/AFZadididLegend.h"
#include "social/core/AFZadididText.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a result. A bad literal is
// reported with its text, and the test goes on with an empty object.
QJsonObject json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// Leaves the parse time to the constructor's default. Tests that check the parse time as a
// fallback pass their own.
AFZadididLegend parse(const char *text) { return AFZadididLegend(json(text)); }

// A numeric id becomes its decimal text and a text id is kept as it is. A missing id or one of
// another kind gives empty text.
TEST(ZadididLegend, IdentifierFromNumberTextOrNothing)
{
    const struct {
        const char *post;
        QString id;
    } cases[] = {
        {R"({"tid": 12345})", QStringLiteral("12345")},
        {R"({"tid": "t-9"})", QStringLiteral("t-9")},
        {R"({})", QString("")},
        {R"({"tid": [1]})", QString("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        const AFZadididLegend legend = parse(c.post);
        EXPECT_EQ(legend.legendId(), c.id);
        // Equality treats null and empty strings as the same, so the difference needs a check of
        // its own.
        EXPECT_FALSE(legend.legendId().isNull());
    }
}

// Text elements are joined without a separator, then list_content is tried, then content. An
// element list with no text, or with empty text alone, counts as having none. In "^Bat^CWorld" the
// part up to ^C is dropped; in "^Ba^Cb^Cc" what stays is the piece between the two ^C marks. A ^B
// without ^C is left in place.
TEST(ZadididLegend, ContentFromTextElementsThenFallbacks)
{
    const struct {
        const char *post;
        QString content;
    } cases[] = {
        {R"({"elements": [{"type": 0, "data": "Hello"}, {"type": 0, "data": "^Bat^CWorld"}]})", QStringLiteral("HelloWorld")},
        {R"({"elements": [{"type": 0, "data": "^Ba^Cb^Cc"}]})", QStringLiteral("b")},
        {R"({"elements": [{"type": 0, "data": "x^By"}]})", QStringLiteral("x^By")},
        {R"({"elements": [{"type": "0", "data": "text type"}, {"type": 1, "data": "http://p/1.png"}]})", QStringLiteral("text type")},
        {R"({"elements": [{"type": 1, "data": "http://p/1.png"}], "list_content": "L", "content": "C"})", QStringLiteral("L")},
        {R"({"elements": [], "content": "C"})", QStringLiteral("C")},
        {R"({"elements": [{"type": 0, "data": ""}], "content": "C"})", QStringLiteral("C")},
        {R"({"elements": "not a list", "content": "C"})", QStringLiteral("C")},
        {R"({"elements": [7, {"type": 0, "data": 5}, {"type": 0, "data": "ok"}]})", QStringLiteral("ok")},
        {R"({})", QString("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        const AFZadididLegend legend = parse(c.post);
        EXPECT_EQ(legend.content(), c.content);
        // Holds for the post without any text field too: the content is then empty but not null.
        EXPECT_FALSE(legend.content().isNull());
    }
}

// Hash signs are paired from left to right and a pair is used up once matched: in "#a#b#" the
// first two enclose a, and the last one has no partner. An empty pair gives no tag, while spaces
// and repeats are kept. A given list wins even when empty, but a "tags" value that is not a list
// is ignored.
TEST(ZadididLegend, TagsFromContentUnlessAListIsGiven)
{
    const struct {
        const char *post;
        QStringList tags;
    } cases[] = {
        {R"({"content": "#a# x #b##c#"})", {"a", "b", "c"}},
        {R"({"content": "#a#b#"})", {"a"}},
        {R"({"content": "##"})", {}},
        {R"({"content": "# x # #x#"})", {" x ", "x"}},
        {R"({"content": "#a# #a#"})", {"a", "a"}},
        {R"({"content": "#a#", "tags": ["z", "y"]})", {"z", "y"}},
        {R"({"content": "#a#", "tags": []})", {}},
        {R"({"content": "#a#", "tags": "b"})", {"a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        EXPECT_EQ(parse(c.post).tags(), c.tags);
    }
}

// An object under "user" or "user_info" is the sole source once present, so an empty one gives
// empty texts and not the defaults "0" and 匿名用户. Without such an object the post's own fields are
// read, with user_id before uid, user_name before uname and face before avatar.
TEST(ZadididLegend, AuthorFromNestedObjectOrFromThePost)
{
    const struct {
        const char *post;
        QString id;
        QString name;
        QString avatar;
        // Text is read as a number inside the author object, so " +007" makes a VIP. On the post
        // itself the text "1" does not count, yet its presence still keeps mark3 from deciding.
        // With is_vip absent, mark3 of 2 is enough.
        bool vip;
    } cases[] = {
        {R"({"user": {"uid": 7, "uname": ""}})", QStringLiteral("7"), QString(""), QString(""), false},
        {R"({"user": {"user_id": "u8", "user_name": "B", "face": "http://f", "is_vip": "1"}})", QStringLiteral("u8"), QStringLiteral("B"), QStringLiteral("http://f"), true},
        {R"({"user": {"uid": 1, "is_vip": " +007"}})", QStringLiteral("1"), QString(""), QString(""), true},
        {R"({"user_info": {"uid": 3, "uname": "C", "is_vip": 0}})", QStringLiteral("3"), QStringLiteral("C"), QString(""), false},
        {R"({"user": {}})", QString(""), QString(""), QString(""), false},
        {R"({})", QStringLiteral("0"), QStringLiteral("匿名用户"), QString(""), false},
        {R"({"mark3": 2})", QStringLiteral("0"), QStringLiteral("匿名用户"), QString(""), true},
        {R"({"is_vip": "1", "mark3": 2})", QStringLiteral("0"), QStringLiteral("匿名用户"), QString(""), false},
        {R"({"is_vip": 1})", QStringLiteral("0"), QStringLiteral("匿名用户"), QString(""), true},
        {R"({"user_id": 1003, "uid": 5, "uname": "D", "avatar": "http://a"})", QStringLiteral("1003"), QStringLiteral("D"), QStringLiteral("http://a"), false},
        {R"({"uid": "x", "user_name": "E", "uname": "F", "face": "http://f", "avatar": "http://a"})", QStringLiteral("x"), QStringLiteral("E"), QStringLiteral("http://f"), false},
        {R"({"user_id": true})", QStringLiteral("0"), QStringLiteral("匿名用户"), QString(""), false},
        {R"({"user": "not an object", "user_name": "G"})", QStringLiteral("0"), QStringLiteral("G"), QString(""), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        const AFZadididLegend legend = parse(c.post);
        EXPECT_EQ(legend.userId(), c.id);
        EXPECT_EQ(legend.userName(), c.name);
        EXPECT_EQ(legend.userAvatar(), c.avatar);
        EXPECT_EQ(legend.isVip(), c.vip);
    }
}

TEST(ZadididLegend, CountsAndFlags)
{
    // One post mixes numbers, texts and booleans, because each field must cope with whichever kind
    // arrives. Numeric text is converted, " 60" despite its leading space, and 3.9 loses its
    // fraction and becomes 3.
    const AFZadididLegend legend = parse(R"({"like_count": "15", "reply_count": 3.9, "is_like": 2, "is_star": true,
        "is_following": "1", "mark3": "4x", "is_manager": 1, "forbid_time": " 60", "edit_time": -2, "can_edit": "true",
        "share_count": 9, "gender": "1", "subjects": "s", "list_content": "lc"})");
    EXPECT_EQ(legend.likeCount(), 15);
    EXPECT_EQ(legend.commentCount(), 3);
    // The post has a share_count of 9, but the record does not take it over.
    EXPECT_EQ(legend.shareCount(), 0);
    // A flag is more than "not zero": is_like of 2 stays false, while 1, "1" and true are accepted
    // in the other flags here.
    EXPECT_FALSE(legend.isLiked());
    EXPECT_TRUE(legend.isStarred());
    EXPECT_TRUE(legend.isFollowing());
    // Text is read up to the first character that is not a digit, so "4x" gives 4.
    EXPECT_EQ(legend.mark3(), 4);
    EXPECT_TRUE(legend.isManager());
    EXPECT_EQ(legend.forbidTime(), 60);
    EXPECT_EQ(legend.editTime(), -2);
    // The word "true" as text does not set the flag, unlike the boolean true used for is_star.
    EXPECT_FALSE(legend.canEdit());
    EXPECT_EQ(legend.gender(), QStringLiteral("1"));
    EXPECT_EQ(legend.subjects(), QStringLiteral("s"));
    EXPECT_EQ(legend.listContent(), QStringLiteral("lc"));

    const AFZadididLegend bare = parse("{}");
    // Without a gender field the record holds "-1" and not empty text. The author line shows no
    // sign for that value.
    EXPECT_EQ(bare.gender(), QStringLiteral("-1"));
    EXPECT_EQ(bare.likeCount(), 0);
    EXPECT_FALSE(bare.isLiked());
    EXPECT_TRUE(bare.elements().isEmpty());
    EXPECT_TRUE(bare.imageUrls().isEmpty());
    EXPECT_FALSE(bare.location().has_value());
}

// Entries of "pic" count when they are objects with a "url". Other entries are skipped without
// ending the list, and a single object in place of the list gives no pictures.
TEST(ZadididLegend, PicturesFromPicItemsWithAnAddress)
{
    const struct {
        const char *post;
        QStringList urls;
    } cases[] = {
        {R"({"pic": [{"url": "http://a/1.png"}, {"w": 1}, "bare", {"url": "http://a/2.png"}]})", {"http://a/1.png", "http://a/2.png"}},
        {R"({"pic": {"url": "http://a/1.png"}})", {}},
        {R"({})", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        EXPECT_EQ(parse(c.post).imageUrls(), c.urls);
    }
}

// The first type-6 element whose data is an object decides. Text data is passed over, but an empty
// object ends the search, so the "later" place is not used. Within the object, location goes
// before address.
TEST(ZadididLegend, LocationFromTheFirstLocationElementWithAnObject)
{
    const struct {
        const char *post;
        // Optional, so that a post without a place can be told from one whose place is empty text.
        std::optional<QString> location;
    } cases[] = {
        {R"({"elements": [{"type": 6, "data": "text"}, {"type": 6, "data": {"location": "杭州"}}, {"type": 6, "data": {"location": "北京"}}]})", QStringLiteral("杭州")},
        {R"({"elements": [{"type": 6, "data": {"address": "西湖路 1 号"}}]})", QStringLiteral("西湖路 1 号")},
        {R"({"elements": [{"type": 6, "data": {"location": "A", "address": "B"}}]})", QStringLiteral("A")},
        {R"({"elements": [{"type": 6, "data": {}}, {"type": 6, "data": {"location": "later"}}]})", std::nullopt},
        {R"({"elements": [{"type": 0, "data": "x"}]})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        EXPECT_EQ(parse(c.post).location(), c.location);
    }
}

TEST(ZadididLegend, CreationTimeFromNumberOrText)
{
    const AFZadididLegend number = parse(R"({"create_time": 1700000000.5})");
    const AFZadididLegend text = parse(R"({"create_time": "1700000000.5"})");
    // The creation time may be absent, so both are checked before they are dereferenced below.
    ASSERT_TRUE(number.createTime() && text.createTime());
    EXPECT_EQ(*number.createTime(), *text.createTime());
    // The fraction is kept: half a second appears as 500 milliseconds.
    EXPECT_EQ(number.createTime()->toMSecsSinceEpoch(), 1700000000500);

    // A numeric "time" stands in for a missing create_time.
    EXPECT_EQ(parse(R"({"time": 1600000000})").createTime()->toSecsSinceEpoch(), 1600000000);
    // Text that is not a number is read as 0 and does not fall back to the parse time. The array
    // further down does fall back, as if the field were missing.
    EXPECT_EQ(parse(R"({"create_time": "soon"})").createTime()->toSecsSinceEpoch(), 0);

    const QDateTime parsedAt = QDateTime::fromSecsSinceEpoch(1800000000);
    const AFZadididLegend none(json("{}"), parsedAt);
    EXPECT_EQ(*none.createTime(), parsedAt);
    // With the parse time as creation time, the post is five seconds old here, which is below one
    // minute.
    EXPECT_EQ(none.formattedTimeString(parsedAt.addSecs(5)), QStringLiteral("刚刚"));
    EXPECT_EQ(AFZadididLegend(json(R"({"create_time": [1]})"), parsedAt).createTime(), parsedAt);
}

// The unit is chosen from the exact age, and the number is rounded afterwards. So 3599 seconds are
// still minutes and read 60分钟前, and 86399 seconds read 24小时前. Halves go to the even number: 90
// seconds are 1.5 and give 2 minutes, while 150 seconds are 2.5 and give 2 as well.
TEST(ZadididLegend, TimeTextAgainstAFixedClock)
{
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000);
    const AFZadididLegend legend(json(R"({"create_time": 1700000000})"));
    const struct {
        qint64 age;
        // From 604800 seconds, seven full days, a date replaces the relative text. It is built
        // from local time on the expected side too, so the row holds in any time zone. An age
        // below zero reads as just now.
        QString text;
    } cases[] = {
        {-30, QStringLiteral("刚刚")},        {59, QStringLiteral("刚刚")},        {60, QStringLiteral("1分钟前")},
        {90, QStringLiteral("2分钟前")},      {150, QStringLiteral("2分钟前")},    {3599, QStringLiteral("60分钟前")},
        {3600, QStringLiteral("1小时前")},    {5400, QStringLiteral("2小时前")},   {86399, QStringLiteral("24小时前")},
        {86400, QStringLiteral("1天前")},     {604799, QStringLiteral("7天前")},
        {604800, created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(legend.formattedTimeString(created.addSecs(c.age)), c.text);
    }

    // The server's own text wins whatever the creation time.
    const AFZadididLegend sent(json(R"({"create_time": 1700000000, "time": "昨天 12:00"})"));
    EXPECT_EQ(sent.formattedTime(), QStringLiteral("昨天 12:00"));
    EXPECT_EQ(sent.formattedTimeString(created.addSecs(3600)), QStringLiteral("昨天 12:00"));
    // A numeric "time" is used as the creation time and not as display text, so the display text
    // stays empty.
    EXPECT_EQ(parse(R"({"time": 1700000000})").formattedTime(), QString(""));
    // A default post has neither a display text nor a creation time, and the result is empty.
    // AFZadididPostText::authorLine puts 刚刚 in its place.
    EXPECT_EQ(AFZadididLegend().formattedTimeString(created), QString(""));
}

TEST(ZadididLegend, CopyIsIndependent)
{
    auto original = AFZadididLegend::legendWithDictionary(
        json(R"({"tid": 1, "like_count": 3, "is_like": 1, "tags": ["a"], "elements": [{"type": 0, "data": "x"}]})"));
    // The copy is taken before the setters run, so a number, a flag, a list and a text each show
    // whether the two records still share anything.
    const AFZadididLegendPtr copy = original->copy();
    original->setLikeCount(4);
    original->setIsLiked(false);
    original->setTags({QStringLiteral("b")});
    original->setContent(QStringLiteral("changed"));
    EXPECT_EQ(copy->likeCount(), 3);
    EXPECT_TRUE(copy->isLiked());
    EXPECT_EQ(copy->tags(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(copy->content(), QStringLiteral("x"));
    EXPECT_NE(copy.get(), original.get());
}

// With "ab" in front, the emoji covers the third and fourth units. A limit of 3 would cut through
// it and therefore falls back to 2 units, while a limit of 4 keeps it whole. A lone emoji with a
// limit of 1 leaves nothing, and a text shorter than the limit comes back complete.
TEST(ZadididText, PrefixNeverSplitsASurrogatePair)
{
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        QString text;
        // Counts UTF-16 units and not visible characters, as QString's own sizes do.
        qsizetype units;
        QString prefix;
    } cases[] = {
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab"), 3, QStringLiteral("ab")},
        {QStringLiteral("ab") + emoji + QStringLiteral("c"), 3, QStringLiteral("ab")},
        {QStringLiteral("ab") + emoji + QStringLiteral("c"), 4, QStringLiteral("ab") + emoji},
        {emoji, 1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.units));
        EXPECT_EQ(AFZadididText::prefixUnits(c.text, c.units), c.prefix);
    }
}

} // namespace
