// The audio player window's plain parts: times, the state and mode tables, the title and artist
// lines, speeds, the lyrics reading, line choice and scroll offset, the cover's turn on a clock,
// the record conversions and the folder walk.
#include "media/windows/AFAudioLyrics.h"
#include "media/windows/AFAudioPlayerRecords.h"
#include "media/windows/AFAudioPlayerRules.h"
#include "media/windows/AFCoverRotation.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

namespace Rules = AFAudioPlayerRules;
namespace Records = AFAudioPlayerRecords;

// The record's fields follow from its id, so one argument tells fields apart in later checks: "12"
// gives "pc-12", "sha-12" and a size of 2 * 1000 + 7 = 2007. Each call makes a new object, so two
// nodes with the same id are equal in contents but different as pointers.
AFFileNodePtr node(const QString &id, const QString &name)
{
    auto file = std::make_shared<AFFileNode>();
    file->setFileID(id);
    file->setFileName(name);
    file->setPickCode(QStringLiteral("pc-") + id);
    file->setSha1(QStringLiteral("sha-") + id);
    file->setFileSize(id.size() * 1000 + 7);
    return file;
}

// Flattens each line to "time|text" so that a whole parse is compared in one check. The default
// number format drops trailing zeros: 9.0 prints as "9", 1.5 as "1.5". A line with empty text
// still shows, as "3|".
QStringList texts(const QList<AFLyricLine> &lines)
{
    QStringList out;
    for (const AFLyricLine &line : lines)
        out << QStringLiteral("%1|%2").arg(line.time).arg(line.text);
    return out;
}

} // namespace

// Fractions of a second are cut, not rounded (59.9 stays "00:59"), and minutes run past 59 without
// an hours field: 3725 = 62 * 60 + 5 gives "62:05". Negative, NaN and infinite times share the
// dashes.
TEST(AudioPlayerRules, FormatTime)
{
    const struct {
        double seconds;
        const char *expected;
    } cases[] = {
        {0, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {3725, "62:05"}, {-1, "--:--"},
        {std::numeric_limits<double>::quiet_NaN(), "--:--"}, {std::numeric_limits<double>::infinity(), "--:--"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Rules::formatTime(c.seconds), QString::fromUtf8(c.expected));
    }
}

TEST(AudioPlayerRules, PlayStateAndModeTables)
{
    using Cover = Rules::CoverAction;
    // An empty optional means that the control keeps what it shows. State 3 therefore leaves
    // button and rotate flag alone but still stops the cover, while the unknown state 9 also
    // leaves the cover as it is.
    const struct {
        qint64 state;
        std::optional<QString> image, toolTip;
        std::optional<bool> rotate;
        Cover cover;
    } states[] = {
        {0, QStringLiteral("play"), QStringLiteral("播放"), false, Cover::Stop},
        {1, QStringLiteral("pause"), QStringLiteral("暂停"), true, Cover::Start},
        {2, QStringLiteral("play"), QStringLiteral("播放"), false, Cover::Pause},
        {3, std::nullopt, std::nullopt, std::nullopt, Cover::Stop},
        {4, QStringLiteral("play"), QStringLiteral("播放"), false, Cover::Stop}, // failed: not playing
        {9, std::nullopt, std::nullopt, std::nullopt, Cover::None},
    };
    for (const auto &c : states) {
        SCOPED_TRACE(c.state);
        const Rules::PlayStateDisplay display = Rules::playStateDisplay(c.state);
        EXPECT_EQ(display.imageName, c.image);
        EXPECT_EQ(display.toolTip, c.toolTip);
        EXPECT_EQ(display.shouldRotate, c.rotate);
        EXPECT_EQ(display.cover, c.cover);
    }

    // The known modes form a ring, 0, 1, 2, 3 and back to 0. An unknown mode such as 7 reads like
    // mode 2 but steps to 0, so one press brings it back into the ring.
    const struct {
        qint64 mode;
        const char *toolTip;
        qint64 next;
    } modes[] = {{0, "顺序播放", 1}, {1, "列表循环", 2}, {2, "随机播放", 3}, {3, "单曲循环", 0}, {7, "随机播放", 0}};
    for (const auto &c : modes) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Rules::playModeDisplay(c.mode).toolTip, QString::fromUtf8(c.toolTip));
        EXPECT_EQ(Rules::nextPlayMode(c.mode), c.next);
    }
}

TEST(AudioPlayerRules, FailureMessagesAreTheEnginesOwnOrOneOfTheWindows)
{
    // Text passes through for the two AFAudioPlayer domains and is replaced for the others. The
    // last row has a readable Chinese message and is replaced all the same, so the language of the
    // text is not what decides. An error of the engine's own without text also gets the general
    // sentence, so the window has something to show.
    const struct {
        const char *name;
        platform::Error error;
        const char *message;
    } cases[] = {
        {"no play address", platform::Error(QStringLiteral("AFAudioPlayer"), -1, QStringLiteral("获取播放地址失败")), "获取播放地址失败"},
        {"listen start", platform::Error(QStringLiteral("AFAudioPlayerError"), -1, QStringLiteral("该文件涉嫌违规，无法播放")),
         "该文件涉嫌违规，无法播放"},
        {"the engine's, without text", platform::Error(QStringLiteral("AFAudioPlayer"), -1), "音频无法播放"},
        {"the player's English", platform::Error(QStringLiteral("QMediaPlayer"), 1, QStringLiteral("Could not determine type of stream.")),
         "音频无法播放"},
        {"a transport error", platform::Error(QStringLiteral("NSURLErrorDomain"), -1004, QStringLiteral("连接失败")), "音频无法播放"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::failureMessage(c.error), QString::fromUtf8(c.message));
    }
}

// The title falls back to the file name and then to a fixed text. Artist and album are joined with
// " - " when both are set; with one of them empty the other stands alone, without a stray dash.
TEST(AudioPlayerRules, TitleAndArtistLines)
{
    const struct {
        const char *title, *fileName, *artist, *album;
        const char *expectedTitle, *expectedArtist;
    } cases[] = {
        {"晴天", "a.mp3", "周", "叶惠美", "晴天", "周 - 叶惠美"},
        {"", "a.mp3", "周", "", "a.mp3", "周"},
        {"", "", "", "叶惠美", "未知歌曲", "叶惠美"},
        {"", "", "", "", "未知歌曲", "未知艺术家"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedTitle);
        AFAudioInfo audio;
        audio.setTitle(QString::fromUtf8(c.title));
        audio.setFileName(QString::fromUtf8(c.fileName));
        audio.setArtist(QString::fromUtf8(c.artist));
        audio.setAlbum(QString::fromUtf8(c.album));
        EXPECT_EQ(Rules::titleLine(&audio), QString::fromUtf8(c.expectedTitle));
        EXPECT_EQ(Rules::artistLine(&audio), QString::fromUtf8(c.expectedArtist));
    }
    // No track is a different case from a track with empty fields: a null pointer reads "未播放" and
    // "--", an empty record "未知歌曲" and "未知艺术家".
    EXPECT_EQ(Rules::titleLine(nullptr), QStringLiteral("未播放"));
    EXPECT_EQ(Rules::artistLine(nullptr), QStringLiteral("--"));
}

TEST(AudioPlayerRules, SpeedTitlesToRates)
{
    EXPECT_EQ(Rules::speedTitles(), (QStringList{QStringLiteral("0.5x"), QStringLiteral("0.75x"), QStringLiteral("1.0x"),
                                                 QStringLiteral("1.25x"), QStringLiteral("1.5x"), QStringLiteral("2.0x")}));
    // Title i belongs to rate i, so the list's order and this array's order must change together;
    // the loop below pairs them by index.
    const float rates[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(Rules::rateForSpeedTitle(Rules::speedTitles().at(i)), rates[i]);
    }
    // A title that is not in the list is not read as a number: "3x" gives normal speed, not 3.0.
    EXPECT_FLOAT_EQ(Rules::rateForSpeedTitle(QStringLiteral("3x")), 1.0f);
}

// ---- lyrics ------------------------------------------------------------------------------------

TEST(AudioPlayerLyrics, ParsesTagsFirstAndTimedLinesByTheirFirstTag)
{
    // Lines without a time carry a negative one, -2 for a tag and -1 for plain text, which places
    // them ahead of the timed lines. In the first case 9 s stands before 1.5 s in the text and
    // after it in the result. A time tag followed by another tag leaves a line with empty text,
    // which still takes an index, while a time tag alone yields no line.
    const struct {
        const char *name;
        const char *text;
        QStringList expected;
    } cases[] = {
        {"tags first, upper-case key", "[00:09.00]第二句\n[ti:晴天]\n[00:01.50]第一句\n[AR:周]\n[al:叶惠美]",
         {"-2|晴天", "-2|演唱：周", "-2|专辑：叶惠美", "1.5|第一句", "9|第二句"}},
        {"two time tags: one line at the first", "[00:05.50][00:09.00]副歌", {"5.5|副歌"}},
        {"timed line emptied by tags is kept", "[00:03.00][by:someone]\n[01:00]一分钟", {"3|", "60|一分钟"}},
        {"other tags and lone time tags dropped", "[offset:500]\n[by:x]\n[00:02.00]\n[au:y]\n[00:04]有", {"4|有"}},
        {"untimed lines kept before timed ones", "[00:01]a\n没有时间的行\n  [00:02]  b  ", {"-1|没有时间的行", "1|a", "2|b"}},
        {"blank text", "  \n\t\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(AFAudioLyrics::parseLyrics(QString::fromUtf8(c.text))), c.expected);
    }
}

TEST(AudioPlayerLyrics, CurrentLineIsTheLastTimedLineReached)
{
    // The index counts from the start of the whole list, so the tag and the untimed line take 0
    // and 1 and the first timed line is 2.
    const QList<AFLyricLine> lines = AFAudioLyrics::parseLyrics(
        QStringLiteral("[ti:t]\n未定时\n[00:05]a\n[00:10]b\n[00:10]c\n[00:20]d"));
    // -2 t, -1 未定时, 5 a, 10 b, 10 c, 20 d
    const struct {
        // A line is reached at its exact time: 4.99 gives -1 and 5 gives 2. Of the two lines at 10
        // s the later one wins, index 4, and after the last time the last line stays current.
        double time;
        qint64 index;
    } cases[] = {{0, -1}, {4.99, -1}, {5, 2}, {9.9, 2}, {10, 4}, {19, 4}, {500, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(AFAudioLyrics::currentLineIndex(lines, c.time), c.index);
    }
    // An empty list has no line to return, so the answer is -1 here too, the same as before the
    // first timed line.
    EXPECT_EQ(AFAudioLyrics::currentLineIndex({}, 3), -1);
}

TEST(AudioPlayerLyrics, StyledTextMarksTheCurrentLineAndSkipsEmptyOnes)
{
    // Four lines, one of them without text, so the indices of the list and the paragraphs shown
    // drift apart after index 1. The rest of the test rests on that difference.
    const QList<AFLyricLine> lines = {{-2, QStringLiteral("标题")}, {1, QString()}, {2, QStringLiteral("a<b")}, {3, QStringLiteral("cd")}};
    // An index of -1 means that no line is current: no start for a highlight and no paragraph in
    // the large size.
    const AFAudioLyrics::StyledLyrics first = AFAudioLyrics::styledLyrics(lines, -1, true);
    EXPECT_EQ(first.highlightStart, -1);
    EXPECT_EQ(first.html.count(QStringLiteral("<p ")), 3);
    // Lyrics are plain text put into HTML, so their special characters must be escaped; otherwise
    // "<b" could be taken for the start of a tag.
    EXPECT_TRUE(first.html.contains(QStringLiteral("a&lt;b")));
    EXPECT_FALSE(first.html.contains(QStringLiteral("font-size:18px")));

    // "标题\n" is 3 characters, "a<b\n" 4: the third line starts at 7 and is 3 long with its break.
    const AFAudioLyrics::StyledLyrics third = AFAudioLyrics::styledLyrics(lines, 3, false);
    // Start and length count characters as displayed, not as written in the HTML: the escaped
    // "&lt;" in the line before counts as one.
    EXPECT_EQ(third.highlightStart, 7);
    EXPECT_EQ(third.highlightLength, 3);
    EXPECT_EQ(third.html.count(QStringLiteral("font-size:18px")), 1);
    // The empty line is current: nothing is shown as current.
    const AFAudioLyrics::StyledLyrics empty = AFAudioLyrics::styledLyrics(lines, 1, false);
    EXPECT_EQ(empty.highlightStart, -1);
    EXPECT_FALSE(empty.html.contains(QStringLiteral("font-size:18px")));

    // The paragraph of each line: lines without text have none.
    const qint64 blocks[] = {0, -1, 1, 2};
    for (qint64 i = 0; i < 4; ++i)
        EXPECT_EQ(AFAudioLyrics::blockOfLine(lines, i), blocks[i]) << i;
    // Indices past the end or below zero are answered with -1, so the result of currentLineIndex
    // can be passed on without a check of its own.
    EXPECT_EQ(AFAudioLyrics::blockOfLine(lines, 4), -1);
    EXPECT_EQ(AFAudioLyrics::blockOfLine(lines, -1), -1);
}

TEST(AudioPlayerLyrics, ScrollOffsetCentresWithinTheText)
{
    // The expected offsets put the line's centre at half the visible height and keep the result
    // within the text. Near the top, 20 + 15 - 150 = -115 becomes 0. At the end, 1980 + 10 - 150 =
    // 1840 is cut to 2000 - 300 = 1700. For text shorter than the view the upper limit is itself
    // negative, 120 - 300 = -180, and it wins over the zero.
    const struct {
        const char *name;
        double top, height, visible, content, expected;
    } cases[] = {
        {"near the top", 20, 30, 300, 2000, 0},
        {"middle", 1000, 30, 300, 2000, 1000 + 15 - 150},
        {"end", 1980, 20, 300, 2000, 1700},
        {"short text", 40, 20, 300, 120, -180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(AFAudioLyrics::scrollOffset(c.top, c.height, c.visible, c.content), c.expected);
    }
}

// ---- the cover's turn --------------------------------------------------------------------------

TEST(AudioPlayerCoverRotation, TurnsPausesResumesAndResetsOnTheClock)
{
    // The rotation reads this variable through the lambda's reference, so adding to it moves time
    // without waiting. It must be declared before the rotation, which keeps the lambda. The unit
    // is milliseconds: 5000 is a quarter of the 20 s turn.
    qint64 now = 1000;
    AFCoverRotation rotation([&now] { return now; });
    const double quarter = std::numbers::pi / 2;
    EXPECT_FALSE(rotation.hasAnimation());
    rotation.pause(); // nothing to pause
    EXPECT_FALSE(rotation.hasAnimation());
    EXPECT_EQ(rotation.angle(), 0);

    rotation.start();
    now += 5000;
    EXPECT_NEAR(rotation.angle(), quarter, 1e-9);
    rotation.pause();
    // The 7 s spent paused must not count later. After the next start and 5 s more the angle is
    // that of 10 s, half a turn, not of 17 s.
    now += 7000;
    EXPECT_NEAR(rotation.angle(), quarter, 1e-9) << "frozen while paused";
    rotation.start(); // a start on a frozen turn continues it
    EXPECT_FALSE(rotation.isPaused());
    now += 5000;
    EXPECT_NEAR(rotation.angle(), 2 * quarter, 1e-9) << "continues from where it stopped";
    rotation.start(); // already turning: kept
    EXPECT_NEAR(rotation.angle(), 2 * quarter, 1e-9);
    now += 10000;
    // Turning time is now 5 + 5 + 10 = 20 s, and the angle comes back as 0 instead of a full 2 *
    // pi, so callers get a value within one turn.
    EXPECT_NEAR(rotation.angle(), 0, 1e-9) << "a full turn every 20 s";

    rotation.stop();
    EXPECT_FALSE(rotation.hasAnimation());
    // After a stop the clock runs on without effect, and the turn started by the resume below
    // counts from that moment, not from the 3 s before it.
    now += 3000;
    EXPECT_EQ(rotation.angle(), 0);
    rotation.resume(); // without a turn: a new one from upright
    EXPECT_TRUE(rotation.hasAnimation());
    EXPECT_EQ(rotation.angle(), 0);
}

// ---- records and the folder walk ---------------------------------------------------------------

TEST(AudioPlayerRecords, AudioNamesAndConversions)
{
    // The last suffix decides, in either case of letters: "x.mp3.txt" is text. A name without a
    // dot is not a suffix, so "mp3" fails, while ".ogg" with nothing before the dot passes.
    const struct {
        const char *name;
        bool audio;
    } names[] = {{"a.MP3", true}, {"b.flac", true}, {"c.ape", true}, {"x.mp3.txt", false}, {"mp3", false},
                 {"song", false}, {"d.", false}, {".ogg", true}};
    for (const auto &c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Records::isAudioFile(QString::fromUtf8(c.name)), c.audio);
    }

    const AFFileNodePtr file = node(QStringLiteral("12"), QStringLiteral("歌.mp3"));
    const AFAudioInfoPtr track = Records::audioInfoFromFileNode(file);
    EXPECT_EQ(track->fileID(), QStringLiteral("12"));
    EXPECT_EQ(track->fileName(), QStringLiteral("歌.mp3"));
    EXPECT_EQ(track->pickCode(), QStringLiteral("pc-12"));
    EXPECT_EQ(track->sha1(), QStringLiteral("sha-12"));
    EXPECT_EQ(track->fileSize(), 2007);
    // The display track takes name and size but no pick code and no hash. isNull is stricter than
    // isEmpty: a string that had been set to "" would not pass.
    const AFAudioInfoPtr display = Records::displayAudioInfoFromFileNode(file);
    EXPECT_EQ(display->fileName(), QStringLiteral("歌.mp3"));
    EXPECT_EQ(display->fileSize(), 2007);
    EXPECT_TRUE(display->pickCode().isNull()) << "a display track asks for nothing";
    EXPECT_TRUE(display->sha1().isNull());
    const AFFileInfoPtr entry = Records::convertFileNodeToFileInfo(file);
    EXPECT_EQ(entry->fileID(), QStringLiteral("12"));
    EXPECT_EQ(entry->name(), QStringLiteral("歌.mp3"));
    EXPECT_EQ(entry->pickCode(), QStringLiteral("pc-12"));
    EXPECT_EQ(entry->sha(), QStringLiteral("sha-12"));
    EXPECT_EQ(entry->size(), 2007);
    // A null node gives a null record in both of these conversions, so a caller has to test the
    // result before reading it.
    EXPECT_EQ(Records::convertFileNodeToFileInfo(nullptr), nullptr);
    EXPECT_EQ(Records::audioInfoFromFileNode(nullptr), nullptr);
    // Whole lists: every record, no audio test.
    const AFFileNodeList list = {file, node(QStringLiteral("13"), QStringLiteral("readme"))};
    EXPECT_EQ(Records::convertFileNodesToAudioInfos(list).size(), 2);
    EXPECT_EQ(Records::convertFileNodesToFileInfos(list).size(), 2);
}

TEST(AudioPlayerRecords, InitialPlaylistAndStartIndex)
{
    const AFFileNodePtr a = node(QStringLiteral("1"), QStringLiteral("a.mp3"));
    const AFFileNodePtr b = node(QStringLiteral("2"), QStringLiteral("b.m4a"));
    const AFFileNodePtr text = node(QStringLiteral("3"), QStringLiteral("c.txt"));
    const AFFileNodePtr c = node(QStringLiteral("4"), QStringLiteral("d.flac"));
    const AFFileNodePtr elsewhere = node(QStringLiteral("9"), QStringLiteral("z.mp3"));
    const AFFileNodePtr plain = node(QStringLiteral("5"), QStringLiteral("听书第一集"));
    // Names that are not audio are left out before the start is looked up: {a, b, text, c} keeps
    // three tracks, and b is at 1. An opened file missing from the list starts the list at 0. With
    // no track at all the start is 0 as well, so the index means nothing until the tracks are
    // known not to be empty.
    const struct {
        const char *name;
        AFFileNodePtr opened;
        AFFileNodeList list;
        QStringList ids;
        qint64 start;
    } cases[] = {
        {"second of three", b, {a, b, text, c}, {"1", "2", "4"}, 1},
        {"opened file not in the list", elsewhere, {a, b, c}, {"1", "2", "4"}, 0},
        {"no list, audio file alone", c, {}, {"4"}, 0},
        {"no audio names", plain, {plain, text}, {}, 0},
        {"no list, not audio", plain, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Records::InitialPlaylist playlist = Records::initialPlaylist(c.opened, c.list);
        QStringList ids;
        for (const AFAudioInfoPtr &track : playlist.tracks)
            ids << track->fileID();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(playlist.startIndex, c.start);
    }
}

TEST(AudioPlayerRecords, FolderWalkByIdentityWrapping)
{
    const AFFileNodePtr a = node(QStringLiteral("1"), QStringLiteral("a.mp3"));
    const AFFileNodePtr b = node(QStringLiteral("2"), QStringLiteral("b.mp3"));
    const AFFileNodePtr c = node(QStringLiteral("3"), QStringLiteral("c.mp3"));
    const AFFileNodePtr twinOfB = node(QStringLiteral("2"), QStringLiteral("b.mp3")); // same contents, other record
    const AFFileNodeList list = {a, b, c};
    // Steps wrap at both ends: from index 2, +1 leads to 0, and from 0, -1 leads to 2. A list of
    // one record gives null, not the record itself, so a caller can tell that there is nowhere to
    // go.
    const struct {
        const char *name;
        AFFileNodeList list;
        AFFileNodePtr current;
        int step;
        AFFileNodePtr expected;
    } cases[] = {
        {"next", list, a, +1, b},
        {"next on the last wraps", list, c, +1, a},
        {"previous on the first wraps", list, a, -1, c},
        {"previous", list, c, -1, b},
        {"a record with the same contents is not in the list", list, twinOfB, +1, nullptr},
        {"one record", {a}, a, +1, nullptr},
        {"no current", list, nullptr, +1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are shared pointers, so this compares the objects themselves. A copy with the
        // same fields, such as twinOfB, would not satisfy it as a result either.
        EXPECT_EQ(Records::folderNeighbour(c.list, c.current, c.step), c.expected);
    }
}
