/*
 * Fills, lays out and paints one post row, using fixed insets and the labels' own size hints. The
 * constructor builds the children once; configureWithLegend puts a post's texts and counts into
 * them, starts the avatar load and lays the cell out again, and prepareForReuse empties them. The
 * card and the avatar's grey disc are painted by the cell itself, beneath its children, so
 * paintEvent depends on the geometry that layoutSubviews has given them. The stored row number
 * ties a late avatar reply to the row that asked for it.
 */
#include "social/AFZadididTableCellView.h"

#include "platform/ui/colors.h"
#include "social/AFZadididImageView.h"
#include "social/AFZadididLabel.h"
#include "social/core/AFZadididPostText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr int kCardInsetX = 10;
constexpr int kCardInsetY = 5;
constexpr int kTableInset = 15;
constexpr int kTableAvatarSide = 40;
constexpr int kActionBarHeight = 30;
constexpr int kMaxLines = 4;
constexpr int kButtonMinWidth = 60;
constexpr int kTableButtonGap = 20;

QPushButton *countButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(platform::ui::systemFont(12));
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    return button;
}
} // namespace

AFZadididTableCellView::AFZadididTableCellView(QWidget *parent) : QWidget(parent)
{
    m_containerView = new QWidget(this);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_avatarImageView = new AFZadididImageView(m_containerView);
    m_avatarImageView->setObjectName(QStringLiteral("avatarImageView"));
    // Half the side, 40 / 2 = 20, turns the square picture into a circle that matches the disc
    // drawn in paintEvent.
    m_avatarImageView->setCornerRadius(kTableAvatarSide / 2.0);
    m_userNameLabel = AFZadididMakeLabel(platform::ui::systemFont(14, QFont::Bold), platform::ui::labelColor(), m_containerView,
                                         QStringLiteral("userNameLabel"));
    m_timeLabel = AFZadididMakeLabel(platform::ui::systemFont(12), platform::ui::tertiaryLabelColor(), m_containerView,
                                     QStringLiteral("timeLabel"));
    m_contentLabel = AFZadididMakeLabel(platform::ui::systemFont(14), platform::ui::secondaryLabelColor(), m_containerView,
                                        QStringLiteral("contentLabel"));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_actionBar = new QWidget(m_containerView);
    m_actionBar->setObjectName(QStringLiteral("actionBar"));
    m_likeButton = countButton(QStringLiteral("👍 0"), QStringLiteral("likeButton"), m_actionBar);
    m_commentButton = countButton(QStringLiteral("💬 0"), QStringLiteral("commentButton"), m_actionBar);
    resize(600, 180);
}

void AFZadididTableCellView::configureWithLegend(const AFZadididLegend &legend, qint64 row)
{
    // Must be set before the avatar is asked for, because the reply compares its captured row with
    // this field.
    m_currentRow = row;
    m_userNameLabel->setText(AFZadididPostText::nameText(legend));
    m_timeLabel->setText(AFZadididPostText::timeText(legend, QDateTime::currentDateTimeUtc()));
    m_contentLabel->setText(AFZadididPostText::tableCellText(legend));
    m_likeButton->setText(QStringLiteral("👍 %1").arg(legend.likeCount()));
    m_commentButton->setText(QStringLiteral("💬 %1").arg(legend.commentCount()));
    // A reused cell may still hold another author's picture. Clearing it first leaves the grey
    // disc in view when this post has no avatar address or its load fails.
    m_avatarImageView->setImage(QImage());
    m_avatarImageView->forgetExpectedAddress();
    if (!legend.userAvatar().isEmpty()) {
        // Shown only while the cell still shows this row (the view also drops a load for an
        // address it no longer waits for).
        m_avatarImageView->loadImage(legend.userAvatar(), [this, row](AFZadididImageView *view, const QImage &image) {
            if (m_currentRow == row && !image.isNull())
                view->setImage(image);
        });
    }
    // The name, time and count widths come from size hints, so new texts need a new layout even
    // when the cell keeps its size.
    layoutSubviews();
}

void AFZadididTableCellView::prepareForReuse()
{
    m_avatarImageView->setImage(QImage());
    m_avatarImageView->forgetExpectedAddress();
    m_userNameLabel->clear();
    m_timeLabel->clear();
    m_contentLabel->clear();
    m_likeButton->setText(QStringLiteral("👍 0"));
    m_commentButton->setText(QStringLiteral("💬 0"));
    // No real row is negative, so an avatar reply that arrives while the cell waits for reuse
    // fails the row check.
    m_currentRow = -1;
}

void AFZadididTableCellView::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

// Children of the container are placed in the card's coordinates, not the cell's. A cell 600 wide
// gives a card 580 wide, an inner width of 580 − 2 × 15 = 550, and 580 − 15 − 65 = 500 for the
// name and time.
void AFZadididTableCellView::layoutSubviews()
{
    const QRect card = rect().adjusted(kCardInsetX, kCardInsetY, -kCardInsetX, -kCardInsetY);
    m_containerView->setGeometry(card);
    const int inner = std::max(0, card.width() - 2 * kTableInset);
    m_avatarImageView->setGeometry(kTableInset, kTableInset, kTableAvatarSide, kTableAvatarSide);
    const int textLeft = kTableInset + kTableAvatarSide + 10;
    const int textRoom = std::max(0, card.width() - kTableInset - textLeft);
    const int nameHeight = m_userNameLabel->sizeHint().height();
    m_userNameLabel->setGeometry(textLeft, kTableInset, std::min(textRoom, m_userNameLabel->sizeHint().width()), nameHeight);
    m_timeLabel->setGeometry(textLeft, kTableInset + nameHeight + 2, std::min(textRoom, m_timeLabel->sizeHint().width()),
                             m_timeLabel->sizeHint().height());
    // At most four lines of text between the avatar and the action bar.
    const int textTop = kTableInset + kTableAvatarSide + 10;
    const int fourLines = QFontMetrics(m_contentLabel->font()).lineSpacing() * kMaxLines;
    const int barTop = card.height() - kTableInset - kActionBarHeight;
    // In a cell 180 high the card is 170 high, so the bar starts at 125 and the text, starting at
    // 65, gets at most 125 − 10 − 65 = 50 pixels even if four lines need more. The inner max keeps
    // the upper bound from going negative in a low cell, as std::clamp requires.
    const int textHeight = std::clamp(m_contentLabel->heightForWidth(inner), 0, std::min(fourLines, std::max(0, barTop - 10 - textTop)));
    m_contentLabel->setGeometry(kTableInset, textTop, inner, textHeight);
    m_actionBar->setGeometry(kTableInset, barTop, inner, kActionBarHeight);
    const int likeWidth = std::max(kButtonMinWidth, m_likeButton->sizeHint().width());
    m_likeButton->setGeometry(0, 0, likeWidth, kActionBarHeight);
    // Placed after the like button's actual width, so a long like count pushes it right instead of
    // running under it.
    m_commentButton->setGeometry(likeWidth + kTableButtonGap, 0, std::max(kButtonMinWidth, m_commentButton->sizeHint().width()), kActionBarHeight);
}

void AFZadididTableCellView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF card = QRectF(m_containerView->geometry());
    AFZadididPaintCard(p, card, QColor::fromRgbF(0.85, 0.85, 0.85), 1, 14);
    // The avatar's grey circle shows until a picture arrives.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.9, 0.9, 0.9));
    // The avatar's geometry is relative to the card, while the painter works in cell coordinates:
    // (15, 15) in a card at (10, 5) becomes (25, 20).
    p.drawEllipse(QRectF(m_avatarImageView->geometry()).translated(card.topLeft()));
}
