// The watch detail page: its views and their layout, the two tabs and the detail sheet, the file
// list and the small setters. The requests that fill it (detail, related files, title search,
// cover) are in _loading.cpp.
#include "media/windows/AFWatchDetailViewController.h"
#include "media/windows/AFWatchDetailViewController_p.h"

#include "media/windows/AFMediaTabBar.h"
#include "media/windows/AFWatchDetailRules.h"
#include "media/windows/AFWatchFileOpener.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

Q_LOGGING_CATEGORY(lcWatchDetail, "halvern.media.watch.detail")

namespace {

namespace rules = AFWatchDetailRules;

constexpr int kCoverWidth = 200;
constexpr int kCoverHeight = 280;
constexpr int kListHeight = 400;
// The width of both segments together; layoutContent gives each of them half.
constexpr int kTabsWidth = 200;
constexpr int kSheetWidth = 400;
constexpr int kNameLeastWidth = 150; // the file name column at its narrowest

using watchdetail_detail::compact;

// Only the text colour is changed in the palette. The parent may be null, as for the table's
// cells, and then whoever receives the label has to take it over. Position and size are left to
// the caller.
QLabel *makeLabel(QWidget *parent, const char *name, const QFont &font, const QColor &color, bool selectable)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    return label;
}

// The page draws on its own near-black background whatever the application's appearance, so its
// texts and controls take the dark appearance's colours.
QColor pageLabelColor()
{
    // Alpha 217 of 255 is about 85 % white; the secondary colour's 140 is about 55 %.
    return QColor(255, 255, 255, 217);
}
QColor pageSecondaryLabelColor()
{
    return QColor(255, 255, 255, 140);
}

// Takes the palette by value and returns the changed copy, so roles not named here keep what they
// had. It is set on the root view, and Qt hands it down to child widgets that set no colours of
// their own.
QPalette darkPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, platform::ui::colorWithWhite(0.05));
    palette.setColor(QPalette::WindowText, pageLabelColor());
    palette.setColor(QPalette::Text, pageLabelColor());
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(36, 36, 36));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, pageLabelColor());
    palette.setColor(QPalette::Mid, QColor(70, 70, 70));
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Dark, QColor(20, 20, 20));
    return palette;
}

// Changes one role on a copy and sets the copy back, since a widget's palette cannot be edited in
// place. The other roles go on following the parent's palette.
void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

// Only stores the opening record. The widgets are made and the first request is started in
// loadView, so the setters that touch labels must not be called before that.
AFWatchDetailViewController::AFWatchDetailViewController(const QVariantMap &detailInfo, QObject *parent)
    : AFPageViewController(QStringLiteral("watchDetailPage"), parent), m_detailInfo(detailInfo)
{
}

AFWatchDetailViewController::~AFWatchDetailViewController() = default;

// ---- interface ----------------------------------------------------------------------------------

void AFWatchDetailViewController::loadView(QWidget *view)
{
    // A starting size only. The resize filter is installed further down, so this call does not
    // start a layout while the widgets are still missing.
    view->resize(1200, 800);
    platform::ui::Layer::of(view)->setBackgroundColor(platform::ui::colorWithWhite(0.05));
    view->setPalette(darkPalette(view->palette()));

    m_backButton = new QPushButton(QStringLiteral("< 返回"), view);
    m_backButton->setObjectName(QStringLiteral("watchDetailBackButton"));
    m_backButton->setFlat(true);
    m_backButton->setFont(platform::ui::systemFont(14));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 4px; }"));
    setColor(m_backButton, QPalette::ButtonText, platform::ui::systemBlueColor());
    // Gives the button its real size now, because layoutContent derives the top of the scroll area
    // from the button's lower edge.
    m_backButton->adjustSize();
    m_backButton->move(20, 20);
    connect(m_backButton, &QPushButton::clicked, this, [this] { backButtonClicked(); });

    m_scrollView = new QScrollArea(view);
    m_scrollView->setObjectName(QStringLiteral("watchDetailScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layoutContent sets the content's width and height itself; with automatic resizing the scroll
    // area would override them.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollView->viewport()->setAutoFillBackground(false);

    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("watchDetailContent"));
    m_contentView->setAutoFillBackground(false);
    // The three setup calls only create widgets. All of them must have run before layoutContent,
    // which uses the labels, the segments, the table and the spinner without checking for null.
    setupHeaderSection(m_contentView);
    setupTabBar(m_contentView);
    setupFilesTableView(m_contentView);
    m_scrollView->setWidget(m_contentView);
    // Has to come after setWidget, which turns autoFillBackground on for the widget it takes over.
    // The call made before it would not be enough.
    m_contentView->setAutoFillBackground(false); // the page's own background shows through

    // Both are watched because the viewport can change its width on its own: when the vertical
    // scroll bar appears, the root view keeps its size but the content has less room.
    view->installEventFilter(this);
    m_scrollView->viewport()->installEventFilter(this);
    // The resize at the top came before the filter, so the first layout has to be asked for.
    layoutContent();

    // Comes last because the texts reach the page through setters that use the labels and run the
    // layout again.
    loadDetailData();
}

// Creates the header's widgets without placing them; their geometry depends on the width and the
// texts and is worked out in layoutContent.
void AFWatchDetailViewController::setupHeaderSection(QWidget *content)
{
    m_coverImageView = new platform::ui::ImageView(content);
    m_coverImageView->setObjectName(QStringLiteral("watchDetailCover"));
    m_coverImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    auto *coverLayer = platform::ui::Layer::of(m_coverImageView);
    coverLayer->setCornerRadius(12);
    // Without the mask a picture would be drawn over the rounded corners.
    coverLayer->setMasksToBounds(true);
    coverLayer->setBorderWidth(1);
    coverLayer->setBorderColor(platform::ui::colorWithWhite(0.2));
    // Shown until another image is set, so the cover area is not empty while the page loads.
    m_coverImageView->setImage(platform::ui::imageNamed(QStringLiteral("default_video_cover")));

    m_titleLabel = makeLabel(content, "watchDetailTitle", platform::ui::boldSystemFont(24), pageLabelColor(), true);
    // With word wrap on, heightForWidth in layoutContent grows with the number of lines, which the
    // height of the title is taken from.
    m_titleLabel->setWordWrap(true);
    m_metaInfoLabel = makeLabel(content, "watchDetailMeta", platform::ui::systemFont(12), pageSecondaryLabelColor(), false);
    m_descriptionLabel =
        makeLabel(content, "watchDetailDescription", platform::ui::systemFont(14), pageSecondaryLabelColor(), true);
    m_descriptionLabel->setWordWrap(true);

    m_playAllButton = new QPushButton(QStringLiteral("播放全部"), content);
    m_playAllButton->setObjectName(QStringLiteral("watchDetailPlayAllButton"));
    m_playAllButton->setFont(platform::ui::systemFont(14, QFont::Medium));
    connect(m_playAllButton, &QPushButton::clicked, this, [this] { playAllClicked(); });
}

void AFWatchDetailViewController::setupTabBar(QWidget *content)
{
    // Two segments of one control: the selected one filled in the accent colour.
    auto *group = new QButtonGroup(content);
    // Checking one segment unchecks the other, so tabSegmentChanged needs to set only the new one.
    group->setExclusive(true);
    const QStringList titles{QStringLiteral("关联文件"), QStringLiteral("关联详情")};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto *segment = new QPushButton(titles[i], content);
        segment->setObjectName(QStringLiteral("watchDetailTab%1").arg(i));
        segment->setCheckable(true);
        segment->setChecked(i == 0);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setFont(platform::ui::systemFont(13));
        // The first argument finishes "border-radius:" with 0px and then rounds two corners: the
        // left ones for the first segment, the right ones for the second. Side by side the two
        // look like one control.
        segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(255,255,255,60); background: rgba(255,255,255,20);"
                                              " color: rgba(255,255,255,217); padding: 3px; border-radius: %1 }"
                                              "QPushButton:checked { background: %2; color: white; }")
                                   .arg(i == 0 ? QStringLiteral("0px; border-top-left-radius: 5px; border-bottom-left-radius: 5px")
                                               : QStringLiteral("0px; border-top-right-radius: 5px; border-bottom-right-radius: 5px"),
                                        platform::ui::systemBlueColor().name()));
        // The id is the segment's index and so the tab number that tabSegmentChanged receives: 0
        // for the files, 1 for the details.
        group->addButton(segment, int(i));
        m_tabButtons << segment;
    }
    // idClicked comes from clicks and not from setChecked, so tabSegmentChanged can check a button
    // without being called again.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { tabSegmentChanged(id); });
}

void AFWatchDetailViewController::setupFilesTableView(QWidget *content)
{
    m_filesTableView = new platform::ui::TableView(content);
    m_filesTableView->setObjectName(QStringLiteral("watchDetailFilesTable"));
    m_filesTableView->setFrameShape(QFrame::StyledPanel);
    m_filesTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filesTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_filesTableView->setHorizontalGridColor(QColor(255, 255, 255, 26));
    // The widths add up to 750. With the name column at its least width of 150 the table still
    // needs 500.
    m_filesTableView->setColumns({{QStringLiteral("index"), QStringLiteral("#"), 50},
                                  // Narrower tables (the main window at its usual size) take
                                  // the width from the name, so that "操作" stays in sight.
                                  {QStringLiteral("name"), QStringLiteral("文件名"), 400, false, kNameLeastWidth},
                                  {QStringLiteral("size"), QStringLiteral("大小"), 100},
                                  {QStringLiteral("duration"), QStringLiteral("时长"), 100},
                                  {QStringLiteral("action"), QStringLiteral("操作"), 100, true}});
    // The table holds no entries of its own: it asks this object for the number of rows and for
    // each cell, which are answered from m_videoFiles.
    m_filesTableView->setDataSource(this);
    // Selecting a row plays it at once. The signal also comes when a selection is cleared, so an
    // empty one has to be ignored.
    connect(m_filesTableView, &platform::ui::TableView::selectionDidChange, this, [this] {
        const QList<qint64> rows = m_filesTableView->selectedRows();
        if (!rows.isEmpty())
            playVideoAtIndex(rows.first());
    });

    // A child of the content and not of the table, so it scrolls with the page; layoutContent
    // centres it over the list.
    m_loadingIndicator = new platform::ui::ProgressIndicator(content);
    m_loadingIndicator->setObjectName(QStringLiteral("watchDetailSpinner"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();
}

bool AFWatchDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // isViewLoaded is tested before m_scrollView is used, since that pointer is set only in
    // loadView. The layout is a side effect: the event still goes to the base class, whose answer
    // is returned.
    if (event->type() == QEvent::Resize && isViewLoaded() && (watched == view() || watched == m_scrollView->viewport()))
        layoutContent();
    return AFPageViewController::eventFilter(watched, event);
}

void AFWatchDetailViewController::layoutContent()
{
    QWidget *root = view();
    // QRect::bottom is the last row inside the rectangle, hence the + 1. A button 24 high at y 20
    // has its bottom at 43, so the scroll area starts at 54, which leaves a gap of 10.
    const int scrollTop = m_backButton->geometry().bottom() + 1 + 10;
    m_scrollView->setGeometry(0, scrollTop, root->width(), std::max(0, root->height() - scrollTop));
    // Read after the scroll area has its new geometry, and from the viewport, so that a visible
    // vertical scroll bar is already taken off.
    const int width = m_scrollView->viewport()->width();

    m_coverImageView->setGeometry(40, 20, kCoverWidth, kCoverHeight);
    // The text column starts at 270. With a viewport 1000 wide it gets 1000 - 40 - 270 = 690; in a
    // very narrow window it shrinks to 0 and does not go negative.
    const int textLeft = 40 + kCoverWidth + 30;
    const int textWidth = std::max(0, width - 40 - textLeft);
    const int titleLine = QFontMetrics(m_titleLabel->font()).lineSpacing();
    // The title takes as many lines as it needs, up to two. The max in the next line keeps one
    // line for an empty title, so the texts below do not jump when it is filled.
    const int titleHeight = std::min(m_titleLabel->heightForWidth(textWidth), 2 * titleLine);
    m_titleLabel->setGeometry(textLeft, 20, textWidth, std::max(titleHeight, titleLine));
    int y = m_titleLabel->geometry().bottom() + 1 + 10;
    const int metaHeight = QFontMetrics(m_metaInfoLabel->font()).height();
    m_metaInfoLabel->setGeometry(textLeft, y, textWidth, metaHeight);
    y += metaHeight + 20;
    // The description gets its full wrapped height and at least one line, so the button below
    // keeps its place while the text is empty.
    const int descriptionHeight = std::max(m_descriptionLabel->heightForWidth(textWidth), QFontMetrics(m_descriptionLabel->font()).height());
    m_descriptionLabel->setGeometry(textLeft, y, textWidth, descriptionHeight);
    y += descriptionHeight + 20;
    m_playAllButton->setGeometry(textLeft, y, 120, m_playAllButton->sizeHint().height());
    const int headerBottom = std::max(20 + kCoverHeight, m_playAllButton->geometry().bottom() + 1);

    const int tabsTop = 20 + kCoverHeight + 30;
    const int segmentHeight = m_tabButtons.first()->sizeHint().height();
    // The segments stand edge to edge at x 40 and 140, each 100 wide.
    for (qsizetype i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setGeometry(40 + int(i) * kTabsWidth / 2, tabsTop, kTabsWidth / 2, segmentHeight);
    const int tabsBottom = tabsTop + segmentHeight;

    const int listTop = tabsBottom + 20;
    m_filesTableView->setGeometry(40, listTop, std::max(0, width - 80), kListHeight);
    const int contentHeight = std::max(listTop + kListHeight + 40, headerBottom + 20);
    const QSize spinner = m_loadingIndicator->sizeHint();
    const QRect list = m_filesTableView->geometry();
    // Centred on the list's rectangle, so this has to follow the table's setGeometry.
    m_loadingIndicator->setGeometry(list.center().x() - spinner.width() / 2, list.center().y() - spinner.height() / 2, spinner.width(),
                                    spinner.height());
    // The sheet's scroll area exists only after the details tab was first opened. It runs from 10
    // below the tabs to 20 above the end of the content: with tabsBottom 354 and contentHeight 814
    // it starts at 364 and is 430 high.
    if (m_detailScrollView)
        m_detailScrollView->setGeometry(20, tabsBottom + 10, std::max(0, width - 40), std::max(0, contentHeight - 20 - tabsBottom - 10));
    // A new height can show or hide the vertical scroll bar. The viewport then resizes, and the
    // event filter runs the layout again with the new width.
    m_contentView->resize(width, contentHeight);
}

// ---- tabs and the detail sheet ------------------------------------------------------------------

void AFWatchDetailViewController::tabSegmentChanged(qint64 tab)
{
    m_selectedTab = tab;
    // A clicked segment is already checked; this keeps the buttons in step when the tab is changed
    // from code. A number without a segment leaves the buttons alone.
    if (tab >= 0 && tab < m_tabButtons.size())
        m_tabButtons[tab]->setChecked(true);
    qCInfo(lcWatchDetail).noquote()
        << QStringLiteral("📑 [我看详情] Tab切换到: %1 (%2)").arg(tab == 0 ? QStringLiteral("关联文件") : QStringLiteral("关联详情")).arg(tab);
    // Any number other than 0 shows the details.
    if (tab == 0)
        showRelatedFiles();
    else
        showRelatedDetails();
}

void AFWatchDetailViewController::showRelatedFiles()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📁 [我看详情] 显示关联文件");
    m_filesTableView->show();
    if (m_detailScrollView)
        m_detailScrollView->hide();
    // A filled list is shown as it is. An empty one is requested again each time the tab is
    // chosen, whether an earlier request brought nothing or has not been answered yet.
    if (m_videoFiles.isEmpty())
        loadRelatedFiles();
}

void AFWatchDetailViewController::showRelatedDetails()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📋 [我看详情] 显示关联详情");
    m_filesTableView->hide();
    // Made on first use, so a page whose details tab is never opened does without it. It must
    // exist before loadDetailedInfo, which uses the pointer unchecked.
    if (!m_detailScrollView)
        createDetailScrollView();
    m_detailScrollView->show();
    // The scroll area covers the region of the table and the spinner, which are its siblings, so
    // it is brought to the front.
    m_detailScrollView->raise();
    loadDetailedInfo();
}

void AFWatchDetailViewController::createDetailScrollView()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🛠️ [我看详情] 创建详情滚动视图");
    // As a child of the content it scrolls with the page and is deleted with it.
    m_detailScrollView = new QScrollArea(m_contentView);
    m_detailScrollView->setObjectName(QStringLiteral("watchDetailSheetScrollView"));
    m_detailScrollView->setFrameShape(QFrame::StyledPanel);
    m_detailScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detailScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_detailScrollView->setWidgetResizable(false);
    // layoutContent skips this widget while the pointer is null, so it has no geometry until the
    // layout runs once more.
    layoutContent();
}

void AFWatchDetailViewController::loadDetailedInfo()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 加载关联详情信息");
    QWidget *sheet = m_detailScrollView->widget();
    // Rows already there mean the sheet has been built, and it is shown unchanged. Later data
    // reaches it only if the sheet widget is replaced, as showDetailInfoUI does.
    if (sheet && !sheet->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty()) {
        qCInfo(lcWatchDetail).noquote() << QStringLiteral("📄 [我看详情] 详情UI已存在，直接显示");
        return;
    }
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🛠️ [我看详情] 创建详情UI内容");
    showSpinner(true);
    showDetailInfoUI();
    showSpinner(false);
}

void AFWatchDetailViewController::showDetailInfoUI()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📄 [我看详情] 显示详情信息UI");
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 详情数据: %1").arg(compact(m_detailData.value_or(QVariantMap())));
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔍 [我看详情] 视频文件数量: %1").arg(m_videoFiles.size());
    // Has no parent while it is being filled; setWidget below takes ownership and deletes the
    // sheet that was there before.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("watchDetailSheet"));
    platform::ui::Layer::of(sheet)->setBackgroundColor(QColor(30, 30, 30)); // the control background of the dark appearance
    // Which rows appear and where is decided in the rules. Without a detail record there is only
    // the title row, with the placeholder title.
    const rules::Sheet rows = rules::detailSheet(m_detailData, m_videoFiles.size());
    // Keyed by the row labels that detailSheet writes. A label missing here is logged as the file
    // count, so a new or renamed row needs an entry in this table.
    static const QHash<QString, QString> logLines{{QStringLiteral("标题"), QStringLiteral("📄 [我看详情] 添加标题: %1")},
                                                  {QStringLiteral("文件大小"), QStringLiteral("📄 [我看详情] 添加文件大小: %1")},
                                                  {QStringLiteral("时长"), QStringLiteral("📄 [我看详情] 添加时长: %1")},
                                                  {QStringLiteral("更新时间"), QStringLiteral("📄 [我看详情] 添加更新时间: %1")}};
    for (const rules::SheetRow &row : rows.rows) {
        QLabel *label = createDetailLabel(row.label, row.value, sheet);
        label->setGeometry(20, row.y, 400, 30);
        if (logLines.contains(row.label))
            qCInfo(lcWatchDetail).noquote() << logLines.value(row.label).arg(row.value);
        else
            qCInfo(lcWatchDetail).noquote() << QStringLiteral("📄 [我看详情] 添加视频信息: %1个文件").arg(m_videoFiles.size());
    }
    // Set before setWidget: the scroll area does not resize its widget, so the sheet has to bring
    // its own size. The height is at least 300, which five rows do not exceed: they end at 220 and
    // would need 240.
    sheet->setGeometry(0, 0, kSheetWidth, rows.height());
    qCInfo(lcWatchDetail).noquote()
        << QStringLiteral("📄 [我看详情] 详情UI创建完成，内容高度: %1，条目数: %2").arg(double(rows.nextPosition), 0, 'f', 1).arg(rows.rows.size());
    m_detailScrollView->setWidget(sheet);
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("📄 [我看详情] 内容视图子视图数量: %1").arg(rows.rows.size());
}

QLabel *AFWatchDetailViewController::createDetailLabel(const QString &label, const QString &value, QWidget *parent)
{
    QLabel *field = makeLabel(parent, "watchDetailSheetRow", platform::ui::systemFont(14), pageLabelColor(), true);
    field->setText(QStringLiteral("%1: %2").arg(label, value));
    return field;
}

// ---- file list ----------------------------------------------------------------------------------

void AFWatchDetailViewController::reloadFiles()
{
    // Has to follow every change of m_videoFiles, because the table learns of new entries only by
    // asking its data source again.
    m_filesTableView->reloadData();
}

qint64 AFWatchDetailViewController::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_videoFiles.size();
}

QWidget *AFWatchDetailViewController::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    // The table may ask for a row that the list no longer has; it then gets no cell.
    if (row < 0 || row >= m_videoFiles.size())
        return nullptr;
    const QVariantMap entry = m_videoFiles.at(row).toMap();
    if (column == QLatin1String("action")) {
        // The play button keeps this callback for as long as the cell lives. The QPointer becomes
        // null when the page is destroyed, so a late click does nothing.
        QPointer<AFWatchDetailViewController> self(this);
        return AFMediaTabBar::makePlayButtonCell(QStringLiteral("watchDetailPlayButton"), row, [self, row] {
            if (self)
                self->playVideoAtIndex(row);
        });
    }
    QString text;
    Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft;
    if (column == QLatin1String("index")) {
        // Rows count from 0, the shown numbers from 1.
        text = QString::number(row + 1);
        alignment = Qt::AlignCenter;
    } else if (column == QLatin1String("name")) {
        text = rules::entryName(entry);
    } else if (column == QLatin1String("size")) {
        text = rules::formatFileSize(rules::entrySize(entry));
    } else if (column == QLatin1String("duration")) {
        text = rules::durationCellText(entry);
    }
    // The list keeps the standard light table look: its cells use the standard label colour.
    QLabel *label = makeLabel(nullptr, "watchDetailCell", platform::ui::systemFont(13), platform::ui::labelColor(), false);
    label->setText(text);
    label->setAlignment(alignment);
    label->setContentsMargins(4, 0, 4, 0);
    // Lets clicks pass through the label to the table below, so that a click on the text selects
    // the row and thereby plays it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void AFWatchDetailViewController::playVideoAtIndex(qint64 index)
{
    // The play button remembers the row number from when its cell was made, and the list may have
    // become shorter since.
    if (index < 0 || index >= m_videoFiles.size())
        return;
    const QVariantMap entry = m_videoFiles.at(index).toMap();
    const AFFileNodePtr node = rules::fileNodeForEntry(entry);
    // An entry without a pick code is listed like the others but gives no node, so it is only
    // logged and nothing opens.
    if (!node) {
        qCWarning(lcWatchDetail).noquote() << QStringLiteral("❌ 缺少pickCode，无法播放");
        return;
    }
    AFWatchFileOpener::openFile(node);
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🎬 播放视频: %1").arg(node->fileName());
}

void AFWatchDetailViewController::backButtonClicked()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("🔙 [我看详情] 点击返回按钮");
    // The page does not close itself. It posts the notification with itself as the sender, and
    // taking the page away is up to the observer.
    platform::NotificationCenter::defaultCenter().post(WatchDetailBackNotification, this);
}

void AFWatchDetailViewController::playAllClicked()
{
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("▶️ [我看详情] 点击播放全部");
    if (m_videoFiles.isEmpty())
        return;
    qCInfo(lcWatchDetail).noquote() << QStringLiteral("播放文件: %1").arg(rules::entryName(m_videoFiles.first().toMap()));
    // The player takes one video at a time: "all" starts with the first that can be played.
    for (qint64 row = 0; row < m_videoFiles.size(); ++row) {
        // The node serves only as a test here; playVideoAtIndex builds its own. If row 0 has no
        // pick code and row 1 has one, row 1 plays, and if no row has one nothing opens.
        if (rules::fileNodeForEntry(m_videoFiles.at(row).toMap())) {
            playVideoAtIndex(row);
            return;
        }
    }
}

// ---- small setters ------------------------------------------------------------------------------

void AFWatchDetailViewController::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
    // The title can take one line or two, and everything beside the cover stands below it, so a
    // new text needs a new layout.
    layoutContent();
}

void AFWatchDetailViewController::setMetaLine(const QString &text)
{
    // Needs no layout: the meta line's height comes from its font alone and stays at one line
    // whatever the text.
    m_metaInfoLabel->setText(text);
}

void AFWatchDetailViewController::setDescription(const QString &text)
{
    m_descriptionLabel->setText(text);
    // The height follows the wrapped text, and the play button stands below it.
    layoutContent();
}

void AFWatchDetailViewController::showSpinner(bool shown)
{
    AFMediaTabBar::showSpinner(m_loadingIndicator, shown);
}
