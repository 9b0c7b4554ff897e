// The audio player view on its own (offscreen): what the controls show and send, the track
// display, progress and dragging, lyrics highlighting and scrolling, the cover's turn on a clock
// and its loading, the sidebar and the music list.
#include "menu_list_support.h"
#include "player_view_support.h"

#include "media/windows/AFCoverImageView.h"
#include "media/windows/AFMusicListView.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tools/standin/image_server.h"
#include "ui/AFImageCacheManager.h"

#include "platform/ui/colors.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace std::chrono_literals;
using tests::child;
using tests::imageOf;
using PlayerViewTest = tests::PlayerViewTest;

} // namespace

// Before the first track the view shows fixed sample texts, not the texts for "no track"; those
// appear once updateWithAudioInfo has been called with null.
TEST_F(PlayerViewTest, StartsWithItsPlaceholdersAndControls)
{
    EXPECT_EQ(text("songInfoLabel"), QStringLiteral("44.1KHz | 16bits | 256kbps"));
    EXPECT_EQ(text("currentTimeLabel"), QStringLiteral("00:15"));
    EXPECT_EQ(text("durationLabel"), QStringLiteral("05:15"));
    EXPECT_FALSE(text("songNameLabel").isEmpty());
    EXPECT_FALSE(lyrics()->toPlainText().isEmpty());
    EXPECT_EQ(child<QComboBox>(view.get(), "speedButton")->currentText(), QStringLiteral("1.0x"));
    EXPECT_EQ(child<QSlider>(view.get(), "volumeSlider")->value(), 100);
    EXPECT_EQ(child<QPushButton>(view.get(), "playModeButton")->toolTip(), QStringLiteral("播放模式"));
    const struct {
        const char *button, *toolTip, *image;
    } buttons[] = {{"playlistButton", "音乐列表", "playlist"}, {"previousButton", "上一曲", "previous"},
                   {"playPauseButton", "播放", "play"},       {"nextButton", "下一曲", "next"},
                   {"minimizeButton", "缩小", "minimize"},     {"volumeButton", "", "volume"}};
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.button);
        auto *button = child<QPushButton>(view.get(), b.button);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.toolTip));
        EXPECT_EQ(imageOf(view.get(), b.button), QString::fromUtf8(b.image));
        EXPECT_FALSE(button->icon().isNull()) << "drawn for the window";
    }
    // The geometry of the bands at 800 × 500 with the sidebar hidden.
    EXPECT_EQ(child(view.get(), "topContentView")->geometry(), QRect(20, 20, 760, 300));
    EXPECT_EQ(child(view.get(), "middleControlView")->geometry(), QRect(20, 340, 760, 40));
    EXPECT_EQ(child(view.get(), "bottomControlView")->geometry(), QRect(20, 400, 760, 60));
    EXPECT_EQ(cover->geometry(), QRect(50, 20, 200, 200));
    EXPECT_EQ(child(view.get(), "lyricsView")->geometry(), QRect(340, 0, 420, 300));
    EXPECT_EQ(child(view.get(), "playPauseButton")->geometry(), QRect(355, 5, 50, 50));
    EXPECT_FALSE(child(view.get(), "sidebarView")->isVisible());
}

TEST_F(PlayerViewTest, PlayStatesSetTheButtonAndTheCoverTurn)
{
    // Three separate things are followed: the wish to rotate, the existence of a turn and its
    // being paused. After state 3 the wish from state 1 remains although the turn is gone; a cover
    // that arrives later relies on this to start turning. The unknown state 9 leaves everything as
    // state 1 set it.
    const struct {
        qint64 before, state;
        const char *image, *toolTip;
        bool rotate, turning, paused;
    } cases[] = {
        {1, 0, "play", "播放", false, false, false},
        {0, 1, "pause", "暂停", true, true, false},
        {1, 2, "play", "播放", false, true, true},
        {1, 3, "pause", "暂停", true, false, false}, // loading: button kept, cover upright
        {1, 4, "play", "播放", false, false, false}, // failed: shown as stopped
        {1, 9, "pause", "暂停", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        // Going through 0 first removes the turn left by the case before, so each result depends
        // on the two states of its own row.
        view->updatePlayState(0);
        view->updatePlayState(c.before);
        view->updatePlayState(c.state);
        EXPECT_EQ(view->currentState(), c.state);
        EXPECT_EQ(imageOf(view.get(), "playPauseButton"), QString::fromUtf8(c.image));
        EXPECT_EQ(child<QPushButton>(view.get(), "playPauseButton")->toolTip(), QString::fromUtf8(c.toolTip));
        EXPECT_EQ(view->shouldRotate(), c.rotate);
        EXPECT_EQ(cover->rotation().hasAnimation(), c.turning);
        EXPECT_EQ(cover->rotation().isPaused(), c.paused);
        // Frames are drawn only during a running turn. A paused one keeps its angle but must not
        // go on repainting.
        EXPECT_EQ(cover->isAnimatingFrames(), c.turning && !c.paused);
    }
}

TEST_F(PlayerViewTest, PlayModesShowInTheToolTip)
{
    // The view keeps the number it was given, also an unknown 7, and only the tool tip falls back
    // to the random mode's text.
    const struct {
        qint64 mode;
        const char *toolTip;
    } cases[] = {{0, "顺序播放"}, {1, "列表循环"}, {2, "随机播放"}, {3, "单曲循环"}, {7, "随机播放"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        view->updatePlayMode(c.mode);
        EXPECT_EQ(view->currentMode(), c.mode);
        EXPECT_EQ(child<QPushButton>(view.get(), "playModeButton")->toolTip(), QString::fromUtf8(c.toolTip));
    }
}

TEST_F(PlayerViewTest, TrackDisplayAndNoTrack)
{
    // The track has no title set, so the name label falls back to the file name. Without lyrics
    // the text area reads "暂无歌词", while with no track at all it is empty.
    auto audio = track(QStringLiteral("a.mp3"));
    audio->setArtist(QStringLiteral("歌手"));
    audio->setAlbum(QStringLiteral("专辑"));
    view->updateWithAudioInfo(audio);
    EXPECT_EQ(text("songNameLabel"), QStringLiteral("a.mp3"));
    EXPECT_EQ(text("songInfoLabel"), QStringLiteral("歌手 - 专辑"));
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("暂无歌词"));
    EXPECT_EQ(cover->image(), AFAudioPlayerView::defaultCoverImage());

    // A track with a picture of its own shows it.
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    // The same record is changed and passed again, so the view has to read it anew and may not
    // skip a track that it already shows.
    audio->setCoverImage(picture);
    view->updateWithAudioInfo(audio);
    EXPECT_EQ(cover->image(), picture);

    // The cover is set turning first, so that the check at the end proves that losing the track
    // stops it.
    view->updatePlayState(1);
    view->updateWithAudioInfo(nullptr);
    EXPECT_EQ(text("songNameLabel"), QStringLiteral("未播放"));
    EXPECT_EQ(text("songInfoLabel"), QStringLiteral("--"));
    EXPECT_TRUE(lyrics()->toPlainText().isEmpty());
    EXPECT_EQ(cover->image(), AFAudioPlayerView::defaultCoverImage());
    EXPECT_FALSE(cover->rotation().hasAnimation());
}

TEST_F(PlayerViewTest, AnotherTrackStartsTheProgressBandAgain)
{
    auto *slider = child<QSlider>(view.get(), "progressSlider");
    // A duration of 0 stands for a length not yet known, which the band shows as "--:--" rather
    // than as "00:00".
    const auto file = [this](const QString &id, const QString &name, double duration = 0) {
        auto audio = track(name);
        audio->setFileID(id);
        audio->setDuration(duration);
        return audio;
    };
    const AFAudioInfoPtr shown = file(QStringLiteral("1"), QStringLiteral("a.mp3"));
    // The identifier decides whether progress is kept. The slider runs to 1000, so 7 of 60 s is
    // 116.7, rounded to 117. Another object with the same identifier keeps that position; an empty
    // identifier counts as another file. A known length of 90 s shows at once as "01:30", with the
    // slider at 0.
    const struct {
        const char *name;
        AFAudioInfoPtr next;
        const char *elapsed, *duration;
        int slider;
    } cases[] = {
        {"the same record again (its music information)", shown, "00:07", "01:00", 117},
        {"another record of the same file (the window's own)", file(QStringLiteral("1"), QStringLiteral("a.mp3")), "00:07", "01:00", 117},
        {"another file", file(QStringLiteral("2"), QStringLiteral("b.mp3")), "00:00", "--:--", 0},
        {"another file whose length is known", file(QStringLiteral("3"), QStringLiteral("c.mp3"), 90), "00:00", "01:30", 0},
        {"another file without identifier", file(QString(), QStringLiteral("d.mp3")), "00:00", "--:--", 0},
        {"no track", nullptr, "00:00", "--:--", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is first brought to the same position of 7 s out of 60, whatever the case
        // before left in the band.
        view->updateWithAudioInfo(shown);
        view->updateProgress(7, 60);
        view->updateWithAudioInfo(c.next);
        EXPECT_EQ(text("currentTimeLabel"), QString::fromUtf8(c.elapsed));
        EXPECT_EQ(text("durationLabel"), QString::fromUtf8(c.duration));
        EXPECT_EQ(slider->value(), c.slider);
    }
    EXPECT_TRUE(delegate->events.isEmpty()) << "starting the band again seeks nothing";
}

TEST_F(PlayerViewTest, AFailureTakesTheLyricsPlaceUntilTheTrackStartsAgain)
{
    auto *slider = child<QSlider>(view.get(), "progressSlider");
    auto broken = track(QStringLiteral("坏的 歌曲.mp3"), QStringLiteral("[00:01.00]第一句"));
    broken->setFileID(QStringLiteral("9"));
    view->updateWithAudioInfo(broken);
    view->updatePlayState(1);
    view->updateProgress(7, 60); // the track before still reports until the new one replaces it

    // The message replaces the lyrics and also takes back the progress just shown. Otherwise the
    // position of the earlier track would stand beside the failure of this one.
    view->showPlaybackError(QStringLiteral("音频无法播放"));
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("音频无法播放"));
    EXPECT_TRUE(lyrics()->toHtml().contains(QStringLiteral("#ff3b30"))) << lyrics()->toHtml().toStdString();
    EXPECT_EQ(text("currentTimeLabel"), QStringLiteral("00:00"));
    EXPECT_EQ(text("durationLabel"), QStringLiteral("--:--"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(view->playbackError(), QStringLiteral("音频无法播放"));

    // The track's music information arriving late keeps the message.
    view->updateWithAudioInfo(broken);
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("音频无法播放"));

    // Started again: its lyrics come back.
    view->updatePlayState(3);
    view->updateWithAudioInfo(broken);
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("第一句"));
    EXPECT_TRUE(view->playbackError().isEmpty());

    // Another track drops the message too.
    view->showPlaybackError(QStringLiteral("获取播放地址失败"));
    // There is no change of state this time; the new identifier alone ends the message. The new
    // track has no lyrics, hence the text for none.
    auto next = track(QStringLiteral("b.mp3"));
    next->setFileID(QStringLiteral("10"));
    view->updateWithAudioInfo(next);
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("暂无歌词"));
    EXPECT_TRUE(delegate->events.isEmpty());
}

TEST_F(PlayerViewTest, VolumeAndSpeedFollowTheEngineWithoutBeingSentBack)
{
    auto *volume = child<QSlider>(view.get(), "volumeSlider");
    const struct {
        float volume;
        int value;
        const char *image;
    } volumes[] = {{0.0f, 0, "muted"}, {0.4f, 40, "volume"}, {1.0f, 100, "volume"}};
    for (const auto &v : volumes) {
        SCOPED_TRACE(v.volume);
        // A Qt slider signals a change of value made by code as well as one made by hand, so the
        // view has to keep the engine's updates apart from the user's or they would be sent
        // straight back.
        view->updateVolume(v.volume);
        EXPECT_EQ(volume->value(), v.value);
        EXPECT_EQ(imageOf(view.get(), "volumeButton"), QString::fromUtf8(v.image));
    }
    auto *speed = child<QComboBox>(view.get(), "speedButton");
    // The rates are out of the list's order and each differs from the one before, beginning away
    // from the initial 1.0x, so a step that did nothing would leave the wrong title.
    const struct {
        float rate;
        const char *title;
    } rates[] = {{2.0f, "2.0x"}, {1.25f, "1.25x"}, {0.5f, "0.5x"}, {1.0f, "1.0x"}, {0.75f, "0.75x"}};
    for (const auto &r : rates) {
        SCOPED_TRACE(r.title);
        view->updatePlaybackRate(r.rate);
        EXPECT_EQ(speed->currentText(), QString::fromUtf8(r.title));
    }
    EXPECT_TRUE(delegate->events.isEmpty()) << "what the engine has is not sent to it again";
}

TEST_F(PlayerViewTest, ProgressMovesTheSliderUnlessUnknownOrDragged)
{
    auto *slider = child<QSlider>(view.get(), "progressSlider");
    view->show();
    view->updateProgress(5, 10);
    // The slider's range is 0 to 1000, so 5 of 10 s is 500.
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(text("currentTimeLabel"), QStringLiteral("00:05"));
    EXPECT_EQ(text("durationLabel"), QStringLiteral("00:10"));

    view->updateProgress(7, 0); // no duration: the labels only
    // A zero duration allows no share to be worked out, so the knob stays where it was. The
    // elapsed time still has to move on, as the lyrics follow it.
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(text("currentTimeLabel"), QStringLiteral("00:07"));
    EXPECT_EQ(text("durationLabel"), QStringLiteral("00:00"));
    EXPECT_DOUBLE_EQ(view->currentPlayTime(), 7);
    EXPECT_TRUE(delegate->events.isEmpty()) << "showing progress sends no seek";

    // A drag: the press jumps the knob and seeks; progress leaves the slider alone meanwhile; the
    // release seeks once more to where the knob is.
    const QPoint quarter(slider->width() / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
    EXPECT_TRUE(view->isSliderDragging());
    ASSERT_EQ(delegate->events.size(), 1);
    // Takes the value actually reached; the later checks compare with this and not with an assumed
    // 250.
    const int dragged = slider->value();
    EXPECT_NEAR(dragged, 250, 30);
    // Without the hold during a drag, this report would pull the knob to 900 under the user's
    // hand. The label changes all the same.
    view->updateProgress(9, 10);
    EXPECT_EQ(slider->value(), dragged);
    EXPECT_EQ(text("currentTimeLabel"), QStringLiteral("00:09"));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
    EXPECT_FALSE(view->isSliderDragging());
    // The request carries the share of the whole, not seconds: a knob at 250 gives "seek 0.250".
    // The release is at the same point as the press, so both events have the same text.
    const QString seek = QStringLiteral("seek %1").arg(dragged / 1000.0, 0, 'f', 3);
    EXPECT_EQ(delegate->events, (QStringList{seek, seek}));
    // The same report that was ignored during the drag now moves the knob, 9 of 10 s being 900.
    view->updateProgress(9, 10);
    EXPECT_EQ(slider->value(), 900);
}

TEST_F(PlayerViewTest, TheSpeedListShowsEveryTitleWhole)
{
    view->show();
    // The list is opened from the speed button, so the window has to be on the screen before it is
    // asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto *speed = child<QComboBox>(view.get(), "speedButton");
    ASSERT_TRUE(tests::openMenuList(speed));
    tests::expectEveryTitleWhole(speed);
    EXPECT_GE(tests::rowContrast(speed, 0), 128) << "white titles on a dark list";
    // The open list is a window of its own and is closed here so that it does not stay up after
    // the checks.
    speed->hidePopup();
}

TEST_F(PlayerViewTest, VolumeSpeedAndButtonsSendTheirRequests)
{
    auto *volume = child<QSlider>(view.get(), "volumeSlider");
    // The volume is sent as a share, 40 of 100 being 0.40. Each value differs from the one before,
    // the first from the initial 100; a slider set to the value it already has would send no
    // signal and the event would be missing.
    const struct {
        int value;
        const char *image, *event;
    } volumes[] = {{0, "muted", "volume 0.00"}, {40, "volume", "volume 0.40"}, {100, "volume", "volume 1.00"}};
    for (const auto &v : volumes) {
        SCOPED_TRACE(v.value);
        delegate->events.clear();
        volume->setValue(v.value);
        EXPECT_EQ(imageOf(view.get(), "volumeButton"), QString::fromUtf8(v.image));
        EXPECT_EQ(delegate->events, QStringList{QString::fromUtf8(v.event)});
    }

    auto *speed = child<QComboBox>(view.get(), "speedButton");
    const struct {
        const char *title, *event;
    } speeds[] = {{"1.0x", "rate 1.00"}, {"2.0x", "rate 2.00"}, {"0.75x", "rate 0.75"}};
    for (const auto &s : speeds) {
        SCOPED_TRACE(s.title);
        delegate->events.clear();
        const int index = speed->findText(QString::fromUtf8(s.title));
        // Setting the index shows the title but does not emit activated, which Qt keeps for a
        // choice by the user, so the test emits it by hand. The first title, 1.0x, is already
        // current and is still expected to send its rate.
        speed->setCurrentIndex(index);
        emit speed->activated(index);
        EXPECT_EQ(delegate->events, QStringList{QString::fromUtf8(s.event)});
    }

    delegate->events.clear();
    // No list has been given to the view, so the playlist button ends in a request here instead of
    // opening the sidebar.
    for (const char *button : {"playPauseButton", "nextButton", "previousButton", "playModeButton", "playlistButton"})
        child<QPushButton>(view.get(), button)->click();
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("playPause"), QStringLiteral("next"), QStringLiteral("previous"),
                                             QStringLiteral("mode"), QStringLiteral("playlist")}));

    // isVisible is true only when the parents are shown too, so the view has to be shown before
    // the volume button's effect can be seen.
    view->show();
    ASSERT_TRUE(volume->isVisible());
    child<QPushButton>(view.get(), "volumeButton")->click();
    EXPECT_FALSE(volume->isVisible());
    child<QPushButton>(view.get(), "volumeButton")->click();
    EXPECT_TRUE(volume->isVisible());
}

// ---- lyrics ------------------------------------------------------------------------------------

TEST_F(PlayerViewTest, LyricsHighlightTheCurrentLineOnlyWhenItChanges)
{
    view->updateWithAudioInfo(track(QStringLiteral("a.mp3"),
                                    QStringLiteral("[ti:晴天]\n[ar:周]\n[00:01]第一句\n[00:05]第二句\n未定时的行\n[00:08][x:y]")));
    // Six lines but five paragraphs: the two tags at 0 and 1, the untimed line at 2, the two sung
    // lines at 3 and 4, and the line at 8 s, emptied by its tag, at 5 without a paragraph.
    ASSERT_EQ(view->parsedLyricLines().size(), 6);
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("晴天\n演唱：周\n未定时的行\n第一句\n第二句"));

    // Looks up the paragraph by its text and returns the pixel size of its first piece, the value
    // that sets the current line apart. A text that is not shown gives -1, which matches neither
    // size.
    const auto currentSize = [this](const QString &line) {
        for (QTextBlock block = lyrics()->document()->begin(); block.isValid(); block = block.next())
            if (block.text() == line)
                return block.begin().fragment().charFormat().property(QTextFormat::FontPixelSize).toInt();
        return -1;
    };
    const struct {
        double time;
        qint64 index;
        const char *large;
    } cases[] = {{0.5, -1, nullptr}, {1, 3, "第一句"}, {4, 3, "第一句"}, {6, 4, "第二句"}, {8.5, 5, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        view->updateProgress(c.time, 100);
        EXPECT_EQ(view->currentLyricIndex(), c.index);
        // The untimed line is checked as well: it must stay at 16 throughout, since it cannot
        // become current.
        for (const QString &line : {QStringLiteral("第一句"), QStringLiteral("第二句"), QStringLiteral("未定时的行")})
            EXPECT_EQ(currentSize(line), c.large && line == QString::fromUtf8(c.large) ? 18 : 16) << line.toStdString();
    }

    // A new track clears them; empty lyrics read "暂无歌词".
    view->updateWithAudioInfo(track(QStringLiteral("b.mp3")));
    EXPECT_TRUE(view->parsedLyricLines().isEmpty());
    EXPECT_EQ(view->currentLyricIndex(), -1);
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("暂无歌词"));
    view->updateProgress(6, 100); // nothing to highlight
    EXPECT_EQ(lyrics()->toPlainText(), QStringLiteral("暂无歌词"));
    // Lyrics made of blanks are not the same as missing ones: nothing is parsed and the area ends
    // up blank, without the "暂无歌词" text.
    view->updateLyricsDisplay(QStringLiteral(" \n \n"));
    EXPECT_TRUE(view->parsedLyricLines().isEmpty());
    EXPECT_TRUE(lyrics()->toPlainText().trimmed().isEmpty());
}

TEST_F(PlayerViewTest, TheCurrentLineIsScrolledToTheMiddle)
{
    view->show();
    QString lrc;
    // Seconds are padded to two digits, as in "[00:07.00]第7行". With no tags and no empty lines,
    // the second, the line's index and the paragraph number are the same, which the checks below
    // use.
    for (int i = 0; i < 60; ++i)
        lrc += QStringLiteral("[00:%1.00]第%2行\n").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    view->updateWithAudioInfo(track(QStringLiteral("long.mp3"), lrc));
    QScrollBar *bar = lyrics()->verticalScrollBar();
    // The text must be taller than the area, or the targets below would all be 0 and show nothing.
    ASSERT_GT(bar->maximum(), 0);

    view->updateProgress(1, 100); // the second line: still at the top
    EXPECT_EQ(view->lyricScrollTarget(), 0);
    view->updateProgress(30, 100);
    // The test reads the target, not the bar, because the bar reaches it only after some time.
    // That is also why the last check waits for the bar.
    const int middle = view->lyricScrollTarget();
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, bar->maximum());
    // The line sits in the middle of the visible area.
    const QTextBlock block = lyrics()->document()->findBlockByNumber(30);
    const double lineCentre = lyrics()->document()->documentLayout()->blockBoundingRect(block).center().y();
    // The line's centre minus the scroll offset is its place in the visible area and should be
    // half its height. The tolerance of 30 pixels covers margins and rounding.
    EXPECT_NEAR(lineCentre - middle, lyrics()->viewport()->height() / 2.0, 30);
    view->updateProgress(59.5, 100); // the last line: the end
    EXPECT_EQ(view->lyricScrollTarget(), bar->maximum());
    ASSERT_TRUE(tests::spinUntil([&] { return bar->value() == bar->maximum(); }));
}

// ---- the cover ---------------------------------------------------------------------------------

TEST_F(PlayerViewTest, CoverTurnPausesResumesAndResets)
{
    // The fixture's clock drives the cover, so 5000 ms are exactly a quarter turn. The 4 s in
    // state 2 leave no trace: after 5 s more the angle is half a turn, not 14 s worth.
    const double quarter = std::numbers::pi / 2;
    view->updatePlayState(1);
    now += 5000;
    EXPECT_NEAR(cover->rotation().angle(), quarter, 1e-9);
    view->updatePlayState(2);
    now += 4000;
    EXPECT_NEAR(cover->rotation().angle(), quarter, 1e-9);
    view->updatePlayState(1);
    now += 5000;
    EXPECT_NEAR(cover->rotation().angle(), 2 * quarter, 1e-9) << "continues from the paused angle";
    // State 0 throws the turn away, unlike state 2, which keeps the angle. With nothing left to
    // pause, the state 2 that follows must not create a turn.
    view->updatePlayState(0);
    EXPECT_EQ(cover->rotation().angle(), 0);
    EXPECT_FALSE(cover->rotation().hasAnimation());
    view->updatePlayState(2); // pausing while stopped does nothing
    EXPECT_FALSE(cover->rotation().hasAnimation());
}

// Adds a local image server to the view's fixture, so covers are really downloaded and the test
// can see which addresses were asked for.
class PlayerViewCoverTest : public PlayerViewTest {
protected:
    void SetUp() override
    {
        PlayerViewTest::SetUp();
        ASSERT_TRUE(images.start());
    }

    QString address(const QString &path) const { return images.url(path).toString(); }
    // Looks through the requests the server has received so far. A true answer means that the
    // download was begun, not that the picture has arrived.
    bool requested(const QString &path) const
    {
        for (const auto &request : images.requests())
            if (request.path == path)
                return true;
        return false;
    }
    // Until every download of the picture cache has been handed out on the main queue.
    void settle()
    {
        // An empty list of pending downloads is not quite the end, as the results may still wait
        // in the main queue; the extra 100 ms let them through. Without that, a check that nothing
        // changed could pass too early.
        ASSERT_TRUE(tests::spinUntil([] { return AFImageCacheManager::sharedManager()->pendingDownloads().pendingKeyCount() == 0; }));
        tests::spinFor(100ms);
    }

    standin::ImageServer images;
};

TEST_F(PlayerViewCoverTest, ACoverFadesInAndStartsTheTurnOnlyWhilePlaying)
{
    // State 3 ends the turn but keeps the wish to rotate from the state before. After {1, 3} the
    // arriving cover starts a turn, after {1, 2, 3} it does not, because state 2 had taken the
    // wish back.
    const struct {
        const char *name;
        QList<qint64> states;
        bool turning;
    } cases[] = {{"playing, turn stopped by loading", {1, 3}, true},
                 {"paused", {1, 2, 3}, false},
                 {"stopped", {0}, false}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the default picture back, so the change waited for below can come only from the new
        // download.
        view->updateWithAudioInfo(nullptr);
        for (qint64 state : c.states)
            view->updatePlayState(state);
        const QImage before = cover->image();
        // Each case has a path of its own, so the picture cache cannot answer with the picture
        // from the case before.
        const QString path = QStringLiteral("/images/cover%1.png").arg(n++);
        view->loadCoverImageFromURL(address(path));
        ASSERT_TRUE(tests::spinUntil([&] { return cover->image() != before; }));
        // This has to come right after the picture has changed, while the fade still runs; a later
        // look would find full opacity.
        EXPECT_LT(cover->opacity(), 1.0) << "fading in";
        EXPECT_EQ(cover->rotation().hasAnimation(), c.turning);
        ASSERT_TRUE(tests::spinUntil([&] { return cover->opacity() == 1.0; }));
    }
}

TEST_F(PlayerViewCoverTest, BadCoversKeepThePreviousPicture)
{
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("cover.png"));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(local));
    view->updateWithAudioInfo(track(QStringLiteral("a.mp3")));
    const QImage before = cover->image();
    // Five addresses fail in different ways. The local file is a valid picture and is refused for
    // its scheme, like the ftp one. The other three reach the server and bring no usable picture,
    // which accounts for the 3 requests counted below.
    const QStringList addresses = {QUrl::fromLocalFile(local).toString(), QStringLiteral("ftp://127.0.0.1/x.png"),
                                   address(QStringLiteral("/missing.png")), address(QStringLiteral("/_standin/not-an-image")),
                                   address(QStringLiteral("/private/p.png"))};
    for (const QString &cover : addresses)
        view->loadCoverImageFromURL(cover);
    // Waiting for the last address first makes sure that the downloads have begun. Otherwise
    // settle could find none pending simply because none had started.
    ASSERT_TRUE(tests::spinUntil([&] { return requested(QStringLiteral("/private/p.png")); }));
    settle();
    EXPECT_EQ(cover->image(), before);
    EXPECT_EQ(images.requests().size(), 3) << "only the http addresses were asked for";
}

TEST_F(PlayerViewCoverTest, ACoverOfATrackLeftBehindIsNotShown)
{
    view->updateWithAudioInfo(track(QStringLiteral("a.mp3"), {}, address(QStringLiteral("/images/late.png"))));
    // No events are processed between the two calls, so the first track's picture can arrive only
    // when the second is already shown.
    view->updateWithAudioInfo(track(QStringLiteral("b.mp3"))); // before the picture arrives
    const QImage shown = cover->image();
    // The download goes ahead even though its track is gone; what must not happen is that its
    // result replaces the picture shown.
    ASSERT_TRUE(tests::spinUntil([&] { return requested(QStringLiteral("/images/late.png")); }));
    settle();
    EXPECT_EQ(cover->image(), shown);

    // The current track's cover is shown.
    view->updateWithAudioInfo(track(QStringLiteral("c.mp3"), {}, address(QStringLiteral("/images/current.png"))));
    ASSERT_TRUE(tests::spinUntil([&] { return cover->image() != shown; }));
}

