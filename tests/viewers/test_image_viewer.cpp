// The zoomable image viewer against the stand-in and a scripted server: loads and their error
// lines, zoom by buttons, pinch and keys, paging, late replies, cookies and reuse after closing.
#include "tests/support/screenshot.h"
#include "tests/support/stub_server.h"
#include "tests/viewers/viewers_fixture.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/ui/progress_indicator.h"
#include "viewers/AFImageViewerController.h"

#include <QFile>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace viewerstest;

namespace {

class ImageViewerTest : public ViewersTest {
protected:
    void SetUp() override
    {
        ViewersTest::SetUp();
        viewer = std::make_unique<AFImageViewerController>();
        viewer->showWindow();
    }
    QWidget *window() const { return viewer->window(); }
    QLabel *errorLabel() const { return window()->findChild<QLabel *>(QStringLiteral("errorLabel")); }
    // A hidden label counts as no error, whatever text it still holds, so an empty result means
    // that the user sees no error line.
    QString errorLine() const { return errorLabel()->isVisible() ? errorLabel()->text() : QString(); }
    QScrollArea *scrollView() const { return window()->findChild<QScrollArea *>(QStringLiteral("scrollView")); }
    QPushButton *button(const char *name) const { return window()->findChild<QPushButton *>(QString::fromLatin1(name)); }
    bool spinnerShown() const
    {
        return window()->findChild<platform::ui::ProgressIndicator *>(QStringLiteral("loadingIndicator"))->isVisible();
    }
    // Samples the centre pixel of the viewer's own image, not of the screen, so zoom and scrolling
    // have no influence. A null image gives an invalid colour instead of a pixel read from
    // nothing.
    QColor shownColour() const
    {
        const QImage image = viewer->currentImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // An image from an earlier load already satisfies the first condition, so this suits a first
    // load best.
    bool waitForImage() const
    {
        return tests::spinUntil([&] { return !viewer->currentImage().isNull() && !viewer->isLoading(); });
    }
    // The event goes to the viewport, where the scroll area receives input. sendEvent delivers it
    // before returning, so the event can live on the stack and the new scale can be read at once.
    // For a zoom gesture the value is the change since the last event, not a total.
    void pinch(Qt::NativeGestureType type, double value)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10), QPointF(10, 10),
                                  QPointF(10, 10), value, QPointF());
        QCoreApplication::sendEvent(scrollView()->viewport(), &event);
    }

    std::unique_ptr<AFImageViewerController> viewer;
};

QString loginCookieValue()
{
    return AFDataCenter::sharedDataCenter()->currentUser()->cookie();
}

} // namespace

TEST_F(ImageViewerTest, WindowToolbarAndAFittedImageFromTheThumbnailHost)
{
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("图片查看器"));
    EXPECT_EQ(window()->size(), QSize(800, 600));
    EXPECT_EQ(window()->minimumSize(), QSize(400, 300));
    const struct {
        const char *name;
        const char *title;
    } buttons[] = {{"zoomInButton", "放大"}, {"zoomOutButton", "缩小"}, {"fitButton", "适应窗口"}, {"actualSizeButton", "实际大小"}};
    // Starting at -1 lets the first button sit at x = 0; after that each must lie further right
    // than the one before.
    int previousX = -1;
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(button(b.name));
        EXPECT_EQ(button(b.name)->text(), QString::fromUtf8(b.title));
        EXPECT_GT(button(b.name)->x(), previousX) << "in a row from the leading edge";
        previousX = button(b.name)->x();
        // The buttons must end inside the 40-pixel strip above the scroll view; 40 plus its 560
        // pixels fill the window height of 600.
        EXPECT_LT(button(b.name)->geometry().bottom(), 40);
    }
    EXPECT_EQ(scrollView()->geometry(), QRect(0, 40, 800, 560));
    EXPECT_FALSE(spinnerShown());
    EXPECT_TRUE(errorLine().isEmpty());

    const AFFileNodePtr red = addFile(QStringLiteral("red.jpg"), jpeg(Qt::red, 4000, 3000));
    // The record supplies the title: the window takes the name red.jpg once the image is shown.
    viewer->setFileNode(red);
    viewer->loadImageFromURL(red->generateImageURLWithSize(0));
    // Checked before the event loop runs, so the loading state and spinner must be set by the call
    // itself.
    EXPECT_TRUE(viewer->isLoading());
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(waitForImage());
    EXPECT_FALSE(spinnerShown());
    EXPECT_TRUE(near(shownColour(), Qt::red));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("red.jpg"));
    // The smaller ratio wins so that the whole picture is visible: 800 / 4000 = 0.2 across, 560 /
    // 3000 = 0.18667 down.
    EXPECT_NEAR(viewer->currentZoomScale(), 560.0 / 3000.0, 1e-6) << "fitted to 800 × 560";
    EXPECT_DOUBLE_EQ(viewer->magnification(), viewer->currentZoomScale());
    // At that scale the width is 4000 × 0.18667 = 746.67, rounded to 747, and the height is
    // exactly 560.
    EXPECT_EQ(scrollView()->widget()->size(), QSize(747, 560));
    EXPECT_TRUE(near(centreColour(scrollView()->viewport()), Qt::red));
    tests::screenshot(window(), QStringLiteral("zoomable_image_viewer"));
}

TEST_F(ImageViewerTest, EveryFailureHasItsLineAndTheWindowStaysUsable)
{
    tests::StubServer server;
    server.on("GET", "/broken", tests::StubReply::text("these bytes are no picture"));
    // Valid JSON without a "data" entry has its own error line, different from the one for bytes
    // that are neither JSON nor a picture.
    server.on("GET", "/nodata", tests::StubReply::json(R"({"state":true})"));
    server.on("GET", "/gone", tests::StubReply::text("nope", 500));
    const QByteArray blue = jpeg(Qt::blue, 200, 100);
    server.on("GET", "/map", tests::StubReply::json(R"({"data":")" + blue.toBase64() + R"("})"));
    QTemporaryDir dir;
    // The .jpg suffix on plain text makes the failure depend on the content, not the name. Closing
    // the file flushes it before the viewer reads it.
    QFile notImage(dir.filePath(QStringLiteral("x.jpg")));
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("plain text");
    notImage.close();
    QFile green(dir.filePath(QStringLiteral("green.jpg")));
    ASSERT_TRUE(green.open(QIODevice::WriteOnly));
    green.write(jpeg(Qt::green, 100, 100));
    green.close();

    // The lambdas capture by reference and run inside this test, while the server, directory and
    // files still exist. Some fail during the call and some only after a reply; the same wait
    // below covers both.
    const struct {
        const char *label;
        std::function<void()> load;
        QString line;
    } cases[] = {
        {"no address", [&] { viewer->loadImageFromURL(QString()); }, QStringLiteral("图片URL为空")},
        {"refused", [&] { viewer->loadImageFromURL(server.url(QStringLiteral("/gone")).toString()); },
         QStringLiteral("加载图片失败")},
        {"no data entry", [&] { viewer->loadImageFromURL(server.url(QStringLiteral("/nodata")).toString()); },
         QStringLiteral("无效的响应数据")},
        {"not a picture", [&] { viewer->loadImageFromURL(server.url(QStringLiteral("/broken")).toString()); },
         QStringLiteral("无法解析图片数据")},
        {"missing file", [&] { viewer->loadImageFromPath(dir.filePath(QStringLiteral("none.png"))); },
         QStringLiteral("文件不存在")},
        {"file no picture", [&] { viewer->loadImageFromPath(notImage.fileName()); }, QStringLiteral("无法加载图片文件")},
        {"no image", [&] { viewer->loadImage(QImage()); }, QStringLiteral("图片为空")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Something is shown first, so that the failure's emptying of the view is seen.
        viewer->loadImageFromPath(green.fileName());
        // Showing green must also take down the previous case's error line, or the wait below
        // would end at once on the old text. No spin is needed, as a local file is loaded during
        // the call.
        ASSERT_TRUE(near(shownColour(), Qt::green));
        ASSERT_FALSE(scrollView()->widget()->size().isEmpty());
        c.load();
        ASSERT_TRUE(tests::spinUntil([&] { return !errorLine().isEmpty(); }));
        EXPECT_EQ(errorLine(), c.line);
        EXPECT_FALSE(spinnerShown());
        EXPECT_TRUE(scrollView()->widget()->size().isEmpty()) << "the image view is emptied";
    }

    // A map reply whose "data" holds the picture shows it; the error line goes.
    viewer->loadImageFromURL(server.url(QStringLiteral("/map")).toString());
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::blue) && !viewer->isLoading(); }));
    EXPECT_TRUE(errorLine().isEmpty());
    // Width limits this time: 800 / 200 = 4.0 is smaller than 560 / 100 = 5.6.
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 4.0) << "a small picture is enlarged to fit";
}

TEST_F(ImageViewerTest, ZoomButtonsPinchAndKeys)
{
    // The picture is built in memory, so the fitted scale is available without waiting. Its 4000 ×
    // 3000 size gives 560 / 3000 = 0.18667.
    viewer->loadImage([] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }());
    EXPECT_NEAR(viewer->currentZoomScale(), 0.18667, 1e-4);
    button("actualSizeButton")->click();
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 1.0);
    for (int i = 0; i < 5; ++i)
        button("zoomInButton")->click();
    // Each click multiplies by 1.25, and 1.25 to the fifth power is 3.0517578125. The image widget
    // follows with 4000 times that, rounded to 12207 pixels.
    EXPECT_NEAR(viewer->currentZoomScale(), 3.0517578125, 1e-9);
    EXPECT_EQ(scrollView()->widget()->width(), qRound(4000 * 3.0517578125));
    // 8.0 × 1.25 lands exactly on the upper limit of 10.
    viewer->setZoomScale(8.0);
    button("zoomInButton")->click();
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 10.0);
    // Dividing by 1.25 would give 0.08, so the lower limit holds the scale at 0.1.
    viewer->setZoomScale(0.1);
    button("zoomOutButton")->click();
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 0.1);
    button("fitButton")->click();
    EXPECT_NEAR(viewer->currentZoomScale(), 0.18667, 1e-4);

    // A pinch that began at 2.0 and reports 0.5 so far (two steps of 0.25).
    viewer->setZoomScale(2.0);
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.25);
    pinch(Qt::ZoomNativeGesture, 0.25);
    // The steps are summed and applied to the starting scale: 2.0 × (1 + 0.25 + 0.25) = 3.0.
    // Multiplying step by step would give 2.0 × 1.25 × 1.25 = 3.125.
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 3.0);
    EXPECT_DOUBLE_EQ(viewer->magnification(), 3.0);
    // Beyond 10 the viewer follows the pinch while the scroll view stays within its limits.
    viewer->setZoomScale(8.0);
    // Beginning again must clear the earlier sum and take 8.0 as the new start. The result is then
    // 8.0 × 1.5 = 12; with the old 0.5 carried over it would be 16.
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.5);
    EXPECT_DOUBLE_EQ(viewer->currentZoomScale(), 12.0);
    EXPECT_DOUBLE_EQ(viewer->magnification(), 10.0);

    // Apart from the plain W row, each starting scale differs from the expected one, so an ignored
    // key fails. Plain W must change nothing and leave the window open, because it closes only
    // together with Control.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double from;
        double expected;
    } keys[] = {
        {Qt::Key_Plus, Qt::NoModifier, 1.0, 1.25},   {Qt::Key_Equal, Qt::NoModifier, 1.0, 1.25},
        {Qt::Key_Plus, Qt::ControlModifier, 1.0, 1.25}, {Qt::Key_Minus, Qt::NoModifier, 1.25, 1.0},
        {Qt::Key_0, Qt::NoModifier, 3.0, 1.0},       {Qt::Key_F, Qt::ShiftModifier, 3.0, 560.0 / 3000.0},
        {Qt::Key_W, Qt::NoModifier, 3.0, 3.0},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(int(k.key));
        viewer->setZoomScale(k.from);
        QTest::keyClick(window(), k.key, k.modifiers);
        EXPECT_NEAR(viewer->currentZoomScale(), k.expected, 1e-9);
        EXPECT_TRUE(window()->isVisible()) << "only Escape and Control-W close";
    }
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(viewer->currentImage().isNull()) << "closing lets the image go";
    // Escape has closed the window, so it is shown again to give Control-W something to close.
    viewer->showWindow();
    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(ImageViewerTest, PagingWrapsByDownloadAddressesAndSpaceGoesForward)
{
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 64, 48));
    const AFFileNodePtr b = addFile(QStringLiteral("b.jpg"), jpeg(Qt::green, 64, 48));
    const AFFileNodePtr c = addFile(QStringLiteral("c.jpg"), jpeg(Qt::blue, 64, 48));
    for (const auto &file : {a, b, c})
        file->setDownloadURL(file->generateImageURLWithSize(0));
    viewer->setImageFiles({a, b, c});
    // Starting at the last entry makes the very first step forward a wrap from 2 to 0.
    viewer->setCurrentImageIndex(2);
    viewer->setFileNode(c);

    // The rows form one walk and depend on their order, as each starts where the last one ended:
    // 2, 0, 2, 0, 1, 0. Indexes count from 0 but titles from 1, so index 2 appears as (3/3).
    const struct {
        std::function<void()> step;
        qint64 index;
        QString title;
        QColor colour;
    } steps[] = {
        {[&] { viewer->showNextImage(); }, 0, QStringLiteral("a.jpg (1/3)"), Qt::red},
        {[&] { viewer->showPreviousImage(); }, 2, QStringLiteral("c.jpg (3/3)"), Qt::blue},
        {[&] { QTest::keyClick(window(), Qt::Key_Space); }, 0, QStringLiteral("a.jpg (1/3)"), Qt::red},
        {[&] { QTest::keyClick(window(), Qt::Key_Right); }, 1, QStringLiteral("b.jpg (2/3)"), Qt::green},
        {[&] { QTest::keyClick(window(), Qt::Key_Left); }, 0, QStringLiteral("a.jpg (1/3)"), Qt::red},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.title.toStdString());
        s.step();
        EXPECT_EQ(viewer->currentImageIndex(), s.index);
        // The title with the position must be read before spinning, because the arriving image
        // replaces it with the plain file name.
        EXPECT_EQ(window()->windowTitle(), s.title);
        ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), s.colour) && !viewer->isLoading(); }));
        EXPECT_EQ(window()->windowTitle(), viewer->fileNode()->fileName()) << "a shown image titles the window";
    }

    // An entry without an address changes the title only; a list of one does nothing.
    b->setDownloadURL(QString());
    viewer->showNextImage();
    // No load starts, so no arriving image replaces the title and the position stays visible.
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("b.jpg (2/3)"));
    EXPECT_FALSE(viewer->isLoading());
    viewer->setImageFiles({a});
    viewer->setCurrentImageIndex(0);
    viewer->showNextImage();
    EXPECT_EQ(viewer->currentImageIndex(), 0);
    // The title still names b from the previous step, which shows that paging in a list of one did
    // not touch it.
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("b.jpg (2/3)"));
}

TEST_F(ImageViewerTest, ASlowFirstReplyAfterASecondLoadIsDropped)
{
    tests::StubServer server;
    tests::StubReply slow{200, {}, jpeg(Qt::red, 80, 60), "image/jpeg", 400ms};
    server.on("GET", "/slow.jpg", slow);
    server.on("GET", "/fast.jpg", tests::StubReply{200, {}, jpeg(Qt::blue, 80, 60), "image/jpeg"});
    viewer->loadImageFromURL(server.url(QStringLiteral("/slow.jpg")).toString());
    // The second load starts only after the server has the first request, so that two loads really
    // overlap.
    ASSERT_TRUE(tests::spinUntil([&] { return server.requests(QStringLiteral("/slow.jpg")).size() == 1; }));
    viewer->loadImageFromURL(server.url(QStringLiteral("/fast.jpg")).toString());
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::blue); }));
    // Long enough for the slow reply to have arrived and been handled.
    tests::spinFor(800ms);
    EXPECT_TRUE(near(shownColour(), Qt::blue));
    EXPECT_FALSE(viewer->isLoading());
}

TEST_F(ImageViewerTest, TheLoginCookieGoesOnlyToTheServiceHosts)
{
    // With an empty cookie the loop below would have nothing to compare and the test would pass
    // without checking anything.
    ASSERT_FALSE(loginCookieValue().isEmpty());
    tests::StubServer foreign;
    foreign.on("GET", "/p.jpg", tests::StubReply{200, {}, jpeg(Qt::yellow, 40, 40), "image/jpeg"});
    viewer->loadImageFromURL(foreign.url(QStringLiteral("/p.jpg")).toString());
    ASSERT_TRUE(waitForImage());
    ASSERT_EQ(foreign.requests(QStringLiteral("/p.jpg")).size(), 1);
    const QString sent = foreign.requests(QStringLiteral("/p.jpg")).first().header(QStringLiteral("Cookie"));
    for (const QString &pair : loginCookieValue().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Takes everything after the first '=', so a value that itself contains '=' stays whole:
        // "A=b=c" gives "b=c". Comparing single values catches a cookie sent in part or in another
        // order.
        const QString value = pair.section(QLatin1Char('='), 1).trimmed();
        // Empty values are skipped because every string contains the empty string.
        EXPECT_FALSE(!value.isEmpty() && sent.contains(value)) << sent.toStdString();
    }

    const AFFileNodePtr own = addFile(QStringLiteral("own.jpg"), jpeg(Qt::red, 40, 40));
    viewer->loadImageFromURL(own->generateImageURLWithSize(0));
    // The yellow picture is still loaded at this point, so the wait is for red and not just for
    // any image.
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::red) && !viewer->isLoading(); }));
    // Stays false when no matching request was made, so a load that never reached the service
    // fails as well.
    bool sentToService = false;
    for (const auto &r : svc.service.requests())
        if (r.path.endsWith(own->sha1() + QStringLiteral("_0")))
            sentToService = !r.header(QStringLiteral("Cookie")).isEmpty();
    EXPECT_TRUE(sentToService) << "the thumbnail host is the service's own";
}

TEST_F(ImageViewerTest, ReusableAfterClosing)
{
    viewer->loadImage(QImage::fromData(jpeg(Qt::red, 10, 10)));
    ASSERT_FALSE(viewer->currentImage().isNull());
    // Closing empties the viewer but does not destroy the window: the checks below still reach its
    // scroll view, and the same controller shows it again.
    window()->close();
    EXPECT_TRUE(viewer->currentImage().isNull());
    EXPECT_TRUE(scrollView()->widget()->size().isEmpty());
    viewer->showWindow();
    const AFFileNodePtr green = addFile(QStringLiteral("g.jpg"), jpeg(Qt::green, 64, 64));
    viewer->loadImageFromURL(green->generateImageURLWithSize(0));
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::green) && !viewer->isLoading(); }));
    EXPECT_TRUE(window()->isVisible());
}
