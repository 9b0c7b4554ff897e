// The video engine with the real player (the media module's Qt Multimedia adapter), offscreen and
// without a sound device, on MP4 and HLS made at test time by gst-launch-1.0 and served by the
// stand-in through the relay.
#include "media/AFVideoStreamRelay.h"
#include "model/AFFileNode.h"
#include "net/AFCryptoUtility.h"
#include "tests/media/video_fixture.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/audio_tone.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_video.h"

#include <QStandardPaths>

#include <dlfcn.h>

namespace {

using namespace std::chrono_literals;

class VideoPlaybackTest : public tests::RealPlayerStandin {
protected:
    void SetUp() override
    {
        RealPlayerStandin::SetUp();
        if (HasFatalFailure())
            return;
        engine = AFVideoPlayerModel::create();
        delegate = std::make_shared<tests::RecordingVideoDelegate>();
        engine->setDelegate(delegate);
    }
    void TearDown() override
    {
        if (engine)
            engine->cleanup();
        engine.reset();
        RealPlayerStandin::TearDown();
    }

    // Event list for failure messages: after a timed-out wait it shows how far playback got.
    std::string heard() const { return delegate->events.join(QLatin1Char('\n')).toStdString(); }

    std::shared_ptr<AFVideoPlayerModel> engine;
    std::shared_ptr<tests::RecordingVideoDelegate> delegate;
};

// An unreadable file and an empty one both give an empty array, so the callers' check for
// emptiness also catches fixtures that could not be made.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(VideoPlaybackTest, AnOwnMp4PlaysWithPicturesThroughTheRelayToItsEndAndAgain)
{
    const QByteArray mp4 = readAll(tests::MediaFixtures::shared().mp4(2));
    ASSERT_FALSE(mp4.isEmpty()) << "gst-launch-1.0 with openh264enc and avenc_aac (scripts/install-deps.sh)";
    const auto node = addVideo(QStringLiteral("clip.mp4"), mp4);
    engine->loadVideoWithFileNode(node);
    // Playing alone is not enough: the picture size checked next exists only after a first frame
    // has arrived.
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Playing && delegate->frames > 0; }, 30s)) << heard();
    EXPECT_EQ(delegate->lastFrameSize, QSize(160, 120));
    EXPECT_NEAR(engine->duration(), 2.0, 0.2);
    EXPECT_EQ(engine->playerAddress().host(), "127.0.0.1");

    const auto files = requests(QStringLiteral("/file/%1").arg(node->fileID()));
    ASSERT_FALSE(files.isEmpty());
    // A player may fetch one file in several requests, so the login and user agent are checked on
    // each of them, not just the first.
    for (const auto &r : files) {
        EXPECT_EQ(r.header(QStringLiteral("User-Agent")), AFCryptoUtility::getUserAgent());
        EXPECT_TRUE(r.header(QStringLiteral("Cookie")).contains(QLatin1String("UID="))) << "own videos want the login";
    }
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.contains("finish"); }, 30s)) << heard();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Finished);
    EXPECT_GT(delegate->progressTicks, 0);
    EXPECT_FALSE(delegate->events.filter(QStringLiteral("fail")).size());

    // Played again from its end, it plays from the start and reports its end a second time.
    engine->play();
    // The state is read without spinning: play() has to switch it before returning.
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
    // The first "finish" is still in the list, so the second end shows as a count of 2; contains()
    // would be true at once.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.count("finish") == 2; }, 30s)) << heard();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Finished);
    EXPECT_FALSE(delegate->events.filter(QStringLiteral("fail")).size());
}

// The next video asked for while one plays: the engine waits for the new one's own loading (the
// player still reports the old one as loaded, with its length, just after the switch).
TEST_F(VideoPlaybackTest, AnotherVideoLoadedWhilePlayingPlaysWithItsOwnLength)
{
    // The lengths differ on purpose: a stale 4.0 s lies far outside the 2.0 ± 0.2 accepted after
    // the switch.
    const QByteArray longer = readAll(tests::MediaFixtures::shared().mp4(4));
    const QByteArray shorter = readAll(tests::MediaFixtures::shared().mp4(2));
    ASSERT_FALSE(longer.isEmpty() || shorter.isEmpty()) << "gst-launch-1.0 with openh264enc and avenc_aac (scripts/install-deps.sh)";
    const auto first = addVideo(QStringLiteral("first.mp4"), longer);
    const auto next = addVideo(QStringLiteral("next.mp4"), shorter);
    engine->loadVideoWithFileNode(first);
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Playing && delegate->frames > 0; }, 30s)) << heard();
    ASSERT_NEAR(engine->duration(), 4.0, 0.2);

    engine->loadVideoWithFileNode(next);
    // The first video is interrupted soon after its first picture, so the first "finish" recorded
    // is that of the next one.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.contains("finish"); }, 30s)) << heard();
    EXPECT_NEAR(engine->duration(), 2.0, 0.2) << "the next video's own length";
    EXPECT_FALSE(delegate->events.filter(QStringLiteral("fail")).size());
}

TEST_F(VideoPlaybackTest, PlayersStoppedMidRequestEndCleanlyOnLibsoup2)
{
    const QByteArray mp4 = readAll(tests::MediaFixtures::shared().mp4(2));
    ASSERT_FALSE(mp4.isEmpty());
    const auto node = addVideo(QStringLiteral("slow.mp4"), mp4);
    // Every answer stops after half the file and trickles on, so that each stop below lands while
    // the player's HTTP source is inside a request.
    standin::DownloadHost::Fault slow;
    slow.kind = standin::DownloadHost::Fault::Kind::Trickle;
    slow.afterBytes = mp4.size() / 2;
    slow.stallMs = 20;
    // -1 keeps the fault in force for later requests too. Left at its default, as with the 403
    // further down, it hits one request.
    slow.remaining = -1;
    host->addFault(node->fileID(), slow);
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        engine = AFVideoPlayerModel::create();
        engine->setDelegate(delegate);
        engine->loadVideoWithFileNode(node);
        ASSERT_TRUE(tests::spinUntil([&] { return requests(QStringLiteral("/file/%1").arg(node->fileID())).size() >= round; }, 30s));
        // The wait grows from 20 ms to 120 ms over the six rounds, so the stops fall at different
        // points of the trickle.
        tests::spinFor(std::chrono::milliseconds(20 * round));
        engine->cleanup();
        engine.reset();
    }
    // The source runs on libsoup 2.4; libsoup 3's session thread could crash on such stops.
    EXPECT_NE(dlopen("libsoup-2.4.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr) << "libsoup2.4-1 (scripts/install-deps.sh)";
    // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only for a library already in
    // the process. The checks therefore come after the rounds, when the player's HTTP source has
    // been in use.
    EXPECT_EQ(dlopen("libsoup-3.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(VideoPlaybackTest, HlsPlaysOwnAndSharedTheSharedOneByItsToken)
{
    const QString folder = tests::MediaFixtures::shared().hls(3);
    ASSERT_FALSE(folder.isEmpty()) << "gstreamer1.0-plugins-bad (hlssink2; scripts/install-deps.sh)";
    // The empty share id stands for an own video, "S7" for a shared one.
    for (const QString &shareID : {QString(), QStringLiteral("S7")}) {
        SCOPED_TRACE(shareID.toStdString());
        engine = AFVideoPlayerModel::create();
        // A new delegate starts with no frames, so pictures counted in the round before cannot
        // satisfy this round's wait.
        delegate = std::make_shared<tests::RecordingVideoDelegate>();
        engine->setDelegate(delegate);
        // Without clearing, the second round would also examine the first round's segment
        // requests, which carry the cookie.
        service.clearRequests();
        const auto node = addVideo(QStringLiteral("stream-%1.mp4").arg(shareID), QByteArray("placeholder"), shareID);
        standin::videoStandin(service).setHLSFolder(node->fileID(), folder);
        engine->loadVideoWithFileNode(node);
        ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Playing && delegate->frames > 0; }, 30s))
            << heard();
        QList<standin::RecordedRequest> segments;
        for (const auto &r : service.requests())
            if (r.path.endsWith(QLatin1String(".ts")))
                segments << r;
        ASSERT_FALSE(segments.isEmpty()) << "the segments came through the relay";
        for (const auto &r : segments) {
            // Two booleans are compared: the cookie must be missing exactly when there is a share
            // id.
            EXPECT_EQ(r.header(QStringLiteral("Cookie")).isEmpty(), !shareID.isEmpty());
            // For "S7" the expected token is "tk-S7+/=". Its last characters have a meaning in
            // URLs, so an escaping mistake on the way would change the value read back.
            EXPECT_EQ(r.queryValue(QStringLiteral("token")), shareID.isEmpty() ? QString() : QStringLiteral("tk-%1+/=").arg(shareID));
        }
        engine->cleanup();
    }
}

TEST_F(VideoPlaybackTest, AStreamOfUnknownLengthPlaysAndEnds)
{
    // Served without a size, an MP3 without a header of its own has no length the player could
    // report: it plays all the same, and ends.
    const QByteArray tone = standin::makeAudioTone(QStringLiteral("mp3"));
    ASSERT_FALSE(tone.isEmpty());
    const auto node = addVideo(QStringLiteral("unsized.mp3"), tone);
    standin::DownloadHost::Fault unsized;
    unsized.kind = standin::DownloadHost::Fault::Kind::Overlong;
    unsized.afterBytes = tone.size();
    unsized.remaining = -1;
    host->addFault(node->fileID(), unsized);
    engine->loadVideoWithFileNode(node);
    // No frame is awaited here, since a tone has no pictures.
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Playing; }, 20s)) << heard();
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Finished; }, 20s)) << heard();
    EXPECT_TRUE(delegate->events.filter(QStringLiteral("fail")).isEmpty()) << heard();
}

TEST_F(VideoPlaybackTest, AStreamRefusedOnceIsFetchedAgainAndPlays)
{
    const QByteArray mp4 = readAll(tests::MediaFixtures::shared().mp4(2));
    ASSERT_FALSE(mp4.isEmpty());
    const auto node = addVideo(QStringLiteral("refused.mp4"), mp4);
    standin::DownloadHost::Fault refuse;
    refuse.status = 403;
    host->addFault(node->fileID(), refuse);
    engine->loadVideoWithFileNode(node);
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Playing; }, 30s)) << heard();
    // Two requests for play data: the engine asks for a new address after the refusal.
    EXPECT_EQ(requests(QStringLiteral("/os_mac/video/play")).size(), 2);
    EXPECT_TRUE(delegate->events.filter(QStringLiteral("fail")).isEmpty());

    // Refused for good: a failure in Chinese after the bound, never the player's English.
    auto second = AFVideoPlayerModel::create();
    // A separate delegate keeps this engine's failure apart from the events of the first one,
    // which is still playing.
    auto heardSecond = std::make_shared<tests::RecordingVideoDelegate>();
    second->setDelegate(heardSecond);
    const auto gone = addVideo(QStringLiteral("gone.mp4"), mp4);
    refuse.status = 404;
    refuse.remaining = -1;
    host->addFault(gone->fileID(), refuse);
    service.clearRequests();
    second->loadVideoWithFileNode(gone);
    ASSERT_TRUE(tests::spinUntil([&] { return second->state() == AFVideoPlayerModel::Failed; }, 30s));
    EXPECT_EQ(heardSecond->events.last(), "fail NSURLErrorDomain -1008 视频资源不可用");
    // One first request plus the allowed refetches; the count starts from zero because the
    // requests were cleared before loading.
    EXPECT_EQ(requests(QStringLiteral("/os_mac/video/play")).size(), 1 + AFVideoPlayerModel::kMaxRefetches);
    // TearDown knows only the fixture's engine, so this one has to be stopped here.
    second->cleanup();
}

} // namespace
