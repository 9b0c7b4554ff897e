// Kept texts, offscreen: a text drawn from its kept layout gives the pixels of QPainter::drawText,
// the first time and again from the kept layout, through text, size, flag and font changes; the
// label and button that keep their texts look like a QLabel and a QPushButton.
#include "social/AFZadididKeptText.h"

#include "platform/ui/colors.h"
#include "tests/support/qstring_printer.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The fill is needed: a QImage made from a size has undefined pixels, and two such pictures could
// differ without any drawing.
QImage blank(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// One text to draw, with the arguments that QPainter::drawText would get.
struct DrawCase {
    const char *name;
    QString text;
    // An int because alignment and text flags are combined in it, as drawText takes them.
    int flags;
    QRect rect;
    QFont font;
};

// The pixels of `draw` on a white picture 40 wider and taller than the case's rectangle.
template <class Draw>
QImage drawn(const DrawCase &c, Draw draw)
{
    QImage image = blank(c.rect.size() + QSize(40, 40));
    QPainter painter(&image);
    // Font and pen are set on the painter, not passed to the drawing code, so the kept text has to
    // take both from there as drawText does.
    painter.setFont(c.font);
    painter.setPen(QColor(40, 40, 60));
    draw(painter, c);
    return image;
}

TEST(KeptTextTest, DrawsWhatDrawTextDraws)
{
    const QFont text14 = platform::ui::systemFont(14);
    const QFont button13 = platform::ui::systemFont(13);
    const QFont name14 = platform::ui::systemFont(14, QFont::Medium);
    // Chinese, Latin, digits and a tag in one text, repeated so that it wraps over many lines.
    const QString post = QStringLiteral("今天去爬山了，山顶的风景很好，大家有空一起来 #户外# Mountains at dawn, 3 km up! ")
                             .repeated(4);
    const int wrapTop = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
    // With these two flags an ampersand marks a mnemonic and is not drawn, while a doubled one is
    // drawn as one. The case "mnemonic falls back" depends on this.
    const int centred = Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic | Qt::TextHideMnemonic;
    const int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
    // One kept text draws every case in turn, so a layout kept past a change shows as wrong pixels.
    const DrawCase cases[] = {
        {"card text", post, wrapTop, QRect(12, 60, 610, 140), text14},
        {"card text, narrower", post, wrapTop, QRect(12, 60, 300, 260), text14},
        {"card text, cut by its box", post, wrapTop, QRect(12, 60, 300, 50), text14},
        {"card text, not clipped", post, wrapTop | Qt::TextDontClip, QRect(12, 60, 300, 50), text14},
        {"another text, same box", post.left(90), wrapTop, QRect(12, 60, 300, 260), text14},
        {"line breaks and returns", QStringLiteral("第一行\n第二行\r结尾\n\n空行之后 & more"), wrapTop, QRect(5, 5, 200, 120), text14},
        {"one character a line", QStringLiteral("山顶的风景 very-long-word-without-breaks"), wrapTop, QRect(3, 3, 20, 400), text14},
        {"comment button", QStringLiteral("💬 评论"), centred, QRect(2, 2, 80, 26), button13},
        {"like button", QStringLiteral("👍 12"), centred, QRect(2, 2, 80, 26), button13},
        {"share button", QStringLiteral("↗️"), centred, QRect(2, 2, 80, 26), button13},
        {"same title, other font", QStringLiteral("↗️"), centred, QRect(2, 2, 80, 26), text14},
        {"wider than its button", QStringLiteral("👍 1234567890123"), centred, QRect(2, 2, 80, 26), button13},
        {"name line", QStringLiteral("用户7 VIP"), line, QRect(62, 14, 300, 20), name14},
        {"spaces around", QStringLiteral("  两边有空格  "), line, QRect(0, 0, 200, 20), text14},
        {"single line with a break", QStringLiteral("一\n二"), line | Qt::TextSingleLine, QRect(0, 0, 200, 20), text14},
        {"right and bottom", post.left(60), Qt::AlignRight | Qt::AlignBottom | Qt::TextWordWrap, QRect(10, 10, 250, 150), text14},
        {"mnemonic falls back", QStringLiteral("&Save && close"), centred, QRect(0, 0, 160, 30), button13},
        {"tab falls back", QStringLiteral("a\tb"), line, QRect(0, 0, 200, 20), text14},
    };
    // Made once, outside the loop. Neighbouring cases often differ in one thing, such as only the
    // rectangle, only Qt::TextDontClip, or only the font for the share title, so each part of what
    // the layout depends on is tested alone.
    AFZadididKeptText kept;
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Drawn by QPainter at run time and not read from a stored picture, so the fonts of the
        // machine do not matter.
        const QImage expected = drawn(c, [](QPainter &p, const DrawCase &d) { p.drawText(d.rect, d.flags, d.text); });
        const QImage first = drawn(c, [&](QPainter &p, const DrawCase &d) { kept.draw(p, d.rect, d.flags, d.text); });
        // The same arguments a second time, now with the layout left by the first drawing.
        const QImage again = drawn(c, [&](QPainter &p, const DrawCase &d) { kept.draw(p, d.rect, d.flags, d.text); });
        // Guards the two comparisons below: if nothing were drawn at all, three blank pictures
        // would be equal and the case would pass.
        EXPECT_NE(expected, blank(expected.size()));
        EXPECT_EQ(first, expected);
        EXPECT_EQ(again, expected);
    }
}

TEST(KeptTextTest, LabelAndButtonLookLikeQtOwn)
{
    // Long enough to wrap at both widths used below.
    const QString post = QStringLiteral("周末去爬山 #户外# 有一起的吗？风景很好，推荐大家来。").repeated(5);
    const struct {
        const char *name;
        QString text;
        bool wordWrap;
        Qt::Alignment alignment;
        QSize size;
    } labels[] = {
        {"wrapped text", post, true, Qt::AlignLeft | Qt::AlignTop, QSize(400, 130)},
        {"time line", QStringLiteral("3小时前"), false, Qt::AlignLeft | Qt::AlignVCenter, QSize(200, 18)},
        {"cut at the bottom", post, true, Qt::AlignLeft | Qt::AlignTop, QSize(300, 45)},
    };
    for (const auto &c : labels) {
        SCOPED_TRACE(c.name);
        QLabel plain;
        AFZadididTextLabel kept;
        // Both labels get their settings through one loop, so they cannot drift apart. The cast
        // gives the list a single element type.
        for (QLabel *label : {&plain, static_cast<QLabel *>(&kept)}) {
            // Keeps QLabel from guessing whether the text is rich text.
            label->setTextFormat(Qt::PlainText);
            label->setFont(platform::ui::systemFont(14));
            QPalette palette = label->palette();
            // A colour other than the default, so a label that ignored its palette would show in
            // the pixels.
            palette.setColor(QPalette::WindowText, platform::ui::systemOrangeColor());
            label->setPalette(palette);
            label->setWordWrap(c.wordWrap);
            label->setAlignment(c.alignment);
            label->setText(c.text);
            // No layout sizes these labels, so the box that wraps and cuts the text is set here.
            label->resize(c.size);
        }
        // grab() renders the widget without it being shown on a screen.
        const QImage expected = plain.grab().toImage();
        EXPECT_EQ(kept.grab().toImage(), expected);
        // The second grab paints again with the text unchanged, which is when a kept layout is
        // used.
        EXPECT_EQ(kept.grab().toImage(), expected);
    }

    // The titles hold emoji, which may be drawn in another font than the text beside them.
    for (const QString &title : {QStringLiteral("💬 评论"), QStringLiteral("👍 5"), QStringLiteral("↗️")}) {
        SCOPED_TRACE(title.toStdString());
        QPushButton plain(title);
        AFZadididTextButton kept(title);
        for (QPushButton *button : {&plain, static_cast<QPushButton *>(&kept)}) {
            // Without the button's frame the title makes up nearly the whole picture.
            button->setFlat(true);
            button->setFont(platform::ui::systemFont(13));
            // Keeps a focus mark out of both pictures.
            button->setFocusPolicy(Qt::NoFocus);
            QPalette palette = button->palette();
            // Buttons draw their title in ButtonText, not in the WindowText role used for the
            // labels above.
            palette.setColor(QPalette::ButtonText, platform::ui::systemRedColor());
            button->setPalette(palette);
            button->resize(80, 26);
        }
        const QImage expected = plain.grab().toImage();
        EXPECT_EQ(kept.grab().toImage(), expected);
        // As with the labels, the repeat checks the title drawn from what the first grab left.
        EXPECT_EQ(kept.grab().toImage(), expected);
    }
}

} // namespace
