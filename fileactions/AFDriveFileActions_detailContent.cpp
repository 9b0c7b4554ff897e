// The detail panel's content for one drive item: icon, name and rows, the folder detail request
// and its update, and the clicks on the rows (SHA-1, labels, remarks, location).
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"
#include "transferpages/AFTransferListIcons.h"

#include "browser/AFBrowserFormatters.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFDetailViews_p.h"
#include "fileactions/core/AFDetailContent.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/percent_encoding.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/truncating_label.h"
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFIconManager.h"
#include "ui/AFToastManager.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <chrono>

namespace {

// Fills the panel's content area for one item and answers clicks on what it placed there. An
// item's node becomes a list of rows, buildDetailContent turns these into widgets, and resize
// hooks place them again whenever a size changes. Folders are shown at once from what the node
// holds, then a network reply replaces the texts of matching rows, provided the content generation
// has not moved on. Handlers get their data from dynamic properties stored on the clicked widget,
// so a row acts on the node it was built with. The current node must be set before rows are built,
// because they read it from the shared panel state.
Q_LOGGING_CATEGORY(lcDetailContent, "halvern.fileactions.detailcontent")

using AFDetailContent::Row;

// The icon spans 30 to 150, the name starts 20 below it at 170, and the rows start at 210. That
// leaves 40 for the name, which may take two lines, so a larger name font needs a larger first row
// top.
constexpr int kIconTop = 30;
constexpr int kIconSize = 120;
constexpr int kNameTop = 170;
constexpr int kFirstRowTop = 210;
constexpr int kRowHeight = 28;
constexpr int kRowGap = 7;
constexpr int kRowInset = 16;
constexpr int kTitleWidth = 80;
constexpr int kValueGap = 5;
// The wait between asking for a folder's listing and looking for the file in it. The selection
// searches the rows present at that moment and does not retry, so a listing that arrives later
// leaves the file unselected.
constexpr auto kSelectDelay = std::chrono::milliseconds(500);

// Dynamic property names that tie a widget to its click handler: the row builders write them and
// the handlers read them back. A mismatch would not fail to compile; the handler would just find
// an empty value and log a failed click.
const char kActionKey[] = "action";
const char kFileNodeKey[] = "fileNode";
const char kTargetPathKey[] = "targetPath";

// One pair of formatters serves the first rows and the later folder update, so sizes and dates
// look the same before and after the reply.
AFDetailContent::Formatters formatters()
{
    return {[](qint64 bytes) { return AFBrowserFormatters::formatFileSize(bytes); },
            [](const QDateTime &date) { return AFBrowserFormatters::formatFileDate(date); }};
}

// Works on a copy of the view's palette and writes it back, which leaves the other colours alone.
// Both text roles are set, so the colour holds whichever of them the widget draws with.
void setTextColour(QWidget *view, const QColor &colour)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    view->setPalette(palette);
}

// A static label: no border, no background, neither editable nor selectable; tail-truncated.
QLabel *createLabelWithText(const QString &text, const QFont &font, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new platform::ui::TailTruncatingLabel(text, parent);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A grey ring in a 16 × 16 image: the rating row's empty state.
QPixmap statusNoneImage()
{
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap is allocated in device pixels and then told its ratio, so the drawing below works
    // in 16 × 16 units. At a ratio of 2 it holds 32 × 32 pixels and the ring stays sharp.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(platform::ui::tertiaryLabelColor(), 1));
    painter.setBrush(platform::ui::tertiaryLabelColor().lighter(130));
    // A 9-wide circle starting at 3.5 has its middle at 8, the centre of the image.
    painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return pixmap;
}

QWidget *createRatingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("detailRatingView"));
    // Five 16-wide images at a step of 18 start at 0, 18, 36, 54 and 72, so the last one ends at
    // 88, the view's width.
    view->setFixedSize(88, 16);
    const QPixmap star = statusNoneImage();
    for (int i = 0; i < 5; ++i) {
        auto *image = new platform::ui::ImageView(view);
        image->setImage(star);
        image->setGeometry(i * 18, 0, 16, 16);
    }
    return view;
}

} // namespace

// ---- the header and rows -------------------------------------------------------------------------

namespace {

// The icon and name, then the rows from the top at 210, each 28 high (the location row at least
// 28) and 7 apart; the content area's height ends 20 below the last row.
void placeDetailContent(QWidget *content, QWidget *icon, QLabel *name, const QList<QWidget *> &rows)
{
    const int width = content->width();
    icon->setGeometry((width - kIconSize) / 2, kIconTop, kIconSize, kIconSize);
    const int nameWidth = std::max(0, width - 20);
    const QFontMetrics metrics(name->font());
    // The wrapped text overwrites the label's own text, so each pass starts from the untouched
    // name kept in the property. Starting from the label would wrap an already broken and
    // shortened name again, and widening the panel could not bring the lost characters back.
    const QString full = name->property("fullName").toString();
    QString text = full;
    if (metrics.horizontalAdvance(full) > nameWidth) {
        // Two lines at most, cut in the middle of what the first line leaves.
        int split = full.size();
        // Shortens the first line one character at a time until it fits. It stops at one
        // character, so the first line is not empty even when the width is 0.
        while (split > 1 && metrics.horizontalAdvance(full.left(split)) > nameWidth)
            --split;
        text = full.left(split) + QLatin1Char('\n') + metrics.elidedText(full.mid(split), Qt::ElideMiddle, nameWidth);
    }
    name->setText(text);
    const QSize nameSize(std::min(nameWidth, name->sizeHint().width()), name->sizeHint().height());
    name->setGeometry((width - nameSize.width()) / 2, kNameTop, nameSize.width(), nameSize.height());
    int y = kFirstRowTop;
    for (QWidget *row : rows) {
        // Reads the height each row builder stored on its row. A row without the property gives 0
        // and falls back to 28.
        const int height = std::max(kRowHeight, row->property("rowHeight").toInt());
        row->setGeometry(kRowInset, y, std::max(0, width - 2 * kRowInset), height);
        y += height + kRowGap;
    }
    // After the loop y includes one gap too many, so it is taken off before the margin is added.
    // Three rows of 28 move y from 210 to 315, which gives 315 - 7 + 20 = 328. Without rows the
    // height ends 20 below the name.
    content->setMinimumHeight(rows.isEmpty() ? kNameTop + nameSize.height() + 20 : y - kRowGap + 20);
}

} // namespace

void AFDriveFileActions::showFileDetails(const AFFileNodePtr &node, QWidget *contentArea)
{
    if (!node || !contentArea)
        return;
    buildDetailContent(node, AFDetailContent::fileRows(*node, getLocationPathForFile(node), formatters()), contentArea);
}

void AFDriveFileActions::showFolderDetails(const AFFileNodePtr &node, QWidget *contentArea)
{
    if (!node || !contentArea)
        return;
    // A reply applies only while this filling of this content area is the one shown.
    AFDetailPanelState &d = detailPanelState();
    // Taken before the request starts. clearDetailContent raises the number for each new filling
    // and collapseDetailPanel raises it on closing, so a reply that comes after either one no
    // longer matches and is dropped.
    const quint64 generation = d.contentGeneration;
    QPointer<AFDriveFileActions> weakSelf(this);
    QPointer<QWidget> weakContent(contentArea);
    fetchFolderDetailInfo(node, [weakSelf, weakContent, node, generation](const QVariantMap &record, const platform::OptionalError &error) {
        // On an error the rows built from the node stay as they are; the user sees no message.
        if (error || !weakSelf)
            return;
        // The panel state and the widgets are touched on the main thread, so the checks are made
        // there, at the moment of the update. Both weak pointers are tested again, since the page
        // or the panel can go away between the reply and this call.
        platform::runOnMain([weakSelf, weakContent, node, generation, record] {
            if (!weakSelf || !weakContent)
                return;
            const AFDetailPanelState &state = weakSelf->detailPanelState();
            if (state.contentGeneration != generation || state.contentArea != weakContent || state.currentDetailFileNode != node) {
                qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 丢弃过期的文件夹详情：%1").arg(node->fileName());
                return;
            }
            weakSelf->updateFolderDetailDisplay(record, weakContent);
        });
    });
    // The rows are built without waiting for the reply, which later changes texts in place and
    // neither adds nor removes rows.
    buildDetailContent(node, AFDetailContent::folderRows(*node, getLocationPathForFile(node), formatters()), contentArea);
}

void AFDriveFileActions::buildDetailContent(const AFFileNodePtr &node, const QList<AFDetailContent::Row> &rows, QWidget *contentArea)
{
    using namespace platform::ui;
    // Must come before the rows are created: createDetailRow asks getCurrentDetailFileNode for the
    // node, and with none set that falls back to the view's selection, which may be another item.
    // A content area other than the panel's own leaves the current node alone.
    if (contentArea == detailPanelState().contentArea)
        detailPanelState().currentDetailFileNode = node;
    auto *icon = new ImageView(contentArea);
    icon->setObjectName(QStringLiteral("detailIcon"));
    icon->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    Layer::of(icon)->setCornerRadius(8);
    Layer::of(icon)->setMasksToBounds(true);
    Layer::of(icon)->setBackgroundColor(QColor::fromRgbF(0.95, 0.95, 0.95, 1));
    const AFIconManager &icons = AFIconManager::sharedManager();
    Image image;
    if (node->isDirectory()) {
        image = icons.loadSVGIconForFileType(QStringLiteral("folder"));
    } else {
        const QString extension = node->fileExtension();
        // The candidates are tried in order and the first one that loads wins; the null check
        // skips the rest.
        for (const QString &candidate : AFDetailContent::fileIconNames(extension, icons.iconNameForExtension(extension)))
            if (image.isNull())
                image = icons.loadSVGIconForFileType(candidate);
    }
    // A file without a loadable icon falls back to the transfer list's icon for its extension. A
    // folder without one leaves the image empty.
    if (!image.isNull()) {
        image.setTemplate(false);
        icon->setImage(image.pixmap(QSizeF(kIconSize, kIconSize)));
    } else if (!node->isDirectory()) {
        icon->setImage(AFTransferListFileIcon(node->fileExtension()).pixmap());
    }
    auto *name = new QLabel(node->fileName(), contentArea);
    name->setFont(boldSystemFont(14));
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    name->setObjectName(QStringLiteral("detailFileName"));
    // placeDetailContent reads the name from here on each pass; without it the name would come out
    // blank.
    name->setProperty("fullName", node->fileName());
    name->setToolTip(node->fileName());

    QList<QWidget *> rowViews;
    for (const Row &row : rows) {
        QWidget *view = createDetailRow(row, contentArea);
        rowViews << view;
    }
    const auto place = [contentArea, icon, name, rowViews] { placeDetailContent(contentArea, icon, name, rowViews); };
    new AFDetailResizeHook(contentArea, place);
    // Places everything once now, since the content area may already have its final size and then
    // no resize would follow.
    place();
    // Qt keeps a child hidden when it is added to a parent that is already visible, so the new
    // views have to be shown explicitly.
    for (QObject *child : contentArea->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->show();
}

QWidget *AFDriveFileActions::createDetailRow(const AFDetailContent::Row &row, QWidget *contentArea)
{
    using namespace platform::ui;
    // A path can wrap over several lines and has a click target for each folder, so it gets its
    // own builder. The other rows share the title and value layout below.
    if (row.action == QLatin1String("location"))
        return createLocationDetailRow(row, contentArea);
    const AFFileNodePtr node = getCurrentDetailFileNode();
    auto *view = new QWidget(contentArea);
    view->setObjectName(QStringLiteral("detailRow"));
    view->setProperty("rowHeight", kRowHeight);
    QLabel *title = createLabelWithText(row.label, systemFont(12), Qt::AlignLeft, view);
    title->setObjectName(QStringLiteral("detailRowTitle"));
    setTextColour(title, secondaryLabelColor());

    QWidget *value = nullptr;   // placed after the title
    QWidget *trailing = nullptr; // the labels row's button, after the value
    int maxWidth = -1;          // -1: up to the row's end
    QPointer<AFDriveFileActions> weakSelf(this);
    // Stores the action and the node on the label, where detailActionClicked finds them. The
    // filter holds weak pointers, so a click that arrives after the label or this object is gone
    // does nothing.
    const auto clickable = [&](QLabel *label) {
        label->setProperty(kActionKey, row.action);
        label->setProperty(kFileNodeKey, QVariant::fromValue(node));
        QPointer<QLabel> weakLabel(label);
        new AFDetailClickFilter(label, [weakSelf, weakLabel] {
            if (weakSelf && weakLabel)
                weakSelf->detailActionClicked(weakLabel);
        });
    };
    const auto tagButton = [&](const QString &title) {
        auto *button = new QPushButton(title, view);
        button->setObjectName(QStringLiteral("detailTagButton"));
        button->setFont(systemFont(11));
        button->setProperty(kFileNodeKey, QVariant::fromValue(node));
        QPointer<QPushButton> weakButton(button);
        connect(button, &QPushButton::clicked, this, [weakSelf, weakButton] {
            if (weakSelf && weakButton)
                weakSelf->detailTagButtonClicked(weakButton);
        });
        return button;
    };
    if (row.type == QLatin1String("rating")) {
        value = createRatingView(view);
    } else if (row.type == QLatin1String("switch")) {
        auto *box = new QCheckBox(view);
        box->setObjectName(QStringLiteral("detailSwitch"));
        box->setText(QString());
        value = box;
    } else if (row.type == QLatin1String("tags")) {
        // With labels, the row shows their names and a 40-wide edit button after them. Without
        // labels, or without a node, a single button for adding one takes the value's place.
        const QStringList names = node ? AFDetailContent::labelNames(node->labelNames()) : QStringList();
        if (!names.isEmpty()) {
            QLabel *label = createLabelWithText(names.join(QStringLiteral(", ")), systemFont(12), Qt::AlignLeft, view);
            label->setObjectName(QStringLiteral("detailRowValue"));
            setTextColour(label, labelColor());
            value = label;
            maxWidth = 120;
            trailing = tagButton(QStringLiteral("编辑"));
            trailing->setFixedWidth(40);
        } else {
            value = tagButton(QStringLiteral("添加标签"));
        }
    } else if (row.type == QLatin1String("remarks")) {
        QLabel *label = createLabelWithText(row.value, systemFont(12), Qt::AlignLeft, view);
        label->setObjectName(QStringLiteral("detailRowValue"));
        // The row's text itself tells whether a remark exists: the prompt for adding one is drawn
        // as a link, a real remark as plain text. The literal must stay equal to the prompt that
        // the row content uses.
        setTextColour(label, row.value == QStringLiteral("添加备注") ? linkColor() : labelColor());
        clickable(label);
        value = label;
        maxWidth = 160;
    } else {
        QLabel *label = createLabelWithText(row.value, systemFont(12), Qt::AlignLeft, view);
        label->setObjectName(QStringLiteral("detailRowValue"));
        if (!row.action.isEmpty()) {
            setTextColour(label, linkColor());
            // Replaces the no-interaction setting from createLabelWithText, so a value with an
            // action can be selected with the mouse as well as clicked.
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            clickable(label);
        }
        value = label;
    }
    // The value starts at 80 + 5 = 85. In a 243-wide labels row the button takes 40 + 8, which
    // leaves 110 for the text, below its cap of 120. Long text then ends at 195 and the button
    // sits at 203, flush with the row's end.
    const auto layout = [view, title, value, trailing, maxWidth] {
        const int height = view->height();
        title->setGeometry(0, 0, kTitleWidth, height);
        const int left = kTitleWidth + kValueGap;
        int room = std::max(0, view->width() - left - (trailing ? trailing->width() + 8 : 0));
        if (maxWidth >= 0)
            room = std::min(room, maxWidth);
        const QSize hint = value->sizeHint();
        // Labels fill the row's height and are cut to the room left. Buttons, the switch and the
        // rating view keep their own height, are centred vertically and ignore the width cap.
        const bool fixed = qobject_cast<QLabel *>(value) == nullptr;
        const int width = fixed ? std::min(hint.width(), std::max(0, view->width() - left)) : std::min(room, hint.width());
        const int valueHeight = fixed ? hint.height() : height;
        value->setGeometry(left, (height - valueHeight) / 2, width, valueHeight);
        if (trailing) {
            const QSize size(trailing->width(), trailing->sizeHint().height());
            // The button follows short text closely, but is held back so that it does not pass the
            // row's end.
            trailing->setGeometry(std::min(left + width + 8, view->width() - size.width()), (height - size.height()) / 2, size.width(), size.height());
        }
    };
    new AFDetailResizeHook(view, layout);
    return view;
}

QWidget *AFDriveFileActions::createLocationDetailRow(const AFDetailContent::Row &row, QWidget *contentArea)
{
    using namespace platform::ui;
    auto *view = new QWidget(contentArea);
    view->setObjectName(QStringLiteral("detailRow"));
    QLabel *title = createLabelWithText(row.label, systemFont(12), Qt::AlignLeft, view);
    title->setObjectName(QStringLiteral("detailRowTitle"));
    setTextColour(title, secondaryLabelColor());
    // The title has a fixed place level with the first line, so it stays at the top when the path
    // wraps and the row grows.
    title->setGeometry(0, 2, kTitleWidth, kRowHeight - 4);
    auto *container = new QWidget(view);
    container->setObjectName(QStringLiteral("detailLocationPath"));
    const QFont font = systemFont(12);
    const QFontMetricsF metrics(font);
    // The pieces are measured with the same font the labels use; a different font here would cut
    // the segments or leave gaps between them.
    const AFDetailContent::LocationLayout layout = AFDetailContent::layoutLocation(
        AFDetailContent::locationSegments(row.value), [&metrics](const QString &text) { return metrics.horizontalAdvance(text); });
    QPointer<AFDriveFileActions> weakSelf(this);
    for (const AFDetailContent::LocationPiece &piece : layout.pieces) {
        QLabel *label = createLabelWithText(piece.text, font, Qt::AlignLeft, container);
        label->setGeometry(piece.frame.toRect());
        // Separators get neither a target path nor a click filter, so just the folder names react
        // to clicks.
        if (piece.separator) {
            label->setObjectName(QStringLiteral("detailLocationSeparator"));
            setTextColour(label, secondaryLabelColor());
            continue;
        }
        label->setObjectName(QStringLiteral("detailLocationSegment"));
        label->setToolTip(piece.text);
        setTextColour(label, linkColor());
        label->setProperty(kTargetPathKey, piece.targetPath);
        QPointer<QLabel> weakLabel(label);
        new AFDetailClickFilter(label, [weakSelf, weakLabel] {
            if (weakSelf && weakLabel)
                weakSelf->detailLocationPathClicked(weakLabel);
        });
    }
    const int containerHeight = int(layout.height);
    // placeDetailContent reads this height. A path 20 high gives 25 and is raised to 28; one 40
    // high gives 45.
    view->setProperty("rowHeight", std::max(kRowHeight, containerHeight + 5));
    new AFDetailResizeHook(view, [view, container, containerHeight] {
        container->setGeometry(kTitleWidth + kValueGap, 0, std::min(int(AFDetailContent::kLocationWidth), std::max(0, view->width() - kTitleWidth - kValueGap)),
                               containerHeight);
    });
    return view;
}

QString AFDriveFileActions::getLocationPathForFile(const AFFileNodePtr &) const
{
    // The node is not used: the path is that of the folder the page is showing, so it is right for
    // an item of the current listing.
    return AFDetailContent::locationText(m_page.currentPath());
}

// ---- clicks --------------------------------------------------------------------------------------

void AFDriveFileActions::detailActionClicked(QWidget *view)
{
    const QString action = view ? view->property(kActionKey).toString() : QString();
    const AFFileNodePtr node = view ? view->property(kFileNodeKey).value<AFFileNodePtr>() : nullptr;
    // A null view, a missing property and an empty node all end here, so the branches below can
    // use the node freely.
    if (action.isEmpty() || !node) {
        qCInfo(lcDetailContent).noquote()
            << QStringLiteral("[详情面板] 点击操作失败：action=%1, fileNode=%2").arg(action, node ? node->fileName() : QStringLiteral("(null)"));
        return;
    }
    qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 点击操作：%1，文件：%2").arg(action, node->fileName());
    if (action == QLatin1String("location")) {
        openFileLocationInFinder(node);
    } else if (action == QLatin1String("remark")) {
        showFileRemarksForNode(node);
    } else if (action == QLatin1String("sha1") && !node->sha1().isEmpty()) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(node->sha1());
        AFToastManager::sharedManager()->showToast(QStringLiteral("SHA1已复制到剪贴板"));
    }
}

void AFDriveFileActions::detailTagButtonClicked(QWidget *button)
{
    const AFFileNodePtr node = button ? button->property(kFileNodeKey).value<AFFileNodePtr>() : nullptr;
    if (!node) {
        qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 标签按钮点击失败：无法获取文件节点");
        return;
    }
    qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 点击标签按钮，文件：%1").arg(node->fileName());
    showLabelManagerForNode(node);
}

// A segment opens its folder, page 1: segment i is the i-th folder of the path on show.
void AFDriveFileActions::detailLocationPathClicked(QWidget *segment)
{
    // The target is copied out first. Navigating may refill the panel and drop the clicked
    // segment, and nothing below reads the segment again.
    const QString target = segment ? segment->property(kTargetPathKey).toString() : QString();
    if (target.isEmpty()) {
        qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 路径点击失败：无法获取目标路径");
        return;
    }
    qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 点击路径导航：%1").arg(target);
    m_page.hideFloatingMenu();
    // The path is turned into a folder id through the page. Without a match the click is logged
    // and the page stays where it is.
    if (const std::optional<QString> folder = m_page.convertSimulatedPathToCloudCid(target))
        m_page.navigateToCloudDirectory(*folder);
    else
        qCInfo(lcDetailContent).noquote() << QStringLiteral("[详情面板] 路径不在当前目录链上：%1").arg(target);
}

void AFDriveFileActions::showLabelManagerForNode(const AFFileNodePtr &node)
{
    if (!node) {
        qCInfo(lcDetailContent).noquote() << QStringLiteral("[标签管理] 文件节点为空");
        return;
    }
    qCInfo(lcDetailContent).noquote() << QStringLiteral("[标签管理] 显示标签管理窗口，文件: %1").arg(node->fileName());
    m_page.hideFloatingMenu();
    showLabelManagerForFileNode(node);
}

void AFDriveFileActions::openFileLocationInFinder(const AFFileNodePtr &node)
{
    if (!node)
        return;
    qCInfo(lcDetailContent).noquote() << QStringLiteral("[打开文件位置] 文件：%1，父目录ID：%2").arg(node->fileName(), node->parentID());
    m_page.hideFloatingMenu();
    // An item without a parent id is taken to lie in the root, whose id is "0";
    // navigateToPathString uses the same id for the root.
    const QString parent = node->parentID().isEmpty() ? QStringLiteral("0") : node->parentID();
    m_page.loadDirectoryPage(parent, 1);
    QPointer<AFDriveFileActions> weakSelf(this);
    // The timer holds its own reference to the node, so the node outlives a refill of the panel.
    // This object is held weakly and may be gone by then.
    platform::DispatchQueue::main()->after(kSelectDelay, [weakSelf, node] {
        if (weakSelf)
            weakSelf->selectFileNodeInCurrentView(node);
    });
    AFToastManager::sharedManager()->showToast(QStringLiteral("已导航到 %1 所在目录").arg(node->fileName()));
}

void AFDriveFileActions::selectFileNodeInCurrentView(const AFFileNodePtr &node)
{
    if (!node)
        return;
    const QVariantList rows = m_page.fileDataArray();
    for (qint64 row = 0; row < rows.size(); ++row) {
        const AFFileNodePtr candidate = AFDriveRowRecord::fileNode(rows.at(row));
        // Compares ids, so a node from an earlier listing still finds its row in the new one. Rows
        // without a node are skipped, and without a match the selection stays as it was.
        if (!candidate || candidate->fileID() != node->fileID())
            continue;
        // Mode 0 is the list, anything else the grid. The position in the page's data is used as
        // the row in either view, so both models must keep the order of that data.
        if (m_page.browserState().currentViewMode != 0) {
            if (const auto grid = m_page.driveFeatures().fileCollectionView; grid && grid->model() && grid->selectionModel()) {
                const QModelIndex index = grid->model()->index(int(row), 0);
                grid->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
                grid->scrollTo(index, QAbstractItemView::PositionAtCenter);
            }
        } else if (platform::ui::TableView *table = m_page.browserState().fileTableView) {
            table->selectRows({row}, false);
            table->scrollTo(table->model()->index(int(row), 0));
        }
        return;
    }
}

// ---- folder details ------------------------------------------------------------------------------

void AFDriveFileActions::fetchFolderDetailInfo(const AFFileNodePtr &node,
                                                   std::function<void(const QVariantMap &, const platform::OptionalError &)> completion)
{
    // An invalid node is reported through the completion before this call returns, so callers must
    // be ready for the completion to run at once.
    if (!node || node->fileID().isEmpty()) {
        completion({}, AFDetailContent::folderDetailError(AFDetailContent::kInvalidFolderNode));
        return;
    }
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::ProAPI, QStringLiteral("/os_mac/category/get"))
                        + QStringLiteral("?cid=") + QString::fromLatin1(platform::percentEncode(node->fileID()));
    AFNetworkManager::sharedManager()->sendRequest(url, QStringLiteral("GET"), {}, std::nullopt,
                                                   [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       // A failed request passes its error on with an empty
                                                       // record. Otherwise the parser supplies both the
                                                       // record and the error, so a reply that cannot be
                                                       // used reaches the caller in the same form.
                                                       if (error) {
                                                           completion({}, error);
                                                           return;
                                                       }
                                                       const AFDetailContent::FolderDetail detail = AFDetailContent::parseFolderDetail(data);
                                                       completion(detail.record, detail.error);
                                                   });
}

void AFDriveFileActions::updateFolderDetailDisplay(const QVariantMap &record, QWidget *contentArea)
{
    if (!contentArea)
        return;
    const QList<AFDetailContent::Update> updates = AFDetailContent::folderDetailUpdates(record, formatters());
    for (QWidget *row : contentArea->findChildren<QWidget *>(QStringLiteral("detailRow"), Qt::FindDirectChildrenOnly)) {
        auto *title = row->findChild<QLabel *>(QStringLiteral("detailRowTitle"), Qt::FindDirectChildrenOnly);
        auto *value = row->findChild<QLabel *>(QStringLiteral("detailRowValue"), Qt::FindDirectChildrenOnly);
        // Rows without a text value are passed over: the location row, the rating, the switch and
        // a labels row holding just its button. A value that is still empty is left alone too.
        if (!title || !value || value->text().isEmpty())
            continue;
        for (const AFDetailContent::Update &update : updates) {
            // Updates are matched by the visible title, so the titles here and in the folder rows
            // must be spelled the same; one that differs changes nothing.
            if (update.title != title->text())
                continue;
            value->setText(update.value);
            if (update.labelColour)
                setTextColour(value, platform::ui::labelColor());
            // New text does not change the row's size, so Qt would send no resize and the value
            // would keep its old width. An event with equal sizes runs the row's layout again; it
            // is delivered synchronously, so it can live on the stack.
            QResizeEvent relayout(row->size(), row->size()); // the value's width follows its text
            QCoreApplication::sendEvent(row, &relayout);
        }
    }
}

// Loads the folder whose path-bar entries spell `path` ("根目录/A/B"); nothing in the window
// calls it (a location segment opens its folder through the path records).
void AFDriveFileActions::navigateToPathString(const QString &path)
{
    // Empty parts and the root's name are dropped, so "根目录/A/B" becomes A, B. A path of just the
    // root leaves nothing and loads folder "0".
    QStringList pieces;
    for (const QString &piece : path.split(QLatin1Char('/')))
        if (!piece.isEmpty() && piece != QStringLiteral("根目录"))
            pieces << piece;
    if (pieces.isEmpty()) {
        m_page.loadDirectoryPage(QStringLiteral("0"), 1);
        return;
    }
    const auto &buttons = m_page.drivePageState().pathButtons;
    QStringList titles;
    for (const auto &button : buttons) {
        if (!button)
            continue;
        const QString text = button->text();
        if (text != QStringLiteral("根目录") && text != QLatin1String("..."))
            titles << text;
        const QString directoryID = button->property("directoryID").toString();
        // The titles grow from left to right and are compared after each entry. For A, B the entry
        // A gives a shorter list and does not match; the entry B completes it and its folder is
        // loaded. Folders hidden behind "..." are missing from the titles, so a path through them
        // finds no match.
        if (titles == pieces && !directoryID.isEmpty()) {
            m_page.loadDirectoryPage(directoryID, 1);
            return;
        }
    }
    qCInfo(lcDetailContent).noquote() << QStringLiteral("无法直接导航到路径: %1，尝试使用最后组件: %2").arg(path, pieces.last());
}
