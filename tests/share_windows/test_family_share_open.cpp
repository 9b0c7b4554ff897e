// Opening family-share entries against the stand-in (folder details, another member's folder
// listed page by page, files by extension, failures) and the row menu's actions.
#include "tests/share_windows/family_share_page_fixture.h"

#include "media/windows/AFListenDetailViewController.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"
#include "tests/support/alert_answerer.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QGuiApplication>
#include <QUrlQuery>

namespace sharetest {
namespace {

const QString kDetails = QStringLiteral("/usershare/shareinfo");
const QString kFolder = QStringLiteral("/usershare/filelist");
const QString kList = QStringLiteral("/usershare/list");
const QString kShare = QStringLiteral("/usershare/share");

// Gives a null pointer when the value holds another type, so a missing entry fails the comparison.
AFFamilyShareItemPtr itemOf(const QVariant &value) { return value.value<AFFamilyShareItemPtr>(); }

// A folder of the user's own needs one details request and no listing: the page posts the row's
// item as soon as the details are in.
TEST_F(FamilySharePageTest, OwnFolderAsksForDetailsThenPostsItsNotification)
{
    const QString shareID = shareOwnFolder(QStringLiteral("我的相册"));
    open();
    page->tableViewDoubleClick(rowOf(QStringLiteral("我的相册")));
    settle();
    const auto requests = signedIn.requests(kDetails);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("share_id")), shareID);
    EXPECT_EQ(requestCount(kFolder), 0);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().name, OpenShareFolderNotification);
    // Compares pointers: the notification must carry the very item the list holds, not an equal
    // copy.
    EXPECT_EQ(itemOf(posted.first().userInfo.value(QStringLiteral("item"))), page->currentItems().at(rowOf(QStringLiteral("我的相册"))));
}

// The listing is fetched 30 entries at a time. With 45 files the first request has offset 0 and
// brings 30, the second has offset 30 and brings the remaining 15, and then the paging stops. The
// notification waits for both and carries the joined list.
TEST_F(FamilySharePageTest, AMembersFolderIsListedPageByPageThenPostedOnce)
{
    const QString shareID = shareMemberFolder(QStringLiteral("假期照片"), 45);
    open();
    // Kept from before the open, so that the checks below compare with the item that was
    // double-clicked.
    const AFFamilyShareItemPtr record = page->currentItems().at(rowOf(QStringLiteral("假期照片")));
    page->tableViewDoubleClick(rowOf(QStringLiteral("假期照片")));
    settle();
    const auto requests = signedIn.requests(kFolder);
    ASSERT_EQ(requests.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("share_id")), shareID);
        EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("cid")), record->shareFID());
        EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("offset")), QString::number(30 * i));
        EXPECT_EQ(requests.at(i).query.queryItemValue(QStringLiteral("limit")), QStringLiteral("30"));
    }
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().name, ShowOthersShareFolderNotification);
    const QVariantMap data = posted.first().userInfo.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("list")).toList().size(), 45);
    EXPECT_EQ(data.value(QStringLiteral("count")).toLongLong(), 45);
    EXPECT_EQ(data.value(QStringLiteral("cid")).toString(), record->shareFID());
    EXPECT_EQ(data.value(QStringLiteral("shareID")).toString(), shareID);
    EXPECT_EQ(posted.first().userInfo.value(QStringLiteral("folderName")).toString(), QStringLiteral("假期照片"));
    EXPECT_EQ(itemOf(posted.first().userInfo.value(QStringLiteral("shareItem"))), record);
}

// The item is built by hand because rows from the service come with their identifiers. With
// neither a share nor a folder identifier there is nothing to ask by, so the page alerts before
// sending.
TEST_F(FamilySharePageTest, AFolderWithoutIdentifiersAlertsAndSendsNothing)
{
    open();
    auto item = std::make_shared<AFFamilyShareItem>();
    item->setFileName(QStringLiteral("无名"));
    item->setFileType(QStringLiteral("folder"));
    tests::AlertAnswerer answerer;
    page->handleItemDoubleClick(item);
    settle();
    // The answerer records an alert as its title and its text, joined by "|".
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("打开失败|缺少必要的共享信息")});
    EXPECT_EQ(requestCount(kDetails), 0);
    EXPECT_TRUE(posted.isEmpty());
    // With only its folder identifier it asks by "file_id".
    item->setShareFID(QStringLiteral("4242"));
    page->handleItemDoubleClick(item);
    settle();
    // One request in all, since the first attempt sent none.
    ASSERT_EQ(requestCount(kDetails), 1);
    EXPECT_EQ(signedIn.requests(kDetails).first().query.queryItemValue(QStringLiteral("file_id")), QStringLiteral("4242"));
}

// Makes the replies arrive in the wrong order: the first folder's details are held for 300 ms
// while the second folder opens completely. The late reply must then be dropped, or a second
// notification would replace what the user asked for last.
TEST_F(FamilySharePageTest, OnlyTheLaterOfTwoOpensActs)
{
    shareMemberFolder(QStringLiteral("第一个"), 2);
    shareMemberFolder(QStringLiteral("第二个"), 3);
    open();
    family->delayNextReply(kDetails, std::chrono::milliseconds(300));
    page->tableViewDoubleClick(rowOf(QStringLiteral("第一个")));
    // Lets the first request reach the service, so that it is the one that takes the delay and not
    // the second folder's.
    tests::spinFor(std::chrono::milliseconds(50));
    page->tableViewDoubleClick(rowOf(QStringLiteral("第二个")));
    settle();
    // Longer than the 300 ms delay, so the late reply has had its chance to do harm before the
    // count is checked.
    tests::spinFor(std::chrono::milliseconds(350));
    settle();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().userInfo.value(QStringLiteral("folderName")).toString(), QStringLiteral("第二个"));
    // The folders differ in size, 2 files against 3, so the length shows which listing was posted.
    EXPECT_EQ(posted.first().userInfo.value(QStringLiteral("data")).toMap().value(QStringLiteral("list")).toList().size(), 3);
}

// The page is destroyed while its details request waits for the 200 ms delay. The reply then
// arrives without a page: it must neither post nor go on to the folder listing.
TEST_F(FamilySharePageTest, ARepliedOpenForAPageThatWentAwayDoesNothing)
{
    shareMemberFolder(QStringLiteral("家庭视频"), 2);
    open();
    family->delayNextReply(kDetails, std::chrono::milliseconds(200));
    page->tableViewDoubleClick(rowOf(QStringLiteral("家庭视频")));
    page.reset();
    // Runs past the delay, so the reply comes in after the page is gone.
    tests::spinFor(std::chrono::milliseconds(250));
    settle();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(requestCount(kFolder), 0);
}

// One file for each way of opening: video goes to the file opener, audio and images go out as
// notifications, and other types show an information alert. The upper-case "MKV" checks that case
// does not matter when the type is chosen.
TEST_F(FamilySharePageTest, FilesOpenByTheirExtension)
{
    shareMemberFile(QStringLiteral("movie.MKV"), 8192);
    shareMemberFile(QStringLiteral("song.opus"), 4096);
    shareMemberFile(QStringLiteral("pic.webp"));
    shareMemberFile(QStringLiteral("notes.txt"), 1536);
    open();
    tests::AlertAnswerer answerer;

    // A video plays at once, fetched through the member's share.
    QList<AFFileNodePtr> opened;
    // Stands in for the player and records the file it is given. The check follows the double
    // click without a settle, so the video has to open within that call.
    page->setFileOpener([&opened](const AFFileNodePtr &file) { opened << file; });
    page->tableViewDoubleClick(rowOf(QStringLiteral("movie.MKV")));
    EXPECT_TRUE(posted.isEmpty());
    ASSERT_EQ(opened.size(), 1);
    const AFFamilyShareItemPtr movie = page->currentItems().at(rowOf(QStringLiteral("movie.MKV")));
    EXPECT_EQ(opened.first()->fileName(), QStringLiteral("movie.MKV"));
    EXPECT_EQ(opened.first()->fileSize(), 8192);
    EXPECT_EQ(opened.first()->fileID(), movie->shareFID());
    EXPECT_EQ(opened.first()->pickCode(), movie->pickCode());
    EXPECT_FALSE(opened.first()->pickCode().isEmpty());
    // The extension is given in lower case although the name keeps its "MKV".
    EXPECT_EQ(opened.first()->fileExtension(), QStringLiteral("mkv"));
    EXPECT_EQ(opened.first()->shareID(), movie->shareID());
    EXPECT_FALSE(opened.first()->shareID().isEmpty());
    // Together with the share identifier this marks the file as reached through another member's
    // share and not the user's own drive.
    EXPECT_TRUE(opened.first()->isOthersShare());

    page->tableViewDoubleClick(rowOf(QStringLiteral("song.opus")));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.last().name, SwitchToListenDetailNotification);
    // The controller travels as a shared pointer to QObject, so the value has to be read as
    // exactly that type. The cast below gives null if the pointer is empty or of another class.
    const auto controller = posted.last().userInfo.value(QStringLiteral("controller")).value<std::shared_ptr<QObject>>();
    auto *listen = qobject_cast<AFListenDetailViewController *>(controller.get());
    ASSERT_NE(listen, nullptr);
    EXPECT_EQ(listen->audioInfo().value(QStringLiteral("fileName")).toString(), QStringLiteral("song.opus"));
    EXPECT_EQ(listen->audioInfo().value(QStringLiteral("fileSize")).toLongLong(), 4096);
    EXPECT_EQ(itemOf(posted.last().userInfo.value(QStringLiteral("item")))->fileName(), QStringLiteral("song.opus"));

    page->tableViewDoubleClick(rowOf(QStringLiteral("pic.webp")));
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.last().name, PreviewShareImageNotification);
    EXPECT_EQ(itemOf(posted.last().userInfo.value(QStringLiteral("item")))->fileName(), QStringLiteral("pic.webp"));

    page->tableViewDoubleClick(rowOf(QStringLiteral("notes.txt")));
    settle();
    EXPECT_EQ(posted.size(), 2);
    ASSERT_EQ(answerer.shown.size(), 1);
    // Formatted in local time, like the text it is compared with, so the expected string does not
    // depend on the machine's time zone.
    const QString joined = QDateTime::fromSecsSinceEpoch(kJoinTime + 120).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // 1536 bytes divided by 1024 give the "1.50 KB".
    EXPECT_EQ(answerer.shown.first(), QStringLiteral("notes.txt|文件类型: txt\n文件大小: 1.50 KB\n创建人: 小明\n加入时间: ") + joined);
    // Holds for all four files: unlike folders, they open from the row's own data.
    EXPECT_EQ(requestCount(kDetails), 0);

    // A row outside the list opens nothing.
    page->tableViewDoubleClick(page->currentItems().size());
    page->tableViewDoubleClick(-1);
    EXPECT_EQ(posted.size(), 2);
}

// Breaks the open at both of its steps. A refusal shows the service's error text, or the general
// text when it gives none, and details without data have a text of their own. A body that is not
// JSON shows no alert at all. The page stays in use from case to case, so a failed open must also
// leave it able to open again.
TEST_F(FamilySharePageTest, FailedOpensShowTheirAlertAndPostNothing)
{
    shareMemberFolder(QStringLiteral("家庭视频"), 2);
    open();
    struct Case {
        const char *name;
        QString path;
        QByteArray body;
        QString alert; // empty: none
    };
    const QList<Case> cases = {
        {"details refused", kDetails, R"({"state": false, "error": "共享已取消"})", "打开失败|共享已取消"},
        {"details refused silently", kDetails, R"({"state": false})", "打开失败|打开失败"},
        {"details without data", kDetails, R"({"state": true})", "打开失败|未获取到共享详情"},
        {"details not JSON", kDetails, "busy", ""},
        {"folder refused", kFolder, R"({"state": false, "error": "目录不存在"})", "打开失败|目录不存在"},
        {"folder not JSON", kFolder, "<html>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::ScriptedReply reply;
        reply.body = c.body;
        // In the folder cases the details request is answered normally, so the failure comes at
        // the second step.
        signedIn.tree->script(c.path, reply);
        tests::AlertAnswerer answerer;
        page->tableViewDoubleClick(rowOf(QStringLiteral("家庭视频")));
        settle();
        // The alert may appear a little after the network is idle, so it is waited for. The silent
        // cases have nothing to wait for and rely on the settle above.
        if (!c.alert.isEmpty()) {
            EXPECT_TRUE(tests::spinUntil([&answerer] { return !answerer.shown.isEmpty(); }));
        }
        EXPECT_EQ(answerer.shown, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        EXPECT_TRUE(posted.isEmpty());
        // A failed open leaves the list as it was, which the next case needs to find its row.
        EXPECT_EQ(page->currentItems().size(), 1);
    }
}

TEST_F(FamilySharePageTest, CopyPutsOnlyTheSelectedNameOnTheClipboard)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    shareMemberFile(QStringLiteral("菜谱.pdf"));
    open();
    // A known text, so that a copy without a selection can be seen to leave the clipboard alone
    // instead of emptying it.
    QGuiApplication::clipboard()->setText(QStringLiteral("之前"));
    page->copyMenuItemClicked();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("之前"));
    select(QStringLiteral("菜谱.pdf"));
    page->copyMenuItemClicked();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("菜谱.pdf"));
    // Separators are written as "-", so the comparison covers the grouping and order of the menu
    // as well as its titles.
    const QStringList items = [this] {
        QStringList names;
        for (QAction *action : page->tableMenu()->actions())
            names << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return names;
    }();
    EXPECT_EQ(items, (QStringList{"复制", "复制到...", "-", "设置共享", "取消共享"}));
}

TEST_F(FamilySharePageTest, CopyToAndSetShareAskButSendNothing)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    open();
    select(QStringLiteral("我的相册"));
    // Drops the requests made by loading the page, so the final check sees just what the two menu
    // items send.
    signedIn.service.clearRequests();
    QString message;
    // Takes the place of the panel on screen and answers it at once. Finishing with OK and a
    // folder matters: cancelling would not show that a chosen destination still sends nothing.
    platform::ui::open_panel_seam::setPresenter([&message](platform::ui::OpenPanel *panel) {
        message = panel->options().message;
        EXPECT_TRUE(panel->options().canChooseDirectories);
        EXPECT_FALSE(panel->options().canChooseFiles);
        panel->finish(platform::ui::ModalResponseOK, {QUrl::fromLocalFile(QStringLiteral("/tmp"))});
    });
    page->copyToMenuItemClicked();
    // Removed right away because the presenter refers to a local variable of this test and would
    // otherwise outlive it.
    platform::ui::open_panel_seam::setPresenter({});
    EXPECT_EQ(message, QStringLiteral("选择要复制 \"我的相册\" 到的位置"));

    tests::AlertAnswerer answerer(QStringLiteral("确定"));
    page->setShareMenuItemClicked();
    ASSERT_TRUE(tests::spinUntil([&answerer] { return !answerer.shown.isEmpty(); }));
    settle();
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("设置共享|为 \"我的相册\" 设置共享选项")});
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
}

// Follows the three ways through the confirmation. Keeping the share sends nothing. Confirming for
// another member's share brings a second alert, still without a request, so ownership is checked
// before sending. Confirming for one's own share sends one request to end it and one to load the
// list again.
TEST_F(FamilySharePageTest, CancelShareEndsOnlyOnesOwnShare)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    shareOwnFolder(QStringLiteral("旧文件"));
    shareMemberFolder(QStringLiteral("家庭视频"), 1);
    open();
    // With the whole list loaded, a list request counted below is the reload and not the fetching
    // of a further page.
    ASSERT_FALSE(page->hasMore());
    struct Case {
        const char *name;
        QString row, button;
        QStringList alerts;
        qsizetype ends, lists;
    };
    const QList<Case> cases = {
        {"kept", "我的相册", "保留", {"取消共享|确定要取消 \"我的相册\" 的共享吗？"}, 0, 0},
        {"another member's", "家庭视频", "取消共享",
         {"取消共享|确定要取消 \"家庭视频\" 的共享吗？", "取消共享失败|只能取消自己共享的文件夹"}, 0, 0},
        {"ended", "旧文件", "取消共享", {"取消共享|确定要取消 \"旧文件\" 的共享吗？"}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the request counts belong to this case alone.
        signedIn.service.clearRequests();
        select(c.row);
        tests::AlertAnswerer answerer(c.button);
        page->cancelShareMenuItemClicked();
        // Waits for the expected number of alerts, two in the case of another member's share,
        // because the second follows the answer to the first.
        ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() >= c.alerts.size(); }));
        settle();
        // Gives late work time to show: a reload that starts after a pause, or an alert or request
        // that should not come. The exact counts below would otherwise be checked too early.
        tests::spinFor(std::chrono::milliseconds(600));
        settle();
        EXPECT_EQ(answerer.shown, c.alerts);
        EXPECT_EQ(requestCount(kShare), c.ends);
        EXPECT_EQ(requestCount(kList), c.lists);
    }
    const auto end = signedIn.requests(kShare);
    // The ended share has left the list; the others stay.
    EXPECT_EQ(rowOf(QStringLiteral("旧文件")), -1);
    EXPECT_GE(rowOf(QStringLiteral("我的相册")), 0);
    EXPECT_GE(rowOf(QStringLiteral("家庭视频")), 0);
}

// The user confirms, but the service refuses to end the share. Its error text is shown and the row
// stays, since the share still exists.
TEST_F(FamilySharePageTest, ARefusedEndShowsItsError)
{
    shareOwnFolder(QStringLiteral("我的相册"));
    open();
    select(QStringLiteral("我的相册"));
    standin::ScriptedReply refusal;
    refusal.body = R"({"state": false, "errno": 20021, "error": "文件夹未共享"})";
    signedIn.tree->script(kShare, refusal);
    tests::AlertAnswerer answerer(QStringLiteral("取消共享"));
    page->cancelShareMenuItemClicked();
    // The first alert is the confirmation and the second is the failure, so the text is read from
    // the last one.
    ASSERT_TRUE(tests::spinUntil([&] { return answerer.shown.size() >= 2; }));
    settle();
    EXPECT_EQ(answerer.shown.last(), QStringLiteral("取消共享失败|文件夹未共享"));
    // A refused request is not sent again.
    EXPECT_EQ(requestCount(kShare), 1);
    EXPECT_GE(rowOf(QStringLiteral("我的相册")), 0);
}

} // namespace
} // namespace sharetest
