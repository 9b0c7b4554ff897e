// The main window's answers to the family share against the stand-in: a shared folder listed into
// the shared-folder list, the fallback into the drive, empty folders, a member's folder listed
// into the drive's own table (list and grid), its failures, the way back, detail pages, and the
// notifications that only log.
#include "tests/mainwindow/main_window_service_fixture.h"

#include "mainwindow/AFFamilyShareBrowsingPage.h"
#include "mainwindow/AFMainWindowPages_p.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePage.h"
#include "browser/BrowserState.h"
#include "net/AFNetworkManager.h"
#include "tests/support/network_idle.h"
#include "platform/test_seams.h"
#include "platform/ui/table_view.h"
#include "share/AFFamilyShareNotifications.h"
#include "share/windows/AFShareFileListViewController.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/family_share_record.h"
#include "tests/support/screenshot.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_usershare.h"
#include "ui/AFPageViewController.h"
#include "ui/AFSidebarNavigationButton.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardItemModel>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;

// Path that lists a folder in another member's share. Its requests name the share as share_id and
// the folder as cid, with 0 for the top of the share.
const QString kFolder = QStringLiteral("/usershare/filelist");
// Path that lists a share of the signed-in user, named by share_code.
const QString kOwnTop = QStringLiteral("/share/shareinfo");

// A detail page as the family share page hands one over.
class DetailPage : public AFPageViewController {
public:
    // The name given here is the one the tests later look for as the object name of the page's
    // view.
    explicit DetailPage(const QString &name) : AFPageViewController(name) {}
};

// Signs user 1001 in before a window exists and adds a second family member, 2002, with a remote
// tree of their own: tree is the user's drive, memberDrive the other one. Alerts are answered as
// they appear and kept in answerer->shown as title and text joined by a bar, so a test can compare
// the whole list and also prove that no alert came.
class FamilyShareBrowsingTest : public mainwindowtest::ServiceWindowTest {
protected:
    void SetUp() override
    {
        ServiceWindowTest::SetUp();
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        signIn();
        family = &standin::familyShareStandin(service);
        memberDrive = family->addMember(QStringLiteral("2002"), QStringLiteral("小明"));
        answerer = std::make_unique<tests::AlertAnswerer>();
    }

    void TearDown() override
    {
        // Replies still under way are handled while the window and the answerer exist; the base
        // class destroys the controllers afterwards.
        settle();
        answerer.reset();
        ServiceWindowTest::TearDown();
        // The bundle path outlives the fixture, so it is cleared for the tests that follow.
        platform::test_seams::setMainBundlePath(QString());
    }

    // Returns only after the requests made at start-up are done, so that a test which then clears
    // the recorded requests counts just its own.
    AFMainWindowController *openWindow()
    {
        AFMainWindowController *controller = make();
        show(controller);
        settle();
        return controller;
    }

    // No request under way three looks in a row: a reply's handling may start the next page.
    void settle()
    {
        EXPECT_TRUE(tests::waitForIdleNetwork());
    }

    static AFFamilyShareBrowsingPage &browsing(AFMainWindowController *controller)
    {
        return controller->page<AFFamilyShareBrowsingPage>();
    }

    // A shared folder of `files` pictures, in the member's drive or the user's own; its record as
    // the family share page has it.
    AFFamilyShareItemPtr shareFolder(bool member, const QString &name, int files)
    {
        // The drive and the sharing user's id below have to be chosen alike, since the folder is
        // created in one and shared under the other. File numbers are padded to three digits, so i
        // = 7 gives p007.jpg; with files = 0 the shared folder stays empty.
        standin::RemoteTree &drive = member ? *memberDrive : *tree;
        const QString folder = drive.addFolder(QStringLiteral("0"), name);
        for (int i = 0; i < files; ++i)
            drive.addFile(folder, QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 100);
        const QString shareID = family->shareItem(member ? QStringLiteral("2002") : QStringLiteral("1001"), folder, 1700000000);
        return tests::sharedFolderRecord(shareID, folder, name, member);
    }

    // A folder of the member's share as the drive's grid hands it over.
    static AFFileNodePtr memberFolderNode(const QString &shareID, const QString &folderID, const QString &name)
    {
        // Either id may be passed empty, which is how a test builds a record that must not lead to
        // a request.
        auto node = std::make_shared<AFFileNode>();
        node->setFileID(folderID);
        node->setFileName(name);
        node->setIsDirectory(true);
        node->setShareID(shareID);
        node->setIsOthersShare(true);
        return node;
    }

    // Posts on the centre that make() hands to a controller by default. Any window still alive in
    // the fixture hears it, which is why looping tests clear the controllers first.
    void post(const QString &name, const QVariantMap &userInfo = {}) { center.post(name, nullptr, userInfo); }

    // Names in row order, so comparing with a list checks the order too. Each row has to hold a
    // file node.
    static QStringList driveNames(AFMainWindowController *controller)
    {
        QStringList names;
        for (const QVariant &row : controller->page<AFDrivePage>().fileDataArray())
            names << row.toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>()->fileName();
        return names;
    }

    static AFSidebarNavigationButton *navigationButton(AFMainWindowController *controller, const char *identifier)
    {
        // Gives null for an unknown identifier; storage, for example, is looked up as
        // navigation_storage.
        return controller->window()->findChild<AFSidebarNavigationButton *>(QStringLiteral("navigation_") + QLatin1String(identifier));
    }

    // Gives null when no object has both this name and type T, which tests also use to prove that
    // a view is gone.
    template <typename T = QWidget>
    static T *find(AFMainWindowController *controller, const QString &name)
    {
        return controller->window()->findChild<T *>(name);
    }

    static bool shownInMainArea(AFMainWindowController *controller, const QString &name)
    {
        // Existing is not enough: the view has to be a direct child of the drive page's main area
        // and not hidden within the window. A page that was replaced but not yet deleted can thus
        // be told from the one on show.
        QWidget *view = find(controller, name);
        QWidget *main = controller->page<AFDrivePage>().fileMainArea();
        return view && main && view->parentWidget() == main && view->isVisibleTo(controller->window());
    }

    QList<standin::RecordedRequest> requests(const QString &path) const { return tests::requestsTo(service, path); }

    standin::FamilyShareStandin *family = nullptr;
    std::shared_ptr<standin::RemoteTree> memberDrive;
    std::unique_ptr<tests::AlertAnswerer> answerer;
};

// Runs the same folder size through both kinds of share, because they differ in request path and
// parameters but must end in the same list.
TEST_F(FamilyShareBrowsingTest, ASharedFolderIsListedPageByPageIntoTheSharedFolderList)
{
    struct Case {
        bool member;
        QString path;
    };
    for (const Case &c : QList<Case>{{true, kFolder}, {false, kOwnTop}}) {
        SCOPED_TRACE(c.member ? "member's share" : "own share");
        controllers.clear(); // one window hears the notifications
        AFMainWindowController *controller = openWindow();
        // Cleared after the window has settled, so the count below covers only what the
        // notification caused.
        service.clearRequests();
        const AFFamilyShareItemPtr item = shareFolder(c.member, c.member ? QStringLiteral("小明的相册") : QStringLiteral("我的相册"), 45);
        post(OpenShareFolderNotification, {{QStringLiteral("item"), QVariant::fromValue(item)}});
        settle();
        const auto asked = requests(c.path);
        // 45 files at 30 a page take two requests, the second bringing 15. Exactly two also shows
        // that nothing more is asked after the short page.
        ASSERT_EQ(asked.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QUrlQuery &query = asked.at(i).query;
            // Offsets advance by the page size: 0 for the first request and 30 for the second.
            EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QString::number(30 * i));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("30"));
            if (c.member) {
                EXPECT_EQ(query.queryItemValue(QStringLiteral("share_id")), item->shareID());
                EXPECT_EQ(query.queryItemValue(QStringLiteral("cid")), QStringLiteral("0"));
            } else {
                EXPECT_EQ(query.queryItemValue(QStringLiteral("share_code")), item->shareID());
            }
        }
        const auto &list = browsing(controller).state().currentShareFileListViewController;
        ASSERT_TRUE(list);
        EXPECT_EQ(list->fileNodes().size(), 45);
        EXPECT_EQ(list->shareItem(), item);
        for (const AFFileNodePtr &node : list->fileNodes()) {
            // The flag on each file follows whose share it is, not the fact that it is shared.
            EXPECT_EQ(node->isOthersShare(), c.member);
            EXPECT_EQ(node->fileType(), 2);
        }
        EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("shareFileListView")));
        EXPECT_EQ(find<platform::ui::TableView>(controller, QStringLiteral("shareFileListTable"))->numberOfRows(), 45);
        EXPECT_TRUE(answerer->shown.isEmpty());
        if (c.member)
            tests::screenshot(controller->window(), QStringLiteral("family_share_list_in_window"));
    }
}

// When the share can't be listed, the window falls back on the folder id in the record and opens
// that folder in the user's own drive. Only a record without the id ends in an alert, so the three
// cases differ in reply body and in whether the id is set.
TEST_F(FamilyShareBrowsingTest, AFailedOpenShowsTheFolderInTheDriveOrAlerts)
{
    struct Case {
        const char *label;
        QByteArray body;
        bool withFolder;
    };
    for (const Case &c : QList<Case>{{"refused", R"({"state": false, "error": "共享不存在"})", true},
                                     {"not JSON", "<html>", true},
                                     {"refused, no folder", R"({"state": false})", false}}) {
        SCOPED_TRACE(c.label);
        answerer->shown.clear();
        controllers.clear(); // one window hears the notifications
        AFMainWindowController *controller = openWindow();
        // Opens the family share page first, so the switch to the drive is a real change of page.
        controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("家庭共享"));
        settle();
        const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("共享的文件夹"));
        tree->addFile(folder, QStringLiteral("inside.txt"), 5);
        auto item = std::make_shared<AFFamilyShareItem>();
        item->setShareID(QStringLiteral("fs-x"));
        // The share belongs to the signed-in user, so opening it asks the path scripted below.
        item->setShareUID(QStringLiteral("1001"));
        item->setShareType(1);
        item->setFileName(QStringLiteral("共享的文件夹"));
        if (c.withFolder)
            item->setShareFID(folder);
        standin::ScriptedReply reply;
        reply.body = c.body;
        tree->script(kOwnTop, reply);
        // Deselected by hand, so finding it selected later proves that the fallback did it.
        navigationButton(controller, "storage")->setSelected(false);
        post(OpenShareFolderNotification, {{QStringLiteral("item"), QVariant::fromValue(item)}});
        if (c.withFolder) {
            ASSERT_TRUE(tests::spinUntil([&] { return driveNames(controller) == QStringList{QStringLiteral("inside.txt")}; }));
            EXPECT_EQ(controller->page<AFDrivePage>().currentCloudDirectoryID(), folder);
            EXPECT_TRUE(navigationButton(controller, "storage")->isSelected());
            EXPECT_TRUE(answerer->shown.isEmpty());
        } else {
            // The alert comes only after the reply has been read, so it has to be waited for.
            ASSERT_TRUE(tests::spinUntil([&] { return !answerer->shown.isEmpty(); }));
            EXPECT_EQ(answerer->shown, QStringList{QStringLiteral("无法打开共享文件夹|共享文件夹信息不完整，请稍后重试")});
        }
        // Holds for both outcomes: a failed open must not leave a half-made list page in the
        // state.
        EXPECT_FALSE(browsing(controller).state().currentShareFileListViewController);
        settle();
    }
}

// Reaches an empty listing in three ways: the first case learns it from a reply, the other two
// carry the listing in the notification itself. In each, the family share page must stay where it
// was.
TEST_F(FamilyShareBrowsingTest, AnEmptyListingAlertsAndLeavesTheAreaAsItWas)
{
    AFMainWindowController *controller = openWindow();
    controller->commonFunctionsViewDidClickFunction(nullptr, QStringLiteral("家庭共享"));
    settle();
    ASSERT_TRUE(shownInMainArea(controller, QStringLiteral("familyShareView")));
    const AFFamilyShareItemPtr empty = shareFolder(false, QStringLiteral("空的"), 0);
    // This folder does hold a file, so the alert in the last two cases can only come from the
    // posted data.
    const AFFamilyShareItemPtr member = shareFolder(true, QStringLiteral("小明的"), 1);
    struct Case {
        const char *label;
        QString name;
        QVariantMap userInfo;
    };
    // The placeholder takes the folder's name: from the record in the first case and from
    // folderName in the others, where both are the same text.
    const QString expected = QStringLiteral("文件夹为空|共享文件夹 \"%1\" 中没有文件");
    for (const Case &c : QList<Case>{
             {"own empty folder", OpenShareFolderNotification, {{QStringLiteral("item"), QVariant::fromValue(empty)}}},
             {"data a string", ShowOthersShareFolderNotification,
              {{QStringLiteral("data"), QStringLiteral("x")}, {QStringLiteral("folderName"), QStringLiteral("小明的")},
               {QStringLiteral("shareItem"), QVariant::fromValue(member)}}},
             {"empty list", ShowOthersShareFolderNotification,
              {{QStringLiteral("data"), QVariantMap{{QStringLiteral("list"), QVariantList()}}},
               {QStringLiteral("folderName"), QStringLiteral("小明的")},
               {QStringLiteral("shareItem"), QVariant::fromValue(member)}}}}) {
        SCOPED_TRACE(c.label);
        answerer->shown.clear();
        post(c.name, c.userInfo);
        // The first case has to wait for its reply before the alert can appear.
        ASSERT_TRUE(tests::spinUntil([&] { return !answerer->shown.isEmpty(); }));
        const AFFamilyShareItemPtr item = c.name == OpenShareFolderNotification ? empty : member;
        EXPECT_EQ(answerer->shown, QStringList{expected.arg(item->fileName())});
        EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("familyShareView")));
        EXPECT_FALSE(browsing(controller).state().currentShareFileListViewController);
        EXPECT_EQ(find(controller, QStringLiteral("shareFileListView")), nullptr);
    }
    // Without its data or folder name the notification does nothing.
    answerer->shown.clear();
    // Has data but no folder name; the post after it has no record at all.
    post(ShowOthersShareFolderNotification, {{QStringLiteral("data"), QVariantMap{}}});
    post(OpenShareFolderNotification);
    settle();
    // There is no event to wait for when nothing should happen, so a late alert gets a short while
    // to show up.
    tests::spinFor(50ms);
    EXPECT_TRUE(answerer->shown.isEmpty());
    EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("familyShareView")));
}

// Opens a folder inside a member's share straight into the drive's table, then goes one level
// deeper through the grid, and last compares the list view with the grid.
TEST_F(FamilyShareBrowsingTest, AMembersFolderFillsTheDriveTableAndItsFoldersOpenFromTheGrid)
{
    const QString shared = memberDrive->addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    const QString day = memberDrive->addFolder(shared, QStringLiteral("第一天"));
    // 44 pictures and the subfolder added next make 45 entries, enough to need a second page.
    for (int i = 0; i < 44; ++i)
        memberDrive->addFile(day, QStringLiteral("a%1.jpg").arg(i, 2, 10, QLatin1Char('0')), 10);
    const QString morning = memberDrive->addFolder(day, QStringLiteral("早上"));
    memberDrive->addFile(morning, QStringLiteral("m1.mp4"), 10);
    memberDrive->addFile(morning, QStringLiteral("m2.txt"), 10);
    const QString shareID = family->shareItem(QStringLiteral("2002"), shared, 1700000000);

    AFMainWindowController *controller = openWindow();
    AFDrivePage &drive = controller->page<AFDrivePage>();
    drive.viewModeChanged(1); // the grid
    // Sets the selection the wrong way round, so the checks further down show that opening the
    // folder moves it to storage.
    navigationButton(controller, "life")->setSelected(true);
    navigationButton(controller, "storage")->setSelected(false);
    service.clearRequests();
    browsing(controller).openOthersShareSubFolder(memberFolderNode(shareID, day, QStringLiteral("第一天")));
    settle();
    const auto asked = requests(kFolder);
    ASSERT_EQ(asked.size(), 2); // 45 entries at 30
    for (const auto &request : asked) {
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("share_id")), shareID);
        // The request names the opened folder, not the shared folder above it, while share_id
        // stays that of the share.
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("cid")), day);
    }
    const QVariantList rows = drive.fileDataArray();
    ASSERT_EQ(rows.size(), 45);
    for (const QVariant &row : rows) {
        // The browser's own row form: a dictionary holding the record.
        const QVariantMap map = row.toMap();
        const AFFileNodePtr node = map.value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
        ASSERT_TRUE(node);
        EXPECT_EQ(map.value(QStringLiteral("name")).toString(), node->fileName());
        // The rows need the share id and the flag: the grid gets nothing but this record on a
        // double click and has to ask the member's share again from it.
        EXPECT_EQ(node->shareID(), shareID);
        EXPECT_TRUE(node->isOthersShare());
        EXPECT_EQ(node->fvs(), 1);
    }
    EXPECT_TRUE(navigationButton(controller, "storage")->isSelected());
    EXPECT_FALSE(navigationButton(controller, "life")->isSelected());
    EXPECT_TRUE(browsing(controller).state().isShowingShareFolder);
    // The state describes the folder on show, so its id is that of the subfolder and not of the
    // share's top folder.
    EXPECT_EQ(browsing(controller).state().currentShareItem->shareFID(), day);
    // The grid has a model of its own, which must follow the drive's rows.
    EXPECT_EQ(drive.driveFeatures().collectionModel->rowCount(), 45);
    tests::screenshot(controller->window(), QStringLiteral("family_share_folder_in_drive_grid"));

    // Double-clicked again in the grid: the folder's own entries.
    qint64 morningRow = -1;
    // Looks the folder up by name, as its place among the rows is not part of what is tested; -1
    // means it was not listed.
    for (qint64 i = 0; i < rows.size(); ++i)
        if (rows.at(i).toMap().value(QStringLiteral("name")).toString() == QStringLiteral("早上"))
            morningRow = i;
    ASSERT_GE(morningRow, 0) << driveNames(controller).join(QLatin1Char(',')).toStdString();
    const AFFileNodePtr morningNode = rows.at(morningRow).toMap().value(QStringLiteral("fileNode")).value<AFFileNodePtr>();
    EXPECT_EQ(morningNode->fileID(), morning);
    EXPECT_TRUE(morningNode->isDirectory());
    // Uses the node taken from the row instead of a fresh one, so the test covers what the first
    // listing stored in it.
    drive.grid().handleFileDoubleClick(morningNode);
    settle();
    // Only the last request matters here, since the two pages of the first folder are still
    // recorded.
    EXPECT_EQ(requests(kFolder).last().query.queryItemValue(QStringLiteral("cid")), morning);
    // The new entries replace the 45 old rows and are not added to them.
    EXPECT_EQ(driveNames(controller), (QStringList{QStringLiteral("m1.mp4"), QStringLiteral("m2.txt")}));
    EXPECT_EQ(drive.driveFeatures().collectionModel->rowCount(), 2);

    // The list shows the same rows.
    drive.viewModeChanged(0);
    ASSERT_TRUE(drive.browserState().fileTableView);
    EXPECT_EQ(drive.browserState().fileTableView->numberOfRows(), 2);
    EXPECT_TRUE(drive.browserState().fileTableView->isVisibleTo(controller->window()));
    tests::screenshot(controller->window(), QStringLiteral("family_share_folder_in_drive_list"));
    EXPECT_TRUE(answerer->shown.isEmpty());
}

// Each failing reply must leave the drive's rows and the state alone; the cases differ only in the
// alert they raise.
TEST_F(FamilyShareBrowsingTest, AMembersFolderThatFailsAlertsAndLeavesTheDrive)
{
    const QString shared = memberDrive->addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    const QString day = memberDrive->addFolder(shared, QStringLiteral("第一天"));
    memberDrive->addFile(day, QStringLiteral("a.jpg"), 10);
    const QString shareID = family->shareItem(QStringLiteral("2002"), shared, 1700000000);
    // A file in the user's own drive marks the table's contents, so any replacement of the rows
    // would show.
    tree->addFile(QStringLiteral("0"), QStringLiteral("mine.txt"), 10);
    AFMainWindowController *controller = openWindow();
    // The drive has to be filled before the first case, or an unchanged table could not be told
    // from one not loaded yet.
    ASSERT_TRUE(tests::spinUntil([&] { return driveNames(controller) == QStringList{QStringLiteral("mine.txt")}; }));
    struct Case {
        const char *label;
        QByteArray body;
        QStringList alerts;
    };
    // A refusal shows its error text, or repeats the title when there is none. An accepted reply
    // without a usable list counts as an empty folder. A body that is not JSON raises no alert at
    // all.
    for (const Case &c : QList<Case>{{"refused", R"({"state": false, "error": "共享已取消"})", {"打开失败|共享已取消"}},
                                     {"refused without a text", R"({"state": false})", {"打开失败|打开失败"}},
                                     {"data a string", R"({"state": true, "data": "x"})", {"文件夹为空|共享文件夹 \"第一天\" 中没有文件"}},
                                     {"data without a list", R"({"state": true, "data": {"count": 0}})", {"文件夹为空|共享文件夹 \"第一天\" 中没有文件"}},
                                     {"not JSON", "<html>", {}}}) {
        SCOPED_TRACE(c.label);
        answerer->shown.clear();
        standin::ScriptedReply reply;
        reply.body = c.body;
        tree->script(kFolder, reply);
        browsing(controller).openOthersShareSubFolder(memberFolderNode(shareID, day, QStringLiteral("第一天")));
        settle();
        // In the last case no alert is expected, so there is nothing to wait for but time.
        tests::spinFor(50ms);
        EXPECT_EQ(answerer->shown, c.alerts);
        EXPECT_EQ(driveNames(controller), QStringList{QStringLiteral("mine.txt")});
        EXPECT_FALSE(browsing(controller).state().isShowingShareFolder);
    }
    // A record without its share or its own identifier asks nothing.
    service.clearRequests();
    // The first record lacks the share id, the second the folder id; either gap stops the call
    // before a request goes out.
    browsing(controller).openOthersShareSubFolder(memberFolderNode(QString(), day, QStringLiteral("第一天")));
    browsing(controller).openOthersShareSubFolder(memberFolderNode(shareID, QString(), QStringLiteral("第一天")));
    settle();
    EXPECT_TRUE(requests(kFolder).isEmpty());
}

// Makes two requests overtake each other: the reply to the first folder is held back 300 ms, so it
// comes in after the reply to the second and must be dropped.
TEST_F(FamilyShareBrowsingTest, OnlyTheLatestShareFolderRequestApplies)
{
    const QString shared = memberDrive->addFolder(QStringLiteral("0"), QStringLiteral("相册"));
    const QString first = memberDrive->addFolder(shared, QStringLiteral("第一天"));
    memberDrive->addFile(first, QStringLiteral("a.jpg"), 10);
    const QString second = memberDrive->addFolder(shared, QStringLiteral("第二天"));
    memberDrive->addFile(second, QStringLiteral("b.jpg"), 10);
    const QString shareID = family->shareItem(QStringLiteral("2002"), shared, 1700000000);
    AFMainWindowController *controller = openWindow();
    // Set before the first call, so the delay falls on that request and not on the second.
    family->delayNextReply(kFolder, 300ms);
    browsing(controller).openOthersShareSubFolder(memberFolderNode(shareID, first, QStringLiteral("第一天")));
    browsing(controller).openOthersShareSubFolder(memberFolderNode(shareID, second, QStringLiteral("第二天")));
    // Waits for the held-back reply too; checking earlier would pass even if the late reply then
    // overwrote the rows.
    settle();
    EXPECT_EQ(driveNames(controller), QStringList{QStringLiteral("b.jpg")});
    EXPECT_EQ(browsing(controller).state().currentShareItem->fileName(), QStringLiteral("第二天"));
}

// Goes back twice: first from a file list to the family share page, then from that page to a new
// one. Both times the page left behind has to be destroyed, not just hidden.
TEST_F(FamilyShareBrowsingTest, BackPutsANewFamilySharePageWithNoModuleSelected)
{
    AFMainWindowController *controller = openWindow();
    const AFFamilyShareItemPtr member = shareFolder(true, QStringLiteral("小明的"), 2);
    // The listing travels in the notification, so the page is in place when post() returns and the
    // next check needs no waiting.
    post(ShowOthersShareFolderNotification,
         {{QStringLiteral("data"), QVariantMap{{QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("n"), QStringLiteral("a.jpg")}, {QStringLiteral("fc"), 1}}}}}},
          {QStringLiteral("folderName"), QStringLiteral("小明的")},
          {QStringLiteral("shareItem"), QVariant::fromValue(member)}});
    ASSERT_TRUE(browsing(controller).state().currentShareFileListViewController);
    // A QPointer turns null when its object is destroyed, so it can watch the page without keeping
    // it alive.
    QPointer<QObject> list = browsing(controller).state().currentShareFileListViewController.get();
    EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("shareFileListView")));

    post(BackToFamilyShareListNotification);
    QPointer<QObject> firstPage = browsing(controller).state().currentFamilyShareViewController.get();
    ASSERT_TRUE(firstPage);
    EXPECT_FALSE(browsing(controller).state().currentShareFileListViewController);
    EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("familyShareView")));
    settle();
    // The old page may be destroyed only once the event loop runs, hence the wait.
    EXPECT_TRUE(tests::spinUntil([&] { return list.isNull(); }));
    EXPECT_EQ(find(controller, QStringLiteral("shareFileListView")), nullptr);

    post(BackToFamilyShareListNotification);
    QPointer<QObject> secondPage = browsing(controller).state().currentFamilyShareViewController.get();
    ASSERT_TRUE(secondPage);
    // Holds as well if the first page is already gone, because its pointer is null then.
    EXPECT_NE(secondPage.data(), firstPage.data());
    EXPECT_TRUE(tests::spinUntil([&] { return firstPage.isNull(); }));
    // Counts the views by name, since a leftover page under the new one would not show in the
    // check that follows.
    EXPECT_EQ(controller->window()->findChildren<QWidget *>(QStringLiteral("familyShareView")).size(), 1);
    EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("familyShareView")));
    for (const char *identifier : {"storage", "life"})
        EXPECT_FALSE(navigationButton(controller, identifier)->isSelected()) << identifier;
    settle();
}

// Places two detail pages one after the other, then posts notifications that must leave the main
// area, the network and the alerts untouched.
TEST_F(FamilyShareBrowsingTest, DetailPagesArePlacedAndPlayAndPreviewOnlyLog)
{
    AFMainWindowController *controller = openWindow();
    const AFFamilyShareItemPtr item = shareFolder(true, QStringLiteral("clip.mp4"), 0);
    struct Case {
        QString name;
        QString view;
    };
    for (const Case &c : QList<Case>{{SwitchToWatchDetailNotification, QStringLiteral("testWatchDetail")},
                                     {SwitchToListenDetailNotification, QStringLiteral("testListenDetail")}}) {
        SCOPED_TRACE(c.name.toStdString());
        // This reference ends with each pass of the loop; after that the window's state holds the
        // page.
        std::shared_ptr<QObject> page(new DetailPage(c.view));
        post(c.name, {{QStringLiteral("controller"), QVariant::fromValue(page)}, {QStringLiteral("item"), QVariant::fromValue(item)}});
        EXPECT_EQ(browsing(controller).state().currentDetailViewController, page);
        EXPECT_TRUE(shownInMainArea(controller, c.view));
    }
    // Gives the event loop time to remove the replaced page's view before it is looked for.
    tests::spinFor(20ms);
    EXPECT_EQ(find(controller, QStringLiteral("testWatchDetail")), nullptr); // the listen page took its place

    // A detail notification without its page, and the play and preview notifications, change nothing.
    service.clearRequests();
    QWidget *main = controller->page<AFDrivePage>().fileMainArea();
    // The list holds pointers, so the later comparison notices a view that was swapped for
    // another, not only a changed number of children.
    const QList<QWidget *> before = main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Carries the record but no controller, so there is no page to place.
    post(SwitchToWatchDetailNotification, {{QStringLiteral("item"), QVariant::fromValue(item)}});
    for (const QString &name : {PlayShareVideoNotification, PlayShareAudioNotification, PreviewShareImageNotification})
        post(name, {{QStringLiteral("item"), QVariant::fromValue(item)}});
    settle();
    EXPECT_EQ(main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly), before);
    EXPECT_TRUE(shownInMainArea(controller, QStringLiteral("testListenDetail")));
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(answerer->shown.isEmpty());
}

} // namespace
