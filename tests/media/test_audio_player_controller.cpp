// The audio player window's controller on the audio engine: over the scripted player back end for
// the window's rules, and over the real media module end to end. The stand-in serves the drive,
// the play addresses, the music information and the listen lists; covers come from a foreign host.
#include "audio_fixture.h"
#include "player_view_support.h"

#include "media/AFMediaTestSeams.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFAudioPlayerRecords.h"
#include "media/windows/AFCoverImageView.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tools/standin/audio_tone.h"
#include "tools/standin/image_server.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

namespace {

using namespace std::chrono_literals;
using ControllerBackend = tests::FakeAudioBackend;
using tests::child;

// The application's list of player windows, as the application delegate keeps it: a controller
// already held is not added twice.
class ListHost : public AFPlayerWindowHost {
public:
    // Building the host registers it, so controllers made while it exists report to this list. The
    // destructor clears the registration, which keeps a later test from reaching a dead host.
    ListHost() { AFPlayerWindowHost::setSharedHost(this); }
    ~ListHost() override { AFPlayerWindowHost::setSharedHost(nullptr); }
    void addPlayerWindow(AFPlayerWindowController *controller) override
    {
        if (controller && !list.contains(controller))
            list << controller;
    }
    void removePlayerWindow(AFPlayerWindowController *controller) override { list.removeAll(controller); }
    QList<AFPlayerWindowController *> list;
};

// Puts the scripted back end under the shared engine, so a test decides what the stream reports:
// it writes position, length or status into the fake state and spins until the window shows it.
// The window under test is driven through its child widgets, and results are read from the view,
// the engine's player model and the host's list. Controllers are locals of the test bodies, so
// they are gone before the host and the state are destroyed.
class PlayerControllerTest : public tests::AudioServiceTest {
protected:
    void SetUp() override
    {
        AudioServiceTest::SetUp();
        fake = std::make_shared<ControllerBackend::State>();
        // The factory keeps a shared pointer to the state and hands the same one to each back end
        // it makes. The test can therefore still script and inspect the player after the engine
        // has taken the back end, and seeks and sources add up across back ends. It has to be in
        // place before a controller starts a track.
        AFAudioPlayerManager::setBackendFactory([state = fake] { return std::make_unique<ControllerBackend>(state); });
    }

    // A file of the drive (audio by its name or not) as the drive page's record.
    AFFileNodePtr addFile(const QString &name, const QString &folder = QStringLiteral("0"))
    {
        // The track is registered with an empty body, which is enough because the scripted back
        // end decodes nothing. The node takes over the track's file ID and pick code, so that the
        // window's records and the engine's playlist can be compared by ID.
        const AFAudioInfoPtr track = addTrack(name, QByteArray(), folder);
        auto node = std::make_shared<AFFileNode>();
        node->setFileID(track->fileID());
        node->setFileName(name);
        node->setPickCode(track->pickCode());
        node->setFileSize(4096);
        return node;
    }
    AFFileNodeList folderOf(const QStringList &names, const QString &folder = QStringLiteral("0"))
    {
        AFFileNodeList list;
        for (const QString &name : names)
            list << addFile(name, folder);
        return list;
    }

    // IDs in playlist order. Comparing them with idsOf checks content and order at once, without
    // depending on whether both sides hold the same objects.
    QStringList playlistIDs() const
    {
        QStringList ids;
        for (const AFAudioInfoPtr &track : engine->playerModel()->playlist())
            ids << track->fileID();
        return ids;
    }
    static QStringList idsOf(const AFFileNodeList &list)
    {
        QStringList ids;
        for (const AFFileNodePtr &node : list)
            ids << node->fileID();
        return ids;
    }
    QString currentID() const
    {
        const AFAudioInfoPtr audio = engine->playerModel()->currentAudio();
        return audio ? audio->fileID() : QString();
    }
    // Checks both the track and the state: while a window changes tracks, the current entry may
    // already be the new one before it plays, and the playing state alone could belong to the old
    // one.
    bool playing(const QString &fileID) const
    {
        return currentID() == fileID && engine->playerModel()->playState() == AFAudioPlayStatePlaying;
    }
    void waitForSidebar(AFAudioPlayerView *view)
    {
        // The sidebar takes its place over time, so this waits until the content starts at 250
        // (shown) or 0 (hidden). The target is read again on each turn. A timeout ends this helper
        // but not the calling test, because a fatal assertion returns from its own function.
        ASSERT_TRUE(tests::spinUntil([&] { return view->mainContentLeading() == (view->sidebarVisible() ? 250 : 0); }));
        // A few more turns of the event loop after the final position, before the caller reads the
        // window's width or clicks in the table.
        tests::spinFor(50ms);
    }

    tests::SourceBundle bundle;
    ListHost host;
    std::shared_ptr<ControllerBackend::State> fake;
};

} // namespace

TEST_F(PlayerControllerTest, OpensTheSecondOfThreeAndShowsWhatTheEngineReports)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")});
    // Only the middle file has music information: a title, an artist and one lyric line at 0.5 s.
    // The window must first show the file name in its title and then take the song's name from the
    // reply.
    standin::musicStandin(service).setTrackInfo(
        folder[1]->fileID(), {QStringLiteral("第二首"), QStringLiteral("歌手"), {}, {}, QStringLiteral("[00:00.50]第一句"), false, 0});
    // The constructor alone does the work checked below: it lists the window with the host, fills
    // the engine's playlist, picks index 1 and starts it. The window is not shown until the end of
    // this test.
    AFAudioPlayerController player(folder[1], folder);
    QWidget *window = player.window();
    EXPECT_EQ(window->size(), QSize(800, 500));
    EXPECT_EQ(host.list, QList<AFPlayerWindowController *>{&player});
    EXPECT_EQ(playlistIDs(), idsOf(folder));
    EXPECT_EQ(engine->playerModel()->currentIndex(), 1);
    EXPECT_EQ(engine->delegate().get() != delegate.get(), true) << "the window took the engine's events";

    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[1]->fileID()); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("音乐播放器 - b.mp3"));
    AFAudioPlayerView *view = player.playerView();
    // The name arrives with a network reply, later than the playing state, so it gets its own
    // wait. The artist below can then be read directly, as it comes in the same record.
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(view, "songNameLabel")->text() == QStringLiteral("第二首"); }));
    EXPECT_EQ(child<QLabel>(view, "songInfoLabel")->text(), QStringLiteral("歌手"));
    EXPECT_EQ(tests::imageOf(view, "playPauseButton"), QStringLiteral("pause"));
    // Scripted values reach the view through the engine's next progress report, hence the wait.
    // 100 s reads as 01:40, and at 1.0 s the lyric line stamped 0.5 s is the current one, index 0.
    fake->position = 1.0;
    fake->length = 100.0;
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(view, "durationLabel")->text() == QStringLiteral("01:40"); }));
    EXPECT_EQ(view->currentLyricIndex(), 0);
    // The listen lists are asked for at set-up (and shown nowhere).
    EXPECT_FALSE(requests(QStringLiteral("/ios/1.0/music/musiclistnew")).isEmpty());
    player.showWindow();
    tests::screenshot(window, QStringLiteral("audio_player_window"));
}

TEST_F(PlayerControllerTest, WhatAWindowPlaysWhenItOpens)
{
    // The text file in the middle must be left out of the playlist, so c.flac is index 2 of the
    // folder but index 1 of what the engine plays.
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3"), QStringLiteral("notes.txt"), QStringLiteral("c.flac")});
    // Held by the drive but not part of the folder above. It serves both as a file missing from
    // its list and as a file opened without a list.
    const AFFileNodePtr elsewhere = addFile(QStringLiteral("z.mp3"));
    // Names without an extension: nothing marks them as audio, so opening one must leave the
    // engine alone.
    const AFFileNodeList spoken = folderOf({QStringLiteral("听书第一集"), QStringLiteral("听书第二集")});
    const QString a = folder[0]->fileID();
    const QString c = folder[2]->fileID();
    const struct {
        const char *name;
        AFFileNodePtr opened;
        AFFileNodeList list;
        // Written as IDs. The two cases with no playlist also have no current track, since the
        // loop leaves them before it reads that field.
        QStringList playlist; // empty: the engine is left as it was
        QString current;
    } cases[] = {
        {"the opened file in its folder", folder[2], folder, {a, c}, c},
        {"a file missing from its list starts the first audio", elsewhere, folder, {a, c}, a},
        {"no list", elsewhere, {}, {elsewhere->fileID()}, elsewhere->fileID()},
        {"no audio names", spoken[0], spoken, {}, {}},
        {"nothing opened", nullptr, folder, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A marker entry put into the engine before the window opens. If it is still the whole
        // playlist afterwards, the constructor did not touch the engine; an empty playlist could
        // not show the difference between untouched and cleared.
        auto sentinel = std::make_shared<AFAudioInfo>();
        sentinel->setFileID(QStringLiteral("sentinel"));
        engine->setPlaylist({sentinel});
        // Taken after the marker is set and just before the window is built, so a difference can
        // come only from the constructor.
        const qint64 stateBefore = engine->playerModel()->playState();
        AFAudioPlayerController player(c.opened, c.list);
        if (c.playlist.isEmpty()) {
            EXPECT_EQ(playlistIDs(), QStringList{QStringLiteral("sentinel")});
            EXPECT_EQ(engine->playerModel()->playState(), stateBefore);
            // With nothing to play the title is the bare window name, without the dash and file
            // name.
            EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("音乐播放器"));
            continue;
        }
        EXPECT_EQ(playlistIDs(), c.playlist);
        ASSERT_TRUE(tests::spinUntil([&] { return playing(c.current); }));
        // Leaves the engine stopped, so the next case cannot find a track of this one still
        // playing.
        engine->stop();
    }
}

TEST_F(PlayerControllerTest, NextAndPreviousWalkTheFolderAndShowTheSidebar)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")});
    const AFFileNodeList single = folderOf({QStringLiteral("solo.mp3")}, QStringLiteral("0"));
    // Both numbers are indexes into the case's own list. With three files, next from 2 gives 0 and
    // previous from 0 gives 2, so the buttons wrap at both ends; 0 to 1 is the plain step.
    const struct {
        const char *name;
        AFFileNodeList list;
        int opened;
        const char *button;
        int expected; // -1: nothing happens
    } cases[] = {
        {"next on the last plays the first", folder, 2, "nextButton", 0},
        {"previous on the first plays the last", folder, 0, "previousButton", 2},
        {"next", folder, 0, "nextButton", 1},
        {"next with one file", single, 0, "nextButton", -1},
        {"previous with one file", single, 0, "previousButton", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AFAudioPlayerController player(c.list[c.opened], c.list);
        AFAudioPlayerView *view = player.playerView();
        player.showWindow();
        // The click has to start from a settled track; otherwise the opening playback could still
        // arrive after it and be taken for its result.
        ASSERT_TRUE(tests::spinUntil([&] { return playing(c.list[c.opened]->fileID()); }));
        child<QPushButton>(view, c.button)->click();
        if (c.expected < 0) {
            // Nothing happening sends no event to wait for, so the test gives a wrong restart or a
            // sidebar 100 ms to appear and then checks that neither did.
            tests::spinFor(100ms);
            EXPECT_TRUE(playing(c.list[c.opened]->fileID()));
            EXPECT_FALSE(view->sidebarVisible());
            EXPECT_EQ(player.window()->width(), 800);
        } else {
            // Read straight after the click: the controller's own file changes at once, while the
            // engine needs further turns to play it.
            EXPECT_EQ(player.fileNode(), c.list[c.expected]);
            ASSERT_TRUE(tests::spinUntil([&] { return playing(c.list[c.expected]->fileID()); }));
            EXPECT_TRUE(view->sidebarVisible());
            waitForSidebar(view);
            // The window grows by the sidebar's width, 800 + 250 = 1050, so the player's content
            // keeps its room. This holds only once the sidebar has settled, which is why the wait
            // comes first.
            EXPECT_EQ(player.window()->width(), 1050);
            EXPECT_EQ(view->currentMusicFile()->fileID(), c.list[c.expected]->fileID());
        }
        // Closing stops the engine and hides this window before the next case builds its own.
        player.window()->close();
    }
}

TEST_F(PlayerControllerTest, ModeCyclesPlayPauseSeeksAndVolume)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    AFAudioPlayerController player(folder[0], folder);
    AFAudioPlayerView *view = player.playerView();
    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[0]->fileID()); }));

    // The modes in the order the button reaches them. The first click gives 1 and the fourth comes
    // back to 0, so the rows depend on one another and cannot be reordered.
    const struct {
        qint64 mode;
        const char *toolTip;
    } modes[] = {{1, "列表循环"}, {2, "随机播放"}, {3, "单曲循环"}, {0, "顺序播放"}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        child<QPushButton>(view, "playModeButton")->click();
        EXPECT_EQ(engine->playerModel()->playMode(), m.mode);
        EXPECT_EQ(child<QPushButton>(view, "playModeButton")->toolTip(), QString::fromUtf8(m.toolTip));
    }

    child<QPushButton>(view, "playPauseButton")->click();
    // No wait is needed: the click goes through the view and controller to the engine in the same
    // call, and the button's image follows in it too.
    EXPECT_EQ(engine->playerModel()->playState(), AFAudioPlayStatePaused);
    EXPECT_EQ(tests::imageOf(view, "playPauseButton"), QStringLiteral("play"));
    child<QPushButton>(view, "playPauseButton")->click();
    EXPECT_TRUE(engine->isPlaying());

    // No seek before the stream knows its length; then the fraction of it.
    view->show();
    // Looked up after the view is shown, since the click position is worked out from the slider's
    // laid-out width.
    auto *slider = child<QSlider>(view, "progressSlider");
    const QPoint quarter(slider->width() / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
    // The scripted length is still unset, so a fraction of the slider has no time to stand for and
    // no seek may reach the back end.
    EXPECT_TRUE(fake->seeks.isEmpty());
    // Set directly before the press, with no turn of the event loop between. The controller
    // therefore has to work from the player's length at the moment of the click, not from an
    // earlier report.
    fake->length = 200.0;
    QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
    ASSERT_FALSE(fake->seeks.isEmpty());
    // A quarter of 200 s is 50 s. The tolerance of 6 s is 3 percent of the length and absorbs the
    // slider's rounding from pixels to a value.
    EXPECT_NEAR(fake->seeks.first(), 50.0, 6.0);

    child<QSlider>(view, "volumeSlider")->setValue(40);
    // The slider counts to 100 and the back end to 1, so 40 arrives as 0.4.
    EXPECT_FLOAT_EQ(fake->volumeLevel, 0.4f);
}

TEST_F(PlayerControllerTest, TheSidebarPlaysChoicesAndFillingItRestartsNothing)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")});
    AFAudioPlayerController player(folder[0], folder);
    AFAudioPlayerView *view = player.playerView();
    player.showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[0]->fileID()); }));
    // The fake notes a source for each stream it is given. An unchanged count later proves that
    // the current track was not opened again, which the playing state alone could not show.
    const qsizetype streams = fake->sources.size();

    child<QPushButton>(view, "playlistButton")->click(); // the controller fills and shows it
    ASSERT_TRUE(view->sidebarVisible());
    waitForSidebar(view);
    auto *table = child<QTableWidget>(view, "sidebarTableView");
    EXPECT_EQ(table->rowCount(), 3);
    // Filling the table selects the current file's row, and a selection is also how a user picks a
    // track. The pause gives a restart caused that way time to show.
    tests::spinFor(200ms);
    EXPECT_EQ(fake->sources.size(), streams) << "showing the current file does not start it again";
    EXPECT_TRUE(playing(folder[0]->fileID()));

    // Row 2 is the third file. The click goes to the viewport because a Qt item view receives its
    // mouse events there, and visualRect gives viewport coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 0)).center());
    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[2]->fileID()); }));
    EXPECT_EQ(player.fileNode(), folder[2]);
    EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("音乐播放器 - c.mp3"));

    // An entry the engine's playlist does not hold changes nothing.
    view->musicListViewDidSelectFileInfo(nullptr, tests::entry(QStringLiteral("elsewhere"), QStringLiteral("x.mp3")));
    // Again there is no event to wait for, so time is given for a wrong change before the track
    // and the controller's file are checked.
    tests::spinFor(100ms);
    EXPECT_TRUE(playing(folder[2]->fileID()));
    EXPECT_EQ(player.fileNode(), folder[2]);
}

TEST_F(PlayerControllerTest, ClosingStopsEveryWindowAndShowingAgainRelists)
{
    const AFFileNodeList first = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    const AFFileNodeList second = folderOf({QStringLiteral("x.mp3")});
    AFAudioPlayerController drive(first[0], first);
    // The second controller takes over the one shared engine, so its x.mp3 is what plays, although
    // the first window was built earlier and is still listed.
    AFAudioPlayerController listen(second[0], second);
    ASSERT_EQ(host.list.size(), 2);
    drive.showWindow();
    listen.showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return playing(second[0]->fileID()); }));
    EXPECT_TRUE(drive.isPlaying()) << "both drive the one engine";

    // Closing one window stops the shared engine, so the other one reports that it is not playing
    // as well. Only the closed window leaves the host's list; the other stays open and listed.
    drive.window()->close();
    EXPECT_EQ(engine->playerModel()->playState(), AFAudioPlayStateStopped);
    EXPECT_FALSE(listen.isPlaying());
    EXPECT_EQ(host.list, QList<AFPlayerWindowController *>{&listen});

    // Reused for a file of another folder and shown again: listed again, the new file plays.
    drive.updateFileNode(first[1], first);
    // The controller outlives its closed window and can be shown again. It is added at the end of
    // the list, behind the window that stayed, which the next check relies on.
    drive.showPlayer();
    EXPECT_EQ(host.list, (QList<AFPlayerWindowController *>{&listen, &drive}));
    EXPECT_TRUE(drive.window()->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return playing(first[1]->fileID()); }));
    EXPECT_EQ(drive.window()->windowTitle(), QStringLiteral("音乐播放器 - b.mp3"));
    drive.showPlayer(); // already listed: once
    EXPECT_EQ(host.list.size(), 2);
}

TEST_F(PlayerControllerTest, AWindowShownAgainEndsInFrontOfTheOneItWasOpenedFrom)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3")});
    AFAudioPlayerController player(folder[0], folder);
    QWidget *window = player.window();
    QWidget drive; // the window the file is opened from
    drive.resize(400, 300);
    drive.show();
    player.showWindow();
    // The player must really have been in front once; only then do minimizing it and activating
    // the other window set up the case being tested.
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == window; }));
    window->showMinimized();
    drive.activateWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == &drive; }));

    // Shown again from the drive window, which takes the front once more in the same turn (the
    // second press of a double-click): the player ends in front, restored.
    player.showWindow();
    // These two calls come after showWindow in the same turn and would undo an activation made
    // only inside it. The player must therefore also come forward in a later turn, which the wait
    // below gives it.
    drive.raise();
    drive.activateWindow();
    EXPECT_TRUE(tests::spinUntil([&] { return QApplication::activeWindow() == window; }, 2s));
    // Being the active window is not enough: the earlier minimizing must have been undone too.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PlayerControllerTest, ReuseRefreshesOnlyAVisibleSidebar)
{
    const AFFileNodeList first = folderOf({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    const AFFileNodeList other = folderOf({QStringLiteral("x.mp3"), QStringLiteral("y.mp3"), QStringLiteral("z.mp3")});
    AFAudioPlayerController player(first[0], first);
    AFAudioPlayerView *view = player.playerView();
    player.showWindow();
    child<QPushButton>(view, "playlistButton")->click();
    waitForSidebar(view);
    auto *table = child<QTableWidget>(view, "sidebarTableView");
    ASSERT_EQ(table->rowCount(), 2);

    // The sidebar is open, so the table is refilled within this call: from two rows to three, with
    // y.mp3 as the current file. That is why the row count is read without a wait.
    player.updateFileNode(other[1], other);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(view->currentMusicFile()->fileID(), other[1]->fileID());
    ASSERT_TRUE(tests::spinUntil([&] { return playing(other[1]->fileID()); }));

    // Hidden: the next reuse leaves the old entries, and choosing one of them does nothing.
    child<QPushButton>(view, "playlistButton")->click();
    waitForSidebar(view);
    // Reused while the sidebar is hidden: the engine gets the two files a and b, but the table
    // keeps the three rows of the earlier folder.
    player.updateFileNode(first[1], first);
    ASSERT_TRUE(tests::spinUntil([&] { return playing(first[1]->fileID()); }));
    child<QPushButton>(view, "playlistButton")->click();
    waitForSidebar(view);
    // Three rows, although the folder now playing has two files: opening the sidebar again with
    // this button did not refill it.
    EXPECT_EQ(table->rowCount(), 3);
    // Row 2 is z.mp3 of the earlier folder. The engine's playlist no longer holds it, so the
    // choice is dropped and b.mp3 plays on.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 0)).center());
    tests::spinFor(100ms);
    EXPECT_TRUE(playing(first[1]->fileID()));
}

TEST_F(PlayerControllerTest, AWindowShownAgainFollowsTheEngineThatAnotherWindowBound)
{
    // The listen road's window, made for one list and closed.
    const AFFileNodeList first = folderOf({QStringLiteral("甲.mp3"), QStringLiteral("乙.mp3")});
    AFAudioPlayerController listen(first[0], first);
    ASSERT_TRUE(tests::spinUntil([&] { return playing(first[0]->fileID()); }));
    // Closed but not destroyed: the controller stays alive and is shown again further down, after
    // another window has used the engine.
    listen.window()->close();

    // The drive's window binds the engine, and its speed, volume and mode are changed there.
    const AFFileNodeList folder = folderOf({QStringLiteral("a.mp3")});
    AFAudioPlayerController drive(folder[0], folder);
    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[0]->fileID()); }));
    AFAudioPlayerView *driveView = drive.playerView();
    auto *driveSpeed = child<QComboBox>(driveView, "speedButton");
    const int twice = driveSpeed->findText(QStringLiteral("2.0x"));
    driveSpeed->setCurrentIndex(twice);
    // In Qt, activated is sent for a user's choice and not by setCurrentIndex, so the test sends
    // it itself after setting the index.
    emit driveSpeed->activated(twice);
    child<QSlider>(driveView, "volumeSlider")->setValue(40);
    // One click, from the starting mode to list loop. Together with the speed and volume above,
    // the engine now differs in three settings from what the closed window last showed.
    child<QPushButton>(driveView, "playModeButton")->click();
    ASSERT_EQ(engine->playerModel()->playMode(), AFAudioPlayModeListLoop);
    drive.window()->close();

    // The listen road plays two other tracks (the drive's window still hears the engine), is paused
    // half-way, and shows its kept window again.
    const AFFileNodeList later = folderOf({QStringLiteral("提示音.wav"), QStringLiteral("铃声.mp3")});
    engine->clearPlaylist();
    // Goes to the engine directly and past both controllers, so neither window has been told of
    // these two files through updateFileNode.
    engine->setPlaylist(AFAudioPlayerRecords::convertFileNodesToAudioInfos(later));
    engine->playAudioAtIndex(0);
    ASSERT_TRUE(tests::spinUntil([&] { return playing(later[0]->fileID()); }));
    fake->position = 30.0;
    fake->length = 60.0;
    // Waits on the engine's model and not on a label, because the window to be checked is still
    // closed. The time must be in the model before the pause.
    ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->currentTime() == 30.0; }));
    engine->pause();
    // No file is handed over here, so the window has to take the title, times, speed, volume and
    // mode from the engine. The checks follow without a wait, which means all of it is in place
    // when the call returns.
    listen.showPlayer();

    AFAudioPlayerView *view = listen.playerView();
    EXPECT_EQ(listen.window()->windowTitle(), QStringLiteral("音乐播放器 - 提示音.wav"));
    EXPECT_TRUE(child<QLabel>(view, "songNameLabel")->text().startsWith(QStringLiteral("提示音")));
    EXPECT_EQ(tests::imageOf(view, "playPauseButton"), QStringLiteral("play")) << "paused";
    EXPECT_EQ(child<QLabel>(view, "currentTimeLabel")->text(), QStringLiteral("00:30"));
    EXPECT_EQ(child<QLabel>(view, "durationLabel")->text(), QStringLiteral("01:00"));
    EXPECT_EQ(child<QComboBox>(view, "speedButton")->currentText(), QStringLiteral("2.0x"));
    EXPECT_EQ(child<QSlider>(view, "volumeSlider")->value(), 40);
    EXPECT_EQ(child<QPushButton>(view, "playModeButton")->toolTip(), QStringLiteral("列表循环"));
    // Filling the speed box and the volume slider could set off their change signals and overwrite
    // the engine with the window's old values. The engine must still hold 2.0 and 0.4 afterwards.
    EXPECT_FLOAT_EQ(engine->playerModel()->playbackRate(), 2.0f) << "showing sends nothing back";
    EXPECT_FLOAT_EQ(engine->playerModel()->volume(), 0.4f);

    // What the engine does from now on shows in this window.
    child<QPushButton>(view, "playPauseButton")->click();
    EXPECT_EQ(tests::imageOf(view, "playPauseButton"), QStringLiteral("pause"));
    fake->position = 45.0;
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(view, "currentTimeLabel")->text() == QStringLiteral("00:45"); }));

    // Next walks the list the engine plays, not the one the window was made with.
    child<QPushButton>(view, "nextButton")->click();
    // The window was made with two other files. Next goes from index 0 to 1 of the list the engine
    // holds, and that list must stay as it is.
    ASSERT_TRUE(tests::spinUntil([&] { return playing(later[1]->fileID()); }));
    EXPECT_EQ(playlistIDs(), idsOf(later));
    EXPECT_EQ(listen.window()->windowTitle(), QStringLiteral("音乐播放器 - 铃声.mp3"));
    EXPECT_EQ(view->currentMusicFile()->fileID(), later[1]->fileID());
}

TEST_F(PlayerControllerTest, ATrackThatCannotBePlayedShowsSoWithItsOwnTimes)
{
    const AFFileNodeList folder = folderOf({QStringLiteral("乙 长音.mp3"), QStringLiteral("坏的 歌曲.mp3")});
    AFAudioPlayerController player(folder[0], folder);
    AFAudioPlayerView *view = player.playerView();
    player.showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return playing(folder[0]->fileID()); }));
    // Puts 00:07 and 01:00 on the labels, so that a time carried over from this track into the
    // failed one would be seen.
    fake->position = 7.0;
    fake->length = 60.0;
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(view, "durationLabel")->text() == QStringLiteral("01:00"); }));
    ASSERT_EQ(child<QLabel>(view, "currentTimeLabel")->text(), QStringLiteral("00:07"));

    // The next file's stream has no length and fails.
    fake->length.reset();
    const qsizetype streams = fake->sources.size();
    child<QPushButton>(view, "nextButton")->click();
    // Waits for a new source as well as for the new track to play, so the failure below hits the
    // second stream and not the first.
    ASSERT_TRUE(tests::spinUntil([&] { return fake->sources.size() > streams && playing(folder[1]->fileID()); }));
    // The error and the status are stored before the event is sent, so a handler that looks at the
    // back end during the event finds the failure already there.
    fake->playerError = platform::Error(QStringLiteral("QMediaPlayer"), 1, QStringLiteral("Could not determine type of stream."));
    fake->status = AFAudioPlaybackBackend::Status::Failed;
    fake->events.statusChanged(AFAudioPlaybackBackend::Status::Failed);
    tests::spinFor(300ms); // the track's music information may still come in

    auto *lyrics = child<QTextEdit>(view, "lyricsTextView");
    EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("音乐播放器 - 坏的 歌曲.mp3"));
    EXPECT_EQ(tests::imageOf(view, "playPauseButton"), QStringLiteral("play"));
    EXPECT_FALSE(child<AFCoverImageView>(view, "coverImageView")->rotation().hasAnimation()) << "the cover stands still";
    EXPECT_EQ(child<QLabel>(view, "currentTimeLabel")->text(), QStringLiteral("00:00"));
    // An unknown length shows as dashes, while the elapsed time goes back to zero. The 01:00 of
    // the track before must not remain.
    EXPECT_EQ(child<QLabel>(view, "durationLabel")->text(), QStringLiteral("--:--"));
    EXPECT_EQ(child<QSlider>(view, "progressSlider")->value(), 0);
    // The notice takes the place of the lyrics, and a late music information reply must not
    // replace it. That is why this is read after the 300 ms.
    EXPECT_EQ(lyrics->toPlainText(), QStringLiteral("音频无法播放"));
    EXPECT_FALSE(player.isPlaying());
}

// ---- the real media module ---------------------------------------------------------------------

TEST_F(PlayerControllerTest, EndToEndOnTheMediaModuleWithAForeignCover)
{
    AFMediaTestSeams::resetSharedState(); // the real back end again
    // Fetched again after the reset, so that the checks below read the manager the controller is
    // going to use.
    engine = AFAudioPlayerManager::sharedManager();
    standin::ImageServer images;
    ASSERT_TRUE(images.start());
    const QByteArray tone = standin::makeAudioTone(QStringLiteral("mp3"), 1300); // about 30 s
    ASSERT_FALSE(tone.isEmpty()) << "gst-launch-1.0 (scripts/install-deps.sh)";
    const AFAudioInfoPtr track = addTrack(QStringLiteral("真.mp3"), tone);
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(track->fileID());
    node->setFileName(track->fileName());
    node->setPickCode(track->pickCode());
    standin::musicStandin(service).setTrackInfo(
        track->fileID(), {QStringLiteral("真的歌"), {}, QStringLiteral("专辑"), images.url(QStringLiteral("/images/real.png")).toString(),
                          {}, false, 0});

    AFAudioPlayerController player(node, {node});
    AFAudioPlayerView *view = player.playerView();
    // The picture shown without a cover, kept for comparison: the wait further down ends when the
    // view's image differs from it.
    const QImage placeholder = AFAudioPlayerView::defaultCoverImage();
    // The first progress report with the stream's length.
    QLabel *duration = child<QLabel>(view, "durationLabel");
    // These three texts are not the length of the tone: 05:15 would be 315 s, and the tone lasts
    // about 30 s. Anything else must come from the stream. The long limit allows for loading and
    // decoding with the real player.
    ASSERT_TRUE(tests::spinUntil([&] {
        return duration->text() != QStringLiteral("05:15") && duration->text() != QStringLiteral("00:00")
               && duration->text() != QStringLiteral("--:--");
    }, 30s))
        << engine->playerModel()->playState();
    ASSERT_TRUE(engine->player() && engine->player()->duration());
    EXPECT_NEAR(*engine->player()->duration(), 30.2, 1.0);
    // The label must match the player's own length put through the view's formatter, so a tone
    // slightly longer or shorter than 30 s does not upset the check.
    EXPECT_EQ(duration->text(), AFAudioPlayerView::formatTime(*engine->player()->duration()));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(child<QLabel>(view, "songNameLabel")->text(), QStringLiteral("真的歌"));
    EXPECT_EQ(child<QLabel>(view, "songInfoLabel")->text(), QStringLiteral("专辑"));
    auto *cover = child<AFCoverImageView>(view, "coverImageView");
    // The cover is loaded separately from the sound and may come later, so it gets its own wait.
    ASSERT_TRUE(tests::spinUntil([&] { return cover->image() != placeholder; }));
    EXPECT_TRUE(cover->rotation().hasAnimation()) << "turning while it plays";
    // Exactly one request for the cover. The check is fatal because the next line reads the first
    // entry of the list.
    ASSERT_EQ(images.requests().size(), 1);
    EXPECT_TRUE(images.requests().first().header(QStringLiteral("Cookie")).isEmpty()) << "no login cookie to a foreign host";
    player.window()->close();
    EXPECT_FALSE(engine->isPlaying());
}
