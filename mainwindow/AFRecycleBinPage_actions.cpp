// What the recycle-bin page does with its rows: ticking, restoring, deleting for good, emptying
// the bin and opening an item's former folder.
//
// Restore and delete act on the identifiers ticked when the user chose the action: a list reply
// that arrives meanwhile (while the delete sheet is open, say) empties the ticked set, and an
// empty `tid` would mean every item of the bin. Only emptying sends an empty `tid`.
#include "mainwindow/AFRecycleBinPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "app/AFDataCenter.h"
#include "mainwindow/AFRecycleBinPage_p.h"
#include "fileactions/AFRecycleBinRecords.h"
#include "model/AFLogRedaction.h"
#include "model/AFLoginCookie.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/table_view.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Filled in by position in formRequest, so the order of the fields matters.
struct RecycleBinRequest {
    QString url;
    QByteArray body;
    AFNetworkManager::Headers headers;
};

// The form request of the signed-in user on `url` for `ids`; nothing without a signed-in user.
std::optional<RecycleBinRequest> formRequest(const QString &url, const QStringList &ids)
{
    // The user is looked up anew for each request, so an action confirmed after signing out sends
    // nothing.
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || user->userIDString().isEmpty()) {
        qCInfo(lcRecycleBin).noquote() << QStringLiteral("用户未登录");
        return std::nullopt;
    }
    RecycleBinRequest request{url, AFRecycleBinRecords::formBody(user->userIDString(), ids), {}};
    // Without a cookie the header is left out altogether instead of being sent empty.
    if (const QString cookie = AFLoginCookieHeader(user); !cookie.isEmpty())
        request.headers.insert(QStringLiteral("Cookie"), cookie);
    request.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    return request;
}

// The log line of a request, its cookie masked.
QString describe(const QString &what, const RecycleBinRequest &request)
{
    // The headers are copied into a variant map, the form in which the redaction helper is also
    // given list items elsewhere in this file.
    QVariantMap headers;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers.insert(it.key(), it.value());
    return QStringLiteral("%1 - URL:%2, Body:%3, Headers:%4")
        .arg(what, request.url, QString::fromUtf8(request.body), AFRedactedDescription(headers));
}

// What a restore, delete or empty reply says: success, or the text to show for its failure.
struct ActionOutcome {
    bool succeeded = false;
    QString failure;
};

// Judges a reply in two steps: first whether a body arrived at all, then what its "state" says.
// The failure text is the transport's error, the service's own "error" text or the fallback, in
// that order of precedence.
ActionOutcome readActionReply(const std::optional<QByteArray> &data, const platform::OptionalError &error,
                              const QString &serviceFallback)
{
    if (error || !data || data->isEmpty())
        return {false, error ? error->localizedDescription : QStringLiteral("网络请求失败")};
    // A body that is not a JSON object gives an empty object here, so the lookups below find no
    // "state" and no "error".
    const QJsonObject reply = QJsonDocument::fromJson(*data).object();
    if (AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::AfterSignAndZeros))
        return {true, {}};
    const QString text = AFReplyValue::stringValue(reply.value(QLatin1String("error")));
    return {false, text.isEmpty() ? serviceFallback : text};
}

// Blocks until the alert is dismissed while events go on being handled, so the page may be
// destroyed in the meantime. Callers that touch it afterwards must check again that it lives.
int runAlert(platform::ui::AlertStyle style, const QString &message, const QString &informative)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    return alert.runModal();
}

// A warning sheet on `window` with `go` and "取消"; only `go` runs `confirmed`.
void confirmWithSheet(QWidget *window, const QString &message, const QString &informative, const QString &go,
                      QPointer<AFRecycleBinPage> owner, std::function<void(AFRecycleBinPage *)> confirmed)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    // The order counts: the action is the first button, and the response is compared with the
    // first button's code below.
    alert.addButtonWithTitle(go);
    alert.addButtonWithTitle(QStringLiteral("取消"));
    alert.beginSheetModalForWindow(window, [owner, confirmed](int response) {
        // The page may be gone by the time the sheet is answered; then even a confirmation does
        // nothing.
        if (owner && response == platform::ui::AlertFirstButtonReturn)
            confirmed(owner);
    });
}

// One restore, delete or empty request: logged as `what`, its failure shown under `failureTitle`
// (the service's text, else `serviceFallback`); `succeeded` runs while `owner` lives.
struct ActionRequest {
    QString url;
    QStringList ids;
    QString what;
    QString failureTitle;
    QString serviceFallback;
};

// Shared path of the three actions: build the form, log it, post it and judge the reply. Without a
// signed-in user it ends before sending, and neither an alert nor `succeeded` follows.
void sendAction(const ActionRequest &action, QPointer<AFRecycleBinPage> owner,
                std::function<void(AFRecycleBinPage *)> succeeded)
{
    const auto request = formRequest(action.url, action.ids);
    if (!request)
        return;
    qCInfo(lcRecycleBin).noquote() << describe(action.what, *request);
    AFNetworkManager::sharedManager()->sendRequest(
        request->url, QStringLiteral("POST"), request->headers, request->body,
        [owner, action, succeeded](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!owner)
                return;
            const ActionOutcome outcome = readActionReply(data, error, action.serviceFallback);
            if (!outcome.succeeded) {
                // Nothing after this alert uses the page, so the owner needs no second check here.
                runAlert(platform::ui::AlertStyle::Warning, action.failureTitle, outcome.failure);
                return;
            }
            succeeded(owner);
        });
}

} // namespace

// With rows A, B, C and the ticked set C, A, Z, the result is A, C, Z.
QStringList AFRecycleBinPage::recycleBinTickedIdentifiers() const
{
    // The ticked identifiers in the order of the rows, then any that are no longer on the page.
    QStringList ids;
    for (const QVariant &item : m_state.recycleBinItems) {
        const QString id = item.toMap().value(QStringLiteral("id")).toString();
        // The second test keeps an identifier that occurs in two rows from being sent twice.
        if (m_state.recycleBinSelectedItems.contains(id) && !ids.contains(id))
            ids << id;
    }
    QStringList rest;
    for (const QString &id : m_state.recycleBinSelectedItems)
        if (!ids.contains(id))
            rest << id;
    // The set has no dependable order of its own; sorting makes the request and the log
    // repeatable.
    rest.sort();
    return ids + rest;
}

// Turns a click on a checkbox into a change of the table's selection, so that ticks and selected
// rows stay one and the same thing. With rows 0 and 2 selected, ticking row 1 selects 0, 2, 1, and
// unticking row 2 then leaves 0 and 1.
void AFRecycleBinPage::recycleBinItemCheckboxClicked(qint64 row, bool checked)
{
    platform::ui::TableView *table = m_state.recycleBinTableView;
    // A row number can be out of date if the list was replaced after its cell was built.
    if (row < 0 || row >= m_state.recycleBinItems.size())
        return;
    const QString id = m_state.recycleBinItems.at(row).toMap().value(QStringLiteral("id")).toString();
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("复选框点击 - 行:%1, ID:%2, 状态:%3").arg(row).arg(id).arg(checked ? 1 : 0);
    QList<qint64> rows = table ? table->selectedRows() : QList<qint64>();
    // Taking the row out first serves both cases: unticking is then done, and ticking cannot list
    // the row twice.
    rows.removeAll(row);
    if (checked) {
        // Changing the set directly as well keeps it right when there is no table whose selection
        // could rebuild it.
        m_state.recycleBinSelectedItems.insert(id);
        rows << row;
    } else {
        m_state.recycleBinSelectedItems.remove(id);
    }
    // The selection change rebuilds the ticked set from the selected rows.
    if (table)
        table->selectRows(rows, false);
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("当前选中项数量:%1, 选中IDs:%2")
                                          .arg(m_state.recycleBinSelectedItems.size())
                                          .arg(recycleBinTickedIdentifiers().join(QStringLiteral(", ")));
}

// Makes the ticked set anew from the selected rows, so an identifier whose row is not selected is
// dropped.
void AFRecycleBinPage::recycleBinTableSelectionDidChange()
{
    platform::ui::TableView *table = m_state.recycleBinTableView;
    // During a reload the table may report a selection change that the user did not make; acting
    // on it would empty the ticks and start another reload.
    if (!table || m_state.reloadingTable)
        return;
    m_state.recycleBinSelectedItems.clear();
    for (qint64 row : table->selectedRows()) {
        if (row < 0 || row >= m_state.recycleBinItems.size())
            continue;
        const QString id = m_state.recycleBinItems.at(row).toMap().value(QStringLiteral("id")).toString();
        // A row without an identifier stays selected but is not ticked, since a request could not
        // name it.
        if (!id.isEmpty())
            m_state.recycleBinSelectedItems.insert(id);
    }
    // Builds the cells again so that they reflect the new set, while the selection that led here
    // is kept.
    reloadRecycleBinTable(false);
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("表格选择变化 - 选中行数:%1, 选中项数量:%2")
                                          .arg(table->selectedRows().size())
                                          .arg(m_state.recycleBinSelectedItems.size());
}

void AFRecycleBinPage::reloadRecycleBinTable(bool clearSelection)
{
    platform::ui::TableView *table = m_state.recycleBinTableView;
    if (!table)
        return;
    // Raised before deselectAll, because the selection handler can run from inside that call, and
    // lowered only after the reload is through.
    m_state.reloadingTable = true;
    if (clearSelection)
        table->deselectAll();
    table->reloadData();
    m_state.reloadingTable = false;
}

// The identifiers are taken once and passed on, so the check for an empty choice and the request
// see the same list. Unlike deleting, restoring asks for no confirmation.
void AFRecycleBinPage::restoreRecycleFiles()
{
    const QStringList ids = recycleBinTickedIdentifiers();
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("还原操作 - 选中项数量: %1, 选中的IDs: %2").arg(ids.size()).arg(ids.join(QStringLiteral(", ")));
    if (ids.isEmpty()) {
        runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("请选择要还原的文件"), QString());
        return;
    }
    performRestoreRecycleFiles(ids);
}

void AFRecycleBinPage::performRestoreRecycleFiles(const QStringList &ids)
{
    if (ids.isEmpty())
        return; // an empty `tid` would restore the whole bin
    // Copied for the success text, which is shown after this call has returned.
    const qint64 count = ids.size();
    sendAction({AFVexoRestoreRecycleURL(), ids, QStringLiteral("还原回收站文件"), QStringLiteral("还原失败"), QStringLiteral("还原文件失败")},
               this, [count](AFRecycleBinPage *self) {
                   // sendAction checked the page before calling, but the alert below lets events
                   // run, so its life must be tested once more afterwards.
                   QPointer<AFRecycleBinPage> guard(self);
                   runAlert(platform::ui::AlertStyle::Informational, QStringLiteral("还原成功"),
                            QStringLiteral("已成功还原 %1 个文件到原位置").arg(count));
                   if (!guard)
                       return;
                   // The reload does not empty the ticked set, as it silences the selection
                   // handler; without this line the restored identifiers would stay ticked until
                   // the next list arrives.
                   guard->m_state.recycleBinSelectedItems.clear();
                   guard->reloadRecycleBinTable(true);
                   // Requests the current page again, since the restored items leave gaps and
                   // change the totals.
                   guard->loadRecycleBinData();
               });
}

void AFRecycleBinPage::deleteRecycleFiles()
{
    const QStringList ids = recycleBinTickedIdentifiers();
    qCInfo(lcRecycleBin).noquote() << QStringLiteral("删除操作 - 选中项数量: %1, 选中的IDs: %2").arg(ids.size()).arg(ids.join(QStringLiteral(", ")));
    if (ids.isEmpty()) {
        runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("请选择要删除的文件"), QString());
        return;
    }
    // The number in the question and the request come from the same captured list, so what is
    // deleted matches what the user confirmed even if the ticks change while the sheet is open.
    confirmWithSheet(m_context.window(), QStringLiteral("确认删除"),
                     QStringLiteral("确定要彻底删除选中的 %1 个文件吗？此操作不可恢复。").arg(ids.size()), QStringLiteral("删除"), this,
                     [ids](AFRecycleBinPage *self) { self->performDeleteRecycleFiles(ids); });
}

void AFRecycleBinPage::performDeleteRecycleFiles(const QStringList &ids)
{
    if (ids.isEmpty())
        return; // an empty `tid` would purge the whole bin
    sendAction({AFVexoDeleteRecycleURL(), ids, QStringLiteral("删除回收站文件"), QStringLiteral("删除失败"), QStringLiteral("删除文件失败")},
               this, [](AFRecycleBinPage *self) {
                   // Success shows no alert here, so no events run between sendAction's check and
                   // these lines, and no further guard is needed.
                   self->m_state.recycleBinSelectedItems.clear();
                   self->reloadRecycleBinTable(true);
                   self->loadRecycleBinData();
               });
}

// Ignores the ticks, since it concerns the whole bin, and sends nothing until the sheet is
// confirmed.
void AFRecycleBinPage::clearRecycleBin()
{
    confirmWithSheet(m_context.window(), QStringLiteral("清空回收站"), QStringLiteral("确定要清空回收站吗？此操作不可恢复。"), QStringLiteral("清空"), this,
                     [](AFRecycleBinPage *self) { self->performClearRecycleBin(); });
}

void AFRecycleBinPage::performClearRecycleBin()
{
    // The one request with an empty `tid`: every item of the bin.
    sendAction({AFVexoDeleteRecycleURL(), {}, QStringLiteral("清空回收站"), QStringLiteral("清空失败"), QStringLiteral("清空回收站失败")},
               this, [](AFRecycleBinPage *self) {
                   QPointer<AFRecycleBinPage> guard(self);
                   runAlert(platform::ui::AlertStyle::Informational, QStringLiteral("清空成功"), QStringLiteral("回收站已清空"));
                   if (!guard)
                       return;
                   // Dropping the rows at once shows an empty table without waiting for the new
                   // list; the request below then brings the totals and the paging bar up to date.
                   guard->m_state.recycleBinItems.clear();
                   guard->m_state.recycleBinSelectedItems.clear();
                   guard->reloadRecycleBinTable(true);
                   guard->loadRecycleBinData();
               });
}

// Opens the folder only if the row still exists and its item names a parent other than the root.
void AFRecycleBinPage::recycleBinPositionClicked(qint64 row)
{
    if (row < 0 || row >= m_state.recycleBinItems.size())
        return;
    const QVariantMap item = m_state.recycleBinItems.at(row).toMap();
    const QVariant parent = item.value(QStringLiteral("parentId"));
    // Strings and numbers are both accepted as identifier, so "123" and 123 lead to the same
    // folder. A missing value or one of another type becomes an empty string and ends in the
    // branch below.
    const QString folderID = parent.typeId() == QMetaType::QString || AFReplyValue::isNumber(parent)
                                 ? AFReplyValue::stringValue(parent)
                                 : QString();
    // "0" stands for the root, as the log text says, and is treated like a missing parent: the
    // page stays where it is and the item is logged in redacted form.
    if (folderID.isEmpty() || folderID == QLatin1String("0")) {
        qCInfo(lcRecycleBin).noquote() << QStringLiteral("无法跳转：父目录ID为空或为根目录");
        qCInfo(lcRecycleBin).noquote() << QStringLiteral("item内容: %1").arg(AFRedactedDescription(item));
        return;
    }
    qCInfo(lcRecycleBin).noquote()
        << QStringLiteral("跳转到目录: %1 (cid: %2)").arg(item.value(QStringLiteral("parentName")).toString(), folderID);
    m_context.openFolderInDrivePage(folderID);
}
