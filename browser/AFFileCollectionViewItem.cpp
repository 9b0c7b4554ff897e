/*
 * Draws one cell of the drive grid and turns its mouse events into delegate calls.
 * updateWithFileNode() stores the record, sets name and date, then has the type icon and the
 * status marks redrawn; a thumbnail may replace the icon later, when the image cache answers.
 * Presses are reported at once, while a single click waits on a timer so that a double click can
 * cancel it; two flags carry that state between the handlers. Delayed work holds the item through
 * a weak pointer, since the item may be deleted or show another file by then. Everything here runs
 * on the main thread except the cache's callback, which makes no such assumption and hops over
 * first.
 */
#include "browser/AFFileCollectionViewItem.h"

#include "app/AFDataCenter.h"
#include "browser/AFFileTypeTables.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/image_object.h"
#include "platform/ui/timer.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

Q_LOGGING_CATEGORY(lcGridItem, "halvern.mainwindow.browser.grid")

namespace {

constexpr int kIconSize = 64;
constexpr int kMarkSize = 14;

// A frame given with the origin at the item's lower left, as a top-left rectangle.
QRect flipped(int x, int y, int width, int height, int containerHeight = AFFileCollectionViewItem::kHeight)
{
    // The icon's frame, y 50 and height 64 in an item 150 high, gets its top at 150 - 50 - 64 =
    // 36. Frames inside a smaller container must pass that container's height, as the status marks
    // do with 18.
    return QRect(x, containerHeight - y - height, width, height);
}

QPixmap faded(const QPixmap &picture, double opacity)
{
    // The canvas is sized in device pixels, 128 by 128 at a ratio of 2, and then told its ratio,
    // so the painter below still works in 64 by 64 units and the icon stays sharp. The result is a
    // new pixmap; the one kept by typeIcon() is not altered.
    QPixmap out(QSize(kIconSize, kIconSize) * picture.devicePixelRatio());
    out.setDevicePixelRatio(picture.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(opacity);
    painter.drawPixmap(QRect(0, 0, kIconSize, kIconSize), picture);
    return out;
}

// A type icon drawn at the item's size. The drawings are kept (main thread only): a page of a
// thousand items shows a handful of types, and each SVG is read and drawn once, not per item.
QPixmap typeIcon(const AFIconManager &icons, const QString &name)
{
    static QHash<QString, QPixmap> drawn;
    const qreal ratio = qApp->devicePixelRatio();
    // The ratio is part of the key, as in "folder@2", so a drawing made for one pixel density is
    // not reused at another.
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    if (auto found = drawn.constFind(key); found != drawn.constEnd())
        return found.value();
    const platform::ui::Image image = icons.loadSVGIconForFileType(name);
    const QPixmap icon = image.isNull() ? QPixmap() : image.pixmap(QSizeF(kIconSize, kIconSize), ratio);
    // A null pixmap is stored as well: an icon that failed to load is not tried again for the same
    // name and ratio.
    drawn.insert(key, icon);
    return icon;
}

bool isHiddenModeOn()
{
    return AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
}

} // namespace

// The timer source is borrowed, not owned: the item never deletes it, so it has to outlive its use
// here.
AFFileCollectionViewItem::AFFileCollectionViewItem(QWidget *parent, platform::ui::TimerSource *timers)
    : QWidget(parent), m_timers(timers ? timers : &platform::ui::TimerSource::mainRunLoop())
{
    setObjectName(QStringLiteral("AFFileCollectionViewItem"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground, false);

    // Siblings stack in the order they are created, so the overlay comes first to lie beneath the
    // checkbox, icon and labels. Like the other decorations it lets mouse events through;
    // otherwise it would take the presses meant for the item.
    m_selectedOverlay = new QWidget(this);
    m_selectedOverlay->setObjectName(QStringLiteral("selectedOverlay"));
    m_selectedOverlay->setGeometry(rect());
    m_selectedOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    // HexArgb writes the alpha into the colour name; the default format would drop it and give a
    // solid accent background.
    m_selectedOverlay->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                         .arg(platform::ui::colorWithAlpha(platform::ui::controlAccentColor(), 0.1).name(QColor::HexArgb)));
    m_selectedOverlay->hide();

    m_checkboxButton = new QCheckBox(this);
    m_checkboxButton->setObjectName(QStringLiteral("checkboxButton"));
    m_checkboxButton->setGeometry(flipped(5, 125, 18, 18));
    // clicked() comes from user action and not from setChecked(), so updateCheckboxState() does
    // not echo back to the delegate.
    connect(m_checkboxButton, &QCheckBox::clicked, this, [this] { checkboxClicked(); });

    m_statusIconsContainer = new QWidget(this);
    m_statusIconsContainer->setObjectName(QStringLiteral("statusIconsContainer"));
    m_statusIconsContainer->setGeometry(flipped(65, 125, 60, 18));
    m_statusIconsContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
    const char *marks[] = {"topIcon", "starIcon", "remarkIcon", "labelIcon"};
    // These positions are only a start. updateStatusIcons() hands the labels out in order of use
    // and moves them, so the "mark" property, not the object name, tells which mark a label shows.
    for (int i = 0; i < 4; ++i) {
        auto *mark = new QLabel(m_statusIconsContainer);
        mark->setObjectName(QString::fromLatin1(marks[i]));
        mark->setScaledContents(true);
        mark->setGeometry(flipped(15 * i, 2, kMarkSize, kMarkSize, 18));
        mark->hide();
        m_statusIcons << mark;
    }

    m_iconImageView = new platform::ui::ImageView(this);
    m_iconImageView->setObjectName(QStringLiteral("iconImageView"));
    m_iconImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    m_iconImageView->setGeometry(flipped(33, 50, kIconSize, kIconSize));
    m_iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    m_fileNameLabel->setGeometry(flipped(5, 20, 120, 30));
    m_fileNameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_fileNameLabel->setWordWrap(true);
    m_fileNameLabel->setFont(platform::ui::systemFont(13));
    m_fileNameLabel->setStyleSheet(QStringLiteral("color: %1;").arg(platform::ui::labelColor().name(QColor::HexArgb)));
    m_fileNameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_dateLabel = new QLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_dateLabel->setGeometry(flipped(5, 5, 120, 15));
    m_dateLabel->setAlignment(Qt::AlignCenter);
    m_dateLabel->setFont(platform::ui::systemFont(10));
    m_dateLabel->setStyleSheet(QStringLiteral("color: %1;").arg(platform::ui::secondaryLabelColor().name(QColor::HexArgb)));
    m_dateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Pointer moves without a button are dropped at a widget that does not track them: the item
    // and its checkbox track them and pass them on, so the grid hears which item is hovered.
    setMouseTracking(true);
    m_checkboxButton->setMouseTracking(true);
}

void AFFileCollectionViewItem::setTimerSource(platform::ui::TimerSource *timers)
{
    m_timers = timers ? timers : &platform::ui::TimerSource::mainRunLoop();
}

AFFileCollectionViewItem::~AFFileCollectionViewItem()
{
    *m_alive = false;
}

// A null node clears only the stored record: text, icon and marks stay as they were, and a
// thumbnail still loading is discarded on arrival. Checkbox, selection and index are not touched
// here; whoever reuses the item sets them separately.
void AFFileCollectionViewItem::updateWithFileNode(const AFFileNodePtr &node, const QString &rowThumbnailURL)
{
    m_fileNode = node;
    if (!node)
        return;
    // At most two lines; a longer name loses its middle.
    const QFontMetrics metrics(m_fileNameLabel->font());
    const QString name = node->fileName().isNull() ? QString() : node->fileName();
    // The limit is 2 * 120 - 16 = 224 pixels, two label widths less some room, since wrapping
    // rarely fills both lines exactly. The tooltip keeps the full name.
    m_fileNameLabel->setText(metrics.elidedText(name, Qt::ElideMiddle, 2 * 120 - 16));
    m_fileNameLabel->setToolTip(name);
    m_dateLabel->setText(node->modifyTime().isValid() ? node->modifyTime().toString(QStringLiteral("MM-dd HH:mm")) : QString());
    updateMainIcon(node, rowThumbnailURL);
    updateStatusIcons(node);
}

void AFFileCollectionViewItem::setIcon(const QPixmap &icon)
{
    m_iconImageView->setImage(icon);
    m_iconImageView->setProperty("iconName", QVariant());
}

// Works in two stages: the type icon is set at once, then a thumbnail is requested if the file has
// one. The icon is thus what shows during the load, and what remains if the load fails.
void AFFileCollectionViewItem::updateMainIcon(const AFFileNodePtr &node, const QString &rowThumbnailURL)
{
    if (!node)
        return;
    const AFIconManager &icons = AFIconManager::sharedManager();
    QString name;
    if (node->isDirectory()) {
        if (node->fvs() == 1) {
            qCInfo(lcGridItem).noquote()
                << QStringLiteral("[缩略图视图] 检测到共享文件夹: %1，使用 folder_gongxiang 图标").arg(node->fileName());
            name = QStringLiteral("folder_gongxiang");
        } else {
            name = node->isHidden() ? QStringLiteral("folder_invisible") : QStringLiteral("folder");
        }
    } else if (node->isVideo() && node->videoType() > 0) {
        name = AFFileTypeTables::videoQualityIconName(node->videoType());
    } else {
        name = icons.iconNameForExtension(node->fileExtension());
    }
    QPixmap icon = typeIcon(icons, name);
    // An icon that cannot be loaded is replaced by "unknow". If that fails too, the view is
    // emptied, so a reused item does not keep the previous file's icon.
    if (icon.isNull()) {
        name = QStringLiteral("unknow");
        icon = typeIcon(icons, name);
    }
    if (icon.isNull()) {
        m_iconImageView->setImage(QPixmap());
        m_iconImageView->setProperty("iconName", QString());
    } else {
        // Fading applies only while hidden mode is on and the file itself is hidden. It is done
        // after the cache lookup, so the shared drawing stays at full strength.
        if (isHiddenModeOn() && node->isHidden())
            icon = faded(icon, 0.5);
        m_iconImageView->setImage(icon);
        m_iconImageView->setProperty("iconName", name);
    }
    // Pictures and videos with an address of their own get their thumbnail over the icon.
    const bool picture = node->fileType() == AFFileNode::KindImage || node->fileType() == AFFileNode::KindVideo;
    if (node->isDirectory() || !picture || node->thumbnailURL().isEmpty() || node->sha1().isEmpty())
        return;
    // The listing's address is a path without a host, which the thumbnail host would refuse
    // unsigned anyway: the row's signed address fetches the same picture (the cache keys it by
    // SHA-1, so the list and the grid share it).
    QString address = node->thumbnailURL();
    if (QUrl(address).host().isEmpty() && !rowThumbnailURL.isEmpty())
        address = rowThumbnailURL;
    // The ID is copied now, because m_fileNode may belong to another file when the answer comes.
    const QString requestedID = node->fileID();
    QPointer<AFFileCollectionViewItem> weakSelf(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(
        address, node->sha1(), 0, [weakSelf, requestedID](const QImage &image, bool, const platform::OptionalError &) {
            if (image.isNull())
                return;
            // QPixmap and widgets belong to the main thread, so only the QImage crosses over and
            // the drawing is done there. The weak pointer is likewise tested there, where the item
            // is deleted.
            platform::runOnMain([weakSelf, requestedID, image] {
                // Drops the picture if the item is gone, was cleared, or now shows a file with
                // another ID. Without the ID test, a slow load could put one file's picture on
                // another's cell after scrolling.
                if (!weakSelf || !weakSelf->m_fileNode || weakSelf->m_fileNode->fileID() != requestedID)
                    return;
                // Hidden mode is read again on arrival, as it may have been switched during the
                // load.
                const bool fade = isHiddenModeOn() && weakSelf->m_fileNode->isHidden();
                QPixmap thumbnail(QSize(kIconSize, kIconSize));
                thumbnail.fill(Qt::transparent);
                {
                    // The inner block ends the painter before the pixmap is handed to the view; a
                    // pixmap should not be copied while it is being painted on.
                    QPainter painter(&thumbnail);
                    painter.setRenderHint(QPainter::Antialiasing);
                    QPainterPath clip;
                    clip.addRoundedRect(QRectF(0, 0, kIconSize, kIconSize), 4, 4);
                    painter.setClipPath(clip);
                    painter.setOpacity(fade ? 0.5 : 1.0);
                    painter.drawImage(QRect(0, 0, kIconSize, kIconSize), image);
                }
                weakSelf->m_iconImageView->setImage(thumbnail);
                weakSelf->m_iconImageView->setProperty("iconName", QStringLiteral("thumbnail"));
            });
        });
}

void AFFileCollectionViewItem::updateStatusIcons(const AFFileNodePtr &node)
{
    // All labels are reset first, as a reused item may carry marks that the new file lacks.
    for (QLabel *mark : m_statusIcons) {
        mark->hide();
        mark->setProperty("mark", QVariant());
    }
    if (!node)
        return;
    QStringList names;
    const std::optional<QVariantList> labels = node->labelNames();
    if (labels && !labels->isEmpty())
        names << QStringLiteral("label");
    if (node->hasRemarks())
        names << QStringLiteral("remark");
    if (node->isStarred())
        names << QStringLiteral("star_filled");
    if (const auto info = node->fileInfo(); info && info->isTop())
        names << QStringLiteral("top");
    const int width = m_statusIconsContainer->width();
    // Marks fill the container from the right in the order of the names. The first sits at 60 - 14
    // = 46 and the next at 30, a step of 16 being the mark's 14 plus a gap of 2. A file that is
    // only starred and top shows the star at 46 and the top mark at 30.
    int x = width - kMarkSize;
    int used = 0;
    for (const QString &name : names) {
        const platform::ui::Image image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
        // A mark whose icon fails to load uses up neither a label nor a place, so no hole appears
        // in the row.
        if (image.isNull() || used >= m_statusIcons.size())
            continue;
        QLabel *mark = m_statusIcons.at(used++);
        mark->setPixmap(image.pixmap(QSizeF(kMarkSize, kMarkSize)));
        mark->setProperty("mark", name);
        mark->setGeometry(flipped(x, 2, kMarkSize, kMarkSize, 18));
        mark->show();
        x -= 16;
    }
}

void AFFileCollectionViewItem::updateCheckboxState(bool checked)
{
    const QSignalBlocker blocker(m_checkboxButton);
    m_checkboxButton->setChecked(checked);
}

void AFFileCollectionViewItem::setSelected(bool selected)
{
    m_selected = selected;
    m_selectedOverlay->setVisible(selected);
    // The overlay gives the tint; the border is drawn by paintEvent(), which needs this repaint
    // request.
    update();
}

void AFFileCollectionViewItem::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(platform::ui::controlAccentColor(), 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so insetting by 1 keeps the whole stroke inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void AFFileCollectionViewItem::checkboxClicked()
{
    // The box has already changed when clicked() arrives, so isChecked() is the new state.
    if (AFFileCollectionViewItemDelegate *delegate = m_delegate.get())
        delegate->fileCollectionViewItemCheckboxDidChange(this, m_checkboxButton->isChecked(), m_itemIndex);
}

void AFFileCollectionViewItem::handleSingleClick(const QPoint &location)
{
    if (m_checkboxButton->geometry().contains(location))
        return;
    QPointer<AFFileCollectionViewItem> weakSelf(this);
    // On a double click within the delay, the first release starts this timer, handleDoubleClick()
    // sets the flag, and the timer then finds it set, reports nothing and clears it for the next
    // click.
    m_timers->scheduleOnce(kSingleClickDelay, [weakSelf] {
        if (!weakSelf)
            return;
        if (!weakSelf->m_isDoubleClickProcessing) {
            if (AFFileCollectionViewItemDelegate *delegate = weakSelf->m_delegate.get())
                delegate->fileCollectionViewItemDidSingleClick(weakSelf, weakSelf->m_fileNode);
        }
        // Tested again because the delegate may have deleted the item during the call.
        if (weakSelf)
            weakSelf->m_isDoubleClickProcessing = false;
    });
}

void AFFileCollectionViewItem::handleDoubleClick()
{
    // Set before the delegate is called, so a timer that fires while the delegate runs, say in a
    // nested event loop, already sees it. No member is touched after the call, which may delete
    // the item.
    m_isDoubleClickProcessing = true;
    if (AFFileCollectionViewItemDelegate *delegate = m_delegate.get())
        delegate->fileCollectionViewItemDidDoubleClick(this, m_fileNode);
}

void AFFileCollectionViewItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Ignoring the event passes other buttons on to the parent widget.
        event->ignore();
        return;
    }
    if (AFFileCollectionViewItemDelegate *delegate = m_delegate.get())
        delegate->fileCollectionViewItemWasPressed(this, event->modifiers());
    event->accept();
}

void AFFileCollectionViewItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers press, release, double click, release. The last release must not reach
    // handleSingleClick(): it would start a second timer, which would report a single click once
    // the first had cleared the flag.
    if (m_releaseEndsDoubleClick) {
        m_releaseEndsDoubleClick = false;
        return;
    }
    // Qt sends the release to the widget that took the press, even if the pointer has left it; a
    // release outside does not count as a click.
    if (rect().contains(event->position().toPoint()))
        handleSingleClick(event->position().toPoint());
}

void AFFileCollectionViewItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Set before handleDoubleClick(), because its delegate may delete the item.
    m_releaseEndsDoubleClick = true;
    handleDoubleClick();
}
