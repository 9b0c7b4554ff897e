// The shared-folder list against the stand-in: sub-folders and refresh for one's own share and a
// member's, paging, the latest request deciding, failures leaving the list as it was, files to the
// opener, the row menu, the way back, and the cells.
#include "tests/share_windows/family_share_page_fixture.h"

#include "share/AFShareFileListRules.h"
#include "share/windows/AFShareFileListViewController.h"

#include "platform/ui/table_view.h"
#include "tests/support/family_share_record.h"
#include "tests/support/screenshot.h"
#include "tools/standin/remote_tree.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QUrlQuery>

namespace sharetest {
namespace {

const QString kListFolder = QStringLiteral("/usershare/filelist");
const QString kOwnTop = QStringLiteral("/share/shareinfo");
const QString kDrive = QStringLiteral("/files");

// Googletest builds a new fixture object for each TEST_F, so the list and the opened files start
// empty in every test. Inside a test that loops over cases they carry over, and the loop has to
// replace or clear them.
class ShareFileListTest : public FamilySharePageTest {
public:
    void TearDown() override
    {
        // Work still under way finishes while the controller exists. The controller then goes
        // before the base fixture's teardown, so it never outlives what that fixture set up for
        // it.
        settle();
        list.reset();
        FamilySharePageTest::TearDown();
    }

    // A folder `name` with two files and two sub-folders: "第一天" (3 files) and "第二天" (2 files);
    // in the member's drive or the user's own. Its share record, as the family share page has it.
    AFFamilyShareItemPtr sharedFolder(bool member, const QString &name)
    {
        // The drive chosen here and the owner's number given to shareItem below must agree: 2002
        // goes with memberDrive, 1001 with the signed-in user's own tree.
        standin::RemoteTree &drive = member ? *memberDrive : *signedIn.tree;
        const QString folder = drive.addFolder(QStringLiteral("0"), name);
        drive.addFile(folder, QStringLiteral("top1.jpg"), 100);
        drive.addFile(folder, QStringLiteral("top2.mp4"), 200);
        const QString day1 = drive.addFolder(folder, QStringLiteral("第一天"));
        // The two sub-folders differ in both names and counts, a0 to a2 against b0 and b1, so the
        // rows alone show which folder's reply filled the list.
        for (int i = 0; i < 3; ++i)
            drive.addFile(day1, QStringLiteral("a%1.jpg").arg(i), 10);
        const QString day2 = drive.addFolder(folder, QStringLiteral("第二天"));
        for (int i = 0; i < 2; ++i)
            drive.addFile(day2, QStringLiteral("b%1.jpg").arg(i), 10);
        const QString shareID = family->shareItem(member ? QStringLiteral("2002") : QStringLiteral("1001"), folder, kJoinTime);
        return tests::sharedFolderRecord(shareID, folder, name, member);
    }

    void makeList(const AFFamilyShareItemPtr &item, const QList<AFFileNodePtr> &nodes = {})
    {
        // The new controller is built before the old one is destroyed, so a loop can call makeList
        // again for its next case. Nodes may be passed in to fill the table without a request.
        list = std::make_unique<AFShareFileListViewController>(item, nodes);
        // The opener only records the file, which keeps real viewers and players out of the tests.
        // It captures the fixture, so the list must not outlive it.
        list->setFileOpener([this](const AFFileNodePtr &file) { opened << file; });
        list->view()->resize(900, 600);
        // Showing the view and running the event loop once gives the table its size before a test
        // looks for cells.
        list->view()->show();
        QApplication::processEvents();
    }

    // Rows from a reply's text, for a list made without requests.
    static QList<AFFileNodePtr> rowsOf(const char *reply, const AFFamilyShareItem &share)
    {
        // Text that isn't JSON turns into an empty object, and a reply the parser refuses turns
        // into an empty list. A mistake in a test's text therefore shows up as missing rows, so
        // check the count before indexing.
        return AFShareFileListRules::parseFileList(QJsonDocument::fromJson(QByteArray(reply)).object(), share).value_or(QList<AFFileNodePtr>());
    }

    // Reads the controller's nodes, not the table. A table that was not reloaded would go
    // unnoticed here, which is why tests also compare numberOfRows.
    QStringList rowNames() const
    {
        QStringList names;
        for (const AFFileNodePtr &node : list->fileNodes())
            names << node->fileName();
        return names;
    }

    // Gives -1 for a name that isn't listed. QList::at must not be called with that, while
    // tableViewDoubleClick is expected to ignore it.
    qint64 rowOf(const QString &name) const { return rowNames().indexOf(name); }

    QString shownTitle() const
    {
        // Found by object name. A missing label reads as an empty title, so the comparison fails
        // without dereferencing null.
        auto *label = list->view()->findChild<QLabel *>(QStringLiteral("shareFileListTitle"));
        return label ? label->text() : QString();
    }

    platform::ui::TableView *table() const
    {
        return list->view()->findChild<platform::ui::TableView *>(QStringLiteral("shareFileListTable"));
    }

    // Gives the widget the table shows for a row and column, or null without a table. Scrolling
    // and event handling come before the lookup, so the result doesn't depend on the row being in
    // sight already.
    QWidget *cell(qint64 row, const QString &column) const
    {
        platform::ui::TableView *view = table();
        if (!view)
            return nullptr;
        view->scrollTo(view->model()->index(int(row), 0));
        QApplication::processEvents();
        return view->cellView(row, column);
    }

    QString cellText(qint64 row, const QString &column) const
    {
        QWidget *view = cell(row, column);
        QLabel *text = view ? view->findChild<QLabel *>(QStringLiteral("cellText")) : nullptr;
        // The marker keeps a missing cell apart from a cell whose text is empty.
        return text ? text->text() : QStringLiteral("<no cell>");
    }

    QUrlQuery lastQuery(const QString &path) const
    {
        const auto requests = signedIn.requests(path);
        // Without a recorded request the query is empty and each of its items reads as an empty
        // string, so a comparison with a real value fails.
        return requests.isEmpty() ? QUrlQuery() : requests.last().query;
    }

    std::unique_ptr<AFShareFileListViewController> list;
    // Files in the order the opener received them. makeList doesn't clear this.
    QList<AFFileNodePtr> opened;
};

TEST_F(ShareFileListTest, SubFoldersAndRefreshAskTheirShareAndShowItsTitle)
{
    struct Case {
        bool member;
        QString topPath;    // where the share's top level is asked
        QString folderPath; // where a folder inside it is asked
    };
    // A member's share is asked at one path for both levels, by share_id and cid. One's own share
    // is asked by share_code at the top and as a plain drive folder below it. For the member,
    // lastQuery tells the two levels apart only by being called right after each step.
    for (const Case &c : QList<Case>{{true, kListFolder, kListFolder}, {false, kOwnTop, kDrive}}) {
        SCOPED_TRACE(c.member ? "member's share" : "own share");
        // Each pass starts with no recorded requests, so the emptiness check after makeList
        // concerns this pass alone.
        signedIn.service.clearRequests();
        const AFFamilyShareItemPtr item = sharedFolder(c.member, c.member ? QStringLiteral("小明的相册") : QStringLiteral("我的相册"));
        makeList(item);
        EXPECT_TRUE(signedIn.service.requests().isEmpty()); // made without a request
        EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: %1").arg(item->fileName()));

        list->refreshData();
        settle();
        const QStringList shown = rowNames();
        // Compared as a set because the order of files and folders at the top level isn't under
        // test here. The sub-folder's rows below are compared in order.
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()),
                  (QSet<QString>{QStringLiteral("top1.jpg"), QStringLiteral("top2.mp4"), QStringLiteral("第一天"), QStringLiteral("第二天")}));
        const QUrlQuery top = lastQuery(c.topPath);
        if (c.member) {
            EXPECT_EQ(top.queryItemValue(QStringLiteral("share_id")), item->shareID());
            EXPECT_EQ(top.queryItemValue(QStringLiteral("cid")), item->shareFID());
        } else {
            EXPECT_EQ(top.queryItemValue(QStringLiteral("share_code")), item->shareID());
        }
        EXPECT_EQ(top.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));

        const AFFileNodePtr day1 = list->fileNodes().at(rowOf(QStringLiteral("第一天")));
        // A query item that is absent also reads as empty, so with an empty ID the later check of
        // cid would pass without proving anything.
        ASSERT_FALSE(day1->fileID().isEmpty());
        list->tableViewDoubleClick(rowOf(QStringLiteral("第一天")));
        settle();
        EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("a0.jpg"), QStringLiteral("a1.jpg"), QStringLiteral("a2.jpg")}));
        EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: %1 / 第一天").arg(item->fileName()));
        const QUrlQuery inner = lastQuery(c.folderPath);
        // The folder's own ID goes out, not the share's, and paging starts again from 0.
        EXPECT_EQ(inner.queryItemValue(QStringLiteral("cid")), day1->fileID());
        EXPECT_EQ(inner.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
        EXPECT_EQ(inner.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
        if (c.member) {
            EXPECT_EQ(inner.queryItemValue(QStringLiteral("share_id")), item->shareID());
        }

        // Refresh in a sub-folder: the share's top level, under the share's own title.
        const qsizetype topRequests = signedIn.requests(c.topPath).size();
        list->refreshData();
        settle();
        // Counted as a difference, since a member's sub-folder request went to the same path as
        // the top level and is already in the total.
        EXPECT_EQ(signedIn.requests(c.topPath).size(), topRequests + 1);
        EXPECT_EQ(rowNames().size(), 4);
        EXPECT_TRUE(rowNames().contains(QStringLiteral("第二天")));
        EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: %1").arg(item->fileName()));
        EXPECT_EQ(table()->numberOfRows(), 4);
    }
}

TEST_F(ShareFileListTest, AFolderOfMoreThanAPageIsListedWhole)
{
    const QString folder = memberDrive->addFolder(QStringLiteral("0"), QStringLiteral("大相册"));
    // Zero-padded numbers give 150 distinct names, p000.jpg to p149.jpg.
    for (int i = 0; i < 150; ++i)
        memberDrive->addFile(folder, QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 10);
    const auto item = tests::sharedFolderRecord(family->shareItem(QStringLiteral("2002"), folder, kJoinTime), folder,
                                                QStringLiteral("大相册"), true);
    makeList(item);
    list->refreshData();
    settle();
    const auto requests = signedIn.requests(kListFolder);
    // At 100 rows a page, 150 files take two requests: offset 0 brings the first 100 and offset
    // 100 the remaining 50. The exact count also rules out a needless third request, and it has to
    // hold before at(1) is used.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    EXPECT_EQ(requests.at(1).query.queryItemValue(QStringLiteral("offset")), QStringLiteral("100"));
    const QStringList shown = rowNames();
    EXPECT_EQ(shown.size(), 150);
    // Fetching the same page twice could still add up to the right number of rows; counting
    // distinct names catches that.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 150);
    EXPECT_EQ(table()->numberOfRows(), 150);
}

TEST_F(ShareFileListTest, OnlyTheLatestOpenDecidesTheRows)
{
    const AFFamilyShareItemPtr item = sharedFolder(true, QStringLiteral("相册"));
    makeList(item);
    list->refreshData();
    settle();
    // Both nodes are taken now, because opening a folder replaces the rows they are looked up in.
    const AFFileNodePtr day1 = list->fileNodes().at(rowOf(QStringLiteral("第一天")));
    const AFFileNodePtr day2 = list->fileNodes().at(rowOf(QStringLiteral("第二天")));
    // The first open's reply comes after the second's.
    family->delayNextReply(kListFolder, std::chrono::milliseconds(300));
    // No settle between the two calls, so both requests are under way together. The delayed reply
    // belongs to the first one, for day1.
    list->openSubFolder(day1);
    list->openSubFolder(day2);
    settle();
    // The two b files must stand even after the delayed reply for day1 has come in. If that reply
    // were applied late, the three a files would be here instead.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("b0.jpg"), QStringLiteral("b1.jpg")}));
    EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: 相册 / 第二天"));
}

TEST_F(ShareFileListTest, FailedAndOddRepliesLeaveRowsAndTitle)
{
    const AFFamilyShareItemPtr item = sharedFolder(true, QStringLiteral("相册"));
    makeList(item);
    list->refreshData();
    settle();
    // Taken once for all cases: no failure may change the rows, so each case starts from the same
    // top level as the one before.
    const QStringList before = rowNames();
    const AFFileNodePtr day1 = list->fileNodes().at(rowOf(QStringLiteral("第一天")));
    struct Case {
        const char *label;
        int status;
        QByteArray body;
    };
    // The cases cover a body that can't be parsed, a refusal, a success whose data is missing or
    // of the wrong type, and an error status. All of them must end the same way, without touching
    // the list.
    for (const Case &c : QList<Case>{{"not JSON", 200, "<html>gateway</html>"},
                                     {"refused", 200, R"({"state": false, "error": "共享已取消"})"},
                                     {"data a number", 200, R"({"state": true, "data": 5})"},
                                     {"data a string", 200, R"({"state": true, "data": "x"})"},
                                     {"no data", 200, R"({"state": true})"},
                                     {"server error", 500, "oops"}}) {
        SCOPED_TRACE(c.label);
        standin::ScriptedReply reply;
        reply.status = c.status;
        reply.body = c.body;
        signedIn.tree->script(kListFolder, reply);
        list->openSubFolder(day1);
        settle();
        EXPECT_EQ(rowNames(), before);
        // The title still names only the share. Setting it when the folder is opened, before the
        // reply is accepted, would leave "/ 第一天" here.
        EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: 相册"));
        EXPECT_EQ(table()->numberOfRows(), before.size());
    }
    // An empty list is a list: the table empties under the folder's title.
    standin::ScriptedReply empty;
    // Differs from the "no data" case above only in that a list is present. This is where a valid
    // empty folder parts from a bad reply. It runs last because it does replace the rows.
    empty.body = R"({"state": true, "data": {"file_list": []}})";
    signedIn.tree->script(kListFolder, empty);
    list->openSubFolder(day1);
    settle();
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(shownTitle(), QStringLiteral("共享文件夹: 相册 / 第一天"));
    EXPECT_EQ(table()->numberOfRows(), 0);
}

TEST_F(ShareFileListTest, FilesGoToTheOpenerWithAMembersShare)
{
    struct Case {
        bool member;
    };
    for (const Case &c : QList<Case>{{true}, {false}}) {
        SCOPED_TRACE(c.member ? "member's share" : "own share");
        // The opener's record outlives the list of the previous pass, and the count below has to
        // be exactly this pass's two files.
        opened.clear();
        const AFFamilyShareItemPtr item = sharedFolder(c.member, QStringLiteral("视频%1").arg(int(c.member)));
        makeList(item);
        list->refreshData();
        settle();
        list->tableViewDoubleClick(rowOf(QStringLiteral("top2.mp4")));
        list->tableViewDoubleClick(rowOf(QStringLiteral("top1.jpg")));
        // Rows -1 and 4 lie just outside the four rows, 0 to 3. Both double-clicks must do
        // nothing, which the count of two confirms.
        list->tableViewDoubleClick(-1);
        list->tableViewDoubleClick(rowNames().size());
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened.at(0)->fileName(), QStringLiteral("top2.mp4"));
        // The kind comes from the file name: 3 for the mp4, 2 for the jpg.
        EXPECT_EQ(opened.at(0)->fileType(), 3);
        EXPECT_EQ(opened.at(1)->fileType(), 2);
        for (const AFFileNodePtr &file : opened) {
            // A file from a member's share carries the mark and the share's ID on to the opener.
            // One's own file carries neither, even though it was reached through a share.
            EXPECT_EQ(file->isOthersShare(), c.member);
            EXPECT_EQ(file->shareID(), c.member ? item->shareID() : QString());
        }
    }
}

TEST_F(ShareFileListTest, TheRowMenuFollowsTheKindAndItsItemsAct)
{
    const AFFamilyShareItemPtr item = sharedFolder(true, QStringLiteral("相册"));
    // An fc of "0" makes the row a folder with a cid; "1" makes it a file with a fid. There is one
    // row for each kind of first menu item, so the row numbers in the cases below follow this
    // order.
    const QList<AFFileNodePtr> rows = rowsOf(R"({"data": [
        {"n": "子目录", "fc": "0", "cid": "sub-1"},
        {"n": "a.jpg", "fc": "1", "fid": "1"}, {"n": "b.mp4", "fc": "1", "fid": "2"},
        {"n": "c.mp3", "fc": "1", "fid": "3"}, {"n": "d.pdf", "fc": "1", "fid": "4"},
        {"n": "e.nfo", "fc": "1", "fid": "5"}, {"n": "f.exe", "fc": "1", "fid": "6"}]})",
                                             *item);
    ASSERT_EQ(rows.size(), 7);
    makeList(item, rows);
    struct Case {
        qint64 row;
        QString first;
        QString last;
    };
    // For the pdf and the nfo the expected item follows the node's own isSupportedPreview. The
    // test fixes that the menu agrees with the node, not which formats can be previewed.
    for (const Case &c : QList<Case>{{0, "menuOpenFolder", "menuCopyShareLink"},
                                     {1, "menuViewImage", "menuCopyShareLink"},
                                     {2, "menuPlayVideo", "menuCopyShareLink"},
                                     {3, "menuPlayAudio", "menuCopyShareLink"},
                                     {4, rows.at(4)->isSupportedPreview() ? "menuPreviewDocument" : "menuOpenDocument", "menuCopyShareLink"},
                                     {5, rows.at(5)->isSupportedPreview() ? "menuPreviewDocument" : "menuOpenDocument", "menuCopyShareLink"},
                                     {6, "menuOpenFile", "menuCopyShareLink"}}) {
        SCOPED_TRACE(c.row);
        QMenu *menu = list->menuNeedsUpdate(c.row);
        ASSERT_NE(menu, nullptr);
        const QList<QAction *> actions = menu->actions();
        // Five entries for every kind: the opening item, a separator, the download item, and at
        // the end the share link. Only the first item and the folder or file form of the download
        // vary.
        ASSERT_EQ(actions.size(), 5);
        EXPECT_EQ(actions.first()->objectName(), c.first);
        EXPECT_TRUE(actions.at(1)->isSeparator());
        EXPECT_EQ(actions.at(2)->objectName(), c.row == 0 ? QStringLiteral("menuDownloadFolder") : QStringLiteral("menuDownloadFile"));
        EXPECT_EQ(actions.last()->objectName(), c.last);
    }
    // A row outside the list gets a menu without actions, not null, so callers may dereference the
    // result.
    EXPECT_TRUE(list->menuNeedsUpdate(-1)->actions().isEmpty());
    EXPECT_TRUE(list->menuNeedsUpdate(rows.size())->actions().isEmpty());

    // Download and the share link only log.
    signedIn.service.clearRequests();
    for (QAction *action : list->menuNeedsUpdate(1)->actions())
        if (action->objectName() == QLatin1String("menuDownloadFile") || action->objectName() == QLatin1String("menuCopyShareLink"))
            action->trigger();
    settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
    EXPECT_EQ(rowNames().size(), 7);

    // The first item of a video plays it; of a folder opens it.
    list->menuNeedsUpdate(2)->actions().first()->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first()->fileName(), QStringLiteral("b.mp4"));
    // The folder comes last because opening it may replace the rows the steps above rely on. It
    // exists only in the text above, so the request's cid is checked and not the rows that come
    // back.
    list->menuNeedsUpdate(0)->actions().first()->trigger();
    settle();
    ASSERT_EQ(signedIn.requests(kListFolder).size(), 1);
    EXPECT_EQ(signedIn.requests(kListFolder).first().query.queryItemValue(QStringLiteral("cid")), QStringLiteral("sub-1"));
}

TEST_F(ShareFileListTest, BackOnlyPostsItsNotification)
{
    const AFFamilyShareItemPtr item = sharedFolder(true, QStringLiteral("相册"));
    // Here fc is a number, not a string as in the other replies, and the row must still be read.
    makeList(item, rowsOf(R"({"data": [{"n": "a.jpg", "fc": 1}]})", *item));
    QList<platform::Notification> backs;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        BackToFamilyShareListNotification, nullptr, nullptr, [&backs](const platform::Notification &n) { backs << n; });
    signedIn.service.clearRequests();
    auto *back = list->view()->findChild<QPushButton *>(QStringLiteral("shareFileListBackButton"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("返回"));
    back->click();
    settle();
    // The observer writes to a local list by reference, so it is removed before the ASSERT below,
    // which can leave the function early.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(backs.size(), 1);
    // The notification carries no object and no userInfo; a receiver learns only that the user
    // wants to go back.
    EXPECT_EQ(backs.first().object, nullptr);
    EXPECT_TRUE(backs.first().userInfo.isEmpty());
    EXPECT_TRUE(signedIn.service.requests().isEmpty());
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("a.jpg")});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ShareFileListTest, CellsShowIconTypeSizeAndDate)
{
    const AFFamilyShareItemPtr item = sharedFolder(true, QStringLiteral("家庭相册"));
    // Only photo.HEIC has a time, so only its date cell may show one. Its upper-case extension
    // must still count as a picture, and Makefile has no extension at all.
    const QList<AFFileNodePtr> rows = rowsOf(R"({"data": [
        {"n": "我的音乐", "fc": "0", "cid": "m1"},
        {"n": "Holiday Photos", "fc": "0", "cid": "m2"},
        {"n": "Music and Video", "fc": "0", "cid": "m3"},
        {"n": "photo.HEIC", "fc": "1", "fid": "1", "s": 2048, "te": "1700000000"},
        {"n": "readme.nfo", "fc": "1", "fid": "2", "s": 10},
        {"n": "setup.exe", "fc": "1", "fid": "3", "s": 1048576},
        {"n": "Makefile", "fc": "1", "fid": "4", "s": 1},
        {"n": "clip.avi", "fc": "1", "fid": "5", "s": 100},
        {"n": "tune.wav", "fc": "1", "fid": "6", "s": 100}]})",
                                             *item);
    makeList(item, rows);
    auto *title = list->view()->findChild<QLabel *>(QStringLiteral("shareFileListTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("共享文件夹: 家庭相册"));
    struct Case {
        qint64 row;
        QString icon;
        QString type;
        bool folder;
        bool dated;
    };
    // Folder icons follow words in the name, Chinese or English. "Music and Video" shows that
    // music wins when the name also holds another such word. File icons are compared with the
    // node's own answer. An extension of no known kind is shown in capitals as the type, EXE, and
    // a name without one is plain 文件.
    for (const Case &c : QList<Case>{{0, "folder_music", "文件夹", true, false},
                                     {1, "folder_img", "文件夹", true, false},
                                     {2, "folder_music", "文件夹", true, false},
                                     {3, rows.at(3)->iconName(), "图片", false, true},
                                     {4, rows.at(4)->iconName(), "文档", false, false},
                                     {5, rows.at(5)->iconName(), "EXE", false, false},
                                     {6, rows.at(6)->iconName(), "文件", false, false},
                                     // No bundle picture for these kinds: the kind's symbol stands in.
                                     {7, rows.at(7)->iconName(), "视频", false, false},
                                     {8, rows.at(8)->iconName(), "音频", false, false}}) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(cellText(c.row, QStringLiteral("name")), rows.at(c.row)->fileName());
        QWidget *name = cell(c.row, QStringLiteral("name"));
        QLabel *icon = name ? name->findChild<QLabel *>(QStringLiteral("cellIcon")) : nullptr;
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->property("iconName").toString(), c.icon);
        EXPECT_FALSE(icon->pixmap().isNull());
        EXPECT_EQ(cellText(c.row, QStringLiteral("type")), c.type);
        // Compares two truth values: a folder must show "--" as its size and a file must not.
        EXPECT_EQ(cellText(c.row, QStringLiteral("size")) == QLatin1String("--"), c.folder);
        if (!c.folder) {
            EXPECT_EQ(cellText(c.row, QStringLiteral("size")), rows.at(c.row)->formattedFileSize());
        }
        EXPECT_EQ(cellText(c.row, QStringLiteral("date")) != QLatin1String("--"), c.dated);
    }
    EXPECT_EQ(table()->columns().size(), 4);
    EXPECT_EQ(table()->columns().first().title, QStringLiteral("文件名"));
    // The new size takes effect in the layout only after events are handled, so that happens
    // before the picture is taken.
    list->view()->resize(1000, 640);
    QApplication::processEvents();
    tests::screenshot(list->view(), QStringLiteral("share_file_list"));
}

} // namespace
} // namespace sharetest
