/*
 * Draws a file list row from the index's own roles: the background first, then the selection where
 * the style shows one, then a single shortened line of text. paint() and displayedText() take the
 * text width from textRect() and shorten with the same font role and elide mode, so the text
 * reported for a row width is the one drawn at that width.
 */
#include "media/windows/AFAudioListRowDelegate.h"

#include "platform/ui/colors.h"

#include <QPainter>

AFAudioListRowDelegate::AFAudioListRowDelegate(Style style, QObject *parent)
    : QStyledItemDelegate(parent), m_style(style)
{
}

QRect AFAudioListRowDelegate::textRect(const QRect &row) const
{
    const int width = row.width() - m_style.textLeft - m_style.textRightInset;
    // With a negative textTop, a row 44 high and text 20 high put the text 12 below the row's top.
    const int top = m_style.textTop < 0 ? row.top() + (row.height() - m_style.textHeight) / 2 : row.top() + m_style.textTop;
    return QRect(row.left() + m_style.textLeft, top, qMax(0, width), m_style.textHeight);
}

QString AFAudioListRowDelegate::displayedText(const QModelIndex &index, int rowWidth) const
{
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    // Only the width of this rectangle is used, so the height of 44 has no effect on the result.
    const QRect text = textRect(QRect(0, 0, rowWidth, 44));
    return QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), m_style.elide, text.width());
}

void AFAudioListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, background.value<QBrush>());
    if (m_style.showsSelection && (option.state & QStyle::State_Selected))
        painter->fillRect(option.rect, platform::ui::selectedControlColor());
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color() : QColor(Qt::white));
    const QRect text = textRect(option.rect);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), m_style.elide, text.width()));
    painter->restore();
}
