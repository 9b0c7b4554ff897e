// The cloud-download table's cells: the name with its icon, the progress (a bar while
// downloading, else an icon and a status text) under a floating action menu, the row buttons and
// the plain text columns.
#include "transferpages/AFCloudDownloadPage.h"

#include "mainwindow/AFMainWindowContext.h"

#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/tracking.h"
#include "platform/ui/truncating_label.h"
#include "transferpages/AFCloudDownloadRecords.h"
#include "transferpages/AFTransferListIcons.h"
#include "ui/AFIconManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QPushButton>

namespace {

using namespace platform::ui;
using AFCloudDownloadRecords::RowButton;

// Builds one widget per table row and column from a row record. AFCloudDownloadRecords decides
// what a cell says (icon choice, progress look, button kinds); the code here turns those answers
// into labels, drawings, constraints and click handlers. The drawing helpers keep function-level
// caches that take no lock, so they belong to the main thread. A cell leaves here without a
// parent: when the table adopts it, HoverMenuPlacer moves the progress cell's menu out beside it.
// Pointer entry and exit go from the tracking areas to the window context's dispatchHover, along
// with the cell and row.
void activateCell(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

// Makes a label owned by `parent` and coloured through its palette. Both text roles are set, so
// the colour holds whichever of the two the label class paints with. `truncating` picks the label
// that shortens its text, for names that may be longer than their column.
QLabel *textField(const QString &text, int fontSize, const QColor &color, QWidget *parent, bool truncating = false)
{
    QLabel *label = truncating ? new TailTruncatingLabel(text, parent) : new QLabel(text, parent);
    // QLabel guesses the format by default, so a file named "<b>x</b>" would be rendered as
    // markup. Plain text shows it as it is written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(fontSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

// Secondary leaves the switch for the final return, which also gives a colour to a value outside
// the enum. Having no default case lets the compiler warn when a new tone is added without one.
QColor toneColor(AFCloudDownloadRecords::Tone tone)
{
    switch (tone) {
    case AFCloudDownloadRecords::Tone::Green: return systemGreenColor();
    case AFCloudDownloadRecords::Tone::Red: return systemRedColor();
    case AFCloudDownloadRecords::Tone::Orange: return systemOrangeColor();
    case AFCloudDownloadRecords::Tone::Secondary: break;
    }
    return secondaryLabelColor();
}

// Every row asks for the same few drawings: each is rendered once per size (main thread only).
QPixmap iconPixmap(const QString &name, int side)
{
    // No size limit is needed here: chooseIcon names a drawing after hasIcon has confirmed it, and
    // the status icons are a fixed handful. A failed load is stored as a null pixmap, so it isn't
    // tried again.
    static QHash<QPair<QString, int>, QPixmap> rendered;
    const auto key = qMakePair(name, side);
    if (const auto it = rendered.constFind(key); it != rendered.cend())
        return *it;
    const auto image = AFIconManager::sharedManager().loadSVGIconForFileType(name);
    return rendered[key] = image.isNull() ? QPixmap() : image.pixmap(QSizeF(side, side));
}

// A drawing of the "storage" set, sized side × side; null when there is none.
QIcon storageIcon(const QString &name, int side)
{
    static QHash<QPair<QString, int>, QIcon> rendered;
    const auto key = qMakePair(name, side);
    if (const auto it = rendered.constFind(key); it != rendered.cend())
        return *it;
    // The character pointer comes from a temporary byte array that dies at the end of this
    // statement, so the conversion and the call have to stay in one expression. The conversion
    // also limits `name` to Latin-1 characters.
    const auto image = AFTransferListStorageIcon({name.toLatin1().constData()}, side);
    return rendered[key] = image.isNull() ? QIcon() : QIcon(image.pixmap(QSizeF(side, side)));
}

// A hover menu button's 14-point icon: the drawing of the "storage" set, else the system symbol
// of the same meaning; looked up once per name (main thread only: every row's menu asks).
QIcon hoverMenuIcon(const QString &imageName)
{
    static QHash<QString, QIcon> known;
    if (const auto it = known.constFind(imageName); it != known.cend())
        return *it;
    QIcon icon = storageIcon(imageName, 14);
    if (icon.isNull()) {
        // Just these three names have a system symbol to fall back on. With another name the icon
        // stays null and createHoverMenuButton shows the title alone.
        const char *symbol = imageName == QLatin1String("eye")    ? "eye"
                             : imageName == QLatin1String("copy") ? "doc.on.doc"
                             : imageName == QLatin1String("trash") ? "trash"
                                                                   : nullptr;
        if (symbol) {
            const auto image = systemSymbolImage(QLatin1String(symbol));
            if (!image.isNull())
                icon = QIcon(image.pixmap(QSizeF(14, 14)));
        }
    }
    // The result is stored even when it is null, so a name without a drawing or symbol costs one
    // search and not one per row.
    return known[imageName] = icon;
}

// Names and extensions come from the service's records: the caches below keep this many at most.
constexpr qsizetype kMaxCachedIcons = 256;

// Whether the drawing `name` exists, looked up once per name (main thread only).
bool hasIcon(const QString &name)
{
    static QHash<QString, bool> known;
    if (const auto it = known.constFind(name); it != known.cend())
        return *it;
    const bool exists = !AFIconManager::sharedManager().loadSVGIconForFileType(name).isNull();
    // When the cache is full nothing is evicted: the names already in it stay quick, and a new
    // name still gets a correct answer but is looked up each time it is asked for.
    if (known.size() < kMaxCachedIcons)
        known.insert(name, exists);
    return exists;
}

// A list file icon (by extension, or "folder") rendered once per size (main thread only).
QPixmap fileIconPixmap(const QString &extension, int side)
{
    static QHash<QPair<QString, int>, QPixmap> rendered;
    const auto key = qMakePair(extension, side);
    if (const auto it = rendered.constFind(key); it != rendered.cend())
        return *it;
    // Rendered before the limit is tested, so the caller gets its pixmap whether or not there is
    // room to keep it.
    const QPixmap icon = AFTransferListFileIcon(extension).pixmap(QSizeF(side, side));
    if (rendered.size() < kMaxCachedIcons)
        rendered.insert(key, icon);
    return icon;
}

// The row icon of the name column.
QPixmap rowIcon(const QVariantMap &record, int side)
{
    // chooseIcon holds the order of preference and knows nothing of the icon manager; these
    // callbacks are its access to it. The existence check goes through the cached hasIcon, because
    // one choice can ask about several names.
    const AFCloudDownloadRecords::IconLookup lookup{
        [](const QString &icon) { return hasIcon(icon); },
        [](const QString &folder) { return AFIconManager::sharedManager().iconNameForFolder(folder); },
        [](const QString &extension) { return AFIconManager::sharedManager().iconNameForExtension(extension); }};
    const AFCloudDownloadRecords::IconChoice choice = AFCloudDownloadRecords::chooseIcon(record, lookup);
    switch (choice.source) {
    case AFCloudDownloadRecords::IconChoice::Source::Icon: return iconPixmap(choice.iconName, side);
    case AFCloudDownloadRecords::IconChoice::Source::SystemFolder:
        return fileIconPixmap(QStringLiteral("folder"), side);
    // Handled by the return after the switch. The extension may be empty here, for a name without
    // one, and AFTransferListFileIcon is then asked with an empty string.
    case AFCloudDownloadRecords::IconChoice::Source::Extension: break;
    }
    return fileIconPixmap(choice.extension, side);
}

// Keeps a progress cell's floating menu over the cell's centre. The menu is wider than the
// progress column, so it lives beside the cell in the table (a cell would cut it to its own
// width): it follows the cell into the table, moves with it, comes to the front when shown and
// goes with it.
class HoverMenuPlacer : public QObject {
public:
    // The placer is a child of the cell, so it lives exactly as long as the cell does and nobody
    // has to keep the pointer returned by `new`.
    HoverMenuPlacer(QWidget *cell, QWidget *menu) : QObject(cell), m_cell(cell), m_menu(menu)
    {
        cell->installEventFilter(this);
        menu->installEventFilter(this);
        // Once the menu has moved into the table, the cell is no longer its parent and wouldn't
        // delete it, so rebuilt rows would leave menus behind. Naming the menu as the context
        // object drops the connection if the menu goes first, which prevents a second delete.
        connect(cell, &QObject::destroyed, menu, [menu] { delete menu; });
    }

protected:
    // Watches without consuming: the result is false on each path, so the cell and the menu still
    // handle their events themselves.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_cell || !m_menu)
            return false;
        if (watched == m_menu && event->type() == QEvent::Show) {
            // Covers the moves and resizes that were skipped while the menu was hidden. raise() is
            // needed because the menu is a sibling of the cells, and those added later would
            // otherwise be drawn over it.
            place();
            m_menu->raise();
        } else if (watched == m_cell && (event->type() == QEvent::ParentChange || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            if (event->type() == QEvent::ParentChange && m_menu->parentWidget() != m_cell->parentWidget()) {
                // setParent() hides a widget, so the state is read first and put back afterwards.
                // isVisibleTo() is used since isVisible() would say false for a shown menu whose
                // table is itself not on screen yet.
                const bool shown = m_menu->isVisibleTo(m_menu->parentWidget());
                m_menu->setParent(m_cell->parentWidget());
                m_menu->setVisible(shown);
            }
            // A hidden menu is placed when it is shown: measuring it for every cell the table
            // builds and moves would lay out three buttons per row for nothing.
            if (m_menu->isVisibleTo(m_menu->parentWidget()))
                place();
        }
        return false;
    }

private:
    // Needs the menu and the cell to have the same parent: geometry() and move() both work in the
    // parent's coordinates, so a menu still inside its cell would land in the wrong spot.
    void place()
    {
        // The size has to be current before it is halved below, as the layout may not have run for
        // a menu that was never shown.
        m_menu->adjustSize();
        // For a cell at y 40 with height 44, center().y() is 61, since QRect rounds the true
        // middle of 62 down. A menu 36 high goes to 61 - 2 - 18 + 1 = 42, so its middle is at 60,
        // two above the cell's. The + 1 makes up for the rounding.
        const QRect cell = m_cell->geometry();
        // Centred on the cell, its centre 2 points above the cell's.
        m_menu->move(cell.center().x() - m_menu->width() / 2, cell.center().y() - 2 - m_menu->height() / 2 + 1);
    }

    // Guarded pointers, which turn null when their widget dies. The filter tests both first,
    // because one widget can still send events while the other is already gone.
    QPointer<QWidget> m_cell;
    QPointer<QWidget> m_menu;
};

} // namespace

// Builds the cell for one column: "fileName", "progress" and "actions" have their own layouts, and
// any other identifier doubles as the record key of a plain text column. The caller gets a widget
// without a parent and has to give it one. `row` is fixed into object names, properties and click
// handlers, so a cell can't be reused for a different row; it has to be built again.
QWidget *AFCloudDownloadPage::createLinkTaskCellForIdentifier(const QString &identifier, const QVariantMap &linkTaskData,
                                                             qint64 row)
{
    auto *cell = new QWidget;
    if (identifier == QLatin1String("fileName")) {
        cell->setObjectName(QStringLiteral("LinkTaskFileNameCell_%1").arg(row));
        auto *icon = new ImageView(cell);
        icon->setObjectName(QStringLiteral("linkTaskIcon"));
        icon->setImageScaling(ImageScaling::ProportionallyUpOrDown);
        icon->setImage(rowIcon(linkTaskData, 30));
        QLabel *name = textField(linkTaskData.value(QStringLiteral("fileName")).toString(), 13, labelColor(), cell, true);
        name->setObjectName(QStringLiteral("linkTaskName"));
        // Ignored keeps a long name's width hint out of the layout. The label then takes the width
        // its two side constraints leave and shortens the text to fit.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The name starts 8 + 30 + 8 = 46 points in and ends 8 before the cell's right edge, so it
        // gives way when the column narrows while the icon keeps its size.
        activateCell({leadingAnchor(icon).constraintEqualTo(leadingAnchor(cell), 8), centerYAnchor(icon).constraintEqualTo(centerYAnchor(cell)),
                  widthAnchor(icon).constraintEqualToConstant(30), heightAnchor(icon).constraintEqualToConstant(30),
                  leadingAnchor(name).constraintEqualTo(trailingAnchor(icon), 8),
                  trailingAnchor(name).constraintEqualTo(trailingAnchor(cell), -8), centerYAnchor(name).constraintEqualTo(centerYAnchor(cell))});
    } else if (identifier == QLatin1String("progress")) {
        cell->setObjectName(QStringLiteral("LinkTaskProgress_%1").arg(row));
        const AFCloudDownloadRecords::ProgressLook look = AFCloudDownloadRecords::progressLook(linkTaskData);
        auto *container = new QWidget(cell);
        container->setObjectName(QStringLiteral("linkTaskProgressContainer"));
        if (look.showsBar) {
            auto *track = new QWidget(container);
            track->setObjectName(QStringLiteral("linkTaskProgressTrack"));
            Layer::of(track)->setBackgroundColor(colorWithWhite(0.9));
            Layer::of(track)->setCornerRadius(4);
            auto *fill = new QWidget(track);
            fill->setObjectName(QStringLiteral("linkTaskProgressFill"));
            // Keeps the figure readable from the widget itself; the width alone gives it only
            // after the layout has run.
            fill->setProperty("percent", look.percent);
            Layer::of(fill)->setBackgroundColor(systemBlueColor());
            Layer::of(fill)->setCornerRadius(4);
            QLabel *label = textField(look.text, 11, secondaryLabelColor(), container);
            label->setObjectName(QStringLiteral("linkTaskProgressLabel"));
            label->setAlignment(Qt::AlignCenter);
            // The fill's width is a share of the track's: at 45 percent it is 0.45 × 70 = 31.5
            // points. progressLook clamps the percent to 0 to 100, so the fill can't grow past the
            // track. Downwards, 8 of margin, 8 of track and a gap of 4 put the label 20 points
            // into the 40-point container.
            activateCell({centerXAnchor(container).constraintEqualTo(centerXAnchor(cell)),
                      centerYAnchor(container).constraintEqualTo(centerYAnchor(cell)), widthAnchor(container).constraintEqualToConstant(70),
                      heightAnchor(container).constraintEqualToConstant(40),
                      topAnchor(track).constraintEqualTo(topAnchor(container), 8),
                      leadingAnchor(track).constraintEqualTo(leadingAnchor(container)),
                      trailingAnchor(track).constraintEqualTo(trailingAnchor(container)), heightAnchor(track).constraintEqualToConstant(8),
                      topAnchor(fill).constraintEqualTo(topAnchor(track)), leadingAnchor(fill).constraintEqualTo(leadingAnchor(track)),
                      heightAnchor(fill).constraintEqualTo(heightAnchor(track)),
                      widthAnchor(fill).constraintEqualTo(widthAnchor(track), look.percent / 100.0, 0),
                      topAnchor(label).constraintEqualTo(bottomAnchor(track), 4),
                      centerXAnchor(label).constraintEqualTo(centerXAnchor(container))});
        } else {
            auto *icon = new ImageView(container);
            icon->setObjectName(QStringLiteral("linkTaskStatusIcon"));
            icon->setImageScaling(ImageScaling::ProportionallyUpOrDown);
            icon->setImage(iconPixmap(look.iconName, 16));
            icon->setProperty("iconName", look.iconName);
            QLabel *label = textField(look.text, 12, toneColor(look.tone), container);
            label->setObjectName(QStringLiteral("linkTaskStatusLabel"));
            // The container's width below is computed from label->width(), which means nothing
            // until the label has been sized to its text. A text 48 wide gives 16 + 4 + 48 = 68,
            // so the icon and the text are centred together as one group.
            label->adjustSize();
            activateCell({centerXAnchor(container).constraintEqualTo(centerXAnchor(cell)),
                      centerYAnchor(container).constraintEqualTo(centerYAnchor(cell)), heightAnchor(container).constraintEqualToConstant(23),
                      widthAnchor(container).constraintEqualToConstant(16 + 4 + label->width()),
                      leadingAnchor(icon).constraintEqualTo(leadingAnchor(container)), centerYAnchor(icon).constraintEqualTo(centerYAnchor(container)),
                      widthAnchor(icon).constraintEqualToConstant(16), heightAnchor(icon).constraintEqualToConstant(16),
                      leadingAnchor(label).constraintEqualTo(trailingAnchor(icon), 4),
                      trailingAnchor(label).constraintEqualTo(trailingAnchor(container)),
                      centerYAnchor(label).constraintEqualTo(centerYAnchor(container))});
        }

        // The floating action menu over the progress, shown while the pointer is on the cell.
        auto *menu = new QWidget(cell);
        menu->setObjectName(QStringLiteral("linkTaskHoverMenu"));
        Layer *menuLayer = Layer::of(menu);
        menuLayer->setBackgroundColor(controlBackgroundColor());
        menuLayer->setCornerRadius(6);
        menuLayer->setBorderWidth(0.5);
        menuLayer->setBorderColor(separatorColor());
        menuLayer->setShadowColor(Qt::black);
        menuLayer->setShadowOpacity(0.15);
        menuLayer->setShadowOffset(QSizeF(0, -2));
        menuLayer->setShadowRadius(8);
        // The menu starts both transparent and hidden, so revealing it takes raising this opacity
        // as well as showing the widget.
        menuLayer->setOpacity(0);
        auto *stack = new QHBoxLayout(menu);
        stack->setSpacing(8);
        // With three buttons of at least 50 each, the menu is no narrower than 10 + 50 + 8 + 50 +
        // 8 + 50 + 10 = 186 points, and 6 + 24 + 6 = 36 high.
        stack->setContentsMargins(10, 6, 10, 6);
        stack->addWidget(createHoverMenuButton(QStringLiteral("查看"), QStringLiteral("eye"), &AFCloudDownloadPage::linkTaskViewClicked, row, menu));
        stack->addWidget(createHoverMenuButton(QStringLiteral("复制"), QStringLiteral("copy"), &AFCloudDownloadPage::linkTaskCopyClicked, row, menu));
        QWidget *remove = createHoverMenuButton(QStringLiteral("删除"), QStringLiteral("trash"), &AFCloudDownloadPage::linkTaskDeleteClicked, row, menu);
        QPalette palette = remove->palette();
        palette.setColor(QPalette::ButtonText, systemRedColor());
        remove->setPalette(palette);
        stack->addWidget(remove);
        menu->hide();
        // Has to be installed before the cell is handed over: the ParentChange event sent when the
        // table adopts the cell is what takes the menu out of it.
        new HoverMenuPlacer(cell, menu);
        // After that move the menu is no longer among the cell's children, so a search below the
        // cell wouldn't find it. This property is the link that remains.
        cell->setProperty("hoverMenuView", QVariant::fromValue<QObject *>(menu));
        cell->setProperty("rowIndex", row);
        // The key "linkTaskCell" differs from the "cellView" used by the actions column, so a
        // receiver of the hover can tell which of the two kinds of cell it came from.
        auto *area = new TrackingArea(cell, {}, TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow | TrackingArea::InVisibleRect,
                                      {{QStringLiteral("linkTaskCell"), QVariant::fromValue<QObject *>(cell)}, {QStringLiteral("row"), row}});
        cell->setProperty("trackingArea", QVariant::fromValue<QObject *>(area));
    } else if (identifier == QLatin1String("actions")) {
        cell->setObjectName(QStringLiteral("LinkTaskActions_%1").arg(row));
        const qint64 status = linkTaskData.value(QStringLiteral("status")).toLongLong();
        const bool isDirectory = linkTaskData.value(QStringLiteral("isDirectory")).toBool();
        auto *container = new QWidget(cell);
        container->setObjectName(QStringLiteral("linkTaskActionsContainer"));
        activateCell({centerXAnchor(container).constraintEqualTo(centerXAnchor(cell)),
                  centerYAnchor(container).constraintEqualTo(centerYAnchor(cell)), heightAnchor(container).constraintEqualToConstant(30)});
        QWidget *previous = nullptr;
        int containerWidth = 0;
        for (RowButton kind : AFCloudDownloadRecords::actionButtons(status)) {
            auto *button = new QPushButton(AFCloudDownloadRecords::buttonTitle(kind), container);
            button->setFlat(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setProperty("tag", row);
            // Each case of the switch sets this before the connect below uses it. A new button
            // kind has to do the same, or its click would call through a null member pointer.
            void (AFCloudDownloadPage::*action)(qint64) = nullptr;
            // Stays empty for Open, which sets its own icon and has no title. The block for titled
            // buttons after the switch is skipped for it.
            QString image;
            switch (kind) {
            case RowButton::Open:
                button->setObjectName(QStringLiteral("linkTaskOpenButton"));
                Layer::of(button)->setCornerRadius(4);
                Layer::of(button)->setBackgroundColor(colorWithAlpha(controlAccentColor(), 0.1));
                // Transparent now and hidden at the end of the method: like the hover menu, this
                // button needs both undone to appear.
                Layer::of(button)->setOpacity(0);
                button->setToolTip(isDirectory ? QStringLiteral("打开文件夹") : QStringLiteral("打开文件"));
                // Without a drawing of its own the button borrows the list's file icon: the folder
                // one for a directory, else the one for an empty extension.
                if (QIcon icon = storageIcon(isDirectory ? QStringLiteral("open_folder") : QStringLiteral("open_file"), 20); !icon.isNull())
                    button->setIcon(icon);
                else
                    button->setIcon(QIcon(AFTransferListFileIcon(isDirectory ? QStringLiteral("folder") : QString()).pixmap(QSizeF(20, 20))));
                button->setIconSize(QSize(20, 20));
                action = &AFCloudDownloadPage::linkTaskOpenClicked;
                cell->setProperty("openButton", QVariant::fromValue<QObject *>(button));
                cell->setProperty("rowIndex", row);
                cell->setProperty("isDirectory", isDirectory);
                break;
            case RowButton::View:
                button->setObjectName(QStringLiteral("linkTaskViewButton"));
                image = QStringLiteral("open_file");
                action = &AFCloudDownloadPage::linkTaskViewClicked;
                cell->setProperty("viewButton", QVariant::fromValue<QObject *>(button));
                break;
            case RowButton::Retry:
                button->setObjectName(QStringLiteral("linkTaskRetryButton"));
                image = QStringLiteral("reload");
                action = &AFCloudDownloadPage::linkTaskRetryClicked;
                break;
            case RowButton::Copy:
                button->setObjectName(QStringLiteral("linkTaskCopyButton"));
                image = QStringLiteral("copy");
                action = &AFCloudDownloadPage::linkTaskCopyClicked;
                break;
            case RowButton::Delete:
                button->setObjectName(QStringLiteral("linkTaskDeleteButton"));
                image = QStringLiteral("delete");
                action = &AFCloudDownloadPage::linkTaskDeleteClicked;
                break;
            }
            if (!image.isEmpty()) {
                // The icon and two characters fill the 52-wide slot: no padding of the style's own.
                button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; border: none; }"));
                button->setFont(systemFont(12));
                if (QIcon icon = storageIcon(image, 16); !icon.isNull()) {
                    button->setIcon(icon);
                    button->setIconSize(QSize(16, 16));
                }
            }
            // `action` and `row` are captured by value because the loop's variables are gone by
            // the time of a click. With the page as context, the connection ends when the page
            // does.
            connect(button, &QPushButton::clicked, this, [this, action, row] { (this->*action)(row); });
            const int width = kind == RowButton::Open ? 30 : 52;
            const int height = kind == RowButton::Open ? 30 : 26;
            activateCell({centerYAnchor(button).constraintEqualTo(centerYAnchor(container)), widthAnchor(button).constraintEqualToConstant(width),
                      heightAnchor(button).constraintEqualToConstant(height),
                      previous ? leadingAnchor(button).constraintEqualTo(trailingAnchor(previous), 8)
                               : leadingAnchor(button).constraintEqualTo(leadingAnchor(container))});
            // Adds up the widths and the gaps between buttons. A finished task has Open, View,
            // Copy and Delete: 30 + 8 + 52 + 8 + 52 + 8 + 52 = 210. A failed one has three titled
            // buttons: 52 + 8 + 52 + 8 + 52 = 172.
            containerWidth += (previous ? 8 : 0) + width;
            previous = button;
        }
        // The container ends where the last button ends.
        activateCell({widthAnchor(container).constraintEqualToConstant(containerWidth)});
        // Status 2 is the one for which actionButtons gives an Open button, the part of this cell
        // that waits for the pointer. The other rows have nothing to reveal and get no tracking
        // area.
        if (status == 2) {
            auto *area = new TrackingArea(cell, {}, TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow | TrackingArea::InVisibleRect,
                                          {{QStringLiteral("cellView"), QVariant::fromValue<QObject *>(cell)}, {QStringLiteral("row"), row}});
            cell->setProperty("trackingArea", QVariant::fromValue<QObject *>(area));
        }
    } else {
        cell->setObjectName(QStringLiteral("LinkTask%1Cell_%2").arg(identifier).arg(row));
        // A record without this key yields an empty label, not an error, so a mistyped column
        // identifier shows up as a blank column.
        QLabel *label = textField(linkTaskData.value(identifier).toString(), 12, labelColor(), cell);
        label->setObjectName(QStringLiteral("linkTaskText_") + identifier);
        label->setAlignment(Qt::AlignCenter);
        activateCell({leadingAnchor(label).constraintEqualTo(leadingAnchor(cell), 8), trailingAnchor(label).constraintEqualTo(trailingAnchor(cell), -8),
                  centerYAnchor(label).constraintEqualTo(centerYAnchor(cell))});
    }
    // Every tracking area reports to the window's hover dispatcher.
    for (TrackingArea *area : cell->findChildren<TrackingArea *>(Qt::FindDirectChildrenOnly)) {
        // The handlers belong to the cell's area and may still be called when the page is gone, so
        // they hold a guarded pointer and test it before touching m_context.
        QPointer<AFCloudDownloadPage> weakSelf(this);
        area->setEnteredHandler([weakSelf](TrackingArea &a) {
            if (weakSelf)
                weakSelf->m_context.dispatchHover(a.userInfo(), true);
        });
        area->setExitedHandler([weakSelf](TrackingArea &a) {
            if (weakSelf)
                weakSelf->m_context.dispatchHover(a.userInfo(), false);
        });
    }
    // The search goes all the way down and the menu is still inside the cell at this point, hence
    // the exclusion by name. The menu's own buttons are marked as shown, so they appear along with
    // it later.
    for (QWidget *child : cell->findChildren<QWidget *>())
        if (child->objectName() != QLatin1String("linkTaskHoverMenu") && child->objectName() != QLatin1String("linkTaskOpenButton"))
            child->show();
    // Skipping show() isn't enough: a child that was never hidden explicitly appears together with
    // its parent. hide() keeps the button away until it is shown on purpose.
    if (auto *open = cell->findChild<QWidget *>(QStringLiteral("linkTaskOpenButton")))
        open->hide();
    return cell;
}

// Makes one button of the progress cell's menu. `imageName` serves as both icon key and object
// name suffix, and `tag` is the row handed to `action` on a click, so it has to match the row the
// cell was built for.
QWidget *AFCloudDownloadPage::createHoverMenuButton(const QString &title, const QString &imageName,
                                                     void (AFCloudDownloadPage::*action)(qint64), qint64 tag, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("linkTaskHover_%1").arg(imageName));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(systemFont(11));
    button->setProperty("tag", tag);
    Layer::of(button)->setCornerRadius(4);
    const QIcon icon = hoverMenuIcon(imageName);
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(14, 14));
    }
    // The width can grow with a longer title, while the fixed height keeps the buttons level.
    button->setMinimumWidth(50);
    button->setFixedHeight(24);
    connect(button, &QPushButton::clicked, this, [this, action, tag] { (this->*action)(tag); });
    return button;
}
