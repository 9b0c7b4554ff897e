// The upload and new menus of the drive toolbar, the one upload panel, and the chosen items'
// way into upload tasks.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDrivePageState.h"
#include "fileactions/AFFileActionsState.h"
#include "offline/windows/AFAddCloudDownloadWindowController.h"
#include "fileactions/AFFileActionsWindow_p.h"
#include "fileactions/AFFileEditRemarksWindowController.h"
#include "fileactions/AFFileRatingWindowController.h"
#include "fileactions/core/AFUploadChoice.h"
#include "platform/dispatch.h"
#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"
#include "ui/AFIconManager.h"
#include "ui/AFToastView.h"
#include "upload/AFUploadManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

// Defined once, here; the actions on selected items log to the same category, so a second
// definition would clash when linking.
Q_LOGGING_CATEGORY(lcFileActions, "halvern.mainwindow.fileactions")

namespace AFFileActionsWindow {

// The widget toasts are shown in: the descendant named "windowContentView" or, if there is none,
// the window itself. Null comes back just for a null window, so callers need no other test.
QWidget *contentView(QWidget *window)
{
    if (!window)
        return nullptr;
    QWidget *content = window->findChild<QWidget *>(QStringLiteral("windowContentView"));
    return content ? content : window;
}

QString targetFolder(const QString &currentCloudDirectoryID)
{
    // An empty directory ID becomes "0", so an upload target is never empty. addFolderUploadTask()
    // relies on this, as it refuses an empty remote path.
    return currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : currentCloudDirectoryID;
}

} // namespace AFFileActionsWindow

namespace {

using AFFileActionsWindow::targetFolder;

// One line of a drop-down menu. The title is read as UTF-8 and the icon name as Latin-1, so icon
// names have to stay plain ASCII.
struct MenuEntry {
    const char *title;
    AFDriveFileActions::Action action;
    const char *icon;
};

} // namespace

// Creates the record of windows and panels on first use. Callers get a reference to the shared
// object, so a change made through it is seen by the later callbacks too.
AFFileActionsState &AFDriveFileActions::fileActionsState()
{
    if (!m_fileActions)
        m_fileActions = std::make_shared<AFFileActionsState>();
    return *m_fileActions;
}

QAction *AFDriveFileActions::createMenuItemWithTitle(const QString &title, Action action, const QString &icon,
                                                         QObject *parent)
{
    // The parent owns the item. popUpMenu() passes its menu, so the items go with it; without a
    // parent they live as long as the actions.
    auto *item = new QAction(title, parent ? parent : this);
    item->setShortcut(QKeySequence());
    if (!icon.isEmpty()) {
        // The name is tried as an icon first and then as a file type. If neither gives an image,
        // the item is left without an icon.
        platform::ui::Image image = AFIconManager::sharedManager().loadSVGIcon(icon, QString());
        if (image.isNull())
            image = AFIconManager::sharedManager().loadSVGIconForFileType(icon);
        if (!image.isNull())
            item->setIcon(QIcon(image.pixmap(QSizeF(16, 16))));
    }
    // Items without an action are disabled, as menus built in code are.
    item->setEnabled(action != nullptr);
    if (action) {
        QPointer<AFDriveFileActions> weakSelf(this);
        // The item is passed on as the sender, which is how a handler such as
        // notImplementedFeature() can read its title.
        connect(item, &QAction::triggered, this, [weakSelf, action, item] {
            if (weakSelf)
                (weakSelf.data()->*action)(item);
        });
    }
    return item;
}

namespace {

// A drop-down menu under `sender`: 5 points below its lower edge, no item positioned.
void popUpMenu(AFDriveFileActions *window, QObject *sender, const QString &objectName, int minimumWidth,
               std::initializer_list<MenuEntry> entries, QWidget *parentWindow)
{
    auto *menu = new QMenu(parentWindow);
    menu->setObjectName(objectName);
    // A new menu is built for each click, and it deletes itself and its items when it closes, so
    // none pile up under the window.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(platform::ui::systemFont(14));
    menu->setMinimumWidth(minimumWidth);
    for (const MenuEntry &entry : entries)
        menu->addAction(window->createMenuItemWithTitle(QString::fromUtf8(entry.title), entry.action,
                                                        QString::fromLatin1(entry.icon), menu));
    auto *anchor = qobject_cast<QWidget *>(sender);
    // The point is taken in the sender's own coordinates and mapped to the screen: under a button
    // 32 points high the menu starts 37 below its top edge. A sender that is not a widget gives
    // the mouse position.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 5)) : QCursor::pos();
    // popup() returns at once instead of waiting for a choice, so the menu must be on the heap and
    // outlive this call.
    menu->popup(at);
}

} // namespace

void AFDriveFileActions::uploadMenuClicked(QObject *sender)
{
    popUpMenu(this, sender, QStringLiteral("uploadMenu"), 140,
              {{"上传文件", &AFDriveFileActions::uploadFiles, "upload_cloud"},
               {"上传文件夹", &AFDriveFileActions::uploadFolder, "upload_folder"},
               {"添加云下载", &AFDriveFileActions::addCloudDownload, "clouddownload"}},
              m_context.window());
}

void AFDriveFileActions::addCloudDownload(QObject *)
{
    AFFileActionsState &state = fileActionsState();
    // The controller is made once and used again for later openings. It is stored in the actions'
    // own state record, so its link handler holds the actions weakly.
    if (!state.addCloudDownloadWindowController) {
        AFAddCloudDownloadWindowController::Options options;
        QPointer<AFDriveFileActions> weakSelf(this);
        options.openURL = [weakSelf](const QUrl &url) {
            if (weakSelf)
                weakSelf->m_context.openURL(url);
        };
        state.addCloudDownloadWindowController = std::make_shared<AFAddCloudDownloadWindowController>(options);
    }
    const QString folderID = m_page.currentCloudDirectoryID();
    // With no current directory ID the setter is not called, so the controller keeps the folder it
    // already has.
    if (!folderID.isEmpty())
        state.addCloudDownloadWindowController->setDefaultSaveDirectoryID(folderID);
    state.addCloudDownloadWindowController->showWindow();
}

void AFDriveFileActions::newMenuClicked(QObject *sender)
{
    popUpMenu(this, sender, QStringLiteral("newMenu"), 160,
              {{"文件夹", &AFDriveFileActions::createNewFolder, "folder"},
               {"Word文档(.docx)", &AFDriveFileActions::createNewWord, "docx"},
               {"Excel表格(.xlsx)", &AFDriveFileActions::createNewExcel, "xlsx"},
               {"PPT文稿(.pptx)", &AFDriveFileActions::createNewPPT, "ppt"}},
              m_context.window());
}

void AFDriveFileActions::createNewWord(QObject *) {}
void AFDriveFileActions::createNewExcel(QObject *) {}
void AFDriveFileActions::createNewPPT(QObject *) {}

// Whatever its name says, this handler opens the page's filter menu, with the sender passed along.
void AFDriveFileActions::testButtonClicked(QObject *sender)
{
    qCInfo(lcFileActions).noquote() << QStringLiteral("✅✅✅ 测试按钮被点击了！sender: %1")
                                           .arg(sender ? sender->objectName() : QStringLiteral("(null)"));
    m_page.showFilterMenu(sender);
}

// Undoes the look of the pressed toolbar button and forgets it. The filter name is cleared even
// when no button was pressed.
void AFDriveFileActions::clearToolbarSelection()
{
    if (QWidget *pressed = m_page.browser().selectedToolbarButton) {
        platform::ui::Layer::of(pressed)->setBackgroundColor(Qt::transparent);
        platform::ui::Layer::of(pressed)->setCornerRadius(0);
        m_page.browser().selectedToolbarButton = nullptr;
    }
    m_page.browser().selectedFilterName.clear();
}

// ---- the upload panel ---------------------------------------------------------------------------

namespace {

// Callers differ in what may be picked: the toolbar button allows files and folders, the two menu
// entries just one kind. Several items can be chosen in all three cases.
std::shared_ptr<platform::ui::OpenPanel> makeUploadPanel(const QString &title, bool files, bool folders)
{
    platform::ui::OpenPanel::Options options;
    options.title = title;
    options.prompt = QStringLiteral("上传");
    options.canChooseFiles = files;
    options.canChooseDirectories = folders;
    options.allowsMultipleSelection = true;
    return std::make_shared<platform::ui::OpenPanel>(options);
}

} // namespace

bool AFDriveFileActions::isUploadPanelOpen() const
{
    // Tests the pointer instead of calling fileActionsState(), because a const query must not
    // create the record; without a record no panel can be open.
    return m_fileActions && m_fileActions->isUploadPanelOpen;
}

void AFDriveFileActions::uploadButtonClicked(QObject *sender)
{
    qCInfo(lcFileActions).noquote() << QStringLiteral("上传按钮被点击了！sender: %1")
                                           .arg(sender ? sender->objectName() : QStringLiteral("(null)"));
    // Done before the panel is looked at, so the button is marked as selected even when the click
    // merely brings an open panel forward.
    updateToolbarButtonSelection(m_page.drivePageState().uploadButtonContainer.data());
    if (isUploadPanelOpen() && fileActionsState().currentOpenPanel) {
        // Null means that no new panel is offered. The call then just raises the one on screen,
        // and no panel is built for nothing.
        showOpenPanelForUpload(nullptr);
        return;
    }
    showOpenPanelForUpload(makeUploadPanel(QStringLiteral("选择要上传的文件或文件夹"), true, true));
}

void AFDriveFileActions::uploadFiles(QObject *)
{
    // Builds a panel just when none is open. If a folder panel is already up, this click raises
    // that one and does not turn it into a file panel.
    showOpenPanelForUpload(isUploadPanelOpen() ? nullptr : makeUploadPanel(QStringLiteral("选择要上传的文件"), true, false));
}

void AFDriveFileActions::uploadFolder(QObject *)
{
    showOpenPanelForUpload(isUploadPanelOpen() ? nullptr
                                               : makeUploadPanel(QStringLiteral("选择要上传的文件夹"), false, true));
}

void AFDriveFileActions::showOpenPanelForUpload(const std::shared_ptr<platform::ui::OpenPanel> &panel)
{
    AFFileActionsState &state = fileActionsState();
    // One panel at a time: a second opener brings the one on screen forward.
    if (state.isUploadPanelOpen && state.currentOpenPanel) {
        qCInfo(lcFileActions).noquote() << QStringLiteral("文件选择框已打开，提升窗口");
        state.currentOpenPanel->orderFront();
        return;
    }
    if (!panel)
        return;
    // The flag and the panel are stored before begin(), because the callback clears both; stored
    // afterwards, they could outlast a panel that had already answered. The state's pointer also
    // keeps the panel alive while the user chooses.
    state.isUploadPanelOpen = true;
    state.currentOpenPanel = panel;
    QPointer<AFDriveFileActions> weakSelf(this);
    panel->begin([weakSelf](int response, const QList<QUrl> &urls) {
        if (!weakSelf)
            return;
        AFFileActionsState &state = weakSelf->fileActionsState();
        // Cleared before the response is looked at, so a cancelled panel does not block the next
        // one.
        state.isUploadPanelOpen = false;
        // The panel is ending in its own call: it is let go on the next turn.
        platform::runOnMain([panel = std::move(state.currentOpenPanel)] {});
        if (response != platform::ui::ModalResponseOK)
            return;
        // The chosen items are handled on a later turn, outside the panel's own call. The actions
        // may be gone by then, so they are checked again.
        platform::runOnMain([weakSelf, urls] {
            if (weakSelf)
                weakSelf->handleSelectedFiles(urls);
        });
    });
}

// ---- chosen items into tasks ---------------------------------------------------------------------

void AFDriveFileActions::handleSelectedFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // Taken once before the loop, so all the items of one choice go to the same folder.
    const QString target = targetFolder(m_page.browser().currentCloudDirectoryID);
    const auto manager = AFUploadManager::sharedManager();
    qint64 accepted = 0;
    for (const AFUploadChoice::Item &item : AFUploadChoice::uploadableItems(urls, platform::documentsDirectory())) {
        // A folder needs a tree of nodes for its contents and takes the longer way through
        // addFolderUploadTask(); a file becomes a task directly.
        if (item.isDirectory)
            addFolderUploadTask(item.name, item.path, target);
        else
            manager->addUploadTask(item.name, item.path, target, 0);
        // Counts chosen items and not files: two files and one folder with fifty files inside are
        // reported as 3.
        ++accepted;
    }
    QWidget *content = AFFileActionsWindow::contentView(m_context.window());
    if (accepted == 0) {
        // Without a window there is nowhere to show a toast. The transfer list is opened
        // regardless when something was accepted.
        if (content)
            AFToastView::showError(QStringLiteral("没有有效的文件可以上传"), content);
        return;
    }
    if (content)
        AFToastView::showSuccess(QStringLiteral("开始上传 %1 个项目").arg(accepted), content);
    m_context.showTransferList(false);
}

void AFDriveFileActions::addFolderUploadTask(const QString &name, const QString &localPath, const QString &remotePath)
{
    // All three values are needed to build the tree, so with one of them empty no task is made.
    if (name.isEmpty() || localPath.isEmpty() || remotePath.isEmpty())
        return;
    const AFFileNodePtr root = AFUploadChoice::buildFolderTree(name, localPath, remotePath);
    // No tree, no task: the upload manager is not called with a null root.
    if (root)
        AFUploadManager::sharedManager()->addFolderUploadTask(name, localPath, remotePath, root);
}

// Passes its arguments on unchanged; whatever the scan finds is left to AFUploadChoice, which also
// builds the tree for addFolderUploadTask().
void AFDriveFileActions::scanFolderContents(const QString &path, const AFFileNodePtr &node,
                                                const QString &parentRemotePath)
{
    AFUploadChoice::scanFolderContents(path, node, parentRemotePath);
}
