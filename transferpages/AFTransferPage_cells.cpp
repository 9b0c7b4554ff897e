// The cells of the transfer page's two tables. Name (icon and quality badge), size and status are
// drawn from the row record: a progress update makes three small values and puts in and repaints
// those that draw something new.
// The checkbox, the row buttons and the verifying spinner are views. Icons are drawn once per
// name and thumbnails fetched once per address through the image cache.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "transferpages/AFPlacedView.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferDrawnCells.h"
#include "transferpages/AFTransferRowRecords.h"
#include "transferpages/TransferPageState.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

Q_DECLARE_LOGGING_CATEGORY(lcTransferPages)

namespace {

constexpr int kIconSide = AFTransferNameCell::kIconSide;
constexpr int kStatusImageSide = AFTransferStatusCell::kImageSide;
constexpr int kRowButtonSide = 24;
constexpr double kTransferRowHeight = 60;

QLabel *label(const QString &text, qreal points, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(platform::ui::systemFont(points));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QPushButton *rowButton(const QString &symbol, const QString &description, const QString &fallbackTitle, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setFixedSize(kRowButtonSide, kRowButtonSide);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(description);
    const QPixmap icon = AFTransferSymbolPixmap(symbol, platform::ui::labelColor(), kStatusImageSide);
    if (icon.isNull()) {
        button->setText(fallbackTitle);
    } else {
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(kStatusImageSide, kStatusImageSide));
    }
    return button;
}

} // namespace

bool AFTransferPage::isTransferPageTable(platform::ui::TableView *table) const
{
    return table && m_transferPage
           && (table == m_transferPage->uploadTableView.data() || table == m_transferPage->downloadTableView.data());
}

qint64 AFTransferPage::numberOfRowsInTableView(platform::ui::TableView *table)
{
    const QVariantList *rows = transferPageRows(table);
    return rows ? rows->size() : 0;
}

double AFTransferPage::heightOfRow(platform::ui::TableView *, qint64)
{
    return kTransferRowHeight;
}

std::unique_ptr<platform::ui::TableCell> AFTransferPage::cellForTableColumn(platform::ui::TableView *table, const QString &column,
                                                                          qint64 row)
{
    return transferPageDrawnCell(table, column, row);
}

QVariantList *AFTransferPage::transferPageRows(platform::ui::TableView *table) const
{
    if (!isTransferPageTable(table))
        return nullptr;
    return (table == m_transferPage->uploadTableView.data() ? m_uploadDataArray : m_downloadDataArray).get();
}

QWidget *AFTransferPage::viewForTableColumn(platform::ui::TableView *table, const QString &column, qint64 row)
{
    const QVariantList *rows = transferPageRows(table);
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    return createTransferCellForIdentifier(column, rows->at(row).toMap(), row);
}

std::unique_ptr<platform::ui::TableCell> AFTransferPage::transferPageDrawnCell(platform::ui::TableView *table,
                                                                                     const QString &column, qint64 row)
{
    const QVariantList *rows = transferPageRows(table);
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    return createTransferDrawnCell(column, rows->at(row).toMap(), row);
}

std::unique_ptr<platform::ui::TableCell> AFTransferPage::createTransferDrawnCell(const QString &identifier,
                                                                                       const QVariantMap &data, qint64 row)
{
    if (identifier == QLatin1String("size"))
        return std::make_unique<AFTransferTextCell>(data.value(QStringLiteral("size")).toString(), platform::ui::secondaryLabelColor(), 13);
    if (identifier == QLatin1String("status")) {
        const AFTransferCellRules::StatusCell status = AFTransferCellRules::statusCellFor(data);
        if (status.statusCase == AFTransferCellRules::StatusCase::Verifying)
            return nullptr; // its spinner turns: a view
        return std::make_unique<AFTransferStatusCell>(status);
    }
    if (identifier != QLatin1String("fileName"))
        return nullptr;

    TransferPageState &page = transferPageState();
    const AFTransferTaskPtr task = AFTransferRowRecords::taskOfRow(data);
    const bool downloadTable = !task || task->taskType() != AFTransferTask::Upload;
    auto cell = std::make_unique<AFTransferNameCell>();
    QPointer<AFTransferPage> weakSelf(this);
    cell->iconClicked = [weakSelf, row, downloadTable] {
        if (weakSelf)
            emit weakSelf->transferRowActionRequested(QStringLiteral("showFile"), row, downloadTable);
    };
    const bool folder = data.value(QStringLiteral("isDirectory")).toBool();
    QStringList names;
    if (folder) {
        names << QStringLiteral("folder");
    } else {
        const QString extension = QFileInfo(data.value(QStringLiteral("fileName")).toString()).suffix().toLower();
        if (!extension.isEmpty())
            names << extension << AFIconManager::sharedManager().iconNameForExtension(extension);
        const QString category = data.value(QStringLiteral("fileCategory")).toString();
        if (category == QLatin1String("video") || category == QLatin1String("image") || category == QLatin1String("audio")
            || category == QLatin1String("document"))
            names << category;
        names << QStringLiteral("file");
    }
    QPixmap picture;
    for (const QString &name : std::as_const(names)) {
        if (auto it = page.iconCache.constFind(name); it != page.iconCache.constEnd()) {
            picture = *it;
        } else if (name != QLatin1String("unknow")) {
            const platform::ui::Image image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
            picture = image.isNull() ? QPixmap() : image.pixmap(QSizeF(kIconSide, kIconSide));
            page.iconCache.insert(name, picture);
        }
        if (!picture.isNull())
            break;
    }
    if (picture.isNull())
        picture = AFTransferSymbolPixmap(QStringLiteral("doc"), platform::ui::labelColor(), kIconSide);
    if (picture.isNull()) { // the desktop's own document picture, drawn once
        QPixmap &document = page.iconCache[QStringLiteral("<document>")];
        if (document.isNull())
            document = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(kIconSide, kIconSide);
        picture = document;
    }
    const QString thumbnailURL = data.value(QStringLiteral("thumbnailURL")).toString();
    if (!folder && !thumbnailURL.isEmpty()) {
        if (auto it = page.thumbnails.constFind(thumbnailURL); it != page.thumbnails.constEnd()) {
            picture = *it;
            cell->showsThumbnail = true;
        } else {
            requestTransferThumbnail(thumbnailURL, data.value(QStringLiteral("fileSHA1")).toString());
        }
    }
    cell->icon = picture;
    cell->badge = AFTransferCellRules::qualityBadgeText(data.value(QStringLiteral("videoType")).toLongLong());
    cell->name = AFTransferCellRules::nameText(data);
    return cell;
}

QWidget *AFTransferPage::createTransferCellForIdentifier(const QString &identifier, const QVariantMap &data, qint64 row)
{
    const AFTransferTaskPtr task = AFTransferRowRecords::taskOfRow(data);
    const bool downloadTable = !task || task->taskType() != AFTransferTask::Upload;

    if (identifier == QLatin1String("checkbox")) {
        auto *cell = new AFPlacedView;
        auto *box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("transferRowCheckbox"));
        box->setText(QString());
        box->setFixedSize(18, 18);
        box->setProperty("tag", row);
        box->setChecked(data.value(QStringLiteral("selected")).toBool());
        connect(box, &QCheckBox::clicked, this, [this, box] { transferCheckboxClicked(box); });
        cell->place = [box](const QSize &s) { box->move((s.width() - 18) / 2, (s.height() - 18) / 2); };
        return cell;
    }

    if (identifier == QLatin1String("status")) {
        // The verifying case's turning spinner; the other cases are drawn (createTransferDrawnCell).
        const AFTransferStatusCell status(AFTransferCellRules::statusCellFor(data));
        auto *cell = new AFPlacedView;
        cell->setProperty("statusCase", int(status.status.statusCase));
        if (status.status.statusCase != AFTransferCellRules::StatusCase::Verifying)
            return cell;
        auto *spinner = new platform::ui::ProgressIndicator(cell);
        spinner->setObjectName(QStringLiteral("transferStatusSpinner"));
        spinner->setControlSize(platform::ui::ProgressIndicator::ControlSize::Small);
        spinner->setFixedSize(kStatusImageSide, kStatusImageSide);
        spinner->startAnimation();
        QLabel *text = label(status.status.label, status.labelPoints(), status.labelColor(), cell);
        text->setObjectName(QStringLiteral("transferStatusLabel"));
        cell->place = [spinner, text](const QSize &s) {
            spinner->move(8, (s.height() - kStatusImageSide) / 2);
            const int h = text->sizeHint().height();
            const int x = 8 + kStatusImageSide + 8;
            text->setGeometry(x, (s.height() - h) / 2, std::max(0, s.width() - x - 8), h);
        };
        return cell;
    }

    if (identifier == QLatin1String("action")) {
        auto *cell = new AFPlacedView;
        cell->setObjectName(QStringLiteral("TransferActionCell_%1").arg(row));
        const qint64 status = data.value(QStringLiteral("status")).toLongLong();
        const AFTransferCellRules::RowButton choice = AFTransferCellRules::startPauseButtonFor(status, downloadTable);
        const bool pause = choice == AFTransferCellRules::RowButton::Pause;
        QPushButton *startPause = rowButton(pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                            pause ? QStringLiteral("暂停") : QStringLiteral("继续"),
                                            pause ? QStringLiteral("||") : QStringLiteral("▶"), cell);
        startPause->setObjectName(QStringLiteral("transferRowStartPauseButton"));
        startPause->setProperty("tag", row);
        startPause->setVisible(choice != AFTransferCellRules::RowButton::None);
        if (choice != AFTransferCellRules::RowButton::None) {
            const QString action = pause ? QStringLiteral("pause") : QStringLiteral("resume");
            connect(startPause, &QPushButton::clicked, this, [this, action, row, downloadTable] {
                emit transferRowActionRequested(action, row, downloadTable);
            });
        }
        QPushButton *remove = rowButton(QStringLiteral("trash"), QStringLiteral("删除"), QStringLiteral("删"), cell);
        remove->setObjectName(QStringLiteral("transferRowDeleteButton"));
        remove->setToolTip(QStringLiteral("删除任务"));
        remove->setProperty("tag", row);
        connect(remove, &QPushButton::clicked, this, [this, row, downloadTable] {
            emit transferRowActionRequested(QStringLiteral("delete"), row, downloadTable);
        });
        qCDebug(lcTransferPages).noquote() << QStringLiteral("[创建按钮] 删除按钮 - row: %1, target: %2, action: %3, enabled: %4")
                                                  .arg(row).arg(QStringLiteral("AFTransferPage"), QStringLiteral("deleteTransfer:"), QStringLiteral("YES"));
        QPushButton *folder = rowButton(QStringLiteral("folder"), QStringLiteral("打开文件夹"), QStringLiteral("开"), cell);
        folder->setObjectName(QStringLiteral("transferRowOpenFolderButton"));
        folder->setToolTip(QStringLiteral("在Finder中显示"));
        folder->setProperty("tag", row);
        const bool showsFolder = AFTransferCellRules::showsInFileManager(status);
        folder->setVisible(showsFolder);
        connect(folder, &QPushButton::clicked, this, [this, row, downloadTable] {
            emit transferRowActionRequested(QStringLiteral("openFolder"), row, downloadTable);
        });
        qCDebug(lcTransferPages).noquote()
            << QStringLiteral("[创建按钮] 文件夹按钮 - row: %1, target: %2, action: %3, enabled: %4, hidden: %5")
                   .arg(row)
                   .arg(QStringLiteral("AFTransferPage"), QStringLiteral("openTransferFolder:"), QStringLiteral("YES"),
                        showsFolder ? QStringLiteral("NO") : QStringLiteral("YES"));
        const bool hasStartPause = choice != AFTransferCellRules::RowButton::None;
        cell->place = [startPause, remove, folder, hasStartPause](const QSize &s) {
            const int y = (s.height() - kRowButtonSide) / 2;
            startPause->move(8, y);
            const int deleteX = hasStartPause ? 8 + kRowButtonSide + 8 : 8;
            remove->move(deleteX, y);
            folder->move(deleteX + kRowButtonSide + 8, y);
        };
        return cell;
    }

    if (identifier == QLatin1String("receiveDate") || identifier == QLatin1String("location")) {
        auto *cell = new QWidget;
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 0, 8, 0);
        const QString text = data.contains(identifier) ? data.value(identifier).toString() : QStringLiteral("--");
        layout->addWidget(label(text, 13, platform::ui::labelColor(), cell), 1, Qt::AlignVCenter);
        return cell;
    }
    return new QWidget;
}

void AFTransferPage::requestTransferThumbnail(const QString &address, const QString &sha1)
{
    TransferPageState &page = transferPageState();
    if (page.requestedThumbnails.contains(address))
        return;
    page.requestedThumbnails.insert(address);
    ++page.thumbnailRequestCount;
    QPointer<AFTransferPage> weakSelf(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, sha1, AFImageCacheImageTypeListThumbnail,
        [weakSelf, address](const QImage &image, bool, const platform::OptionalError &) {
            if (!weakSelf || image.isNull() || !weakSelf->m_transferPage)
                return;
            TransferPageState &state = *weakSelf->m_transferPage;
            state.thumbnails.insert(address, QPixmap::fromImage(image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
            // Only the rows in sight of that address get their name cell again; the others find the
            // picture when they come into sight.
            for (const auto &[table, rows] : {std::pair{state.downloadTableView.data(), weakSelf->m_downloadDataArray},
                                              std::pair{state.uploadTableView.data(), weakSelf->m_uploadDataArray}}) {
                if (!table || !rows)
                    continue;
                const auto [first, last] = table->visibleRowRange();
                for (qint64 i = std::max<qint64>(first, 0); i <= last && i < rows->size(); ++i)
                    if (rows->at(i).toMap().value(QStringLiteral("thumbnailURL")).toString() == address)
                        table->reloadCell(i, QStringLiteral("fileName"));
            }
        });
}
