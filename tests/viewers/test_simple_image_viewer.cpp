// The simple image viewer against the stand-in: its window, loading and paging through the image
// cache, late pictures, download and delete, and its button icons.
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"
#include "tests/viewers/viewers_fixture.h"
#include "platform/standard_paths.h"
#include "platform/test_seams.h"
#include "platform/ui/progress_indicator.h"
#include "tools/standin/remote_tree.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "ui/AFToastView.h"
#include "viewers/AFSimpleImageViewerController.h"
#include "viewers/AFViewersTestSeams.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

using namespace viewerstest;

namespace {

class SimpleImageViewerTest : public ViewersTest {
protected:
    void SetUp() override
    {
        ViewersTest::SetUp();
        viewer = std::make_unique<AFSimpleImageViewerController>();
    }
    QWidget *window() const { return viewer->window(); }
    QToolButton *button(const char *name) const { return window()->findChild<QToolButton *>(QString::fromLatin1(name)); }
    QString titleLine() const { return window()->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(); }
    // Samples the centre pixel and returns an invalid colour while no picture is shown, so it can
    // be polled. JPEG is lossy, hence callers compare with near() and not for equality.
    QColor shownColour() const
    {
        const QImage image = viewer->shownImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // Toasts are read as child widgets of the current viewer's window, so a message counts only
    // while its widget exists.
    QStringList toasts() const
    {
        QStringList out;
        for (AFToastView *toast : window()->findChildren<AFToastView *>())
            out << toast->message();
        return out;
    }
    // The index refers to an entry of the list, so the list is set first, and the load comes after
    // both.
    void open(const AFFileNodeList &list, qint64 index)
    {
        viewer->setImageList(list);
        viewer->setCurrentImageIndex(index);
        viewer->loadImageAtCurrentIndex();
        viewer->showWindow();
    }

    std::unique_ptr<AFSimpleImageViewerController> viewer;
};

} // namespace

TEST_F(SimpleImageViewerTest, TheDarkWindowItsTitleLineAndTheFloatingToolbar)
{
    viewer->showWindow();
    EXPECT_EQ(window()->size(), QSize(1200, 800));
    EXPECT_EQ(window()->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window()->palette().color(QPalette::Window), QColor::fromRgbF(0.13f, 0.15f, 0.18f));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("图片查看器"));
    const QImage shot = window()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 400).rgb(), QColor::fromRgbF(0.13f, 0.15f, 0.18f).rgb()) << "the content is dark";

    QWidget *bar = window()->findChild<QWidget *>(QStringLiteral("toolbarContainer"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->height(), 50);
    // QRect::bottom() is the last row inside, one less than the edge, hence the + 1. The 50-pixel
    // bar ends 30 above the window's bottom, at 770, so it starts at 720.
    EXPECT_EQ(bar->geometry().bottom() + 1, 800 - 30);
    EXPECT_NEAR(bar->geometry().center().x(), 600, 1);
    const QImage barShot = bar->grab().toImage();
    const QColor barColour = barShot.pixelColor(barShot.width() / 2, 3);
    // 40 % of the background is left: 0.13 x 0.4 x 255 is about 13, and likewise 15 for green and
    // 18 for blue.
    EXPECT_TRUE(near(barColour, QColor(13, 15, 18))) << "black at 60 % over the dark background";

    const struct {
        const char *name;
        QString text;
    } order[] = {{"previousButton", QStringLiteral("◀")},   {"nextButton", QStringLiteral("▶")},
                 {"separator", QString()},                 {"rotateRightButton", QStringLiteral("↻")},
                 {"rotateLeftButton", QStringLiteral("↺")}, {"actualSizeButton", QStringLiteral("1:1")},
                 {"fitButton", QStringLiteral("⤢")},        {"zoomInButton", QStringLiteral("+")},
                 {"zoomOutButton", QStringLiteral("-")},    {"downloadButton", QStringLiteral("↓")},
                 {"deleteButton", QStringLiteral("🗑")}};
    // Starting at -1 lets the first widget sit at 0; each later one has to lie strictly further
    // right, which proves the table's order on screen.
    int x = -1;
    for (const auto &item : order) {
        SCOPED_TRACE(item.name);
        QWidget *widget = bar->findChild<QWidget *>(QString::fromLatin1(item.name));
        ASSERT_TRUE(widget);
        EXPECT_GT(widget->x(), x);
        x = widget->x();
        // An empty text marks the separator, a one-pixel line that is checked by its size and
        // skipped before the cast to a tool button.
        if (item.text.isEmpty()) {
            EXPECT_EQ(widget->size(), QSize(1, 20));
            continue;
        }
        auto *b = qobject_cast<QToolButton *>(widget);
        EXPECT_EQ(b->size(), QSize(24, 24));
        EXPECT_EQ(b->text(), item.text) << "no icon files: the texts";
    }
    // Without a list there is nothing to page to, and showing the window alone must not start a
    // load.
    EXPECT_FALSE(button("previousButton")->isEnabled());
    EXPECT_FALSE(button("nextButton")->isEnabled());
    EXPECT_FALSE(window()->findChild<platform::ui::ProgressIndicator *>(QStringLiteral("loadingIndicator"))->isAnimating());
}

TEST_F(SimpleImageViewerTest, LoadsTheSignedOriginalFitsAndPagesWithPreloading)
{
    // The viewer signs originals on a ten-minute step, and a neighbour is found preloaded under
    // the address of the step it was asked in: the clock stands still, so that the case never
    // crosses the end of a step.
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    AFViewersTestSeams::setSigningClock([started] { return started; });
    // The clock seam is not tied to this viewer, and a failed ASSERT leaves the function early, so
    // a scope guard puts the real clock back on each way out.
    const auto realClock = qScopeGuard([] { AFViewersTestSeams::setSigningClock({}); });
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 1600, 1200));
    const AFFileNodePtr b = addFile(QStringLiteral("b.jpg"), jpeg(Qt::green, 1600, 1200));
    const AFFileNodePtr c = addFile(QStringLiteral("c.jpg"), jpeg(Qt::blue, 1600, 1200));
    open({a, b, c}, 0);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("a.jpg (1/3)"));
    EXPECT_EQ(titleLine(), QStringLiteral("a.jpg"));
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::red); }));
    EXPECT_TRUE(button("nextButton")->isEnabled());
    // The fit leaves a margin: min(1200 / 1600, 800 / 1200) x 0.9 = 0.6. That makes 960 x 720,
    // centred at x = (1200 - 960) / 2 = 120 and y = (800 - 720) / 2 = 40.
    EXPECT_NEAR(viewer->currentZoomLevel(), 0.6, 1e-9);
    EXPECT_EQ(viewer->imageFrame(), QRectF(120, 40, 960, 720));
    EXPECT_EQ(requestsEndingWith(a->sha1() + QStringLiteral("_0")), 1);
    // Both neighbours are preloaded from their signed originals.
    ASSERT_TRUE(tests::spinUntil([&] { return viewer->hasPreloadedImage(b) && viewer->hasPreloadedImage(c); }));
    EXPECT_EQ(requestsEndingWith(b->sha1() + QStringLiteral("_0")), 1);
    EXPECT_EQ(requestsEndingWith(c->sha1() + QStringLiteral("_0")), 1);
    tests::screenshot(window(), QStringLiteral("simple_image_viewer"));

    // Zoom and rotation on screen.
    button("zoomInButton")->click();
    // A button step in this viewer is a factor of 1.2: 0.6 x 1.2 = 0.72.
    EXPECT_NEAR(viewer->currentZoomLevel(), 0.72, 1e-9);
    viewer->setCurrentZoomLevel(2.0);
    button("actualSizeButton")->click();
    EXPECT_DOUBLE_EQ(viewer->currentZoomLevel(), 1.0);
    viewer->setCurrentZoomLevel(2.0);
    viewer->updateImageDisplay();
    // At zoom 2 the document grows to twice 1600 x 1200. The scroll bars stand in the middle:
    // (3200 - 1200) / 2 = 1000 and (2400 - 800) / 2 = 800.
    EXPECT_EQ(window()->findChild<QWidget *>(QStringLiteral("documentView"))->size(), QSize(3200, 2400));
    QScrollArea *scroll = window()->findChild<QScrollArea *>(QStringLiteral("scrollView"));
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 1000);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 800);
    button("rotateLeftButton")->click();
    // A left turn from 0 is kept as 270, not as -90.
    EXPECT_DOUBLE_EQ(viewer->currentRotation(), 270);
    button("fitButton")->click();
    // The fit works on the turned picture, now 1200 wide and 1600 high: min(1200 / 1200, 800 /
    // 1600) x 0.9 = 0.45.
    EXPECT_NEAR(viewer->currentZoomLevel(), 0.45, 1e-9);

    // Previous wraps to the last entry, which comes from the cache without another request.
    button("previousButton")->click();
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("c.jpg (3/3)"));
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::blue); }));
    EXPECT_EQ(requestsEndingWith(c->sha1() + QStringLiteral("_0")), 1);
    EXPECT_DOUBLE_EQ(viewer->currentRotation(), 0) << "a new picture starts unturned";
    button("nextButton")->click();
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("a.jpg (1/3)"));
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::red); }));

    // A resize lays the picture out anew.
    window()->resize(1000, 700);
    tests::spinFor(5ms);
    EXPECT_NEAR(viewer->imageFrame().center().x(), scroll->width() / 2.0, 1);
}

TEST_F(SimpleImageViewerTest, AShortHashKeepsThePictureAndALatePictureIsDropped)
{
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 320, 240));
    auto shortHash = AFFileNode::create(QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("short.jpg"));
    // Four characters are too few to build a signed address from.
    shortHash->setSha1(QStringLiteral("abcd"));
    open({a, shortHash}, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::red); }));
    button("nextButton")->click();
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("short.jpg (2/2)"));
    // Nothing signals that a picture did not change, so the test gives a wrong update time to
    // appear.
    tests::spinFor(50ms);
    EXPECT_TRUE(near(shownColour(), Qt::red)) << "no address: the previous picture stays";
    // The two titles differ here: the window title follows the current entry, while the title line
    // names the picture that is still shown.
    EXPECT_EQ(titleLine(), QStringLiteral("a.jpg"));

    // The first entry's picture is slow; the user pages on before it comes.
    const AFFileNodePtr one = addFile(QStringLiteral("one.jpg"), jpeg(Qt::yellow, 300, 200));
    const AFFileNodePtr two = addFile(QStringLiteral("two.jpg"), jpeg(Qt::green, 300, 200));
    // The scripted reply answers whichever picture is asked for first: the second entry has no
    // usable hash until the first one's request is out, so nothing preloads it before.
    const QString twoSha1 = two->sha1();
    two->setSha1(QStringLiteral("abcd"));
    standin::ScriptedReply slow;
    // Magenta is none of the stored pictures' colours, so the slow reply cannot pass for the green
    // picture expected at the end.
    slow.body = jpeg(Qt::magenta, 300, 200);
    slow.headers = {{"Content-Type", "image/jpeg"}};
    slow.delay = 700ms;
    svc.tree->script(QStringLiteral("/thumb"), slow);
    AFSimpleImageViewerController late;
    late.setImageList({one, two});
    late.setCurrentImageIndex(0);
    late.loadImageAtCurrentIndex();
    late.showWindow();
    // Paging before this point could hand the scripted reply to the second entry. Once this
    // request is out, the reply belongs to the first.
    ASSERT_TRUE(tests::spinUntil([&] { return requestsEndingWith(one->sha1() + QStringLiteral("_0")) == 1; }));
    // The list holds pointers to the same nodes, so restoring the hash here reaches the viewer's
    // own entry without setting the list again.
    two->setSha1(twoSha1);
    late.nextImage();
    ASSERT_TRUE(tests::spinUntil([&] {
        const QImage shown = late.shownImage();
        return !shown.isNull() && near(shown.pixelColor(shown.width() / 2, shown.height() / 2), Qt::green);
    }));
    // The wait outlasts the scripted delay of 700 ms, so a late picture that was not dropped would
    // turn the pixel below magenta.
    tests::spinFor(1000ms); // the slow reply arrives meanwhile
    const QImage shown = late.shownImage();
    EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), Qt::green));
    EXPECT_EQ(late.window()->windowTitle(), QStringLiteral("two.jpg (2/2)"));
}

TEST_F(SimpleImageViewerTest, UndecodableBytesShowTheErrorPicture)
{
    const AFFileNodePtr bad = addFile(QStringLiteral("bad.jpg"), jpeg(Qt::red, 32, 32));
    standin::ScriptedReply broken;
    broken.body = QByteArray("\x01\x02 these bytes are no picture", 31);
    broken.headers = {{"Content-Type", "image/jpeg"}};
    svc.tree->script(QStringLiteral("/thumb"), broken);
    open({bad}, 0);
    ASSERT_TRUE(tests::spinUntil([&] { return viewer->isShowingErrorImage(); }));
    EXPECT_EQ(viewer->shownImage().size(), QSize(400, 300));
    // A list of one entry gets no counter in the title, unlike the (1/3) form of longer lists.
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("bad.jpg"));
    // Zoom and turns leave the error picture alone.
    button("zoomInButton")->click();
    button("rotateRightButton")->click();
    EXPECT_TRUE(viewer->isShowingErrorImage());
    EXPECT_EQ(viewer->shownImage().size(), QSize(400, 300));
    tests::screenshot(window(), QStringLiteral("simple_image_viewer_error"));
}

TEST_F(SimpleImageViewerTest, DownloadGoesToAFreeNameInDownloads)
{
    EncodingLibrary encoding(*svc.tree);
    ASSERT_TRUE(encoding.loaded);
    const QString downloads = platform::downloadsDirectory();
    QDir().mkpath(downloads);
    // Both names are taken beforehand with known content, so the first free name is cat(2).jpg,
    // the number going before the extension, and an overwritten file would show.
    for (const char *name : {"cat.jpg", "cat(1).jpg"}) {
        QFile f(QDir(downloads).filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QByteArray content = jpeg(Qt::red, 64, 64);
    const AFFileNodePtr cat = addFile(QStringLiteral("cat.jpg"), content);
    open({cat}, 0);
    button("downloadButton")->click();
    const QString expected = QDir(downloads).filePath(QStringLiteral("cat(2).jpg"));
    AFTransferTaskPtr task;
    ASSERT_TRUE(tests::spinUntil([&] {
        // The manager is shared, so the task is picked by its target path and not by its position
        // in the list.
        for (const auto &t : AFTransferManager::sharedManager()->allTasks())
            if (t->localPath() == expected)
                task = t;
        return task != nullptr;
    }));
    // The toast comes in the main queue's next turn after the task.
    EXPECT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("已添加到下载列表")); }));
    // The task keeps the file's own name; only the local path carries the (2).
    EXPECT_EQ(task->taskName(), QStringLiteral("cat.jpg"));
    // The application's download queue starts waiting tasks; here the test starts it.
    AFTransferManager::sharedManager()->startTask(task);
    ASSERT_TRUE(tests::spinUntil([&] { return task->status() == AFTransferTask::Completed; }, 20s)) << task->status();
    QFile saved(expected);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Both sides are upper-cased because toHex() writes lower-case digits, which would not match a
    // hash kept in upper case.
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha1).toHex()).toUpper(),
              cat->sha1().toUpper());
    QFile kept(QDir(downloads).filePath(QStringLiteral("cat.jpg")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}

TEST_F(SimpleImageViewerTest, UnsafeDownloadNamesAreRefused)
{
    EncodingLibrary encoding(*svc.tree);
    ASSERT_TRUE(encoding.loaded);
    // Counted beforehand because the shared manager may still hold tasks from other tests; the
    // refusals must add none.
    const int before = int(AFTransferManager::sharedManager()->allTasks().size());
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        // A new viewer for each name has no toasts yet, so the wait below cannot be met by the
        // message for the name before.
        viewer = std::make_unique<AFSimpleImageViewerController>();
        // The service knows the file under that name, and the record carries it too.
        const AFFileNodePtr file = addFile(name, jpeg(Qt::red, 16, 16));
        open({file}, 0);
        button("downloadButton")->click();
        ASSERT_TRUE(tests::spinUntil([&] { return !toasts().isEmpty(); }));
        EXPECT_EQ(toasts(), QStringList{QStringLiteral("文件名无效")});
    }
    // A wrongly added task might turn up after the toast, so the count is taken after a short
    // wait.
    tests::spinFor(50ms);
    EXPECT_EQ(AFTransferManager::sharedManager()->allTasks().size(), before);
    EXPECT_FALSE(QFile::exists(QDir(platform::downloadsDirectory()).filePath(QStringLiteral("../x"))));
}

TEST_F(SimpleImageViewerTest, DeletingMovesOnClosesOrKeepsTheList)
{
    // Answers the dialogs with the button of this text and records what they showed, so it has to
    // live as long as the deletes below.
    tests::AlertAnswerer confirm(QStringLiteral("确认"));
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 64, 64));
    const AFFileNodePtr b = addFile(QStringLiteral("b.jpg"), jpeg(Qt::green, 64, 64));
    const AFFileNodePtr c = addFile(QStringLiteral("c.jpg"), jpeg(Qt::blue, 64, 64));
    open({a, b, c}, 2);
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::blue); }));
    button("deleteButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return viewer->imageList().size() == 2; }));
    EXPECT_EQ(confirm.shown.first(),
              QStringLiteral("确认操作|确定要删除文件 \"c.jpg\" 吗？\n删除后文件将移至回收站。"));
    // Index 2 no longer exists when three entries become two, so the viewer steps back to 1, the
    // new last entry.
    EXPECT_EQ(viewer->currentImageIndex(), 1);
    EXPECT_EQ(viewer->fileNode(), b);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("b.jpg (2/2)"));
    EXPECT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("文件已删除")); }));
    EXPECT_TRUE(svc.tree->entry(c->fileID())->recycled);
    ASSERT_TRUE(tests::spinUntil([&] { return near(shownColour(), Qt::green); }));

    // A refusal without an error keeps the list.
    auto unknown = AFFileNode::create(QStringLiteral("999999"), QStringLiteral("0"), QStringLiteral("ghost.jpg"));
    viewer->setImageList({a, unknown});
    viewer->setCurrentImageIndex(1);
    viewer->loadImageAtCurrentIndex();
    button("deleteButton")->click();
    // The part before the colon is the fixed prefix. With no error text to add, the part after it
    // is a fallback with the same words.
    ASSERT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("删除失败: 删除失败")); }));
    EXPECT_EQ(viewer->imageList().size(), 2);
    EXPECT_TRUE(window()->isVisible());

    // The only entry: the window closes.
    viewer->setImageList({a});
    viewer->setCurrentImageIndex(0);
    viewer->loadImageAtCurrentIndex();
    button("deleteButton")->click();
    ASSERT_TRUE(tests::spinUntil([&] { return !window()->isVisible(); }));
    EXPECT_TRUE(viewer->shownImage().isNull()) << "closing empties the view";
}

TEST_F(SimpleImageViewerTest, CancellingADeleteSendsNothing)
{
    tests::AlertAnswerer cancel(QStringLiteral("取消"));
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 64, 64));
    open({a}, 0);
    button("deleteButton")->click();
    // Waiting for the dialog first makes sure that the empty request list below is due to the
    // cancel, not to a click that has had no effect yet.
    ASSERT_TRUE(tests::spinUntil([&] { return !cancel.shown.isEmpty(); }));
    tests::spinFor(50ms);
    EXPECT_TRUE(svc.requests(QStringLiteral("/rb/delete")).isEmpty());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(SimpleImageViewerTest, IconsPngFirstWhenForcedElseSvgElseTheText)
{
    QTemporaryDir bundle;
    // The icon folders lie under a second Resources folder inside the bundle's own, so the name
    // appears twice in each path.
    const QString resources = bundle.path() + QStringLiteral("/Resources");
    QDir().mkpath(resources + QStringLiteral("/Resources/images/image_viewer"));
    QDir().mkpath(resources + QStringLiteral("/Resources/images/png/image_viewer"));
    // This one icon exists in both formats. The zoom-out button has no file at all, which is why
    // it keeps its text below.
    const QString svg = resources + QStringLiteral("/Resources/images/image_viewer/fangda.svg");
    const QString png = resources + QStringLiteral("/Resources/images/png/image_viewer/fangda.png");
    {
        QFile f(svg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="24" height="24" fill="#fff"/></svg>)");
    }
    QImage pngImage(24, 24, QImage::Format_ARGB32);
    pngImage.fill(Qt::white);
    ASSERT_TRUE(pngImage.save(png));
    platform::test_seams::setMainBundlePath(bundle.path());

    // Forcing PNG changes the order and not the set: both paths stay candidates.
    const struct {
        bool forcePNG;
        QStringList expected;
    } cases[] = {{false, {svg, png}}, {true, {png, svg}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.forcePNG);
        if (c.forcePNG)
            qputenv("FORCE_USE_PNG_ICONS", "1");
        else
            qunsetenv("FORCE_USE_PNG_ICONS");
        EXPECT_EQ(AFSimpleImageViewerController::iconCandidatePaths(QStringLiteral("fangda")), c.expected);
        // Built inside the loop, after the variable is set, so that its buttons are made under
        // that setting.
        AFSimpleImageViewerController withIcons;
        QToolButton *zoomIn = withIcons.window()->findChild<QToolButton *>(QStringLiteral("zoomInButton"));
        EXPECT_FALSE(zoomIn->icon().isNull());
        EXPECT_TRUE(zoomIn->text().isEmpty());
        QToolButton *zoomOut = withIcons.window()->findChild<QToolButton *>(QStringLiteral("zoomOutButton"));
        EXPECT_TRUE(zoomOut->icon().isNull()) << "no icon file";
        EXPECT_EQ(zoomOut->text(), QStringLiteral("-"));
    }
    // The variable and the bundle path outlive this test, so both are put back for the tests that
    // follow.
    qunsetenv("FORCE_USE_PNG_ICONS");
    platform::test_seams::setMainBundlePath(QString());
    // A name that steps out of the icon folder yields no candidates.
    EXPECT_TRUE(AFSimpleImageViewerController::iconCandidatePaths(QStringLiteral("../fangda")).isEmpty());
}
