// The older file opener: its roads by the detector's kinds, the windows it keeps and closes, and
// the older image road into the shared zoomable viewer.
#include "tests/support/alert_answerer.h"
#include "tests/viewers/viewers_fixture.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "viewers/AFFileOpenManager.h"
#include "viewers/AFFileOpenRules.h"
#include "viewers/AFImagePreviewWindowController.h"
#include "viewers/AFImageViewerController.h"

#include <QScreen>

using namespace viewerstest;

namespace {

// Opens files of different kinds through the shared file open manager and checks which window,
// alert or delegate call follows. This delegate records the folders passed to it, so a test can
// see that a folder was handed on instead of opened. The manager's list of windows, looked up by
// file ID, is the state most tests watch: opening adds to it and closing removes from it. The
// later tests cover window placement and the older image road, which uses one shared viewer
// outside that list.
class FolderDelegate : public AFFileOpenManagerDelegate {
public:
    void fileOpenManagerNeedEnterFolder(const AFFileNodePtr &folder) override { entered << folder; }
    AFFileNodeList entered;
};

// The manager is shared by the whole process, so it is reset before and after each test; otherwise
// windows kept by one test would be counted in the next.
class OlderFileOpenManagerTest : public ViewersTest {
protected:
    void SetUp() override
    {
        ViewersTest::SetUp();
        AFFileOpenManager::resetSharedManager();
        manager = AFFileOpenManager::sharedManager();
    }
    // The fixture's own reference goes first, so that it does not keep the old manager alive past
    // the reset. The short spin then gives queued events a turn.
    void TearDown() override
    {
        manager.reset();
        AFFileOpenManager::resetSharedManager();
        tests::spinFor(1ms);
    }
    // Makes a record with only a name, an ID and a parent, so there is no picture address behind
    // it. Without a given ID it becomes "id-" plus the name, which lets a test look a window up by
    // name alone.
    AFFileNodePtr named(const QString &name, const QString &id = {})
    {
        return AFFileNode::create(id.isEmpty() ? QStringLiteral("id-") + name : id, QStringLiteral("9"), name);
    }
    // Picks the controllers of one type out of the manager's mixed list, in list order. The
    // pointers are borrowed and say nothing about how long the controllers live.
    template <typename T>
    QList<T *> kept() const
    {
        QList<T *> out;
        for (QObject *o : manager->allOpenedWindows())
            if (auto *t = qobject_cast<T *>(o))
                out << t;
        return out;
    }
    QColor viewerColour() const
    {
        const QImage image = manager->sharedImageViewer()->currentImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    std::shared_ptr<AFFileOpenManager> manager;
};

} // namespace

TEST_F(OlderFileOpenManagerTest, DispatchByName)
{
    tests::AlertAnswerer alerts;
    // PDF and text files bring neither an alert nor a kept window. The archive, the disk image and
    // the name without a suffix bring the alert; video, audio and pictures each bring one kept
    // window.
    const struct {
        const char *name;
        bool alert;
        int windows;
    } cases[] = {
        {"report.pdf", false, 0}, {"notes.txt", false, 0}, {"data.zip", true, 0},
        {"setup.dmg", true, 0},   {"Makefile", true, 0},  {"clip.mkv", false, 1},
        {"tune.mp3", false, 1},   {"photo.png", false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case starts its window list at zero, so the expected count
        // belongs to this file alone.
        AFFileOpenManager::resetSharedManager();
        manager = AFFileOpenManager::sharedManager();
        alerts.shown.clear();
        const QString name = QString::fromUtf8(c.name);
        manager->openFile(named(name));
        if (c.alert) {
            ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
            EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("不支持的文件类型|暂时无法打开文件 \"%1\"").arg(name)});
        } else {
            // An alert comes through the event loop, so its absence can only be judged after
            // giving it some time to appear.
            tests::spinFor(20ms);
            EXPECT_TRUE(alerts.shown.isEmpty());
        }
        EXPECT_EQ(manager->allOpenedWindows().size(), c.windows);
        if (c.windows) {
            EXPECT_EQ(manager->windowControllerForFile(QStringLiteral("id-") + name), manager->allOpenedWindows().first());
        }
    }
}

TEST_F(OlderFileOpenManagerTest, FoldersGoToTheDelegateAndCanOpenFile)
{
    auto delegate = std::make_shared<FolderDelegate>();
    manager->setDelegate(delegate);
    // The folder carries a picture's suffix on purpose: the folder flag must win over the name, or
    // an image preview would open.
    const AFFileNodePtr folder = AFFileNode::create(QStringLiteral("42"), QStringLiteral("0"), QStringLiteral("pics.jpg"), true);
    manager->openFile(folder);
    EXPECT_EQ(delegate->entered, AFFileNodeList{folder});
    EXPECT_TRUE(manager->allOpenedWindows().isEmpty());
    // A null file is ignored: the delegate's list keeps its single entry.
    manager->openFile(nullptr);
    EXPECT_EQ(delegate->entered.size(), 1);
    EXPECT_TRUE(manager->canOpenFile(folder));
    EXPECT_TRUE(manager->canOpenFile(named(QStringLiteral("a.webp"))));
    EXPECT_FALSE(manager->canOpenFile(named(QStringLiteral("a.pdf"))));
    EXPECT_FALSE(manager->canOpenFile(nullptr));
}

TEST_F(OlderFileOpenManagerTest, TheSameVideoComesToTheFrontWhileOpenAndIsNewAfterClosing)
{
    const AFFileNodePtr clip = named(QStringLiteral("clip.mp4"));
    manager->openFile(clip);
    ASSERT_EQ(kept<AFVideoPlayerController>().size(), 1);
    AFVideoPlayerController *first = kept<AFVideoPlayerController>().first();
    EXPECT_TRUE(first->window()->isVisible());
    // A second record object with the same ID must find the open window, so the match is made by
    // file ID and not by pointer.
    manager->openFile(named(QStringLiteral("clip.mp4"), clip->fileID()));
    EXPECT_EQ(kept<AFVideoPlayerController>(), QList<AFVideoPlayerController *>{first});

    first->window()->close();
    // Checked without spinning: closing the window removes its entry at once, which is what lets
    // the next open create a new controller.
    EXPECT_TRUE(manager->allOpenedWindows().isEmpty());
    EXPECT_FALSE(manager->windowControllerForFile(clip->fileID()));
    manager->openFile(clip);
    ASSERT_EQ(kept<AFVideoPlayerController>().size(), 1);
    EXPECT_NE(kept<AFVideoPlayerController>().first(), first);

    // The audio player gets no list; the image preview holds the one file at position 0.
    manager->openFile(named(QStringLiteral("tune.mp3")));
    ASSERT_EQ(kept<AFAudioPlayerController>().size(), 1);
    EXPECT_TRUE(kept<AFAudioPlayerController>().first()->fileList().isEmpty());
    const AFFileNodePtr photo = named(QStringLiteral("photo.jpg"));
    manager->openFile(photo);
    ASSERT_EQ(kept<AFImagePreviewWindowController>().size(), 1);
    EXPECT_EQ(kept<AFImagePreviewWindowController>().first()->files(), AFFileNodeList{photo});
    EXPECT_EQ(kept<AFImagePreviewWindowController>().first()->currentIndex(), 0);
}

TEST_F(OlderFileOpenManagerTest, ClosingOneAndClosingAll)
{
    const AFFileNodePtr clip = named(QStringLiteral("clip.mp4"));
    const AFFileNodePtr tune = named(QStringLiteral("tune.mp3"));
    const AFFileNodePtr photo = named(QStringLiteral("photo.jpg"));
    for (const auto &f : {clip, tune, photo})
        manager->openFile(f);
    ASSERT_EQ(manager->allOpenedWindows().size(), 3);

    QPointer<QObject> tuneController = manager->windowControllerForFile(tune->fileID());
    manager->closeWindowForFile(tune);
    EXPECT_FALSE(manager->windowControllerForFile(tune->fileID()));
    EXPECT_EQ(manager->allOpenedWindows().size(), 2);
    // A null file closes nothing; the two remaining windows are counted just below.
    manager->closeWindowForFile(nullptr);

    // Collected before closing, because afterwards the manager no longer lists them. The guarded
    // pointers turn null if a window is destroyed, and the check further down accepts either
    // destroyed or hidden.
    QList<QPointer<QWidget>> windows;
    for (QObject *o : manager->allOpenedWindows()) {
        // The audio and video players share a base class that gives access to the window, while
        // the image preview needs its own cast.
        if (auto *p = qobject_cast<AFPlayerWindowController *>(o))
            windows << p->window();
        else if (auto *i = qobject_cast<AFImagePreviewWindowController *>(o))
            windows << i->window();
    }
    ASSERT_EQ(windows.size(), 2);
    manager->closeAllWindows();
    EXPECT_TRUE(manager->allOpenedWindows().isEmpty());
    EXPECT_FALSE(manager->windowControllerForFile(clip->fileID()));
    EXPECT_FALSE(manager->windowControllerForFile(photo->fileID()));
    for (const auto &w : windows)
        EXPECT_TRUE(!w || !w->isVisible());
    // The bookkeeping of those closings finds nothing left to remove.
    for (const auto &w : windows)
        if (w)
            manager->windowWillClose(w);
    EXPECT_TRUE(manager->allOpenedWindows().isEmpty());
    tests::spinFor(5ms);
    manager->openFile(clip);
    // The clip's ID is free again after closing all, so opening it creates one new entry.
    EXPECT_EQ(manager->allOpenedWindows().size(), 1);
}

TEST_F(OlderFileOpenManagerTest, ANewWindowGoesBesideTheCaller)
{
    QWidget caller;
    caller.resize(300, 200);
    caller.move(20, 40);
    caller.show();
    const AFFileNodePtr photo = named(QStringLiteral("photo.jpg"));
    manager->openFile(photo, &caller);
    auto *preview = qobject_cast<AFImagePreviewWindowController *>(manager->windowControllerForFile(photo->fileID()));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->window()->isVisible());
    // Beside the caller, pulled back inside the screen's right edge (within the frame margins the
    // platform adds once a window is shown).
    const QPoint expected = AFFileOpenRules::placementBeside(caller.frameGeometry(), preview->window()->frameGeometry().size(),
                                                             caller.screen()->availableGeometry());
    const QPoint actual = preview->window()->frameGeometry().topLeft();
    // The horizontal and vertical differences are added, so 5 across and 3 down would just pass.
    EXPECT_LE((actual - expected).manhattanLength(), 8) << actual.x() << "," << actual.y();
    EXPECT_NEAR(preview->window()->frameGeometry().center().y(), caller.frameGeometry().center().y(), 4);
}

TEST_F(OlderFileOpenManagerTest, TheOlderImageRoadChoosesItsAddress)
{
    tests::AlertAnswerer alerts;
    EncodingLibrary encoding(*svc.tree);
    ASSERT_TRUE(encoding.loaded);
    const AFFileNodePtr bySha = addFile(QStringLiteral("sha.jpg"), jpeg(Qt::red, 64, 48));
    AFImageViewerController *viewer = manager->createImageViewerForFile_OLD(bySha);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->window()->isVisible());
    EXPECT_EQ(viewer->fileNode(), bySha);
    EXPECT_EQ(viewer->imageFiles(), AFFileNodeList{bySha});
    ASSERT_TRUE(tests::spinUntil([&] { return near(viewerColour(), Qt::red); }));
    // The path ending in "_0" shows that the full-size address was used, and that it was requested
    // once.
    EXPECT_EQ(requestsEndingWith(bySha->sha1() + QStringLiteral("_0")), 1);

    // The download address alone.
    const AFFileNodePtr original = addFile(QStringLiteral("dl.jpg"), jpeg(Qt::green, 64, 48));
    auto byAddress = named(QStringLiteral("dl.jpg"), QStringLiteral("x1"));
    byAddress->setDownloadURL(original->generateImageURLWithSize(0));
    EXPECT_EQ(manager->createImageViewerForFile_OLD(byAddress), viewer) << "one shared viewer";
    ASSERT_TRUE(tests::spinUntil([&] { return near(viewerColour(), Qt::green); }));

    // The pick code alone: the window is shown first, the address is fetched and kept.
    const AFFileNodePtr picked = addFile(QStringLiteral("pc.jpg"), jpeg(Qt::blue, 64, 48));
    auto byPick = named(QStringLiteral("pc.jpg"), picked->fileID());
    byPick->setPickCode(picked->pickCode());
    // The window is closed first, so that its being visible afterwards is the work of the call and
    // not left over from the previous step.
    viewer->window()->close();
    manager->createImageViewerForFile_OLD(byPick);
    EXPECT_TRUE(viewer->window()->isVisible());
    // Still empty because the address is fetched asynchronously and the event loop has not run
    // since the call.
    EXPECT_TRUE(byPick->downloadURL().isEmpty());
    ASSERT_TRUE(tests::spinUntil([&] { return near(viewerColour(), Qt::blue); }));
    EXPECT_FALSE(byPick->downloadURL().isEmpty());

    // A pick code the service does not know: the thumbnail address is the fallback.
    const AFFileNodePtr thumb = addFile(QStringLiteral("t.jpg"), jpeg(Qt::yellow, 64, 48));
    auto badPick = named(QStringLiteral("t.jpg"), QStringLiteral("x2"));
    badPick->setPickCode(QStringLiteral("nosuchpick"));
    badPick->setThumbnailURL(thumb->generateImageURLWithSize(100));
    manager->createImageViewerForFile_OLD(badPick);
    ASSERT_TRUE(tests::spinUntil([&] { return near(viewerColour(), Qt::yellow); }));
    // The failed lookup must not store the fallback: the thumbnail address is shown but not kept
    // as the download address.
    EXPECT_TRUE(badPick->downloadURL().isEmpty());

    // Nothing at all: the alert, and the viewer shows the window unchanged.
    auto bare = named(QStringLiteral("bare.jpg"));
    manager->createImageViewerForFile_OLD(bare);
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // The alert list is never cleared in this test, so exactly one entry also shows that none of
    // the earlier roads, including the unknown pick code, raised an alert.
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("无法加载图片|文件 bare.jpg 缺少必要的图片信息")});
    EXPECT_TRUE(viewer->window()->isVisible());
    EXPECT_TRUE(alerts.shown.size() == 1 && alerts.shown.first().startsWith(QStringLiteral("无法加载图片")));
}

TEST_F(OlderFileOpenManagerTest, AnImageWhileTheViewerIsShownOpensAPreviewKeptWhileOpen)
{
    const AFFileNodePtr shown = addFile(QStringLiteral("s.jpg"), jpeg(Qt::red, 32, 32));
    // The shared viewer has to be visible before the photo is opened; that is what sends openFile
    // down the unrecorded road.
    manager->createImageViewerForFile_OLD(shown);
    const AFFileNodePtr photo = named(QStringLiteral("photo.jpg"));
    manager->openFile(photo);
    EXPECT_TRUE(manager->allOpenedWindows().isEmpty()) << "not recorded";
    EXPECT_FALSE(manager->windowControllerForFile(photo->fileID()));
    // The preview is missing from the manager's window list, so it is found as a child object of
    // the manager instead.
    QList<AFImagePreviewWindowController *> previews = manager->findChildren<AFImagePreviewWindowController *>();
    ASSERT_EQ(previews.size(), 1);
    // The guarded pointer turns null when the preview is destroyed, which is how the release is
    // observed. The wait allows for destruction that happens later in the event loop.
    QPointer<AFImagePreviewWindowController> preview = previews.first();
    EXPECT_TRUE(preview->window()->isVisible());
    preview->window()->close();
    ASSERT_TRUE(tests::spinUntil([&] { return !preview; })) << "released once its window closed";
}
