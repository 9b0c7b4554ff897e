/*
 * Builds and lays out one row for a post: three labels in a container, over a card that the cell
 * paints itself. configureWithLegend() takes the strings from AFZadididPostText and lays out
 * again, while a resize only lays out. heightForLegend() needs no cell, so a list can size a row
 * before creating it.
 */
#include "social/AFZadididSimpleCell.h"

#include "platform/ui/colors.h"
#include "social/AFZadididLabel.h"
#include "social/AFZadididLegendCardCell.h"
#include "social/core/AFZadididPostText.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr int kSimpleCardInsetX = 10;
constexpr int kSimpleCardInsetY = 5;
constexpr int kSimpleInset = 15;
constexpr int kSimpleGap = 10;
} // namespace

AFZadididSimpleCell::AFZadididSimpleCell(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setObjectName(identifier());
    m_containerView = new QWidget(this);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_titleLabel = AFZadididMakeLabel(platform::ui::systemFont(16, QFont::Bold), platform::ui::labelColor(), m_containerView,
                                      QStringLiteral("titleLabel"));
    m_contentLabel = AFZadididMakeLabel(platform::ui::systemFont(14), platform::ui::secondaryLabelColor(), m_containerView,
                                        QStringLiteral("contentLabel"));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_userLabel = AFZadididMakeLabel(platform::ui::systemFont(12), platform::ui::tertiaryLabelColor(), m_containerView,
                                     QStringLiteral("userLabel"));
    // Comes last because a resize leads to layoutSubviews(), which uses the container and all
    // three labels.
    setGeometry(frame);
}

void AFZadididSimpleCell::configureWithLegend(const AFZadididLegend &legend)
{
    m_titleLabel->setText(AFZadididPostText::simpleTitle(legend));
    m_contentLabel->setText(AFZadididPostText::simpleText(legend));
    m_userLabel->setText(AFZadididPostText::authorLine(legend));
    // The title and author heights come from the labels' size hints, which can change with the new
    // text.
    layoutSubviews();
}

double AFZadididSimpleCell::heightForLegend(const AFZadididLegend &legend, double width)
{
    return AFZadididPostText::simpleCellHeight(legend, width, AFZadididLegendCardCell::textMeasurer());
}

void AFZadididSimpleCell::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

void AFZadididSimpleCell::layoutSubviews()
{
    const QRect card = rect().adjusted(kSimpleCardInsetX, kSimpleCardInsetY, -kSimpleCardInsetX, -kSimpleCardInsetY);
    m_containerView->setGeometry(card);
    const int inner = std::max(0, card.width() - 2 * kSimpleInset);
    const int titleHeight = m_titleLabel->sizeHint().height();
    const int userHeight = m_userLabel->sizeHint().height();
    m_titleLabel->setGeometry(kSimpleInset, kSimpleInset, inner, titleHeight);
    m_userLabel->setGeometry(kSimpleInset, card.height() - kSimpleInset - userHeight, inner, userHeight);
    // The text takes the room between the title and the author line.
    const int textTop = kSimpleInset + titleHeight + kSimpleGap;
    // Example: a cell 120 high has a card of 110. With a title of 20 and an author line of 15, the
    // text starts at 45, the author line at 80, and the text gets 80 - 10 - 45 = 25. In a cell too
    // low for this it gets 0.
    m_contentLabel->setGeometry(kSimpleInset, textTop, inner, std::max(0, m_userLabel->y() - kSimpleGap - textTop));
}

void AFZadididSimpleCell::paintEvent(QPaintEvent *)
{
    // No shadow: a card with a hairline border in the separator colour.
    QPainter p(this);
    // Painted on the cell behind its child container, whose geometry is already in the cell's
    // coordinates.
    AFZadididPaintCard(p, QRectF(m_containerView->geometry()), platform::ui::separatorColor(), 0.5, 0);
}
