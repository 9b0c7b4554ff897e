// The window's clipboard with the menu items that follow it, the pin item's title and the rename
// dialog's name rules, as plain components.
#include "fileactions/core/AFFileClipboard.h"
#include "fileactions/core/AFRenameRules.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using Paste = AFFileClipboard::Paste;
using PasteHere = AFFileClipboard::PasteHere;
using Action = AFFileMenuState::Action;

// Every node gets the same second argument and a name built from its id, so nodes in these tests
// differ by id alone. Each call creates a new node, which is why results are matched by id and not
// by node.
AFFileNodePtr file(const QString &id)
{
    return AFFileNode::create(id, QStringLiteral("A"), id + QStringLiteral(".txt"));
}

// Keeps the list order, so a comparison with a table row checks which files are held and in what
// sequence, and a failure prints ids.
QStringList ids(const AFFileNodeList &nodes)
{
    QStringList out;
    for (const AFFileNodePtr &node : nodes)
        out << node->fileID();
    return out;
}

// CopiedAndCut is a state of its own because the clipboard can hold both lists at once. The
// numeric value of the enumerator is what the trace message prints.
enum class Start { Empty, Copied, Cut, CopiedAndCut };
// Each paste appears twice, once per result, because the clipboard changes on a paste only when it
// is told how the paste ended.
enum class Op { Copy, Cut, PasteHereOk, PasteHereFails, PasteOk, PasteFails };

// The clipboard in a starting state: copies c1 from folder A, cut files x1.
AFFileClipboard clipboardIn(Start start)
{
    AFFileClipboard c;
    // The cut has to come before the copy. A cut drops the copied files while a copy leaves the
    // cut ones alone, so the other order would turn CopiedAndCut into a state with x1 only.
    if (start == Start::Cut || start == Start::CopiedAndCut)
        c.cut({file("x1")});
    if (start == Start::Copied || start == Start::CopiedAndCut)
        c.copy({file("c1")}, QStringLiteral("A"));
    return c;
}

// Runs `op` as the window does, in folder B (the paste-here check passes there).
void apply(AFFileClipboard &c, Op op)
{
    switch (op) {
    case Op::Copy: c.copy({file("c2")}, QStringLiteral("B")); break;
    case Op::Cut: c.cut({file("x2")}); break;
    // Paste-here asks first and reports a result only when there are copies to paste. From Empty
    // or Cut the answer is not CopyCopiedFiles, so nothing is reported and the state must stay as
    // it was.
    case Op::PasteHereOk:
    case Op::PasteHereFails:
        if (c.pasteHereAction(QStringLiteral("B")) == PasteHere::CopyCopiedFiles)
            c.pasteHereFinished(op == Op::PasteHereOk);
        break;
    case Op::PasteOk:
    case Op::PasteFails:
        // The action handed out is given back with the result, so the clipboard knows which list
        // the result is about. A successful move empties the cut list, while a successful copy
        // keeps the copies for another paste.
        if (const Paste action = c.pasteAction(); action != Paste::Nothing)
            c.pasteFinished(action, op == Op::PasteOk);
        break;
    }
}

// Runs each row on its own clipboard, then checks the state left behind and the menu items
// computed from it. Failing pastes are not listed for starts where there is nothing of that kind
// to paste, because apply() then reports no result and the row would equal the successful one.
TEST(FileClipboard, EveryStateAndOperationLeadsWhereTheTableSaysWithItsMenus)
{
    // The last three fields are the state expected after the operation. The source folder can
    // outlast the copies: a cut after copying from A empties the copied list but leaves "A" in
    // place, whereas a successful paste-here clears both.
    struct Case {
        Start start;
        Op op;
        QStringList copied;
        QString source;
        QStringList cut;
    };
    // Example: CopiedAndCut with PasteOk. The paste action picks the move, its success removes x1,
    // and c1 stays with source "A". With PasteHereOk from the same start it is c1 and its source
    // that go, and x1 stays.
    const Case cases[] = {
        {Start::Empty, Op::Copy, {"c2"}, "B", {}},
        {Start::Empty, Op::Cut, {}, "", {"x2"}},
        {Start::Empty, Op::PasteHereOk, {}, "", {}},
        {Start::Empty, Op::PasteOk, {}, "", {}},
        {Start::Copied, Op::Copy, {"c2"}, "B", {}},
        {Start::Copied, Op::Cut, {}, "A", {"x2"}},
        {Start::Copied, Op::PasteHereOk, {}, "", {}},
        {Start::Copied, Op::PasteHereFails, {"c1"}, "A", {}},
        {Start::Copied, Op::PasteOk, {"c1"}, "A", {}},
        {Start::Copied, Op::PasteFails, {"c1"}, "A", {}},
        {Start::Cut, Op::Copy, {"c2"}, "B", {"x1"}},
        {Start::Cut, Op::Cut, {}, "", {"x2"}},
        {Start::Cut, Op::PasteHereOk, {}, "", {"x1"}},
        {Start::Cut, Op::PasteOk, {}, "", {}},
        {Start::Cut, Op::PasteFails, {}, "", {"x1"}},
        {Start::CopiedAndCut, Op::Copy, {"c2"}, "B", {"x1"}},
        {Start::CopiedAndCut, Op::Cut, {}, "A", {"x2"}},
        {Start::CopiedAndCut, Op::PasteHereOk, {}, "", {"x1"}},
        {Start::CopiedAndCut, Op::PasteHereFails, {"c1"}, "A", {"x1"}},
        {Start::CopiedAndCut, Op::PasteOk, {"c1"}, "A", {}},
        {Start::CopiedAndCut, Op::PasteFails, {"c1"}, "A", {"x1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << int(c.start) << ", op " << int(c.op));
        AFFileClipboard board = clipboardIn(c.start);
        apply(board, c.op);
        EXPECT_EQ(ids(board.copiedFiles()), c.copied);
        EXPECT_EQ(board.sourceDirectoryID(), c.source);
        EXPECT_EQ(ids(board.cutFiles()), c.cut);

        // The five items after the operation: something cut turns both cut items into 粘贴 → pasteFiles
        // (the File menu's without a shortcut); the paste items hide while nothing is copied.
        const AFFileMenuState::State menus = AFFileMenuState::compute(board);
        // The expected menu state is derived from the table row and not from the clipboard, so the
        // menu checks do not depend on the clipboard's own queries.
        const bool cut = !c.cut.isEmpty();
        const bool copied = !c.copied.isEmpty();
        EXPECT_EQ(menus.contextCut.title, cut ? QStringLiteral("粘贴") : QStringLiteral("剪切"));
        EXPECT_EQ(menus.contextCut.action, cut ? Action::PasteFiles : Action::CutSelectedFiles);
        EXPECT_EQ(menus.contextCut.shortcut, QStringLiteral("Ctrl+X")) << "the context cut item keeps its key";
        EXPECT_FALSE(menus.contextCut.hidden);
        EXPECT_EQ(menus.contextPaste.action, Action::PasteFilesToCurrentDirectory);
        // Only copied files show the paste items. With x1 cut and nothing copied, both paste items
        // stay hidden and the cut items do the pasting.
        EXPECT_EQ(menus.contextPaste.hidden, !copied);
        EXPECT_EQ(menus.fileMenuCut.title, menus.contextCut.title);
        EXPECT_EQ(menus.fileMenuCut.action, menus.contextCut.action);
        EXPECT_EQ(menus.fileMenuCut.shortcut, cut ? QString() : QStringLiteral("Ctrl+X"));
        EXPECT_EQ(menus.fileMenuPaste.action, Action::PasteFiles);
        EXPECT_EQ(menus.fileMenuPaste.shortcut, QStringLiteral("Ctrl+V"));
        EXPECT_EQ(menus.fileMenuPaste.hidden, !copied);
    }
}

// Follows one clipboard through a sequence, so each expectation depends on the calls above it.
TEST(FileClipboard, PasteHereIsRefusedInTheSourceFolderAndTheFileMenuPasteMovesFirst)
{
    AFFileClipboard board;
    // An empty clipboard answers NothingToPaste before any folder is compared.
    EXPECT_EQ(board.pasteHereAction(QStringLiteral("A")), PasteHere::NothingToPaste);
    EXPECT_EQ(board.pasteAction(), Paste::Nothing);
    board.copy({file("c1")}, QStringLiteral("A"));
    EXPECT_EQ(board.pasteHereAction(QStringLiteral("A")), PasteHere::SameFolder);
    EXPECT_FALSE(board.canPasteTo(QStringLiteral("A")));
    EXPECT_TRUE(board.canPasteTo(QStringLiteral("B")));
    EXPECT_EQ(board.pasteAction(), Paste::CopyCopiedFiles) << "the File menu's paste makes no folder check";
    board.cut({file("x1")});
    board.copy({file("c2")}, QStringLiteral("B"));
    // The cut dropped c1 and the later copy added c2 beside x1. With both lists filled, the move
    // of the cut files goes first.
    EXPECT_EQ(board.pasteAction(), Paste::MoveCutFiles);
    // Cut files play no part in the paste-here check.
    EXPECT_FALSE(AFFileClipboard().canPasteTo(QStringLiteral("B")));
    // A cut of rows without file records still drops the copies.
    board.cut(AFFileClipboard::nodesOfRows({QVariantMap{{QStringLiteral("name"), QStringLiteral("n")}}}));
    // The row has no "fileNode" entry, so the cut receives no nodes. That empty list still
    // replaces x1, which leaves nothing cut and nothing copied.
    EXPECT_FALSE(board.hasCut());
    EXPECT_FALSE(board.hasCopied());
}

TEST(FileMenuState, PinTitleLooksOnlyAtSelectedFilesWithFileInformation)
{
    // Builds a selected row as the title code reads it, a map with the node under "fileNode".
    // Passing no value sets the file information to null explicitly, so that case does not rest on
    // what a new node starts with.
    auto row = [](std::optional<bool> pinned) {
        AFFileNodePtr node = file(QStringLiteral("p"));
        if (pinned) {
            auto info = std::make_shared<AFFileInfo>();
            info->setIsTop(*pinned);
            node->setFileInfo(info);
        } else {
            node->setFileInfo(nullptr);
        }
        return QVariant(QVariantMap{{QStringLiteral("fileNode"), QVariant::fromValue(node)}});
    };
    struct Case {
        const char *name;
        QVariantList rows;
        const char *title;
    };
    // One unpinned file with file information is enough for 置顶. Otherwise the title is 取消置顶, which
    // includes an empty selection and rows that carry no information, since those are skipped and
    // not counted as unpinned.
    const Case cases[] = {
        {"nothing selected", {}, "取消置顶"},
        {"all pinned", {row(true), row(true)}, "取消置顶"},
        {"one unpinned among pinned", {row(true), row(false), row(true)}, "置顶"},
        {"rows without file info", {row(std::nullopt), row(std::nullopt)}, "取消置顶"},
        {"a row without a record", {QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}}, row(false)}, "置顶"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileMenuState::pinTitle(c.rows), QString::fromUtf8(c.title));
    }
}

// The input is trimmed and the old extension is put back: " summary " becomes "summary" and then
// "summary.txt". A typed extension is not recognised as one, so "summary.txt" becomes
// "summary.txt.txt".
TEST(RenameRules, InputsBecomeTheNameSentOrARefusal)
{
    struct Case {
        const char *oldName;
        const char *input;
        AFRenameRules::Outcome::Kind kind;
        const char *newName;
        const char *informative;
    };
    // The table marks this long message with the word "forbidden"; the check below swaps it in.
    const QString forbidden = QStringLiteral("文件名不能包含以下字符: \\ / : * ? \" < > |");
    using K = AFRenameRules::Outcome::Kind;
    // Unchanged and Refused both leave the new name empty, so a caller has to look at the kind
    // before using the name. Blanks alone count as an empty name, and " README " trims to the old
    // name.
    const Case cases[] = {
        {"report.txt", " summary ", K::Rename, "summary.txt", ""},
        {"report.txt", "summary.txt", K::Rename, "summary.txt.txt", ""},
        {"report.txt", "report", K::Unchanged, "", ""},
        {"report.txt", "\tsummary\n", K::Rename, "summary.txt", ""},
        {"report.txt", "a/b", K::Refused, "", "forbidden"},
        {"report.txt", "a|b", K::Refused, "", "forbidden"},
        {"report.txt", "   ", K::Refused, "", "文件名不能为空"},
        {"album.old", "photos", K::Rename, "photos.old", ""},
        {"README", "README2", K::Rename, "README2", ""},
        {"README", " README ", K::Unchanged, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const auto outcome = AFRenameRules::evaluate(QString::fromUtf8(c.oldName), QString::fromUtf8(c.input));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.newName, QString::fromUtf8(c.newName));
        // The alert texts are compared for refusals only, as the other kinds list none in the
        // table.
        if (c.kind == K::Refused) {
            EXPECT_EQ(outcome.alertMessage, QStringLiteral("重命名失败"));
            EXPECT_EQ(outcome.alertInformative,
                      qstrcmp(c.informative, "forbidden") == 0 ? forbidden : QString::fromUtf8(c.informative));
        }
    }
}

TEST(RenameRules, NamesSplitAtTheLastDotAndThePromptNamesTheKeptExtension)
{
    struct Case {
        const char *name;
        const char *base;
        const char *extension;
        const char *prompt;
    };
    // Only the last dot counts: "archive.tar.gz" gives base "archive.tar" and extension "gz". A
    // name without a dot keeps an empty extension, and the prompt then leaves out its bracketed
    // part.
    const Case cases[] = {
        {"report.txt", "report", "txt", "请输入新的文件名（扩展名 .txt 将自动保留）:"},
        {"album.old", "album", "old", "请输入新的文件名（扩展名 .old 将自动保留）:"},
        {"archive.tar.gz", "archive.tar", "gz", "请输入新的文件名（扩展名 .gz 将自动保留）:"},
        {"README", "README", "", "请输入新的文件名:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = AFRenameRules::split(QString::fromUtf8(c.name));
        EXPECT_EQ(split.base, QString::fromUtf8(c.base));
        EXPECT_EQ(split.extension, QString::fromUtf8(c.extension));
        // The prompt is built from the extension just split off, so this also checks that the two
        // functions fit together.
        EXPECT_EQ(AFRenameRules::promptText(split.extension), QString::fromUtf8(c.prompt));
    }
}

} // namespace
