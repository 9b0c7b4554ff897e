// The file actions' plain components: the selection mapping, the picker presets, the reply
// readers of the pin, label and remark requests, the remark text forms and the rating state.
#include "fileactions/AFDriveSelection.h"
#include "fileactions/AFFileRatingState.h"
#include "fileactions/core/AFFilePickerConfig.h"
#include "model/AFErrors.h"
#include "model/AFLogRedaction.h"
#include "net/AFLogRedaction.h"
#include "net/AFFileActionReplies.h"
#include "net/AFNetworkManager.h"
#include "tests/fileactions/expected_error.h"
#include "tests/support/qstring_printer.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Rows "r0", "r1", ... as row records with a name.
QVariantList rows(int count)
{
    // The name carries the row's index, so an expected list such as r2, r5, r9 can be read
    // directly as the indexes 2, 5, 9.
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{QStringLiteral("name"), QStringLiteral("r%1").arg(i)}};
    return out;
}

// A row without a name gives an empty string instead of being dropped, so the result always has as
// many entries as the selection and a lost or extra row shows up in the comparison.
QStringList names(const QVariantList &selected)
{
    QStringList out;
    for (const QVariant &row : selected)
        out << row.toMap().value(QStringLiteral("name")).toString();
    return out;
}

// Each case fills a page of rowCount rows, passes both selections and checks which of them the
// view mode picks. Valid indexes run from 0 to rowCount - 1; anything beyond that must disappear
// without shifting or replacing the other rows.
TEST(DriveSelection, TheViewInUseDecidesAndStaleIndexesAreSkipped)
{
    struct Case {
        const char *name;
        // In this table 1 reads the grid selection, while 0 and 2 both read the list selection.
        qint64 viewMode;
        QList<qint64> list;
        QList<qint64> grid;
        int rowCount;
        QStringList expected; // for the grid: in any order
    };
    // Worked example for the stale list indexes: with 10 rows and {1, 12, 10, 4}, the values 12
    // and 10 are out of range. 10 is the boundary case, one past the last row, so r1 and r4
    // remain. The first row shows that the list is put in ascending order: {5, 2, 9} gives r2, r5,
    // r9.
    const Case cases[] = {
        {"list rows come in ascending order", 0, {5, 2, 9}, {}, 10, {"r2", "r5", "r9"}},
        {"grid items each once", 1, {}, {3, 1, 3, 7}, 10, {"r3", "r1", "r7"}},
        {"a stale list index is skipped", 0, {1, 12, 10, 4}, {}, 10, {"r1", "r4"}},
        {"a stale grid item is skipped", 1, {}, {10, 0}, 10, {"r0"}},
        {"list mode ignores the grid's selection", 0, {}, {1, 2}, 10, {}},
        {"grid mode ignores the list's selection", 1, {1, 2}, {}, 10, {}},
        {"another mode counts as the list", 2, {3}, {4}, 10, {"r3"}},
        {"an empty page gives an empty list", 0, {0, 1}, {}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantList selected = AFDriveSelection::selectedRows(c.viewMode, c.list, c.grid, rows(c.rowCount));
        QStringList got = names(selected);
        QStringList expected = c.expected;
        // The grid promises no order, so it is compared as a sorted list. Duplicates are checked
        // on their own first: {3, 1, 3, 7} must give three names, and a repeated r3 would make the
        // list longer than the set built from it.
        if (c.viewMode == 1) {
            EXPECT_EQ(got.size(), QSet<QString>(got.begin(), got.end()).size());
            // Both sides are sorted, because the expected names are written in click order and not
            // alphabetically.
            got.sort();
            expected.sort();
        }
        // List results reach this comparison unsorted, so here the order itself is part of what is
        // tested.
        EXPECT_EQ(got, expected);
    }
}

// The selection must hand back the stored row itself, not a record rebuilt from the fields it
// knows.
TEST(DriveSelection, RowsAreReturnedAsTheyAreEvenWithoutAFileNode)
{
    QVariantList page = rows(3);
    // This row has an extra size field and no node. Comparing the whole map afterwards shows that
    // an unusual row is neither filtered out nor trimmed.
    page[1] = QVariantMap{{QStringLiteral("name"), QStringLiteral("no node")}, {QStringLiteral("size"), 7}};
    const QVariantList selected = AFDriveSelection::selectedRows(0, {1}, {}, page);
    // Fatal on purpose: first() on an empty list is not allowed, so the test must stop here if
    // nothing was selected.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), page.at(1));
}

// The table fixes the values in which the presets differ; the loop then also checks the defaults
// that all of them share.
TEST(FilePickerConfig, PresetsAndANewRecord)
{
    struct Case {
        const char *name;
        AFFilePickerConfig config;
        qint64 mode;
        QString title;
        // No value means that the record sets no button title at all, which is different from an
        // empty title.
        std::optional<QString> confirm;
        // Compared as one whole number, so an additional bit fails the test even if the answers
        // derived from the options stay the same.
        quint64 options;
        bool newFolderButton;
        bool folders;
        bool files;
    };
    // In these rows mode 0 goes with choosing folders and mode 1 with choosing files, never both.
    // The new record already has a window title but no confirm title, and its title is the same as
    // that of the file preset although it accepts folders only.
    const Case cases[] = {
        {"new record", AFFilePickerConfig(), 0, QStringLiteral("选择文件"), std::nullopt, 0, false, true, false},
        {"copy", AFFilePickerConfig::configForCopyTo(), 0, QStringLiteral("选择复制目标文件夹"), QStringLiteral("复制到这里"), 2, true, true, false},
        {"move", AFFilePickerConfig::configForMoveTo(), 0, QStringLiteral("选择移动目标文件夹"), QStringLiteral("移动到这里"), 2, true, true, false},
        {"save", AFFilePickerConfig::configForSaveTo(), 0, QStringLiteral("选择保存位置"), QStringLiteral("保存"), 6, true, true, false},
        {"select file", AFFilePickerConfig::configForSelectFile(), 1, QStringLiteral("选择文件"), QStringLiteral("选择"), 12, false, false, true},
        {"select folder", AFFilePickerConfig::configForSelectFolder(), 0, QStringLiteral("选择文件夹"), QStringLiteral("选择"), 0, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.mode, c.mode);
        EXPECT_EQ(c.config.windowTitle(), c.title);
        EXPECT_EQ(c.config.confirmButtonTitle, c.confirm);
        EXPECT_EQ(c.config.options, c.options);
        EXPECT_EQ(c.config.showsNewFolderButton(), c.newFolderButton);
        EXPECT_EQ(c.config.allowsChoosingFolders(), c.folders);
        EXPECT_EQ(c.config.allowsChoosingFiles(), c.files);
        // From here on the expectations are the same for every preset: a single selection, the
        // start directory "0", and neither a prompt nor a list of extensions.
        EXPECT_FALSE(c.config.allowsMultipleSelection);
        EXPECT_EQ(c.config.startDirectory(), QStringLiteral("0"));
        EXPECT_FALSE(c.config.prompt.has_value());
        EXPECT_FALSE(c.config.allowedExtensions.has_value());
    }
    // A double click on a file may only confirm where a file is a valid choice, so the file preset
    // and a folder preset are checked against each other.
    EXPECT_TRUE(AFFilePickerConfig::configForSelectFile().doubleClickOnFileConfirms());
    EXPECT_FALSE(AFFilePickerConfig::configForCopyTo().doubleClickOnFileConfirms());
}

// ---- replies -------------------------------------------------------------------------------------

using Reader = AFFileActionReplies::Outcome (*)(const QByteArray &);

// All readers share one signature, so a single loop can feed each its body and compare result and
// error. A case expects either a result or an error, not both.
TEST(FileActionReplies, EachReplyGivesAResultOrTheRightError)
{
    struct Case {
        const char *name;
        // The reader under test as a plain function pointer; adding a reader to the table needs no
        // change to the loop.
        Reader read;
        QByteArray body;
        QVariant result;      // null: none
        QString domain;       // empty: no error
        int code;
        QString text;
    };
    // Bodies that cannot be parsed are reported under this domain with code 3840, apart from the
    // refusals the service sends itself.
    const QString jsonDomain = QStringLiteral("NSCocoaErrorDomain");
    // The readers differ in details that callers can see. A label list refusal takes its text from
    // "message" and its code from the reply, or 0 without one. Setting file labels takes the text
    // from "error" and reports -1 even when the reply says 7. Adding labels returns the whole data
    // map, not just its list. The state may be a boolean, a number or a string: 1 counts as
    // success and "0" as refusal. The pin reader ignores the state and returns the parsed object.
    const Case cases[] = {
        {"label list", &AFFileActionReplies::labelList, R"({"state":true,"data":{"list":[{"id":"1","name":"a"}]}})",
         QVariantList{QVariantMap{{"id", "1"}, {"name", "a"}}}, {}, 0, {}},
        {"label list refused with its message and code", &AFFileActionReplies::labelList,
         R"({"state":false,"code":40001,"message":"不行"})", {}, AFNetworkManagerDomain, 40001, QStringLiteral("不行")},
        {"label list refused without message or code", &AFFileActionReplies::labelList, R"({"state":false})", {},
         AFNetworkManagerDomain, 0, QStringLiteral("获取标签列表失败")},
        {"label list not JSON", &AFFileActionReplies::labelList, "<html>", {}, jsonDomain, 3840, {}},
        {"label list empty", &AFFileActionReplies::labelList, "", {}, jsonDomain, 3840, {}},
        {"added labels", &AFFileActionReplies::addedLabels, R"({"state":1,"data":{"list":[]}})",
         QVariantMap{{"list", QVariantList()}}, {}, 0, {}},
        {"added labels refused", &AFFileActionReplies::addedLabels, R"({"state":false})", {}, AFNetworkManagerDomain, 0,
         QStringLiteral("添加标签失败")},
        {"file labels set", &AFFileActionReplies::fileLabelsSet, R"({"state":true})", true, {}, 0, {}},
        {"file labels refused with error text", &AFFileActionReplies::fileLabelsSet, R"({"state":false,"error":"满了","code":7})",
         {}, AFNetworkManagerDomain, -1, QStringLiteral("满了")},
        {"file labels refused without text", &AFFileActionReplies::fileLabelsSet, R"({"state":"0"})", {}, AFNetworkManagerDomain,
         -1, QStringLiteral("设置文件标签失败")},
        {"pin reply whatever its state", &AFFileActionReplies::parseJSON, R"({"state":false,"error":"x"})",
         QVariantMap{{"state", false}, {"error", "x"}}, {}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFFileActionReplies::Outcome outcome = c.read(c.body);
        // A failed read must leave the result null; a default value such as an empty list would
        // fail this comparison.
        EXPECT_EQ(outcome.result, c.result);
        fileactionstest::expectError(outcome.error, c.domain, c.code, c.text);
    }
}

// Loading and saving a remark share the error rules but not the result: loading gives the plain
// text, saving gives true.
TEST(FileActionReplies, RemarkRepliesReadTheDescriptionOrFail)
{
    struct Case {
        const char *name;
        // Chooses the reader: true for the reply to saving, false for the reply to loading.
        bool write;
        // No value stands for a missing reply, which is not the same input as an empty one, though
        // both must end in the same error.
        std::optional<QByteArray> body;
        QVariant result;
        QString error; // empty: none
        // 0 means that no error is expected; the loop uses this to decide whether there is an
        // error to inspect.
        int code;
    };
    // The first row passes through both steps of reading: the paragraph tags go and the entity is
    // decoded, so "<p>a &lt; b</p>" becomes "a < b". A successful reply without desc is an empty
    // string and not a null result, so a caller can tell "no remark" from "failed". A JSON array
    // parses but has no state, so it counts as a refusal and not as a parse error.
    const Case cases[] = {
        {"a remark", false, QByteArray(R"({"state":true,"desc":"<p>a &lt; b</p>","errno":0,"pass":1})"), QStringLiteral("a < b"), {}, 0},
        {"no desc is an empty remark", false, QByteArray(R"({"state":true})"), QString(""), {}, 0},
        {"no reply", false, std::nullopt, {}, QStringLiteral("服务器返回空数据"), -1},
        {"an empty reply", false, QByteArray(), {}, QStringLiteral("服务器返回空数据"), -1},
        {"refused with text", false, QByteArray(R"({"state":false,"error":"文件不存在"})"), {}, QStringLiteral("文件不存在"), -1},
        {"refused without text", false, QByteArray(R"({"state":false})"), {}, QStringLiteral("获取文件备注失败"), -1},
        {"JSON but not an object", false, QByteArray("[1]"), {}, QStringLiteral("获取文件备注失败"), -1},
        {"not JSON", false, QByteArray("oops"), {}, QString(), 3840},
        {"saved", true, QByteArray(R"({"state":true,"file_description":"x"})"), true, {}, 0},
        {"save refused without text", true, QByteArray(R"({"state":false})"), {}, QStringLiteral("设置备注失败"), -1},
        {"save without reply", true, std::nullopt, {}, QStringLiteral("服务器返回空数据"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = c.write ? AFFileActionReplies::remarksSet(c.body) : AFFileActionReplies::remarks(c.body);
        EXPECT_EQ(outcome.result, c.result);
        // Fatal, because the lines below read through the error; a missing one must end the test
        // before that.
        ASSERT_EQ(bool(outcome.error), c.code != 0);
        if (!outcome.error)
            continue;
        EXPECT_EQ(outcome.error->code, c.code);
        // The code alone decides the domain: 3840 comes from parsing, the others from the remark
        // readers. Their domain constant is not the one the label readers use, so the two must not
        // be swapped.
        EXPECT_EQ(outcome.error->domain, c.code == 3840 ? QStringLiteral("NSCocoaErrorDomain") : AFNetworkManagerErrorDomain);
        // The parse error row leaves its text empty because the wording of that message is not
        // fixed here.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(outcome.error->localizedDescription, c.error);
        }
    }
}

// Covers the reading direction alone, with markup that the app's own writing form would not
// produce.
TEST(RemarkText, StripHTMLTags)
{
    // Entities are decoded exactly once: "&amp;lt;" must become "&lt;". Decoding the ampersand
    // first and the other entities after it would turn it into "<". Unknown entities such as
    // "&copy;" stay as they are, tags are matched in either case and with attributes, paragraphs
    // are joined without a separator, and white space at both ends is removed.
    const QPair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("ab")},
        {QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},
        {QStringLiteral("<P CLASS=\"x\">a&nbsp;b</P>"), QStringLiteral("a b")},
        {QStringLiteral("&copy; &quot;q&quot; &#39;s&#39; &gt;"), QStringLiteral("&copy; \"q\" 's' >")},
        {QStringLiteral("  <br/>\n 文字 \n"), QStringLiteral("文字")},
    };
    for (const auto &[html, text] : cases) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(AFNetworkManager::stripHTMLTags(html), text);
    }
}

// Writing escapes the text and wraps it in a paragraph; reading strips and decodes it. The two
// must be exact inverses, or a remark would change each time it is opened and saved.
TEST(RemarkText, TypedTextReadsBackAsTypedAndIsEncodedLetterByLetter)
{
    // These texts look like markup themselves. A typed "&lt;" has to be stored with its ampersand
    // escaped, as "&amp;lt;", so that the single decoding on reading gives back the four typed
    // characters.
    const QString typed[] = {QStringLiteral("a < b, c > d"), QStringLiteral("<b>粗</b> & \"引\""), QStringLiteral("&lt;"),
                             QString(), QStringLiteral("第一行\n第二行")};
    for (const QString &text : typed) {
        SCOPED_TRACE(text.toStdString());
        // Reading trims the ends, so the expectation is trimmed as well.
        EXPECT_EQ(AFRemarkText::stripHTMLTags(AFRemarkText::paragraph(text)), text.trimmed());
    }
    // Fixes the stored form itself. The round trip alone would also pass if both directions left
    // out the same step.
    EXPECT_EQ(AFRemarkText::paragraph(QStringLiteral("a<b")), QStringLiteral("<p>a&lt;b</p>"));
    // Letters and digits of any script stay literal (UTF-8); everything else is %XX.
    EXPECT_EQ(AFRemarkText::encodeDescription(QStringLiteral("<p>备注 1+1=2&%</p>")),
              QByteArray("%3Cp%3E") + QStringLiteral("备注").toUtf8() + "%201%2B1%3D2%26%25%3C%2Fp%3E");
    // Being a letter decides, not being ASCII: the accented letter keeps its two UTF-8 bytes,
    // while the ASCII line break is escaped.
    EXPECT_EQ(AFRemarkText::encodeDescription(QStringLiteral("é\n")), QStringLiteral("é").toUtf8() + "%0A");
}

// The redaction works by field name, so a secret is only hidden if its name is known. This test
// ties the names used by the hidden-mode and key requests to that list.
TEST(FileActionLogs, TheHiddenModeTokenAndKeyDigestAreSecretNames)
{
    for (const char *name : {"safe_pwd", "passwd", "token"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(AFIsSecretKey(QString::fromLatin1(name)));
    }
    const QString address = QStringLiteral("http://127.0.0.1/os_mac/ufile/hiddenswitch?user_id=1001&show=1&safe_pwd=tok-123456");
    // The check looks for the value and not for the parameter name, since the name may stay in the
    // log.
    EXPECT_FALSE(AFLogRedaction::url(address).contains(QStringLiteral("tok-123456")));
    // Redaction has to work per parameter: dropping the whole query would pass the check above but
    // fail this one.
    EXPECT_TRUE(AFLogRedaction::url(address).contains(QStringLiteral("user_id=1001")));
    // Form bodies go through a different function than addresses, so the same rule needs its own
    // check.
    EXPECT_FALSE(AFLogRedaction::formText(QStringLiteral("passwd=0123456789abcdef&client=mac")).contains(QStringLiteral("0123456789abcdef")));
}

// ---- rating --------------------------------------------------------------------------------------

TEST(FileRatingState, PreselectionStarsAndConfirm)
{
    // Each case is a short session: a stored score, then clicks in order, then the state the
    // dialog should show.
    struct Case {
        const char *name;
        qint64 stored;
        // A click is the number of the star, and 0 is a click to the left of the first one, which
        // clears the choice.
        QList<qint64> clicks;
        qint64 rating;
        QString text;
        bool confirm;
    };
    // Trace of the clearing case: the stored 2 is replaced by 5, then by 0, so the prompt returns
    // and confirming is disabled again. A stored 7 is kept and can be confirmed, but it has no
    // star text and shows the prompt. A stored -2 is turned into 0.
    const Case cases[] = {
        {"unrated", 0, {}, 0, QStringLiteral("请点击星号进行评分"), false},
        {"stored 3", 3, {}, 3, QStringLiteral("3 星"), true},
        {"stored 7 is kept as it is", 7, {}, 7, QStringLiteral("请点击星号进行评分"), true},
        {"a click chooses", 0, {4}, 4, QStringLiteral("4 星"), true},
        {"left of the first star after a choice", 2, {5, 0}, 0, QStringLiteral("请点击星号进行评分"), false},
        {"a negative stored score is no score", -2, {}, 0, QStringLiteral("请点击星号进行评分"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFFileRatingState state;
        // The stored score goes in first, so that the clicks override it as they would in an open
        // dialog.
        state.preselect(c.stored);
        for (qint64 click : c.clicks)
            state.starRatingChanged(click);
        EXPECT_EQ(state.currentRating(), c.rating);
        EXPECT_EQ(state.descriptionText(), c.text);
        EXPECT_EQ(state.isConfirmEnabled(), c.confirm);
        EXPECT_EQ(state.confirmTitle(), QStringLiteral("确定"));
        // Submitting comes last because it changes the answers checked above. It must disable
        // confirming even for a valid rating, which keeps a second submission from starting while
        // one is running.
        state.setSubmitting(true);
        EXPECT_FALSE(state.isConfirmEnabled());
        EXPECT_EQ(state.confirmTitle(), QStringLiteral("提交中..."));
    }
}

// Covers the steps around the request in their order of use: the body, the checks before sending,
// and the reading of the reply.
TEST(FileRatingState, RequestAndReplies)
{
    // The id is percent-encoded, so its "&" and "=" cannot start a new form field. The score 7 is
    // passed on without being limited.
    EXPECT_EQ(AFFileRatingState::requestBody(QStringLiteral("12&a=b"), 7), QByteArray("file_id=12%26a%3Db&score=7"));
    EXPECT_EQ(AFFileRatingState::presendRefusal(false, QStringLiteral("1")), QStringLiteral("请先登录后再进行评分"));
    EXPECT_EQ(AFFileRatingState::presendRefusal(true, QString()), QStringLiteral("文件信息无效，无法提交评分"));
    // No value means that nothing stands in the way and the request may be sent.
    EXPECT_EQ(AFFileRatingState::presendRefusal(true, QStringLiteral("1")), std::nullopt);
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
        platform::OptionalError error;
        // The text to show to the user; no value means that the rating was accepted.
        std::optional<QString> failure;
    };
    // An empty error text is treated like a missing one and replaced by the general message, so
    // the user does not see a blank failure. A transport error has no body; its description is
    // appended to the general message after a colon.
    const Case cases[] = {
        {"accepted", QByteArray(R"({"state":true})"), std::nullopt, std::nullopt},
        {"refused with text", QByteArray(R"({"state":false,"error":"不能评分"})"), std::nullopt, QStringLiteral("不能评分")},
        {"refused with an empty error", QByteArray(R"({"state":false,"error":""})"), std::nullopt, QStringLiteral("评分提交失败")},
        {"not JSON", QByteArray("<html>"), std::nullopt, QStringLiteral("服务器响应格式错误")},
        {"transport", std::nullopt, platform::Error(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("超时")),
         QStringLiteral("评分提交失败: 超时")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileRatingState::replyFailure(c.body, c.error), c.failure);
    }
}

} // namespace
