// The help window's plain rules: the feedback count, the post's fields, the reply's alert, the
// history page's Cookie header and message page.
#include "settings/AFFeedbackRules.h"

#include <QJsonDocument>
#include <QSysInfo>
#include <gtest/gtest.h>

namespace {

using namespace AFFeedbackRules;

// Each reply goes in as raw bytes, so parsing is tested along with the rule. The count may be a
// number or a text holding one, blanks around it included: " 7 " gives true. Zero, a negative
// count, a text that is no number, a missing count, a data value or outer value that is an array,
// and bytes that are not JSON all give false.
TEST(FeedbackRules, CountRepliesGiveTheHistoryTabOnlyAboveZero)
{
    struct Case {
        const char *reply;
        bool history;
    };
    const Case cases[] = {
        {R"({"state":true,"data":{"count":3}})", true},
        {R"({"data":{"count":"2"}})", true},
        {R"({"data":{"count":" 7 "}})", true},
        {R"({"data":{"count":0}})", false},
        {R"({"data":{"count":-1}})", false},
        {R"({"data":{"count":"many"}})", false},
        {R"({"data":{}})", false},
        {R"({"data":[1,2]})", false},
        {R"({"state":false,"error":"未登录"})", false},
        {R"([{"data":{"count":3}}])", false},
        {"not json", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(replyHasFeedbackHistory(QByteArray(c.reply)), c.history);
    }
}

TEST(FeedbackRules, PostFieldsCarryTheTextTwiceAndTheCategoryOnlyWhenChosen)
{
    struct Case {
        const char *text;
        // With nullopt the "cate" key has to be absent from the body, not present with an empty
        // value.
        std::optional<QString> category;
    };
    const Case cases[] = {
        {"转码失败怎么办", std::nullopt},
        {"  空格 & 符号 + = %  ", QStringLiteral("社区")},
        {"<b>x</b>\n第二行", QStringLiteral("VIP服务")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FeedbackPost post;
        post.text = QString::fromUtf8(c.text);
        post.userID = QStringLiteral("1001");
        post.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        post.appVersion = QStringLiteral("1.2.3");
        post.category = c.category;
        // The body is parsed back instead of compared as text, so key order and escaping do not
        // matter. A body that is no JSON object would give an empty object here, and the checks
        // below would fail.
        const QJsonObject fields = QJsonDocument::fromJson(feedbackBody(post)).object();
        EXPECT_EQ(fields.value(QStringLiteral("title")).toString(), post.text);
        EXPECT_EQ(fields.value(QStringLiteral("content")).toString(), post.text);
        EXPECT_EQ(fields.value(QStringLiteral("uid")).toString(), QStringLiteral("1001"));
        EXPECT_EQ(fields.value(QStringLiteral("device_system_version")).toString(), post.systemVersion);
        EXPECT_EQ(fields.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.2.3"));
        // These three are fixed texts that the test never sets on the post; they stay the same
        // even though the system version names Debian.
        EXPECT_EQ(fields.value(QStringLiteral("device_type")).toString(), QStringLiteral("Mac"));
        EXPECT_EQ(fields.value(QStringLiteral("client")).toString(), QStringLiteral("MacOS"));
        EXPECT_EQ(fields.value(QStringLiteral("network")).toString(), QStringLiteral("WiFi"));
        EXPECT_TRUE(fields.contains(QStringLiteral("isp")));
        // A missing key also reads as an empty text, so this covers presence as well as content.
        EXPECT_FALSE(fields.value(QStringLiteral("project")).toString().isEmpty());
        EXPECT_EQ(fields.contains(QStringLiteral("cate")), c.category.has_value());
        if (c.category) {
            EXPECT_EQ(fields.value(QStringLiteral("cate")).toString(), *c.category);
        }
    }
    // The body is one compact line.
    FeedbackPost post;
    // A line break inside the text would be escaped by JSON, so a raw one could come only from
    // indented output.
    post.text = QStringLiteral("a");
    EXPECT_FALSE(feedbackBody(post).contains('\n'));
}

TEST(FeedbackRules, TheSystemVersionIsThePrettyName)
{
    EXPECT_EQ(systemVersion(), QSysInfo::prettyProductName());
    EXPECT_FALSE(systemVersion().isEmpty());
}

TEST(FeedbackRules, RepliesMapToTheirAlerts)
{
    // An error stands for a request that failed, and its own text becomes the informative line.
    // Without one the reply decides: no JSON object means a server fault, a non-zero errno means
    // refusal with the server's text or a stock one, and errno 0 or a true state means success.
    // The errno may be a number or a text, so "5" fails and "0" succeeds.
    struct Case {
        std::optional<QString> error;
        const char *reply;
        bool success;
        const char *message;
        const char *informative;
    };
    const Case cases[] = {
        {QStringLiteral("Connection refused"), "", false, "提交失败", "Connection refused"},
        {std::nullopt, "<html>oops</html>", false, "提交失败", "服务器响应异常"},
        {std::nullopt, "[0]", false, "提交失败", "服务器响应异常"},
        {std::nullopt, R"({"errno":"5"})", false, "提交失败", "提交失败，请稍后重试"},
        {std::nullopt, R"({"errno":3,"error":"标题不能为空"})", false, "提交失败", "标题不能为空"},
        {std::nullopt, R"({"errno":0})", true, "提交成功", "感谢你的宝贵建议"},
        {std::nullopt, R"({"state":true})", true, "提交成功", "感谢你的宝贵建议"},
        {std::nullopt, R"({"errno":"0"})", true, "提交成功", "感谢你的宝贵建议"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " " + c.error.value_or(QString()).toStdString());
        const SubmitOutcome outcome = outcomeForReply(c.error, QByteArray(c.reply));
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
        EXPECT_EQ(outcome.informative, QString::fromUtf8(c.informative));
    }
}

TEST(FeedbackRules, CookieHeaderJoinsPairsWithoutATrailingSeparator)
{
    EXPECT_EQ(cookieHeader({}), QString());
    EXPECT_EQ(cookieHeader({{QStringLiteral("UID"), QStringLiteral("u1")}}), QStringLiteral("UID=u1"));
    // The pairs are given as UID, SEID, CID but come out ordered by name, so the header does not
    // depend on the order they were added in.
    EXPECT_EQ(cookieHeader({{QStringLiteral("UID"), QStringLiteral("u1")}, {QStringLiteral("SEID"), QStringLiteral("s2")},
                            {QStringLiteral("CID"), QStringLiteral("c3")}}),
              QStringLiteral("CID=c3; SEID=s2; UID=u1"));
}

TEST(FeedbackRules, MessagePagesShowTheirTextLiterally)
{
    // The bare & shows that escaping happens once. If < were replaced before &, the result would
    // hold &amp;lt; and the first check would fail.
    const QString page = messagePage(QStringLiteral("加载失败: <b>x</b> & <script>alert(1)</script>"));
    EXPECT_TRUE(page.contains(QStringLiteral("加载失败: &lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>x</b>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    // The page's own markup must survive the escaping. The tag is left open in the search so that
    // it may carry attributes.
    EXPECT_TRUE(page.contains(QStringLiteral("<h2")));
}

} // namespace
