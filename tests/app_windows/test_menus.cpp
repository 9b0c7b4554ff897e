/*
 * Opens the application's menus as a user would and compares their titles, order, enabled states
 * and effects with fixed expectations. Tests of the bar call setupApplicationMenu() first, then
 * show the windows that should carry it. The File and Edit menus take their state at opening, so a
 * test calls open() and only then reads their items. Expected titles are compared as whole lists,
 * which makes a missing, extra or moved item fail. The last two tests turn to the menu of player
 * windows, which is built anew from the delegate's list of open players at each request.
 */
#include "tests/app_windows/delegate_fixture.h"

#include "account/windows/AFLoginWindowController.h"
#include "app/AFDataCenter.h"
#include "browser/AFDrivePage.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDriveFileActions.h"
#include "model/AFUserInfo.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "mainwindow/AFMainWindowController.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "platform/ui/frame.h"
#include "settings/windows/AFAboutWindowController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using tests::DelegateFixture;
using tests::spinUntil;

namespace {

// Separators become "-", so that one list comparison checks the titles, their order and their
// grouping together.
QStringList titles(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Sends only the signal that Qt emits before a menu pops up. The menu never appears on the screen,
// so no popup loop blocks the test, and Qt sends no aboutToHide() afterwards: tests that need the
// closing signal emit it themselves.
void open(QMenu *menu)
{
    emit menu->aboutToShow();
}

} // namespace

TEST_F(DelegateFixture, MenuBarHasTheSixMenusInOrder)
{
    delegate->setupApplicationMenu();
    QStringList top;
    for (const QMenu *menu : delegate->mainMenus())
        top << menu->title();
    EXPECT_EQ(top, (QStringList{QStringLiteral("Halvern"), QStringLiteral("文件"), QStringLiteral("编辑"),
                                QStringLiteral("视图"), QStringLiteral("窗口"), QStringLiteral("帮助")}));
    // The positions used here follow the order checked above: 0 is the application menu, 2 is the
    // Edit menu.
    const QMenu *app = delegate->mainMenus().at(0);
    EXPECT_EQ(titles(app), (QStringList{QStringLiteral("关于 Halvern"), QStringLiteral("-"), QStringLiteral("偏好设置..."),
                                        QStringLiteral("-"), QStringLiteral("服务"), QStringLiteral("-"),
                                        QStringLiteral("隐藏 Halvern"), QStringLiteral("隐藏其他"), QStringLiteral("显示全部"),
                                        QStringLiteral("-"), QStringLiteral("退出 Halvern")}));
    // Quit has to stay the last item, since the shortcut is looked up there and not by title.
    EXPECT_EQ(app->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(titles(delegate->mainMenus().at(2)),
              (QStringList{QStringLiteral("撤销"), QStringLiteral("重做"), QStringLiteral("-"), QStringLiteral("剪切"),
                           QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("删除"), QStringLiteral("-"),
                           QStringLiteral("全选")}));
}

// The bar belongs to the main and login windows only: small windows, dialogs and alerts have none.
TEST_F(DelegateFixture, MenuOnlyTheMainAndLoginWindowsCarryTheBar)
{
    delegate->setupApplicationMenu();
    delegate->showLoginWindow();
    QPointer<QWidget> loginWindow = delegate->loginWindowController()->window();
    // Counts the named bars at any depth below the window, so a bar added twice gives 2 even if
    // the copies have different parents.
    const auto barsOf = [](const QWidget *window) {
        return window->findChildren<QMenuBar *>(QStringLiteral("AFApplicationMenuBar")).size();
    };
    EXPECT_EQ(barsOf(loginWindow), 1);
    delegate->showMainWindow();
    QWidget *mainWindow = delegate->mainWindowController()->window();
    ASSERT_EQ(barsOf(mainWindow), 1);
    QStringList top;
    for (QAction *action : mainWindow->findChild<QMenuBar *>(QStringLiteral("AFApplicationMenuBar"))->actions())
        top << action->text();
    // value() gives an empty string where the list is too short, so a bar with too few menus fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(top.value(0), QStringLiteral("Halvern"));
    EXPECT_EQ(top.value(1), QStringLiteral("文件"));

    // The About window, a window shown later by anyone, and an alert.
    delegate->showAboutWindow();
    QWidget *about = AFAboutWindowController::sharedController()->window();
    ASSERT_TRUE(about->isVisible());
    // An ordinary window with a layout and content of its own, which nobody announces to the
    // delegate.
    QWidget plain;
    auto *layout = new QVBoxLayout(&plain);
    layout->addWidget(new QWidget(&plain));
    plain.show();
    // The alert is a child of the main window, which does have a bar; only the alert's own
    // children are searched below. It is opened with show() and not exec(), because exec() would
    // hold the test until someone closed it.
    QMessageBox alert(QMessageBox::Information, QStringLiteral("Halvern"), QStringLiteral("消息"), QMessageBox::Ok, mainWindow);
    alert.show();
    for (QWidget *window : {about, static_cast<QWidget *>(&plain), static_cast<QWidget *>(&alert)}) {
        SCOPED_TRACE(window->metaObject()->className());
        // The search goes by type and not by object name, so a menu bar under another name would
        // fail too.
        EXPECT_EQ(window->findChildren<QMenuBar *>().size(), 0);
    }
    about->close();
}

// The help box: Chinese standard buttons, no menu bar.
TEST_F(DelegateFixture, MenuHelpBoxSpeaksChineseAndHasNoBar)
{
    delegate->setupApplicationMenu();
    QMenu *help = delegate->mainMenus().at(5);
    ASSERT_EQ(titles(help).value(0), QStringLiteral("Halvern帮助"));
    QStringList buttons;
    // Starts at -1 so that a box that never came up cannot pass for a box without bars: in that
    // case buttons stays empty as well, and both checks at the end fail.
    int bars = -1;
    // Has to be queued before the trigger. The help box is modal and runs its own event loop
    // inside trigger(), so the test can read the box and accept it only from a timer that fires in
    // that loop. Without the accept(), trigger() would not return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        bars = int(box->findChildren<QMenuBar *>().size());
        box->accept();
    });
    help->actions().at(0)->trigger();
    EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});
    EXPECT_EQ(bars, 0);
}

TEST_F(DelegateFixture, MenuAboutWindowClosesWithEscapeAndCtrlW)
{
    delegate->setupApplicationMenu();
    const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence &key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        // Shown again in each round, because the key of the round before has closed it.
        delegate->showAboutWindow();
        QWidget *about = AFAboutWindowController::sharedController()->window();
        ASSERT_TRUE(about->isVisible());
        QApplication::setActiveWindow(about);
        // Shortcuts belong to the active window, so a key sent before the activation has arrived
        // could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        QTest::keySequence(about, key);
        EXPECT_TRUE(spinUntil([&] { return !about->isVisible(); }));
    }
}

// The login window places its content by frames, without a layout: the bar goes above the
// content, and the window grows by the bar's height so that the content keeps its 1000 × 640.
TEST_F(DelegateFixture, MenuLoginWindowCarriesTheBarAboveItsContent)
{
    delegate->setupApplicationMenu();
    delegate->showLoginWindow();
    AFLoginWindowController *login = delegate->loginWindowController();
    ASSERT_NE(login, nullptr);
    QWidget *window = login->window();
    // Waits for the QR code tab button as well as for the window, since the geometry checks below
    // use that button.
    ASSERT_TRUE(spinUntil([&] { return window->isVisible() && login->qrCodeTabButton(); }));
    const auto bars = window->findChildren<QMenuBar *>(QStringLiteral("AFApplicationMenuBar"));
    ASSERT_EQ(bars.size(), 1);
    QMenuBar *bar = bars.first();
    EXPECT_TRUE(bar->isVisible());
    QStringList top;
    for (QAction *action : bar->actions())
        top << action->text();
    EXPECT_EQ(top.value(0), QStringLiteral("Halvern"));
    EXPECT_EQ(top.value(1), QStringLiteral("文件"));

    const int barHeight = bar->height();
    ASSERT_GT(barHeight, 0);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, window->width(), barHeight));
    // With a bar 24 high, for example, the window measures 1000 × 664 and the content starts at y
    // = 24 with its full height of 640.
    EXPECT_EQ(window->size(), QSize(1000, 640 + barHeight));
    // The content fills the rest, unobscured, and is laid out as for a bare 1000 × 640 window.
    QWidget *content = login->contentView();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->geometry(), QRect(0, barHeight, 1000, 640));
    // The main content view is centred in the content: 75 + 850 + 75 = 1000 across and 80 + 480 +
    // 80 = 640 down. Had the bar's height been taken from the content, these numbers would no
    // longer fit.
    EXPECT_EQ(platform::ui::frame(login->mainContentView()), platform::ui::Rect(75, 80, 850, 480));
    for (QWidget *view : {static_cast<QWidget *>(login->qrCodeTabButton()), login->mainContentView()}) {
        // Both views lie deeper in the window, so their positions are first mapped to the window's
        // coordinates; their own geometry() is relative to their parents and could not be compared
        // with the bar.
        const QRect inWindow(view->mapTo(window, QPoint(0, 0)), view->size());
        EXPECT_FALSE(inWindow.intersects(bar->geometry())) << view->objectName().toStdString();
    }
    // Opening the login window again neither adds a second bar nor grows the window again.
    delegate->showLoginWindow();
    // Searches without the object name, so that a second bar under any name is counted.
    EXPECT_EQ(window->findChildren<QMenuBar *>().size(), 1);
    EXPECT_EQ(window->height(), 640 + barHeight);
    // A later change of size by the program keeps the bar on top and gives the content the rest.
    window->setFixedSize(1200, 700 + barHeight);
    // Read right after the resize with no wait between, so the bar and the content have to be
    // placed during the resize itself, not at a later turn of the event loop.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 1200, barHeight));
    EXPECT_EQ(content->geometry(), QRect(0, barHeight, 1200, 700));
}

TEST_F(DelegateFixture, MenuFileMenuBeforeLoginHoldsOneDisabledItem)
{
    delegate->setupApplicationMenu();
    QMenu *file = delegate->fileMenu();
    ASSERT_NE(file, nullptr);
    // The second opening shows that the menu is emptied before it is filled: if items were only
    // added, it would hold two.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        open(file);
        ASSERT_EQ(file->actions().size(), 1);
        EXPECT_EQ(file->actions().first()->text(), QStringLiteral("请先登录"));
        EXPECT_FALSE(file->actions().first()->isEnabled());
    }
    // A main window that exists but is hidden counts as not signed in.
    delegate->showMainWindow();
    delegate->mainWindowController()->window()->hide();
    open(file);
    EXPECT_EQ(titles(file), QStringList{QStringLiteral("请先登录")});
}

TEST_F(DelegateFixture, MenuFileMenuFollowsTheMainWindowTab)
{
    delegate->setupApplicationMenu();
    delegate->showMainWindow();
    QMenu *file = delegate->fileMenu();
    // Tab 2 is not the file list, so the File menu has nothing to act on and shows a single
    // disabled hint instead.
    delegate->mainWindowController()->setCurrentActiveTab(2);
    open(file);
    ASSERT_EQ(file->actions().size(), 1);
    EXPECT_EQ(file->actions().first()->text(), QStringLiteral("请切换到文件列表"));
    EXPECT_FALSE(file->actions().first()->isEnabled());

    delegate->mainWindowController()->setCurrentActiveTab(0);
    open(file);
    // The main window fills a second menu through the same method, which spares this test a copy
    // of the item list. Two empty menus would be equal too, so the first title is checked by
    // itself as well.
    QMenu expected;
    delegate->mainWindowController()->buildFileMenuItems(&expected);
    EXPECT_EQ(titles(file), titles(&expected)); // nothing left of the earlier opening
    EXPECT_EQ(titles(file).value(0), QStringLiteral("打开"));
}

// The clipboard keys typed on the drive list of the main window that carries the application's
// menu bar: each key reaches the list's own action once, before and after the File menu (which
// shows the same keys) has been filled, and the Edit menu's items follow the focused list.
TEST_F(DelegateFixture, MenuClipboardKeysReachTheDriveListWithTheMenuBarInstalled)
{
    const auto tree = standin::RemoteTree::of(service);
    const QString folder = tree->addFolder(QStringLiteral("0"), QStringLiteral("Pics"));
    tree->addFile(QStringLiteral("0"), QStringLiteral("a.txt"), 5);
    tree->addFile(QStringLiteral("0"), QStringLiteral("b.txt"), 5);
    // The user and the session cookie are set before the main window is shown, because the drive
    // list is loaded from the service on behalf of the signed-in user.
    auto user = AFUserInfo::userInfoWithDictionary({{QStringLiteral("user_id"), 1001}, {QStringLiteral("user_name"), QStringLiteral("演示用户")}});
    user->setCookie(standin::authStandin(service).openSession(QStringLiteral("1001")));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    delegate->setupApplicationMenu();
    delegate->showMainWindow();
    AFMainWindowController *window = delegate->mainWindowController();
    ASSERT_TRUE(window && window->window()->findChild<QMenuBar *>(QStringLiteral("AFApplicationMenuBar")));
    AFDrivePage &drive = window->page<AFDrivePage>();
    AFDriveFileActions &actions = window->page<AFDriveFileActions>();
    // Three rows: the folder Pics and the two files. Selecting earlier could look for a row that
    // has not arrived yet.
    ASSERT_TRUE(spinUntil([&] { return drive.fileDataArray().size() == 3; }));
    platform::ui::TableView *table = drive.browserState().fileTableView;
    ASSERT_TRUE(table);
    window->window()->activateWindow();
    table->setFocus();
    // Focus can arrive later than the call that asks for it. The keys and the Edit menu both go by
    // the focused widget, so nothing may be typed or opened before the table has it.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == table; }));
    // Finds the row by name, so the test does not depend on how the list is sorted. Gives -1 when
    // no row has the name.
    const auto rowOf = [&](const QString &name) {
        const QVariantList rows = drive.fileDataArray();
        for (qint64 i = 0; i < rows.size(); ++i)
            if (AFDriveRowRecord::rowName(rows.at(i)) == name)
                return i;
        return qint64(-1);
    };
    const auto names = [](const AFFileNodeList &files) {
        QStringList out;
        for (const AFFileNodePtr &file : files)
            out << file->fileName();
        return out;
    };
    QMenu *edit = nullptr;
    for (QMenu *menu : delegate->mainMenus())
        if (menu->title() == QStringLiteral("编辑"))
            edit = menu;
    ASSERT_TRUE(edit);
    // Looks the item up afresh at each use, so no pointer is kept from one opening to the next.
    // Gives null for an unknown title.
    const auto editItem = [&](const QString &title) {
        for (QAction *action : edit->actions())
            if (action->text() == title)
                return action;
        return static_cast<QAction *>(nullptr);
    };

    // Nothing selected: the Edit menu has nothing to copy or cut from the list.
    table->deselectAll();
    open(edit);
    EXPECT_FALSE(editItem(QStringLiteral("复制"))->isEnabled());
    EXPECT_FALSE(editItem(QStringLiteral("剪切"))->isEnabled());
    // Paste is off for another reason than copy and cut: nothing has been copied or cut so far.
    EXPECT_FALSE(editItem(QStringLiteral("粘贴"))->isEnabled());
    // Ends the opening begun by open(), as closing a real menu would, before keys are typed again.
    emit edit->aboutToHide();

    struct Case {
        const char *name;
        bool fileMenuFilled;
    };
    // The order of the cases matters. The File menu must still be unfilled in the first one, and
    // nothing here empties it again after the second has filled it.
    for (const Case c : {Case{"the File menu never opened", false}, Case{"the File menu filled with the same keys", true}}) {
        SCOPED_TRACE(c.name);
        if (c.fileMenuFilled)
            open(delegate->fileMenu());
        table->selectRows({rowOf(QStringLiteral("a.txt"))}, false);
        // When two enabled actions in one window claim the same key, Qt triggers neither of them.
        // A clash between the File menu and the list would therefore leave the clipboard as it
        // was, and the check below would fail.
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(names(actions.clipboard().copiedFiles()), QStringList{QStringLiteral("a.txt")});
        table->selectRows({rowOf(QStringLiteral("b.txt"))}, false);
        QTest::keyClick(table, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(names(actions.clipboard().cutFiles()), QStringList{QStringLiteral("b.txt")});
        EXPECT_TRUE(actions.clipboard().copiedFiles().isEmpty()) << "a cut drops the copies";
    }

    // The Edit menu's copy acts on the focused list too, once.
    table->selectRows({rowOf(QStringLiteral("a.txt"))}, false);
    open(edit);
    ASSERT_TRUE(editItem(QStringLiteral("复制"))->isEnabled());
    editItem(QStringLiteral("复制"))->trigger();
    emit edit->aboutToHide();
    // The loop ended with b.txt cut and no copies left, so a.txt can only have come from the menu
    // item just triggered.
    EXPECT_EQ(names(actions.clipboard().copiedFiles()), QStringList{QStringLiteral("a.txt")});

    // Ctrl+V in another folder pastes the copy there.
    drive.navigateToCloudDirectory(folder);
    // Waits for both conditions: the folder id alone could change while the rows of the former
    // folder are still there.
    ASSERT_TRUE(spinUntil([&] { return drive.currentCloudDirectoryID() == folder && drive.fileDataArray().isEmpty(); }));
    // Read again after the move to the folder, so that the test does not rely on the table still
    // being the same object.
    table = drive.browserState().fileTableView;
    table->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == table; }));
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    // Looks at the service's own tree and not at the list on the screen, so the paste has to have
    // reached the service.
    ASSERT_TRUE(spinUntil([&] { return !tree->children(folder).isEmpty(); }));
    EXPECT_EQ(tree->children(folder).first().name, QStringLiteral("a.txt"));
}

// The Edit menu's delete item passes the Delete key to the focused widget: it is enabled only
// when that widget acts on the key, and then it deletes there.
TEST_F(DelegateFixture, MenuDeleteFollowsWhetherTheFocusedWidgetTakesTheDeleteKey)
{
    delegate->setupApplicationMenu();
    QMenu *edit = nullptr;
    for (QMenu *menu : delegate->mainMenus())
        if (menu->title() == QStringLiteral("编辑"))
            edit = menu;
    ASSERT_TRUE(edit);
    QAction *remove = nullptr;
    for (QAction *action : edit->actions())
        if (action->text() == QStringLiteral("删除"))
            remove = action;
    ASSERT_TRUE(remove);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("abc"), &window);
    auto *button = new QPushButton(QStringLiteral("上传"), &window);
    // Set explicitly so that the button accepts focus whatever the platform's default is;
    // otherwise the wait for the focus could fail.
    button->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));

    // The text field comes last on purpose: it still has the focus when the deletion after the
    // loop is tried.
    const struct {
        const char *name;
        QWidget *focus;
        bool enabled;
    } cases[] = {
        {"a button, which ignores Delete", button, false},
        {"a text field, which deletes", field, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus();
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == c.focus; }));
        // Opened after the focus has moved, because the item's enabled state is settled at opening
        // for the widget that has the focus then.
        open(edit);
        EXPECT_EQ(remove->isEnabled(), c.enabled);
        emit edit->aboutToHide();
    }

    // Enabled, it deletes in the field.
    field->setCursorPosition(0);
    open(edit);
    remove->trigger();
    emit edit->aboutToHide();
    EXPECT_EQ(field->text(), QStringLiteral("bc"));
}

// ---- the player-window menu ------------------------------------------------------------------

TEST_F(DelegateFixture, PlayerWindowDockMenuStripsTheEightCharacterPrefix)
{
    AFAudioPlayerController a(nullptr, {});
    AFAudioPlayerController b(nullptr, {});
    AFAudioPlayerController solo(nullptr, {});
    AFAudioPlayerController close(nullptr, {});
    a.setCurrentAudioName(QStringLiteral("晴天"));
    b.setCurrentAudioName(QStringLiteral("B"));
    // This title is set directly and has no prefix at all, so the menu has to show it whole.
    solo.window()->setWindowTitle(QStringLiteral("Solo"));
    close.window()->setWindowTitle(QStringLiteral("音乐播放器 -X")); // one character short of the prefix
    for (AFAudioPlayerController *player : {&a, &b, &solo, &close})
        player->showWindow();
    ASSERT_EQ(delegate->openPlayerWindows().size(), 4); // each registered itself

    auto menu = delegate->applicationDockMenu();
    ASSERT_TRUE(menu);
    // The prefix is "音乐播放器 - ": five characters, a space, a dash and a space. "音乐播放器 - 晴天" is thus
    // listed as "晴天". The fourth title lacks the last space but is itself eight characters long,
    // so cutting by length alone would leave an empty item; it has to be compared with the prefix
    // and kept whole.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("音乐播放器"), QStringLiteral("晴天"), QStringLiteral("B"),
                                               QStringLiteral("Solo"), QStringLiteral("音乐播放器 -X")}));
    // The first item is the heading of the section, not a player, so it cannot be chosen.
    EXPECT_FALSE(menu->actions().first()->isEnabled());

    // Choosing an item brings that player forward.
    b.window()->showMinimized();
    // Item 0 is the heading and item 1 is "晴天", so item 2 belongs to player b, which was minimized
    // just before.
    menu->actions().at(2)->trigger();
    EXPECT_FALSE(b.window()->isMinimized());
    EXPECT_TRUE(b.window()->isVisible());
}

TEST_F(DelegateFixture, PlayerWindowDockMenuSectionsAndClosedPlayers)
{
    AFVideoPlayerController video(nullptr);
    video.setCurrentVideoName(QStringLiteral("电影"));
    video.showWindow();
    delegate->addPlayerWindow(&video);
    delegate->addPlayerWindow(&video); // twice: one entry
    // A null player is ignored: the count below stays at 2, one video and one audio player.
    delegate->addPlayerWindow(nullptr);
    AFAudioPlayerController audio(nullptr, {});
    audio.setCurrentAudioName(QStringLiteral("歌"));
    audio.showWindow();
    EXPECT_EQ(delegate->openPlayerWindows().size(), 2);

    auto menu = delegate->applicationDockMenu();
    ASSERT_TRUE(menu);
    // Each kind has its own heading, the video section comes first, and a separator stands only
    // between the two sections.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("视频播放器"), QStringLiteral("电影"), QStringLiteral("-"),
                                               QStringLiteral("音乐播放器"), QStringLiteral("歌")}));

    audio.window()->close(); // leaves the list itself
    // No menu has been built since the player closed, so the entry must have gone through the
    // closing itself.
    EXPECT_EQ(delegate->openPlayerWindows().size(), 1);
    video.window()->hide(); // a hidden player is dropped when the menu is built
    // This call does two things: it drops the hidden video player from the list and, as no player
    // is left, returns null instead of an empty menu. The check of the list has to follow it,
    // because hiding alone does not promise a shorter list.
    EXPECT_EQ(delegate->applicationDockMenu(), nullptr);
    EXPECT_TRUE(delegate->openPlayerWindows().isEmpty());
    EXPECT_FALSE(audio.isPlaying());
}
