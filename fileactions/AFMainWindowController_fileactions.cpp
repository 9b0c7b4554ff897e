/*
 * Creates a cloud folder from a modal prompt, moves the highlight between toolbar buttons and
 * fills the file menu. The typed name goes to the shared file operation manager, whose answer is
 * brought back to the main thread before the window refreshes its list or shows an error. The
 * toolbar and folder code share m_browser, while the menu code reads the active tab from
 * m_transfer and the copied or cut state from m_clipboard. The menu is filled from one table of
 * items, each entry holding its title, shortcut, handler and tag.
 */
#include "mainwindow/AFMainWindowController.h"

#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/modal.h"
#include "platform/ui/layer.h"
#include "ui/AFUIUtility.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>

#include <functional>

void AFMainWindowController::createNewFolder(QObject *)
{
    platform::ui::Alert alert;
    alert.setMessageText(QStringLiteral("新建文件夹"));
    alert.setInformativeText(QStringLiteral("请输入文件夹名称:"));
    // The order of the two buttons matters: the result is compared with AlertFirstButtonReturn
    // below, so the confirming button has to be added first.
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("newFolderNameField"));
    field->setFixedSize(300, 24);
    field->setPlaceholderText(QStringLiteral("新建文件夹"));
    field->setText(QStringLiteral("新建文件夹"));
    alert.setAccessoryView(field);
    alert.setInitialFirstResponder(field);
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    const QString name = field->text(); // sent as typed, spaces included
    if (name.isEmpty()) {
        showErrorAlert(QStringLiteral("文件夹名称不能为空"));
        return;
    }
    const QString parent = m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID;
    QPointer<AFMainWindowController> weakSelf(this);
    AFFileOperationManager::sharedManager()->createFolderWithName(
        name, parent, [weakSelf](bool success, const platform::OptionalError &error) {
            // The window is touched only inside this block, on the main thread. The error is
            // copied into it because the reference passed to the callback may be gone by the time
            // the block runs; weakSelf is tested here since the window can be closed while the
            // request is under way.
            platform::runOnMain([weakSelf, success, error] {
                if (!weakSelf)
                    return;
                if (success) {
                    weakSelf->refreshFileList(nullptr);
                    return;
                }
                // An error without a description, or a failure without an error, still gives the
                // user a message.
                const QString text = error && !error->localizedDescription.isEmpty() ? error->localizedDescription
                                                                                     : QStringLiteral("创建文件夹失败");
                weakSelf->showErrorAlert(text);
            });
        });
}

// Passing null just clears the highlight. The old look is removed before the new one is set, so
// choosing the same widget again leaves it highlighted.
void AFMainWindowController::updateToolbarButtonSelection(QWidget *selected)
{
    // The group highlighted before loses its look; the given one takes the accent.
    if (QWidget *previous = m_browser.selectedToolbarButton) {
        platform::ui::Layer::of(previous)->setBackgroundColor(Qt::transparent);
        platform::ui::Layer::of(previous)->setCornerRadius(0);
    }
    if (selected) {
        platform::ui::Layer::of(selected)->setBackgroundColor(platform::ui::colorWithAlpha(platform::ui::controlAccentColor(), 0.8));
        platform::ui::Layer::of(selected)->setCornerRadius(4);
    }
    m_browser.selectedToolbarButton = selected;
    // The filter name lives only as long as the filter group is the selected one; choosing another
    // group or none forgets it.
    if (!selected || selected->objectName() != QLatin1String("filterButtonContainer"))
        m_browser.selectedFilterName.clear();
}

void AFMainWindowController::buildFileMenuItems(QMenu *menu)
{
    // Items are appended and nothing is cleared first, so the caller should pass an empty menu.
    if (!menu)
        return;
    // Outside tab 0 the menu holds a single disabled hint, and m_fileMenu keeps its earlier value.
    if (m_transfer.currentActiveTab != 0) {
        menu->addAction(QStringLiteral("请切换到文件列表"))->setEnabled(false);
        return;
    }
    // The items whose action the window handles are enabled and wired; the others wait for the
    // actions of their own.
    struct Item {
        // A null title stands for a separator.
        const char *title;
        QKeySequence key;
        // An empty function leaves the item disabled and unconnected.
        std::function<void()> run;
        int tag = 0;
    };
    const QList<Item> items = {
        {"打开", QKeySequence(Qt::CTRL | Qt::Key_O), {}}, {nullptr, {}, {}},
        {"置顶", {}, [this] { toggleFileTop(); }}, {"星标", {}, [this] { toggleStar(); }},
        {"下载", {}, [this] { downloadFiles(); }},
        {"移动到", {}, [this] { moveToAction(); }},
        {"剪切", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { cutSelectedFiles(); }, AFFileMenuState::kFileMenuCutTag},
        {"标签", {}, [this] { showLabelManager(); }},
        {"重命名", {}, [this] { renameFile(); }},
        {"备注", {}, [this] { showFileRemarks(); }},
        {"删除", QKeySequence(Qt::CTRL | Qt::Key_Backspace), [this] { deleteFiles(); }}, {nullptr, {}, {}},
        {"分享", {}, {}},
        {"复制", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { copySelectedFiles(); }},
        {"粘贴", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { pasteFiles(); }, AFFileMenuState::kFileMenuPasteTag},
        {"复制到", {}, [this] { copyToAction(); }},
    };
    for (const Item &item : items) {
        if (!item.title) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QString::fromUtf8(item.title));
        action->setShortcut(item.key);
        action->setEnabled(bool(item.run));
        if (item.tag)
            action->setProperty("tag", item.tag);
        if (item.run)
            connect(action, &QAction::triggered, this, item.run);
    }
    // Paste shows while anything is copied or cut.
    for (QAction *candidate : menu->actions()) {
        // An action without the property reads as tag 0, so untagged items and separators keep
        // their visibility.
        if (candidate->property("tag").toInt() == AFFileMenuState::kFileMenuPasteTag)
            candidate->setVisible(m_clipboard.hasCopied() || m_clipboard.hasCut());
    }
    m_fileMenu = menu;
}
