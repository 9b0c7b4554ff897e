// The keys of the drive list and grid, and Return's rename of the selected item.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/BrowserState.h"
#include "fileactions/core/AFDetailContent.h"
#include "fileactions/core/AFSelectedFileDecisions.h"
#include "platform/ui/key_equivalents.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QKeyEvent>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcKeys, "halvern.fileactions.keys")

// Hands a view's key presses to the window's keyDown() before the view sees them.
class FileListKeys : public QObject {
public:
    FileListKeys(QWidget *view, AFDriveFileActions *window) : QObject(view), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_window)
            return QObject::eventFilter(watched, event);
        // A key the view acts on is claimed before the window's menu items of the same key
        // (the Edit menu's copy, cut and paste, the File menu's) take it as their shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            if (!m_window->takesKey(*static_cast<QKeyEvent *>(event)))
                return false;
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return m_window->keyDown(*static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<AFDriveFileActions> m_window;
};

} // namespace

void AFDriveFileActions::installFileListKeys(QWidget *view)
{
    if (!view || view->property("_halvern_fileListKeys").toBool())
        return;
    view->setProperty("_halvern_fileListKeys", true);
    view->installEventFilter(new FileListKeys(view, this));
}

bool AFDriveFileActions::takesKey(const QKeyEvent &event)
{
    const std::optional<platform::KeyEvent> key = platform::ui::keyEventFromPhysicalKey(event);
    if (!key)
        return false;
    using Action = AFDetailKeys::Action;
    const Action action =
        AFDetailKeys::actionForKey(key->keyCode, key->modifierFlags, selectedRowOfViewInUse(), m_page.fileDataArray().size());
    switch (action) {
    case Action::PassOn:
        return false;
    case Action::Copy:
    case Action::Cut:
        return !getSelectedFiles().isEmpty();
    case Action::Paste:
        return canPasteToCurrentLocation();
    default:
        return true;
    }
}

// The item Return renames is the selected one of the view in use: the list's selected row, or in
// grid mode one selected grid item.
bool AFDriveFileActions::keyDown(const QKeyEvent &event)
{
    const std::optional<platform::KeyEvent> key = platform::ui::keyEventFromPhysicalKey(event);
    if (!key)
        return false;
    const qint64 row = selectedRowOfViewInUse();
    const QVariantList rows = m_page.fileDataArray();
    using Action = AFDetailKeys::Action;
    switch (AFDetailKeys::actionForKey(key->keyCode, key->modifierFlags, row, rows.size())) {
    case Action::PassOn:
        return false;
    case Action::Open:
        m_page.tableViewDoubleClick();
        return true;
    case Action::Delete:
        deleteFiles();
        return true;
    case Action::Copy:
        copySelectedFiles();
        return true;
    case Action::Cut:
        cutSelectedFiles();
        return true;
    case Action::Paste:
        if (canPasteToCurrentLocation())
            pasteFilesToCurrentDirectory();
        else
            qCInfo(lcKeys).noquote() << QStringLiteral("[快捷键] 当前位置无法粘贴");
        return true;
    case Action::ToggleDetailPanel:
        toggleDetailPanel();
        return true;
    case Action::Rename: {
        const QString name = rows.at(row).toMap().value(QStringLiteral("name"), QStringLiteral("未命名文件")).toString();
        if (name.isEmpty())
            return false;
        startInlineRenameForRow(row, name);
        return true;
    }
    }
    return false;
}

// The record is taken when the alert opens and is the one renamed, whatever happens to the page
// while the alert is up.
void AFDriveFileActions::startInlineRenameForRow(qint64 row, const QString &fileName)
{
    const QVariantList rows = m_page.fileDataArray();
    if (row < 0 || row >= rows.size() || fileName.isEmpty())
        return;
    // Only an item on screen: the list's name cell or the grid's item must exist.
    const BrowserState &b = m_page.browserState();
    if (b.currentViewMode != 0) {
        const auto grid = m_page.driveFeatures().fileCollectionView;
        if (!grid || !grid->model() || row >= grid->model()->rowCount())
            return;
    } else if (!b.fileTableView || b.fileTableView->columnIndex(QStringLiteral("name")) < 0) {
        return;
    } else {
        const QPair<qint64, qint64> visible = b.fileTableView->visibleRowRange();
        if (row < visible.first || row > visible.second)
            return;
    }
    bool invalid = false;
    AFFileNodePtr record = AFSelectedFileDecisions::fileRecordOfRow(rows.at(row), m_page.browser().currentCloudDirectoryID, &invalid);
    if (!record) {
        qCInfo(lcKeys).noquote() << QStringLiteral("[快捷键] 第 %1 行没有文件记录，不能重命名").arg(row);
        return;
    }
    showRenameDialogForFileNode(record);
}
