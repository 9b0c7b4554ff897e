// The cells of the transfer page's two tables: checkbox, name with icon and quality badge, size,
// status (six cases) and the row buttons. Every call builds new views; icons are drawn once per
// name and thumbnails fetched once per address through the image cache.
#include "mainwindow/AFMainWindowController.h"

#include "browser/BrowserState.h"
#include "platform/ui/colors.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "transferpages/AFPlacedView.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/AFTransferCellViews.h"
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

constexpr int kIconSide = 30;
constexpr int kHolderWidth = 35;
constexpr int kHolderLeading = 2;
constexpr int kStatusImageSide = 16;
constexpr int kRowButtonSide = 24;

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

// A symbol drawn once per name and colour.
QPixmap symbolPixmap(const QString &name, const QColor &tint, int side)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + tint.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(side);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const platform::ui::Image image = platform::ui::systemSymbolImage(name);
    const QPixmap pixmap = image.isNull() ? QPixmap() : image.pixmapTinted(tint, QSizeF(side, side));
    cache.insert(key, pixmap);
    return pixmap;
}

QPushButton *rowButton(const QString &symbol, const QString &description, const QString &fallbackTitle, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setFixedSize(kRowButtonSide, kRowButtonSide);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(description);
    const QPixmap icon = symbolPixmap(symbol, platform::ui::labelColor(), kStatusImageSide);
    if (icon.isNull()) {
        button->setText(fallbackTitle);
    } else {
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(kStatusImageSide, kStatusImageSide));
    }
    return button;
}

} // namespace

bool AFMainWindowController::isTransferPageTable(platform::ui::TableView *table) const
{
    return table && m_transferPage
           && (table == m_transferPage->uploadTableView.data() || table == m_transferPage->downloadTableView.data());
}

std::optional<qint64> AFMainWindowController::transferPageRowCount(platform::ui::TableView *table) const
{
    if (!isTransferPageTable(table))
        return std::nullopt;
    const auto &rows = table == m_transferPage->uploadTableView.data() ? m_transfer.uploadDataArray : m_transfer.downloadDataArray;
    return rows ? rows->size() : 0;
}

QVariantList *AFMainWindowController::transferPageRows(platform::ui::TableView *table) const
{
    if (!isTransferPageTable(table))
        return nullptr;
    return (table == m_transferPage->uploadTableView.data() ? m_transfer.uploadDataArray : m_transfer.downloadDataArray).get();
}

QWidget *AFMainWindowController::transferPageCellView(platform::ui::TableView *table, const QString &column, qint64 row)
{
    const QVariantList *rows = transferPageRows(table);
    if (!rows || row < 0 || row >= rows->size())
        return nullptr;
    return createTransferCellForIdentifier(column, rows->at(row).toMap(), row);
}

QWidget *AFMainWindowController::createTransferCellForIdentifier(const QString &identifier, const QVariantMap &data, qint64 row)
{
    TransferPageState &page = transferPageState();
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

    if (identifier == QLatin1String("fileName")) {
        auto *cell = new AFPlacedView;
        auto *holder = new QWidget(cell);
        holder->setObjectName(QStringLiteral("transferIconHolder"));
        holder->setFixedSize(kHolderWidth, kIconSide);
        auto *icon = new AFTransferIconButton(holder);
        icon->setObjectName(QStringLiteral("transferRowIconButton"));
        icon->setFocusPolicy(Qt::NoFocus);
        icon->setGeometry(0, 0, kIconSide, kIconSide);
        icon->setToolTip(QStringLiteral("点击显示文件位置"));
        icon->setProperty("tag", row);
        icon->setIconSize(QSize(kIconSide, kIconSide));
        connect(icon, &QPushButton::clicked, this, [this, row, downloadTable] {
            emit transferRowActionRequested(QStringLiteral("showFile"), row, downloadTable);
        });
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
            picture = symbolPixmap(QStringLiteral("doc"), platform::ui::labelColor(), kIconSide);
        if (picture.isNull()) { // the desktop's own document picture, drawn once
            QPixmap &document = page.iconCache[QStringLiteral("<document>")];
            if (document.isNull())
                document = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(kIconSide, kIconSide);
            picture = document;
        }
        const QString thumbnailURL = data.value(QStringLiteral("thumbnailURL")).toString();
        if (!folder && !thumbnailURL.isEmpty()) {
            if (auto it = page.thumbnails.constFind(thumbnailURL); it != page.thumbnails.constEnd())
                picture = *it;
            else
                requestTransferThumbnail(thumbnailURL, data.value(QStringLiteral("fileSHA1")).toString());
        }
        icon->setIcon(QIcon(picture));
        icon->setProperty("showsThumbnail", page.thumbnails.contains(thumbnailURL));

        QLabel *badge = nullptr;
        if (const auto text = AFTransferCellRules::qualityBadgeText(data.value(QStringLiteral("videoType")).toLongLong())) {
            badge = new QLabel(*text, cell);
            badge->setObjectName(QStringLiteral("transferQualityBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFont(platform::ui::systemFont(8, QFont::Medium));
            badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(51, 153, 255, 230); color: white; border-radius: 2px; }"));
            badge->setFixedHeight(12);
            badge->setMinimumWidth(25);
            badge->adjustSize();
        }
        QLabel *name = label(AFTransferCellRules::nameText(data), 13, platform::ui::labelColor(), cell);
        name->setObjectName(QStringLiteral("transferRowName"));
        cell->place = [holder, badge, name](const QSize &s) {
            const int holderTop = (s.height() - kIconSide) / 2;
            holder->move(kHolderLeading, holderTop);
            if (badge) {
                const int width = std::max(25, badge->sizeHint().width());
                badge->setGeometry(kHolderLeading + kHolderWidth + 2 - width, holderTop - 2, width, 12);
                badge->raise();
            }
            const int x = kHolderLeading + kHolderWidth + 8;
            const int h = name->sizeHint().height();
            name->setGeometry(x, (s.height() - h) / 2, std::max(0, s.width() - x - 8), h);
        };
        return cell;
    }

    if (identifier == QLatin1String("size")) {
        auto *cell = new QWidget;
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(8, 0, 8, 0);
        QLabel *text = label(data.value(QStringLiteral("size")).toString(), 13, platform::ui::secondaryLabelColor(), cell);
        text->setObjectName(QStringLiteral("transferRowSize"));
        layout->addWidget(text, 1, Qt::AlignVCenter | Qt::AlignLeft);
        return cell;
    }

    if (identifier == QLatin1String("status")) {
        const AFTransferCellRules::StatusCell status = AFTransferCellRules::statusCellFor(data);
        auto *cell = new AFPlacedView;
        cell->setProperty("statusCase", int(status.statusCase));
        using Case = AFTransferCellRules::StatusCase;
        switch (status.statusCase) {
        case Case::Normal:
        case Case::Completed:
        case Case::Failed: {
            const QColor color = status.statusCase == Case::Failed ? platform::ui::systemRedColor() : platform::ui::systemGreenColor();
            const QString symbol = status.statusCase == Case::Normal      ? QStringLiteral("checkmark.circle")
                                   : status.statusCase == Case::Completed ? QStringLiteral("checkmark.circle.fill")
                                                                          : QStringLiteral("xmark.circle.fill");
            auto *image = new QLabel(cell);
            image->setObjectName(QStringLiteral("transferStatusImage"));
            image->setProperty("symbol", symbol);
            image->setPixmap(symbolPixmap(symbol, color, kStatusImageSide));
            image->setFixedSize(kStatusImageSide, kStatusImageSide);
            QLabel *text = label(status.label, 12, color, cell);
            text->setObjectName(QStringLiteral("transferStatusLabel"));
            cell->place = [image, text](const QSize &s) {
                image->move(8, (s.height() - kStatusImageSide) / 2);
                const int h = text->sizeHint().height();
                const int x = 8 + kStatusImageSide + 4;
                text->setGeometry(x, (s.height() - h) / 2, std::max(0, s.width() - x - 4), h);
            };
            break;
        }
        case Case::Verifying: {
            auto *spinner = new platform::ui::ProgressIndicator(cell);
            spinner->setObjectName(QStringLiteral("transferStatusSpinner"));
            spinner->setControlSize(platform::ui::ProgressIndicator::ControlSize::Small);
            spinner->setFixedSize(kStatusImageSide, kStatusImageSide);
            spinner->startAnimation();
            QLabel *text = label(status.label, 11, platform::ui::systemOrangeColor(), cell);
            text->setObjectName(QStringLiteral("transferStatusLabel"));
            cell->place = [spinner, text](const QSize &s) {
                spinner->move(8, (s.height() - kStatusImageSide) / 2);
                const int h = text->sizeHint().height();
                const int x = 8 + kStatusImageSide + 8;
                text->setGeometry(x, (s.height() - h) / 2, std::max(0, s.width() - x - 8), h);
            };
            break;
        }
        case Case::Paused:
        case Case::Progress: {
            auto *bar = new AFTransferProgressBar(cell);
            bar->setObjectName(QStringLiteral("transferStatusBar"));
            bar->setValue(int(std::clamp(status.percent, 0.0, 100.0)));
            const bool paused = status.statusCase == Case::Paused;
            QLabel *text = label(status.label, 11, paused ? platform::ui::secondaryLabelColor() : platform::ui::systemBlueColor(), cell);
            text->setObjectName(QStringLiteral("transferStatusLabel"));
            cell->place = [bar, text](const QSize &s) {
                bar->setGeometry(8, 8, std::max(0, s.width() - 16), 6);
                const int top = 8 + 6 + 4;
                text->setGeometry(8, top, std::max(0, s.width() - 16), std::max(0, s.height() - 8 - top));
                text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            };
            break;
        }
        }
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
                                                  .arg(row).arg(QStringLiteral("AFMainWindowController"), QStringLiteral("deleteTransfer:"), QStringLiteral("YES"));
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
                   .arg(QStringLiteral("AFMainWindowController"), QStringLiteral("openTransferFolder:"), QStringLiteral("YES"),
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

void AFMainWindowController::requestTransferThumbnail(const QString &address, const QString &sha1)
{
    TransferPageState &page = transferPageState();
    if (page.requestedThumbnails.contains(address))
        return;
    page.requestedThumbnails.insert(address);
    ++page.thumbnailRequestCount;
    QPointer<AFMainWindowController> weakSelf(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, sha1, AFImageCacheImageTypeListThumbnail,
        [weakSelf, address](const QImage &image, bool, const platform::OptionalError &) {
            if (!weakSelf || image.isNull() || !weakSelf->m_transferPage)
                return;
            TransferPageState &state = *weakSelf->m_transferPage;
            state.thumbnails.insert(address, QPixmap::fromImage(image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation)));
            // Only the rows of that address get their name cell again.
            for (const auto &[table, rows] : {std::pair{state.downloadTableView.data(), weakSelf->m_transfer.downloadDataArray},
                                              std::pair{state.uploadTableView.data(), weakSelf->m_transfer.uploadDataArray}}) {
                if (!table || !rows)
                    continue;
                for (qint64 i = 0; i < rows->size(); ++i)
                    if (rows->at(i).toMap().value(QStringLiteral("thumbnailURL")).toString() == address)
                        table->reloadCell(i, QStringLiteral("fileName"));
            }
        });
}
