// The file opener: its roads by kind, the windows it keeps, and the disk-image download.
#include "tests/support/alert_answerer.h"
#include "tests/viewers/viewers_fixture.h"
#include "app/AFDataCenter.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "platform/application_notifications.h"
#include "platform/notification_center.h"
#include "transfer/AFTransferManager.h"
#include "transfer/AFTransferTask.h"
#include "viewers/AFDocumentViewerController.h"
#include "viewers/AFImagePreviewWindowController.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QDir>
#include <QFile>
#include <QPointer>

using namespace viewerstest;

namespace {

// The fixture gives each test its own shared opener. SetUp resets the shared instance and only
// then fetches it, so windows kept by an earlier test can't answer this one's checks. The tests
// reach the windows through the opener's lookups, either by file ID or by scanning the opened
// list.
class FileOpenManagerTest : public ViewersTest {
protected:
    void SetUp() override
    {
        ViewersTest::SetUp();
        AFSimpleFileOpenManager::resetSharedManager();
        manager = AFSimpleFileOpenManager::sharedManager();
    }
    void TearDown() override
    {
        // The fixture's own reference goes before the reset. Otherwise it would keep the opener
        // alive past resetSharedManager, along with whatever the opener owns.
        manager.reset();
        AFSimpleFileOpenManager::resetSharedManager();
        tests::spinFor(1ms);
    }

    // Builds a record with no content behind it. Without an explicit ID the name supplies one, so
    // "one.txt" becomes "id-one.txt" and different names never share an ID. Passing an ID makes a
    // second object for the same file, which shows whether the opener matches by ID or by pointer.
    AFFileNodePtr named(const QString &name, qint64 fileType = 0, const QString &id = {})
    {
        auto node = AFFileNode::create(id.isEmpty() ? QStringLiteral("id-") + name : id, QStringLiteral("9"), name);
        node->setFileType(fileType);
        return node;
    }
    // Keeps the order of openedWindows(), which the callers rely on when they take first() for the
    // older player and last() for the newer one.
    QList<AFVideoPlayerController *> videoPlayers() const
    {
        QList<AFVideoPlayerController *> out;
        for (QObject *o : manager->openedWindows())
            if (auto *v = qobject_cast<AFVideoPlayerController *>(o))
                out << v;
        return out;
    }
    // Matches on the task name alone, so tasks with equal names but different targets come back
    // together. Callers tell them apart by comparing pointers.
    QList<AFTransferTaskPtr> tasksNamed(const QString &name) const
    {
        QList<AFTransferTaskPtr> out;
        for (const auto &t : AFTransferManager::sharedManager()->allTasks())
            if (t->taskName() == name)
                out << t;
        return out;
    }

    std::shared_ptr<AFSimpleFileOpenManager> manager;
};

} // namespace

TEST_F(FileOpenManagerTest, EachKindTakesItsRoad)
{
    tests::AlertAnswerer alerts;
    // The kind alone does not settle the outcome. The rules tests class both notes.PY and main.go
    // as text, yet the first opens a document window and the second ends in the unsupported-format
    // alert. For x.bz2 the record's file type 6 does not help either: it gets the same alert as a
    // name with no extension.
    struct Case {
        const char *name;
        qint64 fileType;
        QString alert;        // "message|informative" of the alert shown, if any
        bool imagePreview;
        bool audioPlayer;
        bool documentWindow;
    } cases[] = {
        {"notes.PY", 0, {}, false, false, true},
        {"photo.heif", 0, {}, true, false, false},
        {"tune.mp3", 0, {}, false, true, false},
        {"song.aiff", 0, QStringLiteral("提示|暂时无法打开文件 \"song.aiff\""), false, false, false},
        {"x.bz2", 6, QStringLiteral("提示|暂时无法打开文件 \"x.bz2\""), false, false, false},
        {"main.go", 0, QStringLiteral("不支持的文档格式|暂时无法预览文件 \"main.go\""), false, false, false},
        {"report", 0, QStringLiteral("提示|暂时无法打开文件 \"report\""), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh opener for each row: the null checks below would otherwise see the preview or
        // the player opened by the row before.
        AFSimpleFileOpenManager::resetSharedManager();
        manager = AFSimpleFileOpenManager::sharedManager();
        alerts.shown.clear();
        const AFFileNodePtr file = named(QString::fromUtf8(c.name), c.fileType);
        manager->openFile(file, AFFileNodeList{file});
        // An alert may appear only after openFile has returned, so rows that expect one wait for
        // it before the list is read.
        if (!c.alert.isEmpty()) {
            ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
        }
        // The whole list is compared, so a second alert fails the row just as a missing one does.
        EXPECT_EQ(alerts.shown, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        EXPECT_EQ(manager->currentImagePreviewController() != nullptr, c.imagePreview);
        EXPECT_EQ(manager->sharedAudioPlayer() != nullptr, c.audioPlayer);
        // Only document windows are found by file ID. For photo.heif and tune.mp3 this lookup must
        // give null although a preview or a player is open.
        EXPECT_EQ(manager->fileWindow(file->fileID()) != nullptr, c.documentWindow);
        if (c.documentWindow) {
            EXPECT_TRUE(manager->openedWindows().contains(manager->fileWindow(file->fileID())));
        }
        if (!c.alert.isEmpty()) {
            EXPECT_TRUE(manager->openedWindows().isEmpty()) << "nothing kept after an alert";
        }
    }
}

TEST_F(FileOpenManagerTest, OneAudioPlayerOneWindowPerDocumentAPlayerPerVideo)
{
    // The names are chosen so that numeric and plain text order differ: as text "a 10.mp3" sorts
    // before "a 2.mp3". The folder also lists the 10 first, so neither the given order nor a plain
    // sort would pass the check at position 0.
    const AFFileNodePtr first = named(QStringLiteral("a 2.mp3"));
    const AFFileNodePtr second = named(QStringLiteral("a 10.mp3"));
    const AFFileNodeList folder = {second, first, named(QStringLiteral("c.ape")), named(QStringLiteral("d.aiff"))};
    manager->openFile(first, folder);
    AFAudioPlayerController *player = manager->sharedAudioPlayer();
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->window()->isVisible());
    manager->openFile(second, folder);
    EXPECT_EQ(manager->sharedAudioPlayer(), player) << "one player for every audio";
    EXPECT_EQ(player->fileNode(), second);
    // Four siblings give three entries: c.ape is dropped, while d.aiff stays although opening an
    // aiff file directly only brings an alert.
    ASSERT_EQ(player->fileList().size(), 3);
    EXPECT_EQ(player->fileList().at(0)->fileName(), QStringLiteral("a 2.mp3"));
    EXPECT_EQ(player->fileList().at(2)->fileName(), QStringLiteral("d.aiff"));

    const AFFileNodePtr doc = named(QStringLiteral("plan.docx"));
    manager->openFile(doc, {});
    QObject *viewer = manager->fileWindow(doc->fileID());
    ASSERT_TRUE(viewer);
    // A new record object with the same ID, so finding the open viewer must depend on the file ID
    // and not on the pointer.
    manager->openFile(named(QStringLiteral("plan.docx"), 0, doc->fileID()), {});
    EXPECT_EQ(manager->fileWindow(doc->fileID()), viewer) << "the open window comes to the front";
    // Opening again must not add the viewer to the list a second time, or closing it could leave a
    // stale entry behind.
    EXPECT_EQ(manager->openedWindows().count(viewer), 1);

    const AFFileNodePtr clip = named(QStringLiteral("clip.mkv"));
    // Videos are not matched by ID as documents are: the same clip opened twice gives two players.
    // They may appear after openFile returns, hence the wait.
    manager->openFile(clip, {clip});
    manager->openFile(clip, {clip});
    ASSERT_TRUE(tests::spinUntil([&] { return videoPlayers().size() == 2; }));
    EXPECT_TRUE(manager->currentDirectoryFiles().isEmpty()) << "the video road clears the sibling list";
}

// At quit the opener lets its windows go while the application still stands; a later opener
// starts empty.
TEST_F(FileOpenManagerTest, TheWindowsGoWhenTheApplicationTerminates)
{
    const AFFileNodePtr clip = named(QStringLiteral("clip.mkv"));
    manager->openFile(clip, {clip});
    ASSERT_TRUE(tests::spinUntil([&] { return videoPlayers().size() == 1; }));
    const AFFileNodePtr doc = named(QStringLiteral("plan.docx"));
    manager->openFile(doc, {});
    // A QPointer turns null when its object is destroyed. The checks after the notification
    // therefore prove destruction, which a hidden or merely closed window would not satisfy.
    QPointer<QObject> player = videoPlayers().first();
    QPointer<QWidget> playerWindow = videoPlayers().first()->window();
    QPointer<QObject> viewer = manager->fileWindow(doc->fileID());
    ASSERT_TRUE(player && playerWindow && viewer);
    // The test lets go of its own reference first, so that it isn't the one keeping the opener and
    // its windows alive.
    manager.reset();

    // The test does not wait between the post and the checks, so the windows must be gone by the
    // time post returns. A deletion left for a later turn of the event loop would come too late
    // here.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    EXPECT_FALSE(player);
    EXPECT_FALSE(playerWindow);
    EXPECT_FALSE(viewer);
    manager = AFSimpleFileOpenManager::sharedManager();
    EXPECT_TRUE(manager->openedWindows().isEmpty());
}

TEST_F(FileOpenManagerTest, AnImageOpenReplacesThePreviewAndTheVideoAfterItGetsNoEpisodeList)
{
    const AFFileNodePtr a = addFile(QStringLiteral("a.jpg"), jpeg(Qt::red, 64, 64));
    const AFFileNodePtr b = addFile(QStringLiteral("b.jpg"), jpeg(Qt::blue, 64, 64));
    const AFFileNodePtr clip = named(QStringLiteral("clip.mp4"));
    const AFFileNodeList folder = {a, b, clip};
    manager->openFile(b, folder);
    AFImagePreviewWindowController *first = manager->currentImagePreviewController();
    ASSERT_TRUE(first);
    // The clip is left out of the pages, so the folder of three gives two, and b, opened second in
    // the list, sits at index 1.
    EXPECT_EQ(first->files().size(), 2);
    EXPECT_EQ(first->currentIndex(), 1);
    // Held as a QPointer because the next open may either delete this window or only hide it, and
    // the check below accepts both.
    QPointer<QWidget> firstWindow = first->window();
    manager->openFile(a, folder);
    AFImagePreviewWindowController *second = manager->currentImagePreviewController();
    // From here on the first controller is compared only by address. It must not be dereferenced,
    // since the second open may have destroyed it.
    EXPECT_NE(second, first);
    EXPECT_TRUE(!firstWindow || !firstWindow->isVisible()) << "the previous preview closed";
    EXPECT_TRUE(second->window()->isVisible());

    manager->openFile(clip); // no sibling list of its own
    ASSERT_TRUE(tests::spinUntil([&] { return videoPlayers().size() == 1; }));
    // The image opened just before came with the whole folder. That list must not carry over to a
    // video opened without siblings.
    EXPECT_TRUE(videoPlayers().first()->filesInDirectory().isEmpty());
    manager->openFile(clip, folder);
    ASSERT_TRUE(tests::spinUntil([&] { return videoPlayers().size() == 2; }));
    // The list a video gets is not filtered by kind: both pictures count along with the clip,
    // which makes three.
    EXPECT_EQ(videoPlayers().last()->filesInDirectory().size(), 3);
}

TEST_F(FileOpenManagerTest, AClosingWindowTakesOnlyItsOwnEntries)
{
    const AFFileNodePtr one = named(QStringLiteral("one.txt"));
    const AFFileNodePtr two = named(QStringLiteral("two.txt"));
    manager->openFile(one, {});
    manager->openFile(two, {});
    auto *viewerOne = qobject_cast<AFDocumentViewerController *>(manager->fileWindow(one->fileID()));
    auto *viewerTwo = qobject_cast<AFDocumentViewerController *>(manager->fileWindow(two->fileID()));
    ASSERT_TRUE(viewerOne && viewerTwo);
    // The lookups follow directly after close(), so the entries must be dropped while the window
    // closes and not on a later event. The viewer pointer is not used again after this.
    viewerOne->window()->close();
    EXPECT_FALSE(manager->fileWindow(one->fileID()));
    EXPECT_EQ(manager->fileWindow(two->fileID()), viewerTwo);
    // Comparing the full list shows both that the closed viewer is gone and that the other one is
    // still there exactly once.
    EXPECT_EQ(manager->openedWindows(), QList<QObject *>{viewerTwo});
    viewerTwo->window()->close();
    EXPECT_TRUE(manager->openedWindows().isEmpty());
    // The next open makes a new viewer.
    manager->openFile(one, {});
    EXPECT_TRUE(manager->fileWindow(one->fileID()));
}

TEST_F(FileOpenManagerTest, ADiskImageThatCannotBeFetchedFailsOnlyItsOwnTask)
{
    tests::AlertAnswerer alerts;
    const QString downloads = AFDataCenter::sharedDataCenter()->downloadPath();
    ASSERT_FALSE(downloads.isEmpty());
    QDir().mkpath(downloads);
    // With tool.dmg already on disk, the new download has to choose another name. The content
    // written here is read back at the end to show that the file was not overwritten.
    QFile existing(QDir(downloads).filePath(QStringLiteral("tool.dmg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    AFTransferManager::DownloadDetails details;
    // This task shares the name but has a different target folder. It is the bystander: the
    // failure of the next download must not touch it, even if tasks are looked up by name.
    const AFTransferTaskPtr waiting = AFTransferManager::sharedManager()->addDownloadTask(
        QStringLiteral("tool.dmg"), QStringLiteral("http://127.0.0.1:1/x"), QStringLiteral("/tmp/elsewhere/tool.dmg"), 0,
        details);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(tests::spinUntil([&] { return tasksNamed(QStringLiteral("tool.dmg")).size() == 1; }));

    // A record the service does not know: its download address fails.
    auto dmg = named(QStringLiteral("tool.dmg"));
    dmg->setPickCode(QStringLiteral("nosuchpick"));
    manager->openFile(dmg, {});
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    // Only the part before the bar is fixed. The detail after it may vary with the failure.
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("获取下载地址失败|")));
    ASSERT_TRUE(tests::spinUntil([&] { return tasksNamed(QStringLiteral("tool.dmg")).size() == 2; }));
    // The new task is the one that is not the waiting pointer, since both carry the same name. It
    // has to reach status 5 while the waiting one is still at 0.
    ASSERT_TRUE(tests::spinUntil([&] {
        for (const auto &t : tasksNamed(QStringLiteral("tool.dmg")))
            if (t != waiting && t->status() == 5)
                return true;
        return false;
    }));
    EXPECT_EQ(waiting->status(), 0) << "the same-named waiting download stays";
    for (const auto &t : tasksNamed(QStringLiteral("tool.dmg"))) {
        if (t != waiting) {
            EXPECT_EQ(t->localPath(), QDir(downloads).filePath(QStringLiteral("tool (1).dmg"))) << "the existing file stays";
        }
    }
    // Opened anew through the path, so the check reads what is on disk now and not the state of
    // the earlier handle.
    QFile kept(existing.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

TEST_F(FileOpenManagerTest, AnUnsafeDiskImageNameIsRefusedAndNothingIsWritten)
{
    tests::AlertAnswerer alerts;
    const QString downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    // Tasks from earlier tests may still be listed, so the test compares with this count instead
    // of expecting zero.
    const int before = int(AFTransferManager::sharedManager()->allTasks().size());
    // All three names end in .dmg and so take the disk-image road. They cover a leading step to
    // the parent folder, a plain separator, and a parent step hidden behind a first part that
    // itself begins with dots.
    for (const QString &name : {QStringLiteral("../evil.dmg"), QStringLiteral("a/b.dmg"), QStringLiteral("..dmg/../x.dmg")}) {
        SCOPED_TRACE(name.toStdString());
        alerts.shown.clear();
        manager->openFile(named(name), {});
        ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
        EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("获取下载地址失败|")));
    }
    // Gives a task that is added late the time to show up. Without this pause the count could
    // match simply because it was read too early.
    tests::spinFor(50ms);
    EXPECT_EQ(AFTransferManager::sharedManager()->allTasks().size(), before);
    // Joined to the Downloads folder, "../evil.dmg" would land one level up in the home folder, so
    // that is where the test looks.
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("evil.dmg"))));
    // No request for a download address may go out, which shows that the name is refused before
    // the service is asked.
    EXPECT_TRUE(svc.requests(QStringLiteral("/files/download")).isEmpty());
}
