/*
 * Draws one chat conversation as a white strip whose children are placed by hand. The constructor
 * creates the widgets once; setConversation() only replaces texts and the badge's visibility, so a
 * cell can be filled repeatedly. Filling and resizing both end in layoutRow(), which derives all
 * positions from the current size, the font heights and the badge text.
 */
#include "social/AFSocialChatCell.h"

#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/truncating_label.h"
#include "social/AFSocialPageViews.h"
#include "social/core/AFSocialPageReplies.h"

#include <QLabel>

using AFSocialPageViews::systemFont;

namespace {

QLabel *makeLabel(QWidget *parent, const QString &name, const QFont &font, const QColor &color)
{
    QLabel *label = new platform::ui::TailTruncatingLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    // Names and messages are data, so anything in them that looks like markup is shown as typed
    // and not interpreted.
    label->setTextFormat(Qt::PlainText);
    AFSocialPageViews::setTextColor(label, color);
    return label;
}

constexpr int kChatAvatarSide = 40;
constexpr int kInset = 15;
constexpr int kTimeWidth = 60;
constexpr int kBadgeHeight = 16;

} // namespace

AFSocialChatCell::AFSocialChatCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatCell"));
    m_background = new QWidget(this);
    platform::ui::Layer::of(m_background)->setBackgroundColor(Qt::white);

    m_avatar = new platform::ui::ImageView(m_background);
    m_avatar->setObjectName(QStringLiteral("avatarImageView"));
    m_avatar->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    m_avatar->setImage(platform::ui::imageNamed(QStringLiteral("default_avatar")));
    platform::ui::Layer *avatarLayer = platform::ui::Layer::of(m_avatar);
    avatarLayer->setCornerRadius(kChatAvatarSide / 2.0);
    avatarLayer->setMasksToBounds(true);

    m_nameLabel = makeLabel(m_background, QStringLiteral("nameLabel"), systemFont(14, QFont::Medium),
                            platform::ui::labelColor());
    m_messageLabel
        = makeLabel(m_background, QStringLiteral("messageLabel"), systemFont(13), platform::ui::secondaryLabelColor());
    m_timeLabel
        = makeLabel(m_background, QStringLiteral("timeLabel"), systemFont(11), platform::ui::tertiaryLabelColor());
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_unreadBadge = new QLabel(m_background);
    m_unreadBadge->setObjectName(QStringLiteral("unreadBadge"));
    m_unreadBadge->setFont(systemFont(10));
    m_unreadBadge->setAlignment(Qt::AlignCenter);
    AFSocialPageViews::setTextColor(m_unreadBadge, Qt::white);
    platform::ui::Layer *badgeLayer = platform::ui::Layer::of(m_unreadBadge);
    badgeLayer->setBackgroundColor(platform::ui::systemRedColor());
    // Half of kBadgeHeight, which gives the badge fully rounded ends; the two values have to
    // change together.
    badgeLayer->setCornerRadius(8);
    m_unreadBadge->hide();
}

void AFSocialChatCell::setConversation(const AFConversationRow &conversation)
{
    m_nameLabel->setText(conversation.name);
    m_messageLabel->setText(conversation.message);
    m_timeLabel->setText(conversation.time);
    // No value means there is nothing to show: the text is cleared and the badge hidden, which
    // also removes what an earlier conversation left.
    const std::optional<QString> badge = AFSocialBadge::text(conversation.unread);
    m_unreadBadge->setText(badge.value_or(QString()));
    m_unreadBadge->setVisible(badge.has_value());
    // The badge's width depends on the text just set, so new content needs a new layout even when
    // the cell keeps its size.
    layoutRow();
}

void AFSocialChatCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void AFSocialChatCell::layoutRow()
{
    // The white row takes its 70 points at the top; the row's last point shows the page as a rule.
    const int rowHeight = std::min(height(), kRowHeight);
    m_background->setGeometry(0, 0, width(), rowHeight);
    // (70 - 40) / 2 = 15 in a full row. The name starts at the avatar's top edge and the message
    // follows 3 below it.
    const int avatarTop = (rowHeight - kChatAvatarSide) / 2;
    m_avatar->setGeometry(kInset, avatarTop, kChatAvatarSide, kChatAvatarSide);

    const int textLeft = kInset + kChatAvatarSide + 10;
    const int nameHeight = QFontMetrics(m_nameLabel->font()).height();
    const int timeLeft = width() - kInset - kTimeWidth;
    m_nameLabel->setGeometry(textLeft, avatarTop, std::max(0, timeLeft - 10 - textLeft), nameHeight);
    // The time uses a smaller font than the name, so it is aligned by the middle of the line and
    // not by the top.
    const int nameCentre = avatarTop + nameHeight / 2;
    const int timeHeight = QFontMetrics(m_timeLabel->font()).height();
    m_timeLabel->setGeometry(timeLeft, nameCentre - timeHeight / 2, kTimeWidth, timeHeight);

    const int messageTop = avatarTop + nameHeight + 3;
    const int messageHeight = QFontMetrics(m_messageLabel->font()).height();
    // Ends 10 before the time column, which leaves the badge room to grow to 70 before it would
    // reach the message.
    m_messageLabel->setGeometry(textLeft, messageTop, std::max(0, timeLeft - 10 - textLeft), messageHeight);

    // Text plus 8 of padding, but never narrower than high: text 6 wide gives 14, raised to 16 and
    // so a circle, while text 20 wide gives 28. The right edge stays 15 from the cell's end, so
    // growth goes to the left.
    const int badgeWidth
        = std::max(kBadgeHeight, QFontMetrics(m_unreadBadge->font()).horizontalAdvance(m_unreadBadge->text()) + 8);
    const int messageCentre = messageTop + messageHeight / 2;
    m_unreadBadge->setGeometry(width() - kInset - badgeWidth, messageCentre - kBadgeHeight / 2, badgeWidth,
                               kBadgeHeight);
}
