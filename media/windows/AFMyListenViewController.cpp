/*
 * Runs a page with a row of category buttons above one grid of cards, loading each category a page
 * at a time. m_paging keeps the records per category, while m_currentDisplayItems is the list the
 * grid is showing, and card indexes refer to that list only. A button click either shows the
 * records already held or requests them; replies go through handlePage, which stores them for the
 * category asked and redraws only if that is still the chosen one. Filling a card can in turn
 * request the next page. A click on a card is posted as a notification with the record's fields.
 */
#include "media/windows/AFMyListenViewController.h"

#include "media/windows/AFListenGridView.h"
#include "media/windows/AFListenItemCovers.h"
#include "model/AFReplyValue.h"
#include "net/AFNetworkManager.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

namespace {
Q_LOGGING_CATEGORY(lcPagedListen, "halvern.media.listen.paged")

constexpr int kCardWidth = 240;
// Also the height against which listenFromBottomLeft flips its frames.
constexpr int kCardHeight = 280;
const QString kHorizontalPlaceholder = QStringLiteral("audioshelf_default_thumbnail_horizontal");

// Turns a frame measured from the card's bottom left into Qt's top-left form: the cover's y 80 and
// height 200 give 280 - 80 - 200 = 0, and the title's y 40 and height 40 give 200.
QRect listenFromBottomLeft(int x, int y, int w, int h)
{
    return QRect(x, kCardHeight - y - h, w, h);
}

QLabel *listenTextField(QWidget *parent, const char *name, const QFont &font, const QColor &color, Qt::Alignment alignment)
{
    return AFListenItemCovers::makeTextField(parent, QLatin1String(name), font, color, alignment);
}

// Reports a press and release inside the card (a click).
class CardClick : public QObject {
public:
    // The card is the filter's parent, so the two are deleted together and the caller need not
    // keep the pointer.
    CardClick(QWidget *card, std::function<void()> clicked) : QObject(card), m_clicked(std::move(clicked)) { card->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed on its card alone, so the watched object is that widget.
        auto *card = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The card gets the release even when the pointer has left it, so a release outside
            // the card cancels the click.
            if (mouse->button() == Qt::LeftButton && card->rect().contains(mouse->position().toPoint()))
                m_clicked();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

AFMyListenViewController::AFMyListenViewController(const QVariant &userInfo, QObject *parent)
    : AFPageViewController(QStringLiteral("myListenViewController"), parent), m_userInfo(userInfo)
{
}

// Order matters here: the resize filter uses the grid, the spinner and the empty label, so it is
// installed after them, and the first load comes last because it shows the spinner at once.
void AFMyListenViewController::loadView(QWidget *view)
{
    view->resize(1200, 800);
    platform::ui::Layer::of(view)->setBackgroundColor(platform::ui::colorWithWhite(0.95));

    auto *row = new QWidget(view);
    row->setObjectName(QStringLiteral("listenCategoryButtons"));
    row->setGeometry(20, 20, 1160, 44);
    // The loop index is the category's number throughout: in the button's tag, in m_buttons and in
    // m_paging.
    for (int i = 0; i < AFListenPaging::kCategoryCount; ++i) {
        auto *button = new QPushButton(AFListenPaging::category(i).title, row);
        button->setObjectName(QStringLiteral("listenCategory_%1").arg(AFListenPaging::category(i).key));
        button->setCheckable(true);
        // The buttons share the row as parent, so Qt unchecks the others when one is checked.
        button->setAutoExclusive(true);
        button->setFont(platform::ui::systemFont(14));
        button->setProperty("tag", i);
        const int height = button->sizeHint().height();
        // A step of 120 with a width of 100 leaves 20 between buttons.
        button->setGeometry(i * 120, (44 - height) / 2, 100, height);
        connect(button, &QPushButton::clicked, this, [this, i] { categoryButtonClicked(i); });
        m_buttons << button;
    }
    // Matches the load of category 0 at the end of this method.
    m_buttons.first()->setChecked(true);
    m_selectedButton = m_buttons.first();

    m_collectionView = new AFListenGridView(QSize(kCardWidth, kCardHeight), 20, 20, 20, view);
    m_collectionView->setObjectName(QStringLiteral("listenPagedGrid"));
    // The grid makes its cards through makeCard and has them filled by index through fillCard, so
    // a card carries no record until it is filled.
    m_collectionView->setCardFactory([this](QWidget *parent) { return makeCard(parent); });
    m_collectionView->setCardConfigurer([this](QWidget *card, qint64 index) { fillCard(card, index); });

    m_loadingIndicator = new platform::ui::ProgressIndicator(view);
    m_loadingIndicator->setObjectName(QStringLiteral("listenPagedSpinner"));
    m_loadingIndicator->setDisplayedWhenStopped(false);

    m_emptyLabel = listenTextField(view, "listenPagedEmptyLabel", platform::ui::systemFont(16), platform::ui::secondaryLabelColor(), Qt::AlignCenter);
    m_emptyLabel->setText(QStringLiteral("暂无音频内容"));
    m_emptyLabel->hide();

    // The grid below the buttons fills the rest; the spinner and the text sit on its centre.
    struct Layout : QObject {
        AFMyListenViewController *page;
        // Owned by the view it watches. Being local to a member function, the class may use the
        // controller's private members.
        explicit Layout(AFMyListenViewController *p, QObject *parent) : QObject(parent), page(p) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize) {
                auto *view = static_cast<QWidget *>(watched);
                // 84 is the buttons' top margin of 20, their height of 44 and 20 below. A view 800
                // high gives the grid 716; one 500 high still gives it 600, which runs past the
                // view's bottom edge.
                const QRect grid(0, 84, view->width(), std::max(600, view->height() - 84));
                page->m_collectionView->setGeometry(grid);
                const QSize spinner = page->m_loadingIndicator->sizeHint();
                page->m_loadingIndicator->setGeometry(QRect(grid.center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
                page->m_emptyLabel->setGeometry(grid.center().x() - 150, grid.center().y() - 12, 300, 24);
            }
            // Only listens; the view still handles its own resize.
            return false;
        }
    };
    view->installEventFilter(new Layout(this, view));
    // The view got its size before the filter was installed, so a resize event is sent by hand to
    // place the grid, the spinner and the text the first time.
    QResizeEvent resize(view->size(), view->size());
    QCoreApplication::sendEvent(view, &resize);

    loadCategoryData(0);
}

// A click on the chosen category reloads nothing; it only makes sure the button stays checked. A
// tag outside the list yields a null button and ends the same way.
void AFMyListenViewController::categoryButtonClicked(int tag)
{
    QPushButton *button = m_buttons.value(tag);
    if (!button || button == m_selectedButton) {
        if (m_selectedButton)
            m_selectedButton->setChecked(true);
        return;
    }
    m_selectedButton = button;
    button->setChecked(true);
    // Set before showCategory, because replies are compared with it to decide whether they may be
    // shown.
    m_current = tag;
    showCategory(tag);
}

void AFMyListenViewController::showCategory(int index)
{
    // Records already held are shown without a request. A category that came back empty is asked
    // for again each time it is chosen.
    if (m_paging.items(index).isEmpty())
        loadCategoryData(index); // the grid keeps its cards until the reply
    else
        displayCategory(index);
}

void AFMyListenViewController::displayCategory(int index)
{
    // The grid remembers in a property which category it shows. Before the first display that
    // property is unset and reads as 0, the same as the first category, so the test for an empty
    // list is needed too.
    const bool sameCategory = !m_currentDisplayItems.isEmpty() && m_collectionView->property("category").toInt() == index;
    // Must come before reloadData, as fillCard reads this list. Being a separate list, it keeps
    // the old cards' indexes valid while another category is loading.
    m_currentDisplayItems = m_paging.items(index);
    m_collectionView->setProperty("category", index);
    m_emptyLabel->hide();
    // A further page of the same category keeps the scroll position.
    m_collectionView->reloadData(m_currentDisplayItems.size(), sameCategory);
}

void AFMyListenViewController::loadCategoryData(int index)
{
    // Counts the requests in flight: with two out, the first reply leaves the spinner turning and
    // the second stops it.
    ++m_pending;
    m_loadingIndicator->show();
    m_loadingIndicator->startAnimation();
    m_emptyLabel->hide();
    // The reply can arrive after the controller is gone.
    QPointer<AFMyListenViewController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(m_paging.nextPageAddress(index), QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, index](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handlePage(index, data, error);
                                                   });
}

void AFMyListenViewController::handlePage(int index, const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    // Done ahead of the checks below, so that failed and malformed replies count as finished too.
    if (--m_pending <= 0) {
        m_pending = 0;
        m_loadingIndicator->stopAnimation();
        m_loadingIndicator->hide();
    }
    const AFListenCategory &category = AFListenPaging::category(index);
    const bool current = index == m_current;
    const QJsonDocument document = error ? QJsonDocument() : QJsonDocument::fromJson(data.value_or(QByteArray()));
    if (error) {
        // Logged for whichever category failed, but the message on the page appears only if that
        // category is still chosen.
        qCWarning(lcPagedListen).noquote() << category.failureLog.arg(error->localizedDescription);
        if (current)
            showEmptyState(QStringLiteral("加载失败，请检查网络连接"));
    } else if (!document.isObject()
               || !AFReplyValue::boolValue(document.object().value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter)) {
        // Covers a reply that is not a JSON object as well as one whose state reads as false.
        if (current)
            showEmptyState(QStringLiteral("数据解析失败"));
    } else {
        const QJsonArray list = document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray();
        const bool notListened = category.key == QLatin1String("notListened");
        // Only for the debug log; the category is handled like the others below.
        if (notListened && !list.isEmpty()) {
            qCDebug(lcPagedListen).noquote() << QStringLiteral("[我听页面] API返回数据结构: %1")
                                                    .arg(QString::fromUtf8(QJsonDocument(list.first().toObject()).toJson(QJsonDocument::Compact)));
            qCDebug(lcPagedListen).noquote()
                << QStringLiteral("[我听页面] pick_code字段: %1").arg(AFReplyValue::stringValue(list.first().toObject().value(QStringLiteral("pick_code"))));
        }
        // Taken before accept, so that the log below begins at the first record past the old
        // count.
        const qsizetype before = m_paging.items(index).size();
        // Only an empty first page shows the category's text; with other outcomes the grid is
        // redrawn.
        if (m_paging.accept(index, list) == AFListenPaging::Outcome::EmptyFirstPage) {
            if (current)
                showEmptyState(category.emptyText);
        } else {
            if (notListened)
                for (qsizetype i = before; i < m_paging.items(index).size(); ++i)
                    qCDebug(lcPagedListen).noquote() << QStringLiteral("[我听页面] 创建音频项 - 标题: %1, pickCode: %2")
                                                            .arg(m_paging.items(index).at(i)->title, m_paging.items(index).at(i)->pickCode.value_or(QString()));
            // Kept for the category asked; shown only while it is the chosen one.
            if (current)
                displayCategory(index);
        }
    }
    // Reached after failures as well, so a failed page does not leave the flag set.
    m_paging.setLoadingMore(false);
}

void AFMyListenViewController::loadMoreIfNeeded()
{
    if (!m_paging.hasMore(m_current))
        return;
    // Raised before the request goes out; handlePage lowers it after the reply.
    m_paging.setLoadingMore(true);
    loadCategoryData(m_current);
}

// Leaves the grid's cards as they are and puts the text above them. Starting a load or displaying
// a category hides it again.
void AFMyListenViewController::showEmptyState(const QString &text)
{
    m_emptyLabel->setText(text);
    m_emptyLabel->show();
    m_emptyLabel->raise();
}

// Builds an empty card. fillCard finds the labels and the cover again by object name, so a name
// changed here has to change there too.
QWidget *AFMyListenViewController::makeCard(QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("listenPagedCard"));
    card->resize(kCardWidth, kCardHeight);
    AFListenItemCovers::styleCard(card, Qt::white);
    AFListenItemCovers::makeCover(card, QStringLiteral("listenPagedCover"), listenFromBottomLeft(0, 80, 240, 200));
    QLabel *title = listenTextField(card, "listenPagedTitle", platform::ui::systemFont(14, QFont::Medium), platform::ui::labelColor(), Qt::AlignCenter);
    title->setGeometry(listenFromBottomLeft(10, 40, 220, 40));
    title->setWordWrap(true);
    listenTextField(card, "listenPagedCount", platform::ui::systemFont(12), platform::ui::secondaryLabelColor(), Qt::AlignLeft | Qt::AlignVCenter)
        ->setGeometry(listenFromBottomLeft(10, 10, 100, 20));
    listenTextField(card, "listenPagedDate", platform::ui::systemFont(12), platform::ui::secondaryLabelColor(), Qt::AlignRight | Qt::AlignVCenter)
        ->setGeometry(listenFromBottomLeft(130, 10, 100, 20));
    QPointer<QWidget> guard(card);
    // The index is read at click time and not captured, because fillCard can give the same card
    // another item.
    new CardClick(card, [this, guard] {
        if (guard)
            selectItemAtIndex(guard->property("itemIndex").toLongLong());
    });
    return card;
}

void AFMyListenViewController::fillCard(QWidget *card, qint64 index)
{
    // Leaves the card untouched when the index lies outside the list now shown.
    if (index < 0 || index >= m_currentDisplayItems.size())
        return;
    const AFAudioListenItem &item = *m_currentDisplayItems.at(index);
    card->setProperty("itemIndex", index);
    auto *title = card->findChild<QLabel *>(QStringLiteral("listenPagedTitle"));
    // Two lines at most, the rest cut with "…".
    const QFontMetrics metrics(title->font());
    QString text = item.title;
    // Measured at 220, the title label's width. With a line spacing of 17 the limit is 34, so a
    // title of three lines is shortened one character at a time until it fits together with the
    // "…".
    if (metrics.boundingRect(QRect(0, 0, 220, 1000), Qt::TextWordWrap, text).height() > 2 * metrics.lineSpacing()) {
        while (!text.isEmpty()
               && metrics.boundingRect(QRect(0, 0, 220, 1000), Qt::TextWordWrap, text + QStringLiteral("…")).height() > 2 * metrics.lineSpacing())
            text.chop(1);
        text += QStringLiteral("…");
    }
    title->setText(text);
    card->findChild<QLabel *>(QStringLiteral("listenPagedCount"))->setText(item.formattedFileCount());
    card->findChild<QLabel *>(QStringLiteral("listenPagedDate"))->setText(item.formattedCreateTime());
    AFListenItemCovers::showCover(card->findChild<platform::ui::ImageView *>(QStringLiteral("listenPagedCover")), item.thumbnailURL(),
                                  kHorizontalPlaceholder);
    // Filling cards is what drives the paging: m_paging judges from the index and the number of
    // items whether the next page is due.
    if (m_paging.shouldLoadMore(m_current, index, m_currentDisplayItems.size()))
        loadMoreIfNeeded();
}

// The six keys are always present; a null title or an absent pick code, cover address or hash
// becomes an empty string.
QVariantMap AFMyListenViewController::selectionUserInfo(const AFAudioListenItem &item)
{
    return {{QStringLiteral("id"), item.itemId},
            {QStringLiteral("title"), item.title.isNull() ? QStringLiteral("") : item.title},
            {QStringLiteral("pick_code"), item.pickCode.value_or(QStringLiteral(""))},
            {QStringLiteral("files_count"), item.filesCount},
            {QStringLiteral("cover_url"), item.coverUrl.value_or(QStringLiteral(""))},
            {QStringLiteral("cover_sha1"), item.coverSha1.value_or(QStringLiteral(""))}};
}

void AFMyListenViewController::selectItemAtIndex(qint64 index)
{
    // Ignores an index left on a card from a longer list.
    if (index < 0 || index >= m_currentDisplayItems.size())
        return;
    const AFAudioListenItem &item = *m_currentDisplayItems.at(index);
    qCInfo(lcPagedListen).noquote() << QStringLiteral("点击了音频项: %1").arg(item.title);
    qCInfo(lcPagedListen).noquote() << QStringLiteral("音频项详情 - ID: %1, pickCode: %2, filesCount: %3")
                                           .arg(item.itemId)
                                           .arg(item.pickCode.value_or(QString()))
                                           .arg(item.filesCount);
    // The controller passes itself as the sender, and the record travels as a plain map.
    platform::NotificationCenter::defaultCenter().post(MyListenAudioSelectedNotification, this, selectionUserInfo(item));
}
