#include "social/AFSocialTabBarView.h"

#include "platform/ui/animation.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "social/AFSocialPageViews.h"
#include "social/core/AFSocialPageReplies.h"

#include <QLabel>

namespace {

const QStringList kTabTitles{QStringLiteral("江湖")};

const QColor kSelectedColor = QColor::fromRgbF(0.25f, 0.47f, 0.85f, 1.0f);

// Tab i's button and the badge's place beside its top right.
platform::ui::Rect buttonFrame(qsizetype index) { return {20.0 + 90.0 * double(index), 0, 80, 50}; }
platform::ui::Rect badgeHomeFrame(const platform::ui::Rect &button) { return {button.x + 70, button.y + 5, 16, 16}; }

QFont tabFont(bool selected) { return AFSocialPageViews::systemFont(14, selected ? QFont::Medium : QFont::Normal); }

} // namespace

AFSocialTabBarView::AFSocialTabBarView(QWidget *parent) : QWidget(parent) { setupUI(); }

void AFSocialTabBarView::setupUI()
{
    platform::ui::Layer::of(this)->setBackgroundColor(Qt::white);

    auto *separator = new QWidget(this);
    separator->setObjectName(QStringLiteral("separator"));
    platform::ui::Layer::of(separator)->setBackgroundColor(platform::ui::colorWithWhite(0.9));
    platform::ui::setFrame(separator, {0, 0, double(width()), 1});
    platform::ui::setAutoresizingMask(separator, platform::ui::Autoresizing::WidthSizable);

    for (qsizetype i = 0; i < kTabTitles.size(); ++i) {
        auto *button = new platform::ui::Button(this);
        button->setObjectName(QStringLiteral("tabButton%1").arg(i));
        button->setTag(int(i));
        button->setTitle(kTabTitles.at(i));
        button->setAction(this,
                          "tabButtonClicked:", [this](platform::ui::Button *sender) { tabButtonClicked(sender); });
        platform::ui::setFrame(button, buttonFrame(i));
        applyLook(button, i == 0);
        m_tabButtons << button;

        auto *badge = new QLabel(this);
        badge->setObjectName(QStringLiteral("unreadBadge%1").arg(i));
        badge->setFont(AFSocialPageViews::systemFont(10));
        badge->setAlignment(Qt::AlignCenter);
        badge->setTextInteractionFlags(Qt::NoTextInteraction);
        AFSocialPageViews::setTextColor(badge, Qt::white);
        platform::ui::Layer *layer = platform::ui::Layer::of(badge);
        layer->setBackgroundColor(platform::ui::systemRedColor());
        layer->setCornerRadius(8);
        layer->setMasksToBounds(true);
        platform::ui::setFrame(badge, badgeHomeFrame(buttonFrame(i)));
        badge->hide();
        m_unreadLabels << badge;
    }

    auto *indicator = new QWidget(this);
    indicator->setObjectName(QStringLiteral("selectionIndicator"));
    platform::ui::Layer::of(indicator)->setBackgroundColor(kSelectedColor);
    platform::ui::setFrame(indicator, {20, 47, 80, 3});
    m_selectionIndicator = indicator;
    m_selectedIndex = 0;
}

QList<platform::ui::Button *> AFSocialTabBarView::tabButtons() const
{
    QList<platform::ui::Button *> buttons;
    for (const auto &button : m_tabButtons)
        buttons << button.data();
    return buttons;
}

QList<QLabel *> AFSocialTabBarView::unreadLabels() const
{
    QList<QLabel *> labels;
    for (const auto &label : m_unreadLabels)
        labels << label.data();
    return labels;
}

void AFSocialTabBarView::applyLook(platform::ui::Button *button, bool selected)
{
    const QColor tint = selected ? kSelectedColor : platform::ui::colorWithWhite(0.3);
    button->setContentTintColor(tint);
    button->setFont(tabFont(selected));
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = tint;
    button->setAttributedTitle(platform::ui::AttributedString(button->title(), attributes));
}

void AFSocialTabBarView::tabButtonClicked(platform::ui::Button *sender)
{
    const qint64 index = sender->tag();
    selectTabAtIndex(index);
    if (AFSocialTabBarViewDelegate *delegate = m_delegate.get())
        delegate->socialTabBarViewDidSelectTabAtIndex(this, index);
}

void AFSocialTabBarView::selectTabAtIndex(qint64 index)
{
    if (index < 0 || index >= m_tabButtons.size())
        return;
    for (qsizetype i = 0; i < m_tabButtons.size(); ++i)
        if (m_tabButtons.at(i))
            applyLook(m_tabButtons.at(i), i == index);
    const platform::ui::Rect button = platform::ui::frame(m_tabButtons.at(index));
    const platform::ui::Rect current = platform::ui::frame(m_selectionIndicator);
    QPointer<QWidget> indicator = m_selectionIndicator;
    platform::ui::AnimationContext::runAnimationGroup([&](platform::ui::AnimationContext &context) {
        context.setDuration(kIndicatorAnimationSeconds);
        context.setTimingFunction(platform::ui::TimingFunction::EaseInEaseOut);
        context.animateFrame(indicator, {button.x, current.y, button.width, current.height});
    });
    m_selectedIndex = index;
}

void AFSocialTabBarView::setUnreadCount(qint64 count, qint64 index)
{
    if (index < 0 || index >= m_unreadLabels.size() || !m_unreadLabels.at(index))
        return;
    QLabel *badge = m_unreadLabels.at(index);
    const std::optional<QString> text = AFSocialBadge::text(count);
    if (!text) {
        badge->hide();
        return;
    }
    badge->setText(*text);
    platform::ui::Rect frame = badgeHomeFrame(buttonFrame(index));
    if (AFSocialBadge::isWide(count)) {
        // Four points further left and eight wider: the same centre as the number's badge.
        frame.x -= 4;
        frame.width = 24;
    }
    platform::ui::setFrame(badge, frame);
    badge->show();
}
