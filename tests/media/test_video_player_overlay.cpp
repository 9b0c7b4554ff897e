// The video view's controls over a moving picture, offscreen at full-screen size: new pictures
// repaint no control, and what the window shows equals the controls painted directly, also right
// after each kind of change of a control.
#include "media/windows/AFCachedPaintEffect.h"
#include "media/windows/AFVideoPlayerView.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QWindow>

#include <functional>

namespace {

// Counts the paint events that reach the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(const QList<QWidget *> &widgets)
    {
        for (QWidget *w : widgets)
            w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QImage frame(int hue)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 200, 220));
    return image;
}

// The window's pending repaint, done now (what its next update request does).
void paintPending(QWidget &window)
{
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

// What the window shows: its backing store's pixels.
QImage shown(QWidget &window)
{
    QPaintDevice *device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    return static_cast<QImage *>(device)->convertToFormat(QImage::Format_RGB32);
}

QList<AFCachedPaintEffect *> effects(AFVideoPlayerView &view)
{
    QList<AFCachedPaintEffect *> out;
    for (QWidget *w : view.findChildren<QWidget *>())
        if (auto *effect = dynamic_cast<AFCachedPaintEffect *>(w->graphicsEffect()))
            out << effect;
    return out;
}

// The view rendered with every control painting itself, no cached rendering in between.
QImage paintedDirectly(AFVideoPlayerView &view)
{
    const auto list = effects(view);
    for (AFCachedPaintEffect *effect : list)
        effect->setEnabled(false);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (AFCachedPaintEffect *effect : list)
        effect->setEnabled(true);
    return image;
}

// The largest difference of one colour channel between two pictures of one size; 256 when the
// sizes differ.
//
// A control painted directly onto the opaque window may smooth its glyph edges per colour channel
// where its cached rendering, made on a transparent ground, smooths them in grey: edge pixels may
// differ by a few dozen levels. A control shown in an older state differs by far more (white
// text against the bar: about 200).
constexpr int kGlyphEdgeTolerance = 64;
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            largest = std::max({largest, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                std::abs(qBlue(p[x]) - qBlue(q[x]))});
    }
    return largest;
}

// A full-screen view playing, its first picture shown (ASSERT_NO_FATAL_FAILURE it).
void showPlaying(AFVideoPlayerView &view)
{
    view.resize(1920, 1080);
    view.show();
    ASSERT_TRUE(tests::spinUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    view.updateTitle(QStringLiteral("第一集.mp4"));
    view.updateWithCurrentTime(30, 120);
    view.updatePlayPauseButton(true);
    view.hideCenterPlayButton();
    view.setFrame(frame(0));
    paintPending(view);
}

TEST(VideoPlayerOverlay, NewPicturesRepaintNoControlAndShowUnderTheBars)
{
    AFVideoPlayerView view;
    ASSERT_NO_FATAL_FAILURE(showPlaying(view));
    ASSERT_FALSE(shown(view).isNull()) << "an image backing store (offscreen)";
    ASSERT_FALSE(effects(view).isEmpty());

    PaintCounter counter;
    counter.watch(view.findChildren<QWidget *>());
    QList<int> renders;
    for (AFCachedPaintEffect *effect : effects(view))
        renders << effect->renderCount();

    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        view.setFrame(frame(i * 40));
        paintPending(view);
        // The picture shows under the bottom bar (between its controls), darkened by the bar.
        const QColor colour = QColor::fromHsv(i * 40, 200, 220);
        const QRgb under = shown(view).pixel(960, 1080 - 20);
        EXPECT_NEAR(qRed(under), colour.red() * (255 - 153) / 255, 3);
        EXPECT_NEAR(qGreen(under), colour.green() * (255 - 153) / 255, 3);
        EXPECT_NEAR(qBlue(under), colour.blue() * (255 - 153) / 255, 3);
    }
    EXPECT_EQ(counter.count, 0) << "a new picture repainted controls";
    QList<int> after;
    for (AFCachedPaintEffect *effect : effects(view))
        after << effect->renderCount();
    EXPECT_EQ(after, renders);
    EXPECT_LE(largestDifference(shown(view), paintedDirectly(view)), kGlyphEdgeTolerance);
}

TEST(VideoPlayerOverlay, ChangedControlsShowAtTheNextPaint)
{
    struct Change {
        const char *label;
        std::function<void(AFVideoPlayerView &)> apply;
    };
    const Change changes[] = {
        {"time", [](AFVideoPlayerView &v) { v.updateWithCurrentTime(75, 120); }},
        {"paused", [](AFVideoPlayerView &v) { v.updatePlayPauseButton(false); }},
        {"centre button", [](AFVideoPlayerView &v) { v.showCenterPlayButton(); }},
        {"muted by the slider", [](AFVideoPlayerView &v) { v.findChild<QSlider *>(QStringLiteral("volumeSlider"))->setValue(0); }},
        {"volume button", [](AFVideoPlayerView &v) { v.findChild<QToolButton *>(QStringLiteral("volumeButton"))->click(); }},
        {"qualities", [](AFVideoPlayerView &v) { v.setAvailableQualities({0, 1, 2}, 2); }},
        {"episode panel open", [](AFVideoPlayerView &v) { v.updateEpisodeButtonState(true); }},
        {"title", [](AFVideoPlayerView &v) { v.updateTitle(QStringLiteral("第二集.mp4")); }},
        {"full screen icon",
         [](AFVideoPlayerView &v) {
             v.setIsFullScreen(true);
             v.updateFullScreenButton();
         }},
        {"loading", [](AFVideoPlayerView &v) { v.showLoadingIndicator(); }},
        {"error", [](AFVideoPlayerView &v) { v.showError(QStringLiteral("视频无法播放")); }},
    };
    AFVideoPlayerView view;
    ASSERT_NO_FATAL_FAILURE(showPlaying(view));
    for (int i = 1; i <= 2; ++i) {
        view.setFrame(frame(100));
        paintPending(view);
    }
    for (const Change &change : changes) {
        SCOPED_TRACE(change.label);
        const QImage before = shown(view);
        ASSERT_FALSE(before.isNull());
        change.apply(view);
        view.setFrame(frame(100)); // the same picture: only the control differs
        paintPending(view);
        const QImage after = shown(view);
        EXPECT_GT(largestDifference(before, after), kGlyphEdgeTolerance) << "the change does not show";
        EXPECT_LE(largestDifference(after, paintedDirectly(view)), kGlyphEdgeTolerance);
    }
}

} // namespace
