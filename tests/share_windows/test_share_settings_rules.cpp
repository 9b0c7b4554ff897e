// The plain rules of the share settings window: texts, filling, periods, limits, codes, replies.
#include "share/windows/AFShareSettingsRules.h"
#include "tests/support/qstring_printer.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace settingsRules = AFShareSettingsRules;

namespace {

// The unit is picked by comparing the byte count with powers of 1024, and only then is the
// quotient rounded to two decimals. One byte below a threshold therefore keeps the smaller unit:
// 1048575 / 1024 is 1023.999, shown as "1024.00 KB" and not "1.00 MB". Below 1024 the number has
// no decimals, and GB is the largest unit expected, so 5 * 2^40 bytes reads 5120.00 GB.
TEST(ShareSettingsRules, SizeText)
{
    const QList<QPair<qint64, QString>> cases = {
        {0, QStringLiteral("0 B")},
        {1023, QStringLiteral("1023 B")},
        {1024, QStringLiteral("1.00 KB")},
        {(1LL << 20) - 1, QStringLiteral("1024.00 KB")},
        {1LL << 20, QStringLiteral("1.00 MB")},
        {(1LL << 30) - 1, QStringLiteral("1024.00 MB")},
        {1LL << 30, QStringLiteral("1.00 GB")},
        {5LL << 40, QStringLiteral("5120.00 GB")},
    };
    for (const auto &[bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(settingsRules::formatFileSize(bytes), text);
    }
    // A missing size counts as 0.
    EXPECT_EQ(settingsRules::fillFromShareInfo({}).sizeText, QStringLiteral("文件大小：0 B"));
    // The size may arrive as text: "1048576" is converted to 2^20 bytes before formatting, so it
    // reads 1.00 MB.
    EXPECT_EQ(settingsRules::fillFromShareInfo({{QStringLiteral("total_size"), QStringLiteral("1048576")}}).sizeText,
              QStringLiteral("文件大小：1.00 MB"));
}

// The address is cut at its first question mark, or at the hash when it has no question mark, and
// the code is then added to what is left. With auto-fill the code goes in twice, as the password
// parameter and after the mark; without it, only after the mark. An empty code leaves the bare
// address even when auto-fill is on.
TEST(ShareSettingsRules, LinkText)
{
    struct Case {
        const char *name;
        QString url;
        QString code;
        bool autoFill;
        // std::nullopt means that there is no link to show, which differs from an empty text.
        std::optional<QString> text;
    };
    // The old query is dropped, so password=old never stands beside the new code. In
    // "sw1#frag?x=1" the cut at the question mark leaves "sw1#frag", and the result carries two
    // hashes. Inside the query the code is percent-encoded as UTF-8, because a raw "&" in "a&b="
    // would end the password value early; after the mark it stays as typed.
    const QList<Case> cases = {
        {"question mark", QStringLiteral("https://v.example/s/sw1?password=old"), QStringLiteral("ab12"), true,
         QStringLiteral("https://v.example/s/sw1?password=ab12&#访问码：ab12")},
        {"hash only", QStringLiteral("https://v.example/s/sw1#x"), QStringLiteral("ab12"), false,
         QStringLiteral("https://v.example/s/sw1#访问码：ab12")},
        {"both: cut at the question mark even after a hash", QStringLiteral("https://v.example/s/sw1#frag?x=1"),
         QStringLiteral("ab12"), false, QStringLiteral("https://v.example/s/sw1#frag#访问码：ab12")},
        {"both, question mark first", QStringLiteral("https://v.example/s/sw1?a=1#frag"), QStringLiteral("ab12"), false,
         QStringLiteral("https://v.example/s/sw1#访问码：ab12")},
        {"neither", QStringLiteral("https://v.example/s/sw1"), QStringLiteral("ab12"), true,
         QStringLiteral("https://v.example/s/sw1?password=ab12&#访问码：ab12")},
        {"empty code", QStringLiteral("https://v.example/s/sw1?password=old"), QString(), true,
         QStringLiteral("https://v.example/s/sw1")},
        {"CJK code escaped in the address, readable after the mark", QStringLiteral("https://v.example/s/sw1"),
         QStringLiteral("密码12"), true, QStringLiteral("https://v.example/s/sw1?password=%E5%AF%86%E7%A0%8112&#访问码：密码12")},
        {"code with reserved characters", QStringLiteral("https://v.example/s/sw1"), QStringLiteral("a&b="), true,
         QStringLiteral("https://v.example/s/sw1?password=a%26b%3D&#访问码：a&b=")},
        {"no address", QString(), QStringLiteral("ab12"), true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsRules::shareLinkText(c.url, c.code, c.autoFill), c.text);
    }
}

// Checks how the two stored codes and the current one combine. A missing sys_receive_code is taken
// from receive_code, and a missing receive_code from sys_receive_code, so either key alone fills
// both fields. The custom code counts as selected only when it equals the code in force, not
// merely because one is stored.
TEST(ShareSettingsRules, FillRules)
{
    struct Case {
        const char *name;
        QVariantMap info;
        QString sys;
        QString custom;
        QString code;
        bool customSelected;
        bool skipLogin;
        bool autoFill;
        // Empty when no positive limit is set. A null and an empty QString compare equal, so the
        // {} entries below accept either.
        QString limit;
    };
    // Despite its name this holds the key of the code in force; the system code has its own key,
    // sys_receive_code.
    const QString sys = QStringLiteral("receive_code");
    // The switches follow integer reading: 1, "1" and JSON true turn skip login on, while the text
    // "true" converts to 0 and leaves it off. Auto-fill is on when its key is missing, so only the
    // row with an explicit 0 expects false.
    const QList<Case> cases = {
        {"custom equal to current",
         {{sys, QStringLiteral("mine")}, {QStringLiteral("sys_receive_code"), QStringLiteral("ab12")},
          {QStringLiteral("custom_receive_code"), QStringLiteral("mine")}},
         QStringLiteral("ab12"), QStringLiteral("mine"), QStringLiteral("mine"), true, false, true, QString()},
        {"custom other than current",
         {{sys, QStringLiteral("ab12")}, {QStringLiteral("sys_receive_code"), QStringLiteral("ab12")},
          {QStringLiteral("custom_receive_code"), QStringLiteral("mine")}},
         QStringLiteral("ab12"), QStringLiteral("mine"), QStringLiteral("ab12"), false, false, true, QString()},
        {"no custom; system code from receive_code", {{sys, QStringLiteral("ab12")}}, QStringLiteral("ab12"), QString(),
         QStringLiteral("ab12"), false, false, true, QString()},
        {"no receive_code: the system code is in force", {{QStringLiteral("sys_receive_code"), QStringLiteral("zz99")}},
         QStringLiteral("zz99"), QString(), QStringLiteral("zz99"), false, false, true, QString()},
        {"skip login text 1", {{QStringLiteral("skip_login_state"), QStringLiteral("1")}}, {}, {}, {}, false, true, true, {}},
        {"skip login number 1", {{QStringLiteral("skip_login_state"), 1}}, {}, {}, {}, false, true, true, {}},
        {"skip login text true", {{QStringLiteral("skip_login_state"), QStringLiteral("true")}}, {}, {}, {}, false, false, true, {}},
        {"skip login number 0", {{QStringLiteral("skip_login_state"), 0}}, {}, {}, {}, false, false, true, {}},
        {"skip login JSON true", {{QStringLiteral("skip_login_state"), true}}, {}, {}, {}, false, true, true, {}},
        {"auto-fill off", {{QStringLiteral("auto_fill_recvcode"), 0}}, {}, {}, {}, false, false, false, {}},
        {"limit as text", {{QStringLiteral("receive_user_limit"), QStringLiteral("12")}}, {}, {}, {}, false, false, true,
         QStringLiteral("12")},
        {"limit 0 shows nothing", {{QStringLiteral("receive_user_limit"), 0}}, {}, {}, {}, false, false, true, QString()},
        {"negative limit shows nothing", {{QStringLiteral("receive_user_limit"), -4}}, {}, {}, {}, false, false, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const settingsRules::Fill fill = settingsRules::fillFromShareInfo(c.info);
        EXPECT_EQ(fill.sysReceiveCode, c.sys);
        EXPECT_EQ(fill.customReceiveCode, c.custom);
        EXPECT_EQ(fill.receiveCode, c.code);
        EXPECT_EQ(fill.customSelected, c.customSelected);
        EXPECT_EQ(fill.skipLogin, c.skipLogin);
        EXPECT_EQ(fill.autoFill, c.autoFill);
        EXPECT_EQ(fill.receiveLimitText, c.limit);
    }
}

// The expiry is given in seconds since the epoch, as a number or as text, and shown in the
// machine's own time zone.
TEST(ShareSettingsRules, ExpiryLine)
{
    const qint64 instant = 1767225600; // 2026-01-01 00:00 UTC
    // Built through the local zone rather than written out, so that the test passes wherever it
    // runs: the same instant reads 00:00 in UTC but 08:00 at UTC+8.
    const QString local = QDateTime::fromSecsSinceEpoch(instant).toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
    EXPECT_EQ(settingsRules::fillFromShareInfo({{QStringLiteral("share_ex_time"), instant}}).expiryText, QStringLiteral("过期时间：") + local);
    EXPECT_EQ(settingsRules::fillFromShareInfo({{QStringLiteral("share_ex_time"), QString::number(instant)}}).expiryText,
              QStringLiteral("过期时间：") + local);
    // Without an expiry the whole line is empty; the prefix must not appear alone.
    EXPECT_TRUE(settingsRules::fillFromShareInfo({{QStringLiteral("share_ex_time"), 0}}).expiryText.isEmpty());
    EXPECT_TRUE(settingsRules::fillFromShareInfo({}).expiryText.isEmpty());
}

// An empty result means the code is accepted. Length is checked in UTF-16 units, and the
// characters are checked separately by Unicode class rather than against ASCII.
TEST(ShareSettingsRules, AccessCodeValidation)
{
    const QString length = QStringLiteral("访问码长度必须为4-8位");
    const QString characters = QStringLiteral("访问码只能包含字母和数字");
    // The rows with wrong characters have 4 or 5 units, so they pass the length check and reach
    // the character check: " abcd" is 5 units with its space. Chinese characters and full-width
    // digits count as letters and digits. Each emoji takes two units, so two of them are long
    // enough but still fail as characters.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("abc"), length},
        {QStringLiteral("abcdefghi"), length},
        {QStringLiteral("a b c"), characters},
        {QStringLiteral("ab_c"), characters},
        {QStringLiteral("ab!c"), characters},
        {QStringLiteral("密码密码"), QString()},
        {QStringLiteral("１２３４"), QString()},
        {QStringLiteral("Ab12cD34"), QString()},
        {QStringLiteral(" abcd"), characters}, // not trimmed
        {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), characters}, // two emoji: 4 UTF-16 units
    };
    for (const auto &[code, error] : cases) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(settingsRules::accessCodeError(code), error);
    }
}

TEST(ShareSettingsRules, ReceiveLimitAndPeriods)
{
    // The number is read from the front of the text: leading space is skipped and reading stops at
    // the first non-digit, so "12ab" gives 12. Zero, negative and unreadable values mean no limit.
    // The 20-digit value is beyond the 64-bit maximum and also gives none, rather than a clamped
    // number.
    const QList<QPair<QString, std::optional<qint64>>> limits = {
        {QStringLiteral("12ab"), 12}, {QStringLiteral("0"), std::nullopt}, {QStringLiteral("-3"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt}, {QString(), std::nullopt}, {QStringLiteral(" 7"), 7},
        {QStringLiteral("99999999999999999999"), std::nullopt},
    };
    for (const auto &[text, limit] : limits) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(settingsRules::receiveLimitFromText(text), limit);
    }
    // The position in this list is the segment index, so the order has to match the window's
    // segments.
    const QList<qint64> days = {1, 3, 5, 7, 15, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(settingsRules::durationForSegment(i), days.at(i));
    // An index past the last segment falls back to 15 days.
    EXPECT_EQ(settingsRules::durationForSegment(6), 15);
    // The reverse mapping has the same fallback: 0, a missing value and the unlisted 30 all select
    // segment 4, the 15-day one. Only -1, as number or text, selects segment 5.
    const QList<QPair<QVariant, int>> segments = {{-1, 5}, {1, 0}, {3, 1}, {5, 2}, {7, 3}, {15, 4}, {0, 4}, {QVariant(), 4},
                                                  {QStringLiteral("-1"), 5}, {30, 4}};
    for (const auto &[duration, segment] : segments) {
        SCOPED_TRACE(duration.toString().toStdString());
        EXPECT_EQ(settingsRules::segmentForDuration(duration), segment);
    }
}

// Checks what the skip-login box does after a reply, and which alert goes with it. Keep and Tick
// carry no alert; Revert always has a title and a text here.
TEST(ShareSettingsRules, ReplyDecisions)
{
    using Kind = settingsRules::SkipLoginDecision::Kind;
    struct Case {
        const char *name;
        QVariantMap reply;
        bool error;
        Kind kind;
        QString title;
        QString text;
    };
    // A transport error is decided without a reply and has its own text. A refusal saying the
    // share is already on counts as Tick, since the wanted state holds. The wording picks the
    // title: a message naming VIP or 流量 gives 权限不足, others 设置失败. The message is found under
    // "message" or "error", and with neither the text repeats the title.
    const QList<Case> cases = {
        {"transport error", {}, true, Kind::Revert, QStringLiteral("设置失败"), QStringLiteral("设置免登录下载失败，请稍后重试")},
        {"state true", {{QStringLiteral("state"), true}}, false, Kind::Keep, {}, {}},
        {"state text true", {{QStringLiteral("state"), QStringLiteral("true")}}, false, Kind::Keep, {}, {}},
        {"state text 1", {{QStringLiteral("state"), QStringLiteral("1")}}, false, Kind::Keep, {}, {}},
        {"already on", {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("该分享已经是免登录下载")}}, false,
         Kind::Tick, {}, {}},
        {"VIP", {{QStringLiteral("state"), false}, {QStringLiteral("message"), QStringLiteral("请升级VIP")}}, false, Kind::Revert,
         QStringLiteral("权限不足"), QStringLiteral("请升级VIP")},
        {"flow", {{QStringLiteral("state"), 0}, {QStringLiteral("error"), QStringLiteral("请购买流量")}}, false, Kind::Revert,
         QStringLiteral("权限不足"), QStringLiteral("请购买流量")},
        {"other message", {{QStringLiteral("state"), false}, {QStringLiteral("error"), QStringLiteral("忙")}}, false, Kind::Revert,
         QStringLiteral("设置失败"), QStringLiteral("忙")},
        {"no message", {{QStringLiteral("state"), false}}, false, Kind::Revert, QStringLiteral("设置失败"), QStringLiteral("设置失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The error is wrapped explicitly because the two branches of the conditional need a
        // common type, which a bare Error and std::nullopt do not have.
        const platform::OptionalError error = c.error ? platform::OptionalError(platform::Error(QStringLiteral("x"), -1001))
                                                      : std::nullopt;
        const settingsRules::SkipLoginDecision decision = settingsRules::skipLoginDecision(c.reply, error);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.alertTitle, c.title);
        EXPECT_EQ(decision.alertText, c.text);
    }
    // The entries under "data" are keyed by share code, so the lookup succeeds for sw1 and fails
    // for sw2 although the reply as a whole succeeded.
    const QVariantMap period{{QStringLiteral("state"), true},
                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("sw1"), QVariantMap{{QStringLiteral("share_ex_time"), 5}}}}}};
    EXPECT_TRUE(settingsRules::periodEntry(period, QStringLiteral("sw1")));
    EXPECT_FALSE(settingsRules::periodEntry(period, QStringLiteral("sw2")));
    EXPECT_FALSE(settingsRules::isStateTrue(QVariantMap{{QStringLiteral("state"), QStringLiteral("yes")}}));
    // An error outweighs the reply: state is true here, yet the call does not count as a success.
    EXPECT_FALSE(settingsRules::isSuccess(QVariantMap{{QStringLiteral("state"), true}}, platform::Error(QStringLiteral("x"), 1)));
}

} // namespace
