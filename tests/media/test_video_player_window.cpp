// The video player window offscreen: the controls view alone, and the controller with a scripted
// player behind the real engine, the relay and the stand-in's play data.
#include "media/AFVideoStreamRelay.h"
#include "media/windows/AFVideoPlayerController.h"
#include "media/windows/AFVideoPlayerView.h"
#include "model/AFFileNode.h"
#include "tests/media/menu_list_support.h"
#include "tests/media/video_fixture.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_video.h"
#include "ui/AFIconManager.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using namespace std::chrono_literals;
using Fake = tests::FakeVideoBackend;

// Tests the player window on two levels: the controls view alone, with a delegate that writes its
// messages down as text, and the controller with the engine behind it. For the controller, a
// scripted backend records sources, seeks and calls, and the tests fire its events by hand, so
// that readiness, the end and failures come at a chosen moment. A typical test opens the window on
// a node, waits for the player's source, makes the player ready, works widgets found by object
// name and then compares view, engine and backend. A final test runs the same path with the real
// player and MP4s.
class RecordingView : public AFVideoPlayerViewDelegate {
public:
    void videoPlayerViewDidClickPlayPause(AFVideoPlayerView *) override { sent << "playPause"; }
    void videoPlayerViewDidClickFullScreen(AFVideoPlayerView *) override { sent << "fullScreen"; }
    // arg() prints six significant digits, so the float 0.6 is recorded as "0.6" without its
    // rounding tail and can be compared as text.
    void videoPlayerViewDidChangeVolume(AFVideoPlayerView *, float v) override { sent << QStringLiteral("volume %1").arg(v); }
    void videoPlayerViewDidSeekToProgress(AFVideoPlayerView *, double p) override { sent << QStringLiteral("seek %1").arg(p); }
    void videoPlayerViewDidSelectQuality(AFVideoPlayerView *, qint64 q) override { sent << QStringLiteral("quality %1").arg(q); }
    void videoPlayerViewDidSelectSpeed(AFVideoPlayerView *, float s) override { sent << QStringLiteral("speed %1").arg(s); }
    void videoPlayerViewDidClickEpisode(AFVideoPlayerView *) override { sent << "episode"; }
    void videoPlayerViewDidClickNext(AFVideoPlayerView *) override { sent << "next"; }
    QStringList sent;
};

// Searches all descendants by type and object name and gives null when there is no match. The
// view's object names are therefore part of what these tests rely on: renaming a control breaks
// them.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// The button's icon as pixels at its icon size.
QImage iconPixels(QToolButton *button)
{
    // The fixed pixel ratio of 1.0 makes the image as large as the icon size whatever the screen,
    // and the one format lets images be compared with ==.
    return button->icon().pixmap(button->iconSize(), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Loads an icon through the same manager folder as the player's artwork. A null result means that
// there is no such artwork, which the test below uses to show that its empty folder is really in
// effect.
QImage artworkPixels(const QString &name, int size)
{
    const platform::ui::Image artwork
        = AFIconManager::sharedManager().loadSVGIconOnly(name, QStringLiteral("video_player"));
    return artwork.isNull() ? QImage()
                            : artwork.pixmap(QSizeF(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Points of each drawn replacement (Qt coordinates, y down) that are white, and points that are clear.
struct DrawnIcon {
    const char *name;
    int size;
    // These must come out as exact white, so they have to lie inside the shape, away from its
    // smoothed edges.
    QList<QPoint> white;
    // Only the alpha of these is looked at; it must be 0.
    QList<QPoint> clear;
};

// While it lives, the artwork is read from `folder` (the source tree, or an empty folder).
struct BundleAt {
    // The old value is saved in the initialiser, before the body overwrites the variable.
    explicit BundleAt(const QString &folder) : m_before(qgetenv("HALVERN_BUNDLE_DIR"))
    {
        qputenv("HALVERN_BUNDLE_DIR", folder.toLocal8Bit());
    }
    ~BundleAt()
    {
        // qgetenv gives an empty array for an unset variable, so an empty saved value is restored
        // by unsetting. Otherwise later tests would look for artwork under an empty path.
        if (m_before.isEmpty())
            qunsetenv("HALVERN_BUNDLE_DIR");
        else
            qputenv("HALVERN_BUNDLE_DIR", m_before);
    }
    QByteArray m_before;
};

// Runs in two passes: first with the source tree's artwork, where the buttons must match it pixel
// for pixel, then with an empty folder, where the shapes drawn in code take its place.
TEST(VideoPlayerView, ButtonsShowTheirArtworkOrTheDrawnReplacement)
{
    // Each step: what the view is told, then the button and the icon it must show.
    struct Step {
        const char *label;
        std::function<void(AFVideoPlayerView &)> apply;
        const char *button;
        QString icon;
        int size;
    };
    const Step steps[] = {
        {"centre, paused", [](AFVideoPlayerView &) {}, "playPauseButton", "bofang", 30},
        {"small, paused", [](AFVideoPlayerView &) {}, "playPauseSmallButton", "bofang", 20},
        {"next", [](AFVideoPlayerView &) {}, "nextButton", "next", 20},
        {"volume", [](AFVideoPlayerView &) {}, "volumeButton", "yinliang", 16},
        {"full screen", [](AFVideoPlayerView &) {}, "fullScreenButton", "fangda", 16},
        {"centre, playing", [](AFVideoPlayerView &v) { v.updatePlayPauseButton(true); }, "playPauseButton", "zhanting",
         30},
        {"small, playing", [](AFVideoPlayerView &v) { v.updatePlayPauseButton(true); }, "playPauseSmallButton",
         "zhanting", 20},
        {"muted", [](AFVideoPlayerView &v) { child<QSlider>(&v, "volumeSlider")->setValue(0); }, "volumeButton",
         "yinliang_jy", 16},
        {"leaving full screen",
         [](AFVideoPlayerView &v) {
             v.setIsFullScreen(true);
             v.updateFullScreenButton();
         },
         "fullScreenButton", "suoxiao", 16},
    };

    // With the artwork: every button shows its file's drawing at its size, and no text.
    {
        BundleAt bundle(QStringLiteral(HALVERN_SOURCE_DIR));
        for (const Step &step : steps) {
            SCOPED_TRACE(step.label);
            // A new view for each step, so that a step such as "muted" starts from the initial
            // state and not from what the step before left.
            AFVideoPlayerView view;
            step.apply(view);
            auto *button = child<QToolButton>(&view, step.button);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->property("iconName").toString(), step.icon);
            EXPECT_TRUE(button->text().isEmpty());
            EXPECT_EQ(button->iconSize(), QSize(step.size, step.size));
            // The reference is rendered at run time from the same artwork at the same size, so
            // changed artwork needs no change here.
            const QImage expected = artworkPixels(step.icon, step.size);
            ASSERT_FALSE(expected.isNull()) << "no artwork for " << step.icon.toStdString();
            EXPECT_EQ(iconPixels(button), expected);
        }
        // The two states differ in the pixels, not only in the name.
        EXPECT_NE(artworkPixels(QStringLiteral("bofang"), 20), artworkPixels(QStringLiteral("zhanting"), 20));
        EXPECT_NE(artworkPixels(QStringLiteral("yinliang"), 16), artworkPixels(QStringLiteral("yinliang_jy"), 16));
        EXPECT_NE(artworkPixels(QStringLiteral("fangda"), 16), artworkPixels(QStringLiteral("suoxiao"), 16));
    }

    // Without it: the drawn shapes, white on clear.
    QTemporaryDir empty;
    // The directory is declared before the guard and so is removed after it: the variable is put
    // back while the folder it names still exists.
    BundleAt bundle(empty.path());
    // Checked first, because with artwork still found the points below would be judged on the
    // wrong drawing.
    EXPECT_TRUE(artworkPixels(QStringLiteral("bofang"), 20).isNull());
    // Points are given in pixels of the stated size, so the two sizes of one icon have their own
    // rows. In "zhanting" at 30, for example, x = 10 and x = 18 are white while x = 15 between
    // them is clear, which a single filled block would fail.
    const DrawnIcon drawn[] = {
        {"bofang", 30, {{13, 15}, {20, 15}}, {{5, 15}, {15, 4}, {27, 15}}},
        {"zhanting", 30, {{10, 15}, {18, 15}}, {{15, 15}, {10, 2}}},
        {"bofang", 20, {{8, 10}, {14, 10}}, {{3, 10}, {18, 10}}},
        {"zhanting", 20, {{6, 10}, {12, 10}}, {{10, 10}, {6, 1}}},
        {"next", 20, {{4, 10}, {11, 10}, {16, 10}}, {{1, 10}, {19, 10}, {10, 2}}},
    };
    for (const DrawnIcon &icon : drawn) {
        SCOPED_TRACE(testing::Message() << icon.name << " " << icon.size);
        // Scaling to the nominal size makes the table's points fit whatever resolution the icon
        // was drawn at.
        const QImage image = AFVideoPlayerView::iconImage(QString::fromLatin1(icon.name), icon.size)
                                 .toImage()
                                 .scaled(icon.size, icon.size)
                                 .convertToFormat(QImage::Format_ARGB32);
        for (const QPoint &p : icon.white)
            EXPECT_EQ(image.pixel(p), qRgba(255, 255, 255, 255)) << p.x() << "," << p.y();
        for (const QPoint &p : icon.clear)
            EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
    }
    // The buttons show them, without texts.
    AFVideoPlayerView view;
    auto *centre = child<QToolButton>(&view, "playPauseButton");
    EXPECT_TRUE(centre->text().isEmpty());
    // (13, 15) is one of the white points listed for "bofang" at 30, so the button carries the
    // drawn shape and not an empty icon.
    EXPECT_EQ(qAlpha(iconPixels(centre).pixel(13, 15)), 255);
}

// Works the controls one after another on a single view. The recorded messages are cleared before
// the steps that compare the list, so an expected list also proves that nothing extra was sent.
TEST(VideoPlayerView, ControlsSendWhatTheyShow)
{
    AFVideoPlayerView view;
    view.resize(800, 480);
    auto delegate = std::make_shared<RecordingView>();
    view.setDelegate(delegate);
    view.show();

    // Volume: the slider to 0 mutes, back up unmutes; the button at 0.6 sends 0, then 0.6.
    auto *volume = child<QSlider>(&view, "volumeSlider");
    auto *volumeButton = child<QToolButton>(&view, "volumeButton");
    volume->setValue(0);
    EXPECT_EQ(view.volumeIconName(), "yinliang_jy");
    EXPECT_EQ(volumeButton->property("iconName").toString(), "yinliang_jy");
    volume->setValue(60);
    EXPECT_EQ(view.volumeIconName(), "yinliang");
    delegate->sent.clear();
    volumeButton->click();
    volumeButton->click();
    // Exactly two messages for two clicks: whatever the button does to the slider must not send a
    // volume of its own.
    EXPECT_EQ(delegate->sent, (QStringList{"volume 0", "volume 0.6"}));
    EXPECT_EQ(volume->value(), 60);

    // Speed: "1.0x" at first; "0.75x" sends 0.75.
    auto *speed = child<QComboBox>(&view, "speedButton");
    EXPECT_EQ(speed->currentText(), "1.0x");
    delegate->sent.clear();
    // The signal is emitted directly, as when a user picks a row; it does not change the box's
    // current index. Index 1 is "0.75x".
    speed->activated(1);
    EXPECT_EQ(delegate->sent, QStringList{"speed 0.75"});

    // Quality: the first "4K" sends nothing; then 0, 1, 2 with 1 current.
    auto *quality = child<QComboBox>(&view, "qualityButton");
    EXPECT_EQ(quality->currentText(), "4K");
    delegate->sent.clear();
    quality->activated(0);
    // Until real qualities are set, the box holds a placeholder with no quality to choose, so
    // picking it must stay silent.
    EXPECT_TRUE(delegate->sent.isEmpty());
    view.setAvailableQualities({0, 1, 2}, 1);
    QStringList titles;
    for (int i = 0; i < quality->count(); ++i)
        titles << quality->itemText(i);
    EXPECT_EQ(titles, (QStringList{"原画", "高清", "标清"}));
    EXPECT_EQ(quality->currentText(), "高清");
    quality->activated(2);
    EXPECT_EQ(delegate->sent, QStringList{"quality 2"});

    // Time and progress; the knob stays while held; a drag seeks per value.
    auto *progress = child<QSlider>(&view, "progressSlider");
    view.updateWithCurrentTime(30, 120);
    EXPECT_EQ(child<QLabel>(&view, "timeLabel")->text(), "00:30 / 02:00");
    // 30 of 120 seconds is a quarter of the bar.
    EXPECT_EQ(progress->value(), progress->maximum() / 4);
    // A slider that is down counts as held by the user. Playback updates then change the time
    // label but leave the knob, or it would jump away under the pointer.
    progress->setSliderDown(true);
    view.updateWithCurrentTime(60, 120);
    EXPECT_EQ(progress->value(), progress->maximum() / 4);
    EXPECT_EQ(child<QLabel>(&view, "timeLabel")->text(), "01:00 / 02:00");
    delegate->sent.clear();
    progress->setSliderPosition(progress->maximum() / 2);
    progress->setSliderPosition(progress->maximum() * 3 / 4);
    // The value sent is a fraction of the whole bar, not seconds; turning it into a time needs the
    // length.
    EXPECT_EQ(delegate->sent, (QStringList{"seek 0.5", "seek 0.75"}));
    // Released after the comparison, and the list is cleared next, so a message sent on release
    // would not disturb the button check.
    progress->setSliderDown(false);

    // Buttons.
    delegate->sent.clear();
    for (const char *name : {"playPauseButton", "playPauseSmallButton", "nextButton", "fullScreenButton"})
        child<QToolButton>(&view, name)->click();
    child<QPushButton>(&view, "episodeButton")->click();
    EXPECT_EQ(delegate->sent, (QStringList{"playPause", "playPause", "next", "fullScreen", "episode"}));

    // The picture: letterboxed, inside the narrowed layer.
    view.setFrame(QImage(1920, 1080, QImage::Format_RGB32));
    // 1920 × 1080 scaled to a width of 800 is 450 high and fits into 480, so the width is the
    // limit.
    EXPECT_EQ(view.pictureRect().width(), 800);
    view.adjustVideoLayerWidth(800 - 260);
    EXPECT_EQ(view.pictureRect().width(), 540);
    // 540 × 1080 / 1920 is 303 in whole pixels.
    EXPECT_EQ(view.pictureRect().height(), 540 * 1080 / 1920);
    // A layer width of 0 means the full width of the view, not an empty picture.
    view.adjustVideoLayerWidth(0);
    EXPECT_EQ(view.videoLayerRect().width(), 800);
}

TEST(VideoPlayerView, AClickOnABarPutsTheKnobWhereItLands)
{
    AFVideoPlayerView view;
    view.resize(800, 480);
    auto delegate = std::make_shared<RecordingView>();
    view.setDelegate(delegate);
    view.show();
    // The click positions below are computed from the sliders' sizes, which are final only after
    // the window has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Puts the progress knob at 5 %, far from the click at 80 %.
    view.updateWithCurrentTime(5, 100);

    // A press and release away from the knob, on each bar: the knob goes there and the view sends
    // the value under the pointer.
    const struct {
        const char *slider, *event;
        double fraction;
    } bars[] = {{"progressSlider", "seek", 0.8}, {"volumeSlider", "volume", 0.25}};
    for (const auto &bar : bars) {
        SCOPED_TRACE(bar.slider);
        auto *slider = child<QSlider>(&view, bar.slider);
        delegate->sent.clear();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(qRound(slider->width() * bar.fraction), slider->height() / 2));
        ASSERT_FALSE(delegate->sent.isEmpty());
        // A press and its release may send more than one message, so the last one decides.
        const QStringList last = delegate->sent.last().split(QLatin1Char(' '));
        EXPECT_EQ(last.first(), QString::fromLatin1(bar.event));
        // The tolerance covers the knob: its own width makes the usable track shorter than the
        // widget, so a click at 0.8 of the widget does not map to exactly 0.8.
        EXPECT_NEAR(last.last().toDouble(), bar.fraction, 0.05);
        EXPECT_NEAR(double(slider->value()) / slider->maximum(), bar.fraction, 0.05);
        // A slider left down would ignore playback updates from then on.
        EXPECT_FALSE(slider->isSliderDown());
    }
}

TEST(VideoPlayerView, MenuListsShowEveryTitleWholeAndReadable)
{
    AFVideoPlayerView view;
    view.resize(800, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setAvailableQualities({0, 1, 2}, 1);
    for (const char *name : {"speedButton", "qualityButton"}) {
        SCOPED_TRACE(name);
        auto *menu = child<QComboBox>(&view, name);
        ASSERT_TRUE(tests::openMenuList(menu));
        tests::expectEveryTitleWhole(menu);
        // Row 0 is not the current row in either menu (speed starts at index 2, quality is set to
        // index 1), so an ordinary row is measured and not a highlighted one.
        EXPECT_GE(tests::rowContrast(menu, 0), 128) << "white titles on a dark list";
        menu->hidePopup();
    }
}

class VideoWindowTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start());
        ASSERT_TRUE(tests::startVideoStandin(*tree));
        host = standin::DownloadHost::of(service);
        // Has to come before a controller is built, so that the engine gets the scripted player.
        // The state is shared: windows opened one after another in a test add to the same list of
        // sources.
        player = tests::useFakeVideoPlayers();
    }
    void TearDown() override
    {
        controller.reset();
        tests::stopVideoStandin();
    }

    std::shared_ptr<AFFileNode> node(const QString &name, bool folder = false)
    {
        const QString id = folder ? tree->addFolder(QStringLiteral("0"), name) : host->addFile(QStringLiteral("0"), name, 2048, 3);
        auto n = std::make_shared<AFFileNode>();
        n->setFileID(id);
        n->setFileName(name);
        n->setPickCode(tree->entry(id)->pickCode);
        n->setIsDirectory(folder);
        return n;
    }

    // Opens the window on `file` and waits until the player has its source.
    void open(const std::shared_ptr<AFFileNode> &file, const QList<std::shared_ptr<AFFileNode>> &folder = {})
    {
        // The new controller is built before the assignment destroys the old one, which matters
        // where a test opens a second window.
        controller = std::make_unique<AFVideoPlayerController>(file, folder);
        controller->window()->resize(800, 480);
        // Counted after the old controller is gone, so a source it adds while ending is not taken
        // for the new video's. The list keeps earlier entries, hence the wait for growth and not
        // for a non-empty list.
        const qsizetype before = player->sources.size();
        controller->showPlayer();
        ASSERT_TRUE(tests::spinUntil([&] { return player->sources.size() > before; }));
    }
    void becomePlaying()
    {
        // 120 is the length in seconds that later checks build on, such as "02:00" in the label.
        Fake::becomeReady(*player, 120);
        tests::spinFor(20ms);
    }
    QString playing() const { return controller->playerModel()->fileName(); }
    // Two episodes, the first or the second playing, with the episode panel shown beside the picture.
    void playTwoEpisodesWithThePanel(bool secondPlays)
    {
        const auto ep1 = node(QStringLiteral("ep1.mp4"));
        const auto ep2 = node(QStringLiteral("ep2.mp4"));
        // The list order makes ep1 row 0 and ep2 row 1 in the panel.
        open(secondPlays ? ep2 : ep1, {ep1, ep2});
        becomePlaying();
        controller->showEpisodeList();
        // The panel slides in, so the final width, 800 from open() less 260 for the panel, is
        // reached only after a while.
        ASSERT_TRUE(tests::spinUntil([&] { return controller->playerView()->videoLayerWidth() == 800 - 260; }));
    }

    std::shared_ptr<standin::DownloadHost> host;
    std::shared_ptr<Fake::State> player;
    std::unique_ptr<AFVideoPlayerController> controller;
};

TEST_F(VideoWindowTest, StatesDriveTheViewAndErrorsShowInChinese)
{
    const auto file = node(QStringLiteral("电影.mp4"));
    standin::videoStandin(service).setDefinitions(file->fileID(), {{1, QStringLiteral("高清")}, {2, QStringLiteral("标清")}});
    // Built here and not with open(), because that helper resizes the window and the initial size
    // and position are checked first.
    controller = std::make_unique<AFVideoPlayerController>(file, QList<std::shared_ptr<AFFileNode>>{});
    QWidget *window = controller->window();
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->minimumSize(), QSize(640, 480));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The centre of a rectangle with an even side falls between pixels, so an offset of a pixel
    // each way is allowed.
    EXPECT_LE((window->geometry().center() - screenCentre).manhattanLength(), 2) << "centred on the screen";
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));
    window->resize(800, 480);
    controller->showPlayer();
    auto *spinner = child<QLabel>(window, "loadingIndicator");
    auto *centre = child<QToolButton>(window, "playPauseButton");
    auto *error = child<QLabel>(window, "errorLabel");
    EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), "电影.mp4");
    // Visible before the player has a source: the spinner covers the request for the play data
    // too.
    EXPECT_TRUE(spinner->isVisible());
    ASSERT_TRUE(tests::spinUntil([&] { return !player->sources.isEmpty(); }));

    Fake::becomeReady(*player, 120);
    player->position = 30;
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(window, "timeLabel")->text() == "00:30 / 02:00"; }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(centre->isVisible());
    EXPECT_EQ(child<QToolButton>(window, "playPauseSmallButton")->property("iconName").toString(), "zhanting");
    auto *quality = child<QComboBox>(window, "qualityButton");
    ASSERT_EQ(quality->count(), 2);
    // The definitions were given as 1, 2 and appear as 2, 1, while the view alone keeps the order
    // it is handed, so the sorting happens before the list reaches the view.
    EXPECT_EQ(quality->itemText(0), "标清") << "highest code first";
    EXPECT_EQ(quality->currentText(), "高清");
    QImage frame(320, 180, QImage::Format_RGB32);
    QPainter(&frame).fillRect(frame.rect(), QColor(40, 120, 200));
    player->frames(frame);
    tests::screenshot(window, QStringLiteral("video-playing"));

    controller->playerView()->findChild<QToolButton *>(QStringLiteral("playPauseSmallButton"))->click();
    ASSERT_TRUE(tests::spinUntil([&] { return centre->isVisible(); }));
    EXPECT_EQ(controller->playerModel()->state(), AFVideoPlayerModel::Paused);
    EXPECT_EQ(centre->property("iconName").toString(), "bofang");

    controller->playerModel()->handleError(platform::Error(QStringLiteral("AFVideoPlayer"), -12, QStringLiteral("未找到有效的播放地址")));
    ASSERT_TRUE(tests::spinUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), "未找到有效的播放地址");
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(child<QToolButton>(window, "nextButton")->isEnabled()) << "the window stays usable";
    tests::screenshot(window, QStringLiteral("video-error"));
}

// Goes the opposite way to the test before: a control is worked in the view, and the engine or the
// scripted player must show the effect.
TEST_F(VideoWindowTest, ViewMessagesBecomeEngineCalls)
{
    const auto file = node(QStringLiteral("a.mp4"));
    standin::videoStandin(service).setDefinitions(file->fileID(), {{1, QStringLiteral("高清")}, {2, QStringLiteral("标清")}});
    open(file);
    becomePlaying();
    auto *view = controller->playerView();
    auto model = controller->playerModel();
    auto *small = child<QToolButton>(view, "playPauseSmallButton");

    small->click();
    EXPECT_EQ(model->state(), AFVideoPlayerModel::Paused) << "pause while playing";
    small->click();
    EXPECT_EQ(model->state(), AFVideoPlayerModel::Playing) << "play otherwise";
    // Dropped so that the comparison below sees nothing but the speed change.
    player->calls.clear();
    child<QComboBox>(view, "speedButton")->activated(4);
    EXPECT_FLOAT_EQ(model->rate(), 1.5f);
    EXPECT_EQ(player->calls, QStringList{"rate 1.50"});
    child<QSlider>(view, "volumeSlider")->setValue(30);
    // The slider runs to 100, the player's volume to 1, so 30 arrives as 0.3.
    EXPECT_FLOAT_EQ(player->volumeLevel, 0.3f);
    auto *progress = child<QSlider>(view, "progressSlider");
    progress->setSliderDown(true);
    progress->setSliderPosition(progress->maximum() / 4);
    progress->setSliderDown(false);
    ASSERT_FALSE(player->seeks.isEmpty());
    // The view sends the fraction 0.25 and the length is 120 s, so the player must be sent to 30
    // s.
    EXPECT_DOUBLE_EQ(player->seeks.last(), 30.0);
    const qsizetype opened = player->sources.size();
    child<QComboBox>(view, "qualityButton")->activated(0); // "标清", code 2
    EXPECT_EQ(model->currentQuality(), 2);
    // Checked without a wait: the addresses of the other qualities came with the play data, so a
    // switch opens its source at once, and exactly one.
    EXPECT_EQ(player->sources.size(), opened + 1);
}

TEST_F(VideoWindowTest, NextAutoNextAndTheEpisodePanel)
{
    const auto ep10 = node(QStringLiteral("ep10.mp4"));
    const auto ep2 = node(QStringLiteral("ep2.MKV"));
    const auto ep1 = node(QStringLiteral("ep1.avi"));
    // Unsorted and mixed on purpose. The folder and the picture drop out, and the sorted list is
    // ep1, ep2, ep10.
    const QList<std::shared_ptr<AFFileNode>> folder{node(QStringLiteral("dir"), true), node(QStringLiteral("p.jpg")), ep10, ep2, ep1};
    open(ep2, folder);
    becomePlaying();

    // Auto-next from the second: 3, then 1, then the run ends.
    QStringList played;
    // Starting at ep2, the ends lead to ep10 and ep1. At the third end the next would be ep2
    // again, so no source appears within 2 s and the loop breaks; the bound of 4 is there in case
    // the run does not stop.
    for (int i = 0; i < 4; ++i) {
        const qsizetype before = player->sources.size();
        player->events.playedToEnd();
        if (!tests::spinUntil([&] { return player->sources.size() > before; }, 2s))
            break;
        played << playing();
    }
    EXPECT_EQ(played, (QStringList{"ep10.mp4", "ep1.avi"}));
    EXPECT_EQ(playing(), "ep1.avi");

    // Next at the last wraps; Next starts a new run from its target.
    child<QToolButton>(controller->playerView(), "nextButton")->click();
    // The engine's file name changes within the click, before the new address has arrived, so no
    // wait is needed.
    EXPECT_EQ(playing(), "ep2.MKV");
    // Compares the node itself and not just a name: the run's start is the object from the folder
    // list.
    EXPECT_EQ(controller->firstPlayedFile(), ep2);

    // The panel: one panel however often it is shown, the picture narrowed by 260.
    QWidget *window = controller->window();
    auto *episode = child<QPushButton>(window, "episodeButton");
    episode->click();
    // The panel is already opening from the click; this second request must not build another one.
    controller->showEpisodeList();
    EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("episodePanel")).size(), 1);
    ASSERT_TRUE(tests::spinUntil([&] { return controller->playerView()->videoLayerWidth() == 800 - 260; }));
    EXPECT_TRUE(controller->isEpisodeListVisible());
    EXPECT_TRUE(episode->property("open").toBool());
    EXPECT_EQ(child<QLabel>(window, "episodePanelTitle")->text(), "选集列表");
    EXPECT_EQ(controller->episodePanel()->width(), 260);
    auto *table = controller->episodeTable();
    ASSERT_EQ(table->count(), 3);
    EXPECT_EQ(table->item(0)->text(), "ep1.avi");
    // The row's user data marks it as playing; colour and weight are checked beside it because
    // they are what the user sees.
    EXPECT_TRUE(table->item(1)->data(Qt::UserRole).toBool()) << "the playing row";
    EXPECT_EQ(table->item(1)->foreground().color(), QColor(0, 122, 255));
    EXPECT_TRUE(table->item(1)->font().bold());
    EXPECT_FALSE(table->item(0)->font().bold());
    tests::screenshot(window, QStringLiteral("video-panel"));

    // The playing row does not reload; another row plays and starts a run.
    const qsizetype before = player->sources.size();
    // Row 1 is ep2, which is playing already; reloading it would start it again from the
    // beginning.
    table->setCurrentRow(1);
    EXPECT_EQ(player->sources.size(), before);
    // A change of the current row is enough to play it; no mouse click is involved.
    controller->episodeTable()->setCurrentRow(0);
    EXPECT_EQ(playing(), "ep1.avi");
    EXPECT_EQ(controller->firstPlayedFile(), ep1);

    // Hiding: the button during the fade-out does nothing; the picture gets its width back.
    episode->click();
    // The flag falls at once, while the panel lives on until it has faded out. The second click
    // lands in that gap and must not open it again.
    EXPECT_FALSE(controller->isEpisodeListVisible());
    episode->click();
    EXPECT_FALSE(controller->isEpisodeListVisible()) << "pressed while fading out";
    ASSERT_TRUE(tests::spinUntil([&] { return !controller->episodePanel(); }));
    EXPECT_EQ(controller->playerView()->videoLayerWidth(), 0);
    EXPECT_EQ(controller->playerView()->videoLayerRect().width(), 800);
    // Hiding without a panel only resets the flag and the button.
    controller->hideEpisodeList();
    EXPECT_FALSE(controller->isEpisodeListVisible());
    EXPECT_FALSE(episode->property("open").toBool());
}

// Each round switches away from ep1 by another way and then lets ep2 fail, so that anything left
// on screen can only come from ep1.
TEST_F(VideoWindowTest, AVideoSwitchedToShowsNothingOfTheOneBefore)
{
    enum Way { End, NextButton, EpisodeRow };
    const struct {
        const char *name;
        Way way;
    } cases[] = {{"the end of the video before", End}, {"the next button", NextButton}, {"a row of the episode panel", EpisodeRow}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ep1 = node(QStringLiteral("ep1.mp4"));
        const auto ep2 = node(QStringLiteral("ep2.mp4"));
        open(ep1, {ep1, ep2});
        becomePlaying();
        QWidget *window = controller->window();
        AFVideoPlayerView *view = controller->playerView();
        player->position = 30;
        // The old position must be on show before the switch, or the zeros checked at the end
        // would prove nothing.
        ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(window, "timeLabel")->text() == "00:30 / 02:00"; }));
        QImage frame(320, 180, QImage::Format_RGB32);
        frame.fill(QColor(40, 120, 200));
        player->frames(frame);
        ASSERT_TRUE(view->hasPicture());

        const qsizetype before = player->sources.size();
        switch (c.way) {
        case End:
            player->events.playedToEnd();
            break;
        case NextButton:
            child<QToolButton>(view, "nextButton")->click();
            break;
        case EpisodeRow:
            controller->showEpisodeList();
            controller->episodeTable()->setCurrentRow(1);
            break;
        }
        // After its end the old video sends nothing more, so late pictures matter for the other
        // two ways only.
        if (c.way != End) {
            // The video before plays on until the next one's address is in: its pictures and
            // position no longer show.
            player->frames(frame);
            // Long enough for late position updates of the old video to reach the view if they
            // were still let through.
            tests::spinFor(300ms);
        }
        ASSERT_TRUE(tests::spinUntil([&] { return player->sources.size() > before; }));
        EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), "ep2.mp4");
        // The next video cannot be played.
        tests::httpGet(player->sources.last());
        // The new source is open but its player reports a failure, so no picture of ep2 ever
        // covers what the view holds.
        Fake::fail(*player);
        ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(window, "errorLabel")->isVisible(); }));
        EXPECT_FALSE(view->hasPicture()) << "black, not the picture of the video before";
        EXPECT_EQ(child<QLabel>(window, "timeLabel")->text(), "00:00 / 00:00");
        EXPECT_EQ(child<QSlider>(window, "progressSlider")->value(), 0);
        // Ends this round's window before the next round opens one; the pointers taken from it
        // above die here.
        controller.reset();
    }
}

// Another video asked for: the one before stops at once, also when the next one's address
// cannot be had (it sounded on under the error).
TEST_F(VideoWindowTest, TheVideoBeforeStopsWhenTheNextOnesAddressCannotBeHad)
{
    const auto ep1 = node(QStringLiteral("ep1.mp4"));
    const auto gone = node(QStringLiteral("ep2.mp4"));
    // The file is in the tree, but its node now carries a pick code the tree did not give it, so
    // the request for play data fails before there is an address.
    gone->setPickCode(QStringLiteral("pcgone000000"));
    open(ep1, {ep1, gone});
    becomePlaying();
    // Makes sure there is something to stop, since the check below would also hold for a player
    // that had not started.
    ASSERT_TRUE(player->playing);
    const qsizetype before = player->sources.size();
    child<QToolButton>(controller->playerView(), "nextButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(controller->window(), "errorLabel")->isVisible(); }));
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(player->sources.size(), before) << "no address, no new stream";
    // The window already names the video asked for, so the error reads as belonging to it and not
    // to the one that was playing.
    EXPECT_EQ(child<QLabel>(controller->window(), "titleLabel")->text(), "ep2.mp4");
}

TEST_F(VideoWindowTest, TheEpisodePanelFollowsTheWindowsSize)
{
    playTwoEpisodesWithThePanel(false);
    // A failed ASSERT in the helper returns from the helper alone; without this check the test
    // would go on with no panel.
    if (HasFatalFailure())
        return;

    // Right and bottom distances stay, the height follows the window, the list fills the panel
    // below its title and the picture takes what is left beside it.
    QWidget *window = controller->window();
    // Once larger and once smaller than the start, so both growing and shrinking are covered.
    for (const QSize size : {QSize(800, 480), QSize(1200, 900), QSize(700, 500)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window->resize(size);
        // The view is resized by the window's layout, which can lag behind the window, so both
        // sizes are awaited.
        ASSERT_TRUE(tests::spinUntil([&] { return window->size() == size && controller->playerView()->width() == size.width(); }));
        ASSERT_TRUE(controller->episodePanel());
        // At 800 × 480 the panel is at x = 525 with a height of 380. That leaves 15 at the right
        // (275 - 260) and 60 at the bottom (480 - 40 - 380).
        EXPECT_EQ(controller->episodePanel()->geometry(), QRect(size.width() - 275, 40, 260, size.height() - 100));
        // Relative to the panel: the title takes the top 50, which leaves 330 of the 380 at this
        // size.
        EXPECT_EQ(controller->episodeTable()->geometry(), QRect(0, 50, 260, size.height() - 150));
        EXPECT_EQ(controller->playerView()->videoLayerWidth(), size.width() - 260);
        EXPECT_EQ(controller->playerView()->videoLayerRect().width(), size.width() - 260);
    }
}

TEST_F(VideoWindowTest, AClickedEpisodeShowsAsThePlayingRow)
{
    // ep2 plays at first, so the click on row 0 really changes the playing row.
    playTwoEpisodesWithThePanel(true);
    if (HasFatalFailure())
        return;
    QListWidget *table = controller->episodeTable();
    ASSERT_EQ(table->count(), 2);

    // A click on the first row plays it; drawn, that row is blue text on the playing row's grey.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0)).center());
    ASSERT_TRUE(tests::spinUntil([&] { return playing() == "ep1.mp4"; }));
    // Lets the rows be styled and redrawn before the picture is taken.
    tests::spinFor(20ms);
    ASSERT_TRUE(table->item(0)->data(Qt::UserRole).toBool());
    const QImage drawn = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = table->visualItemRect(table->item(0));
    // The grabbed image can have more pixels than the widget has units, so widget coordinates are
    // scaled before a pixel is read.
    const qreal scale = drawn.devicePixelRatio();
    // Four units from the right edge, where the short title does not reach, so this is the row's
    // ground and not its text.
    const QColor background = drawn.pixelColor(qRound((row.right() - 4) * scale), qRound(row.center().y() * scale));
    // White at 0.1 over black is 0.1 × 255 = 25.5, in each channel.
    for (const int channel : {background.red(), background.green(), background.blue()})
        EXPECT_NEAR(channel, 26, 2) << "white at 0.1 behind the row";
    bool blueText = false;
    for (int y = row.top(); y <= row.bottom() && !blueText; ++y) {
        for (int x = row.left(); x <= row.right() && !blueText; ++x) {
            const QColor c = drawn.pixelColor(qRound(x * scale), qRound(y * scale));
            // The playing colour is (0, 122, 255), so blue exceeds green by 133. White or grey
            // text has nearly equal channels and fails the last condition, and the loose limits
            // accept smoothed glyph edges.
            blueText = c.blue() > 180 && c.red() < 100 && c.blue() - c.green() > 60;
        }
    }
    EXPECT_TRUE(blueText) << "the title in blue";
}

// The playing clip is not in the folder's video list, so neither Next nor its end finds a
// successor, although the folder does hold a playable ep1.mp4.
TEST_F(VideoWindowTest, OutsideTheNineExtensionsNothingMovesOn)
{
    const auto clip = node(QStringLiteral("clip.rmvb"));
    const auto other = node(QStringLiteral("ep1.mp4"));
    open(clip, {clip, other});
    becomePlaying();
    const qsizetype opened = player->sources.size();
    child<QToolButton>(controller->playerView(), "nextButton")->click();
    player->events.playedToEnd();
    // Gives a wrongly started load time to reach the player before the sources are counted.
    tests::spinFor(50ms);
    EXPECT_EQ(player->sources.size(), opened);
    EXPECT_EQ(playing(), "clip.rmvb");
    // Without a folder list the panel is empty.
    const auto lone = node(QStringLiteral("lone.mp4"));
    // Replaces the controller, so the panel examined below belongs to a window that was given no
    // folder.
    open(lone);
    controller->showEpisodeList();
    ASSERT_TRUE(controller->episodeTable());
    EXPECT_EQ(controller->episodeTable()->count(), 0);
}

TEST_F(VideoWindowTest, FullScreenAndClosing)
{
    const auto file = node(QStringLiteral("f.mp4"));
    open(file);
    becomePlaying();
    auto *fullScreen = child<QToolButton>(controller->playerView(), "fullScreenButton");
    fullScreen->click();
    // The controller's flag changes with the click; the window system and the icon follow later,
    // which is why those are awaited.
    EXPECT_TRUE(controller->isFullScreen());
    ASSERT_TRUE(tests::spinUntil([&] { return controller->window()->isFullScreen(); }));
    ASSERT_TRUE(tests::spinUntil([&] { return fullScreen->property("iconName").toString() == "suoxiao"; }));
    tests::screenshot(controller->window(), QStringLiteral("video-fullscreen"));
    fullScreen->click();
    EXPECT_FALSE(controller->isFullScreen());
    ASSERT_TRUE(tests::spinUntil([&] { return !controller->window()->isFullScreen(); }));

    // Taken before closing, since the cleanup gives the player an empty source.
    const QUrl address = controller->playerModel()->playerAddress();
    // The address must work first; otherwise the 404 after closing could just as well mean that it
    // was wrong from the start.
    EXPECT_EQ(tests::httpGet(address).status, 200);
    controller->window()->close();
    EXPECT_TRUE(player->sources.last().isEmpty()) << "cleanup ran";
    EXPECT_EQ(tests::httpGet(address).status, 404) << "the relay token died with the window";
}

// The window with the real player (the media module's adapter) end to end: two MP4s of one folder,
// made at test time by gst-launch-1.0 and served by the stand-in through the relay.
class VideoWindowRealPlayerTest : public tests::RealPlayerStandin {
protected:
    void TearDown() override
    {
        controller.reset();
        RealPlayerStandin::TearDown();
    }

    std::unique_ptr<AFVideoPlayerController> controller;
};

TEST_F(VideoWindowRealPlayerTest, PicturesShowTheEndMovesOnOnceAndClosingEndsTheStream)
{
    QFile clip(tests::MediaFixtures::shared().mp4(2));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly))
        << "gst-launch-1.0 with openh264enc and avenc_aac (scripts/install-deps.sh)";
    const QByteArray mp4 = clip.readAll();
    const auto first = addVideo(QStringLiteral("ep1.mp4"), mp4);
    const auto second = addVideo(QStringLiteral("ep2.mp4"), mp4);
    // The list is given out of order; sorted by name, ep2 follows ep1, and the run begins at ep1.
    controller = std::make_unique<AFVideoPlayerController>(first, QList<std::shared_ptr<AFFileNode>>{second, first});
    QWidget *window = controller->window();
    window->resize(800, 480);
    controller->showPlayer();
    const auto model = controller->playerModel();
    AFVideoPlayerView *view = controller->playerView();

    // The stream's 160 × 120 pictures reach the view, letterboxed into 800 × 480.
    ASSERT_TRUE(tests::spinUntil(
        [&] { return model->state() == AFVideoPlayerModel::Playing && !view->pictureRect().isEmpty(); }, 30s));
    // The pictures are 4:3. Scaled by 480 / 120 = 4 they are 640 wide, which leaves (800 - 640) /
    // 2 = 80 on each side.
    EXPECT_EQ(view->pictureRect(), QRect(80, 0, 640, 480));
    const QImage shown = window->grab().toImage();
    const QRgb middle = shown.pixel(400, 200);
    EXPECT_GT(std::max({qRed(middle), qGreen(middle), qBlue(middle)}), 100) << "a picture, not black";
    // x = 40 is the middle of the 80 wide band to the left of the picture.
    const QRgb band = shown.pixel(40, 240);
    EXPECT_LT(std::max({qRed(band), qGreen(band), qBlue(band)}), 10) << "black beside the picture";
    EXPECT_EQ(child<QToolButton>(window, "playPauseSmallButton")->property("iconName").toString(), "zhanting");
    EXPECT_FALSE(child<QToolButton>(window, "playPauseButton")->isVisible());
    ASSERT_TRUE(tests::spinUntil(
        [&] { return child<QLabel>(window, "timeLabel")->text().endsWith(QLatin1String(" / 00:02")); }, 30s));

    // At its end the folder's next video plays; at that one's end the run is over (the next would
    // be where it began).
    ASSERT_TRUE(tests::spinUntil(
        [&] { return model->fileName() == "ep2.mp4" && model->state() == AFVideoPlayerModel::Playing; }, 30s));
    // After ep2 the list wraps to ep1, where the run began, so the engine has to come to rest
    // here.
    ASSERT_TRUE(tests::spinUntil([&] { return model->state() == AFVideoPlayerModel::Finished; }, 30s));
    // Leaves time for a wrong restart to show before name and state are read again.
    tests::spinFor(500ms);
    EXPECT_EQ(model->fileName(), "ep2.mp4");
    EXPECT_EQ(model->state(), AFVideoPlayerModel::Finished);
    EXPECT_EQ(child<QToolButton>(window, "playPauseSmallButton")->property("iconName").toString(), "bofang");

    // Closing ends the relay's token.
    const QUrl address = model->playerAddress();
    EXPECT_EQ(tests::httpGet(address).status, 200);
    window->close();
    EXPECT_EQ(tests::httpGet(address).status, 404);
}

} // namespace
