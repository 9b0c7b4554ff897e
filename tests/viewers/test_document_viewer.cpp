// The document preview against the stand-in's preview page, in the web-page module's view: the
// login cookies before the load, a page that navigates itself, a failed load, and progress.
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"
#include "tests/viewers/viewers_fixture.h"
#include "viewers/AFDocumentModel.h"
#include "viewers/AFDocumentViewerController.h"
#include "viewers/AFDocumentWebView.h"

#include <QLabel>

using namespace viewerstest;

namespace {

class Recorder : public AFDocumentWebViewDelegate {
public:
    void documentWebViewDidStartLoading(AFDocumentWebView *) override { events << QStringLiteral("start"); }
    void documentWebViewDidFinishLoading(AFDocumentWebView *) override { events << QStringLiteral("finish"); }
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
    ASSERT_TRUE(tests::spinUntil([&] { return recorder.events.contains(QStringLiteral("finish")); }, 30s))
        << recorder.events.join(QLatin1Char(',')).toStdString();

    const auto asked = previewRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("ico")), QStringLiteral("txt"));
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("sha1")), file->sha1());
    EXPECT_EQ(recorder.events.first(), QStringLiteral("start"));
    ASSERT_FALSE(recorder.progress.isEmpty());
    for (double p : recorder.progress)
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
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
    ASSERT_TRUE(tests::spinUntil([&] { return previewRequests().size() == 2; }, 30s)) << "the page went on once";
    ASSERT_TRUE(tests::spinUntil([&] { return !viewer.documentView()->findChild<QWidget *>(QStringLiteral("loadingIndicator"))->isVisible(); }, 30s));
    tests::spinFor(300ms);
    EXPECT_TRUE(alerts.shown.isEmpty()) << alerts.shown.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(errorLabel(viewer.window())->isVisible());
    EXPECT_EQ(viewer.documentModel()->loadState, AFDocumentModel::Ready);
    EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("文档查看器 - page.html"));
    tests::screenshot(viewer.window(), QStringLiteral("document-viewer"));
}

TEST_F(DocumentViewerTest, AFailedLoadShowsTheErrorLineAndTheAlert)
{
    tests::AlertAnswerer alerts;
    qputenv("HALVERN_HOST_SITE", "http://127.0.0.1:1");
    const AFFileNodePtr file = addFile(QStringLiteral("plan.pdf"), QByteArrayLiteral("%PDF-"));
    AFDocumentViewerController viewer(file);
    viewer.showWindow();
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }, 30s));
    qunsetenv("HALVERN_HOST_SITE");
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("文档加载失败|")));
    const QString description = alerts.shown.first().section(QLatin1Char('|'), 1);
    EXPECT_FALSE(description.isEmpty());
    EXPECT_TRUE(errorLabel(viewer.window())->isVisible());
    EXPECT_EQ(errorLabel(viewer.window())->text(), description);
    EXPECT_EQ(viewer.documentModel()->loadState, AFDocumentModel::Failed);
    EXPECT_EQ(viewer.documentModel()->errorMessage, description);
    tests::screenshot(viewer.window(), QStringLiteral("document-viewer-failed"));
}
