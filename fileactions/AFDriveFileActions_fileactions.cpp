/*
 * Runs the New button's folder creation and keeps the toolbar highlight in step with the page's
 * state. A click first moves the highlight and then opens a modal name prompt; a name that passes
 * the local checks goes to the shared file operation manager with the ID of the folder on show.
 * The answer is handed to the main thread, where it either refreshes the list or shows an error.
 * The highlighted button and the filter name live in the page's browser state, so
 * updateToolbarButtonSelection() must write both together.
 */
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageState.h"
#include "mainwindow/AFMainWindowContext.h"

#include "fileactions/core/AFRenameRules.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/modal.h"
#include "platform/ui/layer.h"
#include "ui/AFUIUtility.h"

#include <QLineEdit>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNewButton, "halvern.mainwindow")

void AFDriveFileActions::newButtonClicked(QObject *sender)
{
    // The sender serves only this log line and may be null; createNewFolder() ignores it.
    qCInfo(lcNewButton).noquote() << QStringLiteral("新建按钮被点击了！notification: %1")
                                          .arg(sender ? sender->objectName() : QStringLiteral("(null)"));
    // The highlight moves before the modal prompt opens, and it stays on this group even when the
    // prompt is cancelled.
    updateToolbarButtonSelection(m_page.drivePageState().createButtonContainer);
    createNewFolder(sender);
}

void AFDriveFileActions::createNewFolder(QObject *)
{
    platform::ui::Alert alert;
    alert.setMessageText(QStringLiteral("新建文件夹"));
    alert.setInformativeText(QStringLiteral("请输入文件夹名称:"));
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("newFolderNameField"));
    field->setFixedSize(300, 24);
    field->setPlaceholderText(QStringLiteral("新建文件夹"));
    // The field starts with the same text as its placeholder, so confirming at once asks for a
    // folder named "新建文件夹"; the placeholder shows only after the text is cleared.
    field->setText(QStringLiteral("新建文件夹"));
    alert.setAccessoryView(field);
    alert.setInitialFirstResponder(field);
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    const QString name = field->text(); // sent as typed, spaces included
    if (name.isEmpty()) {
        m_context.showErrorAlert(QStringLiteral("文件夹名称不能为空"));
        return;
    }
    // A "/" would split the folder into two crumbs of the path bar; rename refuses the same.
    if (const QString refusal = AFRenameRules::forbiddenCharacterRefusal(name); !refusal.isEmpty()) {
        m_context.showErrorAlert(refusal);
        return;
    }
    // An empty directory ID is sent as "0". The parent is fixed here, before the request starts,
    // so moving to another folder meanwhile does not change where the new one is made.
    const QString parent = m_page.browser().currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_page.browser().currentCloudDirectoryID;
    QPointer<AFDriveFileActions> weakSelf(this);
    AFFileOperationManager::sharedManager()->createFolderWithName(
        name, parent, [weakSelf](bool success, const platform::OptionalError &error) {
            // The page and the alerts are widgets, so the result is handled on the main thread.
            // weakSelf is tested there, as this object may be destroyed while the request runs.
            platform::runOnMain([weakSelf, success, error] {
                if (!weakSelf)
                    return;
                if (success) {
                    weakSelf->m_page.refreshFileList(nullptr);
                    return;
                }
                // The fallback text covers both a failure without an error object and an error
                // whose description is empty.
                const QString text = error && !error->localizedDescription.isEmpty() ? error->localizedDescription
                                                                                     : QStringLiteral("创建文件夹失败");
                weakSelf->m_context.showErrorAlert(text);
            });
        });
}

void AFDriveFileActions::updateToolbarButtonSelection(QWidget *selected)
{
    // The group highlighted before loses its look; the given one takes the accent.
    if (QWidget *previous = m_page.browser().selectedToolbarButton) {
        // The old look is cleared before the new one is set, so choosing the same group twice
        // leaves it highlighted.
        platform::ui::Layer::of(previous)->setBackgroundColor(Qt::transparent);
        platform::ui::Layer::of(previous)->setCornerRadius(0);
    }
    if (selected) {
        platform::ui::Layer::of(selected)->setBackgroundColor(platform::ui::colorWithAlpha(platform::ui::controlAccentColor(), 0.8));
        platform::ui::Layer::of(selected)->setCornerRadius(4);
    }
    // A null selection is stored too: it leaves no group highlighted and, by the test below,
    // clears the filter name. Only the group named "filterButtonContainer" keeps that name.
    m_page.browser().selectedToolbarButton = selected;
    if (!selected || selected->objectName() != QLatin1String("filterButtonContainer"))
        m_page.browser().selectedFilterName.clear();
}
