// The document preview of a 100-page PDF against Qt Pdf reading the same bytes, offscreen, with the
// stand-in service in the process:
//
//   BM_OpenToPageOneCold    the document window's first opening in the process (the web engine
//                           starts), from the controller's creation to the face's load-finished
//                           event and the first paint of the web view after it
//   BM_OpenToPageOneWarm    the same for later openings (a new window each time; median of 5)
//   BM_PreviewPageGet       the preview page alone, fetched by a plain URL session with the login
//                           cookie (the service's share of an opening: it draws every page)
//   BM_QPdfPageOneCold      QPdfDocument::load of the bytes plus render(0, 1024 × 768), first in
//                           the process
//   BM_QPdfPageOneWarm      the same, later
//
// Each opening is checked afterwards: the window's picture shows page 1's blue band.
//
// A cold figure is one run per process; take the median of several processes:
//   for i in 1 2 3 4 5; do build/bench/bench_document_preview --benchmark_filter=Cold; done
// (the filter keeps BM_OpenToPageOneCold first, so the web engine starts inside it).
//
// Aim: warm opening within 3 × the warm QPdfDocument figure.
#include "bench/bench_home.h"
#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/webview/AFWebViewHelper.h"
#include "platform/url_session.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "viewers/AFDocumentModel.h"
#include "viewers/AFDocumentViewerController.h"
#include "viewers/AFDocumentWebView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <memory>

namespace {

const QColor kBand(30, 100, 200);

QByteArray g_pdf;
AFFileNodePtr g_file;

QByteArray hundredPagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("百页文档"));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    for (int i = 0; i < 100; ++i) {
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(40, 40, page.width() - 80, 120), i == 0 ? kBand : QColor::fromHsv(i * 37 % 360, 120, 220));
        painter.setPen(Qt::black);
        QFont title = painter.font();
        title.setPointSize(20);
        painter.setFont(title);
        painter.drawText(QPoint(40, 200), QStringLiteral("第 %1 页 / Page %1").arg(i + 1));
        QFont body = title;
        body.setPointSize(10);
        painter.setFont(body);
        for (int line = 0; line < 4; ++line)
            painter.drawText(QPoint(40, 240 + line * 14),
                             QStringLiteral("%1.%2  The quick brown fox jumps over the lazy dog; 敏捷的棕色狐狸跳过了懒狗。")
                                 .arg(i + 1)
                                 .arg(line + 1));
        painter.drawLine(40, page.height() - 60, page.width() - 40, page.height() - 60);
    }
    painter.end();
    return bytes;
}

bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 120000)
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

// Takes the controller's place as the view's delegate, passes every call on to it, and notes the
// load's end.
class FinishWatch : public AFDocumentWebViewDelegate {
public:
    explicit FinishWatch(AFDocumentViewerController *viewer) : m_viewer(viewer) {}
    void documentWebViewDidFinishLoading(AFDocumentWebView *view) override
    {
        finished = true;
        m_viewer->documentWebViewDidFinishLoading(view);
    }
    void documentWebViewDidFailWithError(AFDocumentWebView *view, const QString &description) override
    {
        failed = true;
        m_viewer->documentWebViewDidFailWithError(view, description);
    }
    void documentWebViewDidClickClose(AFDocumentWebView *view) override { m_viewer->documentWebViewDidClickClose(view); }
    bool finished = false;
    bool failed = false;

private:
    AFDocumentViewerController *m_viewer;
};

// The first paint of the web view (or a widget inside it) once the load has finished.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *webView, const FinishWatch *finish) : m_webView(webView), m_finish(finish)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_finish->finished && m_webView && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_webView || m_webView->isAncestorOf(widget))
                painted = true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_webView;
    const FinishWatch *m_finish;
};

// Whether the window's picture shows page 1's band (a fair share of its pixels in that blue).
bool showsPageOne(QWidget *window)
{
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int band = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - kBand.red()) < 24 && qAbs(c.green() - kBand.green()) < 24 && qAbs(c.blue() - kBand.blue()) < 24)
                ++band;
        }
    return band > 1000;
}

// Opens the document window and waits for page 1 painted; false (with the reason) when it was not.
bool openToPageOne(benchmark::State &state)
{
    auto viewer = std::make_unique<AFDocumentViewerController>(g_file);
    FinishWatch finish(viewer.get());
    viewer->documentView()->setDelegate(&finish);
    QWidget *webView = viewer->documentView()->findChild<QWidget *>(QStringLiteral("documentWebEngineView"));
    if (!webView) {
        state.SkipWithError("the web-page module gave no view");
        return false;
    }
    PaintWatch paint(webView, &finish);
    viewer->showWindow();
    const bool shown = spinUntil([&] { return finish.failed || (finish.finished && paint.painted); });
    state.PauseTiming();
    const char *fault = nullptr;
    if (!shown || finish.failed)
        fault = finish.failed ? "the preview failed to load"
                : finish.finished ? "the web view was not painted after the load"
                                  : "the load did not finish in time";
    // The first paint may still be the page's blank start; the figure stands only for a window
    // that shows page 1 soon after.
    else if (!spinUntil([&] { return showsPageOne(viewer->window()); }, 5000))
        fault = "page 1 never appeared in the window";
    viewer->documentView()->setDelegate(viewer.get());
    viewer.reset();
    QCoreApplication::processEvents();
    if (fault) {
        state.SkipWithError(fault);
        return false;
    }
    state.ResumeTiming();
    return true;
}

void BM_OpenToPageOneCold(benchmark::State &state)
{
    for (auto _ : state)
        if (!openToPageOne(state))
            break;
}
BENCHMARK(BM_OpenToPageOneCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OpenToPageOneWarm(benchmark::State &state)
{
    for (auto _ : state)
        if (!openToPageOne(state))
            break;
}
BENCHMARK(BM_OpenToPageOneWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The same page in a bare web view of the same profile (the login cookies are in its store by
// now), shown at the window's size, to load finished, a paint and page 1 in its picture: what
// any window that shows the service's preview page in a web view pays.
void BM_BareViewPageOneWarm(benchmark::State &state)
{
    const QUrl address(AFDocumentModel::previewAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site),
                                                       g_file->pickCode(), g_file->fileName(), g_file->sha1()));
    for (auto _ : state) {
        auto view = std::make_unique<QWebEngineView>();
        auto *page = new QWebEnginePage(AFWebViewHelper::hostedPagesProfile(), view.get());
        view->setPage(page);
        view->resize(1024, 768);
        FinishWatch finish(nullptr);
        QObject::connect(page, &QWebEnginePage::loadFinished, [&finish](bool ok) { (ok ? finish.finished : finish.failed) = true; });
        PaintWatch paint(view.get(), &finish);
        view->show();
        view->load(address);
        const bool shown = spinUntil([&] { return finish.failed || (finish.finished && paint.painted); });
        state.PauseTiming();
        const bool pageOne = shown && !finish.failed && spinUntil([&] { return showsPageOne(view.get()); }, 5000);
        view.reset();
        QCoreApplication::processEvents();
        if (!pageOne) {
            state.SkipWithError("the bare view did not show page 1");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareViewPageOneWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PreviewPageGet(benchmark::State &state)
{
    auto session = platform::URLSession::create(platform::URLSessionConfiguration::ephemeralConfiguration());
    const QUrl address(AFDocumentModel::previewAddress(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site),
                                                       g_file->pickCode(), g_file->fileName(), g_file->sha1()));
    QStringList pairs;
    const QMap<QString, QString> cookies = AFDataCenter::sharedDataCenter()->currentUser()->loginCookiesDictionary();
    for (auto it = cookies.begin(); it != cookies.end(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    qint64 bytes = 0;
    for (auto _ : state) {
        platform::URLRequest request(address);
        request.setValue(pairs.join(QStringLiteral("; ")), QStringLiteral("Cookie"));
        request.httpShouldHandleCookies = false;
        request.maximumBodySize = -1;
        bool done = false;
        QByteArray body;
        session->dataTask(request, [&](const QByteArray &data, const platform::URLResponsePtr &, const platform::OptionalError &) {
            body = data;
            done = true;
        })->resume();
        if (!spinUntil([&] { return done; }) || !body.contains("pdfPage")) {
            state.SkipWithError("the preview page did not arrive");
            break;
        }
        bytes = body.size();
    }
    state.counters["page_mb"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PreviewPageGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void qpdfPageOne(benchmark::State &state)
{
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(g_pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        const QImage image = document.render(0, QSize(1024, 768));
        if (document.pageCount() != 100 || image.isNull()) {
            state.SkipWithError("Qt Pdf did not read the document");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_QPdfPageOneCold(benchmark::State &state)
{
    qpdfPageOne(state);
}
BENCHMARK(BM_QPdfPageOneCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_QPdfPageOneWarm(benchmark::State &state)
{
    qpdfPageOne(state);
}
BENCHMARK(BM_QPdfPageOneWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*.debug=false\nhalvern.*.info=false"));
    standin::VexoService service({.tcpNoDelay = true});
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    const auto tree = standin::RemoteTree::of(service);
    g_pdf = hundredPagePdf();
    const QString id = standin::DownloadHost::of(service)->addFileWithContent(QStringLiteral("0"), QStringLiteral("hundred.pdf"), g_pdf);
    const auto entry = tree->entry(id);
    g_file = AFFileNode::create(id, QStringLiteral("0"), entry->name);
    g_file->setSha1(entry->sha1);
    g_file->setPickCode(entry->pickCode);
    g_file->setFileSize(entry->size);
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("bench")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
    // The call ties the web engine's library to the binary, so that it loads before the application
    // object is made: the engine sets up its shared graphics context only then, and the offscreen
    // platform needs it.
    benchmark::AddCustomContext("web_engine", qWebEngineVersion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_file.reset();
    return 0;
}
