// The zoomable image viewer and the file type detector, offscreen:
//
//   zoom step    one "放大"/"缩小" on a 6000 × 4000 image and the frame painted (p95 of 50),
//                against a QGraphicsView scaling a pixmap item of the same image
//   pinch step   one step of a synthesized pinch and the frame painted (p95 of 50), against the
//                same view given the same scale
//   detector     1,000,000 names classified, against a bare QHash lookup of their extensions
//
// Aim: p95 under 16 ms and at most 2× the peer; the detector at most 2× the bare lookup.
// Run: QT_QPA_PLATFORM=offscreen ./bench_image_viewer
#include "bench/bench_stats.h"
#include "viewers/AFImageViewerController.h"
#include "viewers/core/AFFileTypeDetector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Squares of 25 pixels lie over the gradient in a slanting pattern: x grows by 30 up to 5970,
// while y grows by 97 and wraps at the image height, so square 41 is at y 3977 and square 42 at 74
// (4074 % 4000).
QImage bigImage()
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect(QRect(i * 30, (i * 97) % 4000, 25, 25), QColor::fromHsv(i * 7 % 360, 200, 200));
    return image;
}

// sendEvent() delivers synchronously, so the handler has finished when this returns and the
// caller's clock includes it. For a zoom gesture the value is the change in scale of this one
// step, not the total scale.
void pinch(QWidget *target, Qt::NativeGestureType type, double value)
{
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(400, 300), QPointF(400, 300),
                              QPointF(400, 300), value, QPointF());
    QCoreApplication::sendEvent(target, &event);
}

// The ratio is printed as 0 when the peer's p95 is 0, which avoids a division by zero; the aim is
// a ratio of at most 2.
void report(const char *what, const QList<double> &mine, const QList<double> &peer)
{
    const double a = bench::percentile(mine, 0.95), b = bench::percentile(peer, 0.95);
    std::printf("%-12s viewer p95 %7.2f ms  peer p95 %7.2f ms  ratio %.2f\n", what, a, b, b > 0 ? a / b : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // A platform already set in the environment is kept, so the same benchmark can also run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));

    const QImage image = bigImage();
    AFImageViewerController viewer;
    viewer.showWindow();
    viewer.loadImage(image);
    // Showing, layout and the first paint are handled here, before any clock starts.
    QApplication::processEvents();
    auto *scroll = viewer.window()->findChild<QScrollArea *>(QStringLiteral("scrollView"));

    QGraphicsScene scene;
    // Smooth filtering is asked for because a pixmap item scales with the faster, coarser method
    // by default, which would make the peer's frames cheaper.
    scene.addPixmap(QPixmap::fromImage(image))->setTransformationMode(Qt::SmoothTransformation);
    QGraphicsView peer(&scene);
    peer.resize(800, 560);
    peer.show();
    QApplication::processEvents();

    constexpr int kFrames = 50;
    QList<double> zoomMine, zoomPeer, pinchMine, pinchPeer;
    // The peer starts at the viewer's current scale and then follows with its own factor of 1.25:
    // five steps in multiply it by about 3.05, and the five steps out bring it back.
    double peerScale = viewer.currentZoomScale();
    for (int i = 0; i < kFrames; ++i) {
        const bool in = (i / 5) % 2 == 0; // five in, five out, and again
        QElapsedTimer clock;
        clock.start();
        in ? viewer.zoomIn() : viewer.zoomOut();
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave it outside the measured time.
        scroll->viewport()->repaint();
        zoomMine << bench::msSince(clock);
        peerScale = in ? peerScale * 1.25 : peerScale / 1.25;
        clock.start();
        peer.setTransform(QTransform::fromScale(peerScale, peerScale));
        peer.viewport()->repaint();
        zoomPeer << bench::msSince(clock);
    }
    // The pinch run starts from the fitted scale instead of wherever the zoom steps ended.
    viewer.zoomToFit();
    pinch(scroll->viewport(), Qt::BeginNativeGesture, 0);
    for (int i = 0; i < kFrames; ++i) {
        // Ten steps of +0.05 alternate with ten of -0.05, so the 50 frames hold three runs inwards
        // and two outwards.
        const double step = (i / 10) % 2 == 0 ? 0.05 : -0.05;
        QElapsedTimer clock;
        clock.start();
        pinch(scroll->viewport(), Qt::ZoomNativeGesture, step);
        scroll->viewport()->repaint();
        pinchMine << bench::msSince(clock);
        // The viewer's scale is read after its time is taken and before the clock restarts, so
        // neither side pays for the reading.
        const double scale = viewer.magnification();
        clock.start();
        peer.setTransform(QTransform::fromScale(scale, scale));
        peer.viewport()->repaint();
        pinchPeer << bench::msSince(clock);
    }
    report("zoom step", zoomMine, zoomPeer);
    report("pinch step", pinchMine, pinchPeer);

    // The detector.
    const QStringList extensions = {"jpg", "PNG", "mp4", "tar.gz", "txt", "docx", "unknownext", "m3u8", "flac", "dmg"};
    // Both lists are built before timing. The bare list already holds the lower-case last part,
    // "png" for "PNG" and "gz" for "tar.gz", so its loop measures the hash lookup alone, while the
    // detector has to find the extension in the full name.
    QStringList names, bare;
    names.reserve(1'000'000);
    bare.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        const QString extension = extensions.at(i % extensions.size());
        names << QStringLiteral("folder/file-%1.%2").arg(i).arg(extension);
        bare << extension.section(QLatin1Char('.'), -1).toLower();
    }
    const AFFileTypeDetector &detector = AFFileTypeDetector::sharedDetector();
    const QHash<QString, qint64> table = detector.extensionTypeMap();
    // Adding up the types keeps both loops from being optimised away and gives a check of the
    // results. An extension the table lacks counts as 0.
    qint64 sumMine = 0, sumPeer = 0;
    QElapsedTimer clock;
    clock.start();
    // std::as_const keeps the range loop from detaching the list, which could otherwise copy it
    // inside the timed span.
    for (const QString &name : std::as_const(names))
        sumMine += detector.detectTypeFromFileName(name);
    const double mine = bench::msSince(clock);
    clock.start();
    for (const QString &extension : std::as_const(bare))
        sumPeer += table.value(extension);
    const double theirs = bench::msSince(clock);
    std::printf("detector     1,000,000 names %.1f ms  bare lookup %.1f ms  ratio %.2f  (sums %lld / %lld)\n", mine,
                theirs, theirs > 0 ? mine / theirs : 0.0, static_cast<long long>(sumMine), static_cast<long long>(sumPeer));
    // The exit code depends on the two sums agreeing, not on the timings: a detector that
    // classifies differently from its own table fails the run, a slow one does not.
    return sumMine == sumPeer ? 0 : 1;
}
