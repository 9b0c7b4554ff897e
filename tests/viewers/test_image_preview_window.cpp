// The image preview window against the stand-in: thumbnail then original, paging and its cache,
// late replies, failure texts and the download road.
#include "tests/support/screenshot.h"
#include "tests/viewers/viewers_fixture.h"
#include "viewers/AFImagePreviewWindowController.h"

#include <QLabel>
#include <QPushButton>

using namespace viewerstest;

namespace {

class ImagePreviewTest : public ViewersTest {
protected:
    QString status() const { return window()->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(); }
    QString title() const { return window()->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(); }
    QWidget *imageView() const { return window()->findChild<QWidget *>(QStringLiteral("imageView")); }
    // Gives null when no such child exists; the first test relies on that to show that a single
    // picture gets no paging buttons.
    QPushButton *button(const char *name) const { return window()->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QWidget *window() const { return preview->window(); }
    // Tells the two fetches of a picture apart by path ending: 800 for the thumbnail, 0 for the
    // original. A path ending in "_800" does not end in "_0", so neither count includes the other.
    int thumbnailRequests(const AFFileNodePtr &file, int size) const
    {
        return requestsEndingWith(QStringLiteral("%1_%2").arg(file->sha1()).arg(size));
    }

    std::unique_ptr<AFImagePreviewWindowController> preview;
};

} // namespace

TEST_F(ImagePreviewTest, TheThumbnailComesFirstThenTheOriginalWithItsSize)
{
    const AFFileNodePtr red = addFile(QStringLiteral("red.jpg"), jpeg(Qt::red));
    preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{red}, 0);
    preview->showWindow();
    // Read before the event loop spins, so the loading text must already be set when showWindow
    // returns.
    EXPECT_EQ(status(), QStringLiteral("正在加载图片..."));
    EXPECT_EQ(title(), QStringLiteral("red.jpg"));
    EXPECT_FALSE(button("previousButton")) << "one picture has no paging buttons";
    ASSERT_TRUE(tests::spinUntil([&] { return status() == QStringLiteral("1600 × 1200"); })) << status().toStdString();
    EXPECT_TRUE(near(centreColour(imageView()), Qt::red));

    const auto requests = svc.service.requests();
    // -1 means not found. Since originalAt must exceed an index already known to be 0 or more, the
    // second assertion also fails when the original was never requested.
    int thumbnailAt = -1, originalAt = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].path.endsWith(red->sha1() + QStringLiteral("_800")))
            thumbnailAt = i;
        if (requests[i].path.endsWith(red->sha1() + QStringLiteral("_0")))
            originalAt = i;
    }
    ASSERT_GE(thumbnailAt, 0);
    ASSERT_GT(originalAt, thumbnailAt) << "the original after the thumbnail";
    EXPECT_TRUE(requests[thumbnailAt].header(QStringLiteral("Cookie")).contains(QStringLiteral("UID=")));
    EXPECT_TRUE(requests[thumbnailAt].header(QStringLiteral("Referer")).startsWith(QStringLiteral("https://")));
    tests::screenshot(window(), QStringLiteral("image-preview"));
}

TEST_F(ImagePreviewTest, PagingStopsAtBothEndsAndShowsSeenPicturesFromTheCache)
{
    const AFFileNodePtr red = addFile(QStringLiteral("1.jpg"), jpeg(Qt::red, 800, 600));
    const AFFileNodePtr blue = addFile(QStringLiteral("2.jpg"), jpeg(Qt::blue, 640, 480));
    preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{red, blue}, 0);
    preview->showWindow();
    // Red's original has to be requested before /thumb is scripted below, or it would use up the
    // one request that the script lets pass.
    ASSERT_TRUE(tests::spinUntil([&] { return thumbnailRequests(red, 0) == 1 && status() == QStringLiteral("800 × 600"); }));
    EXPECT_FALSE(button("previousButton")->isEnabled());
    EXPECT_TRUE(button("nextButton")->isEnabled());

    // The second picture's original is slow: the user pages back while it is announced.
    standin::ScriptedReply slowOriginal;
    // One request passes unscripted, which is blue's thumbnail; the next one, blue's original,
    // gets the 1500 ms delay.
    slowOriginal.passFirst = 1;
    slowOriginal.delay = 1500ms;
    slowOriginal.body = jpeg(Qt::blue, 640, 480);
    svc.tree->script(QStringLiteral("/thumb"), slowOriginal);
    button("nextButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return status() == QStringLiteral("正在加载高清图片..."); }));
    EXPECT_EQ(title(), QStringLiteral("2.jpg"));
    EXPECT_FALSE(button("nextButton")->isEnabled());
    // The button is disabled at the last index, so the method is called directly to check its own
    // bound: index 1 of two files stays 1.
    preview->showNextImage(); // no wrap
    EXPECT_EQ(preview->currentIndex(), 1);
    tests::screenshot(window(), QStringLiteral("image-preview-paging"));

    // Counted before paging back, so the later comparison sees only requests caused by the return
    // to red.
    const int redThumbnails = thumbnailRequests(red, 800);
    button("previousButton")->click();
    tests::spinFor(50ms);
    EXPECT_TRUE(near(centreColour(imageView()), Qt::red));
    EXPECT_EQ(status(), QStringLiteral("800 × 600")) << "the other picture's announcement does not stay";
    EXPECT_EQ(thumbnailRequests(red, 800), redThumbnails) << "shown from the cache";

    // The cache counts records, not sizes: red alone was fetched as thumbnail and original, yet
    // two files make 2.
    ASSERT_TRUE(tests::spinUntil([&] { return preview->cachedImageCount() == 2 && thumbnailRequests(blue, 0) == 1; }));
    tests::spinFor(50ms);
    EXPECT_EQ(status(), QStringLiteral("800 × 600")) << "the late original is not announced over this one";
    window()->close();
    EXPECT_EQ(preview->cachedImageCount(), 0) << "closing empties the cache";
}

TEST_F(ImagePreviewTest, ALateReplyIsCachedForItsRecordButNeverShownOverTheCurrentOne)
{
    const AFFileNodePtr red = addFile(QStringLiteral("slow.jpg"), jpeg(Qt::red, 300, 200));
    const AFFileNodePtr green = addFile(QStringLiteral("fast.jpg"), jpeg(Qt::green, 320, 240));
    standin::ScriptedReply slow;
    // Blue at 100 × 50 matches neither stored picture, so a late reply drawn by mistake would show
    // in both colour and status.
    slow.body = jpeg(Qt::blue, 100, 50);
    slow.headers = {{"Content-Type", "image/jpeg"}};
    slow.delay = 800ms;
    svc.tree->script(QStringLiteral("/thumb"), slow);

    preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{red, green}, 0);
    preview->showWindow();
    // Paging waits until red's request is logged, so that red and not green has taken the slow
    // reply.
    ASSERT_TRUE(tests::spinUntil([&] { return thumbnailRequests(red, 800) == 1; }));
    preview->showNextImage();
    ASSERT_TRUE(tests::spinUntil([&] { return status() == QStringLiteral("320 × 240"); }));
    // The cache is asked by file ID, which reveals that the reply was handled although nothing
    // visible changes.
    ASSERT_TRUE(tests::spinUntil([&] { return preview->hasCachedImage(red->fileID()); })) << "the slow reply arrived";
    tests::spinFor(400ms); // its display step and the original that follows it
    EXPECT_TRUE(near(centreColour(imageView()), Qt::green));
    EXPECT_EQ(status(), QStringLiteral("320 × 240"));
    EXPECT_EQ(title(), QStringLiteral("fast.jpg"));
}

TEST_F(ImagePreviewTest, FailuresShowTheirStatusTexts)
{
    // Three of the four failures arrive with status 200, so the controller must judge them by
    // their body. The two HTML pages differ in the permission wording, which selects the first
    // text over the general one; bytes that are neither HTML nor a picture get the format text.
    struct Case {
        const char *what;
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        {"a refusal page", 200, QByteArrayLiteral("<html><body>无权限查看</body></html>"), QStringLiteral("无权限查看此图片")},
        {"an error page", 200, QByteArrayLiteral("<!DOCTYPE html><html>oops</html>"), QStringLiteral("图片加载失败")},
        {"bytes that are no picture", 200, QByteArray("\x01\x02\x03\xff\xfe", 5), QStringLiteral("图片格式错误")},
        {"a failed request", 500, QByteArrayLiteral("down"), QStringLiteral("图片加载失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AFFileNodePtr file = addFile(QStringLiteral("x.jpg"), jpeg(Qt::red, 64, 64));
        standin::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        svc.tree->script(QStringLiteral("/thumb"), reply);
        // Construction alone starts the load, as showWindow is not called here. The new controller
        // is built before the assignment destroys the one from the previous case.
        preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{file}, 0);
        EXPECT_TRUE(tests::spinUntil([&] { return status() == c.text; })) << status().toStdString();
        EXPECT_EQ(thumbnailRequests(file, 0), 0) << "no original after a failed thumbnail";
    }
    // No address at all.
    auto bare = AFFileNode::create(QStringLiteral("77"), QStringLiteral("0"), QString());
    preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{bare}, 0);
    // Checked without spinning: a record with no hash, address or pick code leaves nothing to
    // request, so the text is set during construction.
    EXPECT_EQ(status(), QStringLiteral("无法获取图片"));
    // The record was created with an empty name, for which the title shows a placeholder.
    EXPECT_EQ(title(), QStringLiteral("未知文件"));
}

TEST_F(ImagePreviewTest, ARecordWithOnlyAPickCodeIsFetchedThroughTheDownloadAddress)
{
    AFFileNodePtr file = addFile(QStringLiteral("p.jpg"), jpeg(Qt::blue, 500, 400));
    // addFile fills in the hash and thumbnail address; both are cleared so that the pick code is
    // the only road left.
    file->setSha1(QString());
    file->setThumbnailURL(QString());
    preview = std::make_unique<AFImagePreviewWindowController>(AFFileNodeList{file}, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return status() == QStringLiteral("500 × 400"); })) << status().toStdString();
    const auto asked = svc.requests(QStringLiteral("/files/download"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("pickcode")), file->pickCode());
    EXPECT_TRUE(near(centreColour(imageView()), Qt::blue));
    // The cache entry does not depend on the hash, which is empty here.
    EXPECT_TRUE(preview->hasCachedImage(file->fileID()));
}
