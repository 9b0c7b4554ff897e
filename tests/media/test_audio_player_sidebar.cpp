// The audio player view's sidebar playlist and the music list (offscreen): showing and hiding
// with the window widening, marks by name, highlights by identifier, choices sent once and fills
// sent never; screenshots with and without the sidebar and lyrics.
#include "player_view_support.h"

#include "media/windows/AFMusicListView.h"
#include "platform/ui/colors.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tests::child;
using PlayerViewTest = tests::PlayerViewTest;

} // namespace

// ---- the sidebar -------------------------------------------------------------------------------

class PlayerSidebarTest : public PlayerViewTest {
protected:
    // The base set-up has to run first, since the view is used right after it. The width of 800 is
    // the figure that the later checks add the sidebar to. The files are a.mp3 to e.mp3 with the
    // identifiers 0 to 4, so row, identifier and letter go together.
    void SetUp() override
    {
        PlayerViewTest::SetUp();
        view->resize(800, 500);
        view->show();
        table = child<QTableWidget>(view.get(), "sidebarTableView");
        for (int i = 0; i < 5; ++i)
            files << tests::entry(QString::number(i), QStringLiteral("%1.mp3").arg(QChar('a' + i)));
    }

    // Reads the mark from the data of the first column, not from font or colour, so tests of the
    // mark do not depend on how it is drawn.
    QList<bool> marks() const
    {
        QList<bool> out;
        for (int row = 0; row < table->rowCount(); ++row)
            out << table->item(row, 0)->data(Qt::UserRole).toBool();
        return out;
    }
    int selectedRow() const
    {
        const auto rows = table->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Waits until the main content has reached the edge that belongs to the current state, 250
    // with the sidebar and 0 without, and then a little longer for what follows the last step. A
    // failed wait leaves this helper only; the test that called it goes on.
    void waitForAnimation()
    {
        ASSERT_TRUE(tests::spinUntil([&] { return view->mainContentLeading() == (view->sidebarVisible() ? 250 : 0); }));
        tests::spinFor(50ms);
    }

    QTableWidget *table = nullptr;
    QList<AFFileInfoPtr> files;
};

TEST_F(PlayerSidebarTest, ShowingMarksTheCurrentFileWidensAndSendsNoSelection)
{
    // The current file has the identifier "x", which none of the listed files has, so the mark on
    // row 2 can come from the name alone.
    view->showMusicListWithFiles(files, tests::entry(QStringLiteral("x"), QStringLiteral("c.mp3")));
    EXPECT_TRUE(view->sidebarVisible());
    waitForAnimation();
    // The window grows by the sidebar, 800 + 250 = 1050, and the main content keeps its 800 and
    // moves to the right. Playing controls and lyrics are thus not squeezed.
    EXPECT_EQ(view->width(), 1050);
    EXPECT_EQ(child(view.get(), "mainContentView")->geometry(), QRect(250, 0, 800, 500));
    EXPECT_TRUE(child(view.get(), "sidebarView")->isVisible());
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(marks(), (QList<bool>{false, false, true, false, false}));
    QTableWidgetItem *current = table->item(2, 0);
    EXPECT_TRUE(current->font().bold());
    EXPECT_EQ(current->foreground().color(), platform::ui::systemBlueColor());
    EXPECT_EQ(current->background().color(), QColor::fromRgbF(0.2f, 0.4f, 0.8f, 0.3f));
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_TRUE(delegate->events.isEmpty()) << "filling the sidebar is not a user's choice";
    tests::screenshot(view.get(), QStringLiteral("audio_player_view_sidebar"));

    // The button hides it and narrows the window back.
    child<QPushButton>(view.get(), "playlistButton")->click();
    // The flag changes with the click, while width and visibility follow when the animation has
    // ended, which is why they are checked after the wait.
    EXPECT_FALSE(view->sidebarVisible());
    waitForAnimation();
    EXPECT_EQ(view->width(), 800);
    EXPECT_FALSE(child(view.get(), "sidebarView")->isVisible());
    // Shown again with its files, without asking the controller.
    child<QPushButton>(view.get(), "playlistButton")->click();
    EXPECT_TRUE(view->sidebarVisible());
    EXPECT_TRUE(delegate->events.isEmpty());
    waitForAnimation();

    // Hidden and shown again at once: the window ends as wide as with the sidebar, which stays.
    child<QPushButton>(view.get(), "playlistButton")->click();
    // There is no wait between the two clicks, so the end of the hiding must not hide the sidebar
    // that has been asked for again.
    child<QPushButton>(view.get(), "playlistButton")->click();
    waitForAnimation();
    EXPECT_EQ(view->width(), 1050);
    EXPECT_TRUE(child(view.get(), "sidebarView")->isVisible());
}

TEST_F(PlayerSidebarTest, MarksByNameHighlightByIdentifierAndChoicesSendOnce)
{
    // The record is shared, so the new name is in the list before the view sees it. Rows 1 and 3
    // now both read b.mp3: both are marked, and the selection goes to row 1 although files[3] was
    // passed.
    files[3]->setName(QStringLiteral("b.mp3")); // two entries named b.mp3
    view->showMusicListWithFiles(files, files[3]);
    waitForAnimation();
    EXPECT_EQ(marks(), (QList<bool>{false, true, false, true, false}));
    EXPECT_EQ(selectedRow(), 1) << "the first of the same name";

    // A track change moves the mark without a selection.
    view->updateSidebarHighlight(tests::entry(QStringLiteral("4"), QStringLiteral("e.mp3")));
    EXPECT_EQ(marks(), (QList<bool>{false, false, false, false, true}));
    EXPECT_TRUE(delegate->events.isEmpty());

    // A click on a row chooses it, once.
    const QRect row = table->visualRect(table->model()->index(2, 0));
    // The click goes to the viewport because visualRect gives its coordinates relative to that,
    // not to the table with its frame.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("select c.mp3")});
    EXPECT_EQ(marks(), (QList<bool>{false, false, true, false, false}));
    // The current file is the record from the list itself, compared by pointer, after a highlight
    // that had used a separate object.
    EXPECT_EQ(view->currentMusicFile(), files[2]);

    // An empty list leaves the sidebar as it was.
    view->showMusicListWithFiles({}, nullptr);
    EXPECT_TRUE(view->sidebarVisible());
    EXPECT_EQ(table->rowCount(), 5);
    // Data updates refresh a visible sidebar and select by name, silently.
    view->updateSidebarData(files.mid(0, 2), files[0]);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(selectedRow(), 0);
    // The count is still the one from the click: neither the ignored empty list nor the refresh
    // added an event.
    EXPECT_EQ(delegate->events.size(), 1);
}

TEST_F(PlayerSidebarTest, AHiddenSidebarIsNotRefreshedAndAnEmptyOneAsksTheController)
{
    // No files have been given yet, so the button has nothing to show. It passes the request on
    // and the sidebar stays hidden.
    child<QPushButton>(view.get(), "playlistButton")->click();
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("playlist")});
    EXPECT_FALSE(view->sidebarVisible());

    view->updateSidebarData(files, files[1]); // stored, not shown
    EXPECT_FALSE(view->sidebarVisible());
    EXPECT_EQ(table->rowCount(), 0);
    view->updateSidebarHighlight(files[2]);
    EXPECT_EQ(view->currentMusicFile(), files[1]) << "a hidden sidebar keeps its mark";
    // Drops the earlier "playlist" request, so the empty check below speaks for this second click
    // alone. Files are stored by now, and the button opens the sidebar without asking.
    delegate->events.clear();
    child<QPushButton>(view.get(), "playlistButton")->click();
    EXPECT_TRUE(view->sidebarVisible());
    EXPECT_TRUE(delegate->events.isEmpty());
}

TEST_F(PlayerSidebarTest, ScreenshotWithLyricsAndCover)
{
    auto audio = track(QStringLiteral("晴天.mp3"), QStringLiteral("[ti:晴天]\n[ar:周]\n[00:01]故事的小黄花\n[00:05]从出生那年就飘着\n[00:09]童年的荡秋千"));
    audio->setTitle(QStringLiteral("晴天"));
    audio->setArtist(QStringLiteral("周"));
    audio->setAlbum(QStringLiteral("叶惠美"));
    view->updateWithAudioInfo(audio);
    view->updatePlayState(1);
    // With 20 s for a full turn, 2.5 s put the cover at 45 degrees, so the picture shows it
    // visibly turned.
    now += 2500;
    view->updateProgress(5.5, 269);
    // The two tags take indices 0 and 1 and the line at 1 s index 2, so at 5.5 s the line timed at
    // 5 s is number 3.
    EXPECT_EQ(view->currentLyricIndex(), 3);
    tests::screenshot(view.get(), QStringLiteral("audio_player_view"));
    view->showMusicListWithFiles(files, files[0]);
    waitForAnimation();
    tests::screenshot(view.get(), QStringLiteral("audio_player_view_lyrics_sidebar"));
    EXPECT_EQ(view->width(), 1050);
}

// ---- the music list ----------------------------------------------------------------------------

namespace {

// Keeps the picked records themselves in the order of the calls, so the test can check how often
// it was told as well as which object it was given.
class RecordingListDelegate : public AFMusicListViewDelegate {
public:
    void musicListViewDidSelectFileInfo(AFMusicListView *, const AFFileInfoPtr &file) override { picked << file; }
    QList<AFFileInfoPtr> picked;
};

} // namespace

TEST(MusicListView, MarksByIdentityAndTellsPicksOnly)
{
    tests::SourceBundle bundle;
    AFMusicListView list(QRect(0, 0, 300, 400));
    auto listener = std::make_shared<RecordingListDelegate>();
    list.setDelegate(listener);
    QTableWidget *table = list.tableView();
    EXPECT_EQ(table->geometry(), QRect(10, 10, 280, 380));

    list.updateWithMusicFiles({});
    EXPECT_EQ(table->rowCount(), 0);

    const AFFileInfoPtr a = tests::entry(QStringLiteral("1"), QStringLiteral("a.mp3"));
    const AFFileInfoPtr twin = tests::entry(QStringLiteral("1"), QStringLiteral("a.mp3")); // same contents
    const AFFileInfoPtr b = tests::entry(QStringLiteral("2"), QStringLiteral("b.mp3"));
    list.updateWithMusicFiles({a, twin, b});
    ASSERT_EQ(table->rowCount(), 3);
    // Both a and twin have identifier 1 and the same name. Marking row 1 and not row 0 shows that
    // the list compares pointers, unlike the sidebar, which goes by name or identifier.
    list.selectFileInfo(twin);
    EXPECT_FALSE(table->item(0, 0)->font().bold());
    EXPECT_TRUE(table->item(1, 0)->font().bold()) << "the same record only";
    EXPECT_EQ(table->item(1, 0)->foreground().color(), platform::ui::systemBlueColor());
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);
    EXPECT_TRUE(listener->picked.isEmpty()) << "marking is not picking";

    // A record that is not listed: no mark, the selection stays, the rows are redrawn.
    list.selectFileInfo(tests::entry(QStringLiteral("2"), QStringLiteral("b.mp3")));
    EXPECT_FALSE(table->item(1, 0)->font().bold());
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);

    // A pick tells the delegate and leaves the mark to selectFileInfo.
    table->selectRow(2);
    EXPECT_EQ(listener->picked, QList<AFFileInfoPtr>{b});
    // The marked record is still the unlisted one passed before the pick. It has b's identifier
    // but is another object, so the pick has not replaced it.
    EXPECT_EQ(list.selectedFileInfo()->fileID(), QStringLiteral("2"));
    EXPECT_NE(list.selectedFileInfo(), b);
    // Clearing changes the selection too, but to no row. The list has to recognise this and not
    // report a record for it.
    table->clearSelection();
    EXPECT_EQ(listener->picked.size(), 1) << "no row, no call";
}

TEST_F(PlayerViewTest, ThePopoverListPlaysThePickedFile)
{
    // The list and its popover are read only after this call, which is what the checks below
    // depend on.
    view->createMusicListPopover();
    ASSERT_NE(view->musicListView(), nullptr);
    ASSERT_NE(view->musicListPopover(), nullptr);
    EXPECT_EQ(view->musicListView()->size(), QSize(300, 400));
    const AFFileInfoPtr a = tests::entry(QStringLiteral("1"), QStringLiteral("a.mp3"));
    view->musicListView()->updateWithMusicFiles({a});
    view->musicListView()->tableView()->selectRow(0);
    // The pick travels from the list to the view, which stores the file as current and reports it
    // to its own delegate, just as for a choice in the sidebar.
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("select a.mp3")});
    EXPECT_EQ(view->currentMusicFile(), a);
}
