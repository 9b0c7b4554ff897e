// The backup page: construction, the type cards, the header and its tabs, and the two modes.
#include "backup/windows/AFBackupViewController.h"
#include "backup/windows/AFBackupContentRowCell.h"

#include "backup/AFBackupManager.h"
#include "backup/windows/AFBackupFlowView.h"
#include "backup/windows/AFBackupViewController_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>

// One definition serves the page's other source as well, which logs through the same lcBackupPage;
// defining the category there again would clash at link time.
Q_LOGGING_CATEGORY(lcBackupPage, "halvern.backup.page")

using namespace platform::ui;

namespace {

void activate(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

// Names and descriptions are Chinese and need fromUtf8. Icon names and colours go through
// fromLatin1, which would split any non-ASCII character into separate wrong ones, so keep those
// two plain ASCII.
QVariantMap typeEntry(const char *name, const char *desc, const char *icon, int type, const char *color)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("desc"), QString::fromUtf8(desc)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("type"), type},
            {QStringLiteral("color"), QString::fromLatin1(color)}};
}

QScrollArea *plainScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, controlBackgroundColor());
    scroll->setPalette(palette);
    // The viewport is a widget of its own and is what shows behind a grid that does not fill its
    // background, so it gets the palette as well.
    scroll->viewport()->setPalette(palette);
    return scroll;
}

} // namespace

// The order matters: the display rows are emptied before setupUI connects the table to its source,
// and setupBackupManager only fills the list of kinds. No card is built and nothing is fetched
// until viewDidLoad runs.
AFBackupViewController::AFBackupViewController(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("backupViewController"));
    initializeData();
    setupUI();
    setupBackupManager();
}

AFBackupViewController::~AFBackupViewController()
{
    // The table holds a plain pointer to m_tableSource, which the page owns, so it is detached
    // before anything is torn down. Deleting the container then takes its child views along; if
    // the container is already gone, the QPointer is null and the delete does nothing.
    if (m_contentTableView)
        m_contentTableView->setDataSource(nullptr);
    delete m_containerView;
}

void AFBackupViewController::initializeData()
{
    m_currentDisplayData.clear();
    m_selectedTypeIndex = 0;
}

void AFBackupViewController::setupUI()
{
    auto *container = new LayerView;
    container->setObjectName(QStringLiteral("backupView"));
    container->layer()->setBackgroundColor(controlBackgroundColor());
    // Stored before the two setup calls, because both create their widgets as children of
    // m_containerView.
    m_containerView = container;
    setupTypeListArea();
    setupContentDisplayArea();

    QWidget *types = m_typeScrollView;
    QWidget *content = m_contentContainer;
    QWidget *header = m_header;
    QWidget *table = m_contentTableView;
    // The type column keeps a fixed 500 and the content takes the rest, so a container 1200 wide
    // leaves 700 for it. Within the content the header takes the top 50 and the table all below.
    // The photo tabs are not placed here; updatePhotoTabConstraints does that when the album kind
    // is chosen.
    activate({
        leadingAnchor(types).constraintEqualTo(leadingAnchor(container)),
        topAnchor(types).constraintEqualTo(topAnchor(container)),
        bottomAnchor(types).constraintEqualTo(bottomAnchor(container)),
        widthAnchor(types).constraintEqualToConstant(500),
        leadingAnchor(content).constraintEqualTo(trailingAnchor(types)),
        topAnchor(content).constraintEqualTo(topAnchor(container)),
        trailingAnchor(content).constraintEqualTo(trailingAnchor(container)),
        bottomAnchor(content).constraintEqualTo(bottomAnchor(container)),
        topAnchor(header).constraintEqualTo(topAnchor(content)),
        leadingAnchor(header).constraintEqualTo(leadingAnchor(content)),
        trailingAnchor(header).constraintEqualTo(trailingAnchor(content)),
        heightAnchor(header).constraintEqualToConstant(50),
        leadingAnchor(m_headerTitle).constraintEqualTo(leadingAnchor(header), 20),
        centerYAnchor(m_headerTitle).constraintEqualTo(centerYAnchor(header)),
        trailingAnchor(m_exportButton).constraintEqualTo(trailingAnchor(header), -20),
        centerYAnchor(m_exportButton).constraintEqualTo(centerYAnchor(header)),
        topAnchor(table).constraintEqualTo(bottomAnchor(header)),
        leadingAnchor(table).constraintEqualTo(leadingAnchor(content)),
        trailingAnchor(table).constraintEqualTo(trailingAnchor(content)),
        bottomAnchor(table).constraintEqualTo(bottomAnchor(content)),
    });
}

void AFBackupViewController::setupTypeListArea()
{
    QScrollArea *scroll = plainScrollArea(m_containerView);
    scroll->setObjectName(QStringLiteral("typeScrollView"));
    auto *grid = new AFBackupFlowView({QSizeF(220, 120), 20, 16, 16});
    grid->setObjectName(QStringLiteral("typeCollectionView"));
    grid->didSelectItem = [this](int index) { handleCardClick(index); };
    scroll->setWidget(grid);
    // QScrollArea::setWidget switches autoFillBackground on for the widget it takes, so switching
    // it off has to come after that call.
    grid->setAutoFillBackground(false);
    m_typeScrollView = scroll;
    m_typeCollectionView = grid;
}

void AFBackupViewController::setupContentDisplayArea()
{
    auto *content = new LayerView(m_containerView);
    content->setObjectName(QStringLiteral("contentContainer"));
    m_contentContainer = content;

    auto *header = new LayerView(content);
    header->setObjectName(QStringLiteral("header"));
    header->layer()->setBackgroundColor(controlBackgroundColor());
    m_header = header;

    auto *title = new QLabel(QStringLiteral("通讯录"), header);
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(16, QFont::DemiBold));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, labelColor());
    title->setPalette(palette);
    m_headerTitle = title;

    auto *tabs = new QTabBar(header);
    tabs->setObjectName(QStringLiteral("photoTabSegment"));
    tabs->setDrawBase(false);
    tabs->setExpanding(true);
    tabs->setDocumentMode(true);
    for (const QString &label : {QStringLiteral("照片"), QStringLiteral("分类"), QStringLiteral("共享")})
        tabs->addTab(label);
    tabs->setCurrentIndex(0);
    tabs->hide();
    // tabBarClicked also fires for the tab that is already current, so clicking it again reloads
    // its rows, while changing the current tab from code loads nothing. The index is -1 when the
    // click hits no tab.
    connect(tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            photoTabChanged(index);
    });
    m_photoTabSegment = tabs;

    auto *exportButton = new QPushButton(QStringLiteral("导出"), header);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, [this] { exportContacts(); });
    m_exportButton = exportButton;

    TableView *table = AFBackupContentRowCell::makeTable(content, 300);
    table->setFrameShape(QFrame::NoFrame);
    m_tableSource = std::make_unique<TableSource>(*this);
    table->setDataSource(m_tableSource.get());
    // Only contact rows may be selected: a selection that takes in any other row keeps only its
    // contact rows.
    connect(table, &TableView::selectionDidChange, this, [this] {
        // Narrowing the selection may bring the signal back here, but then each selected row
        // passes shouldSelectRow, the two sizes match and the loop ends. With rows 0, 1 and 2
        // selected and only 0 and 1 being contacts, the selection is set to 0 and 1.
        const QList<qint64> rows = m_contentTableView->selectedRows();
        QList<qint64> allowed;
        for (qint64 row : rows)
            if (shouldSelectRow(row))
                allowed << row;
        if (allowed.size() != rows.size())
            m_contentTableView->selectRows(allowed, false);
    });
    m_contentTableView = table;
}

void AFBackupViewController::setupBackupManager()
{
    m_backupManager = AFBackupManager::sharedManager();
    // A card's index is its position in this list, while "type" is the code handleTypeSelection
    // switches on, and the two differ: 网址 is at index 3 with type 4, 微信文件 at index 4 with type 3.
    // Cards can be reordered here as long as each keeps its type.
    m_backupItems = {
        typeEntry("通讯录", "云端同步，永不遗失", "person.2", 0, "#5DD5C4"),
        typeEntry("相册", "记录人生，留住回忆", "photo", 1, "#6CB4F5"),
        typeEntry("短信", "重要信息，安心无忧", "message", 2, "#FFA85C"),
        typeEntry("网址", "珍藏网址，触手可及", "star", 4, "#FFD666"),
        typeEntry("微信文件", "云端备份，解放内存", "message.circle", 3, "#78D5B8"),
        typeEntry("本地文件夹", "智慧备份，随存随取", "folder", 5, "#FFD666"),
    };
}

// Selection is drawn into a card when it is built, so moving the highlight means rebuilding all
// cards. m_selectedTypeIndex must hold the new choice before this is called.
void AFBackupViewController::reloadTypeGrid()
{
    QList<QWidget *> cards;
    for (qsizetype i = 0; i < m_backupItems.size(); ++i)
        cards << createBackupTypeCardView(m_backupItems.at(i).toMap(), i == m_selectedTypeIndex);
    m_typeCollectionView->setItemViews(cards);
}

// Cards are built first so that there is an item 0 to select. Should selectItem report back
// through handleCardClick, that call returns early because index 0 is already the selected one,
// and the contacts are loaded just once, by the explicit call.
void AFBackupViewController::viewDidLoad()
{
    reloadTypeGrid();
    if (!m_backupItems.isEmpty()) {
        m_typeCollectionView->selectItem(0);
        handleTypeSelection(0);
    }
}

// Running the selected kind's handler again starts a new fetch for contacts and photos, so a reply
// still on its way from before the refresh is dropped.
void AFBackupViewController::refreshData()
{
    reloadTypeGrid();
    if (m_selectedTypeIndex >= 0 && m_selectedTypeIndex < m_backupItems.size()) {
        m_typeCollectionView->selectItem(int(m_selectedTypeIndex));
        handleTypeSelection(m_selectedTypeIndex);
    } else {
        showPlaceholderForType(QStringLiteral("请选择左侧的备份类型"));
    }
}

void AFBackupViewController::handleTypeSelection(qint64 index)
{
    // The unsigned comparison covers both ends at once: -1 becomes a huge number and fails just
    // like an index past the end.
    if (quint64(index) >= quint64(m_backupItems.size()))
        return;
    const QVariantMap entry = m_backupItems.at(index).toMap();
    const QVariant type = entry.value(QStringLiteral("type"));
    const QString name = entry.value(QStringLiteral("name")).toString();
    qCInfo(lcBackupPage).noquote() << QStringLiteral("处理选择: index=%1, name=%2, type=%3").arg(index).arg(name, type.toString());
    m_headerTitle->setText(name);
    // Indexed by the type code, not by the card index: card 3 has type 4 and so reads
    // placeholders[4], the 网址 line. The first two slots only keep the positions aligned, since
    // types 0 and 1 never read them.
    const QString placeholders[] = {QString(), QString(), QStringLiteral("短信备份功能即将推出"),
                                    QStringLiteral("微信文件备份功能即将推出"), QStringLiteral("网址收藏功能即将推出"),
                                    QStringLiteral("本地文件夹备份功能即将推出")};
    switch (const qint64 kind = type.toLongLong()) {
    case 0:
        m_photoTabSegment->hide();
        m_exportButton->show();
        switchToTableViewMode();
        fetchContactsFromServer();
        break;
    case 1:
        m_photoTabSegment->show();
        m_exportButton->hide();
        // The tabs are placed before the load. The choice between table and cards is left to
        // loadPhotoDataForCurrentTab, because the albums use the card grid and the other tabs the
        // table.
        updatePhotoTabConstraints();
        loadPhotoDataForCurrentTab();
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        m_photoTabSegment->hide();
        m_exportButton->hide();
        switchToTableViewMode();
        showPlaceholderForType(placeholders[kind]);
        break;
    default: m_photoTabSegment->hide(); break;
    }
}

// Clicking the selected card does nothing, so it does not fetch again; refreshData is the way to
// reload the same kind. The new index is stored before the grid is rebuilt, which reads it for the
// highlight.
void AFBackupViewController::handleCardClick(qint64 index)
{
    qCInfo(lcBackupPage).noquote() << QStringLiteral("卡片被点击: index=%1").arg(index);
    if (index == m_selectedTypeIndex)
        return;
    m_selectedTypeIndex = index;
    handleTypeSelection(index);
    reloadTypeGrid();
}

// Unlike handleCardClick this has no check for an unchanged index, so selecting the same kind
// again reloads it.
void AFBackupViewController::collectionViewDidSelectItem(qint64 index)
{
    qCInfo(lcBackupPage).noquote() << QStringLiteral("选中了索引: %1").arg(index);
    m_selectedTypeIndex = index;
    handleTypeSelection(index);
    reloadTypeGrid();
}

void AFBackupViewController::updatePhotoTabConstraints()
{
    // Centred in the header, 300 wide; earlier placements give way.
    for (const LayoutConstraintPtr &c : constraintsAffecting(m_photoTabSegment))
        if (c->identifier() == QLatin1String("photoTabs"))
            c->setActive(false);
    std::vector<LayoutConstraintPtr> placed{
        centerXAnchor(m_photoTabSegment).constraintEqualTo(centerXAnchor(m_header)),
        centerYAnchor(m_photoTabSegment).constraintEqualTo(centerYAnchor(m_header)),
        widthAnchor(m_photoTabSegment).constraintEqualToConstant(300),
    };
    // The identifier is how the next call finds these three constraints and switches them off;
    // without it each visit to the album kind would add another set. Constraints on the tabs with
    // other identifiers are left alone.
    for (const LayoutConstraintPtr &c : placed)
        c->setIdentifier(QStringLiteral("photoTabs"));
    LayoutConstraint::activateConstraints(placed);
    layoutSubtreeIfNeeded(m_header);
}

void AFBackupViewController::photoTabChanged(int segment)
{
    m_currentPhotoTab = segment;
    qCInfo(lcBackupPage).noquote() << QStringLiteral("相册Tab切换到: %1").arg(segment);
    loadPhotoDataForCurrentTab();
}

// The remembered tab survives a visit to another kind, so coming back to 相册 loads the tab last
// shown.
void AFBackupViewController::loadPhotoDataForCurrentTab()
{
    switch (m_currentPhotoTab) {
    case 0:
        switchToTableViewMode();
        fetchPhotosList();
        break;
    case 1:
        switchToTableViewMode();
        fetchPhotoCategories();
        break;
    case 2:
        switchToTableViewMode();
        fetchPhotoShared();
        break;
    // The tab bar has only indexes 0 to 2, so the albums are reached by setting tab 3 from code.
    // fetchPhotoAlbums switches to the card mode itself.
    case 3: fetchPhotoAlbums(); break;
    default: switchToTableViewMode(); break;
    }
}

void AFBackupViewController::switchToCardViewMode()
{
    if (m_isCardViewMode)
        return;
    m_isCardViewMode = true;
    m_contentTableView->hide();
    // The grid is built on first use and kept afterwards; later switches only show and hide it.
    if (!m_cardScrollView)
        setupCardCollectionView();
    m_cardScrollView->show();
}

void AFBackupViewController::switchToTableViewMode()
{
    if (!m_isCardViewMode)
        return;
    m_isCardViewMode = false;
    if (m_cardScrollView)
        m_cardScrollView->hide();
    m_contentTableView->show();
}

// Needs m_header and m_contentContainer, since the grid is anchored to both. It occupies the same
// area as the table, so the mode switches must keep one of the two hidden.
void AFBackupViewController::setupCardCollectionView()
{
    QScrollArea *scroll = plainScrollArea(m_contentContainer);
    scroll->setObjectName(QStringLiteral("cardScrollView"));
    auto *grid = new AFBackupFlowView({QSizeF(240, 180), 20, 16, 16});
    grid->setObjectName(QStringLiteral("cardCollectionView"));
    scroll->setWidget(grid);
    grid->setAutoFillBackground(false);
    m_cardScrollView = scroll;
    m_cardCollectionView = grid;
    // Exactly the list's place below the header.
    activate({
        topAnchor(scroll).constraintEqualTo(bottomAnchor(m_header)),
        leadingAnchor(scroll).constraintEqualTo(leadingAnchor(m_contentContainer)),
        trailingAnchor(scroll).constraintEqualTo(trailingAnchor(m_contentContainer)),
        bottomAnchor(scroll).constraintEqualTo(bottomAnchor(m_contentContainer)),
    });
    // Laid out at once, so the new grid has its place before switchToCardViewMode shows it.
    layoutSubtreeIfNeeded(m_contentContainer);
}

// Cards are drawn only when the rows are albums and the card mode is on; any other combination
// reloads the table, even if it is hidden. Callers therefore switch the mode before they set rows.
void AFBackupViewController::reloadCurrentView(bool albums)
{
    if (albums && m_isCardViewMode && m_cardCollectionView) {
        QList<QWidget *> cards;
        for (const QVariant &row : m_currentDisplayData)
            cards << createPhotoCardView(row.toMap());
        m_cardCollectionView->setItemViews(cards);
        return;
    }
    m_contentTableView->reloadData();
}

void AFBackupViewController::setRows(const QVariantList &rows, bool albums)
{
    // Stored before the reload, because the card loop builds its cards from m_currentDisplayData.
    m_currentDisplayData = rows;
    reloadCurrentView(albums);
}

void AFBackupViewController::showPlaceholderForType(const QString &message)
{
    ++m_fetchGeneration; // a reply still out belongs to an earlier choice
    setRows({AFBackupPageRows::placeholderRow(message)});
}

// Contact rows are recognised by having no "type" key, so giving them one would make them
// unselectable. A placeholder row has no "type" either, which is why its own flag is tested
// separately. An index outside the current rows is refused.
bool AFBackupViewController::shouldSelectRow(qint64 row) const
{
    if (row < 0 || row >= m_currentDisplayData.size())
        return false;
    const QVariantMap data = m_currentDisplayData.at(row).toMap();
    return !data.value(QStringLiteral("placeholder")).toBool() && !data.contains(QStringLiteral("type"));
}
