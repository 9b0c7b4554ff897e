/*
 * Turns a string and its attribute ranges into one QTextLayout per line, then measures or paints
 * those lines. The ranges stay in a list in the order they were added, and both the merging in
 * attributesAt() and the formats built for drawing rely on that order. size() and draw() each
 * build their layouts afresh through layoutLines(), so no cached layout has to be dropped when the
 * text or its ranges change.
 */
#include "platform/ui/attributed_string.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform::ui {
namespace {

QTextCharFormat formatFor(const TextAttributes &attributes)
{
    // The font goes in before the underline: with all its properties it also carries its own
    // underline flag, which would overwrite one set earlier.
    QTextCharFormat format;
    if (attributes.foregroundColor)
        format.setForeground(*attributes.foregroundColor);
    if (attributes.font)
        format.setFont(*attributes.font, QTextCharFormat::FontPropertiesAll);
    if (attributes.underline)
        format.setFontUnderline(true);
    if (attributes.underlineColor)
        format.setUnderlineColor(*attributes.underlineColor);
    return format;
}

// The layout is held by pointer because a QTextLayout can be neither copied nor moved, while the
// vector has to move its lines.
struct Line {
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
};

// One text layout per line of the text, with the ranges that fall on it.
std::vector<Line> layoutLines(const QString &text, const QList<AttributedString::Range> &ranges, const QFont &font,
                              const QColor &baseColor)
{
    std::vector<Line> lines;
    int start = 0;
    // Empty pieces are kept, so "a\n\nb" gives three lines.
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        // start and end are offsets in the whole text, without the line break. For "ab\ncd" the
        // lines are [0, 2) and [3, 5); a range of start 1 and length 3 becomes {1, 1} on the first
        // and {0, 1} on the second.
        const int end = start + int(piece.size());
        QList<QTextLayout::FormatRange> formats;
        // The base colour comes first so that the formats of the ranges, appended after it, win
        // over it.
        if (baseColor.isValid() && !piece.isEmpty()) {
            QTextCharFormat base;
            base.setForeground(baseColor);
            formats.append({0, int(piece.size()), base});
        }
        for (const auto &range : ranges) {
            const int from = std::max(range.start, start);
            const int to = std::min(range.start + range.length, end);
            if (from < to)
                formats.append({from - start, to - from, formatFor(range.attributes)});
        }
        Line line;
        line.layout = std::make_unique<QTextLayout>(piece, font);
        line.layout->setFormats(formats);
        line.layout->beginLayout();
        QTextLine textLine = line.layout->createLine();
        if (textLine.isValid()) {
            // Only one line is created per piece, so it gets a width large enough to hold the text
            // unwrapped; the real width is read back below.
            textLine.setLineWidth(1e6);
            textLine.setPosition(QPointF(0, 0));
            line.width = textLine.naturalTextWidth();
            line.height = textLine.height();
        }
        line.layout->endLayout();
        if (line.height <= 0)
            line.height = QFontMetricsF(font).height();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

AttributedString::AttributedString(const QString &text, const TextAttributes &attributes) : m_text(text)
{
    if (attributes != TextAttributes())
        addAttributes(attributes, 0, int(text.size()));
}

void AttributedString::addAttributes(const TextAttributes &attributes, int start, int length)
{
    // With five characters, start -2 and length 4 keep [0, 2), and start 3 and length 10 keep [3,
    // 5). A negative length counts as zero and adds no range.
    const int from = std::clamp(start, 0, int(m_text.size()));
    const int to = std::clamp(start + std::max(0, length), 0, int(m_text.size()));
    if (from >= to)
        return;
    m_ranges.append({from, to - from, attributes});
}

TextAttributes AttributedString::attributesAt(int index) const
{
    TextAttributes merged;
    for (const Range &range : m_ranges) {
        if (index < range.start || index >= range.start + range.length)
            continue;
        const TextAttributes &a = range.attributes;
        if (a.foregroundColor)
            merged.foregroundColor = a.foregroundColor;
        if (a.font)
            merged.font = a.font;
        // Underlining only adds up here: a later range without it leaves it on.
        if (a.underline)
            merged.underline = true;
        if (a.underlineColor)
            merged.underlineColor = a.underlineColor;
    }
    return merged;
}

QSizeF AttributedString::size(const QFont &baseFont) const
{
    // Without this return an empty text would measure one line high, as splitting it still yields
    // one piece.
    if (m_text.isEmpty())
        return {0, 0};
    QSizeF total(0, 0);
    for (const Line &line : layoutLines(m_text, m_ranges, baseFont, QColor())) {
        total.setWidth(std::max(total.width(), line.width));
        total.setHeight(total.height() + line.height);
    }
    return total;
}

void AttributedString::draw(QPainter &painter, const QRectF &rect, const QFont &baseFont, const QColor &baseColor,
                            Qt::Alignment alignment) const
{
    if (m_text.isEmpty())
        return;
    const std::vector<Line> lines = layoutLines(m_text, m_ranges, baseFont, baseColor);
    qreal height = 0;
    for (const Line &line : lines)
        height += line.height;
    // Top is the default. In a rectangle 40 high, two lines of 15 start 5 below the top when
    // centred; a block higher than the rectangle sticks out evenly on both sides.
    qreal y = rect.top();
    if (alignment & Qt::AlignBottom)
        y = rect.bottom() - height;
    else if (alignment & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - height) / 2;
    painter.save();
    painter.setPen(baseColor.isValid() ? baseColor : painter.pen().color());
    for (const Line &line : lines) {
        qreal x = rect.left();
        if (alignment & Qt::AlignRight)
            x = rect.right() - line.width;
        else if (alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - line.width) / 2;
        line.layout->draw(&painter, QPointF(x, y));
        y += line.height;
    }
    painter.restore();
}

} // namespace platform::ui
