// The backup page's data: the fetches, the sample rows they fall back on, and the contact export.
#include "backup/windows/AFBackupViewController.h"

#include "app/AFDataCenter.h"
#include "backup/windows/AFBackupViewController_p.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/save_panel.h"
#include "platform/ui/table_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>

using namespace platform::ui;
using Rows = QVariantList;

namespace {

// Blocks until the user has dismissed the alert, so code after a call runs only then.
void showAlert(AlertStyle style, const QString &message, const QString &informative)
{
    Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace

// A user counts as signed in only with an identifier that is valid and not empty as text.
// Otherwise the sample rows are set before this returns, and the caller has to stop there. Raising
// the generation first makes a reply from an earlier fetch too old to replace those rows.
bool AFBackupViewController::signedIn(const QString &notSignedInLog, const std::function<void()> &samples)
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (user && user->userID().isValid() && !user->userID().toString().isEmpty())
        return true;
    qCInfo(lcBackupPage).noquote() << notSignedInLog;
    ++m_fetchGeneration;
    samples();
    return false;
}

void AFBackupViewController::fetch(Host host, const QString &path, const QList<QPair<QString, QString>> &query,
                                   const QString &failureLog, const QString &parseLog,
                                   std::function<void(const QVariantMap &)> parse, std::function<void()> samples)
{
    // Each fetch takes the next number, which makes all earlier ones stale. If photos start as 5
    // and the user then picks the categories, these become 6, and the photo reply finds 6 instead
    // of 5 and is dropped.
    const quint64 generation = ++m_fetchGeneration;
    // toEncoded gives percent-encoded ASCII, so fromLatin1 loses nothing.
    const QString url = QString::fromLatin1(
        platform::urlBySettingQueryItems(
            AFServiceHosts::url(host == Host::ProAPI ? AFServiceHosts::Role::ProAPI : AFServiceHosts::Role::Contacts, path), query)
            .toEncoded());
    const QPointer<AFBackupViewController> self = this;
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt,
        [self, generation, failureLog, parseLog, parse = std::move(parse), samples = std::move(samples)](
            const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // The request can outlive the page, so the reply goes through a QPointer instead of a
            // plain this.
            if (!self)
                return;
            // The outcome is only chosen here and run later. An error wins over any body; a
            // missing body is treated as an empty one and, like any text that is not a JSON
            // object, leads to the sample rows.
            std::function<void()> next;
            if (error) {
                qCWarning(lcBackupPage).noquote() << failureLog.arg(error->localizedDescription);
                next = samples;
            } else if (const auto reply = AFBackupPageRows::replyObject(data.value_or(QByteArray()))) {
                // The reply is copied into the closure because the local one ends with this
                // callback, before the queued call runs.
                next = [parse, reply = *reply] { parse(reply); };
            } else {
                qCWarning(lcBackupPage).noquote() << parseLog.arg(QStringLiteral("不是 JSON 对象"));
                next = samples;
            }
            // One pass of the main loop later; a later fetch or choice has taken the page over by
            // then when the generation moved on.
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, next] {
                    // Tested at the last moment, so a choice made between the reply and this pass
                    // still counts. The parse and samples functions may capture a plain this,
                    // because they run only after self has been found alive here.
                    if (self && self->m_fetchGeneration == generation)
                        next();
                    else if (self)
                        qCInfo(lcBackupPage).noquote() << QStringLiteral("丢弃过时的回复");
                },
                Qt::QueuedConnection);
        });
}

// One request asks for at most 50 entries from the start of the book. The samples function is
// copied into the reply handler too, so a missing sign-in, a failed request and a refused reply
// all end in the same rows.
void AFBackupViewController::fetchContactsFromServer()
{
    auto samples = [this] { setRows(AFBackupPageRows::mockContacts()); };
    if (!signedIn(QStringLiteral("用户未登录，使用模拟数据"), samples))
        return;
    fetch(Host::Contacts, QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts"),
          {{QStringLiteral("start"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("50")}, {QStringLiteral("od"), QStringLiteral("a")}},
          QStringLiteral("获取通讯录失败: %1"), QStringLiteral("解析响应失败: %1"),
          [this, samples](const QVariantMap &reply) {
              // A reply without "state" reads as 0 and is treated as refused; a JSON true reads as
              // 1 and passes.
              if (reply.value(QStringLiteral("state")).toLongLong() != 1) {
                  qCWarning(lcBackupPage).noquote() << QStringLiteral("请求失败: %1").arg(reply.value(QStringLiteral("message")).toString());
                  samples();
                  return;
              }
              // An empty contact list needs no check here, since the parser turns it into the
              // sample contacts itself.
              setRows(AFBackupPageRows::parseContactsData(reply.value(QStringLiteral("data"))));
          },
          samples);
}

void AFBackupViewController::fetchPhotosList()
{
    qCInfo(lcBackupPage).noquote() << QStringLiteral("开始获取照片列表...");
    auto samples = [this] { setRows(AFBackupPageRows::mockPhotos()); };
    if (!signedIn(QStringLiteral("用户未登录，使用模拟照片数据"), samples))
        return;
    fetch(Host::ProAPI, QStringLiteral("/android/2.0/photo/list"),
          {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("50")},
           {QStringLiteral("order"), QStringLiteral("user_utime")}, {QStringLiteral("is_asc"), QStringLiteral("0")},
           {QStringLiteral("category_id"), QStringLiteral("0")}},
          QStringLiteral("获取照片列表失败: %1"), QStringLiteral("解析照片响应失败: %1"),
          [this](const QVariantMap &reply) {
              QString error;
              const Rows rows = AFBackupPageRows::parsePhotosData(reply, &error);
              // The error text is only logged. The parser has already settled which rows to show
              // in that case, so they are set either way.
              if (!error.isEmpty())
                  qCWarning(lcBackupPage).noquote() << QStringLiteral("获取照片失败: %1").arg(error);
              setRows(rows);
          },
          samples);
}

// The categories parser reports no error text, so this handler has nothing to log; only a failed
// request or an unreadable reply produces a warning, and that comes from fetch.
void AFBackupViewController::fetchPhotoCategories()
{
    qCInfo(lcBackupPage).noquote() << QStringLiteral("开始获取照片分类...");
    auto samples = [this] { setRows(AFBackupPageRows::mockCategories()); };
    if (!signedIn(QStringLiteral("用户未登录，使用模拟分类数据"), samples))
        return;
    fetch(Host::ProAPI, QStringLiteral("/android/2.0/photo/getalbums"),
          {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("30")},
           {QStringLiteral("type"), QStringLiteral("category")}},
          QStringLiteral("获取分类失败: %1"), QStringLiteral("解析分类响应失败: %1"),
          [this](const QVariantMap &reply) { setRows(AFBackupPageRows::parseCategoriesData(reply)); }, samples);
}

void AFBackupViewController::fetchPhotoShared()
{
    qCInfo(lcBackupPage).noquote() << QStringLiteral("开始获取共享相册...");
    auto samples = [this] { setRows(AFBackupPageRows::mockShared()); };
    if (!signedIn(QStringLiteral("用户未登录，使用模拟共享数据"), samples))
        return;
    fetch(Host::ProAPI, QStringLiteral("/android/2.0/photo/shared"),
          {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("30")}},
          QStringLiteral("获取共享相册失败: %1"), QStringLiteral("解析共享响应失败: %1"),
          [this](const QVariantMap &reply) { setRows(AFBackupPageRows::parseSharedData(reply)); }, samples);
}

void AFBackupViewController::fetchPhotoAlbums()
{
    // Has to come before signedIn, which may set the sample albums at once: setRows draws cards
    // only when the card mode is already on, and would otherwise reload the table.
    switchToCardViewMode();
    qCInfo(lcBackupPage).noquote() << QStringLiteral("开始获取相册列表...");
    auto samples = [this] { setRows(AFBackupPageRows::mockPhotoAlbums(), true); };
    if (!signedIn(QStringLiteral("用户未登录，使用模拟相册数据"), samples))
        return;
    fetch(Host::ProAPI, QStringLiteral("/android/2.0/ufile/getalbums"),
          {{QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("30")},
           {QStringLiteral("is_asc"), QStringLiteral("0")}, {QStringLiteral("order"), QStringLiteral("ct")}},
          QStringLiteral("获取相册列表失败: %1"), QStringLiteral("解析相册响应失败: %1"),
          [this](const QVariantMap &reply) {
              QString error;
              const Rows rows = AFBackupPageRows::parsePhotoAlbumsData(reply, &error);
              if (!error.isEmpty())
                  qCWarning(lcBackupPage).noquote() << QStringLiteral("获取相册失败: %1").arg(error);
              // The true marks the rows as albums and sends them to the card grid; the other
              // fetches leave it out and fill the table.
              setRows(rows, true);
          },
          samples);
}

void AFBackupViewController::exportContacts()
{
    QList<qint64> selected = m_contentTableView->selectedRows();
    // Sorted so that the identifiers go out in the order of the list, whatever order the rows were
    // selected in.
    std::sort(selected.begin(), selected.end());
    if (selected.isEmpty()) {
        showAlert(AlertStyle::Informational, QStringLiteral("请选择要导出的联系人"), QStringLiteral("请先选择至少一个联系人再进行导出操作。"));
        return;
    }
    QStringList ids;
    for (qint64 row : selected) {
        if (row < 0 || row >= m_currentDisplayData.size())
            continue;
        // Rows without an identifier are left out, so the count in the format question is the
        // number of identifiers, which can be lower than the number of selected rows.
        const QString id = m_currentDisplayData.at(row).toMap().value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            ids << id;
    }
    // With no identifier at all there is nothing the service could look up, so the selection goes
    // into a local file and no format is asked for.
    if (ids.isEmpty()) {
        performMockExport();
        return;
    }
    Alert alert;
    alert.setAlertStyle(AlertStyle::Informational);
    alert.setMessageText(QStringLiteral("选择导出格式"));
    alert.setInformativeText(QStringLiteral("您选择了 %1 个联系人，请选择导出格式：").arg(ids.size()));
    alert.addButtonWithTitle(QStringLiteral("Excel"));
    alert.addButtonWithTitle(QStringLiteral("vCard"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    // The response follows the order in which the buttons were added: first Excel, second vCard,
    // third cancel. Reordering them means changing the tests below.
    const int response = alert.runModal();
    if (response == AlertThirdButtonReturn)
        return;
    performExportWithIds(ids, response == AlertFirstButtonReturn ? QStringLiteral("excel") : QStringLiteral("vcf"));
}

void AFBackupViewController::performExportWithIds(const QStringList &ids, const QString &type)
{
    // Each identifier through the strict escaper; the commas between them stay as they are.
    QStringList escaped;
    for (const QString &id : ids)
        escaped << QString::fromLatin1(platform::percentEncode(id));
    // Two identifiers 12 and 34 with the Excel format give "ids=12,34&type=excel". The type is
    // inserted without escaping, so callers must pass plain words such as the "excel" and "vcf"
    // used above.
    const QByteArray body = QStringLiteral("ids=%1&type=%2").arg(escaped.join(QLatin1Char(',')), type).toUtf8();
    const QPointer<AFBackupViewController> self = this;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Contacts, QStringLiteral("/app/1.1/web/1.2/export/web_export_contacts")),
        QStringLiteral("POST"), {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}}, body,
        [self](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!self)
                return;
            const QString failure = error ? error->localizedDescription : QString();
            const auto reply = AFBackupPageRows::replyObject(data.value_or(QByteArray()));
            QString pickCode;
            // A pick code is taken only from a reply without error whose state is 1 and whose
            // "data" is an object. In any other case it stays empty, which the queued part reads
            // as a refused export.
            if (!error && reply && reply->value(QStringLiteral("state")).toLongLong() == 1) {
                const QVariant data = reply->value(QStringLiteral("data"));
                if (data.typeId() == QMetaType::QVariantMap)
                    pickCode = data.toMap().value(QStringLiteral("pick_code")).toString();
            }
            // Kept apart from the text, so a failure with an empty description is still reported
            // as a failure.
            const bool failed = bool(error);
            QMetaObject::invokeMethod(
                self.data(),
                [self, failed, failure, pickCode] {
                    if (!self)
                        return;
                    // Three ways out: a failed request only shows a warning, a pick code is shown
                    // and can be copied, and an answer without a pick code falls back to the local
                    // CSV file.
                    if (failed) {
                        showAlert(AlertStyle::Warning, QStringLiteral("导出失败"), QStringLiteral("导出联系人失败：%1").arg(failure));
                    } else if (!pickCode.isEmpty()) {
                        Alert alert;
                        alert.setAlertStyle(AlertStyle::Informational);
                        alert.setMessageText(QStringLiteral("导出成功"));
                        alert.setInformativeText(QStringLiteral("联系人导出成功！\n提取码：%1").arg(pickCode));
                        alert.addButtonWithTitle(QStringLiteral("复制提取码"));
                        alert.addButtonWithTitle(QStringLiteral("确定"));
                        if (alert.runModal() == AlertFirstButtonReturn) {
                            QGuiApplication::clipboard()->clear();
                            QGuiApplication::clipboard()->setText(pickCode);
                        }
                    } else {
                        self->performMockExport();
                    }
                },
                Qt::QueuedConnection);
        });
}

void AFBackupViewController::performMockExport()
{
    SavePanel::Options options;
    options.title = QStringLiteral("导出联系人");
    options.nameFieldStringValue = QStringLiteral("contacts.csv");
    options.allowedFileTypes = {QStringLiteral("csv")}; // what is written is CSV, whatever the name
    auto *panel = new SavePanel(options, this);
    const QPointer<AFBackupViewController> self = this;
    panel->begin([self, panel](int response, const QUrl &url) {
        // Comes before the checks so that the panel is released on cancel too. The deletion is
        // deferred because the panel is still running this callback.
        panel->deleteLater();
        // Only a local file has a path that writeCsv can open, so any other address ends the
        // export without writing.
        if (!self || response != ModalResponseOK || !url.isLocalFile())
            return;
        self->writeCsv(url.toLocalFile());
    });
}

void AFBackupViewController::writeCsv(const QString &path)
{
    // The selection is read again at this point, so the file holds the rows selected when the
    // panel was answered, in list order, with indexes outside the current rows skipped.
    QList<qint64> selected = m_contentTableView->selectedRows();
    std::sort(selected.begin(), selected.end());
    Rows rows;
    for (qint64 row : selected)
        if (row >= 0 && row < m_currentDisplayData.size())
            rows << m_currentDisplayData.at(row);
    // Written whole or not at all: a failed write leaves no half file behind.
    QSaveFile file(path);
    const QByteArray csv = AFBackupPageRows::contactsCsv(rows);
    // Each step runs only if the one before succeeded, and a write shorter than the CSV counts as
    // failed. QSaveFile writes to a temporary file, and an existing file at the path is replaced
    // only by commit().
    const bool written = file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit();
    if (!written) {
        file.cancelWriting();
        showAlert(AlertStyle::Warning, QStringLiteral("导出失败"), file.errorString());
        return;
    }
    showAlert(AlertStyle::Informational, QStringLiteral("导出成功"), QStringLiteral("联系人已成功导出到指定位置。"));
}
