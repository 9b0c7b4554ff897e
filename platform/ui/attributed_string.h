#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <optional>

class QPainter;
class QRectF;
class QSizeF;

// Text with attributes over ranges, in the manner of NSAttributedString: a foreground colour, a
// font, an underline and its colour. What a range leaves unset comes from the control that draws
// the text (its font, its text colour). Later ranges win where they overlap earlier ones. A line
// break ("\n") starts a new line.

namespace platform::ui {

struct TextAttributes {
    std::optional<QColor> foregroundColor;
    std::optional<QFont> font;
    bool underline = false;
    std::optional<QColor> underlineColor;
    bool operator==(const TextAttributes &) const = default;
};

class AttributedString {
public:
    AttributedString() = default;
    // The text with `attributes` over its whole range.
    explicit AttributedString(const QString &text, const TextAttributes &attributes = {});

    QString string() const { return m_text; }
    int length() const { return int(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Sets the attributes that `attributes` carries over [start, start + length), clipped to the text.
    void addAttributes(const TextAttributes &attributes, int start, int length);
    // What applies at one position, merged in the order the ranges were added.
    TextAttributes attributesAt(int index) const;

    struct Range {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        bool operator==(const Range &) const = default;
    };
    QList<Range> ranges() const { return m_ranges; }

    // Size of the laid-out text and drawing into a rectangle, with the control's own font and
    // colour for what the ranges leave unset. `alignment` places the lines horizontally and the
    // block vertically inside `rect`.
    QSizeF size(const QFont &baseFont) const;
    void draw(QPainter &painter, const QRectF &rect, const QFont &baseFont, const QColor &baseColor,
              Qt::Alignment alignment) const;

    bool operator==(const AttributedString &) const = default;

private:
    QString m_text;
    QList<Range> m_ranges;
};

} // namespace platform::ui
