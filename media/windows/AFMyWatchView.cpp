/*
 * Shows a page of four sideways-scrolling strips of cards and fills each from its own request.
 * loadInitialData starts the requests, handleReply stores a strip's entries and has the section
 * rebuild its cards, and a click travels from the card through the section's handler to
 * selectItem, which plays a video or reports a collection to the delegate. The page's entry list
 * and the section's card list share one index, so handleReply replaces both together. Callbacks
 * that may outlive their widget hold a QPointer and do nothing once it is gone.
 */
#include "media/windows/AFMyWatchView.h"

#include "media/windows/AFMediaTabBar.h"
#include "media/windows/AFMyWatchSectionRules.h"
#include "media/windows/AFWatchFileOpener.h"
#include "media/windows/AFWatchVideoCardView.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFImageCacheManager.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcSectionedWatch, "halvern.media.watch.sectioned")

namespace rules = AFMyWatchSectionRules;

constexpr int kWatchCardWidth = 160;
constexpr int kWatchCardHeight = 240;
constexpr int kCardSpacing = 15;
// The card height plus 20 above it, where the strip's title sits.
constexpr int kStripHeight = 260;
constexpr int kStripGap = 40;

} // namespace

// ---- card ---------------------------------------------------------------------------------------

AFMyWatchCollectionItem::AFMyWatchCollectionItem(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myWatchItem"));
    setFixedSize(kWatchCardWidth, kWatchCardHeight);
    m_borderBox = new QWidget(this);
    m_borderBox->setObjectName(QStringLiteral("myWatchItemBorder"));
    // The border, cover and play mark let mouse events through, so a press on them reaches the
    // card itself.
    m_borderBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_borderBox)->setCornerRadius(8);
    platform::ui::Layer::of(m_borderBox)->setBorderWidth(2);
    // The border keeps its width of 2 and is merely transparent while unselected; setSelected
    // changes the colour alone.
    platform::ui::Layer::of(m_borderBox)->setBorderColor(Qt::transparent);
    m_borderBox->setGeometry(rect());

    m_coverImageView = new platform::ui::ImageView(this);
    m_coverImageView->setObjectName(QStringLiteral("myWatchItemCover"));
    m_coverImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    m_coverImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_coverImageView)->setCornerRadius(8);
    platform::ui::Layer::of(m_coverImageView)->setMasksToBounds(true);
    // Inset by 4 on each side, which leaves the 2 wide border visible around a cover of 152 × 180.
    m_coverImageView->setGeometry(4, 4, kWatchCardWidth - 8, 180);

    m_playIconView = new QWidget(this);
    m_playIconView->setObjectName(QStringLiteral("myWatchItemPlay"));
    m_playIconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(m_playIconView)->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.6));
    platform::ui::Layer::of(m_playIconView)->setCornerRadius(20);
    // Centres the 40 × 40 mark on the cover: x is 4 + (152 - 40) / 2 = 60 and y is 4 + (180 - 40)
    // / 2 = 74.
    m_playIconView->setGeometry(4 + (kWatchCardWidth - 8 - 40) / 2, 4 + (180 - 40) / 2, 40, 40);
    auto *icon = new platform::ui::ImageView(m_playIconView);
    icon->setImage(platform::ui::systemSymbolImage(QStringLiteral("play.fill")).pixmapTinted(Qt::white, QSizeF(20, 20)));
    icon->setGeometry(10, 10, 20, 20);
    m_playIconView->hide();

    m_titleLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("myWatchItemTitle"), platform::ui::systemFont(12, QFont::Medium), platform::ui::labelColor());
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setGeometry(8, 4 + 180 + 8, kWatchCardWidth - 16, 2 * QFontMetrics(m_titleLabel->font()).lineSpacing());
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_dateLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("myWatchItemDate"), platform::ui::systemFont(10), platform::ui::secondaryLabelColor());
    m_dateLabel->setGeometry(8, m_titleLabel->geometry().bottom() + 1 + 4, kWatchCardWidth - 16, QFontMetrics(m_dateLabel->font()).height());
}

void AFMyWatchCollectionItem::setEntry(const QVariantMap &entry)
{
    // A new number makes cover loads started for an earlier entry stale; their callbacks compare
    // it with the number they captured.
    ++m_configuration;
    const QString title = rules::titleText(entry);
    // Cut to the width of two lines laid end to end, 2 × 144 = 288, since elidedText measures the
    // text as a single line.
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(title, Qt::ElideRight, 2 * (kWatchCardWidth - 16)));
    // The title takes the lines it needs (two at most); the date follows 4 below it.
    const int line = QFontMetrics(m_titleLabel->font()).lineSpacing();
    // The lower bound keeps one line's room even for an empty title, so the date does not move up
    // against the cover.
    const int titleHeight = std::clamp(m_titleLabel->heightForWidth(kWatchCardWidth - 16), line, 2 * line);
    m_titleLabel->setGeometry(8, 4 + 180 + 8, kWatchCardWidth - 16, titleHeight);
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. With a title 15 high
    // that starts at 192, the date starts at 192 + 15 + 4 = 211.
    m_dateLabel->move(8, m_titleLabel->geometry().bottom() + 1 + 4);
    m_dateLabel->setText(rules::dateText(entry));
    m_playIconView->show();
    // Set before the cover is looked up, so an entry without an address, or one whose load yields
    // a null image, shows the placeholder and not the previous entry's cover.
    m_coverImageView->setImage(AFWatchVideoCardView::defaultThumbnail());
    const auto cover = rules::coverAddress(entry);
    if (!cover)
        return;
    const quint64 configuration = m_configuration;
    // reloadItems deletes cards while their covers may still be loading, so the callback must not
    // hold a bare pointer.
    QPointer<AFMyWatchCollectionItem> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(*cover, AFImageCacheImageTypeListThumbnail,
                                                           [self, configuration](const QImage &image, bool, const platform::OptionalError &) {
                                                               // A card given another entry meanwhile keeps what it shows.
                                                               if (self && self->m_configuration == configuration && !image.isNull())
                                                                   self->m_coverImageView->setImage(QPixmap::fromImage(image));
                                                           });
}

void AFMyWatchCollectionItem::setSelected(bool selected)
{
    m_selected = selected;
    platform::ui::Layer::of(m_borderBox)->setBorderColor(selected ? platform::ui::systemBlueColor() : QColor(Qt::transparent));
    platform::ui::Layer::of(this)->setScale(selected ? 1.05 : 1.0);
}

void AFMyWatchCollectionItem::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this card the receiver of the matching release; an ignored press
    // would go on to the parent widget.
    event->accept();
}

void AFMyWatchCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Letting go outside the card cancels the click. The handler is tested first because calling
    // an empty std::function throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
        clicked();
}

// ---- strip --------------------------------------------------------------------------------------

AFMyWatchSectionView::AFMyWatchSectionView(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myWatchSection"));
    setFixedHeight(kStripHeight);
    m_titleLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("myWatchSectionTitle"), platform::ui::systemFont(16, QFont::DemiBold), platform::ui::labelColor());
    m_titleLabel->setText(title);
    m_titleLabel->adjustSize();
    m_titleLabel->move(0, 0);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("myWatchSectionScroll"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The row keeps the width that reloadItems gives it, and the area scrolls when that is wider
    // than the strip.
    m_scrollView->setWidgetResizable(false);
    m_row = new QWidget;
    m_scrollView->setWidget(m_row);
    // Must follow setWidget, which turns the widget's background filling on; done earlier, it
    // would be undone and the row would cover the page's colour.
    m_row->setAutoFillBackground(false);
    m_scrollView->viewport()->setAutoFillBackground(false);

    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("myWatchSectionSpinner"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->resize(32, 32);
    m_loadingIndicator->hide();

    m_emptyLabel = AFMediaTabBar::makeLabel(this, QStringLiteral("myWatchSectionEmpty"), platform::ui::systemFont(14), platform::ui::secondaryLabelColor());
    m_emptyLabel->setText(QStringLiteral("暂无数据"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->hide();
}

void AFMyWatchSectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards take the bottom 240 of the strip. At a height of 260 they start at 20, and their
    // middle is 260 - 120 = 140, where the spinner and the empty label are centred.
    m_scrollView->setGeometry(0, height() - kWatchCardHeight, width(), kWatchCardHeight);
    const int middle = height() - kWatchCardHeight / 2;
    m_loadingIndicator->move((width() - 32) / 2, middle - 16);
    m_emptyLabel->setGeometry(0, middle - 15, width(), 30);
}

void AFMyWatchSectionView::showLoading(bool shown)
{
    // Ending the loading state stops the spinner but does not bring the cards back; a showEmpty
    // call has to follow to reveal either the cards or the label.
    AFMediaTabBar::showSpinner(m_loadingIndicator, shown);
    if (shown) {
        m_scrollView->hide();
        m_emptyLabel->hide();
    }
}

void AFMyWatchSectionView::showEmpty(bool shown)
{
    m_emptyLabel->setVisible(shown);
    // The cards and the label exclude each other, so this call also decides whether the row can be
    // seen.
    m_scrollView->setVisible(!shown);
}

void AFMyWatchSectionView::reloadItems(const QVariantList &entries, const std::function<void(qint64)> &clicked)
{
    // The old cards are deleted at once, and the list is cleared straight after so that items()
    // hands out no dangling pointers.
    qDeleteAll(m_items);
    m_items.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto *item = new AFMyWatchCollectionItem(m_row);
        item->setEntry(entries[i].toMap());
        item->move(int(i) * (kWatchCardWidth + kCardSpacing), 0);
        // The index is captured by value, so each card reports its own position in the list given
        // here.
        item->clicked = [clicked, i] { clicked(i); };
        // A child created under a parent that is already visible stays hidden until it is shown.
        item->show();
        m_items << item;
    }
    // The last card has no gap after it: 3 cards need 3 × 175 - 15 = 510. With no cards the sum is
    // -15, which the lower bound turns into 0.
    m_row->resize(std::max<int>(0, int(entries.size()) * (kWatchCardWidth + kCardSpacing) - kCardSpacing), kWatchCardHeight);
}

void AFMyWatchSectionView::viewAllClicked()
{
    if (viewAllHandler)
        viewAllHandler();
}

// ---- page ---------------------------------------------------------------------------------------

AFMyWatchView *AFMyWatchView::watchView(QWidget *parent)
{
    return new AFMyWatchView(parent);
}

AFMyWatchView::AFMyWatchView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myWatchView"));
    qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[AFMyWatchView] 开始设置UI界面");
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainScrollView = new QScrollArea(this);
    m_mainScrollView->setObjectName(QStringLiteral("myWatchScroll"));
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    m_mainScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the page's width, which in turn sets the width of each strip; sideways
    // scrolling is left to the strips.
    m_mainScrollView->setWidgetResizable(true);
    outer->addWidget(m_mainScrollView);
    auto *document = new QWidget;
    auto *margins = new QVBoxLayout(document);
    margins->setContentsMargins(20, 20, 20, 20);
    margins->setSpacing(kStripGap);
    for (qint64 i = 0; i < rules::kStripCount; ++i) {
        const QString title = rules::strip(i).title;
        auto *section = new AFMyWatchSectionView(title, document);
        section->setObjectName(QStringLiteral("myWatchSection%1").arg(i));
        section->viewAllHandler = [title] { qCInfo(lcSectionedWatch).noquote() << QStringLiteral("查看全部：%1").arg(title); };
        margins->addWidget(section);
        // The position in this array is the strip number used by the rules, the requests and the
        // per-strip state, so the creation order matters.
        m_sections[size_t(i)] = section;
    }
    // Takes up spare height, so the strips stay at the top of a tall page.
    margins->addStretch(1);
    m_mainScrollView->setWidget(document);
    document->setAutoFillBackground(false);
    m_mainScrollView->viewport()->setAutoFillBackground(false);
    m_contentView = document;
}

void AFMyWatchView::loadInitialData()
{
    qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[AFMyWatchView] 加载初始数据");
    // Resets every strip first; loadStrip then swaps the label for the spinner wherever it starts
    // a request.
    for (const auto &section : m_sections)
        section->showEmpty(true);
    for (qint64 i = 0; i < rules::kStripCount; ++i)
        loadStrip(i);
}

void AFMyWatchView::refreshAllData()
{
    qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[AFMyWatchView] 开始刷新所有数据");
    // With the lists empty, selectItem turns down any index until a reply has filled the strip
    // again.
    for (QVariantList &items : m_items)
        items.clear();
    loadInitialData();
}

void AFMyWatchView::loadStrip(qint64 strip)
{
    // One request per strip at a time; a second call while one is running is dropped, not queued.
    if (m_loading[size_t(strip)])
        return;
    // Set before sending, so that handleReply's reset comes last even if the answer were delivered
    // during the send.
    m_loading[size_t(strip)] = true;
    m_sections[size_t(strip)]->showLoading(true);
    QPointer<AFMyWatchView> self(this);
    // The strip number travels with the callback, so the four answers may arrive in any order.
    AFNetworkManager::sharedManager()->sendRequest(rules::addressForStrip(strip), QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, strip](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handleReply(strip, data, bool(error));
                                                   });
}

void AFMyWatchView::handleReply(qint64 strip, const std::optional<QByteArray> &data, bool failed)
{
    // Cleared ahead of the early returns below, so a strip can be loaded again after any outcome.
    m_loading[size_t(strip)] = false;
    AFMyWatchSectionView *section = m_sections[size_t(strip)];
    section->showLoading(false);
    // A failed request drops whatever body came with it and therefore reads as NetworkError.
    const rules::StripReply reply = rules::readStripReply(failed ? std::nullopt : data);
    switch (reply.outcome) {
    case rules::StripReply::Outcome::NetworkError:
        section->showEmpty(true);
        return;
    case rules::StripReply::Outcome::Unsuccessful:
        return; // blank: neither cards nor the empty label
    case rules::StripReply::Outcome::List:
        break;
    }
    if (strip == 0 && !reply.entries.isEmpty())
        qCInfo(lcSectionedWatch).noquote() << QStringLiteral("还未看过数据示例: %1")
                                                  .arg(QString::fromUtf8(QJsonDocument::fromVariant(reply.entries.first()).toJson(QJsonDocument::Compact)));
    m_items[size_t(strip)] = reply.entries;
    // The rebuilt cards start unselected. A leftover index would make selectItem ignore the first
    // click on the card at that position.
    m_selected[size_t(strip)] = -1;
    section->reloadItems(reply.entries, [self = QPointer<AFMyWatchView>(this), strip](qint64 index) {
        if (self)
            self->selectItem(strip, index);
    });
    // Needed for a filled list too: showLoading hid the cards, and this call shows them again.
    section->showEmpty(reply.entries.isEmpty());
}

void AFMyWatchView::selectItem(qint64 strip, qint64 index)
{
    const QVariantList &items = m_items[size_t(strip)];
    // The selected card stays selected: clicking it again sends nothing.
    if (index < 0 || index >= items.size() || m_selected[size_t(strip)] == index)
        return;
    const QList<AFMyWatchCollectionItem *> cards = m_sections[size_t(strip)]->items();
    // Clears the old mark before the index is overwritten, so one card per strip is marked at
    // most; other strips keep their own selection.
    if (m_selected[size_t(strip)] >= 0 && m_selected[size_t(strip)] < cards.size())
        cards[m_selected[size_t(strip)]]->setSelected(false);
    m_selected[size_t(strip)] = index;
    if (index < cards.size())
        cards[index]->setSelected(true);
    // A copy, so the entry stays valid even if the opener or the delegate causes the strip's list
    // to be replaced.
    const QVariantMap entry = items[index].toMap();
    qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[我看] 点击项目: %1").arg(rules::titleText(entry));
    if (const AFFileNodePtr video = rules::videoNode(entry)) {
        qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[我看] 识别为视频文件，直接播放");
        AFWatchFileOpener::openFile(video);
        // The page holds its delegate weakly; once the delegate is gone, the video still opens and
        // the report is skipped.
        if (auto d = m_delegate.lock())
            d->myWatchViewDidSelectVideo(this, entry);
        return;
    }
    qCInfo(lcSectionedWatch).noquote() << QStringLiteral("[我看] 识别为合集或详情项，打开详情页");
    // Reached by whatever entry gives no video node, for example one with a "file_id" but no
    // "pick_code".
    if (auto d = m_delegate.lock())
        d->myWatchViewDidSelectCollection(this, entry);
}
