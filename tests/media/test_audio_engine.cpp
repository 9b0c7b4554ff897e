// The audio engine over a scripted player back end and the stand-in: states and callback order,
// replies for tracks left behind, seeks, buffering, track ends by mode, and failures.
#include "audio_fixture.h"

#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

namespace {

using namespace std::chrono_literals;
using Backend = tests::FakeAudioBackend;

// Runs the engine against a back end that plays no sound: the tests raise its events and read what
// it was told through the shared state in fake, while delegate->events holds the engine's own
// reports in order. Replies and ticks arrive through the event loop, so a test calls the engine,
// checks what must happen at once, and then spins until the rest has come. playlistOf has to come
// before playAndWait, which needs a track at its index.
class AudioEngineTest : public tests::AudioServiceTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, and the factory is set afterwards for every test, which also
        // replaces a factory that an earlier test of this fixture left behind.
        AudioServiceTest::SetUp();
        // A new state per test, so that created, destroyed and sources count from nothing.
        fake = std::make_shared<Backend::State>();
        // The lambda holds the state by shared pointer and hands it to each back end it makes. All
        // players of one test therefore write to the same state, and sources grows across them.
        AFAudioPlayerManager::setBackendFactory([state = fake] { return std::make_unique<Backend>(state); });
    }

    // Tracks a.mp3, b.mp3, ... in the playlist.
    QList<AFAudioInfoPtr> playlistOf(int count)
    {
        QList<AFAudioInfoPtr> list;
        // Index 0 gives a.mp3 and index 2 gives c.mp3; the letters last for 26 tracks.
        for (int i = 0; i < count; ++i)
            list << addTrack(QStringLiteral("%1.mp3").arg(QChar('a' + i)));
        engine->setPlaylist(list);
        return list;
    }

    // Starts index i and waits until its stream is set up.
    void playAndWait(qint64 index)
    {
        // Counted before the call, so that a stream set up by an earlier start cannot satisfy the
        // wait. The play state is checked as well because the source is set before the test may
        // rely on state 1.
        const qsizetype before = fake->sources.size();
        engine->playAudioAtIndex(index);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
        // reports its own failures too.
        ASSERT_TRUE(tests::spinUntil([&] { return fake->sources.size() > before && engine->playerModel()->playState() == 1; }));
    }

    QUrl addressOf(const AFAudioInfoPtr &audio) const { return QUrl(host->addressOf(audio->fileID())); }

    std::shared_ptr<Backend::State> fake;
};

} // namespace

TEST_F(AudioEngineTest, StartingATrackReportsInOrder)
{
    const auto list = playlistOf(2);
    standin::musicStandin(service).setTrackInfo(list[1]->fileID(), {QStringLiteral("B"), QStringLiteral("歌手"), {}, {}, {}, false, 0});
    // Volume and rate are set while no player exists. The engine has to keep them and hand them to
    // the player it makes later, which the checks on volumeLevel and speed show.
    engine->setVolume(0.4f);
    engine->setPlaybackRate(1.5f);
    engine->playAudioAtIndex(1);
    // The event loop has not run since the call, so these two reports come from playAudioAtIndex
    // itself and not from a reply.
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("state 3"), QStringLiteral("audio b.mp3")})) << "before any reply";
    EXPECT_EQ(engine->playerModel()->playState(), 3);
    EXPECT_EQ(fake->created, 0) << "no player before an address";

    ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.size() >= 4; }));
    tests::spinFor(50ms);
    QStringList start = delegate->events.mid(0, 4);
    // The music information and the address come back in either order.
    EXPECT_EQ(start.mid(0, 2), (QStringList{QStringLiteral("state 3"), QStringLiteral("audio b.mp3")}));
    // Sorting removes the order of the last two reports: the second "audio b.mp3" comes with the
    // music information, "state 1" with the address. The first two were already compared in order.
    start.sort();
    EXPECT_EQ(start, (QStringList{QStringLiteral("audio b.mp3"), QStringLiteral("audio b.mp3"), QStringLiteral("state 1"),
                                  QStringLiteral("state 3")}));
    EXPECT_EQ(list[1]->artist(), QStringLiteral("歌手"));
    // Comparing the whole list also proves that the source was set just once.
    ASSERT_EQ(fake->sources, QList<QUrl>{addressOf(list[1])});
    EXPECT_TRUE(fake->playing);
    EXPECT_FLOAT_EQ(fake->volumeLevel, 0.4f);
    EXPECT_FLOAT_EQ(fake->speed, 1.5f);
    EXPECT_TRUE(engine->isPlaying());

    // Progress every tick once both times are known; none before.
    delegate->events.clear();
    tests::spinFor(250ms);
    EXPECT_TRUE(delegate->matching(QStringLiteral("progress")).isEmpty()) << "no duration yet";
    // Position and length are what the engine reads on a tick; with both set, the next tick has
    // something to report.
    fake->position = 1.0;
    fake->length = 10.0;
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("progress")).isEmpty(); }));
    EXPECT_EQ(delegate->matching(QStringLiteral("progress")).first(), QStringLiteral("progress 1.0/10.0"));
    EXPECT_DOUBLE_EQ(engine->playerModel()->currentTime(), 1.0);

    // The item becomes ready: the player's duration replaces the reply's.
    fake->events.statusChanged(AFAudioPlaybackBackend::Status::ReadyToPlay);
    // The event is called directly, so the duration is taken over before the call returns and no
    // wait is needed.
    EXPECT_DOUBLE_EQ(list[1]->duration(), 10.0);
}

TEST_F(AudioEngineTest, LateRepliesForATrackLeftBehindAreDropped)
{
    const auto list = playlistOf(2);
    // a.mp3's address and information arrive late; b.mp3 is started meanwhile.
    scriptReply(QStringLiteral("/files/music"),
                QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                          {QStringLiteral("audio_url"), host->addressOf(list[0]->fileID())}})
                    .toJson(),
                400ms);
    // The artist in this reply marks its arrival: once list[0] carries it, the late information
    // has been taken in.
    scriptReply(QStringLiteral("/files/music_info"), R"({"state": true, "data": {"artist": "迟到"}})", 400ms);
    engine->playAudioAtIndex(0);
    // The late replies are the first ones the server hands out: b.mp3 starts once a.mp3's
    // requests have taken them (a request is logged before its handler takes a reply).
    ASSERT_TRUE(tests::spinUntil([&] {
        return tree->scriptedLeft(QStringLiteral("/files/music")) == 0 && tree->scriptedLeft(QStringLiteral("/files/music_info")) == 0;
    }));
    playAndWait(1);
    // Late replies are dropped for playback, not for the track: the address and the artist are
    // still stored in list[0]. Waiting for both proves the replies arrived before the checks below
    // look for their effects.
    ASSERT_TRUE(tests::spinUntil([&] { return !list[0]->playURL().isEmpty() && list[0]->artist() == QStringLiteral("迟到"); }));
    // Leaves time for a wrong report or a second stream to show up; without it the checks could
    // pass too early.
    tests::spinFor(100ms);

    EXPECT_EQ(fake->sources, QList<QUrl>{addressOf(list[1])}) << "the earlier track's stream is never set up";
    EXPECT_EQ(engine->playerModel()->currentAudio(), list[1]);
    // The start reports a.mp3 once. A second report would mean that the late information was
    // announced for a track no longer selected.
    EXPECT_EQ(delegate->matching(QStringLiteral("audio a.mp3")).size(), 1) << "only its start";
    EXPECT_EQ(delegate->matching(QStringLiteral("state 1")).size(), 1);
    EXPECT_TRUE(delegate->matching(QStringLiteral("fail")).isEmpty());
}

TEST_F(AudioEngineTest, ARestartWhileTheAddressIsInFlightStaysLoadingSilently)
{
    const auto list = playlistOf(1);
    scriptReply(QStringLiteral("/files/music"),
                QJsonDocument(QJsonObject{{QStringLiteral("audio_url"), host->addressOf(list[0]->fileID())}}).toJson(), 300ms);
    engine->playAudioAtIndex(0);
    // The second start finds the first one's address request still open, since its reply is held
    // back for 300 ms. It must neither fail nor send the state to 4.
    engine->playAudioAtIndex(0);
    // Well short of the 300 ms delay, so the state is looked at while the reply is still
    // outstanding.
    tests::spinFor(50ms);
    EXPECT_EQ(engine->playerModel()->playState(), 3);
    EXPECT_TRUE(delegate->matching(QStringLiteral("fail")).isEmpty());
    EXPECT_TRUE(delegate->matching(QStringLiteral("state 4")).isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->playState() == 1; }));
    tests::spinFor(100ms);
    EXPECT_EQ(fake->sources.size(), 1) << "the request in flight sets the stream up, once";
    EXPECT_TRUE(delegate->matching(QStringLiteral("fail")).isEmpty());
}

TEST_F(AudioEngineTest, SeeksDoNotOverlapAndAFinishedOneStoresThePosition)
{
    const auto list = playlistOf(1);
    playAndWait(0);
    fake->length = 120.0;
    // The fake now keeps the completion callback in pendingSeek instead of calling it, and the
    // test decides when and how a seek ends.
    fake->completeSeeks = false;
    engine->seekToTime(30);
    engine->seekToTime(60);
    // The seek to 60 is dropped, not queued: it does not reach the player, and nothing repeats it
    // later.
    EXPECT_EQ(fake->seeks, QList<double>{30}) << "a seek during a seek is ignored";
    EXPECT_TRUE(engine->isSeekInProgress());

    // Position and length are both known here, so ticks would report progress if the open seek did
    // not hold them back.
    fake->position = 29.0;
    delegate->events.clear();
    tests::spinFor(300ms);
    EXPECT_TRUE(delegate->matching(QStringLiteral("progress")).isEmpty()) << "no progress while seeking";

    fake->position = 30.0;
    ASSERT_TRUE(fake->pendingSeek);
    // The exchange empties the slot before the callback runs, so a completion is used once and a
    // callback found there later belongs to a newer seek.
    std::exchange(fake->pendingSeek, nullptr)(true);
    EXPECT_FALSE(engine->isSeekInProgress());
    EXPECT_DOUBLE_EQ(engine->playerModel()->currentTime(), 30.0);
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("progress")).isEmpty(); }));

    // An unfinished seek leaves the stored position as it was.
    fake->position = 31.0;
    tests::spinFor(150ms);
    engine->seekToTime(90);
    std::exchange(fake->pendingSeek, nullptr)(false);
    EXPECT_FALSE(engine->isSeekInProgress());
    // Ticks run again after the first seek, so the stored time may have followed the player to 31.
    // The check therefore rules out just the target of the failed seek.
    EXPECT_NE(engine->playerModel()->currentTime(), 90.0);
}

TEST_F(AudioEngineTest, ASeekThatNeverFinishesClearsAtTheBound)
{
    playlistOf(1);
    playAndWait(0);
    fake->length = 120.0;
    fake->position = 10.0;
    fake->completeSeeks = false;
    engine->seekToTime(50);
    ASSERT_TRUE(engine->isSeekInProgress());
    // The 10 s limit how long the test waits; the engine has to give up the seek by itself within
    // that time.
    ASSERT_TRUE(tests::spinUntil([&] { return !engine->isSeekInProgress(); }, 10s));
    delegate->events.clear();
    ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("progress")).isEmpty(); }))
        << "progress resumes";
    // The time comes from the player's position, 10, and not from the target, 50, which was not
    // reached.
    EXPECT_DOUBLE_EQ(engine->playerModel()->currentTime(), 10.0);
    // The late completion of the abandoned seek changes nothing.
    std::exchange(fake->pendingSeek, nullptr)(true);
    // The completion reports success, yet its seek was already given up, so it must not store 50.
    EXPECT_DOUBLE_EQ(engine->playerModel()->currentTime(), 10.0);
    // A new seek is taken again.
    engine->seekToTime(70);
    // The fake logs each seek it receives. 70 in the list shows that the abandoned seek no longer
    // blocks new ones.
    EXPECT_EQ(fake->seeks, (QList<double>{50, 70}));
}

TEST_F(AudioEngineTest, BufferProgressAndPlayingWithAnError)
{
    playlistOf(1);
    playAndWait(0);
    fake->length = 120.0;
    fake->ranges = {{10.0, 20.0}};
    fake->events.bufferedRangesChanged();
    // A range is a start and a length: 10 + 20 = 30 seconds are loaded up to its end, and 30 of
    // 120 is 0.25. Read as start and end it would give 20 of 120, about 0.17.
    EXPECT_EQ(delegate->matching(QStringLiteral("buffer")), QStringList{QStringLiteral("buffer 0.25")});
    fake->ranges.clear();
    fake->events.bufferedRangesChanged();
    EXPECT_EQ(delegate->matching(QStringLiteral("buffer")).size(), 1) << "nothing loaded: nothing reported";

    EXPECT_TRUE(engine->isPlaying());
    // No event goes with the error, so isPlaying has to look at the player's error when it is
    // asked.
    fake->playerError = platform::Error(QStringLiteral("QMediaPlayer"), 1, QStringLiteral("资源错误"));
    EXPECT_FALSE(engine->isPlaying()) << "the rate is above 0, but the player has an error";
}

TEST_F(AudioEngineTest, AStreamThatFailsIsNoLongerPlaying)
{
    // Two ways to fail: in the first the engine finds the reason in the player when the status
    // changes, in the second the event carries the reason itself.
    const struct {
        const char *name;
        std::function<void(Backend::State &)> fail;
        QString error;
    } cases[] = {
        {"the source cannot be played",
         [](Backend::State &player) {
             // The error is set before the event because the engine reports during the call; set
             // afterwards, the reason would be missing from the report.
             player.playerError = platform::Error(QStringLiteral("QMediaPlayer"), 1, QStringLiteral("资源错误"));
             player.status = AFAudioPlaybackBackend::Status::Failed;
             player.events.statusChanged(AFAudioPlaybackBackend::Status::Failed);
         },
         QStringLiteral("fail QMediaPlayer 1 资源错误")},
        {"the stream breaks off",
         [](Backend::State &player) {
             player.events.failedToPlayToEnd(platform::Error(QStringLiteral("QMediaPlayer"), 2, QStringLiteral("中断")));
         },
         QStringLiteral("fail QMediaPlayer 2 中断")},
    };
    const auto list = playlistOf(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins from a stopped engine with no error. An error left from the case before
        // would keep isPlaying false.
        engine->stop();
        fake->playerError.reset();
        playAndWait(0);
        fake->position = 7.0;
        fake->length = 60.0;
        // Progress must be seen running first, or its absence after the failure would prove
        // nothing.
        ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("progress")).isEmpty(); }));
        delegate->events.clear();

        c.fail(*fake);
        // The whole list is compared right after the call, so both reports are made at once and
        // nothing else comes with them.
        EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("state 4"), c.error})) << "the state first, then the reason";
        EXPECT_EQ(engine->playerModel()->playState(), AFAudioPlayStateFailed);
        EXPECT_FALSE(fake->playing);
        EXPECT_FALSE(engine->isPlaying());
        tests::spinFor(250ms);
        EXPECT_TRUE(delegate->matching(QStringLiteral("progress")).isEmpty()) << "no position of a track that does not play";

        // Play then starts the track again instead of resuming the broken stream.
        fake->playerError.reset();
        // Resuming would set the state without a new source. One more entry in sources and a first
        // report of "state 3" show a full start.
        const qsizetype streams = fake->sources.size();
        delegate->events.clear();
        engine->play();
        EXPECT_EQ(delegate->events.value(0), QStringLiteral("state 3"));
        ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->playState() == AFAudioPlayStatePlaying; }));
        EXPECT_EQ(fake->sources.size(), streams + 1);
        EXPECT_EQ(fake->sources.last(), addressOf(list[0]));
    }
}

TEST_F(AudioEngineTest, TheEndOfATrackMovesOnByMode)
{
    struct Case {
        qint64 mode;
        qint64 from;
        qint64 expectedIndex; // -1: stopped
    };
    // Mode 0 goes on and stops after the last track, mode 1 goes from the last to the first, mode
    // 3 stays on the same track, and mode 2 follows the random order.
    const Case cases[] = {{0, 0, 1}, {0, 2, -1}, {1, 2, 0}, {3, 1, 1}, {2, 1, -2 /* the order's next */}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.from);
        const auto list = playlistOf(3);
        engine->setPlayMode(c.mode);
        // The order was already built when the playlist was set. Seeding alone does not redo it,
        // so it is rebuilt here to come from the seed.
        engine->playerModel()->seedRandomSource(7);
        engine->playerModel()->updateShuffleOrder();
        playAndWait(c.from);
        // The track's music information is asked beside its address. Let that request arrive and
        // its answer be taken in first: a request still on its way would count as the repeat's
        // own, and one still loading makes the repeat skip asking (one request a track at a time).
        const AFAudioInfoPtr from = list[c.from];
        ASSERT_TRUE(tests::spinUntil([&] {
            bool asked = false;
            for (const auto &request : requests(QStringLiteral("/files/music_info")))
                asked = asked || request.queryValue(QStringLiteral("pickcode")) == from->pickCode();
            return asked && !from->isLoadingInfo();
        }));
        delegate->events.clear();
        // Cleared after the first start's requests have settled, so that the log shows what the
        // move to the next track asks for.
        service.clearRequests();
        const qsizetype sources = fake->sources.size();
        fake->events.playedToEnd();
        // The report of the end is made during the event call and names the track that ended,
        // before any report about the next one.
        EXPECT_EQ(delegate->events.value(0), QStringLiteral("finish %1").arg(list[c.from]->fileName()));
        if (c.expectedIndex == -1) {
            // At the end of the playlist the engine stops by itself: state 0, and the player is
            // given up.
            ASSERT_TRUE(tests::spinUntil([&] { return delegate->events.contains(QStringLiteral("state 0")); }));
            EXPECT_EQ(engine->playerModel()->playState(), 0);
            EXPECT_FALSE(engine->player());
            continue;
        }
        // The order's next depends on the selected track. It must be read here, while the ended
        // track is still selected; after the wait it would name the track one further on.
        const qint64 expected = c.expectedIndex == -2 ? engine->playerModel()->nextIndexForMode(2) : c.expectedIndex;
        ASSERT_TRUE(tests::spinUntil([&] { return fake->sources.size() > sources && engine->playerModel()->playState() == 1; }));
        EXPECT_EQ(engine->playerModel()->currentIndex(), expected);
        EXPECT_EQ(fake->sources.last(), addressOf(list[expected]));
        EXPECT_EQ(delegate->events.value(1), QStringLiteral("state 3"));
        if (c.mode == 3) {
            // Counted for the repeated track only: a request of an earlier case may still arrive.
            const QString pickCode = list[expected]->pickCode();
            // Counts the logged requests to a path that carry this track's pick code; adding the
            // comparison's bool adds 1 for each match.
            auto askedFor = [&](const QString &path) {
                qsizetype count = 0;
                for (const auto &request : requests(path))
                    count += request.queryValue(QStringLiteral("pickcode")) == pickCode;
                return count;
            };
            // The first start stored the address in the track, so the repeat sets up its stream
            // without asking for it.
            EXPECT_EQ(askedFor(QStringLiteral("/files/music")), 0) << "the cached address";
            ASSERT_TRUE(tests::spinUntil([&] { return askedFor(QStringLiteral("/files/music_info")) == 1; }))
                << "its music information is asked again (asked " << askedFor(QStringLiteral("/files/music_info"))
                << " times)";
        }
        // Ends the sound before the next case replaces the playlist, which by itself would leave
        // the old track playing.
        engine->stop();
    }
}

TEST_F(AudioEngineTest, PreviousRestartsAfterThreeSeconds)
{
    const auto list = playlistOf(3);
    playAndWait(1);
    fake->length = 100.0;
    // The limit itself still counts as early: at exactly 3.0 previous goes to index 0, at 3.5 it
    // seeks to the start of index 1.
    for (const double at : {3.0, 3.5}) {
        SCOPED_TRACE(at);
        // Selects index 1 in the model without starting it, because the first round has moved the
        // selection to 0.
        engine->playerModel()->audioAtIndex(1);
        // previous reads the time stored in the model. The event loop does not run before the
        // call, so no tick can overwrite this value.
        engine->playerModel()->setCurrentTime(at);
        fake->seeks.clear();
        engine->previous();
        if (at > 3.0) {
            EXPECT_EQ(fake->seeks, QList<double>{0});
            EXPECT_EQ(engine->playerModel()->currentIndex(), 1);
        } else {
            EXPECT_TRUE(fake->seeks.isEmpty());
            EXPECT_EQ(engine->playerModel()->currentIndex(), 0);
            // The first round has started another track; its stream must be set up before the next
            // round uses the player.
            ASSERT_TRUE(tests::spinUntil([&] { return fake->sources.last() == addressOf(list[0]); }));
        }
    }
}

TEST_F(AudioEngineTest, StopThenPlayStartsAgainFromTheCachedAddress)
{
    const auto list = playlistOf(2);
    playAndWait(1);
    engine->pause();
    EXPECT_FALSE(fake->playing);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("state 2"));
    engine->play();
    EXPECT_TRUE(fake->playing);
    EXPECT_EQ(delegate->events.last(), QStringLiteral("state 1"));

    engine->stop();
    EXPECT_EQ(delegate->events.last(), QStringLiteral("state 0"));
    EXPECT_FALSE(engine->player());
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->playerModel()->currentAudio(), list[1]) << "the selection stays";
    // The back end may be released through the event loop rather than inside stop, so its end is
    // waited for.
    ASSERT_TRUE(tests::spinUntil([&] { return fake->destroyed == 1; }));

    delegate->events.clear();
    service.clearRequests();
    engine->pause();
    EXPECT_TRUE(delegate->events.isEmpty()) << "pause without a player reports nothing";
    engine->play();
    ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->playState() == 1; }));
    EXPECT_EQ(delegate->events.value(0), QStringLiteral("state 3"));
    EXPECT_TRUE(delegate->events.contains(QStringLiteral("state 1")));
    EXPECT_EQ(fake->sources.last(), addressOf(list[1]));
    // The address is still stored in the track, so a start after stop asks for none, although it
    // makes a second back end.
    EXPECT_TRUE(requests(QStringLiteral("/files/music")).isEmpty());
    EXPECT_EQ(fake->created, 2);
}

TEST_F(AudioEngineTest, PlayWithoutAPlayerStartsTheFirstTrackOrNothing)
{
    engine->play();
    tests::spinFor(50ms);
    // With an empty playlist there is no first track to take, and play returns without a state or
    // a failure being reported.
    EXPECT_TRUE(delegate->events.isEmpty());
    const auto list = playlistOf(2);
    engine->play();
    EXPECT_EQ(engine->playerModel()->currentIndex(), 0);
    ASSERT_TRUE(tests::spinUntil([&] { return engine->playerModel()->playState() == 1; }));
    EXPECT_EQ(fake->sources.last(), addressOf(list[0]));

    // A new playlist leaves the sound playing with nothing selected.
    engine->setPlaylist({addTrack(QStringLiteral("z.mp3"))});
    // Replacing the playlist clears the selection but does not touch the player, so the old stream
    // goes on.
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_EQ(engine->playerModel()->currentIndex(), -1);
    EXPECT_FALSE(engine->playerModel()->currentAudio());
}

TEST_F(AudioEngineTest, FailuresToStartGiveStateFour)
{
    struct Case {
        const char *name;
        QByteArray script; // of /files/music
        bool listen;
        bool noModule;
        QString error;
    };
    // A message sent by the server is passed on. A listen start with a refused reply reports under
    // another domain, and with no message it gets a fixed text; an unusable address gives the same
    // error on both paths.
    const Case cases[] = {
        {"no address", R"({"state": false, "error": "文件不存在"})", false, false, QStringLiteral("AFAudioPlayer -1 文件不存在")},
        {"no address, listen", R"({"state": false})", true, false, QStringLiteral("AFAudioPlayerError -1 获取播放地址失败")},
        {"not JSON", "<html>", false, false, QStringLiteral("AFAudioPlayer -1 解析响应失败")},
        {"violation", R"({"state": false, "code": 1, "msg": "违规文件"})", false, false, QStringLiteral("AFAudioPlayer -1 违规文件")},
        {"a local file address", R"({"state": true, "audio_url": "file:///etc/passwd"})", false, false,
         QStringLiteral("AFAudioPlayer -1 无效的播放地址")},
        {"an address that is no address", R"({"state": true, "audio_url": "http://"})", true, false,
         QStringLiteral("AFAudioPlayer -1 无效的播放地址")},
        {"no media module", {}, false, true, QStringLiteral("AFAudioPlayer -1 无法加载媒体模块")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine->stop();
        delegate->events.clear();
        // This factory is not put back inside the loop, so the case that uses it has to stay the
        // last one.
        if (c.noModule)
            AFAudioPlayerManager::setBackendFactory([] { return std::unique_ptr<AFAudioPlaybackBackend>(); });
        if (!c.script.isEmpty())
            scriptReply(QStringLiteral("/files/music"), c.script);
        engine->setPlaylist({addTrack(QStringLiteral("x.mp3"))});
        c.listen ? engine->playListenAudioAtIndex(0) : engine->playAudioAtIndex(0);
        ASSERT_TRUE(tests::spinUntil([&] { return !delegate->matching(QStringLiteral("fail")).isEmpty(); }));
        EXPECT_EQ(delegate->matching(QStringLiteral("fail")), QStringList{QStringLiteral("fail ") + c.error});
        EXPECT_EQ(engine->playerModel()->playState(), 4);
        // One state 3 and one state 4 in each case: a failure is reported once and nothing is
        // tried again.
        EXPECT_EQ(delegate->matching(QStringLiteral("state")), (QStringList{QStringLiteral("state 3"), QStringLiteral("state 4")}));
        // The state is shared by all cases, so this also shows that no earlier case has set up a
        // stream.
        EXPECT_TRUE(fake->sources.isEmpty());
    }
}
