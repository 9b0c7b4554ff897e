// The social page's readers: the unread badge rule, the topic and conversation list replies, the
// fields a row shows and the activity cards' info lines.
#include "social/core/AFSocialPageReplies.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Zero and negative counts give no badge text, 1 to 99 appear as plain digits, and from 100 on the
// text stays "99+". The wide flag is set exactly where the cap applies, so 99 is still narrow and
// 100 is the first wide one. The two extremes of qint64 check that the comparison holds at the
// ends of the range.
TEST(SocialBadgeTest, CountsBecomeHiddenNumbersOrTheCappedText)
{
    const struct {
        qint64 count;
        // nullopt means that no badge is shown, which is a different result from an empty text.
        std::optional<QString> text;
        bool wide;
    } cases[] = {
        {-1, std::nullopt, false},
        {0, std::nullopt, false},
        {1, QStringLiteral("1"), false},
        {99, QStringLiteral("99"), false},
        {100, QStringLiteral("99+"), true},
        {150, QStringLiteral("99+"), true},
        {std::numeric_limits<qint64>::min(), std::nullopt, false},
        {std::numeric_limits<qint64>::max(), QStringLiteral("99+"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(AFSocialBadge::text(c.count), c.text);
        EXPECT_EQ(AFSocialBadge::isWide(c.count), c.wide);
    }
}

// Two levels are judged differently. Without a "data" object the reply is unusable and gives
// nullopt; once that object is there, a "list" that is missing or is no array just means zero
// rows. A caller can therefore tell a broken reply from an empty one.
TEST(SocialListReplyTest, RowsOnlyFromADataObjectAndOnlyAListCounts)
{
    const struct {
        const char *body;
        std::optional<int> rows; // nullopt: the reply is unusable
    } cases[] = {
        {R"({"data":{"list":[{"title":"a"},{"title":"b"}]}})", 2},
        {R"({"data":{"list":[]}})", 0},
        {R"({"data":{}})", 0}, // no list: empty
        {R"({"data":{"list":"a text"}})", 0}, // a list of another kind holds no rows
        {R"({"data":{"list":{"0":{"title":"a"}}}})", 0},
        {R"({"data":{"list":null}})", 0},
        {R"({"state":true})", std::nullopt}, // no data
        {R"({"data":[{"title":"a"}]})", std::nullopt}, // data that is no object
        {R"({"data":"x"})", std::nullopt},
        {R"([{"data":{"list":[]}}])", std::nullopt}, // top level no object
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<QJsonArray> rows = AFSocialListReply::rows(QByteArray(c.body));
        // Has to stop the case on a mismatch, because the size check below dereferences c.rows
        // whenever rows holds a value.
        ASSERT_EQ(rows.has_value(), c.rows.has_value());
        if (rows) {
            EXPECT_EQ(rows->size(), *c.rows);
        }
    }
}

// Each field is converted on its own, so one bad value does not spoil the row. Number 7 becomes
// the text "7", text "12" becomes 12, 2.9 is cut to 2, and null, an array or unreadable text falls
// back to empty or 0. A row that is no object at all gives the same blank row. A negative unread
// count is kept as sent; hiding it is left to the badge rule.
TEST(SocialListReplyTest, ConversationRowsReadEveryKeyLenientlyAndEmptyWhenMissing)
{
    const struct {
        const char *row;
        QString name, message, time;
        qint64 unread;
    } cases[] = {
        {R"({"name":"张三","message":"你好","time":"10:24","unread":3})", QStringLiteral("张三"),
         QStringLiteral("你好"), QStringLiteral("10:24"), 3},
        {R"({"name":"李四","unread":"12"})", QStringLiteral("李四"), QString(), QString(), 12},
        {R"({"unread":-4})", QString(), QString(), QString(), -4},
        {R"({"name":7,"message":null,"time":["x"],"unread":2.9})", QStringLiteral("7"), QString(), QString(), 2},
        {R"({"unread":"很多"})", QString(), QString(), QString(), 0},
        {R"("a text row")", QString(), QString(), QString(), 0},
        {R"([1,2])", QString(), QString(), QString(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The row is wrapped in an array before parsing so that a bare string can be a test row
        // too, as a JSON document here is read through its top-level array.
        const QJsonValue value = QJsonDocument::fromJson(QByteArray("[") + c.row + "]").array().at(0);
        const AFConversationRow row = AFConversationRow::fromValue(value);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.message, c.message);
        EXPECT_EQ(row.time, c.time);
        EXPECT_EQ(row.unread, c.unread);
    }
}

// The built-in rows are JSON values that pass through the same fromValue as rows from a reply, so
// their keys must match the ones read there. Order matters: the notice comes first.
TEST(SocialListReplyTest, TheBuiltInConversationsAreTheNoticeAboveTheAssistant)
{
    const QJsonArray rows = AFConversationRow::builtInRows();
    // Both rows must exist before at(0) and at(1) are read.
    ASSERT_EQ(rows.size(), 2);
    const AFConversationRow notice = AFConversationRow::fromValue(rows.at(0));
    const AFConversationRow assistant = AFConversationRow::fromValue(rows.at(1));
    EXPECT_EQ(notice.name, QStringLiteral("系统通知"));
    EXPECT_EQ(notice.message, QStringLiteral("欢迎使用Halvern社交功能"));
    EXPECT_EQ(notice.time, QStringLiteral("刚刚"));
    // The count is checked through the badge, as the user would see it: one unread notice, and no
    // badge for the assistant.
    EXPECT_EQ(AFSocialBadge::text(notice.unread), QStringLiteral("1"));
    EXPECT_EQ(assistant.name, QStringLiteral("官方助手"));
    EXPECT_EQ(assistant.message, QStringLiteral("有问题随时联系我"));
    EXPECT_EQ(assistant.time, QStringLiteral("昨天"));
    EXPECT_EQ(AFSocialBadge::text(assistant.unread), std::nullopt);
}

// Each activity reads its own pair of keys: throw_num and collect_num for the first, leaving_num
// and leaving_aid_num for the second. Giving the first card the second's keys therefore yields 0
// and 0, not 9 and 9. Counts sent as text are accepted.
TEST(SocialActivityTest, InfoLinesFillTheActivitysOwnFieldsAndCountMissingOnesAsZero)
{
    const AFSocialActivity &first = AFSocialActivity::first();
    const AFSocialActivity &second = AFSocialActivity::second();
    const struct {
        const AFSocialActivity *activity;
        const char *data;
        QString line;
    } cases[] = {
        {&first, R"({"throw_num":2,"collect_num":3})", QStringLiteral("今日可扔:2 可捡:3")},
        {&first, R"({"throw_num":"4"})", QStringLiteral("今日可扔:4 可捡:0")},
        {&first, R"({"leaving_num":9,"leaving_aid_num":9})", QStringLiteral("今日可扔:0 可捡:0")},
        {&second, R"({"leaving_num":2,"leaving_aid_num":3})", QStringLiteral("今日可许愿:2 可助愿:3")},
        {&second, R"({"leaving_aid_num":5})", QStringLiteral("今日可许愿:0 可助愿:5")},
        {&second, R"({})", QStringLiteral("今日可许愿:0 可助愿:0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(c.activity->infoLine(QJsonDocument::fromJson(c.data).object()), c.line);
    }
}

// The expected texts are built from each activity's own name, so a changed name must also reach
// the description and the alert text, or this fails.
TEST(SocialActivityTest, TheTwoCardsCarryTheirNamesInDescriptionAndAlert)
{
    const AFSocialActivity &first = AFSocialActivity::first();
    const AFSocialActivity &second = AFSocialActivity::second();
    EXPECT_EQ(first.description, QStringLiteral("云海") + first.name + QStringLiteral(" 随缘赠空间"));
    EXPECT_EQ(second.description, second.name + QStringLiteral("助愿 助愿赢空间"));
    EXPECT_EQ(first.developingText(), first.name + QStringLiteral("功能正在开发中..."));
    EXPECT_EQ(second.developingText(), second.name + QStringLiteral("功能正在开发中..."));
    // Names and identifiers must differ between the cards; a copied value would make the two
    // impossible to tell apart.
    EXPECT_NE(first.name, second.name);
    EXPECT_NE(first.cardIdentifier, second.cardIdentifier);
    EXPECT_NE(first.infoIdentifier, second.infoIdentifier);
    EXPECT_EQ(first.path, QStringLiteral("/api/1.0/web/1.0/act2024qzt/get_act_info"));
    EXPECT_EQ(second.path, QStringLiteral("/api/1.0/web/1.0/act2024wkn/get_act_info"));
}

} // namespace
