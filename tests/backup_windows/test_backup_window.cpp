/*
 * Drives the backup window by clicks on its tiles, rows and buttons, then plays the manager's part
 * by reporting progress, completion, failure or the end of the run. Reports reach the labels and
 * the bar only after the main loop has turned, so the tests spin until the expected text appears.
 * The reset after a run is held in a list of delayed work and takes place when a test calls
 * runDelayed. Recorded manager starts, cancels and delegate events show what the window asked of
 * others.
 */
#include "tests/backup_windows/backup_window_fixture.h"

#include "backup/windows/AFBackupWindowRules.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QTest>
#include <QScreen>

using namespace backuptest;
using namespace std::chrono_literals;

namespace {

// The position is the kind number, so these titles must keep the order of the tiles and of the
// manager's items.
const QString kTitles[] = {QStringLiteral("通讯录"), QStringLiteral("相册"), QStringLiteral("微信"), QStringLiteral("QQ"),
                           QStringLiteral("文档")};

} // namespace

TEST_F(BackupWindowFixture, OpensOnTheContactsWithTheirSampleRows)
{
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("备份管理"));
    EXPECT_EQ(window()->size(), QSize(800, 600));
    EXPECT_EQ(window()->minimumSize(), QSize(700, 500));
    EXPECT_EQ(window()->maximumSize(), QSize(1200, 900));
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(control<QLabel>("contentTitleLabel")->text(), QStringLiteral("通讯录"));

    // The kinds 0 to 4, contacts highlighted; each tile shows the first character of its title.
    QWidget *kinds = control<QWidget>("typeCollectionView");
    // The children come back in the order of their parent's child list, so items[i] stands for
    // kind i only while the tiles are created in that order.
    const QList<QWidget *> items = kinds->findChildren<QWidget *>(QStringLiteral("BackupTypeItem"));
    ASSERT_EQ(items.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->size(), QSize(90, 100));
        EXPECT_EQ(items[i]->findChild<QLabel *>(QStringLiteral("typeTitle"))->text(), kTitles[i]);
        EXPECT_EQ(items[i]->findChild<QLabel *>(QStringLiteral("typeInitial"))->text(), kTitles[i].left(1));
        EXPECT_EQ(items[i]->property("highlighted").toBool(), i == 0);
    }
    EXPECT_TRUE(manager->item(0)->selected());

    ASSERT_EQ(table()->numberOfRows(), 8);
    for (qint64 row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(ticked(row));
        const auto &content = rowCell(row)->content();
        EXPECT_EQ(table()->rowHeight(int(row)), 60);
        EXPECT_EQ(content.subtitle.left(2), QStringLiteral("13"));
        EXPECT_EQ(content.graphicText, content.title.left(1));
        // Blue is the colour of kind 0, so a row's circle matches the kind it belongs to.
        EXPECT_EQ(content.graphicColor, platform::ui::systemBlueColor());
    }
    // isHidden tells whether the widget itself was hidden, so the result does not depend on
    // whether its parents are on screen.
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(status()->isHidden());
    EXPECT_EQ(selectAll()->checkState(), Qt::Unchecked);
    // Puts the first row at the top, so the screenshot starts from a fixed position.
    table()->scrollToTop();
    tests::screenshot(window(), QStringLiteral("backup_window_contacts"));
}

TEST_F(BackupWindowFixture, ContactRowsShowTheirRecordsAndTheOtherKindsTheirFixedTexts)
{
    // Two edge cases: a contact with no fields at all, and one with only a family name and a mail
    // address. The second must show no stray space where the given name would be, and its mail
    // stands in for the missing phone.
    platform::VCardContact nameless;
    platform::VCardContact mailOnly;
    mailOnly.familyName = QStringLiteral("Lee");
    mailOnly.emailAddresses << platform::LabeledValue{QString(), QStringLiteral("lee@example.com")};
    controller->setContacts({nameless, mailOnly});
    // Ends the test here if the row has no cell, since the checks below read through the pointer.
    ASSERT_NE(rowCell(1), nullptr);
    EXPECT_EQ(rowCell(0)->content().title, QStringLiteral("未命名联系人"));
    // The placeholder title does not supply the initial: a nameless contact shows a question mark,
    // not the first character of the title.
    EXPECT_EQ(rowCell(0)->content().graphicText, QStringLiteral("?"));
    EXPECT_EQ(rowCell(0)->content().subtitle, QString());
    EXPECT_EQ(rowCell(1)->content().title, QStringLiteral("Lee"));
    EXPECT_EQ(rowCell(1)->content().subtitle, QStringLiteral("lee@example.com"));

    const struct {
        int kind;
        qint64 rows;
        const char *title, *subtitle;
    } cases[] = {{1, 20, "照片", "2024-01-01"}, {2, 10, "微信文件", "1.2 MB"}, {3, 20, "好友", "最后一条消息内容..."},
                 {4, 15, "文档.pdf", "昨天 14:30"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        chooseKind(c.kind);
        EXPECT_EQ(control<QLabel>("contentTitleLabel")->text(), kTitles[c.kind]);
        EXPECT_EQ(table()->numberOfRows(), c.rows);
        ASSERT_NE(rowCell(0), nullptr);
        EXPECT_EQ(rowCell(0)->content().title, QString::fromUtf8(c.title));
        EXPECT_EQ(rowCell(0)->content().subtitle, QString::fromUtf8(c.subtitle));
        // The tiles are looked up afresh for each kind, so the check holds whether or not a choice
        // rebuilds them.
        const QList<QWidget *> items = control<QWidget>("typeCollectionView")->findChildren<QWidget *>(QStringLiteral("BackupTypeItem"));
        ASSERT_EQ(items.size(), 5);
        EXPECT_TRUE(items[c.kind]->property("highlighted").toBool());
        // The cases start at kind 1, so tile 0 is never the chosen one here and must have lost the
        // highlight it had when the window opened.
        EXPECT_FALSE(items[0]->property("highlighted").toBool());
    }
}

TEST_F(BackupWindowFixture, SelectAllFollowsTheTicksAndTicksEveryRow)
{
    // Two of eight rows give the mixed state; the next call adds the other six and so completes
    // the set.
    tick({0, 3});
    EXPECT_EQ(selectAll()->checkState(), Qt::PartiallyChecked);
    tick({1, 2, 4, 5, 6, 7});
    EXPECT_EQ(selectAll()->checkState(), Qt::Checked);
    tick({0, 1, 2, 3, 4, 5, 6, 7}); // each one clicked again: all off
    EXPECT_EQ(selectAll()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(controller->selectedContentIndexes().isEmpty());

    // The mixed box clicked turns on and ticks every row.
    tick({2});
    // Must hold before the click, otherwise the test would be exercising the step from off to on
    // instead of the one from mixed to on.
    ASSERT_EQ(selectAll()->checkState(), Qt::PartiallyChecked);
    selectAll()->click();
    EXPECT_EQ(selectAll()->checkState(), Qt::Checked);
    EXPECT_EQ(controller->selectedContentIndexes().size(), 8);

    // On a kind of 20 rows: rows 0 to 19, and off clears them.
    chooseKind(1);
    EXPECT_EQ(selectAll()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(controller->selectedContentIndexes().isEmpty());
    // Left to itself, a tristate QCheckBox steps from off to partly checked. Here one click has to
    // go from off straight to on, or the rows would not all be ticked.
    selectAll()->click();
    QSet<qint64> expected;
    for (qint64 row = 0; row < 20; ++row)
        expected.insert(row);
    // Comparing whole sets also catches an index too many, such as 20, which a check of the size
    // and a few members could miss.
    EXPECT_EQ(controller->selectedContentIndexes(), expected);
    EXPECT_TRUE(ticked(0));
    EXPECT_TRUE(ticked(19));
    selectAll()->click();
    EXPECT_TRUE(controller->selectedContentIndexes().isEmpty());
    EXPECT_FALSE(ticked(19));

    // Another kind clears the ticks and sets the box off.
    selectAll()->click();
    // Kind 1 has rows 0 to 19 ticked, while kind 4 has only 15 rows. Ticks carried over would name
    // rows 15 to 19, which do not exist there.
    chooseKind(4);
    EXPECT_TRUE(controller->selectedContentIndexes().isEmpty());
    EXPECT_EQ(selectAll()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(ticked(0));
}

TEST_F(BackupWindowFixture, StartWithNothingTickedOnlyAsks)
{
    // Has to be in place before the click, so that it can answer the alert as it opens. It records
    // the message and the informative text joined by a bar.
    tests::AlertAnswerer answerer;
    startButton()->click();
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("请选择要备份的内容|请至少选择一个通讯录进行备份")});
    // The refusal must leave no trace: no run, no delegate event, no progress bar, and the button
    // ready for another try.
    EXPECT_TRUE(manager->started.isEmpty());
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(windowDelegate->events.isEmpty());
}

TEST_F(BackupWindowFixture, ARunOverTheShownKindReportsAndResetsTwoSecondsAfterTheEnd)
{
    chooseKind(4);
    tick({0, 5, 9});
    startButton()->click();

    ASSERT_EQ(manager->started.size(), 1);
    // One run with one item: the manager is given the kind as a whole, not the three ticked rows.
    // The rows only supply the 3 in the status text.
    ASSERT_EQ(manager->started.first().size(), 1);
    EXPECT_EQ(manager->started.first().first(), manager->item(4));
    EXPECT_TRUE(manager->item(4)->selected());
    EXPECT_EQ(status()->text(), QStringLiteral("正在备份 3 个文档..."));
    EXPECT_FALSE(status()->isHidden());
    EXPECT_FALSE(bar()->isHidden());
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_FALSE(selectAll()->isEnabled());
    EXPECT_FALSE(table()->isEnabled());
    // Ticking row 9 may have scrolled the table, so row 0 is brought back before its cell is read.
    scrollToRow(0);
    ASSERT_NE(rowCell(0), nullptr);
    // Disabling the table is not enough: each row's content carries its own enabled flag, which
    // has to follow.
    EXPECT_FALSE(rowCell(0)->content().enabled);
    EXPECT_EQ(windowDelegate->events, QStringList{QStringLiteral("start")});
    // The kind list takes no choice during the run.
    QWidget *kinds = control<QWidget>("typeCollectionView");
    QWidget *photos = kinds->findChildren<QWidget *>(QStringLiteral("BackupTypeItem")).at(1);
    // geometry() is given in the parent's coordinates, so its centre is a valid point for a click
    // sent to the list as long as the tiles are its direct children.
    QTest::mouseClick(kinds, Qt::LeftButton, {}, photos->geometry().center());
    EXPECT_EQ(controller->selectedBackupItem(), manager->item(4));

    // Messages land one pass of the main loop later.
    manager->progress(0.4, manager->item(4));
    EXPECT_EQ(status()->text(), QStringLiteral("正在备份 3 个文档..."));
    ASSERT_TRUE(tests::spinUntil([&] { return status()->text() == QStringLiteral("正在备份: 文档 (40%)"); }));
    // Compared as a share of the maximum, so the bar's scale may change. Without the cast, integer
    // division would turn 0.4 into 0.
    EXPECT_DOUBLE_EQ(double(bar()->value()) / bar()->maximum(), 0.4);
    tests::screenshot(window(), QStringLiteral("backup_window_running"));

    manager->complete(manager->item(4));
    ASSERT_TRUE(tests::spinUntil([&] { return status()->text() == QStringLiteral("文档 备份完成"); }));

    manager->allDone();
    ASSERT_TRUE(tests::spinUntil([&] { return status()->text() == QStringLiteral("备份完成"); }));
    // At the end the bar is full but the controls stay locked, so the result can be read until the
    // delayed reset runs.
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_FALSE(startButton()->isEnabled());
    // Stops here if nothing was scheduled, because front() on an empty container is undefined.
    // Each entry pairs the delay with the work to do.
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed.front().first, 2000ms);
    runDelayed();
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_TRUE(selectAll()->isEnabled());
    EXPECT_TRUE(table()->isEnabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(status()->isHidden());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(windowDelegate->events, (QStringList{QStringLiteral("start"), QStringLiteral("complete")}));
    // The same click that had no effect during the run now selects the photos, which shows that it
    // was the run, and not a wrong position, that blocked it.
    QTest::mouseClick(kinds, Qt::LeftButton, {}, photos->geometry().center());
    EXPECT_EQ(controller->selectedBackupItem(), manager->item(1));
}

TEST_F(BackupWindowFixture, AFailureShowsItsAlertAndTheRunGoesOn)
{
    tick({1});
    startButton()->click();
    tests::AlertAnswerer answerer;
    manager->fail(manager->item(0), QStringLiteral("通讯录访问权限被拒绝"));
    // The alert is shown from the main loop and not inside fail(), so the test has to spin before
    // reading it.
    ASSERT_TRUE(tests::spinUntil([&] { return !answerer.shown.isEmpty(); }));
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("通讯录 备份失败|通讯录访问权限被拒绝"));
    // The alert alone reports the failure: the status keeps its starting text and the controls
    // stay locked, because the run is still open until allDone.
    EXPECT_EQ(status()->text(), QStringLiteral("正在备份 1 个通讯录..."));
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_FALSE(bar()->isHidden());

    // Remembered because a run with a failed item must leave the bar where it stood, instead of
    // filling it as a successful end does.
    const int reached = bar()->value();
    manager->allDone();
    // The run's end is not reported as done when its item failed, and the next run starts clean.
    ASSERT_TRUE(tests::spinUntil([&] { return status()->text() == QStringLiteral("备份失败"); }));
    EXPECT_EQ(bar()->value(), reached);
    runDelayed();
    EXPECT_TRUE(startButton()->isEnabled());
    startButton()->click(); // the row is still ticked
    manager->allDone();
    ASSERT_TRUE(tests::spinUntil([&] { return status()->text() == QStringLiteral("备份完成"); }));
}

TEST_F(BackupWindowFixture, CancelAsksDuringARunAndClosesTheWindowWhenIdle)
{
    tick({0});
    startButton()->click();
    {
        // The argument names the alert button to press. The block ends this answerer's life before
        // the next one is created with a different answer.
        tests::AlertAnswerer keepGoing(QStringLiteral("继续备份"));
        cancelButton()->click();
        EXPECT_EQ(keepGoing.shown, QStringList{QStringLiteral("确定要取消备份吗？|正在进行的备份将被中断")});
    }
    // Choosing to continue must not reach the manager at all, so the run and the locked controls
    // stay as they were.
    EXPECT_EQ(manager->cancels, 0);
    EXPECT_TRUE(manager->isBackingUp());
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_TRUE(window()->isVisible());
    {
        tests::AlertAnswerer stop(QStringLiteral("取消备份"));
        cancelButton()->click();
        EXPECT_EQ(stop.shown.size(), 1);
    }
    EXPECT_EQ(manager->cancels, 1);
    // After a cancel the controls come back at once, without runDelayed, unlike at the normal end
    // of a run.
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_EQ(windowDelegate->events, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    EXPECT_TRUE(window()->isVisible());

    // Idle: the button closes the window without asking.
    tests::AlertAnswerer none;
    cancelButton()->click();
    EXPECT_TRUE(none.shown.isEmpty());
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(BackupWindowFixture, PlacedBesideARectangleOfAnotherWindow)
{
    const platform::ui::Rect visible = platform::ui::visibleFrameOfScreen(window());
    ASSERT_FALSE(visible.isEmpty());
    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    // Places the anchor near the top left, 200 points below the upper edge of the visible area, as
    // y grows upwards in these coordinates.
    platform::ui::setFrameOrigin(&anchor, visible.minX() + 50, visible.maxY() - 200);
    ASSERT_TRUE(tests::spinUntil([&] { return anchor.isVisible(); }));

    // The rectangle is taken in the anchor window's coordinates and placed against its screen.
    const platform::ui::Rect rect(10, 10, 40, 20);
    const platform::ui::Rect onScreen = platform::ui::convertRectToScreen(&anchor, rect);
    // Makes sure the conversion changes the rectangle. If both were equal, a window placed without
    // converting would pass unnoticed.
    EXPECT_NE(onScreen, rect);
    const auto origin = controller->originBesideRect(rect, &anchor);
    ASSERT_TRUE(origin.has_value());
    // Only the hand-over is tested here: the screen rectangle, the window size and the visible
    // area must reach the placement rule, whose own numbers have separate tests.
    EXPECT_EQ(*origin, AFBackupWindowRules::windowOriginBesideRect(onScreen, QSizeF(window()->size()), visible));
    // Hidden first, so that being visible afterwards proves that the call itself shows the window.
    window()->hide();
    controller->showBackupWindowRelativeToRect(rect, &anchor);
    EXPECT_TRUE(window()->isVisible());

    // A view in no window on screen, or none: the middle of the main screen.
    QWidget loose;
    EXPECT_FALSE(controller->originBesideRect(rect, &loose).has_value());
    EXPECT_FALSE(controller->originBesideRect(rect, nullptr).has_value());
    // Moves the window to the corner, so that finding it in the middle can only come from the next
    // call.
    window()->move(0, 0);
    controller->showBackupWindowRelativeToRect(rect, &loose);
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    // manhattanLength adds the horizontal and vertical distances, so the 8 covers both together: 5
    // across and 3 down still pass, 5 and 4 do not.
    EXPECT_LE((window()->geometry().center() - area.center()).manhattanLength(), 8);
}
