// The detail panel's content without widgets: the rows of a file and a folder, the location text
// and how its segments wrap, the folder-detail reply and what it changes, and the key table.
#include "fileactions/core/AFDetailContent.h"
#include "platform/key_events.h"
#include "platform/ui/key_equivalents.h"
#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using AFDetailContent::Row;
using AFDetailContent::Update;

// Size and date texts that show what they were given.
AFDetailContent::Formatters testFormatters()
{
    // The prefixes S and D show which formatter was called and with which number. 2048 bytes read
    // "S2048", and dates print as epoch seconds, so no result depends on locale or time zone.
    return {[](qint64 bytes) { return QStringLiteral("S%1").arg(bytes); },
            [](const QDateTime &date) { return QStringLiteral("D%1").arg(date.toSecsSinceEpoch()); }};
}

QStringList titles(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << row.label;
    return out;
}

// Returns the first row with that title. A missing title gives a default Row, so its absence shows
// up as a failed comparison of values and not as a crash.
Row rowTitled(const QList<Row> &rows, const QString &title)
{
    for (const Row &row : rows)
        if (row.label == title)
            return row;
    return {};
}

// Builds the rows from a node set up by each case, then checks the order of all titles before
// looking at single rows.
TEST(DetailContent, FileRowsFollowTheRecordInOrder)
{
    struct Case {
        const char *name;
        QString extension;
        QString sha1;
        // No list and an empty list are separate inputs, and both must leave the labels row out.
        std::optional<QVariantList> labels;
        QString remarks;
        QString type;
        QString sha1Value;
        QString labelsValue; // empty: no labels row
        QString remarkValue;
    };
    // Only the name of a label record reaches the row; color and id are there to show that they
    // are ignored.
    const QVariantMap work{{QStringLiteral("name"), QStringLiteral("工作")}, {QStringLiteral("color"), QStringLiteral("#ff0000")},
                           {QStringLiteral("id"), QStringLiteral("1")}};
    // Labels may be records or plain strings, and an entry that is neither is skipped: 甲, 42, 乙
    // becomes "甲, 乙". The extension keeps its case, and missing values get fixed texts, such as
    // "--" for the SHA1.
    const Case cases[] = {
        {"no extension", {}, {}, std::nullopt, {}, QStringLiteral("未知文件"), QStringLiteral("--"), {}, QStringLiteral("添加备注")},
        {"capital extension", QStringLiteral("JPG"), QStringLiteral("AB12"), QVariantList{}, {}, QStringLiteral("JPG"),
         QStringLiteral("AB12"), {}, QStringLiteral("添加备注")},
        {"label records", QStringLiteral("pdf"), {}, QVariantList{work, QVariantMap{{QStringLiteral("name"), QStringLiteral("重要")}}},
         QStringLiteral("季度"), QStringLiteral("pdf"), QStringLiteral("--"), QStringLiteral("工作, 重要"), QStringLiteral("季度")},
        {"label strings and others", QStringLiteral("txt"), {}, QVariantList{QStringLiteral("甲"), 42, QStringLiteral("乙")}, {},
         QStringLiteral("txt"), QStringLiteral("--"), QStringLiteral("甲, 乙"), QStringLiteral("添加备注")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFFileNodePtr node = AFFileNode::create(QStringLiteral("f1"), QStringLiteral("0"), QStringLiteral("x"), false);
        node->setFileExtension(c.extension);
        node->setSha1(c.sha1);
        node->setFileSize(2048);
        node->setCreateTime(QDateTime::fromSecsSinceEpoch(1700000000));
        node->setLabelNames(c.labels);
        node->setRemarks(c.remarks);
        const QList<Row> rows = AFDetailContent::fileRows(*node, QStringLiteral("根目录/A"), testFormatters());
        // The labels row is the only optional one and sits between the location and the remarks,
        // so the expected list is put together in that order.
        QStringList expected{QStringLiteral("类型："), QStringLiteral("大小："), QStringLiteral("SHA1："), QStringLiteral("评分："),
                             QStringLiteral("创建时间："), QStringLiteral("位置：")};
        if (!c.labelsValue.isEmpty())
            expected << QStringLiteral("标签：");
        expected << QStringLiteral("备注：");
        EXPECT_EQ(titles(rows), expected);
        EXPECT_EQ(rowTitled(rows, QStringLiteral("类型：")).value, c.type);
        EXPECT_EQ(rowTitled(rows, QStringLiteral("大小：")).value, QStringLiteral("S2048"));
        // Compares the whole row, including the type and the last field, because a correct value
        // with a wrong type would otherwise pass.
        EXPECT_EQ(rowTitled(rows, QStringLiteral("SHA1：")), (Row{QStringLiteral("SHA1："), c.sha1Value, QStringLiteral("sha1"), {}}));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("评分：")).type, QStringLiteral("rating"));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("创建时间：")).value, QStringLiteral("D1700000000"));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("位置：")), (Row{QStringLiteral("位置："), QStringLiteral("根目录/A"), QStringLiteral("location"), {}}));
        if (!c.labelsValue.isEmpty()) {
            EXPECT_EQ(rowTitled(rows, QStringLiteral("标签：")), (Row{QStringLiteral("标签："), c.labelsValue, {}, QStringLiteral("tags")}));
        }
        EXPECT_EQ(rows.last(), (Row{QStringLiteral("备注："), c.remarkValue, QStringLiteral("remark"), QStringLiteral("remarks")}));
    }
}

TEST(DetailContent, FileIconNamesTryTheListsIconBeforeTheDocument)
{
    // This local Row hides the detail panel's Row inside this test.
    struct Row {
        const char *extension;
        const char *listIcon;
        QStringList names;
    };
    // The order is the lower-cased extension, the list's icon, then "doc" and "unknow". Repeats
    // are dropped, so "mp4" appears once, and a list icon of "unknow" stays at the end and does
    // not move ahead of "doc". An empty extension adds no name.
    const Row rows[] = {
        // An archive's own name has no icon; the lists' archive icon comes before the document.
        {"ZIP", "rar", {"zip", "rar", "doc", "unknow"}},
        {"mp4", "mp4", {"mp4", "doc", "unknow"}},
        {"xyz", "unknow", {"xyz", "doc", "unknow"}},
        {"", "unknow", {"doc", "unknow"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AFDetailContent::fileIconNames(QString::fromLatin1(row.extension), QString::fromLatin1(row.listIcon)), row.names)
            << row.extension;
}

// The rows are first built from the node alone. The reply then yields updates addressed by row
// title, so the titles used by both functions have to match exactly.
TEST(DetailContent, FolderRowsStartFromTheChildCountAndTheReplyRewritesThem)
{
    struct Case {
        qint64 childCount;
        QString contains;
    };
    // A child count of 0 shows as "--" until the reply brings real counts.
    for (const Case &c : {Case{0, QStringLiteral("--")}, Case{7, QStringLiteral("文件夹3，文件3")}}) {
        SCOPED_TRACE(c.childCount);
        const AFFileNodePtr node = AFFileNode::create(QStringLiteral("d1"), QStringLiteral("0"), QStringLiteral("Work"), true);
        node->setChildCount(c.childCount);
        node->setCreateTime(QDateTime::fromSecsSinceEpoch(100));
        node->setModifyTime(QDateTime::fromSecsSinceEpoch(200));
        const QList<Row> rows = AFDetailContent::folderRows(*node, QStringLiteral("根目录"), testFormatters());
        EXPECT_EQ(titles(rows), (QStringList{QStringLiteral("类型："), QStringLiteral("大小："), QStringLiteral("包含："),
                                             QStringLiteral("文件名称显示时长："), QStringLiteral("评分："), QStringLiteral("创建时间："),
                                             QStringLiteral("修改时间："), QStringLiteral("上次打开时间："), QStringLiteral("位置："),
                                             QStringLiteral("备注：")}));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("类型：")).value, QStringLiteral("文件夹"));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("大小：")).value, QStringLiteral("--"));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("包含：")).value, c.contains);
        EXPECT_EQ(rowTitled(rows, QStringLiteral("文件名称显示时长：")).type, QStringLiteral("switch"));
        EXPECT_EQ(rowTitled(rows, QStringLiteral("修改时间：")).value, QStringLiteral("D200"));
        // The node's own record fills in no time of last opening, so this row starts as "--" and
        // waits for the reply.
        EXPECT_EQ(rowTitled(rows, QStringLiteral("上次打开时间：")).value, QStringLiteral("--"));

        // A reply of 2 folders among 7 items.
        const AFDetailContent::FolderDetail detail = AFDetailContent::parseFolderDetail(
            QByteArray(R"({"file_id":"d1","folder_count":2,"count":7,"og_size":4096})"));
        // Stops here on an error, because the record is empty in that case and the update checks
        // below would only add noise.
        ASSERT_FALSE(detail.error);
        // The reply counts 7 items in total, of which 2 are folders, so 5 files are left. The
        // checks look for single updates and not the whole list, since a reply without open_time
        // also produces one for the last opening.
        const QList<Update> updates = AFDetailContent::folderDetailUpdates(detail.record, testFormatters());
        EXPECT_TRUE(updates.contains((Update{QStringLiteral("包含："), QStringLiteral("文件夹2，文件5")})));
        EXPECT_TRUE(updates.contains((Update{QStringLiteral("大小："), QStringLiteral("S4096")})));
    }
}

// Covers the parser's results: a record with the keys that the updates read, or an error with an
// empty record.
TEST(DetailContent, FolderDetailRepliesBecomeARecordOrTheirError)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
        int code; // 0: a record
        QString description;
        QVariantMap record;
    };
    const QString domain = QStringLiteral("AFMainWindowController");
    // In the first case file_cnt is count minus folder_count, 7 - 2 = 5, and becomes a number,
    // while dir_cnt keeps the string "2" as sent. ptime is renamed to ctime, and file_id is not
    // carried over. A count without folder_count gives no file_cnt, so the array case ends with an
    // empty record. For a refusal the text comes from "error", then "msg", then a fixed sentence.
    const Case cases[] = {
        {"object", QByteArray(R"({"file_id":"9","folder_count":"2","count":"7","og_size":10,"ptime":5,"utime":6,"open_time":0,"remark":"r"})"),
         0, {}, {{"dir_cnt", "2"}, {"file_cnt", 5}, {"size", 10}, {"ctime", 5}, {"utime", 6}, {"open_time", 0}, {"remark", "r"}}},
        {"array of one", QByteArray(R"([{"file_id":"9","count":3}])"), 0, {}, {}},
        {"only what was sent", QByteArray(R"({"file_id":"9","folder_count":1})"), 0, {}, {{"dir_cnt", 1}}},
        {"empty array", QByteArray("[]"), -4, QStringLiteral("API返回空数据或格式错误"), {}},
        {"array of a number", QByteArray("[1]"), -4, QStringLiteral("API返回空数据或格式错误"), {}},
        {"refused with error", QByteArray(R"({"state":false,"error":"目录不存在","msg":"m"})"), -3, QStringLiteral("目录不存在"), {}},
        {"refused with msg", QByteArray(R"({"state":false,"msg":"稍后再试"})"), -3, QStringLiteral("稍后再试"), {}},
        {"refused with neither", QByteArray(R"({"state":false})"), -3, QStringLiteral("获取文件夹详情失败"), {}},
        {"no body", std::nullopt, -2, QStringLiteral("响应数据为空"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFDetailContent::FolderDetail detail = AFDetailContent::parseFolderDetail(c.body);
        if (c.code == 0) {
            ASSERT_FALSE(detail.error);
            // Comparing as JSON text lets the integer types differ between the table and the
            // parser, yet still tells the string "2" from the number 2.
            EXPECT_EQ(QJsonDocument::fromVariant(detail.record).toJson(), QJsonDocument::fromVariant(c.record).toJson());
            continue;
        }
        // The error is optional, so this has to hold before the lines below read through it.
        ASSERT_TRUE(detail.error);
        EXPECT_EQ(detail.error->domain, domain);
        EXPECT_EQ(detail.error->code, c.code);
        EXPECT_EQ(detail.error->localizedDescription, c.description);
        // A failed reply must not leave a partly filled record that could be taken for real
        // values.
        EXPECT_TRUE(detail.record.isEmpty());
    }
    // A body that is not a JSON document (a bare value included) hands on the parser's error.
    for (const QByteArray &body : {QByteArray("{oops"), QByteArray("\"text\""), QByteArray("12")}) {
        // The body itself is the trace, as these inputs have no names.
        SCOPED_TRACE(body.toStdString());
        const AFDetailContent::FolderDetail broken = AFDetailContent::parseFolderDetail(body);
        ASSERT_TRUE(broken.error);
        EXPECT_EQ(broken.error->domain, QStringLiteral("NSCocoaErrorDomain"));
        EXPECT_EQ(broken.error->code, 3840);
    }
    // These two codes come from none of the replies above, so their texts are checked directly.
    EXPECT_EQ(AFDetailContent::folderDetailError(AFDetailContent::kUnsupportedFormat).localizedDescription, QStringLiteral("API返回格式不支持"));
    EXPECT_EQ(AFDetailContent::folderDetailError(AFDetailContent::kInvalidFolderNode).localizedDescription, QStringLiteral("无效的文件夹节点"));
}

// Feeds records straight to the update function, without the parser, to pin down which keys
// produce an update and in what order.
TEST(DetailContent, UpdatesWriteOnlyWhatTheRecordCarries)
{
    struct Case {
        const char *name;
        QVariantMap record;
        QList<Update> updates;
    };
    // The last opening is the one row written even when its key is absent: a missing open_time and
    // a value of 0 both give "--".
    const Update neverOpened{QStringLiteral("上次打开时间："), QStringLiteral("--")};
    // Zero means no date for ctime, so that row is left alone. The contents row needs both counts,
    // and an empty remark writes nothing. Numbers sent as text still work: "300" gives "S300". A
    // remark's update also carries true in its third field, which the other updates leave at the
    // default.
    const Case cases[] = {
        {"open_time 0 and ptime 0", {{"open_time", 0}, {"ctime", 0}, {"utime", 9}}, {{QStringLiteral("修改时间："), QStringLiteral("D9")}, neverOpened}},
        {"opened", {{"open_time", 77}, {"ctime", 5}}, {{QStringLiteral("创建时间："), QStringLiteral("D5")}, {QStringLiteral("上次打开时间："), QStringLiteral("D77")}}},
        {"counts need both", {{"dir_cnt", 2}}, {neverOpened}},
        {"remark set", {{"remark", QStringLiteral("备注文字")}}, {neverOpened, {QStringLiteral("备注："), QStringLiteral("备注文字"), true}}},
        {"remark empty or not text", {{"remark", QString()}}, {neverOpened}},
        {"size", {{"size", QStringLiteral("300")}}, {{QStringLiteral("大小："), QStringLiteral("S300")}, neverOpened}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the complete list, so an extra update or a changed order fails as well.
        EXPECT_EQ(AFDetailContent::folderDetailUpdates(c.record, testFormatters()), c.updates);
    }
}

TEST(DetailContent, LocationTextFromTheCurrentPath)
{
    // An empty path and "/" both mean the root. A path with a leading slash loses it and gets 根目录
    // in front unless it already starts there, so "/A/B" becomes "根目录/A/B". A path without the
    // slash is taken as it is.
    const struct {
        QString path;
        QString location;
        QStringList segments;
    } cases[] = {
        {QString(), QStringLiteral("根目录"), {QStringLiteral("根目录")}},
        {QStringLiteral("/"), QStringLiteral("根目录"), {QStringLiteral("根目录")}},
        {QStringLiteral("/根目录/A"), QStringLiteral("根目录/A"), {QStringLiteral("根目录"), QStringLiteral("A")}},
        {QStringLiteral("/A/B"), QStringLiteral("根目录/A/B"), {QStringLiteral("根目录"), QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("A"), QStringLiteral("A"), {QStringLiteral("A")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AFDetailContent::locationText(c.path), c.location);
        // Splits the expected location and not the computed one, so a fault in the text does not
        // also fail the segments.
        EXPECT_EQ(AFDetailContent::locationSegments(c.location), c.segments);
    }
}

// Passes in a simple width function, so the layout can be worked out by hand and needs no font.
TEST(DetailContent, LocationSegmentsWrapAt200WithTheirTargets)
{
    // Each character is 10 points wide.
    const auto width = [](const QString &text) { return 10.0 * text.size(); };
    // A segment's target is the path from the first segment up to itself. A separator has an empty
    // target.
    struct Piece {
        QString text;
        QString target;
        QRectF frame;
    };
    // A segment is its text width plus 5, at most 60: "Work" takes 40 + 5 = 45, and "Projects"
    // would take 85 but gets 60. Separators are 25 wide here, although the width function would
    // measure 30. A piece that would end beyond 200 starts the next line at x 0, 20 lower. With no
    // segments the height is still one line, 20.
    const struct {
        const char *name;
        QStringList segments;
        QList<Piece> pieces;
        double height;
    } cases[] = {
        {"one", {QStringLiteral("根目录")}, {{QStringLiteral("根目录"), QStringLiteral("根目录"), {0, 0, 35, 20}}}, 20},
        {"no segments", {}, {}, 20},
        {"wraps before a segment",
         {QStringLiteral("根目录"), QStringLiteral("Work"), QStringLiteral("Projects"), QStringLiteral("2024")},
         {{QStringLiteral("根目录"), QStringLiteral("根目录"), {0, 0, 35, 20}},
          {QStringLiteral(" > "), {}, {35, 0, 25, 20}},
          {QStringLiteral("Work"), QStringLiteral("根目录/Work"), {60, 0, 45, 20}},
          {QStringLiteral(" > "), {}, {105, 0, 25, 20}},
          {QStringLiteral("Projects"), QStringLiteral("根目录/Work/Projects"), {130, 0, 60, 20}}, // capped at 60
          {QStringLiteral(" > "), {}, {0, 20, 25, 20}},                                         // 190 + 25 > 200
          {QStringLiteral("2024"), QStringLiteral("根目录/Work/Projects/2024"), {25, 20, 45, 20}}},
         40},
        {"a first segment never wraps", {QStringLiteral("AVeryLongFolderNameIndeed")},
         {{QStringLiteral("AVeryLongFolderNameIndeed"), QStringLiteral("AVeryLongFolderNameIndeed"), {0, 0, 60, 20}}}, 20},
        {"a segment wraps when it passes 200",
         {QStringLiteral("AAAAA"), QStringLiteral("BBBBB"), QStringLiteral("CCCCC"), QStringLiteral("DD")},
         {{QStringLiteral("AAAAA"), QStringLiteral("AAAAA"), {0, 0, 55, 20}},
          {QStringLiteral(" > "), {}, {55, 0, 25, 20}},
          {QStringLiteral("BBBBB"), QStringLiteral("AAAAA/BBBBB"), {80, 0, 55, 20}},
          {QStringLiteral(" > "), {}, {135, 0, 25, 20}},
          {QStringLiteral("CCCCC"), QStringLiteral("AAAAA/BBBBB/CCCCC"), {0, 20, 55, 20}}, // 160 + 55 > 200
          {QStringLiteral(" > "), {}, {55, 20, 25, 20}},
          {QStringLiteral("DD"), QStringLiteral("AAAAA/BBBBB/CCCCC/DD"), {80, 20, 25, 20}}},
         40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AFDetailContent::LocationLayout layout = AFDetailContent::layoutLocation(c.segments, width);
        // The counts must match before the loop, which indexes both lists with the same i.
        ASSERT_EQ(layout.pieces.size(), c.pieces.size());
        for (int i = 0; i < c.pieces.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(layout.pieces.at(i).text, c.pieces.at(i).text);
            // The table has no separator flag; the expected value follows from the text, which
            // works because no segment in the table is named " > ".
            EXPECT_EQ(layout.pieces.at(i).separator, c.pieces.at(i).text == QLatin1String(" > "));
            EXPECT_EQ(layout.pieces.at(i).targetPath, c.pieces.at(i).target);
            EXPECT_EQ(layout.pieces.at(i).frame, c.pieces.at(i).frame);
        }
        EXPECT_EQ(layout.height, c.height);
    }
}

// Two tables: the first holds keys that need Command, the second tries Return, which depends on
// the row and not on modifiers.
TEST(DetailKeys, EachKeyActsWithCommandOnlyAndReturnNeedsARow)
{
    using Action = AFDetailKeys::Action;
    const quint64 command = platform::EventModifierFlagCommand;
    const quint64 shift = platform::EventModifierFlagShift;
    const quint64 option = platform::EventModifierFlagOption;
    const struct {
        quint16 key;
        Action withCommand;
    } keys[] = {
        {31, Action::Open}, {platform::kVK_Delete, Action::Delete}, {platform::kVK_ForwardDelete, Action::Delete},
        {8, Action::Copy}, {9, Action::Paste}, {34, Action::ToggleDetailPanel}, {7 /* X */, Action::Cut},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        // Row 0 of 3 is a valid row throughout this loop, so a PassOn below can only come from the
        // missing Command.
        EXPECT_EQ(AFDetailKeys::actionForKey(k.key, command, 0, 3), k.withCommand);
        EXPECT_EQ(AFDetailKeys::actionForKey(k.key, command | shift, 0, 3), k.withCommand) << "other modifiers are not looked at";
        EXPECT_EQ(AFDetailKeys::actionForKey(k.key, shift, 0, 3), Action::PassOn);
        EXPECT_EQ(AFDetailKeys::actionForKey(k.key, 0, 0, 3), Action::PassOn);
    }
    // Return renames when the row lies from 0 to rows - 1, whatever the modifiers. With 3 rows, -1
    // and 3 are both outside and the key is passed on; with no rows even row 0 is outside.
    const struct {
        quint64 modifiers;
        qint64 row;
        qint64 rows;
        Action action;
    } returns[] = {
        {0, 0, 3, Action::Rename}, {shift, 2, 3, Action::Rename}, {option, 1, 3, Action::Rename}, {command, 1, 3, Action::Rename},
        {0, -1, 3, Action::PassOn}, {0, 3, 3, Action::PassOn}, {0, 0, 0, Action::PassOn},
    };
    for (const auto &r : returns) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(AFDetailKeys::actionForKey(platform::kVK_Return, r.modifiers, r.row, r.rows), r.action);
    }
}

// Checks the step before the key table: turning a Qt key press into the position code that the
// table expects.
TEST(DetailKeys, KeysFollowThePositionNotTheLetter)
{
    // Scan codes are written as the kernel's key code plus the 8 that X adds, so 24 + 8 is the O
    // position. That position wins over the letter the layout produces, giving 31 even though Qt
    // reports S. The Qt key decides when the scan code is 0, or when it lies outside the block of
    // mapped positions, as with Left.
    const struct {
        const char *name;
        int qtKey;
        quint32 scanCode; // X keycode; 0: the window system gave none
        quint16 code;
    } cases[] = {
        {"O where the layout types S", Qt::Key_S, 24 + 8, 31},
        {"the I position", Qt::Key_C, 23 + 8, 34},
        {"no position: the letter", Qt::Key_O, 0, 31},
        {"Return", Qt::Key_Return, 28 + 8, platform::kVK_Return},
        {"Backspace", Qt::Key_Backspace, 14 + 8, platform::kVK_Delete},
        {"a key outside the block keeps its Qt code", Qt::Key_Left, 105 + 8, platform::kVK_LeftArrow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the native scan code. The native virtual key and native modifiers
        // stay 0, so the result can rest only on the position, the Qt key and the Control
        // modifier.
        const QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::ControlModifier, c.scanCode, 0, 0);
        const std::optional<platform::KeyEvent> key = platform::ui::keyEventFromPhysicalKey(press);
        // The conversion may return nothing, so this must hold before the key is read.
        ASSERT_TRUE(key);
        EXPECT_EQ(key->keyCode, c.code);
        // Control on the Qt side arrives as Command, which is the modifier the key table asks for.
        EXPECT_TRUE(key->modifierFlags & platform::EventModifierFlagCommand);
    }
}

} // namespace
