// The recent-uploads page's rows: the cells, "查看" (the item in the drive), "删除" (one record),
// the page menu's "刷新" and "清空全部" (every record), and the toolbar's "上传".
#include "transferpages/AFUploadListPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFBrowserFormatters.h"
#include "model/AFReplyValue.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/truncating_label.h"
#include "platform/ui/modal.h"
#include "platform/ui/symbol_images.h"
#include "transferpages/AFTransferListIcons.h"
#include "transferpages/AFUploadHistoryRequests.h"
#include "transferpages/AFUploadRecordIcon.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

// Turns a record of the loaded page into the widget for each column, and carries out the row
// buttons, the menu entries and the toolbar's upload. A row button knows its record only by the
// row number in its "tag" property, which recordForSender turns back into a record. Deleting and
// clearing from the page ask the user first, then send a request, and change the rows in m_state
// only once the service has agreed, followed by a table reload. Log lines go to the category
// defined in AFUploadListPage.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcUploadList)

namespace {

// Side of a row's picture. The constant of the same name in AFUploadListPage.cpp is a separate one
// with the value 16; each is confined to its own file by the unnamed namespace.
constexpr int kIconSide = 30;
// Folder opened by viewUploadedFile when the record yields no folder ID of its own.
const QString kRootFolderID = QStringLiteral("0");

QString textOf(const QVariantMap &record, const char *key)
{
    return AFReplyValue::stringValue(record.value(QLatin1String(key)));
}

// The label is made without a parent; the cell's layout adopts it when it is added.
QLabel *cellLabel(const QString &text, qreal points, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setFont(platform::ui::systemFont(points));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}


// Here identifier is a pattern holding %1, not a finished name: "UploadListNameCell_%1" with row 3
// names the cell "UploadListNameCell_3".
QWidget *cellContainer(const QString &identifier, qint64 row)
{
    auto *cell = new QWidget;
    cell->setObjectName(identifier.arg(row));
    return cell;
}

// Fits the image into a 30 by 30 square, keeping its proportions and centring it. An image of 300
// by 200 becomes 30 by 20 and is drawn at (0, 5); one of 200 by 400 becomes 15 by 30 and is drawn
// at (7, 0), as the division drops the half. Smaller images are enlarged.
QPixmap rowPicture(const QImage &image)
{
    QPixmap out(kIconSide, kIconSide);
    // A new QPixmap starts with undefined contents, so without this the strips beside a picture
    // that is not square could show anything.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize scaled = image.size().scaled(kIconSide, kIconSide, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((kIconSide - scaled.width()) / 2, (kIconSide - scaled.height()) / 2), scaled), image);
    return out;
}

QPixmap iconPicture(const platform::ui::Image &image)
{
    return image.isNull() ? QPixmap() : image.pixmap(QSizeF(kIconSide, kIconSide));
}

// The picture a row shows at first (a thumbnail's placeholder while it loads).
QPixmap firstPicture(const AFUploadRecordIcon &icon)
{
    platform::ui::Image image = AFIconManager::sharedManager().loadSVGIconForFileType(icon.iconName);
    if (image.isNull()) // the desktop's icon: never null
        image = AFTransferListFileIcon(icon.kind == AFUploadRecordIcon::Kind::Folder ? QStringLiteral("folder") : icon.typeString);
    return iconPicture(image);
}

// Buttons are added in the order of the list, and callers compare the result with
// AlertFirstButtonReturn. The title that acts must therefore come first; the callers here treat
// any other answer as a refusal.
int runAlert(platform::ui::AlertStyle style, const QString &message, const QString &text, const QStringList &buttons)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(text);
    for (const QString &title : buttons)
        alert.addButtonWithTitle(title);
    return alert.runModal();
}

void inform(platform::ui::AlertStyle style, const QString &message, const QString &text)
{
    runAlert(style, message, text, {QStringLiteral("确定")});
}

// The row a row button stands for, or nothing outside the loaded records.
std::optional<QVariantMap> recordForSender(const AFUploadListState &lists, QObject *sender, qint64 *row)
{
    if (!sender || !lists.uploadListData)
        return std::nullopt;
    *row = sender->property("tag").toLongLong();
    // The number comes from a button made earlier, and the list may have shrunk since: with 3
    // records, rows 0 to 2 pass and 3 does not. *row is already written by now, so a caller that
    // gets no record must not use it.
    if (*row < 0 || *row >= lists.uploadListData->size())
        return std::nullopt;
    return lists.uploadListData->at(*row).toMap();
}

} // namespace

// Builds one cell for the column named by the identifier, or returns null for an identifier it
// does not know. The cell has no parent. The row number goes only into the object name and, for
// the action column, into the buttons' tags; the contents come from the record.
QWidget *AFUploadListPage::createUploadListCellForIdentifier(const QString &identifier, const QVariantMap &record, qint64 row)
{
    if (identifier == QLatin1String("name")) {
        QWidget *cell = cellContainer(QStringLiteral("UploadListNameCell_%1"), row);
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(8);
        auto *image = new QLabel(cell);
        image->setObjectName(QStringLiteral("uploadListIcon"));
        image->setFixedSize(kIconSide, kIconSide);
        image->setAlignment(Qt::AlignCenter);
        const AFUploadRecordIcon icon = AFUploadRecordIcon::forRecord(record);
        image->setProperty("iconName", icon.iconName);
        // Set at once, so the row has a picture from the start; for a thumbnail it is the
        // placeholder that stays if the loading fails.
        image->setPixmap(firstPicture(icon));
        const QString name = textOf(record, "file_name");
        if (icon.kind == AFUploadRecordIcon::Kind::Video && icon.definition >= 1)
            qCInfo(lcUploadList).noquote() << QStringLiteral("[上传列表视频] 文件名：%1, 清晰度：%2 -> 图标：%3")
                                                  .arg(name).arg(icon.definition).arg(icon.iconName);
        if (icon.kind == AFUploadRecordIcon::Kind::Thumbnail) {
            // The cell may be discarded, by a reload or a new showing, before its picture arrives.
            // The guarded pointer then turns null, where a plain one would point at a deleted
            // label.
            QPointer<QLabel> target(image);
            AFImageCacheManager::sharedManager()->loadImageFromURL(
                icon.thumbnailURL, textOf(record, "sha1"), AFImageCacheImageTypeListThumbnail,
                [target, name](const QImage &picture, bool fromDisk, const platform::OptionalError &error) {
                    // Widgets and QPixmap belong to the GUI thread, so the picture is carried as a
                    // QImage and made into a pixmap only inside this block on the main queue.
                    platform::runOnMain([target, name, picture, fromDisk, error] {
                        if (picture.isNull()) {
                            qCInfo(lcUploadList).noquote() << QStringLiteral("[上传列表缩略图] 加载失败：%1 错误：%2")
                                                                  .arg(name, error ? error->localizedDescription : QString());
                            return;
                        }
                        qCInfo(lcUploadList).noquote() << (fromDisk ? QStringLiteral("[上传列表缩略图] 从缓存加载：%1")
                                                                    : QStringLiteral("[上传列表缩略图] 从网络加载：%1"))
                                                                  .arg(name);
                        // Checked here and not before the block was queued, because the label can
                        // go away while the block waits its turn.
                        if (target) {
                            target->setPixmap(rowPicture(picture));
                            target->setProperty("iconName", QStringLiteral("thumbnail"));
                        }
                    });
                });
        }
        layout->addWidget(image);
        auto *title = new platform::ui::TailTruncatingLabel(name, cell);
        title->setObjectName(QStringLiteral("uploadListName"));
        title->setFont(platform::ui::systemFont(13));
        // The label cuts off a name that is too long, and the tooltip still gives it in full.
        title->setToolTip(name);
        layout->addWidget(title, 1);
        return cell;
    }
    // The two columns differ only in their text and object name, so they share one layout. A
    // record without the needed key leaves the text empty, and the cell is made all the same.
    if (identifier == QLatin1String("time") || identifier == QLatin1String("size")) {
        QString text;
        if (identifier == QLatin1String("time")) {
            // The value counts seconds since 1970 and is shown in local time without the year:
            // 1700000000 gives "11-14 22:13" in UTC. The key is tested first so that no date is
            // made from a missing value.
            if (record.contains(QStringLiteral("update_time")))
                text = QDateTime::fromSecsSinceEpoch(AFReplyValue::integerValue(record.value(QStringLiteral("update_time"))))
                           .toString(QStringLiteral("MM-dd HH:mm"));
        } else if (AFUploadRecordIcon::isFolderRecord(record)) {
            // Being a folder is tested before file_size, so a folder shows this word even if its
            // record carries a size.
            text = QStringLiteral("文件夹");
        } else if (record.contains(QStringLiteral("file_size"))) {
            text = AFBrowserFormatters::formatFileSize(AFReplyValue::integerValue(record.value(QStringLiteral("file_size"))));
        }
        QWidget *cell = cellContainer(identifier == QLatin1String("time") ? QStringLiteral("UploadListTimeCell_%1")
                                                                        : QStringLiteral("UploadListSizeCell_%1"),
                                      row);
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 0, 8, 0);
        QLabel *label = cellLabel(text, 12, platform::ui::secondaryLabelColor());
        label->setObjectName(QStringLiteral("uploadListText"));
        layout->addWidget(label);
        return cell;
    }
    // Nothing of the record is read here: each row gets the same green mark and text. The
    // stretches on both sides keep the pair centred in the column.
    if (identifier == QLatin1String("speed")) {
        QWidget *cell = cellContainer(QStringLiteral("UploadListSpeedCell_%1"), row);
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addStretch(1);
        auto *mark = new QLabel(cell);
        mark->setFixedSize(16, 16);
        platform::ui::Image check = platform::ui::systemSymbolImage(QStringLiteral("checkmark.circle.fill"));
        mark->setPixmap(check.pixmapTinted(platform::ui::systemGreenColor(), QSizeF(16, 16)));
        layout->addWidget(mark);
        QLabel *done = cellLabel(QStringLiteral("上传成功"), 12, platform::ui::systemGreenColor());
        done->setObjectName(QStringLiteral("uploadListFinished"));
        layout->addWidget(done);
        layout->addStretch(1);
        return cell;
    }
    if (identifier == QLatin1String("action")) {
        QWidget *cell = cellContainer(QStringLiteral("UploadListActionCell_%1"), row);
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(8);
        // Title, object name and handler of each button, so that one loop can build them all. The
        // titles hold Chinese text and go through fromUtf8, while the object names are plain
        // Latin.
        const struct {
            const char *title;
            const char *name;
            void (AFUploadListPage::*action)(QObject *);
        } buttons[] = {{"查看", "uploadListViewButton", &AFUploadListPage::viewUploadedFile},
                       {"删除", "uploadListDeleteButton", &AFUploadListPage::deleteUploadedFile}};
        for (const auto &spec : buttons) {
            auto *button = new QPushButton(QString::fromUtf8(spec.title), cell);
            button->setObjectName(QString::fromLatin1(spec.name));
            button->setFont(platform::ui::systemFont(12));
            button->setFixedWidth(50);
            // recordForSender reads this back on a click. It is the row at the time the cell was
            // made, so cells must be made anew whenever rows move.
            button->setProperty("tag", row);
            // Copied out because the table of buttons ends with this call, while the click handler
            // runs later; a reference to spec in the lambda would dangle.
            const auto action = spec.action;
            connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
            layout->addWidget(button);
        }
        layout->addStretch(1);
        return cell;
    }
    return nullptr;
}

void AFUploadListPage::viewUploadedFile(QObject *sender)
{
    qint64 row = -1;
    const auto record = recordForSender(m_state, sender, &row);
    if (!record)
        return;
    const QString fileID = textOf(*record, "file_id");
    const QString parentID = textOf(*record, "parent_id");
    const QString name = textOf(*record, "file_name");
    const bool isFolder = AFUploadRecordIcon::isFolderRecord(*record);
    qCInfo(lcUploadList).noquote() << QStringLiteral("查看上传文件: %1, 文件ID: %2, 父目录ID: %3, 是否文件夹: %4")
                                          .arg(name, fileID, parentID, isFolder ? QStringLiteral("YES") : QStringLiteral("NO"));
    // A folder is opened itself, while a file is shown in its parent with the file's ID passed
    // along for selection. File 55 in folder 12 gives ("12", "55"), folder 12 gives ("12", ""),
    // and file 55 with an empty parent ID gives ("0", "55").
    QString target = isFolder ? fileID : parentID;
    if (target.isEmpty())
        target = kRootFolderID;
    m_context.showItemInDrivePage(target, isFolder ? QString() : fileID);
}

void AFUploadListPage::deleteUploadedFile(QObject *sender)
{
    qint64 row = -1;
    const auto record = recordForSender(m_state, sender, &row);
    if (!record)
        return;
    const QString name = textOf(*record, "file_name");
    const QString recordID = textOf(*record, "id");
    // The name and the ID were copied out of the record beforehand, so the question and the
    // request concern the same record even if the rows change while the alert is open.
    const int response = runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("确认删除"),
                                  QStringLiteral("确定要从上传列表中删除 \"%1\" 吗？").arg(name),
                                  {QStringLiteral("删除"), QStringLiteral("取消")});
    if (response == platform::ui::AlertFirstButtonReturn)
        deleteUploadRecordWithID(recordID, name, row);
}

// The record is known to the service by recordID alone. fileName serves the messages, and row only
// the log line, which is why the callback does not capture it.
void AFUploadListPage::deleteUploadRecordWithID(const QString &recordID, const QString &fileName, qint64 row)
{
    const auto cookies = AFUploadHistoryRequests::signedInUserCookies();
    if (!cookies) {
        qCInfo(lcUploadList).noquote() << QStringLiteral("用户未登录，无法删除上传记录");
        return;
    }
    const AFUploadHistoryRequests::Request request = AFUploadHistoryRequests::deleteRecord(recordID, *cookies);
    qCInfo(lcUploadList).noquote() << QStringLiteral("删除上传记录 (第 %1 行): %2").arg(row).arg(request.logDescription());
    QPointer<AFUploadListPage> weakSelf(this);
    AFUploadHistoryRequests::send(request, [weakSelf, recordID, fileName](const AFUploadHistoryRequests::Reply &reply) {
        if (!weakSelf)
            return;
        switch (reply.outcome) {
        case AFUploadHistoryRequests::Outcome::TransportFailed:
            inform(platform::ui::AlertStyle::Warning, QStringLiteral("删除失败"),
                   QStringLiteral("无法删除文件 \"%1\" 的记录").arg(fileName));
            return;
        // A reply that cannot be read leaves open whether the record was deleted, so the rows stay
        // as they are and only the log notes it.
        case AFUploadHistoryRequests::Outcome::NotJSON:
            qCInfo(lcUploadList).noquote() << QStringLiteral("解析删除响应失败: %1").arg(reply.parseError);
            return;
        case AFUploadHistoryRequests::Outcome::Refused:
            qCInfo(lcUploadList).noquote()
                << QStringLiteral("删除上传记录失败 - 错误码: %1, 错误信息: %2").arg(reply.errcode, reply.error);
            inform(platform::ui::AlertStyle::Warning, QStringLiteral("删除失败"),
                   reply.error.isEmpty() ? QStringLiteral("删除失败") : reply.error);
            return;
        case AFUploadHistoryRequests::Outcome::Succeeded:
            break;
        }
        // The record deleted is found by its identifier: the rows may have changed since.
        AFUploadListState &lists = weakSelf->m_state;
        // Finds the first record with this ID. Among the IDs 7, 8, 9, looking for 8 gives 1, and
        // looking for 5 gives 3, the size of the list, which the next test catches together with
        // the -1 for no list at all.
        const qsizetype index = !lists.uploadListData
            ? -1
            : std::find_if(lists.uploadListData->cbegin(), lists.uploadListData->cend(),
                           [&](const QVariant &r) { return textOf(r.toMap(), "id") == recordID; })
                  - lists.uploadListData->cbegin();
        // Another page may have been loaded since the click. The service has deleted the record,
        // but there is no row here to take out.
        if (index < 0 || !lists.uploadListData || index >= lists.uploadListData->size()) {
            qCInfo(lcUploadList).noquote() << QStringLiteral("已删除的上传记录不在当前列表中: %1").arg(recordID);
            return;
        }
        lists.uploadListData->removeAt(index);
        // Rows below the removed one move up by one: with row 1 gone, the former row 2 must carry
        // the tag 1. The reload has the cells made again from the new positions.
        if (lists.uploadListTableView)
            lists.uploadListTableView->reloadData();
        // Comes last, so the table has already been told to reload when the message appears.
        inform(platform::ui::AlertStyle::Informational, QStringLiteral("删除成功"),
               QStringLiteral("已删除 \"%1\" 的上传记录").arg(fileName));
    });
}

void AFUploadListPage::uploadFilesFromUploadList(QObject *)
{
    qCInfo(lcUploadList).noquote() << QStringLiteral("触发上传文件");
    // Nothing is added to the list here; a new upload can show up only through a later load from
    // the service.
    m_context.chooseFilesToUpload();
}

void AFUploadListPage::showUploadListMoreMenu(QObject *sender)
{
    auto *anchor = qobject_cast<QWidget *>(sender);
    auto *menu = new QMenu(anchor);
    menu->setObjectName(QStringLiteral("uploadListMoreMenu"));
    // popup() returns at once, so the menu has to outlive this call. It deletes itself on closing,
    // and as a child of the button it also goes when the button does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto icon = [](std::initializer_list<const char *> names) {
        const platform::ui::Image image = AFTransferListStorageIcon(names);
        // A missing picture gives an empty QIcon, which leaves the entry with its text alone.
        return image.isNull() ? QIcon() : QIcon(image.pixmap());
    };
    QAction *refresh = menu->addAction(icon({"refresh", "reload"}), QStringLiteral("刷新"));
    connect(refresh, &QAction::triggered, this, [this] { refreshUploadList(nullptr); });
    menu->addSeparator();
    QAction *clear = menu->addAction(icon({"delete", "trash"}), QStringLiteral("清空全部"));
    connect(clear, &QAction::triggered, this, [this, clear] { clearAllUploadRecords(clear); });
    // The button's lower left corner, so the menu drops down from it: for the 28-high button that
    // is its local point (0, 28). Without a widget as sender the menu opens at the mouse pointer.
    const QPoint origin = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(origin);
}

void AFUploadListPage::refreshUploadList(QObject *)
{
    qCInfo(lcUploadList).noquote() << QStringLiteral("刷新上传列表");
    loadUploadListData();
}

void AFUploadListPage::clearAllUploadRecords(QObject *)
{
    const int response = runAlert(platform::ui::AlertStyle::Warning, QStringLiteral("确认清空"),
                                  QStringLiteral("确定要清空所有上传记录吗？此操作不可恢复。"),
                                  {QStringLiteral("清空"), QStringLiteral("取消")});
    // Any answer but the first button ends here, before a request is made.
    if (response != platform::ui::AlertFirstButtonReturn)
        return;
    qCInfo(lcUploadList).noquote() << QStringLiteral("清空所有上传记录");
    clearAllUploadRecordsFromServer();
}

void AFUploadListPage::clearAllUploadRecordsFromServer()
{
    const auto cookies = AFUploadHistoryRequests::signedInUserCookies();
    if (!cookies) {
        qCInfo(lcUploadList).noquote() << QStringLiteral("用户未登录，无法清空上传记录");
        return;
    }
    qCInfo(lcUploadList).noquote() << QStringLiteral("准备清空所有上传记录");
    const AFUploadHistoryRequests::Request request = AFUploadHistoryRequests::clearAll(*cookies);
    qCInfo(lcUploadList).noquote() << request.logDescription();
    QPointer<AFUploadListPage> weakSelf(this);
    AFUploadHistoryRequests::send(request, [weakSelf](const AFUploadHistoryRequests::Reply &reply) {
        // The page may have been destroyed while the request was under way; its rows and table are
        // then gone too, and no message is shown.
        if (!weakSelf)
            return;
        switch (reply.outcome) {
        case AFUploadHistoryRequests::Outcome::TransportFailed:
            inform(platform::ui::AlertStyle::Warning, QStringLiteral("清空失败"), QStringLiteral("无法清空上传记录，请稍后重试"));
            return;
        case AFUploadHistoryRequests::Outcome::NotJSON:
            qCInfo(lcUploadList).noquote() << QStringLiteral("解析清空响应失败: %1").arg(reply.parseError);
            return;
        case AFUploadHistoryRequests::Outcome::Refused:
            inform(platform::ui::AlertStyle::Warning, QStringLiteral("清空失败"),
                   reply.error.isEmpty() ? QStringLiteral("清空失败") : reply.error);
            return;
        case AFUploadHistoryRequests::Outcome::Succeeded:
            break;
        }
        AFUploadListState &lists = weakSelf->m_state;
        // The rows are emptied in place and the table reloaded straight away, so the old records
        // do not linger until the next reply.
        if (lists.uploadListData)
            lists.uploadListData->clear();
        if (lists.uploadListTableView)
            lists.uploadListTableView->reloadData();
        // Fetches the page number, totals and page bar anew, which the emptying above leaves
        // untouched. Its new serial also outdates any page load still under way, whose late reply
        // could otherwise put the cleared records back.
        weakSelf->loadUploadListData();
        inform(platform::ui::AlertStyle::Informational, QStringLiteral("清空成功"), QStringLiteral("已清空所有上传记录"));
    });
}
