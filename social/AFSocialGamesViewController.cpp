/*
 * Shows two activity cards in a strip above a scrolling grid of fixed games. Loading the view
 * installs the page layout, builds the cards and the grid, and sends one information request per
 * activity. A reply travels through the main queue to updateActivityUI(), which finds its card and
 * label by object name, so the names given in createGameCard() are part of the contract. Sizes are
 * managed by resize watchers on the strip, on each card and on the grid's viewport, which
 * recompute child positions from the current width.
 */
#include "social/AFSocialGamesViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "social/AFSocialPageViews.h"
#include "social/core/AFSocialPageReplies.h"

#include <QEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcSocialGames, "halvern.social.games")

using AFSocialPageViews::systemFont;

namespace {

constexpr int kMargin = 20;
constexpr int kHeaderHeight = 180;
constexpr double kCardWidthShare = 0.48;
constexpr QSize kItemSize(200, 250);
constexpr int kGridInset = 20;
constexpr int kGridSpacing = 20;

QColor cardColor(const AFSocialActivity &activity)
{
    return QColor::fromRgbF(float(activity.rgb[0]), float(activity.rgb[1]), float(activity.rgb[2]), 1.0f);
}

QLabel *addLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    AFSocialPageViews::setTextColor(label, color);
    return label;
}

// A one-line label's height: 1.2 times its font size, as the system font's lines are (the CJK
// font's own line height is taller and would push the card's lines into its button).
int lineHeight(const QLabel *label) { return int(std::ceil(label->font().pixelSize() * 1.2)); }

// Keeps a watched widget's children placed whenever it changes size.
class ResizeWatcher : public QObject {
public:
    // The watcher is a child of the widget it watches and dies with it, so nobody has to keep or
    // delete it. Whatever the function captures must stay valid for as long as that widget can be
    // resized.
    ResizeWatcher(QWidget *watched, std::function<void()> relayout) : QObject(watched), m_relayout(std::move(relayout))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The widget already has its new size when this event is delivered, so the function can
        // read width() and height() directly.
        if (event->type() == QEvent::Resize)
            m_relayout();
        // Returning false passes the event on, so the widget and other filters, such as a scroll
        // area's on its viewport, still handle it.
        return false;
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

AFSocialGamesViewController::AFSocialGamesViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("socialGamesView"), parent)
{
}

QList<QVariantMap> AFSocialGamesViewController::fixedGames()
{
    // The keys must match the ones makeGameItem() looks up; a key that does not match yields an
    // empty text there.
    const auto game = [](const QString &name, const QString &icon, const QString &description) {
        return QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("description"), description}};
    };
    return {game(QStringLiteral("成语接龙"), QStringLiteral("game_idiom"), QStringLiteral("考验你的成语储备")),
            game(QStringLiteral("猜谜语"), QStringLiteral("game_riddle"), QStringLiteral("趣味猜谜，开动脑筋")),
            game(QStringLiteral("知识问答"), QStringLiteral("game_quiz"), QStringLiteral("测试你的知识面")),
            game(QStringLiteral("数独"), QStringLiteral("game_sudoku"), QStringLiteral("经典数字游戏"))};
}

void AFSocialGamesViewController::loadView(QWidget *root)
{
    root->resize(1120, 750);
    platform::ui::Layer::of(root)->setBackgroundColor(AFSocialPageViews::pageBackgroundColor());
    setupUI(root);
    loadGamesData();
}

void AFSocialGamesViewController::setupUI(QWidget *root)
{
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, kMargin, 0, 0);
    layout->setSpacing(kMargin);
    // Needs the layout installed above, since it fetches it back from the root. Calling it before
    // the scroll area is added is also what puts the cards on top.
    setupHeaderView(root);

    auto *scroll = new QScrollArea(root);
    scroll->setObjectName(QStringLiteral("gamesScrollView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid widget is not stretched to the viewport; layoutGrid() sets its width and height
    // itself, and that height decides how far the page scrolls.
    scroll->setWidgetResizable(false);
    // Child widgets inherit the palette, so the clear window colour also applies to the viewport
    // and the grid, and the page background shows through.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    m_gridContent = new QWidget;
    m_gridContent->setObjectName(QStringLiteral("gamesGrid"));
    m_gridContent->setAutoFillBackground(false);
    scroll->setWidget(m_gridContent);
    m_gridScrollView = scroll;
    // Watches the viewport and not the scroll area, because a vertical scroll bar that appears or
    // goes changes only the viewport's width.
    new ResizeWatcher(scroll->viewport(), [this] { layoutGrid(); });
    layout->addWidget(scroll, 1);
}

void AFSocialGamesViewController::setupHeaderView(QWidget *root)
{
    auto *header = new QWidget(root);
    header->setObjectName(QStringLiteral("headerView"));
    header->setFixedHeight(kHeaderHeight);
    m_headerView = header;
    QWidget *first = createGameCard(AFSocialActivity::first(), &AFSocialGamesViewController::openFirstActivity);
    QWidget *second = createGameCard(AFSocialActivity::second(), &AFSocialGamesViewController::openSecondActivity);
    first->setParent(header);
    second->setParent(header);
    // Each card takes 48 % of the strip, one at each end.
    new ResizeWatcher(header, [header, first, second] {
        const int width = int(header->width() * kCardWidthShare);
        first->setGeometry(0, 0, width, header->height());
        second->setGeometry(header->width() - width, 0, width, header->height());
    });
    // The cast relies on setupUI() having given the root a QVBoxLayout. The inner row exists to
    // add the side margins, which the root layout leaves at 0 for the grid.
    auto *rootLayout = static_cast<QVBoxLayout *>(root->layout());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kMargin, 0, kMargin, 0);
    row->addWidget(header);
    rootLayout->addLayout(row);

    // Requested only once m_headerView is set and both cards are its direct children, as that is
    // where an answer looks for its label.
    loadFirstActivityInfo();
    loadSecondActivityInfo();
}

// Returns a card without a parent, which the caller must adopt. The action is a member function
// pointer called on this controller when the button is pressed, so both cards share the same
// construction code.
QWidget *AFSocialGamesViewController::createGameCard(const AFSocialActivity &activity,
                                                     void (AFSocialGamesViewController::*action)())
{
    auto *card = new QWidget;
    card->setObjectName(activity.cardIdentifier);
    platform::ui::Layer *layer = platform::ui::Layer::of(card);
    layer->setBackgroundColor(cardColor(activity));
    layer->setCornerRadius(12);
    layer->setShadowColor(QColor::fromRgbF(0, 0, 0, 0.1f));
    layer->setShadowOpacity(1.0);
    layer->setShadowOffset(QSizeF(0, 2));
    layer->setShadowRadius(8);

    QLabel *title = addLabel(card, activity.name, systemFont(24, QFont::Bold), Qt::white);
    title->setObjectName(QStringLiteral("titleLabel"));
    QLabel *description
        = addLabel(card, activity.description, systemFont(14), platform::ui::colorWithAlpha(Qt::white, 0.9));
    description->setObjectName(QStringLiteral("descriptionLabel"));
    QLabel *info
        = addLabel(card, QStringLiteral("加载中..."), systemFont(12), platform::ui::colorWithAlpha(Qt::white, 0.8));
    // updateActivityUI() finds the label by this name. The loading text stays until a usable reply
    // replaces it.
    info->setObjectName(activity.infoIdentifier);

    auto *button = new platform::ui::Button(card);
    button->setObjectName(QStringLiteral("experienceButton"));
    button->setFont(systemFont(14, QFont::Bold));
    button->setContentTintColor(cardColor(activity));
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = cardColor(activity);
    button->setAttributedTitle(platform::ui::AttributedString(QStringLiteral("立即体验"), attributes));
    platform::ui::Layer *buttonLayer = platform::ui::Layer::of(button);
    buttonLayer->setBackgroundColor(platform::ui::colorWithAlpha(Qt::white, 0.9));
    buttonLayer->setCornerRadius(6);
    button->setAction(this, activity.cardIdentifier.toLatin1() + "Open:", [this, action](platform::ui::Button *) {
        (this->*action)();
    });

    // The lines are stacked from the top and the button is held 30 above the bottom. With fonts of
    // 24, 14 and 12 pixels the lines are 29, 17 and 15 high, so they start at 30, 69 and 94 and
    // end at 109; in a card 180 high the button starts at 118.
    new ResizeWatcher(card, [card, title, description, info, button] {
        const int width = std::max(0, card->width() - 40);
        title->setGeometry(20, 30, width, lineHeight(title));
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge
        // before the gap of 10.
        description->setGeometry(20, title->geometry().bottom() + 1 + 10, width, lineHeight(description));
        info->setGeometry(20, description->geometry().bottom() + 1 + 8, width, lineHeight(info));
        button->setGeometry(20, card->height() - 30 - 32, 100, 32);
    });
    return card;
}

void AFSocialGamesViewController::loadGamesData()
{
    // The list is set even when there is no view, so only the widgets below depend on the grid
    // being there.
    m_games = fixedGames();
    if (!m_gridContent)
        return;
    // Old items go first, otherwise each refresh would add another full set. findChildren()
    // returns a separate list, so deleting while walking it is fine.
    for (QWidget *item : m_gridContent->findChildren<QWidget *>(QStringLiteral("GameItem"), Qt::FindDirectChildrenOnly))
        delete item;
    for (const QVariantMap &game : std::as_const(m_games))
        makeGameItem(game)->setParent(m_gridContent);
    // Positions are set before the items are shown, so they do not appear stacked in the corner
    // first.
    layoutGrid();
    // setParent() leaves a widget hidden, and a parent that is already on screen does not show
    // children added later, so a refresh needs this explicit step.
    for (QWidget *item : m_gridContent->findChildren<QWidget *>(QStringLiteral("GameItem"), Qt::FindDirectChildrenOnly))
        item->show();
}

// An item has a fixed size, so its children are placed once here and need no resize watcher. The
// caller gives it a parent.
QWidget *AFSocialGamesViewController::makeGameItem(const QVariantMap &game)
{
    auto *item = new QWidget;
    item->setObjectName(QStringLiteral("GameItem"));
    item->resize(kItemSize);
    platform::ui::Layer *layer = platform::ui::Layer::of(item);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(10);
    layer->setShadowColor(QColor::fromRgbF(0, 0, 0, 0.1f));
    layer->setShadowOffset(QSizeF(0, 2));
    layer->setShadowRadius(4);
    layer->setShadowOpacity(1.0);

    auto *image = new platform::ui::ImageView(item);
    image->setObjectName(QStringLiteral("gameImageView"));
    image->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    image->setImage(platform::ui::systemSymbolImage(QStringLiteral("gearshape"))
                        .pixmapTinted(platform::ui::systemGrayColor(), QSizeF(80, 80)));
    // Centred across the item: (200 - 80) / 2 = 60. It ends at 30 + 80 = 110, and the title starts
    // 20 below that.
    image->setGeometry((kItemSize.width() - 80) / 2, 30, 80, 80);

    QLabel *title = addLabel(item, game.value(QStringLiteral("name")).toString(), systemFont(16, QFont::Medium),
                             platform::ui::labelColor());
    title->setObjectName(QStringLiteral("gameTitleLabel"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The height comes from the size hint, so it must be read after the text and font are set; the
    // description then starts 5 below the result.
    title->setGeometry(10, 30 + 80 + 20, kItemSize.width() - 20, title->sizeHint().height());

    QLabel *description = addLabel(item, game.value(QStringLiteral("description")).toString(), systemFont(12),
                                   platform::ui::secondaryLabelColor());
    description->setObjectName(QStringLiteral("gameDescriptionLabel"));
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description->setGeometry(10, title->geometry().bottom() + 1 + 5, kItemSize.width() - 20,
                             description->sizeHint().height());
    return item;
}

void AFSocialGamesViewController::layoutGrid()
{
    if (!m_gridContent || !m_gridScrollView)
        return;
    // A flow of fixed items: as many per line as the width takes, 20 apart, inside a 20 inset.
    const int width = m_gridScrollView->viewport()->width();
    // One spacing is added because the last item of a line needs none after it. At 1120 this is
    // (1120 - 40 + 20) / 220 = 5, an exact fit; at 1119 it drops to 4. The minimum of 1 keeps a
    // narrow viewport from dividing by zero below.
    const int perLine = std::max(1, (width - 2 * kGridInset + kGridSpacing) / (kItemSize.width() + kGridSpacing));
    const QList<QWidget *> items
        = m_gridContent->findChildren<QWidget *>(QStringLiteral("GameItem"), Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int column = int(i % perLine);
        const int line = int(i / perLine);
        items.at(i)->move(kGridInset + column * (kItemSize.width() + kGridSpacing),
                          kGridInset + line * (kItemSize.height() + kGridSpacing));
    }
    // Division rounded up: four items at three per line give (4 + 2) / 3 = 2 lines and a height of
    // 40 + 500 + 20 = 560. No items give 0 lines, and the maximum keeps the spacing term from
    // going negative.
    const int lines = int((items.size() + perLine - 1) / perLine);
    m_gridContent->resize(width, 2 * kGridInset + lines * kItemSize.height() + std::max(0, lines - 1) * kGridSpacing);
}

void AFSocialGamesViewController::refreshData()
{
    // The grid items are rebuilt, while the activity cards stay and only have their information
    // lines replaced when replies arrive.
    loadGamesData();
    loadFirstActivityInfo();
    loadSecondActivityInfo();
}

// The first and second variants from here on only choose the activity; the shared work is in
// loadActivityInfo(), updateActivityUI() and showActivityWindow().
void AFSocialGamesViewController::loadFirstActivityInfo() { loadActivityInfo(AFSocialActivity::first()); }
void AFSocialGamesViewController::loadSecondActivityInfo() { loadActivityInfo(AFSocialActivity::second()); }
void AFSocialGamesViewController::updateFirstActivityUI(const QJsonObject &data)
{
    updateActivityUI(AFSocialActivity::first(), data);
}
void AFSocialGamesViewController::updateSecondActivityUI(const QJsonObject &data)
{
    updateActivityUI(AFSocialActivity::second(), data);
}
void AFSocialGamesViewController::openFirstActivity() { showFirstActivityWindow(); }
void AFSocialGamesViewController::openSecondActivity() { showSecondActivityWindow(); }
void AFSocialGamesViewController::showFirstActivityWindow() { showActivityWindow(AFSocialActivity::first()); }
void AFSocialGamesViewController::showSecondActivityWindow() { showActivityWindow(AFSocialActivity::second()); }

void AFSocialGamesViewController::loadActivityInfo(const AFSocialActivity &activity)
{
    const AFDataCenter::UserPtr user = AFDataCenter::sharedDataCenter()->currentUser();
    // Without a current user who has an ID no request is sent, and the card keeps the text it has.
    if (!user || !user->hasUserID())
        return;
    // The reply can arrive after the controller is gone. The completion carries this guarded
    // pointer along and tests it only in the main-queue step, where the labels are touched.
    QPointer<AFSocialGamesViewController> self(this);
    // Only the address is captured, so the activity passed in must outlive the request and the
    // queued step; a temporary would not do.
    const AFSocialActivity *which = &activity;
    AFNetworkManager::sharedManager()->sendRequest(
        AFServiceHosts::address(AFServiceHosts::Role::Activities, activity.path), QStringLiteral("GET"), {},
        std::nullopt, [self, which](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // A failure is logged and nothing else changes, so the card goes on showing its
            // previous line.
            if (error || !data) {
                qCWarning(lcSocialGames).noquote()
                    << QStringLiteral("[江湖] %1活动信息加载失败: %2")
                           .arg(which->name, error ? error->localizedDescription : QString());
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(*data);
            const QJsonValue info = document.object().value(QLatin1String("data"));
            // object() on a document that is not an object is empty, so the lookup above needs no
            // check first. A missing or null "data" ends here, but a value of another type passes
            // and becomes an empty object in toObject().
            if (!document.isObject() || info.isUndefined() || info.isNull())
                return;
            // The labels change on a later turn, after this completion has returned.
            platform::runOnMain([self, which, info] {
                if (self)
                    self->updateActivityUI(*which, info.toObject());
            });
        });
}

void AFSocialGamesViewController::updateActivityUI(const AFSocialActivity &activity, const QJsonObject &data)
{
    // Nothing to update before the header exists or once it is gone; a card that cannot be found
    // is skipped in the same way.
    if (!m_headerView)
        return;
    QWidget *card = m_headerView->findChild<QWidget *>(activity.cardIdentifier, Qt::FindDirectChildrenOnly);
    if (!card)
        return;
    // The search is limited to the card's direct children with this activity's own label name, so
    // the title and description are left alone.
    for (QLabel *label : card->findChildren<QLabel *>(activity.infoIdentifier, Qt::FindDirectChildrenOnly))
        label->setText(activity.infoLine(data));
}

// Both cards' buttons end here. The alert has a single button, so the result of runModal() is not
// needed.
void AFSocialGamesViewController::showActivityWindow(const AFSocialActivity &activity)
{
    platform::ui::Alert alert;
    alert.setMessageText(activity.name);
    alert.setInformativeText(activity.developingText());
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}
