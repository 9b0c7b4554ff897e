/*
 * Draws four strips of cards, one under the other, and fills each from its own web request. A load
 * goes from addressForStrip through the shared network manager to handleStripReply, which turns
 * the JSON list into records in m_items and has the strip rebuild its cards. A click travels back
 * from the card's event filter through the section's callback to handleAudioItemClick, which hands
 * the delegate a map of the record. The Strip value indexes the table of requests, the sections,
 * the records and the request counters alike, so their orders must agree. Building the page sends
 * no request; a caller has to start loading.
 */
#include "media/windows/AFMyListenView.h"

#include "media/windows/AFListenItemCovers.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {
Q_LOGGING_CATEGORY(lcSectionedListen, "halvern.media.listen.sectioned")

struct StripRow {
    // Title, failure and more hold Chinese text and are read as UTF-8.
    const char *title;
    // Also the tail of the section's object name, as in "listenSection_recentAdd". It is read as
    // Latin-1, like the path and the query, so these three must stay plain ASCII.
    const char *category;
    const char *path;
    const char *query;
    // The %1 takes the error's description.
    const char *failure;
    // Logged when the section's more handler runs.
    const char *more;
};

// In the order of the Strip enum, which is used as the index: moving a row here without moving its
// enumerator would send one strip's request under another strip's title.
const StripRow kStrips[] = {
    {"最近在听", "recentListen", "/multimedia/recent_listen", "channel_id=1&limit=10&offset=0", "加载最近在听失败: %1", "查看全部最近在听"},
    {"自建听单", "customList", "/multimedia/collection_listen", "offset=0&limit=10", "加载自建听单失败: %1", "查看全部自建听单"},
    {"最近添加", "recentAdd", "/multimedia/listen", "channel_id=1&sort=1&limit=10", "加载最近添加失败: %1", "查看全部最近添加"},
    {"还未听过", "notListened", "/multimedia/listen", "channel_id=1&sort=2&visit_type=2&limit=10", "加载还未听过失败: %1",
     "查看全部还未听过"},
};

QLabel *textField(QWidget *parent, const char *name, const QFont &font, const QColor &color,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    return AFListenItemCovers::makeTextField(parent, QLatin1String(name), font, color, alignment);
}

// A frame given with the origin at the bottom left of a parent `height` high, as a Qt rectangle.
QRect fromBottomLeft(int x, int y, int w, int h, int height)
{
    // In a card 180 high the cover's y 40 and height 140 give 180 - 40 - 140 = 0, the top edge;
    // the title's y 5 and height 30 give 145.
    return QRect(x, height - y - h, w, h);
}

} // namespace

// ---- strip --------------------------------------------------------------------------------------

AFMyListenSectionView::AFMyListenSectionView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listenSection"));
    m_titleLabel = textField(this, "listenSectionTitle", platform::ui::systemFont(18, QFont::Medium), platform::ui::labelColor());
    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("listenSectionScroll"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the width updateWithItems gives it; when that exceeds the viewport, the
    // strip scrolls sideways.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("listenSectionContent"));
    m_contentView->resize(0, 200);
    // The scroll area takes ownership of the content widget.
    m_scrollView->setWidget(m_contentView);
    setFixedHeight(kStripHeight);
}

// A new title can change the label's height, and the cards start below the label, so the layout is
// run again by hand with no event.
void AFMyListenSectionView::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    m_titleLabel->adjustSize();
    resizeEvent(nullptr);
}

void AFMyListenSectionView::resizeEvent(QResizeEvent *event)
{
    // Null when setTitle calls it.
    if (event)
        QWidget::resizeEvent(event);
    m_titleLabel->move(0, 0);
    // A label 24 high gives a top of 39 and leaves 201, so the scroll area gets its full 200; a
    // label 30 high leaves it 195.
    const int top = m_titleLabel->height() + 15;
    m_scrollView->setGeometry(0, top, width(), std::min(200, height() - top));
}

// Rebuilds the strip from nothing; an empty list leaves no cards and a content width of 0.
void AFMyListenSectionView::updateWithItems(const QList<AFAudioListenItemPtr> &items)
{
    // Deletion waits for the event loop, so a card whose click led to this call is not destroyed
    // while its event is still being handled. Once the list is cleared, eventFilter no longer
    // treats the old cards as its own.
    for (const QPointer<QWidget> &card : std::as_const(m_cardViews))
        if (card)
            card->deleteLater();
    m_cardViews.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QWidget *card = createCardViewForItem(items.at(i));
        card->setParent(m_contentView);
        // Cards start at x 0, 295, 590 and so on, each 10 below the top of the content: 200 - 10 -
        // 180 = 10.
        card->setGeometry(fromBottomLeft(cardX(i), 10, kCardWidth, kCardHeight, 200));
        // Setting a parent hides a widget, and a child added to a visible parent stays hidden
        // until shown.
        card->show();
        m_cardViews << card;
    }
    // Three cards need 3 * 295 - 15 = 870, with no gap after the last.
    m_contentView->resize(contentWidth(items.size()), 200);
}

// Returns a card without a parent, which the caller places and owns. Its clicks count only once it
// is in m_cardViews, as updateWithItems arranges.
QWidget *AFMyListenSectionView::createCardViewForItem(const AFAudioListenItemPtr &item)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("listenSectionCard"));
    card->resize(kCardWidth, kCardHeight);
    AFListenItemCovers::styleCard(card, platform::ui::controlBackgroundColor());
    auto *cover = AFListenItemCovers::makeCover(card, QStringLiteral("listenSectionCardCover"), fromBottomLeft(0, 40, 280, 140, kCardHeight));
    platform::ui::Layer::of(cover)->setCornerRadius(8);
    platform::ui::Layer::of(cover)->setMasksToBounds(true);

    QLabel *title = textField(card, "listenSectionCardTitle", platform::ui::systemFont(13, QFont::Medium), platform::ui::labelColor());
    title->setGeometry(fromBottomLeft(10, 5, 260, 30, kCardHeight));
    // Cut to the label's own width of 260; the tooltip keeps the full title.
    title->setText(QFontMetrics(title->font()).elidedText(item->title, Qt::ElideRight, 260));
    title->setToolTip(item->title);

    QLabel *count = textField(card, "listenSectionCardCount", platform::ui::systemFont(11), platform::ui::secondaryLabelColor());
    // The count and the date sit at y 180 - 142 - 20 = 18, over the cover, and are visible because
    // they are created after it.
    count->setGeometry(fromBottomLeft(10, 142, 100, 20, kCardHeight));
    count->setText(item->formattedFileCount());

    QLabel *date = textField(card, "listenSectionCardDate", platform::ui::systemFont(11), platform::ui::secondaryLabelColor(),
                             Qt::AlignRight | Qt::AlignVCenter);
    date->setGeometry(fromBottomLeft(170, 142, 100, 20, kCardHeight));
    date->setText(item->formattedCreateTime());

    AFListenItemCovers::showCover(cover, item->thumbnailURL(), AFAudioListenItem::kPlaceholderImageName);
    // The card shares ownership of its record, so a click still finds it after m_items has been
    // cleared. cardClicked has to read back exactly this pointer type.
    card->setProperty("audioItem", QVariant::fromValue(std::static_pointer_cast<const void>(item)));
    card->setAttribute(Qt::WA_Hover);
    card->installEventFilter(this);
    return card;
}

bool AFMyListenSectionView::eventFilter(QObject *watched, QEvent *event)
{
    auto *card = qobject_cast<QWidget *>(watched);
    // Cards already replaced but not yet deleted fall through here, so a late click on one does
    // nothing.
    if (!card || !m_cardViews.contains(card))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // After a press Qt sends the release to the same card wherever the pointer is, so the
        // position is checked: dragging off the card cancels the click.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && card->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            cardClicked(card);
        return true;
    case QEvent::MouseButtonPress:
        // Consumed so that the press goes no further than the card, which then receives the
        // release.
        return true;
    case QEvent::Enter:
    case QEvent::Leave: {
        // The shadow grows from opacity 0.1 and radius 4 to 0.2 and 6 under the pointer, and back
        // on leaving. The event is still passed on to the base class.
        const bool entering = event->type() == QEvent::Enter;
        platform::ui::AnimationContext::runAnimationGroup([card, entering](platform::ui::AnimationContext &context) {
            context.setDuration(0.2);
            context.animate(platform::ui::Layer::of(card), "shadowOpacity", entering ? 0.2 : 0.1);
            context.animate(platform::ui::Layer::of(card), "shadowRadius", entering ? 6.0 : 4.0);
        });
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AFMyListenSectionView::cardClicked(QWidget *card)
{
    // A shared copy, so the record outlives a handler that rebuilds the strip.
    const auto item = std::static_pointer_cast<const AFAudioListenItem>(card->property("audioItem").value<std::shared_ptr<const void>>());
    if (item && m_onCardClick)
        m_onCardClick(item);
}

void AFMyListenSectionView::moreButtonClicked()
{
    if (m_onMoreClick)
        m_onMoreClick();
}

// ---- page ---------------------------------------------------------------------------------------

AFMyListenView *AFMyListenView::listenView(QWidget *parent)
{
    return new AFMyListenView(parent);
}

// Creates the sections in table order, so that m_sections can be indexed by Strip. The sizes are
// set in resizeEvent, not here.
AFMyListenView::AFMyListenView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myListenView"));
    platform::ui::Layer::of(this)->setBackgroundColor(platform::ui::controlBackgroundColor());
    m_mainScrollView = new QScrollArea(this);
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    m_mainScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mainScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mainScrollView->viewport()->setAutoFillBackground(false);
    m_mainContentView = new QWidget;
    m_mainContentView->setAutoFillBackground(false);
    m_mainContentView->setAttribute(Qt::WA_TranslucentBackground);
    m_mainScrollView->setWidget(m_mainContentView);
    QPointer<AFMyListenView> self(this);
    for (int s = 0; s < 4; ++s) {
        auto *section = new AFMyListenSectionView(m_mainContentView);
        section->setObjectName(QStringLiteral("listenSection_%1").arg(QLatin1String(kStrips[s].category)));
        section->setTitle(QString::fromUtf8(kStrips[s].title));
        section->setCategory(QLatin1String(kStrips[s].category));
        section->setOnCardClick([self](const AFAudioListenItemPtr &item) {
            if (self)
                self->handleAudioItemClick(item);
        });
        const QString more = QString::fromUtf8(kStrips[s].more);
        // The text is captured by value, as the loop's string is gone by the time the handler
        // runs.
        section->setOnMoreClick([more] { qCInfo(lcSectionedListen).noquote() << more; });
        m_sections[size_t(s)] = section;
    }
    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setDisplayedWhenStopped(false);
    m_loadingIndicator->hide();
}

// The sections are placed by hand, without a layout: they start at y 20, 290, 560 and 830. The
// loop leaves y at 1100; taking off the last gap of 30 and adding a bottom margin of 20 makes the
// content 1090 high, whatever the height of the page.
void AFMyListenView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_mainScrollView->setGeometry(rect());
    // The strips keep 20 points from either side of the page.
    const int width = std::max(0, this->width() - 40);
    int y = 20;
    for (AFMyListenSectionView *section : m_sections) {
        section->setGeometry(20, y, width, AFMyListenSectionView::kStripHeight);
        y += AFMyListenSectionView::kStripHeight + 30;
    }
    m_mainContentView->resize(this->width(), y - 30 + 20);
    const QSize spinner = m_loadingIndicator->sizeHint();
    m_loadingIndicator->setGeometry(QRect(QPoint((this->width() - spinner.width()) / 2, (height() - spinner.height()) / 2), spinner));
}

QString AFMyListenView::addressForStrip(Strip strip)
{
    const StripRow &row = kStrips[strip];
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, QLatin1String(row.path) + QLatin1Char('?') + QLatin1String(row.query));
}

// The four requests are independent: they may answer in any order, and one that fails leaves the
// other strips alone.
void AFMyListenView::loadInitialData()
{
    loadRecentListenData();
    loadCustomListData();
    loadRecentAddData();
    loadNotListenedData();
}

// Only the records are dropped. The cards on screen stay, and stay clickable, until a good reply
// for their strip replaces them.
void AFMyListenView::refreshAllData()
{
    for (auto &items : m_items)
        items.clear();
    loadInitialData();
}

void AFMyListenView::loadStrip(Strip strip)
{
    // The counters start at 0, so a strip's first request is number 1. If request 2 is sent while
    // 1 is still out, the reply to 1 is dropped even when it comes last.
    const quint64 request = ++m_latestRequest[strip];
    // The manager is shared and can answer after the page is gone; the guarded pointer is null by
    // then.
    QPointer<AFMyListenView> self(this);
    AFNetworkManager::sharedManager()->sendRequest(addressForStrip(strip), QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, strip, request](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handleStripReply(strip, request, data, error);
                                                   });
}

void AFMyListenView::handleStripReply(Strip strip, quint64 request, const std::optional<QByteArray> &data,
                                      const platform::OptionalError &error)
{
    // Two requests of one strip can answer in any order: only the latest one's reply counts.
    if (request != m_latestRequest[strip])
        return;
    if (error) {
        // A failed request changes neither the records nor the cards of the strip.
        qCWarning(lcSectionedListen).noquote() << QString::fromUtf8(kStrips[strip].failure).arg(error->localizedDescription);
        return;
    }
    // A reply without data parses as a null document, which is no object, so it is ignored like
    // malformed JSON.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()));
    if (!document.isObject()
        || !AFReplyValue::boolValue(document.object().value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter))
        return;
    // A data that is no object, a list that is no array: no entries; entries that are no objects
    // read as records without keys.
    const QJsonArray list = document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray();
    QList<AFAudioListenItemPtr> &items = m_items[strip];
    // A good reply replaces the strip's records rather than adding to them, so an empty list
    // empties the strip.
    items.clear();
    for (const QJsonValue &entry : list)
        items << std::make_shared<const AFAudioListenItem>(entry.toObject());
    m_sections[strip]->updateWithItems(items);
}

// The four keys are present whatever the record lacks: a null title or a missing pick code becomes
// an empty string, so the receiver need not test for them.
QVariantMap AFMyListenView::selectionForItem(const AFAudioListenItem &item)
{
    return {{QStringLiteral("id"), item.itemId},
            {QStringLiteral("title"), item.title.isNull() ? QStringLiteral("") : item.title},
            {QStringLiteral("pick_code"), item.pickCode.value_or(QStringLiteral(""))},
            {QStringLiteral("files_count"), item.filesCount}};
}

// The record must not be null; cardClicked checks that before calling the section's handler.
void AFMyListenView::handleAudioItemClick(const AFAudioListenItemPtr &item)
{
    qCInfo(lcSectionedListen).noquote() << QStringLiteral("点击了音频: %1").arg(item->title);
    if (auto delegate = m_delegate.lock())
        delegate->myListenViewDidSelectAudio(this, selectionForItem(*item));
}
