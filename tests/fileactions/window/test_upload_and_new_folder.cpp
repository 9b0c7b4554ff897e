// The drive toolbar's upload and new menus on a live window: one panel at a time, the chosen items
// into upload tasks that reach the stand-in drive, the summary toasts, and the new-folder alert.
#include "tests/fileactions/window/file_actions_window_fixture.h"
#include "fileactions/AFFileActionsState.h"
#include "offline/windows/AFAddCloudDownloadWindowController.h"
#include "mainwindow/AFMainWindowPages_p.h"
#include "transferpages/AFTransferPage.h"

#include "browser/AFDrivePageState.h"
#include "platform/standard_paths.h"
#include "platform/test_seams.h"
#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "platform/ui/modal.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/qstring_printer.h"
#include "transfer/AFTransferTask.h"
#include "upload/AFUploadManager.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using fileactionstest::FileActionsWindowTest;
using namespace std::chrono_literals;

// Missing parent folders are made first, since opening a file for writing does not create them. An
// existing file is emptied before the write. A failed ASSERT leaves only this helper, so the
// calling test records the failure and runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &path : paths)
        out << QUrl::fromLocalFile(path);
    return out;
}

class UploadWindowTest : public FileActionsWindowTest {
protected:
    void SetUp() override
    {
        FileActionsWindowTest::SetUp();
        useUploadHost();
    }
    // Gives the first task of that name in the shared manager's list, so names should be unique
    // within a test. Null means no such task at present, which lets a polling loop ask again.
    AFTransferTaskPtr taskNamed(const QString &name) const
    {
        for (const AFTransferTaskPtr &task : AFUploadManager::sharedManager()->getUploadTasks())
            if (task->taskName() == name)
                return task;
        return nullptr;
    }
};

TEST_F(UploadWindowTest, MenusShowTheirItemsAndOnePanelAtATime)
{
    open();
    // The icon drawings of the source tree's Resources folder, for the menus' items.
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    // The path is process-wide state, and a failing ASSERT returns from the test early. The guard
    // puts the empty path back on each way out.
    const auto bundleBack = qScopeGuard([] { platform::test_seams::setMainBundlePath(QString()); });
    // The two arrows' menus, their items in order, the add-cloud-download item without action yet.
    struct MenuCase {
        const char *arrow, *menu;
        QStringList titles;
        QList<bool> enabled;
        int minimumWidth;
    };
    // For each menu the titles and the enabled flags run in parallel, in the order the actions
    // stand in the menu, so adding or moving an item means changing both lists.
    const MenuCase menus[] = {
        {"uploadButtonContainer.menuArrow", "uploadMenu", {"上传文件", "上传文件夹", "添加云下载"}, {true, true, true}, 140},
        {"createButtonContainer.menuArrow", "newMenu", {"文件夹", "Word文档(.docx)", "Excel表格(.xlsx)", "PPT文稿(.pptx)"},
         {true, true, true, true}, 160},
    };
    for (const MenuCase &c : menus) {
        SCOPED_TRACE(c.menu);
        auto *arrow = find<platform::ui::Button>(QString::fromLatin1(c.arrow));
        ASSERT_TRUE(arrow);
        arrow->performClick();
        QMenu *menu = nullptr;
        // The lambda assigns and tests in one go: polling ends at the first non-null result, and
        // that pointer stays in menu for the checks below.
        ASSERT_TRUE(tests::spinUntil([&] { return (menu = window->window()->findChild<QMenu *>(QString::fromLatin1(c.menu))); }));
        QStringList titles;
        QList<bool> enabled;
        // Titles are collected instead of a flag, so a failure prints which items lack an icon.
        QStringList withoutIcon;
        for (QAction *action : menu->actions()) {
            titles << action->text();
            enabled << action->isEnabled();
            if (action->icon().isNull())
                withoutIcon << action->text();
        }
        EXPECT_EQ(withoutIcon, QStringList()) << "every item shows its icon";
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(menu->minimumWidth(), c.minimumWidth);
        snapshotOf(menu, QString::fromLatin1(c.menu));
        // A popup's position is in screen coordinates, so the arrow's bottom edge is mapped to the
        // screen before the two are compared.
        EXPECT_GE(menu->pos().y(), arrow->mapToGlobal(QPoint(0, arrow->height())).y()) << "the menu opens under the arrow";
        menu->close();
    }

    // The upload button: its group pressed, a panel for files and folders; every later opener
    // brings the same panel forward.
    find<platform::ui::Button>(QStringLiteral("uploadButton"))->performClick();
    // The list keeps panels that are already finished, so its size counts the panels made so far:
    // 1 here, still 1 after the repeated openers, and 2 once a cancelled panel is followed by a
    // new one.
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first()->options().title, QStringLiteral("选择要上传的文件或文件夹"));
    EXPECT_TRUE(panels.first()->options().canChooseFiles && panels.first()->options().canChooseDirectories);
    EXPECT_EQ(panels.first()->options().prompt, QStringLiteral("上传"));
    EXPECT_TRUE(panels.first()->options().allowsMultipleSelection);
    QWidget *group = find(QStringLiteral("uploadButtonContainer"));
    // The pressed look is read from the group's layer: corner radius 4 and a background about 80%
    // opaque. The tolerance leaves room for rounding in the stored colour.
    EXPECT_EQ(platform::ui::Layer::of(group)->cornerRadius(), 4) << "the upload group shows pressed";
    EXPECT_NEAR(platform::ui::Layer::of(group)->backgroundColor().alphaF(), 0.8, 0.01);
    // All three openers are called while the first panel is unanswered, so each has to find it
    // open instead of making its own.
    actions().uploadFiles(nullptr);
    actions().uploadFolder(nullptr);
    actions().uploadButtonClicked(nullptr);
    EXPECT_EQ(panels.size(), 1) << "one panel at a time";
    // Cancelling changes nothing but the panel state; the next opener makes a panel of its kind.
    panels.first()->finish(platform::ui::ModalResponseCancel, {});
    // The open state must be cleared on cancel too, or the next opener would be held back by a
    // panel that is gone.
    EXPECT_FALSE(actions().isUploadPanelOpen());
    actions().uploadFolder(nullptr);
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels.last()->options().title, QStringLiteral("选择要上传的文件夹"));
    EXPECT_FALSE(panels.last()->options().canChooseFiles);
    panels.last()->finish(platform::ui::ModalResponseCancel, {});
    // Choices are handled on a later turn of the event loop, so the loop runs briefly before the
    // task list is checked. Without this, an upload started by a cancel would go unnoticed.
    tests::spinFor(20ms);
    EXPECT_TRUE(AFUploadManager::sharedManager()->getUploadTasks().isEmpty());

    // Clearing the selection undoes both parts of the pressed look: the radius goes back to 0 and
    // the background to fully transparent.
    actions().clearToolbarSelection();
    EXPECT_EQ(platform::ui::Layer::of(group)->cornerRadius(), 0);
    EXPECT_EQ(platform::ui::Layer::of(group)->backgroundColor().alpha(), 0);
}

// Follows one choice through every stage: panel answer, filtering, toast, page change, folder tree
// and finally the remote listing. Each stage is awaited before the next is checked, because the
// work goes on across event loop turns.
TEST_F(UploadWindowTest, ChosenItemsBecomeTasksThatReachTheDrive)
{
    open();
    const QString home = QDir::homePath();
    const QString docs = platform::documentsDirectory();
    // A folder A holding f and B (holding g and a link back to A), a file, the task lists.
    const QString a = home + QStringLiteral("/pick/A");
    writeFile(a + QStringLiteral("/f"), "file f");
    writeFile(a + QStringLiteral("/B/g"), "file g!");
    // The link makes A/B/loop lead back to A, so a walk that followed it would never end. The
    // paths go through encodeName because symlink takes the file system's bytes, not a QString.
    ASSERT_EQ(::symlink(QFile::encodeName(a).constData(), QFile::encodeName(a + QStringLiteral("/B/loop")).constData()), 0);
    writeFile(home + QStringLiteral("/pick/loose.txt"), "loose");
    // The two lists share a file name and differ only in their folder, so a filter that went by
    // name alone would drop the second one as well.
    writeFile(docs + QStringLiteral("/upload_tasks.plist"), "own list");
    writeFile(home + QStringLiteral("/Documents2/upload_tasks.plist"), "someone's file");

    actions().uploadFiles(nullptr);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.first()->options().title, QStringLiteral("选择要上传的文件"));
    // Five paths are chosen and three count: folder A, loose.txt and the list in Documents2. The
    // list in the app's documents folder and the path that does not exist are left out, which
    // gives the 3 in the toast.
    panels.first()->finish(platform::ui::ModalResponseOK,
                           urls({a, home + QStringLiteral("/pick/loose.txt"), docs + QStringLiteral("/upload_tasks.plist"),
                                 home + QStringLiteral("/Documents2/upload_tasks.plist"), home + QStringLiteral("/missing")}));
    // No event loop turn has run since finish(), so a task found here would mean the choice was
    // handled inside the panel's callback.
    EXPECT_TRUE(AFUploadManager::sharedManager()->getUploadTasks().isEmpty()) << "the choice is handled on a later turn";
    ASSERT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("开始上传 3 个项目")); }));
    snapshot(QStringLiteral("uploadStarted"));
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Halvern - 传输")) << "the transfer page";
    tests::spinFor(20ms);
    EXPECT_EQ(window->page<AFTransferPage>().getCurrentTransferTabIndex(), 0) << "the upload tab";

    // The folder's tree: remote paths by node kind, the loop left out.
    ASSERT_TRUE(tests::spinUntil([&] { return taskNamed(QStringLiteral("A")) && taskNamed(QStringLiteral("A"))->fileTree(); }));
    // Keyed by file name, so two nodes of the same name would overwrite each other; the names in
    // this folder are all different for that reason.
    QMap<QString, QString> remote;
    taskNamed(QStringLiteral("A"))->fileTree()->enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        remote.insert(node->fileName(), node->remotePath());
    });
    // A file node carries its full remote path, a folder node only that of its parent. So f has
    // "0/A/f" while B has "0/A", and the top folder A has just the root, "0". An entry for loop
    // would make the maps differ.
    EXPECT_EQ(remote, (QMap<QString, QString>{{"A", "0"}, {"f", "0/A/f"}, {"B", "0/A"}, {"g", "0/A/B/g"}}));
    ASSERT_TRUE(taskNamed(QStringLiteral("loose.txt")));
    // The local path tells which of the two equally named lists survived the filter.
    EXPECT_EQ(taskNamed(QStringLiteral("upload_tasks.plist"))->localPath(), home + QStringLiteral("/Documents2/upload_tasks.plist"));

    // End to end: the files arrive in the stand-in drive, the folder's under A and A/B.
    const auto names = [this](const QString &folder) {
        // Takes a remote folder id and returns its children's names, sorted so that the text
        // printed on failure does not depend on the service's order.
        QStringList out;
        for (const standin::RemoteEntry &e : tree().children(folder))
            out << e.name;
        out.sort();
        return out;
    };
    // The limit is a full minute because this waits for whole uploads, not for one event. The
    // root's names are printed on a timeout to show how far it got.
    ASSERT_TRUE(tests::spinUntil([&] {
        const QStringList root = names(QStringLiteral("0"));
        return root.contains(QStringLiteral("loose.txt")) && root.contains(QStringLiteral("upload_tasks.plist"));
    }, 60s)) << names(QStringLiteral("0")).join(',').toStdString();
    QString folderA;
    // Children are listed by id, so A's id has to be found first, by name and kind. Polling goes
    // on after that, since the folder can exist before f arrives in it.
    ASSERT_TRUE(tests::spinUntil([&] {
        for (const standin::RemoteEntry &e : tree().children(QStringLiteral("0")))
            if (e.name == QLatin1String("A") && e.isDirectory)
                folderA = e.id;
        return !folderA.isEmpty() && names(folderA).contains(QStringLiteral("f"));
    }, 60s));
}

// Every chosen path is filtered out here: one is the app's own archived task list, the other does
// not exist. With nothing left, an error toast replaces the start toast and no task is made.
TEST_F(UploadWindowTest, NothingUploadableShowsTheErrorToastAndStays)
{
    open();
    writeFile(platform::documentsDirectory() + QStringLiteral("/download_tasks.plist.archive"), "own");
    actions().uploadFiles(nullptr);
    ASSERT_EQ(panels.size(), 1);
    // Taken before the panel is answered, because a successful start changes the title to that of
    // the transfer page.
    const QString title = window->window()->windowTitle();
    panels.first()->finish(platform::ui::ModalResponseOK,
                           urls({platform::documentsDirectory() + QStringLiteral("/download_tasks.plist.archive"),
                                 QDir::homePath() + QStringLiteral("/not-there")}));
    ASSERT_TRUE(tests::spinUntil([&] { return toasts().contains(QStringLiteral("没有有效的文件可以上传")); }));
    EXPECT_EQ(window->window()->windowTitle(), title) << "no page change";
    EXPECT_TRUE(AFUploadManager::sharedManager()->getUploadTasks().isEmpty());
}

TEST_F(UploadWindowTest, NewFolderAsksChecksCreatesAndRefreshes)
{
    open();
    struct Case {
        const char *typed;
        const char *button;
        bool created;
        const char *alert; // the error alert shown after, "" for none
    };
    // A case without an alert is not always a created folder: the cancelled one expects neither a
    // request nor an error.
    const Case cases[] = {
        {"报告", "确定", true, ""},
        {"   ", "确定", true, ""}, // sent as typed
        {"", "确定", false, "文件夹名称不能为空"},
        // The characters rename refuses, with its text: "/" would split the path bar's crumb.
        {"a/b", "确定", false, "文件名不能包含以下字符: \\ / : * ? \" < > |"},
        {"季度:报告", "确定", false, "文件名不能包含以下字符: \\ / : * ? \" < > |"},
        {"取消的", "取消", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Both counters keep growing from case to case, so each case compares with the values at
        // its own start.
        const qint64 before = requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/folder/update")).size();
        const int listed = listings();
        QString initial;
        QStringList errors;
        // Set up before createNewFolder is called, because the alert is answered while that call
        // runs: initial is already filled when it returns. Returning false means the alert is not
        // on screen yet and the check is to be tried again.
        whenReady([&] {
            QMessageBox *box = platform::ui::currentAlertDialog();
            auto *field = box ? box->findChild<QLineEdit *>(QStringLiteral("newFolderNameField")) : nullptr;
            if (!box || !field || !box->isVisible())
                return false;
            EXPECT_EQ(box->text(), QStringLiteral("新建文件夹"));
            EXPECT_EQ(box->informativeText(), QStringLiteral("请输入文件夹名称:"));
            EXPECT_EQ(field->placeholderText(), QStringLiteral("新建文件夹"));
            EXPECT_EQ(field->size(), QSize(300, 24));
            initial = field->text();
            snapshotOf(box, QStringLiteral("newFolderAlert"));
            field->setText(QString::fromUtf8(c.typed));
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QString::fromUtf8(c.button))
                    button->click();
            return true;
        });
        // Armed ahead of the call as well, and only where an error is expected, so no answerer is
        // left waiting for an alert that does not come.
        if (*c.alert)
            answerAlert(QStringLiteral("确定"), &errors);
        actions().createNewFolder(nullptr);
        EXPECT_EQ(initial, QStringLiteral("新建文件夹"));
        if (*c.alert) {
            ASSERT_TRUE(tests::spinUntil([&] { return !errors.isEmpty(); }));
        }
        // Each entry is the alert's title and text joined by a bar, for example "错误|文件夹名称不能为空".
        EXPECT_EQ(errors, *c.alert ? QStringList{QStringLiteral("错误|") + QString::fromUtf8(c.alert)} : QStringList());
        if (!c.created) {
            // Gives a request that should not be sent the time to show up before the count is
            // compared.
            tests::spinFor(50ms);
            EXPECT_EQ(requests(QStringLiteral("proapi"), QStringLiteral("/os_mac/folder/update")).size(), before);
            continue;
        }
        // The name is looked up exactly as typed, so the case of three spaces fails if the name is
        // trimmed on the way.
        ASSERT_TRUE(tests::spinUntil([&] { return tree().nameTaken(QStringLiteral("0"), QString::fromUtf8(c.typed)); }));
        ASSERT_TRUE(tests::spinUntil([&] { return listings() > listed; })) << "the folder is refreshed";
    }
}

TEST_F(UploadWindowTest, AddCloudDownloadOpensOneWindowOnTheFolderShown)
{
    open();
    // Only visible windows of that name count, so one that was closed but still exists adds
    // nothing.
    auto windows = [] {
        int shown = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            shown += top->objectName() == QLatin1String("addCloudDownloadWindow") && top->isVisible() ? 1 : 0;
        return shown;
    };
    const struct {
        const char *name;
        QString folder; // the folder the drive shows when the item is chosen
    } cases[] = {{"the root", QStringLiteral("0")}, {"a folder, the window made before reused", QStringLiteral("4242")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is set directly on the browser state, so the second round differs from the
        // first only in the folder shown.
        drive().browser().currentCloudDirectoryID = c.folder;
        auto *arrow = find<platform::ui::Button>(QStringLiteral("uploadButtonContainer.menuArrow"));
        ASSERT_TRUE(arrow);
        arrow->performClick();
        QMenu *menu = nullptr;
        ASSERT_TRUE(tests::spinUntil([&] { return (menu = window->window()->findChild<QMenu *>(QStringLiteral("uploadMenu"))); }));
        QAction *item = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("添加云下载"))
                item = action;
        ASSERT_TRUE(item);
        item->trigger();
        menu->close();
        ASSERT_TRUE(tests::spinUntil([&] { return windows() == 1; })) << "one add window, never a second";
        const auto &controller = actions().fileActionsState().addCloudDownloadWindowController;
        ASSERT_TRUE(controller);
        // The save folder has to follow the drive each time the item is chosen. In the second
        // round it must read "4242", not the "0" left from the first.
        EXPECT_EQ(controller->defaultSaveDirectoryID(), c.folder);
    }
}

} // namespace
