/*
 * Paints a button as nothing but its centred title, taking clicks and the pressed state from
 * QAbstractButton.
 */
#include "account/windows/AFTextButton.h"

#include "platform/ui/colors.h"

#include <QPainter>

AFTextButton::AFTextButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_titleColor(platform::ui::labelColor())
{
    setText(title);
    setFont(platform::ui::systemFont(13));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void AFTextButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void AFTextButton::setAttributedTitle(const QString &title, const QColor &color)
{
    m_titleColor = color;
    setText(title);
    // setText() returns early when the text is unchanged, so a change of colour alone needs its
    // own repaint.
    update();
}

// Leaves 8 pixels at either side and 4 above and below: a title 40 wide and 16 high asks for 56 ×
// 24.
QSize AFTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
}

void AFTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Disabled is tested before pressed, so the two effects do not add up.
    QColor color = m_titleColor;
    if (!isEnabled())
        color.setAlphaF(color.alphaF() * 0.5f);
    else if (isDown())
        color = color.darker(120);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
