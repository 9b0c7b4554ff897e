// The cloud download client's link utilities and how it reads the service's replies.
#include "offline/AFOfflineManager.h"
#include "offline/AFOfflineReplies.h"

#include "tests/support/qstring_printer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Feeds fixed links and reply bodies to the static helpers of the manager and to AFOfflineReplies,
// with no service or user involved. The add and maintenance judges take a value already parsed by
// valueOfBody, while the readers for lists, signatures and quotas take the raw body. Tables pair
// each input with its result, and SCOPED_TRACE names the row that failed. Together they fix which
// replies count as success and which text wins when several are present.
QVariant json(const char *text)
{
    return AFOfflineReplies::valueOfBody(QByteArray(text));
}

// The three helpers judge independently: report.pdf is no valid link, yet it gets type 0 and a
// name.
TEST(OfflineLinks, ValidityTypeAndName)
{
    const struct {
        const char *link;
        bool valid;
        qint64 type;
        const char *name; // nullptr: none
    } cases[] = {
        {"THUNDER://QUFodHRwOi8vYS5jb20vYS56aXBaWg==", true, 0, nullptr},
        {"magnet:?xt=urn:btih:0123456789abcdef&dn=My%20File", true, 2, "My File"},
        {"magnet:?xt=urn:btih:0123456789abcdef", true, 2, nullptr},
        {"ed2k://|file|name.iso|1024|ABCDEF|/", true, 3, "name.iso"},
        {"ed2k://|file", true, 3, nullptr},
        {"http://example.com/dir/a%20b.zip", true, 0, "a b.zip"},
        {"https://example.com/x.torrent", true, 1, "x.torrent"},
        {"FTP://files.example.com/pub/c.iso", true, 0, "c.iso"},
        {"http://", false, 0, nullptr},
        {"http:///path/only", false, 0, "only"},
        {"report.pdf", false, 0, "report.pdf"},
        {"", false, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = QString::fromUtf8(c.link);
        EXPECT_EQ(AFOfflineManager::isValidDownloadURL(link), c.valid);
        EXPECT_EQ(AFOfflineManager::taskTypeForURL(link), c.type);
        const auto name = AFOfflineManager::extractTaskNameFromURL(link);
        if (c.name) {
            EXPECT_EQ(name.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.name));
        } else {
            // The streamed part is evaluated only when the check fails, which is when name does
            // hold a value.
            EXPECT_FALSE(name.has_value()) << name->toStdString();
        }
    }
}

TEST(OfflineLinks, TemporaryIdsAndErrorTexts)
{
    // The ID has three parts joined by underscores: the word temp, a number, and a part that
    // depends on the link.
    const QString id = AFOfflineManager::generateTaskIDFromURL(QStringLiteral("http://a.com/x"));
    const QStringList parts = id.split(QLatin1Char('_'));
    ASSERT_EQ(parts.size(), 3) << id.toStdString();
    EXPECT_EQ(parts.at(0), QStringLiteral("temp"));
    EXPECT_GT(parts.at(1).toLongLong(), 1700000000000LL);
    // The middle number may differ between two calls, so only what follows the second underscore
    // is compared. The same link must repeat it, another link must not.
    EXPECT_EQ(parts.at(2), AFOfflineManager::generateTaskIDFromURL(QStringLiteral("http://a.com/x")).section('_', 2));
    EXPECT_NE(parts.at(2), AFOfflineManager::generateTaskIDFromURL(QStringLiteral("http://a.com/y")).section('_', 2));

    // A filled error_msg wins over errtype, and errtype wins over the text for errno: "war" is
    // returned although 911 has a text of its own. An unknown errno or an empty error_msg ends in
    // the general text.
    const struct {
        const char *reply;
        const char *text;
    } cases[] = {{R"({"error_msg":"自定义","errno":911})", "自定义"}, {R"({"errtype":"war","errno":911})", "war"},
                 {R"({"errno":911})", "链接格式错误或不支持"},     {R"({"errno":10001})", "参数错误"},
                 {R"({"errno":10004})", "任务数量超过限制"},       {R"({"errno":10007})", "该任务已存在"},
                 {R"({"errno":10008})", "配额不足，请购买配额后继续使用"}, {R"({"errno":5})", "添加任务失败"},
                 {R"({"error_msg":""})", "添加任务失败"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(AFOfflineManager::errorMessageFromResponse(json(c.reply).toMap()), QString::fromUtf8(c.text));
    }
}

// For a JSON object, refusal takes a false state, a nonzero errno and no info_hash together. So
// errno 911 with a true state passes, and so does errno 5 with an info_hash.
TEST(OfflineReplies, OneLinkVerdicts)
{
    // When both hashes are present, info_hash is preferred to hash. For errno 10007 the fixed text
    // beats the service's error_msg, while the unlisted errno 3 shows the service's text. A body
    // that is neither JSON nor a page ends with code -1.
    const struct {
        const char *reply;
        bool accepted;
        int code;
        const char *text; // the error, or the task ID taken from the reply
        bool relogin;
    } cases[] = {
        {"{}", true, 0, "", false},
        {R"({"state":false,"errno":0})", true, 0, "", false},
        {R"({"state":true,"errno":911,"info_hash":"ih","hash":"h"})", true, 0, "ih", false},
        {R"({"state":false,"errno":5,"info_hash":"ih"})", true, 0, "ih", false},
        {R"({"state":true,"hash":"h2"})", true, 0, "h2", false},
        {"[1,2]", true, 0, "", false},
        {R"({"state":false,"errno":911})", false, 911, "链接格式错误或不支持", false},
        {R"({"state":false,"errno":10007,"error_msg":"已有"})", false, 10007, "任务已存在", false},
        {R"({"state":false,"errno":10008})", false, 10008, "配额不足，请购买配额后继续使用", false},
        {R"({"state":false,"errno":99})", false, 99, "登录已失效，请重新登录", true},
        {R"({"state":false,"errno":3,"error_msg":"服务繁忙"})", false, 3, "服务繁忙", false},
        {"<!DOCTYPE html><html>登录</html>", false, 99, "登录已失效，请重新登录", true},
        {"ok, not json", false, -1, "添加任务失败", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto verdict = AFOfflineReplies::judgeAdd(json(c.reply), QStringLiteral("http://a.com/f"));
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.needsRelogin, c.relogin);
        if (c.accepted) {
            EXPECT_FALSE(verdict.error.has_value());
            // For accepted rows the text column holds the expected hash; an empty one means the
            // reply named none.
            EXPECT_EQ(verdict.infoHash, QString::fromUtf8(c.text));
        } else {
            ASSERT_TRUE(verdict.error.has_value());
            EXPECT_EQ(verdict.error->code, c.code);
            EXPECT_EQ(verdict.error->domain, QStringLiteral("com.halvern.error"));
            EXPECT_EQ(verdict.error->localizedDescription, QString::fromUtf8(c.text));
            // The error carries the link it belongs to, so a caller with several links can tell
            // them apart.
            EXPECT_EQ(verdict.error->userInfo.value("url").toString(), QStringLiteral("http://a.com/f"));
        }
    }
}

// Entries may sit under tasks, under data.tasks, or be the whole body as an array.
TEST(OfflineReplies, TaskListShapes)
{
    const struct {
        const char *reply;
        // Counts raw entries: the array with a 7 between two objects gives 3, because leaving out
        // what is not an object is up to the manager.
        qsizetype entries;
        // A login error discards the tasks sent along with it. Text that is neither JSON nor a
        // page, and an empty body, give an empty list without an error.
        int code; // 0: no error
        const char *text;
    } cases[] = {
        {R"({"state":true,"tasks":[{"hash":"a"},{"hash":"b"}]})", 2, 0, ""},
        {R"({"data":{"tasks":[{"hash":"a"}]}})", 1, 0, ""},
        {R"({"state":true})", 0, 0, ""},
        {R"([{"hash":"a"},7,{"hash":"b"}])", 3, 0, ""},
        {R"({"errno":99,"tasks":[{"hash":"a"}]})", 0, 99, "登录已失效，请重新登录"},
        {R"({"state":false,"error_msg":"列表不可用"})", 0, -1, "列表不可用"},
        {R"({"state":false})", 0, -1, "获取任务列表失败"},
        {"<html><body>请登录</body></html>", 0, 99, "需要重新登录"},
        {"<!DOCTYPE html>", 0, 99, "需要重新登录"},
        {"garbage", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto reading = AFOfflineReplies::readTaskList(QByteArray(c.reply));
        EXPECT_EQ(reading.entries.size(), c.entries);
        if (c.code == 0) {
            EXPECT_FALSE(reading.error.has_value());
        } else {
            ASSERT_TRUE(reading.error.has_value());
            EXPECT_EQ(reading.error->code, c.code);
            EXPECT_EQ(reading.error->localizedDescription, QString::fromUtf8(c.text));
        }
    }
}

// Unlike the task list, a signature has no harmless empty reading: any body without the needed
// fields is an error.
TEST(OfflineReplies, SignQuotaAndMaintenance)
{
    const auto sign = AFOfflineReplies::readSign(R"({"sign":"s1","time":170})", QStringLiteral("1001"));
    ASSERT_TRUE(sign.sign.has_value());
    // The reply has no uid; it is added from the second argument.
    EXPECT_EQ(sign.sign->value("uid").toString(), QStringLiteral("1001"));
    // The rows fail at successive stages: no body, not JSON, JSON but not an object, and an object
    // without time.
    const struct {
        const char *body;
        const char *error;
    } signErrors[] = {{"", "响应为空"}, {"<html>", "签名响应格式异常"}, {"[1]", "响应格式错误"},
                      {R"({"sign":"s"})", "获取签名失败，响应缺少必要字段"}};
    for (const auto &c : signErrors) {
        SCOPED_TRACE(c.body);
        const auto reading = AFOfflineReplies::readSign(c.body, QStringLiteral("1001"));
        EXPECT_FALSE(reading.sign.has_value());
        ASSERT_TRUE(reading.error.has_value());
        EXPECT_EQ(reading.error->localizedDescription, QString::fromUtf8(c.error));
    }

    const auto quota = AFOfflineReplies::readQuota(R"({"count":1500,"surplus":1499})");
    ASSERT_TRUE(quota.quota.has_value());
    // Used is 1500 - 1499 = 1. The reply's own count and surplus stay in the map beside the
    // derived keys.
    EXPECT_EQ(*quota.quota, (QVariantMap{{"total", 1500}, {"used", 1}, {"remain", 1499}, {"count", 1500}, {"surplus", 1499}}));
    const auto empty = AFOfflineReplies::readQuota("{}");
    ASSERT_TRUE(empty.quota.has_value());
    EXPECT_EQ(empty.quota->value("remain").toLongLong(), 0);
    EXPECT_EQ(empty.quota->value("total").toLongLong(), 0);
    EXPECT_TRUE(AFOfflineReplies::readQuota("not json").error.has_value());
    const auto refused = AFOfflineReplies::readQuota(R"({"state":false,"errno":99,"error_msg":"请先登录"})");
    EXPECT_FALSE(refused.quota.has_value());
    // Falling back to a default error turns a missing one into an ordinary mismatch.
    EXPECT_EQ(refused.error.value_or(platform::Error()).localizedDescription, QStringLiteral("请先登录"));
    EXPECT_EQ(refused.error.value_or(platform::Error()).code, 99);

    // Success has to be stated, by a true state or by errno 0 without a false state. An empty
    // object therefore fails here, while judgeAdd accepts it.
    const struct {
        const char *reply;
        const char *error; // nullptr: success
    } maintenance[] = {{R"({"state":true})", nullptr},          {R"({"errno":0})", nullptr},
                       {R"({"state":false})", "兜底"},           {R"({"state":false,"errno":0})", "兜底"},
                       {"{}", "兜底"},                           {R"({"state":false,"error_msg":"不行"})", "不行"},
                       {R"({"state":false,"errtype":"suspend"})", "suspend"}, {"[]", "响应格式错误"},
                       {"<html>", "响应格式错误"}};
    for (const auto &c : maintenance) {
        SCOPED_TRACE(c.reply);
        // The second argument is the caller's own text, used when an object reply brings neither
        // error_msg nor errtype. A body that is not an object gets a fixed text instead.
        const auto error = AFOfflineReplies::judgeMaintenance(json(c.reply), QStringLiteral("兜底"));
        if (!c.error) {
            EXPECT_FALSE(error.has_value());
        } else {
            EXPECT_EQ(error.value_or(platform::Error()).localizedDescription, QString::fromUtf8(c.error));
        }
    }
}

} // namespace
