// The video engine with a scripted player, against the stand-in's play data and the real relay.
#include "media/AFVideoStreamRelay.h"
#include "model/AFFileNode.h"
#include "net/AFCryptoUtility.h"
#include "platform/user_defaults.h"
#include "tests/media/video_relay_fixture.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_video.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <poll.h>

namespace {

using Fake = tests::FakeVideoBackend;
// The defaults key of the preferred definition: one case writes it to steer the choice, another
// reads it back after a switch.
const QString kPreference = QStringLiteral("VideoDefinitionNo");

class VideoEngineTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        ASSERT_TRUE(tests::startVideoStandin(*tree));
        host = standin::DownloadHost::of(service);
        // The players are replaced before freshEngine creates the first engine. If an ASSERT above
        // fails, gtest skips the test body but still runs TearDown, where resetting a null engine
        // does nothing.
        player = tests::useFakeVideoPlayers();
        freshEngine();
    }
    void TearDown() override
    {
        engine.reset();
        tests::stopVideoStandin();
    }

    // A new engine and delegate; the player's sources forgotten.
    void freshEngine()
    {
        engine = AFVideoPlayerModel::create();
        delegate = std::make_shared<tests::RecordingVideoDelegate>();
        engine->setDelegate(delegate);
        // The player state is shared by the successive engines of a case, so addresses opened for
        // the one before would spoil the counts. The recorded calls and seeks are not cleared
        // here.
        player->sources.clear();
    }

    // A video of the drive and its record (shared under `shareID` when given).
    std::shared_ptr<AFFileNode> addVideo(const QString &name, const QString &shareID = QString())
    {
        // 4096 is the file's size in bytes; the retry case takes a body of exactly this length as
        // a complete transfer.
        const QString id = host->addFile(QStringLiteral("0"), name, 4096, 5);
        auto node = std::make_shared<AFFileNode>();
        node->setFileID(id);
        node->setFileName(name);
        node->setPickCode(tree->entry(id)->pickCode);
        node->setSha1(tree->entry(id)->sha1);
        // The share ID decides the play-data road: with one the engine asks /files/video, without
        // one /os_mac/video/play.
        node->setShareID(shareID);
        return node;
    }

    // Plays a file until the player has been given a source (or the engine failed).
    bool loadAndWait(const std::shared_ptr<AFFileNode> &node)
    {
        // Counted before the load, so a source opened earlier cannot end the wait. A failure ends
        // it too: true means that something was decided, not that the video opened, and callers
        // check the state themselves.
        const qsizetype before = player->sources.size();
        engine->loadVideoWithFileNode(node);
        return tests::spinUntil([&] { return player->sources.size() > before || engine->state() == AFVideoPlayerModel::Failed; });
    }

    // Plays crafted play data (own road) until the player has a source or the engine failed.
    void playData(const QJsonObject &data)
    {
        // The reply carries the play data as JSON text under one key, not as a nested map; nullopt
        // says that the request itself did not fail.
        engine->handlePlayData({{QStringLiteral("playData"), QString::fromUtf8(QJsonDocument(data).toJson())}}, std::nullopt);
    }

    // Counts by road and not by file, so a case that loads several videos has to clear the
    // requests between them.
    int playRequests(const QString &path) const { return int(requests(path).size()); }

    std::shared_ptr<standin::DownloadHost> host;
    std::shared_ptr<Fake::State> player;
    std::shared_ptr<AFVideoPlayerModel> engine;
    std::shared_ptr<tests::RecordingVideoDelegate> delegate;
};

// Each address names its code, so v2.mp4 in currentVideoURL shows that code 2 was chosen. The list
// keeps the order given, which lets a case pass codes unsorted.
QJsonObject definitions(std::initializer_list<qint64> codes)
{
    QJsonArray list;
    for (qint64 code : codes)
        list.append(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://127.0.0.1:9/v%1.mp4").arg(code)},
                                {QStringLiteral("definition"), code}});
    return QJsonObject{{QStringLiteral("video_url"), list}};
}

TEST_F(VideoEngineTest, EveryPlayDataFormGivesItsDefinitionsOrItsError)
{
    using Form = standin::VideoPlayForm;
    struct Case {
        const char *name;
        Form form;
        QList<qint64> codes;    // the definitions read (highest first)
        // With no stored preference and no user_def the choice is the code nearest to 0, so {3, 2,
        // 1} gives 1 and a single address gives its own code.
        qint64 chosen;
        QString title;          // of the chosen one
        int error;              // 0: none
        QString errorText;
    } cases[] = {
        {"definition list", Form::DefinitionList, {3, 2, 1}, 1, QStringLiteral("标清"), 0, {}},
        {"download_url wins over a list", Form::DownloadURL, {3000000}, 3000000, QStringLiteral("1080P"), 0, {}},
        {"video_url text", Form::VideoURLText, {3000000}, 3000000, QStringLiteral("1080P"), 0, {}},
        {"down_url when video_url has no usable element", Form::DownURL, {3, 2, 1}, 1, QStringLiteral("标清"), 0, {}},
        {"not JSON", Form::NotJSON, {}, 0, {}, -11, QStringLiteral("解析播放数据失败")},
        {"no address", Form::NoAddress, {}, 0, {}, -12, QStringLiteral("未找到有效的播放地址")},
        {"a file: address", Form::FileScheme, {3000000}, 3000000, QStringLiteral("1080P"), -13, QStringLiteral("无效的视频URL")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each form, so that the definitions and states of the round before
        // cannot pass for this one's.
        freshEngine();
        const auto node = addVideo(QStringLiteral("%1.mp4").arg(c.name));
        auto &video = standin::videoStandin(service);
        video.setPlayForm(node->fileID(), c.form);
        video.setDefinitions(node->fileID(), {{1, QStringLiteral("标清")}, {2, QStringLiteral("高清")}, {3, QStringLiteral("超清")}});
        ASSERT_TRUE(loadAndWait(node));
        if (c.error) {
            EXPECT_EQ(engine->state(), AFVideoPlayerModel::Failed);
            EXPECT_EQ(delegate->events.last(), QStringLiteral("fail AFVideoPlayer %1 %2").arg(c.error).arg(c.errorText));
            EXPECT_TRUE(player->sources.isEmpty()) << "nothing is opened";
        } else {
            EXPECT_EQ(engine->state(), AFVideoPlayerModel::Loading);
            // 1 is Loading. Opening the source reports this one change; Playing has to wait until
            // the player is ready.
            EXPECT_EQ(delegate->states, (QList<qint64>{1}));
            ASSERT_EQ(player->sources.size(), 1);
            EXPECT_EQ(player->sources.first().host(), "127.0.0.1") << "the player opens the relay";
            EXPECT_EQ(player->sources.first(), engine->playerAddress());
            // The player is given the relay's address, while currentVideoURL keeps the one from
            // the play data, recognised here by the file ID.
            EXPECT_TRUE(engine->currentVideoURL().contains(node->fileID()));
        }
        // If no address could be read, the list is expected to be {0, 1, 2} and the current
        // definition 0. The file: form differs from the other errors: its address is read, giving
        // code 3000000, and refused only when it is to be opened.
        EXPECT_EQ(engine->availableQualities(), c.error && c.codes.isEmpty() ? (QList<qint64>{0, 1, 2}) : c.codes);
        EXPECT_EQ(engine->currentQuality(), c.chosen);
        EXPECT_EQ(engine->qualityTitles().value(c.chosen), c.title);
    }

    // A reply without play data at all.
    engine->handlePlayData({{QStringLiteral("pickcode"), QStringLiteral("x")}}, std::nullopt);
    // The engine is still the last round's and has already failed; a further reply must report its
    // own error all the same.
    EXPECT_EQ(delegate->events.last(), "fail AFVideoPlayer -10 播放数据为空");
    // A failed request reaches the delegate as it came.
    engine->handlePlayData({}, platform::Error(QStringLiteral("AFFileOperation"), 50028, QStringLiteral("视频不存在")));
    EXPECT_EQ(delegate->events.last(), "fail AFFileOperation 50028 视频不存在");
}

TEST_F(VideoEngineTest, ChoosesTheDefinitionNearestThePreference)
{
    // The target is the stored preference, else user_def, else 0, and the code at the smallest
    // distance wins. With {1, 3} and target 5 the distances are 4 and 2, so 3 is chosen; with
    // target 2 both are 1 away and the lower code is taken.
    struct Case {
        const char *name;
        std::initializer_list<qint64> codes;
        std::optional<qint64> stored; // VideoDefinitionNo
        std::optional<qint64> userDef;
        qint64 chosen;
    } cases[] = {
        {"2 between 1 and 3: the lower", {1, 3}, 2, std::nullopt, 1},
        {"5 above both", {1, 3}, 5, std::nullopt, 3},
        {"the stored preference over user_def", {1, 3, 5}, 5, 1, 5},
        {"user_def without a stored preference", {1, 3, 5}, std::nullopt, 3, 3},
        {"neither: nearest to 0", {2, 4}, std::nullopt, std::nullopt, 2},
        {"a tie between 2 and 4 for 3", {4, 2}, 3, std::nullopt, 2},
    };
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A missing preference is written as an invalid QVariant and must count as absent, not as
        // 0: read as 0 it would beat user_def, and the fourth round would choose 1 instead of 3.
        defaults.setObject(c.stored ? QVariant::fromValue<qint64>(*c.stored) : QVariant(), kPreference);
        QJsonObject data = definitions(c.codes);
        if (c.userDef)
            data.insert(QStringLiteral("user_def"), *c.userDef);
        playData(data);
        // The last round lists 4 before 2, so getting 2 shows that a tie goes to the lower code
        // and not to the first one listed.
        EXPECT_EQ(engine->currentQuality(), c.chosen);
        // user_def is reported as it came even when it lost: the third round chooses 5 and still
        // gives 1 here.
        EXPECT_EQ(engine->userDefinedQuality(), c.userDef.value_or(0));
        EXPECT_EQ(engine->currentVideoURL(), QStringLiteral("https://127.0.0.1:9/v%1.mp4").arg(c.chosen));
    }
    // Without play data the argument comes back as it is.
    EXPECT_EQ(AFVideoPlayerModel::create()->selectBestQualityForUserPreference(7), 7);
}

TEST_F(VideoEngineTest, StatesFollowThePlayer)
{
    playData(definitions({1}));
    ASSERT_EQ(player->sources.size(), 1);
    // The duration of 120 seconds is the base of later numbers: 60 seconds buffered are reported
    // as 0.50, and progress 0.25 seeks to 30.
    Fake::becomeReady(*player, 120.0);
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
    // The whole list is compared, so nothing else may have reached the player up to now, and the
    // speed has to be set before play.
    EXPECT_EQ(player->calls, (QStringList{"rate 1.00", "play"})) << "started at normal speed";
    EXPECT_TRUE(engine->progressTimerRunning());
    player->position = 30.0;
    // The engine's timer reads the position by itself, so the case only waits for a tick to reach
    // the delegate.
    ASSERT_TRUE(tests::spinUntil([&] { return delegate->progressTicks > 0; }));
    EXPECT_DOUBLE_EQ(delegate->lastTime, 30.0);
    EXPECT_DOUBLE_EQ(delegate->lastDuration, 120.0);

    player->ranges = {{0.0, 60.0}};
    player->events.bufferedRangesChanged();
    EXPECT_EQ(delegate->events.last(), "buffer 0.50");

    // Running dry while playing goes back to Loading, and likelyToKeepUp resumes without a call to
    // play. These two changes are the second 1, 2 in the list of states below.
    player->events.bufferEmpty();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Loading);
    player->events.likelyToKeepUp();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);

    engine->setPlaybackSpeed(1.5f);
    EXPECT_EQ(player->calls.last(), "rate 1.50") << "at once while playing";
    engine->pause();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Paused);
    engine->setPlaybackSpeed(2.0f);
    EXPECT_EQ(player->calls.last(), "pause") << "kept for the next play while paused";
    engine->play();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
    // The speed chosen during the pause is sent ahead of play, so playback does not resume at the
    // old 1.50.
    EXPECT_EQ(player->calls.mid(player->calls.size() - 2), (QStringList{"rate 2.00", "play"}));

    player->events.playedToEnd();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Finished);
    EXPECT_EQ(delegate->events.last(), "finish");
    EXPECT_FALSE(engine->progressTimerRunning());
    engine->play();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
    EXPECT_FALSE(player->calls.contains("seek 0.0")) << "play after the end does not seek back";
    // Loading, Playing, Loading on the empty buffer, Playing, Paused, Playing, Finished, Playing.
    // Speed changes, progress and buffer reports add no entry.
    EXPECT_EQ(delegate->states, (QList<qint64>{1, 2, 1, 2, 3, 2, 4, 2}));

    // A source that becomes ready while not loading only pauses.
    engine->stop();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Paused);
    // Going back to the start belongs to stop, which pauses first; the state becomes Paused, not
    // Finished.
    EXPECT_EQ(player->calls.mid(player->calls.size() - 2), (QStringList{"pause", "seek 0.0"}));
    Fake::becomeReady(*player, 120.0);
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Paused);

    // Volume is clamped; seeking by progress needs a duration.
    engine->setVolume(1.7f);
    EXPECT_FLOAT_EQ(player->volumeLevel, 1.0f);
    engine->setVolume(-1.0f);
    EXPECT_FLOAT_EQ(player->volumeLevel, 0.0f);
    engine->setMuted(true);
    EXPECT_TRUE(player->mute);
    bool finished = false;
    engine->seekToProgress(0.25, [&](bool done) { finished = done; });
    // Checked without waiting: with the scripted player the callback has come by the time
    // seekToProgress returns.
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(player->seeks.last(), 30.0);

    auto fresh = AFVideoPlayerModel::create();
    bool called = false;
    fresh->seekToProgress(0.5, [&](bool) { called = true; });
    // Without a duration the callback is dropped altogether, not called with false, so a caller
    // must not wait for it.
    EXPECT_FALSE(called) << "before the item is ready nothing happens";
}

TEST_F(VideoEngineTest, PlayAndPauseOnlyActInTheirStates)
{
    playData(definitions({1}));
    // play acts from Paused (3) and Finished (4), pause only from Playing (2). In the other states
    // both leave the state alone and send nothing to the player.
    struct Case {
        qint64 state;
        bool playActs;
        bool pauseActs;
    } cases[] = {{0, false, false}, {1, false, false}, {2, false, true}, {3, true, false}, {4, true, false}, {5, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // setState puts the engine into a state without the player's part in it. It is called
        // again before pause, because play may have moved the engine on.
        engine->setState(c.state);
        player->calls.clear();
        engine->play();
        EXPECT_EQ(engine->state(), c.playActs ? AFVideoPlayerModel::Playing : c.state);
        EXPECT_EQ(player->calls.contains("play"), c.playActs);
        engine->setState(c.state);
        player->calls.clear();
        engine->pause();
        EXPECT_EQ(engine->state(), c.pauseActs ? AFVideoPlayerModel::Paused : c.state);
        EXPECT_EQ(player->calls.contains("pause"), c.pauseActs);
    }
    // A state equal to the current one is not reported again.
    const qsizetype heard = delegate->states.size();
    engine->setState(engine->state());
    EXPECT_EQ(delegate->states.size(), heard);
}

TEST_F(VideoEngineTest, SwitchingDefinitionKeepsThePosition)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    playData(definitions({1, 2}));
    Fake::becomeReady(*player, 100.0);
    player->position = 42.0;
    // Set before the switch: besides the position of 42 seconds, the new stream has to take over
    // this speed.
    engine->setPlaybackSpeed(1.25f);
    const qsizetype opened = player->sources.size();

    // 1 is already the current definition and 7 is not on offer. Both requests must leave the
    // stream, the stored preference and the choice as they are.
    for (qint64 ignored : {qint64(1), qint64(7)}) {
        SCOPED_TRACE(ignored);
        engine->switchToQuality(ignored);
        EXPECT_EQ(player->sources.size(), opened);
        EXPECT_TRUE(defaults.objectForKey(kPreference).isNull()) << "nothing written";
        EXPECT_EQ(engine->currentQuality(), 1);
    }

    // Read before the switch, which gives the new stream another token.
    const QString oldToken = engine->streamToken();
    engine->switchToQuality(2);
    EXPECT_EQ(defaults.integerForKey(kPreference), 2);
    EXPECT_EQ(engine->currentQuality(), 2);
    ASSERT_EQ(player->sources.size(), opened + 1);
    EXPECT_NE(engine->streamToken(), oldToken);
    // The relay keeps its port from one stream to the next and finds a stream by the token in the
    // path, so this 404 speaks of the token alone.
    EXPECT_EQ(tests::httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/%2/0/v1.mp4").arg(AFVideoStreamRelay::sharedRelay()->port()).arg(oldToken))).status, 404)
        << "the old stream's token died with the load";
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Loading);
    Fake::becomeReady(*player, 100.0);
    // The seek back is made only after becomeReady has returned, so clearing here loses none of
    // it, and the wait below is needed.
    player->calls.clear();
    ASSERT_TRUE(tests::spinUntil([&] { return !player->seeks.isEmpty() && player->seeks.last() == 42.0; }));
    // The order matters: position, then speed, then play, so the new stream starts neither at 0
    // nor at normal speed. The wait ended on the seek, and the other calls have to be there
    // without more waiting.
    EXPECT_EQ(player->calls, (QStringList{"seek 42.0", "rate 1.25", "rate 1.25", "play"}));
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
}

// The shared road: the share's token goes on the m3u8 address, and no cookie goes anywhere.
TEST_F(VideoEngineTest, SharedPlaylistsCarryTheTokenAndNoCookie)
{
    QTemporaryDir folder;
    QFile playlist(folder.filePath(QStringLiteral("index.m3u8")));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    // The segment is named relative to the playlist. A player that reads the playlist from the
    // relay could not reach it upstream by that name, so the relay has to rewrite the line.
    playlist.write("#EXTM3U\n#EXTINF:1,\nseg0.ts\n#EXT-X-ENDLIST\n");
    playlist.close();
    QFile segment(folder.filePath(QStringLiteral("seg0.ts")));
    ASSERT_TRUE(segment.open(QIODevice::WriteOnly));
    segment.write("segment bytes");
    segment.close();

    const auto node = addVideo(QStringLiteral("shared.mkv"), QStringLiteral("S1"));
    standin::videoStandin(service).setHLSFolder(node->fileID(), folder.path());
    ASSERT_TRUE(loadAndWait(node));
    ASSERT_EQ(engine->state(), AFVideoPlayerModel::Loading);
    EXPECT_EQ(requests(QStringLiteral("/files/video")).size(), 1);
    // Forgets the play-data request, so that what is counted next comes from the relay's fetches.
    service.clearRequests();
    const auto answer = tests::httpGet(player->sources.last());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const auto sent = requests(QStringLiteral("/hls/s/S1/%1/index.m3u8").arg(node->fileID()));
    ASSERT_EQ(sent.size(), 1);
    // The token ends in +/=, characters with a meaning of their own in a query; a bare + is often
    // read as a space. Comparing the decoded value shows that they were escaped on the way.
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("token")), "tk-S1+/=") << "escaped, arrived as it was";
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("token_time")), QString::number(standin::VideoStandin::kTokenTime));
    EXPECT_TRUE(sent.first().header(QStringLiteral("Cookie")).isEmpty());
    EXPECT_EQ(sent.first().header(QStringLiteral("User-Agent")), AFCryptoUtility::getUserAgent());
    // Index 2, counted from 0, is the line after #EXTM3U and #EXTINF, where seg0.ts stood. It must
    // now be an address that can be fetched as it stands.
    const QByteArray segmentAddress = answer.body.split('\n').value(2);
    EXPECT_EQ(tests::httpGet(QUrl::fromEncoded(segmentAddress)).body, "segment bytes");
    EXPECT_EQ(engine->currentVideoURL().contains(QLatin1String("token=")), false) << "the stored address is the play data's";

    // Own video, signed in: the cookie goes; signed out: nothing does.
    const auto own = addVideo(QStringLiteral("own.mp4"));
    // The signed-in round has to come first: the other one clears the current user, and nothing
    // here signs in again.
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn);
        if (!signedIn) {
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
            // Skips the play-data request. The source is read just below without a wait, so it
            // must be open when this call returns.
            engine->loadVideoWithURL(QUrl(host->addressOf(own->fileID())));
        } else {
            ASSERT_TRUE(loadAndWait(own));
        }
        service.clearRequests();
        const auto fetched = tests::httpGet(player->sources.last());
        const auto files = requests(QStringLiteral("/file/%1").arg(own->fileID()));
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.first().header(QStringLiteral("Cookie")).contains(QLatin1String("UID=")), signedIn);
        EXPECT_EQ(fetched.status, signedIn ? 200 : 403) << "the stand-in wants the login for own videos";
    }
}

// Upstream refusals and dropped transfers, as the relay saw them, decide the retry.
TEST_F(VideoEngineTest, FailuresRetryOnTheRightRoadWithinTheirBounds)
{
    using Kind = standin::DownloadHost::Fault::Kind;
    // Two kinds of retry are told apart. A 403, 410 or 404 asks for play data again: 404 always
    // makes 3 requests and 3 streams, the first and two more. A broken transfer opens the stream
    // again with the play data at hand: reset always makes 1 request and 4 streams. A 500 ends the
    // matter at once, with 1 of each.
    struct Case {
        const char *name;
        QString shareID;
        Kind kind;
        int status;
        int times;            // -1: always
        int playRequests;     // of the play-data road at the end
        int sources;          // streams opened
        QString failure;      // empty: plays in the end
    } cases[] = {
        {"403 once, own", QString(), Kind::Status, 403, 1, 2, 2, {}},
        {"410 once, shared", QStringLiteral("S9"), Kind::Status, 410, 1, 2, 2, {}},
        {"404 always", QString(), Kind::Status, 404, -1, 3, 3, QStringLiteral("NSURLErrorDomain -1008 视频资源不可用")},
        {"500", QString(), Kind::Status, 500, 1, 1, 1, QStringLiteral("NSURLErrorDomain -1011 视频服务器返回错误(500)")},
        {"reset always", QString(), Kind::ResetAfter, 0, -1, 1, 4, QStringLiteral("NSURLErrorDomain -1005 网络连接中断，视频加载失败")},
        {"reset once", QString(), Kind::ResetAfter, 0, 1, 1, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshEngine();
        // The requests are counted per road over the whole service, so those of earlier rounds
        // must be gone.
        service.clearRequests();
        const auto node = addVideo(QStringLiteral("%1.mp4").arg(c.name), c.shareID);
        standin::DownloadHost::Fault fault;
        fault.kind = c.kind;
        fault.status = c.status;
        // In the reset rounds the transfer breaks off after 100 of the 4096 bytes.
        fault.afterBytes = 100;
        fault.remaining = c.times;
        host->addFault(node->fileID(), fault);
        ASSERT_TRUE(loadAndWait(node));
        const QString road = c.shareID.isEmpty() ? QStringLiteral("/os_mac/video/play") : QStringLiteral("/files/video");
        // The player reads what the relay gives it and fails where the relay failed.
        for (int round = 0; round < 10 && engine->state() != AFVideoPlayerModel::Failed; ++round) {
            // Counted before the failure is reported, so the wait below also notices a stream that
            // is opened at once.
            const qsizetype opened = player->sources.size();
            // The relay has to meet the fault before the player fails, because the engine decides
            // by what the relay saw. Without this fetch the failure would count as one before the
            // stream was asked for, which the next case covers.
            const auto answer = tests::httpGet(player->sources.last());
            // The length is checked as well as the status, since a transfer that breaks off can
            // already have answered 200.
            if (answer.status == 200 && answer.body.size() == 4096) {
                Fake::becomeReady(*player, 10.0);
                break;
            }
            Fake::fail(*player);
            // The result is not checked: the loop stops after 10 rounds at the latest, well above
            // the 4 streams expected, so too many retries show up in the counts below.
            tests::spinUntil([&] { return player->sources.size() > opened || engine->state() == AFVideoPlayerModel::Failed; });
        }
        EXPECT_EQ(playRequests(road), c.playRequests);
        EXPECT_EQ(playRequests(c.shareID.isEmpty() ? QStringLiteral("/files/video") : QStringLiteral("/os_mac/video/play")), 0)
            << "the other road is never taken";
        EXPECT_EQ(player->sources.size(), c.sources);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
        } else {
            EXPECT_EQ(engine->state(), AFVideoPlayerModel::Failed);
            EXPECT_EQ(delegate->events.last(), QStringLiteral("fail ") + c.failure);
            // One failure in all: the retries on the way are not reported to the delegate.
            EXPECT_EQ(delegate->events.filter(QStringLiteral("fail")).size(), 1);
        }
        host->clearFaults(node->fileID());
    }
}

TEST_F(VideoEngineTest, AFailureBeforeThePlayerAskedForTheStreamOpensItAgainWithinTheBound)
{
    playData(definitions({1}));
    ASSERT_EQ(player->sources.size(), 1);
    // The player reports a failure of the source it had before: it never asked for this stream.
    for (int reload = 1; reload <= AFVideoPlayerModel::kMaxReloads; ++reload) {
        SCOPED_TRACE(reload);
        const qsizetype opened = player->sources.size();
        Fake::fail(*player);
        // The stream is never fetched in this loop, so each failure uses up one reload, and the
        // engine stays out of Failed until kMaxReloads are spent.
        ASSERT_TRUE(tests::spinUntil([&] { return player->sources.size() > opened; }, 5s));
        EXPECT_NE(engine->state(), AFVideoPlayerModel::Failed);
        EXPECT_EQ(engine->reloadsMade(), reload);
    }
    // Past the bound the failure is told as it stands.
    Fake::fail(*player);
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Failed; }, 5s));
    EXPECT_EQ(delegate->events.last(), QStringLiteral("fail AFVideoPlayer -14 视频无法播放"));

    // Once the player has asked for the stream, its failure is the stream's own at once.
    freshEngine();
    playData(definitions({1}));
    // Asking the relay once is what makes the stream count as asked for. Its answer does not
    // matter here and is dropped.
    tests::httpGet(player->sources.last());
    Fake::fail(*player);
    ASSERT_TRUE(tests::spinUntil([&] { return engine->state() == AFVideoPlayerModel::Failed; }, 5s));
    // No reload is made although the new engine has its full number left.
    EXPECT_EQ(engine->reloadsMade(), 0);
}

// A player asking for its stream while it is still taking the source gets nothing until it has
// taken it: the back end must not find the stream's first pictures while it is setting up.
TEST_F(VideoEngineTest, ThePlayerGetsNoBytesUntilItHasTakenTheSource)
{
    int fd = -1;
    // Starts as true, and a failed connection also gives true, so the check cannot pass when the
    // hook never ran or never reached the relay.
    bool answeredInside = true;
    player->sourceSet = [&](const QUrl &address) {
        fd = relaytest::requestFromRelay(quint16(address.port()), address.path());
        pollfd entry{fd, POLLIN, 0};
        // Holds the player inside its taking of the source for up to 300 ms, time in which an
        // early answer would show.
        answeredInside = fd < 0 || ::poll(&entry, 1, 300) > 0;
    };
    playData(definitions({1}));
    // The hook writes to locals of this case, while the player state belongs to the fixture and
    // outlives them, so it is dropped before the first ASSERT that can leave the case.
    player->sourceSet = nullptr;
    ASSERT_GE(fd, 0);
    // The ASSERTs below return from the case, so a guard closes the socket on each way out.
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    EXPECT_FALSE(answeredInside) << "the stream answered while the player was taking the source";
    pollfd entry{fd, POLLIN, 0};
    // poll blocks this thread without running its event loop, so the answer has to come without
    // the main loop's help.
    ASSERT_GT(::poll(&entry, 1, 10000), 0) << "the stream never answered once the source was taken";
    char head[64] = {};
    // One byte stays free: the buffer is filled with zeros, and the text has to end in one for
    // QByteArray(head).
    ASSERT_GT(::recv(fd, head, sizeof head - 1, 0), 0);
    // Nothing listens at the definition's address: the relay's own answer, once it went upstream.
    EXPECT_TRUE(QByteArray(head).startsWith("HTTP/1.1 502")) << head;
}

TEST_F(VideoEngineTest, CleanupEndsTheStreamAndItsToken)
{
    playData(definitions({1}));
    Fake::becomeReady(*player, 10.0);
    // Address and token are copied before cleanup, which ends the stream they belong to.
    const QUrl address = engine->playerAddress();
    const QString token = engine->streamToken();
    ASSERT_FALSE(token.isEmpty());
    // A copy of the callbacks, so that they can still be called after cleanup, as a player's late
    // events would be.
    const auto events = player->events;
    engine->cleanup();
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing) << "the state is left as it was";
    EXPECT_FALSE(engine->progressTimerRunning());
    // An empty address is what makes the player let go of the stream.
    EXPECT_TRUE(player->sources.last().isEmpty());
    EXPECT_EQ(tests::httpGet(address).status, 404);
    // A late event of the closed stream changes nothing.
    events.playedToEnd();
    events.statusChanged(AFAudioPlaybackBackend::Status::Failed);
    EXPECT_EQ(engine->state(), AFVideoPlayerModel::Playing);
    EXPECT_FALSE(delegate->events.contains("finish"));

    // The older play-data layout.
    const QVariantMap data{{QStringLiteral("video_info"),
                            QVariantMap{{QStringLiteral("play_infos"),
                                         QVariantList{QVariantMap{{QStringLiteral("url"), QStringLiteral("a")}, {QStringLiteral("definition"), 1}},
                                                      QVariantMap{{QStringLiteral("url"), QStringLiteral("b")}, {QStringLiteral("definition"), 2}}}}}}};
    // Definition 2 is matched by its code. No entry has code 9, so the next line gets the first
    // entry's address, and data without video_info gives a null string.
    EXPECT_EQ(AFVideoPlayerModel::getVideoURLFromData(data, 2), "b");
    EXPECT_EQ(AFVideoPlayerModel::getVideoURLFromData(data, 9), "a");
    EXPECT_TRUE(AFVideoPlayerModel::getVideoURLFromData({}, 1).isNull());
    EXPECT_EQ(AFVideoPlayerModel::availablePlaybackSpeeds(), (QList<double>{0.5, 0.75, 1.0, 1.25, 1.5, 2.0}));
}

} // namespace
