// The window's clipboard, copy to, move to, rename and the label window on a live drive page
// against the stand-in: what the menus show, what reaches the service and what the page shows
// afterwards. The context menu's clipboard items are built here (tags 1001 and 1002, the pin item
// at position 2), as the file menus will build them.
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "fileactions/AFFilePickerWindowController.h"
#include "fileactions/AFLabelManagerWindowController.h"
#include "files/AFFileStateManager.h"
#include "platform/ui/modal.h"
#include "platform/ui/table_view.h"
#include "tests/browser/drive_page_fixture.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/rename_dialog_answerer.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/endpoints_labels.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using drivetest::DrivePageTest;

// The service paths whose requests the tests count, to show that an action sent exactly one
// request or none.
const QString kCopy = QStringLiteral("/os_mac/ufile/copy");
const QString kMove = QStringLiteral("/os_mac/ufile/move");
const QString kRename = QStringLiteral("/os_mac/ufile/update");

// Looks only at the menu's own actions, not into submenus, and returns the first match or null. An
// action without a tag reads as 0, so 0 cannot be used to find a particular item.
QAction *itemWithTag(QMenu *menu, int tag)
{
    for (QAction *a : menu->actions())
        if (a->property("tag").toInt() == tag)
            return a;
    return nullptr;
}

// While it lives, each folder picker that starts its modal run is handed to `drive`.
struct PickerDriver {
    // The observer is static and there is one for the whole class, so a second driver would
    // replace the first, and the end of either leaves none set.
    explicit PickerDriver(AFFilePickerWindowController::ModalRunObserver drive)
    {
        AFFilePickerWindowController::setModalRunObserver(std::move(drive));
    }
    // The observers passed in here capture locals of the test by reference, so they must not stay
    // set once the scope is left.
    ~PickerDriver() { AFFilePickerWindowController::setModalRunObserver({}); }
};

// Adds list and clipboard helpers to the page fixture. rowNames() and shows() read what the page
// displays, childNames() reads what the service holds and count() reads what was sent, so a test
// can check the three apart. addContextItems() needs an open page, because it extends that page's
// own menu.
class DriveClipboardTest : public DrivePageTest {
protected:
    // A window showing the root once its rows are `names` (in any order).
    void openShowing(const QStringList &names)
    {
        open();
        ASSERT_TRUE(shows(QStringLiteral("0"), names));
    }

    // Sorted, so comparisons do not depend on the list's order. Duplicates stay: after a copy into
    // the same folder "a.txt" appears twice.
    QStringList rowNames()
    {
        QStringList out;
        for (const QVariant &row : drive().fileDataArray())
            out << AFDriveRowRecord::rowName(row);
        out.sort();
        return out;
    }
    // Waits until the list shows `folder` with exactly the rows `names`.
    bool shows(const QString &folder, QStringList names)
    {
        names.sort();
        // All three conditions must hold in the same moment. The names alone could match a folder
        // with the same content, and the table may take up the rows later than the page's data
        // does.
        return tests::spinUntil([&] {
            return drive().currentCloudDirectoryID() == folder && rowNames() == names
                   && table()->numberOfRows() == names.size();
        });
    }
    platform::ui::TableView *table() { return drive().browserState().fileTableView; }
    void selectListRows(const QStringList &names)
    {
        QList<qint64> rows;
        for (const QString &name : names)
            rows << rowOf(name);
        // A name that is not in the list shows up as row -1 and stops the helper before the table
        // is asked to select it.
        ASSERT_FALSE(rows.contains(-1)) << names.join(QLatin1Char(',')).toStdString();
        table()->selectRows(rows, false);
        // The number is checked through the file actions, since they decide what is copied or
        // moved. A selection left over from an earlier call would make it too large.
        ASSERT_EQ(actions().getSelectedFiles().size(), names.size());
    }
    void showFolder(const QString &id, const QStringList &names)
    {
        // Loads page 1 of the folder directly and returns only when the list shows it, so a
        // following paste aims at this folder.
        drive().loadDirectoryPage(id, 1);
        ASSERT_TRUE(shows(id, names));
    }

    // The context menu's items of the file menus: pin (position 2), cut 1001, paste 1002.
    void addContextItems()
    {
        QMenu *menu = drive().fileTableContextMenu();
        // The separator counts as an action too. The pin item therefore lands at position 2 only
        // when the menu held one item before.
        menu->addSeparator();
        menu->addAction(QStringLiteral("置顶"))->setObjectName(QStringLiteral("toggleFileTop:"));
        QAction *cut = menu->addAction(QStringLiteral("剪切"));
        cut->setProperty("tag", 1001);
        cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
        QAction *paste = menu->addAction(QStringLiteral("粘贴"));
        paste->setProperty("tag", 1002);
        // Paste starts hidden, and the refresh below decides from the clipboard whether it is
        // shown. Calling this helper with copies already held would show it at once.
        paste->setVisible(false);
        actions().updateContextMenuForCurrentState();
    }
    QAction *contextItem(int tag) { return itemWithTag(drive().fileTableContextMenu(), tag); }
    int count(const QString &path) const { return int(requests(QStringLiteral("proapi"), path).size()); }
    // Reads the service's tree and not the page, which may not have reloaded yet.
    QStringList childNames(const QString &folder)
    {
        QStringList out;
        for (const standin::RemoteEntry &e : tree().children(folder))
            out << e.name;
        out.sort();
        return out;
    }
};

// Takes one copied file through three ways of pasting. In its own folder Ctrl+V does nothing
// visible, the context item shows an alert and the File menu sends the copy. In another folder
// Ctrl+V copies the file and empties the clipboard.
TEST_F(DriveClipboardTest, PasteIntoTheSourceFolderIsRefusedByTheContextItemAndSentByTheFileMenu)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("乙"));
    const QString a = tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    tree().addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
    // Pinned before the window opens, so the first listing already carries it.
    tree().update(a, [](standin::RemoteEntry &e) { e.pinned = true; });
    openShowing({"乙", "a.txt", "b.txt"});
    // The first check of the pin item is for an empty selection, so nothing may be left selected
    // by the load.
    table()->deselectAll();
    addContextItems();
    EXPECT_FALSE(contextItem(1002)->isVisible());
    // The pin item: 取消置顶 unless a selected file is not pinned.
    QAction *pin = drive().fileTableContextMenu()->actions().at(2);
    EXPECT_EQ(pin->text(), QStringLiteral("取消置顶")) << "nothing selected";
    selectListRows({"b.txt"});
    actions().updateContextMenuForCurrentState();
    EXPECT_EQ(pin->text(), QStringLiteral("置顶")) << "b.txt is not pinned";

    // Ctrl+C on the list copies the selection.
    selectListRows({"a.txt"});
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    // No explicit refresh stands between the selection and this check, so selecting or copying
    // must itself have updated the menu.
    EXPECT_EQ(pin->text(), QStringLiteral("取消置顶")) << "a.txt is pinned";
    ASSERT_EQ(actions().clipboard().copiedFiles().size(), 1);
    EXPECT_EQ(actions().clipboard().copiedFiles().first()->fileID(), a);
    // Paste is visible although this folder is refused as its target: visibility follows the
    // copies held, while the folder is checked only when pasting.
    EXPECT_TRUE(contextItem(1002)->isVisible());
    EXPECT_EQ(contextItem(1001)->text(), QStringLiteral("剪切"));
    EXPECT_FALSE(actions().canPasteToCurrentLocation());

    tests::AlertAnswerer alerts;
    // Ctrl+V in the source folder only logs; the context item refuses with an alert.
    QTest::keyClick(table(), Qt::Key_V, Qt::ControlModifier);
    contextItem(1002)->trigger();
    // The key comes first and the item second, so a list with exactly one entry shows that the key
    // raised no alert of its own.
    EXPECT_EQ(alerts.shown, QStringList{"无法粘贴|不能将文件粘贴到相同的目录"}) << "one alert: the key sent no paste";

    // The File menu's paste makes no folder check: the service copies into the same folder.
    QMenu fileMenu;
    // This menu has its own tags: 1003 for cut and 1004 for paste, where the context menu uses
    // 1001 and 1002.
    actions().buildFileMenuItems(&fileMenu);
    QAction *paste = itemWithTag(&fileMenu, 1004);
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->isVisible());
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    // The service is checked before the page, so a failure tells a copy that was never made from a
    // list that did not reload.
    ASSERT_TRUE(tests::spinUntil([&] { return childNames(QStringLiteral("0")).count(QStringLiteral("a.txt")) == 2; }));
    ASSERT_TRUE(shows(QStringLiteral("0"), {"乙", "a.txt", "a.txt", "b.txt"})) << "the folder reloads";
    EXPECT_EQ(count(kCopy), 1);
    EXPECT_EQ(actions().clipboard().copiedFiles().size(), 1) << "the File menu's paste keeps the copies";
    EXPECT_TRUE(contextItem(1002)->isVisible());

    // Elsewhere Ctrl+V pastes through the context menu's road: copied, reloaded, clipboard emptied.
    showFolder(folder, {});
    EXPECT_TRUE(actions().canPasteToCurrentLocation());
    QTest::keyClick(table(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(shows(folder, {"a.txt"}));
    EXPECT_EQ(childNames(folder), QStringList{"a.txt"});
    // This road gives up the copies after a successful paste, unlike the File menu's paste above,
    // which kept them.
    EXPECT_FALSE(actions().clipboard().hasCopied());
    EXPECT_FALSE(contextItem(1002)->isVisible());
    // Still the one refusal from the source folder, so the paste that worked raised no alert.
    EXPECT_EQ(alerts.shown.size(), 1);
}

// Holds a cut of a.txt and a copy of b.txt at the same time. The File menu's paste must then move
// a.txt, send no copy, and leave b.txt on the clipboard.
TEST_F(DriveClipboardTest, CutThenCopyThenFileMenuPasteMovesAndKeepsTheCopies)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("目标"));
    const QString a = tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    tree().addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
    openShowing({"目标", "a.txt", "b.txt"});
    addContextItems();

    selectListRows({"a.txt"});
    actions().cutSelectedFiles();
    // During a cut the context item 1001 itself turns into the paste item, so its text and its
    // object name both change.
    EXPECT_EQ(contextItem(1001)->text(), QStringLiteral("粘贴"));
    EXPECT_EQ(contextItem(1001)->objectName(), QStringLiteral("pasteFiles"));
    EXPECT_FALSE(contextItem(1002)->isVisible()) << "the cut dropped the copies";
    selectListRows({"b.txt"});
    // The order matters: a cut drops earlier copies, but a copy leaves an earlier cut in place.
    // Copying first and cutting second would leave only the cut.
    actions().copySelectedFiles();
    EXPECT_TRUE(contextItem(1002)->isVisible());

    showFolder(folder, {});
    QMenu fileMenu;
    // The menu is built while the cut is pending, so item 1003 has to come out as paste and
    // without the Ctrl+X shortcut.
    actions().buildFileMenuItems(&fileMenu);
    actions().updateContextMenuForCurrentState();
    EXPECT_EQ(itemWithTag(&fileMenu, 1003)->text(), QStringLiteral("粘贴"));
    EXPECT_TRUE(itemWithTag(&fileMenu, 1003)->shortcut().isEmpty());
    itemWithTag(&fileMenu, 1004)->trigger();
    ASSERT_TRUE(shows(folder, {"a.txt"})) << "the folder reloads with the moved file";
    EXPECT_EQ(tree().entry(a)->parentID, folder);
    // No copy request was sent, although item 1004 was triggered with copies held: a pending cut
    // goes first.
    EXPECT_EQ(count(kCopy), 0);
    EXPECT_TRUE(actions().clipboard().cutFiles().isEmpty());
    EXPECT_EQ(actions().clipboard().copiedFiles().size(), 1);
    EXPECT_EQ(contextItem(1001)->text(), QStringLiteral("剪切"));
    // The menu built before the paste is read again without being rebuilt, so the actions must
    // keep updating it after they have made it.
    EXPECT_EQ(itemWithTag(&fileMenu, 1003)->text(), QStringLiteral("剪切"));
    EXPECT_EQ(itemWithTag(&fileMenu, 1003)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
}

// The list and the grid each keep a selection. With f0.txt selected in the list and f4.txt in the
// grid, a cut in grid mode must take f4.txt alone.
TEST_F(DriveClipboardTest, AGridModeCutMovesTheGridsItems)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("目标"));
    QStringList ids;
    QStringList names{"目标"};
    for (int i = 0; i < 6; ++i) {
        // ids[i] belongs to f<i>.txt. In names the folder comes first, so the same file stands one
        // place later there.
        ids << tree().addFile(QStringLiteral("0"), QStringLiteral("f%1.txt").arg(i), 10);
        names << QStringLiteral("f%1.txt").arg(i);
    }
    openShowing(names);
    selectListRows({"f0.txt"}); // the list's selection must not count in the grid
    drive().viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(grid);
    // Seven rows are expected, the folder and six files. The indexes below are valid only once the
    // grid's model has them all.
    ASSERT_TRUE(tests::spinUntil([&] { return grid->model()->rowCount() == names.size(); }));
    // Clears whatever the switch to the grid has selected, so the cut below sees one item only.
    grid->selectionModel()->clearSelection();
    grid->selectionModel()->select(grid->model()->index(rowOf(QStringLiteral("f4.txt")), 0), QItemSelectionModel::Select);
    actions().cutSelectedFiles();
    ASSERT_EQ(actions().clipboard().cutFiles().size(), 1);
    EXPECT_EQ(actions().clipboard().cutFiles().first()->fileID(), ids[4]);
    // Ctrl+C on the grid copies the grid's items too; the cut stays.
    grid->selectionModel()->select(grid->model()->index(rowOf(QStringLiteral("f2.txt")), 0), QItemSelectionModel::Select);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QStringList copied;
    for (const AFFileNodePtr &node : actions().clipboard().copiedFiles())
        copied << node->fileID();
    // The order of the copied files follows the selection, which is not what is tested here, so
    // both ID lists are sorted before they are compared.
    copied.sort();
    QStringList expected{ids[2], ids[4]};
    expected.sort();
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(actions().clipboard().cutFiles().size(), 1);
    showFolder(folder, {});
    // Both a cut of one file and copies of two are held here. Only f4.txt arrives, so the cut is
    // pasted and the copy of f2.txt is not.
    actions().pasteFiles();
    ASSERT_TRUE(shows(folder, {"f4.txt"}));
    EXPECT_EQ(tree().entry(ids[4])->parentID, folder);
    EXPECT_EQ(tree().entry(ids[0])->parentID, QStringLiteral("0"));
}

// Each case selects one entry, starts the action and works the picker from the observer while the
// action is still waiting in its modal run. The cases share one service tree and build on each
// other, so their order is part of the test.
TEST_F(DriveClipboardTest, CopyToAndMoveToRunThePickerAndStartTheRequestInsideItsModalRun)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("目标"));
    const QString a = tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    const QString b = tree().addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 10);
    openShowing({"目标", "a.txt", "b.txt"});
    struct Case {
        const char *file;
        bool move;
        const char *title, *confirm, *alert;
        // The root's names after this case, which are also the starting point of the next: three
        // after the copy, two after b.txt has moved, and the same two after the refusal.
        QStringList rootAfter;
        // Whether a request is expected while the picker is still modal. Only the last case sets
        // it to false.
        bool sends = true;
    };
    const Case cases[] = {
        {"a.txt", false, "选择复制目标文件夹", "复制到这里", "复制成功|已将文件复制到 目标", {"目标", "a.txt", "b.txt"}},
        {"b.txt", true, "选择移动目标文件夹", "移动到这里", "移动成功|已将文件移动到 目标", {"目标", "a.txt"}},
        // A folder into itself: refused before any request, the alert gives the reason, nothing moves.
        {"目标", true, "选择移动目标文件夹", "移动到这里", "移动失败|不能将文件夹“目标”移动到它自身或它的子文件夹中", {"目标", "a.txt"}, false},
    };
    tests::AlertAnswerer alerts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        alerts.shown.clear();
        const QString path = c.move ? kMove : kCopy;
        // The count never goes back, and two cases use the move path, so each case compares with
        // the number it started from.
        const int sent = count(path);
        selectListRows({QString::fromUtf8(c.file)});
        int runs = 0;
        bool sentInsideRun = false;
        // The driver lives for one pass of the loop, because its observer refers to that pass's
        // variables.
        PickerDriver driver([&](AFFilePickerWindowController &picker) {
            ++runs;
            QWidget *w = picker.window();
            EXPECT_EQ(platform::ui::modalWindow(), w);
            EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
            auto *confirm = w->findChild<QPushButton *>(QStringLiteral("confirmButton"));
            EXPECT_EQ(confirm->text(), QString::fromUtf8(c.confirm));
            auto *pickerTable = w->findChild<platform::ui::TableView *>(QStringLiteral("fileTableView"));
            // Taken from the service, since the root loses an entry once b.txt has moved.
            const qsizetype entries = tree().children(QStringLiteral("0")).size();
            if (!tests::spinUntil([&] { return picker.model().rows().size() == entries && pickerTable->numberOfRows() == entries; })) {
                ADD_FAILURE() << "the picker's rows did not arrive";
                // Each early way out has to cancel the picker first. A plain return would leave
                // the modal run open and the action below would not come back.
                picker.cancel();
                return;
            }
            // 目标 is the only folder in the root, so row 0 is that folder in each case, including
            // the one that moves it into itself.
            pickerTable->selectRows({0}, false); // folders come first
            EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("selectionLabel"))->text(), QStringLiteral("已选择: 目标"));
            // A click on a disabled button does nothing in Qt, so the picker would stay open if
            // this were not caught here.
            if (!confirm->isEnabled()) {
                ADD_FAILURE() << "confirm stayed disabled";
                picker.cancel();
                return;
            }
            // For the refused move the count does not rise, so the wait after the click runs out
            // and sentInsideRun stays false, as its case expects.
            confirm->click();
            // The completion has sent the request; the modal run has not ended yet.
            sentInsideRun = tests::spinUntil([&] { return count(path) > sent; }) && platform::ui::modalWindow() == w;
        });
        if (c.move)
            actions().moveToAction();
        else
            actions().copyToAction();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(sentInsideRun, c.sends);
        // When the action returns, its modal run must be over, or the next picker would open on
        // top of it.
        EXPECT_EQ(platform::ui::modalWindow(), nullptr);
        // The result alert depends on the service's answer and may come after the action has
        // returned, so it is waited for.
        ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
        EXPECT_EQ(alerts.shown, QStringList{QString::fromUtf8(c.alert)});
        ASSERT_TRUE(shows(QStringLiteral("0"), c.rootAfter));
    }
    // The sum of all the cases: a.txt was copied and its original stayed in the root, b.txt was
    // moved, and the folder did not go into itself.
    EXPECT_EQ(childNames(folder), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(tree().entry(a)->parentID, QStringLiteral("0"));
    EXPECT_EQ(tree().entry(b)->parentID, folder);
}

TEST_F(DriveClipboardTest, CancelledPickerAndEmptySelectionSendNothing)
{
    tree().addFolder(QStringLiteral("0"), QStringLiteral("目标"));
    tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    openShowing({"目标", "a.txt"});
    tests::AlertAnswerer alerts;
    table()->deselectAll();
    actions().copyToAction();
    actions().moveToAction();
    // With nothing selected each action shows its own alert. No driver is set yet, so a picker
    // opened here would have nobody to close it.
    EXPECT_EQ(alerts.shown, (QStringList{"请选择文件|请先选择要复制的文件或文件夹", "请选择文件|请先选择要移动的文件或文件夹"}));

    selectListRows({"a.txt"});
    int runs = 0;
    PickerDriver driver([&](AFFilePickerWindowController &picker) {
        ++runs;
        picker.window()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    });
    actions().moveToAction();
    actions().copyToAction();
    EXPECT_EQ(runs, 2);
    // A later request that arrives shows that the cancelled pickers sent none.
    actions().copySelectedFiles();
    // Pasting a copy straight into the same folder is sent from here, so exactly one copy request
    // arrives and the total below can be trusted to include any that a picker had sent.
    actions().pasteFiles();
    ASSERT_TRUE(shows(QStringLiteral("0"), {"目标", "a.txt", "a.txt"}));
    EXPECT_EQ(count(kCopy), 1);
    EXPECT_EQ(count(kMove), 0);
    EXPECT_EQ(alerts.shown.size(), 2);
}

// ---- rename ---------------------------------------------------------------------------------------

using tests::RenameDialogAnswerer;

// Three renames share one file and one running count: an unchanged name sends nothing, a changed
// one sends the first request, and a refused one sends the second.
TEST_F(DriveClipboardTest, RenameShowsTheSelectedBaseSendsOnlyAChangeAndReportsAFailure)
{
    const QString file = tree().addFile(QStringLiteral("0"), QStringLiteral("report.txt"), 10);
    openShowing({"report.txt"});
    RenameDialogAnswerer answerer;

    // The name as it was: nothing is sent.
    selectListRows({"report.txt"});
    // The field holds only the base name. "report" with the kept extension is report.txt again, so
    // there is no change to send.
    answerer.input = QStringLiteral("report");
    actions().renameFile();
    EXPECT_EQ(answerer.dialogs, 1);
    EXPECT_EQ(answerer.shownBase, QStringLiteral("report"));
    // The base is selected as well as shown, so typing replaces the name at once.
    EXPECT_EQ(answerer.selected, QStringLiteral("report"));
    EXPECT_EQ(answerer.prompt, QStringLiteral("请输入新的文件名（扩展名 .txt 将自动保留）:"));
    EXPECT_EQ(answerer.fieldSize, QSize(300, 24));

    // Trimmed, extension kept, sent once; the list reloads.
    answerer.input = QStringLiteral(" summary ");
    actions().renameFile();
    EXPECT_EQ(answerer.dialogs, 2);
    ASSERT_TRUE(shows(QStringLiteral("0"), {"summary.txt"}));
    EXPECT_EQ(tree().entry(file)->name, QStringLiteral("summary.txt"));
    // Two dialogs but one request in all. The check stands after the successful rename, when a
    // request from the first dialog would have been counted too.
    EXPECT_EQ(count(kRename), 1) << "the unchanged name sent nothing";

    // The service refuses (the file is gone meanwhile): the failure alert, the list as it was.
    tree().purge(file);
    // The page has not been reloaded since the purge, so the row is still there and can be
    // selected although the service no longer has the file.
    selectListRows({"summary.txt"});
    answerer.input = QStringLiteral("final");
    actions().renameFile();
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    // The file model reports a refused rename without an error object: the fallback text.
    EXPECT_EQ(answerer.shown, QStringList{"重命名失败|未知错误"});
    // The refusal came from the service, so the request was sent and the total rises from 1 to 2.
    EXPECT_EQ(count(kRename), 2);
    EXPECT_EQ(rowNames(), QStringList{"summary.txt"});
}

// ---- labels ---------------------------------------------------------------------------------------

TEST_F(DriveClipboardTest, TheLabelWindowReusesAnExistingLabelAndOutlivesItsWindow)
{
    const QString file = tree().addFile(QStringLiteral("0"), QStringLiteral("报告.pdf"), 10);
    tree().addFile(QStringLiteral("0"), QStringLiteral("other.txt"), 10);
    // The account has this label before the window opens, in a colour other than the one picked
    // below. Its ID is kept because files on the service refer to labels by ID, not by name.
    const QString existing = standin::labelStandin(service).addLabel(QStringLiteral("工作"), QStringLiteral("#2dcc70"));
    openShowing({"报告.pdf", "other.txt"});

    // Only one selected file opens it; two are refused with the error alert.
    selectListRows({"报告.pdf", "other.txt"});
    {
        // The answerer lives only in this block, which ends before the label window opens.
        tests::AlertAnswerer alerts;
        actions().showLabelManager();
        EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("错误|暂不支持批量设置标签，请选择单个文件")});
    }
    EXPECT_EQ(actions().labelManagerController(), nullptr);

    selectListRows({"报告.pdf"});
    actions().showLabelManager();
    AFLabelManagerWindowController *labels = actions().labelManagerController();
    ASSERT_NE(labels, nullptr);
    QWidget *w = labels->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("设置标签"));
    EXPECT_EQ(labels->fileNode()->fileID(), file);

    // The account's label of that name is reused, with the colour picked here.
    w->findChild<QPushButton *>(QStringLiteral("colorButton1"))->click();
    w->findChild<QLineEdit *>(QStringLiteral("addLabelField"))->setText(QStringLiteral("工作"));
    w->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    // The add button looks the name up in the account's labels, and the answer comes later, so the
    // selected labels are read only after this wait.
    ASSERT_TRUE(tests::spinUntil([&] { return labels->labelsOffered() == 1; }));
    ASSERT_EQ(labels->selectedLabels().records().size(), 1);
    // The record mixes two sources: the ID is the existing label's, the colour the one picked in
    // this window.
    EXPECT_EQ(labels->selectedLabels().records().first(), AFLabelChipList::record("工作", "#e84c3d", existing));
    // No request to create a label was sent, so the name did not become a second label in the
    // account.
    EXPECT_TRUE(requests(QStringLiteral("webapi"), QStringLiteral("/label/add_multi")).isEmpty());

    // Saved: the window closes at once; the controller stays and the record takes the labels.
    const AFFileNodePtr node = labels->fileNode();
    w->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !w->isVisible(); }));
    EXPECT_EQ(actions().labelManagerController(), labels);
    // The names are optional, so has_value() must be tested before the size. The window closes
    // before the save has come back, which is why this is a second wait.
    ASSERT_TRUE(tests::spinUntil([&] { return node->labelNames().has_value() && node->labelNames()->size() == 1; }));
    EXPECT_EQ(tree().entry(file)->labels, QStringList{existing});

    // Opening it again for another file replaces the controller.
    selectListRows({"other.txt"});
    actions().showLabelManager();
    ASSERT_NE(actions().labelManagerController(), nullptr);
    // The old pointer is only compared, not followed, as the replaced controller may already be
    // gone.
    EXPECT_NE(actions().labelManagerController(), labels);
    EXPECT_EQ(actions().labelManagerController()->fileNode()->fileName(), QStringLiteral("other.txt"));
    EXPECT_TRUE(actions().labelManagerController()->window()->isVisible());
}

// The save of a.pdf must finish although its controller is replaced before the service answers.
// The label has to reach the file's node and the service without the window that started it.
TEST_F(DriveClipboardTest, ASavedLabelReachesItsFileWhenAnotherFilesLabelWindowOpensFirst)
{
    const QString first = tree().addFile(QStringLiteral("0"), QStringLiteral("a.pdf"), 10);
    tree().addFile(QStringLiteral("0"), QStringLiteral("b.pdf"), 10);
    const QString existing = standin::labelStandin(service).addLabel(QStringLiteral("工作"), QStringLiteral("#2dcc70"));
    openShowing({"a.pdf", "b.pdf"});
    selectListRows({"a.pdf"});
    actions().showLabelManager();
    // A QPointer turns null when its object is destroyed, which lets the test see the moment the
    // controller is released.
    QPointer<AFLabelManagerWindowController> labels = actions().labelManagerController();
    ASSERT_TRUE(labels);
    QWidget *w = labels->window();
    w->findChild<QLineEdit *>(QStringLiteral("addLabelField"))->setText(QStringLiteral("工作"));
    w->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return labels->selectedLabels().records().size() == 1; }));
    // Held here so the node can still be read after its controller has been destroyed.
    const AFFileNodePtr node = labels->fileNode();

    // Confirmed, and in the same turn the other file's window replaces the controller before the
    // service has answered.
    w->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    selectListRows({"b.pdf"});
    // Nothing since the click has waited on the event loop, so the answer to the save cannot have
    // been handled before this call replaces the controller.
    actions().showLabelManager();
    ASSERT_TRUE(tests::spinUntil([&] { return !labels; })) << "the first controller is let go";
    ASSERT_TRUE(tests::spinUntil([&] { return node->labelNames().has_value() && node->labelNames()->size() == 1; }));
    EXPECT_EQ(tree().entry(first)->labels, QStringList{existing});
    // The finished save must not disturb the window opened meanwhile, which still belongs to
    // b.pdf.
    EXPECT_EQ(actions().labelManagerController()->fileNode()->fileName(), QStringLiteral("b.pdf"));
}

} // namespace
