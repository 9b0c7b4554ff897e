// The context menus of the transfer page's two tables and the actions behind them: start, pause,
// resume and retry through the engines, revealing files in the file manager, the error details
// of a folder download and the deletion of one task.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "app/AFDataCenter.h"
#include "platform/ui/table_view.h"
#include "transfer/AFTransferTask.h"
#include "transfer/windows/AFTransferErrorDetailController.h"
#include "transferpages/AFTransferActionRules.h"
#include "transferpages/AFTransferActions_p.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QUrl>

// Builds one context menu per transfer table and runs what the user picks from it. A right click
// stores the row index in the shared TransferPageState before the menu pops up; the aboutToShow
// handler then sets titles and enabled states for that row, and the chosen action reads the same
// index again. Actions turn the row's record into a task by its taskID and hand it to the engines,
// or end in revealInFileManager, which tries D-Bus and falls back to opening a folder. The row
// icon's click shares the reveal steps but brings its own row.
Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

using namespace transferactions;
using AFTransferActionRules::FirstItemAction;
using platform::ui::AlertStyle;

namespace {

// Upper bound for the blocking D-Bus call below: the calling thread waits at most two seconds for
// a file manager that does not answer.
constexpr int kDBusTimeoutMs = 2000;

// The desktop's file manager shows the item selected (freedesktop FileManager1 ShowItems).
bool showItemOverDBus(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nobody to ask, so false sends the caller on to its folder
    // fallback.
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs and a startup id, so the path is turned into a file URL,
    // and the second argument has to stay for the call to match the method's signature.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Only a proper reply counts as shown. An error message, for instance when no service owns the
    // name, and a timeout both have another type and give false.
    return bus.call(call, QDBus::Block, kDBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// The object name is the item's fixed key: the update methods look items up by it, since the title
// of the first item changes with the row.
QAction *menuItem(QMenu *menu, const QString &title, const QString &name)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(name);
    return action;
}

// Gives null for a null menu as well as for a name that no action carries, so callers check the
// items once and need no separate check of the menu.
QAction *item(QMenu *menu, const char *name) { return menu ? menu->findChild<QAction *>(QString::fromLatin1(name)) : nullptr; }

// The table's menu pops up for the row under the pointer (-1 below the last row).
void attachMenu(platform::ui::TableView *table, QMenu *menu, qint64 TransferPageState::*clickedRow, TransferPageState *page)
{
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context object, so the handler goes away with it. The member
    // pointer lets both tables share this code while each stores its click in its own field; page
    // is a plain pointer and has to stay valid as long as the menu lives.
    QObject::connect(table, &QWidget::customContextMenuRequested, menu, [table, menu, clickedRow, page](const QPoint &pos) {
        // Must come before popup: showing the menu emits aboutToShow, whose handler reads this
        // field to decide what the items say and whether they are enabled.
        page->*clickedRow = table->rowAt(pos.y());
        // popup returns at once and does not wait for a choice, so the actions run later and
        // depend on the stored row, not on anything local to this handler.
        menu->popup(table->viewport()->mapToGlobal(pos));
    });
}

} // namespace

// ---- menus -------------------------------------------------------------------------------------

void AFTransferPage::createDownloadContextMenu()
{
    TransferPageState &page = transferPageState();
    if (!page.downloadTableView)
        return;
    // The table is the menu's parent and deletes it with itself, so nothing here has to free the
    // menu.
    auto *menu = new QMenu(page.downloadTableView);
    menu->setObjectName(QStringLiteral("downloadTableContextMenu"));
    QAction *first = menuItem(menu, QStringLiteral("开始下载"), QStringLiteral("downloadMenuFirstItem"));
    // One item serves two purposes. The string kept in its data, written by
    // updateDownloadContextMenu each time a valid row is shown, selects between opening and start
    // or stop; any value other than the open string, including none yet, means start or stop.
    connect(first, &QAction::triggered, this, [this, first] {
        if (first->data().toString() == QLatin1String("openDownloadedFile:"))
            openDownloadedFile();
        else
            startStopDownload();
    });
    connect(menuItem(menu, QStringLiteral("在Finder中显示"), QStringLiteral("downloadMenuLocation")), &QAction::triggered, this,
            [this] { openDownloadLocation(); });
    menu->addSeparator();
    connect(menuItem(menu, QStringLiteral("查看错误详情"), QStringLiteral("downloadMenuErrorDetail")), &QAction::triggered, this,
            [this] { showErrorDetail(); });
    connect(menuItem(menu, QStringLiteral("删除任务"), QStringLiteral("downloadMenuDelete")), &QAction::triggered, this,
            [this] { deleteDownload(); });
    // The items are brought up to date on each showing, because the row and the state of its task
    // can differ from the last time.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateDownloadContextMenu(menu); });
    attachMenu(page.downloadTableView, menu, &TransferPageState::downloadMenuRow, &page);
    page.downloadTableContextMenu = menu;
}

void AFTransferPage::createUploadContextMenu()
{
    TransferPageState &page = transferPageState();
    if (!page.uploadTableView)
        return;
    auto *menu = new QMenu(page.uploadTableView);
    menu->setObjectName(QStringLiteral("uploadTableContextMenu"));
    QAction *first = menuItem(menu, QStringLiteral("开始上传"), QStringLiteral("uploadMenuFirstItem"));
    // Same scheme as in the download menu, with the string that updateUploadContextMenu writes.
    // The two literals must stay identical, or a finished upload would be sent to startStopUpload.
    connect(first, &QAction::triggered, this, [this, first] {
        if (first->data().toString() == QLatin1String("openUploadedFile:"))
            openUploadedFile();
        else
            startStopUpload();
    });
    menu->addSeparator();
    connect(menuItem(menu, QStringLiteral("显示文件位置"), QStringLiteral("uploadMenuLocation")), &QAction::triggered, this,
            [this] { showUploadFileInFinder(); });
    menu->addSeparator();
    connect(menuItem(menu, QStringLiteral("删除任务"), QStringLiteral("uploadMenuDelete")), &QAction::triggered, this,
            [this] { deleteUpload(); });
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateUploadContextMenu(menu); });
    attachMenu(page.uploadTableView, menu, &TransferPageState::uploadMenuRow, &page);
    page.uploadTableContextMenu = menu;
}

// Fits the four items to the clicked row. The record comes from the displayed list and the task
// from the engine by the record's taskID; downloadMenuState weighs both and this method only
// applies the result.
void AFTransferPage::updateDownloadContextMenu(QMenu *menu)
{
    TransferPageState &page = transferPageState();
    const qint64 row = page.downloadMenuRow;
    // With five records the rows 0 to 4 pass; -1 from a click below the last row and 5 after the
    // list has shrunk do not. Everything derived from the row below depends on this flag, so at()
    // is never reached with a bad index.
    const bool valid = m_downloadDataArray && row >= 0 && row < m_downloadDataArray->size();
    const QVariantMap record = valid ? m_downloadDataArray->at(row).toMap() : QVariantMap();
    const AFTransferTaskPtr task = valid ? engines(page).downloadTask(record.value(QStringLiteral("taskID")).toString()) : nullptr;
    const auto state = AFTransferActionRules::downloadMenuState(valid ? &record : nullptr, task.get());
    QAction *first = item(menu, "downloadMenuFirstItem");
    QAction *location = item(menu, "downloadMenuLocation");
    QAction *errors = item(menu, "downloadMenuErrorDetail");
    QAction *remove = item(menu, "downloadMenuDelete");
    if (!first || !location || !errors || !remove)
        return;
    // For a row that is not valid the items are only disabled. Title, data and visibility stay as
    // the previous showing left them, which does no harm because a disabled action does not
    // trigger.
    if (!state.rowValid) {
        for (QAction *action : {first, location, errors, remove})
            action->setEnabled(false);
        return;
    }
    // From here each item's enabled state is set anew, so the disabling done for an earlier
    // invalid row does not stick.
    first->setVisible(true);
    first->setText(state.firstTitle);
    first->setEnabled(state.firstEnabled);
    // The strings act as tags that the first item's handler compares; change them here and in
    // createDownloadContextMenu together.
    first->setData(state.firstAction == FirstItemAction::Open ? QStringLiteral("openDownloadedFile:") : QStringLiteral("startStopDownload:"));
    location->setEnabled(state.locationEnabled);
    errors->setVisible(state.errorDetailVisible);
    errors->setEnabled(state.errorDetailVisible);
    remove->setEnabled(state.deleteEnabled);
}

void AFTransferPage::updateUploadContextMenu(QMenu *menu)
{
    TransferPageState &page = transferPageState();
    const qint64 row = page.uploadMenuRow;
    const bool valid = m_uploadDataArray && row >= 0 && row < m_uploadDataArray->size();
    const QVariantMap record = valid ? m_uploadDataArray->at(row).toMap() : QVariantMap();
    const AFTransferTaskPtr task = valid ? engines(page).uploadTask(record.value(QStringLiteral("taskID")).toString()) : nullptr;
    // The file check is made here and passed on as a flag, so the rule receives the answer along
    // with the record and task. The order of the conditions keeps a missing task from being
    // dereferenced.
    const bool exists = task && !task->localPath().isEmpty() && QFileInfo::exists(task->localPath());
    const auto state = AFTransferActionRules::uploadMenuState(valid ? &record : nullptr, task.get(), exists);
    QAction *first = item(menu, "uploadMenuFirstItem");
    QAction *location = item(menu, "uploadMenuLocation");
    QAction *remove = item(menu, "uploadMenuDelete");
    if (!first || !location || !remove)
        return;
    if (!state.rowValid) {
        for (QAction *action : {first, location, remove})
            action->setEnabled(false);
        return;
    }
    first->setVisible(true);
    first->setText(state.firstTitle);
    first->setEnabled(state.firstEnabled);
    // Must match the literal tested in createUploadContextMenu, as with the download menu's tags.
    first->setData(state.firstAction == FirstItemAction::Open ? QStringLiteral("openUploadedFile:") : QStringLiteral("startStopUpload:"));
    location->setEnabled(state.locationEnabled);
    remove->setEnabled(state.deleteEnabled);
}

// ---- download menu actions ---------------------------------------------------------------------

void AFTransferPage::startStopDownload()
{
    TransferPageState &page = transferPageState();
    // The record is read when the item is triggered, from the index stored at the right click, and
    // the task is then looked up by id. If there is no such task the action ends silently.
    const QVariantMap row = rowAt(m_downloadDataArray, page.downloadMenuRow);
    const AFTransferTaskPtr task = engines(page).downloadTask(row.value(QStringLiteral("taskID")).toString());
    if (!task)
        return;
    // The engine calls are chosen from the task's current state, not from the displayed record,
    // which may lag behind the transfer.
    engines(page).callDownloadEngine(AFTransferActionRules::downloadStartStopCalls(*task), task);
}

// Reveals the download through revealInFileManager: a file is selected in its folder, a directory
// is opened. When the path is empty or nothing exists there, one notice covers both cases.
void AFTransferPage::openDownloadedFile()
{
    TransferPageState &page = transferPageState();
    const QVariantMap row = rowAt(m_downloadDataArray, page.downloadMenuRow);
    const AFTransferTaskPtr task = engines(page).downloadTask(row.value(QStringLiteral("taskID")).toString());
    if (!task)
        return;
    if (!task->localPath().isEmpty() && QFileInfo::exists(task->localPath())) {
        revealInFileManager(task->localPath());
        return;
    }
    showNotice(AlertStyle::Warning, QStringLiteral("文件不存在"),
               QStringLiteral("下载文件 %1 不存在，可能已被移动或删除。").arg(task->taskName()));
}

// Unlike openDownloadedFile this explains each way of failing and has one more fallback. If
// /data/a/film.mkv is gone but /data/a exists, that folder is opened and the notice says so; if
// the folder is gone too, the notice names the full path.
void AFTransferPage::openDownloadLocation()
{
    TransferPageState &page = transferPageState();
    const qint64 index = page.downloadMenuRow;
    if (!m_downloadDataArray || index < 0 || index >= m_downloadDataArray->size()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 无效的行索引: %1").arg(index);
        return;
    }
    // at() is safe to call only because the index was checked against the list just above.
    const QVariantMap row = m_downloadDataArray->at(index).toMap();
    const QString taskID = row.value(QStringLiteral("taskID")).toString();
    if (taskID.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 任务ID为空");
        return;
    }
    const QString name = rowName(row);
    const AFTransferTaskPtr task = engines(page).downloadTask(taskID);
    if (!task) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 找不到任务: %1").arg(taskID);
        showNotice(AlertStyle::Warning, QStringLiteral("无法打开文件位置"), QStringLiteral("找不到该下载任务的信息"));
        return;
    }
    const QString path = task->localPath();
    if (path.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 任务没有本地路径: %1").arg(taskID);
        showNotice(AlertStyle::Warning, QStringLiteral("无法打开文件位置"), QStringLiteral("文件 \"%1\" 还没有下载路径信息").arg(name));
        return;
    }
    const QFileInfo info(path);
    // QString::number turns the two flags into 1 or 0 so that they can go through the same arg
    // call as the path.
    qCInfo(lcTransferPages).noquote()
        << QStringLiteral("[打开文件位置] 文件路径: %1, 存在: %2, 是目录: %3")
                  .arg(path, QString::number(info.exists()), QString::number(info.isDir()));
    if (info.exists()) {
        qCInfo(lcTransferPages).noquote() << (info.isDir() ? QStringLiteral("[打开文件位置] 打开文件夹: %1")
                                                           : QStringLiteral("[打开文件位置] 在Finder中选中文件: %1"))
                                                 .arg(path);
        revealInFileManager(path);
        return;
    }
    const QString parent = info.absolutePath();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 文件不存在，尝试打开父目录: %1").arg(parent);
    if (QFileInfo(parent).isDir()) {
        m_context.openURL(QUrl::fromLocalFile(parent));
        showNotice(AlertStyle::Informational, QStringLiteral("文件不存在"),
                   QStringLiteral("文件 \"%1\" 不存在，已打开其所在文件夹").arg(name));
        return;
    }
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[打开文件位置] 父目录也不存在");
    showNotice(AlertStyle::Warning, QStringLiteral("无法打开文件位置"), QStringLiteral("找不到文件或文件夹：\n%1").arg(path));
}

// Only folder downloads have a details window here; for a single file or a missing task the call
// does nothing, even if the menu item was somehow triggered.
void AFTransferPage::showErrorDetail()
{
    TransferPageState &page = transferPageState();
    const QVariantMap row = rowAt(m_downloadDataArray, page.downloadMenuRow);
    const AFTransferTaskPtr task = engines(page).downloadTask(row.value(QStringLiteral("taskID")).toString());
    if (task && task->itemType() == AFTransferTask::Folder)
        AFTransferErrorDetailController::showErrorDetailForTask(task);
}

void AFTransferPage::deleteDownload()
{
    TransferPageState &page = transferPageState();
    const QVariantMap row = rowAt(m_downloadDataArray, page.downloadMenuRow);
    const AFTransferTaskPtr task = engines(page).downloadTask(row.value(QStringLiteral("taskID")).toString());
    if (!task)
        return;
    // Shared so that the callback can hold the alert: the checkbox is read from it only once the
    // user has answered, when this method may have returned.
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("确认删除"));
    alert->setInformativeText(QStringLiteral("确定要删除下载任务 \"%1\" 吗？").arg(rowName(row)));
    alert->addButtonWithTitle(QStringLiteral("删除"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    auto *box = new QCheckBox(QStringLiteral("同时删除本地文件"));
    box->setObjectName(QStringLiteral("deleteLocalFileCheckbox"));
    box->setFixedSize(200, 20);
    alert->setAccessoryView(box);
    // The page can be destroyed while the sheet is open, so the callback keeps a weak pointer and
    // tests it before doing anything.
    QPointer<AFTransferPage> weakSelf(this);
    alert->beginSheetModalForWindow(window(), [weakSelf, alert, task](int response) {
        // The delete button is added first and is therefore the first-button response. Swapping
        // the two addButtonWithTitle calls would make cancel delete the task.
        if (!weakSelf || response != platform::ui::AlertFirstButtonReturn)
            return;
        auto *checkbox = qobject_cast<QCheckBox *>(alert->accessoryView());
        // A missing or foreign accessory view counts as unchecked, so local files are kept unless
        // the box was clearly ticked.
        const bool deleteLocal = checkbox && checkbox->isChecked();
        if (!deleteLocal)
            qCInfo(lcTransferPages).noquote() << QStringLiteral("[删除任务] 任务记录已删除(保留文件): %1").arg(task->taskID());
        // No separate cancel is requested on this path, only the removal; with deleteLocal set,
        // removeDownload puts the file deletion off until the engine reports the task gone.
        weakSelf->removeDownload(task, false, deleteLocal);
        platform::runOnMain([weakSelf] {
            if (weakSelf)
                weakSelf->refreshDownloadTable();
        });
    });
}

// ---- upload menu actions -----------------------------------------------------------------------

void AFTransferPage::startStopUpload()
{
    TransferPageState &page = transferPageState();
    const QVariantMap row = rowAt(m_uploadDataArray, page.uploadMenuRow);
    const AFTransferTaskPtr task = engines(page).uploadTask(row.value(QStringLiteral("taskID")).toString());
    if (!task)
        return;
    // Uploads are judged by the status in the displayed record, unlike downloads, where the task
    // itself is asked. A record without a status reads as 0.
    engines(page).callUploadEngine(AFTransferActionRules::uploadStartStopCalls(row.value(QStringLiteral("status")).toLongLong()), task);
}

// Opens nothing despite its name: it only tells the user that the upload is complete, and an empty
// record ends it without a message.
void AFTransferPage::openUploadedFile()
{
    const QVariantMap row = rowAt(m_uploadDataArray, transferPageState().uploadMenuRow);
    if (row.isEmpty())
        return;
    showNotice(AlertStyle::Warning, QStringLiteral("文件已上传"), QStringLiteral("文件 \"%1\" 已成功上传到网盘").arg(rowName(row)));
}

namespace {

// The steps of "显示文件位置" and of the row icon, with their own log tag.
void showUploadLocalFile(AFTransferPage *window, AFTransferEngineCalls &calls, const std::shared_ptr<QVariantList> &rows,
                         qint64 index, const QString &tag, const std::function<void(const QString &)> &errorAlert)
{
    // An index outside the list is only logged, while a missing id, task or path is also reported
    // through errorAlert. The caller supplies that function and the log tag, so the menu and the
    // icon share these steps.
    if (!rows || index < 0 || index >= rows->size()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("❌ [%1] 无效的行索引: %2").arg(tag).arg(index);
        return;
    }
    const QVariantMap row = rows->at(index).toMap();
    const QString taskID = row.value(QStringLiteral("taskID")).toString();
    if (taskID.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("❌ [%1] 任务ID为空").arg(tag);
        errorAlert(QStringLiteral("无法获取文件信息"));
        return;
    }
    const AFTransferTaskPtr task = calls.uploadTask(taskID);
    if (!task) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("❌ [%1] 无法找到任务: %2").arg(tag, taskID);
        errorAlert(QStringLiteral("无法找到对应的上传任务"));
        return;
    }
    const QString path = task->localPath();
    if (path.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("❌ [%1] 本地路径为空").arg(tag);
        errorAlert(QStringLiteral("无法获取文件的本地路径"));
        return;
    }
    const QString name = rowName(row);
    // All values go into one arg call, which fills the places in a single pass. With chained calls
    // a file named "a%3.txt" would have its own %3 replaced by the path.
    qCInfo(lcTransferPages).noquote() << QStringLiteral("📍 [%1] 文件: %2, 路径: %3").arg(tag, name, path);
    if (QFileInfo::exists(path)) {
        window->revealInFileManager(path);
        qCInfo(lcTransferPages).noquote() << QStringLiteral("✅ [%1] 成功在Finder中显示文件: %2").arg(tag, path);
        return;
    }
    // A vanished upload source ends in a notice with the old path; its parent folder is not
    // opened, unlike in openDownloadLocation.
    qCInfo(lcTransferPages).noquote() << QStringLiteral("⚠️ [%1] 文件不存在: %2").arg(tag, path);
    showNotice(AlertStyle::Warning, QStringLiteral("文件不存在"),
               QStringLiteral("文件 \"%1\" 可能已被移动或删除。\n\n原路径：%2").arg(name, path));
}

} // namespace

void AFTransferPage::showUploadFileInFinder()
{
    TransferPageState &page = transferPageState();
    showUploadLocalFile(this, engines(page), m_uploadDataArray, page.uploadMenuRow, QStringLiteral("显示文件位置"),
                        [this](const QString &message) { m_context.showErrorAlert(message); });
}

// The row comes from the caller, not from the stored menu row, so an icon click neither reads nor
// changes the row of the last right click. A download with no task is ignored silently.
void AFTransferPage::fileIconClicked(qint64 row, bool downloadTable)
{
    TransferPageState &page = transferPageState();
    if (downloadTable) {
        // A download row's icon reveals the download's own file, as "打开" does.
        const QVariantMap record = rowAt(m_downloadDataArray, row);
        const AFTransferTaskPtr task = engines(page).downloadTask(record.value(QStringLiteral("taskID")).toString());
        if (task && !task->localPath().isEmpty() && QFileInfo::exists(task->localPath()))
            revealInFileManager(task->localPath());
        else if (task)
            showNotice(AlertStyle::Warning, QStringLiteral("文件不存在"),
                       QStringLiteral("下载文件 %1 不存在，可能已被移动或删除。").arg(task->taskName()));
        return;
    }
    showUploadLocalFile(this, engines(page), m_uploadDataArray, row, QStringLiteral("图标点击"),
                        [this](const QString &message) { m_context.showErrorAlert(message); });
}

// Asks with a modal alert and continues here after the answer, so the task fetched before the
// question is the one removed, even if the rows have moved meanwhile.
void AFTransferPage::deleteUpload()
{
    TransferPageState &page = transferPageState();
    const QVariantMap row = rowAt(m_uploadDataArray, page.uploadMenuRow);
    const AFTransferTaskPtr task = engines(page).uploadTask(row.value(QStringLiteral("taskID")).toString());
    if (!task)
        return;
    platform::ui::Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("确认删除"));
    alert.setInformativeText(QStringLiteral("确定要删除上传任务 \"%1\" 吗？").arg(rowName(row)));
    alert.addButtonWithTitle(QStringLiteral("删除"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    // Delete is the first button added, so every other response leaves the task alone.
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn)
        return;
    engines(page).callUploadEngine(AFTransferActionRules::EngineCall::Remove, task);
    QPointer<AFTransferPage> weakSelf(this);
    // The list is synchronised with the manager after the removal call; the weak pointer covers a
    // page destroyed before the block runs.
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->syncUploadTasksFromManager();
    });
}

// ---- file manager ------------------------------------------------------------------------------

bool AFTransferPage::revealInFileManager(const QString &path)
{
    const QFileInfo info(path);
    // A directory is opened itself rather than selected in its parent, so a folder download shows
    // its contents.
    if (info.isDir()) {
        m_context.openURL(QUrl::fromLocalFile(path));
        return true;
    }
    TransferPageState &page = transferPageState();
    // A function set in the page state replaces the D-Bus request completely; its result is
    // treated the same way, false leading to the folder fallback.
    const bool shown = page.showItemInFileManager ? page.showItemInFileManager(path) : showItemOverDBus(path);
    if (shown)
        return true;
    // No file manager answers the request: its folder at least.
    if (!QFileInfo(info.absolutePath()).isDir())
        return false;
    // True from here means that the folder was requested, not that the item is selected in it.
    m_context.openURL(QUrl::fromLocalFile(info.absolutePath()));
    return true;
}
