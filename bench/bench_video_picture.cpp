// The video player window's picture, offscreen: 1080p frames into AFVideoPlayerView with its
// overlay shown, against a bare QPainter::drawImage of the same frames at the same size.
//
//   BM_ViewFrame      setFrame + the view rendered whole (picture and overlay) into an image of
//                     its size, the overlay's pieces from their cached renderings
//   BM_WindowFrame    setFrame + the shown window's repaint of what the frame changed (the
//                     backing store's own pass, run at once), at 1024 × 768 (the picture
//                     letterboxed between the bars) and 1920 × 1080 (the bars over the picture)
//   BM_BareDrawImage  drawImage of the frame, letterboxed into an image of the view's size
//
// Aims: the view within 1.3 × the bare draw per frame; no frame slower than two frame times
// (66.7 ms at 30 fps), reported as max_ms.
#include "bench/bench_stats.h"
#include "media/windows/AFVideoPlayerView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

namespace {

constexpr int kFrames = 30;

QList<QImage> frames()
{
    static QList<QImage> list;
    if (list.isEmpty())
        for (int i = 0; i < kFrames; ++i) {
            QImage image(1920, 1080, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 12, 200, 200));
            list << image;
        }
    return list;
}

// Times `frame(i)` once per iteration and reports the median and the longest.
template <typename Frame>
void timeFrames(benchmark::State &state, Frame frame)
{
    QList<double> times;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        frame(i++ % kFrames);
        times << bench::msSince(clock);
    }
    state.counters["p50_ms"] = bench::percentile(times, 0.5);
    state.counters["max_ms"] = bench::percentile(times, 1.0);
}

// The view shown at `size` with a title and a time, its first layout done.
void showView(AFVideoPlayerView &view, QSize size)
{
    view.resize(size);
    view.show();
    view.updateTitle(QStringLiteral("第一集.mp4"));
    view.updateWithCurrentTime(30, 120);
    QCoreApplication::processEvents();
}

void BM_ViewFrame(benchmark::State &state)
{
    AFVideoPlayerView view;
    showView(view, QSize(1024, 768));
    QImage target(view.size(), QImage::Format_RGB32);
    const auto list = frames();
    timeFrames(state, [&](int i) {
        view.setFrame(list.at(i));
        view.render(&target);
    });
}
BENCHMARK(BM_ViewFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_WindowFrame(benchmark::State &state)
{
    AFVideoPlayerView view;
    showView(view, QSize(int(state.range(0)), int(state.range(1))));
    const auto list = frames();
    // What the window does on its next update: paint the dirty region into the backing store.
    auto repaint = [&view] {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&view, &request);
    };
    view.setFrame(list.at(0));
    repaint();
    timeFrames(state, [&](int i) {
        view.setFrame(list.at(i));
        repaint();
    });
}
BENCHMARK(BM_WindowFrame)->Args({1024, 768})->Args({1920, 1080})->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_BareDrawImage(benchmark::State &state)
{
    QImage target(int(state.range(0)), int(state.range(1)), QImage::Format_RGB32);
    const auto list = frames();
    timeFrames(state, [&](int i) {
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::black);
        const QImage &frame = list.at(i);
        const QSize fitted = frame.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRect(QPoint((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2), fitted),
            frame);
    });
}
BENCHMARK(BM_BareDrawImage)->Args({1024, 768})->Args({1920, 1080})->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
