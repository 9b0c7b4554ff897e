// The video player window's plain rules: texts, the volume button, the folder's video list, Next
// and auto-next.
#include "media/windows/AFVideoPlayerRules.h"
#include "model/AFFileNode.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace AFVideoPlayerRules;

// Checks the window's rules as plain functions on values, with no widgets, player or service.
// Small tables pair inputs with expected results for the time, quality and speed texts, and a
// volume state is clicked and moved in sequence because its answers depend on what came before.
// The folder rules build on each other: the directory is filtered and sorted into a video list,
// Next walks that list in a circle, and auto-next walks it until it would return to the run's
// first video.
std::shared_ptr<AFFileNode> file(const QString &id, const QString &name, bool folder = false)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(id);
    node->setFileName(name);
    node->setIsDirectory(folder);
    return node;
}

QStringList names(const QList<std::shared_ptr<AFFileNode>> &files)
{
    QStringList out;
    for (const auto &f : files)
        out << f->fileName();
    return out;
}

TEST(VideoPlayerRules, TimeAndMenuTexts)
{
    // Seconds are cut off, not rounded: 59.9 gives "00:59". The hour appears from 3600 on and is
    // not padded: 5025 = 1 × 3600 + 23 × 60 + 45 gives "1:23:45". NaN and infinity, which a player
    // may report as a length, fall back to zero.
    const struct {
        double seconds;
        const char *text;
    } times[] = {{0, "00:00"}, {59.9, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {5025, "1:23:45"}, {36000, "10:00:00"},
                 {std::numeric_limits<double>::quiet_NaN(), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"}};
    for (const auto &c : times) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatTime(c.seconds), QString::fromUtf8(c.text));
    }
    // Codes without a title of their own, such as -1 and 5, get the same title as 3000000.
    const struct {
        qint64 code;
        const char *title;
    } qualities[] = {{0, "原画"}, {1, "高清"}, {2, "标清"}, {3, "4K"}, {4, "1080P"}, {3000000, "自动"}, {-1, "自动"}, {5, "自动"}};
    for (const auto &c : qualities) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(qualityTitle(c.code), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(speedTitles(), (QStringList{"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "2.0x"}));
    EXPECT_EQ(speedTitles().at(kDefaultSpeedIndex), "1.0x");
    const float speeds[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(speedFromTitle(speedTitles().at(i)), speeds[i]);
}

TEST(VideoPlayerRules, VolumeButtonAndSliderMute)
{
    VolumeState volume;
    // Both calls return the volume to send on to the player, and the same state object decides the
    // icon.
    EXPECT_FLOAT_EQ(volume.sliderMoved(0), 0);
    EXPECT_EQ(volume.iconName(), "yinliang_jy");
    EXPECT_FLOAT_EQ(volume.sliderMoved(0.3f), 0.3f);
    EXPECT_EQ(volume.iconName(), "yinliang");
    // At 0.6 the button sends 0, then 0.6 again.
    EXPECT_FLOAT_EQ(volume.buttonClicked(0.6f), 0.0f);
    EXPECT_TRUE(volume.muted);
    EXPECT_FLOAT_EQ(volume.buttonClicked(0.0f), 0.6f);
    EXPECT_FALSE(volume.muted);
    // Muted from the slider at 0: the button brings back full volume, not 0.
    VolumeState fromZero;
    fromZero.buttonClicked(0.0f);
    EXPECT_FLOAT_EQ(fromZero.buttonClicked(0.0f), 1.0f);
}

TEST(VideoPlayerRules, TheFolderVideoListAndNext)
{
    // Three of seven entries stay: the folder drops out despite its .mp4 name, as do .jpg, .rmvb
    // and the name without an extension, while .MKV counts in capitals too. Digits sort as
    // numbers; plain text order would put ep10 before ep2.
    const QList<std::shared_ptr<AFFileNode>> folder{file("d", "ep3.mp4", true), file("i", "cover.jpg"), file("a", "ep10.mp4"),
                                                    file("b", "ep2.MKV"), file("c", "ep1.avi"), file("r", "clip.rmvb"),
                                                    file("n", "readme")};
    const auto videos = videoFilesFromDirectory(folder);
    EXPECT_EQ(names(videos), (QStringList{"ep1.avi", "ep2.MKV", "ep10.mp4"}));
    EXPECT_TRUE(videoFilesFromDirectory({}).isEmpty());

    // In list order c, b, a, the last wraps to c. A video that is not in the list, whether
    // filtered out or unknown, has no next.
    struct Case {
        const char *playing;
        const char *next; // "" for none
    } cases[] = {{"c", "b"}, {"b", "a"}, {"a", "c"}, {"r", ""}, {"zz", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.playing);
        const auto next = nextVideoOnRequest(videos, QString::fromLatin1(c.playing));
        EXPECT_EQ(next ? next->fileID() : QString(), QString::fromLatin1(c.next));
    }
    const QList<std::shared_ptr<AFFileNode>> single{file("s", "only.mp4")};
    ASSERT_TRUE(nextVideoOnRequest(single, "s"));
    EXPECT_EQ(nextVideoOnRequest(single, "s")->fileID(), "s") << "a single video starts again";
    EXPECT_FALSE(autoNextVideo(single, "s", "s")) << "auto-next with one video does nothing";

    EXPECT_LT(compareNumerically("ep2", "ep10"), 0);
    // A leading zero does not count: 02 is compared as 2, which is below 3.
    EXPECT_LT(compareNumerically("ep02", "ep3"), 0);
    EXPECT_LT(compareNumerically("Ep1", "ep1"), 0) << "case-sensitive";
    EXPECT_EQ(compareNumerically("a7b", "a7b"), 0);
}

// A run goes once around the folder from the video it began with, then stops.
TEST(VideoPlayerRules, AutoNextEndsARunAfterOnePass)
{
    const QList<std::shared_ptr<AFFileNode>> videos{file("1", "e1.mp4"), file("2", "e2.mp4"), file("3", "e3.mp4")};
    struct Case {
        const char *name;
        QString first;
        QStringList played; // what auto-next plays from the first, in order
    } cases[] = {
        {"from the second", "2", {"3", "1"}},
        {"from the first", "1", {"2", "3"}},
        {"from the last", "3", {"1", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList played;
        QString playing = c.first;
        // The bound turns a run that fails to stop into a wrong list of ten entries instead of a
        // hang.
        for (int guard = 0; guard < 10; ++guard) {
            const auto next = autoNextVideo(videos, playing, c.first);
            if (!next)
                break;
            played << next->fileID();
            playing = next->fileID();
        }
        // From 2 the run plays 3, wraps to 1, and stops because the next would be 2, its own
        // start.
        EXPECT_EQ(played, c.played);
    }
    // Next mid-run starts a new run from its target: the run from 2 went to 3; Next plays 1, and
    // the new run goes on to 2 and 3 before it stops.
    const auto target = nextVideoOnRequest(videos, "3");
    ASSERT_EQ(target->fileID(), "1");
    EXPECT_EQ(autoNextVideo(videos, "1", target->fileID())->fileID(), "2");
    EXPECT_EQ(autoNextVideo(videos, "2", target->fileID())->fileID(), "3");
    EXPECT_FALSE(autoNextVideo(videos, "3", target->fileID()));
    EXPECT_FALSE(autoNextVideo(videos, "x", "1")) << "a video outside the list never moves on";
}

} // namespace
