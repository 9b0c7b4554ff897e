// The file detail panel's frame: building it, opening and closing it with its slide, the item it
// shows, the placeholder and the "展开" button of the path bar.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveHover_p.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFDriveRowRecord.h"
#include "browser/BrowserState.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFDetailViews_p.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFContextMenuCollectionView.h"
#include "ui/AFFlippedView.h"
#include "ui/AFIconManager.h"

#include <QEasingCurve>
#include <QBoxLayout>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcDetailPanel, "halvern.fileactions.detailpanel")

constexpr int kPanelWidth = 275;
constexpr int kHeaderHeight = 50;
constexpr int kAnimationMs = 300;
constexpr auto kExpandButtonDelay = std::chrono::milliseconds(500);

// Ease in, ease out: the cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QLabel *staticLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The list's selected row: the one the selection reached last (its current row while selected),
// else the last selected one; -1 without a selection.
qint64 listSelectedRow(platform::ui::TableView *table)
{
    if (!table)
        return -1;
    const QList<qint64> rows = table->selectedRows();
    if (rows.isEmpty())
        return -1;
    const qint64 current = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    return rows.contains(current) ? current : rows.last();
}

// A view's place in the browser area's column less a trailing inset, so that the list and the grid
// end where the panel begins (no file lies under it) while the path bar above keeps the whole width.
class TrailingInsetItem : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;
    void setInset(int inset) { m_inset = inset; }
    void setGeometry(const QRect &rect) override { QWidgetItem::setGeometry(rect.adjusted(0, 0, -m_inset, 0)); }

private:
    int m_inset = 0;
};

void setTrailingInset(QWidget *area, QWidget *view, int inset)
{
    auto *column = area ? qobject_cast<QBoxLayout *>(area->layout()) : nullptr;
    const int index = column && view ? column->indexOf(view) : -1;
    if (index < 0)
        return;
    auto *item = dynamic_cast<TrailingInsetItem *>(column->itemAt(index));
    if (!item) {
        const int stretch = column->stretch(index);
        delete column->takeAt(index);
        item = new TrailingInsetItem(view);
        column->insertItem(index, item);
        column->setStretch(index, stretch);
    }
    item->setInset(inset);
    column->invalidate();
    column->activate();
}

} // namespace

AFDetailPanelState &AFDriveFileActions::detailPanelState()
{
    if (!m_detailPanel)
        m_detailPanel = std::make_shared<AFDetailPanelState>();
    return *m_detailPanel;
}

void AFDriveFileActions::toggleDetailPanel(QObject *)
{
    if (m_page.browserState().isDetailPanelExpanded)
        collapseDetailPanel();
    else
        expandDetailPanel();
}

void AFDriveFileActions::createDetailPanel()
{
    using namespace platform::ui;
    AFDetailPanelState &d = detailPanelState();
    auto *panel = new QWidget(m_page.views().fileBrowserArea);
    panel->setObjectName(QStringLiteral("fileDetailPanel"));
    panel->hide();
    Layer *layer = Layer::of(panel);
    layer->setBackgroundColor(controlBackgroundColor());
    layer->setBorderWidth(0.5);
    layer->setBorderColor(separatorColor());
    // The browser hides its hover bar when the pointer enters the panel.
    addWindowTrackingArea(&m_page, panel, {}, TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveInKeyWindow | TrackingArea::InVisibleRect,
                          {{QStringLiteral("hideFloatingMenu"), true}, {QStringLiteral("detailPanel"), true}});

    auto *header = new QWidget(panel);
    header->setObjectName(QStringLiteral("detailPanelHeader"));
    Layer::of(header)->setBackgroundColor(windowBackgroundColor());
    QLabel *title = staticLabel(QStringLiteral("文件详情"), systemFont(14, QFont::Medium), labelColor(), header);
    title->setObjectName(QStringLiteral("detailPanelTitle"));
    auto *collapse = new QPushButton(QStringLiteral("收起"), header);
    collapse->setObjectName(QStringLiteral("detailCollapseButton"));
    collapse->setFont(systemFont(11));
    Layer::of(collapse)->setBackgroundColor(controlBackgroundColor());
    Layer::of(collapse)->setCornerRadius(3);
    connect(collapse, &QPushButton::clicked, this, [this] { toggleDetailPanel(); });
    auto *separator = new QFrame(header);
    separator->setObjectName(QStringLiteral("detailPanelSeparator"));
    Layer::of(separator)->setBackgroundColor(separatorColor());

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("scrollView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new AFFlippedView;
    content->setObjectName(QStringLiteral("contentArea"));
    Layer::of(content)->setBackgroundColor(controlBackgroundColor());
    scroll->setWidget(content);

    LayoutConstraint::activateConstraints({
        topAnchor(header).constraintEqualTo(topAnchor(panel)),
        leadingAnchor(header).constraintEqualTo(leadingAnchor(panel)),
        trailingAnchor(header).constraintEqualTo(trailingAnchor(panel)),
        heightAnchor(header).constraintEqualToConstant(kHeaderHeight),
        leadingAnchor(title).constraintEqualTo(leadingAnchor(header), 16),
        centerYAnchor(title).constraintEqualTo(centerYAnchor(header)),
        trailingAnchor(collapse).constraintEqualTo(trailingAnchor(header), -12),
        centerYAnchor(collapse).constraintEqualTo(centerYAnchor(header)),
        leadingAnchor(separator).constraintEqualTo(leadingAnchor(header)),
        trailingAnchor(separator).constraintEqualTo(trailingAnchor(header)),
        bottomAnchor(separator).constraintEqualTo(bottomAnchor(header)),
        heightAnchor(separator).constraintEqualToConstant(1),
        topAnchor(scroll).constraintEqualTo(bottomAnchor(header)),
        leadingAnchor(scroll).constraintEqualTo(leadingAnchor(panel)),
        trailingAnchor(scroll).constraintEqualTo(trailingAnchor(panel)),
        bottomAnchor(scroll).constraintEqualTo(bottomAnchor(panel)),
    });

    d.fileDetailPanel = panel;
    d.contentArea = content;
    d.detailCollapseButton = collapse;
    // A new panel (made while opening) shows the selection of the view in use.
    refreshDetailPanelForViewMode();
}

void AFDriveFileActions::expandDetailPanel()
{
    using namespace platform::ui;
    BrowserState &b = m_page.browserState();
    if (b.isDetailPanelExpanded)
        return;
    QWidget *area = m_page.views().fileBrowserArea;
    if (!area)
        return;
    b.isDetailPanelExpanded = true;
    AFDetailPanelState &d = detailPanelState();
    // A panel still sliding out goes now; the new one takes over from where it was.
    stopDetailPanelSlide();
    delete d.closingPanel.data();
    createDetailPanel();
    QWidget *panel = d.fileDetailPanel;
    QWidget *breadcrumb = m_page.drivePageState().breadcrumbArea;
    d.panelTrailing = trailingAnchor(panel).constraintEqualTo(trailingAnchor(area), kPanelWidth * (1 - d.openness));
    LayoutConstraint::activateConstraints({
        breadcrumb ? topAnchor(panel).constraintEqualTo(bottomAnchor(breadcrumb)) : topAnchor(panel).constraintEqualTo(topAnchor(area)),
        bottomAnchor(panel).constraintEqualTo(bottomAnchor(area)),
        widthAnchor(panel).constraintEqualToConstant(kPanelWidth),
        d.panelTrailing,
    });
    panel->show();
    panel->raise();
    if (d.detailExpandButton)
        d.detailExpandButton->hide();
    qCInfo(lcDetailPanel).noquote() << QStringLiteral("[详情面板] 展开");
    animateDetailPanel(true);
}

void AFDriveFileActions::collapseDetailPanel()
{
    BrowserState &b = m_page.browserState();
    if (!b.isDetailPanelExpanded)
        return;
    b.isDetailPanelExpanded = false;
    AFDetailPanelState &d = detailPanelState();
    d.currentDetailFileNode.reset();
    ++d.contentGeneration;
    stopDetailPanelSlide();
    delete d.closingPanel.data();
    d.closingPanel = d.fileDetailPanel;
    d.fileDetailPanel = nullptr;
    d.contentArea = nullptr;
    qCInfo(lcDetailPanel).noquote() << QStringLiteral("[详情面板] 收起");
    animateDetailPanel(false);
}

// Slides the list's trailing edge and the panel together from where they are to open or closed.
// The end of a closing removes the panel that this closing slid out, and no other. A slide that
// stops before its end (stopped from outside, or its window not on screen) still leaves the panel
// and the list where the slide goes; only a slide replaced by the next one leaves them to it.
// While the window is not on screen the panel takes its place at once.
void AFDriveFileActions::animateDetailPanel(bool opening)
{
    AFDetailPanelState &d = detailPanelState();
    QPointer<AFDriveFileActions> weakSelf(this);
    const auto apply = [weakSelf](double openness) {
        if (!weakSelf)
            return;
        AFDetailPanelState &state = weakSelf->detailPanelState();
        state.openness = openness;
        const int inset = int(std::lround(kPanelWidth * openness));
        QWidget *area = weakSelf->m_page.views().fileBrowserArea;
        setTrailingInset(area, weakSelf->m_page.browserState().fileTableView, inset);
        setTrailingInset(area, weakSelf->m_page.drivePageState().collectionScrollView, inset);
        // The paging bar too: its page field and 跳转 at its end stay beside the panel.
        setTrailingInset(area, weakSelf->m_page.browserState().paginationView, inset);
        if (state.panelTrailing)
            state.panelTrailing->setConstant(kPanelWidth * (1 - openness)); // lays the panel out again
    };
    QPointer<QWidget> sliding = opening ? QPointer<QWidget>() : d.closingPanel;
    const auto finish = [weakSelf, apply, opening, sliding] {
        if (!weakSelf)
            return;
        apply(opening ? 1.0 : 0.0);
        if (opening)
            return;
        AFDetailPanelState &state = weakSelf->detailPanelState();
        if (sliding && state.closingPanel == sliding) {
            delete sliding.data();
            state.closingPanel = nullptr;
            state.panelTrailing.reset();
        }
        if (state.detailExpandButton && !weakSelf->m_page.browserState().isDetailPanelExpanded)
            state.detailExpandButton->show();
    };
    QWidget *area = m_page.views().fileBrowserArea;
    if (!area || !area->window()->isVisible()) {
        finish();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(easeInEaseOut());
    animation->setStartValue(d.openness);
    animation->setEndValue(opening ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [apply](const QVariant &value) { apply(value.toDouble()); });
    // Stopped covers both the natural end and a stop on the way.
    connect(animation, &QAbstractAnimation::stateChanged, this, [finish](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped)
            finish();
    });
    d.animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The slide running, if any, stops where it is: the next slide takes over from there.
void AFDriveFileActions::stopDetailPanelSlide()
{
    AFDetailPanelState &d = detailPanelState();
    if (!d.animation)
        return;
    d.animation->disconnect(this);
    d.animation->stop();
}

void AFDriveFileActions::updateDetailPanelContent()
{
    AFDetailPanelState &d = detailPanelState();
    if (!d.fileDetailPanel || !d.contentArea)
        return;
    const qint64 row = listSelectedRow(m_page.browserState().fileTableView);
    const QVariantList rows = m_page.fileDataArray();
    if (row < 0 || row >= rows.size()) {
        showDetailPlaceholder(d.contentArea);
        return;
    }
    showDetailNode(AFDriveRowRecord::fileNode(rows.at(row)));
}

void AFDriveFileActions::updateDetailPanelContentForCollectionView()
{
    AFDetailPanelState &d = detailPanelState();
    if (!d.fileDetailPanel || !d.contentArea)
        return;
    const QList<qint64> selected = m_page.collectionSelection();
    if (selected.isEmpty()) {
        showDetailPlaceholder(d.contentArea);
        return;
    }
    // With several items selected the panel shows one of them.
    const qint64 item = selected.last();
    const QVariantList rows = m_page.fileDataArray();
    showDetailNode(item >= 0 && item < rows.size() ? AFDriveRowRecord::fileNode(rows.at(item)) : AFFileNodePtr());
}

void AFDriveFileActions::refreshDetailPanelForViewMode()
{
    if (!m_page.browserState().isDetailPanelExpanded)
        return;
    if (m_page.browserState().currentViewMode == 0)
        updateDetailPanelContent();
    else
        updateDetailPanelContentForCollectionView();
}

// Empties the content area and shows `node` (a row without a node leaves the area empty).
void AFDriveFileActions::showDetailNode(const AFFileNodePtr &node)
{
    AFDetailPanelState &d = detailPanelState();
    clearDetailContent();
    if (!node)
        return;
    if (node->isDirectory())
        showFolderDetails(node, d.contentArea);
    else
        showFileDetails(node, d.contentArea);
}

void AFDriveFileActions::clearDetailContent()
{
    AFDetailPanelState &d = detailPanelState();
    ++d.contentGeneration;
    d.currentDetailFileNode.reset();
    if (!d.contentArea)
        return;
    // Dropped later: a click on a row may be what asked for the refill.
    for (QObject *child : d.contentArea->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    d.contentArea->setMinimumHeight(0);
}

void AFDriveFileActions::showDetailPlaceholder(QWidget *contentArea)
{
    using namespace platform::ui;
    if (!contentArea)
        return;
    if (contentArea == detailPanelState().contentArea)
        clearDetailContent();
    auto *container = new QWidget(contentArea);
    container->setObjectName(QStringLiteral("detailPlaceholder"));
    auto *image = new ImageView(container);
    image->setObjectName(QStringLiteral("detailPlaceholderImage"));
    image->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    Image icon = AFIconManager::sharedManager().loadSVGIconForFileType(QStringLiteral("folder_empty_checkedfile"));
    if (icon.isNull())
        icon = AFIconManager::sharedManager().loadSVGIconForFileType(QStringLiteral("folder"));
    if (icon.isNull())
        icon = systemSymbolImage(QStringLiteral("folder"));
    icon.setTemplate(true);
    icon.setSize(QSizeF(80, 80));
    image->setImage(icon.pixmapTinted(secondaryLabelColor(), QSizeF(80, 80)));
    Layer::of(image)->setOpacity(0.5);
    QLabel *label = staticLabel(QStringLiteral("选中文件/文件夹，查看详情"), systemFont(13), secondaryLabelColor(), container);
    label->setObjectName(QStringLiteral("detailPlaceholderLabel"));
    label->setAlignment(Qt::AlignCenter);
    const int width = std::max(label->sizeHint().width(), 80);
    const int height = 80 + 15 + label->sizeHint().height();
    container->resize(width, height);
    image->setGeometry((width - 80) / 2, 0, 80, 80);
    label->setGeometry(0, 95, width, label->sizeHint().height());
    // Centred across the content area, its middle 20 above the area's middle.
    const auto place = [contentArea, container] {
        container->move((contentArea->width() - container->width()) / 2,
                        std::max(0, contentArea->height() / 2 - 20 - container->height() / 2));
    };
    new AFDetailResizeHook(contentArea, place);
    place();
    container->show();
}

AFFileNodePtr AFDriveFileActions::getCurrentDetailFileNode()
{
    AFDetailPanelState &d = detailPanelState();
    if (d.currentDetailFileNode)
        return d.currentDetailFileNode;
    const QVariantList rows = m_page.fileDataArray();
    const qint64 row = selectedRowOfViewInUse();
    return row >= 0 && row < rows.size() ? AFDriveRowRecord::fileNode(rows.at(row)) : AFFileNodePtr();
}

qint64 AFDriveFileActions::selectedRowOfViewInUse()
{
    if (m_page.browserState().currentViewMode == 0)
        return listSelectedRow(m_page.browserState().fileTableView);
    const QList<qint64> selected = m_page.collectionSelection();
    return selected.isEmpty() ? -1 : selected.last();
}

void AFDriveFileActions::setupDetailExpandButton()
{
    QPointer<AFDriveFileActions> weakSelf(this);
    platform::DispatchQueue::main()->after(kExpandButtonDelay, [weakSelf] {
        if (!weakSelf || !weakSelf->m_page.views().fileBrowserArea)
            return;
        using namespace platform::ui;
        AFDetailPanelState &d = weakSelf->detailPanelState();
        QWidget *area = weakSelf->m_page.views().fileBrowserArea;
        QWidget *strip = weakSelf->m_page.drivePageState().breadcrumbArea;
        if (d.detailExpandButton || !strip || strip->parentWidget() != area)
            return;
        // Over the path bar, as a view of the browser area: the bar's own views and constraints
        // (and the crumbs' fitting) stay as they are.
        auto *button = new QPushButton(QStringLiteral("展开"), area);
        button->setObjectName(QStringLiteral("detailExpandButton"));
        button->setFont(systemFont(12));
        Layer *layer = Layer::of(button);
        layer->setBackgroundColor(controlBackgroundColor());
        layer->setCornerRadius(4);
        layer->setShadowColor(Qt::black);
        layer->setShadowOpacity(0.1);
        layer->setShadowOffset(QSizeF(0, 1));
        layer->setShadowRadius(2);
        connect(button, &QPushButton::clicked, weakSelf.data(), [weakSelf] {
            if (weakSelf)
                weakSelf->toggleDetailPanel();
        });
        // At the trailing end of the path bar, over the path's spare room.
        button->setFixedSize(48, 24);
        QPointer<QWidget> weakStrip(strip);
        const auto place = [weakStrip, button] {
            if (weakStrip)
                button->move(weakStrip->geometry().right() + 1 - 12 - button->width(),
                             weakStrip->y() + (weakStrip->height() - button->height()) / 2);
        };
        new AFDetailResizeHook(strip, place);
        new AFDetailResizeHook(area, place);
        place();
        d.detailExpandButton = button;
        button->setVisible(!weakSelf->m_page.browserState().isDetailPanelExpanded && !d.closingPanel);
        button->raise();
    });
}
