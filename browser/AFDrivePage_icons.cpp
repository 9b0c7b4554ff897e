// Icons and signed thumbnails of the drive list's visible rows, and the window's error alert.
//
// Each visible row without a picture gets one background task; its result is stored only while
// the row at that index still holds the same file of the same load (see AFRowResultGuard).
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/AFFileTypeTables.h"
#include "browser/BrowserState.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

// Gives visible rows that still show no picture either a thumbnail or a type icon, and writes the
// result into the row's record on the main queue. Image rows with a thumbnail address go through
// the image cache and fall back to a type icon when no image comes; the other rows load an icon by
// name. Both routes end in storeRowPicture, which checks a ticket taken at request time, because
// the rows may have been replaced meanwhile. The in-flight set in the browser state holds back
// repeated requests and is emptied when the navigation generation changes.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

constexpr int kIconSide = 30;

// Draws a picture into a 30×30 image, faded for a hidden file in hidden mode.
QPixmap rowPicture(const QPixmap &source, bool fade)
{
    QPixmap out(kIconSide, kIconSide);
    // A new QPixmap holds undefined pixels, so it is cleared before a faded or partly transparent
    // picture is drawn over it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(fade ? 0.5 : 1.0);
    // The source is stretched to the square without keeping its proportions: a 60×30 thumbnail is
    // squeezed to half its width.
    painter.drawPixmap(QRect(0, 0, kIconSide, kIconSide), source);
    return out;
}

bool fadesInHiddenMode(const AFFileNodePtr &node)
{
    return node && node->isHidden() && AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
}

// The icon name a row's background task loads (never a picture).
QString iconNameForRow(const QVariantMap &row, const AFFileNodePtr &node)
{
    const QString type = row.value(QStringLiteral("type")).toString();
    const QString icon = row.value(QStringLiteral("icon")).toString();
    const QString extension = node ? node->fileExtension() : QString();
    if (type == AFFileTypeTables::kFolderType) {
        // The order decides: the hidden look wins over an fvs of 1, and both win over the row's
        // own icon name. A missing fvs reads as 0 and falls through.
        if (fadesInHiddenMode(node))
            return QStringLiteral("folder_invisible");
        if (row.value(QStringLiteral("fvs")).toLongLong() == 1)
            return QStringLiteral("folder_gongxiang");
        return icon.isEmpty() ? QStringLiteral("folder") : icon;
    }
    if (type == AFFileTypeTables::kVideoType) {
        // A positive video type picks the icon even when the row carries a name of its own;
        // otherwise that name is used, and the generic one when it is empty.
        if (node && node->videoType() > 0)
            return AFFileTypeTables::videoQualityIconName(node->videoType());
        return icon.isEmpty() ? QStringLiteral("other_video") : icon;
    }
    if (type == AFFileTypeTables::kImageType && icon.isEmpty())
        return QStringLiteral("other_image");
    return AFFileTypeTables::replaceQualityIconName(icon, type, extension);
}

} // namespace

// Runs again on each scroll, so repeating it has to stay cheap: rows that have a picture or were
// already asked for are skipped before any work starts.
void AFDrivePage::loadIconsForVisibleRows()
{
    BrowserState &b = browserState();
    if (!b.fileTableView || !m_browser.fileDataArray)
        return;
    const auto [first, last] = b.fileTableView->visibleRowRange();
    const quint64 generation = b.navigation.generation();
    // After a new load the same index stands for another file, so marks left from the earlier
    // generation would hold back rows that still need a picture.
    if (b.iconRowsGeneration != generation) {
        b.iconRowsGeneration = generation;
        b.iconRowsInFlight.clear();
    }
    // A negative first row ends the loop at once, and the check inside stops it when the table's
    // range runs past the list.
    for (qint64 row = first; row >= 0 && row <= last; ++row) {
        if (row >= m_browser.fileDataArray->size())
            break;
        if (b.iconRowsInFlight.contains(row))
            continue;
        const QVariantMap record = m_browser.fileDataArray->at(row).toMap();
        // storeRowPicture replaces the icon name with a QPixmap, so the type of this value tells
        // whether the row is done.
        if (record.value(QStringLiteral("icon")).metaType() == QMetaType::fromType<QPixmap>())
            continue;
        b.iconRowsInFlight.insert(row);
        const AFFileNodePtr node = AFDriveRowRecord::fileNode(record);
        const AFRowResultTicket ticket{row, AFDriveRowRecord::rowFileID(record),
                                       record.value(QStringLiteral("name")).toString(), generation};
        QPointer<AFDrivePage> weakSelf(this);
        const QString thumbnail = record.value(QStringLiteral("thumbnailURL")).toString();
        // The node is required too, because its sha1 goes to the cache together with the address.
        if (record.value(QStringLiteral("type")).toString() == AFFileTypeTables::kImageType && !thumbnail.isEmpty() && node) {
            const bool fade = fadesInHiddenMode(node);
            AFImageCacheManager::sharedManager()->loadImageFromURL(
                thumbnail, node->sha1(), 0,
                [weakSelf, ticket, record, fade](const QImage &image, bool, const platform::OptionalError &) {
                    platform::runOnMain([weakSelf, ticket, record, fade, image] {
                        if (!weakSelf)
                            return;
                        if (image.isNull()) {
                            weakSelf->loadDefaultIconForRow(ticket.row, record);
                            return;
                        }
                        weakSelf->storeRowPicture(ticket, rowPicture(QPixmap::fromImage(image), fade));
                    });
                });
            continue;
        }
        const QString name = iconNameForRow(record, node);
        // A hidden folder already gets a separate icon from iconNameForRow, so only files are
        // drawn at half opacity here.
        const bool fade = fadesInHiddenMode(node) && !node->isDirectory();
        platform::DispatchQueue::global()->async([weakSelf, ticket, name, fade] {
            // Reading and decoding the artwork happens here; drawing waits for the main queue.
            const auto image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
            platform::runOnMain([weakSelf, ticket, image, fade] {
                if (weakSelf && !image.isNull())
                    weakSelf->storeRowPicture(ticket, rowPicture(image.pixmap(QSizeF(kIconSide, kIconSide)), fade));
            });
        });
    }
}

// Second route for image rows whose thumbnail came back null. It works from the record captured at
// request time and takes a new ticket, so the file ID and name still have to match before anything
// is stored.
void AFDrivePage::loadDefaultIconForRow(qint64 row, const QVariantMap &fileInfo)
{
    const AFFileNodePtr node = AFDriveRowRecord::fileNode(fileInfo);
    // Without a node the text after the last dot counts: "a.tar.gz" gives "gz", while "README" has
    // no dot and gives the whole name.
    const QString extension = node ? node->fileExtension()
                                   : fileInfo.value(QStringLiteral("name")).toString().section(QLatin1Char('.'), -1);
    const QString iconText = fileInfo.value(QStringLiteral("icon")).metaType() == QMetaType::fromType<QString>()
                                 ? fileInfo.value(QStringLiteral("icon")).toString()
                                 : QString();
    const QString name = AFFileTypeTables::fallbackIconName(iconText, fileInfo.value(QStringLiteral("type")).toString(), extension);
    const AFRowResultTicket ticket{row, AFDriveRowRecord::rowFileID(fileInfo), fileInfo.value(QStringLiteral("name")).toString(),
                                   browserState().navigation.generation()};
    const bool fade = fadesInHiddenMode(node);
    QPointer<AFDrivePage> weakSelf(this);
    platform::DispatchQueue::global()->async([weakSelf, ticket, name, fade] {
        auto image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
        // "unknow" is the artwork's name as it is looked up, so the spelling must stay.
        if (image.isNull())
            image = AFIconManager::sharedManager().loadSVGIconForFileType(QStringLiteral("unknow"));
        if (image.isNull())
            return;
        platform::runOnMain([weakSelf, ticket, image, fade] {
            if (weakSelf)
                weakSelf->storeRowPicture(ticket, rowPicture(image.pixmap(QSizeF(kIconSide, kIconSide)), fade));
        });
    });
}

void AFDrivePage::storeRowPicture(const AFRowResultTicket &ticket, const QPixmap &picture)
{
    BrowserState &b = browserState();
    if (!m_browser.fileDataArray || !AFRowResultGuard::canStore(ticket, *m_browser.fileDataArray, b.navigation.generation()))
        return;
    // The map taken from the list is a copy; the picture reaches the list only when the changed
    // copy is written back.
    QVariantMap record = m_browser.fileDataArray->at(ticket.row).toMap();
    record.insert(QStringLiteral("icon"), QVariant::fromValue(picture));
    (*m_browser.fileDataArray)[ticket.row] = record;
    // Just the name cell is redrawn, which leaves the rest of the row alone.
    if (b.fileTableView)
        b.fileTableView->reloadCell(ticket.row, QStringLiteral("name"));
}
