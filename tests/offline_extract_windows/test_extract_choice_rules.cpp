// The plain parts of the archive contents and destination windows: heights, the header box, the
// entry "解压到" sends, download paths, path text, row places, clicks and navigation.
#include "offline/windows/AFClickableRowView.h"
#include "offline/windows/AFExtractDestinationRules.h"
#include "offline/windows/AFExtractSelectionRules.h"
#include "tests/support/qstring_printer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Defaults to an unselected file, because many cases below depend on the name alone.
AFExtractFileInfoPtr entry(const QString &name, qint64 category = 1, bool selected = false)
{
    auto info = std::make_shared<AFExtractFileInfo>();
    info->fileName = name;
    info->fileCategory = category;
    info->selected = selected;
    return info;
}

// The visible rows are the entry count held between 3 and 10, at 44 each, and the window adds 108
// for the rest: 4 entries give 176 + 108 = 284, and 10 give 440 + 108 = 548. The document height
// has the same lower bound but no upper one, so 11 entries make 484 inside 440 visible, and the
// list scrolls.
TEST(ExtractSelectionRules, WindowHeightFollowsTheEntryCount)
{
    const struct {
        qsizetype count;
        int rows;
        int window;
        int document;
    } cases[] = {{0, 3, 240, 132},   {1, 3, 240, 132},   {3, 3, 240, 132},   {4, 4, 284, 176},
                 {10, 10, 548, 440}, {11, 10, 548, 484}, {30, 10, 548, 1320}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        const auto height = AFExtractSelectionRules::heightFor(c.count);
        EXPECT_EQ(height.visibleRows, c.rows);
        EXPECT_EQ(height.rowsHeight, 44 * c.rows);
        EXPECT_EQ(height.windowHeight, c.window);
        EXPECT_EQ(height.documentHeight, c.document);
    }
}

// On needs at least one entry. An empty list gives Off, although "every entry is selected" would
// hold for it too.
TEST(ExtractSelectionRules, HeaderStateCountsTheSelectedEntries)
{
    using State = AFExtractSelectionRules::HeaderState;
    const struct {
        const char *name;
        QList<bool> selected;
        State state;
    } cases[] = {{"no entries", {}, State::Off},
                 {"none", {false, false, false}, State::Off},
                 {"some", {false, true, false}, State::Mixed},
                 {"all but one", {true, true, false}, State::Mixed},
                 {"all", {true, true, true}, State::On},
                 {"the only one", {true}, State::On}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<AFExtractFileInfoPtr> entries;
        for (bool on : c.selected)
            entries << entry(QStringLiteral("f"), 1, on);
        EXPECT_EQ(AFExtractSelectionRules::headerState(entries), c.state);
    }
}

// A row named "__MACOSX…" or ".DS_Store" is swapped for the first entry that is neither clutter
// nor a dot name. So row 0 sends "a.txt" and passes over ".hidden", while choosing ".hidden"
// itself sends it unchanged. An index outside the list, here 5 or -1, gives an empty result.
TEST(ExtractSelectionRules, ClutterIsReplacedByTheFirstPlainEntry)
{
    const QList<AFExtractFileInfoPtr> mixed{entry(QStringLiteral("__MACOSX/a"), 0), entry(QStringLiteral(".DS_Store")),
                                            entry(QStringLiteral(".hidden")), entry(QStringLiteral("a.txt")),
                                            entry(QStringLiteral("b.txt"))};
    const struct {
        qsizetype index;
        const char *expected; // none: nothing to extract
    } cases[] = {{0, "a.txt"}, {1, "a.txt"}, {2, ".hidden"}, {3, "a.txt"}, {4, "b.txt"}, {5, nullptr}, {-1, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const auto chosen = AFExtractSelectionRules::entriesToExtract(mixed, c.index);
        if (!c.expected) {
            EXPECT_TRUE(chosen.isEmpty());
            continue;
        }
        // first() below needs an element, so an empty result must end the test here.
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.first()->fileName, QString::fromUtf8(c.expected));
    }
    // Every name hidden or clutter: nothing.
    const QList<AFExtractFileInfoPtr> hidden{entry(QStringLiteral("__MACOSX")), entry(QStringLiteral(".DS_Store")),
                                             entry(QStringLiteral(".git"))};
    for (qsizetype i = 0; i < hidden.size(); ++i) {
        SCOPED_TRACE(i);
        // ".git" can be sent from its own row but does not stand in for the other two, which is
        // why they come back empty.
        if (i == 2) {
            EXPECT_EQ(AFExtractSelectionRules::entriesToExtract(hidden, i).first()->fileName, QStringLiteral(".git"));
        } else {
            EXPECT_TRUE(AFExtractSelectionRules::entriesToExtract(hidden, i).isEmpty());
        }
    }
    // The prefix test is case-sensitive.
    EXPECT_EQ(AFExtractSelectionRules::entriesToExtract({entry(QStringLiteral("__macosx"))}, 0).size(), 1);
}

// A taken name gets a number before its extension: "taken.txt" exists, so "taken (1).txt" is
// returned. A name with a slash or a tab, an empty name and the dot names are refused outright
// instead of being changed into something usable, so callers must handle an empty result.
TEST(ExtractSelectionRules, DownloadPathIsOneSafeUnusedNameInTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // The collision case needs a real file on disk. It goes away with the temporary folder.
    QFile taken(QDir(folder).filePath(QStringLiteral("taken.txt")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();
    const struct {
        const char *name;
        const char *expected; // none: refused
    } cases[] = {{"a.txt", "a.txt"},
                 {"taken.txt", "taken (1).txt"},
                 {"报告 2024.pdf", "报告 2024.pdf"},
                 {"../x", nullptr},
                 {"a/b", nullptr},
                 {"", nullptr},
                 {".", nullptr},
                 {"..", nullptr},
                 {"../../.bashrc", nullptr},
                 {"a\tb.txt", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = AFExtractSelectionRules::downloadPathFor(folder, QString::fromUtf8(c.name));
        if (!c.expected) {
            EXPECT_FALSE(path);
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, QDir(folder).filePath(QString::fromUtf8(c.expected)));
    }
    // An empty setting means "Downloads" in the home folder; any other folder is used as given.
    EXPECT_EQ(AFExtractSelectionRules::downloadFolder(QString()), QDir::home().filePath(QStringLiteral("Downloads")));
    EXPECT_EQ(AFExtractSelectionRules::downloadFolder(folder), folder);
}

// Two conditions must both hold for shortening: more than 80 units, and at least four parts
// counting the root. Then the root, "..." and the last two names remain. Names of 22, 23 and 23
// units make 3 + 3 × 3 + 68 = 80 and stay whole; one more unit shortens the path. With three parts
// even 81 units are left alone.
TEST(ExtractDestinationRules, PathTextShortensLongPathsOfFourPartsOrMore)
{
    const QString a22(22, QLatin1Char('a'));
    const QString b23(23, QLatin1Char('b'));
    const QString c23(23, QLatin1Char('c'));
    const QString c24(24, QLatin1Char('c'));
    const QString x36(36, QLatin1Char('x'));
    const struct {
        const char *name;
        QStringList names;
        qsizetype length; // of the full text
        QString expected;
    } cases[] = {
        {"root", {}, 3, QStringLiteral("根目录")},
        {"A", {QStringLiteral("A")}, 7, QStringLiteral("根目录 > A")},
        {"A > B", {QStringLiteral("A"), QStringLiteral("B")}, 11, QStringLiteral("根目录 > A > B")},
        {"80 units, 4 parts", {a22, b23, c23}, 80, QStringLiteral("根目录 > ") + a22 + " > " + b23 + " > " + c23},
        {"81 units, 4 parts", {a22, b23, c24}, 81, QStringLiteral("根目录 > ... > ") + b23 + " > " + c24},
        {"81 units, 3 parts", {x36, x36}, 81, QStringLiteral("根目录 > ") + x36 + " > " + x36},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the table itself. Without it an edited name could move a case off the 80/81
        // boundary and the test would still pass.
        EXPECT_EQ((QStringLiteral("根目录") + (c.names.isEmpty() ? QString() : " > " + c.names.join(" > "))).size(),
                  c.length);
        EXPECT_EQ(AFExtractDestinationRules::pathText(c.names), c.expected);
    }
}

// Rows are 35 high. The top is 35 × index, and the bottom is 35 × (count - 1 - index): the first
// of three rows has bottom 70 and top 0.
TEST(ExtractDestinationRules, RowsStackTopDown)
{
    const struct {
        qsizetype index;
        qsizetype count;
        int bottom;
        int top;
    } cases[] = {{0, 1, 0, 0}, {0, 3, 70, 0}, {1, 3, 35, 35}, {2, 3, 0, 70}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
        EXPECT_EQ(AFExtractDestinationRules::rowBottom(c.index, c.count), c.bottom);
        EXPECT_EQ(AFExtractDestinationRules::rowTop(c.index), c.top);
        // Bottom-up and top-down describe the same place in a container 35 n high.
        EXPECT_EQ(int(35 * c.count) - c.bottom - 35, c.top);
    }
}

// A press of any count calls the click handler once, but only a count of exactly 2 also enters the
// folder. A double click therefore gives two clicks and one entry, and a third or fourth quick
// press does not enter again.
TEST(ExtractDestinationRules, OnlyTheSecondClickOfASequenceEnters)
{
    const auto folder = AFFileNode::create(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("A"), true);
    const struct {
        int clickCount;
        int clicks;
        int enters;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 1, 0}, {4, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clickCount);
        AFClickableRowView row;
        row.setFolder(folder);
        row.setRowIndex(5);
        int clicks = 0;
        int enters = 0;
        row.setClickHandler([&](qint64 index, const AFFileNodePtr &f) {
            EXPECT_EQ(index, 5);
            EXPECT_EQ(f, folder);
            ++clicks;
        });
        row.setDoubleClickHandler([&](const AFFileNodePtr &f) {
            EXPECT_EQ(f, folder);
            ++enters;
        });
        // The count is handed over directly, so the system's double-click interval plays no part.
        row.mouseDown(c.clickCount);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(enters, c.enters);
        EXPECT_EQ(AFExtractDestinationRules::entersFolder(c.clickCount), c.enters == 1);
    }
    // Without a folder or a click handler nothing is called.
    AFClickableRowView bare;
    // The first press has a double-click handler but no folder. The second has both, yet still
    // calls nothing, because no click handler was set: a row that is to react to double clicks
    // needs both handlers.
    int called = 0;
    bare.setDoubleClickHandler([&](const AFFileNodePtr &) { ++called; });
    bare.mouseDown(2);
    bare.setFolder(folder);
    bare.mouseDown(2);
    EXPECT_EQ(called, 0);
}

// The stack holds the folders above the current one, not the current one itself. The root has no
// node of its own: currentDirectory is null there and directoryID answers "0". A null node or a
// plain file cannot be entered and leaves the state as it was, as does going back at the root.
TEST(ExtractDestinationRules, NavigatorEntersAndGoesBackToTheRoot)
{
    AFExtractDestinationRules::Navigator nav;
    const auto a = AFFileNode::create(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("A"), true);
    const auto b = AFFileNode::create(QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("B"), true);
    const auto file = AFFileNode::create(QStringLiteral("13"), QStringLiteral("11"), QStringLiteral("f.txt"), false);
    EXPECT_EQ(nav.directoryID(), QStringLiteral("0"));
    EXPECT_FALSE(nav.canGoBack());
    EXPECT_FALSE(nav.back());
    EXPECT_FALSE(nav.enter(nullptr));
    EXPECT_FALSE(nav.enter(file));
    EXPECT_EQ(nav.directoryID(), QStringLiteral("0"));

    ASSERT_TRUE(nav.enter(a));
    ASSERT_EQ(nav.navigationStack().size(), 1);
    // Entering the first folder pushes a root node with ID "0" and the root's display name, so the
    // stack has something to return to. pathNames leaves that node out.
    EXPECT_EQ(nav.navigationStack().first()->fileID(), QStringLiteral("0"));
    EXPECT_EQ(nav.navigationStack().first()->fileName(), QStringLiteral("根目录"));
    EXPECT_EQ(nav.pathNames(), QStringList{QStringLiteral("A")});
    ASSERT_TRUE(nav.enter(b));
    EXPECT_EQ(nav.directoryID(), QStringLiteral("12"));
    EXPECT_EQ(nav.pathNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(nav.back());
    // Compares pointers: going back restores the very node that was entered.
    EXPECT_EQ(nav.currentDirectory(), a);
    EXPECT_TRUE(nav.canGoBack());
    ASSERT_TRUE(nav.back());
    // Back at the root the current folder is null again, not the root node that was on the stack.
    EXPECT_EQ(nav.currentDirectory(), nullptr);
    EXPECT_TRUE(nav.navigationStack().isEmpty());
    EXPECT_FALSE(nav.canGoBack());
    EXPECT_TRUE(nav.pathNames().isEmpty());
}

// A ticket marks one listing request, so that a late answer for another folder can be told apart.
// It is current only while it is the last one issued and its folder is still the one shown.
TEST(ExtractDestinationRules, OnlyTheLastTicketIsCurrent)
{
    AFExtractDestinationRules::Navigator nav;
    const auto a = AFFileNode::create(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("A"), true);
    const auto b = AFFileNode::create(QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("B"), true);
    const auto root = nav.nextTicket();
    EXPECT_TRUE(nav.isCurrent(root));
    nav.enter(a);
    const auto forA = nav.nextTicket();
    EXPECT_FALSE(nav.isCurrent(root));
    EXPECT_EQ(forA.directoryID, QStringLiteral("11"));
    nav.enter(b);
    // forA is still the newest ticket at this point; the changed folder alone makes it stale.
    EXPECT_FALSE(nav.isCurrent(forA)) << "the folder moved on before a new listing was asked";
    const auto forB = nav.nextTicket();
    EXPECT_FALSE(nav.isCurrent(forA));
    EXPECT_TRUE(nav.isCurrent(forB));
    // Going back counts as a change of folder too: forB was issued for "12" and the navigator is
    // at "11" again.
    nav.back();
    EXPECT_FALSE(nav.isCurrent(forB));
}

} // namespace
