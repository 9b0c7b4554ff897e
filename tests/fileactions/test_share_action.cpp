// The share action's decisions without a window: the identifiers of the selected rows, what a
// "/share/send" reply means for the next step, and how the two detail replies join.
#include "fileactions/core/AFShareAction.h"
#include "model/AFFileNode.h"
#include "net/AFFileActionReplies.h"
#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using AFShareAction::ShareDetails;
using AFShareAction::ShareOutcome;
using AFShareAction::ShareRequest;
using Next = ShareOutcome::Next;

// Feeds hand-built rows and reply bodies to the share action's decision functions and compares
// what comes back with tables. Body text goes through the parser in AFFileActionReplies, so a
// malformed text yields an error the same way a real reply would, while a connection failure is
// built by hand. Each send reply is judged twice, as the answer to the first request and to the
// confirmed one, because the same body can lead to different steps. The detail replies go through
// a ShareDetails object that keeps state: its outcome is read after one reply of each kind has
// been recorded.
AFFileNodePtr node(const QString &id, const QString &name) { return AFFileNode::create(id, QStringLiteral("0"), name); }

// Passing `fid` gives the row an identifier that disagrees with its node, which shows which of the
// two is used. Without it the key is absent, not present and empty.
QVariant nodeRow(const AFFileNodePtr &n, const QString &fid = {})
{
    QVariantMap row{{QStringLiteral("fileNode"), QVariant::fromValue(n)}, {QStringLiteral("name"), n->fileName()}};
    if (!fid.isEmpty())
        row.insert(QStringLiteral("fid"), fid);
    return row;
}

// Takes a QVariant so that a case can pass a number or an empty string as well as ordinary text.
QVariant fidRow(const QVariant &fid) { return QVariantMap{{QStringLiteral("fid"), fid}, {QStringLiteral("name"), QStringLiteral("行")}}; }

// A reply as the request client hands it over: the body parsed as JSON, or the parse error.
struct Reply {
    // Stays an invalid QVariant when the request itself failed.
    QVariant value;
    platform::OptionalError error;
};
Reply body(const char *text)
{
    const AFFileActionReplies::Outcome parsed = AFFileActionReplies::parseJSON(QByteArray(text));
    return {parsed.result, parsed.error};
}
// The description is fixed text because the tables below expect it word for word after their own
// prefix.
Reply transport() { return {QVariant(), platform::Error(platform::kURLErrorDomain, platform::URLErrorCannotConnectToHost, QStringLiteral("无法连接服务器"))}; }

} // namespace

TEST(ShareAction, IdentifiersComeFromTheNodeElseTheFidInRowOrder)
{
    struct Case {
        const char *name;
        QVariantList rows;
        QStringList ids;
    };
    // The presence of a node decides the source, not whether its identifier is usable: a node with
    // an empty identifier and fid "99" contributes nothing, so that selection yields just "33"
    // from the next row. Rows with neither source, including an invalid QVariant, leave no empty
    // entry in the list.
    const Case cases[] = {
        {"two nodes and a row with only fid", {nodeRow(node("11", "a")), nodeRow(node("22", "b")), fidRow("33")}, {"11", "22", "33"}},
        {"row order is kept", {fidRow("33"), nodeRow(node("22", "b")), nodeRow(node("11", "a"))}, {"33", "22", "11"}},
        {"the node wins over fid", {nodeRow(node("11", "a"), "99")}, {"11"}},
        {"a node without identifier adds nothing, not its fid", {nodeRow(node("", "a"), "99"), fidRow("33")}, {"33"}},
        {"a numeric fid", {fidRow(qint64(4455))}, {"4455"}},
        {"rows with neither", {QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}}, fidRow(""), QVariant()}, {}},
        {"no rows", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFShareAction::fileIDsOfRows(c.rows), c.ids);
    }
    // Name and identifier come from the first row, while the count covers the whole selection,
    // here 2.
    const QVariantMap summary = AFShareAction::firstItemSummary({nodeRow(node("11", "报告.pdf")), fidRow("33")});
    EXPECT_EQ(summary.value(QStringLiteral("name")).toString(), QStringLiteral("报告.pdf"));
    EXPECT_EQ(summary.value(QStringLiteral("fileID")).toString(), QStringLiteral("11"));
    EXPECT_EQ(summary.value(QStringLiteral("count")).toLongLong(), 2);
}

// Runs one table against both kinds of request, so a row shows where the confirmed request departs
// from the first.
TEST(ShareAction, ShareRepliesDecideTheNextStepForBothRequests)
{
    struct Case {
        const char *name;
        Reply reply;
        Next first;
        Next confirmed;
        const char *message; // for ShowError, the same for both unless `confirmedMessage`
        const char *confirmedMessage;
        // Compared when the expected step is ShowDetails; for other steps the outcome's code must
        // be empty.
        const char *shareCode;
    };
    // A successful reply whose data lacks a code asks for agreement the first time but is an error
    // once confirmed, so the question cannot repeat endlessly. Without a data object there is
    // nothing to ask about: the first request ends in Nothing, the confirmed one in the same
    // error. The state is weighed before the code, so a refusal that carries "sw1" still shows an
    // error. A state of 1 counts as true, and the number 123 becomes the text "123".
    const Case cases[] = {
        {"transport error", transport(), Next::ShowError, Next::ShowError, "分享失败：无法连接服务器", nullptr, ""},
        {"state true with a code", body(R"({"state":true,"data":{"share_code":"sw1","receive_code":"ab12"}})"),
         Next::ShowDetails, Next::ShowDetails, "", nullptr, "sw1"},
        {"a numeric code", body(R"({"state":1,"data":{"share_code":123}})"), Next::ShowDetails, Next::ShowDetails, "", nullptr, "123"},
        {"data without a code asks for agreement first", body(R"({"state":true,"data":{"warning":"需要确认"}})"),
         Next::AskAgreement, Next::ShowError, "", "创建分享失败，未获取到分享码", ""},
        {"an empty code is no code", body(R"({"state":true,"data":{"share_code":""}})"),
         Next::AskAgreement, Next::ShowError, "", "创建分享失败，未获取到分享码", ""},
        {"state true without data", body(R"({"state":true})"), Next::Nothing, Next::ShowError, "", "创建分享失败，未获取到分享码", ""},
        {"data that is not an object", body(R"({"state":true,"data":[]})"), Next::Nothing, Next::ShowError, "",
         "创建分享失败，未获取到分享码", ""},
        {"state false with error", body(R"({"state":false,"error":"文件不存在或已删除"})"), Next::ShowError, Next::ShowError,
         "文件不存在或已删除", nullptr, ""},
        {"state false without error", body(R"({"state":false,"errno":1})"), Next::ShowError, Next::ShowError, "分享失败", nullptr, ""},
        {"state false with a code is still a refusal", body(R"({"state":false,"data":{"share_code":"sw1"}})"), Next::ShowError,
         Next::ShowError, "分享失败", nullptr, ""},
        {"a reply that is not an object", body(R"([1,2])"), Next::ShowError, Next::ShowError, "分享失败", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const ShareRequest request : {ShareRequest::First, ShareRequest::Confirmed}) {
            const bool first = request == ShareRequest::First;
            SCOPED_TRACE(first ? "first request" : "confirmed request");
            const ShareOutcome outcome = AFShareAction::shareReply(request, c.reply.value, c.reply.error);
            const Next want = first ? c.first : c.confirmed;
            EXPECT_EQ(outcome.next, want);
            // A null `confirmedMessage` means both requests share the text in `message`.
            const char *message = !first && c.confirmedMessage ? c.confirmedMessage : c.message;
            // Steps other than ShowError must leave the message empty. Qt compares null and empty
            // strings as equal, so either form passes.
            EXPECT_EQ(outcome.message, want == Next::ShowError ? QString::fromUtf8(message) : QString());
            EXPECT_EQ(outcome.shareCode, want == Next::ShowDetails ? QString::fromUtf8(c.shareCode) : QString());
            if (want == Next::AskAgreement) {
                // The reply's data travels with the outcome, so whoever asks for agreement has its
                // content, such as the warning, at hand.
                EXPECT_EQ(outcome.data, c.reply.value.toMap().value(QStringLiteral("data")).toMap());
            }
        }
    }
    // A body that is not JSON: the parse error's own description follows the prefix.
    const Reply garbage = body("<html>busy</html>");
    // Asserted, not just expected, because the lines below dereference the error.
    ASSERT_TRUE(garbage.error);
    const ShareOutcome outcome = AFShareAction::shareReply(ShareRequest::First, garbage.value, garbage.error);
    EXPECT_EQ(outcome.next, Next::ShowError);
    EXPECT_EQ(outcome.message, QStringLiteral("分享失败：") + garbage.error->localizedDescription);
    // With an empty description the comparison above would pass on the bare prefix alone.
    EXPECT_FALSE(garbage.error->localizedDescription.isEmpty());
}

// Each case plays two replies into a fresh ShareDetails and checks the joined result, with the
// same pairs tried in both orders where the order could matter.
TEST(ShareAction, DetailRepliesJoinInEitherOrder)
{
    using R = ShareDetails::Reply;
    const Reply info = body(R"({"state":true,"data":{"share_code":"sw1","share_title":"报告.pdf","receive_code":"ab12"}})");
    const Reply users = body(R"({"state":true,"data":{"list":[{"user_id":"7"}],"count":1}})");
    const Reply refused = body(R"({"state":false,"error":"分享不存在"})");
    const Reply noData = body(R"({"state":true})");
    const Reply notJSON = body("oops");
    const QString failed = QStringLiteral("获取分享信息失败");
    const QString lost = QStringLiteral("获取分享信息失败：无法连接服务器");
    struct Step {
        R which;
        Reply reply;
    };
    struct Case {
        const char *name;
        Step firstStep;
        Step secondStep;
        bool window;
        // Read when a window is expected; otherwise the share information is not looked at.
        bool withUsers;
        QString message;
    };
    // A refused access list costs just the user list, but a transport error on it prevents the
    // window even when the information arrived. The message can depend on order: a transport error
    // followed by refused information leaves the plain failure text, while the reverse order ends
    // with the connection error. A successful access list does not clear an earlier parse error of
    // the information.
    const Case cases[] = {
        {"both succeed, list first", {R::AccessUsers, users}, {R::ShareInfo, info}, true, true, {}},
        {"both succeed, information first", {R::ShareInfo, info}, {R::AccessUsers, users}, true, true, {}},
        {"access list refused, then information", {R::AccessUsers, refused}, {R::ShareInfo, info}, true, false, {}},
        {"information, then access list refused", {R::ShareInfo, info}, {R::AccessUsers, refused}, true, false, {}},
        {"access list without data", {R::AccessUsers, noData}, {R::ShareInfo, info}, true, false, {}},
        {"access list transport error, then information", {R::AccessUsers, transport()}, {R::ShareInfo, info}, false, false, lost},
        {"information, then access list transport error", {R::ShareInfo, info}, {R::AccessUsers, transport()}, false, false, lost},
        {"access list transport error, then information refused: the error is cleared", {R::AccessUsers, transport()},
         {R::ShareInfo, refused}, false, false, failed},
        {"information refused, then access list transport error", {R::ShareInfo, refused}, {R::AccessUsers, transport()}, false,
         false, lost},
        {"information refused", {R::AccessUsers, users}, {R::ShareInfo, refused}, false, false, failed},
        {"information without data", {R::ShareInfo, noData}, {R::AccessUsers, users}, false, false, failed},
        {"information not JSON", {R::ShareInfo, notJSON}, {R::AccessUsers, users}, false, false,
         failed + QStringLiteral("：") + notJSON.error->localizedDescription},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShareDetails details;
        // The return value tells the caller that this call completed the pair, so the first reply
        // must give false whether it succeeded or failed.
        EXPECT_FALSE(details.record(c.firstStep.which, c.firstStep.reply.value, c.firstStep.reply.error));
        EXPECT_FALSE(details.isComplete());
        // A second reply of the same kind neither counts nor changes anything.
        EXPECT_FALSE(details.record(c.firstStep.which, info.value, std::nullopt));
        EXPECT_TRUE(details.record(c.secondStep.which, c.secondStep.reply.value, c.secondStep.reply.error));
        ASSERT_TRUE(details.isComplete());
        const ShareDetails::Outcome outcome = details.outcome();
        EXPECT_EQ(outcome.showWindow, c.window);
        EXPECT_EQ(outcome.message, c.message);
        if (!c.window)
            continue;
        EXPECT_EQ(outcome.shareInfo.value(QStringLiteral("share_title")).toString(), QStringLiteral("报告.pdf"));
        // A refused list must leave the key out altogether, so a reader can tell "no list" from an
        // empty one.
        EXPECT_EQ(outcome.shareInfo.contains(QStringLiteral("access_users")), c.withUsers);
        if (c.withUsers) {
            EXPECT_EQ(outcome.shareInfo.value(QStringLiteral("access_users")).toMap().value(QStringLiteral("count")).toInt(), 1);
        }
        // Nothing arrives after completion.
        EXPECT_FALSE(details.record(R::ShareInfo, refused.value, std::nullopt));
    }
}
