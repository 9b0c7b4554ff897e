// The simple image viewer, offscreen, with the stand-in service in the process:
//
//   next         "▶" until the next picture is shown, paging through thirty 20-megapixel JPEGs,
//                with the neighbour preloaded (the viewer's own preloading, given time to finish),
//                and, over ten pages, without (nothing preloaded, the original cache emptied before
//                each step); peak RSS at the end
//   resize       one frame of a window resize with a picture shown (p95 of 50), against a plain
//                QLabel given the picture scaled to the same size; and one QImageReader decode of
//                the same JPEG for scale
//
// Aim: a preloaded next in at most half the time of one without; resize frames under 16 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_simple_image_viewer
#include "bench/bench_home.h"
#include "bench/bench_stats.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFUserInfo.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "ui/AFImageCacheManager.h"
#include "viewers/AFSimpleImageViewerController.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray jpeg(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 160, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

using bench::peakResidentMegabytes;
using bench::spinUntil;

// "▶" until the entry it leads to is on screen; -1 when it never is.
double timeNext(AFSimpleImageViewerController &viewer)
{
    const qint64 target = (viewer.currentImageIndex() + 1) % viewer.imageList().size();
    const qint64 before = viewer.originalImage().cacheKey();
    QElapsedTimer clock;
    clock.start();
    viewer.nextImage();
    if (!spinUntil([&] {
            return viewer.currentImageIndex() == target && viewer.originalImage().cacheKey() != before
                   && !viewer.shownImage().isNull() && !viewer.isShowingErrorImage();
        }))
        return -1;
    return bench::msSince(clock);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false\nhalvern.*.warning=false"));
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const auto tree = standin::RemoteTree::of(service);
    tree->setThumbnailSigningKey(AFThumbnailSigningKeyDefault);
    const auto host = standin::DownloadHost::of(service);
    AFFileNodeList thirty;
    QByteArray sample;
    for (int i = 0; i < 30; ++i) {
        const QByteArray bytes = jpeg(5472, 3648, i);
        if (i == 0)
            sample = bytes;
        const QString id = host->addFileWithContent(QStringLiteral("0"), QStringLiteral("p%1.jpg").arg(i), bytes);
        auto node = AFFileNode::create(id, QStringLiteral("0"), tree->entry(id)->name);
        node->setSha1(tree->entry(id)->sha1);
        thirty << node;
    }
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    AFSimpleImageViewerController viewer;
    viewer.setImageList(thirty);
    viewer.setCurrentImageIndex(0);
    viewer.loadImageAtCurrentIndex();
    viewer.showWindow();
    if (!spinUntil([&] { return !viewer.originalImage().isNull(); })) {
        std::fprintf(stderr, "the first picture was not shown\n");
        return 1;
    }

    QList<double> preloaded, cold;
    for (int i = 0; i < 29; ++i) {
        // The viewer's own preloading of the next entry, given time to finish.
        const AFFileNodePtr next = thirty.at((viewer.currentImageIndex() + 1) % thirty.size());
        spinUntil([&] { return viewer.hasPreloadedImage(next); }, 30000);
        const double ms = timeNext(viewer);
        if (ms < 0) {
            std::fprintf(stderr, "page %d was not shown\n", i + 1);
            return 1;
        }
        preloaded << ms;
    }
    // Without preloading: a viewer over two entries whose second has no usable hash while the
    // first is shown (so nothing preloads it), the original cache emptied, then "▶".
    for (int i = 0; i < 10; ++i) {
        const AFFileNodePtr first = thirty.at(i), second = thirty.at(i + 1);
        const QString sha1 = second->sha1();
        second->setSha1(QStringLiteral("none"));
        AFSimpleImageViewerController plain;
        plain.setImageList({first, second});
        plain.setCurrentImageIndex(0);
        plain.loadImageAtCurrentIndex();
        plain.showWindow();
        spinUntil([&] { return !plain.originalImage().isNull(); });
        second->setSha1(sha1);
        bool cleared = false;
        AFImageCacheManager::sharedManager()->clearCacheForType(1, [&](bool, const platform::OptionalError &) { cleared = true; });
        spinUntil([&] { return cleared; });
        const double ms = timeNext(plain);
        if (ms < 0) {
            std::fprintf(stderr, "page %d was not shown without preloading\n", i + 1);
            return 1;
        }
        cold << ms;
    }
    std::printf("next, 20 MP JPEGs: preloaded median %.1f ms (p95 %.1f), not preloaded median %.1f ms (p95 %.1f), ratio %.2f\n",
                bench::percentile(preloaded, 0.5), bench::percentile(preloaded, 0.95), bench::percentile(cold, 0.5),
                bench::percentile(cold, 0.95), bench::percentile(preloaded, 0.5) / bench::percentile(cold, 0.5));

    QList<double> frames, layouts, label;
    const QImage shown = viewer.originalImage();
    QLabel peer;
    peer.setAlignment(Qt::AlignCenter);
    peer.show();
    for (int i = 0; i < 50; ++i) {
        const QSize size = i % 2 ? QSize(1200, 800) : QSize(1000, 700);
        QElapsedTimer clock;
        clock.start();
        viewer.window()->resize(size);
        layouts << bench::msSince(clock);
        viewer.window()->repaint();
        frames << bench::msSince(clock);
        clock.start();
        peer.resize(size);
        peer.setPixmap(QPixmap::fromImage(shown.scaled(size * 0.9, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        peer.repaint();
        label << bench::msSince(clock);
    }
    QElapsedTimer clock;
    clock.start();
    QBuffer buffer(&sample);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImageReader::setAllocationLimit(512);
    const QImage decoded = reader.read();
    const double decodeMs = bench::msSince(clock);
    std::printf("resize frame: viewer p95 %.2f ms (layout alone %.2f ms), QLabel scale p95 %.2f ms; one QImageReader "
                "decode %.1f ms (%s)\n",
                bench::percentile(frames, 0.95), bench::percentile(layouts, 0.95), bench::percentile(label, 0.95), decodeMs,
                decoded.isNull() ? "failed" : "ok");
    std::printf("peak RSS %.0f MB\n", peakResidentMegabytes());
    return 0;
}
