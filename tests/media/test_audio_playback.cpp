// The audio engine with the real player (the media module's Qt Multimedia adapter), offscreen and
// without a sound device, on files made at test time by gst-launch-1.0 and served by the stand-in.
#include "audio_fixture.h"

#include "net/AFCryptoUtility.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tools/standin/audio_tone.h"

#include <QStandardPaths>

namespace {

using namespace std::chrono_literals;

// Runs the audio engine against real decoding: a generated tone is served to it, and the tests
// watch what the recording delegate hears. The fixture adds a check for the tone tool and a
// progress test to the shared audio fixture, which supplies the engine, the delegate and the
// tracks. Each test fills the playlist, starts an index and spins the event loop until the
// delegate or the player model shows the expected state. The delegate keeps its last reported time
// between tracks, so a test sets it back to -1 before it waits for another track's progress.
class AudioPlaybackTest : public tests::AudioServiceTest {
protected:
    void SetUp() override
    {
        // A fatal failure here returns before the base set-up, and GoogleTest then skips the test
        // body, so a missing tool shows as this one message and not as a row of timeouts.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
            << "gstreamer1.0-tools (scripts/install-deps.sh)";
        AudioServiceTest::SetUp();
    }

    // Compares with the latest time the delegate was given. A value left by an earlier track
    // counts too, unless the test resets it first.
    bool progressPast(double seconds) const { return delegate->lastTime > seconds; }
};

} // namespace

TEST_F(AudioPlaybackTest, AnMp3PlaysSeeksEndsAndTheNextStartsInListLoop)
{
    const QByteArray tone = standin::makeAudioTone(QStringLiteral("mp3"));
    ASSERT_FALSE(tone.isEmpty());
    const auto first = addTrack(QStringLiteral("一.mp3"), tone);
    const auto second = addTrack(QStringLiteral("二.mp3"), tone);
    engine->setPlaylist({first, second});
    engine->setPlayMode(AFAudioPlayModeListLoop);

    // Starts on the last of the two entries, so that the end of the track has to wrap from index 1
    // to index 0.
    engine->playAudioAtIndex(1);
    ASSERT_TRUE(tests::spinUntil([&] { return progressPast(0.3); }, 20s)) << delegate->events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(delegate->matching(QStringLiteral("state")).mid(0, 2), (QStringList{QStringLiteral("state 3"), QStringLiteral("state 1")}));
    ASSERT_TRUE(engine->player());
    const auto duration = engine->player()->duration();
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, 6.97, 0.3);
    EXPECT_NEAR(second->duration(), 6.97, 0.3) << "the player's duration once ready";
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(requests(QStringLiteral("/files/music")).first().header(QStringLiteral("User-Agent")), AFCryptoUtility::getUserAgent());

    engine->setVolume(0.5f);
    engine->setPlaybackRate(1.25f);
    EXPECT_FLOAT_EQ(engine->player()->volume(), 0.5f);
    EXPECT_FLOAT_EQ(engine->player()->rate(), 1.25f);
    engine->setPlaybackRate(1.0f);

    engine->pause();
    EXPECT_FALSE(engine->isPlaying());
    engine->play();
    EXPECT_TRUE(engine->isPlaying());

    engine->seekToTime(5.0);
    ASSERT_TRUE(tests::spinUntil([&] { return !engine->isSeekInProgress(); }, 10s));
    EXPECT_DOUBLE_EQ(engine->playerModel()->currentTime(), 5.0) << "the seek finished";
    ASSERT_TRUE(tests::spinUntil([&] { return progressPast(5.0); }, 10s));

    // The end: finished, then list loop wraps to the first track.
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("finish")).isEmpty(); }, 20s));
    EXPECT_EQ(delegate->matching(QStringLiteral("finish")).first(), QStringLiteral("finish 二.mp3"));
    ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->currentIndex() == 0 && engine->playerModel()->playState() == 1; }, 20s));
    // The second track left a time above 5.0 here, which would satisfy the next wait at once.
    // After the reset, passing 0.2 needs a new report.
    delegate->lastTime = -1;
    ASSERT_TRUE(tests::spinUntil([&] { return progressPast(0.2); }, 20s));
    EXPECT_EQ(engine->playerModel()->currentAudio(), first) << delegate->events.join(QLatin1Char('\n')).toStdString();

    engine->stop();
    EXPECT_FALSE(engine->player());
    EXPECT_EQ(engine->playerModel()->playState(), 0);
}

TEST_F(AudioPlaybackTest, M4aAndWavPlayWithTheirDurations)
{
    for (const QString &format : {QStringLiteral("m4a"), QStringLiteral("wav")}) {
        SCOPED_TRACE(format.toStdString());
        const QByteArray tone = standin::makeAudioTone(format);
        ASSERT_FALSE(tone.isEmpty());
        // Both formats share one delegate, so the time reached by the m4a pass would otherwise let
        // the wav pass through without playing.
        delegate->lastTime = -1;
        engine->setPlaylist({addTrack(QStringLiteral("tone.") + format, tone)});
        engine->playAudioAtIndex(0);
        ASSERT_TRUE(tests::spinUntil([&] { return progressPast(0.2); }, 20s));
        ASSERT_TRUE(engine->player()->duration());
        EXPECT_NEAR(*engine->player()->duration(), 6.97, 0.3);
        engine->stop();
    }
}

TEST_F(AudioPlaybackTest, AStreamThatIsNotAudioFailsThroughTheDelegate)
{
    // 64 KiB of the letter x under an mp3 name: the name gets it as far as the player, and the
    // content makes the player fail.
    engine->setPlaylist({addTrack(QStringLiteral("坏.mp3"), QByteArray(64 * 1024, 'x'))});
    engine->playAudioAtIndex(0);
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("fail")).isEmpty(); }, 20s));
    EXPECT_TRUE(delegate->matching(QStringLiteral("fail")).first().startsWith(QStringLiteral("fail QMediaPlayer")))
        << delegate->events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(engine->playerModel()->playState(), AFAudioPlayStateFailed) << "a track that cannot be played is not playing";
    EXPECT_FALSE(engine->isPlaying());
}
