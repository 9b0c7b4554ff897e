// The playlist model without a network: edits, play modes, the random order, lyrics and times.
#include "media/AFAudioPlayerManager.h"
#include "media/AFAudioPlayerModel.h"
#include "model/AFFileNode.h"
#include "tests/support/qstring_printer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Makes tracks named t0.mp3, t1.mp3 and so on, without ids or pick codes. The tests tell them
// apart by pointer, so each call gives tracks that differ from those of another call.
QList<AFAudioInfoPtr> tracks(int count)
{
    QList<AFAudioInfoPtr> out;
    for (int i = 0; i < count; ++i) {
        auto audio = std::make_shared<AFAudioInfo>();
        audio->setFileName(QStringLiteral("t%1.mp3").arg(i));
        out << audio;
    }
    return out;
}

// Whether the model's random order holds each index once.
bool isPermutation(const AFAudioPlayerModel &model)
{
    // Sorts a copy and compares it with 0, 1, 2 and so on: {2, 0, 1} passes, {0, 0, 2} fails at i
    // = 1, where 0 stands.
    QList<qint64> sorted = model.shuffleOrder();
    std::sort(sorted.begin(), sorted.end());
    // The size is checked first, since an order that is too short, such as {0, 1} for three
    // tracks, would pass the loop.
    if (sorted.size() != model.playlist().size())
        return false;
    for (qint64 i = 0; i < sorted.size(); ++i) {
        if (sorted.at(i) != i)
            return false;
    }
    return true;
}

} // namespace

TEST(AudioModel, AFileInfoFillsTheTrack)
{
    AFFileInfo file;
    file.setFileID(QStringLiteral("77"));
    file.setName(QStringLiteral("歌.mp3"));
    file.setPickCode(QStringLiteral("pc77"));
    file.setSha(QStringLiteral("ABC"));
    file.setSize(4096);
    const AFAudioInfo audio(file);
    EXPECT_EQ(audio.fileID(), QStringLiteral("77"));
    EXPECT_EQ(audio.fileName(), QStringLiteral("歌.mp3"));
    EXPECT_EQ(audio.pickCode(), QStringLiteral("pc77"));
    EXPECT_EQ(audio.sha1(), QStringLiteral("ABC"));
    EXPECT_EQ(audio.fileSize(), 4096);
    // The file info was given no duration, so the track starts at 0 until a reply or the player
    // supplies one.
    EXPECT_EQ(audio.duration(), 0);
    EXPECT_FALSE(audio.isLoadingURL());
    EXPECT_FALSE(audio.isForbidden());
}

TEST(AudioModel, NextAndPreviousByModeAtTheEdges)
{
    struct Case {
        int count;
        qint64 current; // -1: nothing selected
        qint64 mode;
        qint64 next;
        qint64 previous;
    };
    // Mode 0 is not symmetric: next stops with -1 after the last track, but previous goes from the
    // first to the last. Mode 3 stays where it is and needs a selection, so with none it gives -1,
    // while modes 0 and 1 then start from either end.
    const Case cases[] = {
        // empty playlist
        {0, -1, 0, -1, -1}, {0, -1, 1, -1, -1}, {0, -1, 3, -1, -1},
        // nothing selected
        {4, -1, 0, 0, 3}, {4, -1, 1, 0, 3}, {4, -1, 3, -1, -1},
        // first and last
        {4, 0, 0, 1, 3}, {4, 3, 0, -1, 2}, {4, 0, 1, 1, 3}, {4, 3, 1, 0, 2},
        {4, 0, 3, 0, 0}, {4, 2, 3, 2, 2},
        // one track
        {1, 0, 0, -1, 0}, {1, 0, 1, 0, 0}, {1, 0, 2, 0, 0}, {1, 0, 3, 0, 0},
        // unknown modes
        {4, 1, 4, -1, -1}, {4, 1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.count << " k=" << c.current << " mode=" << c.mode);
        AFAudioPlayerModel model;
        model.addAudios(tracks(c.count));
        // audioAtIndex both returns the track and selects it. Without the call the model keeps its
        // initial index of -1.
        if (c.current >= 0) {
            ASSERT_TRUE(model.audioAtIndex(c.current));
        }
        // nextIndexForMode takes the mode as an argument, but nextAudio uses the one set in the
        // model, so both have to agree.
        model.setPlayMode(c.mode);
        // Asking for an index does not move the selection, so both answers are worked out from the
        // same current track.
        EXPECT_EQ(model.nextIndexForMode(c.mode), c.next);
        EXPECT_EQ(model.previousIndexForMode(c.mode), c.previous);

        // Selecting through nextAudio moves only when there is an index.
        const auto before = model.currentAudio();
        const auto next = model.nextAudio();
        if (c.next < 0) {
            EXPECT_FALSE(next);
            // With no index to go to, nextAudio returns null and keeps the selection; the track
            // does not become empty at the end of the list.
            EXPECT_EQ(model.currentIndex(), c.current);
            EXPECT_EQ(model.currentAudio(), before);
        } else {
            EXPECT_EQ(next, model.playlist().at(c.next));
            EXPECT_EQ(model.currentIndex(), c.next);
        }
    }
}

TEST(AudioModel, ShuffleWalksTheRandomOrderAndWraps)
{
    AFAudioPlayerModel model;
    // Seeded before the tracks are added, because adding builds the order. A seed set afterwards
    // would not affect the order read below.
    model.seedRandomSource(42);
    model.addAudios(tracks(6));
    model.setPlayMode(AFAudioPlayModeShuffle);
    const QList<qint64> order = model.shuffleOrder();
    ASSERT_TRUE(isPermutation(model));
    // Nothing selected: the first entry, then the order, round and round.
    EXPECT_EQ(model.nextShuffleIndex(), order.first());
    EXPECT_EQ(model.previousShuffleIndex(), order.last());
    // 13 steps over 6 tracks go round twice and one step into a third round: step 12 is at 12 % 6
    // = 0, the first entry again. This covers the start without a selection and both wraps.
    for (int step = 0; step < 13; ++step) {
        SCOPED_TRACE(step);
        const auto audio = model.nextAudio();
        ASSERT_TRUE(audio);
        EXPECT_EQ(model.currentIndex(), order.at(step % order.size()));
    }
    // Back from the first entry of the order to the last.
    model.audioAtIndex(order.first());
    EXPECT_EQ(model.previousIndexForMode(AFAudioPlayModeShuffle), order.last());
    // Previous follows the random order and not the playlist: from the entry at place 3 it goes to
    // the one at place 2, whatever their indexes are.
    model.audioAtIndex(order.at(3));
    EXPECT_EQ(model.previousIndexForMode(AFAudioPlayModeShuffle), order.at(2));

    // The same seed gives the same order; the order is rebuilt by every edit.
    AFAudioPlayerModel again;
    again.seedRandomSource(42);
    again.addAudios(tracks(6));
    // The seed repeats the order because both models make the same edits after seeding; each edit
    // rebuilds the order and so draws on the random source.
    EXPECT_EQ(again.shuffleOrder(), order);
}

TEST(AudioModel, EditsKeepTheSelectionAndThePermutation)
{
    struct Case {
        const char *name;
        qint64 current;
        std::function<void(AFAudioPlayerModel &)> edit;
        qint64 index;       // currentIndex afterwards
        bool keepsAudio;    // currentAudio is still the track selected before
        int count;
    };
    // The index follows the selected track. Moving 0 to 5 with 3 selected takes a track from
    // before it, giving 2; moving 5 to 3 puts one in its place, giving 4. Removing the selected
    // track keeps the number but clears the audio, so after removing the last of six the index is
    // 5 in a list of 5.
    const Case cases[] = {
        {"remove before", 3, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(1); }, 2, true, 5},
        {"remove at", 3, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(3); }, 3, false, 5},
        {"remove after", 3, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(5); }, 3, true, 5},
        {"remove the last, selected", 5, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(5); }, 5, false, 5},
        {"remove out of range", 3, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(6); }, 3, true, 6},
        {"remove negative", 3, [](AFAudioPlayerModel &m) { m.removeAudioAtIndex(-1); }, 3, true, 6},
        {"move the current", 1, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(1, 4); }, 4, true, 6},
        {"move from before to after", 3, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(0, 5); }, 2, true, 6},
        {"move from after to before", 3, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(5, 0); }, 4, true, 6},
        {"move onto the current", 3, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(5, 3); }, 4, true, 6},
        {"move elsewhere", 1, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(3, 5); }, 1, true, 6},
        {"move to itself", 1, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(2, 2); }, 1, true, 6},
        {"move out of range", 1, [](AFAudioPlayerModel &m) { m.moveAudioFromIndex(2, 6); }, 1, true, 6},
        {"add", 1, [](AFAudioPlayerModel &m) { m.addAudio(std::make_shared<AFAudioInfo>()); }, 1, true, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFAudioPlayerModel model;
        model.addAudios(tracks(6));
        // Keeps the selected track itself, so that the checks compare pointers and not just an
        // index that might now name another track.
        const auto selected = model.audioAtIndex(c.current);
        c.edit(model);
        EXPECT_EQ(model.currentIndex(), c.index);
        EXPECT_EQ(model.playlist().size(), c.count);
        if (c.keepsAudio) {
            EXPECT_EQ(model.currentAudio(), selected);
            // The index may be used on the playlist only in this branch; once the selected track
            // is removed it can lie past the end.
            EXPECT_EQ(model.playlist().at(model.currentIndex()), selected);
        } else {
            EXPECT_FALSE(model.currentAudio());
        }
        // Checked after edits out of range as well, which must leave the playlist and its order as
        // they were.
        EXPECT_TRUE(isPermutation(model));
    }
}

TEST(AudioModel, ClearingEmptiesEverything)
{
    AFAudioPlayerModel model;
    model.addAudios(tracks(3));
    // Selects a track first, so that clearing has an index and an audio to reset.
    model.audioAtIndex(2);
    model.clearPlaylist();
    EXPECT_TRUE(model.playlist().isEmpty());
    EXPECT_EQ(model.currentIndex(), -1);
    EXPECT_FALSE(model.currentAudio());
    EXPECT_TRUE(model.shuffleOrder().isEmpty());
    // Selecting and stepping on an empty playlist return null instead of reaching past its end.
    EXPECT_FALSE(model.audioAtIndex(0));
    EXPECT_FALSE(model.nextAudio());
    EXPECT_FALSE(model.previousAudio());
}

TEST(AudioModel, ParsesLyrics)
{
    struct Case {
        QString text;
        QList<AFLyricLine> lines;
    };
    // Time is minutes times 60 plus seconds, so [1:02.5] gives 62.5, and a stamp without text
    // still makes a line. Just the first stamp of a line is read; a second one stays in the text.
    // Lines without a time get -1 and therefore sort to the front in the order they came; blank
    // lines and the \r are dropped.
    const Case cases[] = {
        {QStringLiteral("[00:12.34]abc"), {{12.34, QStringLiteral("abc")}}},
        {QStringLiteral("[1:02.5]"), {{62.5, QString()}}},
        {QStringLiteral("[ti:Song]"), {{-1, QStringLiteral("[ti:Song]")}}},
        {QStringLiteral("[00:01.00][00:05.00]x"), {{1.0, QStringLiteral("[00:05.00]x")}}},
        {QStringLiteral("\n  \n[00:03]c\r\n\n"), {{3.0, QStringLiteral("c")}}},
        {QStringLiteral("[00:09.00]late\n[ar:Singer]\nplain text\n[00:02.00]early"),
         {{-1, QStringLiteral("[ar:Singer]")},
          {-1, QStringLiteral("plain text")},
          {2.0, QStringLiteral("early")},
          {9.0, QStringLiteral("late")}}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QList<AFLyricLine> lines = AFAudioPlayerModel::parseLyricText(c.text);
        // An ASSERT, because the loop below indexes both lists by the same i.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_DOUBLE_EQ(lines.at(i).time, c.lines.at(i).time);
            EXPECT_EQ(lines.at(i).text, c.lines.at(i).text);
        }
    }
}

TEST(AudioModel, FormatsTimes)
{
    // Seconds are cut, not rounded, so 59.9 gives 00:59. Hours appear from 3600 on and are not
    // padded: 3725 is 1 × 3600 + 2 × 60 + 5, or 1:02:05. Negative, NaN and infinite times give
    // 00:00.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{0, "00:00"},       {59.9, "00:59"},    {61, "01:01"},      {3599, "59:59"},
                 {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}, {-1, "00:00"},
                 {std::nan(""), "00:00"}, {INFINITY, "00:00"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(AFAudioPlayerModel::formatTime(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(AudioModel, ReadsListenListReplies)
{
    // The fields come as numbers or strings on purpose: ids, sorts and counts are accepted in both
    // forms. A count that is no number becomes 0, a picture that is not a string is left out, and
    // a missing sort becomes "0".
    const QByteArray reply = R"({"state": true, "data": {"data": {
        "category": [{"topic_id": 1, "topic_name": "我喜欢", "topic_sort": "1100", "music_count": 3, "pic": "p1"}],
        "list": [{"topic_id": 5, "user_id": 1001, "topic_name": "通勤", "topic_sort": 1000, "music_count": "12"},
                 {"topic_id": "6", "topic_name": "夜跑", "music_count": "many", "pic": 7},
                 {"topic_id": "9", "topic_sort": "999"}]}}})";
    platform::OptionalError error;
    const auto lists = AFAudioPlayerManager::playlistsFromReply(reply, error);
    ASSERT_TRUE(lists);
    EXPECT_FALSE(error);
    // The one category entry comes first, followed by the three of the list. The size is asserted
    // because the loop reads four entries.
    ASSERT_EQ(lists->size(), 4);

    struct Expected {
        const char *topicId;
        const char *userId;
        const char *sort;
        qint64 count;
        bool special;
        qint64 type;
        bool hasPic;
    };
    // A sort of 1000 or a missing one leaves a list ordinary, with type 0. The sort 999 makes it
    // special even though it stands among the ordinary lists, and gives the type 999.
    const Expected expected[] = {
        {"1", "", "1100", 3, true, 1, true},
        {"5", "1001", "1000", 12, true, 0, false},
        {"6", "", "0", 0, false, 0, false},
        {"9", "", "999", 0, true, 999, false},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const AFMusicPlaylist &list = *lists->at(i);
        EXPECT_EQ(list.topicId(), QString::fromLatin1(expected[i].topicId));
        EXPECT_EQ(list.userId(), QString::fromLatin1(expected[i].userId));
        EXPECT_EQ(list.topicSort(), QString::fromLatin1(expected[i].sort));
        EXPECT_EQ(list.musicCount(), expected[i].count);
        EXPECT_EQ(list.isSpecial(), expected[i].special);
        EXPECT_EQ(list.playlistType(), expected[i].type);
        EXPECT_EQ(list.pic().has_value(), expected[i].hasPic);
    }

    // The server's own message is used when there is one. A refusal without a message, a body that
    // is not JSON and valid JSON that is not an object share the fixed text.
    const struct {
        const char *body;
        const char *message;
    } failures[] = {{R"({"state": false})", "获取听单列表失败"},
                    {R"({"state": false, "error": "服务繁忙"})", "服务繁忙"},
                    {"<html>", "获取听单列表失败"},
                    {R"([1, 2])", "获取听单列表失败"}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.body);
        platform::OptionalError failure;
        // A failure shows in both ways: the result is empty and the error is filled in. The error
        // is new for each body, so one left from an earlier case cannot pass.
        EXPECT_FALSE(AFAudioPlayerManager::playlistsFromReply(f.body, failure));
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->is(AFAudioPlayerManagerErrorDomain, AFAudioPlayerManagerErrorListReply));
        EXPECT_EQ(failure->localizedDescription, QString::fromUtf8(f.message));
    }
}
