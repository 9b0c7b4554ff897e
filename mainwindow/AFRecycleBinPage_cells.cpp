// The recycle-bin table's cells and the deletion-time text.
#include "mainwindow/AFRecycleBinPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "browser/AFBrowserFormatters.h"
#include "mainwindow/AFRecycleBinPage_p.h"
#include "fileactions/AFRecycleBinRecords.h"
#include "model/AFReplyValue.h"
#include "platform/ui/colors.h"
#include "platform/ui/image_object.h"
#include "platform/ui/table_view.h"
#include "transferpages/AFTransferListIcons.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Used for the icon label and for the pixmap requested for it. The two must agree, because a
// QLabel does not scale its pixmap by default.
constexpr int kIconSide = 28;

// Hands the layout back through the reference so the caller can fill it. The container has no
// parent, so the caller must pass it on or delete it.
QWidget *cellContainer(QHBoxLayout *&layout)
{
    auto *container = new QWidget;
    layout = new QHBoxLayout(container);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    return container;
}

// The label starts without a parent; adding it to a cell's layout gives it one. With text
// interaction off it does not take mouse presses for selecting text.
QLabel *textCell(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(platform::ui::systemFont(13));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an empty
// string.
QString extensionOf(const QString &fileName)
{
    return QFileInfo(fileName).suffix();
}

// The type is compared as text, and a row of any type but "2" is treated as a file.
bool isFolderRow(const QVariantMap &item)
{
    return AFReplyValue::stringValue(item.value(QStringLiteral("type"))) == QLatin1String("2");
}

} // namespace

QString AFRecycleBinPage::formatDateTime(const QVariant &value)
{
    return AFRecycleBinRecords::formatDateTime(value);
}

// Builds a new, parentless cell on every call, or returns nullptr for a row out of range or an
// unknown column. The click handlers capture the row number, not the item, so they act on whatever
// that row holds when they run.
QWidget *AFRecycleBinPage::recycleBinCellForColumn(const QString &column, qint64 row)
{
    if (row < 0 || row >= m_state.recycleBinItems.size())
        return nullptr;
    const QVariantMap item = m_state.recycleBinItems.at(row).toMap();
    QHBoxLayout *layout = nullptr;
    QWidget *cell = cellContainer(layout);

    if (column == QLatin1String("recycleBinCheckbox")) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("recycleBinCheckbox"));
        box->setProperty("tag", row);
        // The tick is read from the set of identifiers, not from an earlier box, so it survives a
        // rebuild of the table.
        box->setChecked(m_state.recycleBinSelectedItems.contains(item.value(QStringLiteral("id")).toString()));
        box->setFocusPolicy(Qt::NoFocus);
        // Queued: the tick rebuilds the table, this box included.
        connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { recycleBinItemCheckboxClicked(row, checked); },
                Qt::QueuedConnection);
        layout->addWidget(box, 0, Qt::AlignCenter);
        return cell;
    }
    if (column == QLatin1String("recycleBinFileName")) {
        const QString name = item.value(QStringLiteral("fileName")).toString();
        const platform::ui::Image image = isFolderRow(item)
                                              ? AFIconManager::sharedManager().loadSVGIconForFileType(QStringLiteral("folder"))
                                              : AFTransferListFileIcon(extensionOf(name));
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("recycleBinIcon"));
        icon->setFixedSize(kIconSide, kIconSide);
        icon->setPixmap(image.pixmap(QSizeF(kIconSide, kIconSide)));
        layout->addWidget(icon);
        layout->addWidget(textCell(name, QStringLiteral("recycleBinFileName")), 1);
        return cell;
    }
    if (column == QLatin1String("recycleBinPosition")) {
        auto *link = new QPushButton(item.value(QStringLiteral("parentName")).toString());
        link->setObjectName(QStringLiteral("recycleBinPosition"));
        link->setProperty("tag", row);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFocusPolicy(Qt::NoFocus);
        QFont font = platform::ui::systemFont(13);
        font.setUnderline(true);
        link->setFont(font);
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; text-align: left; }")
                                .arg(recyclebin_detail::css(platform::ui::linkColor())));
        // Queued like the check box, so the button has finished its own click handling before the
        // handler runs.
        connect(link, &QPushButton::clicked, this, [this, row] { recycleBinPositionClicked(row); }, Qt::QueuedConnection);
        layout->addWidget(link, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // The stretch takes the spare width, so the empty part of the cell is not clickable as a
        // link.
        layout->addStretch(1);
        return cell;
    }
    // The remaining columns differ just in their text and share one label at the end.
    QString text;
    if (column == QLatin1String("recycleBinSize")) {
        text = AFBrowserFormatters::formatFileSize(AFReplyValue::integerValue(item.value(QStringLiteral("fileSize"))));
    } else if (column == QLatin1String("recycleBinType")) {
        const QString extension = extensionOf(item.value(QStringLiteral("fileName")).toString());
        // The folder test comes first, so a folder named "a.b" is not shown as type "B". A file
        // "photo.jpg" gives "JPG".
        text = isFolderRow(item) ? QStringLiteral("文件夹") : extension.isEmpty() ? QStringLiteral("文件") : extension.toUpper();
    } else if (column == QLatin1String("recycleBinModifyTime")) {
        text = formatDateTime(item.value(QStringLiteral("deleteTime")));
    } else {
        // The container was made before the column was known and has no parent, so it would leak
        // without this.
        delete cell;
        return nullptr;
    }
    layout->addWidget(textCell(text, column), 1);
    return cell;
}
