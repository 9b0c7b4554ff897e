/*
 * Checks how the audio and video player windows title themselves and whether they report to a
 * shared window host, then when the media warm-up starts and that it finishes. The window cases
 * install a recording host through a process-wide setter, build a controller, compare the recorded
 * calls and set the host back to null, because the host is a local of the case. The warm-up cases
 * rest on process-wide state too, a start counter and the list of top-level windows.
 */
#include "media/windows/AFAudioPlayerController.h"
#include "media/AFMediaWarmUp.h"
#include "media/windows/AFVideoPlayerController.h"
#include "tests/support/main_loop.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Keeps the calls as text in order, so one list comparison shows which calls came and that none
// came twice.
class RecordingHost : public AFPlayerWindowHost {
public:
    void addPlayerWindow(AFPlayerWindowController *controller) override { events << QStringLiteral("add"); last = controller; }
    void removePlayerWindow(AFPlayerWindowController *controller) override
    {
        events << QStringLiteral("remove");
        last = controller;
    }
    QStringList events;
    AFPlayerWindowController *last = nullptr;
};

} // namespace

TEST(PlayerWindowAudio, RegistersAndLeavesThroughTheHost)
{
    RecordingHost host;
    AFPlayerWindowHost::setSharedHost(&host);
    {
        // The inner scope destroys the player while the host is still installed.
        AFAudioPlayerController player(nullptr, {});
        EXPECT_EQ(host.events, QStringList{QStringLiteral("add")});
        EXPECT_EQ(host.last, &player);
        EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("音乐播放器"));
        player.setCurrentAudioName(QStringLiteral("夜曲"));
        EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("音乐播放器 - 夜曲"));
        // "音乐播放器 - " is eight characters (and more bytes in UTF-8).
        EXPECT_EQ(QStringLiteral("音乐播放器 - ").size(), 8);
        player.showWindow();
        player.window()->close();
        EXPECT_FALSE(player.isPlaying());
        // Compared while player is still alive: the removal has to come from closing the window,
        // not from the destructor.
        EXPECT_EQ(host.events, (QStringList{QStringLiteral("add"), QStringLiteral("remove")}));
    }
    AFPlayerWindowHost::setSharedHost(nullptr);
}

TEST(PlayerWindowVideo, TitlesAndNoRegistration)
{
    RecordingHost host;
    AFPlayerWindowHost::setSharedHost(&host);
    AFVideoPlayerController player(nullptr);
    EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("视频播放器"));
    player.setCurrentVideoName(QStringLiteral("片"));
    EXPECT_EQ(player.window()->windowTitle(), QStringLiteral("视频播放器 - 片"));
    // Unlike the audio window, neither construction nor a new title reaches the host.
    EXPECT_TRUE(host.events.isEmpty());
    AFPlayerWindowHost::setSharedHost(nullptr);
}

TEST(PlayerWindowWarmUp, FinishesOffTheMainThreadHavingLoadedTheBackEndModule)
{
    InitializeAVFoundation();
    EXPECT_TRUE(AFMediaWarmUpWaitUntilFinished(std::chrono::seconds(60)));
    EXPECT_TRUE(AFMediaBackendStarted()) << "the module was found and its entry answered";
    EXPECT_TRUE(QString::fromLatin1(AFMediaWarmUpPlaceholderAddress()).startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(QString::fromLatin1(AFMediaWarmUpPlaceholderAddress()).endsWith(QStringLiteral(".mp4")));
}

// The start-up's warm-up waits for the first window: until then the launch has the processor and
// Qt's plug-in loader to itself.
TEST(PlayerWindowWarmUp, AtStartUpItWaitsForTheFirstWindow)
{
    // Windows of earlier cases of this process are gone.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    // Earlier cases may have started a warm-up in this process, so only the difference from this
    // count means anything.
    const int before = AFMediaWarmUpsStarted();
    InitializeAVFoundationAfterFirstWindow(std::chrono::seconds(60));
    tests::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(AFMediaWarmUpsStarted(), before) << "no window yet";
    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(tests::spinUntil([&] { return AFMediaWarmUpsStarted() == before + 1; }));
    EXPECT_TRUE(AFMediaWarmUpWaitUntilFinished(std::chrono::seconds(60)));
}
