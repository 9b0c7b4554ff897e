// Texts shaped once and drawn as QPainter::drawText draws them (see AFZadididKeptText.h).
#include "social/AFZadididKeptText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

#include <cmath>

namespace {

// The flags whose drawing the kept text does not reproduce.
constexpr int kUnkeptFlags = Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextWrapAnywhere
                             | Qt::TextForceRightToLeft | Qt::TextDontPrint;

} // namespace

AFZadididKeptText::AFZadididKeptText() = default;
AFZadididKeptText::~AFZadididKeptText() = default;

bool AFZadididKeptText::keepable(const QPainter &painter, int flags, const QString &text)
{
    if (flags & kUnkeptFlags)
        return false;
    if (!(flags & Qt::TextForceLeftToRight) && painter.layoutDirection() == Qt::RightToLeft)
        return false;
    const QFont &font = painter.font();
    if (font.underline() || font.strikeOut() || font.overline())
        return false;
    const bool mnemonics = flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic);
    for (const QChar c : text) {
        if (c == u'\t' || c == u'\x9c' || (mnemonics && c == u'&'))
            return false;
    }
    return true;
}

void AFZadididKeptText::layOut(const QPainter &painter, const QSize &size, int flags, const QString &text)
{
    m_text = text;
    m_font = painter.font();
    m_dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    m_size = size;
    m_flags = flags;

    // Carriage returns are spaces; a line feed breaks the line, or is a space on a single line.
    const bool singleLine = flags & Qt::TextSingleLine;
    QString shown = text;
    for (QChar &c : shown) {
        if (c == u'\r' || (singleLine && c == u'\n'))
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }

    m_layout = std::make_unique<QTextLayout>(shown, m_font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft); // the lines are placed by draw, not by the layout
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);

    // Lines start on whole pixels, the font's leading apart; laying out stops at the first line
    // that reaches the rectangle's bottom unless the text is not clipped.
    const bool wordWrap = flags & Qt::TextWordWrap;
    const bool dontClip = flags & Qt::TextDontClip;
    const qreal lineWidth = wordWrap ? std::max<qreal>(0, size.width()) : qreal(0x01000000);
    const qreal leading = QFontMetricsF(m_font).leading();
    qreal height = -leading;
    qreal width = 0;
    m_layout->beginLayout();
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (!dontClip && height >= size.height())
            break;
    }
    m_layout->endLayout();
    m_width = width;
    m_height = height;
}

void AFZadididKeptText::draw(QPainter &painter, const QRect &rect, int flags, const QString &text)
{
    if (!painter.isActive() || text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    if (!keepable(painter, flags, text)) {
        painter.drawText(rect, flags, text);
        return;
    }
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    if (!m_layout || rect.size() != m_size || flags != m_flags || dpi != m_dpi || text != m_text
        || painter.font() != m_font)
        layOut(painter, rect.size(), flags, text);

    const QRectF r(rect);
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - m_height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - m_height) / 2;
    qreal boundsX = 0;
    if (flags & Qt::AlignRight)
        boundsX = r.width() - m_width;
    else if (flags & Qt::AlignHCenter)
        boundsX = (r.width() - m_width) / 2;
    const QRectF bounds(r.x() + boundsX, r.y() + yoff, m_width, m_height);

    const bool clip = !(flags & Qt::TextDontClip) && !r.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = r.width() - advance;
        else if (flags & Qt::AlignHCenter)
            xoff = (r.width() - advance) / 2;
        line.draw(&painter, QPointF(r.x() + xoff, r.y() + yoff));
    }
    if (clip)
        painter.restore();
}

// ---- the label and the button --------------------------------------------------------------------

void AFZadididTextLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = text();
    if (textFormat() != Qt::PlainText || !isEnabled() || frameWidth() != 0 || margin() != 0 || indent() > 0
        || !pixmap().isNull() || movie() || !picture().isNull() || hasSelectedText()
        || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
        || shown.isRightToLeft()) {
        QLabel::paintEvent(event);
        return;
    }
    // What QLabel hands its style: its alignment, wrapping and expanded tabs, left to right, in its
    // contents, in the palette's colour for its foreground role.
    QPainter painter(this);
    const int flags = int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextExpandTabs
                      | (wordWrap() ? int(Qt::TextWordWrap) : 0) | Qt::TextForceLeftToRight;
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    m_kept.draw(painter, contentsRect(), flags, shown);
}

void AFZadididTextButton::paintEvent(QPaintEvent *event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!option.icon.isNull() || (option.features & QStyleOptionButton::HasMenu) || !isEnabled()
        || (option.state & (QStyle::State_On | QStyle::State_Sunken | QStyle::State_HasFocus))
        || testAttribute(Qt::WA_StyleSheet) || style()->inherits("QStyleSheetStyle") || option.text.isRightToLeft()) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button without its title, then the title where the style's label puts it: centred in the
    // contents, in the button text colour.
    const QString title = option.text;
    option.text.clear();
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    int flags = Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
        flags |= Qt::TextHideMnemonic;
    painter.setPen(QPen(option.palette.brush(QPalette::ButtonText), painter.pen().widthF()));
    m_kept.draw(painter, contents, flags, title);
}
