// The model's service requests against the stand-in: play addresses in both variants, the 210103
// fallback, music information with lyrics, and the listen lists.
#include "audio_fixture.h"

#include "app/AFDataCenter.h"
#include "net/AFCryptoUtility.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

namespace {

using namespace std::chrono_literals;

// Holds what one completion delivered. The call count is kept apart from the result because a
// completion that never ran and one that ran with false would otherwise look alike, and because a
// second answer must not go unnoticed.
struct Answer {
    int calls = 0;
    bool success = false;
    // Stays optional so that a failure without any text, as given to a call made while another is
    // in flight, can be told from one that carries a message.
    std::optional<QString> message;
};

// The returned completion keeps a reference, not a copy, so the Answer must stay alive until the
// request has answered; the tests therefore spin the loop before their Answer leaves scope.
// Recording again overwrites the result but adds to the count.
AFAudioPlayerModel::Completion recordInto(Answer &answer)
{
    return [&answer](bool success, const std::optional<QString> &message) {
        ++answer.calls;
        answer.success = success;
        answer.message = message;
    };
}

class AudioRequestsTest : public tests::AudioServiceTest {
protected:
    // GoogleTest builds a new fixture object for each test, so no loading state in the model
    // carries over from one test to another.
    AFAudioPlayerModel model;
};

} // namespace

TEST_F(AudioRequestsTest, PlayAddressRepliesInBothVariants)
{
    struct Case {
        const char *name;
        QByteArray script;    // empty: the stand-in's own answer
        bool knownFile;       // the track names a file of the drive
        bool violation;       // the file is under a violation
        bool success;
        QString message;      // of a failure
        bool viaDownload;     // the address is the fallback's
        // Expected isForbidden() after the reply. In the table it goes with the violation and with
        // the 违规 message under code 50001; a 210103 refusal leaves it false.
        bool forbidden;
    };
    // Code 210103 appears once as a number and once as text, and both forms must start the
    // fallback. In the text row the track's pick code matches no file, so the fallback yields no
    // address and the message of the first reply is what the caller gets.
    const Case cases[] = {
        {"the file's own address", {}, true, false, true, {}, false, false},
        {"an empty audio_url beside file_url", R"({"state": true, "audio_url": "", "file_url": "http://127.0.0.1:9/x.mp3"})",
         true, false, false, QStringLiteral("获取播放地址失败"), false, false},
        {"210103 with a download address", R"({"state": false, "code": 210103, "error": "无权限播放"})", true, false, true, {},
         true, false},
        {"210103 without a download address", R"({"state": false, "code": "210103", "msg": "无权限播放"})", false, false, false,
         QStringLiteral("无权限播放"), false, false},
        {"the stand-in's violation", {}, true, true, false, QStringLiteral("该文件涉嫌违规，无法播放"), false, true},
        {"another code with 违规", R"({"state": false, "code": 50001, "msg": "文件违规"})", true, false, false,
         QStringLiteral("文件违规"), false, true},
        {"not JSON", "<html>busy</html>", true, false, false, QStringLiteral("解析响应失败"), false, false},
        {"a JSON list", "[1, 2]", true, false, false, QStringLiteral("解析响应失败"), false, false},
        {"an address that is a number", R"({"state": true, "audio_url": 5})", true, false, false,
         QStringLiteral("获取播放地址失败"), false, false},
        {"no address and no message", R"({"state": false})", true, false, false, QStringLiteral("获取播放地址失败"), false, false},
        {"the error before msg", R"({"state": false, "error": "E", "msg": "M"})", true, false, false, QStringLiteral("E"),
         false, false},
    };
    // Both variants run through the same table with the same expectations, so a change to how one
    // of them handles failures or the fallback must be made in the other too.
    for (const bool listen : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (listen ? " (listen)" : ""));
            auto audio = addTrack(QStringLiteral("歌%1.mp3").arg(listen));
            // The flag is set on the drive's entry and not on the track, so the model can learn of
            // the violation from the reply alone.
            tree->update(audio->fileID(), [&c](standin::RemoteEntry &e) { e.violation = c.violation; });
            if (!c.knownFile)
                audio->setPickCode(QStringLiteral("nosuchfile"));
            if (!c.script.isEmpty())
                scriptReply(QStringLiteral("/files/music"), c.script);
            // Drops what earlier rows sent, so the download count at the end of the loop body
            // belongs to this row.
            service.clearRequests();
            Answer answer;
            if (listen)
                model.loadListenPlayURLForAudio(audio, recordInto(answer));
            else
                model.loadPlayURLForAudio(audio, recordInto(answer));
            // Checked before the event loop runs again: the load has marked the track as loading,
            // but its completion must not have run inside the call.
            EXPECT_TRUE(audio->isLoadingURL());
            EXPECT_EQ(answer.calls, 0) << "answered later, on the main queue";
            ASSERT_TRUE(tests::spinUntil([&] { return answer.calls > 0; }));
            // Keeps the loop turning a little longer, since a completion that fires twice would
            // otherwise pass as a count of 1.
            tests::spinFor(50ms);
            EXPECT_EQ(answer.calls, 1);
            EXPECT_FALSE(audio->isLoadingURL());
            EXPECT_EQ(answer.success, c.success);
            if (c.success) {
                EXPECT_FALSE(answer.message);
                // The same address is expected whether it came from the music reply or from the
                // download fallback.
                EXPECT_EQ(audio->playURL(), host->addressOf(audio->fileID()));
            } else {
                EXPECT_EQ(answer.message, c.message);
                EXPECT_TRUE(audio->playURL().isEmpty());
            }
            EXPECT_EQ(audio->isForbidden(), c.forbidden);
            // One download request is due whenever the reply held 210103, even in the row where
            // the fallback then fails. Other failures, such as code 50001, must not ask for a
            // download address.
            EXPECT_EQ(requests(QStringLiteral("/files/download")).size(), c.script.contains("210103") ? 1 : 0);
        }
    }
}

TEST_F(AudioRequestsTest, TheGeneralVariantReadsTheReplysDataAndTheListenVariantDoesNot)
{
    for (const bool listen : {false, true}) {
        SCOPED_TRACE(listen);
        auto audio = addTrack(QStringLiteral("夜曲.mp3"));
        // Replaces the track's name beforehand, so the check for 夜曲.mp3 below passes only if the
        // load itself writes the name back, which both variants must do.
        audio->setFileName(QStringLiteral("旧名"));
        standin::musicStandin(service).setTrackInfo(
            audio->fileID(), {QStringLiteral("夜曲"), QStringLiteral("歌手"), QStringLiteral("专辑"), QStringLiteral("http://c/1.jpg"),
                              QString(), false, 226.5});
        Answer answer;
        listen ? model.loadListenPlayURLForAudio(audio, recordInto(answer)) : model.loadPlayURLForAudio(audio, recordInto(answer));
        ASSERT_TRUE(tests::spinUntil([&] { return answer.calls > 0; }));
        ASSERT_TRUE(answer.success);
        EXPECT_EQ(audio->fileName(), QStringLiteral("夜曲.mp3"));
        EXPECT_EQ(audio->artist(), listen ? QString() : QStringLiteral("歌手"));
        EXPECT_EQ(audio->album(), listen ? QString() : QStringLiteral("专辑"));
        EXPECT_EQ(audio->coverImageURL(), listen ? QString() : QStringLiteral("http://c/1.jpg"));
        EXPECT_EQ(audio->duration(), listen ? 0.0 : 226.5);
    }
}

TEST_F(AudioRequestsTest, CachedAndInFlightAddressesAreAnsweredAtOnce)
{
    auto audio = addTrack(QStringLiteral("a.mp3"));
    // The scripted body has an audio_url and no state field, so this also shows that an address
    // alone is enough for success.
    scriptReply(QStringLiteral("/files/music"),
                QJsonDocument(QJsonObject{{QStringLiteral("audio_url"), host->addressOf(audio->fileID())}}).toJson(), 300ms);
    Answer first;
    Answer second;
    model.loadPlayURLForAudio(audio, recordInto(first));
    // The loop has not run since the first call, so the track is still loading. The second call is
    // answered inside the call itself with false and no message, and it must not disturb the
    // first.
    model.loadPlayURLForAudio(audio, recordInto(second));
    EXPECT_EQ(second.calls, 1) << "at once";
    EXPECT_FALSE(second.success);
    EXPECT_FALSE(second.message);
    ASSERT_TRUE(tests::spinUntil([&] { return first.calls > 0; }));
    EXPECT_TRUE(first.success);

    Answer cached;
    // The track now has its address, so success arrives without the loop turning. Three loads in
    // total lead to the single request counted below.
    model.loadPlayURLForAudio(audio, recordInto(cached));
    EXPECT_EQ(cached.calls, 1) << "at once";
    EXPECT_TRUE(cached.success);
    EXPECT_EQ(requests(QStringLiteral("/files/music")).size(), 1);
}

TEST_F(AudioRequestsTest, PickCodesAreEscapedAndTheUserAgentAndLoginArrive)
{
    auto audio = addTrack(QStringLiteral("b.mp3"));
    // Each special character would damage an unescaped query: & would end the value and make d a
    // parameter of its own, + can be read as a space, and %f is an incomplete escape.
    const QString pickCode = QStringLiteral("ab+c&d=e%f 中");
    tree->update(audio->fileID(), [&](standin::RemoteEntry &e) { e.pickCode = pickCode; });
    audio->setPickCode(pickCode);
    Answer address;
    Answer info;
    model.loadPlayURLForAudio(audio, recordInto(address));
    // Started while the address is still loading: the two kinds of load on one track must not
    // refuse each other.
    model.loadMusicInfoForAudio(audio, recordInto(info));
    ASSERT_TRUE(tests::spinUntil([&] { return address.calls > 0 && info.calls > 0; }));
    EXPECT_TRUE(address.success) << address.message.value_or(QString()).toStdString();
    EXPECT_TRUE(info.success) << info.message.value_or(QString()).toStdString();
    const auto sent = requests(QStringLiteral("/files/music"));
    ASSERT_EQ(sent.size(), 1);
    // The value is compared after decoding, so it equals the raw code only if the escaping
    // survived the round trip.
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("pickcode")), pickCode);
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("platform")), QStringLiteral("weixin"));
    EXPECT_EQ(sent.first().header(QStringLiteral("User-Agent")), AFCryptoUtility::getUserAgent());
    EXPECT_EQ(sent.first().header(QStringLiteral("Accept")), QStringLiteral("*/*"));
    EXPECT_TRUE(sent.first().header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_EQ(requests(QStringLiteral("/files/music_info")).first().queryValue(QStringLiteral("pickcode")), pickCode);
}

TEST_F(AudioRequestsTest, MusicInformationFillsTheTrackAndItsLyrics)
{
    // One tag line and two timed lines, and the table expects 3 entries. The first timed line
    // therefore sits at index 1, and its stamp 00:01.50 becomes 1.5 seconds.
    const QString lyric = QStringLiteral("[ti:夜曲]\n[00:01.50]第一句\n[00:04.00]第二句");
    struct Case {
        const char *name;
        QByteArray script;
        bool lyricAsObject;
        bool success;
        QString message;
        // Expected number of lyric lines; 0 also skips the checks of title, artist and cover
        // further down.
        int lines;
    };
    // A true state without data counts as success with nothing filled in, while a false state
    // fails with the reply's error or, lacking one, a fixed text.
    const Case cases[] = {
        {"lyric as text", {}, false, true, {}, 3},
        {"lyric as an object", {}, true, true, {}, 3},
        {"a true state without data", R"({"state": true})", false, true, {}, 0},
        {"a false state", R"({"state": false})", false, false, QStringLiteral("获取音乐信息失败"), 0},
        {"a false state with an error", R"({"state": false, "error": "没有信息"})", false, false, QStringLiteral("没有信息"), 0},
        {"not JSON", "oops", false, false, QStringLiteral("解析响应失败"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = addTrack(QStringLiteral("夜曲.mp3"));
        standin::musicStandin(service).setTrackInfo(audio->fileID(), {QStringLiteral("夜曲"), QStringLiteral("周"),
                                                                      QStringLiteral("十一月"), QStringLiteral("http://c/2.jpg"),
                                                                      lyric, c.lyricAsObject, 0});
        if (!c.script.isEmpty())
            scriptReply(QStringLiteral("/files/music_info"), c.script);
        Answer answer;
        model.loadMusicInfoForAudio(audio, recordInto(answer));
        Answer again;
        model.loadMusicInfoForAudio(audio, recordInto(again));
        EXPECT_EQ(again.calls, 1) << "in flight: answered at once";
        EXPECT_FALSE(again.success);
        EXPECT_FALSE(again.message);
        ASSERT_TRUE(tests::spinUntil([&] { return answer.calls > 0; }));
        EXPECT_EQ(answer.success, c.success);
        // A missing message and an empty one compare equal here, which lets the success rows leave
        // their message blank.
        EXPECT_EQ(answer.message.value_or(QString()), c.message);
        EXPECT_FALSE(audio->isLoadingInfo());
        EXPECT_EQ(audio->lyricLines().size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(audio->lyricText(), lyric);
            EXPECT_EQ(audio->title(), QStringLiteral("夜曲"));
            EXPECT_EQ(audio->artist(), QStringLiteral("周"));
            EXPECT_EQ(audio->coverImageURL(), QStringLiteral("http://c/2.jpg"));
            EXPECT_DOUBLE_EQ(audio->lyricLines().at(1).time, 1.5);
        }
    }

    Answer noPickCode;
    // A default track has no pick code, so the load is refused inside the call. Unlike the refusal
    // of a call in flight, this one carries a message.
    model.loadMusicInfoForAudio(std::make_shared<AFAudioInfo>(), recordInto(noPickCode));
    EXPECT_EQ(noPickCode.calls, 1) << "at once";
    EXPECT_EQ(noPickCode.message, QStringLiteral("缺少pickcode"));
}

TEST_F(AudioRequestsTest, ListenListsOfTheSignedInUser)
{
    auto &music = standin::musicStandin(service);
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << addTrack(QStringLiteral("t%1.mp3").arg(i))->fileID();
    // The lists vary the JSON types on purpose: the ids are numbers 1 and 5 and the text "8", the
    // sort values the text "1100", the number 1000 and nothing at all.
    music.addListenList(QStringLiteral("1001"), {1, QStringLiteral("我喜欢"), QStringLiteral("1100"), {}, twelve.mid(0, 2), true});
    music.addListenList(QStringLiteral("1001"), {5, QStringLiteral("通勤"), 1000, QStringLiteral("http://p/5.jpg"), twelve, false});
    music.addListenList(QStringLiteral("1001"), {QStringLiteral("8"), QStringLiteral("夜跑"), QJsonValue::Undefined, {}, {}, false});
    // Belongs to another user; the expected count of 3 fails if it leaks into the result.
    music.addListenList(QStringLiteral("2002"), {9, QStringLiteral("别人的"), 1, {}, {}, false});

    std::optional<QList<AFMusicPlaylistPtr>> lists;
    platform::OptionalError error;
    int calls = 0;
    engine->fetchMusicPlaylistsWithCompletion([&](const auto &l, const platform::OptionalError &e) {
        ++calls;
        lists = l;
        error = e;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return calls > 0; }));
    ASSERT_FALSE(error) << error->localizedDescription.toStdString();
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 3);
    EXPECT_EQ(lists->at(0)->topicName(), QStringLiteral("我喜欢"));
    EXPECT_TRUE(lists->at(0)->isSpecial());
    EXPECT_EQ(lists->at(0)->playlistType(), 1);
    // The id went in as the number 5 and must come out as text.
    EXPECT_EQ(lists->at(1)->topicId(), QStringLiteral("5"));
    EXPECT_EQ(lists->at(1)->musicCount(), 12);
    EXPECT_TRUE(lists->at(1)->isSpecial()) << "topic_sort 1000";
    EXPECT_EQ(lists->at(1)->pic(), QStringLiteral("http://p/5.jpg"));
    // A list without a sort value reads as "0" and is not special.
    EXPECT_EQ(lists->at(2)->topicSort(), QStringLiteral("0"));
    EXPECT_FALSE(lists->at(2)->isSpecial());
    const auto sent = requests(QStringLiteral("/ios/1.0/music/musiclistnew"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().role, QStringLiteral("proapi"));
    EXPECT_EQ(sent.first().queryValue(QStringLiteral("hidden")), QStringLiteral("0"));

    // A failed reply, then no user at all.
    scriptReply(QStringLiteral("/ios/1.0/music/musiclistnew"), R"({"state": false})");
    // Without this reset the wait below would end at once on the first fetch's count, and the
    // checks would see its old lists.
    calls = 0;
    engine->fetchMusicPlaylistsWithCompletion([&](const auto &l, const platform::OptionalError &e) {
        ++calls;
        lists = l;
        error = e;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return calls > 0; }));
    // A failure hands over no list at all, not an empty one, so callers can tell it from a user
    // who has no lists.
    EXPECT_FALSE(lists);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFAudioPlayerManagerErrorDomain, AFAudioPlayerManagerErrorListReply));
    EXPECT_EQ(error->localizedDescription, QStringLiteral("获取听单列表失败"));

    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    // Removes the two earlier list requests, which would otherwise break the check that none was
    // sent.
    service.clearRequests();
    calls = 0;
    engine->fetchMusicPlaylistsWithCompletion([&](const auto &l, const platform::OptionalError &e) {
        ++calls;
        lists = l;
        error = e;
    });
    EXPECT_EQ(calls, 1) << "at once";
    EXPECT_FALSE(lists);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFAudioPlayerManagerErrorDomain, AFAudioPlayerManagerErrorNotSignedIn));
    EXPECT_EQ(error->localizedDescription, QStringLiteral("用户未登录"));
    // Leaves time for a request that was wrongly sent to arrive before the log is checked as
    // empty.
    tests::spinFor(100ms);
    EXPECT_TRUE(requests(QStringLiteral("/ios/1.0/music/musiclistnew")).isEmpty());
}
