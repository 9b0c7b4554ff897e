// The folder picker's paging and choice model and the label window's chips, colours and rows, as
// plain components.
#include "fileactions/AFLabelChipList.h"
#include "fileactions/core/AFFilePickerModel.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Folders come first and files after them, so file i sits at row folders + i. With listing(2, 2)
// the rows are d0, d1, f0, f1, and the row numbers in the tests depend on that.
AFFileNodeList listing(int folders, int files)
{
    AFFileNodeList out;
    for (int i = 0; i < folders; ++i)
        out << AFFileNode::create(QStringLiteral("d%1").arg(i), QStringLiteral("0"), QStringLiteral("文件夹%1").arg(i), true);
    for (int i = 0; i < files; ++i) {
        out << AFFileNode::create(QStringLiteral("f%1").arg(i), QStringLiteral("0"), QStringLiteral("文件%1.txt").arg(i));
        // Set on the node explicitly; the row text test expects it back in capitals as the type.
        out.last()->setFileExtension(QStringLiteral("txt"));
    }
    return out;
}

// Gives the file ids in list order, so a comparison checks the order of a choice as well as its
// members.
QStringList labelIds(const AFFileNodeList &nodes)
{
    QStringList out;
    for (const AFFileNodePtr &node : nodes)
        out << node->fileID();
    return out;
}

AFFilePickerConfig configWithMode(qint64 mode, bool multiple = false)
{
    AFFilePickerConfig config;
    config.mode = mode;
    config.allowsMultipleSelection = multiple;
    return config;
}

// A picker showing two folders (rows 0, 1) and two files (rows 2, 3).
AFFilePickerModel loaded(const AFFilePickerConfig &config)
{
    // A load always takes two calls: beginLoad hands out a number, and applyListing accepts the
    // answer only with that number. The check is an EXPECT because a fatal ASSERT cannot be used
    // in a function that returns a value.
    AFFilePickerModel model(config);
    const qint64 load = model.beginLoad(model.currentDirectoryID(), 1);
    EXPECT_TRUE(model.applyListing(load, listing(2, 2), {}, 4, false));
    return model;
}

TEST(FilePickerModel, TotalsGivePagesOfAHundredAndAtLeastOne)
{
    struct Case {
        qint64 total;
        qint64 pages;
        const char *label;
    };
    // Pages are the total divided by 100 and rounded up, but never fewer than one: 0 gives 1, 100
    // still fits on 1, 101 needs 2 and 250 needs 3.
    const Case cases[] = {{0, 1, "第 1 / 1 页"}, {100, 1, "第 1 / 1 页"}, {101, 2, "第 1 / 2 页"}, {250, 3, "第 1 / 3 页"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        AFFilePickerModel model(AFFilePickerConfig::configForCopyTo());
        const qint64 load = model.beginLoad(QStringLiteral("0"), 1);
        // The page count comes from the total passed here, not from the rows, so an empty listing
        // is enough for the test.
        ASSERT_TRUE(model.applyListing(load, {}, {}, c.total, false));
        EXPECT_EQ(model.totalPages(), c.pages);
        EXPECT_EQ(model.pageLabelText(), QString::fromUtf8(c.label));
        EXPECT_FALSE(model.canGoBack());
        EXPECT_EQ(model.canGoForward(), c.pages > 1);
    }
}

TEST(FilePickerModel, OnlyTheLatestLoadsAnswerIsApplied)
{
    AFFilePickerModel model(AFFilePickerConfig::configForCopyTo());
    // Two loads are open at once, as when the user turns the page before the first answer arrives.
    // The second beginLoad makes the first number stale.
    const qint64 page1 = model.beginLoad(QStringLiteral("0"), 1);
    const qint64 page2 = model.beginLoad(QStringLiteral("0"), 2);
    EXPECT_TRUE(model.rows().isEmpty()) << "a load empties the rows at once";
    ASSERT_TRUE(model.applyListing(page2, listing(0, 3), {}, 250, false));
    EXPECT_FALSE(model.applyListing(page1, listing(5, 0), {}, 250, false)) << "page 1's late answer is dropped";
    EXPECT_EQ(model.rows().size(), 3);
    // The page number belongs to the load that was accepted. With 250 items there are three pages,
    // so page 2 can go both ways.
    EXPECT_EQ(model.currentPage(), 2);
    EXPECT_TRUE(model.canGoBack());
    EXPECT_TRUE(model.canGoForward());
    // A failed answer changes nothing but the emptied rows.
    const qint64 page3 = model.beginLoad(QStringLiteral("0"), 3);
    // The last argument marks the answer as failed. Its total of 1 would give a single page if it
    // were used, so the three pages checked below prove that it was ignored.
    EXPECT_FALSE(model.applyListing(page3, listing(1, 0), {}, 1, true));
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_EQ(model.totalPages(), 3) << "the page count keeps its last value";
}

TEST(FilePickerModel, ModesDecideHighlightTicksAndDoubleClicks)
{
    using DC = AFFilePickerModel::DoubleClick;
    struct Case {
        qint64 mode;
        bool folderChoosable;
        bool fileChoosable;
        DC fileDoubleClick;
    };
    // Modes 0 and 3 choose folders, mode 1 files, and mode 2 both. Entering a folder by double
    // click does not depend on the mode, so only the result for files is listed.
    const Case cases[] = {
        {0, true, false, DC::Nothing},
        {1, false, true, DC::ConfirmItem},
        {2, true, true, DC::ConfirmItem},
        {3, true, false, DC::Nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Built anew for each mode, since highlight, ticks and double clicks all change the
        // choice.
        AFFilePickerModel model = loaded(configWithMode(c.mode));
        EXPECT_EQ(model.shouldSelectRow(0), c.folderChoosable);
        EXPECT_EQ(model.shouldSelectRow(2), c.fileChoosable);
        EXPECT_FALSE(model.shouldSelectRow(4)) << "rows out of range";

        // Highlight: the choosable rows in row order.
        model.highlightChanged({2, 0});
        // The highlight was passed as rows 2 and 0, yet the folder is expected first: the order
        // follows the rows and not the argument.
        QStringList expected;
        if (c.folderChoosable)
            expected << "d0";
        if (c.fileChoosable)
            expected << "f0";
        EXPECT_EQ(labelIds(model.selectedItems()), expected);

        // Ticks: a file's tick stays on its row but chooses it only where files may be chosen.
        model.highlightChanged({});
        model.checkboxClicked(3, true);
        EXPECT_TRUE(model.rows()[3].value(QStringLiteral("selected")).toBool());
        // The visible tick and the choice are separate: in modes 0 and 3 the tick stays on row 3,
        // but nothing is chosen, so confirming remains disabled and the prompt text is shown.
        EXPECT_EQ(model.isConfirmEnabled(), c.fileChoosable);
        EXPECT_EQ(model.selectionText(), c.fileChoosable ? QStringLiteral("已选择: 文件1.txt") : QStringLiteral("请选择目标文件夹"));

        // Double clicks: folders are entered in every mode, files confirm in modes 1 and 2 only.
        EXPECT_EQ(model.doubleClicked(0), DC::EnterFolder);
        EXPECT_EQ(model.doubleClicked(2), c.fileDoubleClick);
        if (c.fileDoubleClick == DC::ConfirmItem) {
            // The double click replaces the earlier choice: f1 was ticked on row 3, and only f0
            // from row 2 remains.
            EXPECT_EQ(labelIds(model.selectedItems()), QStringList{"f0"});
        }
        EXPECT_EQ(model.doubleClicked(9), DC::Nothing);
    }
}

TEST(FilePickerModel, SingleTicksReplaceEachOtherAndMultipleTicksKeepTheirOrder)
{
    AFFilePickerModel single = loaded(configWithMode(2));
    single.checkboxClicked(1, true);
    // The return value reports that other ticks changed too, so more than the clicked row is
    // affected. Here row 1 loses its tick.
    EXPECT_TRUE(single.checkboxClicked(2, true)) << "a single choice clears the other ticks";
    EXPECT_FALSE(single.rows()[1].value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(labelIds(single.selectedItems()), QStringList{"f0"});

    AFFilePickerModel multiple = loaded(configWithMode(2, true));
    multiple.checkboxClicked(3, true);
    multiple.checkboxClicked(0, true);
    multiple.checkboxClicked(2, true);
    // Ticks are kept in the order they were clicked, rows 3, 0, 2, unlike a highlight, which
    // follows the rows.
    EXPECT_EQ(labelIds(multiple.selectedItems()), (QStringList{"f1", "d0", "f0"}));
    EXPECT_EQ(multiple.selectionText(), QStringLiteral("已选择 3 个项目"));
    multiple.checkboxClicked(0, false);
    EXPECT_EQ(labelIds(multiple.selectedItems()), (QStringList{"f1", "f0"}));
    // The choice survives loading another page.
    multiple.beginLoad(QStringLiteral("d0"), 1);
    // beginLoad has already emptied the rows, so the chosen nodes must be held apart from them.
    EXPECT_EQ(multiple.selectedItems().size(), 2);
}

TEST(FilePickerModel, ConfigurationTextsAndRowTexts)
{
    // The braces matter: with parentheses this line would declare a function instead of a model.
    AFFilePickerModel plain{AFFilePickerConfig()};
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("选择文件"));
    EXPECT_EQ(plain.confirmButtonTitle(), QStringLiteral("选择"));
    EXPECT_EQ(plain.currentDirectoryID(), QStringLiteral("0"));
    EXPECT_FALSE(plain.showsNewFolderButton());
    AFFilePickerModel copyTo(AFFilePickerConfig::configForCopyTo());
    EXPECT_EQ(copyTo.windowTitle(), QStringLiteral("选择复制目标文件夹"));
    EXPECT_EQ(copyTo.confirmButtonTitle(), QStringLiteral("复制到这里"));
    EXPECT_TRUE(copyTo.showsNewFolderButton());

    struct Size {
        qint64 bytes;
        const char *text;
    };
    // Each value sits on a unit border: 1023 is the last one shown in bytes, and every further
    // unit starts at the next power of 1024 with one decimal.
    for (const Size &s : {Size{1023, "1023 B"}, Size{1024, "1.0 KB"}, Size{1048576, "1.0 MB"}, Size{1073741824, "1.0 GB"}})
        EXPECT_EQ(AFFilePickerModel::formatFileSize(s.bytes), QString::fromUtf8(s.text)) << s.bytes;

    const AFFileNodeList nodes = listing(1, 1);
    const QVariantMap folder = AFFilePickerModel::displayDictForFileNode(nodes[0]);
    EXPECT_EQ(folder.value("type").toString(), QStringLiteral("文件夹"));
    EXPECT_EQ(folder.value("size").toString(), QString());
    EXPECT_EQ(folder.value("icon").toString(), QStringLiteral("folder"));
    const QVariantMap text = AFFilePickerModel::displayDictForFileNode(nodes[1]);
    EXPECT_EQ(text.value("type").toString(), QStringLiteral("TXT"));
    EXPECT_FALSE(text.contains("thumbnailURL")) << "no thumbnail without the node's own address and SHA-1";
    // The root node has no name of its own, so the path bar needs this fixed title for it.
    EXPECT_EQ(AFFilePickerModel::crumbTitle(AFFileNode::create("0", "", "")), QStringLiteral("根目录"));
}

// ---- labels --------------------------------------------------------------------------------------

TEST(LabelChipList, HexColoursReadOnlySixDigitsAfterRemovingHashes)
{
    struct Case {
        const char *text;
        std::optional<QRgb> rgb;
    };
    // All hash signs are removed first, then exactly six hex digits must remain. Eight digits are
    // refused and not cut down to six.
    const Case cases[] = {
        {"#e84c3d", qRgb(0xe8, 0x4c, 0x3d)},
        {"e84c3d", qRgb(0xe8, 0x4c, 0x3d)},
        {"##e84c3d", qRgb(0xe8, 0x4c, 0x3d)},
        {"#e84c3dff", std::nullopt},
        {"xyz", std::nullopt},
        {"#zzzzzz", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = AFLabelChipList::colorFromHexString(QString::fromUtf8(c.text));
        // Stops the case when only one side has a value, so the expected colour is not read from
        // an empty optional below.
        ASSERT_EQ(color.has_value(), c.rgb.has_value());
        if (color) {
            EXPECT_EQ(color->rgb(), *c.rgb);
        }
        // A chip whose colour cannot be read is drawn in palette colour 1.
        EXPECT_EQ(AFLabelChipList::chipColor(QString::fromUtf8(c.text))->rgb(),
                  c.rgb ? *c.rgb : AFLabelChipList::palette().at(1).rgb());
    }
    // No colour text at all gives no colour, while text that cannot be read falls back to the
    // palette.
    EXPECT_FALSE(AFLabelChipList::chipColor(QString()).has_value());
    // An invalid colour gives this default, which is not the same string as palette entry 5,
    // #3399db.
    EXPECT_EQ(AFLabelChipList::hexStringFromColor(QColor()), QStringLiteral("#3498db"));
    const QStringList expected = {"", "#e84c3d", "#f29b11", "#f2c40f", "#2dcc70", "#3399db", "#9b59b5", "#93a5a5"};
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(AFLabelChipList::colorStringForPaletteIndex(i), expected[i]) << i;
        // Index 0 stands for no colour and has an empty string, so only the entries from 1 on can
        // be converted back from their colour.
        if (i > 0) {
            EXPECT_EQ(AFLabelChipList::hexStringFromColor(AFLabelChipList::palette().at(i)), expected[i]) << i;
        }
    }
}

TEST(LabelChipList, FileEntriesBecomeRecordsAndIncompleteOnesBlockTheSave)
{
    // Of the six entries three become records: both named maps and the bare string. The map with
    // an empty name, the empty string and the number are skipped.
    const QVariantList entries = {
        QVariantMap{{"name", "工作"}, {"color", "#e84c3d"}, {"id", "7"}},
        QVariantMap{{"name", "旅行"}, {"id", "8"}},
        QStringLiteral("旧标签"),
        QVariantMap{{"name", ""}, {"id", "9"}},
        QString(),
        42,
    };
    AFLabelChipList chips;
    chips.setRecords(AFLabelChipList::recordsFromLabelNames(entries));
    ASSERT_EQ(chips.records().size(), 3);
    // A map without a colour gets the default colour but keeps its own id.
    EXPECT_EQ(chips.records()[1], AFLabelChipList::record("旅行", "#3498db", "8"));
    EXPECT_EQ(chips.records()[2], AFLabelChipList::record("旧标签", "#3498db", "旧标签"));
    // A bare string has only its name to serve as id, and this is the record reported as
    // incomplete. Once it is removed, the ids can be joined.
    EXPECT_EQ(chips.firstIncomplete(), chips.records()[2]);
    chips.remove(chips.records()[2]);
    EXPECT_FALSE(chips.firstIncomplete().has_value());
    EXPECT_EQ(chips.joinedIDs(), QStringLiteral("7,8"));
    EXPECT_TRUE(AFLabelChipList::recordsFromLabelNames(std::nullopt).isEmpty());

    // A name is added once, whatever the case of another; a late second reply adds nothing.
    EXPECT_TRUE(chips.add(AFLabelChipList::record("Work", "", "10")));
    EXPECT_TRUE(chips.add(AFLabelChipList::record("work", "", "11")));
    // Only the name decides: the record is refused although its colour and id differ from the Work
    // already held, so 12 is missing from the joined ids.
    EXPECT_FALSE(chips.add(AFLabelChipList::record("Work", "#e84c3d", "12")));
    EXPECT_EQ(chips.joinedIDs(), QStringLiteral("7,8,10,11"));

    EXPECT_EQ(AFLabelChipList::creationValue("新", ""), QStringLiteral("新"));
    // Name and colour are joined by the character with code 7; without a colour the separator is
    // left out as well.
    EXPECT_EQ(AFLabelChipList::creationValue("新", "#e84c3d"), QStringLiteral("新") + QChar(7) + QStringLiteral("#e84c3d"));
}

TEST(LabelChipList, ChipsFlowIntoRowsAtTheThreeFiftyBoundary)
{
    struct Case {
        const char *name;
        QList<int> widths;
        QList<QPoint> origins;
        int height;
    };
    // The first chip starts at 10,10, chips are 10 apart and rows 34. After two chips of 100 the
    // next starts at 230: width 120 ends at 350 and stays, 121 ends at 351 and wraps to y 44. A
    // chip of 400 still takes the first row because that row is empty. The heights fit the last
    // row's y plus 36, but at least 60: 44 + 36 = 80 and 78 + 36 = 114.
    const Case cases[] = {
        {"no chips", {}, {}, 60},
        {"one row", {100, 100}, {{10, 10}, {120, 10}}, 60},
        {"exactly reaching 350 stays", {100, 100, 120}, {{10, 10}, {120, 10}, {230, 10}}, 60},
        {"one point past 350 wraps", {100, 100, 121}, {{10, 10}, {120, 10}, {10, 44}}, 80},
        {"a chip wider than a row takes its own", {400, 50}, {{10, 10}, {10, 44}}, 80},
        {"three rows", {340, 340, 340}, {{10, 10}, {10, 44}, {10, 78}}, 114},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = AFLabelChipList::layoutChips(c.widths);
        EXPECT_EQ(layout.origins, c.origins);
        EXPECT_EQ(layout.height, c.height);
    }
}

} // namespace
