// Labels: the sidebar's label section, the label list (the service's or the built-in one), the
// label page that lists a label's files in the drive list, and the label chips of list rows.
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveHover_p.h"
#include "browser/AFDrivePageState.h"
#include "browser/AFLabelRecords.h"
#include "browser/BrowserState.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_view.h"
#include "platform/ui/tracking.h"
#include "ui/AFContextMenuCollectionView.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QEvent>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

// Builds the label section of the sidebar and lets the chosen label fill the drive list in place
// of a folder. Labels come from the service, or from the built-in list on failure or an empty
// reply; displayTagLabels turns them into buttons, picks the first one if none is chosen, and
// starts the file request after a short wait. A click takes the same path through
// loadFilesForTagId, whose replies are checked against a counter and the chosen ID before
// updateFileListWithTagFiles replaces the rows. The features state carries the labels, the chosen
// ID and the widgets between these steps, and setupTagsSection has to run before buttons can be
// shown.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

// Wait before the label scroll area is set back to its top, after the section is set up and after
// the buttons are rebuilt.
constexpr std::chrono::milliseconds kScrollResetDelay{100};
// Wait between building the buttons and asking for the chosen label's files; a click made in
// between is honoured because the ID is read when the wait ends.
constexpr std::chrono::milliseconds kFirstLoadDelay{200};

QColor markColor(double alpha)
{
    return platform::ui::colorWithAlpha(platform::ui::controlAccentColor(), alpha);
}

// Tells its owner when the watched view changes size.
class ResizeWatcher : public QObject {
public:
    // The watched widget is also passed as parent, so the watcher is deleted together with it and
    // needs no other owner.
    ResizeWatcher(QObject *parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_resized)
            m_resized();
        // Returning false lets the event go on to the watched widget; true would swallow its
        // resize.
        return false;
    }

private:
    std::function<void()> m_resized;
};

// Accepts null because no button may be marked yet, for example right after the buttons were
// rebuilt.
void setButtonBackground(QWidget *button, const QColor &color)
{
    if (button)
        platform::ui::Layer::of(button)->setBackgroundColor(color);
}

} // namespace

// Reads through null checks because browserState() is not const and would create the state; before
// that state exists the answer is an empty string.
QString AFDrivePage::selectedTagId() const
{
    return m_browse && m_browse->features ? m_browse->features->selectedTagId : QString();
}

// Builds the section once: it needs the sidebar's container, and a scroll area already stored in
// the state means the work is done. The label buttons come later, from displayTagLabels.
void AFDrivePage::setupTagsSection()
{
    using namespace platform::ui;
    AFDriveFeaturesState &f = driveFeatures();
    QWidget *container = m_browser.tagsContainer;
    if (!container || f.tagsScrollView)
        return;
    auto *title = new QLabel(QStringLiteral("标签"), container);
    title->setObjectName(QStringLiteral("tagsTitleLabel"));
    title->setFont(systemFont(14, QFont::Bold));
    title->setFixedHeight(16);
    auto *toggle = new QPushButton(container);
    toggle->setObjectName(QStringLiteral("toggleTagsButton"));
    toggle->setFlat(true);
    const Image chevron = systemSymbolImage(QStringLiteral("chevron.down"));
    if (!chevron.isNull())
        toggle->setIcon(QIcon(chevron.pixmap(QSizeF(16, 16))));
    // Both header buttons start hidden; showTagsArea and hideTagsArea switch them together with
    // the section.
    toggle->hide();
    auto *more = new QPushButton(QStringLiteral("更多"), container);
    more->setObjectName(QStringLiteral("moreTagsButton"));
    more->setFlat(true);
    more->setFont(systemFont(12));
    more->hide();
    auto *scroll = new QScrollArea(container);
    scroll->setObjectName(QStringLiteral("tagsScrollView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, while its height is fixed by
    // updateTagsContentViewHeight, and that difference is what makes the area scroll.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("tagsContentView"));
    scroll->setWidget(content);
    // Vertically the title takes 8 + 16 and the gap below it another 8, so the scroll area begins
    // 32 below the container's top and fills the rest.
    LayoutConstraint::activateConstraints({
        leadingAnchor(title).constraintEqualTo(leadingAnchor(container), 12),
        topAnchor(title).constraintEqualTo(topAnchor(container), 8),
        leadingAnchor(toggle).constraintEqualTo(trailingAnchor(title), 8),
        centerYAnchor(toggle).constraintEqualTo(centerYAnchor(title)),
        widthAnchor(toggle).constraintEqualToConstant(16),
        heightAnchor(toggle).constraintEqualToConstant(16),
        trailingAnchor(more).constraintEqualTo(trailingAnchor(container), -12),
        centerYAnchor(more).constraintEqualTo(centerYAnchor(title)),
        topAnchor(scroll).constraintEqualTo(bottomAnchor(title), 8),
        leadingAnchor(scroll).constraintEqualTo(leadingAnchor(container)),
        trailingAnchor(scroll).constraintEqualTo(trailingAnchor(container)),
        bottomAnchor(scroll).constraintEqualTo(bottomAnchor(container)),
    });
    // From here on the section counts as set up, since the guard at the top tests this pointer.
    f.tagsScrollView = scroll;
    f.tagsContentView = content;
    f.toggleTagsButton = toggle;
    f.moreTagsButton = more;
    QPointer<AFDrivePage> weakSelf(this);
    // The watcher belongs to the container, not to the page, so the callback checks that the page
    // is still there.
    container->installEventFilter(new ResizeWatcher(container, [weakSelf] {
        if (weakSelf)
            weakSelf->tagsContainerFrameDidChange();
    }));
    QPointer<QScrollArea> weakScroll(scroll);
    platform::DispatchQueue::main()->after(kScrollResetDelay, [weakScroll] {
        if (weakScroll)
            weakScroll->verticalScrollBar()->setValue(0);
    });
}

// The content height depends on the container's height, so a resize computes it again. Without
// labels there is nothing to measure, and the early exit avoids a log line for each resize.
void AFDrivePage::tagsContainerFrameDidChange()
{
    if (!driveFeatures().tagLabelsData.isEmpty())
        updateTagsContentViewHeight();
}

// Computes the content height from the number of labels, the container's height and whether the
// section is visible, then fixes it on the content widget. It reads tagLabelsData, so the labels
// must be stored before this is called.
void AFDrivePage::updateTagsContentViewHeight()
{
    AFDriveFeaturesState &f = driveFeatures();
    if (!f.tagsContentView) {
        qCWarning(lcBrowser).noquote() << QStringLiteral("[ERROR] tagsContentView 未初始化，无法更新高度");
        return;
    }
    if (f.tagLabelsData.isEmpty()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[标签区域] 没有标签数据，跳过高度更新");
        return;
    }
    // A missing container counts as height 0.
    const int containerHeight = m_browser.tagsContainer ? m_browser.tagsContainer->height() : 0;
    f.tagsContentHeight = AFLabelRecords::contentHeight(f.tagLabelsData.size(), containerHeight, m_browser.isTagsVisible);
    f.tagsContentView->setFixedHeight(f.tagsContentHeight);
}

// Asks the service for the label list. An error and an empty reply both end in the built-in
// labels, so the section is not left without buttons when the service has nothing to offer.
void AFDrivePage::loadTagLabelsData()
{
    AFDriveFeaturesState &f = driveFeatures();
    // Held until the reply comes, so that opening the section again meanwhile does not send a
    // second request; showTagsArea tests it.
    f.tagLabelsRequested = true;
    QPointer<AFDrivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->getLabelListWithKeyword(
        QString(), AFLabelRecords::kRequestLimit,
        [weakSelf](const std::optional<QVariantList> &labels, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            weakSelf->driveFeatures().tagLabelsRequested = false;
            if (error) {
                qCWarning(lcBrowser).noquote() << QStringLiteral("获取标签列表失败: %1").arg(error->localizedDescription);
                weakSelf->displayDefaultTagLabels();
                return;
            }
            if (!labels || labels->isEmpty()) {
                weakSelf->displayDefaultTagLabels();
                return;
            }
            // Stored before the display step, because the height and the breadcrumb's label name
            // are read from here and not from the list passed on.
            weakSelf->driveFeatures().tagLabelsData = *labels;
            const QVariantList list = *labels;
            platform::runOnMain([weakSelf, list] {
                if (weakSelf)
                    weakSelf->displayTagLabels(list);
            });
        });
}

// Stores the built-in labels first and displays them afterwards, the same order as for labels from
// the service.
void AFDrivePage::displayDefaultTagLabels()
{
    driveFeatures().tagLabelsData = AFLabelRecords::builtInLabels();
    QPointer<AFDrivePage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->displayTagLabels(weakSelf->driveFeatures().tagLabelsData);
    });
}

// Rebuilds the buttons from scratch and then makes sure a label is chosen and its files are
// requested. A choice made earlier survives the rebuild because it is kept as an ID, while the
// button pointer is renewed.
void AFDrivePage::displayTagLabels(const QVariantList &labels)
{
    using namespace platform::ui;
    AFDriveFeaturesState &f = driveFeatures();
    QWidget *content = f.tagsContentView;
    if (!content) {
        qCWarning(lcBrowser).noquote() << QStringLiteral("[ERROR] tagsContentView 未初始化，无法显示标签");
        return;
    }
    // Only direct children are deleted: the icon and text inside a button go with it, and listing
    // them too would delete them twice. The marked button is among those deleted, so its pointer
    // is reset next.
    qDeleteAll(content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    f.selectedTagButton = nullptr;
    QPointer<AFDrivePage> weakSelf(this);
    for (int i = 0; i < labels.size(); ++i) {
        const QVariantMap label = labels.at(i).toMap();
        const QString id = label.value(QStringLiteral("id")).toString();
        const QString name = label.value(QStringLiteral("name")).toString();
        auto *button = new QPushButton(content);
        button->setObjectName(QStringLiteral("tagButton_%1").arg(id));
        button->setFlat(true);
        button->setProperty("tag", i);
        // tagItemClicked reads the label from this property, so a button needs no further link to
        // its record.
        button->setProperty("labelID", id);
        button->setGeometry(QRect(AFLabelRecords::buttonOrigin(i), QSize(AFLabelRecords::kButtonWidth, AFLabelRecords::kButtonHeight)));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        Layer::of(button)->setCornerRadius(4);
        // With no label chosen, the empty ID must not match a label whose own ID is empty.
        const bool chosen = !f.selectedTagId.isEmpty() && id == f.selectedTagId;
        setButtonBackground(button, chosen ? markColor(0.15) : QColor(0, 0, 0, 0));
        if (chosen)
            f.selectedTagButton = button;
        auto *icon = new QLabel(button);
        icon->setObjectName(QStringLiteral("tagIcon"));
        // The 10×10 icon is centred vertically; in a button 24 high it would start at (24 - 10) /
        // 2 = 7.
        icon->setGeometry(4, (AFLabelRecords::kButtonHeight - 10) / 2, 10, 10);
        // Without this the icon would take the mouse events meant for the button beneath; the text
        // label needs the same.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QString symbol = AFLabelRecords::symbolForLabelName(name);
        // A label name with a symbol of its own shows that symbol in blue; the others get a
        // coloured dot, whose radius of 5 makes the 10×10 square round.
        if (!symbol.isEmpty()) {
            icon->setProperty("symbol", symbol);
            const Image image = systemSymbolImage(symbol);
            if (!image.isNull())
                icon->setPixmap(image.pixmapTinted(systemBlueColor(), QSizeF(10, 10)));
        } else {
            // The index is passed along with the record, so the colour can depend on the label's
            // position as well as its data.
            const QColor dot = AFLabelRecords::dotColor(label, i);
            icon->setProperty("dotColor", dot);
            icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(dot.name()));
        }
        auto *text = new QLabel(name, button);
        text->setObjectName(QStringLiteral("tagName"));
        text->setFont(systemFont(11));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Margin 4, icon 10 and gap 4 put the text at 18; with 4 kept free on the right, its width
        // is the button's width less 22.
        const int textX = 4 + 10 + 4;
        text->setGeometry(textX, 0, AFLabelRecords::kButtonWidth - textX - 4, AFLabelRecords::kButtonHeight);
        // Shortened only after the geometry is set, because the available width is read from the
        // label itself.
        text->setText(text->fontMetrics().elidedText(name, Qt::ElideRight, text->width()));
        // The button travels in the area's user data, so whoever handles the hover can tell which
        // label the mouse entered or left.
        addWindowTrackingArea(this, button, Rect(0, 0, AFLabelRecords::kButtonWidth, AFLabelRecords::kButtonHeight),
                              TrackingArea::MouseEnteredAndExited | TrackingArea::ActiveAlways | TrackingArea::InVisibleRect,
                              {{QStringLiteral("tagButton"), QVariant::fromValue<QObject *>(button)}});
        // The connection ends when either the button or the page is destroyed, so the captured
        // button is valid whenever this runs.
        connect(button, &QPushButton::clicked, this, [this, button] { tagItemClicked(button); });
        // Qt does not show a child added to a parent that is already visible, so each new button
        // is shown explicitly.
        button->show();
    }
    updateTagsContentViewHeight();
    // Covers the case where no height has been computed, as when the stored list is empty and the
    // update above returned early.
    if (!f.tagsContentHeight)
        content->setFixedHeight(AFLabelRecords::contentHeight(labels.size(), 0, false));
    QPointer<QWidget> scroll = f.tagsScrollView;
    platform::DispatchQueue::main()->after(kScrollResetDelay, [scroll] {
        if (auto *area = qobject_cast<QScrollArea *>(scroll.data()))
            area->verticalScrollBar()->setValue(0);
    });
    if (labels.isEmpty())
        return;
    // A label chosen before the rebuild keeps its choice, and its files are still requested again
    // below.
    if (!f.selectedTagId.isEmpty()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[标签] 保持选中标签并加载文件，标签ID: %1").arg(f.selectedTagId);
    } else {
        const QVariantMap first = labels.first().toMap();
        f.selectedTagId = first.value(QStringLiteral("id")).toString();
        // The old buttons are gone and children are listed in the order they were created, so the
        // first one found belongs to the first label.
        const QList<QPushButton *> buttons = content->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
        if (!buttons.isEmpty()) {
            f.selectedTagButton = buttons.first();
            setButtonBackground(buttons.first(), markColor(0.2));
        }
        qCInfo(lcBrowser).noquote() << QStringLiteral("[标签] 自动选中第一个标签: %1 (ID: %2)")
                                           .arg(first.value(QStringLiteral("name")).toString(), f.selectedTagId);
    }
    // Reads the chosen ID when the wait ends instead of capturing it now: if another label is
    // clicked within the 200 ms, that label is loaded.
    platform::DispatchQueue::main()->after(kFirstLoadDelay, [weakSelf] {
        if (weakSelf)
            weakSelf->loadFilesForTagId(weakSelf->driveFeatures().selectedTagId);
    });
}

// Moves the mark to the clicked button and loads its files. The label comes from the button's
// labelID property, and a click on the label already chosen does nothing, so it does not reload
// the list.
void AFDrivePage::tagItemClicked(QObject *sender)
{
    AFDriveFeaturesState &f = driveFeatures();
    auto *button = qobject_cast<QWidget *>(sender);
    const QString id = sender ? sender->property("labelID").toString() : QString();
    if (!button || id == f.selectedTagId)
        return;
    // The old mark is cleared while the pointer still names the old button; after the assignment
    // below it could no longer be reached.
    setButtonBackground(f.selectedTagButton, QColor(0, 0, 0, 0));
    setButtonBackground(button, markColor(0.15));
    f.selectedTagButton = button;
    f.selectedTagId = id;
    qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 选中标签 ID: %1").arg(id);
    loadFilesForTagId(id);
}

// Requests the label's files from offset 0 in one batch, up to the request limit. An empty ID is
// ignored, so callers may pass on a choice that was never made.
void AFDrivePage::loadFilesForTagId(const QString &labelID)
{
    if (labelID.isEmpty())
        return;
    AFDriveFeaturesState &f = driveFeatures();
    // Only the newest request's reply, for the label still chosen, reaches the list.
    const quint64 generation = ++f.tagFilesGeneration;
    QPointer<AFDrivePage> weakSelf(this);
    AFNetworkManager::sharedManager()->getFilesWithLabelID(
        labelID, 0, AFLabelRecords::kRequestLimit, [weakSelf, labelID, generation](const QVariant &result, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, labelID, generation, result, error] {
                if (!weakSelf)
                    return;
                AFDriveFeaturesState &state = weakSelf->driveFeatures();
                // If label A is request 4 and a click on B makes request 5, A's reply fails the
                // number test even when it comes last. The ID test covers a choice that changed
                // without a new request.
                if (state.tagFilesGeneration != generation || state.selectedTagId != labelID) {
                    qCInfo(lcBrowser).noquote() << QStringLiteral("[标签] 丢弃过期的标签文件回复，标签ID: %1").arg(labelID);
                    return;
                }
                QString message;
                // The reply is a map: a true state means data holds the rows, otherwise error may
                // hold the reason and a general text stands in when it is empty.
                const QVariantMap reply = result.toMap();
                if (error) {
                    message = error->localizedDescription;
                } else if (reply.value(QStringLiteral("state")).toBool()) {
                    const QVariantList rows = reply.value(QStringLiteral("data")).toList();
                    qCInfo(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 获取到 %1 个标签文件").arg(rows.size());
                    weakSelf->updateFileListWithTagFiles(rows);
                    return;
                } else {
                    message = reply.value(QStringLiteral("error")).toString();
                    if (message.isEmpty())
                        message = QStringLiteral("加载标签文件失败");
                }
                // A failure is only logged; the rows on screen and the chosen label stay as they
                // are.
                qCWarning(lcBrowser).noquote() << QStringLiteral("[AFDrivePage] 加载标签文件失败: %1").arg(message);
            });
        });
}

// Puts the label's files in the drive list as if they were one folder page: label rows become file
// nodes, then display records, then the list's rows. The paging totals are set to match before the
// paging bar is updated.
void AFDrivePage::updateFileListWithTagFiles(const QVariantList &rows)
{
    BrowserState &b = browserState();
    QVariantList built;
    for (const QVariant &row : rows)
        built << createDisplayDictFromFileNode(AFLabelRecords::fileNodeForLabelRow(row.toMap()));
    // A folder page still on its way no longer belongs on the page.
    b.navigation.invalidateLoads();
    // Tells the rest of the page that the rows belong to a label; loadDirectoryPage and
    // hideTagsArea clear it again.
    driveFeatures().showsLabelFiles = true;
    updateBreadcrumbForTag();
    // The label's files come in one list: the footer counts them, not the folder left behind.
    m_browser.totalFileCount = built.size();
    // The count above is taken before the rows are moved away below, when built may no longer hold
    // them.
    m_browser.totalPages = 1;
    m_browser.currentPage = 1;
    replaceDriveRows(std::move(built));
    updatePaginationView();
    QPointer<AFDrivePage> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        BrowserState &state = weakSelf->browserState();
        // The list may still be hidden when the reply arrives, for instance if the grid was in
        // use, so it is shown before a row is selected.
        if (state.fileTableView && state.fileTableView->isHidden()) {
            qCInfo(lcBrowser).noquote() << QStringLiteral("[标签文件] 设置表格视图为可见");
            state.fileTableView->show();
        }
        const QVariantList shown = weakSelf->fileDataArray();
        qCInfo(lcBrowser).noquote() << QStringLiteral("[标签文件] 刷新表格视图，当前有 %1 个文件").arg(shown.size());
        // With no files there is no first item to select, and the detail panel is left alone.
        if (shown.isEmpty())
            return;
        weakSelf->selectFirstItemOfViewInUse();
        weakSelf->actions().refreshDetailPanelForViewMode();
    });
}

void AFDrivePage::updateBreadcrumbForTag()
{
    AFDriveFeaturesState &f = driveFeatures();
    const AFFileNodePtr node =
        AFLabelRecords::labelPseudoNode(f.selectedTagId, AFLabelRecords::labelName(f.tagLabelsData, f.selectedTagId));
    browserState().currentPathNodes = {node};
    updateCloudPathDisplay({node});
}

void AFDrivePage::hideAllContentPagesExceptTags()
{
    m_context.leaveCloudDownloadPage();
}

// Opens the label page on top of the drive page. The other page and the folder's modes are left
// first, then the list replaces the grid, and showTagsArea comes last because it may start loading
// files.
void AFDrivePage::showFileTagsPageNew()
{
    qCInfo(lcBrowser).noquote() << QStringLiteral("[文件标签] 开始显示文件标签页面");
    hideAllContentPagesExceptTags();
    // The label page is the drive page's list: modes of the folder shown are left.
    if (isSearchMode())
        exitSearchMode();
    if (isFilterMode())
        exitFilterMode();
    showFileHomePage();
    BrowserState &b = browserState();
    // The label page always shows the list.
    if (b.fileTableView)
        b.fileTableView->show();
    // The grid's scroll view may not exist yet, so it is hidden only when present.
    if (QWidget *grid = drivePageState().collectionScrollView)
        grid->hide();
    // Set after the steps above because a folder load clears this flag.
    driveFeatures().showsLabelFiles = true;
    showTagsArea();
    qCInfo(lcBrowser).noquote() << QStringLiteral("[文件标签] 文件标签页面显示完成");
}

// Makes the section visible and loads the chosen label's files. It does nothing when the section
// is already visible. Without labels it makes sure they are requested and stops early, since
// displayTagLabels then chooses a label and loads its files itself.
void AFDrivePage::showTagsArea()
{
    AFDriveFeaturesState &f = driveFeatures();
    if (m_browser.isTagsVisible)
        return;
    qCInfo(lcBrowser).noquote() << QStringLiteral("[标签区域] 准备显示标签区域");
    if (f.tagLabelsData.isEmpty()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("[标签区域] 标签数据未加载，先加载标签数据");
        if (!f.tagLabelsRequested)
            loadTagLabelsData();
    }
    // Either pointer is null if the section was never set up, hence the test on each.
    for (QWidget *button : {f.toggleTagsButton.data(), f.moreTagsButton.data()})
        if (button)
            button->show();
    m_browser.isTagsVisible = true;
    if (m_browser.tagsContainer)
        m_browser.tagsContainer->show();
    if (f.tagLabelsData.isEmpty())
        return; // the labels choose and load once they arrive
    updateTagsContentViewHeight();
    // With labels at hand but none chosen yet, the first one is taken, the same rule
    // displayTagLabels follows.
    if (f.selectedTagId.isEmpty())
        f.selectedTagId = f.tagLabelsData.first().toMap().value(QStringLiteral("id")).toString();
    loadFilesForTagId(f.selectedTagId);
}

// Takes the page out of label mode and hides the section. It goes through m_browse directly, so
// leaving a page whose state was never created does not create it.
void AFDrivePage::hideTagsArea()
{
    if (m_browse && m_browse->features)
        m_browse->features->showsLabelFiles = false;
    // The container is hidden even when the flag already says so, since the widget may be showing
    // while the flag is still false.
    if (!m_browser.isTagsVisible) {
        if (m_browser.tagsContainer)
            m_browser.tagsContainer->hide();
        return;
    }
    if (m_browse && m_browse->features)
        for (QWidget *button : {m_browse->features->toggleTagsButton.data(), m_browse->features->moreTagsButton.data()})
            if (button)
                button->hide();
    m_browser.isTagsVisible = false;
    if (m_browser.tagsContainer)
        m_browser.tagsContainer->hide();
}

// Builds one chip, or returns null when the entry has no look to show. The chip has no parent yet,
// so the caller has to take it over; createLabelChipRow does so.
QWidget *AFDrivePage::createMiniLabelView(const QVariant &label)
{
    const std::optional<AFLabelRecords::ChipLook> look = AFLabelRecords::chipLook(label);
    if (!look)
        return nullptr;
    auto *chip = new QWidget;
    chip->setObjectName(QStringLiteral("labelChip"));
    auto *text = new QLabel(look->name, chip);
    text->setObjectName(QStringLiteral("labelChipText"));
    text->setFont(platform::ui::systemFont(10));
    // A look without a valid text colour falls back to the platform's label colour.
    const QColor textColor = look->text.isValid() ? look->text : platform::ui::labelColor();
    // The ARGB form keeps the colour's alpha, which a plain name() would drop.
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(textColor.name(QColor::HexArgb)));
    const QSize textSize = text->sizeHint();
    text->setGeometry(4, 4, textSize.width(), textSize.height());
    // The text gets a margin of 4 on each side: text of 30×12 makes a chip of 38×20.
    chip->setFixedSize(textSize.width() + 8, textSize.height() + 8);
    platform::ui::Layer *layer = platform::ui::Layer::of(chip);
    layer->setCornerRadius(2);
    layer->setBackgroundColor(look->background);
    if (look->border.isValid()) {
        layer->setBorderWidth(0.5);
        layer->setBorderColor(look->border);
    }
    chip->setProperty("chipBackground", look->background);
    chip->setProperty("chipText", textColor);
    return chip;
}

// Lays the chips side by side in a strip 16 high. An empty list gives null; otherwise the strip
// comes back without a parent and belongs to the caller.
QWidget *AFDrivePage::createLabelChipRow(const QVariantList &labels)
{
    if (labels.isEmpty())
        return nullptr;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("labelRow"));
    int x = 0;
    for (const QVariant &entry : AFLabelRecords::chipEntries(labels)) {
        QWidget *chip = createMiniLabelView(entry);
        // Entries without a look are skipped and leave no gap, because x moves on only after a
        // chip is placed.
        if (!chip)
            continue;
        chip->setParent(row);
        // Overrides the height the chip was built with, so the text has to be centred again: a
        // text 12 high moves to y = (16 - 12) / 2 = 2.
        chip->setFixedHeight(16);
        chip->findChild<QLabel *>()->move(4, (16 - chip->findChild<QLabel *>()->height()) / 2);
        chip->move(x, 0);
        x += chip->width() + 4;
    }
    // The last gap is taken off again: chips 38 and 50 wide bring x to 42 and then 96, so the row
    // is 92 wide. If no chip could be made, x is still 0 and the width is 50.
    row->setFixedSize(x > 0 ? x - 4 : 50, 16);
    return row;
}
