// Pieces of the transfer page that no control uses yet: the five-column layout of either table,
// the empty-tab placeholder in the file area and the status text of a status number.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <iterator>

namespace {

void addTransferColumns(platform::ui::TableView *table)
{
    if (!table)
        return;
    struct Column {
        const char *identifier;
        const char *title;
        int width, minimum, maximum;
    };
    static const Column kColumns[] = {
        {"checkbox", "", 40, 40, 40},       {"fileName", "文件名", 250, 150, 0}, {"size", "大小", 120, 80, 150},
        {"status", "状态", 200, 150, 250}, {"actions", "操作", 120, 100, 150},
    };
    QList<platform::ui::TableColumn> columns = table->columns();
    for (const Column &column : kColumns)
        columns.append({QString::fromUtf8(column.identifier), QString::fromUtf8(column.title), column.width,
                        qstrcmp(column.identifier, "fileName") == 0, column.minimum});
    table->setColumns(columns);
}

} // namespace

void AFTransferPage::createUploadTableColumns(platform::ui::TableView *table)
{
    addTransferColumns(table);
}

void AFTransferPage::createDownloadTableColumns(platform::ui::TableView *table)
{
    addTransferColumns(table);
}

void AFTransferPage::showTransferPlaceholderForTab(qint64 tabIndex, const QString &tabName)
{
    QWidget *area = m_context.fileMainArea();
    if (!area)
        return;
    for (QWidget *old : area->findChildren<QWidget *>(QStringLiteral("transferPlaceholder"), Qt::FindDirectChildrenOnly))
        delete old;
    auto *placeholder = new QWidget(area);
    placeholder->setObjectName(QStringLiteral("transferPlaceholder"));
    placeholder->setGeometry(area->rect());
    auto *layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(16);
    layout->addStretch(1);
    auto *image = new QLabel(placeholder);
    image->setObjectName(QStringLiteral("transferPlaceholderImage"));
    image->setFixedSize(64, 64);
    const platform::ui::Image symbol =
        platform::ui::systemSymbolImage(tabIndex == 1 ? QStringLiteral("arrow.down.circle") : QStringLiteral("tray"));
    image->setPixmap(symbol.pixmapTinted(platform::ui::tertiaryLabelColor(), QSizeF(64, 64)));
    image->setProperty("symbol", tabIndex == 1 ? QStringLiteral("arrow.down.circle") : QStringLiteral("tray"));
    layout->addWidget(image, 0, Qt::AlignHCenter);
    auto *label = new QLabel(QStringLiteral("这里将显示%1任务").arg(tabName), placeholder);
    label->setObjectName(QStringLiteral("transferPlaceholderLabel"));
    label->setFont(platform::ui::systemFont(16));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ui::tertiaryLabelColor());
    label->setPalette(palette);
    layout->addWidget(label);
    // The image's centre sits 30 above the area's: the lower stretch is larger by twice that.
    layout->addStretch(1);
    layout->addSpacing(60 + 16 + label->sizeHint().height());
    placeholder->show();
    placeholder->raise();
}

QString AFTransferPage::statusTextForTransferStatus(qint64 status)
{
    static const char *const kTexts[] = {"等待中", "进行中", "验证中", "已暂停", "已完成", "失败", "已取消", "部分完成"};
    if (status < 0 || status >= qint64(std::size(kTexts)))
        return QStringLiteral("未知");
    return QString::fromUtf8(kTexts[status]);
}
