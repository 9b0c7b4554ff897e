// The file detail panel, its content and the list's keys on a live window over the stand-in: where
// the panel lies and what it says, opening and closing (also within the slide), the rows of files
// and folders with the service's folder details, the clicks on them, and Return's rename.
#include "tests/fileactions/window/file_actions_window_fixture.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveRowRecord.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFFileEditRemarksWindowController.h"
#include "fileactions/AFLabelManagerWindowController.h"
#include "platform/ui/colors.h"
#include "platform/ui/table_view.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/rename_dialog_answerer.h"
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFToastManager.h"
#include "ui/AFToastWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using fileactionstest::FileActionsWindowTest;
using namespace std::chrono_literals;

// Request path the folder tests use to count, inspect and script folder-detail calls. Every use
// pairs it with the "proapi" host when reading the request log.
const QString kFolderDetail = QStringLiteral("/os_mac/category/get");

// The helpers look widgets up by object name at each call and keep no pointers, because the panel
// is replaced per opening and its rows change with the selection. That also makes them fit for
// polling inside spinUntil. Assertions inside void helpers such as settle and select end only the
// helper: the test itself runs on after a failure there.
class DetailPanelTest : public FileActionsWindowTest {
protected:
    AFDetailPanelState &panelState() { return actions().detailPanelState(); }
    bool expanded() { return drive().browserState().isDetailPanelExpanded; }
    // Also used while the grid is the visible view: rowOf and select work on the list, which keeps
    // its own selection beside the grid's.
    platform::ui::TableView *table() { return drive().browserState().fileTableView; }
    // The slide has ended.
    void settle() { ASSERT_TRUE(tests::spinUntil([&] { return !panelState().animation; })); }
    // Panels in the browser area, sliding ones included.
    int panelsShown()
    {
        // A closing panel and its successor can sit in the area together under one object name, so
        // all matches are counted rather than the first found. isVisible is false when an ancestor
        // is hidden, so the count means something only while the window is shown.
        int n = 0;
        for (QWidget *panel : find(QStringLiteral("fileBrowserArea"))->findChildren<QWidget *>(QStringLiteral("fileDetailPanel")))
            n += panel->isVisible() ? 1 : 0;
        return n;
    }
    void select(const QString &name)
    {
        // Checked before selecting, since a negative row means the name is not listed (yet).
        // Callers that have just reloaded the page wait for the row first.
        ASSERT_GE(rowOf(name), 0) << name.toStdString();
        table()->selectRows({rowOf(name)}, false);
    }
    // An empty list when no content area exists, so rowTitles, valueOf and textOf can be called
    // with the panel closed.
    QList<QWidget *> detailRows()
    {
        QList<QWidget *> rows;
        if (QWidget *content = panelState().contentArea)
            rows = content->findChildren<QWidget *>(QStringLiteral("detailRow"), Qt::FindDirectChildrenOnly);
        // findChildren follows the child list, not the screen. Sorting by y gives the rows from
        // top to bottom, which the title comparisons and the first()/at(1) geometry checks depend
        // on.
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }
    // Titles keep their full-width colon, so a lookup or comparison has to spell it too. Every
    // detailRow must own a detailRowTitle label, as the result is used without a null check.
    QStringList rowTitles()
    {
        QStringList out;
        for (QWidget *row : detailRows())
            out << row->findChild<QLabel *>(QStringLiteral("detailRowTitle"))->text();
        return out;
    }
    // Matches the whole title and takes the topmost row that has it. The result is null for an
    // absent row, and click would dereference that, so only pass on titles the shown item is known
    // to have.
    QLabel *valueOf(const QString &title)
    {
        for (QWidget *row : detailRows())
            if (row->findChild<QLabel *>(QStringLiteral("detailRowTitle"))->text() == title)
                return row->findChild<QLabel *>(QStringLiteral("detailRowValue"));
        return nullptr;
    }
    QString textOf(const QString &title)
    {
        QLabel *value = valueOf(title);
        // The marker tells an absent row from one whose value is empty or "--", and lets a poll
        // run harmlessly while the rows are being replaced.
        return value ? value->text() : QStringLiteral("(none)");
    }
    // Reads the fullName property, so the comparison does not hang on what the label displays. The
    // result is an empty string both without a content area and when the content has no name
    // label, as with the placeholder; the search and grid tests rely on the latter.
    QString shownName()
    {
        QWidget *content = panelState().contentArea;
        auto *name = content ? content->findChild<QLabel *>(QStringLiteral("detailFileName")) : nullptr;
        return name ? name->property("fullName").toString() : QString();
    }
    // Presses three pixels in from the left edge instead of at the centre, so the press lands near
    // the start of the text even when the label is much wider than its words. The view must not be
    // null.
    static void click(QWidget *view) { QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(3, view->height() / 2)); }
};

// Follows one panel through open, closed and open again. State that flips with the click itself is
// checked before settle; geometry and visibility are checked after it, when the slide no longer
// moves anything.
TEST_F(DetailPanelTest, TheFirstRootPageOpensThePanelBelowThePathBarAndItsButtonsCloseAndOpenIt)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); })) << "the first root page opens it";
    settle();
    // A QPointer goes null when its widget is destroyed, which is how the end of the test tells a
    // new panel from the old one shown again.
    QPointer<QWidget> panel = panelState().fileDetailPanel;
    ASSERT_TRUE(panel);
    QWidget *area = find(QStringLiteral("fileBrowserArea"));
    QWidget *bar = find(QStringLiteral("breadcrumbArea"));
    // Recomputed at each call because the area may still be resized. QRect::bottom() is y + height
    // - 1, hence the +1: with a bar from 0 and 40 high, bottom is 39, the panel starts at 40, and
    // in an area 600 high it gets 600 - 39 - 1 = 560.
    const auto placed = [&] {
        return QRect(area->width() - 275, bar->geometry().bottom() + 1, 275, area->height() - bar->geometry().bottom() - 1);
    };
    // Layout runs a turn after the window's last resize, which a loaded machine can deliver late.
    tests::spinUntil([&] { return panel->geometry() == placed(); });
    // The wait above drops its result on purpose: if it times out, this comparison still runs and
    // prints both rectangles.
    EXPECT_EQ(panel->geometry(), placed());
    EXPECT_EQ(panel->findChild<QWidget *>(QStringLiteral("detailPanelHeader"))->geometry(), QRect(0, 0, 275, 50));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("detailPanelTitle"))->text(), QStringLiteral("文件详情"));
    auto *collapse = panel->findChild<QPushButton *>(QStringLiteral("detailCollapseButton"));
    EXPECT_EQ(collapse->text(), QStringLiteral("收起"));
    // right() is x + width - 1, so right() + 1 is the true edge. The button has to end at 275 - 12
    // = 263 in the header. The same +1 appears in the edge checks further down.
    EXPECT_EQ(collapse->geometry().right() + 1, 275 - 12);
    // The list ends where the panel begins, and so does the paging bar (its page field and 跳转).
    EXPECT_EQ(table()->viewport()->mapTo(area, QPoint(table()->viewport()->width(), 0)).x(), panel->x());
    QWidget *paging = find(QStringLiteral("paginationView"));
    ASSERT_TRUE(paging);
    EXPECT_EQ(paging->geometry().right() + 1, panel->x());
    EXPECT_EQ(shownName(), QStringLiteral("a.txt")) << "the first row is selected and shown";
    // The expand button may not exist yet when the panel is first open, so its pointer is awaited
    // before its visibility is read.
    ASSERT_TRUE(tests::spinUntil([&] { return panelState().detailExpandButton; }));
    EXPECT_FALSE(panelState().detailExpandButton->isVisible());
    snapshot(QStringLiteral("detail_panel_file"));

    collapse->click();
    // The flag and the shown node change with the click, while the slide is still running; the
    // panel itself is only required to be gone after settle.
    EXPECT_FALSE(expanded());
    EXPECT_FALSE(panelState().currentDetailFileNode);
    settle();
    EXPECT_EQ(panelsShown(), 0);
    EXPECT_EQ(table()->geometry().right() + 1, area->width()) << "the list reaches the area's end again";
    EXPECT_EQ(paging->geometry().right() + 1, area->width());
    QPushButton *expand = panelState().detailExpandButton;
    ASSERT_TRUE(expand->isVisible());
    EXPECT_EQ(expand->text(), QStringLiteral("展开"));
    // Both right edges are mapped into the area, so the comparison holds whatever parents the
    // button and the path bar have.
    EXPECT_EQ(expand->mapTo(area, QPoint(expand->width(), 0)).x(), bar->mapTo(area, QPoint(bar->width(), 0)).x() - 12)
        << "at the path bar's trailing end";
    EXPECT_EQ(expand->geometry().center().y(), bar->geometry().center().y());
    snapshot(QStringLiteral("detail_panel_closed"));

    expand->click();
    settle();
    EXPECT_TRUE(expanded());
    ASSERT_TRUE(panelState().fileDetailPanel);
    EXPECT_FALSE(panel) << "the closed panel is gone; a new one per opening";
    EXPECT_EQ(panelsShown(), 1);
}

// Whatever the number of toggles, the resting state has to agree with the expanded flag: one panel
// or none, no closing panel left over, and the list ending at the panel or at the area's edge.
TEST_F(DetailPanelTest, TogglingWithinTheSlideEndsWithWhatIsShown)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    // The cases run on one window and each starts where the last one ended. Starting open, with
    // each toggle flipping the state, 2, 2, 3 and 4 toggles end open, open, closed and closed, so
    // both branches below are reached.
    const struct {
        const char *name;
        int toggles;
    } cases[] = {{"close then open", 2}, {"open then close", 2}, {"three in a row", 3}, {"four in a row", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.toggles; ++i) {
            // The pause is meant to be shorter than the slide, so the next toggle meets a panel
            // still in motion. A slide of less than 30 ms would turn this into a plain sequence of
            // finished ones.
            actions().toggleDetailPanel();
            tests::spinFor(30ms);
        }
        settle();
        EXPECT_EQ(panelsShown(), expanded() ? 1 : 0);
        // At rest fileDetailPanel is set exactly when the panel is expanded, and closingPanel is
        // empty. A leftover in either would be a panel that outlived its slide.
        EXPECT_EQ(bool(panelState().fileDetailPanel), expanded());
        EXPECT_FALSE(panelState().closingPanel);
        const int areaWidth = find(QStringLiteral("fileBrowserArea"))->width();
        if (expanded()) {
            EXPECT_EQ(table()->geometry().right() + 1, areaWidth - 275);
            // The button may not have been created at all, which counts as not visible.
            EXPECT_FALSE(panelState().detailExpandButton && panelState().detailExpandButton->isVisible());
        } else {
            EXPECT_EQ(table()->geometry().right() + 1, areaWidth);
        }
    }
}

// Covers the two ways a slide fails to run its full course: it is stopped halfway, or it never
// starts because the window is hidden. Either way the panel must land fully open or fully closed.
TEST_F(DetailPanelTest, ASlideStoppedOnTheWayOrOffScreenLeavesThePanelWhereItGoes)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 10);
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    QWidget *area = find(QStringLiteral("fileBrowserArea"));
    const struct {
        const char *name;
        bool onScreen; // else the window is hidden while the panel opens or closes
    } cases[] = {{"stopped on the way", true}, {"window not on screen", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Closing comes first because the panel is open at this point. Opening then restores that
        // state, so the second case starts like the first.
        for (bool opening : {false, true}) {
            SCOPED_TRACE(opening ? "opening" : "closing");
            if (!c.onScreen)
                window->window()->hide();
            actions().toggleDetailPanel();
            ASSERT_EQ(expanded(), opening);
            if (c.onScreen) {
                // animation is empty once a slide has ended, so the slide must last longer than
                // the 30 ms below for there to be something to stop.
                ASSERT_TRUE(panelState().animation);
                tests::spinFor(30ms);
                panelState().animation->stop();
            } else {
                EXPECT_FALSE(panelState().animation) << "nothing to slide off screen";
                // Shown again before the geometry is checked, as the layout has to catch up with a
                // change made while the window was hidden.
                window->window()->show();
            }
            // An exact comparison of doubles: the end value has to be set outright, not left at
            // whatever fraction the slide had reached.
            EXPECT_EQ(panelState().openness, opening ? 1.0 : 0.0);
            EXPECT_FALSE(panelState().closingPanel);
            // Layout can follow a turn later, so the edge is polled first and then compared, which
            // reports the actual number on a timeout.
            tests::spinUntil([&] { return table()->geometry().right() + 1 == area->width() - (opening ? 275 : 0); });
            EXPECT_EQ(table()->geometry().right() + 1, area->width() - (opening ? 275 : 0));
            if (opening) {
                ASSERT_TRUE(panelState().fileDetailPanel);
                tests::spinUntil([&] { return panelState().fileDetailPanel->x() == area->width() - 275; });
                EXPECT_EQ(panelState().fileDetailPanel->geometry().right() + 1, area->width());
            } else {
                EXPECT_EQ(panelsShown(), 0);
                EXPECT_TRUE(tests::spinUntil([&] { return panelState().detailExpandButton && panelState().detailExpandButton->isVisible(); }));
            }
        }
    }
}

TEST_F(DetailPanelTest, AFileShowsItsRowsAndTheirClicksCopyAndOpenTheEditors)
{
    const QString sha1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    tree().addFile(QStringLiteral("0"), QStringLiteral("report.pdf"), 2048, sha1);
    const QString notes = tree().addFile(QStringLiteral("0"), QStringLiteral("notes"), 5);
    // Emptied on the service's side before the page loads, so the row's record arrives without a
    // SHA-1 for the second half of the test.
    tree().update(notes, [](standin::RemoteEntry &e) { e.sha1.clear(); });
    openWithRows(2);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    select(QStringLiteral("report.pdf"));
    EXPECT_EQ(shownName(), QStringLiteral("report.pdf"));
    // The full list in screen order. It also proves that a file without labels gets no labels row
    // and that a file has no contents row as a folder does.
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("类型："), QStringLiteral("大小："), QStringLiteral("SHA1："), QStringLiteral("评分："),
                                        QStringLiteral("创建时间："), QStringLiteral("位置："), QStringLiteral("备注：")}));
    EXPECT_EQ(textOf(QStringLiteral("类型：")), QStringLiteral("pdf"));
    EXPECT_EQ(textOf(QStringLiteral("SHA1：")), sha1);
    EXPECT_EQ(textOf(QStringLiteral("备注：")), QStringLiteral("添加备注"));
    // The link colour marks the prompt to add a remark. An actual remark is drawn in the label
    // colour, which the label and folder tests check.
    EXPECT_EQ(valueOf(QStringLiteral("备注："))->palette().color(QPalette::WindowText), platform::ui::linkColor());
    // Rows 28 high and 7 apart from 210 down.
    const QList<QWidget *> rows = detailRows();
    // The content has a margin of 16 on each side, hence the width less 32. The next row starts at
    // 210 + 28 + 7 = 245.
    EXPECT_EQ(rows.first()->geometry(), QRect(16, 210, panelState().contentArea->width() - 32, 28));
    EXPECT_EQ(rows.at(1)->y(), 210 + 35);
    EXPECT_EQ(panelState().contentArea->findChildren<QWidget *>(QStringLiteral("detailRatingView")).size(), 1);
    EXPECT_TRUE(panelState().contentArea->findChild<QPushButton *>(QStringLiteral("detailTagButton")) == nullptr)
        << "no labels row without labels";

    click(valueOf(QStringLiteral("SHA1：")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sha1);
    // The toast may come a little after the click, and others may be listed beside it, so all of
    // them are searched by text. Entries can be null and are skipped.
    ASSERT_TRUE(tests::spinUntil([&] {
        for (AFToastWindow *toast : AFToastManager::sharedManager()->toastWindows())
            if (toast && toast->messageLabel()->text() == QStringLiteral("SHA1已复制到剪贴板"))
                return true;
        return false;
    }));

    click(valueOf(QStringLiteral("备注：")));
    ASSERT_TRUE(actions().fileActionsState().remarksWindowController);
    EXPECT_TRUE(actions().fileActionsState().remarksWindowController->window()->isVisible());

    // A file without extension or SHA-1.
    select(QStringLiteral("notes"));
    EXPECT_EQ(textOf(QStringLiteral("类型：")), QStringLiteral("未知文件"));
    EXPECT_EQ(textOf(QStringLiteral("SHA1：")), QStringLiteral("--"));
    // The clipboard still holds the first file's SHA-1. A known text replaces it, so a copy of
    // "--", of an empty string or of the old hash would each show up.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    click(valueOf(QStringLiteral("SHA1：")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept")) << "nothing to copy";
    snapshot(QStringLiteral("detail_panel_no_extension"));
}

TEST_F(DetailPanelTest, LabelsShowTheirNamesAndEachEditOpensANewEditorForTheShownFile)
{
    const QString file = tree().addFile(QStringLiteral("0"), QStringLiteral("plan.txt"), 3);
    tree().addFile(QStringLiteral("0"), QStringLiteral("zz.txt"), 3);
    openWithRows(2);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    // The row's record carries two labels.
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(drive().fileDataArray().at(rowOf(QStringLiteral("plan.txt"))));
    // One label is a map with a name and the other a bare string. Both forms have to come out as
    // text, joined by a comma and a space.
    node->setLabelNames(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("工作")}}, QStringLiteral("重要")});
    node->setRemarks(QStringLiteral("周报"));
    // plan.txt may already be the shown row, and selecting it again need not rebuild anything.
    // Going to the other file and back makes the panel read the changed record.
    select(QStringLiteral("zz.txt"));
    select(QStringLiteral("plan.txt"));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("标签：")), QStringLiteral("工作, 重要"));
    EXPECT_EQ(textOf(QStringLiteral("备注：")), QStringLiteral("周报"));
    EXPECT_EQ(valueOf(QStringLiteral("备注："))->palette().color(QPalette::WindowText), platform::ui::labelColor());
    auto *edit = panelState().contentArea->findChild<QPushButton *>(QStringLiteral("detailTagButton"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("编辑"));
    edit->click();
    // Guarded because the second click may destroy this editor. Its data() is then null, which
    // still differs from the new controller asserted non-null below.
    QPointer<AFLabelManagerWindowController> first = actions().labelManagerController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileNode()->fileID(), file);
    edit->click();
    ASSERT_TRUE(actions().labelManagerController());
    EXPECT_NE(actions().labelManagerController(), first.data()) << "a new editor each time";
    snapshot(QStringLiteral("detail_panel_labels"));
}

TEST_F(DetailPanelTest, AFolderAsksTheServiceAndItsReplyRewritesTheRows)
{
    const QString work = tree().addFolder(QStringLiteral("0"), QStringLiteral("Work"));
    tree().addFolder(work, QStringLiteral("A"));
    tree().addFolder(work, QStringLiteral("B"));
    for (int i = 0; i < 5; ++i)
        tree().addFile(work, QStringLiteral("f%1.txt").arg(i), 100);
    // The service holds the remark as HTML; the panel is expected to show only its text.
    tree().update(work, [](standin::RemoteEntry &e) { e.description = QStringLiteral("<p>季度资料</p>"); });
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    select(QStringLiteral("Work"));
    // These rows are there as soon as the folder is selected, without waiting for the service. The
    // reply then fills in their values.
    EXPECT_EQ(rowTitles().mid(0, 3), (QStringList{QStringLiteral("类型："), QStringLiteral("大小："), QStringLiteral("包含：")}));
    ASSERT_TRUE(tests::spinUntil([&] { return textOf(QStringLiteral("包含：")) == QStringLiteral("文件夹2，文件5"); }));
    // Five files of 100 bytes make 500. The expectation goes through the page's own formatter, so
    // it follows any change in how sizes are written.
    EXPECT_EQ(textOf(QStringLiteral("大小：")), AFDrivePage::formatFileSize(500));
    EXPECT_EQ(textOf(QStringLiteral("上次打开时间：")), QStringLiteral("--"));
    EXPECT_EQ(textOf(QStringLiteral("备注：")), QStringLiteral("季度资料"));
    EXPECT_EQ(valueOf(QStringLiteral("备注："))->palette().color(QPalette::WindowText), platform::ui::labelColor());
    EXPECT_TRUE(panelState().contentArea->findChild<QCheckBox *>(QStringLiteral("detailSwitch")));
    const auto sent = requests(QStringLiteral("proapi"), kFolderDetail);
    // More than one request may have gone out, since opening the page selects a row as well. The
    // last is the one looked at, and last() needs a list that is not empty.
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(rawQuery(sent.last()), QStringLiteral("cid=") + work);
    settle();
    snapshot(QStringLiteral("detail_panel_folder"));
}

TEST_F(DetailPanelTest, AReplyForAFolderNoLongerShownLeavesTheShownRows)
{
    const QString a = tree().addFolder(QStringLiteral("0"), QStringLiteral("A"));
    const QString b = tree().addFolder(QStringLiteral("0"), QStringLiteral("B"));
    tree().addFile(b, QStringLiteral("b1.txt"), 7);
    openWithRows(2);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    select(QStringLiteral("B"));
    // B's own reply is awaited first, so that no request of B's is still on its way to take the
    // scripted answer meant for A.
    ASSERT_TRUE(tests::spinUntil([&] { return textOf(QStringLiteral("包含：")) == QStringLiteral("文件夹0，文件1"); }));
    // A's answer is held back and says something else entirely.
    standin::ScriptedReply late;
    // 9 folders, 99 files and a remark, none of which B has: any of them appearing in the rows
    // would show that the late answer was applied.
    late.body = QStringLiteral(R"({"file_id":"%1","folder_count":9,"count":99,"og_size":1,"remark":"A的备注"})").arg(a).toUtf8();
    late.delay = 400ms;
    tree().script(kFolderDetail, late);
    const int before = int(requests(QStringLiteral("proapi"), kFolderDetail).size());
    select(QStringLiteral("A"));
    // The held-back answer goes to the first request that arrives: A's must be there before B's is sent.
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("proapi"), kFolderDetail).size() >= before + 1; }));
    select(QStringLiteral("B"));
    ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("proapi"), kFolderDetail).size() >= before + 2; }));
    // Indexes start at zero, so at(before) is the first request sent after the count was taken. It
    // has to be A's, or the delay was spent on the wrong folder and the test proves nothing.
    EXPECT_EQ(rawQuery(requests(QStringLiteral("proapi"), kFolderDetail).at(before)), QStringLiteral("cid=") + a);
    ASSERT_TRUE(tests::spinUntil([&] { return textOf(QStringLiteral("包含：")) == QStringLiteral("文件夹0，文件1"); }));
    // The answer is held for 400 ms; waiting 700 leaves 300 to spare for delivery. That nothing
    // changed can only be checked after such a wait, not polled for.
    tests::spinFor(700ms); // A's answer has come by now
    EXPECT_EQ(shownName(), QStringLiteral("B"));
    EXPECT_EQ(textOf(QStringLiteral("包含：")), QStringLiteral("文件夹0，文件1"));
    // B has no remark, so the prompt has to stand here and not the text from A's answer.
    EXPECT_EQ(textOf(QStringLiteral("备注：")), QStringLiteral("添加备注"));
}

TEST_F(DetailPanelTest, LocationSegmentsNameThePathAndOpenTheirFolder)
{
    const QString work = tree().addFolder(QStringLiteral("0"), QStringLiteral("Work"));
    const QString projects = tree().addFolder(work, QStringLiteral("Projects"));
    tree().addFile(projects, QStringLiteral("x.txt"), 1);
    tree().addFile(work, QStringLiteral("w.txt"), 1);
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    drive().navigateToCloudDirectory(projects);
    // The directory ID alone does not show that the panel has caught up, so the name of the
    // folder's only file is awaited too.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == projects && shownName() == QStringLiteral("x.txt"); }));
    QStringList segments, separators;
    QList<QLabel *> segmentViews;
    for (QLabel *label : panelState().contentArea->findChildren<QLabel *>()) {
        if (label->objectName() == QLatin1String("detailLocationSegment")) {
            // Text and target are joined with "@" so that one list comparison covers both. For the
            // middle segment this gives "Work@根目录/Work": the target is the whole path down to that
            // segment, not just its own name.
            segments << label->text() + QLatin1Char('@') + label->property("targetPath").toString();
            segmentViews << label;
        } else if (label->objectName() == QLatin1String("detailLocationSeparator")) {
            separators << label->text();
        }
    }
    // The path ends with the folder holding the file; the file has no segment of its own. Three
    // segments therefore have two separators between them.
    EXPECT_EQ(segments, (QStringList{QStringLiteral("根目录@根目录"), QStringLiteral("Work@根目录/Work"),
                                     QStringLiteral("Projects@根目录/Work/Projects")}));
    EXPECT_EQ(separators, (QStringList{QStringLiteral(" > "), QStringLiteral(" > ")}));
    click(segmentViews.at(1));
    // Waiting for the row as well makes sure Work's page has loaded. The root segment is then
    // looked up afresh, because the labels collected earlier belong to the previous content.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == work && rowOf(QStringLiteral("w.txt")) >= 0; }));
    click(panelState().contentArea->findChildren<QLabel *>(QStringLiteral("detailLocationSegment")).first());
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == QStringLiteral("0"); }));
}

TEST_F(DetailPanelTest, CtrlIAndCtrlOAndPastingWhereItIsRefusedOnlyLogs)
{
    const QString folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("Docs"));
    tree().addFile(folder, QStringLiteral("in.txt"), 1);
    openWithRows(1);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    // Must exist before the keys are sent, so that an alert raised by any of them is recorded
    // instead of waiting for a user.
    tests::AlertAnswerer alerts;
    QTest::keyClick(table(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(expanded());
    QTest::keyClick(table(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(expanded());
    // Nothing copied: Ctrl+V only logs.
    QTest::keyClick(table(), Qt::Key_V, Qt::ControlModifier);
    // Time for an alert or request that should not come. Its absence cannot be polled for, so a
    // short fixed wait has to do.
    tests::spinFor(50ms);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/copy")).isEmpty());
    // I without Ctrl goes on to the list.
    QTest::keyClick(table(), Qt::Key_I);
    EXPECT_TRUE(expanded());
    select(QStringLiteral("Docs"));
    // Shift is held as well: the extra modifier must not keep Ctrl+O from opening the selected
    // folder.
    QTest::keyClick(table(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(tests::spinUntil([&] { return drive().currentCloudDirectoryID() == folder; }));
}

TEST_F(DetailPanelTest, ReturnRenamesWithThePromptTheChecksAndTheKeptExtension)
{
    struct Case {
        const char *name;
        QString file;
        QString input;
        QString base;
        QString prompt;
        QString renamed;       // empty: nothing sent
        QString alert;         // "message|informative" of a refusal
    };
    // The text ends in "|" itself, which does no harm because message and informative text are
    // compared as one string and not split.
    const QString forbidden = QStringLiteral("重命名失败|文件名不能包含以下字符: \\ / : * ? \" < > |");
    // Only the last extension is kept and the input is trimmed: for archive.tar.gz the dialog
    // offers "archive.tar", and " backup " becomes "backup" + ".gz". Input of spaces alone is
    // empty after trimming and is refused.
    const Case cases[] = {
        {"pdf", QStringLiteral("report.pdf"), QStringLiteral("summary"), QStringLiteral("report"),
         QStringLiteral("请输入新的文件名（扩展名 .pdf 将自动保留）:"), QStringLiteral("summary.pdf"), {}},
        {"two dots", QStringLiteral("archive.tar.gz"), QStringLiteral(" backup "), QStringLiteral("archive.tar"),
         QStringLiteral("请输入新的文件名（扩展名 .gz 将自动保留）:"), QStringLiteral("backup.gz"), {}},
        {"no extension", QStringLiteral("README"), QStringLiteral("LICENSE"), QStringLiteral("README"), QStringLiteral("请输入新的文件名:"),
         QStringLiteral("LICENSE"), {}},
        {"slash", QStringLiteral("a.txt"), QStringLiteral("x/y"), QStringLiteral("a"), QStringLiteral("请输入新的文件名（扩展名 .txt 将自动保留）:"),
         {}, forbidden},
        {"spaces only", QStringLiteral("b.txt"), QStringLiteral("   "), QStringLiteral("b"),
         QStringLiteral("请输入新的文件名（扩展名 .txt 将自动保留）:"), {}, QStringLiteral("重命名失败|文件名不能为空")},
    };
    // Keyed by the original name, because the IDs stay valid after a rename and the service's
    // entry can still be found by them.
    QMap<QString, QString> ids;
    for (const Case &c : cases)
        ids[c.file] = tree().addFile(QStringLiteral("0"), c.file, 1);
    openWithRows(int(std::size(cases)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier rename may still be reloading the list. Both the row and the full count are
        // awaited, so that select does not act on a half-filled page.
        ASSERT_TRUE(tests::spinUntil([&] { return rowOf(c.file) >= 0 && table()->numberOfRows() == int(std::size(cases)); }));
        select(c.file);
        tests::RenameDialogAnswerer answerer;
        answerer.input = c.input;
        // Earlier cases have sent renames of their own, so a refusal is recognised by an unchanged
        // count, not by an empty log.
        const int renames = int(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/update")).size());
        QTest::keyClick(table(), Qt::Key_Return, Qt::ShiftModifier);
        // Checked directly after the key press: the prompt has been shown and answered by the time
        // keyClick returns. Exactly one dialog may appear, even when the input is refused.
        EXPECT_EQ(answerer.dialogs, 1);
        EXPECT_EQ(answerer.shownBase, c.base);
        EXPECT_EQ(answerer.prompt, c.prompt);
        if (c.renamed.isEmpty()) {
            tests::spinFor(50ms);
            EXPECT_EQ(answerer.shown, QStringList{c.alert});
            EXPECT_EQ(int(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/ufile/update")).size()), renames);
            EXPECT_EQ(tree().entry(ids[c.file])->name, c.file);
        } else {
            // Awaits the service's entry and the list's row, since the rename reaches the service
            // before the reloaded page can show it.
            ASSERT_TRUE(tests::spinUntil([&] { return tree().entry(ids[c.file])->name == c.renamed && rowOf(c.renamed) >= 0; }));
        }
    }
}

TEST_F(DetailPanelTest, ReturnRenamesTheRecordOfItsAlertAfterAReloadAndTheGridItemInGridMode)
{
    const QString a = tree().addFile(QStringLiteral("0"), QStringLiteral("b-first.txt"), 1);
    const QString c = tree().addFile(QStringLiteral("0"), QStringLiteral("c-second.txt"), 1);
    openWithRows(2);
    select(QStringLiteral("b-first.txt"));
    {
        // The scope ends this answerer before the grid half creates its own, so that only one is
        // there to answer each prompt.
        tests::RenameDialogAnswerer answerer;
        answerer.input = QStringLiteral("renamed");
        // While the alert is up the page reloads with a new first row.
        bool reloaded = false;
        // The flag keeps the file from being added twice if the hook is called repeatedly. It
        // returns true only once three rows are loaded, and by then b-first.txt has moved from row
        // 0 to row 1. A rename that remembered the row number would hit a-new.txt.
        answerer.beforeAnswer = [&] {
            if (!reloaded) {
                reloaded = true;
                tree().addFile(QStringLiteral("0"), QStringLiteral("a-new.txt"), 1);
                drive().loadCurrentDirectoryFileList();
            }
            return drive().fileDataArray().size() == 3;
        };
        QTest::keyClick(table(), Qt::Key_Return);
        ASSERT_TRUE(tests::spinUntil([&] { return tree().entry(a)->name == QStringLiteral("renamed.txt"); }));
        EXPECT_TRUE(tree().childNamed(QStringLiteral("0"), QStringLiteral("a-new.txt"), false)) << "the new first row keeps its name";
    }

    // In grid mode the grid's item is the one renamed, whatever the list holds.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 3 && rowOf(QStringLiteral("renamed.txt")) >= 0; }));
    drive().viewModeChanged(1);
    // The two views get different selections on purpose, renamed.txt in the list and c-second.txt
    // in the grid, so the base name in the prompt tells which one was used.
    select(QStringLiteral("renamed.txt"));
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(tests::spinUntil([&] { return grid && grid->model() && grid->model()->rowCount() == 3; }));
    // The row number comes from the list, which works because the grid shows the same records in
    // the same order. ClearAndSelect leaves this item as the only one selected.
    grid->selectionModel()->select(grid->model()->index(rowOf(QStringLiteral("c-second.txt")), 0), QItemSelectionModel::ClearAndSelect);
    tests::RenameDialogAnswerer gridAnswerer;
    gridAnswerer.input = QStringLiteral("from-grid");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(gridAnswerer.shownBase, QStringLiteral("c-second"));
    ASSERT_TRUE(tests::spinUntil([&] { return tree().entry(c)->name == QStringLiteral("from-grid.txt"); }));
    EXPECT_EQ(tree().entry(a)->name, QStringLiteral("renamed.txt"));
}

// Search results replace the rows without a selection: the panel leaves the row it showed.
TEST_F(DetailPanelTest, SearchResultsLeaveThePanelOnThePlaceholder)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("a-plan.txt"), 1);
    tree().addFile(QStringLiteral("0"), QStringLiteral("b-report.txt"), 1);
    openWithRows(2);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    ASSERT_TRUE(tests::spinUntil([&] { return shownName() == QStringLiteral("a-plan.txt"); })) << "the first row";
    drive().performSearchWithKeyword(QStringLiteral("report"));
    // "report" occurs in only one of the two names, so a single row shows that the results have
    // replaced the page.
    ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == 1; }));
    ASSERT_TRUE(tests::spinUntil([&] { return panelState().contentArea->findChild<QWidget *>(QStringLiteral("detailPlaceholder")); }));
    EXPECT_EQ(shownName(), QString());
    EXPECT_EQ(actions().getCurrentDetailFileNode(), nullptr);
}

TEST_F(DetailPanelTest, InGridModeANewPanelShowsTheGridItem)
{
    tree().addFile(QStringLiteral("0"), QStringLiteral("one.txt"), 1);
    tree().addFile(QStringLiteral("0"), QStringLiteral("two.txt"), 1);
    openWithRows(2);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    // Closed before the switch, so the panel opened later is built while the grid is already the
    // view shown.
    actions().toggleDetailPanel();
    settle();
    drive().viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(tests::spinUntil([&] { return grid && grid->model() && grid->model()->rowCount() == 2; }));
    select(QStringLiteral("one.txt")); // the list's selection is not the one used
    grid->selectionModel()->select(grid->model()->index(rowOf(QStringLiteral("two.txt")), 0), QItemSelectionModel::ClearAndSelect);
    actions().toggleDetailPanel();
    settle();
    EXPECT_EQ(shownName(), QStringLiteral("two.txt"));
    EXPECT_EQ(actions().getCurrentDetailFileNode()->fileName(), QStringLiteral("two.txt"));
    // The panel follows the view shown, each with its selection: the list's, then the grid's,
    // which its reload empties.
    drive().viewModeChanged(0);
    // No wait here or after the next switches: the panel has to follow the view and the grid's
    // selection within the call itself.
    EXPECT_EQ(shownName(), QStringLiteral("one.txt"));
    drive().viewModeChanged(1);
    EXPECT_EQ(shownName(), QString());
    grid->selectionModel()->select(grid->model()->index(rowOf(QStringLiteral("two.txt")), 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(shownName(), QStringLiteral("two.txt"));
    grid->selectionModel()->clearSelection();
    ASSERT_TRUE(tests::spinUntil([&] { return panelState().contentArea->findChild<QWidget *>(QStringLiteral("detailPlaceholder")); }));
    EXPECT_EQ(panelState().contentArea->findChild<QLabel *>(QStringLiteral("detailPlaceholderLabel"))->text(),
              QStringLiteral("选中文件/文件夹，查看详情"));
    QWidget *content = panelState().contentArea;
    QWidget *placeholder = content->findChild<QWidget *>(QStringLiteral("detailPlaceholder"));
    // Centres are compared as doubles with one pixel of tolerance, because whole-pixel positions
    // cannot centre every width: 120 in 275 sits at x = 77, with its middle at 137 against 137.5.
    EXPECT_NEAR(placeholder->x() + placeholder->width() / 2.0, content->width() / 2.0, 1) << "centred across";
    EXPECT_EQ(placeholder->findChild<QWidget *>(QStringLiteral("detailPlaceholderImage"))->geometry().size(), QSize(80, 80));
    snapshot(QStringLiteral("detail_panel_grid_placeholder"));
}

TEST_F(DetailPanelTest, InGridModeNoItemLiesUnderTheOpenPanel)
{
    // Enough items for a grid row to reach past the panel's start once the panel is closed, which
    // the last check needs.
    for (int i = 0; i < 8; ++i)
        tree().addFile(QStringLiteral("0"), QStringLiteral("f%1.txt").arg(i), 1);
    openWithRows(8);
    ASSERT_TRUE(tests::spinUntil([&] { return expanded(); }));
    settle();
    drive().viewModeChanged(1);
    AFContextMenuCollectionView *grid = drive().driveFeatures().fileCollectionView;
    ASSERT_TRUE(tests::spinUntil([&] { return grid && grid->model() && grid->model()->rowCount() == 8; }));
    QWidget *area = find(QStringLiteral("fileBrowserArea"));
    QWidget *scroll = find(QStringLiteral("collectionScrollView"));
    const auto gridEnd = [&] { return scroll->geometry().right() + 1; };
    // The items' right edges in the area; the grid lays them out again a moment after a resize.
    const auto itemsEnd = [&] {
        // Stays 0 when no item widget exists yet. The upper bound alone would pass in that case,
        // so the test also requires the result to be greater than 0.
        int end = 0;
        for (int row = 0; row < 8; ++row)
            if (QWidget *item = grid->indexWidget(grid->model()->index(row, 0)))
                end = std::max(end, item->mapTo(area, QPoint(item->width(), 0)).x());
        return end;
    };
    // Taken once, with the panel open, and used again after closing as the line the items must
    // then cross. The area's own width is not expected to change in between.
    const int panelStart = area->width() - 275;
    tests::spinUntil([&] { return gridEnd() == panelStart && itemsEnd() <= panelStart; });
    EXPECT_EQ(gridEnd(), panelStart);
    EXPECT_LE(itemsEnd(), panelStart);
    EXPECT_GT(itemsEnd(), 0);

    actions().toggleDetailPanel();
    settle();
    // The grid's frame and its items are awaited together, because the frame can already be wide
    // while the items still stand in their old, narrower arrangement.
    tests::spinUntil([&] { return gridEnd() == area->width() && itemsEnd() > panelStart; });
    EXPECT_EQ(gridEnd(), area->width()) << "the grid reaches the area's end again";
    EXPECT_GT(itemsEnd(), panelStart) << "and its items take the room back";
}

} // namespace
