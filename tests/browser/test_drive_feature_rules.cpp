// The plain rules behind the drive page's labels, search and filter modes and hover dispatcher.
#include "browser/AFDriveModes.h"
#include "browser/AFHoverLooks.h"
#include "browser/AFLabelRecords.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"
#include "tests/support/qstring_printer.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace AFLabelRecords;

// Labels sit four to a row: one row takes 36 and each further row 28, so 9 labels need three rows
// and 36 + 2 * 28 = 92. A visible container stretches the content to its own height less 32, but
// never below what the rows need: 24 labels make six rows, and 36 + 5 * 28 = 176 beats 200 - 32 =
// 168. A hidden container's height is ignored, as in the last 92 case.
TEST(LabelRecords, ContentHeightByRowsAndVisibleContainer)
{
    const struct {
        qsizetype count;
        int container;
        bool visible;
        int height;
    } cases[] = {
        {1, 0, false, 36},     {4, 0, false, 36},     {5, 0, false, 64},     {9, 0, false, 92},
        {1, 200, true, 168},   {20, 200, true, 168},  {24, 200, true, 176},  {9, 200, false, 92},
        {1, 20, true, 36},     {1, 32, true, 36},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " labels in " << c.container);
        EXPECT_EQ(contentHeight(c.count, c.container, c.visible), c.height);
    }
}

// Leading hash signs are dropped, however many, and exactly six characters must remain, which
// rules out the eight-digit and three-digit forms. The digits are then read as one number, not as
// three pairs. That is why "#12zz34" yields the number 0x12, which lands in the blue channel, and
// "zzzzzz" yields black instead of no colour.
TEST(LabelRecords, HexColours)
{
    const struct {
        QString text;
        std::optional<QColor> color;
    } cases[] = {
        {QStringLiteral("#3498db"), QColor(0x34, 0x98, 0xdb)}, {QStringLiteral("3498db"), QColor(0x34, 0x98, 0xdb)},
        {QStringLiteral("##3498db"), QColor(0x34, 0x98, 0xdb)}, {QStringLiteral("#3498DB"), QColor(0x34, 0x98, 0xdb)},
        {QStringLiteral("#3498db80"), std::nullopt},             {QStringLiteral("#fff"), std::nullopt},
        {QStringLiteral(""), std::nullopt},                       {QString(), std::nullopt},
        // Reading stops at the first character that is no hex digit.
        {QStringLiteral("#12zz34"), QColor(0, 0, 0x12)},         {QStringLiteral("zzzzzz"), QColor(0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QColor> parsed = colorFromHexString(c.text);
        // Both sides must agree on having a value before either is dereferenced. The ASSERT leaves
        // the test at the first mismatch, so c.color is only read when it holds a colour.
        ASSERT_EQ(parsed.has_value(), c.color.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->rgba(), c.color->rgba());
        }
    }
}

// Builds a label in its dictionary form, with the name doubling as the ID. Without a second
// argument the colour is a null string, which is how the tests below ask for a label with no
// colour of its own.
QVariantMap label(const QString &name, const QString &color = QString())
{
    return {{QStringLiteral("id"), name}, {QStringLiteral("name"), name}, {QStringLiteral("color"), color}};
}

// Flattens a mixed list to plain names, since an entry may be a bare string or a dictionary. A
// dictionary without a name comes out as an empty string, so it would still show up in the
// compared list.
QStringList names(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &entry : entries)
        out << (entry.typeId() == QMetaType::QString ? entry.toString() : entry.toMap().value(QStringLiteral("name")).toString());
    return out;
}

// Up to five labels are shown as they are. From six on, the first four are followed by an ellipsis
// entry, so a row never holds more than five chips: six labels give L0 to L3 and "...", hiding
// two.
TEST(LabelRecords, ChipRowsShowFiveOrFourAndEllipsis)
{
    const auto many = [](int n) {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list << label(QStringLiteral("L%1").arg(i));
        return list;
    };
    EXPECT_EQ(names(chipEntries(many(5))), QStringList({"L0", "L1", "L2", "L3", "L4"}));
    EXPECT_EQ(names(chipEntries(many(6))), QStringList({"L0", "L1", "L2", "L3", "..."}));
    EXPECT_EQ(names(chipEntries(many(2))), QStringList({"L0", "L1"}));
    EXPECT_TRUE(chipEntries({}).isEmpty());
    // The ellipsis is a dictionary like a label, told apart by its ID. The colour check also holds
    // for an entry with no colour key, because a null and an empty QString compare equal.
    const QVariantMap ellipsis = chipEntries(many(7)).last().toMap();
    EXPECT_EQ(ellipsis.value(QStringLiteral("id")).toString(), QStringLiteral("ellipsis"));
    EXPECT_EQ(ellipsis.value(QStringLiteral("color")).toString(), QString());
    // Entries that make no chip are skipped: bare names count, empty names and numbers do not.
    EXPECT_EQ(names(chipEntries({QStringLiteral("a"), label(QString()), QVariant(7), label(QStringLiteral("b"))})),
              QStringList({"a", "b"}));
}

// The look depends on the form of the entry. A bare name gets blue text on a faint blue fill
// without a border, a dictionary without a colour gets a grey fill and border and leaves the text
// colour unset, and a colour that can't be parsed falls back to a fixed blue.
TEST(LabelRecords, ChipLooks)
{
    const auto blue = chipLook(QStringLiteral("bare"));
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->text.rgb(), QColor(0x34, 0x98, 0xdb).rgb());
    // Compared with the alpha that the helper itself produces, not with 0.2. QColor stores its
    // channels as 16-bit integers, so the value read back need not equal the literal.
    EXPECT_EQ(blue->background.alphaF(), platform::ui::colorWithAlpha(QColor(0x34, 0x98, 0xdb), 0.2).alphaF());
    EXPECT_FALSE(blue->border.isValid());
    const auto plain = chipLook(label(QStringLiteral("plain")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->background, platform::ui::colorWithWhite(0.95));
    EXPECT_EQ(plain->border, platform::ui::colorWithWhite(0.85));
    EXPECT_FALSE(plain->text.isValid());
    const auto unparsed = chipLook(label(QStringLiteral("odd"), QStringLiteral("#abc")));
    ASSERT_TRUE(unparsed);
    // The fallback blue is not the blue of bare names. In 8-bit channels 0.2, 0.6 and 0.86 come to
    // 0x33, 0x99 and 0xdb, one step away from #3498db in red and in green, so the two can't be
    // swapped in these checks.
    EXPECT_EQ(unparsed->text, QColor::fromRgbF(0.2f, 0.6f, 0.86f));
    // No chip at all, as opposed to a plain one: an empty name is refused even when its colour is
    // valid, and so is an entry that is neither text nor a dictionary.
    EXPECT_FALSE(chipLook(QString()));
    EXPECT_FALSE(chipLook(label(QString(), QStringLiteral("#ff0000"))));
    EXPECT_FALSE(chipLook(QVariant(12)));
}

TEST(LabelRecords, SymbolsAndDots)
{
    EXPECT_EQ(symbolForLabelName(QStringLiteral("工作")), QStringLiteral("briefcase.fill"));
    EXPECT_EQ(symbolForLabelName(QStringLiteral("个人")), QStringLiteral("person.fill"));
    EXPECT_EQ(symbolForLabelName(QStringLiteral("产品类")), QString());
    // A colour that parses wins over the position. The index passed as second argument only picks
    // a system colour when the label has no colour or, as with "nope", an unreadable one.
    EXPECT_EQ(dotColor(label(QStringLiteral("x"), QStringLiteral("#00FF00")), 3), QColor(0, 255, 0));
    EXPECT_EQ(dotColor(label(QStringLiteral("x")), 7), platform::ui::systemOrangeColor());
    EXPECT_EQ(dotColor(label(QStringLiteral("x"), QStringLiteral("nope")), 5), platform::ui::systemPurpleColor());
    const QVariantList builtIn = builtInLabels();
    ASSERT_EQ(builtIn.size(), 8);
    EXPECT_EQ(builtIn.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("工作"));
    EXPECT_EQ(builtIn.last().toMap().value(QStringLiteral("color")).toString(), QStringLiteral("#800080"));
    EXPECT_EQ(buttonOrigin(0), QPoint(12, 8));
    // Index 5 is the second button of the second row: 5 % 4 = 1 column of 81 and 5 / 4 = 1 row of
    // 28, both added to the origin (12, 8). The row step matches the 28 that contentHeight adds
    // for each row.
    EXPECT_EQ(buttonOrigin(5), QPoint(12 + 81, 8 + 28));
}

TEST(LabelRecords, LabelRowsToFileRecords)
{
    // A row is a folder when "fc" is there and not zero, whether it comes as a number or as text.
    // A folder takes its ID from "cid" and falls back to "fid", while a file never borrows "cid":
    // the file without "fid" keeps an empty ID although "cid" is 5. The type of a file follows the
    // extension of its name, ignoring case, and a folder has type 1.
    const struct {
        const char *what;
        QVariantMap row;
        bool folder;
        QString fileID;
        QString name;
        qint64 type;
    } cases[] = {
        {"folder by cid", {{"fc", 1}, {"cid", "11"}, {"fid", "12"}, {"n", "文档"}}, true, "11", "文档", 1},
        {"folder by fid", {{"fc", "1"}, {"fid", "12"}, {"n", "A"}}, true, "12", "A", 1},
        {"folder without ids", {{"fc", 2}, {"n", "B"}}, true, "", "B", 1},
        {"file", {{"fc", 0}, {"cid", "5"}, {"fid", "21"}, {"n", "Photo.JPG"}, {"s", "2048"}}, false, "21", "Photo.JPG", 2},
        {"file without fid", {{"cid", "5"}, {"n", "x.txt"}}, false, "", "x.txt", 5},
        {"no name", {{"fid", "9"}}, false, "9", "未知文件", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const AFFileNodePtr node = fileNodeForLabelRow(c.row);
        EXPECT_EQ(node->isDirectory(), c.folder);
        EXPECT_EQ(node->fileID(), c.fileID);
        EXPECT_EQ(node->fileName(), c.name);
        EXPECT_EQ(node->fileType(), c.type);
    }
    // Numbers may arrive as text or as integers, so the size and one of the times are given as
    // text here. Note which key feeds which time: "te" is the creation time and "tp" the
    // modification time, both in seconds since the epoch.
    const AFFileNodePtr file = fileNodeForLabelRow({{"fid", "3"}, {"n", "a.Zip"}, {"s", "4096"}, {"pc", "pc1"}, {"sha", "AB"},
                                                   {"m", 1}, {"te", "100"}, {"tp", 200},
                                                   {"fl", QVariantList{QVariantMap{{"id", "7"}, {"name", "红"}, {"color", "#FF0000"}},
                                                                       QVariantMap{{"id", "2"}}, "蓝"}}});
    EXPECT_EQ(file->fileExtension(), QStringLiteral("zip"));
    EXPECT_EQ(file->fileSize(), 4096);
    EXPECT_EQ(file->pickCode(), QStringLiteral("pc1"));
    EXPECT_EQ(file->sha1(), QStringLiteral("AB"));
    EXPECT_TRUE(file->isStarred());
    EXPECT_EQ(file->createTime().toSecsSinceEpoch(), 100);
    EXPECT_EQ(file->modifyTime().toSecsSinceEpoch(), 200);
    // Unset labels differ from an empty list, so the presence is asserted before the value is read
    // on the next lines. In this row the second dictionary has only an ID and drops out, which
    // leaves two of the three entries.
    ASSERT_TRUE(file->labelNames());
    // A named label keeps its id and colour; a bare name stays a name.
    EXPECT_EQ(*file->labelNames(), QVariantList({QVariantMap{{"id", "7"}, {"name", "红"}, {"color", "#FF0000"}}, "蓝"}));
    // "fl" as text, or as dictionaries without names, leaves the labels unset.
    EXPECT_FALSE(fileNodeForLabelRow({{"fid", "3"}, {"fl", "红"}})->labelNames());
    EXPECT_FALSE(fileNodeForLabelRow({{"fid", "3"}, {"fl", QVariantList{QVariantMap{{"id", "1"}}}}})->labelNames());
    const AFFileNodePtr missing = fileNodeForLabelRow({{"fid", "3"}});
    EXPECT_EQ(missing->pickCode(), QString());
    // The comparison above can't tell null from empty, so this line pins down that a missing pick
    // code is stored as an empty string and not as a null one.
    EXPECT_FALSE(missing->pickCode().isNull());
    EXPECT_FALSE(missing->createTime().isValid());
    EXPECT_FALSE(missing->isStarred());

    // The breadcrumb node is a directory whose name is a prefix plus the label's name, looked up
    // by ID among the built-in labels. An unknown ID such as "99" finds no name and leaves the
    // bare prefix.
    const AFFileNodePtr crumb = labelPseudoNode(QStringLiteral("4"), labelName(builtInLabels(), QStringLiteral("4")));
    EXPECT_EQ(crumb->fileName(), QStringLiteral("标签：游戏类"));
    EXPECT_TRUE(crumb->isDirectory());
    EXPECT_EQ(labelPseudoNode(QStringLiteral("99"), labelName(builtInLabels(), QStringLiteral("99")))->fileName(),
              QStringLiteral("标签："));
}

// ---- search and filter modes ----

TEST(DriveModes, SearchKeywordRules)
{
    using AFDriveModes::SearchAction;
    // Blank input leaves search mode when it is on and does nothing otherwise. A single character
    // is refused only when vip is known to be false: with true, or with nothing known yet, it is
    // searched. Two characters pass for everyone. A refused character doesn't end a running
    // search, as the last case shows.
    const struct {
        QString typed;
        bool searchOn;
        std::optional<bool> vip;
        SearchAction action;
    } cases[] = {
        {QStringLiteral(" \n\t "), true, false, SearchAction::ExitSearch},
        {QStringLiteral(" \n "), false, false, SearchAction::Ignore},
        {QStringLiteral(" 报 "), false, true, SearchAction::Search},
        {QStringLiteral("报"), false, std::nullopt, SearchAction::Search},
        {QStringLiteral("报"), false, false, SearchAction::Ignore},
        {QStringLiteral("报告"), false, false, SearchAction::Search},
        {QStringLiteral("a"), true, false, SearchAction::Ignore},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto decision = AFDriveModes::decideSearch(c.typed, c.searchOn, c.vip);
        EXPECT_EQ(decision.action, c.action);
        // The trimmed text comes back whatever the action is, so a caller must look at the action
        // and not at the keyword to learn whether to search.
        EXPECT_EQ(decision.keyword, c.typed.trimmed());
    }
}

TEST(DriveModes, FilterTitlesAndPlaces)
{
    // The menu's order is part of the contract, so the codes are compared as a list. Code 100
    // isn't in the menu yet has a back title of its own, and an unknown code such as 42 falls back
    // to the title for everything.
    const auto options = AFDriveModes::filterMenuOptions();
    QList<qint64> codes;
    for (const auto &option : options)
        codes << option.code;
    EXPECT_EQ(codes, QList<qint64>({0, 1, 2, 3, 4, 5, 6, 99}));
    EXPECT_EQ(AFDriveModes::filterBackButtonTitle(1), QStringLiteral("文档 | 退出筛选"));
    EXPECT_EQ(AFDriveModes::filterBackButtonTitle(99), QStringLiteral("其他 | 退出筛选"));
    EXPECT_EQ(AFDriveModes::filterBackButtonTitle(100), QStringLiteral("退出星标"));
    EXPECT_EQ(AFDriveModes::filterBackButtonTitle(42), QStringLiteral("全部 | 退出筛选"));
    // Three to a row: columns at 20, 100 and 180; rows 20, 53 and 86 from the top (y 112, 79
    // and 46 from the bottom of the 160-high menu for 28-high buttons).
    EXPECT_EQ(AFDriveModes::filterButtonOrigin(0), QPoint(20, 20));
    // Index 5 is the third column of the second row: 20 + 2 * 80 = 180 across and 20 + 33 = 53
    // down.
    EXPECT_EQ(AFDriveModes::filterButtonOrigin(5), QPoint(180, 53));
    EXPECT_EQ(160 - AFDriveModes::filterButtonOrigin(7).y() - 28, 46);
}

// Each mode keeps the view it must return to, and each request carries a ticket that tells whether
// its reply may still be used. The steps build on one another, since a single State runs through
// search first and filter afterwards.
TEST(DriveModes, SnapshotsAndTickets)
{
    AFDriveModes::State state;
    state.enterSearch({{QStringLiteral("folder rows")}, 3, 4, 180, {}});
    state.setSearch(QStringLiteral("a"), QString());
    // A search that is given no directory reports "0" as its directory.
    EXPECT_EQ(state.searchDirectoryID(), QStringLiteral("0"));
    const AFDriveModes::Ticket first = state.issue(AFDriveModes::Mode::Search);
    EXPECT_TRUE(state.isCurrent(first));
    // A second search keeps the first snapshot; the first search's reply is void.
    state.enterSearch({{QStringLiteral("first results")}, 1, 1, 2, {}});
    const AFDriveModes::Ticket second = state.issue(AFDriveModes::Mode::Search);
    EXPECT_FALSE(state.isCurrent(first));
    EXPECT_TRUE(state.isCurrent(second));
    const auto snapshot = state.exitSearch();
    ASSERT_TRUE(snapshot);
    // These are the rows and the page from before the first search. Had the second enterSearch
    // overwritten the snapshot, "first results" and page 1 would come back, and leaving search
    // would land in an old search.
    EXPECT_EQ(snapshot->rows, QVariantList({QStringLiteral("folder rows")}));
    EXPECT_EQ(snapshot->page, 3);
    EXPECT_EQ(snapshot->totalFileCount, 180);
    EXPECT_FALSE(state.isCurrent(second)) << "a reply after leaving search is dropped";
    // Leaving hands the snapshot out once. A second exit finds nothing to restore.
    EXPECT_FALSE(state.exitSearch());

    state.enterFilter({{}, 2, 2, 60, QStringLiteral("77")}, 1);
    const AFDriveModes::Ticket filter = state.issue(AFDriveModes::Mode::Filter);
    // Entering another filter voids the earlier ticket on its own, before a new one is issued. The
    // empty snapshot passed here is not kept, so the exit below still returns directory "77".
    state.enterFilter({}, 2);
    EXPECT_EQ(state.filterType(), 2);
    EXPECT_FALSE(state.isCurrent(filter));
    const auto filterSnapshot = state.exitFilter();
    ASSERT_TRUE(filterSnapshot);
    EXPECT_EQ(filterSnapshot->directoryID, QStringLiteral("77"));
    EXPECT_EQ(state.filterType(), 0);
}

// ---- hover dispatcher ----

TEST(HoverLooks, KeysInDispatchOrder)
{
    using AFHoverLooks::Key;
    QWidget host;
    auto *button = new QPushButton(&host);
    auto *view = new QWidget(&host);
    auto *actions = new QWidget(&host);
    actions->setObjectName(QStringLiteral("LinkTaskActions_3"));
    // Wraps the pointer as QObject*, not as its concrete class, so that every case stores the same
    // type in the variant and the widget's class has to be found out by a cast.
    const auto obj = [](QObject *o) { return QVariant::fromValue(o); };
    // An entry can match several keys, and the list gives the order in which they act. Hiding the
    // bar counts only on entry and lets later keys follow. A "view" entry ends the matching, so on
    // leaving the list the label button beside it is not reached, and it counts only on exit from
    // a known view. A value of the wrong class or an unexpected object name gives no key.
    const struct {
        const char *what;
        QVariantMap info;
        bool entering;
        QList<Key> keys;
    } cases[] = {
        {"icon button", {{"iconButton", obj(button)}}, true, {Key::IconButton}},
        {"icon not a button", {{"iconButton", obj(view)}}, true, {}},
        {"link task cell", {{"linkTaskCell", obj(view)}}, false, {Key::LinkTaskCell}},
        {"actions cell", {{"cellView", obj(actions)}}, true, {Key::CellView}},
        {"other cell", {{"cellView", obj(view)}}, true, {}},
        {"panel hides the bar, then a label", {{"hideFloatingMenu", true}, {"tagButton", obj(button)}}, true,
         {Key::HideFloatingMenu, Key::TagButton}},
        {"panel left", {{"hideFloatingMenu", true}, {"detailPanel", true}}, false, {Key::DetailPanel}},
        {"list left", {{"view", "table"}, {"tagButton", obj(button)}}, false, {Key::View}},
        {"grid entered", {{"view", "collection"}}, true, {}},
        {"other view left", {{"view", "other"}}, false, {}},
        {"toolbar label", {{"toolbarTagButton", obj(button)}}, true, {Key::ToolbarTagButton}},
        {"filter button", {{"button", obj(button)}, {"title", "文档"}}, false, {Key::Button}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AFHoverLooks::keysFor(c.info, c.entering), c.keys);
    }
}

// The look on exit has to undo the one on entry, and the resting state differs by key: a label
// button returns to full transparency, a toolbar label to the control background and a filter
// button to light grey with dark text. Alpha values are compared with a tolerance because QColor
// rounds them when storing.
TEST(HoverLooks, LooksOnEntryAndExit)
{
    using AFHoverLooks::Key;
    using AFHoverLooks::lookFor;
    EXPECT_EQ(lookFor(Key::Button, true).background, QColor::fromRgbF(0, 0.5f, 1));
    EXPECT_EQ(lookFor(Key::Button, true).title, QColor(Qt::white));
    EXPECT_EQ(lookFor(Key::Button, false).background, platform::ui::colorWithWhite(0.95));
    EXPECT_EQ(lookFor(Key::Button, false).title, platform::ui::colorWithWhite(0.3));
    EXPECT_EQ(lookFor(Key::Button, true).durationMs, 150);
    EXPECT_EQ(lookFor(Key::TagButton, true).durationMs, 200);
    EXPECT_NEAR(lookFor(Key::TagButton, true).background.alphaF(), 0.1, 0.01);
    EXPECT_EQ(lookFor(Key::TagButton, false).background.alpha(), 0);
    EXPECT_NEAR(lookFor(Key::ToolbarTagButton, true).background.alphaF(), 0.15, 0.01);
    EXPECT_EQ(lookFor(Key::ToolbarTagButton, false).background, platform::ui::controlBackgroundColor());
    EXPECT_NEAR(lookFor(Key::IconButton, true).background.alphaF(), 0.1, 0.01);
    EXPECT_TRUE(lookFor(Key::LinkTaskCell, true).implicitAnimation);
}

} // namespace
