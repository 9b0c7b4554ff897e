// The cloud-download rows' actions: clicks on a finished task open it, "查看" shows it in the
// drive, retry deletes a failed task and adds its link again, copy puts the link on the
// clipboard, delete asks and removes tasks on the service (and, when asked, their files).
#include "transferpages/AFCloudDownloadPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "model/AFFileNode.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "offline/AFOfflineManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "transferpages/AFCloudDownloadRecords.h"
#include "viewers/AFSimpleFileOpenManager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

// Turns clicks and row buttons into one of three things: opening a finished file, showing an item
// in the drive, or a form request that deletes or clears tasks. Row actions start at rowAt, which
// copies the record out of the shared m_state, so later steps depend on that copy and not on the
// row number. Task requests go through postTaskForm, which attaches the login cookies and brings
// the reply back to the main thread. Sign-in is checked before a file is opened or a request is
// sent. Replies reach the page through a QPointer, since the page can be destroyed while a request
// is out, and a successful change ends in loadLinkTaskList.
Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

// Reads one field as a string. A missing key yields an empty string, so the isEmpty() tests of the
// callers cover an absent field and a blank one alike.
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// A modal alert with one button ("确定": the interface's own word for the default button).
void showAlert(AlertStyle style, const QString &title, const QString &message)
{
    Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(title);
    alert.setInformativeText(message);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// Signed in means that a current user exists and has a non-empty ID; a user object without an ID
// counts as signed out.
bool signedIn()
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    return user && !user->userIDString().isEmpty();
}

// The "Cookie" header of the task requests: the login cookies as "name=value" pairs.
QString cookieHeader()
{
    // With no user, or a user without cookies, the result is empty and postTaskForm leaves the
    // header out. Two cookies a=1 and b=2 give "a=1; b=2", in key order because QMap iterates
    // sorted.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user)
        return {};
    const QMap<QString, QString> cookies = user->loginCookiesDictionary();
    QStringList pairs;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key(), it.value());
    return pairs.join(QStringLiteral("; "));
}

// A task request of the offline-task host ("task_del", "task_clear"): a form POST.
void postTaskForm(const QString &action, const QByteArray &form,
                  std::function<void(const std::optional<QByteArray> &, const platform::OptionalError &)> done)
{
    const QString address = AFServiceHosts::address(AFServiceHosts::Role::Offline, QStringLiteral("/lixian/?ct=lixian&ac=%1").arg(action));
    QMap<QString, QString> headers{{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8")}};
    if (const QString cookie = cookieHeader(); !cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    // The callback is moved into the reply handler so that it outlives this call. It then runs on
    // the main thread with its own copies of data and error, which lets the callers show alerts
    // and touch the page from it.
    AFNetworkManager::sharedManager()->sendRequest(address, QStringLiteral("POST"), headers, form,
                                                   [done = std::move(done)](const std::optional<QByteArray> &data,
                                                                            const platform::OptionalError &error) {
                                                       platform::runOnMain([done, data, error] { done(data, error); });
                                                   });
}

// A new QCheckBox starts unticked, so drive files are kept unless the user asks for their removal.
// It is created without a parent; the caller hands it to the alert as accessory view.
QCheckBox *alsoDeleteFilesBox()
{
    auto *box = new QCheckBox(QStringLiteral("同时删除网盘文件"));
    box->setObjectName(QStringLiteral("deleteDriveFilesCheckbox"));
    box->resize(200, 24);
    box->adjustSize();
    return box;
}

} // namespace

// Bounds-checked access to the rows on show: with three rows, 0 to 2 give a record, while -1 and 3
// give nullopt. The record is returned by value, so a reload that replaces the list does not
// change what the caller holds.
std::optional<QVariantMap> AFCloudDownloadPage::rowAt(qint64 row) const
{
    if (row < 0 || row >= m_state.linkTaskDataArray.size())
        return std::nullopt;
    return m_state.linkTaskDataArray.at(row).record();
}

// ---- clicks ---------------------------------------------------------------------------------------

void AFCloudDownloadPage::linkTaskTableViewSingleClick()
{
    if (TableView *table = m_state.linkTaskTableView)
        openFinishedRow(table->clickedRow(), "任务未完成，无法预览：status=%1", "file_id为空，无法预览");
}

// Works from the selection, where the single click uses the clicked row. An empty selection
// becomes row -1, which rowAt rejects, so nothing opens.
void AFCloudDownloadPage::linkTaskTableViewDoubleClick()
{
    TableView *table = m_state.linkTaskTableView;
    if (!table)
        return;
    const QList<qint64> selected = table->selectedRows();
    openFinishedRow(selected.isEmpty() ? -1 : selected.first(), "任务未完成，无法打开：status=%1", "file_id为空，无法打开");
}

// Shared by the single click, the double click and the open button, which differ only in their log
// texts. Both texts are UTF-8, and notFinishedLog must contain %1 for the status. A folder is
// shown in the drive and any other item is opened as a file.
void AFCloudDownloadPage::openFinishedRow(qint64 row, const char *notFinishedLog, const char *noFileLog)
{
    const std::optional<QVariantMap> record = rowAt(row);
    if (!record)
        return;
    const qint64 status = record->value(QStringLiteral("status")).toLongLong();
    // Only status 2 goes on to open. A record without a status reads as 0 and is therefore treated
    // as unfinished.
    if (status != 2) {
        qCInfo(lcTransferPages).noquote() << QString::fromUtf8(notFinishedLog).arg(status);
        return;
    }
    const QString fileID = text(*record, "file_id");
    if (fileID.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QString::fromUtf8(noFileLog);
        return;
    }
    if (record->value(QStringLiteral("isDirectory")).toBool())
        linkTaskViewClicked(row);
    else
        openCloudDownloadFile(fileID, text(*record, "fileName"), text(*record, "pickcode"), *record);
}

// Builds a file node from the task record, because the open manager takes nodes and not task rows.
// Optional fields are set only when the record has them, otherwise the node keeps its own
// defaults.
void AFCloudDownloadPage::openCloudDownloadFile(const QString &fileID, const QString &fileName, const QString &pickcode,
                                                const QVariantMap &taskData)
{
    if (!signedIn()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("用户未登录，无法预览文件");
        return;
    }
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(fileID);
    node->setFileName(fileName);
    node->setPickCode(pickcode);
    node->setIsDirectory(false);
    // A play_long above zero selects file type 3. An absent or non-numeric value converts to 0 and
    // leaves the type untouched.
    if (taskData.value(QStringLiteral("play_long")).toDouble() > 0)
        node->setFileType(3);
    if (const QString sha1 = text(taskData, "sha1"); !sha1.isEmpty())
        node->setSha1(sha1);
    // Tested with contains() because a missing size would otherwise convert to 0 and be stored as
    // if it were known.
    if (taskData.contains(QStringLiteral("sizeValue")))
        node->setFileSize(taskData.value(QStringLiteral("sizeValue")).toLongLong());
    // The node is also the sole entry of the list passed along, so the other rows of the table are
    // not handed over.
    AFSimpleFileOpenManager::sharedManager()->openFile(node, {node});
}

// ---- row buttons ----------------------------------------------------------------------------------

void AFCloudDownloadPage::linkTaskViewClicked(qint64 row)
{
    const std::optional<QVariantMap> record = rowAt(row);
    if (!record)
        return;
    // All four values go into a single arg() call. Chained calls would substitute again inside
    // text already inserted, so a file name containing "%1" would garble the line.
    qCInfo(lcTransferPages).noquote() << QStringLiteral("[云下载] 查看: file_id=%1, wp_path_id=%2, isDirectory=%3, fileName=%4")
                                             .arg(text(*record, "file_id"), text(*record, "wp_path_id"),
                                                  record->value(QStringLiteral("isDirectory")).toBool() ? QStringLiteral("1") : QStringLiteral("0"),
                                                  text(*record, "fileName"));
    const AFCloudDownloadRecords::ViewTarget target = AFCloudDownloadRecords::viewTarget(*record);
    m_context.showItemInDrivePage(target.folderID, target.fileID, 500ms);
}

void AFCloudDownloadPage::linkTaskOpenClicked(qint64 row)
{
    openFinishedRow(row, "任务未完成，无法打开：status=%1", "file_id为空，无法打开");
}

// Runs in two chained requests: delete the failed task, then add its link from the reply handler.
// The link and name are copied out first, because the row may hold another task by the time the
// replies arrive.
void AFCloudDownloadPage::linkTaskRetryClicked(qint64 row)
{
    const std::optional<QVariantMap> record = rowAt(row);
    if (!record)
        return;
    const QString infoHash = text(*record, "info_hash");
    const QString url = text(*record, "url");
    const QString fileName = text(*record, "fileName");
    if (infoHash.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("无法获取任务标识");
        return;
    }
    // Checked before anything is sent: without a link, the deletion would remove the task and
    // leave nothing to add again.
    if (url.isEmpty()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("无法获取下载链接");
        return;
    }
    if (!signedIn()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("用户未登录");
        return;
    }
    // The false keeps the drive files: a retry removes only the task entry, and the user is not
    // asked about files here.
    const QByteArray form = AFCloudDownloadRecords::deletionForm({*record}, false);
    QPointer<AFCloudDownloadPage> weakSelf(this);
    // weakSelf is not tested at this stage, so the link is still added when the page has closed in
    // between; only the alerts and the reload need the page.
    postTaskForm(QStringLiteral("task_del"), form, [weakSelf, url, fileName](const std::optional<QByteArray> &, const platform::OptionalError &error) {
        if (error)
            qCInfo(lcTransferPages).noquote() << QStringLiteral("删除失败任务出错: %1").arg(error->localizedDescription);
        else
            qCInfo(lcTransferPages).noquote() << QStringLiteral("已删除失败任务: %1").arg(fileName);
        // The link is added again whatever became of the deletion, into the drive root.
        AFOfflineManager::sharedManager()->addOfflineTaskWithURL(
            url, QString(), [weakSelf, fileName](const AFOfflineTaskPtr &, const platform::OptionalError &addError) {
                // The page pointer is tested and the alerts are shown on the main thread,
                // whichever thread the add reply comes in on.
                platform::runOnMain([weakSelf, fileName, addError] {
                    if (!weakSelf)
                        return; // the page's window is gone: nothing to tell
                    if (addError) {
                        showAlert(AlertStyle::Warning, QStringLiteral("重试失败"),
                                  QStringLiteral("无法重新添加任务: %1").arg(addError->localizedDescription));
                        return;
                    }
                    showAlert(AlertStyle::Informational, QStringLiteral("重试成功"),
                              QStringLiteral("任务 \"%1\" 已重新添加到下载队列").arg(fileName));
                    if (weakSelf) // the alert was modal: the page may have gone meanwhile
                        weakSelf->loadLinkTaskList();
                });
            });
    });
}

// Works from the local record alone, so it needs neither a sign-in nor a finished task.
void AFCloudDownloadPage::linkTaskCopyClicked(qint64 row)
{
    const std::optional<QVariantMap> record = rowAt(row);
    if (!record)
        return;
    if (!record->contains(QStringLiteral("url"))) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("无法获取下载链接");
        return;
    }
    const QString url = text(*record, "url");
    QGuiApplication::clipboard()->setText(url);
    qCInfo(lcTransferPages).noquote() << QStringLiteral("已复制链接: %1").arg(url);
}

void AFCloudDownloadPage::linkTaskDeleteClicked(qint64 row)
{
    if (const std::optional<QVariantMap> record = rowAt(row))
        deleteCloudDownloadTasks({*record});
}

// Asks once for the whole list, then sends one request covering every task in it. Nothing is sent
// unless the first button is chosen.
void AFCloudDownloadPage::deleteCloudDownloadTasks(const QVariantList &tasks)
{
    if (tasks.isEmpty())
        return;
    if (!signedIn()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("用户未登录");
        return;
    }
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    // A single task is named in the question, several are only counted: three tasks ask about "3
    // 个任务". The empty list has already returned, so first() has an element here.
    if (tasks.size() == 1) {
        alert.setMessageText(QStringLiteral("确认删除"));
        alert.setInformativeText(QStringLiteral("确定要删除任务 \"%1\" 吗？").arg(text(tasks.first().toMap(), "fileName")));
    } else {
        alert.setMessageText(QStringLiteral("批量删除"));
        alert.setInformativeText(QStringLiteral("确定要删除选中的 %1 个任务吗？").arg(tasks.size()));
    }
    // The order of the buttons matters: the test below accepts AlertFirstButtonReturn, so adding
    // cancel first would make cancelling delete the tasks.
    alert.addButtonWithTitle(QStringLiteral("删除"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    QCheckBox *alsoFiles = alsoDeleteFilesBox();
    alert.setAccessoryView(alsoFiles);
    if (alert.runModal() != AlertFirstButtonReturn)
        return;
    // Read while the alert is still in scope, since the box was handed to it as its accessory
    // view.
    const bool withFiles = alsoFiles->isChecked();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("删除云下载任务: %1 个, 同时删除网盘文件: %2").arg(tasks.size()).arg(withFiles ? 1 : 0);
    sendTaskRequest(QStringLiteral("task_del"), AFCloudDownloadRecords::deletionForm(tasks, withFiles), false);
}

void AFCloudDownloadPage::clearAllCloudDownloadTasks()
{
    if (!signedIn()) {
        qCInfo(lcTransferPages).noquote() << QStringLiteral("用户未登录");
        return;
    }
    QString what;
    switch (m_state.currentCloudDownloadTab) {
    case 0: what = QStringLiteral("所有正在下载的任务"); break;
    case 1: what = QStringLiteral("所有下载失败的任务"); break;
    case 2: what = QStringLiteral("所有已完成的任务"); break;
    default: what = QStringLiteral("所有任务"); break;
    }
    Alert alert;
    alert.setAlertStyle(AlertStyle::Critical);
    alert.setMessageText(QStringLiteral("清空任务列表"));
    alert.setInformativeText(QStringLiteral("确定要清空%1吗？此操作不可撤销。").arg(what));
    // As with deletion, the confirming button has to be added first to match the
    // AlertFirstButtonReturn test.
    alert.addButtonWithTitle(QStringLiteral("清空"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    QCheckBox *alsoFiles = alsoDeleteFilesBox();
    alert.setAccessoryView(alsoFiles);
    if (alert.runModal() != AlertFirstButtonReturn)
        return;
    const bool withFiles = alsoFiles->isChecked();
    qCInfo(lcTransferPages).noquote() << QStringLiteral("清空云下载任务列表: %1, 同时删除网盘文件: %2").arg(what).arg(withFiles ? 1 : 0);
    // The last argument only picks the clearing texts for logs and alerts; the action name decides
    // what the service does, so the two must be kept in agreement.
    sendTaskRequest(QStringLiteral("task_clear"), AFCloudDownloadRecords::clearForm(withFiles), true);
}

// Sends the form and acts on the reply. Success reloads the list, whereas a failed request or a
// refusal by the service shows an alert and leaves the list as it is.
void AFCloudDownloadPage::sendTaskRequest(const QString &action, const QByteArray &form, bool clearing)
{
    const QString failed = clearing ? QStringLiteral("清空失败") : QStringLiteral("删除失败");
    const QString succeeded = clearing ? QStringLiteral("云下载任务列表清空成功") : QStringLiteral("云下载任务删除成功");
    QPointer<AFCloudDownloadPage> weakSelf(this);
    postTaskForm(action, form, [weakSelf, failed, succeeded](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        // A page closed meanwhile (its window gone, the application quitting) has no one to tell:
        // an alert then would stand alone, modal, over nothing.
        if (!weakSelf)
            return;
        if (error) {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("%1: %2").arg(failed, error->localizedDescription);
            showAlert(AlertStyle::Warning, failed, error->localizedDescription);
            return;
        }
        if (!data)
            return;
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        // Text that is not JSON, or JSON that is not an object, does not tell whether the tasks
        // were removed, so the list is loaded again to show what the service now holds.
        if (!document.isObject()) {
            qCInfo(lcTransferPages).noquote() << QStringLiteral("响应解析失败");
            weakSelf->loadLinkTaskList();
            return;
        }
        const QJsonObject reply = document.object();
        // Compares with a JSON boolean, without conversion: true counts as success, while 1 or
        // "true" falls through to the failure alert.
        if (reply.value(QStringLiteral("state")) == QJsonValue(true)) {
            qCInfo(lcTransferPages).noquote() << succeeded;
            weakSelf->loadLinkTaskList();
            return;
        }
        // The service's own text is shown only when it is a string. If the field is absent or a
        // number, the alert repeats its title as the message.
        const QJsonValue message = reply.value(QStringLiteral("error"));
        showAlert(AlertStyle::Warning, failed, message.isString() ? message.toString() : failed);
    });
}
