// The audio player window's two per-frame costs, offscreen:
//
//   BM_LyricHighlightTick   a progress tick that moves the highlight in a 300-line LRC (the view's
//                           updateProgress: line choice, styled text, scroll target)
//   BM_BareSetHtml          QTextDocument::setHtml of the same styled text, laid out at the same
//                           width (the floor)
//   BM_CoverFrame           one frame of the turning cover (AFCoverImageView::paintCover)
//   BM_BareRotatedDrawImage a bare QPainter::drawImage of the same picture, rotated the same
//
// Aims: the tick within 1.5 × the bare setHtml and under 4 ms; the cover frame within 1.5 × the
// bare rotated drawImage.
#include "bench/bench_home.h"
#include "media/windows/AFAudioLyrics.h"
#include "media/windows/AFAudioPlayerView.h"
#include "media/windows/AFCoverImageView.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr int kLines = 300;

QString lyricText()
{
    QString lrc = QStringLiteral("[ti:长歌]\n[ar:歌手]\n[al:专辑]\n");
    for (int i = 0; i < kLines; ++i)
        lrc += QStringLiteral("[%1:%2.00]这是第%3行歌词，写得长一些\n")
                   .arg(i / 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i);
    return lrc;
}

void BM_LyricHighlightTick(benchmark::State &state)
{
    AFAudioPlayerView view(QRect(0, 0, 800, 500));
    auto audio = std::make_shared<AFAudioInfo>();
    audio->setFileName(QStringLiteral("long.mp3"));
    audio->setLyricText(lyricText());
    view.updateWithAudioInfo(audio);
    view.show();
    int line = 150;
    for (auto _ : state) {
        line = line == 150 ? 151 : 150; // every tick moves the highlight
        view.updateProgress(line + 0.5, 600);
    }
    benchmark::DoNotOptimize(view.currentLyricIndex());
}
BENCHMARK(BM_LyricHighlightTick)->Unit(benchmark::kMillisecond);

void BM_BareSetHtml(benchmark::State &state)
{
    const QString html = AFAudioLyrics::styledLyrics(AFAudioLyrics::parseLyrics(lyricText()), 153, false).html;
    QTextEdit edit;
    edit.resize(420, 300);
    edit.show();
    for (auto _ : state) {
        edit.document()->setHtml(html);
        benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
    }
}
BENCHMARK(BM_BareSetHtml)->Unit(benchmark::kMillisecond);

QImage picture()
{
    QImage image(640, 640, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QLinearGradient(0, 0, 640, 640));
    painter.fillRect(QRect(100, 100, 300, 200), Qt::darkCyan);
    return image;
}

void BM_CoverFrame(benchmark::State &state)
{
    AFCoverImageView cover;
    cover.resize(200, 200);
    cover.setImage(picture());
    qint64 now = 0;
    cover.setRotationClock([&now] { return now; });
    cover.rotation().start();
    QImage frame(200, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        now += 33;
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        cover.paintCover(painter);
    }
}
BENCHMARK(BM_CoverFrame)->Unit(benchmark::kMicrosecond);

void BM_BareRotatedDrawImage(benchmark::State &state)
{
    const QImage scaled = picture().scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage frame(200, 200, QImage::Format_ARGB32_Premultiplied);
    double angle = 0;
    for (auto _ : state) {
        angle += 0.594;
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(100, 100);
        painter.rotate(angle);
        painter.translate(-100, -100);
        painter.drawImage(QRectF(0, 0, 200, 200), scaled);
    }
}
BENCHMARK(BM_BareRotatedDrawImage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
