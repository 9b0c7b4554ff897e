// The one-line labels that cut a text too long for them: at the end or in the middle, the text
// itself kept whole.
#include "platform/ui/truncating_label.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// What a label of that size draws.
QImage drawn(QLabel &label)
{
    label.resize(90, 24);
    return label.grab().toImage();
}

} // namespace

TEST(TruncatingLabel, CutsAtItsEndOrInItsMiddleAndKeepsTheText)
{
    const QString text = QStringLiteral("一首名字很长很长很长的歌曲.mp3");
    const struct {
        const char *name;
        Qt::TextElideMode mode;
    } cases[] = {{"tail", Qt::ElideRight}, {"middle", Qt::ElideMiddle}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QLabel> label;
        if (c.mode == Qt::ElideRight)
            label = std::make_unique<platform::ui::TailTruncatingLabel>(text);
        else
            label = std::make_unique<platform::ui::MiddleTruncatingLabel>(text);
        label->setAlignment(Qt::AlignCenter);
        EXPECT_EQ(label->minimumSizeHint().width(), 0) << "any width will do";
        const QImage cut = drawn(*label);
        EXPECT_EQ(label->text(), text);

        // A plain label given the cut text draws the same.
        QLabel plain(QFontMetrics(label->font()).elidedText(text, c.mode, 90));
        plain.setAlignment(Qt::AlignCenter);
        ASSERT_NE(plain.text(), text) << "the text is too long for the label";
        EXPECT_EQ(drawn(plain), cut);
        // And a label given the other cut does not.
        QLabel other(QFontMetrics(label->font()).elidedText(text, c.mode == Qt::ElideRight ? Qt::ElideMiddle : Qt::ElideRight, 90));
        other.setAlignment(Qt::AlignCenter);
        EXPECT_NE(drawn(other), cut);
    }
}
