// The backup window: construction, the views and their layout.
#include "backup/windows/AFBackupWindowController.h"
#include "backup/windows/AFBackupContentRowCell.h"

#include "backup/AFBackupManager.h"
#include "backup/windows/AFBackupWindowController_p.h"
#include "backup/windows/AFBackupWindowViews_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

using namespace platform::ui;

// The order of the steps matters. The window has to exist before setupUI fills it, the kind list
// before setupBackupManager hands it items, and the chosen item before loadContentForSelectedType,
// which picks a loader by that item's type.
AFBackupWindowController::AFBackupWindowController(std::shared_ptr<AFBackupManaging> manager, QObject *parent)
    : QObject(parent), m_backupManager(std::move(manager))
{
    setObjectName(QStringLiteral("backupWindowController"));
    // Without a parent it is a top-level window that Qt deletes for nobody, so the destructor does
    // it. With CustomizeWindowHint the title bar gets just the parts named here: title, close and
    // maximize, no minimize.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                            | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window->setObjectName(QStringLiteral("backupWindow"));
    // Closing just hides the window. The views and the pointers to them stay valid, and
    // showBackupWindow can bring the same window back.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("备份管理"));
    window->resize(800, 600);
    window->setMinimumSize(700, 500);
    window->setMaximumSize(1200, 900);
    m_backupWindow = window;
    centerWindow(window);

    initializeData();
    setupUI();
    setupBackupManager();
    loadContentForSelectedType();
}

// The table holds a plain pointer to m_tableSource, and that source refers back to this
// controller. The link is cut first, so that nothing asks for rows while the window and its table
// are being torn down.
AFBackupWindowController::~AFBackupWindowController()
{
    if (m_contentTableView)
        m_contentTableView->setDataSource(nullptr);
    // The members go after this body has run, so the table is gone before its source is. Should
    // the window already have been deleted, the QPointer is null and the delete does nothing.
    delete m_backupWindow;
}

// Each kind has its own list. Choosing a kind fills that one list and leaves the others as they
// are; a kind not chosen yet has an empty one.
void AFBackupWindowController::initializeData()
{
    m_contacts.clear();
    m_photos.clear();
    m_wechatFiles.clear();
    m_messages.clear();
    m_documents.clear();
    m_selectedContentIndexes.clear();
}

void AFBackupWindowController::setupUI()
{
    QWidget *content = m_backupWindow;
    Layer::of(content)->setBackgroundColor(controlBackgroundColor());
    setupTypeSelectionArea(content);
    setupContentDisplayArea(content);
    setupBottomControlArea(content);

    auto *separator = new LayerView(content);
    separator->setObjectName(QStringLiteral("separator"));
    separator->layer()->setBackgroundColor(separatorColor());
    m_separator = separator;

    // Comes last, because the constraints tie together the views that the calls above stored in
    // the members.
    setupConstraints(content);
}

void AFBackupWindowController::setupTypeSelectionArea(QWidget *content)
{
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("typeScrollView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, since setWidget below makes the scroll area its owner.
    auto *list = new AFBackupTypeListView;
    // The index is a position in listedItems(), not in m_backupItems. Capturing this is enough
    // here, because the list belongs to the window and the destructor deletes that before the
    // controller is gone.
    list->didSelectItem = [this](int index) { collectionViewDidSelectItem(index); };
    scroll->setWidget(list);
    // Has to follow setWidget, which switches the background fill on for the widget it takes over.
    list->setAutoFillBackground(false); // the list is clear: the window's colour shows through
    m_typeScrollView = scroll;
    m_typeCollectionView = list;
}

void AFBackupWindowController::setupContentDisplayArea(QWidget *content)
{
    // The first title is that of contacts, the kind setupBackupManager looks for at the start.
    // Later titles come from the chosen item.
    auto *title = new QLabel(QStringLiteral("通讯录"), content);
    title->setObjectName(QStringLiteral("contentTitleLabel"));
    // Item titles are put in here later; as plain text, any markup characters in them show as they
    // are.
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(16, QFont::Medium));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, labelColor());
    title->setPalette(palette);
    m_contentTitleLabel = title;

    auto *selectAll = new AFBackupSelectAllBox(QStringLiteral("全选"), content);
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    // QCheckBox sends clicked for a press but not when code sets the check state, so bringing the
    // box in line with the ticks does not run the action again.
    connect(selectAll, &QCheckBox::clicked, this, [this] { selectAllAction(); });
    m_selectAllButton = selectAll;

    TableView *table = AFBackupContentRowCell::makeTable(content, 500);
    table->setFrameShape(QFrame::StyledPanel);
    table->setHorizontalGridColor(separatorColor());
    // The controller owns the source and the table merely borrows it, hence the
    // setDataSource(nullptr) in the destructor.
    m_tableSource = std::make_unique<TableSource>(*this);
    table->setDataSource(m_tableSource.get());
    m_contentTableView = table;
}

void AFBackupWindowController::setupBottomControlArea(QWidget *content)
{
    auto *bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("progressIndicator"));
    // Progress arrives as a fraction and is scaled to whole steps: 0.25 becomes step 250 of 1000.
    bar->setRange(0, kProgressSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->hide();
    m_progressIndicator = bar;

    auto *status = new QLabel(content);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setTextFormat(Qt::PlainText);
    status->setFont(systemFont(12));
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, secondaryLabelColor());
    status->setPalette(palette);
    status->hide();
    m_statusLabel = status;

    auto *cancel = new QPushButton(QStringLiteral("取消"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAction(); });
    m_cancelButton = cancel;

    auto *start = new QPushButton(QStringLiteral("开始备份"), content);
    start->setObjectName(QStringLiteral("startBackupButton"));
    // Qt lets a default button answer Return inside a QDialog. This window is a plain QWidget, so
    // the shortcut below does that work.
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, [this] { startBackupAction(); });
    // Return presses the button (its key equivalent), wherever the focus is in the window.
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), content);
    returnKey->setContext(Qt::WindowShortcut);
    // The button is the context object, so the connection ends with it. The check keeps Return
    // from starting a second run while setBackingUpControls has the button disabled.
    connect(returnKey, &QShortcut::activated, start, [start] {
        if (start->isEnabled())
            start->click();
    });
    m_startBackupButton = start;
}

// Negative constants move left or up. The heights hang together from the bottom: the buttons sit
// 20 above the edge, the status text 15 above the cancel button, the bar 5 above the text, and the
// kind list and the table end 20 above the bar. Changing one of these moves whatever stands above
// it.
void AFBackupWindowController::setupConstraints(QWidget *content)
{
    QWidget *kinds = m_typeScrollView;
    QWidget *separator = m_separator;
    QWidget *title = m_contentTitleLabel;
    QWidget *selectAll = m_selectAllButton;
    QWidget *table = m_contentTableView;
    QWidget *bar = m_progressIndicator;
    QWidget *status = m_statusLabel;
    QWidget *cancel = m_cancelButton;
    QWidget *start = m_startBackupButton;
    // At the starting width of 800 the kind list spans 20 to 240, the separator 260 to 261, and
    // the table 281 to 780, which is 499 wide. Extra width goes to the table, the bar and the
    // status text, as the other widths here are constants.
    LayoutConstraint::activateConstraints({
        leadingAnchor(kinds).constraintEqualTo(leadingAnchor(content), 20),
        topAnchor(kinds).constraintEqualTo(topAnchor(content), 20),
        widthAnchor(kinds).constraintEqualToConstant(220),
        bottomAnchor(kinds).constraintEqualTo(topAnchor(bar), -20),

        leadingAnchor(separator).constraintEqualTo(trailingAnchor(kinds), 20),
        topAnchor(separator).constraintEqualTo(topAnchor(kinds)),
        bottomAnchor(separator).constraintEqualTo(bottomAnchor(kinds)),
        widthAnchor(separator).constraintEqualToConstant(1),

        leadingAnchor(title).constraintEqualTo(trailingAnchor(separator), 20),
        topAnchor(title).constraintEqualTo(topAnchor(content), 20),

        trailingAnchor(selectAll).constraintEqualTo(trailingAnchor(content), -20),
        centerYAnchor(selectAll).constraintEqualTo(centerYAnchor(title)),

        leadingAnchor(table).constraintEqualTo(trailingAnchor(separator), 20),
        topAnchor(table).constraintEqualTo(bottomAnchor(title), 15),
        trailingAnchor(table).constraintEqualTo(trailingAnchor(content), -20),
        bottomAnchor(table).constraintEqualTo(topAnchor(bar), -20),

        leadingAnchor(bar).constraintEqualTo(leadingAnchor(content), 20),
        trailingAnchor(bar).constraintEqualTo(trailingAnchor(content), -20),
        bottomAnchor(bar).constraintEqualTo(topAnchor(status), -5),
        heightAnchor(bar).constraintEqualToConstant(20),

        leadingAnchor(status).constraintEqualTo(leadingAnchor(content), 20),
        trailingAnchor(status).constraintEqualTo(trailingAnchor(content), -20),
        bottomAnchor(status).constraintEqualTo(topAnchor(cancel), -15),

        bottomAnchor(cancel).constraintEqualTo(bottomAnchor(content), -20),
        trailingAnchor(cancel).constraintEqualTo(leadingAnchor(start), -10),
        widthAnchor(cancel).constraintEqualToConstant(80),

        bottomAnchor(start).constraintEqualTo(bottomAnchor(content), -20),
        trailingAnchor(start).constraintEqualTo(trailingAnchor(content), -20),
        widthAnchor(start).constraintEqualToConstant(100),
    });
}

// Without a contacts item nothing is chosen: m_selectedBackupItem stays null, the table has no
// rows and the start action returns at once.
void AFBackupWindowController::setupBackupManager()
{
    m_managerDelegate = std::make_shared<ManagerDelegate>(this);
    m_backupManager->setDelegate(m_managerDelegate);
    m_backupItems = m_backupManager->fetchBackupItems();
    for (const AFBackupItemPtr &item : m_backupItems) {
        if (item->type() == AFBackupTypeContacts) {
            m_selectedBackupItem = item;
            item->setSelected(true);
            break;
        }
    }
    m_typeCollectionView->setItems(listedItems(), m_selectedBackupItem);
}

// Renews just the list on the left. The chosen item, its rows and the ticks stay as they were.
void AFBackupWindowController::refreshBackupItems()
{
    m_backupItems = m_backupManager->fetchBackupItems();
    m_typeCollectionView->setItems(listedItems(), m_selectedBackupItem);
}

// Filters by a range, so it relies on the five kinds having consecutive values from contacts to
// documents. If the manager gave items of types 7, 0 and 2, the list would hold two, and index 0
// would mean the item of type 0.
QList<AFBackupItemPtr> AFBackupWindowController::listedItems() const
{
    QList<AFBackupItemPtr> listed;
    for (const AFBackupItemPtr &item : m_backupItems)
        if (item->type() >= AFBackupTypeContacts && item->type() <= AFBackupTypeDocuments)
            listed << item;
    return listed;
}

void AFBackupWindowController::collectionViewDidSelectItem(int index)
{
    const QList<AFBackupItemPtr> listed = listedItems();
    if (index < 0 || index >= listed.size())
        return;
    // The item is replaced before the load, which reads its type. The ticks are row numbers of the
    // previous kind, so they are cleared before the new rows are built; otherwise a tick on row 2
    // would carry over to row 2 of another kind.
    m_selectedBackupItem = listed.at(index);
    m_contentTitleLabel->setText(m_selectedBackupItem->title());
    m_selectedContentIndexes.clear();
    m_selectAllButton->setSelectAllState(AFBackupWindowRules::SelectAllState::Off);
    loadContentForSelectedType();
    m_typeCollectionView->setItems(listed, m_selectedBackupItem);
    m_typeCollectionView->selectItem(index);
}

// Loads nothing and clears no ticks, so a window that was closed comes back with the rows and
// ticks it had.
void AFBackupWindowController::showBackupWindow()
{
    m_backupWindow->show();
    m_backupWindow->raise();
    m_backupWindow->activateWindow();
    m_typeCollectionView->setItems(listedItems(), m_selectedBackupItem);
    m_typeCollectionView->selectItem(0);
}
