// The document preview against the stand-in's preview page, in the web-page module's view: the
// login cookies before the load, a page that navigates itself, a failed load, and progress.
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"
#include "tests/viewers/viewers_fixture.h"
#include "viewers/AFDocumentModel.h"
#include "viewers/AFDocumentViewerController.h"
#include "viewers/AFDocumentWebView.h"

#include <QBuffer>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

using namespace viewerstest;

namespace {

// Keeps progress apart from the start, finish and fail events, so that the number of progress
// reports, which varies from load to load, does not disturb checks on the event order.
class Recorder : public AFDocumentWebViewDelegate {
public:
    void documentWebViewDidStartLoading(AFDocumentWebView *) override { events << QStringLiteral("start"); }
    void documentWebViewDidFinishLoading(AFDocumentWebView *) override { events << QStringLiteral("finish"); }
    // The description follows the prefix, so a wait that times out prints the reason for the
    // failure.
    void documentWebViewDidFailWithError(AFDocumentWebView *, const QString &d) override { events << QStringLiteral("fail:") + d; }
    void documentWebViewProgressChanged(AFDocumentWebView *, double p) override { progress << p; }
    QStringList events;
    QList<double> progress;
};

class DocumentViewerTest : public ViewersTest {
protected:
    QList<standin::RecordedRequest> previewRequests() const
    {
        QList<standin::RecordedRequest> out;
        for (const auto &r : svc.service.requests())
            if (r.queryValue(QStringLiteral("ct")) == QStringLiteral("preview"))
                out << r;
        return out;
    }
    QLabel *errorLabel(QWidget *in) const { return in->findChild<QLabel *>(QStringLiteral("errorLabel")); }
};

} // namespace

TEST_F(DocumentViewerTest, ThePreviewPageLoadsWithTheLoginCookiesAndReportsProgress)
{
    const AFFileNodePtr file = addFile(QStringLiteral("notes.txt"), QByteArrayLiteral("第一行\n<b>not bold</b>\n"));
    AFDocumentWebView view;
    ASSERT_TRUE(view.hasWebView()) << "the web-page module loads";
    Recorder recorder;
    // Set before loadDocument, so that the start event cannot be missed.
    view.setDelegate(&recorder);
    view.resize(800, 600);
    view.show();
    AFFileInfo info;
    info.setName(file->fileName());
    info.setPickCode(file->pickCode());
    info.setSha(file->sha1());
    auto model = std::make_shared<AFDocumentModel>(info);
    view.loadDocument(model);
    EXPECT_EQ(model->loadState, AFDocumentModel::Ready) << "the address is made at once";
    // Loading is asynchronous, so the main loop spins until the finish event; on a timeout the
    // events seen so far are printed.
    ASSERT_TRUE(tests::spinUntil([&] { return recorder.events.contains(QStringLiteral("finish")); }, 30s))
        << recorder.events.join(QLatin1Char(',')).toStdString();

    const auto asked = previewRequests();
    // Exactly one request shows that the login cookies were there for the first load, with no
    // second attempt to add them.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("ico")), QStringLiteral("txt"));
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("sha1")), file->sha1());
    EXPECT_EQ(recorder.events.first(), QStringLiteral("start"));
    ASSERT_FALSE(recorder.progress.isEmpty());
    for (double p : recorder.progress)
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
    // The last report has to be a full 1.0, so a progress bar does not stop short.
    EXPECT_DOUBLE_EQ(recorder.progress.last(), 1.0);
    EXPECT_FALSE(errorLabel(&view)->isVisible());
    EXPECT_EQ(model->loadState, AFDocumentModel::Ready);
}

TEST_F(DocumentViewerTest, APageThatNavigatesItselfIsNoFailure)
{
    tests::AlertAnswerer alerts;
    const AFFileNodePtr file = addFile(QStringLiteral("page.html"), QByteArrayLiteral("<p>x</p>"));
    AFDocumentViewerController viewer(file);
    viewer.showWindow();
    // Two preview requests are expected: the load itself and the one the page makes when it
    // navigates on. Breaking off the first load for the second must not count as an error.
    ASSERT_TRUE(tests::spinUntil([&] { return previewRequests().size() == 2; }, 30s)) << "the page went on once";
    ASSERT_TRUE(tests::spinUntil([&] { return !viewer.documentView()->findChild<QWidget *>(QStringLiteral("loadingIndicator"))->isVisible(); }, 30s));
    // Gives a late alert another 300 ms to appear; without the wait, the check for no alerts could
    // pass too early.
    tests::spinFor(300ms);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(errorLabel(viewer.window())->isVisible());
    EXPECT_EQ(viewer.documentModel()->loadState, AFDocumentModel::Ready);
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("文档查看器 - page.html"));
    tests::screenshot(viewer.window(), QStringLiteral("document-viewer"));
}

TEST_F(DocumentViewerTest, APdfShowsItsFirstPagesAtOnceAndTheRestAsTheyComeNear)
{
    // Twelve A4 pages, each filled with a colour of its own; the first red.
    QByteArray pdf;
    {
        // The inner block matters: at its end the painter, the writer and the buffer are destroyed
        // in that order, which finishes the PDF before addFile takes the bytes.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one unit is one point, so an A4 page is about 595 by 842 units.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < 12; ++i) {
            if (i > 0)
                writer.newPage();
            // The hues run from 80 on the second page to 280 on the twelfth, well away from red,
            // so a count of red pixels can only come from the first page.
            painter.fillRect(painter.viewport(), i == 0 ? QColor(220, 20, 20) : QColor::fromHsv(60 + i * 20, 200, 200));
        }
    }
    const AFFileNodePtr file = addFile(QStringLiteral("报告.pdf"), pdf);
    AFDocumentViewerController viewer(file);
    viewer.showWindow();
    auto pagesAsked = [&] {
        // Maps each requested page number to the cookie header it was sent with. Requests without
        // a page item, such as the one for the preview page itself, are skipped; if a page is
        // asked for twice, the later header wins.
        QMap<QString, QString> cookieByPage;
        for (const auto &r : previewRequests())
            if (r.query.hasQueryItem(QStringLiteral("page")))
                cookieByPage.insert(r.queryValue(QStringLiteral("page")), r.header(QStringLiteral("Cookie")));
        return cookieByPage;
    };
    // Being ready is not enough: the view may still be asking for its pages, so the wait also
    // covers the request for page 1.
    ASSERT_TRUE(tests::spinUntil([&] { return viewer.documentModel()->loadState == AFDocumentModel::Ready
                                              && pagesAsked().contains(QStringLiteral("1")); }, 60s));
    QWidget *loading = viewer.documentView()->findChild<QWidget *>(QStringLiteral("loadingIndicator"));
    ASSERT_TRUE(tests::spinUntil([&] { return !loading->isVisible(); }, 30s));
    // One snapshot serves the checks below, so they all judge the same set of requests.
    const auto asked = pagesAsked();
    // Page numbers start at 0, so these are the first two of twelve and "11" is the last.
    for (const QString &page : {QStringLiteral("0"), QStringLiteral("1")}) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(asked.contains(page));
        EXPECT_TRUE(asked.value(page).contains(QStringLiteral("UID=")));
    }
    EXPECT_FALSE(asked.contains(QStringLiteral("11"))) << "the last page waits until it comes near";
    // The first page is what the window shows.
    ASSERT_TRUE(tests::spinUntil([&] {
        const QImage shot = viewer.window()->grab().toImage();
        int red = 0;
        // Samples every fourth pixel in both directions, one in sixteen, so more than 2000 hits
        // stand for about 32,000 red pixels. That takes a page that is really drawn, not a small
        // red detail.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                red += near(shot.pixelColor(x, y), QColor(220, 20, 20));
        return red > 2000;
    }, 30s));
    EXPECT_FALSE(errorLabel(viewer.window())->isVisible());
}

TEST_F(DocumentViewerTest, AFailedLoadShowsTheErrorLineAndTheAlert)
{
    tests::AlertAnswerer alerts;
    // Points the site at a port where no server is expected, so the load fails. It has to be set
    // before the viewer makes the preview address.
    qputenv("HALVERN_HOST_SITE", "http://127.0.0.1:1");
    const AFFileNodePtr file = addFile(QStringLiteral("plan.pdf"), QByteArrayLiteral("%PDF-"));
    AFDocumentViewerController viewer(file);
    viewer.showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }, 30s));
    // Removed only after the alert has shown, when the load that needed it has already failed.
    qunsetenv("HALVERN_HOST_SITE");
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("文档加载失败|")));
    // The recorded alert is the title, a bar and the text. Taking everything from section 1 on
    // keeps the whole text, even if it contains bars itself.
    const QString description = alerts.shown.first().section(QLatin1Char('|'), 1);
    EXPECT_FALSE(description.isEmpty());
    EXPECT_TRUE(errorLabel(viewer.window())->isVisible());
    // The alert, the error line and the model must all carry the same description, so the user
    // reads one reason wherever it is shown.
    EXPECT_EQ(errorLabel(viewer.window())->text(), description);
    EXPECT_EQ(viewer.documentModel()->loadState, AFDocumentModel::Failed);
    EXPECT_EQ(viewer.documentModel()->errorMessage, description);
    tests::screenshot(viewer.window(), QStringLiteral("document-viewer-failed"));
}
