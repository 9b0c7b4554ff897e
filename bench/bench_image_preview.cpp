// The image preview against a plain GET and decode, offscreen, with the stand-in service in the
// process:
//
//   BM_RawGetAndDecode      the original's address fetched by a plain URL session, then decoded
//                           by QImageReader (the floor)
//   BM_OpenToFullImage      openFile: of a 20-megapixel JPEG until the 800-pixel thumbnail and
//                           then the original are shown (the status reads the original's size)
//   BM_PagingThirty         a preview over 30 pictures paged from the first to the last, each
//                           page waited for; "peak_rss_mb" is the process's peak resident size
//
// Aim: the full image shown within the raw time + 0.1 s (the pause before the original) + 20 %.
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFFileConstants.h"
#include "model/AFUserInfo.h"
#include "platform/url_session.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "viewers/AFImagePreviewRules.h"
#include "viewers/AFImagePreviewWindowController.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// main() fills both globals before the benchmarks run: g_big serves the raw GET and the open
// benchmark, g_thirty holds the pages of the paging one.
AFFileNodePtr g_big;
AFFileNodeList g_thirty;

// The seed sets the two hues, so that pictures with different seeds differ in content: seed 1 runs
// from hue 37 to hue 91, seed 29 from 353 (1073 % 360) to 119 (2639 % 360). As 37 and 360 share no
// factor, the seeds 0 to 29 give thirty different start hues.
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

AFFileNodePtr record(const std::shared_ptr<standin::RemoteTree> &tree, const QString &id)
{
    const auto entry = tree->entry(id);
    auto node = AFFileNode::create(id, QStringLiteral("0"), entry->name);
    node->setSha1(entry->sha1);
    node->setPickCode(entry->pickCode);
    return node;
}

// Polls the condition between short rounds of event handling, so replies and paints that arrive on
// the main thread can make it true. The condition is tested before the clock, so one that already
// holds returns true without handling an event. False means that timeoutMs passed first.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The label is looked up again on every poll, so no pointer to it is kept while the preview
// changes. The window must contain a label of that name.
QString statusOf(AFImagePreviewWindowController *preview)
{
    return preview->window()->findChild<QLabel *>(QStringLiteral("statusLabel"))->text();
}

// Reads the kernel's high-water mark for the whole process, so it covers whatever ran earlier and
// does not fall when memory is released. The result is 0 where /proc cannot be read.
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   204800 kB" loses its six-character label, is trimmed and cut at the
    // space, and 204800 / 1024 gives 200 MB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_RawGetAndDecode(benchmark::State &state)
{
    auto session = platform::URLSession::create(platform::URLSessionConfiguration::ephemeralConfiguration());
    // The address is made once, before the timed loop, so signing it costs the measurement
    // nothing.
    const QString address = g_big->generateImageURLWithSize(0, double(QDateTime::currentSecsSinceEpoch()));
    for (auto _ : state) {
        QImage image;
        bool done = false;
        session->dataTask(QUrl(address), [&](const QByteArray &data, const platform::URLResponsePtr &,
                                             const platform::OptionalError &) {
            // Decoding inside the callback puts it within the timed span, with the same decoder
            // rules the preview's code offers. A failed fetch needs no branch of its own: it shows
            // up as a null image after the wait.
            image = AFImagePreviewRules::decodeImage(data).image;
            done = true;
        })->resume();
        if (!spinUntil([&] { return done; }) || image.isNull()) {
            state.SkipWithError("the original did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_RawGetAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OpenToFullImage(benchmark::State &state)
{
    // This text must match the size main() passes to jpeg() for the big picture, or the wait below
    // runs into its timeout.
    const QString full = QStringLiteral("5472 × 3648");
    for (auto _ : state) {
        // Dropping the manager first makes every iteration open a new preview; otherwise the
        // status could still show the full size from the previous one and end the wait at once.
        AFSimpleFileOpenManager::resetSharedManager();
        AFSimpleFileOpenManager::sharedManager()->openFile(g_big, AFFileNodeList{g_big});
        AFImagePreviewWindowController *preview = AFSimpleFileOpenManager::sharedManager()->currentImagePreviewController();
        if (!preview || !spinUntil([&] { return statusOf(preview) == full; })) {
            state.SkipWithError("the original was not shown");
            break;
        }
    }
    // The last iteration's preview is still open here, so it is dropped before the next benchmark
    // starts.
    AFSimpleFileOpenManager::resetSharedManager();
}
BENCHMARK(BM_OpenToFullImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PagingThirty(benchmark::State &state)
{
    for (auto _ : state) {
        AFImagePreviewWindowController preview(g_thirty, 0);
        preview.showWindow();
        for (int i = 0; i < g_thirty.size(); ++i) {
            if (!spinUntil([&] { return statusOf(&preview) == QStringLiteral("2000 × 1500"); })) {
                state.SkipWithError("a page was not shown");
                return;
            }
            preview.showNextImage();
        }
    }
    // The preview is already destroyed at this point, but the high-water mark still includes what
    // it held at its peak.
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}
// A single iteration is enough for a peak that cannot go down; wall-clock time is used because the
// work includes waiting for replies.
BENCHMARK(BM_PagingThirty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    // The platform plugin is chosen while QApplication is constructed, so this and the home
    // folders have to be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const auto tree = standin::RemoteTree::of(service);
    tree->setThumbnailSigningKey(AFThumbnailSigningKeyDefault);
    const auto host = standin::DownloadHost::of(service);
    g_big = record(tree, host->addFileWithContent(QStringLiteral("0"), QStringLiteral("big.jpg"), jpeg(5472, 3648, 1)));
    for (int i = 0; i < 30; ++i)
        g_thirty << record(tree, host->addFileWithContent(QStringLiteral("0"), QStringLiteral("p%1.jpg").arg(i), jpeg(2000, 1500, i)));
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("bench")}});
    // The session is opened for the same user id, 1001, as the record above, so the cookie and the
    // current user agree.
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared manager may still own widgets, which must be destroyed while the QApplication
    // exists; app goes away when main() returns.
    AFSimpleFileOpenManager::resetSharedManager();
    return 0;
}
