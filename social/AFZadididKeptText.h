#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

// A text drawn the way QPainter::drawText(rect, flags, text) draws it, but shaped once: the lines
// are laid out as drawText lays them out (whole-pixel line tops, the font's leading between lines,
// the same wrapping, alignment and clipping) and kept, with their glyphs, until the text, the
// painter's font, the rectangle's size or the flags change. A card repainted while a feed scrolls
// then draws its glyphs without shaping its texts again.
//
// Texts and flags whose drawing involves more than lines of plain glyphs (tabs, mnemonics, right-
// to-left text, justification, length variants, decorated fonts) are handed to drawText itself.
class AFZadididKeptText {
public:
    AFZadididKeptText();
    ~AFZadididKeptText();
    AFZadididKeptText(const AFZadididKeptText &) = delete;
    AFZadididKeptText &operator=(const AFZadididKeptText &) = delete;

    // Draws `text` in `rect` with the painter's font and pen, as painter.drawText(rect, flags, text).
    void draw(QPainter &painter, const QRect &rect, int flags, const QString &text);

private:
    static bool keepable(const QPainter &painter, int flags, const QString &text);
    void layOut(const QPainter &painter, const QSize &size, int flags, const QString &text);

    std::unique_ptr<QTextLayout> m_layout;
    QString m_text;
    QFont m_font;
    int m_dpi = 0;
    QSize m_size;
    int m_flags = 0;
    qreal m_width = 0;
    qreal m_height = 0;
};

// A plain-text label that keeps its laid-out text between paints; it paints as QLabel does.
// Anything else a label can show (rich text, pictures, frames, margins, a disabled look) is
// painted by QLabel itself.
class AFZadididTextLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AFZadididKeptText m_kept;
};

// A push button that keeps its laid-out title between paints: the style draws the button without
// its title, then the title is drawn where and as the style's label would draw it. Buttons with an
// icon, a menu, a style sheet, a pressed or disabled look are painted by QPushButton itself.
class AFZadididTextButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AFZadididKeptText m_kept;
};
